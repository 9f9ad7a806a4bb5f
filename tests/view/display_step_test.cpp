// The display step and its counts for each OPTIMIZE DRAWING mode, the
// azimuth classes and the painter's order at every class boundary, and the
// visible cell range in painting order.
#include <gtest/gtest.h>

#include <cstdint>

#include "view_fixture.h"

namespace {

using DisplayStepTest = ViewTest;

// Each case sets mode, dots, scale and pitch, then compares every count derived from the step. The
// expected steps fit 0.9 * dots / (scale * pitch) rounded to the nearest integer, held between 1
// and the smaller of NX - 1 and NY - 1. For the fine pitch that is 0.9 * 3 / (2.0 * 0.05) = 27.
TEST_F(DisplayStepTest, step_and_counts_by_mode) {
  struct Case {
    const char* what;
    int32_t flag;
    int32_t mode;  // OPTIMIZE DRAWING: 2 YES, 1 NO_OLD, 0 NO
    float dots;
    double scale;
    double pitch;
    int32_t nx, ny;
    // The last grid line is displayed even when the step does not reach it. With 101 columns and
    // step 3 the columns are 0, 3, ..., 99 and then 100, which makes 35 with a last interval of 1.
    // With 31 rows and step 4 they are 0, 4, ..., 28, 30, which makes 9 with a last interval of 2.
    int32_t step, columns, rows, last_column_step, last_row_step;
  };
  const Case cases[] = {
      {"full detail", 0, 2, 3.0f, 0.01, 1.0, 101, 51, 1, 101, 51, 1, 1},
      {"YES 3 dots: k 3 leaves one interval", 1, 2, 3.0f, 1.0, 1.0, 101, 101, 3, 35, 35, 1, 1},
      {"YES 4 dots: k 4 divides 100", 1, 2, 4.0f, 1.0, 1.0, 101, 101, 4, 26, 26, 4, 4},
      {"YES rows and columns alike", 1, 2, 4.0f, 1.0, 1.0, 101, 31, 4, 26, 9, 4, 2},
      {"NO_OLD ignores the dots", 1, 1, 7.0f, 0.1, 1.0, 101, 101, 9, 13, 13, 1, 1},
      {"NO is full detail", 1, 0, 3.0f, 0.01, 1.0, 101, 51, 1, 101, 51, 1, 1},
      {"below 1 becomes 1", 1, 2, 3.0f, 100.0, 1.0, 101, 51, 1, 101, 51, 1, 1},
      {"cut to NY - 1", 1, 2, 3.0f, 1e-6, 1.0, 101, 31, 30, 5, 2, 10, 30},
      {"cut to NX - 1", 1, 2, 3.0f, 1e-6, 1.0, 8, 301, 7, 2, 44, 7, 6},
      {"zero scale is cut to the grid", 1, 2, 3.0f, 0.0, 1.0, 21, 41, 20, 2, 3, 20, 20},
      {"fine pitch", 1, 2, 3.0f, 2.0, 0.05, 2001, 1001, 27, 76, 39, 2, 1},
      {"smallest grid", 1, 2, 3.0f, 1e-6, 1.0, 2, 2, 1, 2, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One test body runs all the cases, so the state is reset here to keep a step or setting of
    // the previous case out of this one.
    ViewTest::reset_all();
    make_test_grid(c.nx, c.ny, c.pitch, 0.0, 10.0, true);
    ini_settings.display.optimize_drawing = c.mode;
    ini_settings.optimize_dots = c.dots;
    view_state.scale = c.scale;
    compute_display_step(c.flag);
    const DisplayStep& ds = display_step;
    EXPECT_EQ(ds.step, c.step);
    EXPECT_EQ(ds.columns, c.columns);
    EXPECT_EQ(ds.rows, c.rows);
    EXPECT_EQ(ds.last_column_step, c.last_column_step);
    EXPECT_EQ(ds.last_row_step, c.last_row_step);
    // Cells lie between neighbouring displayed points, so there is one fewer than points, and the
    // highest cell index is one lower again: 35 columns give 34 cells, numbered 0 to 33.
    EXPECT_EQ(ds.cell_columns, c.columns - 1);
    EXPECT_EQ(ds.cell_rows, c.rows - 1);
    EXPECT_EQ(ds.last_cell_column, c.columns - 2);
    EXPECT_EQ(ds.last_cell_row, c.rows - 2);
    // A wall outline holds the displayed points along its top plus two bottom corners, hence the
    // 2.
    EXPECT_EQ(ds.wall_column_points, c.columns + 2);
    EXPECT_EQ(ds.wall_row_points, c.rows + 2);
    // The displayed columns end exactly at the last grid column, and the
    // last displayed interval is the last step.
    EXPECT_EQ(displayed_grid_index(c.columns - 1, ds.step, c.nx), c.nx - 1);
    EXPECT_EQ(displayed_grid_index(c.columns - 1, ds.step, c.nx) - displayed_grid_index(c.columns - 2, ds.step, c.nx),
              c.last_column_step);
    EXPECT_EQ(displayed_grid_index(c.rows - 1, ds.step, c.ny) - displayed_grid_index(c.rows - 2, ds.step, c.ny),
              c.last_row_step);
  }
}

// The scale of 1e-6 would ask for an enormous step, so the result of 1 shows that the missing grid
// decides before the scale does.
TEST_F(DisplayStepTest, without_a_grid_the_step_is_one_and_nothing_is_displayed) {
  view_state.scale = 1e-6;
  compute_display_step(1);
  EXPECT_EQ(display_step.step, 1);
  EXPECT_EQ(display_step.columns, 0);
  EXPECT_EQ(display_step.rows, 0);
}

// Batch mode suppresses the projection of the grid but not the step: 101 points at step 3 still
// give 35 columns.
TEST_F(DisplayStepTest, display_step_is_computed_in_batch_mode) {
  make_test_grid(101, 101, 1.0, 0.0, 10.0, true);
  command_line_options.batch = 1;
  view_state.scale = 1.0;
  compute_display_step(1);
  EXPECT_EQ(display_step.step, 3);
  EXPECT_EQ(display_step.columns, 35);
}

// A point counts as displayed only if its column and its row both are. With step 3 the columns are
// 0, 3, 6, 9, 10 and the rows 0, 3, 6, 7, so 10,7 is displayed while 10,5 fails on its row and 8,7
// on its column. Step 7 gives columns 0, 7, 10.
TEST_F(DisplayStepTest, displayed_points_are_cell_corners) {
  struct Case {
    int32_t step, ix, iy;
    int displayed;
  };
  // A grid of 11 x 8 points.
  const Case cases[] = {
      {3, 0, 0, 1}, {3, 3, 6, 1}, {3, 10, 7, 1}, {3, 10, 3, 1}, {3, 9, 7, 1}, {3, 1, 0, 0},
      {3, 3, 1, 0}, {3, 10, 5, 0}, {3, 8, 7, 0}, {1, 5, 5, 1}, {7, 7, 0, 1}, {7, 6, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " point " << c.ix << "," << c.iy);
    EXPECT_EQ(is_displayed_point(c.step, c.ix, c.iy, 11, 8), c.displayed);
  }
}

// The azimuths 0, 90, 180 and 270 have classes of their own, whereas 45, 135, 225 and 315 open the
// class above them. The column order turns just past 180 degrees; the row order runs upward from
// 90 to 270 degrees, both ends included. The values -1 and 360 check the ends: they give classes 1
// and 11, not class 0.
TEST_F(DisplayStepTest, azimuth_classes_and_painters_order_at_the_boundaries) {
  struct Case {
    float azimuth;
    int32_t azimuth_class;
    bool columns_from_last;  // near column 0, cells painted from the last down to 0
    bool rows_from_first;    // near row NY - 1, cells painted from 0 up
  };
  const Case cases[] = {
      {-1.0f, 1, true, false},    {0.0f, 0, true, false},     {0.001f, 1, true, false},  {44.999f, 1, true, false},
      {45.0f, 2, true, false},    {89.999f, 2, true, false},  {90.0f, 3, true, true},    {90.001f, 4, true, true},
      {134.999f, 4, true, true},  {135.0f, 5, true, true},    {179.999f, 5, true, true}, {180.0f, 6, true, true},
      {180.001f, 7, false, true}, {224.999f, 7, false, true}, {225.0f, 8, false, true},  {269.999f, 8, false, true},
      {270.0f, 9, false, true},   {270.001f, 10, false, false}, {314.999f, 10, false, false},
      {315.0f, 11, false, false}, {359.999f, 11, false, false}, {360.0f, 11, false, false},
  };
  // The grid must be a defined work here, because without one update_view_rotation changes only
  // the angles and leaves class and order as they were.
  make_test_grid(21, 13, 1.0, 0.0, 10.0, true, kWorkDefined);
  view_state.scale = 1.0;
  // Full detail fixes the last cells at 19 and 11. The step is overwritten only afterwards, so
  // these stay while the signed steps become 4 or -4.
  compute_display_step(0);
  display_step.step = 4;  // a signed step that differs from the direction
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth);
    view_state.requested_azimuth = c.azimuth;
    update_view_rotation();
    EXPECT_EQ(view_state.azimuth_class, c.azimuth_class);
    // The class stored by the rotation must agree with the one the function computes directly from
    // the same azimuth.
    EXPECT_EQ(azimuth_class_of(c.azimuth), c.azimuth_class);
    const DisplayStep& ds = display_step;
    const AxisDrawOrder& col = ds.column_order;
    if (c.columns_from_last) {
      // Near and far are grid point indices, while first and last are cell indices. Painting
      // starts at the far side, so with column 0 near it runs from cell 19 down to cell 0.
      EXPECT_EQ(col.near_index, 0);
      EXPECT_EQ(col.far_index, 20);
      EXPECT_EQ(col.first_cell, ds.last_cell_column);
      EXPECT_EQ(col.last_cell, 0);
      EXPECT_EQ(col.direction, -1);
      EXPECT_EQ(col.signed_step, -4);
    } else {
      EXPECT_EQ(col.near_index, 20);
      EXPECT_EQ(col.far_index, 0);
      EXPECT_EQ(col.first_cell, 0);
      EXPECT_EQ(col.last_cell, ds.last_cell_column);
      EXPECT_EQ(col.direction, 1);
      EXPECT_EQ(col.signed_step, 4);
    }
    const AxisDrawOrder& row = ds.row_order;
    if (c.rows_from_first) {
      // Of the 13 rows the near one is now 12, so the cells run from 0 up to 11, again far to
      // near.
      EXPECT_EQ(row.near_index, 12);
      EXPECT_EQ(row.far_index, 0);
      EXPECT_EQ(row.first_cell, 0);
      EXPECT_EQ(row.last_cell, ds.last_cell_row);
      EXPECT_EQ(row.direction, 1);
      EXPECT_EQ(row.signed_step, 4);
    } else {
      EXPECT_EQ(row.near_index, 0);
      EXPECT_EQ(row.far_index, 12);
      EXPECT_EQ(row.first_cell, ds.last_cell_row);
      EXPECT_EQ(row.last_cell, 0);
      EXPECT_EQ(row.direction, -1);
      EXPECT_EQ(row.signed_step, -4);
    }
  }
}

