// The fast run's own part: its flags and the whole-motion hand-off (see
// fast_run.h). Its start, loop and end are the normal run's, which ask
// run_state.fast_run where they differ.
#include "run/fast_run.h"

#include <utility>
#include <vector>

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

// The motions the sweep keeps in its batch, each with the context the
// cutting state is judged in once the batch is cut.
constexpr int32_t kSweepBatchMotions = 512;
// A motion in the air between them sets its cutting state in their order.
struct SweptAirMove {
  int32_t before_motion = 0;  // the batch's motions before it
  int32_t motion_type = kMotionRapid;
};
struct FastSweepBatch {
  std::vector<StepContext> contexts;         // of the batch being collected
  std::vector<StepContext> flight_contexts;  // of the batch the pool cuts meanwhile
  std::vector<SweptAirMove> air_moves;       // of the batch being collected
  std::vector<SweptAirMove> flight_air_moves;
};
FastSweepBatch fast_sweep_batch;

// 1 when the spindle check cannot find fault with a cut of this block.
bool spindle_allows_cut() {
  const CheckSettings& c = ini_settings.checks;
  if (c.spindle_check != 1 && c.spindle_check != 2) return true;
  const ModalState& ms = modal_state;
  if (ms.spindle_direction == 0) return false;
  const bool range = !(c.spindle_min == 0 && c.spindle_max == 0);
  return !range || ms.spindle_direction != 1 || !(ms.spindle_speed < c.spindle_min || ms.spindle_speed > c.spindle_max);
}

// 1 when the motion of motion_block, now in stamp_inputs, can raise no
// alarm, hit no watched point and set no mark beyond its points, so that
// its cut may wait for the motions after it: a run that draws nothing per
// motion, on a pool, the holder contacts unchecked, the spindle as the
// check wants it, no rapid through the work under the interference check,
// no wait or handshake between motions.
int fast_sweep_may_wait() {
  const RunState& rs = run_state;
  const CutThreadTables& ctt = cut_thread_tables;
  if (rs.run_mode != kRunCutAndShow || ctt.running == 0 || ctt.stripe_count < 2) return 0;
  const CheckSettings& c = ini_settings.checks;
  if ((c.arbor_check >= 3 && !holder_stays_above_work()) || !spindle_allows_cut()) return 0;
  const MotionBlock& b = motion_block;
  if ((c.interference == 1 || c.interference == 2) && (b.motion_type == kMotionRapid || b.feed >= c.rapid_feedrate)) {
    // A straight motion above the work cuts nothing: the sweep's own test,
    // in its own arithmetic.
    const double oz = modal_state.program_origin.z, shift = current_tool.shift;
    const bool above = b.start.z + oz - shift > work_grid.top_z && b.end.z + oz - shift > work_grid.top_z;
    if (!(above && (b.motion_type == kMotionRapid || b.motion_type == kMotionLine))) return 0;
  }
  // A stop or pause between motions comes after the batch is taken (the
  // stop test and the run loop close it first); a watched point, a wait
  // and the instances' handshakes do not wait for it.
  if (rs.watched_hit || rs.waiting) return 0;
  const StampInputs& in = stamp_inputs;
  if (!in.batch && in.watched_index >= 0) return 0;
  if (controller_settings.check_radius_offset_penki != 0 && in.radius_alarm != 0) return 0;
  if (ini_settings.sync_mode != kSyncNone || !controller_settings.wait_m_codes.empty()) return 0;
  const InterferenceReasons& ir = interference_reasons;
  if (ir.pause_state != kPauseNone || ir.radius_alarm_pending) return 0;
  return 1;
}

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

// Each motion's cutting state in its order, as finish_swept_motion judges
// it: none of them can raise an alarm (fast_sweep_may_wait); the motions in
// the air between them in theirs.
void judge_batch_motions(const std::vector<StepContext>& contexts, const std::vector<SweptAirMove>& air_moves,
                         int (*motion_cut)(int32_t)) {
  StampResult& sr = stamp_result;
  const auto motions = static_cast<int32_t>(contexts.size());
  std::size_t a = 0;
  const auto take_air_moves_before = [&](int32_t m) {
    for (; a < air_moves.size() && air_moves[a].before_motion <= m; ++a) {
      sr.cut = 0;
      take_air_state(air_moves[a].motion_type);
    }
  };
  for (int32_t m = 0; m < motions; ++m) {
    take_air_moves_before(m);
    sr.chip_violation = sr.height_violation = sr.attachment_contact = 0;
    sr.taper_contact = sr.holder_contact = sr.watched_hit = 0;
    sr.removed_volume = sr.volume_moment = 0.0;
    sr.cut = motion_cut(m);
    judge_step_state_of(contexts[static_cast<std::size_t>(m)]);
  }
  take_air_moves_before(motions);
}

// A batch not even the calling thread could cut: the run ends.
int end_run_on_failed_sweeps() {
  clear_sweep_batch();
  fast_sweep_batch.contexts.clear();
  fast_sweep_batch.air_moves.clear();
  run_state.stamp_status = kStampStripeFailed;
  run_state.abnormal_end = 1;
  return kMotionEndRun;
}

