// The motion paths: compute_arc_point against points of the analytic
// circle, arcs drawn through the projected circle points in every plane and
// direction, the pens of rapids and feed lines, the hidden rapids, the
// construction marks, the tool-tip offset and the NURBS polyline.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nc/nurbs.h"
#include "nc/state.h"
#include "view/motion_paths.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view_fixture.h"

namespace {

constexpr double kPi = std::numbers::pi;

Vec3 add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scaled(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }

TEST(compute_arc_point, lies_on_the_analytic_circle_of_its_plane) {
  const double s = std::sqrt(0.5);
  struct Plane {
    Vec3 u, v, w;
  };
  // XY, ZX, YZ and a plane tilted 45 degrees about X.
  const Plane planes[] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                          {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                          {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                          {{1, 0, 0}, {0, s, s}, {0, -s, s}}};
  const Vec3 centre{3, -2, 5};
  for (const Plane& p : planes) {
    for (double angle : {0.0, 0.3, kPi / 2, kPi, -2.0, 2 * kPi, 7.0}) {
      for (double h : {0.0, 1.5}) {
        Vec3 out{99, 99, 99};
        ASSERT_EQ(compute_arc_point(centre, p.u, p.v, p.w, 4.0, std::cos(angle), std::sin(angle), h, out), 1);
        const Vec3 expected =
            add(add(centre, add(scaled(p.u, 4.0 * std::cos(angle)), scaled(p.v, 4.0 * std::sin(angle)))),
                scaled(p.w, h));
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], expected[a], 1e-12);
      }
    }
  }
  // Basis vectors of any length: the direction is normalised.
  Vec3 out;
  ASSERT_EQ(compute_arc_point(Vec3{}, Vec3{2, 0, 0}, Vec3{0, 2, 0}, Vec3{0, 0, 1}, 5.0, s, s, 0.0, out), 1);
  EXPECT_NEAR(out.x, 5 * s, 1e-12);
  EXPECT_NEAR(out.y, 5 * s, 1e-12);
}

TEST(compute_arc_point, a_zero_direction_leaves_the_point_unchanged) {
  Vec3 out{1, 2, 3};
  EXPECT_EQ(compute_arc_point(Vec3{}, Vec3{}, Vec3{}, Vec3{0, 0, 1}, 5.0, 1.0, 0.0, 1.0, out), 0);
  EXPECT_EQ(out, (Vec3{1, 2, 3}));
  // u and v opposite, at 45 degrees: they cancel.
  EXPECT_EQ(compute_arc_point(Vec3{}, Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}, 5.0, 1.0, 1.0, 1.0, out), 0);
  EXPECT_EQ(out, (Vec3{1, 2, 3}));
}

TEST(arc_chord_count, at_least_three_and_bounded) {
  EXPECT_EQ(arc_chord_count(100.0, 1.0), 100);
  EXPECT_EQ(arc_chord_count(0.01, 1.0), 3);
  EXPECT_EQ(arc_chord_count(2.0, 1.0), 3);
  EXPECT_EQ(arc_chord_count(2.5, 1.0), 3);
  EXPECT_EQ(arc_chord_count(3.5, 1.0), 4);
  EXPECT_EQ(arc_chord_count(0.0, 1.0), 3);
  EXPECT_EQ(arc_chord_count(10.0, 0.0), 3);
  EXPECT_EQ(arc_chord_count(10.0, -1.0), 3);
  EXPECT_EQ(arc_chord_count(10.0, std::nan("")), 3);
  EXPECT_EQ(arc_chord_count(1e300, 1e-300), kMaxArcChords);
}

