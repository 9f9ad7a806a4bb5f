// Start-up wiring of the hook records. Every hook between the layers is set
// here and nowhere else, so a lower subsystem never reaches upward by itself.
#include "ui/window/tool_window.h"
#include "ui/startup_hooks.h"

#include "core/controller_table.h"
#include "core/hook_unset.h"
#include "core/ini_settings.h"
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
#include "run/control_point.h"
#include "ui/commands/basis_difference.h"
#include "ui/batch/batch_driver.h"
#include "ui/window/command_panel.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/commands/menu_commands.h"
#include "run/fast_run.h"
#include "run/motion_stepping.h"
#include "run/nurbs_stepping.h"
#include "ui/window/progress.h"
#include "ui/window/child_windows.h"
#include "ui/plugins/editor_link.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/plugins/plugin_host.h"
#include "run/run_loop.h"
#include "run/state.h"
#include "ui/window/status_bar.h"
#include "ui/window/tool_names.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "view/picking.h"
#include "view/projection.h"
#include "view/motion_paths.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/work_drawing.h"
#include "work/state.h"
#include "work/basis_model.h"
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
  // The tools are read anew: the contact the tool window marks belonged to
  // a tool that may no longer be the same.
  tool_table_hooks.forget_contact_tool = [] { contact_record.tool_number = -1; };
  machine_table_hooks.clear_tool_attachment = [] { current_tool.attachment.defined = 0; };
  table_reload_hooks.select_current_tool = [](int renew, double pitch) {
    select_tool(tool_table.current_tool, renew, pitch < 0 ? work_grid.pitch : pitch);
  };
}

// The interpreter reaches the current tool and the work grid, and warns
// the job of the calls it ignored and of what its scan stepped over.
void install_interpreter_hooks() {
  nc_reader_hooks.warn_ignored_call = &warn_batch_job;
  nc_reader_hooks.warn_stepped_over = &warn_stepped_over_in_job;
  block_word_hooks.current_tool_number = [] { return static_cast<int>(current_tool.number); };
  block_word_hooks.current_tool_diameter = [] { return static_cast<double>(current_tool.cutter.diameter); };
  block_word_hooks.current_tool_length = [] { return static_cast<double>(current_tool.length.overhang); };
  block_word_hooks.current_tool_shift = [] { return static_cast<double>(current_tool.shift); };
  next_block_hooks.find_material_in_rectangle = [](const Vec3& start, const Vec3& end, double z, Vec3& found) {
    // The grid as the steps before this block left it.
    close_run_batches();
    const QueryContext context{modal_state.program_origin, interpreter_run_context.run_mode};
    return find_material_in_rectangle(context, start, end, z, found);
  };
}

// Cutter compensation serves the interpreter's blocks; the run asks its
// look-ahead and learns of its radius-offset alarms.
void install_compensation_wiring() {
  next_block_hooks.report_radius_alarm = [] { interference_reasons.radius_alarm_pending = 1; };
}

// The stamp reaches the view's projection.
void install_cutting_hooks() {
  stamp_view_hooks.project_point = [](double x, double y, double z, int16_t* sx, int16_t* sy) {
    project_point_short(x, y, z, *sx, *sy);
  };
}

// The run's own wiring: its stop mode follows the controller table, tables
// wait for its end, the stepping's sounds and abort key, and the one window
// procedure of both backends, which keeps a run from re-entering itself.
void install_run_hooks() {
  controller_table_hooks.set_stop_mode = [](int32_t stop_option) { run_state.stop_mode = stop_option; };
  // A model load holds the work as a run does: the tables wait for both.
  table_reload_hooks.run_active = [] { return run_is_active() != 0 || model_load.loading > 0 ? 1 : 0; };
  // The kept picture lags a run's cut until the motion's redraw: a paint
  // while the run goes on draws the work as it stands.
  drawing_hooks.run_drawing = [] { return run_is_active() != 0 && run_is_suspended() == 0 ? 1 : 0; };
  set_message_handler(&main_window_proc);
  set_held_drawing_handler(&draw_held_window_drawing);
}

