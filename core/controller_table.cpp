// The controller table reader: fills controller_settings and offset_memory
// from the table's lines and derives the plane codes from the axis letters.
//
// Invariants:
//  - Every read starts from the program-start defaults except the kept
//    fields (name, SMOOTH ANGLE, G73 D, G83 D, R-TOLERANCE, the F table and
//    the REF-PT coordinates).
//  - Each line is tried at column 1 against kKeyRules in order and the first
//    rule that takes it wins; a key stands before every key that is its prefix.
//  - The table's limits (30 REPLACE pairs, 20 stop strings of 10 characters,
//    10 WAIT M-CODE entries with names of 14 characters, skip levels 1-9, the
//    offset arrays) bound vectors and strings; whatever exceeds them is ignored.
//  - No offset entry holds a number that is not finite: such a line is not
//    stored and is named in one message box at the end of the read.
#include "core/controller_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/state.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

ControllerTableHooks controller_table_hooks;

const char* controller_table_result_name(int result) {
  switch (result) {
    case kControllerTableDone: return "done";
    case kControllerTableFailed: return "failed";
    default: return "unknown";
  }
}

namespace {

constexpr std::string_view kNumberStart = "1234567890-.\n";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int32_t line_size(const std::string& line) { return static_cast<int32_t>(line.size()); }

// The line without its line end.
std::string_view line_body(const std::string& line) {
  std::string_view body(line);
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  return body;
}

// Character at `pos`, or '\0' past the end (so short lines never index out).
char char_at(const std::string& line, int32_t pos) {
  return pos >= 0 && pos < line_size(line) ? line[static_cast<std::size_t>(pos)] : '\0';
}

// Position `skip` characters past column 1, then past blanks and '='.
int32_t word_position(const std::string& line, int32_t skip) {
  int32_t pos = std::min(skip, line_size(line));
  skip_blank_equals(pos, line);
  return pos;
}

// ---------------------------------------------------------------------------
// Words

struct WordValue {
  std::string_view word;
  int32_t value;
};

// The first listed word that the text at `pos` begins with (any case), or null.
const WordValue* match_word(const std::string& line, int32_t pos, std::span<const WordValue> words) {
  for (const WordValue& w : words)
    if (key_at(line, pos, w.word)) return &w;
  return nullptr;
}

constexpr WordValue kYesWord[] = {{"YES", 1}};
constexpr WordValue kAutoWord[] = {{"AUTO", 1}};
constexpr WordValue kOnWord[] = {{"ON", 1}};
constexpr WordValue kIgnoreWord[] = {{"IGNORE", 1}};
constexpr WordValue kLineWord[] = {{"LINE", 1}};
constexpr WordValue kKeepWord[] = {{"KEEP", 0}};
constexpr WordValue kMemoryWord[] = {{"MEMORY", 1}};
constexpr WordValue kDecimalPointWords[] = {{"NORMAL", kDecimalPointNormal},
                                            {"NO", kDecimalPointNo},
                                            {"YES", kDecimalPointYes}};
constexpr WordValue kOnlyG40Words[] = {{"OFFSET", 1}, {"RESET", 2}};
constexpr WordValue kPlaneWords[] = {{"XY", 17}, {"G17", 17}, {"ZX", 18},
                                     {"G18", 18}, {"YZ", 19}, {"G19", 19}};
constexpr WordValue kReturnLevelWords[] = {{"R", 0}, {"G99", 0}, {"INITIAL", 1}, {"G98", 1}};
constexpr WordValue kFeedrateWords[] = {{"DIRECT", kFeedDirect}, {"INDIRECT", kFeedIndirect},
                                        {"AUTO1", kFeedAuto1}, {"AUTO2", kFeedAuto2}};
constexpr WordValue kG10ModeWords[] = {{"FANUC-A", kOffsetMemoryA},
                                       {"FANUC-B", kOffsetMemoryB},
                                       {"FANUC-C", kOffsetMemoryC}};
constexpr WordValue kG92ModeWords[] = {{"NORMAL", 0}, {"MOVE", 1}};
constexpr WordValue kG49ModeWords[] = {{"NORMAL", 0}, {"KEEP", 1}};
// ASYNC1 and ASYNC2 before ASYNC, which is their prefix.
constexpr WordValue kG00ModeWords[] = {{"LINE", kG00Line}, {"ASYNC1", kG00Async1},
                                       {"ASYNC2", kG00Async2}, {"ASYNC", kG00Async1},
                                       {"UNKNOWN", kG00Unknown}};
constexpr WordValue kStopOptionWords[] = {{"NONE", kStopNone}, {"NORMAL", kStopNormal},
                                          {"M01", kStopM01}, {"SINGLE", kStopSingle},
                                          {"DEFINE", kStopDefine}};
// Units are matched as words at the first number character; the longer
// spelling of 1/100000 stands before 1/1000, its prefix.
constexpr WordValue kScaleUnitWords[] = {{"1/100000", 100000}, {"0.00001", 100000},
                                         {".00001", 100000},  {"1/1000", 1000},
                                         {"0.001", 1000},     {".001", 1000}};
constexpr WordValue kUnitWords[] = {{"1/10000", 10000}, {"0.0001", 10000}, {".0001", 10000},
                                    {"1/1000", 1000},   {"0.001", 1000},   {".001", 1000},
                                    {"1/100", 100},     {"0.01", 100},     {".01", 100}};

enum Product : int32_t { kProductOsp, kProductMazak, kProductSiemens, kProductHeidenhain };
constexpr WordValue kProductWords[] = {{"OSP", kProductOsp},
                                       {"MAZAK", kProductMazak},
                                       {"SIEMENS", kProductSiemens},
                                       {"HEIDENHAIN", kProductHeidenhain}};

// ---------------------------------------------------------------------------
// Key rules

struct KeyRule;
// Reads one line that begins with the rule's key; false when the line is
// not taken after all (the next rules are then tried).
using ReadLine = bool (*)(const std::string& line, const KeyRule& rule);

struct KeyRule {
  std::string_view key;
  int32_t skip;  // characters passed before the value
  ReadLine read;
  int32_t ControllerSettings::*int_field = nullptr;
  float ControllerSettings::*float_field = nullptr;
  std::span<const WordValue> words{};
};

// Axis 0, 1, 2 of 'X', 'Y', 'Z' (upper case only), -1 for anything else.
int axis_of(char c) {
  switch (c) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    default: return -1;
  }
}