// A projected view of a small work with the drawing resources, and the
// current block set by hand.
class MotionPaths : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    reset_nc_state();
    make_test_grid(101, 81, 1.0, -20.0, 0.0, true, kWorkDefined);
    create_gdi_resources();
    TestView t;
    t.azimuth = 315.0f;
    t.elevation = 45.0f;
    t.scale = 4.0;
    t.centre = Vec3{50, 40, -5};
    t.right = 640;
    t.bottom = 480;
    set_test_view(t);
    set_view_clip(SurfaceRect{0, 0, 640, 480});
    resize_surface(image_, 640, 480, kWhite);
  }
  void TearDown() override {
    reset_nc_state();
    ViewTest::TearDown();
  }
  void line(int type, const Vec3& a, const Vec3& b, double feed = 100) {
    motion_block = MotionBlock{};
    motion_block.motion_type = type;
    motion_block.start = a;
    motion_block.end = b;
    motion_block.feed = feed;
  }
  SurfacePoint screen(const Vec3& p) const {
    int16_t sx = 0, sy = 0;
    project_point_short(p.x, p.y, p.z, sx, sy);
    return SurfacePoint{sx, sy};
  }
  uint32_t pixel_at(const Vec3& model) const {
    const SurfacePoint s = screen(model);
    return surface_pixel(image_, s.x, s.y);
  }
  void draw(const MotionPathOptions& options = {}) {
    DirtyRectangle drawn;
    reset_dirty_rectangle(drawn);
    draw_motion_path(image_, gdi_resources.cut_path_pens, options, drawn);
  }
  int64_t count(uint32_t colour) const {
    int64_t n = 0;
    for (uint32_t p : image_.pixels) n += p == colour ? 1 : 0;
    return n;
  }
  static constexpr uint32_t kWhite = 0xFFFFFF;
  Surface image_;
};

// Arcs of every plane and direction: each chord end is a point of the
// analytic circle at i / n of the sweep, and it carries the path pen.
TEST_F(MotionPaths, arcs_pass_through_the_projected_circle_points) {
  struct Case {
    int plane;
    int type;
    double sweep;
  };
  const Case cases[] = {{17, kMotionArcCcw, kPi / 2}, {17, kMotionArcCw, kPi / 2}, {18, kMotionArcCcw, kPi},
                        {19, kMotionArcCw, 1.0},      {17, kMotionArcCcw, 2 * kPi}, {18, kMotionArcCw, 2 * kPi}};
  ini_settings.move_pitch = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane << " type " << c.type << " sweep " << c.sweep);
    resize_surface(image_, 640, 480, kWhite);
    // The plane's first, second and normal axes.
    const std::array<int32_t, 3> axes = c.plane == 17   ? std::array<int32_t, 3>{0, 1, 2}
                                        : c.plane == 18 ? std::array<int32_t, 3>{2, 0, 1}
                                                        : std::array<int32_t, 3>{1, 2, 0};
    modal_state.axes = axes;
    const Vec3 centre{50, 40, -10};
    const double r = 12;
    Vec3 e1, e2;  // the start direction and the one 90 degrees on (counter-clockwise)
    e1[axes[0]] = 1;
    e2[axes[1]] = 1;
    const double sign = c.type == kMotionArcCw ? -1 : 1;
    auto circle = [&](double t) { return add(centre, add(scaled(e1, r * std::cos(sign * t)), scaled(e2, r * std::sin(sign * t)))); };
    line(c.type, circle(0), circle(c.sweep));
    motion_block.finished_centre = centre;
    motion_block.start_unit = e1;
    motion_block.start_radius = motion_block.end_radius = r;
    motion_block.sweep = c.sweep;
    motion_block.arc_length = r * c.sweep;
    draw();
    const int32_t n = arc_chord_count(r * c.sweep, 1.0);
    // The last chord's end is not painted (lines leave out their last pixel).
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(pixel_at(circle(c.sweep * i / n)), gdi_resources.cut_path_pens.solid.color) << i;
    // Nothing lies off the circle: the points half way round the other side stay blank.
    if (c.sweep < kPi) {
      EXPECT_EQ(pixel_at(circle(c.sweep + (2 * kPi - c.sweep) / 2)), kWhite);
    }
  }
}

