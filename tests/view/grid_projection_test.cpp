// The projection of the whole grid against the per-point projections, the
// visible range at the view's edges, walls and bottom corners, the
// zoomed-in restriction, batch mode, and the re-projection of single points
// with the dirty rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "view_fixture.h"

namespace {

// Marks a screen coordinate that has not been written. A point that really projected to this value
// would be mistaken for an unwritten one, so views used with it must keep their points away from
// it.
constexpr int16_t kUntouched = 12345;

// Overwrites both planes for all points of the grid, displayed or not. It has to run after the
// grid is made and before the projection under test.
void fill_screen_planes(int16_t value) {
  for (int64_t i = 0; i < work_grid.point_count; ++i) {
    work_grid.screen_x[i] = value;
    work_grid.screen_y[i] = value;
  }
}

using GridProjectionTest = ViewTest;

// Checks three things for each case: points that are not displayed keep the marker, displayed ones
// equal the full-pass projection of the single point exactly, and they match the short projection
// except next to a pixel boundary.
TEST_F(GridProjectionTest, whole_grid_equals_the_projection_of_each_displayed_point) {
  struct Case {
    float azimuth, elevation;
    double scale;
    int32_t perspective;
    int32_t flag;
    float dots;
    // The cases with flag 1 follow 0.9 * dots / (scale * pitch): 22 dots at scale 8 and pitch 0.5
    // give 4.95, so step 5, and 12 dots give 2.7, so step 3.
    int32_t expected_step;
  };
  const Case cases[] = {
      {315.0f, 45.0f, 8.0, 1, 0, 3.0f, 1},  {0.0f, 0.0f, 12.0, 0, 0, 3.0f, 1},  {90.0f, 90.0f, 9.0, 1, 0, 3.0f, 1},
      {135.0f, 30.0f, 10.0, 1, 0, 3.0f, 1}, {225.0f, 89.0f, 7.0, 0, 0, 3.0f, 1}, {359.0f, 60.0f, 11.0, 1, 0, 3.0f, 1},
      {315.0f, 45.0f, 8.0, 1, 1, 22.0f, 5}, {45.0f, 30.0f, 3.0, 1, 1, 9.0f, 5},  {200.0f, 70.0f, 8.0, 0, 1, 12.0f, 3},
  };
  make_test_grid(37, 23, 0.5, -2.0, 8.0);
  int64_t short_differences = 0, compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation << " perspective "
                                    << c.perspective << " flag " << c.flag);
    TestView t;
    t.azimuth = c.azimuth;
    t.elevation = c.elevation;
    t.scale = c.scale;
    t.perspective = c.perspective;
    t.eye_distance = 300.0;
    t.centre = Vec3{9.0, 5.5, 3.0};
    t.right = 640;
    t.bottom = 480;
    set_test_view(t);
    ini_settings.optimize_dots = c.dots;
    // The step depends on the scale, so it is computed after the view is set and before the
    // projection, which uses it to choose the points.
    compute_display_step(c.flag);
    ASSERT_EQ(display_step.step, c.expected_step);
    // Refilled for each case; otherwise places written with a finer step would look as if this
    // projection had written them.
    fill_screen_planes(kUntouched);
    project_grid_to_screen();
    const int32_t k = display_step.step;
    for (int32_t j = 0; j < work_grid.ny; ++j) {
      for (int32_t i = 0; i < work_grid.nx; ++i) {
        const int64_t index = point_index(work_grid, i, j);
        const int16_t gx = work_grid.screen_x[index];
        const int16_t gy = work_grid.screen_y[index];
        // At step 5 the 37 columns shown are 0, 5, ..., 35, 36. A write to any other point would
        // mean that the projection ignores the step.
        if (!is_displayed_point(k, i, j, work_grid.nx, work_grid.ny)) {
          EXPECT_EQ(gx, kUntouched) << i << "," << j;
          EXPECT_EQ(gy, kUntouched) << i << "," << j;
          continue;
        }
        const double x = i * 0.5, y = j * 0.5, z = work_grid.current_heights[index];
        int32_t fx, fy;
        project_point_full_pass(view_state, x, y, z, fx, fy);
        // The full pass yields 32-bit integers, and the grid stores shorts, so the expected value
        // goes through the same narrowing before the exact comparison.
        EXPECT_EQ(gx, screen_short_from_int(fx)) << i << "," << j;
        EXPECT_EQ(gy, screen_short_from_int(fy)) << i << "," << j;
        // Against the exact projection: equal, or one pixel off where the
        // exact position lies within float32 rounding of a pixel boundary.
        int16_t sx, sy;
        project_point_short(x, y, z, sx, sy);
        double rx, ry;
        project_point_real(view_state, x, y, z, rx, ry);
        // A difference is accepted only if the real-valued position, give or take 0.001, truncates
        // to the stored pixel.
        if (gx != sx) {
          EXPECT_TRUE(truncates_to(gx, rx, 1e-3)) << i << "," << j << " exact " << rx;
        }
        if (gy != sy) {
          EXPECT_TRUE(truncates_to(gy, ry, 1e-3)) << i << "," << j << " exact " << ry;
        }
        // Counts x and y separately, so a point adds 0, 1 or 2 differences to its two comparisons.
        short_differences += (gx != sx) + (gy != sy);
        compared += 2;
      }
    }
  }
  // Fewer than one coordinate in a hundred may differ, written as a product to stay in integers.
  // The strict comparison also fails if nothing was compared at all.
  EXPECT_LT(short_differences * 100, compared);  // boundary cases stay rare
}

