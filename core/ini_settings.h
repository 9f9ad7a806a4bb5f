// The INI settings: every key of korvan.ini with its default, read once at
// start-up by read_ini_settings and partly written back at exit by
// save_ini_settings. A default-constructed IniSettings holds what a missing
// file gives, apart from the values that depend on the process (the
// start-up folder, the processor count).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/geometry_types.h"
#include "core/settings_groups.h"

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
inline constexpr int32_t kDefaultAutoPitchPoints = 20000;

enum ControlPointChoice : int32_t { kControlPointBoxTop = 0, kControlPointCurrent = 1, kControlPointSpecify = 2 };
enum ClearanceMode : int32_t { kClearanceNo = 0, kClearanceYes = 1, kClearanceValue = 2 };
enum SyncMode : uint8_t { kSyncNone = 0, kSyncSync = 1, kSyncMapFile = 2 };

// The pitches a work may have, mm. The finest is a tenth of the finest
// automatic candidate, the coarsest ten times the coarsest; outside them a
// grid is either absurd or so fine that the counts of columns under a
// tool leave the integers.
inline constexpr double kMinWorkPitch = 0.0001;
inline constexpr double kMaxWorkPitch = 100.0;
// A pitch a work may have: finite and within kMinWorkPitch..kMaxWorkPitch.
inline bool work_pitch_allowed(double pitch) { return pitch >= kMinWorkPitch && pitch <= kMaxWorkPitch; }

struct IniSettings {
  // [Table]
  std::string target_ttl_dir;  // folder of the tool table (default: the start-up folder)
  std::string target_ctl_dir;  // folder of the controller table
  std::string target_mtl_dir;  // folder of the machine table
  std::string tool_table_name = "atc.ttl";
  std::string controller_table_name = "hanuc.ctl";
  std::string machine_table_name = "oguma.mtl";

  // [ExecEditor]
  std::string exec_program = "notepad";  // editor program
  std::string exec_option = "%1";        // its argument template: %1 file, %2 line
  int32_t exec_macro_no = -1;            // macro number of the line jump
  std::string exec_macro_name = "KORVANJUMP.MAC";
  int32_t select_open = 0;               // 1: open the editor when an NC program is chosen
  int32_t close_end = 0;                 // 1: close the editor at exit
  std::string exec_ttl_editor = "notepad";  // editors of the tables, the INI, the report
  std::string exec_ctl_editor = "notepad";  // template and the cut data (default: the
  std::string exec_mtl_editor = "notepad";  // EXEC_PROGRAM value)
  std::string exec_ini_editor = "notepad";
  std::string exec_def_editor = "notepad";
  std::string exec_mon_editor = "notepad";

  // [ExecSelf]
  std::string self_exec_option = "-X2 RAVUV!.NC";  // command line of a second copy

  // [DMFdata]
  std::string target_dmf_dir;   // folder of model files (default: the start-up folder)
  std::string current_dmf_dir;  // the current model folder, starts as target_dmf_dir
  int32_t save_level = 1;       // 1..3
  int32_t keep_line_tags = 1;   // DATA_LEVEL 2 or 4 clears it
  int32_t keep_undo = 1;        // DATA_LEVEL 3 or 4 clears it
  int32_t stl_filter = 0;
  int32_t bottom_filter = 0;    // 0 OFF, 1 ON, 2 YES
  int32_t stl_check = 0;
  int32_t value_type = 0;       // 0 REAL, 1 INT
  std::string basis_model_name;    // BASIC MODEL, else BASIC DMF, else the command line's
  std::string basis_model_path;    // resolved against target_dmf_dir
  int32_t basis_model_pending = 0; // 1: the Basis Model is loaded at start-up
  int32_t share_mode = 0;          // 1: the work grid is shared with other instances
  std::string share_name = "KORVANDMF";
  int32_t sync_display = 0;        // redraw every n blocks of a shared work; 0 off

  // [NCdata]
  std::string target_nc_dir;  // folder of NC programs (default: the start-up folder)

