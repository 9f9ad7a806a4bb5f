// The guides over the view: the orientation tripod's axes and letters
// where the projected unit axes end, the axes of the two origins and the
// control-point mark, the boundary box around the projected work box, the
// light direction line, the view clip, batch mode, and a rendered sample
// (written to /tmp/korvan_view_guides.png to be looked at).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drawing_fixture.h"
#include "nc/state.h"
#include "view/view_control.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;

class ViewGuidesTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    modal_state = ModalState{};
    control_point = Vec3{};
    create_gdi_resources();
    resize_surface(image, 520, 340, kWhite);
    // A command panel of 100 pixels on the left, a line of 20 above.
    set_view_rectangle(100, 20, 500, 320);
    set_view_clip(SurfaceRect{100, 20, 500, 320});
  }
  void TearDown() override {
    modal_state = ModalState{};
    control_point = Vec3{};
    DrawingTest::TearDown();
  }
  void set_angles(float azimuth, float elevation) {
    view_state.requested_azimuth = azimuth;
    view_state.requested_elevation = elevation;
    apply_view_angles(view_state);
  }
  uint32_t at(int32_t x, int32_t y) const { return surface_pixel(image, x, y); }
  // A pixel of `color` within one pixel of (x, y).
  bool near(int32_t x, int32_t y, uint32_t color) const {
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        if (at(x + dx, y + dy) == color) return true;
    return false;
  }
  int64_t count(uint32_t color) const { return std::count(image.pixels.begin(), image.pixels.end(), color); }
  Surface image;
};

TEST_F(ViewGuidesTest, tripod_axes_end_where_the_unit_axes_project_with_their_letters_beyond) {
  const float angles[][2] = {{315, 45}, {0, 0}, {0, 90}, {135, 30}, {250, 70}};
  const int32_t ox = 140, oy = 280;  // 40 pixels in from the view's left and bottom
  for (const auto& a : angles) {
    SCOPED_TRACE(testing::Message() << a[0] << "/" << a[1]);
    resize_surface(image, 520, 340, kWhite);
    set_angles(a[0], a[1]);
    draw_orientation_tripod(image);
    // The oracle: 30-pixel unit axes through the projection's rotation.
    const OracleMatrix m = oracle_matrix(a[0], a[1]);
    for (int axis = 0; axis < 3; ++axis) {
      const double ex = ox + 30 * m.m[0][axis], ey = oy - 30 * m.m[1][axis];
      const double length = std::hypot(ex - ox, ey - oy);
      if (length < 1.0) {
        // An axis along the line of sight has no letter: nothing of one
        // drawn at the origin (every letter begins 3 pixels up and left).
        EXPECT_NE(at(ox - 3, oy - 3), kRed);
        continue;
      }
      EXPECT_TRUE(near(static_cast<int32_t>(std::lround(ox + (ex - ox) * 0.9)),
                       static_cast<int32_t>(std::lround(oy + (ey - oy) * 0.9)), kRed))
          << "axis " << axis;
      const int32_t lx = static_cast<int32_t>(ex + 6 * (ex - ox) / length);
      const int32_t ly = static_cast<int32_t>(ey + 6 * (ey - oy) / length);
      EXPECT_TRUE(near(lx - 3, ly - 3, kRed)) << "letter of axis " << axis;
    }
    EXPECT_EQ(at(ox, oy), kRed);
  }
}

