// Difference paint against the Basis Model, the spread of marks around
// painted points, the pen or paint emphasis, and the difference measuring
// at a grid point (from the model in memory or from its DMF file).
//
// Invariants:
//  - Only attribute bytes change (and the mark and work states through
//    paint_difference_point); measuring changes nothing.
//  - Windows are clipped to the grid before their loops and sized in 64
//    bits from a finite radius or difference.
//  - Points without model data never take part.
#pragma once

#include <cstdint>
#include <span>

#include "core/geometry_types.h"
#include "cutting/state.h"


// The difference mark on one attribute byte by ini_settings.difference:
// pen mode (attribute AND 0xB1) OR the pen code, paint mode the mark bit;
// then mark state 2 and work state 2.
void paint_difference_point(uint8_t& attribute);
// Its removal: pen mode clears the pen bits only where they hold the pen
// and bit 6 is clear; paint mode clears the mark bit.
void clear_difference_point(uint8_t& attribute);

// Results of the difference paint.
enum DifferencePaintResult : int32_t {
  kDifferenceNoMemory = -1,  // the offset copy could not be made (after its message)
  kDifferenceNoModel = 0,    // no work, no Basis Model for the grid, or flags short of N
  kDifferencePainted = 1,
  kDifferenceStopped = 2,    // Escape stopped the offset of the copy; nothing painted
};
// Difference paint over the whole work against the Basis Model by
// ini_settings.difference (HEIGHT or NORMAL, PLUS or MINUS, the margin,
// un-mark others); `flags` (N values) is cleared, then 1 for every painted
// point. NORMAL offsets a copy of the model along the surface normal.
int32_t paint_difference_from_basis_model(std::span<int32_t> flags);

// Marks every point within `radius` (horizontally and in 3D) of a seed:
// the flagged points, or for the emphasis the points that carry pen `pen`
// (99: the mark bit). Pen 1 to 7 replaces the pen bits, 99 sets the mark
// bit. Seeds are read before any mark is written. A radius that is not
// finite or not above 0 marks nothing; a pen other than 1 to 7 and 99 is
// refused with a line in the program log. 1 done, 0 nothing done.
int spread_colour_around_flagged_points(int32_t pen, double radius, std::span<const int32_t> flags);
int emphasise_pen_or_paint(int32_t pen, double radius);

// Results of the difference measuring (and of the grid check of the file).
enum DifferenceMeasureResult : int32_t {
  kMeasureOk = 0,
  kMeasureOutside = 1,  // the point is outside the grid (or the file cannot be opened)
  kMeasureNoData = 2,   // no model data at the point (from a file: its origin differs)
  kMeasureCountsDiffer = 3,
  kMeasurePitchDiffers = 4,
};
// What the measuring gives: work minus model vertically and the nearest
// distance (negative below the model), the model point under the grid
// point and the nearest model point, in mm relative to the work origin
// (X and Y) and absolute Z.
struct DifferenceMeasure {
  double vertical = 0;
  double nearest = 0;
  Vec3 model_point;
  Vec3 nearest_point;
};
// At grid point (i, j) against the Basis Model in memory.
int32_t measure_difference_at_cursor(int32_t i, int32_t j, DifferenceMeasure& out);
// The same, reading the Basis Model's DMF file when it is not in memory.
int32_t measure_difference_at_cursor_from_file(int32_t i, int32_t j, DifferenceMeasure& out);
