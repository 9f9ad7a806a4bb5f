// Cutter compensation without PRE READ: the engine holds one programmed
// block back, reads the next moving block, and emits the held block's
// offset element trimmed to (or joined with) the next one; also the block
// snapshots both engines share, the corner resolution and alarm.txt.
//
// States (modal_state.radius_comp_state):
//   0 --G41/G42 [set_radius_side]--> 1, the start-up move built at once
//   1 --G40 [cancel_radius_compensation]--> 2, the departure built
//   2 --next call [cancel]--> 0, the departure emitted
// Invariant: in state 1 after the start-up, programmed_previous is the held
// block and offset_previous its offset element; programmed_older and
// offset_older the block just emitted.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/services.h"
#include "core/state.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "platform/text.h"

// Turns programmed blocks into offset motions through produce_next_block_with_compensation, which
// picks start-up, continuation or departure from radius_comp_state and compensation_state.started.
// An interpreted block sits in motion_block; offset_block_for_compensation derives offset_current
// from it, and push_block_snapshot then shifts both into the snapshots, so these two calls must
// keep that order. With two neighbours in the snapshots, the corner code settles how the older one
// ends, queues the joining moves and loads the older one back into motion_block as the result.
// Interference at a corner sets a flag and calls a hook, and is also written to alarm.txt when
// listing is on.
CompensationState compensation_state;
RadiusAlarmReport radius_alarm_report;

namespace {

// Indexes 0 and 1 are the axes of the compensation plane, index 2 the axis normal to it.
int axis(int k) { return modal_state.axes[static_cast<std::size_t>(k)]; }
bool is_arc(int32_t type) { return type == kMotionArcCw || type == kMotionArcCcw; }
bool rotation_on() { return modal_state.rotation_state == kRotationOn && modal_state.rotation_levels > 0; }

}  // namespace

// Measures in the plane only and returns the distance, which callers store as a radius. From
// centre (0,0) to point (3,4) it returns 5 with unit (0.6,0.8); a point on the centre returns 0
// and leaves the unit vector zero.
double unit_towards(const Vec3& centre, const Vec3& point, Vec3& unit) {
  const int p = axis(0), q = axis(1);
  unit = Vec3{};
  unit[p] = point[p] - centre[p];
  unit[q] = point[q] - centre[q];
  const double length = std::hypot(unit[p], unit[q]);
  if (length > 0) {
    unit[p] /= length;
    unit[q] /= length;
  }
  return length;
}

namespace {

BlockSnapshot snapshot_of_current_block() {
  const MotionBlock& b = motion_block;
  BlockSnapshot s;
  s.line_number = level_line_count();
  s.motion_type = b.motion_type;
  s.start = b.previous_target;
  s.end = b.target;
  s.centre = b.centre;
  s.start_unit = b.start_unit;
  s.end_unit = b.end_unit;
  s.start_radius = b.start_radius;
  s.end_radius = b.end_radius;
  s.sweep = b.sweep;
  s.length = b.arc_length;
  s.feed = b.feed;
  if (rotation_on()) {
    s.arc_normal = b.arc_normal;
    s.second_rotation = b.second_rotation;
  }
  return s;
}

// The current block takes a programmed block's shape and an element's
// position (the same snapshot for the programmed block itself).
void load_block(const BlockSnapshot& programmed, const BlockSnapshot& placed) {
  MotionBlock& b = motion_block;
  b.segment_line_number = programmed.line_number;
  b.motion_type = programmed.motion_type;
  b.centre = programmed.centre;
  b.start_unit = programmed.start_unit;
  b.end_unit = programmed.end_unit;
  b.sweep = programmed.sweep;
  b.feed = programmed.feed;
  // The modal feed goes back together with the block, so both agree after an earlier block is
  // restored.
  modal_state.feed = programmed.feed;
  b.previous_target = placed.start;
  b.target = placed.end;
  b.start_radius = placed.start_radius;
  b.end_radius = placed.end_radius;
  b.arc_length = placed.length;
  b.helix_rise = placed.end[axis(2)] - placed.start[axis(2)];
  if (rotation_on()) {
    b.arc_normal = programmed.arc_normal;
    b.second_rotation = programmed.second_rotation;
  }
  // An arc counts as moved even when its ends coincide, because a full circle ends where it
  // starts.
  b.moved = b.target != b.previous_target || is_arc(b.motion_type) ? 1 : 0;
}

}  // namespace

