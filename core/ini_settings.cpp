// The INI reader and the write-back: every key of korvan.ini, section by
// section, through the private-profile functions.
//
// Invariants:
//  - Each key is assigned from the file or its default text, which goes
//    through the same conversion; keys the command line gave are skipped and
//    keep what their field holds.
//  - Values later used as sizes or indices (MAX MAGAZINE, thread counts,
//    sync slots, pens) are limited here, so no reader of ini_settings
//    needs to guard them again.
//  - The write-back changes the file in one atomic replacement or not at all.
//  - No field is filled from a number that is not finite ("1e999", or a
//    float32 key beyond its range): such a key takes its default text, and
//    one top-most message box at the end of the read names those keys. A
//    value in memory that is not finite is never written: the write fails.
#include "core/ini_settings.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "core/color_file.h"
#include "core/messages.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/ui.h"

// read_ini_settings and read_exec_sections call through this record without testing a member
// first, so each member must be callable by the time the read starts. Wire the hooks before the
// first read.
IniReaderHooks ini_reader_hooks;

// Assigning a fresh record puts every member back to its default initialiser, so all wiring done
// at start-up or by a test is dropped at once.
void reset_ini_reader_hooks() { ini_reader_hooks = IniReaderHooks{}; }

// The answers are string literals, so the caller may keep the pointer and never gets null; a code
// outside the two known ones gives "unknown".
const char* ini_result_name(int result) {
  switch (result) {
    case kIniFailed: return "failed";
    case kIniOk: return "ok";
    default: return "unknown";
  }
}

