// The cutting simulation's records: the work grid (the workpiece as a height
// field with one attribute byte per point), the point attribute bits and the
// codes of cut directions and mark states, the current tool, the stamp's
// inputs and results, the row walk, the checks' pause reasons and the
// cutting pool's tables.
//
// Invariants of `work_grid` (checked by check_work_grid):
//  - Grow-only: arrays are released only when the grid grows past them (or
//    a retention flag or the share setting no longer wants them); an equal
//    or smaller grid keeps them, so an array may hold more entries than the
//    current grid uses. Every existing point array holds `point_capacity`
//    entries, at least allocated_nx * allocated_ny.
//  - The current pair is one of the two pairs: either (heights, attributes)
//    or (undo_heights, undo_attributes), never a mix; it is empty only when
//    no arrays exist.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "core/state.h"
#include "cutting/zeroed_vector.h"
#include "platform/shm.h"
#include "platform/threads.h"

// A height for a point without data (models may hold it).
inline constexpr float kNoData = -100000.0f;

// ---------------------------------------------------------------------------
// PointAttribute: the byte kept per point.
//   bit 0    mark: alarm mark of the cutting checks, hand-tool paint and
//            difference paint (pen 8)
//   bits 1-3 pen number 0 to 7 (the byte holds pen * 2)
//   bits 4-5 cut direction of the last cut
//   bit 6    reserved; cleared by every cut
//   bit 7    reserved; kept by every cut
inline constexpr uint8_t kPointMark = 0x01;
inline constexpr uint8_t kPointPenMask = 0x0E;
inline constexpr int kPointPenShift = 1;
inline constexpr uint8_t kPointCutMask = 0x30;
inline constexpr uint8_t kPointCutUp = 0x10;
inline constexpr uint8_t kPointCutDown = 0x20;
inline constexpr uint8_t kPointCutVertical = 0x30;
inline constexpr uint8_t kPointClearedByCut = 0x40;
inline constexpr uint8_t kPointKeptByCut = 0x80;

// Pen codes: pens 0..7 are pen * 2 in bits 1-3; pen 8 is the mark bit alone.
inline constexpr int kPenCount = 9;
inline constexpr std::array<uint8_t, kPenCount> kPenCodes = {0, 2, 4, 6, 8, 10, 12, 14, 1};
// The code of `pen`, or -1 when it is not 0..8.
inline int pen_code(int pen) { return pen >= 0 && pen < kPenCount ? kPenCodes[pen] : -1; }
// The pen bits a painting pen (0 to 7) leaves in the attribute byte, pen x 2;
// 0 for any other pen (pen 8, the mark alone, is no painting pen).
inline uint8_t pen_code_of_pen(int32_t pen) {
  return pen >= 0 && pen <= 7 ? kPenCodes[pen] : 0;
}

// Direction of a cut, per point while cutting and per stamp.
enum CutDirection : int32_t {
  kCutMixed = 0,     // mixed or none, letter "A"
  kCutVertical = 1,  // letter "V"
  kCutUp = 2,        // up-cut, letter "U"
  kCutDown = 3,      // down-cut, letter "D"
};
// "A", "V", "U", "D"; '?' for another code.
char cut_direction_letter(int direction);
// The attribute bits 4-5 that record `direction` (0 for mixed or unknown).
uint8_t cut_direction_bits(int direction);

// What the mark bits of the surface hold.
enum MarkState : int32_t {
  kMarkNone = 0,          // no mark bit set
  kMarkWholeSurface = 1,  // the whole surface painted
  kMarkSome = 2,          // some points marked (every marking check sets this)
};

enum WorkState : int32_t {
  kWorkNone = 0,     // no work
  kWorkDefined = 1,  // defined or loaded, untouched
  kWorkCut = 2,      // a stamp removed material
};

// Why the last alloc_work_grid failed.
enum WorkAllocFailure : int32_t {
  kWorkAllocOk = 0,
  kWorkAllocBadSize = 1,       // nx or ny below 2
  kWorkAllocTooManyPoints = 2, // nx * ny above kMaxWorkPoints
  kWorkAllocTooLarge = 3,      // the estimate exceeds the memory limit
  kWorkAllocOutOfMemory = 4,   // an allocation failed
  kWorkAllocShareFailed = 5,   // a shared mapping could not be made or joined
};
const char* work_alloc_failure_name(int code);

// The largest grid accepted: 2^31 points, so that a point index still fits
// the int32 line and column arithmetic of the model files and plug-ins, and
// a grid of that size (about 38 GB at full retention) is already beyond a
// workstation.
inline constexpr uint64_t kMaxWorkPoints = uint64_t{1} << 31;

inline constexpr const char* kDefaultShareName = "KORVANDMF";
inline constexpr std::size_t kMaxShareNameLength = 35;
// Suffixes of the three shared mappings.
inline constexpr const char* kShareHeightsSuffix = "_TOP";
inline constexpr const char* kShareAttributesSuffix = "_TOPC";
inline constexpr const char* kShareLineTagsSuffix = "_TOPN";

