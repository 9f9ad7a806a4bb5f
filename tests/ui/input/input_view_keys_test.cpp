// The view keys: the angles each key sequence leads to and whether each
// press redrew, the rotation about the point under the cursor, the zoom
// keys about the cursor, fit, the start-up view and the perspective switch.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "support/test_support.h"
#include "ui/input_fixture.h"
#include "ui/input/input_mouse.h"
#include "ui/input/input_view_keys.h"
#include "ui/state.h"
#include "view/picking.h"

namespace {

int paints = 0;

class ViewKeys : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    paints = 0;
    view_control.tripod_draw_for_test = [] { ++paints; };
  }
  // Presses `keys` in turn; the elevation after each and whether it redrew.
  static std::string press(const std::string& keys) {
    std::string out;
    for (char k : keys) {
      const int before = paints;
      EXPECT_EQ(handle_view_key(k), 1) << k;
      out += std::to_string(static_cast<int>(view_state.requested_elevation));
      out += paints > before ? " " : "- ";
    }
    return out;
  }
};

TEST_F(ViewKeys, elevation_keys_walk_the_five_degree_grid_and_stop_at_the_ends) {
  view_state.requested_elevation = 0.0f;
  EXPECT_EQ(press("DDDDDDDDDDD"), "5 15 25 35 45 55 65 75 85 90 90- ");
  EXPECT_EQ(press("UUUUUUUUUUU"), "85 75 65 55 45 35 25 15 5 0 0- ");
  // With Ctrl the key at the end still redraws (and centres and fits).
  mouse_interaction.ctrl_held = 1;
  EXPECT_EQ(press("U"), "0 ");
}

TEST_F(ViewKeys, azimuth_keys_set_corners_and_steps) {
  struct Case {
    float azimuth;
    char key;
    float want;
    bool redraws;
  };
  const Case cases[] = {
      {135, '2', 135, false}, {135, '1', 225, true}, {0, '3', 45, true},   {45, '4', 315, true},
      {10, '5', 355, true},   {350, '6', 5, true},   {270, '7', 90, true}, {200, 0x60 + 6, 215, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azimuth << " key " << c.key);
    view_state.requested_azimuth = c.azimuth;
    update_view_rotation();
    const int before = paints;
    EXPECT_EQ(handle_view_key(c.key), 1);
    EXPECT_FLOAT_EQ(view_state.requested_azimuth, c.want);
    EXPECT_EQ(view_state.azimuth, static_cast<double>(c.want));
    EXPECT_EQ(paints > before, c.redraws);
  }
  // The principal planes redraw every time.
  for (int i = 0; i < 2; ++i) {
    const int before = paints;
    handle_view_key('8');
    EXPECT_EQ(view_state.requested_azimuth, 0.0f);
    EXPECT_EQ(view_state.requested_elevation, 90.0f);
    EXPECT_GT(paints, before);
  }
  handle_view_key('9');
  EXPECT_EQ(view_state.requested_azimuth, 270.0f);
  handle_view_key('0');
  EXPECT_EQ(view_state.requested_elevation, 0.0f);
}

TEST_F(ViewKeys, a_turn_keeps_the_point_under_the_cursor_as_its_centre) {
  const int64_t k = point_index(work_grid, 30, 10);
  mouse_interaction.cursor_x = work_grid.screen_x[k];
  mouse_interaction.cursor_y = work_grid.screen_y[k];
  // The point the cursor is on before the turn (the nearest visible one).
  int32_t column = -1, row = -1;
  ASSERT_EQ(find_cell_at_screen_point(mouse_interaction.cursor_x, mouse_interaction.cursor_y, column, row), 1);
  handle_view_key('6');
  EXPECT_EQ(view_state.requested_azimuth, 330.0f);
  EXPECT_EQ(view_state.rotation_centre.x, column * work_grid.pitch);
  EXPECT_EQ(view_state.rotation_centre.y, row * work_grid.pitch);
  EXPECT_EQ(view_state.rotation_centre.z, work_grid.current_heights[point_index(work_grid, column, row)]);
}

TEST_F(ViewKeys, zoom_keys_scale_by_the_expand_rate_about_the_cursor) {
  ini_settings.expand_rate = 4.0;
  const int64_t k = point_index(work_grid, 20, 15);
  mouse_interaction.cursor_x = work_grid.screen_x[k];
  mouse_interaction.cursor_y = work_grid.screen_y[k];
  handle_view_key('W');
  EXPECT_DOUBLE_EQ(view_state.scale, 32.0);
  EXPECT_NEAR(view_state.rotation_centre.x, 20.0, 1.0);
  EXPECT_NEAR(view_state.rotation_centre.y, 15.0, 1.0);
  handle_view_key('S');
  EXPECT_DOUBLE_EQ(view_state.scale, 8.0);
  // F fits the work into 0.9 of the view; R brings back the start-up view.
  view_state.scale = 1.0;
  handle_view_key('F');
  EXPECT_GT(view_state.scale, 8.0);
  ini_settings.angle_a_initial = 30.0f;
  ini_settings.angle_b_initial = 60.0f;
  handle_view_key('R');
  EXPECT_EQ(view_state.azimuth, 30.0);
  EXPECT_EQ(view_state.elevation, 60.0);
  EXPECT_EQ(view_state.rotation_centre.x, 41 * 1.0 / 2);
  view_state.perspective = 1;
  handle_view_key('@');
  EXPECT_EQ(view_state.perspective, 0);
}

// However often W or S is pressed, the scale stays finite and above 0
// (the pan and the projection divide by it).
TEST_F(ViewKeys, zoom_keys_never_drive_the_scale_out_of_range) {
  ini_settings.expand_rate = 1e30;
  for (int i = 0; i < 40; ++i) handle_view_key('W');
  EXPECT_TRUE(std::isfinite(view_state.scale));
  EXPECT_GT(view_state.scale, 0.0);
  for (int i = 0; i < 80; ++i) handle_view_key('S');
  EXPECT_TRUE(std::isfinite(view_state.scale));
  EXPECT_GT(view_state.scale, 0.0);
}

TEST_F(ViewKeys, other_keys_and_keys_during_a_drag_change_nothing) {
  EXPECT_EQ(handle_view_key('Q'), 0);
  EXPECT_EQ(handle_view_key('A'), 0);
  mouse_interaction.left_drag = 1;
  EXPECT_EQ(handle_view_key('8'), 1);
  EXPECT_EQ(view_state.requested_elevation, 45.0f);
  EXPECT_EQ(paints, 0);
  mouse_interaction.left_drag = 0;
  mouse_interaction.zoom_box = 1;
  handle_view_key('D');
  EXPECT_EQ(view_state.requested_elevation, 45.0f);
}

}  // namespace
