// The check run loop, its extents and used codes, and the machining-time
// estimate. The run uses the interpreter exactly as a cutting run does
// (reset_interp_state, produce_next_block, finish_block_motion) with the
// check-run flag on, so it sees the same blocks without touching the grid.
//
// Invariants: 1 <= sequence_count <= kMaxToolSequence; the pending run is
// active only while a feed move waits to be timed.
#include "nc/check_run.h"

#include <algorithm>
#include <cmath>

#include "core/geometry.h"
#include "core/ini_settings.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/nurbs.h"
#include "nc/transform.h"
#include "platform/system.h"

namespace {

// mm/s2 per G as the estimate has always used it.
constexpr double kAccelerationPerG = 9800.0;
// The speed (mm/s) a stop or a feed of 0 is taken as, so no time is infinite.
constexpr double kLeastSpeed = 10.0;

bool data_mode() { return check_run_results.mode == kCheckData; }

// The current entry of the tool sequence.
std::size_t sequence_entry() { return static_cast<std::size_t>(check_run_results.sequence_count - 1); }

void add_time(double seconds, bool cutting, bool feed) {
  // A negative dwell or tool-change time from the program or the tables
  // takes no time; it must not take time off the totals.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  if (feed) check_run_results.feed_time += seconds;
  else check_run_results.rapid_time += seconds;
  if (cutting) check_run_results.cutting_time += seconds;
  else check_run_results.non_cutting_time += seconds;
  check_run_results.sequence_time[sequence_entry()] += seconds;
}

bool is_cutting_feed(double feed) { return feed < kCheckRapidFeed; }

// The axis with the largest distance; ties go to the earlier axis.
int dominant_axis(const Vec3& d) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(d[a]) > std::fabs(d[axis])) axis = a;
  return axis;
}

double vector_length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void close_run(double end_feed) {
  PendingTimedRun& p = check_run_results.pending;
  add_move_time(p.motion_type, p.length, p.start_feed, p.feed, end_feed);
  check_run_results.feed_distance += p.length;
  const bool cutting = is_cutting_feed(p.feed);
  if (cutting) check_run_results.cutting_distance += p.length;
  else check_run_results.non_cutting_distance += p.length;
  check_run_results.sequence_distance[sequence_entry()] += p.length;
  if (cutting) check_run_results.sequence_cutting_distance[sequence_entry()] += p.length;
  p.active = 0;
}

void start_run(double length, const Vec3& direction, double feed, double start_feed) {
  PendingTimedRun& p = check_run_results.pending;
  p.active = 1;
  p.motion_type = motion_block.motion_type;
  p.start = motion_block.start;
  p.end = motion_block.end;
  p.direction = direction;
  p.length = length;
  p.moves = 1;
  p.feed = feed;
  p.start_feed = start_feed;
}

double block_feed() {
  const ModalState& ms = modal_state;
  if (ms.tapping && (ms.cycle_code == 74 || ms.cycle_code == 84)) return ms.tapping_s * ms.tapping_f;
  return motion_block.feed;
}

// ---------------------------------------------------------------------------
// Used codes and extents

void mark_numbers_used() {
  const ModalState& ms = modal_state;
  // Number 0 is no D or H word at all.
  if (ms.d_number > 0 && ms.d_number < kCheckNumberCount)
    check_run_results.d_used[static_cast<std::size_t>(ms.d_number)] = 1;
  if (ms.h_number > 0 && ms.h_number < kCheckNumberCount)
    check_run_results.h_used[static_cast<std::size_t>(ms.h_number)] = 1;
  if (ms.t_value > 0 && static_cast<std::size_t>(ms.t_value) < tool_table.used.size())
    tool_table.used[static_cast<std::size_t>(ms.t_value)] = 1;
}