// A word setting: the listed word after the key stores its value; any other
// word leaves the setting as it is.
bool read_word_setting(const std::string& line, const KeyRule& rule) {
  if (const WordValue* w = match_word(line, word_position(line, rule.skip), rule.words))
    controller_settings.*rule.int_field = w->value;
  return true;
}

// The first number after the key.
bool read_float_setting(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  parse_next_float(pos, line, controller_settings.*rule.float_field);
  return true;
}

// The unit word at the first number character (UNIT(SCALE), UNIT(DEG)).
bool read_scale_unit_line(const std::string& line, const KeyRule& rule) {
  int32_t at = find_first_of_from(line, std::min(rule.skip, line_size(line)), kNumberStart);
  if (at < 0) return true;
  if (const WordValue* w = match_word(line, at, rule.words)) controller_settings.*rule.int_field = w->value;
  return true;
}

void set_offset_memory_type(int32_t type) {
  controller_settings.offset_memory_type = type;
  offset_memory.type = type;
}

bool read_name_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = word_position(line, rule.skip);
  std::string_view body = line_body(line);
  std::string_view name =
      static_cast<std::size_t>(pos) < body.size() ? body.substr(static_cast<std::size_t>(pos)) : std::string_view();
  // The panel draws the name with its stored length; longer text is cut.
  controller_settings.name.assign(cut_text_by_characters(name, kMaxControllerNameLength));
  return true;
}

bool read_replace_line(const std::string& line, const KeyRule& rule) {
  if (static_cast<int>(controller_settings.replace_pairs.size()) >= kMaxReplacePairs) return true;
  const int32_t start = std::min(rule.skip, line_size(line));
  const int32_t open_from = find_first_of_from(line, start, "\"'");
  if (open_from < 0) return true;
  // The first quote decides the quote character of both strings.
  const char quote[2] = {line[static_cast<std::size_t>(open_from)], '\0'};
  const int32_t close_from = find_first_of_from(line, open_from + 1, quote);
  if (close_from < 0) return true;
  const int32_t open_to = find_first_of_from(line, close_from + 1, quote);
  if (open_to < 0) return true;
  const int32_t close_to = find_first_of_from(line, open_to + 1, quote);
  if (close_to < 0) return true;
  if (close_from == open_from + 1) return true;  // an empty search text would match everywhere
  ReplacePair pair;
  pair.from = line.substr(static_cast<std::size_t>(open_from + 1), static_cast<std::size_t>(close_from - open_from - 1));
  pair.to = line.substr(static_cast<std::size_t>(open_to + 1), static_cast<std::size_t>(close_to - open_to - 1));
  controller_settings.replace_pairs.push_back(std::move(pair));
  return true;
}

