// What the stamps share inside the cutting library: the per-stripe result
// slots, the per-run buffers and the per-point steps that every stamp kind
// applies to a point it lowers.
//
// Invariant: a slot is written only by the stripe whose index it has; rows
// are written only by the stripe that owns them (row_volume[j] included).
#pragma once

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "core/ini_settings.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "cutting/tool_profile.h"

// One stripe's private results for one stamp. On cache lines of its own:
// the stripes write their slots at the same time, and a line shared by
// two neighbours would bounce between their processors on every point.
struct alignas(64) StampSlot {
  StampResult result;
  // The class rule folded over this stripe's cut points, kept in a form
  // that composes: the first class seen, whether a class that ends an
  // up-cut stamp (3 or 0) or a down-cut stamp (2 or 0) was seen. Folding
  // stripe summaries in order equals folding every point in order.
  int32_t class_first = -1;
  int32_t ends_up = 0;
  int32_t ends_down = 0;
  int32_t touched = 0;  // a contact extent was recorded
  double nearest_radius = kNoNearestContact, nearest_height = 0;
  double farthest_radius = 0, farthest_height = 0;
  RequiredToolLengths lengths;
  DirtyRectangle box;
  int32_t mark_some = 0;  // MarkState must become 2
  // Centres of 3 x 3 marks, set by the caller after the join: the
  // neighbours may lie in another stripe's rows.
  std::vector<std::pair<int32_t, int32_t>> marks;
};

struct StampBuffers {
  std::vector<StampSlot> slots;     // stripe_result_slots() entries
  std::vector<double> row_volume;   // ny entries: volume of row j in the current stamp
  std::vector<double> row_moment;   // ny entries
  std::vector<int64_t> row_work;    // ny + 1 entries: prefix sums of the footprint rows' work
};
extern StampBuffers stamp_buffers;

// The class of one cut point and the class rule.
inline void note_point_class(StampSlot& s, int c) {
  if (s.class_first < 0) s.class_first = c;
  if (c == kCutDown || c == kCutMixed) s.ends_up = 1;
  if (c == kCutUp || c == kCutMixed) s.ends_down = 1;
}
// The stamp class after folding a summary (first, ends_up, ends_down) into
// `cls` (-1: nothing cut yet).
inline int fold_stamp_class(int cls, int first, int ends_up, int ends_down) {
  if (first < 0) return cls;
  if (cls < 0) {
    cls = first;
  }
  if (cls == kCutUp && ends_up) return kCutMixed;
  if (cls == kCutDown && ends_down) return kCutMixed;
  return cls;
}

inline void record_contact_extent(StampSlot& s, double r_sq, double surface_z, double tip_z) {
  const double d = std::sqrt(r_sq);
  s.touched = 1;
  if (!(d >= s.nearest_radius)) {
    s.nearest_radius = d;
    s.nearest_height = surface_z - tip_z;
  }
  if (d > s.farthest_radius) {
    s.farthest_radius = d;
    s.farthest_height = surface_z - tip_z;
  }
}

inline void collect_mark(StampSlot& s, int32_t i, int32_t j) { s.marks.emplace_back(i, j); }

