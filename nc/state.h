// The interpreter's records, every one of them: the NC text source with its
// sub-program nesting and in-memory program, the modal state, the current
// block, the next-block queues, and the hook records through which the
// interpreter asks the layers above it (filled at start-up by ui/).
// reset_nc_state returns all of them to program start.
//
// Invariants:
//  - No line in nc_reader.line or the in-memory text is longer than
//    kMaxNcLineBytes before its added newline.
//  - `nc_reader.level` is 0 (main program) to kMaxNcNesting; slots 1..level
//    of `nc_reader.levels` describe open calls, the others are empty.
//  - The in-memory program text is a sequence of zero-terminated lines
//    followed by one more zero; every index entry points at an O line in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "core/state.h"

// Errors of a run found by the interpreter.
enum NcErrorCode : int32_t {
  kNcNoError = 0,
  kNcArcRadiusMismatch = 1,  // start and end radius differ by R-TOLERANCE or more
  kNcZeroFeed = 2,           // cutting move without feed
  kNcNoStartLine = 3,        // end of data without the start line (EOR)
  kNcCharNotAllowed = 4,
  kNcSecondDecimalPoint = 5,
  kNcOffsetArcReverses = 6,
  kNcOverOffset = 7,
  kNcBadPeckDepth = 8,       // a peck cycle with Q of 0 or less would never reach the bottom
  kNcLineTooLong = 9,        // the REPLACE pairs would make a line longer than kMaxNcLineBytes
  kNcLookaheadFull = 10,     // compensation with PRE READ held more lines than the PRE READ count
  kNcNurbsTooLarge = 11,     // a NURBS curve over kMaxNurbsPoints points or kMaxNurbsKnots knots
  kNcNurbsBadOrder = 12,     // a NURBS order P outside 1..kMaxNurbsOrder
  kNcNurbsBadKnots = 13,     // knots decrease, or one repeats more often than the order
  kNcNurbsBadWeight = 14,    // a weight of 0 or less (or not a number)
  kNcBadNumber = 15,         // a word's number longer than its value text takes whole, not
                             // finite (inf, nan, beyond the double range), or an integer beyond int32
  kNcToolNotDefined = 16,    // a change to, or a cut with, a tool the tool table does not define
};
const char* nc_error_name(int code);

enum ProgramEndState : int32_t {
  kProgramRunning = 0,
  kProgramEndPending = 1,  // end reached with expanded motions still to emit
  kProgramFinished = 2,
};

// Results of read_next_nc_line. End of data and a syntax error are told
// apart so that a caller never takes a broken line for the program's end.
enum NcLineResult : int {
  kNcLineReady = 1,     // the line buffer holds the next line to interpret
  kNcLineNone = 0,      // no line this call (a sub-program file ended); call again
  kNcLineEnd = -1,      // end of the data; program_end_state is set
  kNcLineSyntaxError = -2,  // CODE CHECK failed (nc_error_code 4 or 5), or the
                            // line grew too long by the REPLACE pairs (9)
};

inline constexpr int kMaxNcNesting = 4;        // calls nest at most four deep
inline constexpr int kMaxSubprogramName = 31;  // characters of a level's name
inline constexpr int kMaxSubprograms = 1000;   // indexed in-memory sub-programs
inline constexpr int kMaxReplaceMatches = 30;  // REPLACE matches per line
inline constexpr int kMaxWordValueText = 79;   // characters of a word's value text
// Bytes of one NC line, its line end included: a longer physical line is
// read as several lines, and the REPLACE pairs may not grow a line past it.
inline constexpr int kMaxNcLineBytes = 255;

// Bytes of an NC file read ahead of the lines delivered from it. The file
// is read in large blocks and its lines are cut from here, so a line never
// depends on where a block ended; the bytes belong to `source` alone, and
// whoever opens or closes that stream empties the record.
inline constexpr std::size_t kNcFileBlockBytes = 65536;
struct NcFileBlock {
  std::FILE* source = nullptr;  // the stream the bytes came from
  std::string bytes;            // the latest block read
  std::size_t next = 0;         // first byte of `bytes` not yet delivered
};

// One open sub-program call.
struct NcLevel {
  std::FILE* stream = nullptr;  // the sub-program file, or null when in memory
  NcFileBlock block;            // read ahead from `stream`
  int32_t in_memory = 0;
  int32_t entry = 0;            // index entry of an in-memory sub-program
  int64_t read_position = 0;    // bytes from the entry's start
  int32_t line_count = 0;       // lines read at this level
  std::string name;             // "O%04d", "O%d" or a file name, at most 31 characters
};

