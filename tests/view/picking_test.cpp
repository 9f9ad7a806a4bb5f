// Picking and measuring: the cell lookup against a brute-force walk of
// every cell of the grid in near-to-far order, exact picks in the plan
// view, a ridge hiding what lies behind it, the measurements of a pick
// (coordinates from the program origin, NC line, deltas, radii) against
// values worked out by hand or by independent formulas, the traced list
// with its limit, the watch and difference modes, the degenerate inputs,
// and the NC line of a tag read through a stream of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "drawing_fixture.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "view/picking.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;

class PickingTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    modal_state = ModalState{};
  }
  void TearDown() override {
    modal_state = ModalState{};
    DrawingTest::TearDown();
  }
};

// The lookup written out over the whole grid: cells from the near row
// back, in each row from the near column back; a cell is hit when its
// corners' screen box holds the point and reaches into the view as the
// view wants; the nearest corner wins, ties in the order (0, 0), (1, 0),
// (0, 1), (1, 1).
bool brute_force_pick(int32_t sx, int32_t sy, int32_t& column, int32_t& row) {
  const WorkGrid& g = work_grid;
  const ViewState& v = view_state;
  const int32_t k = display_step.step;
  if (!(v.view_left < sx && sx < v.view_right && v.view_top < sy && sy < v.view_bottom)) return false;
  auto grid = [&](int32_t cell, int32_t n) { return std::min(cell * k, n - 1); };
  const int32_t cells_x = (g.nx - 2) / k + 1, cells_y = (g.ny - 2) / k + 1;  // cells of the displayed grid
  const bool near_last_row = v.azimuth >= 90 && v.azimuth <= 270;
  const bool near_last_column = v.azimuth > 180;
  for (int32_t rr = 0; rr < cells_y; ++rr) {
    const int32_t r = near_last_row ? cells_y - 1 - rr : rr;
    for (int32_t cc = 0; cc < cells_x; ++cc) {
      const int32_t c = near_last_column ? cells_x - 1 - cc : cc;
      const int32_t xs[2] = {grid(c, g.nx), grid(c + 1, g.nx)};
      const int32_t ys[2] = {grid(r, g.ny), grid(r + 1, g.ny)};
      int32_t px[4], py[4];
      for (int i = 0; i < 4; ++i) {
        const int64_t idx = point_index(g, xs[i & 1], ys[i >> 1]);
        px[i] = g.screen_x[idx];
        py[i] = g.screen_y[idx];
      }
      const int32_t x0 = *std::min_element(px, px + 4), x1 = *std::max_element(px, px + 4);
      const int32_t y0 = *std::min_element(py, py + 4), y1 = *std::max_element(py, py + 4);
      if (sx < x0 || sx > x1 || sy < y0 || sy > y1) continue;
      if (x1 < v.view_left || x1 > v.view_right || y1 < v.view_top || y0 > v.view_bottom) continue;
      int best = 0;
      for (int i = 1; i < 4; ++i) {
        if (std::abs(px[i] - sx) + std::abs(py[i] - sy) < std::abs(px[best] - sx) + std::abs(py[best] - sy)) best = i;
      }
      column = xs[best & 1];
      row = ys[best >> 1];
      return true;
    }
  }
  return false;
}

struct ViewCase {
  float azimuth, elevation;
  int32_t step;  // 0: full detail
  double scale;
  int32_t perspective;
};