// The owners of the point arrays. A shareable array lives either in its
// vector (private work) or in its mapping (shared work), never both; the
// views of WorkGrid point into whichever holds it.
struct WorkGridStorage {
  ZeroedVector<float> heights;
  ZeroedVector<uint8_t> attributes;
  ZeroedVector<int32_t> line_tags;
  SharedMemory heights_share;     // share name + "_TOP"
  SharedMemory attributes_share;  // share name + "_TOPC"
  SharedMemory line_tags_share;   // share name + "_TOPN"
  std::string share_name;         // the name the mappings were made with
  ZeroedVector<float> undo_heights;
  ZeroedVector<uint8_t> undo_attributes;
  ZeroedVector<int16_t> screen_points;  // x plane, then y plane
};

struct WorkGrid {
  // Shape. nx, ny: grid points along X and Y, at least 2 once a work exists;
  // point (i, j) has index j * nx + i (64-bit arithmetic).
  int32_t nx = 0;
  int32_t ny = 0;
  int32_t last_column = 0;  // nx - 1
  int32_t last_row = 0;     // ny - 1
  int64_t point_count = 0;  // nx * ny
  double pitch = 0.0;       // mm between neighbouring points
  double pitch_sq = 0.0;    // mm2, pitch * pitch: the area of an interior point
  double origin_x = 0.0;    // mm, absolute X of point (0, 0)
  double origin_y = 0.0;    // mm, absolute Y of point (0, 0)
  double top_z = 0.0;       // mm, work top
  double bottom_z = 0.0;    // mm, work bottom
  int32_t work_state = kWorkNone;  // WorkState
  int32_t mark_state = kMarkNone;  // MarkState

  // Point arrays, each `point_capacity` entries, row-major with stride nx.
  // Empty when absent. Heights are absolute Z in mm (kNoData: no data).
  std::span<float> heights;
  std::span<uint8_t> attributes;       // PointAttribute bytes
  std::span<int32_t> line_tags;        // NC line that last cut the point; only with keep_line_tags
  std::span<float> undo_heights;       // second pair, only with keep_undo
  std::span<uint8_t> undo_attributes;
  // The pair in use: every reader and writer of the surface goes through
  // it. Allocation makes it the first pair; undo (exchange_current_pair)
  // moves it to the other pair and back in a private work (the arrays
  // themselves never change places) and keeps it on the mapped first pair
  // in a shared one, exchanging the contents instead.
  std::span<float> current_heights;
  std::span<uint8_t> current_attributes;
  // Screen positions of the points, owned by the view; sized here because
  // they follow the grid.
  std::span<int16_t> screen_x;
  std::span<int16_t> screen_y;
  int64_t point_capacity = 0;  // entries of every existing point array

  // Tables sized with the grid (at least the sizes given; grow-only too).
  std::vector<double> coordinate_table;  // mm, entry k = k * pitch, max(nx, ny) entries
  std::vector<int32_t> column_buffer;    // nx entries, for the model files
  std::vector<double> column_table;      // nx + 2 entries, for the view
  std::vector<double> row_table;         // ny + 2 entries, for the view
  std::vector<double> draw_scratch;      // max(nx, ny, 300) doubles + 24 bytes, for the view

  // Changed by every alloc_work_grid, free_work_grid and exchange of the
  // pairs, never back to an earlier value (reset_work_grid keeps counting):
  // whoever holds pointers into the arrays or the counts (the stamp's grid
  // context) compares it with the value it took them at.
  uint64_t generation = 0;

  int32_t allocated_nx = 0;  // counts the arrays were last allocated for (0: none)
  int32_t allocated_ny = 0;
  bool allocated = false;    // set by the caller after a successful allocation

  // Retention ([DMFdata] DATA_LEVEL); a change takes effect at the next
  // allocation, so users test the arrays (`!undo_heights.empty()`), not the
  // flags.
  bool keep_line_tags = true;
  bool keep_undo = true;
  // Shared work ([DMFdata] SHARE MODE, SHARE NAME): heights, attributes and
  // line tags in named shared memory seen by every instance with that name.
  bool share_mode = false;
  std::string share_name = kDefaultShareName;  // at most 35 characters

  // Set by the owner of the Basis Model buffer while that buffer exists; the
  // memory estimate counts 4 bytes per point for it.
  bool basis_model_present = false;

  // Largest footprint alloc_work_grid accepts, in bytes; 0: the machine's
  // physical memory plus swap.
  uint64_t memory_limit_bytes = 0;
  // Testing: make the n-th array allocation of the next alloc_work_grid
  // calls fail (1 = the scratch area, in allocation order); 0 = never.
  int32_t fail_allocation_at = 0;
  // Array allocations made so far by the running alloc_work_grid, counted
  // for fail_allocation_at.
  int32_t allocation_attempts = 0;

  // Why the last allocation failed, and the detail for the log.
  WorkAllocFailure alloc_failure = kWorkAllocOk;
  std::string alloc_failure_detail;

  WorkGridStorage storage;
};
extern WorkGrid work_grid;

// Frees every array and returns the record to the program-start state:
// no work, both retention flags on, no share, the default share name; the
// generation goes on from where it was.
void reset_work_grid();

// Index of point (i, j): j * nx + i in 64 bits (32 bits overflow beyond
// 46340 x 46340 points).
inline int64_t point_index(const WorkGrid& g, int32_t i, int32_t j) {
  return static_cast<int64_t>(j) * g.nx + i;
}

