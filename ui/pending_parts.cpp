// The stand-ins of the parts not built yet (see pending_parts.h): nothing
// changes but what the window's records keep of what was asked, and the
// "not available" line of the program log.
#include "ui/pending_parts.h"

#include "ui/menu_commands.h"
#include "ui/menus.h"
#include "ui/state.h"
#include "ui/work_edit_dialogs.h"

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




