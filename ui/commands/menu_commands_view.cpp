// Menu commands of the view and the options: printing, the PNG image and
// the clipboard copy, the display switches and their dialogs, the run's
// stop and check settings, the save and data levels, the mouse modes, and
// the control point, pitch and offset dialogs.
#include <string>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "ui/commands/basis_difference.h"
#include "ui/window/child_windows.h"
#include "ui/window/command_panel.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "output/png_image.h"
#include "ui/window/progress.h"
#include "ui/dialogs/settings_dialogs.h"
#include "run/run_loop.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/work_drawing.h"
#include "work/basis_model.h"
#include "work/state.h"

namespace {

constexpr MessagePair kPitchOnRedefine{"被切削材の精度は、再定義時に反映されます。",
                                       "Work pitch is reflected, When redefining work."};
constexpr MessagePair kPitchField{"\t精度:%5.3f\t", "\tPitch:%5.3f\t"};
constexpr MessagePair kControlPointField{"\t制御点座標値", "\tControl Point"};
constexpr MessagePair kMeasuredField{"\t計測位置のデータ", "\tMeasured Data"};
constexpr MessagePair kRadiusField{"\t径補正値", "\tD-Code"};
constexpr MessagePair kLengthField{"\t長補正値", "\tH-Code"};
constexpr MessagePair kWorkOffsetField{"\tﾜｰｸ座標", "\tWorkpiece"};

// The view painted again in full from the work.
void redraw_view() {
  view_state.redraw = 1;
  paint_view();
}

void after_setting_changed() {
  refresh_menu_checks();
  update_main_title();
}

// ---------------------------------------------------------------------------
// The detailed redraw before an image leaves the program

// A thinned view is drawn once at full detail when the user agrees, then
// the step, the mesh switch and the visible range are restored.
void redraw_in_detail_once() {
  if (!work_exists() || display_step.painted_step <= 1 || display_step.painted_mesh_mode) return;
  if (ask_detail_display() != 1) return;
  DisplayOptions& d = ini_settings.display;
  const int32_t mesh = d.mesh_mode;
  const int cursor = set_cursor(kCursorWait);
  d.mesh_mode = 0;
  compute_display_step(0);
  project_grid_to_screen();
  redraw_view();
  d.mesh_mode = mesh;
  compute_display_step(1);
  project_grid_to_screen();
  set_cursor(cursor);
}

// The tool and the tripod join the off-screen image before it is taken.
void draw_tool_and_tripod() {
  if (work_exists() && ini_settings.tool_display) draw_tool_in_window(control_point);
  draw_orientation_tripod_in_window();
}

// ---------------------------------------------------------------------------
// The value commands: stop mode and the four checks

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

// The switches that only toggle.
struct ToggleCommand {
  int id;
  int32_t* (*target)();
};
constexpr ToggleCommand kToggleCommands[] = {
    {32796, [] { return &ini_settings.display.path_start; }},
    {32798, [] { return &ini_settings.display.path_result; }},
    {32800, [] { return &ini_settings.display.construction_point; }},
    {32840, [] { return &ini_settings.display.boundary_box; }},
};

void toggle(int32_t& value) { value = value ? 0 : 1; }

// The mouse mode of each popup item.
struct MouseModeCommand {
  int id;
  int32_t mode;
};
constexpr MouseModeCommand kMouseModeCommands[] = {
    {250, kMouseMeasure}, {251, kMouseWeld},  {252, kMouseGrinder},     {253, kMousePaper},
    {254, kMouseDifference}, {255, kMousePaint}, {256, kMousePeel}, {248, kMouseWatchHeight},
    {249, kMouseWatchAny},   {257, kMouseRotate}, {261, kMouseLight},
};

}  // namespace

int handle_value(int id, int64_t) {
  for (const ValueCommand& c : kValueCommands) {
    if (c.id != id) continue;
    *c.target() = c.value;
    after_setting_changed();
    if (id >= kCmdStopModeFirst && id <= kCmdStopModeLast)
      draw_stop_mode_buttons();
    return 1;
  }
  return 1;
}

int handle_toggle(int id, int64_t) {
  for (const ToggleCommand& c : kToggleCommands)
    if (c.id == id) toggle(*c.target());
  refresh_menu_checks();
  return 1;
}