// ---------------------------------------------------------------------------
// Screen pixels that must be redrawn after grid points moved: the stamp's
// own box, each stripe's, and the view's dirty rectangle are this record.
// An empty rectangle has min above max; the reset values keep it empty under
// any number of unions with other empty rectangles.
struct DirtyRectangle {
  int32_t min_x = 999999;
  int32_t max_x = -999999;
  int32_t min_y = 999999;
  int32_t max_y = -999999;
  friend bool operator==(const DirtyRectangle&, const DirtyRectangle&) = default;
};

// The extents a reset gives: the stamp and the sweep use 999999, the
// hand-tool strokes 9999 (min = extent, max = -extent).
inline constexpr int32_t kDirtyResetStamp = 999999;
inline constexpr int32_t kDirtyResetStroke = 9999;

// Empties `rect`: min = extent, max = -extent in both axes.
inline void reset_dirty_rectangle(DirtyRectangle& rect, int32_t extent = kDirtyResetStamp) {
  rect.min_x = extent;
  rect.max_x = -extent;
  rect.min_y = extent;
  rect.max_y = -extent;
}

inline void grow_dirty_rectangle(DirtyRectangle& rect, int32_t x, int32_t y) {
  if (x < rect.min_x) rect.min_x = x;
  if (x > rect.max_x) rect.max_x = x;
  if (y < rect.min_y) rect.min_y = y;
  if (y > rect.max_y) rect.max_y = y;
}

// `into` becomes the union of both (min of mins, max of maxes); a reset
// rectangle leaves the other unchanged.
inline void merge_dirty_rectangle(DirtyRectangle& into, const DirtyRectangle& from) {
  if (from.min_x < into.min_x) into.min_x = from.min_x;
  if (from.max_x > into.max_x) into.max_x = from.max_x;
  if (from.min_y < into.min_y) into.min_y = from.min_y;
  if (from.max_y > into.max_y) into.max_y = from.max_y;
}

// 1 when nothing was added since the last reset.
inline int dirty_rectangle_empty(const DirtyRectangle& rect) {
  return rect.min_x > rect.max_x || rect.min_y > rect.max_y ? 1 : 0;
}

// 1 when grid point (ix, iy) is a displayed point (a cell corner) of a grid
// of nx by ny points drawn with display step `step`: its row is 0, ny - 1 or
// a multiple of the step and its column a multiple of the step or nx - 1.
inline int is_displayed_point(int32_t step, int32_t ix, int32_t iy, int32_t nx, int32_t ny) {
  const bool row = iy == 0 || iy == ny - 1 || iy % step == 0;
  const bool column = ix % step == 0 || ix == nx - 1;
  return row && column ? 1 : 0;
}

// The view's projection of a model point (x, y mm from grid point (0, 0), z
// absolute) into int16 screen positions; it reads the view state only.
using ProjectPointFunction = void (*)(double x, double y, double z, int16_t* sx, int16_t* sy);

// The one re-projection of a grid point that moved to height z: a
// displayed point (a cell corner, drawn at its former place) grows `rect`
// by its former position first; then the point is projected at (x, y, z)
// into screen_x[index], screen_y[index] and `rect` grows by the new
// position. Writes only those two entries and `rect`, so stamp workers
// call it on their own rows and rectangles.
inline void reproject_grid_point_by(ProjectPointFunction project, int16_t* screen_x, int16_t* screen_y,
                                    int64_t index, double x, double y, float z, bool displayed,
                                    DirtyRectangle& rect) {
  int16_t& sx = screen_x[index];
  int16_t& sy = screen_y[index];
  if (displayed) grow_dirty_rectangle(rect, sx, sy);
  project(x, y, z, &sx, &sy);
  grow_dirty_rectangle(rect, sx, sy);
}

// The pair that is not current (empty when there are no undo arrays).
inline std::span<float> other_heights(const WorkGrid& g) {
  return g.current_heights.data() == g.heights.data() ? g.undo_heights : g.heights;
}
inline std::span<uint8_t> other_attributes(const WorkGrid& g) {
  return g.current_attributes.data() == g.attributes.data() ? g.undo_attributes : g.attributes;
}

// ---------------------------------------------------------------------------
// The current tool: copies of the selected tool's records and the profile
// geometry derived from them for the current pitch (cutting/current_tool.h
// builds it).

inline constexpr int kMaxHolderSteps = kMaxArborSteps + 2;  // ARBOR3 has one radius more

// Profile classes of the cutting part.
enum ProfileClass : int32_t {
  kProfileGeneral = 0,
  kProfileBallEnded = 1,  // corner radius equal to R within 0.001
  kProfileSharpFlat = 2,  // no corner, no angles
};

