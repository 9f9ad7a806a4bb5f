// Point projection and unprojection, the full projection of the grid into
// its screen planes and the re-projection of single points.
//
// Invariants:
//  - The point functions read only their ViewState argument; they are the
//    ones the stamp workers call concurrently.
//  - Every screen value is narrowed by screen_short_from_real or
//    screen_int_from_real, so no float-to-integer conversion is ever out of
//    range.
//  - Grid indices are 64-bit (point_index); the grid pass never reads past
//    the displayed points of the current nx and ny.
#include "view/projection.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "core/state.h"
#include "cutting/state.h"

namespace {

// Screen position from the in-plane terms u (along screen x) and v (across
// it, in the model's XY plane) and the height difference dz.
inline void screen_position(const ViewState& view, double u, double v, double dz, double& screen_x,
                            double& screen_y) {
  double f = view.scale;
  double h;
  if (view.elevation == 0.0) {
    h = v;
  } else if (view.elevation == 90.0) {
    h = dz;
  } else {
    const double sin_e = -view.sin_neg_elevation;
    h = v * view.cos_elevation + dz * sin_e;
    // The perspective applies to oblique views only: never along the four
    // principal azimuths (nor in the plan and side views above).
    const double a = view.azimuth;
    if (view.perspective != 0 && a != 0.0 && a != 90.0 && a != 180.0 && a != 270.0) {
      const double depth = dz * view.cos_elevation - v * sin_e;
      f = view.scale * view.eye_distance / (view.eye_distance - depth);
    }
  }
  screen_x = view.screen_centre_x + u * f;
  screen_y = view.screen_centre_y - h * f;
}

bool batch_mode() { return command_line_options.batch != 0; }

}  // namespace

int16_t screen_short_from_real(double value) {
  if (value >= 32767.0) return 32767;
  if (!(value > -32768.0)) return -32768;  // also NaN
  return static_cast<int16_t>(static_cast<int32_t>(value));
}

int32_t screen_int_from_real(double value) {
  if (value >= 2147483647.0) return INT32_MAX;
  if (!(value > -2147483648.0)) return INT32_MIN;  // also NaN
  return static_cast<int32_t>(value);
}

void project_point_real(const ViewState& view, double x, double y, double z, double& screen_x, double& screen_y) {
  const double dx = x - view.rotation_centre.x;
  const double dy = y - view.rotation_centre.y;
  const double dz = z - view.rotation_centre.z;
  const double u = dx * view.cos_azimuth - dy * view.sin_azimuth;
  const double v = dy * view.cos_azimuth + dx * view.sin_azimuth;
  screen_position(view, u, v, dz, screen_x, screen_y);
}

int32_t project_point_short(const ViewState& view, double x, double y, double z, int16_t& sx, int16_t& sy) {
  double rx, ry;
  project_point_real(view, x, y, z, rx, ry);
  const int32_t iy = screen_int_from_real(ry);
  sx = screen_short_from_real(rx);
  sy = screen_short_from_int(iy);
  return iy;
}

int32_t project_point_short(double x, double y, double z, int16_t& sx, int16_t& sy) {
  return project_point_short(view_state, x, y, z, sx, sy);
}

void project_points_at_height(const ViewState& view, double base_x, double base_y, const double* offset_x,
                              const double* offset_y, double z, int32_t count, int16_t* sx, int16_t* sy) {
  // The operations of project_point_real and screen_position in their
  // order, so that each value rounds as it does there; only the terms that
  // are the same for every point are taken out of the loop.
  const double dz = z - view.rotation_centre.z;
  const double ca = view.cos_azimuth, sa = view.sin_azimuth;
  const double rx = view.rotation_centre.x, ry = view.rotation_centre.y;
  const double cx = view.screen_centre_x, cy = view.screen_centre_y;
  auto store = [&](int32_t k, double screen_x, double screen_y) {
    sx[k] = screen_short_from_real(screen_x);
    sy[k] = screen_short_from_int(screen_int_from_real(screen_y));
  };
  auto in_plane = [&](int32_t k, double& u, double& v) {
    const double dx = (base_x + offset_x[k]) - rx;
    const double dy = (base_y + offset_y[k]) - ry;
    u = dx * ca - dy * sa;
    v = dy * ca + dx * sa;
  };
  const double f = view.scale;
  if (view.elevation == 0.0 || view.elevation == 90.0) {
    const bool plan = view.elevation == 0.0;
    for (int32_t k = 0; k < count; ++k) {
      double u, v;
      in_plane(k, u, v);
      store(k, cx + u * f, cy - (plan ? v : dz) * f);
    }
    return;
  }
  const double sin_e = -view.sin_neg_elevation;
  const double ce = view.cos_elevation;
  const double dz_sin = dz * sin_e, dz_cos = dz * ce;
  const double a = view.azimuth;
  if (view.perspective != 0 && a != 0.0 && a != 90.0 && a != 180.0 && a != 270.0) {
    const double scaled_eye = view.scale * view.eye_distance;
    for (int32_t k = 0; k < count; ++k) {
      double u, v;
      in_plane(k, u, v);
      const double h = v * ce + dz_sin;
      const double depth = dz_cos - v * sin_e;
      const double g = scaled_eye / (view.eye_distance - depth);
      store(k, cx + u * g, cy - h * g);
    }
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    double u, v;
    in_plane(k, u, v);
    store(k, cx + u * f, cy - (v * ce + dz_sin) * f);
  }
}

