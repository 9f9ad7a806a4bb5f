// Point projection against an independent matrix formulation for a table
// of angles, scales and both projection modes; where the perspective is
// left out; clamping to int16 and int32; the eye vector; unprojection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "view_fixture.h"

namespace {

// Perspective has no effect at azimuths 0, 90, 180 and 270, nor at elevations 0 and 90. Of the 32
// views in these two tables it therefore acts in 8: azimuths 45, 135, 225 and 359 with elevations
// 30 and 89.
const float kAzimuths[] = {0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 359.0f};
const float kElevations[] = {0.0f, 30.0f, 89.0f, 90.0f};
const double kScales[] = {0.5, 3.7, 25.0};

// The fifth point is the rotation centre that view_of sets, so its offsets are zero and it must
// land on the screen centre in each view.
const Vec3 kModelPoints[] = {
    {0.0, 0.0, 0.0}, {12.3, -4.5, 7.7}, {-30.1, 22.2, -5.5}, {100.0, 80.0, 30.0}, {40.0, 25.0, 10.0}, {3.25, 61.0, 18.4},
};

// An 800 by 600 window puts the screen centre at (400.5, 300.5); the added half makes truncation
// act as rounding to the nearest pixel for positive positions. A test that needs another centre or
// eye distance changes the returned struct before it calls set_test_view.
TestView view_of(float azimuth, float elevation, double scale, int32_t perspective) {
  TestView t;
  t.azimuth = azimuth;
  t.elevation = elevation;
  t.scale = scale;
  t.perspective = perspective;
  t.eye_distance = 500.0;
  t.centre = Vec3{40.0, 25.0, 10.0};
  t.left = 0;
  t.top = 0;
  t.right = 800;
  t.bottom = 600;
  return t;
}

using ProjectionTest = ViewTest;

TEST_F(ProjectionTest, project_point_short_matches_the_rotation_matrix_for_every_view) {
  int checked = 0;
  for (float a : kAzimuths) {
    for (float e : kElevations) {
      for (double s : kScales) {
        for (int32_t persp : {0, 1}) {
          const TestView t = view_of(a, e, s, persp);
          set_test_view(t);
          for (const Vec3& p : kModelPoints) {
            double ex, ey;
            oracle_project(t, p.x, p.y, p.z, ex, ey);
            int16_t sx = 0, sy = 0;
            // The return value repeats screen y; the checks below hold both forms to that.
            const int32_t ret = project_point_short(p.x, p.y, p.z, sx, sy);
            int32_t ix = 0, iy = 0;
            const int32_t ret_int = project_point_int(p.x, p.y, p.z, ix, iy);
            SCOPED_TRACE(testing::Message() << "azimuth " << a << " elevation " << e << " scale " << s
                                            << " perspective " << persp << " point (" << p.x << ", " << p.y
                                            << ", " << p.z << ") oracle (" << ex << ", " << ey << ")");
            EXPECT_TRUE(truncates_to(sx, ex)) << sx;
            EXPECT_TRUE(truncates_to(sy, ey)) << sy;
            // The farthest model point is about 84 mm from the rotation centre, some 2100 px at
            // scale 25 before perspective. Nothing reaches the int16 limits, so the two widths
            // must agree.
            EXPECT_EQ(ix, sx);
            EXPECT_EQ(iy, sy);
            EXPECT_EQ(ret, sy);
            EXPECT_EQ(ret_int, iy);
            ++checked;
          }
        }
      }
    }
  }
  // 1152 points in all. The count fails if a table shrinks or a loop is skipped, which the checks
  // inside the loops could not notice.
  EXPECT_EQ(checked, 8 * 4 * 3 * 2 * 6);
}

TEST_F(ProjectionTest, perspective_left_out_in_plan_and_side_views_and_along_principal_azimuths) {
  struct Case {
    float azimuth;
    float elevation;
    bool perspective_applies;
  };
  // Azimuth 359 and azimuth 1 lie one degree from a principal direction, and elevation 89 one
  // degree from the side view, yet perspective applies there. A rule with a tolerance of a degree
  // would fail these rows.
  const Case cases[] = {
      {45.0f, 0.0f, false},   {45.0f, 90.0f, false}, {0.0f, 30.0f, false},  {90.0f, 30.0f, false},
      {180.0f, 30.0f, false}, {270.0f, 30.0f, false}, {45.0f, 30.0f, true}, {359.0f, 89.0f, true},
      {315.0f, 45.0f, true},  {1.0f, 30.0f, true},
  };
  const Vec3 p{70.0, -10.0, 35.0};  // off the rotation centre in depth for every case
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation);
    // The point is projected twice with the perspective flag as the sole difference, so a changed
    // pixel can come from nothing else.
    set_test_view(view_of(c.azimuth, c.elevation, 3.7, 0));
    int32_t px = 0, py = 0;
    project_point_int(p.x, p.y, p.z, px, py);
    set_test_view(view_of(c.azimuth, c.elevation, 3.7, 1));
    int32_t qx = 0, qy = 0;
    project_point_int(p.x, p.y, p.z, qx, qy);
    // A shift in either coordinate counts as perspective; where it is left out, both must stay the
    // same.
    EXPECT_EQ(px != qx || py != qy, c.perspective_applies) << px << "," << py << " / " << qx << "," << qy;
  }
}