// A point in finished coordinates into the extent sets, as the tool tip:
// the finished point is the control point, which already carries the
// length offset, and the cut places the tip the tool's SHIFT below it. The
// tool's length (its overhang) is not taken off again: the tip would be
// put one tool length below the place the program cuts.
void extend(const Vec3& finished, bool cutting) {
  Vec3 p = finished;
  for (int a = 0; a < 3; ++a) p[a] += modal_state.program_origin[a];
  p[modal_state.tool_axis] -= block_word_hooks.current_tool_shift();
  for (int set = 0; set < (cutting ? 2 : 1); ++set) {
    Vec3& lo = check_run_results.extent_min[static_cast<std::size_t>(set)];
    Vec3& hi = check_run_results.extent_max[static_cast<std::size_t>(set)];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
}

void extend_by_block() {
  const MotionBlock& b = motion_block;
  const bool cutting = b.motion_type > 0 && is_cutting_feed(b.feed);
  if (b.motion_type == kMotionArcCw || b.motion_type == kMotionArcCcw) {
    if (b.arc_length <= 0) return;
    const auto& axes = modal_state.axes;
    Vec3 lo, hi;
    compute_arc_bounds_3d(axes[0], axes[1], axes[2], b.motion_type, b.start, b.end, b.finished_centre, b.start_radius,
                          b.sweep, lo, hi);
    extend(lo, cutting);
    extend(hi, cutting);
  } else if (b.motion_type == kMotionNurbs) {
    const NurbsPointList& npl = nurbs_point_list;
    // The control points are as programmed; the length value of the block's
    // end applies to them too.
    const double length_value = modal_state.length_comp_sign != 0 ? modal_state.length_comp_value : 0.0;
    const int32_t count = std::min(npl.point_count, static_cast<int32_t>(npl.x.size()));
    for (int32_t i = 0; i < count; ++i) {
      const std::size_t u = static_cast<std::size_t>(i);
      Vec3 p{npl.x[u], npl.y[u], npl.z[u]};
      p[modal_state.tool_axis] += length_value;
      extend(p, cutting);
    }
  } else {
    extend(b.end, cutting);
  }
}

// ---------------------------------------------------------------------------
// Time of one block (Check Data)

void time_dwell() {
  flush_move_time();
  const bool feed = motion_block.motion_type != kMotionRapid;
  add_time(modal_state.cycle_dwell, feed, feed);
}

void time_rapid() {
  flush_move_time();
  const MotionBlock& b = motion_block;
  Vec3 d;
  subtract_vec3(b.end, b.start, d);
  const double length = vector_length(d);
  if (!(length > 0)) return;
  check_run_results.rapid_distance += length;
  check_run_results.non_cutting_distance += length;
  check_run_results.sequence_distance[sequence_entry()] += length;
  const int axis = dominant_axis(d);
  const std::size_t ua = static_cast<std::size_t>(axis);
  add_time(compute_move_time_trapezoid(std::fabs(d[axis]), 0, machine_settings.rapid[ua] / 60.0, 0,
                                       machine_settings.rapid_acceleration[ua]),
           false, false);
}

void note_feed(double feed) {
  if (!(feed > 0)) return;
  check_run_results.smallest_feed = std::min(check_run_results.smallest_feed, feed);
  check_run_results.largest_feed = std::max(check_run_results.largest_feed, feed);
  if (is_cutting_feed(feed))
    check_run_results.largest_cutting_feed = std::max(check_run_results.largest_cutting_feed, feed);
}

void time_feed_move() {
  const MotionBlock& b = motion_block;
  Vec3 d;
  subtract_vec3(b.end, b.start, d);
  double length = 0;
  if (b.motion_type == kMotionLine) length = vector_length(d);
  else if (b.motion_type == kMotionArcCw || b.motion_type == kMotionArcCcw)
    length = std::sqrt(b.arc_length * b.arc_length + b.helix_rise * b.helix_rise);
  else if (b.motion_type == kMotionNurbs) length = compute_nurbs_length();
  if (!(length > 0) || !std::isfinite(length)) return;
  accumulate_move_for_time(length, d);
  note_feed(b.feed);
  const int32_t cycle = modal_state.cycle_code;
  const bool dwelling_cycle = cycle == 76 || cycle == 82 || cycle == 88 || cycle == 89;
  if (dwelling_cycle && b.motion_type == kMotionLine && b.end.z < b.start.z) add_time(modal_state.cycle_dwell, true, true);
}

void time_block() {
  if (modal_state.g04) {
    time_dwell();
    return;
  }
  mark_numbers_used();
  if (motion_block.motion_type == kMotionRapid) time_rapid();
  else time_feed_move();
}

// ---------------------------------------------------------------------------
// Tool changes

struct CheckTools {
  int32_t current = 0;
  int32_t waiting = 0;
};

bool tool_defined(int32_t t) {
  return t >= 0 && static_cast<std::size_t>(t) < tool_table.cutter.size() &&
         tool_table.cutter[static_cast<std::size_t>(t)].defined;
}

void select_check_tool(int32_t t) {
  tool_table.current_tool = t;
  tool_table_hooks.select_tool(t, 1, 0.0);
  tool_table_hooks.select_tool(t, 0, -1.0);
}

void change_to(CheckTools& tools, int32_t t) {
  if (!tool_defined(t)) return;
  tools.current = t;
  select_check_tool(t);
  if (!data_mode()) return;
  // An entry without time yet (no move since the last change) is taken
  // over by the new tool; the change's time belongs to the new tool.
  if (check_run_results.sequence_time[sequence_entry()] > 0) {
    if (check_run_results.sequence_count < kMaxToolSequence) ++check_run_results.sequence_count;
    else check_run_results.sequence_full = 1;
  }
  check_run_results.sequence_tool[sequence_entry()] = t;
  add_time(machine_settings.tool_change_time, false, false);
}

void change_tool_of_block(CheckTools& tools) {
  ModalState& ms = modal_state;
  const int32_t requested = ms.requested_tool;
  const bool m06 = ms.last_m == 6;
  const bool plugin = nc_reader.plugin_reader != 0;
  int32_t atc = machine_settings.atc_type;
  if (atc != kAtcWait && atc != kAtcWait2) atc = kAtcDirect;
  if (atc == kAtcDirect || (atc == kAtcWait && m06) || (atc == kAtcWait2 && m06 && ms.t_value == 0) || plugin) {
    change_to(tools, requested);
    if (tool_defined(requested)) tools.waiting = requested;
    ms.requested_tool = 0;
    return;
  }
  if (atc == kAtcWait2 && m06) {
    if (!tool_defined(requested)) return;
    change_to(tools, tools.waiting);
    tools.waiting = requested;
    return;
  }
  if (tool_defined(requested) && requested != tools.waiting) tools.waiting = requested;
}

// ---------------------------------------------------------------------------
// The loop

void reset_extents() {
  const CheckRunResults fresh;
  check_run_results.extent_min = fresh.extent_min;
  check_run_results.extent_max = fresh.extent_max;
}

void reset_data_results() {
  CheckRunResults fresh;
  fresh.mode = check_run_results.mode;
  fresh.extent_min = check_run_results.extent_min;
  fresh.extent_max = check_run_results.extent_max;
  check_run_results = std::move(fresh);
  std::fill(tool_table.used.begin(), tool_table.used.end(), 0);
}

// 1 when the block is measured (G49 KEEP and the rotation rules of a run).
bool measured_block() {
  ModalState& ms = modal_state;
  MotionBlock& b = motion_block;
  if (ms.last_g == 92 || ms.last_g == 68 || ms.g68_in_block) return false;
  if (ms.rotation_state == kRotationOn) {
    const bool arc = b.motion_type == kMotionArcCw || b.motion_type == kMotionArcCcw;
    if (!arc && b.moved == 0) return false;
    if (arc && b.arc_length == 0) return false;
  }
  if (controller_settings.g49_mode == 1 && ms.g49_pending == 1 && !ms.axis_word) {
    if (ms.length_comp_shown != 0) {
      const int axis = ms.tool_axis;
      b.previous_target[axis] += ms.length_comp_shown;
      b.target[axis] += ms.length_comp_shown;
      b.start[axis] += ms.length_comp_shown;
      b.end[axis] += ms.length_comp_shown;
      ms.length_comp_shown = 0;
    }
    return false;
  }
  if (ms.g49_pending == 2) ms.g49_pending = 0;
  return true;
}

void check_block(CheckTools& tools) {
  if (modal_state.requested_tool != 0) change_tool_of_block(tools);
  if (!measured_block()) return;
  finish_block_motion();
  if (motion_block.motion_type == kMotionNurbs) transform_point_list();
  if (nc_reader.level == 0) check_run_hooks.update_progress();
  set_control_point(motion_block.end);
  if (nc_error_code != kNcNoError) return;
  if (data_mode()) time_block();
  if (!modal_state.g04) extend_by_block();
}

}  // namespace

