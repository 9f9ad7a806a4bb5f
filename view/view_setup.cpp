// Setting up the view for a work: applying the requested angles, fitting
// the scale to the window, the rotation centre and the eye distance.
//
// Invariant: these change only view_state (and, through the display step,
// display_step); none of them projects the grid or repaints: the caller
// runs project_grid_to_screen, sets the redraw flag and invalidates.
#include <algorithm>
#include <cstdint>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "view/picking.h"
#include "view/projection.h"

namespace {

bool batch_mode() { return command_line_options.batch != 0; }

bool grid_exists() { return work_grid.nx >= 2 && work_grid.ny >= 2; }

}  // namespace

void update_view_rotation() {
  if (batch_mode()) return;
  apply_view_angles(view_state);
  if (work_grid.work_state >= kWorkDefined) {
    set_draw_order_from_azimuth();
    view_state.azimuth_class = azimuth_class_of(view_state.azimuth);
  }
}

void fit_view_scale_to_window() {
  if (batch_mode() || !grid_exists()) return;
  ViewState& v = view_state;
  // A minimised window has no view to fill; a scale of 0 or infinity would
  // collapse every later projection and unprojection.
  if (v.view_width <= 0 || v.view_height <= 0) return;
  const WorkGrid& g = work_grid;
  double xs[2], ys[2], zs[2];
  if (ini_settings.target_area != 0) {
    const auto& b = ini_settings.target_area_box;  // x1, y1, z1, x2, y2, z2
    xs[0] = b[0] - g.origin_x;
    xs[1] = b[3] - g.origin_x;
    ys[0] = b[1] - g.origin_y;
    ys[1] = b[4] - g.origin_y;
    zs[0] = b[2];
    zs[1] = b[5];
  } else {
    // The work's box relative to its origin: the grid spans (NX - 1) and
    // (NY - 1) pitches, from the bottom to the top of the work.
    xs[0] = 0.0;
    xs[1] = (g.nx - 1) * g.pitch;
    ys[0] = 0.0;
    ys[1] = (g.ny - 1) * g.pitch;
    zs[0] = g.bottom_z;
    zs[1] = g.top_z;
  }
  ViewState unit = v;
  unit.scale = 1.0;
  int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  for (double x : xs) {
    for (double y : ys) {
      for (double z : zs) {
        int32_t sx, sy;
        project_point_int(unit, x, y, z, sx, sy);
        min_x = std::min(min_x, sx);
        max_x = std::max(max_x, sx);
        min_y = std::min(min_y, sy);
        max_y = std::max(max_y, sy);
      }
    }
  }
  // 64-bit: the extents of clamped corners may exceed int32.
  int64_t dx = static_cast<int64_t>(max_x) - min_x;
  int64_t dy = static_cast<int64_t>(max_y) - min_y;
  if (dx <= 0) dx = 1;
  if (dy <= 0) dy = 1;
  v.scale = std::min(0.9 * v.view_width / static_cast<double>(dx), 0.9 * v.view_height / static_cast<double>(dy));
  compute_display_step(1);
}

void set_rotation_centre_grid_point(int32_t ix, int32_t iy) {
  if (batch_mode() || !grid_exists()) return;
  const WorkGrid& g = work_grid;
  ix = std::clamp(ix, 0, g.nx - 1);
  iy = std::clamp(iy, 0, g.ny - 1);
  const int64_t index = point_index(g, ix, iy);
  if (index >= static_cast<int64_t>(g.current_heights.size())) return;
  view_state.rotation_centre = Vec3{ix * g.pitch, iy * g.pitch, g.current_heights[index]};
}

void set_rotation_centre_work_centre() {
  if (batch_mode()) return;
  const WorkGrid& g = work_grid;
  if (ini_settings.target_area != 0) {
    const auto& b = ini_settings.target_area_box;
    view_state.rotation_centre = Vec3{(b[0] + b[3]) / 2 - g.origin_x, (b[1] + b[4]) / 2 - g.origin_y, (b[2] + b[5]) / 2};
  } else {
    // NX, not NX - 1: the centre lies half a pitch beyond the middle of the
    // grid span, deliberately.
    view_state.rotation_centre = Vec3{g.nx * g.pitch / 2, g.ny * g.pitch / 2, (g.bottom_z + g.top_z) / 2};
  }
}

void set_rotation_centre_saved_point() {
  if (batch_mode()) return;
  view_state.rotation_centre = view_state.saved_model_point;
}

void update_view_and_rotation_centre(int32_t cursor_x, int32_t cursor_y, int32_t ctrl_held) {
  if (batch_mode()) return;
  if (work_grid.work_state < kWorkDefined) {
    update_view_rotation();
    return;
  }
  view_state.view_changed = 1;
  if (ctrl_held != 0) {
    update_view_rotation();
    set_rotation_centre_work_centre();
    fit_view_scale_to_window();
    return;
  }
  // The cell is found with the projection before the rotation, so that the
  // point under the cursor becomes the new centre.
  int32_t column = 0, row = 0;
  const int32_t found = get_cell_under_cursor(cursor_x, cursor_y, column, row);
  update_view_rotation();
  if (found == 1) set_rotation_centre_grid_point(column, row);
}

void set_eye_distance_from_work() {
  const ViewState& v = view_state;
  const WorkGrid& g = work_grid;
  view_state.eye_distance =
      std::max({20.0 * v.rotation_centre.x, 20.0 * v.rotation_centre.y, 300.0, 10.0 * (g.top_z - g.bottom_z)});
}