int32_t project_point_int(const ViewState& view, double x, double y, double z, int32_t& sx, int32_t& sy) {
  double rx, ry;
  project_point_real(view, x, y, z, rx, ry);
  sx = screen_int_from_real(rx);
  sy = screen_int_from_real(ry);
  return sy;
}

int32_t project_point_int(double x, double y, double z, int32_t& sx, int32_t& sy) {
  return project_point_int(view_state, x, y, z, sx, sy);
}

void project_point_full_pass(const ViewState& view, double x, double y, double z, int32_t& sx, int32_t& sy) {
  const float dx = static_cast<float>(x - view.rotation_centre.x);
  const double dy = y - view.rotation_centre.y;
  const float dz = static_cast<float>(z - view.rotation_centre.z);
  const float u = static_cast<float>(dx * view.cos_azimuth - dy * view.sin_azimuth);
  const double v = dy * view.cos_azimuth + dx * view.sin_azimuth;
  double rx, ry;
  screen_position(view, u, v, dz, rx, ry);
  sx = screen_int_from_real(rx);
  sy = screen_int_from_real(ry);
}

void unproject_screen_point(const ViewState& view, int32_t sx, int32_t sy, Vec3& point) {
  const double u = (sx - view.view_width / 2 - view.view_left) / view.scale;
  const double r = -(sy - view.view_height / 2 - view.view_top) / view.scale;
  const double sin_e = -view.sin_neg_elevation;
  point.x = view.rotation_centre.x + u * view.cos_azimuth + r * view.cos_elevation * view.sin_azimuth;
  point.y = view.rotation_centre.y - u * view.sin_azimuth + r * view.cos_elevation * view.cos_azimuth;
  point.z = view.rotation_centre.z + r * sin_e;
}

void unproject_screen_point(int32_t sx, int32_t sy, Vec3& point) { unproject_screen_point(view_state, sx, sy, point); }

