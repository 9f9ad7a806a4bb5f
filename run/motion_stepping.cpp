// The motion hand-off and the steps of a line or arc (see motion_stepping.h).
// The steps keep their locals in a record on the stack: nothing is
// allocated per step.
#include "run/motion_stepping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/checks.h"
#include "cutting/cut_threads.h"
#include "cutting/grid_queries.h"
#include "cutting/stamp.h"
#include "cutting/step_batch.h"
#include "cutting/sweep.h"
#include "cutting/state.h"
#include "nc/line_tag.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "output/run_outputs.h"
#include "run/fast_run.h"
#include "run/run_loop.h"
#include "platform/ui.h"
#include "run/run_services.h"
#include "run/state.h"
#include "view/held_drawing.h"
#include "view/motion_paths.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "run/nurbs_stepping.h"

namespace {

bool is_arc_motion(int type) { return type == kMotionArcCw || type == kMotionArcCcw; }
bool is_straight_motion(int type) { return type == kMotionRapid || type == kMotionLine; }

// Sound changes are heard only with SOUND on and in the drawn run modes.
void start_loop(const char* name) {
  if (ini_settings.sound == 0 || run_state.run_mode >= kRunCutAndShow) return;
  play_sound(name, kSoundLooped);
}

// The state of a motion or step that cuts nothing: a feed move becomes 2,
// a rapid 0. A step that cut nothing starts the air sound on every change;
// a whole motion in the air only when it leaves the cutting sound
// (`from_cutting_only`), since states 0, 2 and 4 keep the air sound or the
// alarm.
void enter_air_state(int motion_type, bool from_cutting_only) {
  int32_t& state = run_state.cutting_state;
  const int32_t next = motion_type != kMotionRapid ? kCuttingAir : kCuttingNone;
  if (state == next) return;
  if (!from_cutting_only || state == kCuttingActive) start_loop("aircut1.wav");
  state = next;
}

void redraw_tool_at(const Vec3& p) {
  if (ini_settings.tool_display == 0) return;
  hold_moving_tool_in_window(p);
}

void pump_if_enabled() {
  if (run_state.message_pump_enabled) pump_messages_throttled();
}

// A quantity per mm of step; 0 for a step of no length (a controller with
// no least move lets one through), which removes nothing per mm.
double per_mm(double value, double s) { return s > 0 ? value / s : 0.0; }

// The locals of one stepped motion.
struct MotionSteps {
  int32_t n = 1;
  int32_t motion_type = kMotionRapid;
  Vec3 start, end;
  Vec3 line_step;       // mm per step on x, y, z
  double angle_step = 0;   // radians per step, negative for a clockwise arc
  double normal_step = 0;  // mm per step on the plane's normal axis
  int32_t rotated = 0;     // the arc is stepped on the rotated plane
};

}  // namespace

void take_air_state(int motion_type) { enter_air_state(motion_type, true); }

StepContext step_context_of_block() {
  StepContext c;
  c.motion_type = motion_block.motion_type;
  c.feed = motion_block.feed;
  c.line_number = motion_block.line_number;
  c.spindle_direction = modal_state.spindle_direction;
  c.spindle_speed = modal_state.spindle_speed;
  c.tool = current_tool.number;
  return c;
}

void judge_step_state(int motion_type) {
  StepContext c = step_context_of_block();
  c.motion_type = motion_type;
  judge_step_state_of(c);
}

void judge_step_state_of(const StepContext& step) {
  const int motion_type = step.motion_type;
  const StampResult& sr = stamp_result;
  // The fast run widens no clearance and tests no load limit: neither
  // state may hold over from a run before.
  const bool fast = run_state.fast_run != 0;
  if (sr.cut == 0 && (fast || sr.clearance_state == kClearanceNone)) {
    enter_air_state(motion_type, false);
    return;
  }
  const CheckSettings& c = ini_settings.checks;
  bool alarm = false;
  if ((c.interference == 1 || c.interference == 2) &&
      (motion_type == kMotionRapid || step.feed >= c.rapid_feedrate) &&
      !(run_state.optimising && sr.clearance_state != kClearanceNone))
    alarm = true;
  if (c.spindle_check == 1 || c.spindle_check == 2) {
    if (sr.cut && step.spindle_direction == 0) alarm = true;
    const bool range = !(c.spindle_min == 0 && c.spindle_max == 0);
    if (sr.cut && range && step.spindle_direction == 1 &&
        (step.spindle_speed < c.spindle_min || step.spindle_speed > c.spindle_max))
      alarm = true;
  }
  if (sr.taper_contact || sr.holder_contact || sr.attachment_contact || sr.height_violation || sr.chip_violation)
    alarm = true;
  if (run_state.limit_alarm && !fast) alarm = true;
  if (alarm) {
    run_state.cutting_state = kCuttingAlarm;
  } else if (run_state.cutting_state != kCuttingActive) {
    start_loop("cutting1.wav");
    run_state.cutting_state = kCuttingActive;
  }
}

namespace {

// The control point of step i (1..n); i = n is exactly the end point.
void move_to_step(const MotionSteps& m, int32_t i) {
  if (i == m.n) {
    set_control_point(m.end);
    return;
  }
  // The same point the pool lays out for a batched line, bit for bit.
  if (!is_arc_motion(m.motion_type)) {
    set_control_point(batch_line_point(BatchLine{m.start, m.end, m.line_step, m.n}, i));
    return;
  }
  Vec3 point = control_point;
  const MotionBlock& b = motion_block;
  const double f = static_cast<double>(i) / m.n;
  const double t = i * m.angle_step;
  const double r = (1 - f) * b.start_radius + f * b.end_radius;
  if (m.rotated) {
    compute_arc_point(b.finished_centre, b.start_unit, b.second_rotation, b.arc_normal, r, std::cos(t),
                      std::sin(t), i * b.helix_rise / m.n, point);
    set_control_point(point);
    return;
  }
  const std::array<int32_t, 3>& ax = modal_state.axes;
  const double u1 = b.start_unit[ax[0]], u2 = b.start_unit[ax[1]];
  const double ct = std::cos(t), st = std::sin(t);
  point[ax[0]] = b.finished_centre[ax[0]] + r * (ct * u1 - st * u2);
  point[ax[1]] = b.finished_centre[ax[1]] + r * (ct * u2 + st * u1);
  point[ax[2]] = m.start[ax[2]] + i * m.normal_step;
  set_control_point(point);
}

}  // namespace