  // [OUTPUTdata]
  std::string target_log_dir;     // folder of korvan.log; empty: the current folder
  std::string target_length_dir;  // folder of the length report
  std::string target_verify_dir;  // folder of the verification report
  std::string verify_suffix = "txt";
  int32_t create_mode_length = 0;  // 0 NEW, 1 APPEND
  int32_t create_mode_verify = 0;  // 0 NEW, 1 APPEND
  int32_t naming_mode_length = 0;  // 0 NO, 1 FIXED, 2 AUTO
  int32_t naming_mode_verify = 1;  // 1 FIXED, 2 AUTO
  int32_t machine_type = 1;        // 1 MC, 2 LATHE (X words doubled)

  // [Optimize]
  int32_t v_value = 0;             // 0 VOLUME, 1 TORQUE
  int32_t opt_cut = 1;             // 0 NO, 1 OPTIMIZE, 2 ESCAPE
  int32_t opt_aircut = 1;          // 0 NO, 1 ESCAPE, 2 MAXOPTF, 3 other
  int32_t cut_data = 0;            // 0 NO, 1 YES, 2 other, 3 BINARY, 4 BINARY-OPEN
  int32_t cut_data_name_mode = 0;  // 0 FIXED, 1 AUTO
  std::string cut_data_suffix_txt = "TXT";
  std::string cut_data_suffix_bin = "BIN";
  int32_t opt_nc = 2;              // 0 NO, 1 YES, 2 OPEN
  int32_t opt_nc_name_mode = 0;    // 0 FIXED, 1 AUTO
  std::string opt_nc_suffix = "ONC";
  float v_approach = 0.1f;         // mm; read only: the optimised output approaches by 0
  float escape_width = 0.0f;       // mm
  float escape_height = 3.0f;      // mm
  std::string target_opt_nc_dir;
  std::string target_cut_data_dir;
  int32_t peak_filter = 1;

  // [Define], display and view
  DisplayOptions display;
  Vec3 light_vector{0.0, 0.0, 1.0};  // unit length, towards the light
  double light_azimuth = 0.0;        // degrees
  double light_elevation = 0.0;      // degrees; 0 is light from straight above
  float optimize_dots = 3.0f;        // at least 1
  int32_t display_guidance = 2;      // 0 NO, 1 YES (ask), 2 DETAIL
  int32_t target_area = 0;           // 1: the view fits target_area_box
  std::array<double, 6> target_area_box{};  // mm: x1, y1, z1, x2, y2, z2
  int32_t tool_top_color_mode = 1;   // 0 the tool's pen colour, 1 SPECIFIED (TOOL-TOP COLOR)
  ColorSet colors;                   // the active colours
  int32_t perspective = 1;
  int32_t discoloration_mode = 0;
  float discoloration_upper = 0.0f;  // mm
  float discoloration_lower = 0.0f;  // mm
  float angle_a = 315.0f;            // requested view azimuth, degrees
  float angle_b = 45.0f;             // requested view elevation, degrees
  float angle_a_initial = 315.0f;    // ANGLE-A as read, restored by a view key
  float angle_b_initial = 45.0f;
  double expand_rate = 5.0;          // zoom factor of the zoom-in key
  int32_t tool_display = 1;          // TOOL DISPLAY: draw the tool in the view
  int32_t update = 0;                // 1: refit the view when the window is resized

  // [Define], work, tools and hand tools
  std::array<float, 3> work_margin{};       // mm, X, Y, Z
  Vec3 control_point;                       // mm, the control point at start-up
  int32_t new_control_point_load = kControlPointBoxTop;  // NEW CONTROL POINTD: after a load
  int32_t new_control_point = kControlPointBoxTop;       // after a definition
  Vec3 specified_point_load{0.0, 0.0, 100.0};  // SPECIFIED POINTD, mm
  Vec3 specified_point{0.0, 0.0, 100.0};       // mm
  int32_t tool_base_point = 0;  // 0 BOTTOM, 1 BALL-CENTER, 2 F-CENTER, 3 R-HEIGHT, 4 LENGTH-TOP, 5 ARBOR-TOP
  double min_pitch = 0.001;     // mm, lower bound of an automatic pitch; 0 or less: none
  double work_pitch = 1.0;      // mm, the pitch in use
  double user_pitch = 1.0;      // mm, becomes the work pitch at the next definition
  int32_t auto_pitch = 0;       // 1: the pitch is chosen from the work box
  int32_t auto_pitch_limit = kDefaultAutoPitchPoints;  // largest NX x NY of an automatic pitch
  double move_pitch = 1.0;      // mm, the step length of the run loops
  int32_t auto_move_pitch = 0;  // 1: move pitch = factor x work pitch
  double move_pitch_factor = 1.0;
  HandToolSettings hand_tools;
  float offset_value = 5.0f;    // mm, the Offset command's distance
  int32_t max_magazine = 200;   // tools 1..MAX MAGAZINE (1..kMaxMagazineLimit)
  int32_t thin_count = 5;       // thinning keeps every n-th point, at least 2
  int32_t thin_x_edge = 1;      // 1: ADD the edge
  int32_t thin_y_edge = 1;

