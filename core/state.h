// The global records of core: where each definition table lives, what the
// controller table and its offset memory hold, the machine and tool tables,
// the INI settings and the records the INI file and the command line fill,
// and the small records of the services (OS, language, log, sounds, pump,
// deferred table check). Each record has one global instance and a reset;
// reset_core_state returns them all to the state the program starts with.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry_types.h"

// ---------------------------------------------------------------------------
// The run's mode and cutting state, named by every layer that looks at them
// (the interpreter, the stamps and sweeps, the run).
//
// States of `RunMode` (the run handler makes every transition):
//   0 idle -> 1..5 running (a run command) -> 0 idle (end of the run)
//   running -> suspended (the handler returns with a line pending) ->
//   running (the posted resume) or idle (abort while suspended)
enum RunMode : int32_t {
  kRunIdle = 0,
  kRunRealCutting = 1,   // every step drawn, sounds
  kRunSkipCutting = 2,   // drawn at the end of each motion
  kRunCutAndShow = 3,    // nothing drawn until the end
  kRunToolTipPath = 4,   // path display of the tool tip; nothing cut
  kRunCommandPath = 5,   // path display of the command points; nothing cut
};

// The cutting state, which is also the sound state.
//   a run starts cutting (1) -> each step: none (0, rapid), cutting (1),
//   air (2, feeding above the work) or alarm (4, the sound unchanged);
//   a tool change, a pause and the end of the run make it 0.
enum CuttingState : int32_t {
  kCuttingNone = 0,   // nothing cut, rapid: the air sound
  kCuttingActive = 1, // cutting: the cutting sound
  kCuttingAir = 2,    // feeding in the air: the air sound
  kCuttingAlarm = 4,  // an alarm condition in this step: the sound unchanged
};

// ---------------------------------------------------------------------------
// Definition-table files

// Status of a table's last read.
enum TableStatus : int32_t {
  kTableMissingReported = 0,  // missing and already reported (also: never read)
  kTableRead = 1,
  kTableMissing = -1,  // the open failed; reported by the next change check
};

struct TableFile {
  std::string path;             // resolved path of the file
  int64_t last_write_time = 0;  // ns, taken just before the file was opened
  TableStatus status = kTableMissingReported;
};

struct TableFileState {
  TableFile tool_table;
  TableFile header_arbor;  // the arbor file named in the tool table's header
  TableFile controller_table;
  TableFile machine_table;
};
extern TableFileState table_file_state;
void reset_table_file_state();

struct StartupPaths {
  std::string startup_directory;  // working directory at start-up, ends in '/'
  std::string program_path;       // the running executable
  std::string program_folder;     // its folder, ends in '/'
  std::string ini_path;           // the INI file in use
  std::string help_index_path;    // "HELP/index.htm" here or in the program folder
};
extern StartupPaths startup_paths;
void reset_startup_paths();
// Fills the start-up directory, the program path and folder and the help
// index path from the process as it is now.
void fill_startup_paths();

// ---------------------------------------------------------------------------
// Controller table

enum DialectCode : int32_t { kDialectGeneric = 0, kDialectOsp = 1, kDialectHeidenhain = 11 };

struct ControllerDialect {
  DialectCode code = kDialectGeneric;
  int32_t generic = 1;
  int32_t osp = 0;
  int32_t mazak = 0;
  int32_t siemens = 0;
  int32_t heidenhain = 0;
};

enum DecimalPointMode : int32_t {
  kDecimalPointNo = 0,
  kDecimalPointYes = 1,
  kDecimalPointOther = 2,
  kDecimalPointNormal = 3,
};

enum FeedrateMode : int32_t { kFeedDirect = 0, kFeedIndirect = 1, kFeedAuto1 = 2, kFeedAuto2 = 3 };
enum G00Mode : int32_t { kG00Line = 0, kG00Async1 = 1, kG00Async2 = 2, kG00Unknown = 9 };
enum StopOption : int32_t { kStopNone = 0, kStopNormal = 1, kStopM01 = 2, kStopSingle = 3, kStopDefine = 4 };
enum OffsetMemoryType : int32_t { kOffsetMemoryA = 1, kOffsetMemoryB = 2, kOffsetMemoryC = 3 };