TEST_F(PickingTest, lookup_matches_the_brute_force_walk_of_every_cell) {
  const ViewCase cases[] = {
      {315, 45, 0, 9, 0}, {45, 30, 0, 9, 0},  {135, 60, 3, 9, 0}, {225, 45, 2, 9, 1}, {60, 50, 0, 9, 0},
      {0, 0, 0, 9, 0},    {90, 90, 0, 9, 0},  {300, 20, 0, 9, 1}, {315, 45, 0, 30, 0},  // zoomed: part outside
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azimuth << "/" << c.elevation << " k" << c.step << " s" << c.scale);
    reset_all();
    make_test_grid(41, 31, 1.0, -20.0, 0.0);
    stamp_disc(20, 15, 6, -12.0f, 0);
    TestView t;
    t.azimuth = c.azimuth, t.elevation = c.elevation, t.scale = c.scale, t.perspective = c.perspective;
    t.centre = Vec3{20, 15, -10};
    prepare_drawing(t, c.step);
    uint32_t seed = 12345;
    int hits = 0;
    for (int n = 0; n < 700; ++n) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t sx = static_cast<int32_t>((seed >> 8) % 820) - 10;
      seed = seed * 1664525u + 1013904223u;
      const int32_t sy = static_cast<int32_t>((seed >> 8) % 620) - 10;
      int32_t col = 0, row = 0, want_col = -1, want_row = 0;
      const int32_t found = find_cell_at_screen_point(sx, sy, col, row);
      const bool want = brute_force_pick(sx, sy, want_col, want_row);
      ASSERT_EQ(found, want ? 1 : 0) << sx << "," << sy;
      if (!want) {
        EXPECT_EQ(col, -1);
        EXPECT_EQ(row, 0);
        continue;
      }
      ++hits;
      ASSERT_EQ(col, want_col) << sx << "," << sy;
      ASSERT_EQ(row, want_row) << sx << "," << sy;
    }
    EXPECT_GT(hits, 40);  // the work covers part of the view
  }
}

TEST_F(PickingTest, in_the_plan_view_every_grid_point_picks_itself) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true);
  TestView t;
  t.azimuth = 0, t.elevation = 0, t.scale = 8.0;
  t.centre = Vec3{20, 15, -10};
  prepare_drawing(t, 0);
  for (int32_t j = 0; j < 31; ++j) {
    for (int32_t i = 0; i < 41; ++i) {
      int32_t sx, sy;
      project_point_int(view_state, i, j, 0.0, sx, sy);
      int32_t col = -1, row = -1;
      ASSERT_EQ(find_cell_at_screen_point(sx, sy, col, row), 1) << i << "," << j;
      EXPECT_EQ(col, i);
      EXPECT_EQ(row, j);
      // Three pixels off (a cell is 8 wide) still picks the same point.
      if (i == 40 || j == 30) continue;  // that would be off the work
      ASSERT_EQ(find_cell_at_screen_point(sx + 3, sy - 3, col, row), 1);
      EXPECT_EQ(col, i);
      EXPECT_EQ(row, j);
    }
  }
}

TEST_F(PickingTest, a_ridge_in_front_hides_the_points_behind_it) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true);
  for (int32_t j = 0; j < 31; ++j)
    for (int32_t i = 0; i < 41; ++i) work_grid.current_heights[point_index(work_grid, i, j)] = j == 3 ? 0.0f : -15.0f;
  TestView t;  // azimuth 315: row 0 is the near row
  t.scale = 9.0;
  t.centre = Vec3{20, 15, -10};
  prepare_drawing(t, 0);
  for (int32_t behind = 5; behind <= 12; ++behind) {
    const int64_t k = point_index(work_grid, 20, behind);
    int32_t col = -1, row = -1;
    ASSERT_EQ(find_cell_at_screen_point(work_grid.screen_x[k], work_grid.screen_y[k], col, row), 1);
    EXPECT_LE(row, 4) << "behind row " << behind;  // a point of the ridge or its faces
  }
}

