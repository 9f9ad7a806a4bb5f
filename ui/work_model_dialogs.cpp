// Stand-ins for the work model commands' parameter dialogs until their
// part is built: each says "not available" in the program log and answers
// Cancel, so the command ends with nothing changed. While a test acts for
// the pending parts, it is asked instead and its answer is the dialog's.
#include "ui/work_model_dialogs.h"

#include <cstdint>

#include "ui/menu_commands.h"
#include "ui/state.h"

namespace {

// `id` the command that opens the dialog, `param` the model kind of a load.
int dialog_not_built(const char* name, int id, int64_t param, const char* what) {
  if (pending_parts.answer_for_test != nullptr)
    return pending_parts.answer_for_test(PendingPartCall{name, id, param, {}}) == 1 ? 1 : 0;
  report_not_available(what);
  return 0;
}

}  // namespace

int swing_proc(int model_kind) { return dialog_not_built(__func__, 32850, model_kind, "the axis swing dialog"); }
int reverse_press_proc(int model_kind) { return dialog_not_built(__func__, 32785, model_kind, "the reverse/press dialog"); }
int merge_priority_proc() { return dialog_not_built(__func__, 32895, 0, "the merge dialog"); }
int difference_paint_proc() { return dialog_not_built(__func__, 32893, 0, "the difference paint dialog"); }
int emphasis_proc() { return dialog_not_built(__func__, 32894, 0, "the emphasis dialog"); }