inline constexpr int kMaxReplacePairs = 30;
inline constexpr int kMaxStopStrings = 20;
inline constexpr int kMaxStopStringLength = 10;
inline constexpr int kMaxWaitMCodes = 10;
inline constexpr int kMaxWaitFileNameLength = 14;
inline constexpr int kMaxControllerNameLength = 255;

struct ReplacePair {
  std::string from;  // search text, never empty
  std::string to;    // replacement text, may be empty (a deletion)
};

struct WaitMCode {
  int32_t m_code = 0;
  std::string file_name = "waitfile";  // handshake file, at most 14 characters
};

struct ControllerSettings {
  // name (kept across reads)
  std::string name;
  std::array<int32_t, 3> name_text_color{255, 0, 0};
  std::array<int32_t, 3> name_back_color{255, 255, 0};
  // units
  int32_t unit = 1000;                 // UNIT: least increments per mm (100, 1000, 10000)
  double min_motion_length = 0.0005;   // mm, half the least increment
  int32_t unit_scale = 1000;           // UNIT(SCALE)
  int32_t unit_deg = 1000;             // UNIT(DEG)
  DecimalPointMode decimal_point = kDecimalPointNo;
  ControllerDialect dialect;
  int32_t pre_read = 0;                // PRE READ line count
  // compensation
  int32_t only_g40 = 1;                // 1 OFFSET, 2 RESET
  int32_t check_over_offset = 0;
  int32_t check_reverse_arc = 0;
  int32_t check_radius_offset_stop = 0;
  int32_t check_radius_offset_list = 0;  // 0, 1 LIST, 2 OPEN
  int32_t check_radius_offset_penki = 0;
  int32_t check_radius_offset_on = 0;    // any of the three above
  float smooth_angle = 2.0f;             // degrees (kept across reads)
  int32_t concave_arc_feed = 1;          // 0 after KEEP
  int32_t initial_plane = 17;            // 17, 18 or 19
  // cycles
  int32_t return_level = 1;              // 1 INITIAL/G98, 0 R/G99
  float g73_d = 1.0f;                    // kept across reads
  float g83_d = 1.0f;                    // kept across reads
  std::array<double, 20> cycle_clearance{};  // mm, per cycle code 70..89
  int32_t cycle_l0_ignore = 0;
  int32_t cycle_k0_ignore = 0;
  // checks
  int32_t check_f0 = 0;
  float r_tolerance = 1000000.0f;        // mm (kept across reads)
  int32_t code_check = 0;
  std::string check_char;                // allowed characters of CODE CHECK
  int32_t feedrate = kFeedDirect;
  // G-code modes
  int32_t g92_mode = 0;                  // 0 NORMAL, 1 MOVE
  int32_t g49_mode = 0;                  // 0 NORMAL, 1 KEEP
  int32_t g00_mode = kG00Line;
  int32_t g00_path = 0;                  // 1 after LINE
  // scaling and rotation
  std::array<int32_t, 3> scale_effect{1, 1, 1};
  std::array<double, 3> scale{1.0, 1.0, 1.0};
  double rotation_angle = 0.0;           // degrees
  // axes
  std::array<char, 3> axis_letter{'X', 'Y', 'Z'};    // program letter per machine slot
  std::array<char, 3> centre_letter{'I', 'J', 'K'};  // arc-centre letter per slot
  std::array<char, 3> char_letter{'X', 'Y', 'Z'};    // CHAR letter of X, Y, Z
  std::array<int32_t, 3> axis_sign{0, 0, 0};         // sign flag of X-CODE, Y-CODE, Z-CODE
  std::array<std::string, 3> panel_label{"\tX", "\tY", "\tZ"};
  // derived plane codes
  std::array<int32_t, 3> plane_code{17, 18, 19};  // planes of slots (0,1), (2,0), (1,2)
  std::array<int32_t, 3> xy_axes{0, 1, 2};        // axis triple of the program's X-Y plane
  // stops
  std::array<uint8_t, 10> block_skip{};  // switches 0..9; 0 is the any-level flag
  std::vector<std::string> stop_strings;
  int32_t stop_option = kStopNone;
  std::vector<WaitMCode> wait_m_codes;
  std::vector<ReplacePair> replace_pairs;
  char eor = ' ';                        // blank: none
  int32_t d_code_auto = 0;
  int32_t h_code_auto = 0;
  int32_t offset_memory_type = kOffsetMemoryC;
  int32_t run_type_memory = 0;
  int32_t rigid_tap = 0;
};
extern ControllerSettings controller_settings;
// Program-start state: every field including the kept ones.
void reset_controller_settings();