struct SubprogramEntry {
  int32_t o_number = 0;
  int64_t offset = 0;         // byte offset of the O line in the program text
  int32_t line_number = 0;    // line number of the O line minus 1
};

struct SubprogramIndex {
  int32_t allocated = 0;      // the controller table asked for RUN TYPE MEMORY
  std::vector<SubprogramEntry> entries;  // at most kMaxSubprograms
};
extern SubprogramIndex subprogram_index;

struct NcReader {
  std::string path;           // the NC file
  std::string folder;         // its folder with a trailing '/', for sub-program files
  std::FILE* main_stream = nullptr;
  NcFileBlock main_block;     // read ahead from main_stream
  std::string line;           // the current line, ending in one '\n' when delivered
  int32_t line_held = 0;      // the next read delivers `line` again
  int32_t level = 0;
  std::array<NcLevel, kMaxNcNesting + 1> levels;  // slot 0 unused
  int32_t memory_line_number = 0;  // line inside the in-memory sub-program being read
  int32_t call_base_line = 0;      // lines counted where the latest call started
  int32_t line_to_show = 0;        // line shown after a return
  // In-memory program (RUN TYPE MEMORY)
  std::string program_text;
  std::string loaded_path;    // the cache key: path, size and time of the loaded file
  int64_t loaded_size = -1;
  int64_t loaded_time = 0;
  int64_t main_size = 0;      // bytes of the lines before the first M30/M02, before replacements
  // Offsets in program_text, ascending, of the lines kept as read because
  // the REPLACE pairs would have made them too long: reading one is an error.
  std::vector<int64_t> overlong_lines;
  // Where CODE CHECK failed, or the letter of a word whose number is bad
  int32_t error_column = 0;   // 1-based
  char error_char = 0;
  // A reader plug-in serves the program (the plug-in host selects it): lines
  // come from nc_reader_hooks.read_path_plugin instead of the file.
  int32_t plugin_reader = 0;
};
extern NcReader nc_reader;

// Motion types of a block.
enum MotionType : int32_t {
  kMotionRapid = 0,
  kMotionLine = 1,
  kMotionArcCw = 2,
  kMotionArcCcw = 3,
  kMotionNurbs = 132,
};

// The NURBS curve of the current block. Points are in program coordinates
// after the sign, incremental and scaling rules of the axis words, until
// transform_point_list turns them into finished coordinates.
inline constexpr int kMaxNurbsPoints = 1000;
inline constexpr int kMaxNurbsOrder = 10;
inline constexpr int kMaxNurbsKnots = kMaxNurbsPoints + kMaxNurbsOrder;

struct NurbsPointList {
  int32_t order = 4;                // k, P on the block's first line
  int32_t point_count = 0;          // control points
  int32_t knot_count_needed = 0;    // point_count + order
  int32_t knot_count = 0;           // knots read: the curve uses these
  std::vector<double> x, y, z;      // mm, kMaxNurbsPoints each when allocated
  std::vector<double> weight;       // above 0
  std::vector<double> knots;        // non-decreasing, kMaxNurbsKnots when allocated
  int32_t allocated = 0;
  char knot_letter = 'K';           // 'K' for G06.2, 'Q' for G132
};
extern NurbsPointList nurbs_point_list;

// The current block.
struct MotionBlock {
  int32_t line_number = 0;          // main-file lines read
  int32_t segment_line_number = 0;  // the number that tags cut points
  int32_t motion_type = kMotionRapid;
  Vec3 start;                       // made by block finishing
  Vec3 end;
  Vec3 target;                      // programmed end point after scaling, program coordinates
  Vec3 previous_target;             // the target of the block before
  Vec3 centre;                      // arc centre as programmed
  Vec3 finished_centre;             // after rotation and mirror
  Vec3 start_unit;                  // unit vector centre -> start, in plane
  Vec3 end_unit;                    // unit vector centre -> end, in plane
  double start_radius = 0;          // mm
  double end_radius = 0;            // mm
  double sweep = 0;                 // radians, 2 pi for a full circle
  double arc_length = 0;            // mm
  Vec3 arc_normal;                  // unit vector along the plane's normal axis
  double helix_rise = 0;            // mm, target - previous target on the normal axis
  double feed = 0;                  // mm per minute
  int32_t moved = 0;                // the block commands a change of position
  int32_t nothing_to_execute = 0;   // the line produced no motion
  int32_t from_queue = 0;           // taken from the look-ahead queue
  int32_t arc_seen = 0;             // an arc was produced
  Vec3 second_rotation;             // arc normal x start unit vector, after rotation
};
extern MotionBlock motion_block;