// The launched batch's motions, before any after them. A MotionResult.
int take_launched_sweeps() {
  FastSweepBatch& fb = fast_sweep_batch;
  if (!sweep_batch_launched()) return kMotionAfterStepping;
  const int cut = finish_launched_sweep_batch();
  if (cut != kSweepTreated) {
    fb.flight_contexts.clear();
    fb.flight_air_moves.clear();
    return end_run_on_failed_sweeps();
  }
  judge_batch_motions(fb.flight_contexts, fb.flight_air_moves, sweep_flight_motion_cut);
  fb.flight_contexts.clear();
  fb.flight_air_moves.clear();
  return kMotionAfterStepping;
}

// Sweeps the current motion into the grid (or into the batch). A
// SweepResult.
int sweep_current_motion() {
  WorkGrid& g = work_grid;
  return sweep_tool_along_motion(g.current_heights.data(), g.current_attributes.data(), g.line_tags.data(), g.nx,
                                 g.ny, g.last_column, g.last_row, g.pitch, run_state.run_mode);
}

// The current motion into the batch; a full batch is cut and taken. A
// MotionResult.
int keep_motion_in_batch(const Vec3& d) {
  FastSweepBatch& fb = fast_sweep_batch;
  if (!sweep_batch_collecting()) {
    // Steps of stepped motions before it that still wait come first.
    if (close_step_batch() == kMotionEndRun) return kMotionEndRun;
    begin_sweep_batch();
    fb.contexts.clear();
    fb.air_moves.clear();
  }
  const int32_t before = sweep_batch_motion_count();
  if (sweep_current_motion() != kSweepTreated) {
    // Declined: the motions before it are cut first, then it is stepped.
    if (close_fast_sweep_batch() == kMotionEndRun) return kMotionEndRun;
    return step_motion(d);
  }
  if (sweep_batch_motion_count() > before) {
    StepContext context = step_context_of_block();
    context.motion_type = motion_block.motion_type;
    fb.contexts.push_back(context);
  }
  if (sweep_batch_motion_count() < kSweepBatchMotions) return kMotionAfterStepping;
  // In batch mode the pool cuts the full batch while the run reads on.
  if (stamp_inputs.batch) {
    if (take_launched_sweeps() == kMotionEndRun) return kMotionEndRun;
    if (launch_sweep_batch()) {
      std::swap(fb.contexts, fb.flight_contexts);
      std::swap(fb.air_moves, fb.flight_air_moves);
      fb.contexts.clear();
      fb.air_moves.clear();
      return kMotionAfterStepping;
    }
  }
  return close_fast_sweep_batch();
}

}  // namespace

int close_fast_sweep_batch() {
  FastSweepBatch& fb = fast_sweep_batch;
  if (take_launched_sweeps() == kMotionEndRun) return kMotionEndRun;
  if (!sweep_batch_collecting()) return kMotionAfterStepping;
  const int cut = cut_sweep_batch();
  if (cut != kSweepTreated) return end_run_on_failed_sweeps();
  judge_batch_motions(fb.contexts, fb.air_moves, sweep_batch_motion_cut);
  clear_sweep_batch();
  fb.contexts.clear();
  fb.air_moves.clear();
  return kMotionAfterStepping;
}

int keep_air_move_with_sweeps() {
  FastSweepBatch& fb = fast_sweep_batch;
  const int32_t type = motion_block.motion_type;
  if (sweep_batch_collecting()) {
    fb.air_moves.push_back(SweptAirMove{sweep_batch_motion_count(), type});
    return 1;
  }
  if (!sweep_batch_launched()) return 0;
  fb.flight_air_moves.push_back(SweptAirMove{static_cast<int32_t>(fb.flight_contexts.size()), type});
  return 1;
}

int close_run_batches() {
  if (close_fast_sweep_batch() == kMotionEndRun) {
    close_step_batch();
    return kMotionEndRun;
  }
  return close_step_batch();
}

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
  if (!motion_goes_to_sweep(b)) {
    if (close_fast_sweep_batch() == kMotionEndRun) return kMotionEndRun;
    return step_motion(d);
  }
  // The steps of stepped motions before it that still wait come first:
  // their take moves the control point and the stamp's step, which the
  // sweep then takes from this block.
  if (close_step_batch() == kMotionEndRun) return kMotionEndRun;
  take_stamp_inputs_from_block();
  set_stamp_step(b.start, b.end);
  set_control_point(b.end);
  if (run_state.message_pump_enabled) pump_messages_throttled();
  if (fast_sweep_may_wait()) return keep_motion_in_batch(d);
  if (close_run_batches() == kMotionEndRun) return kMotionEndRun;
  const int swept = sweep_current_motion();
  // A declined motion was left uncut (or, after a failed stripe, partly
  // cut): stepping it cuts what the sweep did not.
  if (swept != kSweepTreated) return step_motion(d);
  return finish_swept_motion();
}