int stamp_step(const Vec3& previous, int32_t step_index, double dx, double dy, double dz) {
  const int32_t mode = run_state.run_mode;
  set_stamp_step(previous, control_point);
  pump_if_enabled();
  // The stamp resets its results and the screen box itself; doing it here
  // too keeps a stamp that returns early (a Kegaki rapid) from leaving an
  // earlier step's cut behind for this one.
  clear_stamp_result();
  start_stamp_screen_box(mode, step_index);
  if (mode != kRunCutAndShow) {
    run_panel_hooks.draw_position_panel(step_index);
    run_state.stamp_status = stamp_tool(mode, step_index, dx, dy, dz);
  } else {
    run_state.stamp_status = stamp_tool(kRunCutAndShow, 0, dx, dy, dz);
  }
  if (stamp_result.watched_hit) run_state.watched_hit = 1;
  // A stamp that could not cut as asked (no grid, a failed stripe, a
  // Kegaki tool without saved heights) leaves a work that no longer
  // follows the program: the run ends as an abnormal end.
  if (run_state.stamp_status != kStampDone) {
    run_state.abnormal_end = 1;
    return 0;
  }
  return 1;
}

void redraw_after_step(bool last_step) {
  const int32_t mode = run_state.run_mode;
  const int32_t state = run_state.cutting_state;
  const bool redraw = (mode == kRunRealCutting && (state == kCuttingActive || state == kCuttingAlarm)) ||
                      (mode == kRunSkipCutting && (last_step || state == kCuttingAlarm));
  if (redraw) {
    ++run_state.region_redraws;
    // The stamps grow their own screen box; the view redraws its dirty
    // rectangle.
    dirty_rectangle = stamp_screen_box;
    run_window_hooks.redraw_region(ini_settings.tool_display ? 1 : 0);
    redraw_tool_at(control_point);
  }
  // The steps reach the screen at the rate it is repainted.
  flush_pending_window(true);
}

int abort_step_if_asked(bool last_step) {
  // The fast run looks at the key only where it draws: in skip cutting on
  // a motion's last step or an alarm step, never while cutting unseen.
  if (run_state.fast_run &&
      (run_state.run_mode != kRunSkipCutting || !(last_step || run_state.cutting_state == kCuttingAlarm)))
    return 0;
  if (run_state.step_abort_observer_for_test != nullptr) run_state.step_abort_observer_for_test();
  if (!abort_key_down()) return 0;
  if (ini_settings.sound) stop_sound();
  run_state.abnormal_end = 1;
  set_exit_code_aborted();
  return 1;
}

