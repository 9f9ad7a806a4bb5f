// The settings records of the system: where each definition table lives,
// what the controller table and its offset memory hold, and the tool table.
// Each record has one global instance and a reset that returns it to the
// state the program starts with; tests call the resets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "core/ini_settings.h"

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
  int32_t status = kTableMissingReported;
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
  int32_t code = kDialectGeneric;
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
  int32_t decimal_point = kDecimalPointNo;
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
  int32_t atc_type = kAtcDirect;                 // reset by every read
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
// Every record of core at once

// Returns every record core owns to its start-up state: the records of this
// header (the tool table without arrays), ini_settings, work_definition,
// command_line_options and staging_colors (core/ini_settings.h,
// core/settings_groups.h), os_version_info (core/os_info.h), the program log
// (closed), the sound bank (freed, not loaded), the message pump's time
// (core/services.h), the language flag (core/messages.h) and the deferred
// table check (core/table_reload.h).
//
// The hook records are left exactly as they are: they are the wiring that
// the subsystems above install at start-up, and a reset that emptied some
// of them would leave the program half wired. reset_core_hooks empties all
// of them at once.
void reset_core_state();

// Empties every hook record of core at once: controller_table_hooks,
// tool_table_hooks, machine_table_hooks, ini_reader_hooks, reload_actions,
// the shell-open hook and the log's time source (back to the system clock).
// For tests of core alone; the program wires them once at start-up.
void reset_core_hooks();
