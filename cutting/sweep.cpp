// The frame of the whole-motion sweep: its gate, the tip start and end in
// grid coordinates, the reach of the tool, the choice of case, and the
// split of a case's rows over the stripes with the merge of their slots.
// The cases are in sweep_lines.cpp and sweep_arcs.cpp.
//
// Invariants: nothing of the grid changes before the case is chosen, so a
// declined motion is stepped on an untouched grid; stripes own whole lines
// in order and their slots are merged in that order, so the result is the
// same for every stripe count.
#include "cutting/sweep.h"

#include <algorithm>
#include <new>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/stamp_internal.h"
#include "cutting/sweep_internal.h"

SweepBuffers sweep_buffers;
SweepJob sweep_job;

const char* sweep_result_name(int code) {
  switch (code) {
    case kSweepTreated: return "treated";
    case kSweepDeclined: return "declined";
  }
  return "unknown";
}

int tool_sweeps_as_ball() {
  const CurrentTool& t = current_tool;
  return t.cutter.kind == kCutterBall && t.profile_class == kProfileBallEnded ? 1 : 0;
}

int motion_goes_to_sweep(const MotionBlock& block) {
  const CurrentTool& t = current_tool;
  // Their cutting parts are not the profile of revolution the sweep lowers
  // points to: the radius mill's falls toward the axis, the Kegaki tool
  // scribes from saved heights.
  if (t.cutter.kind == kCutterRadiusMill || t.cutter.kind == kCutterKegaki) return 0;
  const Vec3& s = block.start;
  const Vec3& e = block.end;
  if (block.motion_type == kMotionRapid || block.motion_type == kMotionLine) {
    if (s.x == e.x && s.y == e.y) return 0;
    return s.z == e.z || tool_sweeps_as_ball() ? 1 : 0;
  }
  if (block.motion_type == kMotionArcCw || block.motion_type == kMotionArcCcw) {
    const int normal = modal_state.axes[2];
    if (normal < 0 || normal > 2 || s[normal] != e[normal]) return 0;
    return normal == 2 || tool_sweeps_as_ball() ? 1 : 0;
  }
  return 0;
}

