// The dialogs the work edit commands open from the menu. Each fills the
// record its command reads and answers 1 for OK, 0 for Cancel (also in
// batch mode, where none opens); until the dialogs are built each answers
// Cancel through the stand-ins of pending_parts.
#pragma once

#include <cstdint>

int rotate_mirror_proc();  // work_operation_settings.rotate_mirror_mode
int move_work_proc();      // the move mode, the distance or the target
int offset_work_proc();    // offset_job direction and flags, ini_settings.offset_value
int xyz_cut_proc();        // work_operation_settings' Z values, options and X/Y limits
int thinning_proc();       // THIN COUNT, THIN X-EDGE, THIN Y-EDGE
int strip_pen_proc();      // work_edit_state.strip_pen: 1 to 7, 8 for all
int removal_volume_proc(); // shows removal_volume