bool read_name_color_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  double v[6];
  parse_next_double(pos, line, v[0]);
  for (int i = 1; i < 6; ++i) parse_comma_double(pos, line, v[i]);
  for (int i = 0; i < 3; ++i) {
    controller_settings.name_text_color[static_cast<std::size_t>(i)] = truncate_to_int(v[i]);
    controller_settings.name_back_color[static_cast<std::size_t>(i)] = truncate_to_int(v[i + 3]);
  }
  return true;
}

bool read_unit_line(const std::string& line, const KeyRule& rule) {
  // "UNIT (SCALE)" and the like are not the machine unit.
  if (char_at(line, 5) == '(') return false;
  int32_t at = find_first_of_from(line, std::min(rule.skip, line_size(line)), kNumberStart);
  if (at < 0) return true;
  const WordValue* w = match_word(line, at, kUnitWords);
  if (!w) return true;
  controller_settings.unit = w->value;
  // Half the least increment: shorter motions do not move the machine.
  controller_settings.min_motion_length = w->value == 10000 ? 0.00005 : w->value == 1000 ? 0.0005 : 0.005;
  return true;
}

bool read_decimal_point_line(const std::string& line, const KeyRule& rule) {
  const WordValue* w = match_word(line, word_position(line, rule.skip), kDecimalPointWords);
  controller_settings.decimal_point = w ? static_cast<DecimalPointMode>(w->value) : kDecimalPointOther;
  return true;
}

bool read_product_line(const std::string& line, const KeyRule& rule) {
  const WordValue* w = match_word(line, word_position(line, rule.skip), kProductWords);
  if (!w) return true;
  ControllerDialect& d = controller_settings.dialect;
  d.generic = 0;
  switch (w->value) {
    case kProductOsp:
      d.code = kDialectOsp;
      d.osp = 1;
      offset_memory.selected_work = 0;
      break;
    case kProductMazak: d.mazak = 1; break;
    case kProductSiemens: d.siemens = 1; break;
    case kProductHeidenhain:
      d.heidenhain = 1;
      d.code = kDialectHeidenhain;
      break;
  }
  return true;
}

bool read_pre_read_line(const std::string& line, const KeyRule& rule) {
  const int32_t start = std::min(rule.skip, line_size(line));
  const int32_t digit = find_first_of_from(line, start, "0123456789");
  if (digit >= 0) {
    controller_settings.pre_read = text_to_int(std::string_view(line).substr(static_cast<std::size_t>(digit)));
  } else if (key_at(line, word_position(line, rule.skip), "NEW")) {
    controller_settings.pre_read = 10;
  }
  return true;
}

bool read_check_char_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  std::optional<std::string> text;
  parse_quoted_or_word(pos, line, text);
  if (text) controller_settings.check_char = std::move(*text);
  return true;
}

bool read_check_radius_offset_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = word_position(line, rule.skip);
  while (pos < line_size(line)) {
    std::string_view word;
    if (key_at(line, pos, "STOP")) {
      controller_settings.check_radius_offset_stop = 1;
      word = "STOP";
    } else if (key_at(line, pos, "LIST")) {
      controller_settings.check_radius_offset_list = 1;
      word = "LIST";
    } else if (key_at(line, pos, "OPEN")) {
      controller_settings.check_radius_offset_list = 2;
      word = "OPEN";
    } else if (key_at(line, pos, "PENKI")) {
      controller_settings.check_radius_offset_penki = 1;
      word = "PENKI";
    }
    if (word.empty()) {
      ++pos;  // an unmatched character is passed over
      continue;
    }
    const int32_t plus = find_first_of_from(line, pos + static_cast<int32_t>(word.size()), "+");
    if (plus < 0) break;
    pos = plus + 1;
  }
  ControllerSettings& settings = controller_settings;
  settings.check_radius_offset_on =
      settings.check_radius_offset_stop || settings.check_radius_offset_list || settings.check_radius_offset_penki;
  return true;
}

bool read_tool_offset_memory_line(const std::string& line, const KeyRule& rule) {
  const char c = char_at(line, word_position(line, rule.skip));
  if (c >= 'A' && c <= 'C') set_offset_memory_type(kOffsetMemoryA + (c - 'A'));
  return true;
}

bool read_g10_mode_line(const std::string& line, const KeyRule& rule) {
  if (const WordValue* w = match_word(line, word_position(line, rule.skip), kG10ModeWords))
    set_offset_memory_type(w->value);
  return true;
}