// The older pair must be filled before the previous pair is overwritten. Expects offset_current to
// belong to the block now in motion_block.
void push_block_snapshot() {
  CompensationState& cs = compensation_state;
  cs.programmed_older = cs.programmed_previous;
  cs.offset_older = cs.offset_previous;
  cs.programmed_previous = snapshot_of_current_block();
  // The offset geometry may have slowed an arc cut on its inner side: radius 10 offset to 8 turns
  // feed 500 into 400. load_block takes the feed from the programmed snapshot, so the adjusted
  // value has to be stored there.
  cs.programmed_previous.feed = cs.offset_current.feed;
  cs.offset_previous = cs.offset_current;
}

// Splits motion_block over the two older snapshots the way load_block joins them: shape and feed
// to the programmed one, position, radii and length to the offset one. The programmed end point is
// left alone, since outer corners are built around it.
void store_block_in_older_snapshot() {
  const BlockSnapshot s = snapshot_of_current_block();
  BlockSnapshot& po = compensation_state.programmed_older;
  po.line_number = motion_block.segment_line_number;  // the emitted block keeps its own line
  po.motion_type = s.motion_type;
  po.centre = s.centre;
  po.start_unit = s.start_unit;
  po.end_unit = s.end_unit;
  po.sweep = s.sweep;
  po.feed = s.feed;
  BlockSnapshot& oo = compensation_state.offset_older;
  oo.start = s.start;
  oo.end = s.end;
  oo.start_radius = s.start_radius;
  oo.end_radius = s.end_radius;
  oo.length = s.length;
}

void restore_older_block() { load_block(compensation_state.programmed_older, compensation_state.offset_older); }
// Loads the held block on its programmed path, not its offset one, so that the next line is
// interpreted with the uncompensated position in motion_block.
void restore_previous_block() {
  load_block(compensation_state.programmed_previous, compensation_state.programmed_previous);
}
void restore_previous_offset_block() {
  load_block(compensation_state.programmed_previous, compensation_state.offset_previous);
}

// ---------------------------------------------------------------------------
// Corners

namespace {

// An offset arc keeps the programmed centre; its ends and radius come from the offset snapshot.
PathElement element_of(const BlockSnapshot& offset, const BlockSnapshot& programmed) {
  PathElement e;
  e.motion_type = programmed.motion_type;
  e.start = offset.start;
  e.end = offset.end;
  e.centre = programmed.centre;
  e.radius = offset.start_radius;
  return e;
}

// Compares rounded counts, not raw doubles: at 1000 counts per mm, 0.9996 and 1.0004 both give
// 1000 and are equal. With axes 3 it tests x, y and z, with 2 the plane axes.
bool same_in_units(const Vec3& a, const Vec3& b, int axes) {
  for (int k = 0; k < axes; ++k) {
    const int i = axes == 3 ? k : axis(k);
    if (convert_mm_to_units(a[i]) != convert_mm_to_units(b[i])) return false;
  }
  return true;
}

}  // namespace

