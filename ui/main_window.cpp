// The main window shell (see main_window.h): creation, resize, the handler
// of the window's own messages, the title, the placement and closing.
#include "ui/main_window.h"

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/os_info.h"
#include "core/services.h"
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
#include "ui/menus.h"
#include "ui/plugin_host.h"
#include "ui/run_loop.h"
#include "ui/run_stops.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/work_drawing.h"
#include "nc/nc_reader.h"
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

// The stop-mode and check commands: the value they set, in one table.
struct ValueCommand {
  int id;
  int32_t* (*target)();
  int32_t value;
};
int32_t* stop_mode_value() { return &run_state.stop_mode; }
int32_t* rapid_value() { return &ini_settings.checks.interference; }
int32_t* arbor_value() { return &ini_settings.checks.arbor_check; }
int32_t* height_value() { return &ini_settings.checks.height_check; }
int32_t* chip_value() { return &ini_settings.checks.chip_check; }
constexpr ValueCommand kValueCommands[] = {
    {32853, stop_mode_value, 0}, {32854, stop_mode_value, 1}, {32855, stop_mode_value, 2},
    {32856, stop_mode_value, 3}, {32857, stop_mode_value, 4}, {32837, rapid_value, 0},
    {32833, rapid_value, 1},     {32897, rapid_value, 2},     {32838, arbor_value, 0},
    {32874, arbor_value, 1},     {32880, arbor_value, 2},     {32839, arbor_value, 3},
    {32898, arbor_value, 4},     {32845, height_value, 0},    {32847, height_value, 1},
    {32846, height_value, 2},    {32899, height_value, 3},    {32875, chip_value, 0},
    {32876, chip_value, 1},      {32877, chip_value, 2},      {32900, chip_value, 3},
};

// The display switches that only toggle and redraw.
struct ToggleCommand {
  int id;
  int32_t* (*target)();
};
constexpr ToggleCommand kToggleCommands[] = {
    {32796, [] { return &ini_settings.display.path_start; }},
    {32798, [] { return &ini_settings.display.path_result; }},
    {32800, [] { return &ini_settings.display.construction_point; }},
    {32840, [] { return &ini_settings.display.boundary_box; }},
    {32828, [] { return &ini_settings.display.basic_axis; }},
    {32829, [] { return &ini_settings.progress_bar; }},
    {32794, [] { return &ini_settings.sound; }},
    {32872, [] { return &ini_settings.display.mesh_mode; }},
};

// Choose the NC program (32771, 32772): the open chooser in the NC
// program's folder; Cancel ends the command.
void choose_nc_program() {
  FileChooserRequest request;
  request.title = pick("NCデータの選択", "Select NC Data");
  request.filters = {{"NC(*.NC)", "*.NC;*.nc"}, {pick("すべて(*.*)", "All(*.*)"), "*"}};
  if (!nc_reader.path.empty()) request.folder = get_directory_part(nc_reader.path);
  FileChooserAnswer answer;
  if (!choose_file(request, answer) || !answer.chosen) return;
  select_nc_program(answer.path);
}

// The command panel's face colour (the system's button face).
constexpr uint32_t kPanelFace = surface_rgb(212, 208, 200);

// The command panel on the left and the line above the view, in the panel's
// face colour until their own drawing fills them.
void fill_panel_area() {
  Surface* window = window_surface();
  if (window == nullptr) return;
  clear_surface_clip(*window);
  fill_surface_rect(*window, SurfaceRect{0, 0, kViewLeft, window->height}, kPanelFace);
  fill_surface_rect(*window, SurfaceRect{kViewLeft, 0, window->width, kViewTop}, kPanelFace);
  flush_window(SurfaceRect{0, 0, window->width, window->height});
}

int handle_window_command(int id) {
  if (id == kCmdSelectNc || id == kCmdSelectNcDefine) {
    choose_nc_program();
    return 1;
  }
  if (id == kCmdExit) {
    if (request_main_window_close()) close_main_window();
    return 1;
  }
  for (const ValueCommand& c : kValueCommands) {
    if (c.id != id) continue;
    *c.target() = c.value;
    update_menu_checks(main_window.menu);
    update_main_title();
    return 1;
  }
  for (const ToggleCommand& c : kToggleCommands) {
    if (c.id != id) continue;
    int32_t* v = c.target();
    *v = *v ? 0 : 1;
    update_menu_checks(main_window.menu);
    view_state.redraw = 1;
    paint_view();
    return 1;
  }
  return 0;
}

}  // namespace

void create_main_window_state() {
  MainWindowState& w = main_window;
  w.menu = build_main_menu();
  translate_ui_to_english(w.menu);
  // The plug-ins loaded before the window add their items now.
  init_plugins_and_menus(w.menu, english_messages);
  install_window_hooks();
  update_menu_checks(w.menu);
  if (work_grid.work_state != kWorkNone) enable_work_menus(w.menu);
  w.created = 1;
}