void project_grid_to_screen() {
  if (batch_mode()) return;
  WorkGrid& g = work_grid;
  DisplayStep& ds = display_step;
  ViewState& v = view_state;
  if (g.nx < 2 || g.ny < 2 || ds.step < 1) return;
  if (static_cast<int64_t>(g.current_heights.size()) < g.point_count ||
      static_cast<int64_t>(g.screen_x.size()) < g.point_count) {
    return;
  }
  const int32_t nx = g.nx;
  const int32_t ny = g.ny;
  const int32_t k = ds.step;
  const double pitch = g.pitch;

  // Only a cut work keeps the restriction: until then a zoom in may still
  // bring in points the previous pass never placed.
  if (g.work_state < kWorkCut) v.zoomed_in = 0;
  const bool restricted = v.zoomed_in != 0;
  const int32_t prev_min_column = ds.visible_min_column;
  const int32_t prev_max_column = ds.visible_max_column;
  const int32_t prev_min_row = ds.visible_min_row;
  const int32_t prev_max_row = ds.visible_max_row;

  constexpr int32_t kNoneYet = 3000000;
  int32_t min_column = kNoneYet, max_column = 0, min_row = kNoneYet, max_row = 0;
  const int32_t left = v.view_left, right = v.view_right, top = v.view_top, bottom = v.view_bottom;

  for (int32_t r = 0; r < ds.rows; ++r) {
    const int32_t iy = displayed_grid_index(r, k, ny);
    if (restricted && (iy < prev_min_row || iy > prev_max_row)) continue;
    const double y = iy * pitch;
    bool row_visible = false;
    for (int32_t c = 0; c < ds.columns; ++c) {
      const int32_t ix = displayed_grid_index(c, k, nx);
      if (restricted && (ix < prev_min_column || ix > prev_max_column)) continue;
      const int64_t index = point_index(g, ix, iy);
      const double x = ix * pitch;
      int32_t sx, sy;
      project_point_full_pass(v, x, y, g.current_heights[index], sx, sy);
      g.screen_x[index] = screen_short_from_int(sx);
      g.screen_y[index] = screen_short_from_int(sy);
      if (left < sx && sx < right && sy < bottom) {
        // A point above the view still shows when its column, down to the
        // bottom of the work, reaches into it.
        int32_t bx, by;
        project_point_full_pass(v, x, y, g.bottom_z, bx, by);
        if (by > top) {
          min_column = std::min(min_column, ix);
          max_column = std::max(max_column, ix);
          row_visible = true;
        }
      }
    }
    if (row_visible) {
      min_row = std::min(min_row, iy);
      max_row = std::max(max_row, iy);
    }
  }
  ds.visible_min_column = min_column == kNoneYet ? 0 : min_column;
  ds.visible_max_column = max_column;
  ds.visible_min_row = min_row == kNoneYet ? 0 : min_row;
  ds.visible_max_row = max_row;
  compute_visible_cell_range();

  // Walls follow the near edges over their whole length, whatever is
  // visible: the paint clips them.
  const double x_max = (nx - 1) * pitch;
  const double y_max = (ny - 1) * pitch;
  const double bottom_z = g.bottom_z;
  const int32_t near_row = std::clamp(ds.row_order.near_index, 0, ny - 1);
  const int32_t near_column = std::clamp(ds.column_order.near_index, 0, nx - 1);
  const double near_y = near_row * pitch;
  const double near_x = near_column * pitch;
  const std::size_t row_wall_points = static_cast<std::size_t>(ds.columns) + 2;
  const std::size_t column_wall_points = static_cast<std::size_t>(ds.rows) + 2;
  if (ds.near_row_wall.size() < row_wall_points) ds.near_row_wall.resize(row_wall_points);
  if (ds.near_column_wall.size() < column_wall_points) ds.near_column_wall.resize(column_wall_points);
  for (int32_t c = 0; c < ds.columns; ++c) {
    const int32_t ix = displayed_grid_index(c, k, nx);
    ScreenPoint32& p = ds.near_row_wall[c];
    project_point_int(v, ix * pitch, near_y, g.current_heights[point_index(g, ix, near_row)], p.x, p.y);
  }
  project_point_int(v, x_max, near_y, bottom_z, ds.near_row_wall[ds.columns].x, ds.near_row_wall[ds.columns].y);
  project_point_int(v, 0.0, near_y, bottom_z, ds.near_row_wall[ds.columns + 1].x,
                    ds.near_row_wall[ds.columns + 1].y);
  for (int32_t r = 0; r < ds.rows; ++r) {
    const int32_t iy = displayed_grid_index(r, k, ny);
    ScreenPoint32& p = ds.near_column_wall[r];
    project_point_int(v, near_x, iy * pitch, g.current_heights[point_index(g, near_column, iy)], p.x, p.y);
  }
  project_point_int(v, near_x, y_max, bottom_z, ds.near_column_wall[ds.rows].x, ds.near_column_wall[ds.rows].y);
  project_point_int(v, near_x, 0.0, bottom_z, ds.near_column_wall[ds.rows + 1].x,
                    ds.near_column_wall[ds.rows + 1].y);

  const double corner_x[4] = {0.0, 0.0, x_max, x_max};
  const double corner_y[4] = {0.0, y_max, 0.0, y_max};
  for (int i = 0; i < 4; ++i) {
    project_point_short(v, corner_x[i], corner_y[i], bottom_z, ds.bottom_x[i], ds.bottom_y[i]);
  }
  v.zoomed_in = 0;
  ++ds.projection_serial;
}

void project_point_on_view_state(double x, double y, double z, int16_t* sx, int16_t* sy) {
  project_point_short(view_state, x, y, z, *sx, *sy);
}

void reproject_grid_point_into(DirtyRectangle& rect, int32_t ix, int32_t iy, int64_t index, float height) {
  const WorkGrid& g = work_grid;
  assert(index >= 0 && index < static_cast<int64_t>(g.screen_x.size()));
  // A cell corner was drawn at its former place, so that place must be
  // redrawn too; a point off the displayed grid was never drawn as a
  // corner, and its new place is enough.
  const bool displayed = is_displayed_point(display_step.step, ix, iy, g.nx, g.ny) != 0;
  reproject_grid_point_by(project_point_on_view_state, g.screen_x.data(), g.screen_y.data(), index, ix * g.pitch,
                          iy * g.pitch, height, displayed, rect);
}

void reproject_grid_point(int32_t ix, int32_t iy, int64_t index, float height) {
  if (batch_mode()) return;
  reproject_grid_point_into(dirty_rectangle, ix, iy, index, height);
}
