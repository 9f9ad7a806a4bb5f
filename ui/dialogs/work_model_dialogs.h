// The parameter dialogs the work model commands open: the axis swing and
// the reverse/press of a load, the merge priority, the difference paint
// and the emphasis. Each fills its record (axis_swing,
// work_operation_settings, merge_model.priority, ini_settings.difference,
// emphasis_settings) and answers 1 for OK, 0 for Cancel.
#pragma once

#include "ui/dialogs/work_dialogs.h"

// merge_model.priority: 1 higher wins, -1 lower wins.
int merge_priority_proc();