// The edges themselves do not count as visible. A column of the work is visible when some part
// between its top and its bottom lies inside the view, even if the top itself is above it.
TEST_F(GridProjectionTest, visible_range_at_the_edges_of_the_view) {
  // Side view from the front: screen x = 10 * column exactly, so columns 0
  // and 64 lie on the left and right edges; screen y depends only on z.
  struct Case {
    const char* what;
    // The view's middle row is 300, so a height z lands at 300 - 10 * (z - centre_z). For -15 the
    // top (z 10) is at 50 and the bottom (z 0) at 150, below the upper edge at 100, so it is
    // visible. For -25 the bottom is at 50 and nothing shows. For 30 the top is exactly at 500 and
    // is left out; for 29.9 it is at 499 and counts.
    double centre_z;
    bool visible;
  };
  const Case cases[] = {
      {"top inside the view", 5.0, true},
      {"top above the view, column reaching into it", -15.0, true},
      {"top and bottom above the view", -25.0, false},
      {"top on the bottom edge", 30.0, false},
      {"top one pixel above the bottom edge", 29.9, true},
  };
  make_test_grid(65, 3, 1.0, 0.0, 10.0, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestView t;
    t.azimuth = 0.0f;
    t.elevation = 90.0f;
    t.scale = 10.0;
    t.centre = Vec3{32.0, 1.0, c.centre_z};
    t.left = 0;
    t.top = 100;
    t.right = 640;
    t.bottom = 500;
    set_test_view(t);
    compute_display_step(0);
    project_grid_to_screen();
    const DisplayStep& ds = display_step;
    EXPECT_EQ(work_grid.screen_x[point_index(work_grid, 0, 0)], 0);
    EXPECT_EQ(work_grid.screen_x[point_index(work_grid, 64, 0)], 640);
    if (c.visible) {
      // Columns 0 and 64 project to x 0 and 640, exactly on the edges, so the range shrinks to 1
      // to 63.
      EXPECT_EQ(ds.visible_min_column, 1);
      EXPECT_EQ(ds.visible_max_column, 63);
      // In this side view the three rows project onto one another, so they are visible together.
      EXPECT_EQ(ds.visible_min_row, 0);
      EXPECT_EQ(ds.visible_max_row, 2);
      // Azimuth 0 paints columns and rows from the last cell down.
      EXPECT_EQ(ds.visible_first_cell_column, 63);
      // Column 1 is also the right end of cell 0, so the cell range reaches down to 0 even though
      // column 0 is not visible.
      EXPECT_EQ(ds.visible_last_cell_column, 0);
      EXPECT_EQ(ds.visible_first_cell_row, 1);
      EXPECT_EQ(ds.visible_last_cell_row, 0);
    } else {
      // An empty range is stored as zeros. The third case follows a visible one, so these zeros
      // cannot be its leftovers.
      EXPECT_EQ(ds.visible_min_column, 0);
      EXPECT_EQ(ds.visible_max_column, 0);
      EXPECT_EQ(ds.visible_min_row, 0);
      EXPECT_EQ(ds.visible_max_row, 0);
      EXPECT_EQ(ds.visible_first_cell_column, 0);
      EXPECT_EQ(ds.visible_last_cell_column, 0);
      EXPECT_EQ(ds.visible_first_cell_row, 0);
      EXPECT_EQ(ds.visible_last_cell_row, 0);
    }
  }
}

