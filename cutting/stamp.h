// The stamp engine: removes the material under the current tool at one step
// position, classifies and tags what it cut, adds up the removed volume,
// tests the interference and overload conditions point by point and grows
// the screen box the view must redraw.
//
// Invariants:
//  - Results never depend on the number of stripes: each stripe writes only
//    its own rows and its own result slot; 3 x 3 marks, the mark state,
//    volumes (per-row partial sums added in row order) and everything else
//    are merged by the calling thread after the join, in stripe order.
//  - Tool heights are computed in double, rounded to float32, and a point is
//    lowered only when that height is strictly below it.
//  - No allocation per stamp: buffers are sized by set_stamp_grid_context.
//  - A stamp uses only arrays of the grid's current generation; a grid
//    freed or reallocated since the context was set is never written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry_types.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"

struct StripeRecord;

// ---------------------------------------------------------------------------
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

// What the view supplies (set at start-up; null: nothing is projected).
struct StampViewHooks {
  // Screen position of model point (x, y relative to grid point (0, 0); z
  // absolute). Reads the view state only; called from cutting workers.
  ProjectPointFunction project_point = nullptr;
};
extern StampViewHooks stamp_view_hooks;

// What the run loop tells the stamp before each step.
struct StampInputs {
  Vec3 control_point;      // program coordinates of the step
  Vec3 previous_point;     // program coordinates of the previous step
  double step_x = 0;       // mm, step position relative to the work origin
  double step_y = 0;
  Vec3 program_origin;     // mm, the active program origin (x, y grid-relative; z absolute)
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

// Fills motion_type, feed, plane, line_tag (line_tag_of_current_block of
// the NC reader) and radius_alarm of stamp_inputs from the interpreter's
// current block.
void take_stamp_inputs_from_block();

// ---------------------------------------------------------------------------
// The job the workers read (written before they run, read-only meanwhile).

struct FootprintRange {
  int32_t first_column = 0, last_column = -1;
  int32_t first_row = 0, last_row = -1;
};

struct StampJob {
  // grid context (set_stamp_grid_context), valid while grid_generation
  // equals work_grid.generation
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
  // per stamp (set_stamp_job)
  int32_t run_mode = 1;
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
};
extern StampJob stamp_job;

// What a stamp did (stamp_tool, stamp_radius_mill).
enum StampStatus : int32_t {
  kStampDone = 1,           // stamped; perhaps nothing (tip above the top, footprint off the grid)
  kStampNoGrid = 0,         // no grid to stamp: nothing was touched
  kStampStripeFailed = -1,  // a stripe failed (a worker ran out of memory): its rows may be uncut
  kStampNoReference = -2,   // a Kegaki tool on a work without undo heights to measure from
};
// "done", "no grid", "stripe failed", "no reference"; "unknown" for another code.
const char* stamp_status_name(int code);

// The grid the stamps work on, taken from work_grid alone: its current pair,
// line tags, counts, pitch, coordinate table and screen points, and its
// generation (alloc_work_grid, free_work_grid and the exchange of the pairs
// change it, so a context of older arrays is never used). Also sizes the
// per-run buffers (per-row volumes, per-stripe slots) and forgets the
// previous stamp, so the first level step of the run is stamped whole.
// Returns 1; 0 when work_grid has no arrays for its counts or the buffers
// cannot be had, leaving no context (stamps then return kStampNoGrid).
int set_stamp_grid_context();
// 1 when the grid context names work_grid's arrays as they are now; when it
// does not (the grid was reallocated or its pairs exchanged since) it is
// taken again from work_grid. 0 when there is no grid to take.
int refresh_stamp_grid_context();

// Stores the per-stamp part of the job and derives its constants.
void set_stamp_job(const StampJob& per_stamp);

// Grid ranges under a tool at (tip_x, tip_y) (grid-relative mm) with the
// given reach: first = ceil((p - reach) / pitch), last = trunc((p + reach)
// / pitch) per axis; a level step starts (+1, +2) or ends (-1, -2) the
// range at the previous centre p - d instead. 0 when it misses the grid,
// else 1 with the range clipped.
int compute_footprint_range(double tip_x, double tip_y, double reach, double pitch, int32_t nx, int32_t ny,
                            int direction, double dx, double dy, FootprintRange& range);

// The direction code of a step (0 general, +-1 level along X, +-2 along Y).
int stamp_direction_code(int motion_type, int plane, double dx, double dy, double dz);

// The tool's reach for the stamp at tip z (the half width of the square
// footprint): the cutting or shank radius, widened to every holder step and
// attachment box whose bottom lies below the work top and to the clearance
// radius when the clearance test is on.
double stamp_reach(const CurrentTool& t, double tip_z, double top_z, int clearance_test);

// Cuts at the current step position with current_tool: step_index is the
// step within the motion (1 the first; 0 in run mode 3), dx, dy, dz the
// step's displacement (mm). Reads stamp_inputs, ini_settings, the grid
// context (refreshed first, see refresh_stamp_grid_context); writes the
// grid, stamp_result, contact_record, required_tool_lengths,
// stamp_screen_box and work_grid.work_state / mark_state. Radius mills and
// Kegaki tools go to their own stamps. Returns a StampStatus: without a
// grid the results are reset and nothing else is touched.
int stamp_tool(int run_mode, int step_index, double dx, double dy, double dz);

// The row body of one stripe (the pool's job): rows stripe.first_row ..
// last_row into result slot stripe.index.
void stamp_stripe_rows(StripeRecord& stripe, void* context);

// Testing: makes a stripe of every stamp fail as a worker out of memory
// would (std::bad_alloc before its rows).
struct StampFaults {
  int32_t fail_stripe = -1;  // the index of the failing stripe (0 also the single record); -1 none
};
extern StampFaults stamp_faults;

// Stores the line tag of the current stamp into a cell.
inline void write_line_tag(int32_t& cell) { cell = stamp_inputs.line_tag; }

// Sets the mark bit of point (i, j) and of its neighbours inside the grid.
void mark_cells_3x3(int32_t i, int32_t j);

// The radius mill and the Kegaki tool (stamp_radius_kegaki.cpp). The mill
// stamps its whole footprint on the calling thread; result a StampStatus.
int stamp_radius_mill(int run_mode, int step_index, double dx, double dy, double dz, int direction);
// Result: 1 stamped (perhaps nothing), 0 not a feed motion below RAPID
// FEEDRATE, kKegakiNoReference when the work keeps no undo heights.
inline constexpr int kKegakiNoReference = -1;
int stamp_kegaki_tool(int run_mode, int step_index);

// Forgets the last stamp (its tool and position), so that the next level
// step is stamped whole. Called at run start and whenever the grid changes.
void forget_previous_stamp();