struct CurrentTool {
  int32_t number = 0;               // the selected tool number
  // copies
  CutterRecord cutter;
  ToolLenRecord length;
  ArborRecord holder;               // widened when the holder widening applies
  OptFeedRecord opt_feed;
  AttachmentRecord attachment;      // the machine's current attachment (widened)
  std::array<float, kMaxAttachmentSteps> attachment_half_width_unwidened{};
  float shift = 0;                  // mm
  int32_t pen = 0;                  // 0..7
  uint8_t pen_code = 0;
  int32_t attachment_active = 0;    // the attachment is checked
  int32_t temporary_tool = 0;       // tool 0 was defined by a plug-in
  // cutting part (R = D / 2)
  ProfileClass profile_class = kProfileGeneral;
  double corner_radius = 0;         // rc
  double corner_radius_sq = 0;
  double tip_flat_radius = 0;       // r0
  double tip_flat_radius_sq = 0;
  double bottom_slope = 0;          // s1
  double bottom_end_radius = 0;     // rcx: where the bottom meets the corner arc
  double bottom_end_radius_sq = 0;
  double corner_centre_radius = 0;  // rt
  double corner_centre_z = 0;       // zc
  double flank_start_radius = 0;    // rf
  double flank_start_radius_sq = 0;
  double flank_slope = 0;           // s2
  double flank_offset_z = 0;        // z2
  double cutting_radius = 0;        // Rc: outer radius of the cutting part
  double cutting_radius_sq = 0;
  double oval_height = 0;           // A
  double oval_radius = 0;           // B
  double oval_radius_sq = 0;
  double oval_join_z = 0;
  double mill_offset_sq = 0;        // radius mill: B squared
  double chip_limit_sq = 0;         // vertical tool: (R - chip width)^2
  // shank and holder
  double shank_radius = 0;          // Rs, at least Rc
  double shank_radius_sq = 0;
  double shank_slope = 0;
  double taper_slope_a = 0;
  double taper_top_radius = 0;      // Rt
  double taper_top_radius_sq = 0;
  double shank_start_z = 0;
  int32_t holder_steps = 0;         // entries of the two arrays below in use, minus one
  std::array<double, kMaxHolderSteps> holder_step_z{};
  std::array<double, kMaxHolderSteps> holder_step_radius{};
  std::array<double, kMaxHolderSteps> holder_step_radius_sq{};
  double holder_top_z = 0;
  double outer_radius = 0;
  double outer_radius_sq = 0;
  std::array<double, kMaxAttachmentSteps + 1> attachment_step_z{};
  std::array<double, kMaxAttachmentSteps + 1> attachment_half_width{};
  double attachment_outer_half_width = 0;  // the widest box's half width (not the top one's)
  // clearances and widened radii
  double tool_clearance = 0;
  double shank_clearance = 0;
  double clearance_radius = 0;
  double widened_cutting_radius = 0;
  double widened_taper_radius = 0;
  double widened_shank_radius = 0;
  double cutting_widening = 0;
  double taper_widening = 0;
  double shank_widening = 0;
  double widened_cutting_radius_sq = 0;
  double widened_taper_radius_sq = 0;
  double widened_shank_radius_sq = 0;
  // optimiser feeds
  float approach_feed = 50.0f;
  float max_optimised_feed = 0;
};
extern CurrentTool current_tool;
void reset_current_tool();

// What the run tells tool selection.
struct CuttingRunFlags {
  int32_t fast_run = 0;        // the fast run: no clearances
  int32_t optimising_run = 0;  // an optimising run widens the cutting radius
  int32_t attachment = -1;     // the machine's current attachment; -1: its initial one
};
extern CuttingRunFlags cutting_run_flags;

// What selection asks of the view, wired at start-up (core/hook_unset.h).
struct ToolSelectHooks {
  // Renews the tool pen and rebuilds the drawn tool from the unwidened
  // holder record.
  void (*renew_tool_display)(const ArborRecord& holder) = unset_hook<"tool_select_hooks.renew_tool_display">;
};
extern ToolSelectHooks tool_select_hooks;

// ---------------------------------------------------------------------------
// The stamp's records (cutting/stamp.h stamps with them).

// Records the run loop reads after each stamp.

struct StampResult {
  double removed_volume = 0;    // mm3: removed height times the point's area
  double volume_moment = 0;     // mm4: removed volume times its distance from the axis (V-VALUE TORQUE)
  int32_t cut = 0;              // 1 when any point was lowered
  int32_t stamp_class = -1;     // CutDirection of the stamp; -1 while nothing was cut
  int32_t clearance_state = 0;  // StampClearance
  int32_t chip_violation = 0;
  int32_t height_violation = 0;
  int32_t taper_contact = 0;
  int32_t holder_contact = 0;
  int32_t attachment_contact = 0;
  int32_t watched_hit = 0;      // the watched point was lowered
};
extern StampResult stamp_result;

enum StampClearance : int32_t {
  kClearanceNone = 0,
  kClearanceTouched = 1,  // material touched the tool widened by the clearance
  kClearanceNear = 2,     // optimising runs: material within 0.1 mm below the widened surface
};

// Extents of the points the tool touched during the last stamp.
inline constexpr double kNoNearestContact = 100000.0;  // mm, the nearest radius when nothing touched
struct ContactRecord {
  int32_t tool_number = 0;
  Vec3 control_point;                    // program coordinates
  double nearest_radius = kNoNearestContact;  // mm from the axis
  double nearest_height = 0;             // mm above the tip
  double farthest_radius = 0;            // mm from the axis
  double farthest_height = 0;            // mm above the tip
};
extern ContactRecord contact_record;