namespace {

// R0: the largest radius of the tool body that can meet the work during a
// level motion with the tip at tip_z.
double sweep_reach(const CurrentTool& t, double tip_z, double top_z, int arbor_check) {
  if (arbor_check <= 1) return t.cutting_radius;
  if (!t.holder.defined) return t.shank_radius;
  const int n = std::clamp(t.holder.steps, 0, kMaxArborSteps);
  for (int k = n; k >= 1; --k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (!(tip_z + t.holder_step_z[i - 1] < top_z)) continue;
    // An ARBOR3 cone reaches out to the next radius.
    if (t.holder.kind == kArbor3 && t.holder.step_mode[i - 1] != 0) return t.holder_step_radius[i + 1];
    return t.holder_step_radius[i];
  }
  return t.shank_radius;
}

// Resets slots 0 .. n-1 for a sweep, growing the slots once per run. 0
// when they cannot be had.
int begin_sweep_slots(int n) {
  std::vector<SweepSlot>& slots = sweep_buffers.slots;
  if (slots.size() < static_cast<std::size_t>(n)) {
    try {
      slots.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  for (int k = 0; k < n; ++k) {
    SweepSlot& s = slots[static_cast<std::size_t>(k)];
    s.cut = s.taper_contact = s.holder_contact = s.watched_hit = s.mark_some = s.touched = 0;
    s.nearest_radius = kNoNearestContact;
    s.nearest_height = 0;
    s.farthest_radius = 0;
    s.farthest_height = 0;
    s.box = stamp_screen_box;
    s.marks.clear();
    s.row_lo = 0;
    s.row_hi = INT32_MAX;
  }
  return 1;
}

void mark_swept_cells(const SweepJob& job, int32_t i, int32_t j) {
  mark_cells_3x3_in(job.attributes, job.nx, job.last_column, job.last_row, i, j);
}

void finish_sweep_slots(int n) {
  const SweepJob& job = sweep_job;
  StampResult& sr = stamp_result;
  for (int k = 0; k < n; ++k) {
    const SweepSlot& s = sweep_buffers.slots[static_cast<std::size_t>(k)];
    sr.cut |= s.cut;
    sr.taper_contact |= s.taper_contact;
    sr.holder_contact |= s.holder_contact;
    sr.watched_hit |= s.watched_hit;
    // A contact extends what the record holds: the sweep never resets it.
    if (s.touched) extend_contact_record(s.nearest_radius, s.nearest_height, s.farthest_radius, s.farthest_height);
    if (job.run_mode == kRunSkipCutting) merge_dirty_rectangle(stamp_screen_box, s.box);
    if (s.mark_some) work_grid.mark_state = kMarkSome;
    for (const auto& [i, j] : s.marks) mark_swept_cells(job, i, j);
  }
}

// The pool's rows are the case's lines here.
void sweep_stripe_lines(StripeRecord& stripe, void* context) {
  apply_stripe_fault(stripe);
  SweepBuffers& b = *static_cast<SweepBuffers*>(context);
  const SweepJob& job = sweep_job;
  job.lines(job, b.slots[static_cast<std::size_t>(stripe.index)], stripe.first_row, stripe.last_row);
}

}  // namespace

int run_sweep_lines(SweepLines lines, int32_t first, int32_t last) {
  sweep_job.lines = lines;
  sweep_job.lines_first = first;
  sweep_job.lines_last = last;
  if (sweep_batch.collecting) return keep_sweep_case();
  const CutThreadTables& ctt = cut_thread_tables;
  // The fast run shares out batches of motions, never one motion: a
  // dispatch per motion costs more than it saves (measured).
  const bool pool = ctt.running != 0 && ctt.stripe_count > 1 && !cutting_run_flags.fast_run;
  const StripeJob job{sweep_stripe_lines, &sweep_buffers, nullptr};
  // Without slots nothing has been cut yet: the motion is stepped.
  if (!begin_sweep_slots(pool ? stripe_result_slots() : 1)) return kSweepDeclined;
  const int n = pool ? dispatch_stamp_rows(first, last, job) : run_stamp_rows_on_calling_thread(first, last, job);
  const int failed = count_failed_stripes(n);
  finish_sweep_slots(n);
  return failed == 0 ? kSweepTreated : kSweepDeclined;
}

int sweep_tool_along_motion(float* current_heights, uint8_t* current_attributes, int32_t* line_tags, int32_t nx,
                            int32_t ny, int32_t last_column, int32_t last_row, double pitch, int32_t run_mode) {
  StampResult& sr = stamp_result;
  sr.chip_violation = sr.height_violation = sr.attachment_contact = 0;
  sr.taper_contact = sr.holder_contact = sr.cut = 0;
  sr.removed_volume = sr.volume_moment = 0.0;
  if (run_mode == kRunSkipCutting) reset_stamp_screen_box();

  const MotionBlock& b = motion_block;
  const WorkGrid& g = work_grid;
  const CurrentTool& t = current_tool;
  const CheckSettings& checks = ini_settings.checks;
  const StampInputs& in = stamp_inputs;
  if (!motion_goes_to_sweep(b)) return kSweepDeclined;
  if (sweep_batch.collecting) note_sweep_batch_motion();
  if (current_heights == nullptr || current_attributes == nullptr || nx < 1 || ny < 1 || !(pitch > 0) ||
      g.coordinate_table.size() < static_cast<std::size_t>(std::max(nx, ny)))
    return kSweepTreated;

  SweepJob& job = sweep_job;
  job = SweepJob{};
  job.heights = current_heights;
  job.attributes = current_attributes;
  job.line_tags = g.keep_line_tags ? line_tags : nullptr;
  job.nx = nx;
  job.ny = ny;
  job.last_column = last_column;
  job.last_row = last_row;
  job.pitch = pitch;
  job.coordinates = g.coordinate_table.data();
  job.run_mode = run_mode;
  job.pen_code = t.pen_code;
  job.line_tag = in.line_tag;
  job.penki = controller_settings.check_radius_offset_penki != 0 && in.radius_alarm != 0;
  const bool line = b.motion_type == kMotionRapid || b.motion_type == kMotionLine;
  job.rapid_mark = line && (checks.interference == 1 || checks.interference == 2) &&
                   (b.motion_type == kMotionRapid || b.feed >= checks.rapid_feedrate);
  job.watch = !in.batch && in.watched_index >= 0;
  job.watched_index = in.watched_index;
  job.watched_height = in.watched_height;
  job.watch_mode = in.watch_mode;
  const int64_t points = static_cast<int64_t>(nx) * ny;
  job.reproject = run_mode == kRunSkipCutting && !in.batch && static_cast<int64_t>(g.screen_x.size()) >= points &&
                  static_cast<int64_t>(g.screen_y.size()) >= points;
  if (job.reproject) {
    job.project = stamp_view_hooks.project_point;
    job.screen_x = g.screen_x.data();
    job.screen_y = g.screen_y.data();
  }
  job.display_step = in.display_step > 0 ? in.display_step : 1;
  job.arbor_check = checks.arbor_check;

  const Vec3& o = modal_state.program_origin;
  job.S = {b.start.x + o.x - g.origin_x, b.start.y + o.y - g.origin_y, b.start.z + o.z - t.shift};
  job.E = {b.end.x + o.x - g.origin_x, b.end.y + o.y - g.origin_y, b.end.z + o.z - t.shift};
  if ((line || modal_state.axes[2] == 2) && job.S.z == job.E.z) {
    job.reach = sweep_reach(t, job.S.z, g.top_z, checks.arbor_check);
    job.reach_sq = job.reach * job.reach;
  }
  job.T = job.S.z;
  job.cz = job.S.z + t.corner_centre_z;

  int rc;
  if (!line) {
    rc = sweep_arc();
  } else if (job.S.z > g.top_z && job.E.z > g.top_z) {
    rc = kSweepTreated;
  } else if (job.S.z != job.E.z) {
    rc = sweep_sloped_line();
  } else {
    rc = sweep_level_line();
  }
  if (sr.cut) work_grid.work_state = kWorkCut;
  // A declined motion is stepped after the batch, not kept in it.
  if (sweep_batch.collecting && rc == kSweepDeclined) drop_last_sweep_batch_motion();
  return rc;
}