// Raises the required lengths for a point whose surface comes from the
// shank, holder or attachment band while ARBOR CHECK is OUTPUT. Every value
// is taken as the maximum of a per-point candidate (not grown by
// differences), so the result is the same in any order of points.
inline void raise_required_lengths(const CurrentTool& t, StampSlot& s, int band, double r_sq, double h, double z,
                                   double tip_z) {
  RequiredToolLengths& q = s.lengths;
  if (band == kBandHolder || band == kBandAttachment) {
    if (!t.holder.defined) return;
    const double overhang = t.length.overhang;
    if (h > z + (q.protrusion - overhang)) q.protrusion = std::max(q.protrusion, h - z + overhang);
    return;
  }
  if (band != kBandShank) return;
  const double r = std::sqrt(r_sq);
  const double rc = t.cutting_radius;
  const double u = r - rc;
  const double neck = t.length.neck_length;
  const double rs = t.shank_radius;
  // e: the shank's rise above the required neck length Lu at this point.
  double e;
  if (t.length.level == kLength3) {
    if (r_sq <= t.taper_top_radius_sq)
      e = r_sq <= t.widened_cutting_radius_sq ? 0.0 : (u - t.cutting_widening) * t.taper_slope_a;
    else
      e = r_sq <= t.widened_taper_radius_sq
              ? static_cast<double>(t.length.taper_length)
              : (r - t.taper_top_radius - t.taper_widening) * t.shank_slope + t.length.taper_length;
  } else {
    e = r_sq <= t.widened_cutting_radius_sq ? 0.0 : (u - t.cutting_widening) * t.shank_slope;
  }
  if (tip_z + (e + q.neck_length) < h) q.neck_length = std::max(q.neck_length, h - tip_z - e);
  if (q.taper_length < 0) return;
  if (t.length.level == kLength3) {
    if (!(tip_z + neck + t.shank_slope * u < h)) return;
    double candidate;
    if (!(t.length.a_angle > 0)) {
      candidate = (rc - r) * t.shank_slope + h - tip_z - neck;
    } else if (tip_z + neck + t.taper_slope_a * u < h) {
      q.taper_length = kTaperNotAchievable;
      return;
    } else {
      candidate = (((rs - r) * t.shank_slope + h - tip_z - neck) - (rs - rc) * t.shank_slope) /
                  (t.taper_slope_a - t.shank_slope) * t.taper_slope_a;
    }
    q.taper_length = std::max(q.taper_length, candidate);
    return;
  }
  // Measured against the slope required so far, not the tool's own: a
  // point under the real shank still tells how steep a taper would do.
  if (!(tip_z + neck + q.taper_slope * u < h)) return;
  if (u == 0) {
    q.taper_length = kTaperNotAchievable;
    return;
  }
  // The slope that just clears this point, in float32 as the report keeps it.
  const float slope = static_cast<float>((h - (tip_z + neck)) / u);
  if (slope > q.taper_slope) q.taper_slope = slope;
  q.taper_length = std::max(q.taper_length, static_cast<double>(static_cast<float>(rs - rc) * q.taper_slope));
}

// A point the tool lowers: everything from the attribute to the screen.
// z_surface is the band's height in double, zf its float32 rounding (zf <
// h). kind_mill: the chip test of a radius mill (points inside the recessed
// centre) instead of the vertical tool's.
struct PointToCut {
  int32_t i, j;
  int64_t index;
  float h, zf;
  double z_surface;
  double r_sq;
  double dx, dy;  // tip minus point, mm
  int band;
  double weight;  // row weight
};

// Re-projects a point a stamp lowered to zf, growing the stripe's box.
inline void reproject_stamp_point(const StampJob& job, DirtyRectangle& box, int32_t i, int32_t j, int64_t index,
                                  float zf) {
  const int32_t step = stamp_inputs.display_step > 0 ? stamp_inputs.display_step : 1;
  reproject_grid_point_by(stamp_view_hooks.project_point, job.screen_x, job.screen_y, index, job.coordinates[i],
                          job.coordinates[j], zf, is_displayed_point(step, i, j, job.nx, job.ny) != 0, box);
}

