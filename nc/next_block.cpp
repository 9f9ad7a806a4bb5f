// The next-block engine, the drilling-cycle expansion and the rapid
// planning.
//
// One call serves exactly one source, in the order serve_queued_block
// keeps for both engines: rapid pieces, normal-axis points, expanded points,
// the reference return, the end state, then a new line. A programmed block
// therefore completes all its executable pieces before the next line is
// read. Every queue append is bounded, and a drilling cycle's repetitions
// are expanded one at a time as the queue empties, so a repeat count from
// the program neither overruns anything nor is cut short.
#include "nc/next_block.h"

#include <algorithm>
#include <cmath>

#include "core/ini_settings.h"
#include "core/state.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/state.h"

namespace {
// Turns programmed blocks into single moves, handing out one piece per call and keeping the rest
// in next_block_queues. A new line is interpreted into motion_block and modal_state; rapids and
// drilling cycles are then planned into the queues and their first piece is emitted at once. Later
// calls drain the queues before another line is read. Pieces chain through motion_block: each
// emitter copies target to previous_target before setting the new target, so target must hold the
// start position when a plan's first piece goes out.
bool expanded_queue_pending();
bool drill_repeats_pending();
void refill_expanded_queue();
}  // namespace

bool rapid_pending() { return next_block_queues.rapid_index < next_block_queues.rapid_count; }
bool normal_pending() {
  return next_block_queues.normal_index < static_cast<int32_t>(next_block_queues.normal_points.size());
}
// The queue may be empty while a drilling cycle still has repetitions to expand, so both are
// asked; looking at the queue alone would drop the remaining holes.
bool expanded_pending() { return expanded_queue_pending() || drill_repeats_pending(); }

// Inside a sub-program the line is counted per level; at level 0 the count is the one in
// motion_block.
int32_t level_line_count() {
  return nc_reader.level == 0 ? motion_block.line_number
                              : nc_reader.levels[static_cast<std::size_t>(nc_reader.level)].line_count;
}

// Clears what belongs to one call only, so that a served piece does not show words of an earlier
// block. A ref_state of 2, set when a defined reference point was emitted, lasts until the next
// call and is dropped here; a ref_state of 1 is kept, since that move is still due.
void reset_per_call() {
  modal_state.cycle_repeat = 1;
  if (modal_state.ref_state == 2) modal_state.ref_state = 0;
  motion_block.nothing_to_execute = 0;
  modal_state.s_value = 0;
  modal_state.t_value = 0;
  motion_block.moved = 0;
  modal_state.last_g = 0;
  motion_block.from_queue = 0;
  motion_block.sweep = 0;
  motion_block.arc_length = 0;
  modal_state.axis_given = {};
  modal_state.last_m = -1;
}

// Requires rapid_pending(). The index is raised before use, so pieces are numbered from 1: a
// sampled rapid asks for piece i of n, while a stored one takes element i - 1.
void emit_rapid_piece() {
  motion_block.moved = 1;
  ++next_block_queues.rapid_index;
  motion_block.motion_type = kMotionRapid;
  motion_block.previous_target = motion_block.target;
  motion_block.target =
      next_block_queues.rapid_sampled
          ? compute_rapid_piece_position(next_block_queues.rapid_count, next_block_queues.rapid_index)
          : next_block_queues.rapid_points[static_cast<std::size_t>(next_block_queues.rapid_index - 1)];
  // The last piece empties the plan, which lets serve_queued_block go on to the next source on the
  // following call.
  if (!rapid_pending()) {
    next_block_queues.rapid_count = next_block_queues.rapid_index = 0;
    next_block_queues.rapid_sampled = 0;
    next_block_queues.rapid_points.clear();
  }
}

namespace {

// With a G52 block, the items before the last run in the old origin and the
// last one moves into the new origin.
void apply_g52_switch(bool last, Vec3& shifted) {
  if (!modal_state.g52) return;
  if (!last) {
    modal_state.program_origin = modal_state.origin_before_g52;
    return;
  }
  for (int a = 0; a < 3; ++a) {
    const double d = modal_state.origin_before_g52[a] - modal_state.origin_after_g52[a];
    shifted[a] += d;
    motion_block.end[a] += d;
  }
  modal_state.program_origin = modal_state.origin_after_g52;
}

}  // namespace