void switch_block_skip_level(double value) {
  int32_t level = truncate_to_int(value);
  if (level < 1) level = 1;
  if (level > 9) return;
  controller_settings.block_skip[static_cast<std::size_t>(level)] = 1;
  controller_settings.block_skip[0] = 1;  // some level is on
}

bool read_block_skip_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  double value;
  parse_next_double(pos, line, value);
  switch_block_skip_level(value);
  // Each further item follows a ','; searching from just past the comma
  // always advances, also when an item holds no number.
  for (int32_t comma; (comma = find_first_of_from(line, pos, ",")) >= 0;) {
    pos = comma + 1;
    parse_next_double(pos, line, value);
    switch_block_skip_level(value);
  }
  return true;
}

bool read_stop_character_line(const std::string& line, const KeyRule& rule) {
  const int32_t equals = find_first_of_from(line, std::min(rule.skip, line_size(line)), "=");
  if (equals < 0) return true;
  std::string_view rest = line_body(line).substr(static_cast<std::size_t>(equals + 1));
  auto& strings = controller_settings.stop_strings;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(" \t,");
    const std::string_view piece = rest.substr(0, end);
    if (!piece.empty() && static_cast<int>(strings.size()) < kMaxStopStrings)
      strings.emplace_back(piece.substr(0, kMaxStopStringLength));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

bool read_wait_m_code_line(const std::string& line, const KeyRule& rule) {
  const int32_t start = std::min(rule.skip, line_size(line));
  std::string_view rest = line_body(line).substr(static_cast<std::size_t>(start));
  auto& entries = controller_settings.wait_m_codes;
  WaitMCode* last = nullptr;  // the entry this line stored last; names go to it
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t' || item.front() == '='))
      item.remove_prefix(1);
    if (!item.empty() && is_ascii_letter(item.front())) {
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (last) last->file_name.assign(item.substr(0, kMaxWaitFileNameLength));
    } else {
      const std::size_t number = item.find_first_of("1234567890-.");
      std::size_t letter = 0;
      while (letter < item.size() && !is_ascii_letter(item[letter])) ++letter;
      if (number != std::string_view::npos && number < letter) {
        if (static_cast<int>(entries.size()) < kMaxWaitMCodes) {
          WaitMCode entry;
          entry.m_code = truncate_to_int(text_to_double(item.substr(number)));
          entries.push_back(entry);
          last = &entries.back();
        } else {
          last = nullptr;  // a name after an ignored code must not rename another entry
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return true;
}

bool read_cycle_d_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  float value;
  parse_next_float(pos, line, value);
  controller_settings.g83_d = value;
  controller_settings.g73_d = value;
  return true;
}

// "G7d CLEARANCE = v" and "G8d CLEARANCE = v": the clearance of cycle 70 + d
// or 80 + d.
bool read_cycle_clearance_line(const std::string& line, const KeyRule& rule) {
  const char digit = char_at(line, 2);
  if (!is_digit(digit) || !key_at(line, 3, " CLEARANCE")) return false;
  int32_t pos = 13;
  double value;
  parse_next_double(pos, line, value);
  const int tens = rule.key[1] - '7';
  controller_settings.cycle_clearance[static_cast<std::size_t>(tens * 10 + (digit - '0'))] = value;
  return true;
}

bool read_scale_effect_line(const std::string& line, const KeyRule& rule) {
  const int axis = axis_of(char_at(line, rule.skip));
  if (axis < 0) return true;
  // The axis letter and the closing parenthesis.
  if (key_at(line, word_position(line, rule.skip + 2), "OFF"))
    controller_settings.scale_effect[static_cast<std::size_t>(axis)] = 0;
  return true;
}

bool read_scale_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  parse_next_double(pos, line, controller_settings.scale[static_cast<std::size_t>(axis_of(rule.key[6]))]);
  return true;
}

bool read_rotation_angle_line(const std::string& line, const KeyRule& rule) {
  int32_t pos = std::min(rule.skip, line_size(line));
  parse_next_double(pos, line, controller_settings.rotation_angle);
  return true;
}

bool read_char_line(const std::string& line, const KeyRule& rule) {
  const char c = char_at(line, word_position(line, rule.skip));
  // A missing letter would make the line end an axis letter.
  if (c == '\0' || c == '\n') return true;
  const std::size_t axis = static_cast<std::size_t>(axis_of(rule.key[5]));
  controller_settings.axis_letter[axis] = c;
  controller_settings.char_letter[axis] = c;
  return true;
}

// X-CODE, Y-CODE, Z-CODE: which machine slot the key's letter drives, and
// its direction. The other slots keep their letters.
bool read_axis_code_line(const std::string& line, const KeyRule& rule) {
  static constexpr WordValue kSlotWords[] = {{"X", 0},     {"Y", 1},     {"Z", 2},
                                             {"-X", 0 + 3}, {"-Y", 1 + 3}, {"-Z", 2 + 3}};
  const int letter = axis_of(rule.key[0]);
  controller_settings.axis_sign[static_cast<std::size_t>(letter)] = 0;
  const WordValue* w = match_word(line, word_position(line, rule.skip), kSlotWords);
  if (!w) return true;
  const std::size_t slot = static_cast<std::size_t>(w->value % 3);
  controller_settings.axis_sign[static_cast<std::size_t>(letter)] = w->value >= 3 ? 1 : 0;
  controller_settings.axis_letter[slot] = "XYZ"[letter];
  controller_settings.centre_letter[slot] = "IJK"[letter];
  return true;
}

// --- offset memory lines

void read_vec3(const std::string& line, int32_t pos, Vec3& out) {
  parse_next_double(pos, line, out.x);
  parse_comma_double(pos, line, out.y);
  parse_comma_double(pos, line, out.z);
}

// The value, and the wear after the first blank, tab or comma that follows it.
void read_value_and_wear(const std::string& line, int32_t pos, float& value, float& wear) {
  value = 0.0f;
  wear = 0.0f;
  const int32_t at = find_first_of_from(line, pos, kNumberStart);
  if (at < 0) return;
  std::size_t used = 0;
  value = double_to_float(text_to_double(std::string_view(line).substr(static_cast<std::size_t>(at)), &used));
  int32_t separator = find_first_of_from(line, at + static_cast<int32_t>(used), " \t,");
  if (separator < 0) return;
  parse_next_float(separator, line, wear);
}

// Offset lines whose numbers were not finite during the read in progress,
// for its one report; empty outside read_controller_table.
std::vector<std::string> g_refused_lines;

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Stores the values of one offset line. A value that is not finite ("1e999",
// or beyond float32 for the D, H and F tables) is refused: the entry keeps
// what it held before the line (0 after the reset, or the kept F and REF-PT
// values) and the line is noted for the report.
void store_memory_line(const std::string& line, const MemoryLine& m) {
  if (!m.in_range) return;
  const std::size_t e = static_cast<std::size_t>(m.entry);
  OffsetMemory& om = offset_memory;
  bool ok = true;
  switch (m.kind) {
    case kMemoryD:
    case kMemoryH: {
      float value = 0.0f, wear = 0.0f;
      read_value_and_wear(line, m.values, value, wear);
      ok = std::isfinite(value) && std::isfinite(wear);
      if (!ok) break;
      (m.kind == kMemoryD ? om.radius : om.length)[e] = value;
      (m.kind == kMemoryD ? om.radius_wear : om.length_wear)[e] = wear;
      break;
    }
    case kMemoryF: {
      int32_t pos = m.values;
      float feed = 0.0f;
      parse_next_float(pos, line, feed);
      ok = std::isfinite(feed);
      if (ok) om.feed[e] = feed;
      break;
    }
    case kMemoryExofs:
    case kMemoryWk:
    case kMemoryG5: {
      Vec3 v;
      read_vec3(line, m.values, v);
      ok = finite(v);
      if (ok) om.work[m.kind == kMemoryExofs ? 0 : m.kind == kMemoryWk ? e : e - 3] = v;
      break;
    }
    case kMemoryRefPt: {
      RefPoint r = om.ref_point[e - 1];
      int32_t pos = m.values;
      parse_next_float(pos, line, r.x);
      parse_comma_float(pos, line, r.y);
      parse_comma_float(pos, line, r.z);
      ok = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z);
      if (!ok) break;
      r.defined = 1;
      om.ref_point[e - 1] = r;
      break;
    }
    default: break;
  }
  if (!ok) {
    std::string shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    g_refused_lines.push_back(std::move(shown));
  }
}

constexpr MessagePair kNotFiniteOffsets{
    "コントローラー定義ファイルに有限でない数値があります。次の行は読み込みません:",
    "The CTL-file holds numbers that are not finite; these lines are not read:"};
constexpr std::size_t kMaxListedLines = 10;

// One box for the whole read, naming the refused lines (the first ten).
void report_refused_lines() {
  if (g_refused_lines.empty()) return;
  std::string text(message_text(kNotFiniteOffsets));
  for (std::size_t i = 0; i < g_refused_lines.size() && i < kMaxListedLines; ++i)
    text += "\n" + g_refused_lines[i];
  if (g_refused_lines.size() > kMaxListedLines)
    text += format_c("\n(+%zu)", g_refused_lines.size() - kMaxListedLines);
  g_refused_lines.clear();
  show_message_box(text, std::string(kMessageCaption), kMbOk | kMbTopmost);
}

bool read_memory_line(const std::string& line, const KeyRule&) {
  store_memory_line(line, classify_memory_line(line));
  return true;
}

bool read_short_offset_line(const std::string& line, const KeyRule&) {
  const MemoryLine m = classify_short_offset_line(line);
  if (m.kind == kMemoryNone) return false;
  store_memory_line(line, m);
  return true;
}

bool read_eor_line(const std::string& line, const KeyRule& rule) {
  const int32_t equals = find_first_of_from(line, std::min(rule.skip, line_size(line)), "=");
  if (equals < 0) return true;
  int32_t pos = equals + 1;
  while (char_at(line, pos) == ' ') ++pos;
  const char c = char_at(line, pos);
  // Nothing after '=' means no end character, never the line end itself.
  controller_settings.eor = (c == '\0' || c == '\n') ? ' ' : c;
  return true;
}

bool read_run_type_line(const std::string& line, const KeyRule& rule) {
  if (!match_word(line, word_position(line, rule.skip), kMemoryWord)) return true;
  controller_settings.run_type_memory = 1;
  controller_table_hooks.alloc_subprogram_index();
  return true;
}

KeyRule rule(std::string_view key, int32_t skip, ReadLine read) { return KeyRule{key, skip, read}; }

KeyRule word_rule(std::string_view key, int32_t skip, int32_t ControllerSettings::*field,
                  std::span<const WordValue> words) {
  return KeyRule{key, skip, read_word_setting, field, nullptr, words};
}

KeyRule float_rule(std::string_view key, int32_t skip, float ControllerSettings::*field) {
  return KeyRule{key, skip, read_float_setting, nullptr, field};
}

KeyRule unit_rule(std::string_view key, int32_t skip, int32_t ControllerSettings::*field) {
  return KeyRule{key, skip, read_scale_unit_line, field, nullptr, kScaleUnitWords};
}

using S = ControllerSettings;

// The keys in the order they are tried.
const KeyRule kKeyRules[] = {
    rule("NAME(MAX20)", 12, read_name_line),
    rule("REPLACE", 7, read_replace_line),
    rule("NAME COLOR", 11, read_name_color_line),
    unit_rule("UNIT(SCALE)", 12, &S::unit_scale),
    unit_rule("UNIT(DEG)", 10, &S::unit_deg),
    rule("UNIT", 5, read_unit_line),
    rule("DECIMAL POINT", 14, read_decimal_point_line),
    rule("PRODUCT", 7, read_product_line),
    rule("PRE READ", 8, read_pre_read_line),
    word_rule("ONLY G40", 8, &S::only_g40, kOnlyG40Words),
    word_rule("INITIAL PLANE", 13, &S::initial_plane, kPlaneWords),
    word_rule("RETURN LEVEL", 12, &S::return_level, kReturnLevelWords),
    word_rule("CHECK F0", 8, &S::check_f0, kYesWord),
    float_rule("R-TOLERANCE", 11, &S::r_tolerance),
    word_rule("CODE CHECK", 10, &S::code_check, kYesWord),
    rule("CHECK CHAR", 10, read_check_char_line),
    rule("CHECK RADIUS OFFSET", 19, read_check_radius_offset_line),
    word_rule("CHECK REVERSE ARC", 17, &S::check_reverse_arc, kYesWord),
    word_rule("CHECK OVER OFFSET", 17, &S::check_over_offset, kYesWord),
    float_rule("SMOOTH ANGLE", 12, &S::smooth_angle),
    word_rule("FEEDRATE", 8, &S::feedrate, kFeedrateWords),
    rule("TOOL OFFSET MEMORY", 18, read_tool_offset_memory_line),
    rule("G10MODE", 7, read_g10_mode_line),
    word_rule("G92MODE", 7, &S::g92_mode, kG92ModeWords),
    word_rule("G49MODE", 7, &S::g49_mode, kG49ModeWords),
    word_rule("G00MODE", 7, &S::g00_mode, kG00ModeWords),
    word_rule("G00PATH", 7, &S::g00_path, kLineWord),
    rule("OPTIONAL BLOCK SKIP", 19, read_block_skip_line),
    rule("STOP CHARACTER", 14, read_stop_character_line),
    word_rule("CONCAVE-ARC FEED", 16, &S::concave_arc_feed, kKeepWord),
    word_rule("STOP OPTION", 11, &S::stop_option, kStopOptionWords),
    rule("WAIT M-CODE", 11, read_wait_m_code_line),
    rule("CYCLE(D)", 8, read_cycle_d_line),
    float_rule("G73_D", 5, &S::g73_d),  // before "G7", its prefix
    float_rule("G83_D", 5, &S::g83_d),
    rule("G7", 0, read_cycle_clearance_line),
    rule("G8", 0, read_cycle_clearance_line),
    word_rule("CYCLE(L0)", 9, &S::cycle_l0_ignore, kIgnoreWord),
    word_rule("CYCLE(K0)", 9, &S::cycle_k0_ignore, kIgnoreWord),
    rule("SCALE EFFECT(", 13, read_scale_effect_line),
    rule("SCALE(X)", 8, read_scale_line),
    rule("SCALE(Y)", 8, read_scale_line),
    rule("SCALE(Z)", 8, read_scale_line),
    rule("ROTATION ANGLE", 8, read_rotation_angle_line),
    rule("CHAR(X)", 7, read_char_line),
    rule("CHAR(Y)", 7, read_char_line),
    rule("CHAR(Z)", 7, read_char_line),
    rule("X-CODE", 6, read_axis_code_line),
    rule("Y-CODE", 6, read_axis_code_line),
    rule("Z-CODE", 6, read_axis_code_line),
    rule("MEMORY", 6, read_memory_line),
    rule("EOR", 3, read_eor_line),
    word_rule("D-CODE VALUE", 12, &S::d_code_auto, kAutoWord),
    word_rule("H-CODE VALUE", 12, &S::h_code_auto, kAutoWord),
    rule("RUN TYPE", 8, read_run_type_line),
    word_rule("RIGID TAP", 9, &S::rigid_tap, kOnWord),
    rule("D", 0, read_short_offset_line),
    rule("H", 0, read_short_offset_line),
    rule("F", 0, read_short_offset_line),
};

void read_table_key_line(const std::string& line) {
  for (const KeyRule& r : kKeyRules)
    if (key_at(line, 0, r.key) && r.read(line, r)) return;
}

// --- the read's frame

// Returns both records to their program-start state, the kept fields excepted.
void reset_for_read() {
  free_replace_table();
  controller_settings.check_char.clear();
  free_controller_buffers();

  ControllerSettings& old = controller_settings;
  ControllerSettings fresh;
  fresh.name = std::move(old.name);
  fresh.smooth_angle = old.smooth_angle;
  fresh.g73_d = old.g73_d;
  fresh.g83_d = old.g83_d;
  fresh.r_tolerance = old.r_tolerance;
  controller_settings = std::move(fresh);

  // In place: the record is large, and the F table and the REF-PT
  // coordinates stay.
  OffsetMemory& om = offset_memory;
  om.radius.fill(0.0f);
  om.radius_wear.fill(0.0f);
  om.length.fill(0.0f);
  om.length_wear.fill(0.0f);
  om.work.fill(Vec3{});
  om.work_shift.fill(Vec3{});
  for (RefPoint& r : om.ref_point) r.defined = 0;
  om.type = kOffsetMemoryC;
  om.selected_work = 1;
  om.active_origin = Vec3{};

  controller_table_hooks.clear_interpreter_flags();
}

// A handshake name that stays inside the current folder.
bool is_bare_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

void finish_read() {
  // A handshake file left by an earlier run would release the next wait at once.
  for (const WaitMCode& w : controller_settings.wait_m_codes)
    if (is_bare_file_name(w.file_name) && file_exists(w.file_name)) remove_file(w.file_name);

  for (std::size_t i = 0; i < 3; ++i)
    controller_settings.panel_label[i] = std::string("\t") + controller_settings.char_letter[i];

  derive_plane_codes();
  controller_table_hooks.set_plane_axes();
  controller_table_hooks.set_stop_mode(controller_settings.stop_option);

  OffsetMemory& om = offset_memory;
  const std::size_t selected_index =
      om.selected_work >= 0 && om.selected_work < kWorkOffsetEntries ? static_cast<std::size_t>(om.selected_work) : 0;
  const Vec3& selected = om.work[selected_index];
  om.active_origin = selected;
  if (controller_settings.dialect.generic) {
    om.active_origin.x += om.work[0].x;
    om.active_origin.y += om.work[0].y;
    om.active_origin.z += om.work[0].z;
  }
}

// --- MEMORY line classification

// The entry number (the first number from `pos`, truncated) and where the
// values begin: after the number's sign and digits.
MemoryLine read_entry_number(const std::string& line, int32_t pos, int kind, int32_t first, int32_t last) {
  MemoryLine m;
  m.kind = kind;
  const int32_t at = find_first_of_from(line, pos, kNumberStart);
  if (at < 0) {
    m.entry = 0;
    m.values = line_size(line);
  } else {
    m.entry = truncate_to_int(text_to_double(std::string_view(line).substr(static_cast<std::size_t>(at))));
    int32_t end = at;
    if (char_at(line, end) == '-') ++end;
    while (is_digit(char_at(line, end))) ++end;
    m.values = end;
  }
  m.in_range = m.entry >= first && m.entry <= last;
  return m;
}

}  // namespace

MemoryLine classify_memory_line(const std::string& line) {
  if (!key_at(line, 0, "MEMORY")) return {};
  int32_t pos = 6;
  skip_blank_equals(pos, line);
  if (key_at(line, pos, "D")) return read_entry_number(line, pos + 1, kMemoryD, 0, kOffsetEntries - 1);
  if (key_at(line, pos, "H")) return read_entry_number(line, pos + 1, kMemoryH, 0, kOffsetEntries - 1);
  if (key_at(line, pos, "F")) return read_entry_number(line, pos + 1, kMemoryF, 0, kOffsetEntries - 1);
  if (key_at(line, pos, "EXOFS")) return MemoryLine{kMemoryExofs, 0, true, pos + 5};
  if (key_at(line, pos, "WK")) return read_entry_number(line, pos + 2, kMemoryWk, 0, kWorkOffsetEntries - 1);
  if (key_at(line, pos, "G5")) return read_entry_number(line, pos + 2, kMemoryG5, 4, 9);
  if (key_at(line, pos, "REF-PT")) {
    const char c = char_at(line, pos + 6);
    const int32_t k = (c >= '1' && c <= '4') ? c - '0' : 1;
    return MemoryLine{kMemoryRefPt, k, true, std::min(pos + 7, line_size(line))};
  }
  return {};
}

MemoryLine classify_short_offset_line(const std::string& line) {
  if (!is_digit(char_at(line, 1))) return {};
  switch (ascii_upper(char_at(line, 0))) {
    case 'D': return read_entry_number(line, 1, kMemoryD, 0, kOffsetEntries - 1);
    case 'H': return read_entry_number(line, 1, kMemoryH, 0, kOffsetEntries - 1);
    case 'F': return read_entry_number(line, 1, kMemoryF, 0, kOffsetEntries - 1);
    default: return {};
  }
}

int read_controller_table() {
  reset_for_read();
  g_refused_lines.clear();
  TableFile& table = table_file_state.controller_table;
  std::FILE* stream = open_definition_table(table);
  if (!stream) return kControllerTableFailed;
  std::string line;
  while (read_table_line(stream, line)) read_table_key_line(line);
  std::fclose(stream);
  finish_read();
  report_refused_lines();
  return kControllerTableDone;
}

namespace {

// Code of the plane whose first and second slots hold these letters.
int32_t plane_code_of(char first, char second, const std::array<char, 3>& c) {
  if (first == c[0] && second == c[1]) return 17;
  if (first == c[1] && second == c[0]) return -17;
  if (first == c[2] && second == c[0]) return 18;
  if (first == c[0] && second == c[2]) return -18;
  if (first == c[1] && second == c[2]) return 19;
  return -19;
}

struct MachinePlane {
  std::size_t first, second;       // slots
  std::array<int32_t, 3> xy_axes;  // the axis triple when it holds X and Y
};
constexpr MachinePlane kMachinePlanes[3] = {{0, 1, {0, 1, 2}}, {2, 0, {2, 0, 1}}, {1, 2, {1, 2, 0}}};

}  // namespace

void derive_plane_codes() {
  ControllerSettings& s = controller_settings;
  const std::array<char, 3>& c = s.char_letter;
  bool xy_found = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const MachinePlane& p = kMachinePlanes[i];
    const char a = s.axis_letter[p.first];
    const char b = s.axis_letter[p.second];
    // A reversed axis turns the plane over.
    const int32_t sign = (1 - 2 * s.axis_sign[p.first]) * (1 - 2 * s.axis_sign[p.second]);
    s.plane_code[i] = plane_code_of(a, b, c) * sign;
    if (!xy_found && ((a == c[0] && b == c[1]) || (a == c[1] && b == c[0]))) {
      s.xy_axes = p.xy_axes;
      xy_found = true;
    }
  }
}

void free_replace_table() { controller_settings.replace_pairs.clear(); }

void free_controller_buffers() {
  controller_table_hooks.free_nc_buffers();
}
