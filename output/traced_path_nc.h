// The traced strokes (the points picked on the work, joined into strokes)
// written as an NC program: a G92 at the control point's height, each
// stroke approached at its first point 5 mm up and cut through its points
// at G01, and the tool lifted and returned to X0 Y0 at the end.
#pragma once

#include <cstdint>
#include <string>

#include "view/state.h"

// `mm` in the controller's least increments, truncated toward zero in 64
// bits; 0 for a value that is not finite, the nearest end for one beyond
// the range.
int64_t truncated_increments(double mm);

// The program's text for `list` with the control point's Z `control_z`
// (mm); empty when the list holds no point.
std::string traced_path_nc_text(const TracedPointList& list, double control_z);

// Writes traced_points to `path` through a temporary that takes the name
// only when every write and the close succeeded. 1 when written; 0 when
// the list is empty or the write failed: nothing is written then and the
// program log (and, outside batch mode, a message) says why.
int write_traced_path_nc(const std::string& path);