void emit_normal_point() {
  motion_block.moved = 1;
  // Taken as a copy, because the queue is cleared below once its last item has been read.
  const NormalAxisPoint item =
      next_block_queues.normal_points[static_cast<std::size_t>(next_block_queues.normal_index)];
  ++next_block_queues.normal_index;
  motion_block.motion_type = item.motion_type;
  const bool last = !normal_pending();
  apply_g52_switch(last, motion_block.target);
  // Follows the origin switch, so the start of the last piece is already expressed in the new
  // origin. Only the normal axis changes afterwards; the other two keep their position.
  motion_block.previous_target = motion_block.target;
  motion_block.target[modal_state.axes[2]] = item.coordinate;
  if (last) {
    next_block_queues.normal_points.clear();
    next_block_queues.normal_index = 0;
  }
}

// Requires expanded_pending(). The queue is refilled before anything is read from it, because the
// pending work may consist only of repetitions that have not been expanded yet.
void emit_expanded_point() {
  refill_expanded_queue();
  if (modal_state.radius_comp_state != 0) {
    modal_state.feed = modal_state.modal_feed;
    motion_block.from_queue = 1;
  }
  motion_block.segment_line_number = level_line_count();
  motion_block.moved = 1;
  const QueuedPoint item = next_block_queues.expanded[static_cast<std::size_t>(next_block_queues.expanded_index)];
  ++next_block_queues.expanded_index;
  motion_block.motion_type = item.motion_type;
  // Asked after the index has moved on and with unexpanded repetitions included, so the last point
  // of one hole does not count as the last of the cycle.
  const bool last = !expanded_pending();
  apply_g52_switch(last, motion_block.previous_target);
  motion_block.previous_target = motion_block.target;
  motion_block.target = item.point;
  if (item.motion_type == kMotionArcCw || item.motion_type == kMotionArcCcw) {
    motion_block.centre = next_block_queues.corner_arc_centre;
    for (int k = 0; k < 2; ++k) {
      const int a = modal_state.axes[static_cast<std::size_t>(k)];
      // The start of the arc relative to its centre, in the two plane axes; it is set before the
      // sweep is computed, once previous_target and centre are both those of this arc.
      motion_block.start_unit[a] = motion_block.previous_target[a] - motion_block.centre[a];
    }
    compute_arc_sweep();
  }
  if (last) {
    next_block_queues.expanded.clear();
    next_block_queues.expanded_index = 0;
  }
}

// Makes the second leg of a reference return, on the call after the one that set ref_state to 1.
// Only axes marked as given move, and their new values also become last_programmed, from which
// later programming continues.
void emit_reference_point() {
  motion_block.motion_type = kMotionRapid;
  if (modal_state.ref_kind == kRefG28G30) {
    const RefPoint& ref = offset_memory.ref_point[static_cast<std::size_t>(std::clamp(modal_state.ref_index, 0, 3))];
    const bool defined = ref.defined != 0;
    const double coordinates[3] = {ref.x, ref.y, ref.z};
    // A defined point leaves state 2 for the caller to see until the next reset. An undefined one
    // ends the return at once and takes its coordinates from g28_fallback.
    modal_state.ref_state = defined ? 2 : 0;
    if (!defined) modal_state.ref_kind = kRefNone;
    for (int a = 0; a < 3; ++a) {
      if (!modal_state.ref_intermediate_given[static_cast<std::size_t>(a)]) continue;
      double value = defined ? coordinates[a] : modal_state.g28_fallback[a];
      // The fallback Z is lowered by the active length compensation: 100 with a compensation value
      // of 30 gives 70. A defined reference point is used as stored.
      if (!defined && a == 2 && modal_state.length_comp_sign != 0) value -= modal_state.length_comp_value;
      motion_block.target[a] = value;
      modal_state.last_programmed[a] = value;
    }
    motion_block.moved = 1;
  } else if (modal_state.ref_kind == kRefG29) {
    modal_state.ref_state = 0;
    modal_state.ref_kind = kRefNone;
    for (int a = 0; a < 3; ++a) {
      if (!modal_state.g29_given[static_cast<std::size_t>(a)]) continue;
      motion_block.target[a] = modal_state.g29_point[a];
      modal_state.last_programmed[a] = modal_state.g29_point[a];
    }
    motion_block.moved = 1;
  } else {
    reset_per_call();
  }
}

