// The INI settings' reader and writer: every key of korvan.ini is read once
// at start-up by read_ini_settings into ini_settings (its record, with the
// defaults a missing file gives, is in core/state.h) and partly written
// back at exit by save_ini_settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "core/state.h"

// Buffer sizes of the text keys (terminator included), as the reader limits
// them; a longer value is cut.
inline constexpr std::size_t kIniTextSize = 256;         // 255 characters
inline constexpr std::size_t kIniBasisModelSize = 258;   // 257 characters
inline constexpr std::size_t kIniShareNameSize = 36;     // 35 characters
inline constexpr std::size_t kIniProgressNameSize = 24;  // 23 characters
inline constexpr std::size_t kIniSuffixSize = 10;        // 9 characters

// Limits the reader applies to values later used as sizes or indices.
inline constexpr int32_t kMaxMagazineLimit = 9999;  // four-digit T words; ~1 KB per tool
inline constexpr int32_t kMaxThreadCount = 256;
inline constexpr int32_t kMaxSyncInstances = 8;      // slots of the 9-byte sync block

// The pitches a work may have, mm. The finest is a tenth of the finest
// automatic candidate, the coarsest ten times the coarsest; outside them a
// grid is either absurd or so fine that the counts of columns under a
// tool leave the integers.
inline constexpr double kMinWorkPitch = 0.0001;
inline constexpr double kMaxWorkPitch = 100.0;
// A pitch a work may have: finite and within kMinWorkPitch..kMaxWorkPitch.
inline bool work_pitch_allowed(double pitch) { return pitch >= kMinWorkPitch && pitch <= kMaxWorkPitch; }

// What the reader asks of subsystems above it or not built yet; each is
// wired at start-up (core/hook_unset.h).
struct IniReaderHooks {
  // Sets the fixed layout of the command panel fields; called before any
  // key is read.
  void (*set_command_panel_layout)() = unset_hook<"ini_reader_hooks.set_command_panel_layout">;
  // Set only while the editor plug-in is loaded: hands it EXEC_PROGRAM and
  // EXEC_OPTION, which it may replace (it also makes the editor kind 99).
  void (*editor_plugin_program)(std::string& program) = unset_hook<"ini_reader_hooks.editor_plugin_program">;
  void (*editor_plugin_option)(std::string& option) = unset_hook<"ini_reader_hooks.editor_plugin_option">;
};
extern IniReaderHooks ini_reader_hooks;
void reset_ini_reader_hooks();

// Result codes of the readers and writers.
enum IniResult : int { kIniFailed = 0, kIniOk = 1 };
const char* ini_result_name(int result);

// Fills startup_paths (start-up folder, program path and folder, INI path,
// help index path), then ini_settings from the INI file, work_definition
// from its INITIAL SIZE keys, and table_file_state's three table paths;
// allocates the tool arrays. Keys the command line gave are skipped; in
// batch mode the tool window, tool display and result path are forced off
// and the progress display on. A missing file gives every default; one
// the command line named is also reported, with its path.
void read_ini_settings();

// The path a message names for one of the three tables: for a table the
// INI or the command line named and the lookup found nowhere (its path the
// unchecked program-folder fallback), the first place it was looked for;
// otherwise the table's path.
std::string table_path_for_messages(const TableFile& table);
// The same for the INI file: the start-up folder's one when it is nowhere.
std::string ini_path_for_messages();

// A [Define] colour key of the INI in use: "BLACK" or "WHITE" (the whole
// value, any case), else red, green, blue as numbers, each truncated and
// limited to 0..255.
void read_ini_color(std::string_view key, std::string_view default_text, ColorRef& out);
// The same conversion of a value already read.
ColorRef parse_ini_color(std::string_view value);
// Writes "(r,g,b)" into [Define]; kIniOk or kIniFailed.
int write_ini_color(std::string_view key, ColorRef color);

// "(x0,y0,z0,x1,y1,z1)" into work_definition's corners; kIniFailed (and
// nothing changed) when the text holds no '('.
int parse_initial_size(std::string_view text);
// "(side,size,a,b, side,size,a,b, side,size,a,b)" into work_definition's
// axes; kIniFailed (nothing changed) when a side word is missing.
int parse_initial_size2(std::string_view text);

// "%d" when the value is a whole int32, else "%f" without trailing zeros
// (a trailing '.' stays). Where that text would not read back as the value
// (it needs more than six decimals) or is longer than 20 characters, the
// shortest text that reads back exactly (std::to_chars, at most 24
// characters, possibly with an exponent, which the readers take). The value
// must be finite; the writers refuse any other.
std::string format_number_trimmed(double value);
// The INITIAL SIZE and INITIAL SIZE2 texts of work_definition.
std::string format_initial_size();
std::string format_initial_size2();

// The main window as the write-back needs it.
struct MainWindowPlacement {
  int32_t minimised = 0;
  int32_t show_command = 1;   // the placement's show state
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // normal position, pixels
  int32_t monitor_count = 1;
  int32_t command_menu_shown = 0;  // VIEW_P
  int32_t tool_window_shown = 0;   // VIEW_T
};
// The write-back at exit: [Save] switches and placement, the colours the
// switches ask for, and INITIAL SIZE / INITIAL SIZE2, in one atomic
// replacement of the INI file. Updates the kept placement in ini_settings.
// kIniOk, or kIniFailed with the file unchanged and `error` saying why; a
// work definition holding a number that is not finite is not written (the
// save fails before anything changes).
int save_ini_settings(const MainWindowPlacement& window, std::string* error = nullptr);

// The two keys written while the system runs: [Define] NEW CONTROL POINT
// (BOX-TOP, CURRENT, SPECIFY) and SPECIFIED POINT "(x,y,z)".
int write_ini_new_control_point(int32_t choice);
// A point that is not finite is not written: kIniFailed, `error` says why.
int write_ini_specified_point(const Vec3& point, std::string* error = nullptr);
// The same key given its whole text, "(x,y,z)" as a dialog shows it.
int write_ini_specified_point_text(const std::string& text, std::string* error = nullptr);

// Helpers of the reader, exposed for the dialogs that change the same values.
struct ModeWord {
  std::string_view word;
  int32_t code;
};
// The code of the first word the value begins with (case-insensitively over
// the word's length), else `other`.
int32_t match_mode_word(std::string_view value, const ModeWord* words, std::size_t count, int32_t other);
template <std::size_t N>
int32_t match_mode_word(std::string_view value, const ModeWord (&words)[N], int32_t other) {
  return match_mode_word(value, words, N, other);
}
// 1 when some check of `checks` pauses a run.
int32_t compute_any_pause(const CheckSettings& checks);
// The light angles of a light vector; a vector of length 0 (or not a number)
// keeps (0, 0, 1). Sets light_vector (normalised), azimuth and elevation.
void set_light_vector(IniSettings& s, const Vec3& v);
// threadnc / MULTI THREAD: NO or OFF 0, ON or YES the processor count
// (std::thread::hardware_concurrency, at least 1), else the integer; the
// result is limited to 0..kMaxThreadCount.
int32_t parse_thread_count(std::string_view value);