TEST_F(ProjectionTest, plan_view_uses_the_in_plane_term_only_and_side_view_the_height_only) {
  // Plan view: screen y does not depend on z. Side view: it depends on z only.
  set_test_view(view_of(30.0f, 0.0f, 4.0, 1));
  int16_t x1, y1, x2, y2;
  project_point_short(10.0, 20.0, 0.0, x1, y1);
  // Perspective is requested in this view but must not act at elevation 0. If it did, lifting the
  // point by 55 towards the eye would magnify its offset from the centre and move it on the
  // screen.
  project_point_short(10.0, 20.0, 55.0, x2, y2);
  EXPECT_EQ(x1, x2);
  EXPECT_EQ(y1, y2);
  set_test_view(view_of(30.0f, 90.0f, 4.0, 1));
  project_point_short(10.0, 20.0, 5.0, x1, y1);
  project_point_short(-13.0, 47.0, 5.0, x2, y2);
  EXPECT_EQ(y1, y2);
  // 300.5 - (5 - 10) * 4 = 320.5, which truncates to 320. Screen y grows downwards, so a point 5
  // below the centre appears 20 px lower.
  EXPECT_EQ(y1, static_cast<int16_t>(std::trunc(300.5 - (5.0 - 10.0) * 4.0)));
}

TEST_F(ProjectionTest, eye_vector_is_the_towards_eye_row_of_the_rotation) {
  for (float a : kAzimuths) {
    for (float e : kElevations) {
      set_test_view(view_of(a, e, 1.0, 0));
      const OracleMatrix m = oracle_matrix(a, e);
      SCOPED_TRACE(testing::Message() << "azimuth " << a << " elevation " << e);
      // Row 2 of the oracle's matrix is the direction towards the eye. The tolerance leaves room
      // for double rounding but not for a step through float32.
      EXPECT_NEAR(view_state.eye.x, m.m[2][0], 1e-12);
      EXPECT_NEAR(view_state.eye.y, m.m[2][1], 1e-12);
      EXPECT_NEAR(view_state.eye.z, m.m[2][2], 1e-12);
      const Vec3& v = view_state.eye;
      EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0, 1e-12);
      // The stored sine belongs to the negated elevation, hence the minus sign; at elevation 30 it
      // is -0.5.
      EXPECT_DOUBLE_EQ(view_state.sin_neg_elevation, -std::sin(e * kDegreesToRadians));
    }
  }
}