inline constexpr int kMaxRotationLevels = 2;

struct RotationLevel {
  Vec3 centre;
  double angle = 0;                 // degrees
  double sine = 0;
  double cosine = 1;
  std::array<int32_t, 3> axes{0, 1, 2};
  int32_t axis_3d = 0;              // 0 plane rotation; 1, 2, 3 about internal axis 0, 1, 2
};

enum RotationState : int32_t { kRotationOff = 0, kRotationSetting = 1, kRotationOn = 2, kRotationCancelled = 3 };
enum ReferenceReturnKind : int32_t { kRefNone = 0, kRefG28G30 = 1, kRefG29 = 2, kRefG27 = 3 };
enum ArcForm : int32_t { kArcFormCentre = 1, kArcFormRadius = 2 };
enum CentreWordState : int32_t { kCentreNone = 0, kCentreGiven = 1, kCentreTakenOver = 2 };
inline constexpr int32_t kNoCycle = 80;
// The last G code of a block as held for G50.1 and G51.1. A G501 or G511
// written as such is held as kLastGUnknown instead, so it is never taken
// for either.
inline constexpr int32_t kLastGMirrorOff = 501;
inline constexpr int32_t kLastGMirrorOn = 511;
inline constexpr int32_t kLastGUnknown = -1;