// Each azimuth puts another corner of the grid nearest to the viewer. A wall is a closed outline:
// the displayed points along the near edge at their surface heights, followed by two corners at
// the bottom height.
TEST_F(GridProjectionTest, walls_follow_the_near_edges_and_bottom_corners_lie_at_bottom_z) {
  struct Case {
    float azimuth;
    int32_t near_column, near_row;
  };
  const Case cases[] = {{45.0f, 0, 0}, {135.0f, 0, 14}, {225.0f, 19, 14}, {315.0f, 19, 0}};
  make_test_grid(20, 15, 0.5, -1.0, 6.0);
  // The grid ends at (count - 1) * pitch, so 20 columns of 0.5 reach 9.5, not 10.
  const double x_max = 19 * 0.5, y_max = 14 * 0.5, bottom = -1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth);
    TestView t;
    t.azimuth = c.azimuth;
    t.elevation = 35.0f;
    t.scale = 30.0;
    t.perspective = 1;
    t.centre = Vec3{5.0, 3.75, 2.5};
    set_test_view(t);
    // This gives 50 dots, and 0.9 * 50 / (30 * 0.5) = 3. The last intervals are then shorter, 1
    // column and 2 rows, which the walls must follow too.
    ini_settings.optimize_dots = 3.0f * 30.0f * 0.5f * 10.0f / 9.0f;  // step 3
    compute_display_step(1);
    ASSERT_EQ(display_step.step, 3);
    project_grid_to_screen();
    const DisplayStep& ds = display_step;
    ASSERT_EQ(ds.column_order.near_index, c.near_column);
    ASSERT_EQ(ds.row_order.near_index, c.near_row);
    ASSERT_EQ(ds.columns, 8);  // columns 0, 3, ..., 18, 19
    ASSERT_EQ(ds.rows, 6);     // rows 0, 3, ..., 12, 14
    // The wall arrays may be longer than the outline; only the first wall_column_points or
    // wall_row_points entries belong to it.
    ASSERT_GE(ds.near_row_wall.size(), static_cast<std::size_t>(ds.wall_column_points));
    ASSERT_GE(ds.near_column_wall.size(), static_cast<std::size_t>(ds.wall_row_points));
    const double near_y = c.near_row * 0.5, near_x = c.near_column * 0.5;
    // Wall points are kept as 32-bit coordinates, so they are compared with the integer projection
    // rather than the short one.
    auto expect_point = [](const ScreenPoint32& got, double x, double y, double z) {
      int32_t sx, sy;
      project_point_int(x, y, z, sx, sy);
      EXPECT_EQ(got.x, sx);
      EXPECT_EQ(got.y, sy);
    };
    for (int32_t u = 0; u < ds.columns; ++u) {
      const int32_t i = displayed_grid_index(u, 3, 20);
      expect_point(ds.near_row_wall[u], i * 0.5, near_y,
                   work_grid.current_heights[point_index(work_grid, i, c.near_row)]);
    }
    // The top runs from x 0 to x_max, so the bottom corner at x_max must come first and the one at
    // 0 second. In the other order the outline would cross itself.
    expect_point(ds.near_row_wall[ds.columns], x_max, near_y, bottom);
    expect_point(ds.near_row_wall[ds.columns + 1], 0.0, near_y, bottom);
    for (int32_t v = 0; v < ds.rows; ++v) {
      const int32_t j = displayed_grid_index(v, 3, 15);
      expect_point(ds.near_column_wall[v], near_x, j * 0.5,
                   work_grid.current_heights[point_index(work_grid, c.near_column, j)]);
    }
    // The same order holds along Y: the corner under the last row first, then the one under row 0.
    expect_point(ds.near_column_wall[ds.rows], near_x, y_max, bottom);
    expect_point(ds.near_column_wall[ds.rows + 1], near_x, 0.0, bottom);
    // The order of the corners is fixed: y changes fastest, so index 1 is (0, y_max) and index 2
    // is (x_max, 0). These are stored as shorts, unlike the wall points.
    const double corners[4][2] = {{0.0, 0.0}, {0.0, y_max}, {x_max, 0.0}, {x_max, y_max}};
    for (int n = 0; n < 4; ++n) {
      int16_t sx, sy;
      project_point_short(corners[n][0], corners[n][1], bottom, sx, sy);
      EXPECT_EQ(ds.bottom_x[n], sx) << n;
      EXPECT_EQ(ds.bottom_y[n], sy) << n;
    }
  }
}