TEST_F(ProjectionTest, far_points_clamp_to_the_range_of_the_screen_type) {
  struct Case {
    double scale;
    Vec3 point;
    int16_t short_x, short_y;
    int32_t int_x, int_y;
  };
  // Plan view at azimuth 0, centre (0, 0, 0), screen centre (400.5, 300.5).
  const Case cases[] = {
      {1e6, {1.0, 0.0, 0.0}, 32767, 300, 1000400, 300},
      {1e6, {-1.0, 0.0, 0.0}, -32768, 300, -999599, 300},
      {1e6, {0.0, 1.0, 0.0}, 400, -32768, 400, -999699},
      {1e6, {0.0, -1.0, 0.0}, 400, 32767, 400, 1000300},
      {1e12, {1.0, -1.0, 0.0}, 32767, 32767, INT32_MAX, INT32_MAX},
      {1e12, {-1.0, 1.0, 0.0}, -32768, -32768, INT32_MIN, INT32_MIN},
      {1e300, {1e300, -1e300, 0.0}, 32767, 32767, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    TestView t = view_of(0.0f, 0.0f, c.scale, 0);
    // With the centre at the origin each point is its own offset. Row one gives 400.5 + 1e6 =
    // 1000400.5, so 1000400; row three gives 300.5 - 1e6 = -999699.5, so -999699. In the last row
    // offset times scale overflows a double to infinity and must still clamp.
    t.centre = Vec3{};
    set_test_view(t);
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " point " << c.point.x << "," << c.point.y);
    int16_t sx, sy;
    const int32_t ret = project_point_short(c.point.x, c.point.y, c.point.z, sx, sy);
    EXPECT_EQ(sx, c.short_x);
    EXPECT_EQ(sy, c.short_y);
    int32_t ix, iy;
    project_point_int(c.point.x, c.point.y, c.point.z, ix, iy);
    // The short form returns screen y at int32 width, not the clamped int16: in row four it stores
    // 32767 and returns 1000300.
    EXPECT_EQ(ret, iy);
    EXPECT_EQ(ix, c.int_x);
    EXPECT_EQ(iy, c.int_y);
    // Narrowing in two steps, real to int32 to int16, must give the same result as going straight
    // to int16.
    EXPECT_EQ(screen_short_from_int(ix), sx);
    EXPECT_EQ(screen_short_from_int(iy), sy);
  }
}

TEST_F(ProjectionTest, narrowing_truncates_toward_zero_and_saturates) {
  struct Case {
    double value;
    int16_t as_short;
    int32_t as_int;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0, 0},
      {2.99, 2, 2},
      {-2.99, -2, -2},
      {-0.5, 0, 0},
      {32766.9, 32766, 32766},
      {32767.0, 32767, 32767},
      {32767.9, 32767, 32767},
      {40000.0, 32767, 40000},
      {-32767.9, -32767, -32767},
      {-32768.0, -32768, -32768},
      {-32768.5, -32768, -32768},
      {-1e9, -32768, -1000000000},
      {3e9, 32767, INT32_MAX},
      {-3e9, -32768, INT32_MIN},
      {inf, 32767, INT32_MAX},
      {-inf, -32768, INT32_MIN},
      {nan, -32768, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A plain cast of NaN or of a value outside the target range is undefined in C++, so the
    // helpers must settle those rows before they cast. Truncation comes first at the edges:
    // 32767.9 is still 32767 and -32768.5 is still -32768. NaN goes to the low bound.
    EXPECT_EQ(screen_short_from_real(c.value), c.as_short);
    EXPECT_EQ(screen_int_from_real(c.value), c.as_int);
  }
}

TEST_F(ProjectionTest, a_point_in_the_eye_plane_goes_to_the_low_bound) {
  // Eye distance 0 puts the eye on the rotation centre: no finite position.
  TestView t = view_of(45.0f, 30.0f, 3.0, 1);
  // Azimuth 45 and elevation 30 are needed here, because perspective must be in effect for the eye
  // distance to matter. The projected point is the centre itself, so its offsets and its distance
  // from the eye are both zero.
  t.eye_distance = 0.0;
  set_test_view(t);
  int16_t sx, sy;
  project_point_short(t.centre.x, t.centre.y, t.centre.z, sx, sy);
  EXPECT_EQ(sx, -32768);
  EXPECT_EQ(sy, -32768);
  int32_t ix, iy;
  project_point_int(t.centre.x, t.centre.y, t.centre.z, ix, iy);
  EXPECT_EQ(ix, INT32_MIN);
  EXPECT_EQ(iy, INT32_MIN);
}

