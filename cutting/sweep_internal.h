// What the cases of the whole-motion sweep share: the per-call job (grid,
// motion frame, the constants of the case), the per-stripe slots and the
// lowering of one point with its marks and holder contact check.
//
// Invariants: a stripe owns whole lines of the case (rows, or columns where
// the case walks along Y), so every walk runs whole, as on one thread; it
// writes only the points of its lines and its own slot. 3 x 3 marks, which
// reach into a neighbour's lines, are collected and set after the join.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/geometry_types.h"
#include "cutting/state.h"
#include "cutting/tool_profile.h"

// One stripe's results. On a cache line of its own: neighbouring stripes
// write their slots at the same time.
struct alignas(64) SweepSlot {
  int32_t cut = 0;
  int32_t taper_contact = 0;
  int32_t holder_contact = 0;
  int32_t watched_hit = 0;
  int32_t mark_some = 0;  // MarkState must become kMarkSome
  int32_t touched = 0;    // a contact extent was noted
  double nearest_radius = kNoNearestContact, nearest_height = 0;  // mm
  double farthest_radius = 0, farthest_height = 0;                // mm
  DirtyRectangle box;
  std::vector<std::pair<int32_t, int32_t>> marks;  // centres of 3 x 3 marks
  // The rows a walk along Y may touch: the stripe's band in a batch of
  // motions, every row otherwise (a stripe then owns whole columns).
  int32_t row_lo = 0, row_hi = INT32_MAX;
};

struct SweepBuffers {
  std::vector<SweepSlot> slots;  // grown to stripe_result_slots(), kept for the run
};
extern SweepBuffers sweep_buffers;

struct SweepJob;
// The lines first .. last of one stripe of a case: rows, or columns where
// the case walks along Y.
using SweepLines = void (*)(const SweepJob& job, SweepSlot& s, int32_t first, int32_t last);

// The sweep of one call, written by the calling thread before the stripes
// run and read-only while they do.
struct SweepJob {
  // grid
  float* heights = nullptr;
  uint8_t* attributes = nullptr;
  int32_t* line_tags = nullptr;  // null: no line tags kept
  int32_t nx = 0, ny = 0, last_column = 0, last_row = 0;
  double pitch = 0;              // mm
  const double* coordinates = nullptr;  // entry k = k * pitch
  int32_t run_mode = kRunCutAndShow;  // RunMode
  // lowering
  uint8_t pen_code = 0;
  int32_t line_tag = 0;
  int32_t penki = 0;       // CHECK RADIUS OFFSET PENKI with a radius alarm pending
  int32_t rapid_mark = 0;  // lines: rapid check on and the motion counts as rapid
  int32_t watch = 0;       // not batch and a watched point
  int64_t watched_index = -1;
  float watched_height = 0;
  int32_t watch_mode = 0;
  int32_t reproject = 0;   // run mode 2 with a projection and screen points
  ProjectPointFunction project = nullptr;
  int16_t* screen_x = nullptr;
  int16_t* screen_y = nullptr;
  int32_t display_step = 1;
  // holder contact check (level lines and G17 arcs)
  int32_t holder_check = 0;
  int32_t arbor_check = 0;
  // frame (grid coordinates, mm; z absolute)
  Vec3 S, E;
  double reach = 0, reach_sq = 0;  // R0 and its square
  double T = 0, cz = 0;            // tip z and corner-centre z of a level motion
  // the case's range and walk constants
  int32_t first_column = 0, last_column_range = -1;  // clipped column range of the case
  int32_t first_line = 0, last_line = -1;            // the lines walked across (rows or columns)
  // level lines along an axis and sloped lines in a vertical plane: the
  // walk runs along axis u (0 X, 1 Y) in lines of the other axis
  int32_t walk_dir = 1;  // +1: toward larger u, -1: toward smaller
  // oblique level and sloped lines
  double dx = 0, dy = 0, dz = 0, length = 0, length_sq = 0;
  double slope_a = 0, slope_h = 0, t_max = 0, cz_start = 0, cz_end = 0;
  // arcs
  int32_t motion_type = 0;
  Vec3 centre;          // grid coordinates
  double arc_radius = 0;  // Ra
  double sweep = 0;       // radians
  double us_x = 0, us_y = 0;  // unit vector centre -> start (G17)
  double ue_x = 0, ue_y = 0;  // unit vector centre -> end, from the sweep
  double cos_sweep = 1;
  double box_min_x = 0, box_max_x = 0;  // G17 tool box, grid X (mm)
  int32_t left_present = 0, left_first = 0, left_last = -1;
  int32_t right_present = 0, right_first = 0, right_last = -1;
  // G18 / G19
  int32_t over_top = 0;
  double u_left = 0, u_right = 0, cz_left = 0, cz_right = 0, c0 = 0, centre_u = 0, plane_v = 0;
  double du_left = 0, du_right = 0, f_left = 1, f_right = 1;
  SweepLines lines = nullptr;
  // The lines handed to run_sweep_lines, and whether they are columns (the
  // walks then run along Y, across the rows).
  int32_t lines_first = 0, lines_last = -1;
  int32_t walks_columns = 0;
};
extern SweepJob sweep_job;