TEST_F(PickingTest, degenerate_lookups_find_no_cell) {
  // No work.
  int32_t col = 5, row = 5;
  set_view_rectangle(0, 0, 800, 600);
  EXPECT_EQ(find_cell_at_screen_point(400, 300, col, row), 0);
  EXPECT_EQ(col, -1);
  EXPECT_EQ(row, 0);
  make_test_grid(41, 31, 1.0, -20.0, 0.0);
  TestView t;
  t.scale = 9.0;
  t.centre = Vec3{20, 15, -10};
  prepare_drawing(t, 0);
  int32_t sx = work_grid.screen_x[point_index(work_grid, 20, 15)];
  int32_t sy = work_grid.screen_y[point_index(work_grid, 20, 15)];
  EXPECT_EQ(find_cell_at_screen_point(sx, sy, col, row), 1);
  // Off the work, on the view's edges and outside the view.
  EXPECT_EQ(find_cell_at_screen_point(5, 5, col, row), 0);
  EXPECT_EQ(find_cell_at_screen_point(0, sy, col, row), 0);
  EXPECT_EQ(find_cell_at_screen_point(sx, 600, col, row), 0);
  EXPECT_EQ(find_cell_at_screen_point(-40000, 70000, col, row), 0);
  // A view of no size.
  set_view_rectangle(0, 0, 0, 0);
  EXPECT_EQ(find_cell_at_screen_point(0, 0, col, row), 0);
  EXPECT_EQ(get_cell_under_cursor(0, 0, col, row), 0);
  // The pending reset: no cell once, then the lookup works again.
  set_view_rectangle(0, 0, 800, 600);
  measured_data.pending_reset = 1;
  EXPECT_EQ(get_cell_under_cursor(sx, sy, col, row), 0);
  EXPECT_EQ(measured_data.cursor_column, -1);
  EXPECT_EQ(measured_data.pending_reset, 0);
  EXPECT_EQ(get_cell_under_cursor(sx, sy, col, row), 1);
  EXPECT_EQ(measured_data.cursor_column, col);
  EXPECT_EQ(measured_data.cursor_x, sx);
}

TEST_F(PickingTest, cursor_lookup_keeps_the_model_point_under_the_cursor) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0);
  TestView t;
  t.scale = 9.0;
  t.centre = Vec3{20, 15, -10};
  prepare_drawing(t, 0);
  int32_t col, row;
  get_cell_under_cursor(250, 180, col, row);
  get_cell_under_cursor(420, 310, col, row);
  EXPECT_EQ(measured_data.previous_cursor_x, 250);
  EXPECT_EQ(measured_data.previous_cursor_y, 180);
  // The saved point lies on the plane through the centre parallel to the
  // screen and projects back under the cursor.
  const Vec3 p = view_state.saved_model_point;
  const Vec3 c = view_state.rotation_centre;
  const Vec3 e = view_state.eye;
  EXPECT_NEAR((p.x - c.x) * e.x + (p.y - c.y) * e.y + (p.z - c.z) * e.z, 0.0, 1e-9);
  double sx, sy;
  project_point_real(view_state, p.x, p.y, p.z, sx, sy);
  EXPECT_NEAR(sx, 420.5, 1e-9);  // the unprojection takes the centre without the half pixel
  EXPECT_NEAR(sy, 310.5, 1e-9);
}

// ---------------------------------------------------------------------------
// Measurements.

TEST_F(PickingTest, three_point_radius_matches_the_circumradius) {
  auto circumradius = [](const double* a, const double* b, const double* c) {
    const double ab = std::sqrt(std::pow(b[0] - a[0], 2) + std::pow(b[1] - a[1], 2) + std::pow(b[2] - a[2], 2));
    const double bc = std::sqrt(std::pow(c[0] - b[0], 2) + std::pow(c[1] - b[1], 2) + std::pow(c[2] - b[2], 2));
    const double ca = std::sqrt(std::pow(a[0] - c[0], 2) + std::pow(a[1] - c[1], 2) + std::pow(a[2] - c[2], 2));
    const double s = (ab + bc + ca) / 2;
    return ab * bc * ca / (4 * std::sqrt(s * (s - ab) * (s - bc) * (s - ca)));
  };
  struct Case {
    double p[3][3];
  };
  const Case cases[] = {
      {{{10, 10, 0}, {13, 14, 0}, {18, 10, 0}}},      // in a plane of constant Z
      {{{5, 0, 0}, {5, 3, 4}, {5, -2, 7}}},            // constant X: the YZ plane
      {{{0, 2, 0}, {6, 2, 1}, {2, 2, -5}}},            // constant Y: the ZX plane
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},             // oblique
      {{{-20, 3.5, 7}, {4, -8, 2.25}, {11, 30, -6}}},  // large and oblique
  };
  for (const Case& c : cases) {
    const float p1[3] = {static_cast<float>(c.p[0][0]), static_cast<float>(c.p[0][1]), static_cast<float>(c.p[0][2])};
    const float p2[3] = {static_cast<float>(c.p[1][0]), static_cast<float>(c.p[1][1]), static_cast<float>(c.p[1][2])};
    const double want = circumradius(c.p[0], c.p[1], c.p[2]);
    EXPECT_NEAR(compute_circle_radius_3_points(p1, p2, c.p[2]), want, want * 1e-6);
  }
  const float a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
  const double on_line[3] = {2, 4, 6}, same[3] = {1, 2, 3};
  EXPECT_EQ(compute_circle_radius_3_points(a, b, on_line), kCollinearRadius);
  EXPECT_EQ(compute_circle_radius_3_points(a, b, same), kCollinearRadius);
}