// The modal state of the interpreter.
struct ModalState {
  // plane and coordinates
  int32_t plane = 17;                      // +-17, +-18, +-19 (negative: seen from the other side)
  int32_t tool_axis = 2;                   // internal axis along which the length offset acts
  std::array<int32_t, 3> axes{0, 1, 2};    // first, second in-plane axis, normal axis
  int32_t incremental = 0;                 // G91
  int32_t unit_code = 0;                   // 20 G20 (inch), 21 G21 (mm), 0 neither given; words are never converted
  int32_t last_motion_g = 0;               // G00..G03 after the plane exchange
  Vec3 last_programmed;                    // as programmed before scaling
  std::array<int32_t, 3> axis_given{};     // this block
  int32_t axis_word = 0;                   // any axis word in this block
  Vec3 centre_words;                       // arc centre word values
  int32_t centre_word = kCentreNone;
  int32_t arc_form = kArcFormCentre;       // kept between blocks and runs
  double arc_radius = 0;                   // signed R of the latest R word, mm
  int32_t r_in_block = 0;                  // an R word gave the radius in this block
  // work coordinate systems
  int32_t work_system = 1;                 // 0 external offset only, 1..6 G54..G59, 7.. extended
  Vec3 program_origin;
  Vec3 g92_shift;                          // local shifts per system: offset_memory.work_shift
  int32_t g52 = 0;                         // this block
  Vec3 origin_before_g52;
  Vec3 origin_after_g52;
  int32_t g53 = 0;                         // this block
  int32_t g92_seen = 0;
  Vec3 g28_fallback;
  int32_t osp_work_mode = 0;               // 0 none, 2 G15, 1 G16; one block
  int32_t osp_work_system = -1;            // H after G16, until block completion
  // reference return
  int32_t ref_kind = kRefNone;             // one block
  int32_t ref_state = 0;
  int32_t ref_index = 0;                   // 0 G28, 1 G30, P - 1 with G30 P
  Vec3 ref_intermediate;
  std::array<int32_t, 3> ref_intermediate_given{};
  Vec3 g29_point;
  std::array<int32_t, 3> g29_given{};
  // radius compensation
  int32_t radius_comp_side = 0;            // 1 G41, -1 G42, 0 off
  double radius_comp_value = 0;            // mm, offset plus wear times the side
  int32_t d_number = 0;
  int32_t radius_comp_state = 0;           // 0 off
  int32_t corner_arc = 0;                  // G39
  int32_t radius_alarm = 0;                // radius-offset alarm of this block
  int32_t interference_report = 0;         // interference-report flag of this block
  // length compensation
  int32_t length_comp_sign = 0;            // 1 G43, -1 G44, 0 off
  double length_comp_value = 0;            // mm, signed
  double length_comp_shown = 0;            // last value set
  int32_t h_number = 0;
  int32_t g49_pending = 0;                 // 1 cancelled under KEEP, 2 an axis word followed
  // tool and spindle
  int32_t t_value = 0;                     // this block
  int32_t requested_tool = 0;
  int32_t spindle_direction = 0;           // 1 M03, -1 M04, 0 M05
  int32_t s_value = 0;                     // this block
  double spindle_speed = 0;
  int32_t tapping = 0;
  double tapping_s = 0;
  double tapping_f = 0;
  // feed
  double feed = 0;                         // mm per minute, this block
  double modal_feed = 0;
  int32_t feed_index = 0;
  // canned cycle
  int32_t cycle_code = kNoCycle;
  int32_t cycle_incremental = 0;
  int32_t cycle_repeat = 1;
  double cycle_initial_level = 0;
  double cycle_r_level = 0;
  double cycle_bottom = 0;
  double cycle_q = 0;
  double cycle_dwell = 0;                  // seconds
  int32_t return_level_mode = 1;           // 0 G99 R level, 1 G98 initial level, 2 OSP return level
  int32_t osp_g71 = 0;
  double osp_return_level = 0;
  int32_t osp_ncyl = 0;
  int32_t heidenhain_cycle = kNoCycle;
  double heidenhain_r_level = 0;
  double heidenhain_bottom = 0;
  double heidenhain_peck = 0;
  double heidenhain_dwell = 0;
  double heidenhain_feed = 0;
  int32_t g04 = 0;                         // this block
  // scaling
  int32_t scaling = 0;
  Vec3 scaling_centre;
  int32_t scaling_p_factor = 0;
  double scaling_factor = 1.0;
  std::array<double, 3> axis_scale{1.0, 1.0, 1.0};
  // mirror image
  std::array<int32_t, 3> mirror_axis{};
  Vec3 mirror_centre;
  int32_t mirror = 0;
  // rotation
  int32_t rotation_state = kRotationOff;
  int32_t rotation_levels = 0;
  std::array<RotationLevel, kMaxRotationLevels> rotation{};
  // data setting, one block
  int32_t g10 = 0;                         // G10 with a tool offset memory type: R writes tool offsets
  int32_t g10_in_block = 0;                // any generic G10: L2/L20 work offsets need no memory type
  int32_t g10_l = 0;
  int32_t p_number = 0;
  // per block
  int32_t last_g = 0;                      // G50.1 as kLastGMirrorOff, G51.1 as kLastGMirrorOn
  int32_t last_m = -1;
  int32_t g68_in_block = 0;
  int32_t g30_in_block = 0;
  int32_t m98_in_block = 0;
  int32_t m198_in_block = 0;
  int32_t m29_in_block = 0;
  int32_t dwell_word = -1;                 // index of the word that gave G04's dwell: not scanned again
  int32_t program_started = 0;             // the EOR start line was met (or none is needed)
};
extern ModalState modal_state;

// The run's control point in program coordinates: where the tool is. The
// run loop owns its meaning; the interpreter moves it when a coordinate
// system change re-expresses the tool's place. It is read directly and
// changed only through set_control_point and swap_control_point, which
// only the interpreter (nc/) and the run (run/) call: every other layer
// moves the tool through the run's verbs (run/control_point.h), so one
// grep finds every move of the tool.
extern Vec3 control_point;
void set_control_point(const Vec3& point);
// The control point and `other` change places.
void swap_control_point(Vec3& other);

// Motions a programmed block expands into, emitted one per call of the
// next-block engine: a corner transition, or one repetition of a drilling
// cycle (the next comes in as the queue empties).
inline constexpr int kMaxExpandedPoints = 1000;
inline constexpr int kMaxPeckPoints = 995;  // a peck loop stops here; the return still fits

struct QueuedPoint {
  int32_t motion_type = kMotionRapid;  // 0 rapid, 1 feed, 2 or 3 arc
  Vec3 point;
};

// Parameters of one drilling cycle block.
struct DrillCycle {
  int32_t code = 81;
  Vec3 previous_target;
  Vec3 target;
  double bottom = 0;
  double r_level = 0;
  double peck = 0;            // Q
  int32_t repeat = 1;         // K or L; 0: positioning only
  int32_t incremental = 0;    // G91 at the cycle's start
  int32_t return_mode = 1;    // 0 R level, 1 initial level, 2 OSP return level
  double initial_level = 0;
  double osp_return_level = 0;
  int first_axis = 0;         // in-plane axes; the third is the normal axis
  int second_axis = 1;
  int normal_axis = 2;
};

