// The menu-command dispatcher and its table (see menu_commands.h), the
// check marks the menu model leaves to the windows, and what the work
// definition asks of the commands through its hooks.
#include "ui/commands/menu_commands.h"

#include <string>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/state.h"
#include "nc/check_run.h"
#include "nc/state.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "ui/window/command_panel.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "ui/commands/work_model_commands.h"
#include "ui/plugins/plugin_host.h"
#include "run/run_loop.h"
#include "run/run_stops.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "ui/commands/work_edit_commands.h"
#include "view/state.h"
#include "work/state.h"

// Turns a command id into a handler call. The dispatcher finds the id in one constant table, asks
// whether a current run lets it through, checks that the work or NC program it needs is there, and
// only then calls the handler, whose result is left in menu_command_state. That state also holds
// the path handed to a command, which is taken once, and the count of unavailable commands; this
// function puts it all back to its defaults. The later functions serve the handlers and the work
// definition: logging, sound, the check run for the extents and the redrawing of panel fields.
void reset_menu_command_state() { menu_command_state = MenuCommandState{}; }

namespace {

// Every command id, by menu, with its handler.
const MenuCommandEntry kMenuCommands[] = {
    // NC program.
    {32771, "choose the NC program", kNeedsNothing, &handle_choose_nc},
    {32772, "choose the NC program and define the work", kNeedsNothing, &handle_choose_nc},
    {32773, "verification report", kNeedsNc, &handle_report},
    {32813, "open in the editor", kNeedsNc, &handle_editor},
    {105, "exit", kNeedsNothing, &handle_exit},
    // Work.
    {32784, "load a work model", kNeedsNothing, &load_work_command},
    {32850, "load with axis swing", kNeedsNothing, &load_work_axis_swing_command},
    {32785, "load and flip", kNeedsNothing, &load_work_flip_command},
    {32787, "define by two points", kNeedsNothing, &handle_define_two_points},
    {32901, "define around the work origin", kNeedsNothing, &handle_define_origin},
    {32786, "save the work", kNeedsWork, &save_work_command},
    {32895, "merge a model", kNeedsWork, &merge_work_command},
    {32826, "rotate or mirror", kNeedsWork, &rotate_mirror_work_command},
    {32827, "move", kNeedsWork, &move_work_command},
    {32788, "offset", kNeedsWork, &offset_work_command},
    {32817, "cut at X, Y, Z values", kNeedsWork, &cut_at_xyz_command},
    {32896, "thin the grid", kNeedsWork, &thin_work_command},
    {32789, "paint the whole surface", kNeedsWork, &paint_all_command},
    {32790, "peel all paint", kNeedsWork, &peel_all_command},
    {32820, "strip a pen colour", kNeedsWork, &strip_pen_color_command},
    {32894, "pen or paint emphasis", kNeedsWork, &pen_emphasis_command},
    {32822, "removal volume", kNeedsWork, &removal_volume_command},
    {32851, "choose the Basis Model", kNeedsWork, &choose_basis_model_command},
    {32893, "difference paint", kNeedsWork, &difference_paint_command},
    {32815, "print the view", kNeedsWork, &handle_print},
    {32889, "save the view as PNG", kNeedsWork, &handle_save_image},
    // Machining.
    {32774, "real cutting run", kNeedsNc, &handle_run},
    {32775, "skip cutting run", kNeedsNc, &handle_run},
    {32776, "cut and show the result", kNeedsNc, &handle_run},
    {32777, "tool-tip path display", kNeedsNc, &handle_run},
    {32778, "command-point path display", kNeedsNc, &handle_run},
    {32831, "cutting run with optimised NC output", kNeedsNc, &handle_run},
    {32881, "fast run, skip cutting", kNeedsNc, handle_run},
    {32882, "fast run, cut and show the result", kNeedsNc, handle_run},
    {32852, "optional block skip dialog", kNeedsNothing, &optional_block_skip_proc},
    {32853, "stop mode none", kNeedsNothing, &handle_value},
    {32854, "stop mode normal", kNeedsNothing, &handle_value},
    {32855, "stop mode M01", kNeedsNothing, &handle_value},
    {32856, "stop mode single block", kNeedsNothing, &handle_value},
    {32857, "stop mode define", kNeedsNothing, &handle_value},
    {32837, "rapid check 0", kNeedsNothing, &handle_value},
    {32833, "rapid check 1", kNeedsNothing, &handle_value},
    {32897, "rapid check 2", kNeedsNothing, &handle_value},
    {32838, "arbor check 0", kNeedsNothing, &handle_value},
    {32874, "arbor check 1", kNeedsNothing, &handle_value},
    {32880, "arbor check 2", kNeedsNothing, &handle_value},
    {32839, "arbor check 3", kNeedsNothing, &handle_value},
    {32898, "arbor check 4", kNeedsNothing, &handle_value},
    {32845, "height check 0", kNeedsNothing, &handle_value},
    {32847, "height check 1", kNeedsNothing, &handle_value},
    {32846, "height check 2", kNeedsNothing, &handle_value},
    {32899, "height check 3", kNeedsNothing, &handle_value},
    {32875, "chip check 0", kNeedsNothing, &handle_value},
    {32876, "chip check 1", kNeedsNothing, &handle_value},
    {32877, "chip check 2", kNeedsNothing, &handle_value},
    {32900, "chip check 3", kNeedsNothing, &handle_value},
    {154, "control point dialog", kNeedsNothing, &handle_control_point},
    {32841, "radius offset dialog", kNeedsNothing, &handle_offset_dialog},
    {32842, "length offset dialog", kNeedsNothing, &handle_offset_dialog},
    {32884, "work coordinates dialog", kNeedsNothing, &handle_offset_dialog},
    // Definition tables.
    {32781, "tool table", kNeedsNothing, &handle_table},
    {32782, "controller table", kNeedsNothing, &handle_table},
    {32783, "machine table", kNeedsNothing, &handle_table},
    // Display.
    {213, "command menu window", kNeedsNothing, &handle_command_menu_window},
    {32883, "tool display", kNeedsNothing, &handle_tool_display},
    {32816, "tool window", kNeedsNothing, &handle_tool_window},
    {32828, "axes and start mark", kNeedsNothing, &handle_axes},
    {32829, "progress display", kNeedsNothing, &handle_progress_toggle},
    {32840, "boundary box", kNeedsNothing, &handle_toggle},
    {32796, "path display while cutting", kNeedsNothing, &handle_toggle},
    {32798, "path display of the result", kNeedsNothing, &handle_toggle},
    {32800, "path construction points", kNeedsNothing, &handle_toggle},
    {32819, "discolouration band dialog", kNeedsNothing, &handle_redraw_dialog},
    {32779, "colours dialog", kNeedsNothing, &handle_redraw_dialog},
    {32843, "colour by pen", kNeedsNothing, &handle_color_mode},
    {32844, "colour by cut direction", kNeedsNothing, &handle_color_mode},
    {32872, "mesh display", kNeedsNothing, &handle_mesh},
    {32879, "optimise drawing", kNeedsNothing, &handle_optimize_drawing},
    {32891, "difference display temporary", kNeedsNothing, &handle_difference_mode},
    {32892, "difference display always", kNeedsNothing, &handle_difference_mode},
    {122, "auto resize dialog", kNeedsNothing, &auto_resize_proc},
    {32812, "expand rate dialog", kNeedsNothing, &expand_rate_proc},
    // Options.
    {32794, "sound output", kNeedsNothing, &handle_sound},
    {138, "pitch dialog", kNeedsNothing, &handle_pitch},
    {128, "hand tool dialog", kNeedsNothing, &hand_tool_params_proc},
    {32864, "save level 1", kNeedsNothing, &handle_save_level},
    {32865, "save level 2", kNeedsNothing, &handle_save_level},
    {32866, "save level 3", kNeedsNothing, &handle_save_level},
    {32867, "data level 1", kNeedsNothing, &handle_data_level},
    {32868, "data level 2", kNeedsNothing, &handle_data_level},
    {32869, "data level 3", kNeedsNothing, &handle_data_level},
    {32870, "data level 4", kNeedsNothing, &handle_data_level},
    {208, "start-up state dialog", kNeedsNothing, &startup_state_proc},
    // Output.
    {32793, "NC output of the traced strokes", kNeedsNothing, &handle_nc_output},
    // Help.
    {801, "help", kNeedsNothing, &handle_help},
    {32821, "home page", kNeedsNothing, &handle_home_page},
    {104, "version and environment", kNeedsNothing, &version_info_proc},
    // The right-click popup of mouse modes.
    {250, "mouse mode measure", kNeedsNothing, &handle_mouse_mode},
    {251, "mouse mode weld", kNeedsNothing, &handle_mouse_mode},
    {252, "mouse mode grinder", kNeedsNothing, &handle_mouse_mode},
    {253, "mouse mode paper", kNeedsNothing, &handle_mouse_mode},
    {254, "mouse mode difference pick", kNeedsNothing, &handle_mouse_mode},
    {255, "mouse mode paint", kNeedsNothing, &handle_mouse_mode},
    {256, "mouse mode peel", kNeedsNothing, &handle_mouse_mode},
    {248, "mouse mode watch with height", kNeedsNothing, &handle_mouse_mode},
    {249, "mouse mode watch", kNeedsNothing, &handle_mouse_mode},
    {257, "mouse mode rotate", kNeedsNothing, &handle_mouse_mode},
    {261, "mouse mode light", kNeedsNothing, &handle_mouse_mode},
    // Plug-in items.
    {32911, "modifier plug-in 1", kNeedsWork, &modifier_plugin_command},
    {32912, "modifier plug-in 2", kNeedsWork, &modifier_plugin_command},
    {32913, "modifier plug-in 3", kNeedsWork, &modifier_plugin_command},
    {32931, "NC-comment tool plug-in", kNeedsNothing, &handle_nc_comment_tools},
    {32941, "simulation plug-in 1", kNeedsNc, &handle_plugin},
    {32942, "simulation plug-in 2", kNeedsNc, &handle_plugin},
    {32943, "simulation plug-in 3", kNeedsNc, &handle_plugin},
};

// While a run holds the window only what the run admits gets through; a
// run that is active without being suspended (between its passes) takes
// nothing but its resume.
bool admitted_during_run(int id) {
  // The in_handler flag is tested as well, so a command arriving while the run's handler is still
  // working is checked even if the run does not count as active.
  if (!run_is_active() && !run_state.in_handler) return true;
  UiMessage message;
  message.id = kWmCommand;
  message.wparam = id;
  // The id is wrapped as a command message so that the run's own message rule decides, and menu
  // commands and window messages cannot drift apart.
  if (!run_admits_message(message)) return false;
  // Both tests must pass: the resume command too is refused when the message rule above turns it
  // down.
  return run_is_suspended() || id == resume_command_id();
}

bool needs_met(int needs) {
  // The needs are bits tested one by one, so an entry could ask for both a work and a program.
  if ((needs & kNeedsWork) && !work_exists()) return false;
  if ((needs & kNeedsNc) && !nc_program_chosen()) return false;
  return true;
}

}  // namespace