namespace {

// What the steps of a batch consume of their motion: the run loop takes
// their results after the batch is cut, when later motions may have been
// read already. One record for the steps of one motion in the batch
// (first_step on, up to the next record's); a step's points are the
// batch's (batch_step_points).
struct PendingMotion {
  int32_t n = 1;
  int32_t motion = 0;  // the motion's number in the run's stepping
  StepContext context;
  double step_length = 0;
  int32_t first_step = 0;   // in the batch
  int32_t first_index = 1;  // its step index within the motion
  OutputBlock output;       // the optimising run's: what its steps are written as
};
// A step being taken: its points and index, and its motion's record.
struct TakenStep {
  Vec3 previous, point;
  int32_t index = 1;
  const PendingMotion* motion = nullptr;
};

// A motion in the air between the steps of a batch: it sets the cutting
// state, and leaves the control point at its end, when the steps before it
// are taken.
struct AirMove {
  int32_t before_step = 0;  // the first step of the batch after it
  int32_t motion_type = kMotionRapid;
  Vec3 end;
  OutputBlock output;  // the optimising run's
};

// The batch the stepping fills (cutting/step_batch.h), with the steps in
// it. It stays open past a motion's end only while nothing its steps'
// results could change (an alarm, a limit, a watched point, a stop) can
// happen before it closes; `cut_upto` is the last step the grid holds the
// cut of.
struct OpenStepBatch {
  int32_t count = 0;  // its steps
  std::vector<PendingMotion> motions;
  std::vector<AirMove> air_moves;  // in their order, between its steps
  int32_t motion = 0;  // the number of the motion now stepped
  int32_t cut_upto = -1;
  bool reset_class = false;  // the run loop reset the stamp class after the last step
};
OpenStepBatch open_batch;
// The batch the pool cuts while the stepping fills open_batch: in batch
// mode, nothing reads the grid between steps, so a full batch whose steps
// may wait past their motion is launched and its results taken when the
// next one is full or a close comes. Its steps are then all of motions
// before the one stepped, whatever their number says.
OpenStepBatch flight_batch;

void empty_batch(OpenStepBatch& b) {
  b.count = 0;
  b.motions.clear();
  b.air_moves.clear();
}

void take_air_move(const AirMove& a) {
  set_control_point(a.end);
  if (run_state.optimising) {
    // As the run loop left it before the motion's block.
    stamp_result.stamp_class = -1;
    record_output_step(0, 1, a.output);
  }
  stamp_result.cut = 0;
  take_air_state(a.motion_type);
}

// How the run's batched steps were cut: a run whose steps mostly end up in
// small batches cut at once (closed by the motions that cannot wait: a
// rapid into the work, a motion in the air) gains nothing from the pool
// and pays the batch's own work, so it stamps its steps one by one from
// then on. Counted in steps, so that the choice does not depend on time.
struct BatchTally {
  int64_t small_steps = 0;  // in batches of fewer than kSmallBatch steps cut at once
  int64_t steps = 0;
  bool off = false;
};
constexpr int32_t kSmallBatch = 2048;
constexpr int64_t kTallySteps = 16384;
BatchTally batch_tally;

void tally_cut_batch(int32_t count, bool launched) {
  BatchTally& t = batch_tally;
  t.steps += count;
  if (!launched && count < kSmallBatch) t.small_steps += count;
  if (t.steps >= kTallySteps && 2 * t.small_steps > t.steps) t.off = true;
}

// The highest material of the work when the run's first check needed it:
// a cut only ever lowers the work, so no step of the run meets material
// above it.
struct MaterialTop {
  bool known = false;
  double z = 0;
};
MaterialTop material_top;

// Read only while no batch is in flight: the pool writes the grid then.
bool take_material_top(double& z) {
  MaterialTop& m = material_top;
  // A work shared with other instances may be changed by them.
  if (ini_settings.share_mode) return false;
  if (!m.known) {
    if (batch_is_launched() || sweep_batch_launched()) return false;
    const std::span<const float> h = work_grid.current_heights;
    const auto n = static_cast<std::size_t>(std::max<int64_t>(work_grid.point_count, 0));
    if (n == 0 || h.size() < n) return false;
    float top = kNoData;
    for (std::size_t k = 0; k < n; ++k) top = std::max(top, h[k]);
    m.z = top;
    m.known = true;
  }
  z = m.z;
  return true;
}

// The lowest point of the tool's shank, holder and attachment above its
// tip (mm). Their surfaces are straight between the heights taken here, so
// none of them reaches lower. False for a tool whose bands slope down
// outward, which this bound does not cover.
bool lowest_arbor_offset(const CurrentTool& t, double& offset) {
  if (t.shank_slope < 0 || t.taper_slope_a < 0) return false;
  // A shank no wider than the cutter has no band of its own.
  double low = t.shank_radius_sq > t.cutting_radius_sq ? static_cast<double>(t.length.neck_length)
                                                       : std::numeric_limits<double>::infinity();
  // Beyond the taper top the shank starts at the neck and the taper.
  if (t.length.level == kLength3 && t.shank_radius_sq > t.taper_top_radius_sq)
    low = std::min(low, static_cast<double>(t.length.neck_length) + t.length.taper_length);
  if (t.holder.defined) {
    // The heights the holder's faces take: the last entry only in the
    // cones of an ARBOR2 holder.
    const int last = std::clamp(t.holder_steps, 0, kMaxHolderSteps - 1);
    const int top = t.holder.kind == kArbor2 ? last : std::max(last - 1, 0);
    for (int k = 0; k <= top; ++k) low = std::min(low, t.holder_step_z[static_cast<std::size_t>(k)]);
    low = std::min(low, t.holder_top_z);
  }
  if (t.attachment_active) {
    const int count = std::clamp(t.attachment.steps, 0, kMaxAttachmentSteps);
    for (int b = 0; b < count; ++b) low = std::min(low, t.attachment_step_z[static_cast<std::size_t>(b)]);
  }
  offset = low;
  return !std::isnan(low);
}

// How far from its axis the cutting part and its clearance reach (mm), and
// any part of the tool: the shank, taper, holder and attachment too, with
// the widened radii of the shank's measure. Negative when a radius is not a
// number.
double widest_of(std::initializer_list<double> radii, double reach) {
  for (double r : radii) {
    if (std::isnan(r)) return -1.0;
    reach = std::max(reach, r);
  }
  return reach;
}
double cutting_reach(const CurrentTool& t) {
  return widest_of({t.cutting_radius, t.clearance_radius, t.oval_radius}, 0.0);
}
double widest_tool_reach(const CurrentTool& t) {
  double reach = widest_of({t.widened_cutting_radius, t.shank_radius, t.widened_shank_radius, t.taper_top_radius,
                            t.widened_taper_radius, t.outer_radius},
                           cutting_reach(t));
  for (double r : t.holder_step_radius) reach = reach < 0 ? reach : widest_of({r}, reach);
  // An attachment's boxes are square: their corners reach out by the
  // diagonal.
  const double diagonal = std::sqrt(2.0) * (1 + 1e-9);
  reach = reach < 0 ? reach : widest_of({diagonal * t.attachment_outer_half_width}, reach);
  for (double w : t.attachment_half_width) reach = reach < 0 ? reach : widest_of({diagonal * w}, reach);
  return reach;
}

// The most grid points the material under one motion is looked for in.
constexpr double kMaxLocalTopPoints = 4.0 * 1024 * 1024;

// The highest material within `reach` of the XY path of the straight
// motion of motion_block (and a margin for the rounding of the steps). The
// pending steps of the open batch are not cut yet, and a cut only lowers
// the work, so the heights read are never below those the motion's steps
// will meet. Read only while no batch is in flight.
bool take_local_material_top(double reach, double& z) {
  if (batch_is_launched() || sweep_batch_launched() || ini_settings.share_mode) return false;
  const WorkGrid& g = work_grid;
  if (!(reach >= 0) || !(g.pitch > 0)) return false;
  const MotionBlock& b = motion_block;
  const Vec3& o = modal_state.program_origin;
  const double grow = reach + 1e-3;
  const double ax = o.x + b.start.x - g.origin_x, ay = o.y + b.start.y - g.origin_y;
  const double bx = o.x + b.end.x - g.origin_x, by = o.y + b.end.y - g.origin_y;
  // The points near the path: a band of twice the reach along it, and the
  // ends' discs.
  const double points = (std::hypot(bx - ax, by - ay) + 2 * grow + g.pitch) * (2 * grow + g.pitch) / (g.pitch * g.pitch);
  if (!(points <= kMaxLocalTopPoints)) return false;
  float top = kNoData;
  if (!find_highest_material_near_segment(ax, ay, bx, by, grow, top)) return false;
  z = top;
  return true;
}

bool clears(double low, double top) { return low > top + 1e-3 + 1e-6 * std::fabs(top); }

// 1 when a part of the tool whose lowest point stands at `low` and that
// reaches `reach` from the axis stays above the highest material: of the
// whole work (`top`), or, for a motion judged `near`, of the work under it.
bool part_clears_work(double low, double reach, double top, bool near) {
  if (clears(low, top)) return true;
  double local = 0;
  return near && take_local_material_top(reach, local) && clears(low, local);
}

// 1 when no step of the block's motion can bring the cutter (`cutter`) or
// the shank, holder and attachment (`arbor`) down to the work: the lowest
// tip of its steps keeps them clear above the highest material, of the
// whole work or, for a straight motion judged `near`, of the work within
// their reach of its path (the outer parts, whatever their shape, from the
// lowest of them). Only the motions whose tip moves straight along z
// between its ends are judged; the margin covers the rounding of the steps
// and of the heights.
bool motion_stays_above_work(bool cutter, bool arbor, bool near) {
  const MotionBlock& b = motion_block;
  const bool straight = is_straight_motion(b.motion_type);
  const bool flat_arc = is_arc_motion(b.motion_type) && modal_state.rotation_state != kRotationOn &&
                        modal_state.axes[2] == 2;
  if (!straight && !flat_arc) return false;
  double top = 0;
  if (!take_material_top(top)) return false;
  near = near && straight;
  const double tip = tool_tip_z(std::min(b.start.z, b.end.z));
  const CurrentTool& t = current_tool;
  // The cutting part never falls below its tip but where the tip slopes
  // down outward.
  if (cutter && (t.bottom_slope < 0 || (t.cutter.kind == kCutterOval && t.oval_height < 0))) return false;
  double offset = 0;
  const bool outer_known = lowest_arbor_offset(t, offset);
  if (arbor && !outer_known) return false;
  if (cutter && !part_clears_work(tip, cutting_reach(t), top, near)) return false;
  if (arbor && !part_clears_work(tip + offset, widest_tool_reach(t), top, near)) return false;
  // Under the interference check no part may meet the work: the shank,
  // holder and attachment neither (from the tip when their lowest point is
  // not known). Above the whole work's top the tip clears them all.
  if (cutter && !arbor && !clears(tip, top)) {
    if (!part_clears_work(outer_known ? tip + offset : tip, widest_tool_reach(t), top, near)) return false;
  }
  return true;
}

// 1 when no check can find an alarm in a step of the block's motion: the
// interference check sees it as a feed, or it stays in the air; the holder
// check finds nothing when the holder stays above the work (`near`: above
// the work under the motion, read from the grid).
bool motion_cannot_alarm(const CheckSettings& c, bool near) {
  const bool rapid = (c.interference == 1 || c.interference == 2) &&
                     (motion_block.motion_type == kMotionRapid || motion_block.feed >= c.rapid_feedrate);
  const bool arbor = c.arbor_check >= 3;
  if (!rapid && !arbor) return true;
  return motion_stays_above_work(rapid, arbor, near);
}

// 1 when a step of the current tool may record a load limit: the normal
// run's alarm flag is up, or the tool has limits. The fast run and the
// optimising run test none.
bool steps_may_record_limit() {
  const RunState& rs = run_state;
  if (rs.fast_run) return false;
  if (rs.limit_alarm) return true;
  if (rs.optimising) return false;  // it records removal rates, not limits
  const int32_t tool = current_tool.number;
  return tool >= 0 && static_cast<std::size_t>(tool) < tool_table.limit.size() &&
         tool_table.limit[static_cast<std::size_t>(tool)].kind != kLimitNone;
}

// The motion now stepped cannot raise an alarm (motion_cannot_alarm),
// judged once before its first step (judge_motion_wait).
struct MotionWait {
  bool cannot_alarm = false;
};
MotionWait motion_wait;

// 1 when nothing but the motion now stepped keeps the steps' results from
// waiting past its end: the checks that look at what the stamp cut are
// off, the tool has no load limits, and no stop, pause or wait can come
// between motions.
bool run_lets_steps_wait() {
  const RunState& rs = run_state;
  if (rs.run_mode != kRunCutAndShow) return false;
  const CheckSettings& c = ini_settings.checks;
  if (c.height_check != 0 || c.chip_check != 0 || c.spindle_check != 0) return false;
  if (rs.watched_hit || rs.stop_request || rs.waiting) return false;
  if (steps_may_record_limit()) return false;
  if (!stamp_inputs.batch && stamp_inputs.watched_index >= 0) return false;
  if (rs.stop_mode != kStopModeNone || ini_settings.sync_mode != kSyncNone ||
      !controller_settings.wait_m_codes.empty())
    return false;
  const InterferenceReasons& ir = interference_reasons;
  return ir.pause_state == kPauseNone && !ir.radius_alarm_pending;
}

// 1 when no step of the motion now stepped can raise an alarm, hit the
// watched point or record a limit, so that its results may wait for the
// steps of the motions after it. A motion that may raise an alarm is the
// last of its batch: its steps are judged when it ends, before the next
// block is read, as the serial run judges them. The fast run's stepped
// motions wait under the same rule.
int steps_may_wait_past_motion() { return motion_wait.cannot_alarm && run_lets_steps_wait() ? 1 : 0; }

}  // namespace

