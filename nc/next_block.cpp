// The next-block engine, the drilling-cycle expansion and the rapid
// planning.
//
// One call serves exactly one source, in this order: rapid pieces,
// normal-axis points, expanded points, the reference return, the end
// state, then a new line. A programmed block therefore completes all its
// executable pieces before the next line is read. Every queue append is
// bounded, so repeat counts from the program cannot overrun anything.
#include "nc/next_block.h"

#include <algorithm>
#include <cmath>

#include "core/ini_settings.h"
#include "core/state.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/state.h"

namespace {

ModalState& ms() { return modal_state; }
MotionBlock& mb() { return motion_block; }
NextBlockQueues& q() { return next_block_queues; }
const ControllerSettings& cs() { return controller_settings; }

}  // namespace

bool rapid_pending() { return q().rapid_index < q().rapid_count; }
bool normal_pending() { return q().normal_index < static_cast<int32_t>(q().normal_points.size()); }
bool expanded_pending() { return q().expanded_index < static_cast<int32_t>(q().expanded.size()); }

int32_t level_line_count() {
  return nc_reader.level == 0 ? mb().line_number
                              : nc_reader.levels[static_cast<std::size_t>(nc_reader.level)].line_count;
}

void reset_per_call() {
  ms().cycle_repeat = 1;
  if (ms().ref_state == 2) ms().ref_state = 0;
  mb().nothing_to_execute = 0;
  ms().s_value = 0;
  ms().t_value = 0;
  mb().moved = 0;
  ms().last_g = 0;
  mb().from_queue = 0;
  mb().sweep = 0;
  mb().arc_length = 0;
  ms().axis_given = {};
  ms().last_m = -1;
}

void emit_rapid_piece() {
  mb().moved = 1;
  ++q().rapid_index;
  mb().motion_type = kMotionRapid;
  mb().previous_target = mb().target;
  mb().target = q().rapid_sampled ? compute_rapid_piece_position(q().rapid_count, q().rapid_index)
                                  : q().rapid_points[static_cast<std::size_t>(q().rapid_index - 1)];
  if (!rapid_pending()) {
    q().rapid_count = q().rapid_index = 0;
    q().rapid_sampled = 0;
    q().rapid_points.clear();
  }
}

namespace {

// With a G52 block, the items before the last run in the old origin and the
// last one moves into the new origin.
void apply_g52_switch(bool last, Vec3& shifted) {
  if (!ms().g52) return;
  if (!last) {
    ms().program_origin = ms().origin_before_g52;
    return;
  }
  for (int a = 0; a < 3; ++a) {
    const double d = ms().origin_before_g52[a] - ms().origin_after_g52[a];
    shifted[a] += d;
    mb().end[a] += d;
  }
  ms().program_origin = ms().origin_after_g52;
}

}  // namespace

void emit_normal_point() {
  mb().moved = 1;
  const NormalAxisPoint item = q().normal_points[static_cast<std::size_t>(q().normal_index)];
  ++q().normal_index;
  mb().motion_type = item.motion_type;
  const bool last = !normal_pending();
  apply_g52_switch(last, mb().target);
  mb().previous_target = mb().target;
  mb().target[ms().axes[2]] = item.coordinate;
  if (last) {
    q().normal_points.clear();
    q().normal_index = 0;
  }
}

void emit_expanded_point() {
  if (ms().radius_comp_state != 0) {
    ms().feed = ms().modal_feed;
    mb().from_queue = 1;
  }
  mb().segment_line_number = level_line_count();
  mb().moved = 1;
  const QueuedPoint item = q().expanded[static_cast<std::size_t>(q().expanded_index)];
  ++q().expanded_index;
  mb().motion_type = item.motion_type;
  const bool last = !expanded_pending();
  apply_g52_switch(last, mb().previous_target);
  mb().previous_target = mb().target;
  mb().target = item.point;
  if (item.motion_type == kMotionArcCw || item.motion_type == kMotionArcCcw) {
    mb().centre = q().corner_arc_centre;
    for (int k = 0; k < 2; ++k) {
      const int a = ms().axes[static_cast<std::size_t>(k)];
      mb().start_unit[a] = mb().previous_target[a] - mb().centre[a];
    }
    compute_arc_sweep();
  }
  if (last) {
    q().expanded.clear();
    q().expanded_index = 0;
  }
}