// A drilling cycle under way: its levels and where its next repetition
// starts. Repetitions are expanded one at a time, as the queue empties.
struct DrillRepeats {
  DrillCycle cycle;
  double r_level = 0;
  double bottom = 0;
  double return_level = 0;
  double clearance = 0;
  Vec3 previous;            // the in-plane place before the next repetition
  Vec3 target;              // the in-plane place of the next repetition
  Vec3 at;                  // where the last expanded point ends
  int32_t done = 0;         // repetitions expanded
  int32_t count = 0;        // repetitions of the block
};

struct NormalAxisPoint {
  int32_t motion_type = kMotionRapid;
  double coordinate = 0;               // on the plane's normal axis
};

// Per-axis profile of a rapid whose axes run independently (ASYNC2).
struct RapidAxisPlan {
  double distance = 0;        // mm
  double speed = 0;           // mm/s
  double acceleration = 0;    // mm/s2
  double cruise = 0;          // mm covered at full speed
  double accelerate_time = 0; // s
  double decelerate_time = 0; // s, when deceleration starts
  double end_time = 0;        // s
  double accelerate_distance = 0;  // mm
};

// An ASYNC2 rapid that would take more pieces than this moves straight:
// a count made from programmed distances must fit an int and stay a count
// that a run can go through.
inline constexpr int32_t kMaxRapidPieces = 1000000;

struct NextBlockQueues {
  // rapid pieces
  int32_t rapid_count = 0;
  int32_t rapid_index = 0;
  int32_t rapid_sampled = 0;           // ASYNC2: positions come from the plan
  std::vector<Vec3> rapid_points;      // ASYNC1 and UNKNOWN
  std::array<RapidAxisPlan, 3> rapid_plan{};
  double rapid_time_step = 0;          // s
  Vec3 rapid_start;
  Vec3 rapid_end;
  // normal-axis points of the compensation look-ahead
  std::vector<NormalAxisPoint> normal_points;
  int32_t normal_index = 0;
  // expanded points (drilling cycles, corner transitions)
  std::vector<QueuedPoint> expanded;
  int32_t expanded_index = 0;
  DrillRepeats drill;
  Vec3 corner_arc_centre;
};
extern NextBlockQueues next_block_queues;

// Cutter compensation. A block as compensation keeps it: the programmed
// block or its offset element.
struct BlockSnapshot {
  int32_t line_number = 0;          // line count of its nesting level
  int32_t motion_type = kMotionRapid;  // 0, 1 line, 2 clockwise, 3 counter-clockwise arc
  Vec3 start;                       // program coordinates
  Vec3 end;
  Vec3 centre;                      // arc centre, the same for the offset arc
  Vec3 start_unit;                  // in plane, centre -> start
  Vec3 end_unit;                    // in plane, centre -> end
  double start_radius = 0;          // mm; negative: the offset arc turned inside out
  double end_radius = 0;            // mm
  double sweep = 0;                 // radians
  double length = 0;                // mm
  double feed = 0;                  // mm per minute
  Vec3 arc_normal;                  // copied only while a rotation is on
  Vec3 second_rotation;
};

// One move of the PRE READ corner transitions.
struct OffsetSegment {
  int32_t motion_type = kMotionLine;  // 1 feed, 2 or 3 corner arc
  int32_t line_number = 0;
  Vec3 end;
};

// The most lines the PRE READ queue may hold when the controller's count
// is 0 or less (the count is otherwise the limit).
inline constexpr int kMaxLookaheadLinesDefault = 10;

struct LookaheadLine {
  int32_t line_number = 0;          // the line number read
  std::string text;                 // at most kMaxNcLineBytes + 1 bytes, newline included
};