inline constexpr int kOffsetEntries = 1000;   // D, H and F: 0..999
inline constexpr int kWorkOffsetEntries = 201;  // 0 EXOFS, 1..6 G54..G59, up to WK200

struct RefPoint {
  float x = 0, y = 0, z = 0;
  int32_t defined = 0;
};

struct OffsetMemory {
  std::array<float, kOffsetEntries> radius{};       // D, mm
  std::array<float, kOffsetEntries> radius_wear{};
  std::array<float, kOffsetEntries> length{};       // H, mm
  std::array<float, kOffsetEntries> length_wear{};
  std::array<float, kOffsetEntries> feed{};         // F, per minute; kept across reads
  std::array<Vec3, kWorkOffsetEntries> work{};
  std::array<Vec3, kWorkOffsetEntries> work_shift{};  // local shifts of the interpreter
  std::array<RefPoint, 4> ref_point{};              // REF-PT1..4; coordinates kept
  int32_t type = kOffsetMemoryC;
  int32_t selected_work = 1;                        // 1 (G54); 0 for the OSP dialect
  Vec3 active_origin;
};
extern OffsetMemory offset_memory;
void reset_offset_memory();

// ---------------------------------------------------------------------------
// Machine table

enum AtcType : int32_t { kAtcDirect = 1, kAtcWait = 2, kAtcWait2 = 3 };

inline constexpr int kMaxAttachments = 10;      // listed attachments, numbers 0..10
inline constexpr int kMaxAttachmentSteps = 5;
inline constexpr int kMaxMachineNameLength = 259;

struct AttachmentRecord {
  int32_t defined = 0;
  int32_t kind = 0;                              // 0 SQUARE
  int32_t steps = 0;                             // at most 5
  std::array<float, kMaxAttachmentSteps> width{};   // mm, full width of the square step
  std::array<float, kMaxAttachmentSteps> height{};  // mm
};

struct MachineSettings {
  std::string name;                              // kept across reads
  AtcType atc_type = kAtcDirect;                // reset by every read
  int32_t t_split = 0;                           // 4 when a T part follows DIRECT; reset by every read
  int32_t t_split_value = 0;                     // digits of the T word that give the H number
  float tool_change_time = 1.0f;                 // seconds
  std::array<float, 3> rapid{10000.0f, 10000.0f, 10000.0f};          // mm/min per axis
  std::array<float, 3> rapid_acceleration{0.1f, 0.1f, 0.1f};
  std::array<float, 3> max_feed{10000.0f, 10000.0f, 10000.0f};       // mm/min per axis
  std::array<float, 3> acceleration{0.3f, 0.3f, 0.3f};
  int32_t attachment_count = 0;                  // reset by every read
  std::array<int32_t, kMaxAttachments + 1> attachment_list{};  // positions 1..10
  std::array<AttachmentRecord, kMaxAttachments + 1> attachments{};  // by number 0..10
  int32_t initial_attachment = 0;                // reset by every read
};
extern MachineSettings machine_settings;
void reset_machine_settings();

// ---------------------------------------------------------------------------
// Tool table

enum CutterKind : int32_t {
  kCutterOther = 0,  // general cutter and drill
  kCutterBall = 1,
  kCutterFlat = 2,
  kCutterBull = 3,
  kCutterTaperBall = 4,
  kCutterVertical = 5,
  kCutterOval = 6,
  kCutterTSlot = 7,
  kCutterRadiusMill = 9,
  kCutterKegaki = 99,
};