// With a cut work and zoomed_in set, the projection stays within the range left by the previous
// view, here 8 columns by 5 rows out of 600 points. A work that is only defined is projected whole
// despite the flag.
TEST_F(GridProjectionTest, after_a_zoom_in_only_the_previous_visible_range_is_projected) {
  struct Case {
    int32_t work_state;
    bool restricted;
  };
  const Case cases[] = {{kWorkCut, true}, {kWorkDefined, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "work state " << c.work_state);
    ViewTest::reset_all();
    make_test_grid(30, 20, 1.0, 0.0, 10.0, false, c.work_state);
    TestView t;
    t.scale = 15.0;
    t.centre = Vec3{15.0, 10.0, 5.0};
    set_test_view(t);
    compute_display_step(0);
    fill_screen_planes(kUntouched);
    // The range is planted after the step is computed and just before the projection, which reads
    // it as its limits and then replaces it with the new visible range.
    display_step.visible_min_column = 5;
    display_step.visible_max_column = 12;
    display_step.visible_min_row = 3;
    display_step.visible_max_row = 7;
    view_state.zoomed_in = 1;
    project_grid_to_screen();
    // The flag is used up in both cases, so a later projection covers the whole grid unless the
    // flag is set again.
    EXPECT_EQ(view_state.zoomed_in, 0);
    for (int32_t j = 0; j < 20; ++j) {
      for (int32_t i = 0; i < 30; ++i) {
        const bool inside = i >= 5 && i <= 12 && j >= 3 && j <= 7;
        const bool projected = work_grid.screen_x[point_index(work_grid, i, j)] != kUntouched;
        EXPECT_EQ(projected, inside || !c.restricted) << i << "," << j;
      }
    }
    if (c.restricted) {
      // Only bounds are checked, because the new view may cut the range further; it can never grow
      // beyond the points that were projected.
      EXPECT_GE(display_step.visible_min_column, 5);
      EXPECT_LE(display_step.visible_max_column, 12);
      EXPECT_GE(display_step.visible_min_row, 3);
      EXPECT_LE(display_step.visible_max_row, 7);
    }
  }
}

// In batch mode neither the whole-grid projection nor the single-point one writes screen
// coordinates, and the dirty rectangle stays empty.
TEST_F(GridProjectionTest, batch_mode_projects_nothing) {
  make_test_grid(10, 10, 1.0, 0.0, 10.0);
  TestView t;
  t.scale = 10.0;
  set_test_view(t);
  compute_display_step(0);
  fill_screen_planes(kUntouched);
  command_line_options.batch = 1;
  view_state.zoomed_in = 1;
  project_grid_to_screen();
  reproject_grid_point(3, 3, point_index(work_grid, 3, 3), 1.0f);
  EXPECT_EQ(work_grid.screen_x[point_index(work_grid, 3, 3)], kUntouched);
  EXPECT_EQ(work_grid.screen_x[0], kUntouched);
  // The flag survives, unlike in a normal projection, which clears it.
  EXPECT_EQ(view_state.zoomed_in, 1);
  EXPECT_EQ(dirty_rectangle_empty(dirty_rectangle), 1);
  // The point projections still compute.
  int16_t sx = 0, sy = 0;
  project_point_short(0.0, 0.0, 0.0, sx, sy);
  EXPECT_NE(sx, kUntouched);
}

// The new place of a point enters the rectangle in any case, its former place only when the point
// is a displayed cell corner. Point 4,3 lies on a displayed row but between displayed columns, so
// its former place is left out.
TEST_F(GridProjectionTest, reprojection_grows_by_the_new_place_and_the_old_one_of_a_cell_corner) {
  struct Case {
    int32_t i, j;
    bool corner;
  };
  // 11 x 8 points with step 3: corner columns 0, 3, 6, 9, 10; rows 0, 3, 6, 7.
  const Case cases[] = {{0, 0, true}, {3, 6, true}, {10, 7, true}, {9, 3, true}, {4, 3, false},
                        {3, 4, false}, {10, 5, false}, {8, 7, false}};
  make_test_grid(11, 8, 1.0, 0.0, 10.0);
  TestView t;
  t.scale = 20.0;
  t.perspective = 1;
  t.centre = Vec3{5.0, 3.5, 5.0};
  set_test_view(t);
  // Works out to step 3, since 0.9 * 66.67 / 20 = 3.
  ini_settings.optimize_dots = 3.0f * 20.0f * 10.0f / 9.0f;
  compute_display_step(1);
  ASSERT_EQ(display_step.step, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.i << "," << c.j);
    const int64_t index = point_index(work_grid, c.i, c.j);
    // A former place far from the new one, so that the rectangle tells
    // whether it was counted.
    work_grid.screen_x[index] = -3000;
    work_grid.screen_y[index] = 4000;
    // Reset for each point, because the rectangle only grows and would otherwise still hold the
    // places of the previous case.
    reset_dirty_rectangle();
    const float height = 2.5f;
    reproject_grid_point(c.i, c.j, index, height);
    int16_t sx, sy;
    project_point_short(c.i * 1.0, c.j * 1.0, height, sx, sy);
    EXPECT_EQ(work_grid.screen_x[index], sx);
    EXPECT_EQ(work_grid.screen_y[index], sy);
    DirtyRectangle expected;
    grow_dirty_rectangle(expected, sx, sy);
    if (c.corner) grow_dirty_rectangle(expected, -3000, 4000);
    EXPECT_EQ(dirty_rectangle.min_x, expected.min_x);
    EXPECT_EQ(dirty_rectangle.max_x, expected.max_x);
    EXPECT_EQ(dirty_rectangle.min_y, expected.min_y);
    EXPECT_EQ(dirty_rectangle.max_y, expected.max_y);
  }
}

