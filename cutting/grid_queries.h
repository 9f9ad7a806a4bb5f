// Read-only questions about the work grid and the current tool: how low the
// tool can go at a point (drop query), whether material stands above a height
// in a rectangle, how high tool or material reach along a segment.
// Invariants: indices are clipped to the grid before a height is read (64-bit
// j * nx + i); tool heights are doubles rounded to float32 before they meet
// grid heights; segment positions are doubles and only results are rounded.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/state.h"
#include "cutting/current_tool.h"

// What the queries need from the interpreter and the run loop above this
// subsystem; the caller fills it for each call.
struct QueryContext {
  Vec3 program_origin;   // mm, absolute position of the active program origin
  int32_t run_mode = kRunIdle;  // RunMode
};

// The answer of find_max_height_along_segment when neither tool nor
// material was found.
inline constexpr double kNoHeightFound = -9999999.0;

// Half width (mm) of the square footprint that the queries read around the
// tool axis, with the given ARBOR CHECK level (0 NO ... 4 STOP): with NO the
// larger of clearance_radius and shank_radius; else with an active
// attachment its outer half width; else with a holder its last step radius
// (for ARBOR3 whose last step is conical, the extra outer radius); else the
// larger of clearance_radius and shank_radius.
double query_reach(const CurrentTool& t, int arbor_check);

// The lowest tip z, not below start_z (rounded to float32), at which no
// point of the current grid lies above the surface of current_tool whose
// axis stands at (x, y), in grid coordinates (mm from grid point (0, 0)).
// The tool is widened radially by its tool_clearance; the shank slopes start
// at the widened radii; with ARBOR CHECK NO only the cutting part counts,
// otherwise the shank, holder and attachment too. A footprint that misses
// the grid (or no grid) returns the rounded start z. Reads work_grid,
// current_tool and ini_settings.checks.arbor_check.
float drop_tool_height_at_point(double x, double y, double start_z);

// Looks for material above the tip inside the XY rectangle spanned by
// start and end (program coordinates; their z is not read), the tip at z
// (program coordinates), i.e. at z + program origin z - shift absolute.
// Rows are scanned upward and each row's columns upward; the first point
// higher than the tip (compared in float32) puts its program XY into
// found.x, found.y (found.z untouched) and returns 1. Returns 0, leaving
// found untouched, when no work exists, in the path display run modes (4
// and above), when the rectangle misses the grid, or when no point is
// higher. Reads work_grid and current_tool.shift.
int find_material_in_rectangle(const QueryContext& context, const Vec3& start, const Vec3& end, double z,
                               Vec3& found);

// The highest current height of the grid points within `reach` (mm) of the
// XY segment from (ax, ay) to (bx, by) (mm from grid point (0, 0)) into
// `top`: kNoData when no grid point is that near. 0 when there is no grid
// to read (no work, or heights that do not cover its points).
int find_highest_material_near_segment(double ax, double ay, double bx, double by, double reach, float& top);

// How high the tool or the material reaches along the segment from start to
// end (program coordinates), as an absolute z. A segment parallel to X or Y
// (equal program X or equal program Y, a zero-length one included) is
// sampled at n + 1 points, n = ceil(XY length / PITCH(MOVE)) and at least 1,
// the last exactly at end, and answers the highest drop_tool_height_at_point
// found (kNoHeightFound when every footprint misses the grid). Any other
// segment answers the highest grid height in its XY box grown by the
// query reach; when that box misses the grid, the higher of the two ends'
// absolute tip heights (program origin z + z - shift, rounded to float32).
// Reads work_grid, current_tool and ini_settings (ARBOR CHECK, PITCH(MOVE)).
double find_max_height_along_segment(const QueryContext& context, const Vec3& start, const Vec3& end);