// Returns true when this call has been used up by queued work, so the caller must not read a line.
// Rapid pieces come first because they may be the split form of a point already taken from the
// expanded queue; its later points must wait until they are done.
bool serve_queued_block(QueueOrder order) {
  const bool lookahead = order == kLookaheadOrder;
  if (rapid_pending()) {
    emit_rapid_piece();
    return true;
  }
  if (lookahead && serve_offset_segment_or_held_block()) return true;
  if (lookahead ? normal_item_due() : normal_pending()) {
    if (lookahead) emit_due_normal_item();
    else emit_normal_point();
    return true;
  }
  if (expanded_pending()) {
    emit_expanded_point();
    return true;
  }
  if (modal_state.ref_state == 1) {
    emit_reference_point();
    return true;
  }
  // Reached only when the sources above are empty, so a program end found with motions left is
  // declared finished after those motions.
  if (program_end_state == kProgramEndPending) {
    program_end_state = kProgramFinished;
    return true;
  }
  return false;
}

// Returns true when the line has been dealt with here and must not be interpreted. Until the
// program has started, each line is swallowed, and the first end-of-record line starts it. After
// that such a line ends the program at level 0, while in a sub-program it is just an empty block.
bool take_start_or_end_line(bool motions_left) {
  const bool eor = !nc_reader.plugin_reader && is_eor_line(nc_reader.line);
  if (!modal_state.program_started) {
    if (eor) {
      modal_state.program_started = 1;
      motion_block.nothing_to_execute = 1;
    }
    return true;
  }
  if (!eor) return false;
  if (nc_reader.level > 0) {
    motion_block.nothing_to_execute = 1;
  } else {
    modal_state.incremental = 0;
    program_end_state = motions_left ? kProgramEndPending : kProgramFinished;
  }
  return true;
}

bool is_eor_line(const std::string& line) {
  const char eor = controller_settings.eor;
  // A blank as the configured character switches the test off. Otherwise the character counts in
  // the first column or after a single blank: with '%', " %" matches and two blanks before it do
  // not.
  if (eor == ' ') return false;
  return (!line.empty() && line[0] == eor) || (line.size() > 1 && line[0] == ' ' && line[1] == eor);
}

namespace {

bool path_display_mode() { return interpreter_run_context.run_mode == kRunToolTipPath || interpreter_run_context.run_mode == kRunCommandPath; }

// Splits the rapid of the block into pieces and emits the first; false when
// the rapid stays whole.
bool plan_and_emit_rapid() {
  plan_rapid_move(controller_settings.g00_mode, motion_block.previous_target, motion_block.target);
  if (!rapid_pending()) return false;
  // The emitter copies target to previous_target, so without this step the first piece would start
  // at the end of the rapid.
  motion_block.target = motion_block.previous_target;  // the first piece starts where the rapid starts
  emit_rapid_piece();
  return true;
}

// Collects the cycle's data into one DrillCycle, so that repetitions expanded on later calls do
// not depend on modal values that may have changed by then. The osp_ncyl flag suppresses the
// expansion for one block and is used up by doing so.
void expand_cycle_block() {
  if (modal_state.osp_ncyl) {
    modal_state.osp_ncyl = 0;
    return;
  }
  DrillCycle c;
  c.code = modal_state.cycle_code;
  c.previous_target = motion_block.previous_target;
  c.target = motion_block.target;
  const bool heidenhain = controller_settings.dialect.heidenhain != 0;
  c.bottom = heidenhain ? modal_state.heidenhain_bottom : modal_state.cycle_bottom;
  c.r_level = heidenhain ? modal_state.heidenhain_r_level : modal_state.cycle_r_level;
  c.peck = heidenhain ? modal_state.heidenhain_peck : modal_state.cycle_q;
  if (heidenhain) modal_state.cycle_dwell = modal_state.heidenhain_dwell;
  c.repeat = modal_state.cycle_repeat;
  c.incremental = modal_state.cycle_incremental;
  c.return_mode = modal_state.return_level_mode;
  c.initial_level = modal_state.cycle_initial_level;
  c.osp_return_level = modal_state.osp_return_level;
  c.first_axis = modal_state.axes[0];
  c.second_axis = modal_state.axes[1];
  c.normal_axis = modal_state.axes[2];
  if (!expand_drill_cycle(c)) return;
  // Taken while motion_block still holds the block's programmed target, before the cycle moves it
  // back to the start.
  push_block_snapshot();
  // A repeat count of 0 without a move in the plane produces no points, and the block then stays
  // as interpreted.
  if (!expanded_pending()) return;
  motion_block.target = motion_block.previous_target;  // the cycle starts where the block starts
  emit_expanded_point();
  // The cycle's opening rapid may itself be split; its remaining pieces are served before the rest
  // of the expanded points. Rapids further into the cycle are emitted whole.
  if (motion_block.motion_type == kMotionRapid && !interpreter_run_context.check_run) plan_and_emit_rapid();
}

}  // namespace