TEST_F(PickingTest, curvature_radius_follows_the_surface_along_each_axis) {
  make_test_grid(41, 31, 0.5, -60.0, 0.0, true);
  const double r = 40.0;
  // A bowl along X (hollow: positive), a bump along Y (negative).
  for (int32_t j = 0; j < 31; ++j) {
    for (int32_t i = 0; i < 41; ++i) {
      const double x = (i - 20) * 0.5, y = (j - 15) * 0.5;
      work_grid.current_heights[point_index(work_grid, i, j)] =
          static_cast<float>(-(std::sqrt(r * r - x * x) - r) + (std::sqrt(r * r - y * y) - r));
    }
  }
  EXPECT_NEAR(curvature_radius_x(20, 15), r, 0.35);
  EXPECT_GT(curvature_radius_x(20, 15), 0);
  EXPECT_NEAR(curvature_radius_y(20, 15), -r, 0.35);
  // Steps of 0.1 mm.
  const double rx = curvature_radius_x(20, 15);
  EXPECT_NEAR(rx * 10, std::round(rx * 10), 1e-9);
  // The edge columns and rows measure around their inner neighbour.
  EXPECT_EQ(curvature_radius_x(0, 15), curvature_radius_x(1, 15));
  EXPECT_EQ(curvature_radius_x(40, 15), curvature_radius_x(39, 15));
  EXPECT_EQ(curvature_radius_y(20, 0), curvature_radius_y(20, 1));
  EXPECT_EQ(curvature_radius_y(20, 30), curvature_radius_y(20, 29));

  // A flat row and an even slope are straight.
  make_test_grid(41, 31, 0.5, -60.0, 0.0, true);
  EXPECT_EQ(curvature_radius_x(7, 7), kStraightRadius);
  for (int32_t i = 0; i < 41; ++i) work_grid.current_heights[point_index(work_grid, i, 4)] = -0.25f * i;
  EXPECT_EQ(curvature_radius_x(10, 4), kStraightRadius);

  // Hand-worked: pitch 1, neighbours 1 above and 1 above the centre:
  // zc = (1 + 1 + 2) / 4 = 1, xc = (2 - 1 - 1) / 2 = 0, R = 1.
  make_test_grid(3, 3, 1.0, -10.0, 0.0, true);
  work_grid.current_heights[point_index(work_grid, 0, 1)] = 1.0f;
  work_grid.current_heights[point_index(work_grid, 1, 1)] = 0.0f;
  work_grid.current_heights[point_index(work_grid, 2, 1)] = 1.0f;
  EXPECT_DOUBLE_EQ(curvature_radius_x(1, 1), 1.0);

  // Two points along an axis have no inner point: straight, nothing read
  // beside the grid.
  make_test_grid(2, 5, 1.0, -10.0, 0.0);
  EXPECT_EQ(curvature_radius_x(0, 2), kStraightRadius);
  EXPECT_EQ(curvature_radius_x(1, 2), kStraightRadius);
  EXPECT_NE(curvature_radius_y(1, 2), 0.0);
}

