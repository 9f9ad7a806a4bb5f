// The merge command's priority dialog under the name the model commands
// call it by.
#include "ui/dialogs/work_model_dialogs.h"

int merge_priority_proc() {
  if (int ok = 0; work_dialog_answered_by_test(__func__, ok)) return ok;
  return merge_mode_proc();
}