// Finishes an interpreted block in one of three ways: a rapid split into pieces, the first leg of
// a reference return, or a drilling cycle. A cycle is expanded only when the block has an axis
// word, so a block without one does not drill again at the old place.
void continue_uncompensated_block() {
  if (motion_block.motion_type == kMotionRapid && modal_state.cycle_code == kNoCycle &&
      !interpreter_run_context.check_run &&
      (modal_state.radius_comp_state == 0 || modal_state.radius_comp_value == 0)) {
    if (plan_and_emit_rapid()) return;
  }
  if (modal_state.cycle_code == kNoCycle || !modal_state.axis_word) {
    if (modal_state.ref_kind == kRefG28G30 || modal_state.ref_kind == kRefG29) {
      // The present call makes the first leg, and this state has serve_queued_block make the
      // second on a later call. For G28 and G30 the first leg goes to the intermediate point, in
      // the axes given.
      modal_state.ref_state = 1;
      motion_block.motion_type = kMotionRapid;
      if (modal_state.ref_kind == kRefG28G30) {
        for (int a = 0; a < 3; ++a) {
          if (!modal_state.ref_intermediate_given[static_cast<std::size_t>(a)]) continue;
          motion_block.target[a] = modal_state.ref_intermediate[a];
          motion_block.moved = 1;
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
  motion_block.segment_line_number = level_line_count();
  // Interpretation began with compensation off, so state 1 here means that this very block
  // switched it on.
  if (modal_state.radius_comp_state == 1) {
    produce_next_block_with_compensation();
    return;
  }
  continue_uncompensated_block();
}

}  // namespace

// The order matters: per-call values are reset, queued work is served, and only then is a line
// read. With pre_read set, the look-ahead engine takes over the whole call.
void produce_next_block() {
  if (controller_settings.pre_read) {
    produce_next_block_with_lookahead();
    return;
  }
  reset_per_call();
  if (serve_queued_block(kPlainOrder)) return;
  // Cleared only after the queues have been served, because emit_reference_point reads these flags
  // on a call later than the one that interpreted them.
  modal_state.ref_intermediate_given = {};
  modal_state.g29_given = {};
  // In state 2 no line is read here and the start and end test is passed over; the compensation
  // engine is entered directly.
  const bool compensating = modal_state.radius_comp_state == 2;
  if (!compensating && read_next_nc_line() != kNcLineReady) return;
  if (!compensating && take_start_or_end_line(expanded_pending())) return;
  if (modal_state.radius_comp_state == 0) {
    interpret_new_line();
    return;
  }
  produce_next_block_with_compensation();
}

// ---------------------------------------------------------------------------
// Drilling cycles

namespace {

// Appends points to the queue up to kMaxExpandedPoints. A refused point leaves the position
// unchanged, so `at` matches what was really queued.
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

// With the heidenhain dialect the retract is 0.6 up to a peck of 30, then 2 percent of it, capped
// at 7: 50 gives 1 and 400 gives 7. The two rules meet at 30, where 2 percent is also 0.6.
double peck_retract(const DrillCycle& c) {
  if (controller_settings.dialect.heidenhain) {
    const double q = std::fabs(c.peck);
    return q > 30.0 ? std::min(q * 0.02, 7.0) : 0.6;
  }
  return c.code == 73 ? controller_settings.g73_d : controller_settings.g83_d;
}

bool peck_cycle(int32_t code) { return code == 73 || code == 83; }

// The peck loop of G73 (retract by d) and G83 (back to the R level, then
// down to d above the last depth).
void peck(const DrillCycle& c, PointWriter& w, double r_level, double bottom) {
  const int n = c.normal_axis;
  const double d = peck_retract(c);
  const bool one_feed = interpreter_run_context.run_mode == kRunSkipCutting || interpreter_run_context.run_mode == kRunCutAndShow;
  for (int i = 1;; ++i) {
    const double depth = r_level - i * c.peck;
    if (!w.to_level(kMotionLine, n, depth)) break;
    // Two run modes need just one feed to the bottom. The point limit ends the pecking early for a
    // tiny peck and leaves room for the retract that follows.
    if (one_feed || depth <= bottom || static_cast<int>(w.points.size()) > kMaxPeckPoints) break;
    if (c.code == 73) {
      w.to_level(kMotionRapid, n, depth + d);
    } else {
      w.to_level(kMotionRapid, n, r_level);
      // Stops d above the depth reached, so the rapid does not run onto uncut material: after a
      // feed to -3 with d 1 it ends at -2.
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
  // The correction changed a queued point behind the writer's back, so its position is taken again
  // from the queue.
  if (!w.points.empty()) w.at = w.points.back().point;
}

}  // namespace

namespace {

// The points of the cycle's next repetition, in place of the emptied queue.
void expand_next_repetition() {
  DrillRepeats& d = next_block_queues.drill;
  const DrillCycle& c = d.cycle;
  auto& points = next_block_queues.expanded;
  points.clear();
  next_block_queues.expanded_index = 0;
  const int p = c.first_axis, qa = c.second_axis, n = c.normal_axis;
  PointWriter w{points, d.at};
  // The move across keeps the current height, so it happens before the descent to the R level.
  if (d.target[p] != d.previous[p] || d.target[qa] != d.previous[qa]) {
    Vec3 above = w.at;
    above[p] = d.target[p];
    above[qa] = d.target[qa];
    w.add(kMotionRapid, above);
  }
  // Counted before the early return below; otherwise a repeat count of 0 would stay pending and
  // the refill loop would not end.
  ++d.done;
  if (c.repeat == 0) {
    d.at = w.at;
    return;
  }
  if (w.at[n] != d.r_level) w.to_level(kMotionRapid, n, d.r_level);
  // A positive clearance lets the rapid go on below the R level, so the feed begins closer to the
  // work.
  if (d.clearance > 0) w.to_level(kMotionRapid, n, d.r_level - d.clearance);
  switch (c.code) {
    case 73: case 83: peck(c, w, d.r_level, d.bottom); break;
    default: w.to_level(kMotionLine, n, d.bottom); break;
  }
  switch (c.code) {
    // These codes leave the hole at feed as far as the R level and go higher, if asked to, by
    // rapid. The others retract to the return level in a single rapid.
    case 74: case 84: case 85: case 87: case 88: case 89:
      w.to_level(kMotionLine, n, d.r_level);
      if (c.return_mode == 1 || c.return_mode == 2) w.to_level(kMotionRapid, n, d.return_level);
      break;
    default: w.to_level(kMotionRapid, n, d.return_level); break;
  }
  d.at = w.at;
  // An incremental cycle steps on by the block's own distance: from X0 to X10 with three
  // repetitions it drills at X10, X20 and X30. Otherwise the repetitions stay at the same place.
  if (c.incremental && d.done < d.count) {
    const double dp = c.target[p] - c.previous_target[p];
    const double dq = c.target[qa] - c.previous_target[qa];
    d.previous = d.target;
    d.target[p] += dp;
    d.target[qa] += dq;
  }
}

bool expanded_queue_pending() {
  return next_block_queues.expanded_index < static_cast<int32_t>(next_block_queues.expanded.size());
}

bool drill_repeats_pending() { return next_block_queues.drill.done < next_block_queues.drill.count; }

// The queue emptied with repetitions left: the next one comes in.
void refill_expanded_queue() {
  while (!expanded_queue_pending() && drill_repeats_pending()) expand_next_repetition();
}

}  // namespace

// Resolves the cycle's levels and queues the first repetition; later ones follow as the queue
// empties. The old queue and repetitions are dropped first, so a refused cycle leaves nothing
// pending. Returns 0 only for that refusal.
int expand_drill_cycle(const DrillCycle& c) {
  next_block_queues.expanded.clear();
  next_block_queues.expanded_index = 0;
  DrillRepeats& d = next_block_queues.drill;
  d = DrillRepeats{};
  // A peck of zero or less would not bring the depth down to the bottom. With a repeat count of 0
  // nothing is drilled, so the depth is not checked.
  if (peck_cycle(c.code) && c.repeat != 0 && c.peck <= 0) {
    nc_error_code = kNcBadPeckDepth;
    return 0;
  }
  if (controller_settings.dialect.heidenhain) {
    d.r_level = c.initial_level;
    d.bottom = c.initial_level - c.r_level + c.bottom;
  } else if (c.incremental) {
    // Here R counts from the initial level and the bottom from R: initial 50, R -45 and bottom -20
    // give an R level of 5 and a bottom of -15.
    d.r_level = c.initial_level + c.r_level;
    d.bottom = d.r_level + c.bottom;
  } else {
    d.r_level = c.r_level;
    d.bottom = c.bottom;
  }
  d.return_level = c.return_mode == 0 ? d.r_level : c.return_mode == 2 ? c.osp_return_level : c.initial_level;
  // With several repetitions the tool returns to the initial level whatever the return mode says,
  // and this must follow the line that applies the mode.
  if (c.repeat > 1) d.return_level = c.initial_level;
  // The clearance table covers codes 70 to 89, so code 83 uses entry 13; a code outside that range
  // gets no clearance.
  const int code_index = c.code - 70;
  d.clearance = code_index >= 0 && code_index < 20
                    ? controller_settings.cycle_clearance[static_cast<std::size_t>(code_index)]
                    : 0.0;
  d.cycle = c;
  d.previous = c.previous_target;
  d.target = c.target;
  d.at = c.previous_target;
  // At least one pass is made, since a repeat count of 0 still asks for the move across.
  d.count = std::max(c.repeat, 1);
  refill_expanded_queue();
  return 1;
}

// ---------------------------------------------------------------------------
// Rapids

namespace {

int moving_axes(const Vec3& d) { return (d.x != 0) + (d.y != 0) + (d.z != 0); }

void set_pieces(const std::vector<Vec3>& pieces) {
  next_block_queues.rapid_points = pieces;
  next_block_queues.rapid_count = static_cast<int32_t>(pieces.size());
  next_block_queues.rapid_index = 0;
  next_block_queues.rapid_sampled = 0;
}

// Models axes that travel at equal speed and stop one after another. For X 10 and Y 4 the sorted
// distances 0, 4, 10 give steps 0, 4, 6: both axes move 4, then X alone moves 6. With a single
// moving axis, or equal distances, the path is straight and nothing is queued.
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
      // Rounding in the summed steps could leave an axis just short of its end and still moving in
      // the next step, so it is set exactly on the end and marked done.
      if (std::fabs(end[a] - at[a]) < 1e-05) {
        at[a] = end[a];
        done[static_cast<std::size_t>(a)] = true;
      }
    }
    pieces.push_back(at);
  }
  set_pieces(pieces);
}

// Models axes that each accelerate, cruise and brake on their own, so the path bends as they
// arrive at different times. Only the profiles are stored; compute_rapid_piece_position samples
// them when a piece is due.
void plan_async2(const Vec3& start, const Vec3& end) {
  Vec3 d;
  for (int a = 0; a < 3; ++a) d[a] = std::fabs(end[a] - start[a]);
  if (moving_axes(d) <= 1) return;
  auto& plan = next_block_queues.rapid_plan;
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
    // The distance left for constant speed once speeding up and braking have each used half of
    // v*v/a. With speed 100, acceleration 1000 and distance 50 it is 40, giving 0.1 to accelerate,
    // braking from 0.5 and arrival at 0.6. A distance of 2.5 leaves nothing: full speed is not
    // reached, and the axis brakes halfway, at 0.05.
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
    // The axis that arrives last sets the duration of the whole rapid and the number of pieces.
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
  // Written as a negated range so that a NaN is refused too. A count of one, or one above the
  // limit, leaves the rapid a single straight line.
  if (!(pieces > 1 && pieces <= kMaxRapidPieces)) return;
  const int32_t n = static_cast<int32_t>(pieces);
  // Pieces are equal in time, not in length, so they come out shorter where the axes speed up or
  // brake.
  next_block_queues.rapid_time_step = plan[static_cast<std::size_t>(dominant)].end_time / n;
  next_block_queues.rapid_start = start;
  next_block_queues.rapid_end = end;
  next_block_queues.rapid_count = n;
  next_block_queues.rapid_index = 0;
  next_block_queues.rapid_sampled = 1;
  next_block_queues.rapid_points.clear();
}

// Used when the order of the axes is not known. If Z moves together with another axis, it goes
// first at the starting place, and the rest is travelled at the final height.
void plan_unknown(const Vec3& start, const Vec3& end) {
  Vec3 d;
  for (int a = 0; a < 3; ++a) d[a] = std::fabs(end[a] - start[a]);
  if (moving_axes(d) <= 1) return;
  std::vector<Vec3> pieces;
  if (d.z != 0 && (d.x != 0 || d.y != 0)) pieces.push_back({start.x, start.y, end.z});
  Vec3 found;
  // When the hook finds material in the rectangle, the path is led through that point, so that a
  // possible collision shows up in the run.
  const bool material = next_block_hooks.find_material_in_rectangle(start, end, end.z, found);
  if (material) {
    pieces.push_back({found.x, found.y, end.z});
  } else if (d.x != 0 && d.y != 0) {
    // Both L-shaped paths are swept, since either might be the machine's.
    pieces.push_back({start.x, end.y, end.z});
    pieces.push_back({end.x, end.y, end.z});
    // Back to the start corner, from which the second L begins.
    pieces.push_back({start.x, start.y, end.z});
    pieces.push_back({end.x, start.y, end.z});
  }
  pieces.push_back(end);
  set_pieces(pieces);
}

bool finite_point(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// The old plan is cleared first, so each early return means that the rapid stays one straight
// move; callers learn this from rapid_pending(). That is the outcome for line mode, for path
// display with g00_path set and while a rotation is active.
void plan_rapid_move(int32_t mode, const Vec3& start, const Vec3& end) {
  next_block_queues.rapid_count = next_block_queues.rapid_index = 0;
  next_block_queues.rapid_sampled = 0;
  next_block_queues.rapid_points.clear();
  if (mode == kG00Line) return;
  // Overflowed coordinates have no pieces to pass through.
  if (!finite_point(start) || !finite_point(end)) return;
  if (controller_settings.g00_path && path_display_mode()) return;
  if (modal_state.rotation_state == kRotationOn && modal_state.rotation_levels > 0) return;
  switch (mode) {
    case kG00Async1: plan_async1(start, end); break;
    case kG00Async2: plan_async2(start, end); break;
    case kG00Unknown: plan_unknown(start, end); break;
    default: break;
  }
}

// Position at the end of piece i, from the profiles left by plan_async2. The last piece returns
// the programmed end itself, so rounding in the time steps cannot leave the rapid short of it.
Vec3 compute_rapid_piece_position(int32_t n, int32_t i) {
  const Vec3& start = next_block_queues.rapid_start;
  const Vec3& end = next_block_queues.rapid_end;
  if (i >= n) return end;
  const double t = i * next_block_queues.rapid_time_step;
  Vec3 p = start;
  for (int a = 0; a < 3; ++a) {
    const RapidAxisPlan& ap = next_block_queues.rapid_plan[static_cast<std::size_t>(a)];
    if (ap.distance == 0) continue;
    // Distance covered by time t in the axis's current phase. For speed 100, acceleration 1000 and
    // distance 50, t = 0.3 is in the cruise and gives 0.2 * 100 + 5 = 25; t = 0.55 is in the
    // braking phase and gives 50 - 1.25 = 48.75. An axis that has arrived keeps its full distance
    // while the others finish.
    double s;
    if (t <= ap.accelerate_time) s = ap.acceleration * t * t / 2;
    else if (ap.cruise > 0 && t <= ap.decelerate_time) s = (t - ap.accelerate_time) * ap.speed + ap.accelerate_distance;
    else if (t < ap.end_time) s = ap.distance - ap.acceleration * (ap.end_time - t) * (ap.end_time - t) / 2;
    else s = ap.distance;
    p[a] = end[a] >= start[a] ? start[a] + s : start[a] - s;
  }
  return p;
}