template <bool kRadiusMill>
inline void cut_point(const StampJob& job, const CurrentTool& t, StampSlot& s, const PointToCut& p, double& row_volume,
                      double& row_moment) {
  uint8_t a = job.attributes[p.index];
  if (!job.fast_run) {
    int c;
    if (job.vertical_step) {
      c = kCutVertical;
    } else {
      const double cross = job.path_dx * p.dy - job.path_dy * p.dx;
      c = cross < 0 ? kCutUp : cross > 0 ? kCutDown : kCutMixed;
    }
    note_point_class(s, c);
    a = static_cast<uint8_t>(((a & ~kPointCutMask) | cut_direction_bits(c)) & (kPointCutMask | kPointKeptByCut));
    a = static_cast<uint8_t>(a | job.pen_code);
  } else {
    a = job.pen_code;
  }
  if (job.line_tags != nullptr) job.line_tags[p.index] = job.line_tag;
  s.result.cut = 1;
  if (job.penki) collect_mark(s, p.i, p.j);

  const double tip_z = job.tip_z;
  if (p.band >= kBandShank) {
    if (job.arbor_check < 3) {
      a = static_cast<uint8_t>(a | kPointMark);
    } else {
      collect_mark(s, p.i, p.j);
      if (p.band == kBandShank) s.result.taper_contact = 1;
      else if (p.band == kBandHolder) s.result.holder_contact = 1;
      else s.result.attachment_contact = 1;
      s.mark_some = 1;
      record_contact_extent(s, p.r_sq, p.z_surface, tip_z);
    }
  } else if (job.rapid_check) {
    s.mark_some = 1;
    collect_mark(s, p.i, p.j);
    record_contact_extent(s, p.r_sq, p.z_surface, tip_z);
  } else {
    if constexpr (kRadiusMill) {
      if (p.r_sq < t.mill_offset_sq) {
        if (job.chip_check == 1) {
          const float need = static_cast<float>(static_cast<double>(p.h) - p.zf);
          if (need > s.lengths.centre_height) s.lengths.centre_height = need;
        } else if (job.chip_check == 2 || job.chip_check == 3) {
          collect_mark(s, p.i, p.j);
          s.result.chip_violation = 1;
          s.mark_some = 1;
          record_contact_extent(s, p.r_sq, p.z_surface, tip_z);
        }
      }
    } else if (t.chip_limit_sq > 0) {
      if (job.chip_check == 1) {
        const float need = static_cast<float>(t.cutting_radius - std::sqrt(p.r_sq));
        if (need > s.lengths.tip_width) s.lengths.tip_width = need;
      } else if ((job.chip_check == 2 || job.chip_check == 3) && p.r_sq < t.chip_limit_sq) {
        collect_mark(s, p.i, p.j);
        s.result.chip_violation = 1;
        s.mark_some = 1;
        record_contact_extent(s, p.r_sq, p.z_surface, tip_z);
      }
    }
    if (job.height_check == 1) {
      s.lengths.flute_height = std::max(s.lengths.flute_height, static_cast<double>(p.h) - tip_z);
    } else if ((job.height_check == 2 || job.height_check == 3) && p.h > job.flute_limit_z) {
      collect_mark(s, p.i, p.j);
      s.result.height_violation = 1;
      s.mark_some = 1;
      record_contact_extent(s, p.r_sq, p.z_surface, tip_z);
    }
  }
  job.attributes[p.index] = a;

  if (job.want_volume) {
    const double removed = static_cast<double>(p.h) - static_cast<double>(p.zf);
    double v = removed * p.weight;
    if (p.i == 0 || p.i == job.last_column) v *= 0.5;
    if (stamp_inputs.peak_filter && removed > stamp_inputs.peak_depth &&
        t.cutting_radius - std::sqrt(p.r_sq) < stamp_inputs.peak_band)
      v *= stamp_inputs.peak_factor;
    row_volume += v;
    if (job.torque) row_moment += std::sqrt(p.r_sq) * v;
  }
  if (job.watch && p.index == stamp_inputs.watched_index &&
      (stamp_inputs.watch_mode == 0 || p.h == stamp_inputs.watched_height))
    s.result.watched_hit = 1;
  job.heights[p.index] = p.zf;
  if (job.reproject) reproject_stamp_point(job, s.box, p.i, p.j, p.index, p.zf);
}

// What a band's surface does to a point of height h: the shank, holder and
// attachment lower material only with ARBOR CHECK CUT, YES or STOP (OUTPUT
// only learns how long the tool would have to be); any band lowers a point
// whose surface lies below it.
template <bool kRadiusMill>
inline void apply_surface(const StampJob& job, const CurrentTool& t, StampSlot& s, const PointToCut& p, double T,
                          double& row_volume, double& row_moment) {
  if (p.band >= kBandShank) {
    if (job.arbor_check == 1) raise_required_lengths(t, s, p.band, p.r_sq, p.h, p.z_surface, T);
    if (job.arbor_check < 2) return;
  }
  if (p.zf < p.h) cut_point<kRadiusMill>(job, t, s, p, row_volume, row_moment);
}

// Clearance test of one point at reduced distance rr (mm, already >= 0)
// from the widened tool's axis; z_widened is the cutting surface there.
inline void test_clearance(const StampJob& job, StampSlot& s, float h, double r_sq, double z_widened) {
  const float zf = static_cast<float>(z_widened);
  if (h > zf) {
    s.result.clearance_state = kClearanceTouched;
  } else if (job.optimising && h > static_cast<float>(z_widened - 0.1)) {
    if (s.result.clearance_state != kClearanceTouched) s.result.clearance_state = kClearanceNear;
  } else {
    return;
  }
  record_contact_extent(s, r_sq, z_widened, job.tip_z);
}