TEST_F(ViewGuidesTest, origin_axes_and_control_mark_sit_at_their_projections) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true, kWorkDefined, 5.0, 5.0);
  view_state.scale = 6.0;
  view_state.rotation_centre = Vec3{20, 15, -10};
  set_angles(0, 0);  // plan view: the axes lie in the screen's plane
  modal_state.program_origin = Vec3{15.0, 15.0, 0.0};
  control_point = Vec3{5.0, 8.0, 3.0};
  draw_axes_and_start_mark(image);
  int32_t px, py, ax, ay, cx, cy;
  project_point_int(view_state, 10.0, 10.0, 0.0, px, py);  // P - origin
  project_point_int(view_state, -5.0, -5.0, 0.0, ax, ay);  // the absolute origin
  project_point_int(view_state, 15.0, 18.0, 3.0, cx, cy);  // Q + P - origin
  EXPECT_EQ(view_control.program_origin_x, px);
  EXPECT_EQ(view_control.program_origin_y, py);
  // Program axes red, 30 pixels along +X and +Y (up on the screen); the
  // absolute ones green.
  EXPECT_EQ(at(px + 15, py), kRed);
  EXPECT_EQ(at(px, py - 15), kRed);
  EXPECT_EQ(at(ax + 15, ay), kGreen);
  EXPECT_EQ(at(ax, ay - 15), kGreen);
  EXPECT_NE(at(ax + 31, ay), kGreen);
  // The control point's cross: 5 pixels each way, centred on it.
  for (int32_t d = -2; d <= 2; ++d) {
    EXPECT_EQ(at(cx + d, cy), kRed) << d;
    EXPECT_EQ(at(cx, cy + d), kRed) << d;
  }
  EXPECT_NE(at(cx + 3, cy), kRed);
  EXPECT_NE(at(cx - 3, cy), kRed);

  // BASIC AXIS off: nothing drawn, but the origin's position is still kept.
  resize_surface(image, 520, 340, kWhite);
  ini_settings.display.basic_axis = 0;
  modal_state.program_origin = Vec3{10.0, 7.0, 0.0};
  draw_axes_and_start_mark(image);
  EXPECT_EQ(count(kRed) + count(kGreen), 0);
  project_point_int(view_state, 5.0, 2.0, 0.0, px, py);
  EXPECT_EQ(view_control.program_origin_x, px);
  EXPECT_EQ(view_control.program_origin_y, py);
}

TEST_F(ViewGuidesTest, coinciding_origins_show_one_set_of_axes_dotted_red_over_green) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true, kWorkDefined);
  view_state.scale = 6.0;
  view_state.rotation_centre = Vec3{20, 15, -10};
  set_angles(0, 0);
  draw_axes_and_start_mark(image);
  int32_t ax, ay;
  project_point_int(view_state, 0.0, 0.0, 0.0, ax, ay);
  int reds = 0, greens = 0;
  for (int32_t x = ax + 1; x < ax + 29; ++x) {
    reds += at(x, ay) == kRed;
    greens += at(x, ay) == kGreen;
  }
  EXPECT_GT(reds, 6);
  EXPECT_GT(greens, 6);
  EXPECT_EQ(reds + greens, 28);  // the whole axis, every pixel one or the other
}

TEST_F(ViewGuidesTest, boundary_box_spans_the_grid_from_bottom_to_top) {
  make_test_grid(41, 31, 0.5, -20.0, 0.0, true, kWorkDefined);
  view_state.scale = 5.0;
  view_state.rotation_centre = Vec3{10, 7.5, -10};
  set_angles(315, 45);
  draw_boundary_box(image);
  int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  for (double x : {0.0, 20.0})
    for (double y : {0.0, 15.0})
      for (double z : {-20.0, 0.0}) {
        int32_t sx, sy;
        project_point_int(view_state, x, y, z, sx, sy);
        min_x = std::min(min_x, sx), max_x = std::max(max_x, sx);
        min_y = std::min(min_y, sy), max_y = std::max(max_y, sy);
        // A corner of the box, or the 2-pixel pen's square beside it.
        EXPECT_TRUE(near(sx, sy, kRed) || near(sx - 1, sy - 1, kRed)) << x << "," << y << "," << z;
      }
  int32_t red_min_x = INT32_MAX, red_max_x = INT32_MIN, red_min_y = INT32_MAX, red_max_y = INT32_MIN;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      if (at(x, y) == kRed) {
        red_min_x = std::min(red_min_x, x), red_max_x = std::max(red_max_x, x);
        red_min_y = std::min(red_min_y, y), red_max_y = std::max(red_max_y, y);
      }
  EXPECT_NEAR(red_min_x, min_x, 2);
  EXPECT_NEAR(red_max_x, max_x, 2);
  EXPECT_NEAR(red_min_y, min_y, 2);
  EXPECT_NEAR(red_max_y, max_y, 2);
}

