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