bool holder_stays_above_work() { return motion_stays_above_work(false, true, false); }

namespace {

// A batch launched while the results of the one before it are taken
// (take_finished_beside_launched): the take must see the grid without it
// before it touches the grid.
struct OverlappedTake {
  bool on = false;         // the take goes on beside the launched batch
  bool withdrawn = false;  // the launched batch was taken back
};
OverlappedTake overlapped_take;

void withdraw_overlapped_batch() {
  OverlappedTake& o = overlapped_take;
  if (!o.on) return;
  o.on = false;
  o.withdrawn = true;
  withdraw_launched_step_batch();
}

// The grid back to step k of the batch when it holds the cut of steps
// after it; those are then cut by themselves when their turn comes.
void rewind_batch_to(OpenStepBatch& ob, int32_t k) {
  withdraw_overlapped_batch();
  if (k < ob.cut_upto) rewind_step_batch(k);
  ob.cut_upto = k;
}

// Step k's results, as stamp_step would have left them.
void take_pending_step(OpenStepBatch& ob, int32_t k, TakenStep& p) {
  batch_step_points(k, p.previous, p.point);
  p.index = p.motion->first_index + (k - p.motion->first_step);
  set_control_point(p.point);
  set_stamp_step(p.previous, p.point);
  pump_if_enabled();
  // The take below resets the stamp's results first; nothing before it reads them.
  if (k > ob.cut_upto) {
    cut_batch_step_alone(k);
    ob.cut_upto = k;
  }
  // Marks go on before any later step cuts.
  if (batch_step_has_marks(k)) rewind_batch_to(ob, k);
  take_batch_step_results(k);
  run_state.stamp_status = kStampDone;
  if (stamp_result.watched_hit) run_state.watched_hit = 1;
}

enum TakeResult { kTakeNext, kTakePaused, kTakeEnd };

// The run's look at step k's results, as the step loop makes it after a
// stamp: the load limits or the optimiser's record, the cutting state, the
// alarm's report and pause, the abort key. A step of a motion before the
// one now stepped is never an alarm step (steps_may_wait_past_motion) and
// its abort key is left to the passes between blocks.
int judge_pending_step(OpenStepBatch& ob, int32_t k, const TakenStep& p, bool late) {
  const PendingMotion& pm = *p.motion;
  const double s = pm.step_length;
  int limit_in_step = 0;  // a LIMIT or LIMITS violation recorded in this step
  if (!run_state.optimising) {
    limit_in_step = test_load_limits_of(pm.context, s);
  } else {
    store_removal_rates(per_mm(stamp_result.removed_volume, s), per_mm(stamp_result.volume_moment, s));
    const int cut = stamp_result.cut != 0 || stamp_result.clearance_state != kClearanceNone;
    record_output_step(cut, p.index, pm.output);
  }
  judge_step_state_of(pm.context);
  // The alarm's report and pause see the grid as this step left it.
  if (run_state.cutting_state == kCuttingAlarm) rewind_batch_to(ob, k);
  redraw_after_step(p.index == pm.n);
  if (run_state.cutting_state == kCuttingAlarm) {
    // interference2.txt, when the user keeps one, lists every alarm step.
    if (!interference_reasons.report) open_interference2_report();
    append_interference2_entry();
    write_interference2_step(p.index, pm.n, p.point);
    if (collect_pause_reasons(limit_in_step) != 0) return kTakePaused;
  }
  if (late || pm.motion != ob.motion) {
    // The fast run's cut and show never looks at the key during the steps.
    if (!run_state.fast_run && run_state.step_abort_observer_for_test != nullptr)
      run_state.step_abort_observer_for_test();
    return kTakeNext;
  }
  if (abort_step_if_asked(p.index == pm.n)) {
    rewind_batch_to(ob, k);
    return kTakeEnd;
  }
  return kTakeNext;
}

// Takes the steps' results of a cut batch in step order; `late` when they
// are taken after later steps were stepped. A MotionResult.
int take_cut_batch(OpenStepBatch& ob, bool late) {
  const int32_t count = ob.count;
  ob.cut_upto = count - 1;
  if (ob.motions.size() > 1) ++cut_thread_tables.batches_across_motions;
  int result = kMotionAfterStepping;
  std::size_t m = 0;
  std::size_t a = 0;  // the next motion in the air
  const auto take_air_moves_before = [&](int32_t k) {
    while (a < ob.air_moves.size() && ob.air_moves[a].before_step <= k) take_air_move(ob.air_moves[a++]);
  };
  TakenStep p;
  for (int32_t k = 0; k < count; ++k) {
    take_air_moves_before(k);
    while (m + 1 < ob.motions.size() && ob.motions[m + 1].first_step <= k) ++m;
    p.motion = &ob.motions[m];
    take_pending_step(ob, k, p);
    const int taken = judge_pending_step(ob, k, p, late);
    if (taken != kTakeNext) {
      result = kMotionEndRun;
      break;
    }
  }
  if (result != kMotionEndRun) take_air_moves_before(count);
  empty_batch(ob);
  if (ob.reset_class) stamp_result.stamp_class = -1;
  ob.reset_class = false;
  return result;
}

// A batch the pool could not cut, nor the calling thread after it.
int end_run_on_failed_batch(OpenStepBatch& ob) {
  empty_batch(ob);
  run_state.stamp_status = kStampStripeFailed;
  run_state.abnormal_end = 1;
  return kMotionEndRun;
}

// The launched batch's results, as though its steps had been taken before
// the steps stepped since: the stepping's control point and step come back
// after them. A MotionResult.
// The results of `ob`, a finished launched batch, taken late.
int take_late_batch(OpenStepBatch& ob) {
  if (ob.count == 0) return kMotionAfterStepping;
  const Vec3 point = control_point;
  const Vec3 previous = stamp_inputs.previous_point;
  const Vec3 step_point = stamp_inputs.control_point;
  const int result = take_cut_batch(ob, true);
  if (result == kMotionEndRun) return result;
  set_control_point(point);
  set_stamp_step(previous, step_point);
  return result;
}

int take_flight_batch() {
  OpenStepBatch& fb = flight_batch;
  if (!batch_is_launched()) return kMotionAfterStepping;
  if (finish_launched_step_batch() != kStampDone) return end_run_on_failed_batch(fb);
  return take_late_batch(fb);
}

// Cuts the open batch and takes its steps' results in step order, after
// the launched batch's. A MotionResult: kMotionAfterStepping when the run
// goes on, kMotionEndRun when a step ended it (an alarm's pause or end,
// the abort key, a stamp that could not cut).
int cut_and_take_open_batch() {
  if (take_flight_batch() == kMotionEndRun) {
    empty_batch(open_batch);
    return kMotionEndRun;
  }
  OpenStepBatch& ob = open_batch;
  const int32_t count = ob.count;
  if (count == 0) return ob.air_moves.empty() ? kMotionAfterStepping : take_cut_batch(ob, false);
  // A small batch is cut on the calling thread: waking the pool costs more
  // than it shares. A pool that failed leaves the grid as it was: the
  // calling thread cuts the batch once more.
  const int pool = count >= kSmallBatch || cut_thread_tables.min_rows_per_stripe <= 0;
  if (cut_step_batch(pool) != kStampDone && cut_step_batch(0) != kStampDone) return end_run_on_failed_batch(ob);
  tally_cut_batch(count, false);
  return take_cut_batch(ob, false);
}

// The full open batch to the pool; the stepping fills the next.
void launch_open_batch() {
  tally_cut_batch(open_batch.count, true);
  launch_step_batch();
  std::swap(open_batch, flight_batch);
  empty_batch(open_batch);
  open_batch.reset_class = false;
  open_batch.motion = flight_batch.motion;
}

// The launched batch is finished and its results write nothing to the
// grid (no marks; its steps raise no alarm): the full open batch goes to
// the pool at once, and the finished batch's results are taken while it
// cuts, the cells seeing the steps in the same order. Should the take
// touch the grid after all, the launched batch is first taken back, and
// launched again after the take. A MotionResult.
int take_finished_beside_launched() {
  tally_cut_batch(open_batch.count, true);
  launch_step_batch();
  // The finished batch's record is taken from; the launched one is in flight.
  std::swap(open_batch, flight_batch);
  overlapped_take = OverlappedTake{true, false};
  const int result = take_late_batch(open_batch);
  if (result == kMotionEndRun) withdraw_overlapped_batch();
  const bool withdrawn = overlapped_take.withdrawn;
  overlapped_take = OverlappedTake{};
  empty_batch(open_batch);
  open_batch.reset_class = false;
  if (!withdrawn) {
    open_batch.motion = flight_batch.motion;
    return result;
  }
  // Taken back: its steps are the open batch's again.
  std::swap(open_batch, flight_batch);
  if (result == kMotionEndRun) {
    empty_batch(open_batch);
    return kMotionEndRun;
  }
  launch_open_batch();
  return kMotionAfterStepping;
}

// The optimised program's escapes read the grid as each step left it,
// which the next batch cut beside the take would change.
bool take_reads_grid() { return run_state.optimising && ini_settings.opt_nc > 0; }

// A full batch whose steps may all wait: in batch mode with a pool it goes
// to the pool while the stepping fills the next, once the launched batch's
// results are taken (beside it when they touch no cell); otherwise it is
// cut and taken at once.
int hand_over_full_batch() {
  const CutThreadTables& ctt = cut_thread_tables;
  const bool launch = stamp_inputs.batch != 0 && ctt.running != 0 && ctt.stripe_count >= 2 && steps_may_wait_past_motion();
  if (!launch) return cut_and_take_open_batch();
  if (batch_is_launched()) {
    if (finish_launched_step_batch() != kStampDone) {
      empty_batch(open_batch);
      return end_run_on_failed_batch(flight_batch);
    }
    if (flight_batch.count > 0 && !taken_batch_has_marks() && !take_reads_grid()) return take_finished_beside_launched();
    if (take_late_batch(flight_batch) == kMotionEndRun) {
      empty_batch(open_batch);
      return kMotionEndRun;
    }
  }
  launch_open_batch();
  return kMotionAfterStepping;
}

// The record of the motion now stepped in the open batch, its steps from
// step i of its motion on.
void note_pending_motion(const MotionSteps& m, int32_t i) {
  OpenStepBatch& ob = open_batch;
  // Made in place: a copy of a record just written field by field waits
  // for its stores.
  if (!ob.motions.empty() && ob.motions.back().motion == ob.motion) return;
  ob.motions.push_back(PendingMotion{m.n, ob.motion, step_context_of_block(), run_state.step_length, ob.count, i,
                                    run_state.optimising ? output_block_of_run() : OutputBlock{}});
}

// The open batch took its steps: a full batch is cut and taken.
int after_steps_added() {
  open_batch.reset_class = false;
  if (open_batch.count < step_batch_size()) return kMotionAfterStepping;
  return hand_over_full_batch();
}

// Step i of motion m joins the open batch; a full batch is cut and taken.
int add_step_to_open_batch(const MotionSteps& m, int32_t i, const Vec3& previous) {
  OpenStepBatch& ob = open_batch;
  const std::array<int32_t, 3>& ax = modal_state.axes;
  if (ob.count == 0) begin_step_batch();
  set_stamp_step(previous, control_point);
  add_batch_step(m.line_step[ax[0]], m.line_step[ax[1]], m.line_step[ax[2]]);
  note_pending_motion(m, i);
  ++ob.count;
  return after_steps_added();
}

// Steps i .. of the straight motion m join the open batch at once, as many
// as it has room for, laid out by the pool when it is cut; the control
// point and the stamp inputs are left at the last of them, as the steps
// added one by one leave them. `i` moves past them.
int add_line_steps_to_open_batch(const MotionSteps& m, int32_t& i) {
  OpenStepBatch& ob = open_batch;
  const std::array<int32_t, 3>& ax = modal_state.axes;
  if (ob.count == 0) begin_step_batch();
  const int32_t count = std::min(m.n - i + 1, std::max(step_batch_size() - ob.count, 1));
  const BatchLine line{m.start, m.end, m.line_step, m.n};
  const int32_t last = i + count - 1;
  const Vec3 point = batch_line_point(line, last);
  set_stamp_step(last == 1 ? m.start : batch_line_point(line, last - 1), point);
  add_batch_line_steps(line, i, count, m.line_step[ax[0]], m.line_step[ax[1]], m.line_step[ax[2]]);
  set_control_point(point);
  note_pending_motion(m, i);
  ob.count += count;
  i += count;
  return after_steps_added();
}

// Whether the motion about to be stepped can raise an alarm: when the
// whole work's top does not clear it, the work under it may, read once the
// batch in flight is taken. A MotionResult.
int judge_motion_wait() {
  MotionWait& mw = motion_wait;
  const CheckSettings& c = ini_settings.checks;
  mw.cannot_alarm = motion_cannot_alarm(c, false);
  if (mw.cannot_alarm || !run_lets_steps_wait()) return kMotionAfterStepping;
  if (take_flight_batch() == kMotionEndRun) {
    empty_batch(open_batch);
    return kMotionEndRun;
  }
  mw.cannot_alarm = motion_cannot_alarm(c, true);
  return kMotionAfterStepping;
}

// The n steps of a line or arc into the open batch: a line's in runs laid
// out by the pool, an arc's one by one. Returns a MotionResult.
int run_batched_steps(const MotionSteps& m) {
  OpenStepBatch& ob = open_batch;
  if (judge_motion_wait() == kMotionEndRun) return kMotionEndRun;
  ++ob.motion;
  begin_batch_motion();
  if (is_arc_motion(m.motion_type)) {
    for (int32_t i = 1; i <= m.n; ++i) {
      const Vec3 previous = i == 1 ? m.start : control_point;
      move_to_step(m, i);
      if (add_step_to_open_batch(m, i, previous) == kMotionEndRun) return kMotionEndRun;
    }
  } else {
    for (int32_t i = 1; i <= m.n;)
      if (add_line_steps_to_open_batch(m, i) == kMotionEndRun) return kMotionEndRun;
  }
  if (!steps_may_wait_past_motion() && cut_and_take_open_batch() == kMotionEndRun) return kMotionEndRun;
  if (run_state.abnormal_end) return kMotionEndRun;
  return kMotionAfterStepping;
}

// The n steps of a line or arc, from the first after its start to its end,
// each stamped at once. Returns a MotionResult.
int run_steps_one_by_one(const MotionSteps& m) {
  const std::array<int32_t, 3>& ax = modal_state.axes;
  const double s = run_state.step_length;
  const OutputBlock output = run_state.optimising ? output_block_of_run() : OutputBlock{};
  bool paused = false;  // an alarm step's pause reasons left the steps
  for (int32_t i = 1; i <= m.n; ++i) {
    // The previous point before the control point moves: the stamp's path
    // direction and vertical-step test read both.
    const Vec3 previous = i == 1 ? m.start : control_point;
    move_to_step(m, i);
    if (!stamp_step(previous, i, m.line_step[ax[0]], m.line_step[ax[1]], m.line_step[ax[2]])) return kMotionEndRun;
    int limit_in_step = 0;  // a LIMIT or LIMITS violation recorded in this step
    if (!run_state.optimising) {
      limit_in_step = test_load_limits(s);
    } else {
      store_removal_rates(per_mm(stamp_result.removed_volume, s), per_mm(stamp_result.volume_moment, s));
      const int cut = stamp_result.cut != 0 || stamp_result.clearance_state != kClearanceNone;
      record_output_step(cut, i, output);
    }
    judge_step_state(m.motion_type);
    redraw_after_step(i == m.n);
    if (run_state.cutting_state == kCuttingAlarm) {
      // interference2.txt, when the user keeps one, lists every alarm step.
      if (!interference_reasons.report) open_interference2_report();
      append_interference2_entry();
      write_interference2_step(i, m.n, control_point);
      if (collect_pause_reasons(limit_in_step) != 0) {
        paused = true;
        break;
      }
    }
    if (abort_step_if_asked(i == m.n)) return kMotionEndRun;
  }
  if (run_state.abnormal_end) return kMotionEndRun;
  // The last alarm step asked for the pause reasons already: its answer
  // stands for the motion.
  if (paused) return kMotionEndRun;
  return kMotionAfterStepping;
}

int run_steps(const MotionSteps& m) {
  if (!batch_tally.off && step_batch_applies(run_state.run_mode) != 0) return run_batched_steps(m);
  if (close_step_batch() == kMotionEndRun) return kMotionEndRun;
  return run_steps_one_by_one(m);
}

}  // namespace