// The batch of swept motions: while `collecting`, run_sweep_lines keeps
// each motion's case instead of running it; cut_sweep_batch then cuts
// them all on the pool, each stripe a band of rows to which it applies
// every case in motion order, so every point sees the same cases in the
// same order as motion after motion.
struct SweepBand {
  std::vector<uint8_t> cut;  // per case: this band lowered a point
  int32_t done = 0;          // the cases applied so far
  int32_t first_row = 0, last_row = -1;
};
struct SweepBatch {
  int32_t collecting = 0;
  std::vector<SweepJob> jobs;          // the kept cases, in motion order
  std::vector<int32_t> case_of_motion; // per motion: its case, or -1 (nothing to cut)
  std::vector<uint8_t> motion_cut;     // per motion, after the cut
  std::vector<int64_t> row_work;       // prefix sums of the estimated work per row
  std::vector<SweepBand> bands;        // per stripe slot
  std::vector<SweepSlot> slots;        // per stripe slot
  // Tallies since the reset: motions cut in batches, batches split over
  // two bands or more.
  int64_t batched_motions = 0;
  int64_t split_batches = 0;
  int64_t launched_batches = 0;  // cut while the run read on
  // The launched batch: the stripes started (-1: none, cut at the finish
  // on the calling thread); 0 when none is in flight.
  int32_t launched = 0;
};
extern SweepBatch sweep_batch;         // the batch being collected (and the tallies)
extern SweepBatch sweep_flight_batch;  // the batch the pool cuts meanwhile

// ceil(v / pitch) and floor(v / pitch) as grid indices, saturated to the
// int32 range. floor, not trunc, for the upper ends: below 0 trunc would
// take index 0 for a bound that lies left of it.
inline int32_t saturate_index(double v) {
  if (!(v > -2e9)) return -2000000000;
  if (v > 2e9) return 2000000000;
  return static_cast<int32_t>(v);
}
inline int32_t ceil_index(double v, double pitch) { return saturate_index(std::ceil(v / pitch)); }
inline int32_t floor_index(double v, double pitch) { return saturate_index(std::floor(v / pitch)); }

// Clips the index range lo .. hi to 0 .. last; false when nothing is left
// (the range misses the grid).
inline bool clip_index_range(int32_t& lo, int32_t& hi, int32_t last) {
  if (lo > last || hi < 0) return false;
  lo = lo > 0 ? lo : 0;
  hi = hi < last ? hi : last;
  return lo <= hi;
}

