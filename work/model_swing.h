// The swung load: a model turned about an axis parallel to X, Y or Z
// through a centre (axis_swing) before it becomes the work. STL vertices
// are swung as they are read (work/stl_file.h); a DMF height field is
// swung in two passes over its checked stream: the box of every swung
// point sizes the new grid, then each source row (Y swing) or column (X
// swing) is drawn as a closed swung profile into it.
//
// Invariants:
//  - The first pass works on local values: the work, work_definition and
//    the pitches change only once the new grid exists.
//  - Every target row, column and index range is checked against the new
//    grid before it is used.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry_types.h"
#include "work/state.h"

// Sets the angle (degrees) of axis_swing with its cosine and sine (exact
// for whole quarter turns).
void set_swing_angle(double degrees);

// Turns `p` about the swing axis through the coordinate origin:
// X: y' = c y - s z, z' = s y + c z; Y: x' = c x + s z, z' = c z - s x;
// Z: x' = c x - s y, y' = c y + s x. Used alone for facet normals.
void rotate_point_about_swing_axis(double p[3]);
// The same about the swing centre.
void swing_point_about_centre(double p[3]);

// What the first pass of a swung DMF found: the source grid and the box of
// its swung points, with the new grid's counts.
struct SwungDmfScan {
  int32_t source_nx = 0, source_ny = 0;
  int32_t uniform = 0;
  double source_origin_x = 0, source_origin_y = 0;
  double pitch = 0;
  double bottom = 0;   // the file's bottom height
  Vec3 min{9999999.0, 9999999.0, 9999999.0};
  Vec3 max{-9999999.0, -9999999.0, -9999999.0};
  int32_t axis = kSwingAxisY;  // the axis: X or Y
  int32_t nx = 0, ny = 0;      // the new grid
};

// Results of the swung loads beyond the DMF readers' (DmfReadResult).
inline constexpr int kSwungCountsTooLarge = -40;  // the new grid is beyond the grid limit
inline constexpr int kSwungNoImage = -41;         // the work's image could not be made
inline constexpr int kSwungAxisZ = -42;           // a height field turns about X or Y, never Z

// First pass over the open stream whose header read_dmf_header accepted.
// kDmfReadOk, kDmfReadNotOpen, kSwungAxisZ (its profiles would not turn
// the plan, so a Z swing is refused rather than done as another), or
// kSwungCountsTooLarge.
int scan_swung_dmf_bounds(SwungDmfScan& scan);

// Second pass into work_grid, which the caller allocated for scan.nx x
// scan.ny at scan.pitch: heights to the bottom, the profiles drawn (a
// point keeps the higher height), the origin, far corner and top from the
// box, work state 2. kDmfReadOk, or kDmfReadNotOpen when the stream or the
// grid does not fit the scan.
int resample_swung_dmf_into_work(const SwungDmfScan& scan);

// The whole swung load of a DMF or DMFZ file with axis_swing: read and
// checked, both passes, the grid allocated beside the current work,
// init_fresh_work, attributes and line tags 0, the bottom filter when on,
// save_undo_snapshot. A DmfReadResult (kDmfReadNoMemory when the grid
// cannot be had); on failure the work is as it was.
int load_swung_dmf_work(const std::string& path);
// The same from a DMF image in memory.
int load_swung_dmf_image(std::string image, const std::string& name);

// The swing of the work itself (a loader plug-in's model): its DMF image
// with float heights is made in memory and loaded back swung. On failure
// the unswung work stays. kDmfReadOk, kSwungNoImage, kSwungAxisZ or a
// DmfReadResult.
int swing_current_work();