int close_step_batch() { return cut_and_take_open_batch(); }

void forget_step_batch_tally() {
  batch_tally = BatchTally{};
  material_top = MaterialTop{};
  forget_step_batch_growth();
}

int step_batch_is_open() { return open_batch.count == 0 && flight_batch.count == 0 ? 0 : 1; }

void note_stamp_class_reset() {
  if (open_batch.count != 0)
    open_batch.reset_class = true;
  else if (flight_batch.count != 0)
    flight_batch.reset_class = true;
}

const char* motion_result_name(int code) {
  switch (code) {
    case kMotionNextBlock: return "next block";
    case kMotionAfterStepping: return "after stepping";
    case kMotionEndRun: return "end run";
    default: return "unknown";
  }
}

int32_t compute_motion_step_count(double length, double move_pitch, int kegaki, double diameter) {
  constexpr double kMaxSteps = static_cast<double>(std::numeric_limits<int32_t>::max());
  // A pitch of 0 or less (or not a number) would divide into an infinite or
  // negative count, and a count beyond int32 cannot be stepped: one step.
  if (!(move_pitch > 0) || !std::isfinite(move_pitch) || !std::isfinite(length)) return 1;
  const double q = std::ceil(length / move_pitch);
  if (!(q >= 0) || q > kMaxSteps) return 1;
  int32_t n = static_cast<int32_t>(q);
  if (kegaki) {
    const double m = std::trunc(2 * length / diameter + 0.99);
    // A diameter of 0 gives no finite lower bound: the pitch alone counts.
    if (m >= 0 && m <= kMaxSteps && n <= static_cast<int32_t>(m)) n = static_cast<int32_t>(m);
  }
  return n == 0 ? 1 : n;
}