namespace {

// Section names as they stand in the file. kDefine, kDmfData and kSave serve both the read and the
// write-back, so a changed spelling would leave the values of existing files unread.
constexpr const char* kTable = "Table";
constexpr const char* kExecEditor = "ExecEditor";
constexpr const char* kExecSelf = "ExecSelf";
constexpr const char* kDmfData = "DMFdata";
constexpr const char* kNcData = "NCdata";
constexpr const char* kOutputData = "OUTPUTdata";
constexpr const char* kOptimize = "Optimize";
constexpr const char* kDefine = "Define";
constexpr const char* kMouse = "Mouse";
constexpr const char* kSave = "Save";
constexpr const char* kSync = "Sync";

// The 64-bit build chooses the Offset thread key "MULTI THREAD".
constexpr int kProgramBits = static_cast<int>(sizeof(void*) * 8);

// ---------------------------------------------------------------------------
// Mode words, in the order they are tried

constexpr ModeWord kYes1[] = {{"YES", 1}};
constexpr ModeWord kOn1[] = {{"ON", 1}};
constexpr ModeWord kOff0[] = {{"OFF", 0}};
constexpr ModeWord kAuto1[] = {{"AUTO", 1}};
constexpr ModeWord kAppend1[] = {{"APPEN", 1}};  // APPEND by its first five letters
constexpr ModeWord kNoOnOff[] = {{"NO", 0}, {"ON", 1}, {"OFF", 0}};
// The code for text that matches no word is not part of these tables: the caller passes it beside
// the table. ON gives 1 and YES gives 2 here, and read_dmf_section supplies 0 for the rest.
constexpr ModeWord kBottomFilter[] = {{"ON", 1}, {"YES", 2}};
constexpr ModeWord kValueType[] = {{"INT", 1}};
constexpr ModeWord kNamingLength[] = {{"FIXED", 1}, {"AUTO", 2}};
constexpr ModeWord kNamingVerify[] = {{"AUTO", 2}};
constexpr ModeWord kMachineType[] = {{"LATHE", 2}};
constexpr ModeWord kVValue[] = {{"TORQUE", 1}};
constexpr ModeWord kOptCut[] = {{"NO", 0}, {"ESCAPE", 2}};
constexpr ModeWord kOptAircut[] = {{"NO", 0}, {"ESCAPE", 1}, {"MAXOPTF", 2}};
// BINARY-OPEN has to stand before BINARY: words are tried in order and match by their beginning,
// so the shorter word first would turn BINARY-OPEN into 3 instead of 4.
constexpr ModeWord kCutData[] = {{"NO", 0}, {"YES", 1}, {"BINARY-OPEN", 4}, {"BINARY", 3}};
constexpr ModeWord kOptNc[] = {{"NO", 0}, {"YES", 1}};
// NO_OLD before NO for the same reason as in kCutData: NO is its prefix and would answer 0 for
// both.
constexpr ModeWord kOptimizeDrawing[] = {{"NO_OLD", 1}, {"NO", 0}};
constexpr ModeWord kGuidance[] = {{"NO", 0}, {"YES", 1}};
constexpr ModeWord kColorMode[] = {{"TOOL-PEN", 0}};
constexpr ModeWord kPen0[] = {{"PEN", 0}};
constexpr ModeWord kUpdate[] = {{"YES", 1}, {"FULL", 1}};
constexpr ModeWord kControlPoint[] = {
    {"BOX-TOP", kControlPointBoxTop}, {"CURRENT", kControlPointCurrent}, {"SPECIFY", kControlPointSpecify}};
constexpr ModeWord kToolBase[] = {{"BALL-CENTER", 1}, {"F-CENTER", 2}, {"R-HEIGHT", 3},
                                  {"LENGTH-TOP", 4},  {"ARBOR-TOP", 5}};
constexpr ModeWord kAdd1[] = {{"ADD", 1}};
constexpr ModeWord kLengthType[] = {{"TYPE2", 2}, {"TYPE3", 3}, {"TYPE4", 4}};
constexpr ModeWord kLevelCheck[] = {{"NO", 0}, {"OUTPUT", 1}, {"STOP", 3}};
// The codes are Windows virtual-key codes. The default texts CTRL and ESC are not listed in the
// two tables; read_check_keys gives them 0x11 and 0x1B as the codes for unlisted text.
constexpr ModeWord kStopKey[] = {{"SPACE", 0x20}, {"PAUSE", 0x13}};
constexpr ModeWord kEscapeKey[] = {{"BREAK", 0x03}, {"PAUSE", 0x13}};
constexpr ModeWord kVolumeUnit[] = {{"m3", 1}};
constexpr ModeWord kAlways1[] = {{"ALWAYS", 1}};
constexpr ModeWord kMinus[] = {{"MINUS", -1}};
constexpr ModeWord kNormal1[] = {{"NORMAL", 1}};
constexpr ModeWord kYes0[] = {{"YES", 0}};
constexpr ModeWord kOld1[] = {{"OLD", 1}};
constexpr ModeWord kMoveSwitch[] = {{"RBUTTONDOWN", 1}, {"RBUTTONCLICK", 0}};
constexpr ModeWord kReverse1[] = {{"REVERSE", 1}};
constexpr ModeWord kSyncMode[] = {{"SYNC", kSyncSync}, {"MAPFILE", kSyncMapFile}};
// INTERFERENCE sets the rapid check and a first ARBOR CHECK code.
constexpr ModeWord kInterferenceRapid[] = {{"NO", 0}, {"TOOL", 1}, {"ARBOR", 0}, {"STOP", 2}};
// Matched against the same INTERFERENCE text as the table above. TOOL gives rapid 1 and arbor 1,
// ARBOR gives rapid 0 and arbor 3, and the default YES is in neither table, so it takes the
// callers' fallbacks 1 and 3. A word added to one table usually needs its entry in the other.
constexpr ModeWord kInterferenceArbor[] = {{"NO", 1}, {"TOOL", 1}, {"ARBOR", 3}, {"STOP", 3}};
constexpr ModeWord kArborCheck[] = {{"NO", 0}, {"OUTPUT", 1}, {"CUT", 2}, {"YES", 3}, {"STOP", 4}};
constexpr ModeWord kSpindleCheck[] = {{"NO", 0}, {"STOP", 2}};
// Text that is neither word is taken as a distance: read_clearance passes kClearanceValue as the
// code for it.
constexpr ModeWord kClearance[] = {{"NO", kClearanceNo}, {"YES", kClearanceYes}};

// ---------------------------------------------------------------------------
// Reading one key

const std::string& ini_path() { return startup_paths.ini_path; }

// Uses the path chosen at the time of the call, so choose_ini_path must have run first. The text
// comes back unchecked; keys holding floating-point numbers go through read_numbers instead.
std::string read_text(const char* section, std::string_view key, std::string_view default_text,
                      std::size_t size = kIniTextSize) {
  return profile_read_string(ini_path(), section, key, default_text, size);
}

// Keys whose numbers were not finite during the read in progress, for its
// one report; empty outside read_ini_settings.
std::vector<std::string> g_refused_keys;

// True when every number the table scanner finds in the text is finite.
bool numbers_finite(const std::string& text) {
  // Jumps from one possible number start to the next and converts there. In "(0,1e999)" the scan
  // stops at index 1, reads 0, goes on from index 2, stops at index 3 and finds 1e999 infinite, so
  // the answer is false. Text without any number, such as "NO", counts as finite.
  int32_t pos = 0;
  while (true) {
    const int32_t at = find_first_of_from(text, pos, "1234567890-.\n");
    if (at < 0) return true;
    std::size_t used = 0;
    if (!std::isfinite(text_to_double(std::string_view(text).substr(static_cast<std::size_t>(at)), &used)))
      return false;
    // A lone '-' or '.' may convert nothing and report 0 characters used; stepping at least one
    // character keeps the loop from standing still.
    pos = at + static_cast<int32_t>(std::max<std::size_t>(used, 1));
  }
}

// Only notes the key, for example as "[Define] ANGLE-A=1e999"; the caller has to put the default
// in place itself.
void refuse_key(const char* section, std::string_view key, const std::string& value) {
  g_refused_keys.push_back("[" + std::string(section) + "] " + std::string(key) + "=" + value);
}

// A key whose value is read as numbers: its text, or the default text when a
// number in it is not finite (the key is noted for the report).
std::string read_numbers(const char* section, std::string_view key, std::string_view default_text) {
  // One bad number rejects the whole value: LIGHT VECTOR=(0,1e999,1) becomes (0.0,0.0,1.0), not a
  // mix of file and default. The default text is returned without a check, so every default passed
  // in must itself be finite.
  std::string value = read_text(section, key, default_text);
  if (numbers_finite(value)) return value;
  refuse_key(section, key, value);
  return std::string(default_text);
}

constexpr MessagePair kNotFiniteKeys{
    "INIファイルに有限でない数値があります。次のキーは既定値を使います:",
    "The INI file holds numbers that are not finite; these keys take their defaults:"};
// Keeps the message box to a readable height. With 13 refused keys the first 10 are listed and the
// last line reads "(+3)".
constexpr std::size_t kMaxListedKeys = 10;

// Called once at the end of the read, so many bad keys still make a single box. The list is
// emptied before the box opens, since the text already holds copies of the entries.
void report_refused_keys() {
  if (g_refused_keys.empty()) return;
  std::string text(message_text(kNotFiniteKeys));
  for (std::size_t i = 0; i < g_refused_keys.size() && i < kMaxListedKeys; ++i) text += "\n" + g_refused_keys[i];
  if (g_refused_keys.size() > kMaxListedKeys) text += format_c("\n(+%zu)", g_refused_keys.size() - kMaxListedKeys);
  g_refused_keys.clear();
  show_message_box(text, std::string(kMessageCaption), kMbOk | kMbTopmost);
}

// The three calls share one cursor, so their order is the order of the coordinates in the text.
// The point starts at zero, which is what a coordinate keeps if its call assigns nothing.
Vec3 parse_point(std::string_view value) {
  const std::string line(value);
  int32_t pos = 0;
  Vec3 p;
  parse_next_double(pos, line, p.x);
  parse_comma_double(pos, line, p.y);
  parse_comma_double(pos, line, p.z);
  return p;
}

// Borrows the word table and the field. `other` is the code for text that matches no word, which
// also covers misspelt values, so it must be a code the program can run with.
struct ModeTarget {
  int32_t* field;
  const ModeWord* words;
  std::size_t count;
  int32_t other;
};
// Taking the table by array reference lets the compiler supply its length, so the count cannot
// drift from the table when a word is added. The table must outlive the rule, as the
// namespace-scope tables do.
template <std::size_t N>
ModeTarget mode(int32_t* field, const ModeWord (&words)[N], int32_t other) {
  return ModeTarget{field, words, N, other};
}
// `size` is the text limit handed to the profile read; read_key uses kIniTextSize for targets of
// the other types.
struct TextTarget {
  std::string* field;
  std::size_t size;
};
TextTarget text(std::string* field, std::size_t size = kIniTextSize) { return TextTarget{field, size}; }

// One key of a section table: a mode word, an integer, a float32, a
// float64, a text or a point.
using KeyTarget = std::variant<ModeTarget, int32_t*, float*, double*, TextTarget, Vec3*>;
// The key and default are views, so a default built at run time, such as program_as_read in
// read_exec_sections, must live until read_keys returns. The type held by `target` alone decides
// how the text is converted.
struct KeyRule {
  std::string_view key;
  std::string_view default_text;
  KeyTarget target;
  bool skip = false;  // the command line gave this value
};

// A skipped key is not read at all: its field keeps the command line's value, and a bad number in
// the file for that key is not reported either. Otherwise the text is fetched once, converted
// according to the target's type and stored.
void read_key(const char* section, const KeyRule& key_rule) {
  if (key_rule.skip) return;
  const std::size_t size = std::holds_alternative<TextTarget>(key_rule.target)
                               ? std::get<TextTarget>(key_rule.target).size
                               : kIniTextSize;
  // These are the targets that could hold an infinity. An int32_t field cannot, so integer keys
  // are read as plain text and converted by text_to_int.
  const bool numbers = std::holds_alternative<float*>(key_rule.target) ||
                       std::holds_alternative<double*>(key_rule.target) ||
                       std::holds_alternative<Vec3*>(key_rule.target);
  const std::string value = numbers ? read_numbers(section, key_rule.key, key_rule.default_text)
                                    : read_text(section, key_rule.key, key_rule.default_text, size);
  if (auto* m = std::get_if<ModeTarget>(&key_rule.target)) {
    *m->field = match_mode_word(value, m->words, m->count, m->other);
  } else if (auto* i = std::get_if<int32_t*>(&key_rule.target)) {
    **i = text_to_int(value);
  } else if (auto* f = std::get_if<float*>(&key_rule.target)) {
    // The second check is needed because read_numbers judges the text as a double. 1e39 passes
    // there but exceeds the float32 maximum of about 3.4e38. A key already refused by read_numbers
    // arrives here as its default text, so it is not listed twice.
    float number = double_to_float(text_to_double(value));
    if (!std::isfinite(number)) {
      // Finite as a double, beyond float32.
      refuse_key(section, key_rule.key, value);
      number = double_to_float(text_to_double(key_rule.default_text));
    }
    **f = number;
  } else if (auto* d = std::get_if<double*>(&key_rule.target)) {
    **d = text_to_double(value);
  } else if (auto* t = std::get_if<TextTarget>(&key_rule.target)) {
    *t->field = value;
  } else if (auto* p = std::get_if<Vec3*>(&key_rule.target)) {
    **p = parse_point(value);
  }
}

// Keys are read in list order. No rule sees the result of another, so values that depend on each
// other are settled by the section reader after this call.
void read_keys(const char* section, std::initializer_list<KeyRule> keys) {
  for (const KeyRule& key_rule : keys) read_key(section, key_rule);
}

// A folder key: '\' becomes '/', as in every path the system takes.
std::string read_folder(const char* section, std::string_view key, std::string_view default_text) {
  return normalize_separators(read_text(section, key, default_text));
}

// ---------------------------------------------------------------------------
// The colour keys of [Define]

enum ColorGroup { kWorkColors, kToolColors, kLineColors, kBackgroundColor };

// `slot` picks the field out of whichever ColorSet it is given. The same row therefore serves the
// read, which stores through the reference, and the write-back, which reads through it. `group`
// tells save_ini_settings under which save flag the key is written.
struct ColorKey {
  std::string_view key;
  std::string_view default_text;
  ColorRef& (*slot)(ColorSet&);
  ColorGroup group;
};

// In the order the write-back writes each group.
const ColorKey kColorKeys[] = {
    {"WORK COLOR", "(127,127,255)", [](ColorSet& c) -> ColorRef& { return c.work; }, kWorkColors},
    {"PEN1 COLOR", "(0,255,0)", [](ColorSet& c) -> ColorRef& { return c.pen[0]; }, kWorkColors},
    {"PEN2 COLOR", "(255,255,0)", [](ColorSet& c) -> ColorRef& { return c.pen[1]; }, kWorkColors},
    {"PEN3 COLOR", "(192,192,192)", [](ColorSet& c) -> ColorRef& { return c.pen[2]; }, kWorkColors},
    {"PEN4 COLOR", "(191,191,0)", [](ColorSet& c) -> ColorRef& { return c.pen[3]; }, kWorkColors},
    {"PEN5 COLOR", "(191,0,191)", [](ColorSet& c) -> ColorRef& { return c.pen[4]; }, kWorkColors},
    {"PEN6 COLOR", "(0,191,191)", [](ColorSet& c) -> ColorRef& { return c.pen[5]; }, kWorkColors},
    {"PEN7 COLOR", "(255,0,127)", [](ColorSet& c) -> ColorRef& { return c.pen[6]; }, kWorkColors},
    {"UP-CUT COLOR", "(106,181,181)", [](ColorSet& c) -> ColorRef& { return c.up_cut; }, kWorkColors},
    {"DOWN-CUT COLOR", "(0,127,255)", [](ColorSet& c) -> ColorRef& { return c.down_cut; }, kWorkColors},
    {"VERTICAL-CUT COLOR", "(127,0,255)", [](ColorSet& c) -> ColorRef& { return c.vertical_cut; }, kWorkColors},
    {"PENKI COLOR", "(255,127,0)", [](ColorSet& c) -> ColorRef& { return c.penki; }, kWorkColors},
    {"WORK COLOR2", "(255,128,255)", [](ColorSet& c) -> ColorRef& { return c.work2; }, kWorkColors},
    {"TOOL-TOP COLOR", "(255,0,128)", [](ColorSet& c) -> ColorRef& { return c.tool_top; }, kToolColors},
    {"TOOL-SIDE COLOR", "(128,128,192)", [](ColorSet& c) -> ColorRef& { return c.tool_side; }, kToolColors},
    {"ARBOR COLOR", "(0,128,0)", [](ColorSet& c) -> ColorRef& { return c.arbor; }, kToolColors},
    {"ATTACHMENT COLOR", "(0,128,128)", [](ColorSet& c) -> ColorRef& { return c.attachment; }, kToolColors},
    {"TOP-PATH COLOR", "(255,0,0)", [](ColorSet& c) -> ColorRef& { return c.top_path; }, kLineColors},
    {"CONTROL-PATH COLOR", "(255,128,0)", [](ColorSet& c) -> ColorRef& { return c.control_path; }, kLineColors},
    {"CUT-PATH COLOR", "(255,0,255)", [](ColorSet& c) -> ColorRef& { return c.cut_path; }, kLineColors},
    {"CONSTRUCTION COLOR", "(255,255,0)", [](ColorSet& c) -> ColorRef& { return c.construction; }, kLineColors},
    {"PLUS COLOR", "(255,255,0)", [](ColorSet& c) -> ColorRef& { return c.plus; }, kLineColors},
    {"MINUS COLOR", "(255,0,0)", [](ColorSet& c) -> ColorRef& { return c.minus; }, kLineColors},
    {"BACKGROUND", "(255,255,255)", [](ColorSet& c) -> ColorRef& { return c.background; }, kBackgroundColor},
};

// Writes the form the default texts use, such as (255,127,0), so a saved colour reads back through
// parse_ini_color like a default.
std::string color_text(ColorRef c) {
  return format_c("(%d,%d,%d)", color_red(c), color_green(c), color_blue(c));
}

// ---------------------------------------------------------------------------
// The sections

void choose_ini_path() {
  // Needs the startup paths filled in. A name with a folder part is taken as given and made
  // absolute. A bare name is looked for in the startup directory, ignoring case, and otherwise
  // placed in the program folder without testing that it exists there, so the chosen path may name
  // no file.
  const std::string name = normalize_separators(command_line_options.ini_file_name);
  if (name.find('/') != std::string::npos) {
    startup_paths.ini_path = absolute_path(name);
    return;
  }
  const std::string here = find_file_ignore_case(join_path(startup_paths.startup_directory, name));
  startup_paths.ini_path = !here.empty() ? here : join_path(startup_paths.program_folder, name);
}

// The command line replaces only the table names; the three folders still come from the file. Both
// are joined later by resolve_table_paths, so a name is stored here as given.
void read_table_section(IniSettings& s) {
  const std::string& start = startup_paths.startup_directory;
  const CommandLineOptions& cl = command_line_options;
  s.target_ttl_dir = read_folder(kTable, "Target_TTLdir", start);
  s.target_ctl_dir = read_folder(kTable, "Target_CTLdir", start);
  s.target_mtl_dir = read_folder(kTable, "Target_MTLdir", start);
  s.tool_table_name = cl.tool_table_given ? cl.tool_table_path : read_text(kTable, "TOOL_TABLE", "atc.ttl");
  s.controller_table_name = cl.controller_table_given ? cl.controller_table_path
                                                      : read_text(kTable, "CONTROLLER_TABLE", "hanuc.ctl");
  s.machine_table_name = cl.machine_table_given ? cl.machine_table_path
                                                : read_text(kTable, "MACHINE_TABLE", "oguma.mtl");
}

void read_exec_sections(IniSettings& s) {
  s.exec_program = read_text(kExecEditor, "EXEC_PROGRAM", "notepad");
  // Copied before the hook is handed exec_program, so that whatever the hook does to that field,
  // the table, INI and other editors below default to the program named in the file.
  const std::string program_as_read = s.exec_program;
  ini_reader_hooks.editor_plugin_program(s.exec_program);
  s.exec_option = read_text(kExecEditor, "EXEC_OPTION", "%1");
  ini_reader_hooks.editor_plugin_option(s.exec_option);
  read_keys(kExecEditor, {
      {"EXEC_REMOTE", "", text(&s.exec_remote)},
      {"EXEC_MACRO_NO", "-1", &s.exec_macro_no},
      {"EXEC_MACRO_NAME", "KORVANJUMP.MAC", text(&s.exec_macro_name)},
      {"SELECT OPEN", "NO", mode(&s.select_open, kYes1, 0)},
      {"CLOSE END", "NO", mode(&s.close_end, kYes1, 0)},
      {"EXEC_TTL_EDITOR", program_as_read, text(&s.exec_ttl_editor)},
      {"EXEC_CTL_EDITOR", program_as_read, text(&s.exec_ctl_editor)},
      {"EXEC_MTL_EDITOR", program_as_read, text(&s.exec_mtl_editor)},
      {"EXEC_INI_EDITOR", program_as_read, text(&s.exec_ini_editor)},
      {"EXEC_DEF_EDITOR", program_as_read, text(&s.exec_def_editor)},
      {"EXEC_MON_EDITOR", program_as_read, text(&s.exec_mon_editor)},
  });
  // Options begin with '-' on Linux, where '/' begins a path.
  s.self_exec_option = read_text(kExecSelf, "EXEC_OPTION", "-X2 RAVUV!.NC");
}

// Needs target_dmf_dir, so it runs at the end of read_dmf_section. The command line's name wins,
// then BASIC MODEL, then BASIC DMF, which is read only when the first key gives nothing.
void read_basis_model(IniSettings& s) {
  const CommandLineOptions& cl = command_line_options;
  if (!cl.basis_model_name.empty()) {
    s.basis_model_name = cl.basis_model_name;
  } else {
    s.basis_model_name = read_text(kDmfData, "BASIC MODEL", "", kIniBasisModelSize);
    if (s.basis_model_name.empty()) s.basis_model_name = read_text(kDmfData, "BASIC DMF", "", kIniBasisModelSize);
  }
  // Without a name, the path and the pending mark are left as they were; the mark is set only
  // together with a resolved path.
  if (s.basis_model_name.empty()) return;
  s.basis_model_path = resolve_table_path(s.target_dmf_dir, s.basis_model_name);
  s.basis_model_pending = 1;
}

void read_dmf_section(IniSettings& s) {
  s.target_dmf_dir = read_folder(kDmfData, "Target_DMFdir", startup_paths.startup_directory);
  s.current_dmf_dir = s.target_dmf_dir;
  const std::string save_level = read_text(kDmfData, "SAVE_LEVEL", "1");
  // Only the first character counts: "2" and "25" both give level 2, and anything not starting
  // with 2 or 3 gives 1.
  s.save_level = save_level.starts_with('2') ? 2 : save_level.starts_with('3') ? 3 : 1;
  const std::string data_level = read_text(kDmfData, "DATA_LEVEL", "1");
  const char level = data_level.empty() ? '1' : data_level.front();
  // DATA_LEVEL packs two switches into one digit: 1 keeps line tags and undo, 2 drops the tags, 3
  // drops undo and 4 drops both. Any other first character acts like 1.
  s.keep_line_tags = level == '2' || level == '4' ? 0 : 1;
  s.keep_undo = level == '3' || level == '4' ? 0 : 1;
  read_keys(kDmfData, {
      {"STL FILTER", "OFF", mode(&s.stl_filter, kOn1, 0)},
      {"BOTTOM FILTER", "OFF", mode(&s.bottom_filter, kBottomFilter, 0)},
      {"STL CHECK", "OFF", mode(&s.stl_check, kOn1, 0)},
      {"VALUE TYPE", "REAL", mode(&s.value_type, kValueType, 0)},
      {"SHARE MODE", "NO", mode(&s.share_mode, kYes1, 0)},
      {"SHARE NAME", "KORVANDMF", text(&s.share_name, kIniShareNameSize)},
      {"SYNC DISPLAY", "0", &s.sync_display},
  });
  // SYNC DISPLAY has effect only with SHARE MODE on, so a value left in the file is cleared here,
  // after both keys have been read.
  if (!s.share_mode) s.sync_display = 0;
  // When the command line gave the work box, neither size key is read, so the file can neither
  // change the box nor raise a report about its numbers. The two keys are checked separately: a
  // bad number in one puts only that one back to its default.
  if (!command_line_options.work_box_given) {
    parse_initial_size(read_numbers(kDmfData, "INITIAL SIZE", "(0,0,0,100,100,30)"));
    parse_initial_size2(read_numbers(kDmfData, "INITIAL SIZE2", "(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)"));
  }
  read_basis_model(s);
}

void read_output_sections(IniSettings& s) {
  s.target_nc_dir = read_folder(kNcData, "Target_NCdir", startup_paths.startup_directory);
  s.target_log_dir = read_folder(kOutputData, "Target_LOGdir", "");
  s.target_length_dir = read_folder(kOutputData, "Target_LENGTHdir", "");
  s.target_verify_dir = read_folder(kOutputData, "Target_VERIFYdir", "");
  // Several default words are in no table and get their code as unlisted text. NAMING MODE(VERIFY)
  // defaults to FIXED, which kNamingVerify does not list, so the 1 comes from the last argument.
  // Changing only the default word would not change the code in such a row.
  read_keys(kOutputData, {
      {"VERIFY SUFFIX", "txt", text(&s.verify_suffix, kIniSuffixSize)},
      {"CREATE MODE(LENGTH)", "NEW", mode(&s.create_mode_length, kAppend1, 0)},
      {"CREATE MODE(VERIFY)", "NEW", mode(&s.create_mode_verify, kAppend1, 0)},
      {"NAMING MODE(LENGTH)", "NO", mode(&s.naming_mode_length, kNamingLength, 0)},
      {"NAMING MODE(VERIFY)", "FIXED", mode(&s.naming_mode_verify, kNamingVerify, 1)},
      {"MACHINE TYPE", "MC", mode(&s.machine_type, kMachineType, 1)},
  });
  // An unlisted word does not always act like a missing key. CUT-DATA is 0 when absent, because
  // its default NO is listed, but 2 for a word that is not in kCutData. OPT-NC is 2 in both cases,
  // since its default OPEN is itself unlisted.
  read_keys(kOptimize, {
      {"V-VALUE", "VOLUME", mode(&s.v_value, kVValue, 0)},
      {"OPT-CUT", "OPTIMIZE", mode(&s.opt_cut, kOptCut, 1)},
      {"OPT-AIRCUT", "ESCAPE", mode(&s.opt_aircut, kOptAircut, 3)},
      {"CUT-DATA", "NO", mode(&s.cut_data, kCutData, 2)},
      {"CUT-DATA NAME MODE", "FIXED", mode(&s.cut_data_name_mode, kAuto1, 0)},
      {"CUT-DATA SUFFIX(TXT)", "TXT", text(&s.cut_data_suffix_txt)},
      {"CUT-DATA SUFFIX(BIN)", "BIN", text(&s.cut_data_suffix_bin)},
      {"OPT-NC", "OPEN", mode(&s.opt_nc, kOptNc, 2)},
      {"OPT-NC NAME MODE", "FIXED", mode(&s.opt_nc_name_mode, kAuto1, 0)},
      {"OPT-NC SUFFIX", "ONC", text(&s.opt_nc_suffix)},
      {"V-APPROACH", "0.1", &s.v_approach},
      {"ESCAPE-WIDTH", "0.0", &s.escape_width},
      {"ESCAPE-HEIGHT", "3.0", &s.escape_height},
      {"PEAK FILTER", "ON", mode(&s.peak_filter, kOff0, 1)},
  });
  s.target_opt_nc_dir = read_folder(kOptimize, "Target_OPT-NCdir", "");
  s.target_cut_data_dir = read_folder(kOptimize, "Target_CUT-DATAdir", "");
}

void read_target_area(IniSettings& s) {
  // A bound that is not finite switches the area off altogether, because the text that replaces
  // the value is "NO".
  const std::string value = read_numbers(kDefine, "TARGET AREA", "NO");
  // Tested before any parsing. The stored box is not cleared, so target_area has to be checked
  // before the box is used.
  if (starts_with_ignore_case(value, "NO")) {
    s.target_area = 0;
    return;
  }
  s.target_area = 1;
  int32_t pos = 0;
  // The first value has no comma before it and so needs the other parser. The cursor then runs
  // through the list, and a text with four values sets the first four entries of the box only.
  parse_next_double(pos, value, s.target_area_box[0]);
  for (std::size_t i = 1; i < s.target_area_box.size(); ++i) {
    // A missing comma ends the list; the later values stay as they were.
    if (find_first_of_from(value, pos, ",") < 0) break;
    parse_comma_double(pos, value, s.target_area_box[i]);
  }
}

void read_display_keys(IniSettings& s) {
  DisplayOptions& d = s.display;
  set_light_vector(s, parse_point(read_numbers(kDefine, "LIGHT VECTOR", "(0.0,0.0,1.0)")));
  // In these rows the default text decides the code of a missing key, and the last argument that
  // of an unlisted word. PATH(RESULT) is 1 when absent, from YES, but 0 for a misspelt word;
  // PATH(START) is 0 either way.
  read_keys(kDefine, {
      {"OPTIMIZE DRAWING", "YES", mode(&d.optimize_drawing, kOptimizeDrawing, 2)},
      {"OPTIMIZE DOTS", "3", &s.optimize_dots},
      {"MESH MODE", "NO", mode(&d.mesh_mode, kYes1, 0)},
      {"DISPLAY GUIDANCE", "DETAIL", mode(&s.display_guidance, kGuidance, 2)},
      {"COLOR MODE", "TOOL-PEN", mode(&d.color_mode, kColorMode, 1)},
      {"TOOL-TOP COLOR MODE", "SPECIFIED", mode(&s.tool_top_color_mode, kPen0, 1)},
      {"PERSPECTIVE", "ON", mode(&s.perspective, kOff0, 1)},
      {"DISCOLORATION MODE", "OFF", mode(&s.discoloration_mode, kOn1, 0)},
      {"DISCOLORATION UPPER LEVEL", "0.0", &s.discoloration_upper},
      {"DISCOLORATION LOWER LEVEL", "0.0", &s.discoloration_lower},
      {"ANGLE-A", "315.0", &s.angle_a},
      {"ANGLE-B", "45.0", &s.angle_b},
      {"EXPAND RATE", "5.0", &s.expand_rate},
      {"CONSTRUCTION POINT", "OFF", mode(&d.construction_point, kOn1, 0)},
      {"BOUNDARY BOX", "ON", mode(&d.boundary_box, kOff0, 1)},
      {"BASIC AXIS", "YES", mode(&d.basic_axis, kNoOnOff, 1)},
      {"TOOL DISPLAY", "ON", mode(&s.tool_display, kOff0, 1)},
      {"PATH(START)", "NO", mode(&d.path_start, kYes1, 0)},
      {"PATH(RESULT)", "YES", mode(&d.path_result, kYes1, 0)},
      {"UPDATE", "NO", mode(&s.update, kUpdate, 0)},
  });
  // Copies the setting as the file gave it. This must follow read_keys, as must the two initial
  // angles below, or the copies would hold the values from before the read.
  d.optimize_drawing_kept = d.optimize_drawing;
  // A display step below one dot would draw more points than there are
  // pixels; NaN compares false and becomes 1 too.
  if (!(s.optimize_dots >= 1.0f)) s.optimize_dots = 1.0f;
  s.angle_a_initial = s.angle_a;
  s.angle_b_initial = s.angle_b;
  read_target_area(s);
  // Fills the colours from the table the write-back also walks, so a row added there is both read
  // and saved. A colour file from the command line is applied later and so wins over these keys.
  for (const ColorKey& c : kColorKeys) read_ini_color(c.key, c.default_text, c.slot(s.colors));
}

// PITCH(WORK): "AUTO" and a point limit, or a fixed pitch. PITCH(MOVE):
// "AUTO" and a factor of the work pitch, or a fixed step.
void read_pitches(IniSettings& s) {
  // Work comes before move because an automatic move pitch is a multiple of the work pitch. An
  // infinite number after AUTO, as in "AUTO 1e999", loses the AUTO as well: the whole text becomes
  // "1.0" and the fixed branch is taken.
  const std::string work = read_numbers(kDefine, "PITCH(WORK)", "1.0");
  if (starts_with_ignore_case(work, "AUTO")) {
    // A starting value of 1.0 while the pitch is automatic. user_pitch is set only in the fixed
    // branch and stays as it was here.
    s.work_pitch = 1.0;
    s.auto_pitch = 1;
    // The prefix test has shown that at least four characters are present, so the cut is in range.
    // "AUTO 500000" leaves " 500000" and a limit of 500000.
    const int32_t limit = text_to_int(std::string_view(work).substr(4));
    // 0 or absent gives the standard limit; a negative limit is treated alike.
    s.auto_pitch_limit = limit > 0 ? limit : kDefaultAutoPitchPoints;
  } else {
    // A pitch of 0 or less (or not a number) would make the grid counts
    // infinite, and one outside the pitches a work may have is no grid
    // either; it keeps the standard 1.0, as 0 does for the factors.
    const double pitch = text_to_double(work);
    s.auto_pitch = 0;
    s.work_pitch = work_pitch_allowed(pitch) ? pitch : 1.0;
    s.user_pitch = s.work_pitch;
  }
  const std::string move = read_numbers(kDefine, "PITCH(MOVE)", "1.0");
  if (starts_with_ignore_case(move, "AUTO")) {
    const double factor = text_to_double(std::string_view(move).substr(4));
    s.auto_move_pitch = 1;
    s.move_pitch_factor = factor > 0.0 ? factor : 1.0;
    // With a fixed work pitch of 0.5 and "AUTO 2", the step is 1.0. With an automatic work pitch
    // this uses the starting 1.0 set above, so the step then equals the factor.
    s.move_pitch = s.move_pitch_factor * s.work_pitch;
  } else {
    // The same guard as the work pitch: a step of 0 or less never advances.
    const double pitch = text_to_double(move);
    s.auto_move_pitch = 0;
    s.move_pitch = pitch > 0.0 ? pitch : 1.0;
  }
}

// A pen of the hand tools colours attribute bits 1..3; outside 0..7 it
// takes the default 0, as DIFFERENCE COLOR takes its default pen.
int32_t limit_pen(int32_t pen) { return pen >= 0 && pen <= 7 ? pen : 0; }

// CONTROL POINT and OFFSET VALUE are skipped when the command line gave them, and both pitches are
// left alone when it gave the pitches. Limits are applied after the keys are read and before
// anything is allocated from them.
void read_work_keys(IniSettings& s) {
  const CommandLineOptions& cl = command_line_options;
  HandToolSettings& h = s.hand_tools;
  read_keys(kDefine, {
      {"WORK MARGIN(X)", "0.0", &s.work_margin[0]},
      {"WORK MARGIN(Y)", "0.0", &s.work_margin[1]},
      {"WORK MARGIN(Z)", "0.0", &s.work_margin[2]},
      {"CONTROL POINT", "(0.0,0.0,0.0)", &s.control_point, cl.start_point_given != 0},
      {"NEW CONTROL POINTD", "BOX-TOP", mode(&s.new_control_point_load, kControlPoint, kControlPointBoxTop)},
      {"NEW CONTROL POINT", "BOX-TOP", mode(&s.new_control_point, kControlPoint, kControlPointBoxTop)},
      {"SPECIFIED POINTD", "(0.0,0.0,100.0)", &s.specified_point_load},
      {"SPECIFIED POINT", "(0.0,0.0,100.0)", &s.specified_point},
      {"TOOL BASE POINT", "BOTTOM", mode(&s.tool_base_point, kToolBase, 0)},
      {"MINIMUM PITCH(WORK)", "0.001", &s.min_pitch},
      {"WELDING(HEIGHT)", "0.5", &h.welding_height},
      {"WELDING(WIDTH)", "5.0", &h.welding_width},
      {"WELDING(PEN)", "0", &h.welding_pen},
      {"GRINDER(DEPTH)", "1.0", &h.grinder_depth},
      {"GRINDER(WIDTH)", "3.0", &h.grinder_width},
      {"GRINDER(PEN)", "0", &h.grinder_pen},
      {"PAPER(DEPTH)", "0.1", &h.paper_depth},
      {"PAPER(WIDTH)", "1.0", &h.paper_width},
      {"PAPER(PEN)", "0", &h.paper_pen},
      {"BRUSH(WIDTH)", "1.0", &h.brush_width},
      {"HERA(WIDTH)", "1.0", &h.hera_width},
      {"OFFSET VALUE", "5.0", &s.offset_value, cl.offset_kind != 0},
      {"MAX MAGAZINE", "200", &s.max_magazine},
      {"THIN COUNT", "5", &s.thin_count},
      {"THIN X-EDGE", "ADD", mode(&s.thin_x_edge, kAdd1, 0)},
      {"THIN Y-EDGE", "ADD", mode(&s.thin_y_edge, kAdd1, 0)},
  });
  if (!cl.pitches_given) read_pitches(s);
  // The pens are read as plain integers, so the range is enforced here: 7 stays 7, while 8 and -1
  // become 0.
  h.welding_pen = limit_pen(h.welding_pen);
  h.grinder_pen = limit_pen(h.grinder_pen);
  h.paper_pen = limit_pen(h.paper_pen);
  // The tool arrays get MAX MAGAZINE + 1 entries: below 1 there would be no
  // tool 1 to select, and the top keeps the arrays to a sane size.
  s.max_magazine = std::clamp(s.max_magazine, 1, kMaxMagazineLimit);
  // Takes no count as an argument, so max_magazine must hold its limited value before this call.
  // MAX MAGAZINE=0 has become 1 by now, which makes entries 0 and 1.
  alloc_tool_arrays();
  // The thinning dialog refuses fewer than 2; the INI gets the same floor.
  s.thin_count = std::max(s.thin_count, 2);
}

// SPINDLE CHECK may carry a speed range from its fourth character on:
// "STOP 100,8000".
void read_spindle_check(CheckSettings& c) {
  // Trace of "STOP 100,8000": the word gives code 2, the search from index 3 finds the 1 at index
  // 5, low becomes 100, a comma follows and high becomes 8000. "STOP 100" has no comma, so it
  // counts as incomplete and both limits become 0.
  const std::string value = read_numbers(kDefine, "SPINDLE CHECK", "NO");
  c.spindle_check = match_mode_word(value, kSpindleCheck, 1);
  // The mode still comes from the file; only the speed range belongs to the command line.
  // Returning here keeps the range already stored.
  if (command_line_options.spindle_range_given) return;
  double low = 0.0, high = 0.0;
  bool complete = false;
  if (c.spindle_check != 0) {
    int32_t pos = 3;
    complete = find_first_of_from(value, pos, "1234567890-.\n") >= 0;
    parse_next_double(pos, value, low);
    complete = complete && find_first_of_from(value, pos, ",") >= 0;
    parse_comma_double(pos, value, high);
  }
  // The limits are stored as a pair or not at all, so half a range in the file cannot set one
  // limit. With the check off, `complete` stays false and both are 0.
  c.spindle_min = complete ? low : 0.0;
  c.spindle_max = complete ? high : 0.0;
}

// TOOL CLEARANCE and ARBOR CLEARANCE: NO, YES, or a distance.
void read_clearance(std::string_view key, ClearanceMode& mode_out, double& distance) {
  // "2.5" matches neither word, so the mode is kClearanceValue and the distance 2.5. NO and YES
  // store a distance of 0, which leaves nothing behind from an earlier read. A number that is not
  // finite falls back to NO.
  const std::string value = read_numbers(kDefine, key, "NO");
  mode_out = static_cast<ClearanceMode>(match_mode_word(value, kClearance, kClearanceValue));
  distance = mode_out == kClearanceValue ? text_to_double(value) : 0.0;
}

void read_check_keys(IniSettings& s) {
  CheckSettings& c = s.checks;
  // Read once and matched twice: for the rapid check, and for the arbor code that applies when
  // ARBOR CHECK does not choose one.
  const std::string interference = read_text(kDefine, "INTERFERENCE", "YES");
  c.interference = match_mode_word(interference, kInterferenceRapid, 1);
  const int32_t arbor_from_interference = match_mode_word(interference, kInterferenceArbor, 3);
  // "NG" is deliberately a word kArborCheck does not list, so a missing key falls through to the
  // code taken from INTERFERENCE. With INTERFERENCE=TOOL and no ARBOR CHECK the result is 1; ARBOR
  // CHECK=STOP gives 4 whatever INTERFERENCE says.
  c.arbor_check = match_mode_word(read_text(kDefine, "ARBOR CHECK", "NG"), kArborCheck, arbor_from_interference);
  read_keys(kDefine, {
      {"LENGTH TYPE", "TYPE1", mode(&s.length_type, kLengthType, 1)},
      {"HEIGHT CHECK", "NO", mode(&c.height_check, kLevelCheck, 2)},
      {"CHIP-W CHECK", "NO", mode(&c.chip_check, kLevelCheck, 2)},
  });
  read_spindle_check(c);
  const std::string rapid = read_numbers(kDefine, "RAPID FEEDRATE", "999999999.0");
  // "NO" stands for the same figure as the default text; the two must be changed together.
  c.rapid_feedrate = starts_with_ignore_case(rapid, "NO") ? 999999999.0 : text_to_double(rapid);
  read_clearance("TOOL CLEARANCE", s.tool_clearance_mode, s.tool_clearance);
  read_clearance("ARBOR CLEARANCE", s.arbor_clearance_mode, s.arbor_clearance);
  read_keys(kDefine, {
      {"IGNORE G00", "NO", mode(&s.ignore_g00, kYes1, 0)},
      {"STOP KEY", "CTRL", mode(&s.stop_key, kStopKey, 0x11)},
      {"ESCAPE KEY", "ESC", mode(&s.escape_key, kEscapeKey, 0x1B)},
      {"SOUND", "OFF", mode(&s.sound, kOff0, 1)},
      {"PROGRESS BAR", "YES", mode(&s.progress_bar, kNoOnOff, 1)},
      {"PROGRESS NAME", "", text(&s.progress_name, kIniProgressNameSize)},
      {"VOLUME UNIT", "mm3", mode(&s.volume_unit, kVolumeUnit, 0)},
  });
  // Derived from the check codes, so it has to come after the last of them is set; a check added
  // below this line would not be counted.
  c.any_pause = compute_any_pause(c);
  // A count of 8 stripes gives 7 workers; the floor keeps a count of 0 from giving -1.
  s.stripe_count = parse_thread_count(read_text(kDefine, "threadnc", "NO"));
  s.worker_count = std::max(s.stripe_count - 1, 0);
  // The two builds read different keys with opposite defaults: the 64-bit build reads MULTI THREAD
  // with YES, any other build reads threadno with NO. A file can carry both, and each build
  // ignores the other's key.
  s.offset_thread_count = kProgramBits == 64 ? parse_thread_count(read_text(kDefine, "MULTI THREAD", "YES"))
                                             : parse_thread_count(read_text(kDefine, "threadno", "NO"));
}

void read_difference_keys(IniSettings& s) {
  DifferencePaintSettings& d = s.difference;
  // When the command line set up difference painting, its five paint keys and the colour are
  // skipped together, so file and command line never mix. DIFFERENCE MODE and IME VERSION are read
  // in either case.
  const bool given = command_line_options.difference_paint != 0;
  read_keys(kDefine, {
      {"DIFFERENCE MODE", "TMP", mode(&s.display.difference_mode, kAlways1, 0)},
      {"DIFFERENCE AREA", "PLUS", mode(&d.area, kMinus, 1), given},
      {"DIFFERENCE MARGIN", "0.01", &d.margin, given},
      {"DIFFERENCE DIRECTION", "HEIGHT", mode(&d.direction, kNormal1, 0), given},
      {"DIFFERENCE KEEP SAME COLOR", "NO", mode(&d.unmark_others, kYes0, 1), given},
      {"DIFFERENCE OFFSET", "0.0", &d.spread_radius, given},
      {"IME VERSION", "NEW", mode(&s.ime_version_old, kOld1, 0)},
  });
  if (given) return;
  // PENKI before PEN, since PEN is its prefix.
  const std::string color = read_text(kDefine, "DIFFERENCE COLOR", "PENKI");
  // The state for PENKI, and also for any word that does not begin with PEN. The number is set to
  // 1 even though no pen is in use, so it is always within 1..7.
  d.pen_mode = 0;
  d.pen = 1;
  if (!starts_with_ignore_case(color, "PENKI") && starts_with_ignore_case(color, "PEN")) {
    // The digits follow the three letters: "PEN3" selects pen 3, while "PEN9" and a bare "PEN" are
    // outside 1..7 or carry no number and select pen 1.
    const int32_t pen = text_to_int(std::string_view(color).substr(3));
    d.pen_mode = 1;
    d.pen = pen >= 1 && pen <= 7 ? pen : 1;
  }
}

void read_mouse_section(IniSettings& s) {
  // Only Windows 3.1 with Win32s (version code 1) moves on the button press.
  const char* move_default = os_version_info.version_code == 1 ? "RBUTTONDOWN" : "RBUTTONCLICK";
  // Derived from the default word, so an unlisted word in the file behaves exactly like a missing
  // key on either system.
  const int32_t default_code = match_mode_word(move_default, kMoveSwitch, 0);
  read_keys(kMouse, {
      {"MOVE SWITCH", move_default, mode(&s.move_switch, kMoveSwitch, default_code)},
      {"WHEEL ZOOM", "NO", mode(&s.wheel_zoom, kReverse1, 0)},
  });
}

// These keys are plain integers and go straight to profile_read_int, past the word tables and the
// finite check. The five flags read first decide what save_ini_settings later writes, where only
// the value 1 turns a group on.
void read_save_section(IniSettings& s) {
  const std::string& path = ini_path();
  const bool placement = command_line_options.placement_given != 0;
  s.save_display = profile_read_int(path, kSave, "DISPLAY", 0);
  s.save_work_color = profile_read_int(path, kSave, "WORK COLOR", 0);
  s.save_tool_color = profile_read_int(path, kSave, "TOOL COLOR", 0);
  s.save_line_color = profile_read_int(path, kSave, "LINE COLOR", 0);
  s.save_background = profile_read_int(path, kSave, "BACKGROUND", 0);
  // A placement from the command line keeps its position, size and screen count; SHOW and the two
  // view flags are still taken from the file.
  if (!placement) {
    s.window_x = profile_read_int(path, kSave, "X", -1);
    s.window_y = profile_read_int(path, kSave, "Y", -1);
    s.window_height = profile_read_int(path, kSave, "HEIGHT", -1);
    s.window_width = profile_read_int(path, kSave, "WIDE", -1);
    s.screens = profile_read_int(path, kSave, "SCREENS", 0);
  }
  s.show = profile_read_int(path, kSave, "SHOW", 1);
  s.view_p = profile_read_int(path, kSave, "VIEW_P", 0);
  s.view_t = profile_read_int(path, kSave, "VIEW_T", 0);
}

void read_sync_section(IniSettings& s) {
  // The cast is sound because the match can only answer with a code from kSyncMode or with
  // kSyncNone, all of them SyncMode values.
  s.sync_mode = static_cast<SyncMode>(match_mode_word(read_text(kSync, "SYNC MODE", "NO"), kSyncMode, kSyncNone));
  s.sync_share_name = read_text(kSync, "SHARE NAME", "KORVANSYNC", kIniShareNameSize);
  // Kept as read: a total above the block's eight slots or a number whose
  // slot is not below the total would share a slot or write the control
  // byte as a slot, so the instance then runs alone (the run layer decides
  // and says why) rather than being moved to another slot here.
  s.sync_total = text_to_int(read_text(kSync, "SYNC TOTAL", "0"));
  s.sync_number = text_to_int(read_text(kSync, "SYNC NO", "0"));
  // Instances are numbered from 1 and slots from 0: SYNC NO=3 uses slot 2. The default 0 and
  // negative numbers give slot 0, so sync_number, not the slot, tells whether a number was given.
  s.sync_slot = s.sync_number < 1 ? 0 : s.sync_number - 1;
  s.sync_timeout = text_to_int(read_text(kSync, "SYNC TIMEOUT", "0"));
}

constexpr MessagePair kIniMissing{"INIファイルが見つかりません。すべてのキーは既定値を使います。",
                                  "The INI file is not found; every key takes its default."};

// A missing INI is no error, but one the command line asked for is told.
void report_missing_named_ini() {
  // A missing file that nobody named is passed over in silence, since every key then has its
  // default.
  if (!command_line_options.ini_given || file_exists(startup_paths.ini_path)) return;
  show_message_box(std::string(message_text(kIniMissing)) + "\n" + to_display_utf8(ini_path_for_messages()),
                   std::string(kMessageCaption), kMbOk | kMbTopmost);
}

// Needs both the folders and the names, so it runs after read_table_section. Only the paths are
// set here; no table is opened.
void resolve_table_paths(const IniSettings& s) {
  table_file_state.tool_table.path = resolve_table_path(s.target_ttl_dir, s.tool_table_name);
  table_file_state.controller_table.path = resolve_table_path(s.target_ctl_dir, s.controller_table_name);
  table_file_state.machine_table.path = resolve_table_path(s.target_mtl_dir, s.machine_table_name);
}

// A colour file named on the command line becomes the active colours when
// it reads; the request is then cleared.
void apply_command_line_colors() {
  // Runs after the colour keys of [Define] have been read, since it replaces them. A bare file
  // name is looked for in the startup directory, not in the program folder as the INI is.
  CommandLineOptions& cl = command_line_options;
  if (!cl.color_file_given) return;
  std::string path = normalize_separators(cl.color_file_path);
  if (path.find('/') == std::string::npos) path = join_path(startup_paths.startup_directory, path);
  if (read_color_file(path) == 1) restore_colour_settings();
  else report_unread_color_file(path);
  // Cleared after a failure too, so a later read of the INI neither loads the file again nor
  // repeats the report.
  cl.color_file_given = 0;
  cl.color_file_path.clear();
}

// Has to run after the section readers, which would otherwise put the file's values back over
// these four. Outside a batch run nothing is touched.
void apply_batch_overrides(IniSettings& s) {
  if (!command_line_options.batch) return;
  s.view_t = 0;
  s.tool_display = 0;
  s.display.path_result = 0;
  s.progress_bar = 1;
}

// Every write in this file ends here. One call makes one replacement of the file, so settings that
// belong together must be passed in one list. `error` may be null, as the single-key writers show.
int write_settings(const std::vector<ProfileSetting>& settings, std::string* error) {
  return profile_write_strings(ini_path(), settings, error) == kProfileWritten ? kIniOk : kIniFailed;
}

}  // namespace