void mark_g_code_used(int32_t code) {
  if (!interpreter_run_context.collect_used_codes) return;
  if (code >= 0 && code < kCheckCodeCount) check_run_results.g_used[static_cast<std::size_t>(code)] = 1;
}

void mark_m_code_used(int32_t code) {
  if (!interpreter_run_context.collect_used_codes) return;
  if (code >= 0 && code < kCheckCodeCount) check_run_results.m_used[static_cast<std::size_t>(code)] = 1;
}

const char* check_run_title(int32_t mode, bool japanese) {
  if (mode == kCheckData) return japanese ? "データチェック" : "Check Data";
  return japanese ? "最大最小チェック" : "Check Min-Max";
}

double compute_move_time_trapezoid(double length, double vs, double vmax, double ve, double a) {
  if (!std::isfinite(length) || length <= 0) return 0;
  if (!(vs > 0)) vs = kLeastSpeed;
  if (!(vmax > 0)) vmax = kLeastSpeed;
  if (!(ve > 0)) ve = kLeastSpeed;
  const double accel = a * kAccelerationPerG;
  // No acceleration given: the move is timed at full speed rather than never.
  if (!(accel > 0)) return length / vmax;
  const double t1 = (vmax - vs) / accel;
  const double t3 = (vmax - ve) / accel;
  const double s1 = (vs + vmax) * t1 / 2;
  const double s3 = (vmax + ve) * t3 / 2;
  if (s1 + s3 < length) return (length - s1 - s3) / vmax + t1 + t3;
  const double peak = std::sqrt(vs * vs / 2 + ve * ve / 2 + accel * length);
  return (peak - ve) / accel + (peak - vs) / accel;
}

