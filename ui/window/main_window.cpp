// The main window shell (see main_window.h): creation, resize, the handler
// of the window's own messages, the title, the placement and closing.
#include "ui/window/main_window.h"

#include <cstring>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/services.h"
#include "core/table_reload.h"
#include "core/tool_table.h"
#include "cutting/cut_threads.h"
#include "cutting/work_grid.h"
#include "core/messages.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "cutting/checks.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "ui/batch/batch_driver.h"
#include "ui/plugins/editor_link.h"
#include "ui/input/input_drop.h"
#include "ui/input/input_keys.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/command_panel.h"
#include "ui/window/menus.h"
#include "ui/window/mode_images.h"
#include "ui/input/input_mouse.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/progress.h"
#include "run/instance_sync.h"
#include "run/run_loop.h"
#include "run/run_stops.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/held_drawing.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/state.h"
#include "view/work_drawing.h"
#include "nc/nc_reader.h"
#include "work/basis_model.h"
#include "work/work_define.h"

namespace {

// A table's name without folder and extension.
std::string bare_name(const std::string& path) {
  std::string name = get_file_name_part(path, 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

const char* pick(const char* japanese, const char* english) { return english_messages ? english : japanese; }

// The letters of the checks in the title.
char rapid_letter(int v) { return v == 0 ? 'N' : v == 1 ? 'Y' : 'S'; }
char arbor_letter(int v) { return v == 0 ? 'N' : v == 1 ? 'O' : v == 2 ? 'C' : v == 3 ? 'Y' : 'S'; }
char height_letter(int v) { return v == 0 ? 'N' : v == 1 ? 'O' : v == 2 ? 'Y' : 'S'; }

int handle_window_command(int id, int64_t param) { return dispatch_menu_command(id, param); }

}  // namespace

namespace {
void update_frame_metrics();
}  // namespace

void create_main_window_state() {
  MainWindowState& mw = main_window;
  mw.command_menu_shown = ini_settings.view_p;
  mw.tool_window_shown = ini_settings.view_t;
  mw.menu = build_main_menu();
  translate_ui_to_english(mw.menu);
  // The plug-ins loaded before the window add their items now.
  init_plugins_and_menus(mw.menu, english_messages);
  install_window_hooks();
  update_menu_checks(mw.menu);
  if (work_grid.work_state != kWorkNone) enable_work_menus(mw.menu);
  choose_status_font_height();
  update_view_rotation();
  set_accelerators(main_accelerators());
  mw.custom_colors.fill(surface_rgb(255, 255, 255));
  // Nothing is shown in batch mode: no popup, no cursors, no child windows.
  if (!command_line_options.batch) {
    mw.mode_popup = build_mode_popup();
    register_mode_images();
    update_frame_metrics();
    create_child_windows();
  }
  mw.created = 1;
}

std::vector<UiAccelerator> main_accelerators() {
  // Alt+? and Alt+/ (the same key unshifted) open the version dialog.
  constexpr int kVersionDialogCommand = 104;
  return {UiAccelerator{'?', 1, kVersionDialogCommand}, UiAccelerator{'/', 1, kVersionDialogCommand}};
}

int32_t choose_status_font_height() {
  MainWindowState& mw = main_window;
  if (mw.font_height_given > 0) {
    mw.status_font_height = mw.font_height_given;
    return mw.status_font_height;
  }
  // A font whose cell holds an internal leading is made larger by half of
  // it, so that the status line's glyphs keep their size.
  constexpr int32_t kStatusFontHeight = 13;
  const int32_t leading = font_internal_leading(kStatusFontHeight);
  mw.status_font_height = leading > 0 ? kStatusFontHeight + leading / 2 : kStatusFontHeight;
  return mw.status_font_height;
}

namespace {

// The off-screen image at the new size with the old picture kept at its
// top left: a paint before the view is rebuilt shows the last drawing, as
// the window showed it, instead of an empty view.
void resize_image_keeping_picture(int32_t width, int32_t height) {
  const Surface old = gdi_resources.offscreen;
  resize_offscreen_image(width, height);
  Surface& image = gdi_resources.offscreen;
  if (old.width <= 0 || old.height <= 0 || image.width <= 0) return;
  clear_surface_clip(image);
  blit_surface(image, 0, 0, old, SurfaceRect{0, 0, old.width, old.height});
}

// The frame width from the window's outer and inner width; the two
// corrections only on a composited desktop (never here: they stay 0).
void update_frame_metrics() {
  MainWindowState& mw = main_window;
  mw.frame_width = window_geometry().frame_width;
  mw.frame_correction_a = mw.frame_correction_b = 0;
  int32_t exists = 0, enabled = 0;
  query_dwm_composition(exists, enabled);
  if (enabled) get_frame_metrics(os_version_info.version_code, mw.frame_width, mw.frame_correction_a, mw.frame_correction_b);
}

void start_startup_timer(int64_t ms) {
  main_window.startup_timer = set_timer(kStartupTimerId, ms);
}

}  // namespace

void resize_main_window(int32_t width, int32_t height) { handle_main_window_size(width, height, kSizeRestored); }

void handle_main_window_size(int32_t width, int32_t height, int size_kind) {
  MainWindowState& mw = main_window;
  if (command_line_options.batch) {
    if (mw.startup_action_pending) {
      mw.startup_action_pending = 0;
      start_startup_timer(100);
    }
    return;
  }
  update_frame_metrics();
  if (size_kind == kSizeMinimised) {
    // The view keeps its size and picture while minimised.
    mw.minimised = 1;
    mw.minimised_width = mw.view.right - mw.view.left;
    mw.minimised_height = mw.view.bottom - mw.view.top;
    return;
  }
  mw.minimised = 0;
  mw.client = SurfaceRect{0, 0, width, height};
  mw.view = SurfaceRect{kViewLeft, kViewTop, width, height};
  set_view_clip(mw.view);
  const int32_t view_width = mw.view.right - mw.view.left, view_height = mw.view.bottom - mw.view.top;
  if (mw.minimised_width != 0 && view_width == mw.minimised_width && view_height == mw.minimised_height) {
    // Restored at the same size: the picture stands; only the panel is
    // painted again.
    view_state.same_size_resize = 1;
  } else {
    // The image follows the window, so no drawing ever falls outside it.
    resize_image_keeping_picture(width, height);
    set_view_rectangle(mw.view.left, mw.view.top, mw.view.right, mw.view.bottom);
    if (work_grid.work_state != kWorkNone) {
      if (ini_settings.update) fit_view_scale_to_window();
      // The view is rebuilt once the resizing has stopped (timer 6).
      mw.last_resize_ms = ui_now_ms();
      if (!mw.resize_timer_pending) {
        mw.resize_timer_pending = 1;
        mw.resize_timer = set_timer(kResizeTimerId, 50);
      }
    } else {
      view_state.redraw = 1;
    }
  }
  mw.minimised_width = mw.minimised_height = 0;
  dock_child_windows(1);
  // A moved or resized window takes the progress box back to the view's corner.
  if (ini_settings.progress_bar) place_progress_window(0);
}

DockedPositions compute_docked_positions(const SurfaceRect& frame, int32_t frame_width, int32_t correction_a,
                                         int32_t correction_b, int32_t menu_width, int32_t menu_height,
                                         int32_t tool_width, int32_t tool_height) {
  DockedPositions p;
  p.command_menu = SurfacePoint{frame.right - menu_width - frame_width + correction_a,
                                frame.bottom - menu_height - frame_width + correction_a};
  p.tool_window = SurfacePoint{frame.right - tool_width - menu_width - frame_width + correction_b,
                               frame.bottom - tool_height - frame_width + correction_a};
  return p;
}

void dock_child_windows(int32_t repaint) {
  const MainWindowState& mw = main_window;
  if (!mw.command_menu_shown && !mw.tool_window_shown) return;
  const DockedPositions p = compute_docked_positions(
      window_geometry().frame, mw.frame_width, mw.frame_correction_a, mw.frame_correction_b, mw.command_menu_width,
      mw.command_menu_height, mw.tool_window_width, mw.tool_window_height);
  if (mw.command_menu_shown) place_child_window(kChildCommandMenu, p.command_menu.x, p.command_menu.y, repaint);
  if (mw.tool_window_shown) place_child_window(kChildToolWindow, p.tool_window.x, p.tool_window.y, repaint);
}

namespace {
bool window_created() { return main_window.created != 0; }
}  // namespace

void run_begin_drawing() {
  if (window_created()) begin_main_dc();
}
void run_end_drawing() {
  if (window_created()) end_main_dc();
}
void run_update_title() {
  if (window_created()) update_main_title();
}
void run_disable_menus() {
  if (window_created()) disable_menus_while_running(main_window.menu);
}
void run_enable_menus() {
  if (window_created()) enable_menus_after_run(main_window.menu);
}
void run_show_work() {
  if (window_created()) show_whole_work();
}
void run_redraw_region(int accumulate) {
  if (window_created()) hold_dirty_region(accumulate);
}

void draw_held_window_drawing() {
  draw_held_view_drawing();
  draw_held_position_panel();
}


void run_command_line_operations() { run_batch_operations(); }

void handle_main_window_move() {
  if (!main_window.minimised) dock_child_windows(0);
}

void check_definition_files_on_activation() {
  MainWindowState& mw = main_window;
  // A file being dropped names the table itself; its handler reads it.
  if (mw.created && !mw.path_from_drop) reload_changed_definition_files(mw.ready);
}

void paint_main_window() {
  MainWindowState& mw = main_window;
  if (!mw.minimised) {
    if (work_grid.work_state != kWorkNone && view_state.redraw) show_whole_work();
    else paint_view();
    // While the resize waits for its rebuild, the title stays as it is.
    if (!mw.resize_timer_pending) update_main_title();
  }
  // Under a modal dialog the tables are read again once it has closed (the
  // window's activation then), never beneath it.
  if (mw.created && !modal_dialog_open()) reload_changed_definition_files(mw.ready);
  if (mw.startup_action_pending && !command_line_options.batch) {
    mw.startup_action_pending = 0;
    start_startup_timer(10);
  }
}

void handle_window_timer(int timer_id) {
  if (handle_mouse_timer(timer_id) == 1) return;
  if (timer_id == kResizeTimerId) rebuild_view_after_resize();
  else if (timer_id == kStartupTimerId) run_startup_action_once();
  else if (timer_id == kEditorLineTimerId) editor_line_timer_tick();
}

void run_startup_action_once() {
  MainWindowState& mw = main_window;
  // A tick that waited in the queue after the first finds the id cleared.
  if (mw.startup_timer == 0) return;
  // Under the box of the table check (its loop still delivers ticks) the
  // action waits for the box, so no box of the action stacks over it.
  if (mw.ready == kWindowChecking) return;
  kill_timer(kStartupTimerId);
  mw.startup_timer = 0;
  run_command_line_operations();
}

void rebuild_view_after_resize() {
  MainWindowState& mw = main_window;
  const int64_t now = ui_now_ms();
  if (now - mw.last_resize_ms <= kResizeSettleMs) return;
  set_cursor(kCursorWait);
  kill_timer(kResizeTimerId);
  mw.resize_timer = 0;
  mw.last_resize_ms = now;
  view_state.redraw = 1;
  mw.resize_timer_pending = 0;
  view_state.same_size_resize = 1;
  paint_main_window();
  set_cursor_for_mode();
}

int show_mode_popup(int32_t screen_x, int32_t screen_y) {
  const MainWindowState& mw = main_window;
  if (mw.mode_popup.empty()) return 0;
  const int id = show_popup_menu(mw.mode_popup, screen_x, screen_y);
  if (id != 0) post_command(id);
  return id;
}

void show_whole_work() {
  if (work_grid.work_state != kWorkNone && work_grid.nx >= 2 && work_grid.ny >= 2) {
    compute_display_step(1);
    set_draw_order_from_azimuth();
    project_grid_to_screen();
  }
  view_state.redraw = 1;
  paint_view();
}

void refit_and_show_whole_work() {
  update_view_rotation();
  fit_view_scale_to_window();
  show_whole_work();
}

namespace {

// A suspended run takes G and the abort key. True when it took the key.
bool suspended_run_takes_key(int key) {
  if (!run_is_suspended()) return false;
  if ((key == 'G' || key == 'g') && press_go()) return true;
  return key == ini_settings.escape_key && abort_suspended_run();
}

// The handlers of the admitted messages; run commands and the run's timer
// go to the run.
void dispatch_admitted_message(const UiMessage& message) {
  const int w = static_cast<int>(message.wparam);
  switch (message.id) {
    case kWmPaint:
      paint_main_window();
      return;
    case kWmSize:
      handle_main_window_size(lparam_low(message.lparam), lparam_high(message.lparam), w);
      return;
    case kWmMove:
      handle_main_window_move();
      return;
    case kWmActivate:
      if (w == kActivateActive || w == kActivateClick) check_definition_files_on_activation();
      return;
    case kWmWindowPosChanged:
      check_definition_files_on_activation();
      return;
    case kWmTimer:
      if (w == kRunTimerId) tick_run_timer();
      else handle_window_timer(w);
      return;
    case kWmMenuSelect:
      end_cursor_animation();
      return;
    case kWmCommand:
      if (is_run_command(w)) {
        close_origin_popup_if_shown();  // a run never starts under it
        handle_run_command(w);
      } else {
        handle_window_command(w, static_cast<int64_t>(message.lparam));
      }
      return;
    case kWmClose:
      if (request_main_window_close()) close_main_window();
      return;
    case kWmKeyDown:
      if (!suspended_run_takes_key(w)) handle_key_down(w);
      return;
    case kWmKeyUp:
      handle_key_up(w);
      return;
    case kWmMouseMove:
    case kWmLButtonDown:
    case kWmLButtonUp:
    case kWmRButtonDown:
    case kWmRButtonUp:
    case kWmMouseWheel:
      handle_mouse_event(mouse_event_from_message(message));
      return;
    case kWmKillFocus:
      handle_mouse_event(MouseEvent{kMouseFocusLost, 0, 0, 0});
      return;
    case kWmDropFiles:
      handle_dropped_files(take_dropped_files(message.wparam));
      return;
    default:
      return;
  }
}

}  // namespace

void main_window_proc(const UiMessage& message) {
  if (run_admits_message(message)) {
    dispatch_admitted_message(message);
  } else {
    ++main_window.refused_messages;
    // A refused drop lets its names go.
    if (message.id == kWmDropFiles) take_dropped_files(message.wparam);
  }
  // After a run has returned, a close held during it is done.
  if (run_state.close_pending && !run_state.in_handler) {
    run_state.close_pending = 0;
    if (request_main_window_close()) close_main_window();
  }
}

std::string update_main_title() {
  MainWindowState& mw = main_window;
  // A synchronised run awaiting its handshake file keeps the title.
  if (run_state.waiting && ini_settings.sync_mode != kSyncNone) return mw.title;
  std::string t = machine_settings.name;
  const bool work = work_grid.work_state != kWorkNone;
  if (run_is_suspended() && run_state.waiting && run_state.handshake_index >= 0) {
    // The awaited M code blinks; the checks follow.
  } else {
    t += " - ";
    t += nc_reader.path.empty() ? pick("NCデータ未選択", "Not Selected") : get_file_name_part(nc_reader.path, 1);
    const std::string& model = command_line_options.model_path;
    if (!model.empty()) t += "/" + get_file_name_part(model, 1);
    t += "(" + bare_name(table_file_state.tool_table.path) + "," + bare_name(table_file_state.controller_table.path) +
         "," + bare_name(table_file_state.machine_table.path) + ")";
    if (work) {
      t += ini_settings.display.color_mode == 0 ? pick(" ペン色", " Pen Color") : pick(" 方向色", " Cut Color");
      if (display_step.step > 1) t += std::string(pick("/粗さ:", "/Skip:")) + std::to_string(display_step.step - 1);
      if (run_is_suspended() && run_state.blink_phase) {
        t += " --- ";
        if (interference_reasons.radius_alarm_pending) t += "OFFSET ALARM";
        else if (run_state.cutting_state == kCuttingAlarm) t += pick("干渉", "INTERFERENCE");
        else t += pick("停止中", "STOP");
        t += "! (G or ESC)";
      }
    }
  }
  const CheckSettings& c = ini_settings.checks;
  t += pick(" 干渉チェック-", "Check-");
  t += rapid_letter(c.interference);
  t += arbor_letter(c.arbor_check);
  t += height_letter(c.height_check);
  t += height_letter(c.chip_check);
  if (t != mw.title) {
    mw.title = t;
    set_window_title(t);
  }
  return t;
}

int request_main_window_close() {
  MainWindowState& mw = main_window;
  if (run_state.in_handler) {
    // The run cannot be left from here: it ends at its next abort test.
    run_state.close_pending = 1;
    return 0;
  }
  if (run_is_suspended()) abort_suspended_run();
  if (!mw.destroyed) destroy_main_window_state();
  return 1;
}

MainWindowPlacement placement_from_window() {
  const UiWindowGeometry g = window_geometry();
  MainWindowPlacement p;
  p.minimised = g.minimised;
  // The show commands of a saved placement: normal, minimised, maximised.
  p.show_command = g.minimised ? 2 : g.maximised ? 3 : 1;
  p.left = g.normal_x;
  p.top = g.normal_y;
  p.right = g.normal_x + g.normal_width;
  p.bottom = g.normal_y + g.normal_height;
  p.monitor_count = g.screens;
  // What the next start shows: the windows as the user last left them by
  // their items, or as the start-up state dialog chose since.
  p.command_menu_shown = ini_settings.view_p;
  p.tool_window_shown = ini_settings.view_t;
  return p;
}

void destroy_main_window_state() {
  MainWindowState& mw = main_window;
  close_origin_popup_if_shown();
  if (!command_line_options.batch) {
    std::string error;
    if (save_ini_settings(placement_from_window(), &error) != kIniOk && open_log_file()) {
      write_log_line("the settings were not saved: " + error + "\n");
      close_log_file();
    }
    free_tool_model();
  }
  if (ini_settings.close_end) close_editor_window();
  free_plugins();
  mw.destroyed = 1;
}

WindowPlacement choose_window_placement(const SurfaceRect& primary, int screen_count,
                                        int (*on_some_screen)(const SurfaceRect& rect)) {
  const IniSettings& ini = ini_settings;
  WindowPlacement p;
  if (!ini.save_display && !command_line_options.placement_given) return p;
  p = WindowPlacement{1, ini.window_x, ini.window_y, ini.window_width, ini.window_height};
  const int32_t sw = primary.right - primary.left, sh = primary.bottom - primary.top;
  if (screen_count <= 1) {
    if (sw < p.x || sh < p.y || sw < p.width || sh < p.height || p.width <= 0 || p.height <= 0 ||
        p.x + p.width <= 0 || p.y + p.height <= 0)
      return WindowPlacement{};
    return p;
  }
  if (p.width <= 0 || p.height <= 0) return WindowPlacement{};
  // Several screens: a placement on none of them (a screen since removed)
  // comes onto the primary one; so does one whose far edge no coordinate
  // can hold (an edited INI).
  const int64_t right = int64_t{p.x} + p.width, bottom = int64_t{p.y} + p.height;
  const bool representable = right <= INT32_MAX && bottom <= INT32_MAX;
  if (!representable || (on_some_screen != nullptr &&
                         !on_some_screen(SurfaceRect{p.x, p.y, static_cast<int32_t>(right),
                                                     static_cast<int32_t>(bottom)}))) {
    p.x = primary.left;
    p.y = primary.top;
  }
  return p;
}

int select_nc_program(const std::string& path) {
  // As the menu's choice does: the reader by the extension, then the
  // program with its items, title and status bar.
  select_reader_for_path(path);
  take_nc_program(path);
  int rc = 1;
  if (work_grid.work_state == kWorkNone) rc = define_work_around_origin_as_set();
  update_main_title();
  return rc;
}

// Start-up in order: the message file (English switch), the OS, the
// wheel, the settings and tables, the sounds, the drawing resources, the
// worker threads, the traced points, the synchronisation mapping.
void start_up_program() {
  install_startup_hooks();
  open_message_file(current_directory(), program_folder());
  int32_t code = 0, build = 0;
  std::string name, service_pack;
  make_os_version_text(code, build, name, service_pack);
  // The wheel is the system's; the lines a notch scrolls are the desktop's.
  main_window.wheel_kind = kWheelSystem;
  main_window.wheel_scroll_lines = wheel_scroll_lines();
  read_ini_settings();
  // A Basis Model the INI file or the command line named stays the one a
  // plain load leaves alone; it is read when first needed.
  basis_model.named_by_settings = ini_settings.basis_model_pending;
  read_tool_table();
  read_controller_table();
  read_machine_table();
  load_sound_files();
  create_gdi_resources();
  alloc_thread_tables();
  alloc_traced_points();
  open_instance_sync_mapping();
}

namespace {

// An instance that cannot take part says why once, at start-up: in the
// window, or in the program log in batch mode.
void report_running_alone(const std::string& why) {
  const std::string text = "instance synchronisation: " + why + "; this instance runs alone";
  if (open_log_file()) {
    write_log_line(text + "\n");
    close_log_file();
  }
  if (!command_line_options.batch) show_message_box(text, "korvan", kMbOk | kMbIconWarning);
}

}  // namespace

int open_instance_sync_mapping() {
  InstanceSyncMapping& m = instance_sync_mapping;
  m.memory.close();
  m.mode = 0;
  m.refused.clear();
  attach_instance_sync(kSyncNone, nullptr);
  IniSettings& ini = ini_settings;
  if (ini.sync_mode != kSyncSync && ini.sync_mode != kSyncMapFile) return kShmOk;
  const uint64_t bytes = ini.sync_mode == kSyncSync ? kSyncBlockBytes : kMapFileBlockBytes;
  const int rc = m.memory.create_or_join(ini.sync_share_name, bytes);
  if (rc == kShmNotOwned || rc == kShmSizeMismatch || rc == kShmForeign) {
    // Somebody else's object under the name: never joined, and a job that
    // ends by itself fails on it before it does anything.
    m.refused = m.memory.last_error();
    // A batch fails on it before it runs: its failure line says it.
    if (!command_line_options.batch) report_running_alone(m.refused);
    ini.sync_mode = kSyncNone;
    return rc;
  }
  if (rc != kShmOk) {
    report_running_alone("the shared memory \"" + ini.sync_share_name + "\" cannot be mapped: " +
                         shm_result_name(rc) + " " + m.memory.last_error());
    // Every path of the run tests the mode: alone, it is none.
    ini.sync_mode = kSyncNone;
    return rc;
  }
  m.mode = ini.sync_mode;
  // Only the instance that made the control block starts it at zero: one
  // that joins finds the running instances' slots in it and must keep them.
  if (ini.sync_mode == kSyncSync && m.memory.created()) std::memset(m.memory.payload(), 0, kSyncBlockBytes);
  const std::string problem = sync_setting_problem(ini.sync_mode, ini.sync_total, ini.sync_number);
  if (!problem.empty()) {
    report_running_alone(problem);
    ini.sync_mode = kSyncNone;
    return kShmOk;
  }
  attach_instance_sync(ini.sync_mode, m.memory.payload());
  return kShmOk;
}

void close_instance_sync_mapping() {
  attach_instance_sync(kSyncNone, nullptr);
  instance_sync_mapping.memory.close();
  instance_sync_mapping.mode = 0;
}

// Shutdown in order: the synchronisation mapping, threads, controller
// replacements, drawing resources, tools, the work, the Basis Model, the
// traced points,
// sounds, controller buffers.
void shut_down_program() {
  close_instance_sync_mapping();
  free_thread_tables();
  free_replace_table();
  delete_gdi_resources();
  free_tool_model();
  free_tool_arrays();
  free_work_grid();
  free_basis_model_buffer();
  reset_traced_points();
  free_uxtheme();
  free_sound_files();
  free_controller_buffers();
}