struct CompensationState {
  // The two programmed blocks being joined, and the offset elements.
  BlockSnapshot programmed_older;
  BlockSnapshot programmed_previous;
  BlockSnapshot offset_current;     // built by offset_block_for_compensation
  BlockSnapshot offset_older;
  BlockSnapshot offset_previous;
  int32_t outer_corner = 0;         // 1 outer, 0 inner or straight (test_outer_comp_corner)
  int32_t started = 0;              // without PRE READ: the start-up move is built
  // PRE READ: corner transitions waiting for the held block.
  std::vector<OffsetSegment> pending_segments;
  std::vector<OffsetSegment> active_segments;
  int32_t active_position = 0;      // next active segment; -1: the held block comes next
  Vec3 pending_arc_centre;          // centre of a G39 corner arc among the pending segments
  Vec3 active_arc_centre;           // and among the active ones
  // PRE READ line queue.
  std::vector<LookaheadLine> lines; // at most the PRE READ count (kNcLookaheadFull)
  int32_t line_position = 0;
  int32_t queue_active = 0;         // read_next_nc_line serves the queue
  int32_t items_allowed = 0;        // normal-axis items may be emitted
  int32_t restore_first = 0;        // restore the previous block before interpreting
  std::vector<int32_t> normal_lines; // line read of each normal-axis item, PRE READ only
  int32_t collecting = 0;           // this call emitted nothing: the look-ahead is collecting
  Vec3 tool_at;                     // PRE READ: the end of the last block given out
};
extern CompensationState compensation_state;

// The radius-offset interference report, alarm.txt in the current folder.
// It lives from the first alarm of a run until the run's end closes it.
struct RadiusAlarmReport {
  std::FILE* stream = nullptr;
  std::string path;                 // absolute, for opening it with the shell
};
extern RadiusAlarmReport radius_alarm_report;

// What the block scan stepped over of the text this controller does not
// read, told once per kind in a run (nc/step_over_notice.h); emptied at
// every run start.
enum SteppedOverKind : int32_t {
  kSteppedLowerCase = 0,       // lower-case words outside comments
  kSteppedParameters = 1,      // '#' parameters and '[' expressions
  kSteppedControlFlow = 2,     // O-word control flow (sub, if, while, ...)
  kSteppedInchUnits = 3,       // G20 against the controller table's mm
  kSteppedSemicolon = 4,       // ';' outside HEIDENHAIN
  kSteppedFurtherCodes = 5,    // more unknown codes than are told one by one
  kSteppedOverKinds = 6,
};
inline constexpr std::size_t kMaxToldCodes = 20;  // unknown G and M codes told one by one in a run

struct SteppedOverNotices {
  std::array<int32_t, kSteppedOverKinds> told{};  // 1 once the kind was told in this run
  // Unknown codes told, at most kMaxToldCodes, each as "G95", "G91.1" or
  // "M8" (no leading zeros, no trailing zeros after the point).
  std::vector<std::string> told_codes;
  // Each notice as told, "<file> line <n>: <text>" in the language in use,
  // for the window to show after the run.
  std::vector<std::string> said;
};
extern SteppedOverNotices stepped_over_notices;

// What the run tells the interpreter.
struct InterpreterRunContext {
  int32_t run_mode = kRunIdle;  // RunMode
  int32_t check_run = 0;           // a check run: no rapid planning
  int32_t collect_used_codes = 0;  // the check run marks the G and M codes read in check_run_results
};
extern InterpreterRunContext interpreter_run_context;

// What a reader plug-in fills for one path element.
struct PluginBlock {
  int32_t motion_code = 0;     // 0..3 motion type, 132 NURBS, 1000 + n a change to tool n
  Vec3 target;
  Vec3 centre;
  int32_t plane = 17;
  double feed = 0;
  int32_t tool_flag = 0;       // a plug-in tool definition is pending
};
extern PluginBlock plugin_block;

extern int32_t nc_error_code;
extern int32_t program_end_state;

// What the source asks of the subsystems above it; each wired at start-up (core/hook_unset.h).
struct NcReaderHooks {
  // The selected reader plug-in (read while nc_reader.plugin_reader is 1).
  // Fills the block itself; returns 1 with an element (line_number 0 when it gives none, block_total
  // 1 when it reports a total), 0 when it has no more.
  int (*read_path_plugin)(int32_t* line_number, int32_t* block_total) = unset_hook<"nc_reader_hooks.read_path_plugin">;
  // The linked editor follows the line read: of the main file, or of an
  // in-memory sub-program after its first (nc_reader.level tells which).
  void (*follow_line_in_editor)(int32_t line_number) = unset_hook<"nc_reader_hooks.follow_line_in_editor">;
  // The linked editor jumps to a line: the first of an in-memory
  // sub-program, or the line shown after a return.
  void (*jump_editor_to_line)(int32_t line_number) = unset_hook<"nc_reader_hooks.jump_editor_to_line">;
  // The progress display advances by a line's length.
  void (*add_progress)(int64_t amount) = unset_hook<"nc_reader_hooks.add_progress">;
  void (*step_progress)() = unset_hook<"nc_reader_hooks.step_progress">;
  // A sub-program call of the run was ignored: "<file> line <n>: <why>" in
  // English, for the job that started the run to warn of.
  void (*warn_ignored_call)(const std::string& warning) = unset_hook<"nc_reader_hooks.warn_ignored_call">;
  // The scan stepped over text this controller does not read, told once
  // per kind: "<file> line <n>: <what>" in English, for the job to warn of.
  void (*warn_stepped_over)(const std::string& warning) = unset_hook<"nc_reader_hooks.warn_stepped_over">;
};
extern NcReaderHooks nc_reader_hooks;