int32_t compute_fast_step_count(double length, double move_pitch, int pure_z) {
  constexpr double kMaxSteps = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (pure_z) return 1;
  if (!(move_pitch > 0) || !std::isfinite(move_pitch) || !std::isfinite(length)) return 1;
  const double q = std::trunc(length / move_pitch + 0.99);
  if (!(q >= 1) || q > kMaxSteps) return 1;
  return static_cast<int32_t>(q);
}

double compute_motion_length(const Vec3& d) {
  const MotionBlock& b = motion_block;
  if (!is_arc_motion(b.motion_type)) return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (modal_state.rotation_state == kRotationOn)
    return std::sqrt(b.arc_length * b.arc_length + b.helix_rise * b.helix_rise);
  const double dn = d[modal_state.axes[2]];
  return std::sqrt(b.arc_length * b.arc_length + dn * dn);
}

double tool_tip_z(double z) { return z + stamp_inputs.program_origin.z - current_tool.shift; }

int test_load_limits(double s) { return test_load_limits_of(step_context_of_block(), s); }

int test_load_limits_of(const StepContext& step, double s) {
  const StampResult& sr = stamp_result;
  if (run_state.fast_run) return 0;  // the fast run has no load limits
  if (step.motion_type == kMotionRapid || sr.cut == 0) return 0;
  const int32_t tool = step.tool;
  if (tool < 0 || static_cast<std::size_t>(tool) >= tool_table.limit.size()) return 0;
  const LimitRecord& lim = tool_table.limit[static_cast<std::size_t>(tool)];
  if (lim.kind == kLimitNone) return 0;
  const double removal = per_mm(sr.removed_volume, s);  // mm2, the removed cross-section
  store_removal_rates(removal, per_mm(sr.volume_moment, s));
  const int cls = sr.stamp_class >= 0 && sr.stamp_class < 4 ? sr.stamp_class : kCutMixed;
  const double limit = lim.limit[static_cast<std::size_t>(cls)];
  if (!(limit > 0)) return 0;
  const bool by_feed = lim.kind == kLimitS || lim.kind == kLimitSP;
  const double value = by_feed ? step.feed * removal / 60 : removal;  // mm3/s or mm2
  if (!(value > limit)) return 0;
  if (lim.kind == kLimit || lim.kind == kLimitS) {
    run_state.limit_alarm = 1;
    run_state.limit_alarm_class = cls;
    contact_record.tool_number = tool;
    contact_record.control_point = control_point;
    return 1;
  }
  write_run_limit_point(step.line_number, control_point, value, cls);
  return 0;
}

