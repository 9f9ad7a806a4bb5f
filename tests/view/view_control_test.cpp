// Mouse control of the view: drags that rotate, zoom and pan, checked
// against the independent projection (a point projected after a known
// rotation, zoom or pan lands where the analytic view puts it), the wheel,
// the light's drags against a rotation about the screen's horizontal axis
// written out by Rodrigues' formula, the spin ticks and the degenerate
// views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/ui.h"
#include "view/view_control.h"
#include "view_fixture.h"

namespace {

// Fixture for a 40 x 30 x 20 work box seen at scale 8, with the rotation centre in the middle of
// the box. Tests steer the headless UI, call the drag functions directly and read the results from
// view_state and view_control.
class ViewControlTest : public ViewTest {
 protected:
  // The base reset comes first because it returns the globals that the later lines fill in. The
  // display step is computed last, once the grid and the scale it follows are in place.
  void SetUp() override {
    ViewTest::SetUp();
    reset_headless_ui();
    advance_clock_ms(1000);  // a drag time of 0 means "none"
    make_test_grid(41, 31, 1.0, -20.0, 0.0);
    view.centre = Vec3{20.0, 15.0, -10.0};
    view.scale = 8.0;
    set_test_view(view);
    compute_display_step(1);
  }
  void TearDown() override {
    reset_headless_ui();
    ViewTest::TearDown();
  }
  // The test view as the drags left it, for the oracle.
  TestView current() const {
    // Perspective, eye distance and rectangle come from the starting view; the four fields a drag
    // may change are read back from view_state.
    TestView t = view;
    t.azimuth = view_state.requested_azimuth;
    t.elevation = view_state.requested_elevation;
    t.scale = view_state.scale;
    t.centre = view_state.rotation_centre;
    return t;
  }
  // Tests edit this copy and pass it to set_test_view again. Its default angles, 315 and 45, are
  // the starting values behind the literal expectations below.
  TestView view;  // 800 x 600 at (0, 0): the view centre is (400, 300)
};

// A drag from (400, 300) by (dx, dy) in `mode`.
void drag_by(int32_t mode, int32_t dx, int32_t dy) {
  // Starting at the view centre keeps the arithmetic plain: the half width 400 and half height 300
  // are also the divisors in the expected step counts.
  begin_view_drag(400, 300);
  drag_view(mode, 400 + dx, 300 + dy);
}

// The projected points of a few model points match the oracle of `t`.
void expect_projection_matches(const TestView& t) {
  // Corners and inner points of the work box, then the rotation centre itself, whose offset is
  // zero: it must land on pixel (400, 300) whatever the angles and scale.
  const Vec3 points[] = {{0, 0, 0}, {40, 0, -20}, {40, 30, 0}, {5, 25, -7}, {t.centre.x, t.centre.y, t.centre.z}};
  for (const Vec3& p : points) {
    int32_t sx, sy;
    project_point_int(view_state, p.x, p.y, p.z, sx, sy);
    double ex, ey;
    oracle_project(t, p.x, p.y, p.z, ex, ey);
    EXPECT_TRUE(truncates_to(sx, ex, 1e-6)) << p.x << "," << p.y << "," << p.z << ": " << sx << " vs " << ex;
    EXPECT_TRUE(truncates_to(sy, ey, 1e-6)) << p.x << "," << p.y << "," << p.z << ": " << sy << " vs " << ey;
  }
}

// Movement is measured from the last accepted drag point, not from the previous event. If the
// point followed each tiny move, a slow drag would never reach the threshold.
TEST_F(ViewControlTest, small_movements_add_up_until_they_reach_three_pixels) {
  begin_view_drag(400, 300);
  drag_view(kDragRotate, 402, 300);
  EXPECT_EQ(view_state.requested_azimuth, 315.0f);
  EXPECT_EQ(view_control.last_drag_x, 400);  // the point stays
  EXPECT_EQ(view_state.redraw, 0);
  // One more pixel: 3 in all, trunc(3 * 72 / 400 + 0.5) = 1 step.
  drag_view(kDragRotate, 403, 300);
  EXPECT_EQ(view_state.requested_azimuth, 317.5f);
  EXPECT_EQ(view_control.last_drag_x, 403);
  EXPECT_EQ(view_state.redraw, 1);
  EXPECT_EQ(view_state.view_changed, 1);
  EXPECT_EQ(view_state.rotated, 1);
}

// The larger of the two movements picks the axis and the smaller is ignored: (50, 10) leaves the
// elevation at 45, and (5, 60) leaves the azimuth at 315. One step is 2.5 degrees.
TEST_F(ViewControlTest, rotation_drags_turn_the_view_as_the_analytic_rotation) {
  // want_steps is signed: right and up are positive. It holds the steps dragged, not the steps
  // applied, so going up from 85 stops at 90 after 5 degrees but still records 12.
  struct Case {
    float azimuth, elevation;
    int32_t dx, dy;
    float want_azimuth, want_elevation;
    int32_t want_axis, want_steps;
  };
  // Steps: trunc(|dx| * 72 / 400 + 0.5) and trunc(|dy| * 36 / 300 + 0.5).
  const Case cases[] = {
      {315, 45, 50, 10, 315 + 2.5f * 9, 45, kSpinAzimuth, 9},       // 9.5 -> 9
      {315, 45, -100, 0, 315 - 2.5f * 18, 45, kSpinAzimuth, -18},   // 18.5 -> 18
      {355, 45, 30, 0, 7.5f, 45, kSpinAzimuth, 5},                  // 5.9 -> 5: 367.5 wraps
      {2.5f, 45, -20, 0, 352.5f, 45, kSpinAzimuth, -4},             // 4.1 -> 4: -7.5 wraps
      {315, 45, 0, -100, 315, 45 + 2.5f * 12, kSpinElevation, 12},  // up: 12.5 -> 12, elevation rises
      {315, 45, 5, 60, 315, 45 - 2.5f * 7, kSpinElevation, -7},     // down: 7.7 -> 7
      {30, 85, 0, -100, 30, 90, kSpinElevation, 12},                // stops at 90
      {30, 5, 0, 100, 30, 0, kSpinElevation, -12},                  // stops at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azimuth << "/" << c.elevation << " by " << c.dx << "," << c.dy);
    view.azimuth = c.azimuth;
    view.elevation = c.elevation;
    set_test_view(view);
    drag_by(kDragRotate, c.dx, c.dy);
    EXPECT_FLOAT_EQ(view_state.requested_azimuth, c.want_azimuth);
    EXPECT_FLOAT_EQ(view_state.requested_elevation, c.want_elevation);
    EXPECT_EQ(view_state.azimuth, static_cast<double>(view_state.requested_azimuth));  // applied
    EXPECT_EQ(view_control.spin_axis, c.want_axis);
    EXPECT_EQ(view_control.spin_steps, c.want_steps);
    // The class is stored beside the azimuth, and set_test_view had set it for the starting angle,
    // so the drag has to bring it up to date itself.
    EXPECT_EQ(view_state.azimuth_class, azimuth_class_of(view_state.azimuth));
    expect_projection_matches(current());
  }
}

// Fifty pixels up would be 6 steps, but none can be applied. The drag point still follows the
// cursor, so a later move down is measured from where the cursor turned, not from where the limit
// was met.
TEST_F(ViewControlTest, elevation_at_its_limit_moves_only_the_drag_point) {
  view.elevation = 90.0f;
  set_test_view(view);
  begin_view_drag(400, 300);
  drag_view(kDragRotate, 400, 250);
  EXPECT_EQ(view_state.requested_elevation, 90.0f);
  EXPECT_EQ(view_control.last_drag_y, 250);
  EXPECT_EQ(view_state.redraw, 0);
  EXPECT_EQ(view_state.rotated, 0);
}

TEST_F(ViewControlTest, a_long_jump_of_the_cursor_still_wraps_into_a_turn) {
  // 2000 pixels: 360 steps of 2.5 degrees, 900 degrees: more than one 360.
  drag_by(kDragRotate, 2000, 0);
  // 315 + 900 = 1215, which wraps to 135. Taking 360 off just once would leave 855, so the range
  // is checked as well as the value.
  EXPECT_GE(view_state.requested_azimuth, 0.0f);
  EXPECT_LT(view_state.requested_azimuth, 360.0f);
  EXPECT_FLOAT_EQ(view_state.requested_azimuth, std::fmod(315.0f + 2.5f * 360, 360.0f));
}

// The larger movement sets the exponent, 20 times its share of the half width or half height. All
// four cases give an exponent of 2 (20 * 40 / 400 and 20 * 30 / 300), hence a factor of 1.21 or
// its inverse: scale 8 becomes 9.68 or about 6.61.
TEST_F(ViewControlTest, zoom_drags_scale_the_picture_about_the_screen_centre) {
  struct Case {
    int32_t dx, dy;
    double factor;
    bool in;
  };
  const Case cases[] = {
      {40, 10, std::pow(1.1, 20.0 * 40 / 400), true},     // right: in
      {-40, 10, 1 / std::pow(1.1, 20.0 * 40 / 400), false},  // left: out
      {5, 30, std::pow(1.1, 20.0 * 30 / 300), true},      // down: in
      {5, -30, 1 / std::pow(1.1, 20.0 * 30 / 300), false},   // up: out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    set_test_view(view);
    // set_test_view leaves these flags alone, so they would carry over from the previous case.
    view_state.zoomed_in = view_state.zoomed_out = 0;
    // A non-zero drag time is planted so that the check for 0 below shows that the zoom cleared
    // it.
    view_control.last_drag_ms = 5;
    drag_by(kDragZoom, c.dx, c.dy);
    EXPECT_NEAR(view_state.scale, view.scale * c.factor, 1e-9);
    EXPECT_EQ(view_state.zoomed_in, c.in ? 1 : 0);
    EXPECT_EQ(view_state.zoomed_out, c.in ? 0 : 1);
    EXPECT_EQ(view_control.last_drag_ms, 0);
    EXPECT_EQ(view_state.requested_azimuth, 315.0f);
    expect_projection_matches(current());
  }
}

// Perspective is off here, so a pan shifts all points by the same screen distance and one point is
// enough. The angles include the plan view (0) and the side view (90), where one model direction
// lies along the line of sight.
TEST_F(ViewControlTest, pan_drags_move_the_picture_with_the_cursor) {
  const float azimuths[] = {0, 30, 135, 250, 315};
  const float elevations[] = {0, 45, 80, 90};
  for (float a : azimuths) {
    for (float e : elevations) {
      SCOPED_TRACE(testing::Message() << a << "/" << e);
      view.azimuth = a;
      view.elevation = e;
      set_test_view(view);
      const Vec3 p{12.0, 7.0, -3.0};
      double x0, y0, x1, y1;
      // Unrounded positions are compared, since whole pixels would hide an error smaller than one
      // pixel.
      project_point_real(view_state, p.x, p.y, p.z, x0, y0);
      drag_by(kDragPan, 37, -21);
      project_point_real(view_state, p.x, p.y, p.z, x1, y1);
      EXPECT_NEAR(x1 - x0, 37.0, 1e-9);
      EXPECT_NEAR(y1 - y0, -21.0, 1e-9);
      // A pan raises the same flag as a rotation, though the angles stay as they were.
      EXPECT_EQ(view_state.rotated, 1);
      EXPECT_EQ(view_control.last_drag_ms, 0);
    }
  }
}

TEST_F(ViewControlTest, wheel_steps_zoom_by_powers_of_one_point_one) {
  struct Case {
    int16_t steps;
    double factor;
    int32_t in, out;
  };
  // Zero steps keep the scale but count as zooming out, and still ask for a redraw.
  const Case cases[] = {{3, 1.331, 1, 0}, {-2, 1 / 1.21, 0, 1}, {0, 1.0, 0, 1}, {1, 1.1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    view_state.scale = 8.0;
    view_state.zoomed_in = view_state.zoomed_out = view_state.redraw = 0;
    wheel_zoom_view(c.steps);
    EXPECT_NEAR(view_state.scale, 8.0 * c.factor, 1e-12);
    EXPECT_EQ(view_state.zoomed_in, c.in);
    EXPECT_EQ(view_state.zoomed_out, c.out);
    EXPECT_EQ(view_state.redraw, 1);
    EXPECT_EQ(view_state.view_changed, 1);
  }
  // The display step follows the scale: larger pixels per cell, smaller k.
  ini_settings.optimize_dots = 3.0f;
  // The zero-step wheel call leaves the scale at 0.5 and serves to recompute the display step
  // there. Twenty steps then raise the scale to about 3.36.
  view_state.scale = 0.5;
  wheel_zoom_view(0);
  const int32_t far_step = display_step.step;
  wheel_zoom_view(20);
  EXPECT_LT(display_step.step, far_step);
}

TEST_F(ViewControlTest, degenerate_views_and_no_work_change_nothing) {
  // No work.
  work_grid.work_state = kWorkNone;
  // Both drags are far over the three-pixel threshold, so it is the missing work that stops them.
  drag_by(kDragRotate, 100, 0);
  drag_by(kDragPan, 100, 0);
  EXPECT_EQ(view_state.requested_azimuth, 315.0f);
  EXPECT_EQ(view_state.rotation_centre.x, view.centre.x);
  begin_view_drag(400, 300);
  drag_light_direction(500, 300);
  EXPECT_EQ(view_state.light_azimuth, 0.0);
  // A view of no size: its centre is at the client edge.
  work_grid.work_state = kWorkCut;
  // The half width and half height become 0, and these are the divisors of the step and zoom
  // formulas, so each mode has to give up before it divides.
  set_view_rectangle(0, 0, 0, 0);
  const double scale = view_state.scale;
  begin_view_drag(0, 0);
  drag_view(kDragRotate, 50, 0);
  drag_view(kDragZoom, 50, 0);
  drag_view(kDragPan, 50, 0);
  drag_light_direction(50, 0);
  EXPECT_EQ(view_state.requested_azimuth, 315.0f);
  EXPECT_EQ(view_state.scale, scale);
  EXPECT_EQ(view_state.rotation_centre.x, view.centre.x);
  EXPECT_EQ(view_state.redraw, 0);
}

// ---------------------------------------------------------------------------
// The light.

Vec3 rotate_about(const Vec3& v, const Vec3& k, double degrees) {
  // The result is v cos a + (k x v) sin a + k (k . v)(1 - cos a), with k of unit length and
  // positive angles right-handed: (0, 0, 1) turned 90 degrees about +X gives (0, -1, 0).
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const Vec3 kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  const double kv = k.x * v.x + k.y * v.y + k.z * v.z;
  return Vec3{v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
              v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}

// With kSpinAzimuth the vector is derived from the two angles. With kSpinElevation the direction
// comes from view_control.light_tilt instead, and the angles are derived from it.
void set_light(double azimuth, double elevation) {
  view_state.light_azimuth = azimuth;
  view_state.light_elevation = elevation;
  compute_light_direction(kSpinAzimuth);
}

TEST_F(ViewControlTest, light_angles_and_vector_agree_both_ways) {
  const double cases[][2] = {{0, 0}, {30, 40}, {200, 75}, {359, 10}, {90, 89}};
  for (const auto& c : cases) {
    set_light(c[0], c[1]);
    const Vec3 l = view_state.light_vector;
    EXPECT_NEAR(l.x * l.x + l.y * l.y + l.z * l.z, 1.0, 1e-12);
    // The light's elevation is measured from the vertical: 0 is straight down the Z axis and 90 is
    // horizontal.
    EXPECT_NEAR(l.z, std::cos(c[1] * std::numbers::pi / 180), 1e-12);
    // Mode 2 with a tilt state that leaves L where it is gives the angles back.
    const double az = view_state.light_azimuth, el = view_state.light_elevation;
    // The tilt axis is taken as model X. in_plane is the part of L along that axis, which tilting
    // keeps; length is the radius of the circle L moves on, and tilt its angle from +Z towards +Y.
    // For 90/89 this gives 0, 1 and 89. asin is enough because z stays positive below 90 degrees.
    LightTilt& t = view_control.light_tilt;
    t.axis_azimuth = 0.0;
    t.in_plane = l.x;
    t.length = std::sqrt(l.y * l.y + l.z * l.z);
    t.tilt = std::asin(l.y / t.length) * 180 / std::numbers::pi;
    compute_light_direction(kSpinElevation);
    // At elevation 0 the vector is (0, 0, 1) for any azimuth, so the azimuth cannot be recovered
    // from it.
    if (c[1] != 0) {
      EXPECT_NEAR(view_state.light_azimuth, az, 1e-9);
    }
    EXPECT_NEAR(view_state.light_elevation, el, 1e-9);
  }
}

TEST_F(ViewControlTest, horizontal_light_drags_turn_its_azimuth) {
  set_light(350, 30);
  begin_view_drag(400, 300);
  drag_light_direction(440, 305);  // trunc(40 * 72 / 400 + 0.5) = 7 steps
  // 350 + 7 * 2.5 = 367.5, which wraps to 7.5. The 5 pixels of vertical movement are ignored.
  EXPECT_DOUBLE_EQ(view_state.light_azimuth, 7.5);
  EXPECT_DOUBLE_EQ(view_state.light_elevation, 30.0);
  const Vec3 l = view_state.light_vector;
  EXPECT_NEAR(std::atan2(l.y, l.x) * 180 / std::numbers::pi, 7.5, 1e-9);
  EXPECT_EQ(view_control.spin_axis, kSpinAzimuth);
  EXPECT_EQ(view_control.spin_steps, 7);
  EXPECT_EQ(view_state.redraw, 1);
}

TEST_F(ViewControlTest, vertical_light_drags_tilt_it_about_the_screens_horizontal_axis) {
  struct Case {
    float view_azimuth;
    double light_azimuth, light_elevation;
    int32_t dy;
  };
  const Case cases[] = {
      {315, 0, 0, -50},   // straight down, tilted up by 6 steps
      {315, 0, 0, 50},    // and down
      {30, 120, 40, -30}, // 4.1 -> 4 steps up
      {200, 250, 20, 40}, // 5.3 -> 5 steps down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view_azimuth << " " << c.light_azimuth << " " << c.dy);
    view.azimuth = c.view_azimuth;
    set_test_view(view);
    set_light(c.light_azimuth, c.light_elevation);
    const Vec3 before = view_state.light_vector;
    begin_view_drag(400, 300);
    // One pixel sideways is included to show that the larger, vertical movement decides.
    drag_light_direction(401, 300 + c.dy);
    const int32_t n = static_cast<int32_t>(std::trunc(std::abs(c.dy) * 36.0 / 300 + 0.5)) * (c.dy > 0 ? -1 : 1);
    EXPECT_EQ(view_control.spin_axis, kSpinElevation);
    EXPECT_EQ(view_control.spin_steps, n);
    // The screen's horizontal axis in the model, and L turned about it.
    const double a = c.view_azimuth * std::numbers::pi / 180;
    // This is the first row of the oracle matrix, the screen's right. The view's elevation turns
    // about this same axis, so it does not appear here.
    const Vec3 axis{std::cos(a), -std::sin(a), 0.0};
    // The sign is negative because an upward drag has positive n and must lean the light towards
    // the top of the screen, which is a left-handed turn about screen right.
    const Vec3 want = rotate_about(before, axis, -2.5 * n);
    const Vec3 l = view_state.light_vector;
    EXPECT_NEAR(l.x, want.x, 1e-9);
    EXPECT_NEAR(l.y, want.y, 1e-9);
    EXPECT_NEAR(l.z, want.z, 1e-9);
    // The angles describe the new vector.
    const double el = view_state.light_elevation * std::numbers::pi / 180;
    EXPECT_NEAR(l.z, std::cos(el), 1e-9);
  }
}

TEST_F(ViewControlTest, the_light_tilt_stops_at_ninety_degrees_either_way) {
  for (int32_t sign : {-1, 1}) {
    SCOPED_TRACE(sign);
    set_light(0, 0);
    begin_view_drag(400, 300);
    // Each move is 100 pixels, or 12 steps of 2.5 degrees, so the third reaches the limit and the
    // other seven are held there. The positions accumulate because the drag point follows every
    // move.
    for (int i = 0; i < 10; ++i) drag_light_direction(400, 300 + sign * 100 * (i + 1));
    EXPECT_DOUBLE_EQ(view_control.light_tilt.tilt, sign > 0 ? -90.0 : 90.0);
    // Horizontal now, across the screen's horizontal axis.
    EXPECT_NEAR(view_state.light_vector.z, 0.0, 1e-9);
    // The tilt is signed but the elevation is not: both ends of the swing read 90.
    EXPECT_NEAR(view_state.light_elevation, 90.0, 1e-6);
    const Vec3 l = view_state.light_vector;
    drag_light_direction(400, 300 + sign * 1200);
    EXPECT_EQ(view_control.last_drag_y, 300 + sign * 1200);
    EXPECT_DOUBLE_EQ(view_control.light_tilt.tilt, sign > 0 ? -90.0 : 90.0);
    EXPECT_NEAR(view_state.light_vector.x, l.x, 1e-9);
    EXPECT_NEAR(view_state.light_vector.y, l.y, 1e-9);
  }
}

// ---------------------------------------------------------------------------
// Spin ticks and the flick.

TEST_F(ViewControlTest, a_view_spin_turns_by_the_last_steps_and_swings_at_the_elevation_limits) {
  // 315 + 45 = 360, which wraps to 0. The 18 steps stay in view_control and each spin tick applies
  // them again.
  drag_by(kDragRotate, 100, 0);  // 18 steps: 45 degrees
  EXPECT_FLOAT_EQ(view_state.requested_azimuth, 0.0f);
  spin_view_step();
  EXPECT_FLOAT_EQ(view_state.requested_azimuth, 45.0f);
  EXPECT_EQ(view_state.azimuth, 45.0);
  EXPECT_EQ(view_state.redraw, 1);

  view.elevation = 80.0f;
  set_test_view(view);
  drag_by(kDragRotate, 0, -25);  // up 3 steps: 87.5
  EXPECT_EQ(view_state.requested_elevation, 87.5f);
  spin_view_step();  // 95 is held at 90 and the spin turns back
  EXPECT_EQ(view_state.requested_elevation, 90.0f);
  // The overshoot is dropped, not reflected: the next tick starts from 90 and goes down by the
  // full 7.5 degrees.
  EXPECT_EQ(view_control.spin_steps, -3);
  spin_view_step();
  EXPECT_EQ(view_state.requested_elevation, 82.5f);
  view_state.zoomed_in = 1;
  spin_view_step();
  EXPECT_EQ(view_state.zoomed_in, 0);
}

TEST_F(ViewControlTest, a_light_spin_turns_its_azimuth_or_swings_its_tilt) {
  set_light(350, 30);
  begin_view_drag(400, 300);
  drag_light_direction(440, 300);  // 7 steps
  // The drag took 350 to 7.5, and the tick adds another 17.5 degrees.
  spin_light_step();
  EXPECT_DOUBLE_EQ(view_state.light_azimuth, 25.0);
  EXPECT_NEAR(view_state.light_vector.z, std::cos(30 * std::numbers::pi / 180), 1e-12);

  set_light(0, 0);
  begin_view_drag(400, 300);
  drag_light_direction(400, 200);  // up 12 steps: 30 degrees
  EXPECT_NEAR(view_control.light_tilt.tilt, 30.0, 1e-9);
  // The two ticks go from 30 to 60 to exactly 90. Reaching the limit is enough to reverse the
  // spin, with no overshoot needed.
  spin_light_step();
  spin_light_step();
  EXPECT_NEAR(view_control.light_tilt.tilt, 90.0, 1e-9);
  EXPECT_EQ(view_control.spin_steps, -12);
  spin_light_step();
  EXPECT_NEAR(view_control.light_tilt.tilt, 60.0, 1e-9);
  // The light began vertical, so it swings in the plane across the tilt axis and its elevation
  // equals the tilt.
  EXPECT_NEAR(view_state.light_elevation, 60.0, 1e-9);
}

TEST_F(ViewControlTest, only_a_quick_release_after_a_rotating_step_keeps_turning) {
  drag_by(kDragRotate, 100, 0);
  // The clock stands still during the test, so the drag time equals the current time. The limit is
  // exclusive: 74 ms after the drag still starts a spin, 75 ms does not.
  const int64_t t = view_control.last_drag_ms;
  EXPECT_EQ(t, ui_now_ms());
  EXPECT_EQ(release_starts_spin(t + 74), 1);
  EXPECT_EQ(release_starts_spin(t + 75), 0);
  // A zoom step clears the drag time: no spin after it.
  begin_view_drag(400, 300);
  drag_view(kDragZoom, 450, 300);
  // Time t is no delay at all after the rotating drag, so a drag time left over from it would
  // start a spin here.
  EXPECT_EQ(release_starts_spin(t), 0);
}

}  // namespace
