// Shared set-up of the view tests: every global the view reads returned to
// its defaults, a small work grid with an uneven surface, a view with given
// angles, and the independent oracle of the projection.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/ui.h"
#include "view/projection.h"
#include "view/state.h"

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
  static void reset_all() {
    reset_cutting_state();
    reset_ini_settings();
    reset_command_line_options();
    reset_view_state();
    // No window to draw into until a test lends one.
    headless_ui().window_image = nullptr;
    headless_ui().flushed.clear();
  }
};

// The surface height of grid point (i, j) of the test works: a bowl and a
// ridge between bottom and top, so neighbouring points differ.
inline float test_surface_height(int32_t i, int32_t j, double bottom, double top) {
  const double wave = 0.5 + 0.25 * std::sin(i * 0.37) + 0.2 * std::cos(j * 0.23 + i * 0.05);
  return static_cast<float>(bottom + (top - bottom) * wave);
}

// Allocates work_grid with nx by ny points at `pitch`, origin (ox, oy),
// bottom and top Z, and fills its heights: flat at top Z, or the test
// surface. Fails the test when the grid cannot be allocated.
inline void make_test_grid(int32_t nx, int32_t ny, double pitch, double bottom, double top, bool flat = false,
                           int32_t state = kWorkCut, double ox = 0.0, double oy = 0.0) {
  work_grid.nx = nx;
  work_grid.ny = ny;
  work_grid.pitch = pitch;
  work_grid.pitch_sq = pitch * pitch;
  work_grid.origin_x = ox;
  work_grid.origin_y = oy;
  work_grid.bottom_z = bottom;
  work_grid.top_z = top;
  ASSERT_EQ(alloc_work_grid(1), 1);
  work_grid.allocated = true;
  work_grid.work_state = state;
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t i = 0; i < nx; ++i) {
      work_grid.current_heights[point_index(work_grid, i, j)] =
          flat ? static_cast<float>(top) : test_surface_height(i, j, bottom, top);
    }
  }
}

// The view as a test wants it: angles applied, scale, perspective, eye
// distance, rotation centre and view rectangle.
struct TestView {
  float azimuth = 315.0f;
  float elevation = 45.0f;
  double scale = 1.0;
  int32_t perspective = 0;
  double eye_distance = 300.0;
  Vec3 centre;
  int32_t left = 0, top = 0, right = 800, bottom = 600;
};

inline void set_test_view(const TestView& t) {
  view_state.requested_azimuth = t.azimuth;
  view_state.requested_elevation = t.elevation;
  apply_view_angles(view_state);
  view_state.azimuth_class = azimuth_class_of(view_state.azimuth);
  view_state.scale = t.scale;
  view_state.perspective = t.perspective;
  view_state.eye_distance = t.eye_distance;
  view_state.rotation_centre = t.centre;
  set_view_rectangle(t.left, t.top, t.right, t.bottom);
}

// The projection written independently: the model offset is turned about Z
// by the azimuth, then tilted about the screen's x axis by the elevation,
// as one rotation matrix M = Rx(elevation) * Rz(azimuth). Its rows are the
// screen right, screen up and towards-the-eye directions in the model.
struct OracleMatrix {
  double m[3][3];
};

inline OracleMatrix oracle_matrix(double azimuth_deg, double elevation_deg) {
  const double a = azimuth_deg * std::numbers::pi / 180.0;
  const double e = elevation_deg * std::numbers::pi / 180.0;
  const double rz[3][3] = {{std::cos(a), -std::sin(a), 0.0}, {std::sin(a), std::cos(a), 0.0}, {0.0, 0.0, 1.0}};
  const double rx[3][3] = {{1.0, 0.0, 0.0}, {0.0, std::cos(e), std::sin(e)}, {0.0, -std::sin(e), std::cos(e)}};
  OracleMatrix out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += rx[r][k] * rz[k][c];
      out.m[r][c] = sum;
    }
  }
  return out;
}

// Unrounded screen position by the oracle. The perspective applies only
// off the plan view (0), the side view (90) and the four principal azimuths.
inline void oracle_project(const TestView& t, double x, double y, double z, double& sx, double& sy) {
  const OracleMatrix m = oracle_matrix(t.azimuth, t.elevation);
  const double d[3] = {x - t.centre.x, y - t.centre.y, z - t.centre.z};
  double s[3];
  for (int r = 0; r < 3; ++r) s[r] = m.m[r][0] * d[0] + m.m[r][1] * d[1] + m.m[r][2] * d[2];
  const double a = t.azimuth, e = t.elevation;
  const bool principal = a == 0.0 || a == 90.0 || a == 180.0 || a == 270.0;
  double f = t.scale;
  if (t.perspective != 0 && e != 0.0 && e != 90.0 && !principal) f = t.scale * t.eye_distance / (t.eye_distance - s[2]);
  const double cx = (t.left + (t.right - t.left) / 2) + 0.5;
  const double cy = (t.top + (t.bottom - t.top) / 2) + 0.5;
  sx = cx + s[0] * f;
  sy = cy - s[1] * f;
}

// True when `got` is the truncation of `exact`, or of a value within
// `slack` pixels of it (a position on a pixel boundary may go either way
// by rounding).
inline bool truncates_to(int64_t got, double exact, double slack = 1e-6) {
  return got == static_cast<int64_t>(std::trunc(exact)) || got == static_cast<int64_t>(std::trunc(exact - slack)) ||
         got == static_cast<int64_t>(std::trunc(exact + slack));
}
