// The stand-ins of the parts not built yet (see pending_parts.h): nothing
// changes but what the window's records keep of what was asked, and the
// "not available" line of the program log.
#include "ui/pending_parts.h"

#include "ui/menu_commands.h"
#include "ui/menus.h"
#include "ui/state.h"

namespace {

bool acting_for_test() { return pending_parts.answer_for_test != nullptr; }

// The one answer of a stand-in (each names itself to the tests by
// __func__): the test's while one acts for the parts, else "<what> - not
// available" in the program log and `unbuilt`.
int answer_unbuilt(const PendingPartCall& call, const std::string& what, int unbuilt) {
  if (acting_for_test()) return pending_parts.answer_for_test(call);
  report_not_available(what);
  return unbuilt;
}

// A menu command without its part: "<id> <name>" of the table.
int unbuilt_command(const char* part, int id, int64_t param) {
  return answer_unbuilt(PendingPartCall{part, id, param, {}}, menu_command_log_name(id), kPartNotAvailable);
}

// A part that the window has always left out without a word.
void hand_to_test(const PendingPartCall& call) {
  if (acting_for_test()) pending_parts.answer_for_test(call);
}

}  // namespace

void set_pending_parts_for_test(int (*answer)(const PendingPartCall& call)) { pending_parts.answer_for_test = answer; }

void jump_editor_to_line(int line) { child_window_requests.editor_line = line; }
void editor_back_to_first_line() { child_window_requests.editor_line = 1; }
void open_optimised_outputs_in_editor() {}
void redraw_everything() {}

int launch_editor_for_file(const std::string& program, const std::string& path) {
  return answer_unbuilt(PendingPartCall{__func__, 0, 0, program + " " + path},
                        "the editor " + program + " on " + path, 0);
}

void command_panel_press(int32_t x, int32_t y) { hand_to_test(PendingPartCall{__func__, x, y, {}}); }
void reset_panel_jog() { hand_to_test(PendingPartCall{__func__, 0, 0, {}}); }
void hide_tool_windows() { hand_to_test(PendingPartCall{__func__, 0, 0, {}}); }
void show_tool_windows() { hand_to_test(PendingPartCall{__func__, 0, 0, {}}); }

int load_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int load_work_axis_swing_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int load_work_flip_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int save_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int merge_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int pen_emphasis_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int choose_basis_model_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int difference_paint_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int rotate_mirror_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int move_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int offset_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int cut_at_xyz_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int thin_work_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int paint_all_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int peel_all_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int strip_pen_color_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int removal_volume_command(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int control_point_dialog(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int pitch_dialog(int id, int64_t param) { return unbuilt_command(__func__, id, param); }
int open_nc_in_editor(int id, int64_t param) { return unbuilt_command(__func__, id, param); }

int show_command_menu_window(int show) { return unbuilt_command(__func__, kCmdCommandMenu, show); }
int show_tool_window(int show) { return unbuilt_command(__func__, kCmdToolWindow, show); }
void refresh_tool_window() { hand_to_test(PendingPartCall{__func__, 0, 0, {}}); }