struct CutterRecord {
  int32_t defined = 0;          // 1 when a MAGAZINE line named the tool
  int32_t kind = kCutterOther;
  float diameter = 0;           // D, mm
  float corner_radius = 0;      // R, mm
  float reserved = 0;
  float e_width = 0;            // mm, radial position of the corner-arc centre
  float f_height = 0;           // mm, height of the corner-arc centre above the tip
  float bottom_angle = 0;       // A1, degrees
  float bottom_cone_start = 0;  // mm, diameter where the bottom starts rising at A1
  float side_angle = 0;         // A2, degrees
  float upper_diameter = 0;     // mm
  float chip_width = 0;         // mm, VERTICAL only
  float t_slot_1 = 0;
  float t_slot_2 = 0;
  float effective_length = 0;   // h, mm, usable blade length
  std::optional<std::string> name;
};

enum LengthLevel : int32_t { kLengthNone = 0, kLength1 = 1, kLength2 = 2, kLength3 = 3 };

struct ToolLenRecord {
  int32_t level = kLengthNone;
  float overhang = 0;        // mm, protrusion of the tool from the holder
  float neck_length = 0;     // mm
  float taper_length = 0;    // mm
  float a_angle = 0;         // degrees
  float b_angle = 0;         // degrees
  float shank_diameter = 0;  // mm
};

inline constexpr int kMaxArborSteps = 10;

enum ArborKind : int32_t { kArbor = 0, kArbor2 = 1, kArbor3 = 2 };

struct ArborRecord {
  int32_t defined = 0;
  int32_t kind = kArbor;
  int32_t steps = 0;                       // at most 10
  std::array<float, 11> diameter{};        // mm
  std::array<float, 10> height{};          // mm
  std::array<int32_t, 10> step_mode{};     // ARBOR3: 0 straight, else tapered to the next
};

struct OptFeedRecord {
  std::array<int32_t, 4> on{};                        // per cut class 0 mixed, 1 V, 2 U, 3 D
  std::array<int32_t, 4> pair_count{};
  std::array<std::array<float, 20>, 4> feed{};        // base feed, then one per pair
  std::array<std::array<float, 19>, 4> threshold{};   // removal threshold per pair
};

enum LimitKind : int32_t { kLimitNone = 0, kLimit = 1, kLimitS = 2, kLimitP = 11, kLimitSP = 12 };

struct LimitRecord {
  int32_t kind = kLimitNone;
  std::array<float, 4> limit{};  // per cut class; 0 or less is off
};

struct ToolTable {
  // Parallel arrays of MAX MAGAZINE + 1 entries; entry 0 is the temporary
  // tool of plug-in tool definitions.
  std::vector<uint8_t> used;
  std::vector<CutterRecord> cutter;
  std::vector<ToolLenRecord> length;
  std::vector<ArborRecord> arbor;
  std::vector<OptFeedRecord> opt_feed;
  std::vector<LimitRecord> limit;
  std::vector<float> shift;  // mm
  std::vector<int32_t> pen;  // 0..7
  ArborRecord header_arbor;  // copied into every tool named after it
  // The arbor files a tool named that did not open at the last read (the
  // header's is in table_file_state.header_arbor).
  std::vector<std::string> missing_arbor_files;
  std::size_t missing_arbor_reported = 0;  // how many of them the window has named
  int32_t initial_tool = 1;
  int32_t current_tool = 1;
  int32_t largest_tool = 11;
};
extern ToolTable tool_table;
// Sizes the arrays for MAX MAGAZINE + 1 tools (at least tool 0 and 1).
void alloc_tool_arrays();
void free_tool_arrays();
// Empties the record (no arrays).
void reset_tool_table();
// Number of tool entries, tool 0 included.
int tool_count();

// ---------------------------------------------------------------------------
// INI settings and the records the INI file fills

