// The work operations that change the grid's geometry rather than cutting
// it: the Z range clamp and the rectangular crop, the quarter and half
// turns and the mirrors, the move, the thinning to a coarser pitch and the
// flip; and the after-steps that bring the grid's derived values in line.
//
// Invariants:
//  - A refused operation changes nothing (heights, attributes, line tags,
//    counts, pitch, origin, box, the view's rotation centre).
//  - Each operation reads the work as it was: the other pair, which the
//    caller's undo snapshot filled, or (without an undo pair) the current
//    pair in place, copying forward, or a temporary copy.
//  - None of them draws; the parameters are work_operation_settings'.
#pragma once

#include <cstdint>
#include <span>

#include "work/state.h"

// What the operations answer.
enum WorkOperationResult : int32_t {
  kWorkOperationNoMemory = -1,  // a temporary copy or a table could not be made; nothing changed
  kWorkOperationRefused = 0,    // bad parameters or no work; nothing changed
  kWorkOperationDone = 1,
};

// The Z clamp with the cut value Zc, the Z minimum Zm and the old origin Z
// Zo: above Zc (at or above with cut_part_to_bottom) a height becomes Zc
// (Zo); else a height at Zo (with bottom_part_to_minimum) or below Zm
// becomes Zm. Changed points lose attribute and line tag and take MarkState
// 1 to 2; when no point was kept, MarkState 0. Ends with top Z = Zc and
// bottom Z = origin Z = Zm. kWorkOperationDone, or refused without a work.
int clamp_work_z_range();

// Crops to the rectangle x0 .. x1, y0 .. y1 (mm, absolute): the columns
// and rows at trunc(offset / pitch + 0.1), the origin and definition's
// minimum the given minimum, the maximum the given maximum, the view's
// rotation centre kept over the same place, top Z the highest height; then
// the Z clamp unless it cannot change anything. Refused, with nothing
// changed, when the first and last index of an axis do not lie within the
// grid with at least 2 points from first to last, or a limit is not finite.
int crop_work_xy(double x0, double y0, double x1, double y1);

// Moves heights and attributes to their places after the turn or mirror of
// work_operation_settings.rotate_mirror_mode and sets the origin and
// maximum corner (work_extent and work_definition); line tags to the
// default. A quarter turn first fits the per-row and per-column tables to
// the exchanged counts and must be followed by finish_quarter_turn. Refused
// for an unknown mode; kWorkOperationNoMemory (message shown, work as it
// was) when a temporary copy (no undo pair) or the tables cannot be made.
int rotate_mirror_work();

// After a quarter turn: NX and NY (and NX - 1, NY - 1) exchanged, the
// maximum X and Y recomputed with them, the per-row and per-column tables
// fitted to the new counts. kWorkOperationNoMemory (nothing changed) when
// the tables cannot grow.
int finish_quarter_turn();

// Moves the work by move_distance (mode 1) or its minimum corner to
// move_target (mode 2): origin, definition box, heights, top and bottom Z.
// Refused for an unknown mode or a value that is not finite.
int move_work();

// Keeps every n-th point (n = ini_settings.thin_count, with the edges of
// thin_x_edge and thin_y_edge) and multiplies the pitch by n; an axis left
// with fewer than 2 points keeps its old edge point as the second. Refused
// for n below 2. Counts, point count and maximum corner follow; the caller
// brings the rest in line with refresh_grid_derived_values.
int thin_work_grid();

// Turns the work over about X (direction 1) or Y (2): new height
// K - h with K = the highest height + origin Z + 10, mirrored; attribute
// bits filtered by the keep flags; line tags 0; top Z raised. Refused for
// another direction; kWorkOperationNoMemory without an undo pair when the
// temporary pair cannot be made.
int flip_work(int direction);

// A modifier's answer as the work: nx x ny points (at least 2 each, nx * ny
// at most the entries of `heights`, `attributes` and `tags` each), `pitch`
// positive and finite, `origin` (X, Y, Z) finite, the first nx * ny heights
// finite. The counts, pitch, origin and the box that follows them, the
// heights, attributes and (when kept) line tags are taken; the layout is
// marked changed when counts, pitch or origin differ. Refused with nothing
// changed otherwise; kWorkOperationNoMemory when the tables cannot grow.
// The caller brings the rest in line with refresh_grid_derived_values.
int take_modified_work(int32_t nx, int32_t ny, double pitch, const double origin[3], std::span<const float> heights,
                       std::span<const uint8_t> attributes, std::span<const int32_t> tags);

// The grid's derived values from nx, ny and pitch: point count, NX - 1,
// NY - 1, the coordinate table, the user and work pitch, an automatic move
// pitch, pitch squared, the current tool reselected for the pitch, and with
// `recompute_display_step` the view's display step (work_view_hooks).
void refresh_grid_derived_values(int recompute_display_step = 1);