TEST_F(MotionPaths, a_rotated_arc_follows_its_basis) {
  const double s = std::sqrt(0.5);
  modal_state.rotation_state = kRotationOn;
  const Vec3 centre{50, 40, -10}, u{1, 0, 0}, v{0, s, s}, w{0, -s, s};
  auto circle = [&](double t) { return add(centre, add(scaled(u, 10 * std::cos(t)), scaled(v, 10 * std::sin(t)))); };
  line(kMotionArcCcw, circle(0), circle(kPi));
  motion_block.finished_centre = centre;
  motion_block.start_unit = u;
  motion_block.second_rotation = v;
  motion_block.arc_normal = w;
  motion_block.start_radius = motion_block.end_radius = 10;
  motion_block.sweep = kPi;
  motion_block.arc_length = 10 * kPi;
  draw();
  const int32_t n = arc_chord_count(10 * kPi, ini_settings.move_pitch);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(pixel_at(circle(kPi * i / n)), gdi_resources.cut_path_pens.solid.color) << i;
}

TEST_F(MotionPaths, a_zero_sweep_arc_draws_no_chord_off_its_start) {
  line(kMotionArcCcw, Vec3{62, 40, -10}, Vec3{62, 40, -10});
  motion_block.finished_centre = Vec3{50, 40, -10};
  motion_block.start_unit = Vec3{1, 0, 0};
  motion_block.start_radius = motion_block.end_radius = 12;
  motion_block.sweep = 0;
  motion_block.arc_length = 0;
  draw();
  // Three chords of no length paint nothing.
  EXPECT_EQ(count(kWhite), 640 * 480);
}

// Pens: a feed line below RAPID FEEDRATE solid, at or above it dash-dot, a
// rapid dotted; with the rapids hidden only the feed lines remain. The
// expected image is the chosen pen's line between the projected ends.
TEST_F(MotionPaths, pens_of_rapids_and_feed_lines) {
  const Vec3 a{10, 40, -5}, b{90, 40, -5};
  const PathPens& pens = gdi_resources.cut_path_pens;
  struct Case {
    int type;
    double feed, rapid_feedrate;
    int hide;
    const SurfacePen* pen;  // nullptr: nothing drawn
  };
  const Case cases[] = {
      {kMotionLine, 100, 999999999.0, 0, &pens.solid},  // RAPID FEEDRATE NO: every feed line solid
      {kMotionLine, 1999, 2000, 0, &pens.solid},
      {kMotionLine, 2000, 2000, 0, &pens.dash_dot},     // at RAPID FEEDRATE it counts as rapid
      {kMotionLine, 5000, 2000, 0, &pens.dash_dot},
      {kMotionRapid, 0, 2000, 0, &pens.dotted},
      {kMotionRapid, 0, 2000, 1, nullptr},             // hidden
      {kMotionLine, 5000, 2000, 1, &pens.dash_dot},    // a feed line is never hidden
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " feed " << c.feed << " hide " << c.hide);
    resize_surface(image_, 640, 480, kWhite);
    ini_settings.checks.rapid_feedrate = c.rapid_feedrate;
    line(c.type, a, b, c.feed);
    draw(MotionPathOptions{c.hide, 0});
    Surface expected;
    resize_surface(expected, 640, 480, kWhite);
    const SurfacePoint ends[2] = {screen(a), screen(b)};
    if (c.pen != nullptr) draw_polyline(expected, *c.pen, ends, 2);
    EXPECT_TRUE(image_.pixels == expected.pixels);
    EXPECT_EQ(count(kWhite) == 640 * 480, c.pen == nullptr);
  }
}

TEST_F(MotionPaths, construction_marks_at_the_start_of_the_motions_drawn) {
  ini_settings.display.construction_point = 1;
  const uint32_t mark = gdi_resources.construction_pen.color;
  const Vec3 a{20, 30, -5}, b{60, 50, -5};
  struct Case {
    int type;
    int hide;
    bool marked;
  };
  for (const Case& c : {Case{kMotionLine, 0, true}, Case{kMotionLine, 1, true}, Case{kMotionRapid, 0, true},
                        Case{kMotionRapid, 1, false}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " hide " << c.hide);
    resize_surface(image_, 640, 480, kWhite);
    line(c.type, a, b);
    draw(MotionPathOptions{c.hide, 0});
    const SurfacePoint s = screen(a);
    // The square's corners, one pixel off the start.
    EXPECT_EQ(surface_pixel(image_, s.x - 1, s.y - 1) == mark, c.marked);
    EXPECT_EQ(surface_pixel(image_, s.x + 1, s.y + 1) == mark, c.marked);
    EXPECT_EQ(surface_pixel(image_, s.x - 1, s.y + 1) == mark, c.marked);
  }
  ini_settings.display.construction_point = 0;
  resize_surface(image_, 640, 480, kWhite);
  line(kMotionLine, a, b);
  draw();
  EXPECT_EQ(count(mark), 0);
}

