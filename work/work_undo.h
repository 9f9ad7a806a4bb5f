// One-step undo of the work and the removal volume measured against it.
// save_undo_snapshot keeps the state (UndoSnapshot) and copies the surface
// into the grid's other pair; undo_work exchanges both back, so a second
// undo redoes. Without undo arrays (DATA_LEVEL 3 or 4) both do nothing.
#pragma once

// Stores undo_snapshot from the current state and copies the current
// heights and attributes (N each) over the other pair; the current pair
// stays current. Does nothing when the work keeps no undo arrays. The run
// calls it directly at the start of every run and before every operation
// that changes the work.
void save_undo_snapshot();

// Exchanges every field of undo_snapshot with the current value but the
// control point, which the run owns: after a 1 the caller exchanges it with
// undo_snapshot.control_point. Sets the bottom Z to the restored origin Z,
// makes the other pair current and resets every line tag to 0. Then
// brings the grid in line with the restored counts and pitch: N, NX - 1,
// NY - 1, the coordinate table, the user and work pitch, an automatic move
// pitch, pitch squared, the current tool; and, when NX or NY changed, the
// display step and the rotation centre (moved by the origin's change)
// through
// work_view_hooks. Returns 1; 0 (nothing changed) without undo arrays,
// or when the saved counts do not fit the arrays.
int undo_work();

// The work's layout changed since the snapshot (undo_snapshot.layout_changed).
void mark_work_layout_changed();

// removal_volume = the trapezoidal sum over all points of
// w_i w_j pitch^2 (current height - other pair's height), w 0.5 on the
// first and last column and row, else 1. Returns it; 0 without undo arrays,
// and 0 with its reason in the program log while the layout is marked changed.
double compute_removal_volume();