// A colour as Windows keeps it: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
constexpr ColorRef make_color(int red, int green, int blue) {
  return static_cast<ColorRef>(red & 0xFF) | (static_cast<ColorRef>(green & 0xFF) << 8) |
         (static_cast<ColorRef>(blue & 0xFF) << 16);
}
constexpr int color_red(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int color_green(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int color_blue(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

// The check levels a run applies to each stamp.
struct CheckSettings {
  int32_t interference = 1;  // rapid check: 0 off, 1 end the run, 2 pause
  int32_t arbor_check = 3;   // 0 NO, 1 OUTPUT, 2 CUT, 3 YES (end the run), 4 STOP (pause)
  int32_t height_check = 0;  // blade length: 0 NO, 1 OUTPUT, 2 end the run, 3 STOP (pause)
  int32_t chip_check = 0;    // chip width: 0 NO, 1 OUTPUT, 2 end the run, 3 STOP (pause)
  int32_t spindle_check = 0; // 0 off, 1 end the run, 2 pause
  double spindle_min = 0.0;  // rev/min; min and max both 0: no speed range
  double spindle_max = 0.0;  // rev/min
  double rapid_feedrate = 999999999.0;  // mm/min: a feed at or above it counts as rapid
  int32_t any_pause = 0;     // 1 when some check above is set to pause a run
  friend bool operator==(const CheckSettings&, const CheckSettings&) = default;
};

// The display switches of the view and the run loops. SOUND, TOOL DISPLAY
// and PROGRESS BAR are kept in IniSettings itself (sound, tool_display,
// progress_bar).
struct DisplayOptions {
  int32_t optimize_drawing = 2;       // display step: 2 YES (thinned), 1 NO_OLD, 0 NO
  int32_t optimize_drawing_kept = 2;  // the main window's copy, restored by its commands
  int32_t mesh_mode = 0;              // 1: the work drawn as a mesh
  int32_t color_mode = 0;             // 0 by tool pen, 1 by cut direction
  int32_t construction_point = 0;     // 1: path construction points drawn
  int32_t boundary_box = 1;           // 1: boundary box drawn during view drags
  int32_t basic_axis = 1;             // 1: axes and start mark drawn
  int32_t path_start = 0;             // 1: path drawn while cutting
  int32_t path_result = 1;            // 1: path drawn with the result
  int32_t difference_mode = 0;        // difference lines: 0 on demand, 1 with every full drawing
  friend bool operator==(const DisplayOptions&, const DisplayOptions&) = default;
};

// Difference paint against the Basis Model.
struct DifferencePaintSettings {
  int32_t area = 1;             // 1 PLUS (work above the model), -1 MINUS
  double margin = 0.01;         // mm: deviations up to this are not marked
  int32_t direction = 0;        // 0 HEIGHT (vertical), 1 NORMAL (along the surface normal)
  int32_t pen_mode = 0;         // 0 the paint mark (Penki), 1 a pen colour
  int32_t pen = 1;              // 1..7, the pen of pen mode
  int32_t unmark_others = 1;    // 1: points found not different lose their mark or pen
  double spread_radius = 0.0;   // mm, DIFFERENCE OFFSET
  friend bool operator==(const DifferencePaintSettings&, const DifferencePaintSettings&) = default;
};

// The hand tools of the mouse strokes; lengths in mm.
struct HandToolSettings {
  float welding_height = 0.5f;  // a weld raises by this
  float welding_width = 5.0f;   // weld disc diameter
  int32_t welding_pen = 0;      // pen of welded points, 0..7 (0: none)
  float grinder_depth = 1.0f;   // the grinder lowers by this
  float grinder_width = 3.0f;   // grinder square width
  int32_t grinder_pen = 0;      // 0..7
  float paper_depth = 0.1f;     // the paper lowers by this
  float paper_width = 1.0f;     // paper square width
  int32_t paper_pen = 0;        // 0..7
  float brush_width = 1.0f;     // paint square width
  float hera_width = 1.0f;      // peel (spatula) square width
  float grinder_level = 999999.0f;  // kGrinderLevelUnset between strokes
  friend bool operator==(const HandToolSettings&, const HandToolSettings&) = default;
};
inline constexpr float kGrinderLevelUnset = 999999.0f;

// The 24 display colours. The active set (IniSettings::colors) is drawn
// with; the staging set is filled by the colour dialog and colour files.
struct ColorSet {
  ColorRef work = make_color(127, 127, 255);
  std::array<ColorRef, 7> pen{make_color(0, 255, 0),     make_color(255, 255, 0),
                              make_color(192, 192, 192), make_color(191, 191, 0),
                              make_color(191, 0, 191),   make_color(0, 191, 191),
                              make_color(255, 0, 127)};  // pens 1..7 at 0..6
  ColorRef up_cut = make_color(106, 181, 181);
  ColorRef down_cut = make_color(0, 127, 255);
  ColorRef vertical_cut = make_color(127, 0, 255);
  ColorRef penki = make_color(255, 127, 0);  // the paint mark
  ColorRef tool_top = make_color(255, 0, 128);
  ColorRef tool_side = make_color(128, 128, 192);
  ColorRef arbor = make_color(0, 128, 0);
  ColorRef attachment = make_color(0, 128, 128);
  ColorRef top_path = make_color(255, 0, 0);
  ColorRef control_path = make_color(255, 128, 0);
  ColorRef cut_path = make_color(255, 0, 255);
  ColorRef construction = make_color(255, 255, 0);
  ColorRef plus = make_color(255, 255, 0);
  ColorRef minus = make_color(255, 0, 0);
  ColorRef background = make_color(255, 255, 255);
  ColorRef work2 = make_color(255, 128, 255);  // second work colour
  friend bool operator==(const ColorSet&, const ColorSet&) = default;
};
extern ColorSet staging_colors;
void reset_staging_colors();

enum ControlPointChoice : int32_t { kControlPointBoxTop = 0, kControlPointCurrent = 1, kControlPointSpecify = 2 };
enum ClearanceMode : int32_t { kClearanceNo = 0, kClearanceYes = 1, kClearanceValue = 2 };
enum SyncMode : uint8_t { kSyncNone = 0, kSyncSync = 1, kSyncMapFile = 2 };

// The automatic pitch's default limit on NX x NY.
inline constexpr int32_t kDefaultAutoPitchPoints = 20000;

// Every key of korvan.ini with its default (core/ini_settings.h reads and
// writes them). A default-constructed IniSettings holds what a missing file
// gives, apart from the values that depend on the process (the start-up
// folder, the processor count).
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
  std::string exec_remote;               // the command telling the running editor a line
                                         // (program, then the template); empty: known by name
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
  ClearanceMode tool_clearance_mode = kClearanceNo;
  double tool_clearance = 0.0;        // mm, with kClearanceValue
  ClearanceMode arbor_clearance_mode = kClearanceNo;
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
  SyncMode sync_mode = kSyncNone;
  std::string sync_share_name = "KORVANSYNC";
  int32_t sync_total = 0;       // instances in step as read; 1..kMaxSyncInstances take part
  int32_t sync_number = 0;      // SYNC NO as read
  int32_t sync_slot = 0;        // SYNC NO - 1, or 0 when SYNC NO is below 1; must be below the total
  int32_t sync_timeout = 0;     // s, SYNC TIMEOUT: the longest barrier wait; 0 none (300 in batch mode)

  friend bool operator==(const IniSettings&, const IniSettings&) = default;
};
extern IniSettings ini_settings;
void reset_ini_settings();

// One axis of the definition around the work origin.
enum WorkSide : int32_t { kSideLow = -1, kSideCentre = 0, kSideHigh = 1 };
struct WorkAxisDefinition {
  int32_t side = kSideLow;   // -1 LEFT/FRONT/BOTTOM, 1 RIGHT/BACK/TOP, 0 centre
  double size = 0.0;         // mm
  double first_margin = 0.0;   // mm, at the left, front or bottom end
  double second_margin = 0.0;  // mm, at the right, back or top end
  friend bool operator==(const WorkAxisDefinition&, const WorkAxisDefinition&) = default;
};

// How the next work is defined: a box from two corners and, per axis, the
// definition around the work origin.
struct WorkDefinition {
  Vec3 min_corner{0.0, 0.0, 0.0};      // mm
  Vec3 max_corner{100.0, 100.0, 30.0}; // mm
  std::array<WorkAxisDefinition, 3> axis{WorkAxisDefinition{kSideLow, 100.0, 0.0, 0.0},
                                         WorkAxisDefinition{kSideLow, 200.0, 0.0, 0.0},
                                         WorkAxisDefinition{kSideLow, 50.0, 0.0, 0.0}};
  friend bool operator==(const WorkDefinition&, const WorkDefinition&) = default;
};
extern WorkDefinition work_definition;
void reset_work_definition();

// What the command line gave; it is parsed before the INI is read. Values
// the command line gives for keys the INI reader then skips (work box,
// control point, pitches, offset value, difference paint, window placement,
// spindle range) are stored by the parser straight into their records; the
// reader leaves those fields as it finds them. Table names and the Basis
// Model are taken from here.
struct CommandLineOptions {
  std::string ini_file_name = "korvan.ini";  // a name with '/' or '\' is a path as given
  int32_t ini_given = 0;
  std::string color_file_path;               // colour file to apply at start-up
  int32_t color_file_given = 0;
  std::string tool_table_path;
  int32_t tool_table_given = 0;
  int32_t tool_number = 0;                   // tool to start with, after the tool table; 0 none
  std::string controller_table_path;
  int32_t controller_table_given = 0;
  std::string machine_table_path;
  int32_t machine_table_given = 0;
  int32_t work_box_given = 0;                // INITIAL SIZE and INITIAL SIZE2 skipped
  std::string basis_model_name;              // non-empty: BASIC MODEL and BASIC DMF skipped
  int32_t start_point_given = 0;             // CONTROL POINT skipped
  int32_t pitches_given = 0;                 // PITCH(WORK) and PITCH(MOVE) skipped
  int32_t offset_kind = 0;                   // batch offset requested: OFFSET VALUE skipped
  int32_t difference_paint = 0;              // batch difference paint: DIFFERENCE AREA..OFFSET skipped
  int32_t placement_given = 0;               // [Save] X, Y, HEIGHT, WIDE, SCREENS skipped
  int32_t spindle_range_given = 0;           // the SPINDLE CHECK range is kept
  int32_t batch = 0;                         // batch mode: nothing is shown
  std::string nc_path;                       // the NC program given; empty: none
  std::string nc_missing;                    // the NC item given that did not open, as written
  int32_t nc_given = 0;
  // The run the command line asks for: -1 none, 0 to 7 (5 to 7 unattended).
  // The first run after start-up clears it, so only that run is unattended.
  int32_t run_level = -1;
  int32_t no_open_check_result = 0;          // the check result file is not opened at the run's end
  int32_t no_open_limit_files = 0;           // nor the limit-point and second interference files
  int32_t error_exit_code = 0;               // an aborted or failed run sets exit_code
  int32_t exit_code = 0;                     // the process exit code: 0, or -1 after a failed unattended run
  // The model to load (the command-line model), the work box and the model
  // merged by a batch merge.
  std::string model_path;
  int32_t model_given = 0;
  std::string merge_model_name;
  // The model loaded flipped in X (1) or Y (2), with the keep flags of the
  // paint, the pen colour and the cut direction.
  int32_t reverse_load = 0;
  int32_t reverse_axis = 0;
  std::array<int32_t, 3> reverse_keep{};
  // The model loaded swung about X (0), Y (1) or Z (2): the two centre
  // coordinates of the other axes, the angle in degrees with its sine and
  // cosine.
  int32_t swing = 0;
  int32_t swing_axis = 0;
  double swing_centre_a = 0.0, swing_centre_b = 0.0;
  double swing_angle = 90.0, swing_sine = 1.0, swing_cosine = 0.0;
  // The output model: its path and kind (CommandLineOutputKind).
  std::string output_model_path;
  int32_t output_kind = 0;
  int32_t processor_number = -1;             // the main thread's processor; -1 none
  int32_t fast_run = 0;                      // "f" after the run level
  int32_t simulation_plugin = 0;             // 1..3 after the run level, 0 none
  // The verification report: 0 none, 1 opened with the desktop, 5 written
  // only, 6 as 5 in batch mode; report_after_run: after the run ("-Va").
  int32_t report_mode = 0;
  int32_t report_after_run = 0;
  // The batch operations (0: not requested; offset_kind and
  // difference_paint above are two of them).
  int32_t merge_priority = 0;                // 1 the higher wins, -1 the lower
  int32_t move_mode = 0;                     // 1 by a distance, 2 to a point
  Vec3 move_values{0.0, 0.0, 0.0};           // mm, dX dY dZ
  int32_t rotate_mode = 0;                   // 1..5
  int32_t paint_kind = 0;                    // 1 paint all, 2 peel all
  int32_t strip_pen = 0;                     // 1..7, 8 every pen
  int32_t modifier_slot = 0;                 // the modifier plug-in's menu slot, 1..3
  // What the parser could not take, each named once (an option with bad,
  // missing or extra numbers, an unknown letter, characters left over);
  // bad_values counts the options ignored for their numbers.
  std::vector<std::string> problems;
  int32_t bad_values = 0;
};

// The output model's kinds.
enum CommandLineOutputKind : int32_t {
  kOutputNone = 0,
  kOutputDmf = 1,
  kOutputStlText = 2,
  kOutputStlBinary = 3,
  kOutputStlBinaryBig = 4,
  kOutputVrmlFaces = 5,
  kOutputVrmlGrid = 6,
  kOutputSaverPlugin1 = 7,  // 7..9: saver plug-in 1..3
};
extern CommandLineOptions command_line_options;
void reset_command_line_options();

// ---------------------------------------------------------------------------
// The operating system

struct OsVersionInfo {
  int32_t version_code = 0;   // 0 on Linux: none of the Windows families
  int32_t build_number = 0;
  int32_t wow64 = 0;
  std::string os_name;        // kernel name and release, e.g. "Linux 6.1.0"
  std::string service_pack;   // five blanks when there is none
  int32_t update_suffix_level = 0;
};
extern OsVersionInfo os_version_info;
void reset_os_version_info();

// ---------------------------------------------------------------------------
// Language of the texts

// 1 when the English texts are in use.
extern int english_messages;
// Back to the Japanese texts (0), as at start-up before the message file is seen.
void reset_english_messages();

// ---------------------------------------------------------------------------
// Program log

// The log stream, opened for appending around each entry or group of
// entries and closed after.
struct ProgramLog {
  std::FILE* stream = nullptr;  // nullptr while closed
  int refusal_said = 0;         // the refused log was said on standard error
};
extern ProgramLog program_log;
// Closes the log when it is open.
void reset_program_log();

// Every file the program completed, absolute paths in the order first
// written (a failed write notes nothing): what a batch job says it wrote.
struct WrittenFiles {
  std::vector<std::string> paths;
  int64_t notes = 0;  // every completed output but the log, a file written again included
};
extern WrittenFiles written_files;
void reset_written_files();

// ---------------------------------------------------------------------------
// Sound bank

// The sounds in the bank's order.
enum SoundId : int {
  kSoundAircut1 = 0,
  kSoundCutting1,
  kSoundGrinder1,
  kSoundGrinder2,
  kSoundGrindoff,
  kSoundHake,
  kSoundHera1,
  kSoundHera2,
  kSoundHeraoku,
  kSoundKanoku,
  kSoundPaper,
  kSoundPaperoku,
  kSoundPi,
  kSoundPokin,
  kSoundToolchg,
  kSoundPress,
  kSoundTouch,
  kSoundWelding,
  kSoundWeldoku,
  kSoundWorkset,
  kSoundCount,  // 20
};

struct SoundBank {
  std::array<std::vector<uint8_t>, kSoundCount> image;  // whole WAV files; empty: missing
  int32_t loaded = 0;                                   // 1 once load_sound_files has run
};
extern SoundBank sound_bank;
// Frees the bank (free_sound_files, which stops a loaded bank's sound) and
// marks it not loaded.
void reset_sound_bank();

// ---------------------------------------------------------------------------
// Message pump of long operations

struct MessagePumpState {
  int64_t last_call_ms = 0;  // ui_now_ms() of the last call that looked at the queue
};
extern MessagePumpState message_pump_state;
void reset_message_pump();

// ---------------------------------------------------------------------------
// Deferred table check

struct TableReloadState {
  int32_t check_pending = 0;  // 1: a check was asked for during a run and waits for its end
};
extern TableReloadState table_reload_state;
void reset_table_reload_state();

// ---------------------------------------------------------------------------
// Every record of core at once

// Returns every record of this header to its start-up state: the tool table
// without arrays, the program log closed, the sound bank freed and not
// loaded, every other record as default-constructed.
//
// The hook records are left exactly as they are: they are the wiring that
// the subsystems above install at start-up, and a reset that emptied some
// of them would leave the program half wired. reset_core_hooks empties all
// of them at once.
void reset_core_state();

// Empties every hook record of core at once: controller_table_hooks,
// tool_table_hooks, machine_table_hooks, ini_reader_hooks, table_reload_hooks,
// the shell-open hook and the log's time source (back to the system clock).
// For tests of core alone; the program wires them once at start-up.
void reset_core_hooks();