int take_length_cancel() {
  MotionBlock& b = motion_block;
  ModalState& ms = modal_state;
  // A length cancel under G49MODE KEEP raises the block by the last value.
  if (ms.g49_pending == 1) {
    if (ms.length_comp_shown != 0) {
      const int axis = ms.tool_axis;
      b.target = b.end;
      b.previous_target = b.start;
      b.start[axis] += ms.length_comp_shown;
      b.end[axis] += ms.length_comp_shown;
      b.target[axis] += ms.length_comp_shown;
      b.previous_target[axis] += ms.length_comp_shown;
      ms.length_comp_shown = 0;
    }
    return 1;
  }
  if (ms.g49_pending == 2) ms.g49_pending = 0;
  return 0;
}

namespace {
// A motion in the air after steps that wait joins them, in their order:
// the cutting state it sets is read only by their take, which leaves the
// control point at its end.
bool air_move_waits_in_batch() {
  if (run_state.fast_run && keep_air_move_with_sweeps()) {
    stamp_result.cut = 0;
    return true;
  }
  OpenStepBatch& ob = open_batch;
  if (ob.count == 0 && !batch_is_launched()) return false;
  if (!run_lets_steps_wait()) return false;
  ob.air_moves.push_back(AirMove{ob.count, motion_block.motion_type, motion_block.end,
                                 run_state.optimising ? output_block_of_run() : OutputBlock{}});
  stamp_result.cut = 0;
  return true;
}

// The steps that wait, taken before the motion of motion_block: their take
// moves the control point, which goes back to the motion's end unless a
// step ended the run.
int close_steps_before_motion() {
  const int r = close_step_batch();
  if (r != kMotionEndRun) set_control_point(motion_block.end);
  return r;
}

// A motion that reaches the work with no cutter in the spindle (no tool
// table, or an initial tool the table lacks) would cut as a point: the run
// ends with the tool's error instead.
bool cutter_missing() {
  if (current_tool.cutter.defined) return false;
  end_run_for_undefined_tool(tool_table.current_tool);
  return true;
}
}  // namespace

