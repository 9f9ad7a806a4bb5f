// The verification report. The template is read in pieces of at most 1023
// bytes; a variable is looked for only inside its piece, and every number
// is formatted in the C locale and converted to an integer in 64 bits with
// a check, so no template and no result can read past the text or
// overflow.
#include "output/verify_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "output/output_internal.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "work/work_undo.h"

namespace {

// Builds the verification report as one string and then saves it. write_verification_report picks
// the path, refuses to replace an input, and fills the text either from the template or, when
// there is none to read, from fixed_verify_report. Template text goes through
// expand_verify_template, expand_piece and expand_variable, which match names after a "$" and
// append values from a private copy of the run results and from the shared settings, offsets and
// table paths. Expansion runs from front to back and can change that copy, so the order of
// variables in a template matters.
constexpr std::size_t kPieceBytes = 1023;
constexpr int32_t kMaxWorkOffset = 200;
// A rapid feedrate setting equal to this value is reported as "NO" instead of a number.
constexpr double kNoRapidFeedrate = 999999999.0;
const char* const kFormName = "verify_form.def";

// trunc(x) or trunc(x + 0.5) in 64 bits; 0 for what is not finite.
int64_t to_int64(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::trunc(v);
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
// Halves go up for the distances and times reported here: 2.4 gives 2 and 2.5 gives 3. The
// clamping and the 0 for a value that is not finite come from to_int64.
int64_t rounded(double v) { return to_int64(v + 0.5); }

// The width is a minimum: 42 is padded to seven columns, while a number of eight digits is printed
// whole and shifts what follows.
std::string d7(int64_t v) { return format_c("%7lld", static_cast<long long>(v)); }
std::string f93(double v) { return format_c("%9.3f", v); }
std::string triple(const Vec3& v) { return format_c("(%9.3f,%9.3f,%9.3f)", v.x, v.y, v.z); }

// Index 0 is EXOFS, 1 to 6 are reached as G54 to G59, and WK can name any index up to the limit.
// An index outside the limit or the stored table gives an empty string, so the variable disappears
// from the report without an error.
std::string work_offset(int64_t n) {
  if (n < 0 || n > kMaxWorkOffset || static_cast<std::size_t>(n) >= offset_memory.work.size()) return {};
  return triple(offset_memory.work[static_cast<std::size_t>(n)]);
}

// Only `text` is folded to upper case, so `name` must be given in capitals. It is a prefix test:
// "LENGTH" matches "LEN", which is why callers have to try longer names first.
bool starts_with_nocase(std::string_view text, std::string_view name) {
  if (text.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(name[i]);
    const auto la = a >= 'a' && a <= 'z' ? a - 32 : a;
    if (la != b) return false;
  }
  return true;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Marks each tool of the sequence in a flag table, so a tool called several times is listed once
// and the list comes out in number order, not in order of use. Tool 0 and numbers beyond the table
// are skipped before they can be used as an index.
std::string tool_list(const CheckRunResults& r) {
  std::vector<uint8_t> used(static_cast<std::size_t>(kMaxMagazineLimit) + 1, 0);
  const int32_t n = std::min<int32_t>(r.sequence_count, static_cast<int32_t>(r.sequence_tool.size()));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = r.sequence_tool[static_cast<std::size_t>(i)];
    if (t >= 1 && static_cast<std::size_t>(t) < used.size()) used[static_cast<std::size_t>(t)] = 1;
  }
  // The list also stops at the configured magazine size, so a larger tool number that was used
  // does not appear in it.
  return write_code_list(used, 1, ini_settings.max_magazine);
}

// Writes one line per tool call, numbered from 1, so a tool that returns gets another line. With
// `summary`, the cutting distance and the total distance stand before the time.
std::string sequence_lines(const CheckRunResults& r, bool summary) {
  std::string out;
  const int32_t n = std::min<int32_t>(r.sequence_count, static_cast<int32_t>(r.sequence_tool.size()));
  for (int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int32_t t = r.sequence_tool[k];
    // Both formats fill the same columns: "T07  |" and "T100 |" are six characters each, which
    // keeps the bars aligned.
    out += t >= 100 ? format_c("%3d | T%3d |", i + 1, t) : format_c("%3d | T%02d  |", i + 1, t);
    if (summary)
      out += format_c(" %8lld | %8lld |", static_cast<long long>(rounded(r.sequence_cutting_distance[k])),
                      static_cast<long long>(rounded(r.sequence_distance[k])));
    out += write_hms(r.sequence_time[k]) + "\n";
  }
  return out;
}

double exofs(int axis) { return offset_memory.work[0][axis]; }

// The extents: `set` 1 cutting moves, 0 all; `less_exofs` takes EXOFS off.
std::string extent(const CheckRunResults& r, bool maximum, int axis, int set, bool less_exofs) {
  // For example, a maximum of 120 with an EXOFS of 20 on that axis prints 120.000, or 100.000 when
  // `less_exofs` is set.
  const Vec3& e = maximum ? r.extent_max[static_cast<std::size_t>(set)] : r.extent_min[static_cast<std::size_t>(set)];
  return f93(e[axis] - (less_exofs ? exofs(axis) : 0.0));
}

std::string file_size_text() {
  const int64_t size = file_size(nc_reader.path);
  // A negative size is printed as 0; cast to unsigned it would become a huge number.
  return format_c("%9llu", static_cast<unsigned long long>(size > 0 ? size : 0));
}

// One variable found at the start of `rest` (the text after "$"): its
// value in `out` and the characters it covers in `length`; false when
// none is there.
bool expand_variable(std::string_view rest, CheckRunResults& r, std::string& out, std::size_t& length) {
  // A null `value` marks a name that the search loop handles itself, because its result depends on
  // the dialect and changes `r`.
  struct Fixed {
    const char* name;
    std::string (*value)(CheckRunResults&);
  };
  // The first match wins, so a name must stand before its own prefixes: LENR before LEN, TIMER
  // before TIME, and TIME before TIM. A new entry placed after a shorter prefix would never be
  // reached.
  static const Fixed kFixed[] = {
      {"DCODE", [](CheckRunResults& c) { return write_code_list(c.d_used, 1, 999); }},
      {"HCODE", [](CheckRunResults& c) { return write_code_list(c.h_used, 1, 999); }},
      {"TCODE", [](CheckRunResults& c) { return tool_list(c); }},
      {"GCODEW", nullptr},
      {"GCODE", [](CheckRunResults& c) { return write_code_list(c.g_used, 0, 199); }},
      {"MCODE", [](CheckRunResults& c) { return write_code_list(c.m_used, 0, 199); }},
      {"NC", [](CheckRunResults&) { return nc_reader.path; }},
      {"TTL", [](CheckRunResults&) { return table_file_state.tool_table.path; }},
      {"CTL", [](CheckRunResults&) { return table_file_state.controller_table.path; }},
      {"MTL", [](CheckRunResults&) { return table_file_state.machine_table.path; }},
      {"LENR", [](CheckRunResults& c) { return d7(rounded(c.non_cutting_distance)); }},
      {"LENF", [](CheckRunResults& c) { return d7(rounded(c.cutting_distance)); }},
      {"LEN1", [](CheckRunResults& c) { return d7(rounded(c.rapid_distance)); }},
      {"LEN2", [](CheckRunResults& c) { return d7(rounded(c.feed_distance)); }},
      {"LEN", [](CheckRunResults& c) { return d7(rounded(c.feed_distance) + rounded(c.rapid_distance)); }},
      {"EP_INFO", [](CheckRunResults& c) { return sequence_lines(c, false); }},
      {"EP_SUMMERY", [](CheckRunResults& c) { return sequence_lines(c, true); }},
      {"TIMER", [](CheckRunResults& c) { return d7(rounded(c.non_cutting_time)); }},
      {"TIMEF", [](CheckRunResults& c) { return d7(rounded(c.cutting_time)); }},
      {"TIME1", [](CheckRunResults& c) { return d7(rounded(c.rapid_time)); }},
      {"TIME2", [](CheckRunResults& c) { return d7(rounded(c.feed_time)); }},
      {"TIME", [](CheckRunResults& c) { return d7(rounded(c.feed_time) + rounded(c.rapid_time)); }},
      {"TIMR", [](CheckRunResults& c) { return write_hms(c.non_cutting_time); }},
      {"TIMF", [](CheckRunResults& c) { return write_hms(c.cutting_time); }},
      {"TIM1", [](CheckRunResults& c) { return write_hms(c.rapid_time); }},
      {"TIM2", [](CheckRunResults& c) { return write_hms(c.feed_time); }},
      {"TIM", [](CheckRunResults& c) {
         // The two times are rounded before they are added, as for TIME and LEN, so the total
         // agrees with its printed parts: 10.4 s and 20.4 s give 10 + 20 = 30, although the plain
         // sum would round to 31.
         return write_hms(static_cast<double>(rounded(c.feed_time) + rounded(c.rapid_time)));
       }},
  };
  for (const Fixed& f : kFixed) {
    if (!starts_with_nocase(rest, f.name)) continue;
    if (f.value == nullptr) {  // GCODEW
      // In other dialects the search goes on to GCODE, which matches the same text, so "$GCODEW"
      // prints the full G code list followed by a literal "W".
      if (controller_settings.dialect.code != kDialectGeneric) continue;
      // G54 to G59 are moved into a separate list. A $GCODE earlier in the template still shows
      // them, and a second $GCODEW prints "None".
      std::vector<uint8_t> work_codes(r.g_used.size(), 0);
      for (std::size_t g = 54; g <= 59 && g < r.g_used.size(); ++g) {
        work_codes[g] = r.g_used[g];
        r.g_used[g] = 0;  // the report's own copy: a later $GCODE omits them
      }
      out += write_code_list(work_codes, 54, 59);
    } else {
      out += f.value(r);
    }
    // The length excludes the "$"; expand_piece adds that one character itself when it moves on.
    length = std::strlen(f.name);
    return true;
  }
  // The extents, in the order longer names first.
  static const char* const kExtentForms[] = {"2E", "2", "E", ""};
  // Forms 0 and 1 carry the "2" and read the cutting extents; forms 0 and 2 carry the "E" and take
  // EXOFS off. So "$MAXZ2E" is the highest Z of the cutting moves less EXOFS, and "$MINX" is the
  // lowest X of all moves, unchanged.
  for (const bool maximum : {true, false}) {
    for (int axis = 0; axis < 3; ++axis) {
      for (int form = 0; form < 4; ++form) {
        const std::string name = std::string(maximum ? "MAX" : "MIN") + static_cast<char>('X' + axis) + kExtentForms[form];
        if (!starts_with_nocase(rest, name)) continue;
        out += extent(r, maximum, axis, form <= 1 ? 1 : 0, form == 0 || form == 2);
        length = name.size();
        return true;
      }
    }
    if (maximum && starts_with_nocase(rest, "MAXS")) {
      out += format_c("%8lld", static_cast<long long>(to_int64(r.largest_s)));
      length = 4;
      return true;
    }
  }
  struct Feed {
    const char* name;
    std::string (*value)(const CheckRunResults&);
  };
  static const Feed kFeeds[] = {
      {"MAXF2", [](const CheckRunResults& c) { return d7(to_int64(c.largest_cutting_feed)); }},
      {"MAXF", [](const CheckRunResults& c) { return d7(to_int64(c.largest_feed)); }},
      {"MINF", [](const CheckRunResults& c) { return d7(to_int64(c.smallest_feed)); }},
      {"RAPIDFEEDRATE",
       [](const CheckRunResults&) {
         // The exact comparison works because the marker is a whole number that a double holds
         // exactly.
         return ini_settings.checks.rapid_feedrate == kNoRapidFeedrate ? std::string("NO") : d7(to_int64(ini_settings.checks.rapid_feedrate));
       }},
      {"RAPIDFX", [](const CheckRunResults&) { return d7(to_int64(machine_settings.rapid[0])); }},
      {"RAPIDFY", [](const CheckRunResults&) { return d7(to_int64(machine_settings.rapid[1])); }},
      {"RAPIDFZ", [](const CheckRunResults&) { return d7(to_int64(machine_settings.rapid[2])); }},
      {"SIZE", [](const CheckRunResults&) { return file_size_text(); }},
      {"LINES", [](const CheckRunResults& c) { return format_c("%8d", c.lines_read); }},
      {"EXOFS", [](const CheckRunResults&) { return work_offset(0); }},
  };
  // These names are tried after the extents, again with the first match winning, so MAXF2 has to
  // precede MAXF.
  for (const Feed& f : kFeeds) {
    if (!starts_with_nocase(rest, f.name)) continue;
    out += f.value(r);
    length = std::strlen(f.name);
    return true;
  }
  // "$G54" prints offset 1 and "$G59" offset 6. A digit below 4 prints nothing but is still
  // consumed; when no digit follows, only "G5" is consumed and the text after it is kept.
  if (starts_with_nocase(rest, "G5")) {
    length = 2;
    if (rest.size() > 2 && digit(rest[2])) {
      const int n = rest[2] - '0';
      if (n >= 4) out += work_offset(n - 3);
      length = 3;
    }
    return true;
  }
  if (starts_with_nocase(rest, "WK")) {
    // Every digit belongs to the variable; the number is bounded so a long
    // run of digits cannot overflow it.
    int64_t n = 0;
    std::size_t i = 2;
    // The bound of 1000000 lies far above the highest offset index, so an overlong number still
    // fails the range check in work_offset and prints nothing.
    for (; i < rest.size() && digit(rest[i]); ++i) n = std::min<int64_t>(n * 10 + (rest[i] - '0'), 1000000);
    if (i > 2) out += work_offset(n);
    length = i;
    return true;
  }
  if (starts_with_nocase(rest, "VOLUME")) {
    // The volume is computed afresh for each $VOLUME in the template; it is not taken from `r`.
    out += format_c("%.3f", compute_removal_volume());
    length = 6;
    return true;
  }
  return false;
}

// Copies plain text and replaces each "$" name. Inserted values are appended to `out` and not
// scanned again, so a "$" inside a file path stays as it is. There is no escape for a literal
// dollar sign: "$$" is an unknown name, and both characters go.
void expand_piece(std::string_view piece, CheckRunResults& r, std::string& out) {
  std::size_t pos = 0;
  while (pos < piece.size()) {
    const std::size_t dollar = piece.find('$', pos);
    if (dollar == std::string_view::npos) {
      out.append(piece.substr(pos));
      return;
    }
    out.append(piece.substr(pos, dollar - pos));
    std::size_t length = 0;
    if (expand_variable(piece.substr(dollar + 1), r, out, length)) {
      pos = dollar + 1 + length;
    } else {
      pos = dollar + 2;  // the "$" and the character after it are dropped
    }
    // Reached when a variable or a dropped pair ends the piece. For a "$" directly before the line
    // end, the dropped character is the newline itself, and this puts it back so that the next
    // line does not join this one.
    if (pos >= piece.size()) {
      out += '\n';
      return;
    }
  }
}

constexpr MessagePair kRefusedReport{"レポートが入力ファイルと同じです", "The report would replace an input file."};
constexpr MessagePair kReportWrittenTo{"レポートを書き込みました:", "The report was written to:"};
constexpr MessagePair kReportNotWritten{"レポートを書き込めません", "The report could not be written."};

// The detail goes to the log only; the message box shows the path and the reason, and batch mode
// shows no box at all.
void tell(const std::string& path, const MessagePair& why, const std::string& detail) {
  const std::string what(message_text(why));
  write_log_entry(path + " - " + what + (detail.empty() ? std::string() : " (" + detail + ")") + "\n");
  if (command_line_options.batch == 0)
    show_message_box(path + "\n" + what, std::string(kMessageCaption), kMbOk | kMbIconError);
}

// The template in the current folder, else in the program folder; empty
// when there is none.
std::string find_template() {
  // The current folder wins, so a job can override the template of the program folder.
  if (file_exists(kFormName)) return kFormName;
  const std::string in_program_folder = join_path(startup_paths.program_folder, kFormName);
  if (!startup_paths.program_folder.empty() && file_exists(in_program_folder)) return in_program_folder;
  return {};
}

}  // namespace

// Index n of `used` stands for code n. Flags at 1, 3 and 12 give "01,03,12", and a range without a
// flag gives "None". `to` may exceed the table, since the loop also stops at its end, and a
// negative `from` starts at 0.
std::string write_code_list(const std::vector<uint8_t>& used, int32_t from, int32_t to) {
  std::string out;
  for (int32_t n = std::max(from, 0); n <= to && static_cast<std::size_t>(n) < used.size(); ++n) {
    if (!used[static_cast<std::size_t>(n)]) continue;
    if (!out.empty()) out += ',';
    out += format_c("%02d", n);
  }
  return out.empty() ? std::string("None") : out;
}

std::string write_hms(double seconds) {
  // Rounding to whole seconds comes before the split, so a carry reaches the minutes and hours:
  // 3599.6 becomes 3600 and prints " 01:00:00", not 60 seconds. Negative times count as 0.
  const int64_t s = std::max<int64_t>(rounded(seconds), 0);
  const long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
  return h >= 100 ? format_c(" %lld:%02lld:%02lld", h, m, sec) : format_c(" %02lld:%02lld:%02lld", h, m, sec);
}

std::string make_verify_report_name(const std::string& nc_path) {
  const std::string suffix = ini_settings.verify_suffix;
  // Every mode but 2 uses the fixed name "verify." plus the suffix in the configured folder, so
  // reports of different programs share one path. Mode 2 puts the report beside the NC program.
  if (ini_settings.naming_mode_verify != 2) return join_path(normalize_separators(ini_settings.target_verify_dir), "verify." + suffix);
  const std::size_t slash = nc_path.rfind('/');
  const std::size_t dot = nc_path.rfind('.');
  // A dot counts as an extension only after the last slash. With the suffix "txt",
  // "/jobs/part.v2.nc" becomes "/jobs/part.v2_verify.txt", while "/jobs.old/part" keeps its folder
  // name and becomes "/jobs.old/part_verify.txt".
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? nc_path.substr(0, dot) : nc_path) + "_verify." + suffix;
}

