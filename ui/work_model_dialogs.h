// The parameter dialogs the work model commands open: the axis swing and
// the reverse/press of a load, the merge priority, the difference paint
// and the emphasis. Each fills its record (axis_swing,
// work_operation_settings, merge_model.priority, ini_settings.difference,
// emphasis_settings) and answers 1 for OK, 0 for Cancel.
#pragma once

// `model_kind` is the ModelFileKind of the file being loaded.
int swing_proc(int model_kind);          // axis, centre and angle (axis_swing)
int reverse_press_proc(int model_kind);  // the flip direction and the attributes kept
int merge_priority_proc();               // merge_model.priority: 1 higher wins, -1 lower wins
int difference_paint_proc();             // area, margin, NORMAL, pen mode and pen, keep, offset
int emphasis_proc();                     // emphasis_settings: pen (1 to 7, 99 paint) and radius