// Leaves a trace in the counter and the log only; the user sees no message from here.
void report_not_available(const std::string& what) {
  ++menu_command_state.not_available;
  write_program_log(what + " - not available\n");
}

const MenuCommandEntry* find_menu_command(int id) {
  // The first match wins, so a second entry with the same id would never be reached. The pointer
  // returned leads into the constant table and stays valid for the life of the program.
  for (const MenuCommandEntry& e : kMenuCommands)
    if (e.id == id) return &e;
  return nullptr;
}

// Hands out the table itself, not a copy; the count is needed because the table has no end marker.
const MenuCommandEntry* menu_command_table(int& count) {
  count = static_cast<int>(std::size(kMenuCommands));
  return kMenuCommands;
}

// For the log: 801 gives "801 help", while an id outside the table gives the bare number.
std::string menu_command_log_name(int id) {
  const MenuCommandEntry* entry = find_menu_command(id);
  return entry != nullptr ? std::to_string(id) + " " + entry->name : std::to_string(id);
}

void report_command_not_available(int id) { report_not_available(menu_command_log_name(id)); }

// The return value says whether the id belongs to the table, not whether the command ran: a
// refused command and one with unmet needs also return 1. The handler's own result is read from
// last_handler_result.
int dispatch_menu_command(int id, int64_t param) {
  const MenuCommandEntry* entry = find_menu_command(id);
  if (entry == nullptr) return 0;
  // Cleared before the two refusals below, so a command that does not run cannot leave the
  // previous command's result behind. An unknown id has returned already and leaves the old value.
  menu_command_state.last_handler_result = 0;
  if (!admitted_during_run(id)) {
    // Only refusals because of a run are counted; unmet needs return without a count.
    ++main_window.refused_messages;
    return 1;
  }
  if (!needs_met(entry->needs)) return 1;
  // The id is passed on because many entries share one handler, which tells them apart by it.
  menu_command_state.last_handler_result = entry->handler(id, param);
  return 1;
}