// The run reaches the window above it: the drawing context, the title, the
// menus, the work and its stamped region, the command panel's run fields,
// the status bar, the mouse's cursor and drags, and the linked editor.
void install_run_window_hooks() {
  run_window_hooks.begin_drawing = &run_begin_drawing;
  run_window_hooks.end_drawing = &run_end_drawing;
  run_window_hooks.update_title = &run_update_title;
  run_window_hooks.disable_menus = &run_disable_menus;
  run_window_hooks.enable_menus = &run_enable_menus;
  run_window_hooks.show_work = &run_show_work;
  run_window_hooks.redraw_region = &run_redraw_region;
  run_window_hooks.finish_table_reload = [] { finish_run_table_reload(main_window.ready); };
  run_panel_hooks.show_run_line = &show_run_line;
  run_panel_hooks.show_run_end_status = &show_run_end_status;
  run_panel_hooks.show_nc_path_status = &show_nc_path_status;
  run_panel_hooks.mark_run_line_status = [] { status_bar.state = kStatusRunLine; };
  run_panel_hooks.draw_stop_mode_buttons = &draw_stop_mode_buttons;
  run_panel_hooks.draw_run_field = &draw_run_field;
  run_mouse_hooks.end_cursor_animation = &end_cursor_animation;
  run_mouse_hooks.view_drag_in_progress = &view_drag_in_progress;
  run_editor_hooks.follow_shown_line_in_editor = [] { jump_editor_to_line(status_bar.shown_line_number); };
  run_editor_hooks.editor_back_to_first_line = &editor_back_to_first_line;
  run_editor_hooks.open_optimised_outputs_in_editor = &open_optimised_outputs_in_editor;
  run_window_hooks.redraw_everything = &redraw_everything;
}

// The paint draws the command panel; the run draws the status bar, the
// stop-mode buttons with GO and ESC and the control point on it.
void install_panel_hooks() {
  // The settings reader lays the panel out: the program never resets it.
  ini_reader_hooks.set_command_panel_layout = &set_command_panel_layout;
  drawing_hooks.repaint_command_panel = &draw_command_panel;
  run_panel_hooks.draw_status_bar = &draw_status_bar;
  // The run's control point reaches the panel with the screen's repaint.
  run_panel_hooks.draw_position_panel = &hold_position_panel;
  picking_hooks.draw_measured_fields = &show_measured_fields;
}

// The checks reach the run's cutting state, the tool window and the tool names.
void install_check_hooks() {
  check_hooks.repaint_tool_window = &repaint_tool_window_after_check;
  check_hooks.tool_display_name = [](int tool) {
    if (tool < 0 || static_cast<std::size_t>(tool) >= tool_table.cutter.size()) return std::string();
    return get_tool_display_name(tool_table.cutter[static_cast<std::size_t>(tool)]);
  };
  check_hooks.clear_cutting_state = [] { run_state.cutting_state = kCuttingNone; };
  // A check run ends as a run does: no radius-offset alarm is left pending
  // for the next run, and an open alarm.txt is closed (and shown for OPEN).
  check_run_hooks.finish_alarm_report = &finish_alarm_report;
}


// The drawn tool and the motion paths: the tool model follows the tool
// table and the selection, the paint and the run draw the tool and the
// paths into the window.
void install_tool_and_path_hooks() {
  tool_table_hooks.alloc_tool_model = &alloc_tool_model;
  tool_select_hooks.renew_tool_display = [](const ArborRecord& holder) {
    renew_tool_top_pen();
    build_tool_display_profile(holder);
  };
  table_reload_hooks.redraw_tool_in_view = [] {
    if (work_grid.work_state < kWorkDefined || ini_settings.tool_display == 0) return;
    begin_main_dc();
    redraw_tool_in_window(control_point);
    draw_orientation_tripod_in_window();
    end_main_dc();
  };
}

// A table read again shows at once: the title names the machine, a new
// controller table repaints the whole window (its name and stop mode are on
// the panel), and kvsync may have changed the panel's GET and PUT.
void install_table_reload_window_hooks() {
  table_reload_hooks.update_main_title = [] { update_main_title(); };
  table_reload_hooks.invalidate_main_window = &paint_main_window;
  table_reload_hooks.redraw_command_panel = [] {
    if (!sync_plugin_loaded()) return;
    begin_main_dc();
    draw_command_panel();
    end_main_dc();
  };
}

// The view control's guides over the view and the picking's lookups: the
// tripod after every paint and run, the cell under the cursor for the view
// keys, the traced points emptied and the watched point forgotten by a new
// work; the mouse's mode and spin
// for the cursor, its spin stopped by a run, its drags and wheel holding
// off a suspended run's blink, and the NC line search of a difference pick.
void install_view_control_hooks() {
  work_view_hooks.reset_traced_points = &forget_traced_points;
  drawing_hooks.mouse_mode = [] { return mouse_interaction.mouse_mode; };
  drawing_hooks.spin_timer_running = [] { return mouse_interaction.spin_timer != 0 ? 1 : 0; };
}