// What the block words ask of the subsystems above the interpreter and of
// the NURBS reader; each wired at start-up (core/hook_unset.h).
struct BlockWordHooks {
  int (*current_tool_number)() = unset_hook<"block_word_hooks.current_tool_number">;
  double (*current_tool_diameter)() = unset_hook<"block_word_hooks.current_tool_diameter">;  // mm
  double (*current_tool_length)() = unset_hook<"block_word_hooks.current_tool_length">;    // mm, for H-CODE VALUE AUTO
  // mm: the tool's SHIFT, how far its tip lies below the control point
  // along the tool axis (the cut and the tool-tip path take it off too).
  double (*current_tool_shift)() = unset_hook<"block_word_hooks.current_tool_shift">;
  // A comment may define tool 0 through the NC comment plug-in.
  void (*apply_nccom_line_plugin)(const std::string& line) = unset_hook<"block_word_hooks.apply_nccom_line_plugin">;
};
extern BlockWordHooks block_word_hooks;

// What the interpreter asks of the plug-in host.
struct InterpreterHooks {
  // 1 while a plug-in tool definition is kept across the run start.
  int (*keeping_plugin_tool)() = unset_hook<"interpreter_hooks.keeping_plugin_tool">;
};
extern InterpreterHooks interpreter_hooks;

// What the next-block engine asks of the interference report and the grid
// queries; each wired at start-up (core/hook_unset.h).
struct NextBlockHooks {
  // A block met the radius-offset alarm (modal_state.radius_alarm is set).
  void (*report_radius_alarm)() = unset_hook<"next_block_hooks.report_radius_alarm">;
  // 1 and the program XY of the first grid point above z (program
  // coordinates) inside the XY rectangle of the two points, else 0.
  int (*find_material_in_rectangle)(const Vec3& start, const Vec3& end, double z, Vec3& found) = unset_hook<"next_block_hooks.find_material_in_rectangle">;
};
extern NextBlockHooks next_block_hooks;

// Check runs: "Check Data" gathers everything below, "Check Min-Max" the
// extents only (and the G and M codes marked by the interpreter).
enum CheckRunMode : int32_t { kCheckData = 1, kCheckMinMax = 2 };

inline constexpr double kCheckRapidFeed = 999999999.0;  // mm/min: a feed at or above it is no cut
inline constexpr double kCheckNoMinimum = 9999999.0;     // extents and feed extremes start here
inline constexpr int kCheckCodeCount = 200;              // G and M codes 0..199
inline constexpr int kCheckNumberCount = 1000;           // D and H numbers 0..999
inline constexpr int kMaxToolSequence = 200;             // tools in the order used

// The feed moves of the time estimate merged into one run so far.
struct PendingTimedRun {
  int32_t active = 0;
  int32_t motion_type = kMotionLine;  // of its first move
  Vec3 start;                         // finished coordinates
  Vec3 end;
  Vec3 direction;                     // of the last move (end - start)
  double length = 0;                  // mm
  int32_t moves = 0;                  // merged moves
  double feed = 0;                    // mm/min
  double start_feed = 0;              // mm/min; 0 from a stop
};