CornerJoin resolve_compensation_corner() {
  CornerJoin join;
  CompensationState& cs = compensation_state;
  const int p = axis(0), qa = axis(1);
  const double r = modal_state.radius_comp_value;
  // Sets outer_corner from the two programmed directions. With a positive radius the offset lies
  // left of travel, so going +p and then -q gives a cross product of -1 and an outer corner.
  test_outer_comp_corner();
  const BlockSnapshot& oo = cs.offset_older;
  BlockSnapshot& op = cs.offset_previous;
  if (!cs.outer_corner) {
    Intersection x;
    if (!same_in_units(oo.end, op.start, 2))
      x = intersect_path_elements(element_of(oo, cs.programmed_older), element_of(op, cs.programmed_previous), p, qa);
    // Both tests are needed: two crossing lines report a count of 1 even when the crossing lies
    // outside them, and a line may cut an arc twice, which is not trimmed here.
    if (x.count == 1 && x.status == kIntersectFound) {
      op.start = x.on_second;
      if (is_arc(cs.programmed_previous.motion_type)) {
        // The part before the crossing is dropped: with u = 0.25, three quarters of the length and
        // sweep remain.
        op.length *= 1 - x.u;
        cs.programmed_previous.sweep *= 1 - x.u;
        op.start_radius = unit_towards(cs.programmed_previous.centre, op.start, cs.programmed_previous.start_unit);
        op.start_unit = cs.programmed_previous.start_unit;
      }
      join.trimmed = 1;
      // The newer element was shortened in its snapshot, but the older one is cut later, in
      // emit_trimmed_older_block, from this end point and t.
      join.older_end = x.on_first;
      join.t = x.t;
      return join;
    }
    // All three axes are compared, so a difference in height alone also gets a joining line.
    if (!same_in_units(oo.end, op.start, 3)) join.points.push_back({kMotionLine, 0, op.start});
    // A mismatch of up to 0.01 on both plane axes is joined without an alarm. Check runs do not
    // raise this one.
    const bool gap = std::fabs(oo.end[p] - op.start[p]) > 0.01 || std::fabs(oo.end[qa] - op.start[qa]) > 0.01;
    if (gap && controller_settings.check_radius_offset_on && !interpreter_run_context.check_run) join.alarm = 1;
    return join;
  }
  const int32_t direction = r > 0 ? kMotionArcCw : kMotionArcCcw;
  // The request for a rounded corner serves one outer corner and is then cleared. The arc turns
  // about the programmed corner point.
  if (modal_state.corner_arc) {
    join.points.push_back({direction, 0, op.start});
    join.arc_centre = cs.programmed_older.end;
    modal_state.corner_arc = 0;
    return join;
  }
  std::vector<Vec3> points;
  // The last point appended is the start of the next element. For radius 5 and a right-angle turn
  // at (10,0), from (10,5) to (15,0), the list is (15,5), (15,0); a turn of more than 90 degrees
  // gets two points before the last.
  append_outer_corner_points(direction, oo.end, op.start, cs.programmed_older.end, std::fabs(r), p, qa, points);
  const bool lifted = !next_block_queues.normal_points.empty();
  for (Vec3& point : points) {
    // Queued normal-axis moves run before the corner, so its points lie at the last queued height.
    if (lifted) point[axis(2)] = next_block_queues.normal_points.back().coordinate;
    join.points.push_back({kMotionLine, 0, point});
  }
  return join;
}

void emit_trimmed_older_block(const CornerJoin& join) {
  restore_older_block();
  if (!join.trimmed) return;
  MotionBlock& b = motion_block;
  b.target = join.older_end;
  if (is_arc(b.motion_type)) {
    // Scales from the stored snapshots by the fraction kept: length 50 with t = 0.8 becomes 40.
    // The end radius and direction are then measured again at the new end.
    b.arc_length = compensation_state.offset_older.length * join.t;
    b.sweep = compensation_state.programmed_older.sweep * join.t;
    b.end_radius = unit_towards(b.centre, b.target, b.end_unit);
  }
  b.helix_rise = b.target[axis(2)] - b.previous_target[axis(2)];
  b.moved = 1;
}

// ---------------------------------------------------------------------------
// alarm.txt

std::FILE* alarm_report_stream() {
  RadiusAlarmReport& report = radius_alarm_report;
  // The file is opened on first use and then kept; after a failed open, the next call tries again.
  if (controller_settings.check_radius_offset_list && !report.stream) {
    report.stream = open_output_file(0, "alarm.txt", "", 0);
    if (report.stream) {
      std::error_code ec;
      // The full path is fixed at opening, so a later change of working directory does not alter
      // what alarm_file_path returns.
      const std::filesystem::path where = std::filesystem::absolute("alarm.txt", ec);
      report.path = ec ? std::string("alarm.txt") : where.string();
      std::fputs("<<< ALARM INFORMATION >>>\n--------------", report.stream);
    }
  }
  return report.stream;
}