std::string expand_verify_template(std::string_view form, CheckRunResults& results) {
  std::string out;
  std::size_t pos = 0;
  while (pos < form.size()) {
    // A piece: through the line end, or 1023 bytes of a longer line.
    std::size_t end = form.find('\n', pos);
    end = end == std::string_view::npos ? form.size() : end + 1;
    // A cut inside a long line can split a variable, and its two halves are then treated
    // separately. `end` stays above `pos`, so the loop moves forward on every pass.
    end = std::min(end, pos + kPieceBytes);
    expand_piece(form.substr(pos, end - pos), results, out);
    pos = end;
  }
  return out;
}

// Also used when a template exists but cannot be read, although the text then still says it was
// not found.
std::string fixed_verify_report(const CheckRunResults& r) {
  const bool english = english_messages != 0;
  const std::string& nc = nc_reader.path;
  std::string out = "<<< \"" + nc + "\"" + (english ? " Cutting Information >>>\n" : " の加工情報出力 >>>\n");
  out += std::string("※:\"") + kFormName + "\"" +
         (english ? " is not found.\n" : "が見つかりません。一部適当に出力しておきます。\n");
  const long long rapid = rounded(r.rapid_distance), feed = rounded(r.feed_distance);
  const long long time = rounded(r.feed_time) + rounded(r.rapid_time);
  out += format_c(english ? "Length of Rapid Path:%7lld\n" : "早送り長さ:%7lld\n", rapid);
  out += format_c(english ? "Length of Feed Path:%7lld\n" : "切削送り長さ:%7lld\n", feed);
  out += format_c(english ? "Time:%7lld\n" : "全加工時間:%7lld\n", time);
  double mx[3], mn[3];
  for (int slot = 0; slot < 3; ++slot) {
    const char letter = controller_settings.axis_letter[static_cast<std::size_t>(slot)];
    // The extents are stored by axis, while the columns follow the controller's axis letters: a
    // slot holding 'Z' reads axis 2. A letter outside X to Z falls back to the slot's own number.
    const int axis = letter >= 'X' && letter <= 'Z' ? letter - 'X' : slot;
    mx[slot] = r.extent_max[0][axis];
    mn[slot] = r.extent_min[0][axis];
  }
  out += format_c(english ? "Maximum X:%9.3f ,Y:%9.3f ,Z:%9.3f\n" : "最大 X:%9.3f ,Y:%9.3f ,Z:%9.3f\n", mx[0], mx[1], mx[2]);
  out += format_c(english ? "Minimum X:%9.3f ,Y:%9.3f ,Z:%9.3f\n" : "最小 X:%9.3f ,Y:%9.3f ,Z:%9.3f\n", mn[0], mn[1], mn[2]);
  return out;
}