int handle_axes(int, int64_t) {
  toggle(ini_settings.display.basic_axis);
  refresh_menu_checks();
  // The view as the off-screen image holds it; the paint's tripod carries
  // the axes and the start mark while they are on.
  paint_view();
  return 1;
}

int handle_progress_toggle(int, int64_t) {
  toggle(ini_settings.progress_bar);
  if (!ini_settings.progress_bar) close_progress();
  refresh_menu_checks();
  return 1;
}

int handle_mesh(int, int64_t) {
  toggle(ini_settings.display.mesh_mode);
  if (work_exists()) show_whole_work();
  refresh_menu_checks();
  return 1;
}

int handle_color_mode(int id, int64_t) {
  const int32_t mode = id == kCmdColorByPen ? 0 : 1;
  DisplayOptions& d = ini_settings.display;
  if (d.color_mode == mode) return 1;
  d.color_mode = mode;
  rebuild_code_ramps();
  if (work_exists()) {
    show_whole_work();
    play_if_sound_on("workset.wav");
  }
  refresh_menu_checks();
  if (work_exists()) enable_work_menus(main_window.menu);
  update_main_title();
  return 1;
}

int handle_optimize_drawing(int, int64_t) {
  DisplayOptions& d = ini_settings.display;
  if (d.optimize_drawing == 2) d.optimize_drawing = d.optimize_drawing_kept == 1 ? 1 : 0;
  else d.optimize_drawing = 2;
  if (work_exists()) show_whole_work();
  after_setting_changed();
  return 1;
}

int handle_difference_mode(int id, int64_t) {
  ini_settings.display.difference_mode = id == 32892 ? 1 : 0;
  const bool difference_shown = basis_model_heights_for_grid() != nullptr;
  if (id == 32892 && work_exists() && difference_shown) redraw_view();
  refresh_menu_checks();
  return 1;
}

namespace {

// A child window shown or hidden by its item: the opposite of what its
// shown flag says now (the flag is the window's being on the screen, and
// the item's check mark), which the next start takes over too.
void toggle_child_window(int32_t shown, int32_t& next_start, int (*show)(int)) {
  const int32_t now = shown ? 0 : 1;
  next_start = now;
  show(now);
  refresh_menu_checks();
}

}  // namespace

int handle_command_menu_window(int, int64_t) {
  toggle_child_window(main_window.command_menu_shown, ini_settings.view_p, &show_command_menu_window);
  focus_main_window_if_active();
  return 1;
}

int handle_tool_window(int, int64_t) {
  toggle_child_window(main_window.tool_window_shown, ini_settings.view_t, &show_tool_window);
  return 1;
}

int handle_tool_display(int, int64_t) {
  // The key T owns the switch and its drawing.
  post_message(UiMessage{kWmKeyDown, 'T', 0});
  return 1;
}

int handle_redraw_dialog(int id, int64_t param) {
  const int answer = id == 32819 ? discolour_range_proc(id, param) : colours_proc(id, param);
  if (answer != kIdOk) return 1;
  if (id == 32819 && ini_settings.discoloration_upper < ini_settings.discoloration_lower) return 1;
  redraw_view();
  play_if_sound_on("workset.wav");
  return 1;
}

int handle_sound(int, int64_t) {
  toggle(ini_settings.sound);
  if (ini_settings.sound) load_sound_files();
  else stop_sound();
  refresh_menu_checks();
  return 1;
}

int handle_save_level(int id, int64_t) {
  ini_settings.save_level = id - 32863;
  refresh_menu_checks();
  return 1;
}

int handle_data_level(int id, int64_t) {
  // The grid arrays were allocated for the level in force.
  if (work_exists()) return 1;
  const int level = id - 32867;  // 0..3
  ini_settings.keep_undo = level < 2 ? 1 : 0;
  ini_settings.keep_line_tags = level % 2 == 0 ? 1 : 0;
  if (UiMenuEntry* e = find_menu_item(main_window.menu, 32822)) e->enabled = ini_settings.keep_undo;
  // The picking modes need the line tags.
  if (!ini_settings.keep_line_tags) mouse_interaction.mouse_mode = kMouseRotate;
  refresh_menu_checks();
  return 1;
}