// The order matters: the paths are filled before the INI is chosen, and the INI is chosen before
// any key is read. The table paths, the colour file and the batch overrides then build on the
// finished sections. Both message boxes come last, when all settings are in place.
void read_ini_settings() {
  IniSettings& ini = ini_settings;
  // Starts the list empty so that the report at the end names only the keys of this read.
  g_refused_keys.clear();
  fill_startup_paths();
  choose_ini_path();
  ini_reader_hooks.set_command_panel_layout();
  read_table_section(ini);
  read_exec_sections(ini);
  read_dmf_section(ini);
  read_output_sections(ini);
  read_display_keys(ini);
  read_work_keys(ini);
  read_check_keys(ini);
  read_difference_keys(ini);
  read_mouse_section(ini);
  read_save_section(ini);
  read_sync_section(ini);
  resolve_table_paths(ini);
  apply_command_line_colors();
  apply_batch_overrides(ini);
  report_missing_named_ini();
  report_refused_keys();
}

// For a bare name found nowhere, ini_path holds the program folder, the last place tried. The
// message should name the startup directory, where the user would expect the file, so that path is
// built again here. An existing file, or a name given with a folder, is shown as it is.
std::string ini_path_for_messages() {
  const std::string& path = startup_paths.ini_path;
  const std::string name = normalize_separators(command_line_options.ini_file_name);
  if (file_exists(path) || name.find('/') != std::string::npos) return path;
  return join_path(startup_paths.startup_directory, name);
}