// Resets slots 0 .. n-1 for a new stamp: reset results, the required
// lengths and the screen box as they stand before it.
void begin_stamp_slots(int n);
// Merges slots 0 .. n-1 in order into stamp_result, contact_record,
// required_tool_lengths and stamp_screen_box, adds the row volumes of rows
// first_row .. last_row in row order, sets the collected 3 x 3 marks and
// the mark state, and sets work_state 2 when anything was cut.
void finish_stamp_slots(int n, int32_t first_row, int32_t last_row);
// The same on the slots slots[0 .. n-1] and the row sums volume[0 ..
// rows-1], moment[0 .. rows-1] of one stamp's footprint rows.
void finish_stamp_slots_of(StampSlot* slots, int n, const double* row_volume, const double* row_moment,
                           int32_t rows);
// The merge of a stamp's slots, one at a time, in slot order: `cls` the
// stamp class so far, and whether any slot touched or came near the
// widened tool.
struct StampFold {
  int cls = -1;
  int clearance_touched = 0, clearance_near = 0;
};
// Folds one slot into stamp_result, contact_record, required_tool_lengths,
// stamp_screen_box, its marks and the mark state; its class only when
// `with_class`, its clearance state and contact extents only when
// `with_contact` (a caller that folds those itself).
void fold_stamp_slot(StampFold& f, const StampSlot& s, bool with_class, bool with_contact);
// The required lengths and the screen box of a slot into the run's.
void fold_slot_lengths_and_box(const RequiredToolLengths& lengths, const DirtyRectangle& box);
// The end of the merge: the class, the clearance state, the row sums of
// rows 0 .. rows-1 in row order, the work state.
void end_stamp_fold(const StampFold& f, const double* row_volume, const double* row_moment, int32_t rows);
// A slot reset for a new stamp whose lengths and screen box start from
// `lengths` and `box`.
void reset_stamp_slot(StampSlot& s, const RequiredToolLengths& lengths, const DirtyRectangle& box);
// begin_stamp_slots on slots[0 .. n-1].
void begin_stamp_slots_of(StampSlot* slots, int n);
// The reset of a stamp's results, and of the screen box in run mode 1 and
// on the first step of run mode 2 (so that there it spans a whole motion).
void reset_stamp_results(int run_mode, int step_index);

// The setup the profile stamps share: resets the results, computes the tip
// from stamp_inputs, and unless the tip stands above the work top, derives
// the reach, the footprint (level steps start it at the previous centre only
// with footprint_direction non-zero), the centre column and stores the job
// with `direction` for the rows. 1 when rows are to be stamped; 0 when there
// is nothing to stamp (results stay reset).
int prepare_profile_stamp(int run_mode, int step_index, int direction, int footprint_direction, double dx, double dy);
// The job part of it for the step whose inputs are `in`, into `job`, which
// holds the grid context on entry: no results are reset and no other state
// is touched. 1 when rows are to be stamped (job then holds the stamp).
int prepare_profile_job(const StampInputs& in, int run_mode, int direction, int footprint_direction, double dx,
                        double dy, StampJob& job);
// What a stamp's job holds of its own step beside the fields its motion
// gives every step (its inputs but the step's points, the run, the tool):
// the tip, the displacement, the path, the direction and the footprint.
struct StampStepFields {
  double tip_x = 0, tip_y = 0, tip_z = 0;  // as StampJobOwn
  double step_dx = 0, step_dy = 0;
  double path_dx = 0, path_dy = 0;
  FootprintRange range;
  int32_t direction = 0;
  int32_t vertical_step = 0;
};
// The step's fields of a job prepared by prepare_profile_job.
StampStepFields stamp_step_fields(const StampJobOwn& job);
// Sets the step's own fields of `job` (the grid context in it, the other
// fields those of a job of another step of the same motion) and those that
// follow from them (the corner, the flute limit, the centre column), so
// that it becomes the job prepare_profile_job makes of the step.
void apply_stamp_step_fields(const StampStepFields& f, StampJob& job);