// A plan view of a flat work under a program origin, its line tags set.
class PickWorkTest : public PickingTest {
 protected:
  void SetUp() override {
    PickingTest::SetUp();
    make_test_grid(41, 31, 1.0, -20.0, -2.0, true, kWorkCut, 50.0, 60.0);
    alloc_traced_points();  // as start-up makes them
    for (int64_t k = 0; k < work_grid.point_count; ++k) work_grid.line_tags[k] = static_cast<int32_t>(100 + k);
    TestView t;
    t.azimuth = 0, t.elevation = 0, t.scale = 8.0;
    t.centre = Vec3{20, 15, -10};
    prepare_drawing(t, 0);
    modal_state.program_origin = Vec3{10.0, 20.0, -5.0};
    resize_surface(window, 800, 600, 0xFFFFFF);
    test_window = &window;
    headless_ui().window_image = test_window;
  }
  void TearDown() override {
    test_window = nullptr;
    headless_ui().window_image = nullptr;
    PickingTest::TearDown();
  }
  // Picks grid point (i, j) at its screen position.
  int32_t pick(int32_t mode, int32_t i, int32_t j) {
    const int64_t k = point_index(work_grid, i, j);
    return pick_work_point(mode, work_grid.screen_x[k], work_grid.screen_y[k], 1);
  }
  static Surface* test_window;
  Surface window;
};
Surface* PickWorkTest::test_window = nullptr;

TEST_F(PickWorkTest, a_pick_measures_the_point_from_the_program_origin_with_its_nc_line) {
  work_grid.current_heights[point_index(work_grid, 7, 4)] = -3.5f;
  project_grid_to_screen();
  ASSERT_EQ(pick(kPickMeasure, 7, 4), kPickRecorded);
  const MeasuredData& m = measured_data;
  EXPECT_EQ(m.picked_column, 7);
  EXPECT_EQ(m.picked_row, 4);
  EXPECT_EQ(m.nc_line, 100 + 4 * 41 + 7);
  EXPECT_DOUBLE_EQ(m.point.x, 7 + 50 - 10);
  EXPECT_DOUBLE_EQ(m.point.y, 4 + 60 - 20);
  EXPECT_DOUBLE_EQ(m.point.z, -3.5 + 5);
  EXPECT_EQ(traced_points.count, 1);
  EXPECT_EQ(traced_points.points[0].joined, 1);
  EXPECT_EQ(m.distance, 0.0);
  EXPECT_EQ(m.radius_3, 0.0);
  // The red cross at the point, into the window.
  const int64_t k = point_index(work_grid, 7, 4);
  const int32_t x = work_grid.screen_x[k], y = work_grid.screen_y[k];
  EXPECT_EQ(surface_pixel(window, x - 2, y), kRed);
  EXPECT_EQ(surface_pixel(window, x + 1, y), kRed);
  EXPECT_EQ(surface_pixel(window, x, y - 2), kRed);
  EXPECT_NE(surface_pixel(window, x + 2, y), kRed);

  // Without line tags the line is 0.
  work_grid.line_tags = {};
  ASSERT_EQ(pick(kPickMeasure, 9, 9), kPickRecorded);
  EXPECT_EQ(m.nc_line, 0);
}

TEST_F(PickWorkTest, measuring_picks_list_points_with_deltas_and_the_three_point_radius) {
  ASSERT_EQ(pick(kPickMeasure, 10, 10), kPickRecorded);
  ASSERT_EQ(pick(kPickMeasure, 13, 14), kPickRecorded);
  EXPECT_DOUBLE_EQ(measured_data.dx, 3.0);
  EXPECT_DOUBLE_EQ(measured_data.dy, 4.0);
  EXPECT_DOUBLE_EQ(measured_data.dz, 0.0);
  EXPECT_DOUBLE_EQ(measured_data.distance, 5.0);
  EXPECT_EQ(measured_data.radius_3, 0.0);  // only one earlier pick
  ASSERT_EQ(pick(kPickMeasure, 18, 10), kPickRecorded);
  // Sides 5, sqrt(41) and 8 around an area of 16: R = abc / 4A.
  EXPECT_NEAR(measured_data.radius_3, 5 * std::sqrt(41.0) * 8 / 64, 1e-9);
  EXPECT_EQ(measured_data.radius_x, kStraightRadius);  // flat
  EXPECT_EQ(traced_points.count, 3);
  // Hovering over the last point again changes nothing.
  const MeasuredData before = measured_data;
  EXPECT_EQ(pick(kPickMeasure, 18, 10), kPickUnchanged);
  EXPECT_EQ(traced_points.count, 3);
  EXPECT_EQ(measured_data.distance, before.distance);
  // Three points in a line: the radius of a straight line.
  ASSERT_EQ(pick(kPickMeasure, 20, 10), kPickRecorded);
  ASSERT_EQ(pick(kPickMeasure, 22, 10), kPickRecorded);
  EXPECT_EQ(measured_data.radius_3, kCollinearRadius);
}

