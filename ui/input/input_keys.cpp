// The keys of the main window (see input_keys.h).
#include "ui/input/input_keys.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "ui/commands/basis_difference.h"
#include "ui/window/command_panel.h"
#include "ui/input/input_mouse.h"
#include "ui/input/input_view_keys.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "ui/plugins/editor_link.h"
#include "ui/plugins/plugin_host.h"
#include "run/run_loop.h"
#include "ui/state.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/work_drawing.h"
#include "work/state.h"
#include "work/work_undo.h"

namespace {

constexpr MessagePair kIniEditText{"編集後、設定を反映するにはKORVANを再起動して下さい。",
                                   "Please reboot KORVAN for reflection of setting after edit"};
constexpr MessagePair kIniEditCaption{"初期設定ファイルの編集", "Editing INI-FILE"};
constexpr const char* kReportTemplate = "verify_form.def";

bool work_defined() { return work_grid.work_state >= kWorkDefined; }
bool ctrl_held() { return mouse_interaction.ctrl_held != 0; }
// Ctrl with a function key, C or P: the variants for the user at the
// window, never in batch mode.
bool ctrl_variant() { return window_in_foreground() && ctrl_held() && !command_line_options.batch; }

// F1 to F9. False for a key of the row that leaves the key to the others
// (F8 and F9 without their plug-in).
bool function_key(int key) {
  const int n = key - kKeyF1 + 1;
  if (n < 1 || n > 9) return false;
  const IniSettings& ini = ini_settings;
  const TableFileState& tfs = table_file_state;
  // The runs need a program; without one the keys do nothing.
  const bool nc = nc_program_chosen();
  switch (n) {
    case 1:
      end_cursor_animation();
      if (ctrl_variant()) {
        show_message_box(pick_text(kIniEditText), pick_text(kIniEditCaption), kMbOk | kMbTopmost);
        launch_editor_for_file(ini.exec_ini_editor, startup_paths.ini_path);
      } else {
        open_help();
      }
      return true;
    case 2:
      end_cursor_animation();
      if (ctrl_variant()) {
        // The report template of the current folder first, else the program's.
        std::string path = join_path(current_directory(), kReportTemplate);
        if (!file_exists(path)) path = join_path(startup_paths.program_folder, kReportTemplate);
        launch_editor_for_file(ini.exec_def_editor, path);
      } else {
        if (tfs.header_arbor.status == kTableRead && !tfs.header_arbor.path.empty())
          launch_editor_for_file(ini.exec_ttl_editor, tfs.header_arbor.path);
        launch_editor_for_file(ini.exec_ttl_editor, tfs.tool_table.path);
      }
      return true;
    case 3:
      end_cursor_animation();
      launch_editor_for_file(ini.exec_ctl_editor, tfs.controller_table.path);
      return true;
    case 4:
      end_cursor_animation();
      launch_editor_for_file(ini.exec_mtl_editor, tfs.machine_table.path);
      return true;
    case 5:
      if (nc) post_command(kCmdCutAndShow);
      return true;
    case 6:
      if (nc) post_command(kCmdToolTipPath);
      return true;
    case 7:
      if (nc) post_command(kCmdFastCutAndShow);
      return true;
    default: {
      // F8 and F9: the first two simulation plug-ins.
      const int member = n - 8;
      if (plugin_table.families[kPluginSimulation].count <= member) return false;
      if (nc) post_command(kCmdPluginRunFirst + member);
      return true;
    }
  }
}

void difference_key(int c) {
  // Without a Basis Model named the keys do nothing.
  if (ini_settings.basis_model_path.empty() && ini_settings.basis_model_name.empty()) return;
  const int side = c == 'L' ? 0 : c == '+' ? 1 : -1;
  difference_display(side);
}

// The keys that act at once; false for another key.
bool immediate_key(int c) {
  switch (c) {
    case 'L':
    case '+':
    case '-':
      difference_key(c);
      return true;
    case 'E': post_command(kCmdEditor); return true;
    case 'Y':
      if (!ini_settings.display.mesh_mode)
        post_command(ini_settings.display.color_mode == 0 ? kCmdColorByDirection : kCmdColorByPen);
      return true;
    case 'N':
      if (ini_settings.optimize_dots > 1.0f) post_command(kCmdOptimizeDrawing);
      return true;
    case 'H': post_command(kCmdMesh); return true;
    case 'X': start_second_instance(); return true;
    default: return false;
  }
}

// The view drawn again from the work.
void redraw_whole_view() {
  if (work_defined() && work_grid.nx >= 2 && work_grid.ny >= 2) project_grid_to_screen();
  view_state.redraw = 1;
  paint_view();
}

// C: the work back to the snapshot; the grid's counts may have changed, so
// the display step, the projection and the work limits follow.
void undo_and_redraw() {
  if (undo_work() != 1) return;
  exchange_control_point(undo_snapshot.control_point);
  compute_display_step(1);
  redraw_whole_view();
  draw_command_panel();
  draw_work_limits_panel();
}

// I and J: the control point and a remembered point change places; the
// panel, the tool and the tripod show it.
void exchange_and_show(Vec3& other) {
  exchange_control_point(other);
  draw_position_panel(1);
  redraw_tool_in_window(control_point);
  draw_orientation_tripod_in_window();
}

bool limit_point_recorded() {
  return contact_record.tool_number >= 0 && contact_record.nearest_radius < kNoNearestContact;
}

// T: the tool display on or off. Switched on, the tool in force is built
// again for the display, first without and then with the work pitch; the
// number selected is the one already in force, and during a run the
// spindle's tool is not touched at all.
void toggle_tool_display() {
  ini_settings.tool_display = ini_settings.tool_display ? 0 : 1;
  if (ini_settings.tool_display && !run_is_active()) {
    select_tool_widened(tool_table.current_tool, kRenewWidened);
  }
  refresh_menu_checks();
}

// P without Ctrl: one drawing at full detail, mesh off; the display step
// and the visible range are put back after it, so the next drawing is as
// quick as before.
void redraw_full_detail() {
  DisplayOptions& d = ini_settings.display;
  const int32_t mesh = d.mesh_mode;
  // The step and the visible range, both of the display step's record.
  const DisplayStep step = display_step;
  d.mesh_mode = 0;
  if (key_down(kKeyShift)) {
    compute_display_step(0);
  } else {
    const float dots = ini_settings.optimize_dots;
    ini_settings.optimize_dots = 1.0f;
    compute_display_step(1);
    ini_settings.optimize_dots = dots;
  }
  redraw_whole_view();
  d.mesh_mode = mesh;
  display_step = step;
}

// The keys of the table after the immediate ones.
void other_key(int c) {
  const bool work = work_defined();
  set_view_cursor(kCursorWait);
  switch (c) {
    case 'B':
      if (work && ini_settings.keep_undo) save_undo_snapshot();
      break;
    case 'C':
      if (work && ctrl_variant()) copy_view_to_clipboard();
      else if (work && ini_settings.keep_undo && !run_is_active()) undo_and_redraw();
      break;
    case 'I':
      if (ini_settings.tool_display && work && !run_is_active()) exchange_and_show(run_state.interruption_point);
      break;
    case 'J':
      if (ini_settings.tool_display && limit_point_recorded() && !run_is_active())
        exchange_and_show(contact_record.control_point);
      break;
    case 'T':
      toggle_tool_display();
      redraw_whole_view();
      break;
    case 'P':
      if (work && ctrl_variant()) save_view_snapshot_png();
      else if (work) redraw_full_detail();
      break;
    default:
      // The view keys set their own cursor; any other key does nothing.
      if (handle_view_key(c) == 1) return;
      break;
  }
  set_cursor_for_mode();
}

}  // namespace

