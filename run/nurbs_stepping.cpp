// NURBS stepping: m = trunc(span length / PITCH(MOVE)) + 1 steps per span,
// the point of each step evaluated in program coordinates, stored as the
// block's target and finished (length offset, rotation, mirror) so that the
// stamp sees it exactly as it would see a line's end.
#include "run/nurbs_stepping.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ini_settings.h"
#include "core/services.h"
#include "cutting/checks.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/nurbs.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "output/run_outputs.h"
#include "run/motion_stepping.h"
#include "run/state.h"

namespace {

// Steps of one span: a pitch that is not positive and finite, or a count
// beyond int32, makes the span one step.
int32_t span_step_count(double length, double pitch) {
  if (!(pitch > 0) || !std::isfinite(pitch) || !std::isfinite(length) || length < 0) return 1;
  const double q = length / pitch;
  if (q >= static_cast<double>(std::numeric_limits<int32_t>::max() - 1)) return 1;
  return static_cast<int32_t>(q) + 1;
}

// One step to the control point, already at the curve's next point.
// Returns kMotionAfterStepping to go on, kMotionEndRun to end the run;
// `limit` tells whether a load limit was hit.
int stamp_curve_step(const Vec3& previous, int32_t step, bool last_of_span, int& limit) {
  MotionBlock& b = motion_block;
  const double dx = control_point.x - previous.x, dy = control_point.y - previous.y, dz = control_point.z - previous.z;
  if (!stamp_step(previous, step, dx, dy, dz)) return kMotionEndRun;
  run_state.step_length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!run_state.optimising) {
    limit = test_load_limits(run_state.step_length) || limit;
  } else {
    // The optimiser measures the step from the block's start to its end.
    const Vec3 d{b.end.x - b.start.x, b.end.y - b.start.y, b.end.z - b.start.z};
    run_state.step_length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    record_output_step(stamp_result.cut != 0 || stamp_result.clearance_state != kClearanceNone, 1,
                       output_block_of_run());
  }
  judge_step_state(kMotionLine);  // as for a feed line
  redraw_after_step(last_of_span);
  if (abort_step_if_asked(last_of_span)) return kMotionEndRun;
  return kMotionAfterStepping;
}

}  // namespace

int step_nurbs_motion() {
  set_stamp_program_origin(modal_state.program_origin);
  return walk_nurbs_curve(&stamp_curve_step);
}

int walk_nurbs_curve(NurbsStep step) {
  MotionBlock& b = motion_block;
  const NurbsPointList& npl = nurbs_point_list;
  const Vec3 block_start = b.start;
  bool first_step = true;
  int result = kMotionAfterStepping;
  for (int32_t span = first_nurbs_span(); span < end_nurbs_span() && result == kMotionAfterStepping; ++span) {
    const double u0 = npl.knots[static_cast<std::size_t>(span)];
    const double u1 = npl.knots[static_cast<std::size_t>(span) + 1];
    if (!(u1 > u0)) continue;
    const int32_t m = span_step_count(compute_nurbs_segment_length(span), ini_settings.move_pitch);
    const double du = (u1 - u0) / m;
    int limit = 0;
    for (int32_t s = 1; s <= m; ++s) {
      Vec3 p;
      if (compute_nurbs_point(span, s == m ? u1 : u0 + s * du, p) != 1) continue;
      const Vec3 previous = first_step ? block_start : control_point;
      first_step = false;
      b.target = p;
      finish_block_motion();
      set_control_point(b.end);
      result = step(previous, s, s == m, limit);
      if (result != kMotionAfterStepping) break;
    }
    if (result != kMotionAfterStepping) break;
    if (run_state.abnormal_end) result = kMotionEndRun;
    else if (run_state.cutting_state == kCuttingAlarm && collect_pause_reasons(limit) != 0) result = kMotionEndRun;
  }
  if (!first_step) b.start = block_start;
  b.motion_type = kMotionRapid;
  return result;
}