TEST_F(ProjectionTest, full_pass_precision_stays_within_a_pixel_boundary_of_the_exact_projection) {
  int differing = 0, checked = 0;
  for (float a : kAzimuths) {
    for (float e : kElevations) {
      for (int32_t persp : {0, 1}) {
        set_test_view(view_of(a, e, 3.7, persp));
        for (const Vec3& p : kModelPoints) {
          int32_t fx, fy, ix, iy;
          project_point_full_pass(view_state, p.x, p.y, p.z, fx, fy);
          project_point_int(view_state, p.x, p.y, p.z, ix, iy);
          double rx, ry;
          project_point_real(view_state, p.x, p.y, p.z, rx, ry);
          // The full pass is held to the unrounded position within 1e-3 px, so it may fall on the
          // other side of a pixel boundary but may not drift further.
          EXPECT_TRUE(truncates_to(fx, rx, 1e-3)) << fx << " " << rx;
          EXPECT_TRUE(truncates_to(fy, ry, 1e-3)) << fy << " " << ry;
          // Each coordinate counts separately, so one point can add two. With 384 points the limit
          // below is 38, which leaves at most 37 differing coordinates.
          differing += (fx != ix) + (fy != iy);
          ++checked;
        }
      }
    }
  }
  EXPECT_LT(differing, checked / 10);
}

TEST_F(ProjectionTest, full_pass_holds_the_x_and_z_offsets_in_float32_and_y_in_float64) {
  // Offsets of 0.1 mm at 5 px/mm land exactly on a pixel boundary in
  // float64; float32 rounds 0.1 up, which moves the full pass across it.
  struct Case {
    const char* what;
    float elevation;
    Vec3 centre;
    int32_t full_x, full_y, exact_x, exact_y;
  };
  // In row one the x offset is -0.1, and 400.5 - 0.1 * 5 is 400 in float64. As float32 the 0.1 is
  // slightly larger, the sum falls just under 400 and truncates to 399. Row two does the same for
  // z, 300 against 299. In row three a float32 y would give 299, so the expected 300 shows that y
  // stays in float64.
  const Case cases[] = {
      {"x offset", 45.0f, {0.1, 0.0, 0.0}, 399, 300, 400, 300},
      {"z offset", 90.0f, {0.0, 0.0, -0.1}, 400, 299, 400, 300},
      {"y offset", 0.0f, {0.0, -0.1, 0.0}, 400, 300, 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each elevation lets the tested offset reach the screen: 90 shows height alone in screen y,
    // and 0 shows the in-plane offset alone.
    TestView t = view_of(0.0f, c.elevation, 5.0, 0);
    t.centre = c.centre;
    set_test_view(t);
    int32_t fx, fy, ex, ey;
    project_point_full_pass(view_state, 0.0, 0.0, 0.0, fx, fy);
    project_point_int(view_state, 0.0, 0.0, 0.0, ex, ey);
    EXPECT_EQ(fx, c.full_x);
    EXPECT_EQ(fy, c.full_y);
    EXPECT_EQ(ex, c.exact_x);
    EXPECT_EQ(ey, c.exact_y);
  }
}

TEST_F(ProjectionTest, unprojection_lands_on_the_view_plane_under_the_screen_point) {
  const int32_t screen_points[][2] = {{400, 300}, {0, 0}, {799, 599}, {123, 456}, {650, 20}};
  for (float a : kAzimuths) {
    for (float e : kElevations) {
      for (double s : kScales) {
        set_test_view(view_of(a, e, s, 0));
        for (const auto& sp : screen_points) {
          SCOPED_TRACE(testing::Message() << "azimuth " << a << " elevation " << e << " scale " << s << " screen "
                                          << sp[0] << "," << sp[1]);
          Vec3 p;
          unproject_screen_point(sp[0], sp[1], p);
          const Vec3 c = view_state.rotation_centre;
          const Vec3& eye = view_state.eye;
          // The vector from the rotation centre to the point has no component towards the eye, so
          // the point lies in the plane through the centre that faces the viewer.
          EXPECT_NEAR((p.x - c.x) * eye.x + (p.y - c.y) * eye.y + (p.z - c.z) * eye.z, 0.0, 1e-9);
          int16_t sx, sy;
          project_point_short(p.x, p.y, p.z, sx, sy);
          // The round trip must return the very same pixel. Projection truncates, so an
          // unprojected point that sat right on a pixel's edge could come back one lower through
          // rounding.
          EXPECT_EQ(sx, sp[0]);
          EXPECT_EQ(sy, sp[1]);
        }
      }
    }
  }
}

TEST_F(ProjectionTest, projection_reads_the_view_it_is_given_not_the_global_one) {
  const TestView t = view_of(135.0f, 30.0f, 3.7, 1);
  set_test_view(t);
  // This has to be a copy, since the next set_test_view overwrites the global view_state.
  const ViewState given = view_state;
  // Azimuth, elevation, scale and perspective all differ from the first view, so reading one of
  // them from the global would show in the result.
  set_test_view(view_of(10.0f, 60.0f, 0.5, 0));
  int16_t sx, sy;
  project_point_short(given, 12.3, -4.5, 7.7, sx, sy);
  double ex, ey;
  oracle_project(t, 12.3, -4.5, 7.7, ex, ey);
  EXPECT_TRUE(truncates_to(sx, ex));
  EXPECT_TRUE(truncates_to(sy, ey));
}

}  // namespace