TEST_F(PickWorkTest, the_pick_after_a_full_list_empties_it_instead) {
  ASSERT_EQ(pick(kPickMeasure, 1, 1), kPickRecorded);
  traced_points.count = kMaxTracedPoints - 1;
  ASSERT_EQ(pick(kPickMeasure, 2, 1), kPickRecorded);
  EXPECT_EQ(traced_points.count, kMaxTracedPoints);
  EXPECT_EQ(pick(kPickMeasure, 3, 1), kPickListCleared);
  EXPECT_EQ(traced_points.count, 0);
  EXPECT_EQ(measured_data.picked_column, -1);
  EXPECT_EQ(measured_data.picked_row, -1);
  EXPECT_EQ(pick(kPickMeasure, 4, 1), kPickRecorded);
  EXPECT_EQ(traced_points.count, 1);
}

TEST_F(PickWorkTest, watch_picks_set_the_watched_point_and_list_nothing) {
  work_grid.current_heights[point_index(work_grid, 6, 8)] = -4.0f;
  project_grid_to_screen();
  ASSERT_EQ(pick(kPickWatchHeight, 6, 8), kPickRecorded);
  EXPECT_EQ(measured_data.watched_index, 6 + 41 * 8);
  EXPECT_EQ(measured_data.watched_height, -4.0f);
  EXPECT_EQ(traced_points.count, 0);
  // Off the work: no cell, no watched point.
  EXPECT_EQ(pick_work_point(kPickWatchAny, 790, 590, 1), kPickNoCell);
  EXPECT_EQ(measured_data.watched_index, kNoWatchedPoint);
  EXPECT_EQ(measured_data.nc_line, kNoPickedLine);
}

BasisDifference fake_difference;
int shown_results = 0;

TEST_F(PickWorkTest, difference_picks_draw_the_differences_and_keep_the_count) {
  create_gdi_resources();
  fake_difference = BasisDifference{};
  fake_difference.difference[0] = 0.5;
  fake_difference.model_point[0] = Vec3{12.0, 9.0, -2.0};  // 2 mm to the right, 1 mm down in the plan view
  // A Basis Model of the grid's size (its heights are not read here).
  static std::vector<float> model;
  model.assign(static_cast<std::size_t>(work_grid.point_count), 0.0f);
  drawing_hooks.basis_model_heights = [] { return static_cast<const float*>(model.data()); };
  picking_hooks.measure_basis_difference = [](int32_t, int32_t, BasisDifference& out) { out = fake_difference; };
  picking_hooks.show_basis_difference = [](const BasisDifference&) { ++shown_results; };
  shown_results = 0;
  ASSERT_EQ(pick(kPickDifference, 10, 10), kPickRecorded);
  EXPECT_EQ(shown_results, 1);
  EXPECT_EQ(traced_points.count, 0);  // written at the count, not counted
  EXPECT_EQ(traced_points.points[0].x, static_cast<float>(measured_data.point.x));
  const int64_t k = point_index(work_grid, 10, 10);
  const int32_t x = work_grid.screen_x[k], y = work_grid.screen_y[k];
  int32_t mx, my;
  project_point_int(view_state, 12.0, 9.0, -2.0, mx, my);
  // The line in the PLUS pen towards the model point.
  const uint32_t plus = gdi_resources.plus_pen.color;
  EXPECT_EQ(surface_pixel(window, (x + mx) / 2, (y + my) / 2), plus);
}

TEST_F(PickWorkTest, picks_without_a_work_or_a_cell_measure_nothing) {
  EXPECT_EQ(pick_work_point(kPickMeasure, 5, 5, 1), kPickNoCell);
  EXPECT_EQ(measured_data.nc_line, kNoPickedLine);
  EXPECT_EQ(traced_points.count, 0);
  work_grid.work_state = kWorkNone;
  EXPECT_EQ(pick(kPickMeasure, 3, 3), kPickNoWork);
  EXPECT_EQ(traced_points.count, 0);
}