// Tool lengths the run would have needed, raised point by point while a
// check is set to OUTPUT. All 0 at run start and after each report line.
inline constexpr double kTaperNotAchievable = -1.0;
struct RequiredToolLengths {
  double protrusion = 0;     // mm, tip to holder
  double neck_length = 0;    // mm, Lu
  double taper_length = 0;   // mm, Lt; kTaperNotAchievable: no taper length avoids the contact
  float taper_slope = 0;     // dz/dr, one-slope shanks
  double flute_height = 0;   // mm, material height above the tip that the flutes met
  float tip_width = 0;       // mm, vertical tools
  float centre_height = 0;   // mm, radius mills: material above the recessed centre
  int32_t tool_used = 0;     // set by the run loop when the current tool cut
};
extern RequiredToolLengths required_tool_lengths;
void reset_required_tool_lengths();

// The screen box the stamps changed; the run loop copies it into the view's
// dirty rectangle. Reset by every stamp of run mode 1 and by the first step
// of a motion in run mode 2 (so that in mode 2 it spans a whole motion).
extern DirtyRectangle stamp_screen_box;

// What the view supplies, wired at start-up (core/hook_unset.h).
struct StampViewHooks {
  // Screen position of model point (x, y relative to grid point (0, 0); z
  // absolute). Reads the view state only; called from cutting workers.
  ProjectPointFunction project_point = unset_hook<"stamp_view_hooks.project_point">;
};
extern StampViewHooks stamp_view_hooks;

// What the run loop tells the stamp before each step.
struct StampInputs {
  Vec3 control_point;      // program coordinates of the step
  Vec3 previous_point;     // program coordinates of the previous step
  double step_x = 0;       // mm, step position relative to the work origin
  double step_y = 0;
  Vec3 program_origin;     // mm, the active program origin, absolute: plus step_x, step_y the tip is grid-relative
  int32_t motion_type = 0; // MotionType
  double feed = 0;         // mm/min
  int32_t plane = 17;      // +-17, +-18, +-19
  int32_t tool_number = 0;
  int32_t line_tag = 0;    // what write_line_tag stores (line_tag_of_current_block)
  int32_t radius_alarm = 0;  // a radius-offset interference alarm is pending for the block
  int32_t batch = 0;       // batch mode: heights only, nothing projected
  int32_t display_step = 1;  // every n-th row and column is on the display grid
  int64_t watched_index = -1;  // the watched point, -1 none
  float watched_height = 0;    // its height when picked
  int32_t watch_mode = 0;      // 0: any lowering; otherwise only while the height is unchanged
  int32_t peak_filter = 0;     // the peak filter of the step
  double peak_depth = 0;       // mm
  double peak_band = 0;        // mm
  double peak_factor = 1;
};
extern StampInputs stamp_inputs;


// ---------------------------------------------------------------------------
// The job the workers read (written before they run, read-only meanwhile).

struct FootprintRange {
  int32_t first_column = 0, last_column = -1;
  int32_t first_row = 0, last_row = -1;
};

// The grid context of a job (set_stamp_grid_context), valid while
// grid_generation equals work_grid.generation: the same for every stamp
// on one grid.
struct StampJobGrid {
  int32_t grid_valid = 0;         // 1: the pointers below name existing arrays
  uint64_t grid_generation = 0;   // work_grid.generation they were taken at
  float* heights = nullptr;
  uint8_t* attributes = nullptr;
  int32_t* line_tags = nullptr;   // null: line tags not kept
  int16_t* screen_x = nullptr;    // null: no screen points
  int16_t* screen_y = nullptr;
  const double* coordinates = nullptr;  // entry k = k * pitch
  int32_t nx = 0, ny = 0, last_column = 0, last_row = 0;
  double pitch = 0, pitch_sq = 0;
};

// What a job holds of its own stamp (set_stamp_job): every field is written
// for each stamp, so that a batch of steps keeps only this part per step.
struct StampJobOwn {
  int32_t run_mode = kRunRealCutting;  // RunMode
  int32_t left_valid = 0, right_valid = 0;
  int32_t left_start = 0, right_start = 0;
  FootprintRange range;
  int32_t clearance_test = 0;
  double tip_x = 0, tip_y = 0, tip_z = 0;  // mm; x, y grid-relative, z absolute
  double corner_z = 0;                     // tip z + corner_centre_z
  int32_t direction = 0;                   // 0, +-1 along X, +-2 along Y
  float flute_limit_z = 0;                 // HEIGHT CHECK on: tip z + effective length
  double step_dx = 0, step_dy = 0;         // mm, the step's displacement
  // derived once per stamp
  int32_t vertical_step = 0;     // control XY equals the previous point: every cut is vertical
  double path_dx = 0, path_dy = 0;  // control - previous, program XY
  int32_t rapid_check = 0;       // INTERFERENCE on and the motion counts as rapid
  int32_t want_volume = 0;       // optimising run or the tool has a limit record
  int32_t torque = 0;            // V-VALUE TORQUE
  int32_t reproject = 0;         // not batch, not run mode 3, a projection hook and screen points
  int32_t watch = 0;             // not batch and a watched point
  double stop_sq = 0;            // mm2: a half row ends past this (no attachment)
  int32_t arbor_check = 0;       // CheckSettings levels, copied for the workers
  int32_t height_check = 0;
  int32_t chip_check = 0;
  int32_t penki = 0;             // CHECK RADIUS OFFSET PENKI with an alarm pending for the block
  int32_t fast_run = 0;
  int32_t optimising = 0;
  int32_t length_case = 0;       // ARBOR CHECK OUTPUT with a length level of 2 or more
  uint8_t pen_code = 0;
  // The line tag its lowered points take: the block of its step, which a
  // batch cut after later blocks were read must still know.
  int32_t line_tag = 0;
  // No check or sum acts on a lowered point of the cutting part: no PENKI,
  // no rapid check, no chip or height check, no volume, watch or screen.
  int32_t plain_lowering = 0;
};