int handle_mouse_mode(int id, int64_t /*param*/) {
  // The popup's choice ends the swallowing of its click.
  mouse_interaction.swallow_click = 0;
  int32_t mode = 0;
  for (const MouseModeCommand& c : kMouseModeCommands)
    if (c.id == id) mode = c.mode;
  if (mode == kMouseDifference) {
    if (prepare_difference_pick() != 1) return 1;
  }
  mouse_interaction.mouse_mode = mode;
  set_cursor_for_mode();
  if (mode <= kMouseWatchAny) {
    // Ctrl continues the current list. The watched point stays: only a
    // new work forgets it.
    if (!key_down(kKeyControl)) {
      clear_traced_points();
      command_panel.measured = MeasuredPanelValues{};
    }
    draw_command_panel_field(kPanelMeasured, pick_text(kMeasuredField));
  }
  return 1;
}

int handle_control_point(int id, int64_t param) {
  const int answer = control_point_dialog_command(id, param);
  if (answer == kIdOk) {
    // The view as it stands with the tool at its new place and the tripod.
    paint_view();
  }
  draw_command_panel_field(kPanelControlPoint, pick_text(kControlPointField));
  return 1;
}

int handle_pitch(int id, int64_t param) {
  const int answer = pitch_dialog_command(id, param);
  if (answer == kIdOk) {
    const double pitch = ini_settings.user_pitch;
    if (!work_exists()) {
      ini_settings.work_pitch = pitch;
      work_grid.pitch = pitch;
      work_grid.pitch_sq = pitch * pitch;
      select_tool(tool_table.current_tool, 1, pitch);
    } else if (pitch != work_grid.pitch) {
      show_message_box(pick_text(kPitchOnRedefine), std::string(kMessageCaption), kMbOk | kMbIconInformation);
    }
  }
  const double shown = work_exists() ? work_grid.pitch : ini_settings.work_pitch;
  draw_command_panel_field(kPanelPitch, format_c(pick_text(kPitchField), shown));
  return 1;
}

int handle_offset_dialog(int id, int64_t param) {
  if (id == 32841 || id == 32842) tool_offsets_proc(id, param);
  else work_coordinates_proc(id, param);
  if (id == 32841) draw_command_panel_field(kPanelRadiusOffset, pick_text(kRadiusField));
  else if (id == 32842) draw_command_panel_field(kPanelLengthOffset, pick_text(kLengthField));
  else draw_command_panel_field(kPanelWorkOffset, pick_text(kWorkOffsetField));
  return 1;
}

// ---------------------------------------------------------------------------
// Printing, the image and the clipboard

int handle_print(int, int64_t) {
  redraw_in_detail_once();
  draw_tool_and_tripod();
  PrintRequest request;
  request.first_use = menu_command_state.printer_chosen == 0;
  const int result = print_window_image(gdi_resources.offscreen, main_window.view, request);
  // The printer chosen the first time stays for the program's life.
  menu_command_state.printer_chosen = 1;
  if (result == kPrintNoRaster) show_message_box("Cannot Print Raster Images", "Error", kMbOk | kMbIconError);
  return 1;
}

int handle_save_image(int, int64_t) {
  redraw_in_detail_once();
  draw_tool_and_tripod();
  std::string folder;
  std::string path;
  if (!save_file_dialog_by_kind(kSaveImage, folder, path)) return 1;
  const int cursor = set_cursor(kCursorWait);
  save_window_png(path, main_window.view);
  set_cursor(cursor);
  return 1;
}

int copy_view_to_clipboard() {
  if (!work_exists() || command_line_options.batch) return 0;
  redraw_in_detail_once();
  draw_tool_and_tripod();
  return copy_image_to_clipboard(gdi_resources.offscreen, main_window.view);
}

int save_view_snapshot_png() {
  if (!work_exists() || command_line_options.batch) return 0;
  redraw_in_detail_once();
  draw_tool_and_tripod();
  // A viewer may hold tmp.png open: the next free name is taken instead.
  for (int i = 0; i <= 9; ++i) {
    const std::string name = i == 0 ? std::string("tmp.png") : "tmp" + std::to_string(i) + ".png";
    if (save_window_png(name, main_window.view) != 1) continue;
    open_with_desktop(name);
    return 1;
  }
  return 0;
}
