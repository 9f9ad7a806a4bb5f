// The mouse strokes that change the work by hand: paint and peel the mark
// with a square brush or spatula, and three hand tools that change the
// heights (the weld builds up a disc, the grinder grinds down and then
// levels the stroke to its first ground height, the paper sands a square
// down). Each call works from the last stroke point to the cell now under
// the cursor, redraws the touched squares and records the stroke's path in
// traced_points.
//
// Invariants:
//  - Only cells inside the grid are read or written: the last cell counts
//    only while the grid keeps the generation and counts it was taken on,
//    the squares are clipped to the grid and the half-widths are clamped to
//    its extent before they become integers.
//  - A traced point is written only at an index below kMaxTracedPoints and
//    only into storage that exists; no call grows or moves the list.
//  - Everything runs on the user-interface thread, never inside a work
//    operation (the window's gate keeps the mouse out while one runs).
#pragma once

#include <cstdint>

#include "view/state.h"

// The hand tools of apply_hand_tool_stroke.
enum HandToolKind : int32_t {
  kHandToolWeld = 1,     // raises a disc by the amount
  kHandToolGrinder = 2,  // lowers by the depth, then levels to the first ground height
  kHandToolPaper = 3,    // lowers a square by the depth
};

// What a stroke call did.
enum StrokeResult : int32_t {
  kStrokeNothing = 0,      // no work, a width or amount of 0 or not finite: nothing done
  kStrokeOffWork = 1,      // no cell under the cursor: the stroke ends there (last point joined 0)
  kStrokeSameCell = 2,     // a hand tool on the last stroke point's cell: nothing done
  kStrokePeelStarted = 3,  // the first call of a peel stroke: its sound and the last cell only
  kStrokeRecorded = 4,     // the steps were done and the point recorded
  kStrokeNotRecorded = 5,  // the steps were done (or skipped) but no point was counted
  kStrokeListCleared = 6,  // the list was full: it was emptied and the point dropped
};
const char* stroke_result_name(int32_t result);

// The half-width in grid points of a square `width` mm wide at `pitch`:
// trunc(width * 0.5 / pitch), computed in double and clamped to
// -1 .. `extent` (the larger grid count) before it becomes an integer;
// -1 (an empty square) for a width or pitch that is not finite or positive.
int32_t stroke_half_width(double width, double pitch, int32_t extent);

// The paint stroke at the cursor (x, y), client pixels: paints (`paint` 1)
// or peels (`paint` 0) the squares of `width` mm from the last stroke
// point to the cell under the cursor. `peel_started` says whether the peel
// stroke was already under way (its first call, at the press, only plays
// its start sound and takes the cell). Changes the attribute bytes, the
// mark and work states, traced_points, the dirty rectangle and the
// off-screen image; plays the stroke's sounds. Returns a StrokeResult.
int32_t apply_paint_stroke(int32_t x, int32_t y, int32_t paint, int32_t peel_started, float width);

// The hand tool `kind` at the cursor (x, y): the weld raises the points of
// a disc `width` mm across by `amount`, the paper lowers a square by
// -`amount`, the grinder lowers its square by -`amount` and then levels
// what stands within one depth above the stroke's first ground height
// (ini_settings.hand_tools.grinder_level, which its first point sets).
// Changes heights, attribute bytes and line tags of the current pair, the
// work state, top Z, traced_points, the screen positions of the touched
// points, the dirty rectangle and the off-screen image; sets the cutting
// state through hand_stroke_hooks for the call (4 while welding), redraws
// the panels and enables the paint-all menu item. Returns a StrokeResult.
int32_t apply_hand_tool_stroke(int32_t x, int32_t y, int32_t kind, float amount, float width);