void emit_reference_point() {
  mb().motion_type = kMotionRapid;
  if (ms().ref_kind == kRefG28G30) {
    const RefPoint& ref = offset_memory.ref_point[static_cast<std::size_t>(std::clamp(ms().ref_index, 0, 3))];
    const bool defined = ref.defined != 0;
    const double coordinates[3] = {ref.x, ref.y, ref.z};
    ms().ref_state = defined ? 2 : 0;
    if (!defined) ms().ref_kind = kRefNone;
    for (int a = 0; a < 3; ++a) {
      if (!ms().ref_intermediate_given[static_cast<std::size_t>(a)]) continue;
      double value = defined ? coordinates[a] : ms().g28_fallback[a];
      if (!defined && a == 2 && ms().length_comp_sign != 0) value -= ms().length_comp_value;
      mb().target[a] = value;
      ms().last_programmed[a] = value;
    }
    mb().moved = 1;
  } else if (ms().ref_kind == kRefG29) {
    ms().ref_state = 0;
    ms().ref_kind = kRefNone;
    for (int a = 0; a < 3; ++a) {
      if (!ms().g29_given[static_cast<std::size_t>(a)]) continue;
      mb().target[a] = ms().g29_point[a];
      ms().last_programmed[a] = ms().g29_point[a];
    }
    mb().moved = 1;
  } else {
    reset_per_call();
  }
}

bool take_start_or_end_line(bool motions_left) {
  const bool eor = !nc_reader.plugin_reader && is_eor_line(nc_reader.line);
  if (!ms().program_started) {
    if (eor) {
      ms().program_started = 1;
      mb().nothing_to_execute = 1;
    }
    return true;
  }
  if (!eor) return false;
  if (nc_reader.level > 0) {
    mb().nothing_to_execute = 1;
  } else {
    ms().incremental = 0;
    program_end_state = motions_left ? kProgramEndPending : kProgramFinished;
  }
  return true;
}

bool is_eor_line(const std::string& line) {
  const char eor = cs().eor;
  if (eor == ' ') return false;
  return (!line.empty() && line[0] == eor) || (line.size() > 1 && line[0] == ' ' && line[1] == eor);
}

namespace {

bool path_display_mode() { return interpreter_run_context.run_mode == 4 || interpreter_run_context.run_mode == 5; }

// Splits the rapid of the block into pieces and emits the first; false when
// the rapid stays whole.
bool plan_and_emit_rapid() {
  plan_rapid_move(cs().g00_mode, mb().previous_target, mb().target);
  if (!rapid_pending()) return false;
  mb().target = mb().previous_target;  // the first piece starts where the rapid starts
  emit_rapid_piece();
  return true;
}

void expand_cycle_block() {
  if (ms().osp_ncyl) {
    ms().osp_ncyl = 0;
    return;
  }
  DrillCycle c;
  c.code = ms().cycle_code;
  c.previous_target = mb().previous_target;
  c.target = mb().target;
  const bool heidenhain = cs().dialect.heidenhain != 0;
  c.bottom = heidenhain ? ms().heidenhain_bottom : ms().cycle_bottom;
  c.r_level = heidenhain ? ms().heidenhain_r_level : ms().cycle_r_level;
  c.peck = heidenhain ? ms().heidenhain_peck : ms().cycle_q;
  if (heidenhain) ms().cycle_dwell = ms().heidenhain_dwell;
  c.repeat = ms().cycle_repeat;
  c.incremental = ms().cycle_incremental;
  c.return_mode = ms().return_level_mode;
  c.initial_level = ms().cycle_initial_level;
  c.osp_return_level = ms().osp_return_level;
  c.first_axis = ms().axes[0];
  c.second_axis = ms().axes[1];
  c.normal_axis = ms().axes[2];
  if (!expand_drill_cycle(c)) return;
  if (next_block_hooks.push_block_snapshot) next_block_hooks.push_block_snapshot();
  if (!expanded_pending()) return;
  mb().target = mb().previous_target;  // the cycle starts where the block starts
  emit_expanded_point();
  if (mb().motion_type == kMotionRapid && !interpreter_run_context.check_run) plan_and_emit_rapid();
}

}  // namespace

void continue_uncompensated_block() {
  if (mb().motion_type == kMotionRapid && ms().cycle_code == kNoCycle && !interpreter_run_context.check_run &&
      (ms().radius_comp_state == 0 || ms().radius_comp_value == 0)) {
    if (plan_and_emit_rapid()) return;
  }
  if (ms().cycle_code == kNoCycle || !ms().axis_word) {
    if (ms().ref_kind == kRefG28G30 || ms().ref_kind == kRefG29) {
      ms().ref_state = 1;
      mb().motion_type = kMotionRapid;
      if (ms().ref_kind == kRefG28G30) {
        for (int a = 0; a < 3; ++a) {
          if (!ms().ref_intermediate_given[static_cast<std::size_t>(a)]) continue;
          mb().target[a] = ms().ref_intermediate[a];
          mb().moved = 1;
        }
      }
    }
    return;
  }
  expand_cycle_block();
}

