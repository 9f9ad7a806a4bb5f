// Setting up the view: defaults and INI values, the view rectangle, fitting
// the scale (also with a zero extent and the TARGET AREA box), the rotation
// centre, the eye distance, the rotation after a view key, batch mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "view_fixture.h"

namespace {

using ViewSetupTest = ViewTest;

TEST_F(ViewSetupTest, defaults_apply_the_default_angles) {
  // The fixture has already applied the defaults, so the test only reads. The requested angles are
  // floats and the applied ones doubles; both must hold the same value.
  const ViewState& v = view_state;
  EXPECT_EQ(v.requested_azimuth, 315.0f);
  EXPECT_EQ(v.requested_elevation, 45.0f);
  EXPECT_EQ(v.azimuth, 315.0);
  EXPECT_EQ(v.elevation, 45.0);
  EXPECT_EQ(v.azimuth_class, 11);
  EXPECT_DOUBLE_EQ(v.cos_azimuth, std::cos(315.0 * kDegreesToRadians));
  EXPECT_DOUBLE_EQ(v.sin_azimuth, std::sin(315.0 * kDegreesToRadians));
  // The trigonometry is kept for the negated elevation. For the cosine the sign makes no
  // difference, but sin(-45 degrees) is about -0.707, so a lost minus sign shows only in the sine
  // on the next line.
  EXPECT_DOUBLE_EQ(v.cos_elevation, std::cos(-45.0 * kDegreesToRadians));
  EXPECT_DOUBLE_EQ(v.sin_neg_elevation, std::sin(-45.0 * kDegreesToRadians));
  EXPECT_EQ(v.perspective, 1);
  EXPECT_EQ(v.eye_distance, 300.0);
  EXPECT_EQ(v.scale, 1.0);
  EXPECT_EQ(v.redraw, 0);
  EXPECT_EQ(v.view_changed, 0);
}

// A lookup that finds nothing and leaves the column and row unset. The reset test needs only its
// non-null address, to see the pointer cleared.
int32_t find_no_cell(int32_t, int32_t, int32_t&, int32_t&) { return 0; }

TEST_F(ViewSetupTest, reset_returns_every_view_record_to_its_start_state) {
  // Each record gets a value unlike its start state before the reset; a field left at its default
  // would pass even if the reset skipped it.
  view_state.scale = 5;
  view_state.redraw = 1;
  display_step.step = 3;
  display_step.near_row_wall.resize(4);
  grow_dirty_rectangle(dirty_rectangle, 10, 20);
  measured_data.cell_lookup_for_test = find_no_cell;
  reset_view_state();
  EXPECT_EQ(view_state.scale, 1.0);
  EXPECT_EQ(view_state.redraw, 0);
  EXPECT_EQ(display_step.step, 1);
  EXPECT_TRUE(display_step.near_row_wall.empty());
  EXPECT_EQ(dirty_rectangle_empty(dirty_rectangle), 1);
  // An emptied rectangle must also carry the reset stamp in min_x, which is checked apart from the
  // emptiness test above.
  EXPECT_EQ(dirty_rectangle.min_x, kDirtyResetStamp);
  EXPECT_EQ(measured_data.cell_lookup_for_test, nullptr);
}

TEST_F(ViewSetupTest, ini_values_become_the_requested_view) {
  ini_settings.angle_a = 30.0f;
  ini_settings.angle_b = 60.0f;
  ini_settings.perspective = 0;
  // The setter also fills the light azimuth and elevation of the settings, so the checks below
  // compare the view with the settings, not with fixed numbers.
  set_light_vector(ini_settings, Vec3{1.0, 0.0, 1.0});
  apply_ini_view_settings();
  EXPECT_EQ(view_state.requested_azimuth, 30.0f);
  EXPECT_EQ(view_state.requested_elevation, 60.0f);
  // The applied angles must follow at once, without a separate rotation call.
  EXPECT_EQ(view_state.azimuth, 30.0);
  EXPECT_EQ(view_state.elevation, 60.0);
  EXPECT_EQ(view_state.perspective, 0);
  EXPECT_EQ(view_state.light_vector, ini_settings.light_vector);
  EXPECT_EQ(view_state.light_azimuth, ini_settings.light_azimuth);
  EXPECT_EQ(view_state.light_elevation, ini_settings.light_elevation);
}

TEST_F(ViewSetupTest, view_rectangle_sets_midpoint_and_screen_centre) {
  struct Case {
    int32_t left, top, right, bottom;
    int32_t mid_x, mid_y;
  };
  // The midpoint is an integer and odd sizes round down: from 10 to 811 is 801 pixels, half is
  // 400, so mid_x is 410. A view of one pixel has its midpoint at 0.
  const Case cases[] = {{0, 0, 800, 600, 400, 300}, {10, 20, 811, 621, 410, 320}, {0, 0, 1, 1, 0, 0}};
  for (const Case& c : cases) {
    set_view_rectangle(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(view_state.view_width, c.right - c.left);
    EXPECT_EQ(view_state.view_height, c.bottom - c.top);
    EXPECT_EQ(view_state.view_mid_x, c.mid_x);
    EXPECT_EQ(view_state.view_mid_y, c.mid_y);
    // The centre lies half a pixel past the integer midpoint, so 410 becomes 410.5, also when the
    // width is even.
    EXPECT_EQ(view_state.screen_centre_x, c.mid_x + 0.5);
    EXPECT_EQ(view_state.screen_centre_y, c.mid_y + 0.5);
  }
}

TEST_F(ViewSetupTest, fit_makes_the_work_fill_nine_tenths_of_the_view) {
  struct Case {
    const char* what;
    float azimuth, elevation;
    int32_t width, height;
    double bottom, top;
    int32_t target_area;
    Vec3 centre;
    double scale;
  };
  // The smaller of the two axis scales wins. Plan view: 720 / 100 mm = 7.2 against 540 / 50 mm =
  // 10.8. Flat work from the side: its height counts as 1, so 0.9 * 5 / 1 = 4.5 is below 7.2.
  // Target box: 20 by 40 mm gives 36 and 13.5.
  const Case cases[] = {
      {"plan view, X decides", 0.0f, 0.0f, 800, 600, 0.0, 20.0, 0, {50.0, 25.0, 10.0}, 7.2},
      {"zero height seen from the side counts as 1 pixel", 0.0f, 90.0f, 800, 5, 5.0, 5.0, 0, {50.0, 25.0, 5.0}, 4.5},
      {"TARGET AREA box", 0.0f, 0.0f, 800, 600, 0.0, 20.0, 1, {15.0, 35.0, 0.0}, 13.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewTest::reset_all();
    make_test_grid(101, 51, 1.0, c.bottom, c.top, true, kWorkDefined, 5.0, 5.0);
    ini_settings.target_area = c.target_area;
    // The box is given in coordinates that include the grid origin (5, 5): X 10 to 30 becomes 5 to
    // 25 on the grid, whose middle is the 15 in the case's centre.
    ini_settings.target_area_box = {10.0, 20.0, 0.0, 30.0, 60.0, 5.0};
    TestView t;
    t.azimuth = c.azimuth;
    t.elevation = c.elevation;
    // A scale far from each expected result shows that the fit replaces the old scale and does not
    // build on it.
    t.scale = 123.0;
    t.centre = c.centre;
    t.right = c.width;
    t.bottom = c.height;
    set_test_view(t);
    fit_view_scale_to_window();
    EXPECT_DOUBLE_EQ(view_state.scale, c.scale);
    // The 101 points make 100 intervals. A step that divides 100 needs 100 / step + 1 columns,
    // such as 26 for step 4; otherwise a shorter last interval adds one more, such as 35 for step
    // 3.
    EXPECT_EQ(display_step.columns, 100 / display_step.step + (100 % display_step.step == 0 ? 1 : 2))
        << "display step computed for the new scale";
  }
}

TEST_F(ViewSetupTest, fitted_work_spans_nine_tenths_of_the_view_from_any_angle) {
  const float views[][2] = {{315.0f, 45.0f}, {45.0f, 30.0f}, {135.0f, 75.0f}, {200.0f, 10.0f}, {270.0f, 60.0f}};
  make_test_grid(81, 41, 0.5, -5.0, 15.0, true, kWorkDefined);
  for (const auto& a : views) {
    for (int32_t persp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "azimuth " << a[0] << " elevation " << a[1] << " perspective " << persp);
      TestView t;
      t.azimuth = a[0];
      t.elevation = a[1];
      t.perspective = persp;
      t.eye_distance = 400.0;
      // This is the centre that the work-centre call gives: 81 * 0.5 / 2 = 20.25, not the 20.0
      // halfway between the first and last points.
      t.centre = Vec3{20.25, 10.25, 5.0};
      set_test_view(t);
      fit_view_scale_to_window();
      int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
      // The eight corners of the work's box: 80 intervals of 0.5 mm reach X 40 and 40 intervals
      // reach Y 20. Their projections bound the drawn work.
      for (double x : {0.0, 40.0}) {
        for (double y : {0.0, 20.0}) {
          for (double z : {-5.0, 15.0}) {
            int32_t sx, sy;
            project_point_int(x, y, z, sx, sy);
            min_x = std::min(min_x, sx);
            max_x = std::max(max_x, sx);
            min_y = std::min(min_y, sy);
            max_y = std::max(max_y, sy);
          }
        }
      }
      // Truncation of the scale-1 corners leaves a few pixels of slack.
      const double slack = 2.0 * view_state.scale + 2.0;
      EXPECT_LE(max_x - min_x, 720 + slack);
      EXPECT_LE(max_y - min_y, 540 + slack);
      // Both extents must stay within nine tenths of 800 by 600, but only the axis that decided
      // the scale has to reach it.
      EXPECT_TRUE(max_x - min_x >= 720 - slack || max_y - min_y >= 540 - slack);
    }
  }
}

TEST_F(ViewSetupTest, fit_keeps_the_scale_of_an_empty_view) {
  make_test_grid(11, 11, 1.0, 0.0, 10.0, true, kWorkDefined);
  TestView t;
  t.scale = 3.0;
  // With no width or height the fit has no extent to work from; a scale of 0 would make the view
  // useless, so the old one must stay.
  t.right = 0;
  t.bottom = 0;
  set_test_view(t);
  fit_view_scale_to_window();
  EXPECT_EQ(view_state.scale, 3.0);
}

TEST_F(ViewSetupTest, rotation_centre_of_an_untouched_work_lies_half_a_pitch_beyond_the_middle) {
  make_test_grid(101, 51, 0.5, -2.0, 8.0, true, kWorkDefined, 7.0, 9.0);
  set_rotation_centre_work_centre();
  // The centre is point count times pitch over two: 101 * 0.5 / 2 = 25.25 and 51 * 0.5 / 2 =
  // 12.75. Z is midway between -2 and 8. The origin (7, 9) plays no part here.
  EXPECT_EQ(view_state.rotation_centre, (Vec3{25.25, 12.75, 3.0}));
  ini_settings.target_area = 1;
  ini_settings.target_area_box = {10.0, 20.0, 0.0, 30.0, 60.0, 5.0};
  set_rotation_centre_work_centre();
  // With the target area on, the origin is subtracted: X 10 to 30 becomes 3 to 23, middle 13, and
  // Y 20 to 60 becomes 11 to 51, middle 31.
  EXPECT_EQ(view_state.rotation_centre, (Vec3{13.0, 31.0, 2.5}));
}

TEST_F(ViewSetupTest, rotation_centre_on_a_grid_point_is_clamped_to_the_grid) {
  struct Case {
    int32_t ix, iy;
    int32_t i, j;
  };
  // Indices run from 0 to 100 and 0 to 50, and each axis is clamped on its own: (-5, 1000) becomes
  // (0, 50). The height must be read at the clamped point.
  const Case cases[] = {{3, 4, 3, 4}, {-5, 1000, 0, 50}, {500, -1, 100, 0}, {100, 50, 100, 50}};
  make_test_grid(101, 51, 0.5, -2.0, 8.0);
  for (const Case& c : cases) {
    set_rotation_centre_grid_point(c.ix, c.iy);
    const double z = work_grid.current_heights[point_index(work_grid, c.i, c.j)];
    EXPECT_EQ(view_state.rotation_centre, (Vec3{c.i * 0.5, c.j * 0.5, z})) << c.ix << "," << c.iy;
  }
  // A saved point is taken as it stands: Y -2.5 lies off the grid and is not clamped.
  view_state.saved_model_point = Vec3{1.5, -2.5, 3.5};
  set_rotation_centre_saved_point();
  EXPECT_EQ(view_state.rotation_centre, (Vec3{1.5, -2.5, 3.5}));
}

TEST_F(ViewSetupTest, eye_distance_of_a_new_work) {
  struct Case {
    double rx, ry, bottom, top;
    double distance;
  };
  // The distances fit the largest of 20 times the greater centre coordinate, 10 times the work
  // height, and 300. So (10, 40) with height 20 gives 800 against 200, a height of 50 gives 500,
  // and negative coordinates fall back to 300.
  const Case cases[] = {
      {100.0, 10.0, 0.0, 10.0, 2000.0}, {5.0, 5.0, 0.0, 10.0, 300.0},     {5.0, 5.0, -20.0, 30.0, 500.0},
      {10.0, 40.0, 0.0, 20.0, 800.0},   {-100.0, -100.0, 0.0, 0.0, 300.0},
  };
  for (const Case& c : cases) {
    work_grid.bottom_z = c.bottom;
    work_grid.top_z = c.top;
    view_state.rotation_centre = Vec3{c.rx, c.ry, 0.0};
    set_eye_distance_from_work();
    EXPECT_EQ(view_state.eye_distance, c.distance) << c.rx << "," << c.ry;
  }
}

// What the picking hook saw when it was called.
struct HookRecord {
  int32_t calls = 0;
  double azimuth_seen = 0.0;
  int32_t cursor_x = 0, cursor_y = 0;
  int32_t found = 0;
};
// The hook is a plain function without a context argument, so it reports through this global,
// which each case must clear first.
HookRecord hook_record;

int32_t record_cell_under_cursor(int32_t cursor_x, int32_t cursor_y, int32_t& column, int32_t& row) {
  ++hook_record.calls;
  hook_record.azimuth_seen = view_state.azimuth;
  hook_record.cursor_x = cursor_x;
  hook_record.cursor_y = cursor_y;
  // The cell is filled in even when the hook answers 0, so a caller that ignores the return value
  // would move the centre and fail the "no cell" case.
  column = 3;
  row = 4;
  return hook_record.found;
}

TEST_F(ViewSetupTest, view_key_rotates_and_centres_as_the_work_and_ctrl_ask) {
  struct Case {
    const char* what;
    int32_t work_state;
    int32_t ctrl;
    bool hook;
    int32_t found;
    int32_t hook_calls;
    int32_t view_changed;
    int centre;  // 0 unchanged, 1 the found cell, 2 the work centre
  };
  // Without a work the hook must not be called, though it is set and would find a cell. Ctrl skips
  // the lookup as well. A lookup that finds nothing keeps the centre but still marks the view as
  // changed.
  const Case cases[] = {
      {"no work: rotation only", kWorkNone, 0, true, 1, 0, 0, 0},
      {"Ctrl: centre on the work and fit", kWorkDefined, 1, true, 1, 0, 1, 2},
      {"cell under the cursor", kWorkCut, 0, true, 1, 1, 1, 1},
      {"no cell under the cursor", kWorkCut, 0, true, 0, 1, 1, 0},
      {"its own lookup, a reset pending: no cell", kWorkCut, 0, false, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewTest::reset_all();
    hook_record = HookRecord();
    hook_record.found = c.found;
    make_test_grid(21, 11, 1.0, 0.0, 10.0, false, c.work_state);
    TestView t;
    t.azimuth = 10.0f;
    t.scale = 77.0;
    t.centre = Vec3{-1.0, -2.0, -3.0};
    set_test_view(t);
    compute_display_step(0);
    if (c.hook) measured_data.cell_lookup_for_test = record_cell_under_cursor;
    if (!c.hook) measured_data.pending_reset = 1;
    // Only the request changes here; the applied azimuth stays 10 until the update, which lets the
    // hook's record tell whether the lookup came before the rotation.
    view_state.requested_azimuth = 100.0f;
    update_view_and_rotation_centre(250, 260, c.ctrl);
    EXPECT_EQ(view_state.azimuth, 100.0);
    EXPECT_EQ(hook_record.calls, c.hook_calls);
    if (c.hook_calls > 0) {
      EXPECT_EQ(hook_record.azimuth_seen, 10.0) << "the cell is found with the view before the rotation";
      EXPECT_EQ(hook_record.cursor_x, 250);
      EXPECT_EQ(hook_record.cursor_y, 260);
    }
    EXPECT_EQ(view_state.view_changed, c.view_changed);
    // With a pitch of 1 mm the cell's indices 3 and 4 are also its coordinates.
    const Vec3 cell{3.0, 4.0, work_grid.current_heights[point_index(work_grid, 3, 4)]};
    const Vec3 work_centre{21 * 1.0 / 2, 11 * 1.0 / 2, 5.0};
    const Vec3 expected = c.centre == 0 ? t.centre : c.centre == 1 ? cell : work_centre;
    EXPECT_EQ(view_state.rotation_centre, expected);
    if (c.ctrl != 0) {
      EXPECT_NE(view_state.scale, 77.0);
    } else {
      EXPECT_EQ(view_state.scale, 77.0);
    }
    // The azimuth class and row order are checked only with a work present; without one the test
    // expects just the new angle.
    if (c.work_state >= kWorkDefined) {
      EXPECT_EQ(view_state.azimuth_class, 4);
      EXPECT_EQ(display_step.row_order.near_index, 10);  // 100 degrees: near row NY - 1
    }
  }
}

TEST_F(ViewSetupTest, batch_mode_leaves_the_view_alone) {
  make_test_grid(21, 11, 1.0, 0.0, 10.0, false, kWorkDefined);
  TestView t;
  t.scale = 5.0;
  t.centre = Vec3{1.0, 2.0, 3.0};
  set_test_view(t);
  // Batch mode is switched on after the view is built, so the calls below start from known values
  // that differ from what they would set.
  command_line_options.batch = 1;
  view_state.requested_azimuth = 100.0f;
  update_view_rotation();
  update_view_and_rotation_centre(10, 10, 1);
  fit_view_scale_to_window();
  set_rotation_centre_work_centre();
  set_rotation_centre_grid_point(3, 3);
  set_rotation_centre_saved_point();
  EXPECT_EQ(view_state.azimuth, 315.0);
  EXPECT_EQ(view_state.scale, 5.0);
  EXPECT_EQ(view_state.rotation_centre, (Vec3{1.0, 2.0, 3.0}));
  EXPECT_EQ(view_state.view_changed, 0);
}

}  // namespace