// At 100 degrees a defined work would get class 4 and a column direction of -1, so the old class
// 11 and direction 1 prove that neither was recomputed, although the angles were taken over.
TEST_F(DisplayStepTest, rotation_without_a_work_leaves_class_and_order_alone) {
  view_state.requested_azimuth = 100.0f;
  view_state.requested_elevation = 20.0f;
  update_view_rotation();
  EXPECT_EQ(view_state.azimuth, 100.0);
  EXPECT_EQ(view_state.elevation, 20.0);
  EXPECT_EQ(view_state.azimuth_class, 11);  // that of the default 315
  EXPECT_EQ(display_step.column_order.direction, 1);
  EXPECT_EQ(display_step.column_order.near_index, 0);
}

// The grid range is turned into cells and widened to those that merely touch it. Columns 12 to 28
// at step 4 give 12 / 4 - 1 = 2 up to 28 / 4 = 7, since cell 2 ends at column 12 and cell 7 starts
// at column 28. The results are held to the existing cells, so 0 to 40 gives 0 to 9, not -1 to 10.
TEST_F(DisplayStepTest, visible_cell_range_in_painting_order) {
  struct Case {
    const char* what;
    float azimuth;
    int32_t min_column, max_column, min_row, max_row;  // visible grid range
    int32_t first_cell_column, last_cell_column, first_cell_row, last_cell_row;
  };
  // 41 x 23 points with step 4: columns 0, 4, ..., 40 (Cd 11, last cell 9),
  // rows 0, 4, ..., 20, 22 (Rd 7, last cell 5).
  const Case cases[] = {
      {"nothing visible, columns up, rows down", 315.0f, 0, 0, 0, 0, 0, 0, 0, 0},
      {"nothing visible, columns down, rows up", 135.0f, 0, 0, 0, 0, 0, 0, 0, 0},
      {"everything, columns up, rows down", 315.0f, 0, 40, 0, 22, 0, 9, 5, 0},
      {"everything, columns down, rows up", 135.0f, 0, 40, 0, 22, 9, 0, 0, 5},
      {"inner part, columns up, rows down", 300.0f, 12, 28, 8, 16, 2, 7, 4, 1},
      {"inner part, columns down, rows up", 100.0f, 12, 28, 8, 16, 7, 2, 1, 4},
      {"to the far edges", 200.0f, 36, 40, 20, 22, 8, 9, 4, 5},
  };
  make_test_grid(41, 23, 1.0, 0.0, 10.0, true, kWorkDefined);
  view_state.scale = 1.0;
  // The factor 10/9 cancels the 0.9 in the step rule, so that scale 1 and pitch 1 give exactly
  // step 4.
  ini_settings.optimize_dots = 4.0f * 10.0f / 9.0f;
  compute_display_step(1);
  ASSERT_EQ(display_step.step, 4);
  ASSERT_EQ(display_step.columns, 11);
  ASSERT_EQ(display_step.rows, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_state.requested_azimuth = c.azimuth;
    // The draw order has to be set before the range is computed, because it decides which end of
    // the range is stored as the first cell: 2 to 7 at 300 degrees, 7 to 2 at 100.
    update_view_rotation();
    DisplayStep& ds = display_step;
    ds.visible_min_column = c.min_column;
    ds.visible_max_column = c.max_column;
    ds.visible_min_row = c.min_row;
    ds.visible_max_row = c.max_row;
    compute_visible_cell_range();
    EXPECT_EQ(ds.visible_first_cell_column, c.first_cell_column);
    EXPECT_EQ(ds.visible_last_cell_column, c.last_cell_column);
    EXPECT_EQ(ds.visible_first_cell_row, c.first_cell_row);
    EXPECT_EQ(ds.visible_last_cell_row, c.last_cell_row);
  }
}

}  // namespace
