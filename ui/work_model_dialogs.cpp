// The merge command's priority dialog under the name the model commands
// call it by.
#include "ui/work_model_dialogs.h"

int merge_priority_proc() { return merge_mode_proc(); }