int write_verification_report(int, int no_open) {
  const std::string path = make_verify_report_name(nc_reader.path);
  const std::string form_path = find_template();
  // This check comes before anything is opened for writing, because the configured folder and
  // suffix can make the report's name equal to the NC program or the template.
  if (same_file(path, nc_reader.path) || (!form_path.empty() && same_file(path, form_path))) {
    tell(path, kRefusedReport, {});
    return 0;
  }
  // The report's own copy of the results: its $GCODEW leaves the shared
  // results as they are for other readers.
  CheckRunResults results = check_run_results;
  std::string text;
  std::string form;
  if (!form_path.empty() && read_whole_file(form_path, form)) {
    text = expand_verify_template(form, results);
  } else {
    text = fixed_verify_report(results);
  }
  std::string error;
  // Mode 1 writes straight into the opened file, so a failure midway can leave a partial report.
  // The other modes go through replace_file_atomically.
  if (ini_settings.create_mode_verify == 1) {
    std::FILE* f = open_output_file(1, path, get_directory_part(path), 1, &error);
    if (f == nullptr) {
      tell(path, kReportNotWritten, error);
      return 0;
    }
    checked_put(f, text, path, error);
    // Buffered text may reach the disk only at the close, so a full disk can first show up here.
    // checked_close keeps such a failure in `error`, and the test below sees it.
    checked_close(f, path, error);
  } else if (!replace_file_atomically(path, text, &error)) {
    // Success is judged below by an empty `error`, so a failed replacement must leave some text in
    // it.
    if (error.empty()) error = "cannot write " + path;
  }
  if (!error.empty()) {
    tell(path, kReportNotWritten, error);
    return 0;
  }
  // Reached only after a complete write, so a failed report is neither noted as written nor opened
  // for the user.
  note_file_written(path);
  // When nothing can show it, the user is told where it was written.
  if (!no_open) open_for_user(path, std::string(message_text(kReportWrittenTo)));
  return 1;
}
