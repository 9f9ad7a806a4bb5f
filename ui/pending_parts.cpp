// The stand-ins of the parts not built yet (see pending_parts.h): nothing
// changes but what the window's records keep of what was asked, and the
// "not available" line of the program log.
#include "ui/pending_parts.h"

#include "ui/menu_commands.h"
#include "ui/state.h"

namespace {

// The one answer of a stand-in: the test's while one acts for the parts,
// else "<what> - not available" in the program log and `unbuilt`.
int answer_unbuilt(const PendingPartCall& call, const std::string& what, int unbuilt) {
  if (pending_parts.answer_for_test != nullptr) return pending_parts.answer_for_test(call);
  report_not_available(what);
  return unbuilt;
}

// A part that the window has always left out without a word.
void hand_to_test(const PendingPartCall& call) {
  if (pending_parts.answer_for_test != nullptr) pending_parts.answer_for_test(call);
}

}  // namespace

void set_pending_parts_for_test(int (*answer)(const PendingPartCall& call)) { pending_parts.answer_for_test = answer; }

void jump_editor_to_line(int line) { child_window_requests.editor_line = line; }
void editor_back_to_first_line() { child_window_requests.editor_line = 1; }
void open_optimised_outputs_in_editor() {}
void redraw_everything() {}

int launch_editor_for_file(const std::string& program, const std::string& path) {
  return answer_unbuilt(PendingPartCall{"launch_editor_for_file", 0, 0, program + " " + path},
                        "the editor " + program + " on " + path, 0);
}

void difference_display(int side) {
  const char key = side == 0 ? 'L' : side > 0 ? '+' : '-';
  answer_unbuilt(PendingPartCall{"difference_display", side, 0, std::string(1, key)},
                 std::string("the difference display key ") + key, 0);
}

void open_control_origin_popup(int32_t x, int32_t y) {
  hand_to_test(PendingPartCall{"open_control_origin_popup", x, y, {}});
}
void close_control_origin_popup() { hand_to_test(PendingPartCall{"close_control_origin_popup", 0, 0, {}}); }
void command_panel_press(int32_t x, int32_t y) { hand_to_test(PendingPartCall{"command_panel_press", x, y, {}}); }
void reset_panel_jog() { hand_to_test(PendingPartCall{"reset_panel_jog", 0, 0, {}}); }
void hand_tool_stroke(int32_t kind, double, double) { hand_to_test(PendingPartCall{"hand_tool_stroke", kind, 0, {}}); }
void paint_stroke(double) { hand_to_test(PendingPartCall{"paint_stroke", 0, 0, {}}); }
void hide_tool_windows() { hand_to_test(PendingPartCall{"hide_tool_windows", 0, 0, {}}); }
void show_tool_windows() { hand_to_test(PendingPartCall{"show_tool_windows", 0, 0, {}}); }