void refresh_menu_checks() {
  UiMenu& menu = main_window.menu;
  update_menu_checks(menu);
  // What the settings do not hold: the plug-in switch. The two windows'
  // marks are their shown flags, set above.
  if (UiMenuEntry* e = find_menu_item(menu, kCmdNcCommentTools))
    e->checked = menu_command_state.nc_comment_tools_on ? 0 : 1;
  // Comes last so that the bar is shown with the marks already set.
  show_menu_bar(menu);
}

// ---------------------------------------------------------------------------
// Shared by the groups

const char* pick_text(const MessagePair& pair) { return message_text(pair).data(); }

// Any state other than kWorkNone counts as a work.
bool work_exists() { return work_grid.work_state != kWorkNone; }

// Looks at the path alone; it does not tell whether the file exists or has been read.
bool nc_program_chosen() { return !nc_reader.path.empty(); }

void play_if_sound_on(const char* name) {
  // The asynchronous flag lets the command go on without waiting for the sound to end.
  if (ini_settings.sound) play_sound(name, kSoundOnceAsync);
}

void write_program_log(const std::string& text) {
  // Remembers whether the log was already open: a log opened by someone else stays open after the
  // line, and one opened here is closed again.
  const bool was_open = program_log.stream != nullptr;
  if (!was_open) open_log_file();
  write_log_line(text);
  if (!was_open) close_log_file();
}

