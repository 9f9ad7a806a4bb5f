// Start-up wiring of the hook records. Every hook between the layers is set
// here and nowhere else, so a lower subsystem never reaches upward by itself.
#include "ui/startup_hooks.h"

#include "core/controller_table.h"
#include "core/machine_table.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_reload.h"
#include "core/tool_table.h"
#include "cutting/checks.h"
#include "cutting/current_tool.h"
#include "cutting/grid_queries.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "platform/ui.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/nurbs_stepping.h"
#include "ui/plugin_host.h"
#include "ui/run_loop.h"
#include "ui/tool_names.h"
#include "ui/state.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/work_drawing.h"
#include "work/state.h"
#include "work/dmf_file.h"
#include "work/work_undo.h"

namespace {

// The controller-table reader reaches the interpreter's records.
void install_controller_table_hooks() {
  controller_table_hooks.free_nc_buffers = &free_nc_program_buffers;
  controller_table_hooks.alloc_subprogram_index = &alloc_subprogram_index;
  controller_table_hooks.clear_interpreter_flags = &clear_interpreter_flags;
  controller_table_hooks.set_plane_axes = &set_initial_plane;
}

// The tool and machine tables and the table reload reach the current tool.
void install_table_hooks() {
  tool_table_hooks.select_tool = [](int n, int renew, double pitch) {
    select_tool(n, renew, pitch < 0 ? work_grid.pitch : pitch);
  };
  tool_table_hooks.corner_centre_height = &corner_centre_height_of_tool;
  machine_table_hooks.clear_tool_attachment = [] { current_tool.attachment.defined = 0; };
  reload_actions.read_tool_table = &read_tool_table;
  reload_actions.read_machine_table = &read_machine_table;
  reload_actions.play_sound = [](const char* name) { play_sound(name, kSoundOnceAsync); };
  reload_actions.select_current_tool = [](int renew, double pitch) {
    select_tool(tool_table.current_tool, renew, pitch < 0 ? work_grid.pitch : pitch);
  };
}

// The interpreter reaches the current tool and the work grid.
void install_interpreter_hooks() {
  block_word_hooks.current_tool_number = [] { return static_cast<int>(current_tool.number); };
  block_word_hooks.current_tool_diameter = [] { return static_cast<double>(current_tool.cutter.diameter); };
  block_word_hooks.current_tool_length = [] { return static_cast<double>(current_tool.length.overhang); };
  next_block_hooks.find_material_in_rectangle = [](const Vec3& start, const Vec3& end, double z, Vec3& found) {
    const QueryContext context{modal_state.program_origin, interpreter_run_context.run_mode};
    return find_material_in_rectangle(context, start, end, z, found);
  };
}

// Cutter compensation serves the interpreter's blocks; the run asks its
// look-ahead and learns of its radius-offset alarms; the checks close
// alarm.txt.
void install_compensation_wiring() {
  install_compensation_hooks();
  run_hooks.is_lookahead_block_pending = &is_lookahead_block_pending;
  run_hooks.is_lookahead_incomplete = &is_lookahead_incomplete;
  run_hooks.lookahead_display_line = &lookahead_display_line;
  next_block_hooks.report_radius_alarm = [] { interference_reasons.radius_alarm_pending = 1; };
  check_hooks.close_alarm_file = &close_alarm_file;
  check_hooks.alarm_file_path = &alarm_file_path;
}

// The stamp reaches the view's projection.
void install_cutting_hooks() {
  stamp_view_hooks.project_point = [](double x, double y, double z, int16_t* sx, int16_t* sy) {
    project_point_short(x, y, z, *sx, *sy);
  };
}

// The run's own wiring: its stop mode follows the controller table, tables
// wait for its end, the stepping's sounds and abort key, and the window
// procedure that keeps a run from re-entering itself.
void install_run_hooks() {
  controller_table_hooks.set_stop_mode = [](int32_t stop_option) { run_state.stop_mode = stop_option; };
  reload_actions.run_active = &run_is_active;
  motion_step_hooks.start_looped_sound = [](const char* name) { play_sound(name, kSoundLooped); };
  motion_step_hooks.stop_looped_sound = [] { stop_sound(); };
  motion_step_hooks.abort_requested = &abort_key_down;
  motion_step_hooks.set_exit_code_aborted = [] {
    if (command_line_options.error_exit_code) command_line_options.exit_code = -1;
  };
  set_message_handler(&main_window_procedure);
}

// The run and the stepping reach the files an optimising run writes and
// the limit-point files.
void open_limit_point_file_for(int tool) {
  int kind = kLimitPointFileNone;
  if (std::FILE* f = open_limit_point_file(tool, kind)) {
    run_state.limit_point_stream = f;
    run_state.limit_point_file = kind;
    run_state.limit_point_lines = 0;
  }
}

// The run keeps one step of undo and filters the work's bottom at its end.
void install_work_hooks() {
  run_hooks.save_undo_snapshot = &save_undo_snapshot;
  run_hooks.apply_bottom_filter = &apply_bottom_filter;
}

void install_output_hooks() {
  run_hooks.open_run_outputs = [] { open_run_outputs(); };
  run_hooks.write_g92_outputs = [] { write_g92_outputs(motion_block.target); };
  run_hooks.close_run_outputs = &close_run_outputs;
  run_hooks.write_cut_monitor_tool = &write_cut_monitor_tool;
  run_hooks.open_limit_point_file = &open_limit_point_file_for;
  motion_step_hooks.store_cut_data = &store_removal_rates;
  motion_step_hooks.record_output_step = &record_output_step;
  motion_step_hooks.write_optnc_block_words = [] {
    write_optnc_word_line(modal_state.t_value, modal_state.last_m, modal_state.s_value);
  };
  motion_step_hooks.write_limit_point = [](int nc_line, const Vec3& point, double value, int stamp_class) {
    if (!run_state.limit_point_stream) open_limit_point_file_for(current_tool.number);
    if (!run_state.limit_point_stream) return;
    write_limit_point_line(run_state.limit_point_stream, nc_line, point, value, stamp_class);
    ++run_state.limit_point_lines;
  };
}

// The checks reach the run's cutting state, the tool window and the tool names.
void install_check_hooks() {
  check_hooks.repaint_tool_window = [](int) {
    if (run_hooks.repaint_tool_window) run_hooks.repaint_tool_window();
  };
  check_hooks.tool_display_name = [](int tool) {
    if (tool < 0 || static_cast<std::size_t>(tool) >= tool_table.cutter.size()) return std::string();
    return get_tool_display_name(tool_table.cutter[static_cast<std::size_t>(tool)]);
  };
  check_hooks.clear_cutting_state = [] { run_state.cutting_state = kCuttingNone; };
}

}  // namespace

