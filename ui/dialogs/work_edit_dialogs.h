// The dialogs the work edit commands open from the menu. Each fills the
// record its command reads and answers 1 for OK, 0 for Cancel (also in
// batch mode, where none opens).
#pragma once

#include <cstdint>

#include "ui/dialogs/work_dialogs.h"

// The pen dialog for the strip command: work_edit_state.strip_pen 1 to 7,
// 8 for every pen.
int strip_pen_proc();