namespace {

void interpret_new_line() {
  interpret_nc_block(nc_reader.line);
  mb().segment_line_number = level_line_count();
  if (ms().radius_comp_state == 1 && next_block_hooks.produce_with_compensation) {
    next_block_hooks.produce_with_compensation();
    return;
  }
  continue_uncompensated_block();
}

}  // namespace

void produce_next_block() {
  if (cs().pre_read && next_block_hooks.produce_with_lookahead) {
    next_block_hooks.produce_with_lookahead();
    return;
  }
  reset_per_call();
  if (rapid_pending()) return emit_rapid_piece();
  if (normal_pending()) return emit_normal_point();
  if (expanded_pending()) return emit_expanded_point();
  if (ms().ref_state == 1) return emit_reference_point();
  if (program_end_state == kProgramEndPending) {
    program_end_state = kProgramFinished;
    return;
  }
  ms().ref_intermediate_given = {};
  ms().g29_given = {};
  const bool compensating = ms().radius_comp_state == 2 && next_block_hooks.produce_with_compensation;
  if (!compensating && read_next_nc_line() != kNcLineReady) return;
  if (!compensating && take_start_or_end_line(expanded_pending())) return;
  if (ms().radius_comp_state == 0 || !next_block_hooks.produce_with_compensation) {
    interpret_new_line();
    return;
  }
  next_block_hooks.produce_with_compensation();
}

// ---------------------------------------------------------------------------
// Drilling cycles

namespace {

struct PointWriter {
  std::vector<QueuedPoint>& points;
  Vec3 at;  // the position after the last point

  bool full() const { return points.size() >= static_cast<std::size_t>(kMaxExpandedPoints); }
  bool add(int32_t type, const Vec3& p) {
    if (full()) return false;
    points.push_back({type, p});
    at = p;
    return true;
  }
  bool to_level(int32_t type, int n, double z) {
    Vec3 p = at;
    p[n] = z;
    return add(type, p);
  }
};

double peck_retract(const DrillCycle& c) {
  if (cs().dialect.heidenhain) {
    const double q = std::fabs(c.peck);
    return q > 30.0 ? std::min(q * 0.02, 7.0) : 0.6;
  }
  return c.code == 73 ? cs().g73_d : cs().g83_d;
}

bool peck_cycle(int32_t code) { return code == 73 || code == 83; }

// The peck loop of G73 (retract by d) and G83 (back to the R level, then
// down to d above the last depth).
void peck(const DrillCycle& c, PointWriter& w, double r_level, double bottom) {
  const int n = c.normal_axis;
  const double d = peck_retract(c);
  const bool one_feed = interpreter_run_context.run_mode == 2 || interpreter_run_context.run_mode == 3;
  for (int i = 1;; ++i) {
    const double depth = r_level - i * c.peck;
    if (!w.to_level(kMotionLine, n, depth)) break;
    if (one_feed || depth <= bottom || static_cast<int>(w.points.size()) > kMaxPeckPoints) break;
    if (c.code == 73) {
      w.to_level(kMotionRapid, n, depth + d);
    } else {
      w.to_level(kMotionRapid, n, r_level);
      w.to_level(kMotionRapid, n, depth + d);
    }
  }
  // The last feed ends exactly at the bottom.
  for (auto it = w.points.rbegin(); it != w.points.rend(); ++it) {
    if (it->motion_type == kMotionLine) {
      it->point[n] = bottom;
      break;
    }
  }
  if (!w.points.empty()) w.at = w.points.back().point;
}

}  // namespace

