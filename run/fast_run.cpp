// The fast run's own part: its flags and the whole-motion hand-off (see
// fast_run.h). Its start, loop and end are the normal run's, which ask
// run_state.fast_run where they differ.
#include "run/fast_run.h"

#include "core/ini_settings.h"
#include "core/services.h"
#include "cutting/checks.h"
#include "cutting/current_tool.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "cutting/sweep.h"
#include "nc/state.h"
#include "run/motion_stepping.h"
#include "run/state.h"

namespace {

// After a motion the sweep took whole: the cutting state as for one step,
// the drawing of skip cutting, the alarm that ends the run, the abort key.
int finish_swept_motion() {
  if (stamp_result.watched_hit) run_state.watched_hit = 1;
  judge_step_state(motion_block.motion_type);
  redraw_after_step(true);
  if (run_state.cutting_state == kCuttingAlarm && collect_pause_reasons(0) != 0) return kMotionEndRun;
  if (abort_step_if_asked(true)) return kMotionEndRun;
  return kMotionAfterStepping;
}

}  // namespace

int is_fast_run_command(int command_id) {
  return command_id == kCmdFastSkip || command_id == kCmdFastCutAndShow ? 1 : 0;
}

void enter_fast_run() {
  run_state.fast_run = 1;
  cutting_run_flags.fast_run = 1;
  compute_clearance_radii();
}

void leave_fast_run() {
  if (!run_state.fast_run && !cutting_run_flags.fast_run) return;
  run_state.fast_run = 0;
  cutting_run_flags.fast_run = 0;
  compute_clearance_radii();
}

int hand_off_fast_motion() {
  Vec3 d;
  const int r = begin_motion_hand_off(d);
  if (r != kMotionToCut) return r;
  const MotionBlock& b = motion_block;
  if (compute_motion_length(d) < controller_settings.min_motion_length) return kMotionNextBlock;
  if (!motion_goes_to_sweep(b)) return step_motion(d);
  take_stamp_inputs_from_block();
  set_stamp_step(b.start, b.end);
  set_control_point(b.end);
  if (run_state.message_pump_enabled) pump_messages_throttled();
  WorkGrid& g = work_grid;
  const int swept = sweep_tool_along_motion(g.current_heights.data(), g.current_attributes.data(), g.line_tags.data(),
                                            g.nx, g.ny, g.last_column, g.last_row, g.pitch, run_state.run_mode);
  // A declined motion was left uncut (or, after a failed stripe, partly
  // cut): stepping it cuts what the sweep did not.
  if (swept != kSweepTreated) return step_motion(d);
  return finish_swept_motion();
}