// The tool-tip path is lowered by SHIFT along the tool axis; the
// control-point path is the control point itself. Program origin and work
// origin move every point alike.
TEST_F(MotionPaths, tip_path_lowered_by_shift_control_path_not) {
  current_tool.shift = 8.0f;
  modal_state.program_origin = Vec3{5, -3, 2};
  work_grid.origin_x = 1;
  work_grid.origin_y = 2;
  const Vec3 a{20, 30, -5}, b{60, 50, -5};
  const uint32_t colour = gdi_resources.cut_path_pens.solid.color;
  auto at = [&](const Vec3& p, double dz) { return Vec3{p.x + 5 - 1, p.y - 3 - 2, p.z + 2 - dz}; };
  line(kMotionLine, a, b);
  draw(MotionPathOptions{0, 0});
  EXPECT_EQ(pixel_at(at(a, 8)), colour);
  EXPECT_EQ(pixel_at(at(Vec3{40, 40, -5}, 8)), colour);
  EXPECT_NE(pixel_at(at(a, 0)), colour);
  resize_surface(image_, 640, 480, kWhite);
  draw(MotionPathOptions{0, 1});
  EXPECT_EQ(pixel_at(at(a, 0)), colour);
  EXPECT_NE(pixel_at(at(a, 8)), colour);
  // Along another tool axis the shift moves x.
  modal_state.tool_axis = 0;
  resize_surface(image_, 640, 480, kWhite);
  draw(MotionPathOptions{0, 0});
  EXPECT_EQ(pixel_at(Vec3{a.x + 4 - 8, a.y - 5, a.z + 2}), colour);
}

// A linear NURBS curve (order 2) runs through its control points; a span
// of no length adds nothing.
TEST_F(MotionPaths, nurbs_polyline_through_the_curve_points) {
  alloc_nurbs_buffers();
  NurbsPointList& n = nurbs_point_list;
  const Vec3 points[] = {{20, 20, -5}, {50, 60, -5}, {50, 60, -5}, {80, 30, -8}};
  n.order = 2;
  n.point_count = 4;
  // Knots 0 0 1 1 2 2: the middle span [1, 1] is empty.
  const double knots[] = {0, 0, 1, 1, 2, 2};
  n.knot_count = 6;
  n.knot_count_needed = 6;
  for (int i = 0; i < 4; ++i) {
    n.x[i] = points[i].x, n.y[i] = points[i].y, n.z[i] = points[i].z, n.weight[i] = 1;
  }
  for (int i = 0; i < 6; ++i) n.knots[i] = knots[i];
  ini_settings.display.construction_point = 1;
  motion_block = MotionBlock{};
  motion_block.motion_type = kMotionNurbs;
  draw();
  const uint32_t colour = gdi_resources.cut_path_pens.solid.color;
  EXPECT_EQ(pixel_at(points[1]), colour);
  EXPECT_EQ(pixel_at(Vec3{35, 40, -5}), colour);        // half way along the first span
  EXPECT_EQ(pixel_at(Vec3{65, 45, -6.5}), colour);      // and the last
  const SurfacePoint s = screen(points[0]);
  EXPECT_EQ(surface_pixel(image_, s.x - 1, s.y - 1), gdi_resources.construction_pen.color);
  free_nurbs_buffers();
}

TEST_F(MotionPaths, batch_mode_draws_nothing) {
  command_line_options.batch = 1;
  line(kMotionLine, Vec3{10, 10, -5}, Vec3{90, 70, -5});
  draw();
  EXPECT_EQ(count(kWhite), 640 * 480);
}

}  // namespace