void add_move_time(int32_t motion_type, double length, double start_feed, double feed, double end_feed) {
  double vs = start_feed / 60.0, vmax = feed / 60.0, ve = end_feed / 60.0;
  if (!(feed > 0)) ++check_run_results.zero_feed_moves;
  double distance = length;
  double acceleration = machine_settings.acceleration[0];
  const PendingTimedRun& p = check_run_results.pending;
  if (motion_type == kMotionLine && p.moves == 1 && length > 0) {
    // A lone line is limited by its leading axis.
    const int axis = dominant_axis(p.direction);
    distance = std::fabs(p.direction[axis]);
    const double share = distance / length;
    vs *= share;
    vmax *= share;
    ve *= share;
    acceleration = machine_settings.acceleration[static_cast<std::size_t>(axis)];
  }
  add_time(compute_move_time_trapezoid(distance, vs, vmax, ve, acceleration), is_cutting_feed(feed), true);
}

void accumulate_move_for_time(double length, const Vec3& direction) {
  const double feed = block_feed();
  PendingTimedRun& p = check_run_results.pending;
  if (!p.active) {
    start_run(length, direction, feed, 0);
    return;
  }
  const double new_length = vector_length(direction);
  const double old_length = vector_length(p.direction);
  bool turn = !(new_length > 0) || !(old_length > 0);
  if (!turn) {
    const double c = std::clamp(dot_vec3(direction, p.direction) / (new_length * old_length), -1.0, 1.0);
    turn = std::acos(c) * 180.0 / 3.14159265358979323846 > controller_settings.smooth_angle;
  }
  if (turn) {
    close_run(0);
    start_run(length, direction, feed, 0);
    return;
  }
  if (feed == p.feed) {
    p.length += length;
    p.end = motion_block.end;
    p.direction = direction;
    ++p.moves;
    return;
  }
  // A rising feed: the run accelerates on into the next; a falling one: the
  // run ends at its own feed and the next starts at the lower one.
  const double old_feed = p.feed;
  const bool rising = feed > old_feed;
  close_run(rising ? feed : old_feed);
  start_run(length, direction, feed, rising ? old_feed : feed);
}