int expand_drill_cycle(const DrillCycle& c) {
  auto& points = q().expanded;
  points.clear();
  q().expanded_index = 0;
  if (peck_cycle(c.code) && c.repeat != 0 && c.peck <= 0) {
    nc_error_code = kNcBadPeckDepth;
    return 0;
  }
  const int p = c.first_axis, qa = c.second_axis, n = c.normal_axis;
  double r_level, bottom;
  if (cs().dialect.heidenhain) {
    r_level = c.initial_level;
    bottom = c.initial_level - c.r_level + c.bottom;
  } else if (c.incremental) {
    r_level = c.initial_level + c.r_level;
    bottom = r_level + c.bottom;
  } else {
    r_level = c.r_level;
    bottom = c.bottom;
  }
  double return_level = c.return_mode == 0 ? r_level : c.return_mode == 2 ? c.osp_return_level : c.initial_level;
  if (c.repeat > 1) return_level = c.initial_level;
  const int code_index = c.code - 70;
  const double clearance = code_index >= 0 && code_index < 20 ? cs().cycle_clearance[static_cast<std::size_t>(code_index)] : 0.0;
  PointWriter w{points, c.previous_target};
  Vec3 previous = c.previous_target;
  Vec3 target = c.target;
  const int repetitions = std::max(c.repeat, 1);
  for (int k = 0; k < repetitions && !w.full(); ++k) {
    if (target[p] != previous[p] || target[qa] != previous[qa]) {
      Vec3 above = w.at;
      above[p] = target[p];
      above[qa] = target[qa];
      w.add(kMotionRapid, above);
    }
    if (c.repeat == 0) break;
    if (w.at[n] != r_level) w.to_level(kMotionRapid, n, r_level);
    if (clearance > 0) w.to_level(kMotionRapid, n, r_level - clearance);
    switch (c.code) {
      case 73: case 83: peck(c, w, r_level, bottom); break;
      default: w.to_level(kMotionLine, n, bottom); break;
    }
    switch (c.code) {
      case 74: case 84: case 85: case 87: case 88: case 89:
        w.to_level(kMotionLine, n, r_level);
        if (c.return_mode == 1 || c.return_mode == 2) w.to_level(kMotionRapid, n, return_level);
        break;
      default: w.to_level(kMotionRapid, n, return_level); break;
    }
    if (c.incremental && k + 1 < repetitions) {
      const double dp = c.target[p] - c.previous_target[p];
      const double dq = c.target[qa] - c.previous_target[qa];
      previous = target;
      target[p] += dp;
      target[qa] += dq;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Rapids

namespace {

int moving_axes(const Vec3& d) { return (d.x != 0) + (d.y != 0) + (d.z != 0); }

void set_pieces(const std::vector<Vec3>& pieces) {
  q().rapid_points = pieces;
  q().rapid_count = static_cast<int32_t>(pieces.size());
  q().rapid_index = 0;
  q().rapid_sampled = 0;
}

void plan_async1(const Vec3& start, const Vec3& end) {
  Vec3 d;
  for (int a = 0; a < 3; ++a) d[a] = std::fabs(end[a] - start[a]);
  if (moving_axes(d) <= 1) return;
  std::array<double, 3> moving{};
  int count = 0;
  for (int a = 0; a < 3; ++a)
    if (d[a] != 0) moving[static_cast<std::size_t>(count++)] = d[a];
  if (std::all_of(moving.begin(), moving.begin() + count, [&](double v) { return v == moving[0]; })) return;
  std::array<double, 3> sorted{d.x, d.y, d.z};
  std::sort(sorted.begin(), sorted.end());
  const double steps[3] = {sorted[0], sorted[1] - sorted[0], sorted[2] - sorted[1]};
  std::vector<Vec3> pieces;
  Vec3 at = start;
  std::array<bool, 3> done{d.x == 0, d.y == 0, d.z == 0};
  for (double step : steps) {
    if (step == 0) continue;
    for (int a = 0; a < 3; ++a) {
      if (done[static_cast<std::size_t>(a)]) continue;
      at[a] += end[a] > start[a] ? step : -step;
      if (std::fabs(end[a] - at[a]) < 1e-05) {
        at[a] = end[a];
        done[static_cast<std::size_t>(a)] = true;
      }
    }
    pieces.push_back(at);
  }
  set_pieces(pieces);
}

void plan_async2(const Vec3& start, const Vec3& end) {
  Vec3 d;
  for (int a = 0; a < 3; ++a) d[a] = std::fabs(end[a] - start[a]);
  if (moving_axes(d) <= 1) return;
  auto& plan = q().rapid_plan;
  int dominant = -1;
  for (int a = 0; a < 3; ++a) {
    RapidAxisPlan& ap = plan[static_cast<std::size_t>(a)];
    ap = RapidAxisPlan{};
    ap.distance = d[a];
    ap.speed = static_cast<double>(machine_settings.rapid[static_cast<std::size_t>(a)] * 0.016666668f);
    ap.acceleration = static_cast<double>(machine_settings.rapid_acceleration[static_cast<std::size_t>(a)]) * 1000.0;
    if (ap.distance == 0) continue;
    // A broken table without a rate or an acceleration leaves the rapid a
    // straight line instead of dividing by zero.
    if (!(ap.speed > 0) || !(ap.acceleration > 0)) return;
    ap.cruise = ap.distance - ap.speed * ap.speed / ap.acceleration;
    if (ap.cruise <= 0) {
      ap.accelerate_time = std::sqrt(ap.distance / ap.acceleration);
      ap.end_time = 2 * ap.accelerate_time;
      ap.decelerate_time = ap.accelerate_time;
      ap.accelerate_distance = ap.distance / 2;
    } else {
      ap.accelerate_time = ap.speed / ap.acceleration;
      ap.end_time = 2 * ap.accelerate_time + ap.cruise / ap.speed;
      ap.decelerate_time = ap.accelerate_time + ap.cruise / ap.speed;
      ap.accelerate_distance = ap.accelerate_time * ap.accelerate_time * ap.acceleration / 2;
    }
    if (dominant < 0 || ap.end_time > plan[static_cast<std::size_t>(dominant)].end_time) dominant = a;
  }
  // Axes that all arrive together move on a straight line.
  bool together = true;
  for (int a = 0; a < 3; ++a)
    if (plan[static_cast<std::size_t>(a)].distance != 0 &&
        plan[static_cast<std::size_t>(a)].end_time != plan[static_cast<std::size_t>(dominant)].end_time)
      together = false;
  if (together) return;
  const double pitch = ini_settings.move_pitch > 0 ? ini_settings.move_pitch : 1.0;
  // Bounded while still a double: a distance from the program can be any
  // size, and converting a count beyond the int range is undefined.
  const double pieces = std::ceil(d[dominant] / pitch);
  if (!(pieces > 1 && pieces <= kMaxRapidPieces)) return;
  const int32_t n = static_cast<int32_t>(pieces);
  q().rapid_time_step = plan[static_cast<std::size_t>(dominant)].end_time / n;
  q().rapid_start = start;
  q().rapid_end = end;
  q().rapid_count = n;
  q().rapid_index = 0;
  q().rapid_sampled = 1;
  q().rapid_points.clear();
}

void plan_unknown(const Vec3& start, const Vec3& end) {
  Vec3 d;
  for (int a = 0; a < 3; ++a) d[a] = std::fabs(end[a] - start[a]);
  if (moving_axes(d) <= 1) return;
  std::vector<Vec3> pieces;
  if (d.z != 0 && (d.x != 0 || d.y != 0)) pieces.push_back({start.x, start.y, end.z});
  Vec3 found;
  const bool material = next_block_hooks.find_material_in_rectangle &&
                        next_block_hooks.find_material_in_rectangle(start, end, end.z, found);
  if (material) {
    pieces.push_back({found.x, found.y, end.z});
  } else if (d.x != 0 && d.y != 0) {
    // Both L-shaped paths are swept, since either might be the machine's.
    pieces.push_back({start.x, end.y, end.z});
    pieces.push_back({end.x, end.y, end.z});
    pieces.push_back({start.x, start.y, end.z});
    pieces.push_back({end.x, start.y, end.z});
  }
  pieces.push_back(end);
  set_pieces(pieces);
}

bool finite_point(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

void plan_rapid_move(int32_t mode, const Vec3& start, const Vec3& end) {
  q().rapid_count = q().rapid_index = 0;
  q().rapid_sampled = 0;
  q().rapid_points.clear();
  if (mode == kG00Line) return;
  // Overflowed coordinates have no pieces to pass through.
  if (!finite_point(start) || !finite_point(end)) return;
  if (cs().g00_path && path_display_mode()) return;
  if (ms().rotation_state == kRotationOn && ms().rotation_levels > 0) return;
  switch (mode) {
    case kG00Async1: plan_async1(start, end); break;
    case kG00Async2: plan_async2(start, end); break;
    case kG00Unknown: plan_unknown(start, end); break;
    default: break;
  }
}

Vec3 compute_rapid_piece_position(int32_t n, int32_t i) {
  const Vec3& start = q().rapid_start;
  const Vec3& end = q().rapid_end;
  if (i >= n) return end;
  const double t = i * q().rapid_time_step;
  Vec3 p = start;
  for (int a = 0; a < 3; ++a) {
    const RapidAxisPlan& ap = q().rapid_plan[static_cast<std::size_t>(a)];
    if (ap.distance == 0) continue;
    double s;
    if (t <= ap.accelerate_time) s = ap.acceleration * t * t / 2;
    else if (ap.cruise > 0 && t <= ap.decelerate_time) s = (t - ap.accelerate_time) * ap.speed + ap.accelerate_distance;
    else if (t < ap.end_time) s = ap.distance - ap.acceleration * (ap.end_time - t) * (ap.end_time - t) / 2;
    else s = ap.distance;
    p[a] = end[a] >= start[a] ? start[a] + s : start[a] - s;
  }
  return p;
}
