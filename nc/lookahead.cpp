// Cutter compensation with PRE READ: the engine that reads one line per
// call, keeps the lines read since the held block in a bounded queue, and
// gives out the held block, its corner joins (the offset segments) and the
// normal-axis moves while the queue position walks the lines for display.
//
// States (modal_state.radius_comp_state):
//   0 --G41/G42, no in-plane move--> 1 --first in-plane move--> 2
//   0 --G41/G42 with an in-plane move--> 2 --next moving block--> 3 (the approach)
//   3 --G40 [cancel_radius_compensation]--> 4 --moving block--> 5 --> 0
//   1, 2 --G40--> 0
// Invariants: the line queue never holds more than the PRE READ count;
// the joins of the corner before the held block are in pending_segments
// until the next moving line activates them, so that a block's joins and
// the block itself come out in the order of the path.
#include <algorithm>

#include "core/state.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"

namespace {

int axis(int k) { return modal_state.axes[static_cast<std::size_t>(k)]; }
bool is_arc(int32_t type) { return type == kMotionArcCw || type == kMotionArcCcw; }

std::size_t queue_limit() {
  return static_cast<std::size_t>(controller_settings.pre_read > 0 ? controller_settings.pre_read
                                                                   : kMaxLookaheadLinesDefault);
}

// The queued line of the block being executed: entry position - 1 while
// the queue is active (position 1 is its first line), else the first.
const LookaheadLine* shown_line() {
  const CompensationState& cs = compensation_state;
  if (cs.lines.empty()) return nullptr;
  if (cs.queue_active && cs.line_position >= 1 && cs.line_position <= static_cast<int32_t>(cs.lines.size()))
    return &cs.lines[static_cast<std::size_t>(cs.line_position - 1)];
  return &cs.lines.front();  // the held block's line
}

int32_t shown_line_number() {
  const LookaheadLine* line = shown_line();
  return line ? line->line_number : motion_block.line_number;
}

void clear_line_queue() {
  compensation_state.lines.clear();
  compensation_state.line_position = 0;
  compensation_state.queue_active = 0;
}

void start_queue_walk() {
  compensation_state.line_position = 1;
  compensation_state.queue_active = 1;
  if (!compensation_state.lines.empty())
    nc_reader_hooks.follow_line_in_editor(compensation_state.lines.front().line_number);
}

// The held block: the stored older block, or the departure's start in
// state 4.
void emit_held_block() {
  if (modal_state.radius_comp_state == 4) restore_previous_offset_block();
  else restore_older_block();
  compensation_state.active_position = 0;
}

// Emits the first active segment, or the block itself when there is none.
void emit_segments_or_block() {
  if (!compensation_state.active_segments.empty()) {
    store_block_in_older_snapshot();
    take_next_offset_segment();
  }
}

void nothing_emitted() {
  motion_block.moved = 0;
  motion_block.nothing_to_execute = 1;
  compensation_state.collecting = 1;
}

// A block without an in-plane move while collecting: its normal-axis move
// and its line wait.
void collect_line() {
  if (!queue_normal_item()) return;
  queue_lookahead_line();
  nothing_emitted();
}

void begin_offset_path() {
  modal_state.radius_comp_state = 2;
  offset_block_for_compensation(kOffsetStartPlain);
  push_block_snapshot();
  compensation_state.items_allowed = 1;
  queue_lookahead_line();
  nothing_emitted();
}

void run_state_0() {
  interpret_nc_block(nc_reader.line);
  motion_block.segment_line_number = level_line_count();
  if (nc_error_code != kNcNoError) return;
  if (modal_state.radius_comp_state == 1) {
    if (!in_plane_move()) return collect_line();
    return begin_offset_path();
  }
  continue_uncompensated_block();
}

void run_state_1() {
  interpret_nc_block(nc_reader.line);
  if (nc_error_code != kNcNoError) return;
  if (modal_state.radius_comp_state != 1) {
    // G40 before any offset move: nothing to undo.
    clear_line_queue();
    continue_uncompensated_block();
    return;
  }
  if (!in_plane_move()) return collect_line();
  begin_offset_path();
}

void run_state_2() {
  interpret_nc_block(nc_reader.line);
  if (nc_error_code != kNcNoError) return;
  if (modal_state.radius_comp_state == 0) {
    // G40 before the start-up move: the held first move runs as programmed
    // and this block follows it, both through the expanded points and after
    // the normal-axis moves collected before them (a held arc keeps its own
    // centre by being given out at once).
    clear_line_queue();
    const MotionBlock current = motion_block;
    const BlockSnapshot held = compensation_state.programmed_previous;
    const bool held_arc = is_arc(held.motion_type);
    next_block_queues.expanded.clear();
    next_block_queues.expanded_index = 0;
    next_block_queues.drill = DrillRepeats{};  // corner moves take the queue
    if (!held_arc) next_block_queues.expanded.push_back({held.motion_type, held.end});
    if (current.target != current.previous_target || is_arc(current.motion_type)) {
      next_block_queues.expanded.push_back({current.motion_type, current.target});
      next_block_queues.corner_arc_centre = current.centre;
    }
    if (held_arc) return restore_previous_block();
    motion_block.target = compensation_state.tool_at;
    if (normal_pending()) return emit_due_normal_item();
    if (expanded_pending()) return emit_expanded_point();
    return nothing_emitted();
  }
  if (!in_plane_move()) return collect_line();
  compensation_state.items_allowed = 1;
  offset_block_for_compensation(kOffsetBoth);
  if (nc_error_code != kNcNoError) return;
  push_block_snapshot();
  const Vec3 kept = compensation_state.offset_current.start;
  restore_older_block();
  MotionBlock& b = motion_block;
  b.target[axis(0)] = kept[axis(0)];
  b.target[axis(1)] = kept[axis(1)];
  if (is_arc(b.motion_type)) {
    b.end_radius = unit_towards(b.centre, b.target, b.end_unit);
    b.arc_seen = 1;
  }
  b.moved = 1;
  modal_state.radius_comp_state = 3;
  compensation_state.restore_first = 1;
  if (!queue_lookahead_line()) return;
  start_queue_walk();
}

void run_state_3() {
  CompensationState& cs = compensation_state;
  if (cs.restore_first) restore_previous_block();
  interpret_nc_block(nc_reader.line);
  if (nc_error_code != kNcNoError) return;
  const bool cancelling = modal_state.radius_comp_state == 4;
  if (!in_plane_move()) {
    if (!queue_normal_item()) return;
    cs.restore_first = 0;
    if (!queue_lookahead_line()) return;
    if (!cancelling) return nothing_emitted();
    // G40 on a line of its own: the held block ends at its offset end.
    activate_offset_queue();
    restore_previous_offset_block();
    emit_segments_or_block();
    start_queue_walk();
    cs.items_allowed = 1;
    return;
  }
  cs.restore_first = 1;
  const bool departing = cancelling;
  offset_block_for_compensation(departing ? kOffsetEndPlain : kOffsetBoth);
  if (nc_error_code != kNcNoError) return;
  push_block_snapshot();
  activate_offset_queue();
  if (departing) {
    restore_older_block();
    modal_state.radius_comp_state = 5;
  } else {
    const CornerJoin join = resolve_compensation_corner();
    if (join.alarm) raise_radius_offset_alarm(motion_block.line_number, nc_reader.line);
    cs.pending_segments = join.points;
    cs.pending_arc_centre = join.arc_centre;
    emit_trimmed_older_block(join);
  }
  emit_segments_or_block();
  if (is_arc(motion_block.motion_type)) motion_block.arc_seen = 1;
  if (!queue_lookahead_line()) return;
  start_queue_walk();
}

}  // namespace