// The table is recognised by its address, so pass the record inside table_file_state itself; a
// copy matches none of the three and simply yields its stored path.
std::string table_path_for_messages(const TableFile& table) {
  const IniSettings& ini = ini_settings;
  const TableFileState& tfs = table_file_state;
  const std::string* folder = &table == &tfs.tool_table         ? &ini.target_ttl_dir
                              : &table == &tfs.controller_table ? &ini.target_ctl_dir
                              : &table == &tfs.machine_table    ? &ini.target_mtl_dir
                                                              : nullptr;
  const std::string* name = &table == &tfs.tool_table         ? &ini.tool_table_name
                            : &table == &tfs.controller_table ? &ini.controller_table_name
                            : &table == &tfs.machine_table    ? &ini.machine_table_name
                                                            : nullptr;
  if (!folder || table.status == kTableRead || name->empty()) return table.path;
  // The first-lookup path is right only while the table still has the path the settings resolve
  // to. If it was pointed elsewhere, or the file exists after all, its own path is the one to
  // show.
  if (table.path != resolve_table_path(*folder, *name) || file_exists(table.path)) return table.path;
  return first_table_lookup_path(*folder, *name);
}

// The default text passes through the same parser as the file's text, so it has to be written in
// the same "(r,g,b)" form.
void read_ini_color(std::string_view key, std::string_view default_text, ColorRef& out) {
  out = parse_ini_color(read_text(kDefine, key, default_text));
}