int key_character(int key) {
  switch (key) {
    case kKeyPlus:
    case kKeyNumpadAdd: return '+';
    case kKeyMinus:
    case kKeyNumpadSubtract: return '-';
    case kKeyAt:
    case '@': return '@';
    case '+': return '+';  // no key of the table has this code
    default: break;
  }
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || (key >= kKeyNumpad0 && key <= kKeyNumpad0 + 9))
    return key;
  // Other keys' codes overlap characters (Insert is '-'): they stand for none.
  return 0;
}

void handle_key_down(int key) {
  // Ctrl (the temporary zoom) and Esc (the end of a zoom box) are the mouse's.
  if (handle_mouse_event(mouse_event_from_message(UiMessage{kWmKeyDown, key, 0})) == 1) return;
  const MouseInteraction& m = mouse_interaction;
  // Keys wait for a zoom box or a drag to end.
  if (m.zoom_box != 0 || m.left_drag != 0 || m.light_drag != 0) return;
  view_state.view_changed = 0;
  const int c = key_character(key);
  if (c == 'Z') {
    start_zoom_box();
    return;
  }
  if (function_key(key)) return;
  if (immediate_key(c)) return;
  other_key(c);
}

void handle_key_up(int key) { handle_mouse_event(mouse_event_from_message(UiMessage{kWmKeyUp, key, 0})); }

int start_second_instance() {
  std::vector<std::string> argv;
  argv.push_back(startup_paths.program_path.empty() ? program_path() : startup_paths.program_path);
  if (argv[0].empty()) {
    report_not_available("a second instance (the program's own file is not known)");
    return 0;
  }
  // The option text is split into words; each is one argument as it stands.
  const std::string& options = ini_settings.self_exec_option;
  std::size_t i = 0;
  while (i < options.size()) {
    while (i < options.size() && (options[i] == ' ' || options[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < options.size() && options[j] != ' ' && options[j] != '\t') ++j;
    if (j > i) argv.push_back(options.substr(i, j - i));
    i = j;
  }
  return start_program(argv, startup_paths.startup_directory);
}