// Hands over the path given to a command exactly once, together with its origin; a second call
// returns an empty path and a false flag unless a new one was set.
std::string take_given_path(bool* from_command_line) {
  MenuCommandState& s = menu_command_state;
  std::string path;
  // The swap with an empty string takes the path and clears the stored one in one step.
  path.swap(s.given_path);
  // Must be read before the flag is cleared on the next line; callers that do not care about the
  // origin pass null.
  if (from_command_line) *from_command_line = s.path_from_command_line != 0;
  s.path_from_command_line = 0;
  return path;
}

// Returns 1 whatever becomes of the run, so last_handler_result does not tell whether it started.
int handle_run(int id, int64_t) {
  handle_run_command(id);
  return 1;
}

int handle_plugin(int id, int64_t) {
  // Any answer other than 1 is logged as not available, yet the command still counts as handled.
  if (handle_plugin_menu_command(id) != 1) report_command_not_available(id);
  return 1;
}

// ---------------------------------------------------------------------------
// What the work definition asks of the commands

// The check run of the current program in check mode 1, for the work
// definition from its extents: the extents of the cutting moves and of all
// moves, the point the program starts from; 0 without a program or when a
// terminating signal cut the check short.
int run_extent_check(NcExtentCheck& out) {
  // Returns before anything is touched: `out`, the check mode and the control point stay as they
  // were.
  if (nc_reader.path.empty()) return 0;
  // A copy, taken before the check, because the control point has to be put back afterwards and is
  // also handed out as the start point.
  const Vec3 start = control_point;
  // Has to be set before the check runs; it is not put back afterwards.
  check_run_results.mode = kCheckData;
  // An error code does not end the function: the extents are still filled in and 1 is returned, so
  // the caller has to look at nc_error itself.
  out.nc_error = run_nc_check(0);
  // A check cut short by a terminating signal makes no work.
  if (termination_requested()) {
    // The control point goes back on this path too. By now nc_error is already written, but the
    // extents in `out` are not.
    move_control_point(start);
    return 0;
  }
  // Index 1 holds the extents of the cutting moves and index 0 those of all moves; swapping them
  // would size the work by the wrong set.
  out.cutting_min = check_run_results.extent_min[1];
  out.cutting_max = check_run_results.extent_max[1];
  out.all_min = check_run_results.extent_min[0];
  out.all_max = check_run_results.extent_max[0];
  out.start_point = start;
  move_control_point(start);
  return 1;
}

// The command panel's drawing of the fields the commands change.
void draw_command_panel_field(int field, const std::string& label) {
  // Lives until the function returns, so the fields drawn below reach the screen in one flush at
  // its end, or at the end of an enclosing drawing call.
  PanelDrawing drawing;
  CommandPanel& cp = command_panel;
  switch (field) {
    case kPanelControlPoint:
      draw_status_field(cp.control_heading, label, kFieldRaised);
      // Asks for all three axes, since otherwise only those the current block moves on would be
      // redrawn.
      draw_position_panel(1);
      break;
    case kPanelRadiusOffset: draw_status_field(cp.d_code, label, kFieldRaised); break;
    case kPanelLengthOffset: draw_status_field(cp.h_code, label, kFieldRaised); break;
    case kPanelWorkOffset: draw_status_field(cp.workpiece, label, kFieldRaised); break;
    // Row 0 of the work rows is the pitch; the Max and Min rows start at 1.
    case kPanelPitch: draw_status_field(cp.work_value[0], label, kFieldRaised); break;
    // The label is not used here: the rows are drawn from the panel's stored measured values,
    // which must be filled in beforehand.
    case kPanelMeasured: draw_measured_point_panel(); break;
    default: break;
  }
}

void report_check_run_end_code(int code) {
  // Passes an empty context, so the alarm is told only the program's path, the code and whether
  // this is batch mode.
  report_alarm(command_line_options.batch, nc_reader.path, code, AlarmContext{});
}