void install_startup_hooks() {
  install_controller_table_hooks();
  install_table_hooks();
  install_interpreter_hooks();
  install_cutting_hooks();
  install_run_hooks();
  install_compensation_wiring();
  install_check_hooks();
  install_output_hooks();
  install_work_hooks();
  install_nurbs_stepping_hooks();
  // The plug-in host serves the run's reader hooks and the comment tools.
  install_plugin_hooks();
}

namespace {

// The window's messages: after a run has returned, a close held during it
// is done.
void dispatch_window_message(const UiMessage& message) {
  main_window_procedure(message);
  if (main_window.close_pending && !run_state.in_handler) {
    main_window.close_pending = 0;
    if (request_main_window_close()) close_main_window();
  }
}

}  // namespace

void install_window_hooks() {
  window_hooks.other_message = &handle_main_window_message;
  set_message_handler(&dispatch_window_message);
  drawing_hooks.window_surface = &window_surface;
  drawing_hooks.flush_window = &flush_window;
  run_hooks.update_main_title = [] { update_main_title(); };
  run_hooks.disable_menus_while_running = [] { disable_menus_while_running(main_window.menu); };
  run_hooks.enable_menus_after_run = [] { enable_menus_after_run(main_window.menu); };
  run_hooks.begin_main_dc = [] { begin_main_dc(); };
  run_hooks.end_main_dc = &end_main_dc;
  run_hooks.show_result = &show_whole_work;
  run_hooks.show_work_now = &show_whole_work;
  run_hooks.redraw_whole_work = &show_whole_work;
  motion_step_hooks.redraw_dirty_region = [](int accumulate) {
    redraw_dirty_region(gdi_resources.offscreen, accumulate);
  };
  work_hooks.set_rotation_centre_work_centre = &set_rotation_centre_work_centre;
  work_hooks.set_eye_distance_from_work = &set_eye_distance_from_work;
  work_hooks.refit_and_repaint_view = [] {
    update_view_rotation();
    fit_view_scale_to_window();
    show_whole_work();
  };
  work_hooks.enable_work_menus = [] { enable_work_menus(main_window.menu); };
  work_hooks.refresh_menu_checks = [] { update_menu_checks(main_window.menu); };
  if (!command_line_options.batch) run_state.message_pump_enabled = 1;
}