// ---------------------------------------------------------------------------
// The NC line of a tag.

TEST(read_nc_line_of_tag, reads_the_line_of_the_tag_with_its_position) {
  TempDir dir;
  const std::string text = "%\r\nO1000\r\nG00 X10. Y20.\r\nG01 Z-1. F100\r\nM30";
  const std::string path = dir.write("prog.nc", text);
  struct Case {
    int32_t tag;
    int32_t result;
    const char* line;
    int64_t position;
  };
  const Case cases[] = {
      {1, kNcLineRead, "%", 0},
      {3, kNcLineRead, "G00 X10. Y20.", 10},
      {-4, kNcLineRead, "G01 Z-1. F100", 25},  // a sub-program's tag: its number
      {5, kNcLineRead, "M30", 40},             // the last line, without a line end
      {6, kNcLineBeyondEnd, "", 0},
      {0, kNcLineNoLine, "", 0},
      {kNoPickedLine, kNcLineNoLine, "", 0},
      {INT32_MIN, kNcLineNoLine, "", 0},
      {INT32_MAX, kNcLineBeyondEnd, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    NcLineText out;
    out.text = "unchanged";
    EXPECT_EQ(read_nc_line_of_tag(path, c.tag, out), c.result) << nc_line_read_result_name(c.result);
    if (c.result != kNcLineRead) {
      EXPECT_EQ(out.text, "unchanged");
      continue;
    }
    EXPECT_EQ(out.text, c.line);
    EXPECT_EQ(out.char_position, c.position);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(c.position), out.text.size()), out.text);
  }
  NcLineText out;
  EXPECT_EQ(read_nc_line_of_tag(dir.file("missing.nc"), 1, out), kNcLineNotOpened);
  // A file ending in its line end has no empty line after it.
  const std::string ended = dir.write("ended.nc", "A\nB\n");
  EXPECT_EQ(read_nc_line_of_tag(ended, 2, out), kNcLineRead);
  EXPECT_EQ(out.text, "B");
  EXPECT_EQ(read_nc_line_of_tag(ended, 3, out), kNcLineBeyondEnd);
}

TEST(read_nc_line_of_tag, long_lines_are_kept_short_and_counted_whole) {
  TempDir dir;
  const std::string long_line(20000, 'X');
  const std::string path = dir.write("long.nc", long_line + "\r\n" + "G01 X1.\n");
  NcLineText out;
  ASSERT_EQ(read_nc_line_of_tag(path, 1, out), kNcLineRead);
  EXPECT_EQ(out.text, long_line.substr(0, kMaxPickedLineBytes));
  ASSERT_EQ(read_nc_line_of_tag(path, 2, out), kNcLineRead);
  EXPECT_EQ(out.text, "G01 X1.");
  EXPECT_EQ(out.char_position, 20002);
}

TEST(read_nc_line_of_tag, the_runs_reader_is_left_where_it_was) {
  TempDir dir;
  const std::string path = dir.write("run.nc", "N1\nN2\nN3\nN4\nN5\n");
  std::FILE* run_stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(run_stream, nullptr);
  char line[8];
  ASSERT_NE(std::fgets(line, sizeof line, run_stream), nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, run_stream), nullptr);
  nc_reader.main_stream = run_stream;
  const long where = std::ftell(run_stream);
  NcLineText out;
  ASSERT_EQ(read_nc_line_of_tag(path, 5, out), kNcLineRead);
  EXPECT_EQ(out.text, "N5");
  EXPECT_EQ(nc_reader.main_stream, run_stream);
  EXPECT_EQ(std::ftell(run_stream), where);
  ASSERT_NE(std::fgets(line, sizeof line, run_stream), nullptr);
  EXPECT_STREQ(line, "N3\n");  // the run reads on from its own place
  nc_reader.main_stream = nullptr;
  std::fclose(run_stream);
}

}  // namespace