// The batch form the drawn tool's rings take gives what the point form
// gives, to the bit, for every view of the table, with rings of many
// radii around bases near and far (some far outside any window, one in the
// eye plane of the perspective).
TEST_F(ProjectionTest, points_at_one_height_project_as_each_point_alone) {
  constexpr int32_t kRing = 36;
  std::vector<double> ox, oy;
  // Radius 0 puts 36 copies of the base itself into the batch. Five radii make 180 points.
  for (double r : {0.0, 0.125, 1.25, 7.3, 2500.0}) {
    for (int32_t k = 0; k < kRing; ++k) {
      const double a = 10.0 * k * 3.14159265358979323846 / 180.0;
      ox.push_back(r * std::cos(a));
      oy.push_back(r * std::sin(a));
    }
  }
  const int32_t count = static_cast<int32_t>(ox.size());
  const Vec3 bases[] = {{40.0, 25.0, 10.0}, {12.3, -4.5, -7.7}, {61.1, 3.3, 55.0}, {-9000.0, 12000.0, 4.0}};
  int checked = 0;
  for (float a : kAzimuths) {
    for (float e : kElevations) {
      for (double s : kScales) {
        for (int32_t persp : {0, 1}) {
          set_test_view(view_of(a, e, s, persp));
          for (const Vec3& b : bases) {
            std::vector<int16_t> sx(count), sy(count);
            project_points_at_height(view_state, b.x, b.y, ox.data(), oy.data(), b.z, count, sx.data(), sy.data());
            for (int32_t k = 0; k < count; ++k) {
              int16_t ex = 0, ey = 0;
              // The point form gets the sum of base and offset, formed in double. The batch form
              // takes the two apart and must arrive at the same pixel.
              project_point_short(view_state, b.x + ox[k], b.y + oy[k], b.z, ex, ey);
              ASSERT_EQ(sx[k], ex) << "azimuth " << a << " elevation " << e << " scale " << s << " perspective "
                                   << persp << " point " << k;
              ASSERT_EQ(sy[k], ey) << "azimuth " << a << " elevation " << e << " scale " << s << " perspective "
                                   << persp << " point " << k;
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
  // The height of the eye plane: the centre point has no finite position,
  // its neighbours lie far out; both forms agree on each.
  set_test_view(view_of(45.0f, 30.0f, 3.7, 1));
  const ViewState& v = view_state;
  // A point straight above the centre by dz lies dz * cos(elevation) towards the eye. That equals
  // the eye distance at dz = 500 / cos 30, about 577.35, so z is about 587.35. The division needs
  // an elevation below 90.
  const double eye_plane_z = v.rotation_centre.z + v.eye_distance / v.cos_elevation;
  std::vector<int16_t> sx(count), sy(count);
  project_points_at_height(v, 40.0, 25.0, ox.data(), oy.data(), eye_plane_z, count, sx.data(), sy.data());
  for (int32_t k = 0; k < count; ++k) {
    int16_t ex = 0, ey = 0;
    project_point_short(v, 40.0 + ox[k], 25.0 + oy[k], eye_plane_z, ex, ey);
    ASSERT_EQ(sx[k], ex) << k;
    ASSERT_EQ(sy[k], ey) << k;
  }
}