void raise_radius_offset_alarm(int32_t line_number, const std::string& line_text) {
  RadiusAlarmReport& report = radius_alarm_report;
  if (alarm_report_stream()) {
    std::fputs(format_c("\nINTERFERENCE IN RADIUS(%.3f) OFFSET\n", modal_state.radius_comp_value).c_str(),
               report.stream);
    std::fputs(format_c("%d:", line_number).c_str(), report.stream);
    // Written by length, not as a format, so percent signs in the program line come out unchanged.
    std::fwrite(line_text.data(), 1, line_text.size(), report.stream);
  }
  modal_state.radius_alarm = 1;
  next_block_hooks.report_radius_alarm();
}

int close_alarm_file() {
  RadiusAlarmReport& report = radius_alarm_report;
  if (!report.stream) return 0;
  return close_output_file(report.stream) ? 1 : 0;
}

std::string alarm_file_path() { return radius_alarm_report.path; }

void reset_compensation_state() {
  close_alarm_file();
  compensation_state = CompensationState{};
  // The assignment above cleared this, so the tool position must be set after it.
  compensation_state.tool_at = control_point;
}

// ---------------------------------------------------------------------------
// The plain engine

bool in_plane_move() {
  const int p = axis(0), qa = axis(1);
  // A full circle has equal end points, so an arc is judged by its length. A move along the normal
  // axis alone gives false.
  if (is_arc(motion_block.motion_type)) return motion_block.arc_length != 0;
  return motion_block.target[p] != motion_block.previous_target[p] ||
         motion_block.target[qa] != motion_block.previous_target[qa];
}

// A block that moves only along the normal axis waits in the normal-axis
// queue and runs at the held position before the corner. 0 when the queue
// is full (nc_error_code set).
int queue_normal_item() {
  const int n = axis(2);
  // A block with no motion on the normal axis needs no queue entry and still counts as success.
  if (motion_block.target[n] == motion_block.previous_target[n]) return 1;
  if (next_block_queues.normal_points.size() >= static_cast<std::size_t>(kMaxExpandedPoints)) {
    nc_error_code = kNcLookaheadFull;
    return 0;
  }
  const int32_t type = motion_block.motion_type == kMotionRapid ? kMotionRapid : kMotionLine;
  next_block_queues.normal_points.push_back({type, motion_block.target[n]});
  if (controller_settings.pre_read) compensation_state.normal_lines.push_back(motion_block.line_number);
  return 1;
}