void resize_main_window(int32_t width, int32_t height) {
  MainWindowState& w = main_window;
  w.client = SurfaceRect{0, 0, width, height};
  w.view = SurfaceRect{kViewLeft, kViewTop, width, height};
  set_view_rectangle(w.view.left, w.view.top, w.view.right, w.view.bottom);
  set_view_clip(w.view);
  // The image follows the window, so no drawing ever falls outside it.
  resize_offscreen_image(width, height);
  if (work_grid.work_state != kWorkNone) fit_view_scale_to_window();
  view_state.redraw = 1;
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

void handle_main_window_message(const UiMessage& message) {
  const int w = static_cast<int>(message.wparam);
  switch (message.id) {
    case kWmPaint:
      if (work_grid.work_state != kWorkNone && view_state.redraw) show_whole_work();
      else paint_view();
      fill_panel_area();
      update_main_title();
      return;
    case kWmKeyDown:
      // The run keys of the function row post the menu's commands.
      if (w == kKeyF1 + 4) post_command(kCmdCutAndShow);
      if (w == kKeyF1 + 5) post_command(kCmdToolTipPath);
      // F7 the fast run; F8 and F9 the first two simulation plug-ins.
      if (w == kKeyF1 + 6) post_command(kCmdFastCutAndShow);
      if (w == kKeyF1 + 7) post_command(kCmdPluginRunFirst);
      if (w == kKeyF1 + 8) post_command(kCmdPluginRunFirst + 1);
      return;
    case kWmCommand:
      handle_window_command(w);
      return;
    case kWmClose:
      if (request_main_window_close()) close_main_window();
      return;
    default:
      return;
  }
}

std::string update_main_title() {
  MainWindowState& w = main_window;
  // A synchronised run awaiting its handshake file keeps the title.
  if (run_state.waiting && ini_settings.sync_mode != kSyncNone) return w.title;
  std::string t = machine_settings.name;
  const bool work = work_grid.work_state != kWorkNone;
  if (run_is_suspended() && run_state.waiting && run_state.handshake_index >= 0) {
    // The awaited M code blinks; the checks follow.
  } else {
    t += " - ";
    t += nc_reader.path.empty() ? pick("NCデータ未選択", "Not Selected") : get_file_name_part(nc_reader.path, 1);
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
  if (t != w.title) {
    w.title = t;
    set_window_title(t);
  }
  return t;
}

int request_main_window_close() {
  MainWindowState& w = main_window;
  if (run_state.in_handler) {
    // The run cannot be left from here: it ends at its next abort test.
    w.close_pending = 1;
    return 0;
  }
  if (run_is_suspended()) abort_suspended_run();
  if (!w.destroyed && !command_line_options.batch) {
    MainWindowPlacement placement;
    placement.left = ini_settings.window_x;
    placement.top = ini_settings.window_y;
    placement.right = ini_settings.window_x + ini_settings.window_width;
    placement.bottom = ini_settings.window_y + ini_settings.window_height;
    placement.show_command = ini_settings.show;
    placement.command_menu_shown = ini_settings.view_p;
    placement.tool_window_shown = ini_settings.view_t;
    save_ini_settings(placement);
  }
  w.destroyed = 1;
  return 1;
}

WindowPlacement choose_window_placement(const SurfaceRect& primary, int screen_count,
                                        int (*on_some_screen)(const SurfaceRect& rect)) {
  const IniSettings& s = ini_settings;
  WindowPlacement p;
  if (!s.save_display && !command_line_options.placement_given) return p;
  p = WindowPlacement{1, s.window_x, s.window_y, s.window_width, s.window_height};
  const int32_t sw = primary.right - primary.left, sh = primary.bottom - primary.top;
  if (screen_count <= 1) {
    if (sw < p.x || sh < p.y || sw < p.width || sh < p.height || p.width <= 0 || p.height <= 0 ||
        p.x + p.width <= 0 || p.y + p.height <= 0)
      return WindowPlacement{};
    return p;
  }
  if (p.width <= 0 || p.height <= 0) return WindowPlacement{};
  // Several screens: a placement on none of them (a screen since removed)
  // comes onto the primary one.
  if (on_some_screen != nullptr && !on_some_screen(SurfaceRect{p.x, p.y, p.x + p.width, p.y + p.height})) {
    p.x = primary.left;
    p.y = primary.top;
  }
  return p;
}

int select_nc_program(const std::string& path) {
  set_nc_file_path(path);
  if (controller_settings.run_type_memory) load_nc_file();
  enable_nc_menus(main_window.menu);
  // Plug-ins: the simulation items follow the NC program; kvnccom reads its tools.
  enable_plugin_menus(main_window.menu);
  apply_nccom_file_plugin(path);
  int rc = 1;
  if (work_grid.work_state == kWorkNone) rc = define_work_around_origin();
  update_main_title();
  return rc;
}

// Start-up in order: the message file (English switch), the OS, the
// settings and tables, the sounds, the drawing resources, the worker
// threads.
void start_up_program() {
  install_startup_hooks();
  open_message_file(current_directory(), program_folder());
  int32_t code = 0, build = 0;
  std::string name, service_pack;
  make_os_version_text(code, build, name, service_pack);
  read_ini_settings();
  read_tool_table();
  read_controller_table();
  read_machine_table();
  load_sound_files();
  create_gdi_resources();
  alloc_thread_tables();
}

// Shutdown in order: threads, controller replacements, drawing resources,
// tools, the work, sounds, controller buffers.
void shut_down_program() {
  free_thread_tables();
  free_replace_table();
  delete_gdi_resources();
  free_tool_arrays();
  free_work_grid();
  free_sound_files();
  free_controller_buffers();
}