// One half row of a stamp: walks from column `from` by `step` (+1 or -1)
// while the column stays within [lo, hi]; swept_x: every point of this half
// lies between the two centres of a level X step; swept_y: the row lies
// between the two centres of a level Y step.
using HalfRowWalk = void (*)(const StampJob& job, const CurrentTool& t, StampSlot& s, int32_t j, double dy,
                             double weight, int32_t from, int32_t lo, int32_t hi, int step, bool swept_x, bool swept_y,
                             double& row_volume, double& row_moment);

// Testing: the stripe stamp_faults.fail_stripe fails as a worker out of
// memory would, before its rows.
inline void apply_stripe_fault(const StripeRecord& stripe) {
  if (stripe.index == stamp_faults.fail_stripe) throw std::bad_alloc();
}

// The rows of one stripe, each walked in two halves from the centre column
// outward by `walk`, with their weights (halved on the first and last row)
// and their volumes stored per row. The job function of the profile stamps.
// kLocalJob: the walks read a copy of the job on this thread's stack, which
// no store into the grid can alias, so that once they are inlined its
// fields stay in registers instead of being reloaded at each point.
// Where a walk of rows keeps its results: the slot, and the volume and
// moment of row j at volume[j - row_offset], moment[j - row_offset].
struct RowResults {
  StampSlot& slot;
  double* volume;
  double* moment;
  int32_t row_offset;
};

template <HalfRowWalk walk, bool kLocalJob = false>
void stamp_rows_of_job(const StampJob& given_job, int32_t first_row, int32_t last_row, RowResults out) {
  StampSlot& s = out.slot;
  const StampJob local_job = kLocalJob ? given_job : StampJob{};
  const StampJob& job = kLocalJob ? local_job : given_job;
  const CurrentTool& t = current_tool;
  const FootprintRange& fr = job.range;
  for (int32_t j = first_row; j <= last_row; ++j) {
    double weight = job.pitch_sq;
    if (j == 0 || j == job.last_row) weight *= 0.5;
    const double dy = job.tip_y - job.coordinates[j];
    const bool swept_y = (job.direction == 2 && dy >= 0) || (job.direction == -2 && dy <= 0);
    double row_volume = 0, row_moment = 0;
    if (job.left_valid)
      walk(job, t, s, j, dy, weight, std::min(job.left_start, fr.last_column), fr.first_column, fr.last_column, -1,
           job.direction == 1, swept_y, row_volume, row_moment);
    if (job.right_valid)
      walk(job, t, s, j, dy, weight, std::max(job.right_start, fr.first_column), fr.first_column, fr.last_column, +1,
           job.direction == -1, swept_y, row_volume, row_moment);
    out.volume[j - out.row_offset] = row_volume;
    out.moment[j - out.row_offset] = row_moment;
  }
}

// The rows of one stripe, each walked in two halves from the centre column
// outward by `walk`, with their weights (halved on the first and last row)
// and their volumes stored per row. The job function of the profile stamps.
// kLocalJob: the walks read a copy of the job on this thread's stack, which
// no store into the grid can alias, so that once they are inlined its
// fields stay in registers instead of being reloaded at each point.
template <HalfRowWalk walk, bool kLocalJob = false>
void stamp_rows_of_stripe(StripeRecord& stripe, void* context) {
  apply_stripe_fault(stripe);
  StampBuffers& b = *static_cast<StampBuffers*>(context);
  StampSlot& s = b.slots[static_cast<std::size_t>(stripe.index)];
  stamp_rows_of_job<walk, kLocalJob>(stamp_job, stripe.first_row, stripe.last_row,
                                     RowResults{s, b.row_volume.data(), b.row_moment.data(), 0});
}

// The rows first_row .. last_row of `job` (a general tool's, prepared by
// prepare_profile_stamp) by the walk stamp_stripe_rows would choose, into
// `out`: the row body of a batch of steps.
void stamp_job_rows(const StampJob& job, int32_t first_row, int32_t last_row, const RowResults& out);

// Runs the prepared job's rows with `job_function` (all of them on the
// calling thread when `calling_thread_only` or when the footprint's box
// holds fewer points than cut_thread_tables.min_pool_footprint, else split
// over the pool by the work of its rows),
// merges the slots and says whether every stripe finished: kStampDone, or
// kStampStripeFailed (the merged results then cover only the stripes that
// did).
int run_profile_stamp(StripeJobFunction job_function, bool calling_thread_only);