namespace {

void end_program_at_eor() {
  modal_state.incremental = 0;
  // Corner or other expanded moves still waiting must run first, so the end is then marked pending
  // instead of finished.
  program_end_state = expanded_pending() ? kProgramEndPending : kProgramFinished;
}

enum LookaheadRead : int { kReadStop = 0, kReadLine = 1, kReadEor = 2 };

// The next line of the look-ahead; the program's EOR line is told apart.
int read_lookahead_line() {
  while (true) {
    const int rc = read_next_nc_line();
    if (rc == kNcLineNone) continue;
    if (rc != kNcLineReady) return kReadStop;
    if (!nc_reader.plugin_reader && is_eor_line(nc_reader.line)) {
      // An EOR line above level 0 does not end the main program; reading goes on.
      if (nc_reader.level > 0) continue;
      return kReadEor;
    }
    return kReadLine;
  }
}

void emit_joins(const CornerJoin& join) {
  next_block_queues.expanded.clear();
  next_block_queues.expanded_index = 0;
  next_block_queues.drill = DrillRepeats{};  // corner moves take the queue
  for (const OffsetSegment& s : join.points) next_block_queues.expanded.push_back({s.motion_type, s.end});
  // Looking at the first segment is enough, because an arc join is a single segment.
  if (!join.points.empty() && is_arc(join.points.front().motion_type))
    next_block_queues.corner_arc_centre = join.arc_centre;
}

// The G41 or G42 block has been interpreted: build its start-up move.
void start_compensation() {
  CompensationState& cs = compensation_state;
  const int p = axis(0), qa = axis(1);
  cs.started = 1;
  // A G41 or G42 without a move in the plane has no direction to offset, so reading goes on to the
  // next motion.
  if (!in_plane_move()) {
    interpret_until_motion();
    if (program_end_state > 0 || nc_error_code != kNcNoError) return;
  }
  motion_block.segment_line_number = level_line_count();
  offset_block_for_compensation(kOffsetStartPlain);
  push_block_snapshot();
  interpret_until_motion();
  if (program_end_state > 0 || nc_error_code != kNcNoError) return;
  while (!in_plane_move()) {
    if (!queue_normal_item()) return;
    const int rc = read_lookahead_line();
    if (rc == kReadEor) end_program_at_eor();
    if (rc != kReadLine) return;
    interpret_nc_block(nc_reader.line);
    if (nc_error_code != kNcNoError) return;
  }
  if (program_end_state > 0) return;
  offset_block_for_compensation(kOffsetBoth);
  push_block_snapshot();
  // The start-up move ends where the second element begins, not at its own offset end. With radius
  // 5, a move (0,0) to (10,0) followed by one in +q is emitted as (0,0) to (5,0). The normal
  // coordinate stays as programmed.
  const Vec3 kept = cs.offset_current.start;
  restore_older_block();
  MotionBlock& b = motion_block;
  b.target[p] = kept[p];
  b.target[qa] = kept[qa];
  if (is_arc(b.motion_type)) {
    b.end_radius = unit_towards(b.centre, b.target, b.end_unit);
    b.arc_seen = 1;
  }
  b.moved = 1;
}

// State 1 after the start-up: the line read joins the held block.
void continue_compensation() {
  restore_previous_block();
  interpret_nc_block(nc_reader.line);
  if (nc_error_code != kNcNoError) return;
  while (!in_plane_move()) {
    if (modal_state.radius_comp_state == 2 && controller_settings.only_g40 == 2) {
      // ONLY G40 RESET: the cancel takes effect on this very line.
      offset_block_for_compensation(kOffsetEndPlain);
      // The departure just built runs from the held element's offset end to the programmed point,
      // and waits as the previous block while the held one is emitted.
      push_block_snapshot();
      restore_older_block();
      return;
    }
    if (!queue_normal_item()) return;
    const int rc = read_lookahead_line();
    // With this setting, a G40 followed by the end of the program still gets its departure move,
    // instead of ending here.
    if (rc == kReadEor && modal_state.radius_comp_state == 2 && controller_settings.only_g40 == 1) break;
    if (rc == kReadEor) end_program_at_eor();
    if (rc != kReadLine) return;
    interpret_nc_block(nc_reader.line);
    if (nc_error_code != kNcNoError) return;
  }
  const bool departing = modal_state.radius_comp_state == 2;
  offset_block_for_compensation(departing ? kOffsetEndPlain : kOffsetBoth);
  // Leaving before the push keeps the snapshots unchanged when the offset reports an error, such
  // as an arc that reverses.
  if (nc_error_code != kNcNoError) return;
  push_block_snapshot();
  // A departure element starts at the held element's end, so there is no corner to resolve.
  if (departing) {
    restore_older_block();
    return;
  }
  const CornerJoin join = resolve_compensation_corner();
  if (join.alarm) raise_radius_offset_alarm(motion_block.line_number, nc_reader.line);
  emit_joins(join);
  emit_trimmed_older_block(join);
}

// Emits the departure held since the previous call. Clearing started as well lets the next G41 or
// G42 begin a new start-up.
void cancel_compensation() {
  restore_previous_offset_block();
  modal_state.radius_comp_state = 0;
  compensation_state.started = 0;
}

}  // namespace

void produce_next_block_with_compensation() {
  // Must be tested before the plain state 2 case below, which would drop the departure move still
  // held.
  if (modal_state.radius_comp_state == 2 && compensation_state.started) return cancel_compensation();
  if (modal_state.radius_comp_state == 2) {
    // A G40 met during the start-up: nothing is offset yet.
    modal_state.radius_comp_state = 0;
    return;
  }
  if (!compensation_state.started) return start_compensation();
  continue_compensation();
}

int compensation_motions_pending() {
  // Motions remain while expanded moves are queued or line_position has not reached the end of the
  // stored lines.
  return expanded_pending() || compensation_state.line_position < static_cast<int32_t>(compensation_state.lines.size())
             ? 1
             : 0;
}