// The hand-tool strokes reach the run's cutting state (which the cell
// colouring reads back), the command panel and the paint-all menu item.
void install_hand_stroke_hooks() {
  hand_stroke_hooks.set_cutting_state = [](int32_t state) { run_state.cutting_state = state; };
  hand_stroke_hooks.draw_measured_point_panel = &show_traced_point_fields;
  hand_stroke_hooks.draw_work_limits_panel = &draw_work_limits_panel;
  hand_stroke_hooks.enable_paint_all_item = [] {
    if (UiMenuEntry* e = find_menu_item(main_window.menu, kCmdPaintAll)) e->enabled = 1;
  };
}

// The progress display follows the run, the stepping, the NC reader's
// counter and the check run.
void install_progress_hooks() {
  run_progress_hooks.open_nc_read_progress = [](const char* caption, const char* caption_en) {
    open_nc_read_progress(0, nc_reader.path, caption, caption_en);
  };
  run_progress_hooks.close_nc_read_progress = &close_nc_read_progress;
  run_progress_hooks.update_nc_read_progress = &update_nc_read_progress;
  nc_reader_hooks.add_progress = [](int64_t amount) { add_progress(amount); };
  nc_reader_hooks.step_progress = &step_progress;
  check_run_hooks.open_progress = &open_check_run_progress;
  check_run_hooks.update_progress = [] { update_nc_read_progress(); };
  check_run_hooks.close_progress = &close_nc_read_progress;
  // The long work operations: the progress display, the pump, and the
  // dispatcher's gate while they wait.
  work_progress_hooks.add_progress = [](int64_t points) { add_progress(points); };
  work_progress_hooks.refresh_progress = [] { update_progress(); };
  work_run_hooks.message_pump_allowed = [] { return static_cast<int>(run_state.message_pump_enabled); };
  work_run_hooks.begin_work_operation = &begin_work_operation;
  work_run_hooks.end_work_operation = &end_work_operation;
  work_progress_hooks.open_model_progress = [](const char* caption, const char* caption_en, int64_t total) {
    open_progress(0, kProgressCount, total, std::string(), caption, caption_en);
  };
  work_progress_hooks.advance_model_progress = [](int64_t amount) {
    add_progress(amount);
    update_progress();
  };
  work_progress_hooks.close_model_progress = &close_progress;
  work_loader_hooks.loader_plugin_kind = &loader_plugin_kind_of;
  work_loader_hooks.load_reference_model_by_plugin = &load_reference_model_by_plugin;
}

// The work definition asks the commands for the program's extents and the
// report of its error.
void install_menu_command_hooks() {
  work_command_hooks.run_nc_extent_check = &run_extent_check;
  work_command_hooks.report_run_end_code = &report_check_run_end_code;
}

// The plug-in host serves the reader of the NC program, the run's
// questions about it, the NC-comment tools, the path colours of
// the drawing, the editor's texts of the settings reader,
// and kvsync's machine name.
void install_plugin_hooks() {
  nc_reader_hooks.read_path_plugin = &read_next_path_element;
  run_reader_hooks.reader_plugin_selected = &reader_plugin_selected;
  run_reader_hooks.apply_reader_tool = &apply_reader_tool;
  run_reader_hooks.close_reader_plugin = &close_reader_plugin;
  run_reader_hooks.reader_has_start_point = &reader_has_start_point;
  block_word_hooks.apply_nccom_line_plugin = &apply_nccom_line_plugin;
  // Asked by every run start's interpreter reset: kvnccom's answers of the
  // run before are forgotten there too.
  interpreter_hooks.keeping_plugin_tool = &keep_plugin_tool_for_run;
  // A tool table read again replaces the tools: kvnccom's file tool is no
  // longer the one to keep.
  tool_table_hooks.clear_plugin_tools = &forget_plugin_file_tool;
  drawing_hooks.reader_plugin_count = &reader_plugin_count;
  drawing_hooks.reader_plugin_path_colors = &reader_plugin_path_colors;
  ini_reader_hooks.editor_plugin_program = [](std::string& program) { editor_replace_text("EXECPROGRAM", program); };
  ini_reader_hooks.editor_plugin_option = [](std::string& option) { editor_replace_text("EXECOPTION", option); };
  // kvsync learns (and may rename) the machine of every machine table read;
  // its GETNAME answer enables the panel's GET and PUT.
  machine_table_hooks.announce_machine_name = &announce_machine_to_sync_plugin;
}