struct StampJob : StampJobGrid, StampJobOwn {};
extern StampJob stamp_job;

// The last stamp: a level step may treat the points between its centre and
// the previous one as swept only when that stamp was made by the same tool
// at the previous position of this step.
struct PreviousStamp {
  int32_t valid = 0;
  int32_t tool_number = 0;
  int32_t tool_kind = 0;
  double x = 0, y = 0, z = 0;  // tip, grid-relative x, y; absolute z
};
extern PreviousStamp previous_stamp;

// Testing: makes a stripe of every stamp fail as a worker out of memory
// would (std::bad_alloc before its rows).
struct StampFaults {
  int32_t fail_stripe = -1;  // the index of the failing stripe (0 also the single record); -1 none
  // A batch cut by the pool fails the band taken this many bands in halfway
  // through its steps, as a worker out of memory would; -1 none. A batch
  // cut on the calling thread alone never fails so.
  int32_t fail_batch_band = -1;
  // A batch cut by the pool is slow in the unit taken this many units in,
  // in each of its phases (the chunk prepared, the band cut, the chunk
  // merged): that unit's worker sleeps kSlowBatchUnitMicroseconds first,
  // as a worker the system does not run would, so that the others wait
  // for it long past their spin; -1 none.
  int32_t slow_batch_unit = -1;
};
inline constexpr int kSlowBatchUnitMicroseconds = 3000;
extern StampFaults stamp_faults;

// ---------------------------------------------------------------------------
// The row walk of the stamps

// The row walks of the general stamp; every one gives the same bits.
enum StampRowKernel : int32_t {
  kStampKernelPlain = 0,  // the point-by-point walk, kept as the reference
  kStampKernelTight = 1,  // the tight walk
  kStampKernelAvx2 = 2,   // the tight walk, four band heights at a time, for every stamp
  kStampKernelBest = 3,   // the AVX2 walk where it pays (a curved tip, long half rows), the plain
                          // rows on small footprints of a plain lowering, else the tight walk (default)
};
// The walk stamps use; reset_cutting_state sets default_stamp_row_kernel()
// (cutting/stamp.h).
// kStampKernelAvx2 on a processor without AVX2 runs the tight walk.
extern StampRowKernel stamp_row_kernel;

// ---------------------------------------------------------------------------
// The reasons a run pauses, and the interference reports (cutting/checks.h)

// Indices of the reason bytes, in the order the interference report lists them.
enum PauseReason : int32_t {
  kReasonRapid = 0,        // "RAPID(G00)"
  kReasonArbor = 1,        // "ARBOR"
  kReasonOverLength = 2,   // "OVER LENGTH"
  kReasonOverChip = 3,     // "OVER CHIP"
  kReasonTaper = 4,        // "TAPER"
  kReasonTooFast = 5,      // "TOO FAST"
  kReasonAttachment = 6,   // "ATTATCHMENT"
  kReasonSpindle = 7,      // "SPINDLE"
  kReasonLowSpindle = 8,   // "LOW SPINDLE"
  kReasonOverSpindle = 9,  // "OVER SPINDLE"
  kReasonCount = 10,
};
using PauseReasonSet = std::array<uint8_t, kReasonCount>;

// Pause state: kPauseNone -> kPausePending [collect_pause_reasons] ->
// kPauseReported [append_interference_entry] -> kPauseNone at the next run.
enum PauseState : int32_t {
  kPauseNone = 0,
  kPausePending = 1,   // a reason was set; the run pauses after the motion
  kPauseReported = 2,  // the entry of the pause was written
};

// The NC line an interference2 entry was last written for.
struct ReportedLine {
  int32_t line_read = -1;   // motion_block.line_number; -1: none written yet
  int32_t level = 0;        // nc_reader.level: 0 main program
  int32_t level_line = 0;   // the line inside the sub-program
  std::string name;         // the sub-program's name
  friend bool operator==(const ReportedLine&, const ReportedLine&) = default;
};

struct InterferenceReasons {
  PauseReasonSet reasons{};          // 1 per reason collected since the last entry
  int32_t pause_state = kPauseNone;  // PauseState
  std::FILE* report = nullptr;       // interference.txt or interference2.txt while open
  int32_t interference2 = 0;         // interference2.txt was found and is the report
  ReportedLine last_line;            // of interference2.txt
  int32_t radius_alarm_pending = 0;  // cutter compensation met a radius-offset alarm
};
extern InterferenceReasons interference_reasons;

