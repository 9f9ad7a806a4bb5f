// The command-line parser (see command_line.h): files told apart by their
// endings, options by their letter, numbers read locale-free and checked
// before anything is stored, then the rules that decide what the start-up
// action does.
#include "ui/batch/command_line.h"

#include <cmath>
#include <cstddef>
#include <string_view>

#include "core/ini_settings.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "platform/files.h"
#include "platform/text.h"
#include "ui/state.h"
#include "work/state.h"

namespace {

// Used by take_swing_model to turn its angle from degrees into radians.
constexpr double kPi = 3.14159265358979323846;

// The length test comes first because the unsigned subtraction would wrap for a name shorter than
// its ending. A name that is nothing but the ending also matches.
bool ends_with_any_case(std::string_view name, std::string_view ending) {
  return ending.size() <= name.size() && equals_ignore_case(name.substr(name.size() - ending.size()), ending);
}

// An item of a loaded plug-in's extension list ends the name; a plug-in
// without a list claims none. The member's index, -1 when none matches.
int plugin_claiming(int family, std::string_view name) {
  const PluginFamilyTable& members = plugin_table.families[static_cast<std::size_t>(family)];
  for (int32_t i = 0; i < members.count; ++i) {
    const std::string& suffix = members.members[static_cast<std::size_t>(i)].suffix;
    // A member with an empty list is skipped before the match, so it cannot claim a name. When two
    // members list the same ending, the one with the lower index wins.
    if (!suffix.empty() && match_extension_list(1, name, suffix) == 1) return i;
  }
  return -1;
}

// These endings are tested before the loader plug-ins are asked, and take_command_line_model
// leaves such names as they are.
bool own_model_ending(std::string_view name) {
  return ends_with_any_case(name, ".DMF") || ends_with_any_case(name, ".DMFZ") || ends_with_any_case(name, ".STL");
}

// The scan's cursor over the items.
struct Scan {
  // A reference, not a copy: the item list must outlive the scan. Functions that use up an operand
  // move `next`, so the main loop does not read that operand again as a file or an option.
  const std::vector<std::string>& items;
  std::size_t next = 0;  // the item after the one being read
};

// Noting a problem does not stop the scan. The length of this list is also what take_x_option
// compares to learn whether an operation was accepted, and what parse_command_line returns.
void note_problem(const std::string& what) { command_line_options.problems.push_back(what); }

// For an option refused because of its values: it goes into the problem list and is counted apart
// as well. Callers return right after it, before storing anything of the option, though an operand
// already taken stays used up.
void note_bad_values(const std::string& item, const char* why) {
  note_problem("the option " + item + " is ignored: " + why);
  ++command_line_options.bad_values;
}

// The operand of an option: the rest of its item, else the next item
// (which then is used up). Empty when neither is there.
std::string take_operand(Scan& scan, std::string_view rest) {
  if (!rest.empty()) return std::string(rest);
  // The next item is taken whatever it begins with, so a negative value can stand alone: "-XON"
  // followed by "-0.5" gives the offset -0.5.
  if (scan.next < scan.items.size()) return scan.items[scan.next++];
  return {};
}

// A number operand: the rest of the item, else the next item when it
// begins with a digit (a file or option after "-F" is no height).
std::string take_number_operand(Scan& scan, std::string_view rest) {
  if (!rest.empty() || scan.next >= scan.items.size()) return std::string(rest);
  const std::string& next = scan.items[scan.next];
  // Nothing is used up here, so the item is still read in its own right. The empty result then
  // makes read_digits fail, and the caller reports the option.
  if (next.empty() || next[0] < '0' || next[0] > '9') return {};
  return scan.items[scan.next++];
}

// One decimal number at `pos` of `text`, finite; moves `pos` past it.
bool read_number(std::string_view text, std::size_t& pos, double& out) {
  // A leading blank is refused before the conversion gets to see it, so "(1, 2)" fails at its
  // second number.
  if (pos >= text.size() || text[pos] == ' ' || text[pos] == '\t') return false;
  std::size_t used = 0;
  const double value = text_to_double(text.substr(pos), &used);
  // Text without a number and values such as infinity or an overflow are refused alike. `out` and
  // `pos` change only on success.
  if (used == 0 || !std::isfinite(value)) return false;
  out = value;
  pos += used;
  return true;
}

// Unsigned digits at `pos`, at most `max_digits`; moves `pos` past them.
bool read_digits(std::string_view text, std::size_t& pos, int max_digits, int32_t& out) {
  int32_t value = 0;
  int count = 0;
  // The digit limit keeps the value inside int32_t; the largest limit passed is 9, giving at most
  // 999999999. Digits beyond it stay unread, so a caller comparing `pos` with the length refuses
  // them: "12345" with a limit of 4 stops at 4.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && count < max_digits) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  if (count == 0) return false;
  out = value;
  return true;
}

// "(f,f,...)" at `pos` with exactly `count` numbers; `pos` moves past ")".
// The reason of a failure in `why`.
bool read_number_list(std::string_view text, std::size_t& pos, std::size_t count, std::vector<double>& out,
                      const char*& why) {
  out.clear();
  if (pos >= text.size() || text[pos] != '(') {
    why = "no opening parenthesis";
    return false;
  }
  // Looked for ahead of the numbers so that a list left open gets its own reason instead of one
  // about a bad number.
  if (text.find(')', pos) == std::string_view::npos) {
    why = "no closing parenthesis";
    return false;
  }
  ++pos;
  for (;;) {
    double value = 0.0;
    if (!read_number(text, pos, value)) {
      why = "a missing or bad number";
      return false;
    }
    // Numbers are gathered without regard to `count`, so that the check after the parenthesis can
    // tell too few from too many: "-P(1,2,3)" reads three, wants two, and says "too many numbers".
    out.push_back(value);
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    break;
  }
  // Reached when a number is followed by neither a comma nor the closing parenthesis, as in "(1
  // 2)" or "(1,2x)".
  if (pos >= text.size() || text[pos] != ')') {
    why = "a bad number";
    return false;
  }
  ++pos;
  if (out.size() != count) {
    why = out.size() < count ? "too few numbers" : "too many numbers";
    return false;
  }
  return true;
}

// Characters an option left in its item are named.
void note_leftover(const std::string& item, std::string_view rest) {
  // Leftovers are a problem but not a bad value: the option stays in force. "-S(1,2,3)abc" stores
  // the control point and names "abc".
  if (!rest.empty()) note_problem("the characters \"" + std::string(rest) + "\" of " + item + " are not read");
}

// The range test belongs to it as much as the whole-number test: the caller casts the values to
// int32_t, which is undefined for a double out of range.
bool all_integers(const std::vector<double>& v) {
  for (double d : v)
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Files

// A file name ending in `ending` (case-insensitive) gets it appended when
// it lacks it.
std::string with_ending(const std::string& name, const char* ending) {
  // Lets table options be given without an ending: "mill" with ".TTL" becomes "mill.TTL", while
  // "mill.ttl" stays as typed.
  return ends_with_any_case(name, ending) ? name : name + ending;
}

// Replaces a model taken before. take_file asks model_given first, so a plain file never displaces
// a model, but the -D options call this directly and do.
void take_model(const std::string& name) {
  CommandLineOptions& cl = command_line_options;
  cl.model_path = take_command_line_model(name);
  cl.model_given = 1;
}

// Only tries the file: it is closed again at once, and the program is read later from the path
// kept.
bool nc_opens(const std::string& path) {
  std::FILE* f = open_for_reading(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// An NC item that does not open is joined with the following file items by
// one blank until it opens; none opening empties the path (the flag stays,
// so the NC command says the file is missing) and uses up nothing more.
void take_nc_item(Scan& scan, const std::string& item) {
  CommandLineOptions& cl = command_line_options;
  // Set before the file is tried, because a program that does not open still counts as one given.
  cl.nc_given = 1;
  std::string path = item;
  std::size_t after = scan.next;
  // Puts together a name with blanks that arrived unquoted: "my" and "part.nc" open as "my
  // part.nc". Each round adds one more item, and the end of the items or an option stops it.
  while (!nc_opens(path)) {
    if (after >= scan.items.size() || scan.items[after].starts_with('-')) {
      cl.nc_path.clear();
      cl.nc_missing = item;  // kept to name it when the job reports it
      // `scan.next` is untouched here, so the items tried as part of the name are read again for
      // what they are. With "O1" and "a.dmf", neither "O1" nor "O1 a.dmf" opens, and "a.dmf" is
      // still taken as the model.
      return;
    }
    path += " " + scan.items[after++];
  }
  cl.nc_path = path;
  // An earlier item may have failed and left its name here; the program that opened replaces it.
  cl.nc_missing.clear();
  scan.next = after;
}

void take_file(Scan& scan, const std::string& item) {
  CommandLineOptions& cl = command_line_options;
  // Only the first file of each kind counts.
  if (ends_with_any_case(item, ".INI")) {
    // The comma joins both assignments under the one condition. The flag is also set by the option
    // for the same file, so a plain file after the option is ignored, while the option replaces a
    // plain file before it.
    if (!cl.ini_given) cl.ini_file_name = item, cl.ini_given = 1;
  } else if (ends_with_any_case(item, ".CTC")) {
    if (!cl.color_file_given) cl.color_file_path = item, cl.color_file_given = 1;
  } else if (ends_with_any_case(item, ".TTL")) {
    if (!cl.tool_table_given) cl.tool_table_path = item, cl.tool_table_given = 1;
  } else if (ends_with_any_case(item, ".CTL")) {
    if (!cl.controller_table_given) cl.controller_table_path = item, cl.controller_table_given = 1;
  } else if (ends_with_any_case(item, ".MTL")) {
    if (!cl.machine_table_given) cl.machine_table_path = item, cl.machine_table_given = 1;
  } else if (own_model_ending(item) || plugin_claiming(kPluginLoader, item) >= 0) {
    // The table endings come first, so a loader plug-in that lists one of them does not get that
    // file.
    if (!cl.model_given) take_model(item);
  } else {
    // Whatever has no known ending is taken as an NC program. There is no first-one-counts test
    // here: a later item replaces the earlier one, also when the later one does not open.
    take_nc_item(scan, item);
  }
}

// ---------------------------------------------------------------------------
// Options

// -(X,Y,W,H): the window placement.
void take_placement(const std::string& item, std::string_view text) {
  std::size_t pos = 0;
  std::vector<double> v;
  const char* why = "";
  if (!read_number_list(text, pos, 4, v, why)) return note_bad_values(item, why);
  // Must come before the casts below, which need whole numbers within int32_t.
  if (!all_integers(v)) return note_bad_values(item, "a number that is no integer");
  if (v[2] <= 0 || v[3] <= 0) return note_bad_values(item, "a width or height not above 0");
  IniSettings& ini = ini_settings;
  ini.window_x = static_cast<int32_t>(v[0]);
  ini.window_y = static_cast<int32_t>(v[1]);
  ini.window_width = static_cast<int32_t>(v[2]);
  ini.window_height = static_cast<int32_t>(v[3]);
  command_line_options.placement_given = 1;
  note_leftover(item, text.substr(pos));
}

// -F n: the status font height, pixels.
inline constexpr int32_t kMaxFontHeight = 200;
void take_font_height(Scan& scan, const std::string& item, std::string_view rest) {
  const std::string operand = take_number_operand(scan, rest);
  std::size_t pos = 0;
  int32_t height = 0;
  // The second test refuses operands with anything after the digits, such as "14x", and numbers of
  // more than four digits.
  if (!read_digits(operand, pos, 4, height) || pos != operand.size())
    return note_bad_values(item, "no height in pixels");
  if (height < 1 || height > kMaxFontHeight) return note_bad_values(item, "a height outside 1 to 200");
  main_window.font_height_given = height;
}

// -V, -V5, -V6, -Va.
void take_report(const std::string& item, std::string_view rest) {
  // Modes 5 and 6 are not final here: apply_rules_after_scan lowers them to 1 for run level 1 and
  // turns batch mode on for a 6 that remains. A later report option replaces the mode but leaves
  // report_after_run set.
  CommandLineOptions& cl = command_line_options;
  if (rest.empty()) {
    cl.report_mode = 1;
  } else if (rest == "5" || rest == "6") {
    cl.report_mode = rest[0] - '0';
  } else if (rest == "a" || rest == "A") {
    cl.report_mode = 1;
    cl.report_after_run = 1;
  } else {
    note_problem("the option " + item + " is no report form (-V, -V5, -V6, -Va)");
  }
}

// The suffix letters after a run level: f, n and s with its digit (a bare s
// is plug-in 1), each once. Which of them a level takes is checked after.
struct RunSuffix {
  bool fast = false, no_open = false;
  int32_t plugin = 0;
};
// A letter given twice falls through to the refusal, as does a digit that is no plug-in number.
// "s2f" gives plug-in 2 with fast; "s4" takes the s as plug-in 1 and then fails on the 4.
bool read_run_suffix(std::string_view text, RunSuffix& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = ascii_upper(text[i]);
    if (c == 'F' && !out.fast) {
      out.fast = true;
    } else if (c == 'N' && !out.no_open) {
      out.no_open = true;
    } else if (c == 'S' && out.plugin == 0) {
      out.plugin = 1;
      // The digit is stepped over here, or the next round would refuse it as an unknown letter.
      if (i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') out.plugin = text[++i] - '0';
    } else {
      return false;
    }
  }
  return true;
}

// Level 3 takes f and n; level 4 takes n with either f or s, but not f and s together; levels 5
// and 6 take either s alone or f and n. The other levels take no suffix.
bool suffix_allowed(int level, const RunSuffix& s) {
  const bool any = s.fast || s.no_open || s.plugin != 0;
  switch (level) {
    case 3: return s.plugin == 0;
    case 4: return !(s.fast && s.plugin != 0);
    case 5:
    case 6: return s.plugin == 0 || (!s.fast && !s.no_open);
    default: return !any;
  }
}

void take_run_level(const std::string& item, int level, std::string_view suffix) {
  RunSuffix s;
  if (!read_run_suffix(suffix, s) || !suffix_allowed(level, s)) {
    note_problem("the option " + item + " is ignored: the run level " + std::to_string(level) +
                 " takes no suffix \"" + std::string(suffix) + "\"");
    // Nothing is stored for a refused suffix, so a run level from an earlier option stays in
    // force.
    return;
  }
  CommandLineOptions& cl = command_line_options;
  cl.run_level = level;
  cl.fast_run = s.fast ? 1 : 0;
  cl.simulation_plugin = s.plugin;
  // The same letter n sets a different flag by level: the check result for levels 3 and 4, the
  // limit files for 5 and 6.
  if (level <= 4) cl.no_open_check_result = s.no_open ? 1 : 0;
  else cl.no_open_limit_files = s.no_open ? 1 : 0;
  // These two are set and not cleared by a lower level later on the line. Batch mode from level 6
  // or 7 also outlasts the rule that resets the level when there is no NC program.
  if (level >= 5) cl.error_exit_code = 1;
  if (level >= 6) cl.batch = 1;
}

// -XO kind value: the offset.
void take_offset(Scan& scan, const std::string& item, std::string_view rest) {
  if (rest.empty()) return note_bad_values(item, "no offset kind");
  const char letter = ascii_upper(rest[0]);
  // Each letter has its own range of kinds: N gives 1 to 3, Z 11 and 12, H 21 to 23. 0 marks an
  // unknown letter and elsewhere means that no offset was asked for.
  const int32_t base = letter == 'N' ? 1 : letter == 'Z' ? 11 : letter == 'H' ? 21 : 0;
  if (base == 0) return note_bad_values(item, "no offset kind N, Z or H");
  std::size_t pos = 1;
  int32_t kind = base;
  const char highest = letter == 'Z' ? '2' : '3';
  // A 2 or 3 right after the letter (only 2 for Z) selects the kind and is not part of the value:
  // "-XON25" is kind 2 with value 5, "-XOZ3" is kind 11 with value 3. A 1 is left for the value,
  // so "-XON1.5" is kind 1 with 1.5.
  if (pos < rest.size() && rest[pos] >= '2' && rest[pos] <= highest) kind = base + (rest[pos++] - '1');
  const std::string operand = take_operand(scan, rest.substr(pos));
  std::size_t vpos = 0;
  double value = 0.0;
  if (!read_number(operand, vpos, value) || vpos != operand.size())
    return note_bad_values(item, "no offset value");
  // The value goes on as a float, so one that is finite as a double has to be checked again after
  // narrowing.
  const float narrow = double_to_float(value);
  if (!std::isfinite(narrow)) return note_bad_values(item, "an offset value beyond range");
  command_line_options.offset_kind = kind;
  ini_settings.offset_value = narrow;
}

// -XMS(f,f,f) / -XMO(f,f,f): the move.
void take_move(const std::string& item, std::string_view rest) {
  // S stores mode 1 and fills the distance; O stores mode 2 and fills the target corner. Both wait
  // until the three numbers have been read, so a bad list leaves the work's settings alone.
  const char mode = rest.empty() ? 0 : ascii_upper(rest[0]);
  if (mode != 'S' && mode != 'O') return note_bad_values(item, "no move mode S or O");
  std::size_t pos = 1;
  std::vector<double> v;
  const char* why = "";
  if (!read_number_list(rest, pos, 3, v, why)) return note_bad_values(item, why);
  CommandLineOptions& cl = command_line_options;
  cl.move_mode = mode == 'S' ? 1 : 2;
  cl.move_values = Vec3{v[0], v[1], v[2]};
  // The move reads its distance or its new corner from the work's settings.
  WorkOperationSettings& wos = work_operation_settings;
  if (cl.move_mode == 1) wos.move_distance = cl.move_values;
  else wos.move_target = cl.move_values;
  note_leftover(item, rest.substr(pos));
}

// -XPP, -XPC, -XPnC, -XPAC.
void take_paint(const std::string& item, std::string_view rest) {
  // Painting and stripping are kept in separate fields, so two options can ask for both. "-XP3C"
  // strips pen 3; "-XPAC" stores 8, one past the single pens.
  CommandLineOptions& cl = command_line_options;
  const std::string upper = [&] {
    std::string u(rest);
    for (char& c : u) c = ascii_upper(c);
    return u;
  }();
  if (upper == "P") {
    cl.paint_kind = 1;
  } else if (upper == "C") {
    cl.paint_kind = 2;
  } else if (upper == "AC") {
    cl.strip_pen = 8;
  } else if (upper.size() == 2 && upper[0] >= '1' && upper[0] <= '7' && upper[1] == 'C') {
    cl.strip_pen = upper[0] - '0';
  } else {
    note_bad_values(item, "no paint form (-XPP, -XPC, -XPnC with n 1 to 7, -XPAC)");
  }
}

// -XD: the difference paint, [+|-] margin [h|n] [p|pen] [k] [,offset].
void take_difference(const std::string& item, std::string_view rest) {
  // Works on a copy that is written back at the end, so a refused option leaves the settings as
  // they were. "-XD+0.1N3K,0.5" gives area 1, margin 0.1, direction 1, pen 3, unmark_others 0 and
  // spread radius 0.5.
  DifferencePaintSettings d = ini_settings.difference;
  std::size_t pos = 0;
  d.area = 1;
  if (pos < rest.size() && (rest[pos] == '+' || rest[pos] == '-')) d.area = rest[pos++] == '-' ? -1 : 1;
  double margin = 0.0;
  if (!read_number(rest, pos, margin)) return note_bad_values(item, "no margin");
  // The sign before the margin chooses the area and is already used up: "-0.1" is area -1 with
  // margin 0.1. A second sign, as in "+-0.1", ends here.
  if (margin < 0.0) return note_bad_values(item, "a margin below 0");
  d.margin = margin;
  d.direction = 0;
  if (pos < rest.size() && (ascii_upper(rest[pos]) == 'H' || ascii_upper(rest[pos]) == 'N'))
    d.direction = ascii_upper(rest[pos++]) == 'N' ? 1 : 0;
  d.pen_mode = 0;
  d.pen = 1;
  // A pen number directly after the margin would be read as part of it: "0.13" is the margin 0.13,
  // while "0.1h3" is margin 0.1 with pen 3.
  if (pos < rest.size() && ascii_upper(rest[pos]) == 'P') {
    ++pos;
  } else if (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9') {
    int32_t pen = 0;
    // Two digits are read although pens end at 7, so "12" is refused as pen 12 instead of passing
    // as pen 1 with a 2 left over.
    read_digits(rest, pos, 2, pen);
    if (pen < 1 || pen > 7) return note_bad_values(item, "a pen outside 1 to 7");
    d.pen_mode = 1;
    d.pen = pen;
  }
  d.unmark_others = 1;
  if (pos < rest.size() && ascii_upper(rest[pos]) == 'K') {
    ++pos;
    d.unmark_others = 0;
  }
  d.spread_radius = 0.0;
  if (pos < rest.size() && rest[pos] == ',') {
    ++pos;
    double offset = 0.0;
    if (!read_number(rest, pos, offset)) return note_bad_values(item, "no difference offset after ','");
    d.spread_radius = offset;
  }
  // Stricter than the options with a number list: leftover characters refuse the whole option
  // here.
  if (pos != rest.size()) return note_bad_values(item, "characters after the difference paint's values");
  ini_settings.difference = d;
  command_line_options.difference_paint = 1;
}

// -Xkvmod[n]: the modifier plug-in loaded under that name.
bool take_modifier(const std::string& item, std::string_view rest) {
  // Returning false means the item is not one of these and take_x_option goes on with it;
  // returning true means it has been dealt with, also when only a problem was noted.
  if (!starts_with_ignore_case(rest, "kvmod")) return false;
  const PluginFamilyTable& mods = plugin_table.families[kPluginModifier];
  if (mods.count == 0) return false;  // unrecognised without a modifier loaded
  std::string_view digits = rest.substr(5);
  int32_t slot = 0;
  if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '3') slot = digits[0] - '0';
  else if (!digits.empty()) return false;
  for (int32_t i = 0; i < mods.count; ++i)
    if (mods.members[static_cast<std::size_t>(i)].name_slot == slot) {
      // Stored as the index plus one, because 0 stands for no modifier in operation_requested.
      command_line_options.modifier_slot = i + 1;
      return true;
    }
  note_problem("the option " + item + " is ignored: no modifier plug-in of that name is loaded");
  return true;
}

void take_x_option(Scan& scan, const std::string& item, std::string_view rest) {
  CommandLineOptions& cl = command_line_options;
  if (rest.empty()) {
    // Blanks after the X are skipped: the level is the next item.
    if (scan.next >= scan.items.size()) return note_problem("the option " + item + " has no run level");
    // A copy, because the view passed on must stay valid during the nested call. "-X" and "5f"
    // become the item "-X 5f" with the rest "5f". An empty item leads to one more round, and the
    // end of the items stops it.
    const std::string next = scan.items[scan.next++];
    return take_x_option(scan, item + " " + next, next);
  }
  const char c = ascii_upper(rest[0]);
  // The levels are 0 to 7; an 8 or 9 falls through to the unknown option.
  if (c >= '0' && c <= '7') return take_run_level(item, c - '0', rest.substr(1));
  if (take_modifier(item, rest)) return;
  // The functions below return nothing, so success is judged by whether the problem list has grown
  // since here.
  const std::size_t before = cl.problems.size();
  switch (c) {
    case 'O': take_offset(scan, item, rest.substr(1)); break;
    case 'A': {
      const char priority = rest.size() > 1 ? ascii_upper(rest[1]) : 0;
      if (priority != 'H' && priority != 'L') return note_bad_values(item, "no merge priority H or L");
      const std::string model = take_operand(scan, rest.substr(2));
      if (model.empty()) return note_bad_values(item, "no model to merge");
      // 1 for H and -1 for L; 0 is left to mean that no merge was asked for. It is set only once a
      // model name is there.
      cl.merge_priority = priority == 'H' ? 1 : -1;
      cl.merge_model_name = take_command_line_model(model);
      break;
    }
    case 'M': take_move(item, rest.substr(1)); break;
    case 'R': {
      if (rest.size() != 2 || rest[1] < '1' || rest[1] > '5')
        return note_bad_values(item, "no rotate mode 1 to 5");
      cl.rotate_mode = rest[1] - '0';
      break;
    }
    case 'P': take_paint(item, rest.substr(1)); break;
    case 'D': take_difference(item, rest.substr(1)); break;
    default:
      return note_problem("the option " + item + " is unknown");
  }
  // Each batch operation sets batch mode once it is taken.
  if (cl.problems.size() == before) cl.batch = 1;
}

// -DPX / -DPY with up to three keep flags, then the model.
void take_reverse_model(Scan& scan, const std::string& item, std::string_view rest) {
  CommandLineOptions& cl = command_line_options;
  const char axis = rest.empty() ? 0 : ascii_upper(rest[0]);
  if (axis != 'X' && axis != 'Y') return note_bad_values(item, "no flip axis X or Y");
  std::size_t pos = 1;
  // Flags not given stay 0: "-DPX10part.dmf" keeps 1, 0, 0 and loads "part.dmf". A model name that
  // itself begins with 0 or 1 has to be the next item, or its first digits are read as flags.
  std::array<int32_t, 3> keep{};
  for (std::size_t k = 0; k < 3 && pos < rest.size() && (rest[pos] == '0' || rest[pos] == '1'); ++k, ++pos)
    keep[k] = rest[pos] == '1' ? 1 : 0;
  const std::string model = take_operand(scan, rest.substr(pos));
  if (model.empty()) return note_bad_values(item, "no model to load");
  cl.reverse_load = 1;
  cl.reverse_axis = axis == 'X' ? 1 : 2;
  cl.reverse_keep = keep;
  take_model(model);
}

// -DX, -DY, -DZ with optional (c1,c2,angle), then the model.
void take_swing_model(Scan& scan, const std::string& item, std::string_view rest) {
  CommandLineOptions& cl = command_line_options;
  // 0, 1 or 2 for X, Y or Z, unlike the reverse axis, which counts from 1. The caller has made
  // sure that `rest` begins with one of these letters.
  const int32_t axis = ascii_upper(rest[0]) - 'X';
  std::size_t pos = 1;
  // Without a list in parentheses the model swings by 90 degrees about the axis through the
  // origin.
  double c1 = 0.0, c2 = 0.0, angle = 90.0;
  if (pos < rest.size() && rest[pos] == '(') {
    std::vector<double> v;
    const char* why = "";
    if (!read_number_list(rest, pos, 3, v, why)) return note_bad_values(item, why);
    c1 = v[0], c2 = v[1], angle = v[2];
  }
  const std::string model = take_operand(scan, rest.substr(pos));
  if (model.empty()) return note_bad_values(item, "no model to load");
  cl.swing = 1;
  cl.swing_axis = axis;
  cl.swing_centre_a = c1;
  cl.swing_centre_b = c2;
  cl.swing_angle = angle;
  cl.swing_sine = std::sin(angle * kPi / 180.0);
  cl.swing_cosine = std::cos(angle * kPi / 180.0);
  AxisSwing& swing = axis_swing;
  swing.axis = axis;
  // The two centre values go to the coordinates across the axis, in X, Y, Z order, and the one
  // along it is 0. "-DY(10,20,45)" gives the centre 10, 0, 20.
  swing.centre = axis == 0 ? Vec3{0.0, c1, c2} : axis == 1 ? Vec3{c1, 0.0, c2} : Vec3{c1, c2, 0.0};
  swing.angle = angle;
  swing.sine = cl.swing_sine;
  swing.cosine = cl.swing_cosine;
  take_model(model);
}

// -D(f,f,f,f,f,f): the work box, maxima first.
void take_work_box(const std::string& item, std::string_view rest) {
  std::size_t pos = 0;
  std::vector<double> v;
  const char* why = "";
  if (!read_number_list(rest, pos, 6, v, why)) return note_bad_values(item, why);
  // An equal pair is refused too, so the box has an extent above 0 in each direction.
  // "-D(100,80,50,0,0,0)" passes; the same corners with the minima first do not.
  if (!(v[0] > v[3] && v[1] > v[4] && v[2] > v[5]))
    return note_bad_values(item, "a maximum not above its minimum");
  work_definition.max_corner = Vec3{v[0], v[1], v[2]};
  work_definition.min_corner = Vec3{v[3], v[4], v[5]};
  command_line_options.work_box_given = 1;
  note_leftover(item, rest.substr(pos));
}

void take_d_option(Scan& scan, const std::string& item, std::string_view rest) {
  if (rest.empty()) {
    // "-D X1.dmf": the next item names the model.
    const std::string model = take_operand(scan, rest);
    if (model.empty()) return note_bad_values(item, "no model to load");
    return take_model(model);
  }
  // The first letter decides before the text can count as a name: "-DXpart.dmf" swings "part.dmf"
  // about X. A model beginning with P, X, Y, Z or a parenthesis has to be given as an item of its
  // own.
  const char c = ascii_upper(rest[0]);
  if (c == '(') return take_work_box(item, rest);
  if (c == 'P') return take_reverse_model(scan, item, rest.substr(1));
  if (c == 'X' || c == 'Y' || c == 'Z') return take_swing_model(scan, item, rest);
  take_model(std::string(rest));
}

// -P(f,f): the work pitch (also the user pitch) and the moving pitch.
void take_pitches(const std::string& item, std::string_view rest) {
  std::size_t pos = 0;
  std::vector<double> v;
  const char* why = "";
  if (!read_number_list(rest, pos, 2, v, why)) return note_bad_values(item, why);
  // The work pitch must be above 0, while a moving pitch of 0 is accepted.
  if (!(v[0] > 0.0)) return note_bad_values(item, "a work pitch not above 0");
  if (v[1] < 0.0) return note_bad_values(item, "a moving pitch below 0");
  IniSettings& ini = ini_settings;
  // The automatic flags are cleared together with storing the pitches, so the settings say that
  // both were given by hand.
  ini.work_pitch = ini.user_pitch = v[0];
  ini.auto_pitch = 0;
  ini.move_pitch = v[1];
  ini.auto_move_pitch = 0;
  command_line_options.pitches_given = 1;
  note_leftover(item, rest.substr(pos));
}

// -S(f,f,f): the control point.
void take_start_point(const std::string& item, std::string_view rest) {
  std::size_t pos = 0;
  std::vector<double> v;
  const char* why = "";
  if (!read_number_list(rest, pos, 3, v, why)) return note_bad_values(item, why);
  ini_settings.control_point = Vec3{v[0], v[1], v[2]};
  command_line_options.start_point_given = 1;
  note_leftover(item, rest.substr(pos));
}

// -G n: the main thread's processor, one or two digits.
void take_processor(Scan& scan, const std::string& item, std::string_view rest) {
  const std::string operand = take_number_operand(scan, rest);
  std::size_t pos = 0;
  int32_t n = 0;
  // Numbers from 0 to 99 pass. A third digit or any other character leaves `pos` short of the end
  // and refuses the option.
  if (!read_digits(operand, pos, 2, n) || pos != operand.size())
    return note_bad_values(item, "no processor number of one or two digits");
  command_line_options.processor_number = n;
}

// -T file[,n]: the tool table and the tool to start with.
void take_tool_table(Scan& scan, const std::string& item, std::string_view rest) {
  CommandLineOptions& cl = command_line_options;
  std::string name = take_operand(scan, rest);
  if (name.empty()) return note_bad_values(item, "no tool table");
  int32_t tool = 0;
  // The last comma counts, and only when nothing but digits follows it: "mill,12" is tool 12 of
  // "mill.TTL", while "a,b.ttl" stays a name. More than nine digits also leave the text whole.
  const std::size_t comma = name.rfind(',');
  if (comma != std::string::npos && comma + 1 < name.size()) {
    std::size_t pos = comma + 1;
    int32_t n = 0;
    if (read_digits(name, pos, 9, n) && pos == name.size()) {
      tool = n;
      // Cut before the ending is added below, or "mill.ttl,12" would not be seen to end in ".TTL".
      name.resize(comma);
    }
  }
  cl.tool_table_path = with_ending(name, ".TTL");
  cl.tool_table_given = 1;
  cl.tool_number = tool;
}

// The final branch is the settings file, for which take_option passes 'I'. Unlike plain files,
// these options replace a name given before.
void take_table_file(Scan& scan, const std::string& item, std::string_view rest, char letter) {
  CommandLineOptions& cl = command_line_options;
  const std::string name = take_operand(scan, rest);
  if (name.empty()) return note_bad_values(item, "no file name");
  if (letter == 'M') cl.machine_table_path = with_ending(name, ".MTL"), cl.machine_table_given = 1;
  else if (letter == 'C') cl.controller_table_path = with_ending(name, ".CTL"), cl.controller_table_given = 1;
  else cl.ini_file_name = with_ending(name, ".INI"), cl.ini_given = 1;
}

void take_option(Scan& scan, const std::string& item) {
  CommandLineOptions& cl = command_line_options;
  // Makes sure that there is a letter to read and that the cut after it stays within the item.
  // `rest` is a view into `item`, empty when the letter stands alone.
  if (item.size() < 2) return note_problem("the option \"-\" has no letter");
  const char letter = ascii_upper(item[1]);
  const std::string_view rest = std::string_view(item).substr(2);
  switch (letter) {
    // The parenthesis is itself the option's letter, so the text is passed on from there; the list
    // reader expects to find it.
    case '(': return take_placement(item, std::string_view(item).substr(1));
    case 'F': return take_font_height(scan, item, rest);
    case 'V': return take_report(item, rest);
    case 'X': return take_x_option(scan, item, rest);
    case 'G': return take_processor(scan, item, rest);
    case 'P': return take_pitches(item, rest);
    case 'S': return take_start_point(item, rest);
    case 'D': return take_d_option(scan, item, rest);
    case 'K': {
      const std::string model = take_operand(scan, rest);
      if (model.empty()) return note_bad_values(item, "no Basis Model");
      cl.basis_model_name = take_command_line_model(model);
      return;
    }
    case 'O': {
      const std::string name = take_operand(scan, rest);
      if (name.empty()) return note_bad_values(item, "no output model");
      cl.output_kind = take_output_model(name, cl.output_model_path);
      return;
    }
    case 'T': return take_tool_table(scan, item, rest);
    case 'I':
      // Only an exact "-IC" means the colour file, and its name is the next item. "-ICshop" goes
      // on to the settings file and gives "Cshop.INI".
      if (equals_ignore_case(rest, "C")) {
        const std::string name = take_operand(scan, {});
        if (name.empty()) return note_bad_values(item, "no colour file");
        cl.color_file_path = with_ending(name, ".CTC");
        cl.color_file_given = 1;
        return;
      }
      return take_table_file(scan, item, rest, 'I');
    case 'M':
    case 'C': return take_table_file(scan, item, rest, letter);
    default: return note_problem("the option " + item + " is unknown");
  }
}

// Each field uses 0 for not asked, and any other value counts, including the merge priority -1.
bool operation_requested() {
  const CommandLineOptions& cl = command_line_options;
  return cl.offset_kind != 0 || cl.merge_priority != 0 || cl.move_mode != 0 || cl.rotate_mode != 0 ||
         cl.paint_kind != 0 || cl.strip_pen != 0 || cl.modifier_slot != 0 || cl.difference_paint != 0;
}

// Must clear the same fields that operation_requested tests: apply_rules_after_scan asks again
// after cancelling, and a field left set would still start the action.
void cancel_operations() {
  CommandLineOptions& cl = command_line_options;
  cl.offset_kind = cl.merge_priority = cl.move_mode = cl.rotate_mode = 0;
  cl.paint_kind = cl.strip_pen = cl.modifier_slot = cl.difference_paint = 0;
}

// Path and kind go together; the rules look at the kind to tell whether an output was asked for.
void drop_output_model() {
  command_line_options.output_model_path.clear();
  command_line_options.output_kind = kOutputNone;
}

// The rules after the scan.
void apply_rules_after_scan() {
  CommandLineOptions& cl = command_line_options;
  // Comes first because the rules below read the level: without an NC program there is nothing to
  // run, and -1 lets a model with an output count as a conversion.
  if (!cl.nc_given) cl.run_level = -1;
  if (operation_requested()) {
    if (!cl.model_given || cl.output_kind == kOutputNone) {
      // A batch asked for stays a batch: it ends at once with its failure.
      note_problem("the batch operation is dropped: it needs a model and an output model (-O)");
      cancel_operations();
      cl.exit_code = -1;
    }
    // An operation displaces the NC program, also when the operation itself has just been dropped.
    cl.nc_given = 0;
    cl.nc_path.clear();
    cl.nc_missing.clear();
    cl.run_level = -1;
  } else if (cl.run_level < 2) {
    // An output model without a run makes sense only as a conversion, with a model and no NC
    // program. In the other cases, and for levels 0 and 1, the output is dropped. Levels 2 and up
    // keep it.
    if (cl.run_level == -1 && cl.output_kind != kOutputNone) {
      if (cl.nc_given || !cl.model_given) drop_output_model();
      else cl.batch = 1;  // load and convert
    } else if (cl.output_kind != kOutputNone) {
      drop_output_model();
    }
    // Run level 1 takes just the plain report. This has to come before the test for mode 6 below,
    // so that "-X1 -V6" ends with mode 1 and does not turn batch mode on through its report.
    if (cl.run_level >= 1 && cl.report_mode > 1) cl.report_mode = 1;
  }
  if (cl.report_mode == 6) cl.batch = 1;
  if (cl.model_given || cl.nc_given || operation_requested()) main_window.startup_action_pending = 1;
}

}  // namespace

// The loader plug-ins must be loaded before this is called: "part.igs" stays as it is if one
// claims it and becomes "part.igs.DMF" otherwise. A bare "part" becomes "part.DMF".
std::string take_command_line_model(const std::string& name) {
  if (own_model_ending(name) || plugin_claiming(kPluginLoader, name) >= 0) return name;
  return name + ".DMF";
}

int take_output_model(const std::string& name, std::string& path_out) {
  struct Suffixed {
    const char* ending;
    // The number of characters to take off the end, which is the length of the form mark:
    // "a.stl,b2" loses 3 and leaves the path "a.stl".
    std::size_t cut;
    int kind;
  };
  // The longest first: ",b2" before ",b".
  static constexpr Suffixed kSuffixed[] = {{".STL,b2", 3, kOutputStlBinaryBig},
                                           {".STL,b", 2, kOutputStlBinary},
                                           {".WRL,z", 2, kOutputVrmlGrid}};
  for (const Suffixed& s : kSuffixed)
    if (ends_with_any_case(name, s.ending)) {
      path_out = name.substr(0, name.size() - s.cut);
      return s.kind;
    }
  path_out = name;
  if (ends_with_any_case(name, ".STL")) return kOutputStlText;
  if (ends_with_any_case(name, ".WRL")) return kOutputVrmlFaces;
  const int saver = plugin_claiming(kPluginSaver, name);
  // The kind carries the plug-in's index, so the saver kinds must stay consecutive from the first.
  // Savers are asked after the STL and WRL endings but before the DMF ones.
  if (saver >= 0) return kOutputSaverPlugin1 + saver;
  const bool kept = ends_with_any_case(name, ".DMF") || ends_with_any_case(name, ".DMFZ") ||
                    ends_with_any_case(name, ",b2") || ends_with_any_case(name, ",b") ||
                    ends_with_any_case(name, ",z");
  // Any other name gets the ending: "out" is written as "out.DMF". Names ending in one of the form
  // marks without STL or WRL before it are left as typed.
  if (!kept) path_out += ".DMF";
  return kOutputDmf;
}

// One pass from left to right, adding to command_line_options without resetting it. Where two
// options set the same field the order on the line matters, as it does for operands taken from the
// next item.
int parse_command_line(const std::vector<std::string>& items) {
  Scan scan{items};
  while (scan.next < items.size()) {
    const std::string& item = items[scan.next++];
    if (item.empty()) continue;
    if (item[0] == '-') take_option(scan, item);
    else take_file(scan, item);
  }
  // Has to wait for the last item, because an output, a model and a run level may come in any
  // order and the rules weigh them together.
  apply_rules_after_scan();
  return static_cast<int>(command_line_options.problems.size());
}

// Gives its answer from the fields as the rules left them, so it has to be asked after
// parse_command_line.
bool command_line_job_ends_by_itself() {
  const CommandLineOptions& cl = command_line_options;
  if (cl.batch) return true;
  if (cl.run_level >= 5) return true;
  // The report forms 5 and 6 end the program when no run above level 0 was asked for: "-V5" with
  // an NC program does, "-X3 -V5" does not.
  return cl.run_level <= 0 && cl.report_mode >= 5 && cl.nc_given;
}