void flush_move_time() {
  if (check_run_results.pending.active) close_run(0);
  reset_move_merge();
}

void reset_move_merge() { check_run_results.pending = PendingTimedRun{}; }

int run_nc_check(int32_t owner_window) {
  if (check_run_results.mode != kCheckData) check_run_results.mode = kCheckMinMax;
  interpreter_run_context.check_run = 1;
  if (controller_settings.run_type_memory) load_nc_file();
  CheckTools tools{tool_table.current_tool, tool_table.current_tool};
  const int32_t kept_tool = tool_table.current_tool;
  reset_extents();
  if (ini_settings.progress_bar)
    check_run_hooks.open_progress(owner_window, check_run_results.mode);
  if (data_mode()) {
    reset_data_results();
    check_run_results.sequence_tool[0] = tools.current;
  }
  interpreter_run_context.collect_used_codes = 1;
  reset_interp_state();
  const bool plugin = nc_reader.plugin_reader != 0;
  if (plugin) {
    check_run_hooks.apply_reader_tool();
  } else {
    set_nc_file_path(nc_reader.path);
    open_nc_file();
  }
  const bool opened = plugin || nc_reader.main_stream != nullptr || controller_settings.run_type_memory;
  // A terminating signal ends the check between blocks, as it ends a run: a
  // program can take hours to check (a repeat count in the millions).
  while (opened && program_end_state != kProgramFinished && nc_error_code == kNcNoError && !termination_requested()) {
    produce_next_block();
    if (nc_error_code != kNcNoError) break;
    // The end of the data leaves the last block in place: it was measured.
    if (program_end_state == kProgramFinished && !motion_block.moved) break;
    if (data_mode())
      check_run_results.largest_s = std::max(check_run_results.largest_s, static_cast<double>(modal_state.s_value));
    const bool collecting = controller_settings.pre_read && is_lookahead_incomplete();
    if (modal_state.program_started && !motion_block.nothing_to_execute && !collecting) check_block(tools);
  }
  if ((!opened || !modal_state.program_started) && nc_error_code == kNcNoError) nc_error_code = kNcNoStartLine;
  if (plugin) {
    check_run_hooks.close_reader_plugin();
  } else {
    close_nc_file();
  }
  const bool keep_plugin_tool = interpreter_hooks.keeping_plugin_tool();
  if (!keep_plugin_tool) select_check_tool(kept_tool);
  if (data_mode()) flush_move_time();
  free_nurbs_buffers();
  check_run_results.lines_read = motion_block.line_number;
  check_run_hooks.close_progress();
  check_run_hooks.finish_alarm_report();
  interpreter_run_context.collect_used_codes = 0;
  interpreter_run_context.check_run = 0;
  return nc_error_code;
}