bool normal_item_due() {
  const CompensationState& cs = compensation_state;
  if (!normal_pending()) return false;
  // Left over from a look-ahead that G40 ended before its first move.
  if (modal_state.radius_comp_state == 0) return true;
  if (!cs.items_allowed) return false;
  const std::size_t i = static_cast<std::size_t>(next_block_queues.normal_index);
  return i < cs.normal_lines.size() && cs.normal_lines[i] == shown_line_number();
}

void emit_due_normal_item() {
  const std::size_t i = static_cast<std::size_t>(next_block_queues.normal_index);
  const int32_t line =
      i < compensation_state.normal_lines.size() ? compensation_state.normal_lines[i] : motion_block.line_number;
  emit_normal_point();
  motion_block.segment_line_number = line;
  if (!normal_pending()) compensation_state.normal_lines.clear();
  advance_lookahead_line();
}

bool serve_offset_segment_or_held_block() {
  CompensationState& cs = compensation_state;
  if (cs.active_position >= 0 && static_cast<std::size_t>(cs.active_position) < cs.active_segments.size()) {
    take_next_offset_segment();
    nc_reader.line_held = 0;
    return true;
  }
  if (cs.active_position != -1) return false;
  emit_held_block();
  return true;
}

int queue_lookahead_line() {
  CompensationState& cs = compensation_state;
  if (cs.lines.size() >= queue_limit()) {
    nc_error_code = kNcLookaheadFull;
    return 0;
  }
  cs.lines.push_back({motion_block.line_number, nc_reader.line});
  return 1;
}