TEST_F(ViewGuidesTest, light_line_points_from_the_centre_towards_the_light) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true, kWorkDefined);
  view_state.scale = 4.0;
  view_state.rotation_centre = Vec3{20, 15, -10};
  set_angles(315, 45);
  view_state.light_vector = Vec3{0, 0, 1};
  draw_light_direction_line(image, 0);
  // s = 300 / 4 / 2 = 37.5 mm; the line runs from 12.5 to 37.5 mm above.
  int32_t x0, y0, x1, y1;
  project_point_int(view_state, 20, 15, -10 + 12.5, x0, y0);
  project_point_int(view_state, 20, 15, -10 + 37.5, x1, y1);
  EXPECT_EQ(x0, x1);  // straight up the screen
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (int32_t y = 0; y < image.height; ++y)
    if (at(x0, y) == kRed) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_NEAR(top, y1, 3);  // dotted: the last dot may fall short
  EXPECT_NEAR(bottom, y0, 3);
  const int64_t thin = count(kRed);
  resize_surface(image, 520, 340, kWhite);
  draw_light_direction_line(image, 1);
  EXPECT_GT(count(kRed), thin * 3 / 2);  // 2 pixels wide while dragging
}

TEST_F(ViewGuidesTest, guides_stay_inside_the_view_clip_and_leave_the_clip_as_it_was) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true, kWorkDefined);
  view_state.scale = 20.0;  // the box reaches far beyond the view
  view_state.rotation_centre = Vec3{20, 15, -10};
  set_angles(315, 45);
  set_view_clip(SurfaceRect{150, 60, 450, 300});
  const SurfaceRect before{10, 10, 510, 330};
  set_surface_clip(image, before);
  draw_boundary_box(image);
  draw_orientation_tripod(image);
  draw_light_direction_line(image, 1);
  EXPECT_EQ(image.clip, before);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      if (x < 150 || x >= 450 || y < 60 || y >= 300) {
        ASSERT_EQ(at(x, y), kWhite) << x << "," << y;
      }
  EXPECT_GT(count(kRed), 0);
}

TEST_F(ViewGuidesTest, batch_mode_draws_nothing) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0, true, kWorkDefined);
  command_line_options.batch = 1;
  draw_orientation_tripod(image);
  draw_boundary_box(image);
  draw_light_direction_line(image, 1);
  EXPECT_EQ(count(kWhite), image.width * image.height);
}

std::size_t flushes() { return headless_ui().flushed.size(); }

TEST_F(ViewGuidesTest, the_hooked_tripod_draws_into_the_current_target_or_the_window) {
  headless_ui().window_image = &image;
  draw_orientation_tripod_in_window();
  EXPECT_GT(count(kRed), 0);
  EXPECT_EQ(flushes(), 1u);  // drawn outside a paint: flushed at once
  Surface other;
  resize_surface(other, 520, 340, kWhite);
  gdi_resources.current_dc.surface = &other;
  draw_orientation_tripod_in_window();
  EXPECT_EQ(flushes(), 1u);  // the paint or the run flushes its own target
  EXPECT_NE(std::count(other.pixels.begin(), other.pixels.end(), kRed), 0);
  gdi_resources.current_dc.surface = nullptr;
  headless_ui().window_image = nullptr;
  draw_orientation_tripod_in_window();  // no window: nothing, no crash
}

TEST_F(ViewGuidesTest, renders_the_guides_over_a_cut_work) {
  make_test_grid(41, 31, 1.0, -20.0, 0.0);
  stamp_disc(20, 15, 7, -8.0f, 0);
  TestView t;
  t.left = 100, t.top = 20, t.right = 500, t.bottom = 320;
  t.scale = 7.0;
  t.centre = Vec3{20, 15, -10};
  prepare_drawing(t, 0);
  draw_work_surface();
  modal_state.program_origin = Vec3{20, 15, 0};
  control_point = Vec3{0, 0, 5};
  view_state.light_vector = Vec3{0.5, 0.3, 0.81};
  Surface& s = gdi_resources.offscreen;
  draw_boundary_box(s);
  draw_light_direction_line(s, 0);
  draw_orientation_tripod(s);
  write_png_image("/tmp/korvan_view_guides.png", s.width, s.height, s.pixels);
  // The tripod's corner shows its red axes over the background.
  EXPECT_EQ(surface_pixel(s, 140, 280), kRed);
}

}  // namespace
