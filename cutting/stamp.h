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

#include <cmath>
#include <cstdint>

#include "core/geometry_types.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"

struct StripeRecord;

// The records (StampResult, ContactRecord, RequiredToolLengths, StampInputs,
// StampJob, ...) are in cutting/state.h.

// stamp_inputs is read directly and changed only through these functions,
// so one grep finds every caller that prepares a stamp.
//
// Fills motion_type, feed, plane, line_tag (line_tag_of_current_block of
// the NC reader) and radius_alarm of stamp_inputs from the interpreter's
// current block.
void take_stamp_inputs_from_block();
// The step to stamp: from `previous` to `point` (program coordinates), and
// the step's position relative to the work origin.
void set_stamp_step(const Vec3& previous, const Vec3& point);
// Where the next step starts (the whole motion of a sweep, a plug-in's cut).
void set_stamp_previous_point(const Vec3& previous);
void set_stamp_program_origin(const Vec3& origin);
// Batch mode stamps heights only and projects nothing.
void set_stamp_batch(int32_t batch);
// The view's display step (every n-th row and column is drawn): a stamp
// takes a point's former screen position into the stamped region only for
// a drawn point; the others were never placed on the screen.
void set_stamp_display_step(int32_t step);
// The point a run watches (grid index, its height when picked, 1 when a
// hit needs that height still, 0 for any lowering); an index off the grid
// watches nothing.
void set_stamp_watched_point(int64_t index, float height, int32_t mode);
// The peak filter of a single short step (depth and band mm), or none.
void set_stamp_peak_filter(double depth, double band, double factor);
void clear_stamp_peak_filter();

// The stamped region (stamp_screen_box) starts empty at every step of
// real cutting (run mode 1) and at the first step of a motion in skip
// cutting (run mode 2), which gathers the whole motion's region.
void start_stamp_screen_box(int run_mode, int step_index);
void reset_stamp_screen_box();
// stamp_result back to its reset state (nothing cut, no class).
void clear_stamp_result();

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
void set_stamp_job(const StampJobOwn& per_stamp);
// The same into `j` (which holds the grid context) from the step's inputs
// `in` instead of stamp_inputs; touches nothing else, so that workers may
// prepare the stamps of several steps at once.
void fill_stamp_job(const StampInputs& in, const StampJobOwn& per_stamp, StampJob& j);
// The constants fill_stamp_job derives, for a job whose placement (the
// fields it copies) is written already.
void derive_stamp_job(const StampInputs& in, StampJob& j);
// The job cuts the same cells to the same heights and tests nothing: no
// clearance, rapid or watched-point test and no volume, for a cut whose
// results nobody reads (the taken step's cells held for a query).
void keep_only_the_cut(StampJob& j);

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

// "plain", "tight", "avx2", "best"; "unknown" for another code.
const char* stamp_row_kernel_name(int kernel);
// 1 when this processor (and the system) runs AVX2 code, else 0.
int avx2_row_walk_available();
// The kernel a stamp with stamp_row_kernel = `kernel` runs on this
// processor: kStampKernelTight for kStampKernelAvx2 and kStampKernelBest
// without AVX2.
int32_t effective_stamp_row_kernel(int32_t kernel);
// kStampKernelBest, or the walk the environment variable
// KORVAN_STAMP_KERNEL names ("plain", "tight", "avx2", "best"), so that
// tests and benchmarks can force one.
StampRowKernel default_stamp_row_kernel();

// Stores the line tag of the current stamp into a cell.
inline void write_line_tag(int32_t& cell) { cell = stamp_inputs.line_tag; }

// Widens the contact extents `e` (any record with nearest and farthest
// radius and height) by one stripe's: the nearest radius where it is
// nearer, the farthest where it is farther; a tie keeps the one before.
template <typename Extents>
inline void widen_contact_extents(Extents& e, double nearest_radius, double nearest_height, double farthest_radius,
                                  double farthest_height) {
  if (nearest_radius < e.nearest_radius) {
    e.nearest_radius = nearest_radius;
    e.nearest_height = nearest_height;
  }
  if (farthest_radius > e.farthest_radius) {
    e.farthest_radius = farthest_radius;
    e.farthest_height = farthest_height;
  }
}