// ---------------------------------------------------------------------------
// The cutting pool's tables (cutting/cut_threads.h works them)

// StripeRecord::state
enum StripeState : int32_t {
  kStripeQuit = -1,   // the worker is to end (set by stop_cut_threads)
  kStripeParked = 0,  // idle between stamps, waiting for work
  kStripeWork = 1,      // rows handed out, not started yet
  kStripeDone = 2,      // rows finished by a worker, results ready for the caller
  kStripeClaimed = 3,   // a thread has taken the rows and is running them
  kStripeStarting = 4,  // the worker thread is created and has not reported yet
};

// A stamp uses only as many stripes as give each at least this many rows;
// below two such stripes it runs on the calling thread alone. Handing a
// stripe to a spinning worker and joining it costs about a microsecond;
// one footprint row of a 10 mm tool at 0.05 to 0.1 mm pitch is 100 to 200
// points, half a microsecond to two. Below 8 rows a stripe is no longer
// clearly larger than its hand-off (checked with the stamp benchmark).
inline constexpr int32_t kMinRowsPerStripe = 8;

// A job that tells the work of its rows (StripeJob::row_work) is split only
// into stripes of at least this much work, in grid points passed over. A
// dispatch to spinning workers and the join cost about 4 us (the stamp
// benchmark's BM_dispatch); the tight walk passes over a point in 2 to 7
// ns, so below about 2000 points a stripe no longer pays for its hand-off.
inline constexpr int64_t kMinWorkPerStripe = 2048;

// A stamp whose footprint box (rows times columns) holds fewer points than
// this runs on the calling thread without a dispatch. A dispatch to the 14
// spinning workers of 15 stripes and the join cost 5 to 6 us on this
// 15-processor machine and up to 20 us when it is loaded (BM_dispatch,
// stripes:-1), and working out the rows' work for the split costs a root
// per row. With the AVX2 walk and the pool forced (BM_stamp_pool_forced,
// ball, arc, 0.1 mm, 15 threads against one): D6 (3,721 points, 22 to 30 us
// a stamp on one thread) ran as fast to 1.6 times slower, D8 (6,561 points)
// as fast to 1.5 times faster, D10 (10,201 points) twice as fast.
inline constexpr int64_t kMinPoolFootprint = 6144;

// A batch of swept motions cut at once whose estimated work (grid points
// passed over) is below this is cut on the calling thread: the workers
// sleep between such batches, and waking them cost more than they gave
// below about 13,000 points (tiger's fast run closes 1,400 batches of
// some 9,500 points: 44 ms on 15 stripes against 28 ms on one); the
// threshold stands well above that, where the pool surely pays.
inline constexpr int64_t kMinPoolSweepWork = 65536;

// The exit-code word of an Offset worker while it runs (the value Windows
// reports for a thread that is still active).
inline constexpr int32_t kThreadStillActive = 259;

struct StripeRecord;

// The work of one stripe: process the rows stripe.first_row .. last_row
// (none when last_row < first_row) and keep every result in the slot
// stripe.index of the job's own record, `context`. Runs on a worker thread
// or on the calling thread, concurrently with the other stripes of the
// stamp; it must write only its own rows and its own slot. An exception
// (std::bad_alloc in a worker, say) ends the stripe, is caught and sets
// job_failed, which count_failed_stripes reports to the stamp.
using StripeJobFunction = void (*)(StripeRecord& stripe, void* context);

struct StripeJob {
  StripeJobFunction run = nullptr;
  void* context = nullptr;  // the caller's per-stamp record, results indexed by stripe
  // Null: every row is the same work, and the rows are split evenly.
  // Otherwise prefix sums of each row's work for the footprint rows first ..
  // last: row_work[r - first] is the work of rows first .. r - 1 (rows + 1
  // entries, non-decreasing); the rows are split into stripes of even work.
  const int64_t* row_work = nullptr;
  // 1 when the calling thread hands the pool its next job only after long
  // work of its own (it collects the next batch meanwhile): the
  // workers then sleep after a short spin instead of yielding their time
  // slices until then.
  int32_t next_job_late = 0;
};

// One stripe of a stamp. Aligned to its own cache line so that a worker
// spinning on its state word does not slow down its neighbours.
struct alignas(64) StripeRecord {
  int32_t first_row = 0;             // first grid row of the stripe
  int32_t last_row = -1;             // last grid row, inclusive; < first_row: an empty stripe
  StateWord state{kStripeParked};    // StripeState
  int32_t has_own_thread = 0;        // 1: a worker thread runs the stripe; 0: the calling thread
  int32_t index = 0;                 // position 0 .. N-1 (the single record: 0); the results slot
  int32_t job_failed = 0;            // 1 when the job threw during the last stamp
  // Testing: while not 0 the stripe's worker claims no work, its own or
  // another's, as if the system did not schedule it; stop still ends it.
  // Set between alloc_thread_tables and start_cut_threads to hold a worker
  // from its first stamp on; allocation clears it.
  std::atomic<int32_t> hold_worker{0};
  StripeJob job;                     // set by the caller before each stamp
};