void activate_offset_queue() {
  CompensationState& cs = compensation_state;
  cs.active_segments = std::move(cs.pending_segments);
  cs.pending_segments.clear();
  cs.active_arc_centre = cs.pending_arc_centre;
  cs.active_position = 0;
}

void take_next_offset_segment() {
  CompensationState& cs = compensation_state;
  const std::size_t i = static_cast<std::size_t>(cs.active_position);
  if (cs.active_position < 0 || i >= cs.active_segments.size()) return;
  const OffsetSegment s = cs.active_segments[i];
  ++cs.active_position;
  MotionBlock& b = motion_block;
  b.segment_line_number = cs.programmed_older.line_number;
  b.motion_type = s.motion_type;
  // The block in motion_block may be the held one, stored for later; the
  // segment starts where the tool is.
  b.previous_target = cs.tool_at;
  b.target = s.end;
  b.feed = modal_state.modal_feed;
  modal_state.feed = modal_state.modal_feed;
  if (is_arc(s.motion_type)) {
    b.centre = cs.active_arc_centre;
    for (int k = 0; k < 2; ++k) b.start_unit[axis(k)] = b.previous_target[axis(k)] - b.centre[axis(k)];
    b.start_unit[axis(2)] = 0;
    compute_arc_sweep();
  }
  b.moved = 1;
  b.from_queue = 1;
  if (static_cast<std::size_t>(cs.active_position) >= cs.active_segments.size()) {
    cs.active_segments.clear();
    cs.active_position = -1;
  }
}

void advance_lookahead_line() {
  CompensationState& cs = compensation_state;
  if (cs.lines.size() <= 1) {
    cs.queue_active = 0;
    cs.line_position = 0;
    return;
  }
  ++cs.line_position;
  if (cs.line_position > static_cast<int32_t>(cs.lines.size())) {
    LookaheadLine last = cs.lines.back();
    cs.lines.clear();
    cs.lines.push_back(std::move(last));
    cs.line_position = 0;
    cs.queue_active = 0;
    return;
  }
  if (cs.line_position > 0)
    nc_reader_hooks.follow_line_in_editor(cs.lines[static_cast<std::size_t>(cs.line_position - 1)].line_number);
}

int serve_lookahead_line() {
  CompensationState& cs = compensation_state;
  if (!cs.queue_active) return kNcLineNone;
  advance_lookahead_line();
  if (!cs.queue_active) return kNcLineNone;
  nc_reader.line = cs.lines[static_cast<std::size_t>(cs.line_position - 1)].text;
  return kNcLineReady;
}

const LookaheadLine* lookahead_shown_line() { return shown_line(); }

bool lookahead_display_line(std::string& line) {
  const LookaheadLine* shown = shown_line();
  if (!shown) return false;
  line = shown->text;
  return true;
}

int is_lookahead_block_pending() {
  const CompensationState& cs = compensation_state;
  const int32_t state = modal_state.radius_comp_state;
  if (state == 1 || state == 2) return 1;
  if (state == 3 && !cs.queue_active) return 1;
  if (cs.active_position == -1) return 1;
  if (cs.active_position >= 0 && static_cast<std::size_t>(cs.active_position) < cs.active_segments.size()) return 1;
  return 0;
}

int is_lookahead_incomplete() {
  if (next_block_queues.normal_points.empty()) next_block_queues.normal_index = 0;
  return compensation_state.collecting;
}

namespace {

void produce_lookahead_call() {
  CompensationState& cs = compensation_state;
  reset_per_call();
  cs.collecting = 0;
  if (serve_queued_block(kLookaheadOrder)) return;
  const int32_t state = modal_state.radius_comp_state;
  if (state == 5) {
    restore_previous_offset_block();
    clear_line_queue();
    modal_state.radius_comp_state = 0;
    return;
  }
  modal_state.ref_intermediate_given = {};
  modal_state.g29_given = {};
  const bool walking = cs.queue_active != 0;
  const int rc = read_next_nc_line();
  if (rc != kNcLineReady) return;
  if (walking && cs.queue_active) return nothing_emitted();
  if (take_start_or_end_line(expanded_pending() || !cs.active_segments.empty())) return;
  switch (modal_state.radius_comp_state) {
    case 0: run_state_0(); break;
    case 1: run_state_1(); break;
    case 2: run_state_2(); break;
    case 3: run_state_3(); break;
    default:
      // State 4 at the start of a call: the held block went out with the
      // G40 line, and this line runs uncompensated from there.
      clear_line_queue();
      modal_state.radius_comp_state = 0;
      run_state_0();
      break;
  }
}

}  // namespace

void produce_next_block_with_lookahead() {
  produce_lookahead_call();
  if (motion_block.moved && !motion_block.nothing_to_execute) compensation_state.tool_at = motion_block.target;
}