  // [Define], checks and runs
  CheckSettings checks;
  int32_t length_type = 1;            // 1..4
  int32_t tool_clearance_mode = kClearanceNo;
  double tool_clearance = 0.0;        // mm, with kClearanceValue
  int32_t arbor_clearance_mode = kClearanceNo;
  double arbor_clearance = 0.0;       // mm
  int32_t ignore_g00 = 0;
  int32_t stop_key = 0x11;            // virtual key that pauses a run: 0x11 CTRL, 0x20 SPACE, 0x13 PAUSE
  int32_t escape_key = 0x1B;          // virtual key that aborts a run: 0x1B ESC, 0x03 BREAK, 0x13 PAUSE
  int32_t sound = 0;                  // SOUND: play sounds
  int32_t progress_bar = 1;           // PROGRESS BAR: reading advances the progress display
  std::string progress_name;
  int32_t stripe_count = 0;           // threadnc: stripes of the cutting pool; 0 no pool
  int32_t worker_count = 0;           // stripe_count - 1, at least 0
  int32_t offset_thread_count = 0;    // threads of the Offset command; 0 none
  int32_t volume_unit = 0;            // 0 mm3, 1 m3

  // [Define], difference display and input
  DifferencePaintSettings difference;
  int32_t ime_version_old = 0;  // IME VERSION is OLD: the throttled pump drops what it takes

  // [Mouse]
  int32_t move_switch = 0;  // 1 RBUTTONDOWN, 0 RBUTTONCLICK
  int32_t wheel_zoom = 0;   // 1 REVERSE

  // [Save]
  int32_t save_display = 0;     // 1: window placement saved and used
  int32_t save_work_color = 0;  // 1: work colours written back at exit
  int32_t save_tool_color = 0;
  int32_t save_line_color = 0;
  int32_t save_background = 0;
  int32_t window_x = -1;        // pixels, the main window's normal position
  int32_t window_y = -1;
  int32_t window_height = -1;
  int32_t window_width = -1;    // WIDE
  int32_t screens = 0;          // monitors when the placement was saved
  int32_t show = 1;             // show state of the saved placement
  int32_t view_p = 0;           // 1: the command menu window is shown
  int32_t view_t = 0;           // 1: the tool window is shown

  // [Sync]
  uint8_t sync_mode = kSyncNone;
  std::string sync_share_name = "KORVANSYNC";
  uint8_t sync_total = 0;       // instances in step, 0..kMaxSyncInstances
  uint8_t sync_slot = 0;        // SYNC NO - 1, 0..kMaxSyncInstances - 1

  friend bool operator==(const IniSettings&, const IniSettings&) = default;
};
extern IniSettings ini_settings;
void reset_ini_settings();

// What the reader asks of subsystems above it or not built yet; each is
// called only when set.
struct IniReaderHooks {
  // Sets the fixed layout of the command panel fields; called before any
  // key is read.
  void (*set_command_panel_layout)() = nullptr;
  // Set only while the editor plug-in is loaded: hands it EXEC_PROGRAM and
  // EXEC_OPTION, which it may replace (it also makes the editor kind 99).
  void (*editor_plugin_program)(std::string& program) = nullptr;
  void (*editor_plugin_option)(std::string& option) = nullptr;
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
// and the progress display on. A missing file gives every default.
void read_ini_settings();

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
