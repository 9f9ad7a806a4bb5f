// Picking and measuring: the grid point under a screen point, found in the
// projected grid from the near side back; the measurements of a pick (its
// coordinates from the program origin, the NC line that cut it, the
// distance to the previous pick, the radii of curvature along X and Y and
// the radius through the last three picks); the traced point list of the
// measuring picks; and the NC program's line of a picked line tag, read
// through a stream of its own.
//
// Invariants:
//  - The lookups read the screen planes of work_grid as the last projection
//    left them; they never project.
//  - Nothing here reads past the grid or the traced point list, whatever
//    the screen point, the grid's size or the list's fill.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry_types.h"
#include "view/state.h"

// The mouse modes that pick.
enum PickMouseMode : int32_t {
  kPickMeasure = 1,       // measuring pick: the point is listed
  kPickDifference = 5,    // difference against the Basis Model
  kPickWatchHeight = 8,   // a point to watch, height condition on
  kPickWatchAny = 9,      // a point to watch, height condition off
};

// What pick_work_point did.
enum PickResult : int32_t {
  kPickNoWork = 0,     // no work: nothing done
  kPickNoCell = 1,     // the cursor is on no cell: NC line kNoPickedLine
  kPickUnchanged = 2,  // the same point as the last listed one: nothing changed or drawn
  kPickListCleared = 3,  // the list was full: it was emptied instead
  kPickRecorded = 4,   // the point was measured (and listed in the measuring mode)
};
const char* pick_result_name(int32_t result);

// The displayed grid point nearest (sx, sy) in |dx| + |dy| within the
// first cell whose screen box holds the point, walking the visible cells
// from the near side back (rows outside, each row's columns from the near
// end); ties go to the corners in the order (ix, iy), (ix + 1, iy),
// (ix, iy + 1), (ix + 1, iy + 1). Only for a point strictly inside the view
// rectangle. Returns 1 with the grid column and row, or 0 with (-1, 0).
int32_t find_cell_at_screen_point(int32_t sx, int32_t sy, int32_t& column, int32_t& row);

// The cell under the cursor at (x, y), client pixels: records the cursor
// (and the one before it) in measured_data, unprojects it into the saved
// model point of view_state, finds the cell and keeps it as the cursor
// cell. With measured_data.pending_reset set: no cell once, flag cleared.
// Returns 1 with the column and row, else 0 with (-1, 0).
int32_t get_cell_under_cursor(int32_t x, int32_t y, int32_t& column, int32_t& row);

// Radius of the circle through p1, p2 and p3, mm; kCollinearRadius when
// the points lie on a line (no coordinate plane gives a determinant above
// 0.001 in magnitude).
double compute_circle_radius_3_points(const float p1[3], const float p2[3], const double p3[3]);

// Radius of curvature of the surface along X (or Y) at grid point (i, j),
// mm in steps of 0.1: positive where the surface is hollow (its neighbours
// lie higher), negative where it bulges; kStraightRadius where it is
// straight or the grid has fewer than three points along that axis.
double curvature_radius_x(int32_t i, int32_t j);
double curvature_radius_y(int32_t i, int32_t j);

// The click and hover handler of the picking mouse modes at the cursor
// (x, y): finds the cell, measures its grid point into measured_data (in
// the measuring mode also the radii, the distance to the previous point
// and the listing in traced_points; in the watch modes the watched point),
// plays the sounds, draws the panel fields (picking_hooks) and a red cross
// at the point into the window, and in mode 5 measures the difference
// against the Basis Model. Returns a PickResult.
int32_t pick_work_point(int32_t mouse_mode, int32_t x, int32_t y, int32_t left_button_down);

// No point is watched (a new work has other points).
void clear_watched_point();

// ---------------------------------------------------------------------------
// The NC program's line of a picked line tag.

enum NcLineReadResult : int32_t {
  kNcLineRead = 1,       // the line was found
  kNcLineNoLine = 2,     // the tag names no line (0, or the tag of no cell)
  kNcLineNotOpened = 3,  // the file does not open
  kNcLineBeyondEnd = 4,  // the file has fewer lines
};
const char* nc_line_read_result_name(int32_t result);

// Longest text kept of the line found; the rest of a longer line is read
// past (and counted in the character position of the next one).
inline constexpr std::size_t kMaxPickedLineBytes = 1024;

struct NcLineText {
  std::string text;         // the line without its line end (LF, or CR LF)
  int64_t char_position = 0;  // bytes before the line: where an editor finds it
};

// Reads line |tag| (1-based) of the NC file at `path`, opened in binary
// mode through a stream of its own: the run's reader, suspended or not,
// is never touched. Returns an NcLineReadResult; `out` is filled only on
// kNcLineRead.
int32_t read_nc_line_of_tag(const std::string& path, int32_t tag, NcLineText& out);