TEST_F(GridProjectionTest, dirty_rectangle_resets_grows_and_unites) {
  DirtyRectangle r;
  // Empty means that each minimum exceeds its maximum. 999999 lies beyond every 16-bit coordinate,
  // so the first point replaces all four bounds.
  EXPECT_EQ(r.min_x, 999999);
  EXPECT_EQ(r.max_x, -999999);
  EXPECT_EQ(r.min_y, 999999);
  EXPECT_EQ(r.max_y, -999999);
  EXPECT_EQ(dirty_rectangle_empty(r), 1);
  reset_dirty_rectangle(r, kDirtyResetStroke);
  EXPECT_EQ(r.min_x, 9999);
  EXPECT_EQ(r.max_x, -9999);
  EXPECT_EQ(r.min_y, 9999);
  EXPECT_EQ(r.max_y, -9999);

  struct Case {
    // Entries beyond count are zero-filled, not points; growing by them would wrongly pull 0,0
    // into the rectangle.
    int32_t points[3][2];
    int32_t count;
    DirtyRectangle grown;  // min x, max x, min y, max y
  };
  const Case cases[] = {
      {{{10, 20}}, 1, {10, 10, 20, 20}},
      {{{10, 20}, {-5, 40}}, 2, {-5, 10, 20, 40}},
      {{{10, 20}, {-5, 40}, {30, -7}}, 3, {-5, 30, -7, 40}},
      {{{-32768, 32767}, {32767, -32768}}, 2, {-32768, 32767, -32768, 32767}},
  };
  for (const Case& c : cases) {
    DirtyRectangle d;
    for (int32_t n = 0; n < c.count; ++n) grow_dirty_rectangle(d, c.points[n][0], c.points[n][1]);
    EXPECT_EQ(d.min_x, c.grown.min_x);
    EXPECT_EQ(d.max_x, c.grown.max_x);
    EXPECT_EQ(d.min_y, c.grown.min_y);
    EXPECT_EQ(d.max_y, c.grown.max_y);
    EXPECT_EQ(dirty_rectangle_empty(d), 0);
  }

  // Union: stripes in any order give the rectangle of all their points;
  // an untouched stripe changes nothing.
  DirtyRectangle a, b, untouched, merged, other_order;
  // Stripe a covers x 100 to 120 and y 50 to 70, stripe b covers x -10 to 110 and y 60 to 200.
  // Each supplies two of the bounds of the union, so dropping either one shows.
  grow_dirty_rectangle(a, 100, 50);
  grow_dirty_rectangle(a, 120, 70);
  grow_dirty_rectangle(b, -10, 60);
  grow_dirty_rectangle(b, 110, 200);
  merge_dirty_rectangle(merged, a);
  merge_dirty_rectangle(merged, untouched);
  merge_dirty_rectangle(merged, b);
  merge_dirty_rectangle(other_order, b);
  merge_dirty_rectangle(other_order, a);
  merge_dirty_rectangle(other_order, untouched);
  for (const DirtyRectangle* m : {&merged, &other_order}) {
    EXPECT_EQ(m->min_x, -10);
    EXPECT_EQ(m->max_x, 120);
    EXPECT_EQ(m->min_y, 50);
    EXPECT_EQ(m->max_y, 200);
  }
  // Merging two empty rectangles has to leave an empty one, as happens when no stripe touched a
  // point.
  DirtyRectangle empty_union;
  merge_dirty_rectangle(empty_union, untouched);
  EXPECT_EQ(dirty_rectangle_empty(empty_union), 1);
}

}  // namespace