int begin_motion_hand_off(Vec3& d) {
  MotionBlock& b = motion_block;
  ModalState& ms = modal_state;
  const int32_t mode = run_state.run_mode;
  const bool fast = run_state.fast_run != 0;
  // A rotated block that does not move, and a rotated arc of no length.
  if (ms.rotation_state == kRotationOn) {
    if (is_straight_motion(b.motion_type) && b.moved == 0) return kMotionNextBlock;
    if (is_arc_motion(b.motion_type) && b.arc_length == 0) return kMotionNextBlock;
  }
  if (take_length_cancel()) return kMotionNextBlock;

  finish_block_motion();
  if (ini_settings.progress_bar && nc_reader.level == 0)
    run_progress_hooks.update_nc_read_progress(0);
  pump_if_enabled();
  d = Vec3{b.end.x - b.start.x, b.end.y - b.start.y, b.end.z - b.start.z};

  if (run_state.optimising && ini_settings.opt_nc != 0 &&
      (ms.last_m >= 0 || ms.s_value != 0 || ms.t_value != 0)) {
    // The words follow the motions before them.
    if (close_step_batch() == kMotionEndRun) return kMotionEndRun;
    write_optnc_block_words();
  }

  // Zero moves.
  if (is_straight_motion(b.motion_type)) {
    if (ms.g53 == 0 && ms.ref_state != 2 && d.x == 0 && d.y == 0) {
      if (d.z == 0) {
        if (mode < kRunCutAndShow) redraw_tool_at(b.end);
        return kMotionNextBlock;
      }
      run_state.pure_z = 1;
    } else {
      run_state.pure_z = 0;
    }
  } else {
    // The flag tells of a straight move along the third axis only: an arc
    // (a helix rising after a plunge) must not inherit it from the block
    // before and be taken for a move in the air.
    run_state.pure_z = 0;
    if (is_arc_motion(b.motion_type) && b.arc_length == 0) return kMotionNextBlock;
  }

  set_control_point(b.end);
  if (!fast) {
    required_tool_lengths.tool_used = 1;
    if (nc_error_code > 0) {
      run_state.abnormal_end = 1;
      return kMotionEndRun;
    }
  }

  const DisplayOptions& disp = ini_settings.display;
  if ((mode < kRunCutAndShow && disp.path_start) || (mode == kRunCutAndShow && disp.path_result)) {
    draw_block_path();
  }
  if (mode == kRunToolTipPath || mode == kRunCommandPath) {
    draw_block_path_only(mode);
    if (b.motion_type == kMotionNurbs) b.motion_type = kMotionRapid;
    return kMotionNextBlock;
  }

  clear_stamp_peak_filter();
  if (b.motion_type == kMotionNurbs) {
    // A NURBS curve is stamped step by step.
    if (close_step_batch() == kMotionEndRun) return kMotionEndRun;
    if (cutter_missing()) return kMotionEndRun;
    take_stamp_inputs_from_block();
    return step_nurbs_motion();
  }
  if (b.motion_type >= 4) return kMotionAfterStepping;
  if (ini_settings.ignore_g00 && b.motion_type == kMotionRapid) return kMotionNextBlock;

  // The stamp places the tip at the active program origin plus the step
  // position relative to the work origin (x, y) and at origin z plus the
  // control z minus the shift; the air test measures the tip the same way,
  // so a motion the stamp would find above the top is never stepped, and
  // the reverse.
  set_stamp_program_origin(ms.program_origin);
  const bool kegaki = current_tool.cutter.kind == kCutterKegaki;
  const bool above = tool_tip_z(b.start.z) > work_grid.top_z && tool_tip_z(b.end.z) > work_grid.top_z;
  const bool planar = is_straight_motion(b.motion_type) || (is_arc_motion(b.motion_type) && ms.axes[2] == 2);
  // Skip cutting in the fast run shows the position of every motion, in
  // the air or not.
  if (fast && mode == kRunSkipCutting)
    run_panel_hooks.draw_position_panel(1);
  if ((run_state.pure_z && d.z > 0) || (planar && above && !kegaki)) {
    // The motion in the air sets the cutting state after the steps before it.
    if (air_move_waits_in_batch()) return kMotionNextBlock;
    if (close_steps_before_motion() == kMotionEndRun) return kMotionEndRun;
    if (!fast && mode != kRunCutAndShow)
      run_panel_hooks.draw_position_panel(1);
    if (run_state.optimising) record_output_step(0, 1, output_block_of_run());
    stamp_result.cut = 0;
    enter_air_state(b.motion_type, true);
    if (mode < kRunCutAndShow) redraw_tool_at(b.end);
    return kMotionNextBlock;
  }
  if (!current_tool.cutter.defined && close_steps_before_motion() == kMotionEndRun) return kMotionEndRun;
  if (cutter_missing()) return kMotionEndRun;
  return kMotionToCut;
}

int step_motion(const Vec3& d) {
  const MotionBlock& b = motion_block;
  const ModalState& ms = modal_state;
  const bool fast = run_state.fast_run != 0;
  const double length = compute_motion_length(d);
  if (length < controller_settings.min_motion_length) return kMotionNextBlock;
  const bool kegaki = current_tool.cutter.kind == kCutterKegaki;
  MotionSteps m;
  m.n = fast ? compute_fast_step_count(length, ini_settings.move_pitch, run_state.pure_z)
             : compute_motion_step_count(length, ini_settings.move_pitch, kegaki, current_tool.cutter.diameter);
  m.motion_type = b.motion_type;
  m.start = b.start;
  m.end = b.end;
  run_state.step_length = length / m.n;
  const double s = run_state.step_length;
  for (int a = 0; a < 3; ++a) m.line_step[a] = d[a] / m.n;
  if (is_arc_motion(b.motion_type)) {
    m.angle_step = b.sweep / m.n;
    if (b.motion_type == kMotionArcCw) m.angle_step = -m.angle_step;
    m.normal_step = d[ms.axes[2]] / m.n;
    m.rotated = ms.rotation_state == kRotationOn;
  }
  const double pitch = work_grid.pitch;
  if (!fast && ini_settings.peak_filter && m.n == 1 && !run_state.pure_z && current_tool.cutter.kind != kCutterTaperBall &&
      0.2 * pitch > s) {
    const double in_plane_sq = d.x * d.x + d.y * d.y;
    set_stamp_peak_filter(5 * s, std::sqrt(in_plane_sq), in_plane_sq / (pitch * pitch));
  }
  take_stamp_inputs_from_block();
  return run_steps(m);
}

int hand_off_motion() {
  Vec3 d;
  const int r = begin_motion_hand_off(d);
  const int result = r == kMotionToCut ? step_motion(d) : r;
  // The motion's last drawing reaches the screen once the throttle allows.
  flush_pending_window(true);
  return result;
}

void draw_block_path() {
  draw_motion_path_in_window(gdi_resources.cut_path_pens, MotionPathOptions{run_state.hide_rapid_paths, 0});
}

void draw_block_path_only(int run_mode) {
  const bool command_point = run_mode == kRunCommandPath;
  draw_motion_path_in_window(command_point ? gdi_resources.control_path_pens : gdi_resources.top_path_pens,
                             MotionPathOptions{run_state.hide_rapid_paths, command_point ? 1 : 0});
}
