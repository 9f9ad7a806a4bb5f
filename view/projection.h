// Projection of model points onto the view, the display step with its
// painter's order and visible ranges, the view rotation, fitting and the
// rotation centre, and the re-projection of grid points into dirty
// rectangles (the record and its functions are in cutting/state.h).
//
// Invariants:
//  - The point projections (project_point_*, unproject_screen_point) only
//    read the ViewState they are given and write their out-parameters: no
//    static or cached state, so any number of threads may call them while
//    nothing changes the view.
//  - Screen coordinates are truncated toward zero and clamped to the range
//    of their type (int16 or int32); a position with no finite value (a
//    point in the eye plane of the perspective) goes to the low bound.
//  - Every other operation runs on the user-interface thread and, in batch
//    mode, returns at once; compute_display_step always computes.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "view/state.h"

// ---------------------------------------------------------------------------
// Point projection. Model coordinates in mm: x and y relative to grid point
// (0, 0), z absolute. Screen coordinates in client pixels, y downwards.

// The exact screen position of (x, y, z) before truncation, pixels.
void project_point_real(const ViewState& view, double x, double y, double z, double& screen_x,
                        double& screen_y);

// Screen position of (x, y, z) into sx and sy, truncated toward zero and
// clamped to -32768..32767. Returns the screen y truncated to int32 (not
// clamped to 16 bits, so a caller can tell a point far outside the view).
int32_t project_point_short(const ViewState& view, double x, double y, double z, int16_t& sx, int16_t& sy);
// The same on the global view_state (the form the stamp workers call).
int32_t project_point_short(double x, double y, double z, int16_t& sx, int16_t& sy);
// The same in the shape of the stamp's projection hook (ProjectPointFunction).
void project_point_on_view_state(double x, double y, double z, int16_t* sx, int16_t* sy);

// project_point_short of the `count` points (base_x + offset_x[k], base_y +
// offset_y[k], z) into sx[k] and sy[k], to the bit: the view's branches and
// the terms of the common height are taken once (the rings of the drawn
// tool).
void project_points_at_height(const ViewState& view, double base_x, double base_y, const double* offset_x,
                              const double* offset_y, double z, int32_t count, int16_t* sx, int16_t* sy);

// The same projection with 32-bit results (walls, holder boxes); returns sy.
int32_t project_point_int(const ViewState& view, double x, double y, double z, int32_t& sx, int32_t& sy);
int32_t project_point_int(double x, double y, double z, int32_t& sx, int32_t& sy);

// The projection of the full grid pass: x - rx, z - rz and the screen-x
// term are held in float32, the y terms in float64; otherwise identical to
// project_point_int. It may differ from project_point_short by one pixel
// where a position lies within float32 rounding of a pixel boundary.
void project_point_full_pass(const ViewState& view, double x, double y, double z, int32_t& sx, int32_t& sy);

// The model point on the plane through the rotation centre parallel to the
// screen that lies under screen point (sx, sy); the perspective is ignored.
// The screen centre here is the view's left + width / 2 and top + height / 2
// (integer halves, without the 0.5).
void unproject_screen_point(const ViewState& view, int32_t sx, int32_t sy, Vec3& point);
void unproject_screen_point(int32_t sx, int32_t sy, Vec3& point);

// Screen coordinate narrowing: truncation toward zero, clamped to the type.
int16_t screen_short_from_real(double value);
int32_t screen_int_from_real(double value);
inline int16_t screen_short_from_int(int32_t value) {
  return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// ---------------------------------------------------------------------------
// Dirty rectangles (DirtyRectangle and its functions, cutting/state.h). The
// stamp workers grow one rectangle per stripe and the caller merges them
// after the join; only the user-interface thread touches the global
// dirty_rectangle.

// ---------------------------------------------------------------------------
// Display grid.

// Grid index of displayed column (or row) u: u * step, the last one
// count - 1.
inline int32_t displayed_grid_index(int32_t u, int32_t step, int32_t count) {
  const int64_t index = static_cast<int64_t>(u) * step;
  return index < count - 1 ? static_cast<int32_t>(index) : count - 1;
}

// Chooses the display step k and its counts into display_step, then the
// painter's order. flag 1: by OPTIMIZE DRAWING (ini_settings.display):
// YES k = trunc(OPTIMIZE DOTS / (scale * pitch * 10 / 9) + 0.5), NO_OLD the
// same with 1 for OPTIMIZE DOTS, NO k = 1; at least 1 and at most
// min(NX - 1, NY - 1). flag 0: k = 1 (full detail). Without a grid of at
// least 2 x 2 points: k = 1 and no counts. Computes in batch mode too.
void compute_display_step(int32_t flag);

// The painter's order of display_step from the applied azimuth: columns
// paint from NX - 1 towards 0 up to 180 degrees, else from 0; rows from 0
// towards NY - 1 from 90 to 270 degrees, else from NY - 1.
void set_draw_order_from_azimuth();

// The visible cell range of display_step from its visible grid range, in
// painting order.
void compute_visible_cell_range();

// ---------------------------------------------------------------------------
// Projection of the grid.

// Full re-projection of the displayed points of work_grid into its screen
// planes (only those in the previous visible range while the zoomed-in flag
// is set and the work is cut), then the visible grid and cell ranges, the
// wall outlines and the bottom corners of display_step; clears the
// zoomed-in flag. Points not displayed keep their former screen positions.
// Needs a grid of at least 2 x 2 points and a display step computed for it.
void project_grid_to_screen();

// Re-projects grid point (ix, iy) at `index` with the new height into the
// screen planes and grows the global dirty_rectangle by its new position
// and, for a displayed point, by its former one too.
void reproject_grid_point(int32_t ix, int32_t iy, int64_t index, float height);

// The same into a rectangle of the caller's, without the batch-mode check:
// the form for the stamp workers, each on its own rows and its own
// rectangle. Reads view_state, display_step and work_grid; writes only the
// screen planes at `index` and `rect`.
void reproject_grid_point_into(DirtyRectangle& rect, int32_t ix, int32_t iy, int64_t index, float height);

// ---------------------------------------------------------------------------
// View rotation, fitting and rotation centre.


// Applies the requested angles (apply_view_angles); with a work (work state
// 1 or 2) also the painter's order and the azimuth class.
void update_view_rotation();

// Scale that makes the work (or the TARGET AREA box) fill 0.9 of the view,
// measured with the current angles at scale 1; then compute_display_step(1).
// Does nothing without a grid or with an empty view rectangle.
void fit_view_scale_to_window();

// Rotation centre = grid point (ix, iy) clamped to the grid, at its current
// height.
void set_rotation_centre_grid_point(int32_t ix, int32_t iy);
// Rotation centre = the TARGET AREA box centre when it is on, else
// (NX * pitch / 2, NY * pitch / 2, (bottom Z + top Z) / 2).
void set_rotation_centre_work_centre();
// Rotation centre = the saved model point.
void set_rotation_centre_saved_point();

// After a view key changed the requested angles: without a work only
// update_view_rotation. With one, sets the view-changed flag; with Ctrl held
// rotates, centres on the work and fits; otherwise finds the cell under the
// cursor first (get_cell_under_cursor), rotates, and centres on that cell when found.
void update_view_and_rotation_centre(int32_t cursor_x, int32_t cursor_y, int32_t ctrl_held);

// The eye distance of a new work, after its rotation centre was set to the
// work centre: max(20 * rx, 20 * ry, 300, 10 * (top Z - bottom Z)) mm.
void set_eye_distance_from_work();