// Writes the file only; the colour held in ini_settings is the caller's to change.
int write_ini_color(std::string_view key, ColorRef color) {
  return write_settings({ProfileSetting{kDefine, std::string(key), color_text(color)}}, nullptr);
}

// An unknown choice is written as BOX-TOP, the same answer the read gives for an unlisted word.
// Only NEW CONTROL POINT is written; NEW CONTROL POINTD is a separate key with its own field.
int write_ini_new_control_point(int32_t choice) {
  const char* word = choice == kControlPointCurrent   ? "CURRENT"
                     : choice == kControlPointSpecify ? "SPECIFY"
                                                      : "BOX-TOP";
  return write_settings({ProfileSetting{kDefine, "NEW CONTROL POINT", word}}, nullptr);
}

// The coordinates are checked before any text is built, so a refused point leaves the file
// untouched. The message is stored only when the caller passed a string for it.
int write_ini_specified_point(const Vec3& p, std::string* error) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    if (error) *error = "SPECIFIED POINT is not a finite number; the INI file is left unchanged";
    return kIniFailed;
  }
  const std::string value = "(" + format_number_trimmed(p.x) + "," + format_number_trimmed(p.y) + "," +
                            format_number_trimmed(p.z) + ")";
  return write_settings({ProfileSetting{kDefine, "SPECIFIED POINT", value}}, error);
}