struct CheckRunResults {
  int32_t mode = kCheckData;          // set by the caller before run_nc_check
  // [0] every executed motion, [1] cutting motions only; machine terms
  // (program origin added), where the tool tip goes: the tool axis less the
  // current tool's SHIFT, as the cut places it.
  std::array<Vec3, 2> extent_min{Vec3{kCheckNoMinimum, kCheckNoMinimum, kCheckNoMinimum},
                                 Vec3{kCheckNoMinimum, kCheckNoMinimum, kCheckNoMinimum}};
  std::array<Vec3, 2> extent_max{Vec3{-kCheckNoMinimum, -kCheckNoMinimum, -kCheckNoMinimum},
                                 Vec3{-kCheckNoMinimum, -kCheckNoMinimum, -kCheckNoMinimum}};
  // Check Data only from here on.
  std::vector<uint8_t> g_used = std::vector<uint8_t>(kCheckCodeCount, 0);
  std::vector<uint8_t> m_used = std::vector<uint8_t>(kCheckCodeCount, 0);
  std::vector<uint8_t> d_used = std::vector<uint8_t>(kCheckNumberCount, 0);
  std::vector<uint8_t> h_used = std::vector<uint8_t>(kCheckNumberCount, 0);
  double smallest_feed = kCheckNoMinimum;        // mm/min, moves with a feed above 0
  double largest_cutting_feed = -kCheckNoMinimum;  // below kCheckRapidFeed
  double largest_feed = -kCheckNoMinimum;
  double largest_s = -kCheckNoMinimum;           // rpm
  // Tool sequence: entry n's tool, time (s), travelled and cutting distance (mm).
  int32_t sequence_count = 1;
  int32_t sequence_full = 0;          // more tools than kMaxToolSequence: the last entry took the rest
  std::vector<int32_t> sequence_tool = std::vector<int32_t>(kMaxToolSequence, 0);
  std::vector<double> sequence_time = std::vector<double>(kMaxToolSequence, 0.0);
  std::vector<double> sequence_distance = std::vector<double>(kMaxToolSequence, 0.0);
  std::vector<double> sequence_cutting_distance = std::vector<double>(kMaxToolSequence, 0.0);
  // Totals, s and mm.
  double feed_time = 0;               // feed moves (and feed dwells)
  double rapid_time = 0;              // rapids, tool changes, dwells after a rapid
  double cutting_time = 0;            // feeds below kCheckRapidFeed
  double non_cutting_time = 0;        // rapids, tool changes, feeds at or above it
  double feed_distance = 0;
  double cutting_distance = 0;
  double non_cutting_distance = 0;
  double rapid_distance = 0;
  int32_t zero_feed_moves = 0;        // feed moves at feed 0, timed at the least speed
  int32_t lines_read = 0;
  PendingTimedRun pending;
};
extern CheckRunResults check_run_results;

// What a check run asks of the layers above; each wired at start-up (core/hook_unset.h).
struct CheckRunHooks {
  // The progress display of NC reading, opened with the run's title
  // (check_run_title) and closed at the end.
  void (*open_progress)(int32_t owner_window, int32_t mode) = unset_hook<"check_run_hooks.open_progress">;
  void (*update_progress)() = unset_hook<"check_run_hooks.update_progress">;
  void (*close_progress)() = unset_hook<"check_run_hooks.close_progress">;
  // The reader plug-in supplies the tool and the start point, and closes its file.
  void (*apply_reader_tool)() = unset_hook<"check_run_hooks.apply_reader_tool">;
  void (*close_reader_plugin)() = unset_hook<"check_run_hooks.close_reader_plugin">;
  // The alarm report of the run is finished.
  void (*finish_alarm_report)() = unset_hook<"check_run_hooks.finish_alarm_report">;
};
extern CheckRunHooks check_run_hooks;

// Closes every stream and empties the reader, keeping the in-memory program
// and its cache key.
void reset_nc_reader();
// Empties the in-memory program, its index and the nesting state.
void free_nc_program_buffers();
// Nothing told of what the scan stepped over: a run starts afresh.
void reset_stepped_over_notices();
// Makes room for the sub-program index (RUN TYPE MEMORY).
void alloc_subprogram_index();
// Clears the scaling centre and the radius-offset alarm flag, as every
// controller-table read does.
void clear_interpreter_flags();
// Every record of this file back to program start, the four hook records
// (nc_reader_hooks, block_word_hooks, interpreter_hooks, next_block_hooks)
// and check_run_hooks emptied together. Hook records of other subsystems that point into the
// interpreter (the controller table's) stay as start-up wired them: they
// call functions, not state.
void reset_nc_state();
// The compensation snapshots, queues and states back to program start; an
// alarm.txt still open is closed (a run that ended without closing it would
// otherwise leak the stream).
void reset_compensation_state();