// The Offset command's row band of one thread: rows first_row .. end_row - 1.
struct OffsetRowRecord {
  int32_t first_row = 0;
  int32_t end_row = 0;                   // exclusive
  int32_t on_own_thread = 0;             // 1: runs on threads[k]; 0: on the calling thread
  StateWord exit_code{kThreadStillActive};  // the worker stores its exit code as it ends
};

// The batch size the environment variable KORVAN_STEP_BATCH gives (a
// whole number, 0 off), else kDefaultStepBatch: enough steps that the
// pool's three wake-ups per batch cost little beside them, few enough that
// a batch's jobs stay in the processor's last cache.
inline constexpr int32_t kDefaultStepBatch = 8192;
int32_t default_step_batch();
inline constexpr int32_t kMaxStepBatchGrowth = 4;

struct CutThreadTables {
  // Counts the tables were allocated for, each 0 .. kMaxThreadCount
  // (256); 0: no pool (N) or no Offset threads (M).
  int32_t stripe_count = 0;          // N
  int32_t offset_thread_count = 0;   // M
  // max(N, M) thread slots. While the pool runs slot i holds the worker of
  // stripe i (i < N - 1); otherwise the Offset command may use them.
  // std::thread carries both the handle and the id.
  std::vector<std::thread> threads;
  std::vector<StripeRecord> stripes;            // N records
  StripeRecord single;                          // all rows of a stamp run without the pool
  std::vector<OffsetRowRecord> offset_records;  // M records

  int32_t running = 0;          // 1 from start_cut_threads to stop_cut_threads
  int32_t workers_started = 0;  // worker threads running now, at most N - 1
  // Each stripe of a stamp gets at least this many rows (see
  // stamp_stripe_count). Tests set 0 to make every footprint split N ways.
  int32_t min_rows_per_stripe = kMinRowsPerStripe;
  // With row work given and min_rows_per_stripe > 0, each stripe also gets
  // at least this much work (see dispatch_stamp_rows).
  int64_t min_work_per_stripe = kMinWorkPerStripe;
  // With min_rows_per_stripe > 0, a stamp of a smaller footprint box than
  // this (points) runs on the calling thread (see run_profile_stamp); 0
  // lets every footprint use the pool.
  int64_t min_pool_footprint = kMinPoolFootprint;
  // A batch of swept motions cut at once with less estimated work than
  // this runs on the calling thread (see cut_sweep_batch); 0 splits all.
  int64_t min_pool_sweep_work = kMinPoolSweepWork;
  // The steps of a motion cut as one batch by the pool in the runs that
  // draw nothing per step (see cutting/step_batch.h); 0: each step stamped
  // at once. default_step_batch() unless a test sets it.
  int32_t step_batch = default_step_batch();
  // The batches of a run take step_batch times this many steps: a full
  // batch whose footprints spanned rows for fewer bands than the pool has
  // workers doubles it for the next, up to kMaxStepBatchGrowth; one that
  // gave every worker its bands halves it again. 1 at a run's start.
  int32_t step_batch_growth = 1;
  // Worker bodies begun and not yet returned, for tests and diagnostics.
  // The two counters the workers write lie on lines of their own: the
  // calling thread reads the fields around them at every step.
  alignas(64) std::atomic<int32_t> live_workers{0};
  // The next_job_late of the job handed out last, for the workers that
  // wait once they are done with it. Written by the calling thread before
  // it hands a job out.
  alignas(64) std::atomic<int32_t> idle_sleeps_soon{0};
  // Handed-out stripes run by a thread other than their own worker since
  // the tables were allocated, for tests and the benchmark: by idle workers
  // and by the calling thread (written by it alone).
  alignas(64) std::atomic<int64_t> taken_by_workers{0};
  alignas(64) int64_t taken_by_caller = 0;
  // Stamps and sweeps whose rows dispatch_stamp_rows split into two or more
  // stripes since the tables were allocated, and the most stripes one of
  // them used: for tests and diagnostics that must know the work was
  // really shared out. Written by the calling thread alone.
  int64_t split_stamps = 0;
  int32_t widest_split = 0;
  // Steps cut in batches since the tables were allocated, and the batches
  // that held the steps of more than one motion.
  int64_t batched_steps = 0;
  int64_t batches_across_motions = 0;
  // Batches cut by the pool while the stepping went on.
  int64_t launched_batches = 0;
  // Batches of more steps than step_batch (step_batch_growth above 1).
  int64_t grown_batches = 0;
  // Grid queries that read cells put back as the step taken last left them.
  int64_t held_queries = 0;
};
extern CutThreadTables cut_thread_tables;

// ---------------------------------------------------------------------------
// Returns every record of the cutting simulation to its program-start
// state: the work grid (its arrays freed), the current tool, the run flags,
// the stamp's results, contact record, required lengths, screen box,
// inputs, job, per-run buffers, previous stamp and test faults, the row
// walk (from the environment again), the pool's tables (its workers
// stopped), the interference reasons of the checks (an open report
// closed) and every hook record of this subsystem
// (all unwired together). Tests call it; nothing else depends on
// construction order.
void reset_cutting_state();