// Notes a contact extent as the stamp does: the first point at the least
// (greatest) radius gives the nearest (farthest) height. Stripes own whole
// lines in order, so merging them in order meets the points in the order
// one thread would.
inline void note_sweep_contact(SweepSlot& s, double r_sq, double surface_z, double tip_z) {
  const double d = std::sqrt(r_sq);
  s.touched = 1;
  if (d < s.nearest_radius) {
    s.nearest_radius = d;
    s.nearest_height = surface_z - tip_z;
  }
  if (d > s.farthest_radius) {
    s.farthest_radius = d;
    s.farthest_height = surface_z - tip_z;
  }
}

// Lowers point (i, j) of height h to zf when zf < h: the watched point,
// the height, the screen, the attribute (the pen code alone), the line tag,
// the PENKI and rapid marks and the cut flag. 1 when lowered.
inline int lower_swept_point(const SweepJob& job, SweepSlot& s, int32_t i, int32_t j, int64_t k, float h, float zf) {
  if (!(zf < h)) return 0;
  if (job.watch && k == job.watched_index && (job.watch_mode == 0 || h == job.watched_height)) s.watched_hit = 1;
  job.heights[k] = zf;
  if (job.reproject)
    reproject_grid_point_by(job.project, job.screen_x, job.screen_y, k, job.coordinates[i], job.coordinates[j], zf,
                            is_displayed_point(job.display_step, i, j, job.nx, job.ny) != 0, s.box);
  job.attributes[k] = job.pen_code;
  if (job.line_tags != nullptr) job.line_tags[k] = job.line_tag;
  if (job.penki) s.marks.emplace_back(i, j);
  if (job.rapid_mark) {
    // As the stamp does: marks of the rapid check make the surface's
    // marks something the view must show.
    s.marks.emplace_back(i, j);
    s.mark_some = 1;
  }
  s.cut = 1;
  return 1;
}

// The holder contact check of a lowered point at squared distance r_sq from
// the tool axis, whose envelope height is z.
inline void check_swept_holder_contact(const CurrentTool& t, const SweepJob& job, SweepSlot& s, int32_t i, int32_t j,
                                       int64_t k, double r_sq, double z) {
  if (!job.holder_check || r_sq <= t.cutting_radius_sq) return;
  if (job.arbor_check < 3) {
    job.attributes[k] = static_cast<uint8_t>(job.attributes[k] | kPointMark);
    return;
  }
  s.marks.emplace_back(i, j);
  if (r_sq > t.shank_radius_sq) {
    if (r_sq <= t.outer_radius_sq) s.holder_contact = 1;
  } else {
    s.taper_contact = 1;
  }
  s.mark_some = 1;
  note_sweep_contact(s, r_sq, z, job.E.z);
}

// Lowers (i, j) to the envelope z (double) and, when lowered, makes the
// holder contact check with r_sq. Returns z as float32, the walk's new bound.
inline float cut_swept_point(const CurrentTool& t, const SweepJob& job, SweepSlot& s, int32_t i, int32_t j, int64_t k,
                             float h, double z, double r_sq) {
  const float zf = static_cast<float>(z);
  if (lower_swept_point(job, s, i, j, k, h, zf)) check_swept_holder_contact(t, job, s, i, j, k, r_sq, z);
  return zf;
}

inline int64_t swept_index(const SweepJob& job, int32_t i, int32_t j) { return static_cast<int64_t>(j) * job.nx + i; }

// Runs `lines` over the case's lines first .. last (split over the pool
// when it runs), merges the slots into stamp_result, contact_record,
// stamp_screen_box, the marks and the mark state. kSweepTreated, or
// kSweepDeclined when a stripe failed (its lines may be uncut: stepping the
// motion completes them).
int run_sweep_lines(SweepLines lines, int32_t first, int32_t last);

// While collecting: a new motion with no case yet (note), its case the
// copy of sweep_job (keep; kSweepTreated), and the motion dropped again
// with its case when the sweep declined it.
void note_sweep_batch_motion();
int keep_sweep_case();
void drop_last_sweep_batch_motion();

// The cases, each on the frame in sweep_job (S, E, reach, T, cz, grid).
// Result as sweep_tool_along_motion's.
int sweep_level_line();
int sweep_sloped_line();
int sweep_arc();