// Extends contact_record by the extents of one stripe (or one sweep), with
// the tool and control point of the contact.
inline void extend_contact_record(double nearest_radius, double nearest_height, double farthest_radius,
                                  double farthest_height) {
  ContactRecord& c = contact_record;
  c.tool_number = current_tool.number;
  c.control_point = stamp_inputs.control_point;
  widen_contact_extents(c, nearest_radius, nearest_height, farthest_radius, farthest_height);
}

// Sets the mark bit of point (i, j) and of its neighbours inside the grid.
void mark_cells_3x3(int32_t i, int32_t j);
// The same on the attributes of a grid of rows of nx points, the last
// column and row given.
inline void mark_cells_3x3_in(uint8_t* attributes, int32_t nx, int32_t last_column, int32_t last_row, int32_t i,
                              int32_t j) {
  for (int32_t y = j > 0 ? j - 1 : 0; y <= (j < last_row ? j + 1 : last_row); ++y)
    for (int32_t x = i > 0 ? i - 1 : 0; x <= (i < last_column ? i + 1 : last_column); ++x)
      attributes[static_cast<int64_t>(y) * nx + x] |= kPointMark;
}

// The radius mill and the Kegaki tool (stamp_radius_kegaki.cpp), each on the
// grid context refreshed first as stamp_tool does. The mill stamps its
// whole footprint on the calling thread; result a StampStatus.
int stamp_radius_mill(int run_mode, int step_index, double dx, double dy, double dz, int direction);
// Result: 1 stamped (perhaps nothing), 0 not a feed motion below RAPID
// FEEDRATE, kKegakiNoReference when the work keeps no undo heights.
inline constexpr int kKegakiNoReference = -1;
int stamp_kegaki_tool(int run_mode, int step_index);

// The serial part of a general tool's stamp that orders the steps: the
// level step `direction` (stamp_direction_code) stays level only when the
// last stamp was this tool's at the previous position of this step (dx, dy
// back); else 0, and the step is stamped whole. Records this stamp as the
// last. Returns the direction to stamp with.
int follow_previous_stamp(int direction, double dx, double dy);
// The same on given records, for steps laid out away from stamp_inputs:
// the stamp of tool (`tool_number`, `tool_kind`, `shift`) at a step
// position (`step_x`, `step_y` from the work origin, control point z) from
// `program_origin`, as follow_previous_stamp records it (inline: the batch
// works both out for every step in every phase) ...
inline PreviousStamp stamp_at_step(const Vec3& program_origin, double step_x, double step_y, double control_z,
                                   int32_t tool_number, int32_t tool_kind, double shift) {
  const double tip_x = program_origin.x + step_x;
  const double tip_y = program_origin.y + step_y;
  const double tip_z = program_origin.z + control_z - shift;
  return PreviousStamp{1, tool_number, tool_kind, tip_x, tip_y, tip_z};
}
// ... and the direction a level step stamped as `now` keeps after `before`.
// Positions closer than kSamePositionTolerance (mm) are the same position:
// the step adds its displacement to a tip computed from other sums.
inline constexpr double kSamePositionTolerance = 1e-7;
inline int direction_after_stamp(const PreviousStamp& before, const PreviousStamp& now, int direction, double dx,
                                 double dy) {
  // A level step may skip the half behind it only after a stamp of this
  // tool at the previous position; otherwise (first stamp of the run, a
  // tool change, a jump) that half was never cut and is stamped whole.
  if (direction == 0) return 0;
  const PreviousStamp& p = before;
  const bool follows = p.valid && p.tool_number == now.tool_number && p.tool_kind == now.tool_kind &&
                       std::fabs(p.x + dx - now.x) < kSamePositionTolerance &&
                       std::fabs(p.y + dy - now.y) < kSamePositionTolerance && p.z == now.z;
  return follows ? direction : 0;
}

// Forgets the last stamp (its tool and position), so that the next level
// step is stamped whole. Called at run start and whenever the grid changes.
void forget_previous_stamp();