// The linked editor follows a run's lines and its sub-program calls and
// returns (through the editor plug-in or the editor's remote command: a
// start per block is no way to follow).
void install_editor_hooks() {
  nc_reader_hooks.follow_line_in_editor = [](int32_t line) {
    if (run_is_active()) follow_line_in_editor(line);
  };
  nc_reader_hooks.jump_editor_to_line = [](int32_t line) {
    if (run_is_active()) jump_editor_in_run(line);
  };
}

// What the program does without today: each hook answers as the program
// without the part (a dialog as confirmed, a query as none).
// Forgotten until now: the check run takes and closes a reader plug-in's
// tool as the run does, the shading marks an alarm step, and a work whose
// counts or origin change keeps the view's step and rotation centre.
void install_late_wires() {
  check_run_hooks.apply_reader_tool = &apply_reader_tool;
  check_run_hooks.close_reader_plugin = &close_reader_plugin;
  drawing_hooks.cutting_state = [] { return static_cast<int32_t>(run_state.cutting_state); };
  work_view_hooks.recompute_display_step = [] { compute_display_step(1); };
  work_view_hooks.move_rotation_centre = [](double dx, double dy) {
    // Held relative to the work origin: it stays over the same place.
    view_state.rotation_centre.x += dx;
    view_state.rotation_centre.y += dy;
  };
}

// The window's answers to the work, the view, the picks and the run.
void install_window_answers() {
  tool_table_hooks.first_tool_window_page = &first_tool_window_page;
  table_reload_hooks.invalidate_tool_window = &invalidate_tool_window;
  drawing_hooks.basis_model_heights = &basis_model_heights_for_grid;
  picking_hooks.measure_basis_difference = &measure_basis_difference_at;
  picking_hooks.show_basis_difference = &show_basis_difference_values;
  // A new work takes its own discolouration band unless the user fixed one.
  work_view_hooks.discoloration_band_fixed = &discolour_band_fixed;
  work_view_hooks.fill_view_background = &fill_view_with_background;
  work_menu_hooks.redraw_work_field = &draw_work_field;
  // A definition places the control point, and the point a run returns to.
  work_run_hooks.place_control_point = &place_control_point_on_work;
  work_command_hooks.clear_loaded_model_name = [] { work_model_commands.model_path.clear(); };
  work_dialog_hooks.show_two_point_dialog = define_work_2points_proc;
  work_dialog_hooks.show_origin_dialog = define_work_origin_proc;
  run_window_hooks.repaint_tool_window = &repaint_tool_window_if_shown;
  run_dialog_hooks.show_optimisation_dialog = &nc_optimise_proc;
}

}  // namespace

void install_startup_hooks() {
  install_controller_table_hooks();
  install_table_hooks();
  install_interpreter_hooks();
  install_cutting_hooks();
  install_run_hooks();
  install_run_window_hooks();
  install_compensation_wiring();
  install_check_hooks();
  install_panel_hooks();
  install_tool_and_path_hooks();
  install_table_reload_window_hooks();
  install_progress_hooks();
  install_menu_command_hooks();
  install_view_control_hooks();
  install_hand_stroke_hooks();
  install_plugin_hooks();
  install_late_wires();
  install_editor_hooks();
  install_window_answers();
}

void install_window_hooks() {
  work_view_hooks.set_rotation_centre_work_centre = &set_rotation_centre_work_centre;
  work_view_hooks.set_eye_distance_from_work = &set_eye_distance_from_work;
  work_view_hooks.refit_and_repaint_view = &refit_and_show_whole_work;
  work_menu_hooks.enable_work_menus = [] { enable_work_menus(main_window.menu); };
  work_menu_hooks.refresh_menu_checks = [] { update_menu_checks(main_window.menu); };
  if (!command_line_options.batch) run_state.message_pump_enabled = 1;
  // A synchronised run suspended in batch mode (a pause, a MAPFILE wait)
  // waits for other processes: its polls go by real time.
  headless_clock_hooks.waits_in_real_time = [] {
    return command_line_options.batch && ini_settings.sync_mode != kSyncNone && run_is_suspended() != 0;
  };
  // Files the services open for the user go to the desktop's handler.
  set_shell_open_hook([](const std::string& path) { open_with_desktop(path); });
}