// Stores the text unchanged, without parsing it; the next read puts it through read_numbers like
// any other text in the file.
int write_ini_specified_point_text(const std::string& text, std::string* error) {
  return write_settings({ProfileSetting{kDefine, "SPECIFIED POINT", text}}, error);
}

// Covers both corners of the work box as well as the size and the two margins of each axis,
// because save_ini_settings writes the work size on every save, whatever the save flags say.
bool work_definition_finite() {
  const WorkDefinition& wdef = work_definition;
  for (const Vec3& v : {wdef.min_corner, wdef.max_corner})
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  for (const WorkAxisDefinition& a : wdef.axis)
    if (!std::isfinite(a.size) || !std::isfinite(a.first_margin) || !std::isfinite(a.second_margin)) return false;
  return true;
}

// Collects every setting first and writes the list in one call at the end, so the file never holds
// half of a save. Keys that are not put into the list are not part of the write.
int save_ini_settings(const MainWindowPlacement& window, std::string* error) {
  IniSettings& ini = ini_settings;
  // Checked before anything changes, so a refused save also leaves the
  // kept placement as it was.
  if (!work_definition_finite()) {
    if (error) *error = "INITIAL SIZE holds a number that is not finite; the INI file is left unchanged";
    return kIniFailed;
  }
  std::vector<ProfileSetting> out;
  auto put = [&out](const char* section, std::string_view key, std::string value) {
    out.push_back(ProfileSetting{section, std::string(key), std::move(value)});
  };
  auto put_int = [&put](std::string_view key, int32_t value) { put(kSave, key, format_c("%d", value)); };
  // Walks kColorKeys in table order and takes the current colours of one group, so a new colour is
  // saved as soon as its row carries the right group.
  auto put_colors = [&](ColorGroup group) {
    for (const ColorKey& c : kColorKeys)
      if (c.group == group) put(kDefine, c.key, color_text(c.slot(ini.colors)));
  };

  put_int("DISPLAY", ini.save_display);
  // DISPLAY itself is always written, so switching the saving off is remembered. A minimised
  // window has no useful rectangle; its placement is left out and the fields keep the last one.
  if (ini.save_display == 1 && !window.minimised) {
    ini.show = window.show_command;
    ini.window_x = window.left;
    ini.window_y = window.top;
    // The file holds a size, not the lower right corner: top 100 and bottom 700 are written as
    // HEIGHT=600.
    ini.window_height = window.bottom - window.top;
    ini.window_width = window.right - window.left;
    ini.screens = window.monitor_count;
    put_int("SHOW", ini.show);
    put_int("X", ini.window_x);
    put_int("Y", ini.window_y);
    put_int("HEIGHT", ini.window_height);
    put_int("WIDE", ini.window_width);
    put_int("SCREENS", ini.screens);
  }
  // Unlike the placement, the two view flags are kept on every save, even when the window is
  // minimised or DISPLAY is 0.
  ini.view_p = window.command_menu_shown;
  ini.view_t = window.tool_window_shown;
  put_int("VIEW_P", ini.view_p);
  put_int("VIEW_T", ini.view_t);
  put_int("WORK COLOR", ini.save_work_color);
  // The flag is written in any case, the colours only when it is 1. With another value the file is
  // not given the colours now in use.
  if (ini.save_work_color == 1) put_colors(kWorkColors);
  put_int("TOOL COLOR", ini.save_tool_color);
  if (ini.save_tool_color == 1) {
    // Both words survive the way back: "PEN COLOR" matches the PEN entry of kPen0 and gives 0,
    // while SPECIFIED is unlisted there and gives 1.
    put(kDefine, "TOOL-TOP COLOR MODE", ini.tool_top_color_mode == 1 ? "SPECIFIED" : "PEN COLOR");
    put_colors(kToolColors);
  }
  put_int("LINE COLOR", ini.save_line_color);
  if (ini.save_line_color == 1) put_colors(kLineColors);
  put_int("BACKGROUND", ini.save_background);
  if (ini.save_background == 1) put_colors(kBackgroundColor);
  // The work size has no save flag. Its values were checked at the top of the function, before the
  // kept placement was touched.
  put(kDmfData, "INITIAL SIZE", format_initial_size());
  put(kDmfData, "INITIAL SIZE2", format_initial_size2());
  return write_settings(out, error);
}
