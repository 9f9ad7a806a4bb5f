// The plug-in run's start, block loop, hand-over of each motion to
// CUTWORK, whole or in steps of PITCH(MOVE), and its end.
//
// States of the run (run_state.run_mode and plugin_run):
//   idle -> cut and show, plug-in flag set [run_plugin_simulation]
//   -> idle, the member declined [entries.prepare answered 0]
//   -> block loop -> end [END, the NC source closed] -> idle.
#include "run/plugin_run.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "platform/sound.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "run/instance_sync.h"
#include "run/motion_stepping.h"
#include "run/nurbs_stepping.h"
#include "run/plugin_guard.h"
#include "run/run_internal.h"
#include "run/run_loop.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/view_control.h"

namespace {

bool is_arc(int type) { return type == kMotionArcCw || type == kMotionArcCcw; }

// One CUTWORK from `start` to `end`; false when the run ends (ok <= 0, or
// the abort key).
bool cut_segment(const Vec3& start, const Vec3& end) {
  MotionBlock& b = motion_block;
  const PluginRunEntries& entries = plugin_run.entries;
  int32_t line = b.segment_line_number, motion = b.motion_type, plane = modal_state.plane, ok = 0;
  // The plug-in has the work's box, not the program origin: the points go
  // out in the work's coordinates.
  const Vec3& o = modal_state.program_origin;
  GuardedArray<double> start_point(3), end_point(3), centre(3);
  double* s = start_point.data();
  double* e = end_point.data();
  double* c = centre.data();
  for (int a = 0; a < 3; ++a) {
    s[a] = start[a] + o[a];
    e[a] = end[a] + o[a];
    c[a] = b.finished_centre[a] + o[a];
  }
  double feed = b.feed;
  kv_path_value value{};
  std::memcpy(value.bytes, entries.path_value->data(), sizeof value.bytes);
  set_stamp_previous_point(start);
  set_control_point(end);
  entries.cut_work(&line, &motion, s, e, c, &plane, &feed, &value, &ok);
  ++plugin_run.segments;
  plugin_run.last_result = ok;
  if (!start_point.sound() || !end_point.sound() || !centre.sound()) {
    // A plug-in that writes where it may not is not trusted with the rest
    // of the program: the run ends back at its start.
    entries.report_fault("CUTWORK wrote past the points of a motion; the run ends");
    plugin_run.last_result = 0;
    run_state.abnormal_end = 1;
    return false;
  }
  if (ok <= 0) return false;
  if (run_state.message_pump_enabled) pump_messages_throttled();
  if (abort_key_down()) {
    run_state.abnormal_end = 1;
    plugin_run.aborted = 1;
    return false;
  }
  return true;
}

// One step of a NURBS curve handed over as a segment.
int cut_curve_step(const Vec3& previous, int32_t, bool, int&) {
  const Vec3 end = control_point;
  return cut_segment(previous, end) ? kMotionAfterStepping : kMotionEndRun;
}

// The point of step i of n (i = n is the end): lines per axis, arcs in the
// plane by angle and interpolated radius with the normal axis linear.
Vec3 step_point(const Vec3& start, const Vec3& d, int32_t i, int32_t n) {
  const MotionBlock& b = motion_block;
  if (i == n) return b.end;
  const double f = static_cast<double>(i) / n;
  if (!is_arc(b.motion_type)) return {start.x + f * d.x, start.y + f * d.y, start.z + f * d.z};
  const std::array<int32_t, 3>& ax = modal_state.axes;
  const double t = (b.motion_type == kMotionArcCw ? -1 : 1) * b.sweep * f;
  const double r = (1 - f) * b.start_radius + f * b.end_radius;
  const double u1 = b.start_unit[ax[0]], u2 = b.start_unit[ax[1]];
  Vec3 p;
  p[ax[0]] = b.finished_centre[ax[0]] + r * (std::cos(t) * u1 - std::sin(t) * u2);
  p[ax[1]] = b.finished_centre[ax[1]] + r * (std::cos(t) * u2 + std::sin(t) * u1);
  p[ax[2]] = start[ax[2]] + f * d[ax[2]];
  return p;
}

// Whether the member takes the current motion whole.
bool motion_goes_whole(const Vec3& d) {
  const MotionBlock& b = motion_block;
  if (!is_arc(b.motion_type)) return std::fabs(d.x) > 0.1 || std::fabs(d.y) > 0.1;
  if (!plugin_run.arcs) return false;
  if (modal_state.axes[2] != 2 && !plugin_run.arcs_outside_xy) return false;
  const bool helix = d[modal_state.axes[2]] != 0;
  return !helix || plugin_run.helical_arcs;
}

// One block handed to the plug-in: G92 and a length cancel pass, the
// motion finished and the messages pumped, the path drawn, a NURBS block
// walked, a line or arc handed whole when the plug-in takes it or else in
// steps of PITCH(MOVE). False when the run ends.
bool hand_block_to_plugin() {
  MotionBlock& b = motion_block;
  if (modal_state.last_g == 92) return true;
  if (take_length_cancel()) return true;
  finish_block_motion();
  if (run_state.message_pump_enabled) pump_messages_throttled();
  const Vec3 d{b.end.x - b.start.x, b.end.y - b.start.y, b.end.z - b.start.z};
  const bool straight = b.motion_type == kMotionRapid || b.motion_type == kMotionLine;
  run_state.pure_z = straight && d.x == 0 && d.y == 0 ? 1 : 0;
  if (is_arc(b.motion_type) && b.arc_length == 0) return true;
  set_control_point(b.end);
  if (ini_settings.display.path_result) draw_block_path();
  if (b.motion_type == kMotionNurbs) return walk_nurbs_curve(&cut_curve_step) == kMotionAfterStepping;
  if (b.motion_type >= 4) return true;
  const double length = compute_motion_length(d);
  if (length < controller_settings.min_motion_length) return true;
  if (motion_goes_whole(d)) return cut_segment(b.start, b.end);
  const int32_t n = compute_fast_step_count(length, ini_settings.move_pitch, run_state.pure_z);
  Vec3 previous = b.start;
  for (int32_t i = 1; i <= n; ++i) {
    const Vec3 p = step_point(b.start, d, i, n);
    if (!cut_segment(previous, p)) return false;
    previous = p;
  }
  return true;
}

// A tool change of the block, then the tool handed over and the work drawn
// again.
void change_plugin_tool() {
  change_tool_for_block();
  plugin_run.entries.hand_over_tool();
  run_window_hooks.show_work();
}

void run_block_loop() {
  while (program_end_state != kProgramFinished) {
    produce_next_block();
    if (nc_error_code > 0) {
      run_state.abnormal_end = 1;
      return;
    }
    if (!modal_state.program_started || motion_block.nothing_to_execute) continue;
    if (modal_state.requested_tool != 0) change_plugin_tool();
    if (!hand_block_to_plugin()) return;
  }
}

bool any_height_differs() {
  const WorkGrid& g = work_grid;
  const std::size_t n = static_cast<std::size_t>(g.point_count);
  for (std::size_t k = 1; k < n; ++k)
    if (g.current_heights[k] != g.current_heights[0]) return true;
  return false;
}

// The plug-in run's end: the plug-in and the program closed, the work
// marked cut when any height changed, the panel, the tool and the tripod
// drawn, an alarm of the plug-in or the program reported, the result shown.
void end_plugin_run() {
  RunState& rs = run_state;
  if (plugin_run.entries.end != nullptr) plugin_run.entries.end();
  if (run_reader_hooks.reader_plugin_selected()) {
    run_reader_hooks.close_reader_plugin();
  } else {
    close_nc_file();
  }
  if (any_height_differs()) work_grid.work_state = kWorkCut;
  if (!modal_state.program_started) nc_error_code = kNcNoStartLine;
  run_panel_hooks.mark_run_line_status();
  if (!command_line_options.batch) {
    run_panel_hooks.draw_stop_mode_buttons();
    run_panel_hooks.draw_status_bar();
  }
  const bool failed = plugin_run.last_result < 0 || nc_error_code != kNcNoError || rs.abnormal_end;
  if (failed) {
    contact_record = ContactRecord{};
    contact_record.tool_number = current_tool.number;
    contact_record.control_point = control_point;
    contact_record.nearest_radius = 0;
    return_to_run_start();
  } else {
    contact_record.tool_number = -1;
    run_window_hooks.repaint_tool_window();
  }
  run_panel_hooks.draw_position_panel(1);
  if (!failed) redraw_tool_in_window(control_point);
  if (failed) draw_tool_in_window(control_point);
  draw_orientation_tripod_in_window();
  rs.run_end_code = 0;
  rs.run_mode = kRunIdle;
  const bool log_only = rs.unattended || command_line_options.batch;
  // The most negative answer has no positive code (and names no alarm).
  if (plugin_run.last_result < 0 && plugin_run.last_result != INT32_MIN)
    report_alarm(log_only, nc_reader.path, -plugin_run.last_result, AlarmContext{});
  if (nc_error_code != kNcNoError) {
    rs.cutting_state = kCuttingNone;
    run_window_hooks.repaint_tool_window();
    if (ini_settings.sound) sound_play_system("SystemHand", kSoundOnceSync);
    rs.run_end_code = 100 + nc_error_code;
    report_alarm(log_only, nc_reader.path, rs.run_end_code, AlarmContext{});
  }
  show_stepped_over_notices();
  run_window_hooks.end_drawing();
  if (!command_line_options.batch) run_window_hooks.show_work();
  set_cursor_for_mode();
  rs.abnormal_end = 0;
  rs.plugin_run = 0;
}

// The program read from its start: the interpreter reset, the SHARE MODE
// counter and the SYNC block cleared, the reader's tool taken or the NC
// file opened, the window in front and its drawing context taken.
void start_plugin_program() {
  RunState& rs = run_state;
  rs.run_start_point = control_point;
  rs.run_start_origin = modal_state.program_origin;
  interpreter_run_context.run_mode = rs.run_mode;
  reset_interp_state();
  if (ini_settings.share_mode) rs.sync_display_counter = 0;
  if (ini_settings.sync_mode == kSyncSync) clear_sync_state();
  if (run_reader_hooks.reader_plugin_selected()) {
    run_reader_hooks.apply_reader_tool();
  } else {
    open_nc_file();
  }
  if (!command_line_options.batch) activate_main_window();
  run_window_hooks.begin_drawing();
}

}  // namespace

int run_plugin_simulation(int member, const PluginRunEntries& entries) {
  RunState& rs = run_state;
  if (work_grid.work_state == kWorkNone || rs.in_handler || rs.run_mode != kRunIdle) return 0;
  if (entries.cut_work == nullptr) return 0;
  plugin_run = PluginRunState{};
  plugin_run.member = member;
  plugin_run.entries = entries;
  rs.in_handler = 1;
  rs.run_mode = kRunCutAndShow;
  rs.plugin_run = 1;
  rs.abnormal_end = 0;
  take_command_line_run_level();
  if (entries.prepare() != 1) {
    rs.run_mode = kRunIdle;
    rs.plugin_run = 0;
    rs.in_handler = 0;
    set_cursor_for_mode();
    return 0;
  }
  start_plugin_program();
  if (program_end_state != kProgramFinished) run_block_loop();
  end_plugin_run();
  interpreter_run_context.run_mode = kRunIdle;
  rs.in_handler = 0;
  return 1;
}
