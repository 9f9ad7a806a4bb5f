/*
 * Checks the arc, quadrant, rounding and vector functions of the geometry header. The two
 * arc-bounds functions are compared with brute-force oracles that walk 40000 steps along the arc
 * and collect the extremes, driven by one shared table of arcs in both turning directions. Further
 * tests pin down with exact equality what sampling cannot show: the angle tolerance, the
 * full-circle rule, a start on the centre and an end off the radius. The remaining tests use small
 * tables of inputs and wanted results, or algebraic identities on random vectors. The tests share
 * only constants and helpers, so their order does not matter.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr double kPi = std::numbers::pi;
// The motion code passed for a counter-clockwise arc. The oracles compare only with kArcClockwise,
// so they turn counter-clockwise for this and any other code.
constexpr int kCcw = 3;

double radians(double degrees) { return degrees * kPi / 180.0; }

// Portable uniform double in [lo, hi) from the raw generator output.
double uniform(std::mt19937& gen, double lo, double hi) {
  // The generator yields whole numbers from 0 to 2^32 - 1, so dividing by 2^32 gives a fraction
  // below 1. With -50 and 50 a raw output of 2^31 gives 0. The standard distributions may differ
  // between libraries; this formula does not.
  return lo + (hi - lo) * (static_cast<double>(gen()) / 4294967296.0);
}

// The point at `angle` (from axis i towards axis j) on the circle of radius
// r about c, with component k set to `normal`.
Vec3 plane_point(int i, int j, int k, const Vec3& c, double r, double angle, double normal) {
  // The point starts without values, so i, j and k must be a permutation of 0, 1 and 2, or a
  // component would stay unset.
  Vec3 p;
  p[i] = c[i] + r * std::cos(angle);
  p[j] = c[j] + r * std::sin(angle);
  p[k] = normal;
  return p;
}

struct Box3 {
  Vec3 lo, hi;
};

// Oracle: the box of many points along the arc (start angle a0 turning by
// sweep, clockwise for motion 2) plus its end points.
Box3 sampled_arc_box(int i, int j, int k, const Vec3& c, double r, double a0, double sweep,
                     int motion, const Vec3& start, const Vec3& end) {
  // Starting from the start point makes the box valid at once, with no sentinel values. The end
  // point is taken as given too, so rounding in the sampled angles cannot leave it outside.
  Box3 box{start, start};
  auto take = [&](const Vec3& p) {
    for (int axis = 0; axis < 3; ++axis) {
      box.lo[axis] = std::min(box.lo[axis], p[axis]);
      box.hi[axis] = std::max(box.hi[axis], p[axis]);
    }
  };
  take(end);
  const double dir = motion == kArcClockwise ? -1.0 : 1.0;
  // The longest sweep, 355 degrees, gives steps of about 1.55e-4 rad. An extreme lies at most half
  // a step from a sample, which costs r * h^2 / 2, about 3e-8 for radius 10, well below the 1e-6
  // the tests allow.
  const int steps = 40000;
  for (int s = 0; s <= steps; ++s) {
    const double t = static_cast<double>(s) / steps;
    // The sweep is positive in both directions and dir carries the sign. The normal component
    // moves linearly with t, which makes the sampled curve a helix.
    take(plane_point(i, j, k, c, r, a0 + dir * sweep * t, start[k] + t * (end[k] - start[k])));
  }
  return box;
}

// The in-plane axes i and j and the normal axis k. The triples below are cyclic permutations of 0,
// 1, 2, so turning from i to j is counter-clockwise about the positive k axis in each plane.
struct Plane {
  int i, j, k;
};
// The three working planes with their axis triples.
constexpr Plane kPlanes[] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

// One arc by its start angle and its sweep. The sweep is positive for both motions: the clockwise
// case from 10 by 20 ends at -10 degrees.
struct ArcCase {
  const char* what;
  int motion;
  double start_degrees;
  double sweep_degrees;
};

// The quarter arcs begin and end exactly on an axis, the "across" arcs pass one axis in their
// middle, and the "inside" and "tiny" arcs pass none. The long ones collect several extremes in
// one sweep.
const ArcCase kArcCases[] = {
    {"ccw quarter, first quadrant", kCcw, 0, 90},
    {"ccw quarter, second quadrant", kCcw, 90, 90},
    {"ccw quarter, third quadrant", kCcw, 180, 90},
    {"ccw quarter, fourth quadrant", kCcw, 270, 90},
    {"cw quarter, first quadrant", kArcClockwise, 90, 90},
    {"cw quarter, second quadrant", kArcClockwise, 180, 90},
    {"cw quarter, third quadrant", kArcClockwise, 270, 90},
    {"cw quarter, fourth quadrant", kArcClockwise, 0, 90},
    {"ccw across 0", kCcw, 350, 20},
    {"cw across 0", kArcClockwise, 10, 20},
    {"ccw across 90", kCcw, 80, 20},
    {"cw across 90", kArcClockwise, 100, 20},
    {"ccw across 180", kCcw, 170, 20},
    {"cw across 180", kArcClockwise, 190, 20},
    {"ccw across 270", kCcw, 260, 20},
    {"cw across 270", kArcClockwise, 280, 20},
    {"ccw inside one quadrant", kCcw, 20, 50},
    {"cw inside one quadrant", kArcClockwise, 250, 50},
    {"ccw half circle", kCcw, 45, 180},
    {"cw three quarters", kArcClockwise, 30, 300},
    {"ccw nearly full", kCcw, 10, 355},
    {"ccw tiny", kCcw, 44.99, 0.01},
    {"cw tiny", kArcClockwise, 123.4, 0.001},
};

}  // namespace

TEST(compute_arc_bounds_3d, box_equals_the_sampled_arc_in_every_plane) {
  const Vec3 c{3.0, -2.0, 7.5};
  const double r = 10.0;
  for (const Plane& pl : kPlanes) {
    for (const ArcCase& a : kArcCases) {
      SCOPED_TRACE(testing::Message() << a.what << ", plane " << pl.i << pl.j << pl.k);
      const double a0 = radians(a.start_degrees);
      const double sweep = radians(a.sweep_degrees);
      // The end angle may be negative or above a full turn; cosine and sine do not mind, and the
      // tested function gets only the end point and the sweep.
      const double a1 = a.motion == kArcClockwise ? a0 - sweep : a0 + sweep;
      // A helical arc: the normal component runs from 1 to -4.
      const Vec3 start = plane_point(pl.i, pl.j, pl.k, c, r, a0, 1.0);
      const Vec3 end = plane_point(pl.i, pl.j, pl.k, c, r, a1, -4.0);
      Vec3 lo, hi;
      compute_arc_bounds_3d(pl.i, pl.j, pl.k, a.motion, start, end, c, r, sweep, lo, hi);
      const Box3 want = sampled_arc_box(pl.i, pl.j, pl.k, c, r, a0, sweep, a.motion, start, end);
      for (int axis = 0; axis < 3; ++axis) {
        // The tolerance covers the sampling error of the oracle, not a licence for the function to
        // be inexact; the tests below compare exactly.
        EXPECT_NEAR(lo[axis], want.lo[axis], 1e-6) << "axis " << axis;
        EXPECT_NEAR(hi[axis], want.hi[axis], 1e-6) << "axis " << axis;
      }
      // The normal range needs no trigonometry, so it must equal the end points' values exactly:
      // -4 from the end and 1 from the start.
      EXPECT_EQ(lo[pl.k], -4.0);
      EXPECT_EQ(hi[pl.k], 1.0);
    }
  }
}

// The sweeps stay between two neighbouring axes: 20 to 70, 170 down to 110, 181 to 269, 359 down
// to 271 and 44.99 to 45 degrees. The closest approach to an axis is 1 degree, far beyond the
// angle tolerance.
TEST(compute_arc_bounds_3d, arc_reaching_no_quarter_angle_has_exactly_its_end_point_box) {
  const Vec3 c{1.0, 2.0, 0.0};
  const double r = 5.0;
  const struct {
    int motion;
    double start_degrees, sweep_degrees;
  } cases[] = {{kCcw, 20, 50}, {kArcClockwise, 170, 60}, {kCcw, 181, 88}, {kArcClockwise, 359, 88},
               {kCcw, 44.99, 0.01}};
  for (const auto& a : cases) {
    SCOPED_TRACE(testing::Message() << a.start_degrees << " by " << a.sweep_degrees);
    const double a0 = radians(a.start_degrees), sweep = radians(a.sweep_degrees);
    const double a1 = a.motion == kArcClockwise ? a0 - sweep : a0 + sweep;
    const Vec3 s = plane_point(0, 1, 2, c, r, a0, 0.0), e = plane_point(0, 1, 2, c, r, a1, 0.0);
    Vec3 lo, hi;
    compute_arc_bounds_3d(0, 1, 2, a.motion, s, e, c, r, sweep, lo, hi);
    // Exact equality holds only if the bounds are taken from the given end points; recomputing
    // them from angle and radius could differ in the last bits.
    EXPECT_EQ(lo.x, std::min(s.x, e.x));
    EXPECT_EQ(hi.x, std::max(s.x, e.x));
    EXPECT_EQ(lo.y, std::min(s.y, e.y));
    EXPECT_EQ(hi.y, std::max(s.y, e.y));
  }
}

TEST(compute_arc_bounds_3d, quarter_arcs_between_the_axes) {
  const Vec3 c{};
  Vec3 lo, hi;
  // Both quarter angles lie on the interval's ends, reached within the
  // tolerance.
  compute_arc_bounds_3d(0, 1, 2, kCcw, {10, 0, 0}, {0, 10, 0}, c, 10, kPi / 2, lo, hi);
  EXPECT_EQ(lo, (Vec3{0, 0, 0}));
  EXPECT_EQ(hi, (Vec3{10, 10, 0}));
  // The same quarter walked the other way must give the same box, so both directions handle angles
  // on the interval's ends alike.
  compute_arc_bounds_3d(0, 1, 2, kArcClockwise, {0, 10, 0}, {10, 0, 0}, c, 10, kPi / 2, lo, hi);
  EXPECT_EQ(lo, (Vec3{0, 0, 0}));
  EXPECT_EQ(hi, (Vec3{10, 10, 0}));
}

TEST(compute_arc_bounds_3d, quarter_angle_within_tolerance_counts_as_reached) {
  const Vec3 c{};
  const double r = 100.0;
  Vec3 lo, hi;
  // Ends 2e-6 rad short of angle 0: within 1e-5, so the circle's extreme.
  Vec3 s = plane_point(0, 1, 2, c, r, 3e-6, 0), e = plane_point(0, 1, 2, c, r, 2e-6, 0);
  compute_arc_bounds_3d(0, 1, 2, kArcClockwise, s, e, c, r, 1e-6, lo, hi);
  // The end point's own x is 100 * cos(2e-6), about 2e-10 below 100. An exact 100 therefore shows
  // that the value came from centre plus radius.
  EXPECT_EQ(hi.x, 100.0);
  // 2e-5 short: outside the tolerance, the end points' box.
  s = plane_point(0, 1, 2, c, r, 3e-5, 0);
  e = plane_point(0, 1, 2, c, r, 2e-5, 0);
  compute_arc_bounds_3d(0, 1, 2, kArcClockwise, s, e, c, r, 1e-5, lo, hi);
  // Here the end's x is about 2e-8 below 100, still well distinguishable in a double, so the
  // comparison tells both outcomes apart.
  EXPECT_EQ(hi.x, e.x);
  EXPECT_LT(hi.x, 100.0);
  // A start a hair below the first axis is at angle 0, not 2 pi, so a
  // clockwise arc from it reaches angle 0 (seen with a given radius above
  // the start's distance).
  compute_arc_bounds_3d(0, 1, 2, kArcClockwise, {100, -1e-20, 0}, plane_point(0, 1, 2, c, r, -0.5, 0),
                        c, 100.5, 0.5, lo, hi);
  // The end points alone would give 100, so 100.5 can come only from the radius. The trap is the
  // start angle: about -1e-22 plus 2 pi rounds to 2 pi itself, which would put angle 0 a whole
  // turn away.
  EXPECT_EQ(hi.x, 100.5);
}

TEST(compute_arc_bounds_3d, full_circle_is_centre_plus_minus_radius) {
  const Vec3 c{5, 6, 7};
  // A sweep within 0.005 rad of a full turn, on either side, counts as a full circle, although
  // start and end differ in their normal component.
  for (double sweep : {2 * kPi, 2 * kPi - 0.005, 2 * kPi + 0.005}) {
    SCOPED_TRACE(sweep);
    Vec3 lo, hi;
    compute_arc_bounds_3d(1, 2, 0, kCcw, {5, 10, 7}, {4, 10, 7}, c, 4, sweep, lo, hi);
    // With axes 1 and 2 in the plane, y is 6 - 4 = 2 to 10 and z is 7 - 4 = 3 to 11. The normal
    // axis x still takes its range from the end points, 4 to 5.
    EXPECT_EQ(lo, (Vec3{4, 2, 3}));
    EXPECT_EQ(hi, (Vec3{5, 10, 11}));
  }
  // 0.02 short of a full turn is an arc.
  Vec3 lo, hi;
  const double sweep = 2 * kPi - 0.02;
  // The arc runs from 0.01 round to -0.01 rad, so angle 0 lies in the gap left open.
  const Vec3 s = plane_point(0, 1, 2, c, 4, 0.01, 7), e = plane_point(0, 1, 2, c, 4, -0.01, 7);
  compute_arc_bounds_3d(0, 1, 2, kCcw, s, e, c, 4, sweep, lo, hi);
  // The gap keeps the high x at the start's 5 + 4 * cos(0.01), just below 9, while passing 180
  // degrees gives the low x of 5 - 4 = 1.
  EXPECT_EQ(hi.x, s.x);
  EXPECT_EQ(lo.x, 1.0);
}

TEST(compute_arc_bounds_3d, start_on_the_centre_gives_the_end_point_box) {
  Vec3 lo, hi;
  // The start lies 0.0005 from the centre, too near to give a direction, so no start angle exists
  // and radius and sweep add nothing to the box.
  compute_arc_bounds_3d(0, 1, 2, kCcw, {0.0005, 0, 1}, {-3, 4, 2}, {0, 0, 0}, 5, 1.0, lo, hi);
  EXPECT_EQ(lo, (Vec3{-3, 0, 1}));
  EXPECT_EQ(hi, (Vec3{0.0005, 4, 2}));
}

// A point on an axis belongs to the quadrant that begins there counter-clockwise: +x to 1, +y to
// 2, -x to 3, -y to 4. A negative zero does not move it. The direction is p minus q, so (12,7)
// from (10,9) is (2,-2), quadrant 4.
TEST(classify_direction_quadrant, quadrants_axes_and_degenerate_distances) {
  const struct {
    Point2 p, q;
    // 0 means no direction: the distance is below 0.001, as for (0.0003, 0.0004) with 0.0005. A
    // distance of exactly 0.001 is classified.
    int quadrant;
  } cases[] = {
      {{1, 1}, {0, 0}, 1},   {{-1, 1}, {0, 0}, 2},      {{-1, -1}, {0, 0}, 3},
      {{1, -1}, {0, 0}, 4},  {{1, 0}, {0, 0}, 1},       {{0, 1}, {0, 0}, 2},
      {{-1, 0}, {0, 0}, 3},  {{0, -1}, {0, 0}, 4},      {{1, -0.0}, {0, 0}, 1},
      {{-0.0, 1}, {0, 0}, 2}, {{-1, -0.0}, {0, 0}, 3},  {{1e-9, -1}, {0, 0}, 4},
      {{12, 7}, {10, 9}, 4}, {{0.0005, 0}, {0, 0}, 0},  {{0.0003, 0.0004}, {0, 0}, 0},
      {{0, 0}, {0, 0}, 0},   {{0.001, 0}, {0, 0}, 1},   {{0, 0.001}, {0, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.p.x << "," << c.p.y << ") from (" << c.q.x << ","
                                    << c.q.y << ")");
    EXPECT_EQ(classify_direction_quadrant(c.p, c.q), c.quadrant);
  }
}

namespace {

struct Box2 {
  Point2 lo, hi;
};

// Oracle for the swept box: the tool's radial segment at every point of the
// arc (the annular sector) and the half of the end's tool circle that lies
// ahead of the motion, sampled densely.
Box2 sampled_tool_box(const Point2& c, double r_arc, double r_tool, double a0, double sweep,
                      int motion) {
  const double dir = motion == kArcClockwise ? -1.0 : 1.0;
  // An inverted box, so the first sample replaces all four values.
  Box2 box{{1e300, 1e300}, {-1e300, -1e300}};
  auto take = [&](double x, double y) {
    box.lo = {std::min(box.lo.x, x), std::min(box.lo.y, y)};
    box.hi = {std::max(box.hi.x, x), std::max(box.hi.y, y)};
  };
  const int steps = 40000;
  for (int s = 0; s <= steps; ++s) {
    const double a = a0 + dir * sweep * s / steps;
    // The segment is straight, so its two ends bound it. With a tool as large as the arc radius
    // the inner end is the centre itself.
    for (double rr : {r_arc - r_tool, r_arc + r_tool}) take(c.x + rr * std::cos(a), c.y + rr * std::sin(a));
  }
  const double a1 = a0 + dir * sweep;
  const Point2 e{c.x + r_arc * std::cos(a1), c.y + r_arc * std::sin(a1)};
  for (int s = 0; s <= steps; ++s) {
    // Half a turn from the outward radius in the direction of motion ends at the inward radius.
    // The half circle behind the start is not sampled, so the wanted box leaves it out.
    const double a = a1 + dir * kPi * s / steps;  // from the outward radius over the front
    take(e.x + r_tool * std::cos(a), e.y + r_tool * std::sin(a));
  }
  return box;
}

}  // namespace

TEST(compute_arc_tool_bounds_2d, box_equals_the_sampled_swept_area) {
  const Point2 c{-4.0, 2.5};
  // The radii cover a small tool, a medium one and one equal to the arc radius of 6, where the
  // swept sector reaches the centre.
  for (double r_tool : {0.5, 3.0, 6.0}) {
    for (const ArcCase& a : kArcCases) {
      SCOPED_TRACE(testing::Message() << a.what << ", tool radius " << r_tool);
      const double r_arc = 6.0;
      const double a0 = radians(a.start_degrees), sweep = radians(a.sweep_degrees);
      const double a1 = a.motion == kArcClockwise ? a0 - sweep : a0 + sweep;
      const Point2 s{c.x + r_arc * std::cos(a0), c.y + r_arc * std::sin(a0)};
      const Point2 e{c.x + r_arc * std::cos(a1), c.y + r_arc * std::sin(a1)};
      Point2 lo, hi;
      compute_arc_tool_bounds_2d(a.motion, s, e, c, r_arc, sweep, r_tool, lo, hi);
      const Box2 want = sampled_tool_box(c, r_arc, r_tool, a0, sweep, a.motion);
      EXPECT_NEAR(lo.x, want.lo.x, 1e-6);
      EXPECT_NEAR(lo.y, want.lo.y, 1e-6);
      EXPECT_NEAR(hi.x, want.hi.x, 1e-6);
      EXPECT_NEAR(hi.y, want.hi.y, 1e-6);
    }
  }
}

TEST(compute_arc_tool_bounds_2d, full_circle_and_start_on_centre) {
  const Point2 c{1, 2};
  Point2 lo, hi;
  compute_arc_tool_bounds_2d(kCcw, {4, 2}, {4, 2}, c, 3, 2 * kPi - 0.005, 0.5, lo, hi);
  // Centre plus and minus arc and tool radius together: 1 - 3.5 = -2.5 and 2 - 3.5 = -1.5, up to
  // 4.5 and 5.5. The sweep 0.005 short of a turn still counts as full.
  EXPECT_EQ(lo, (Point2{-2.5, -1.5}));
  EXPECT_EQ(hi, (Point2{4.5, 5.5}));
  // A start on the centre has no direction: the outputs stay as they were.
  lo = {-77, -77};
  hi = {77, 77};
  compute_arc_tool_bounds_2d(kArcClockwise, {1.0005, 2}, {4, 2}, c, 3, 1.0, 0.5, lo, hi);
  EXPECT_EQ(lo, (Point2{-77, -77}));
  EXPECT_EQ(hi, (Point2{77, 77}));
}

TEST(compute_arc_tool_bounds_2d, end_off_the_start_radius_keeps_its_tool_circle) {
  // Clockwise from 90 degrees to an end on the first axis 0.01 outside the
  // start radius (an arc within its radius tolerance). Reaching angle 0 gives
  // c.x + R + r = 12, but the tool circle at the end reaches 12.01.
  Point2 lo, hi;
  compute_arc_tool_bounds_2d(kArcClockwise, {0, 10}, {10.01, 1e-9}, {0, 0}, 10, kPi / 2, 2, lo, hi);
  EXPECT_DOUBLE_EQ(hi.x, 12.01);
  EXPECT_DOUBLE_EQ(hi.y, 12.0);
  // The front half of the end's tool circle passes its lowest point, one tool radius below the
  // end.
  EXPECT_DOUBLE_EQ(lo.y, 1e-9 - 2);
  // The start's radial segment lies on x = 0. A whole tool circle at the start would have given -2
  // instead.
  EXPECT_DOUBLE_EQ(lo.x, 0.0);
}

// Values beyond the integer range stop at its limits, 2^63 included since the largest integer is
// one less, and a NaN gives 0.
TEST(round_half_away, halves_go_away_from_zero) {
  const double two52 = 4503599627370496.0;  // 2^52: from here doubles are integers
  const struct {
    double x;
    std::int64_t want;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.5, 1},
      {-0.5, -1},
      {1.5, 2},
      {-1.5, -2},
      {2.5, 3},
      {-2.5, -3},
      {2.4999, 2},
      {-2.4999, -2},
      {0.49999999999999994, 0},  // x + 0.5 would round up to 1.0
      {-0.49999999999999994, 0},
      {1e-300, 0},
      {two52 + 1, 4503599627370497},  // x + 0.5 would round to the even neighbour
      {-(two52 + 1), -4503599627370497},
      {0x1p62, 4611686018427387904},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, std::numeric_limits<std::int64_t>::min()},
      {9223372036854775808.0, std::numeric_limits<std::int64_t>::max()},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.x), c.want) << c.x;
}

TEST(vec3, cross_product_of_the_axes_is_right_handed) {
  const Vec3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
  const struct {
    Vec3 a, b, want;
  } cases[] = {{ex, ey, ez}, {ey, ez, ex}, {ez, ex, ey}, {ey, ex, {0, 0, -1}}, {ex, ex, {0, 0, 0}}};
  // Swapping the arguments negates the result, and a vector crossed with itself gives zero.
  for (const auto& c : cases) {
    Vec3 out;
    cross_vec3(c.a, c.b, out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(vec3, random_vectors_satisfy_the_product_identities) {
  // A fixed seed repeats the same vectors in each run, so a failure can be reproduced.
  std::mt19937 gen(20240611);
  for (int n = 0; n < 200; ++n) {
    const Vec3 a{uniform(gen, -50, 50), uniform(gen, -50, 50), uniform(gen, -50, 50)};
    const Vec3 b{uniform(gen, -50, 50), uniform(gen, -50, 50), uniform(gen, -50, 50)};
    Vec3 axb, sum, diff;
    cross_vec3(a, b, axb);
    add_vec3(a, b, sum);
    subtract_vec3(sum, b, diff);
    const double la = length_vec3(a), lb = length_vec3(b), ab = dot_vec3(a, b);
    // Rounding errors grow with the vectors' lengths, so the product tolerances are relative to
    // them.
    const double scale = la * la * lb * lb;
    // a x b is orthogonal to both, and |a x b|^2 + (a.b)^2 = |a|^2 |b|^2.
    EXPECT_NEAR(dot_vec3(axb, a), 0.0, 1e-12 * la * la * lb);
    EXPECT_NEAR(dot_vec3(axb, b), 0.0, 1e-12 * la * lb * lb);
    EXPECT_NEAR(dot_vec3(axb, axb) + ab * ab, scale, 1e-12 * scale);
    EXPECT_NEAR(diff.x, a.x, 1e-12);
    EXPECT_NEAR(diff.y, a.y, 1e-12);
    EXPECT_NEAR(diff.z, a.z, 1e-12);
    EXPECT_NEAR(distance_vec3(sum, b), la, 1e-12 * la);
  }
}

TEST(vec3, results_may_overwrite_an_argument) {
  Vec3 a{1, 2, 3};
  const Vec3 b{4, 5, 6};
  cross_vec3(a, b, a);
  // Writing the result's x too early would spoil y: it needs 3 * 4 - 1 * 6 = 6, but with the new x
  // of -3 it would become 12 + 18 = 30.
  EXPECT_EQ(a, (Vec3{-3, 6, -3}));
  Vec3 c{1, 2, 3};
  add_vec3(c, c, c);
  EXPECT_EQ(c, (Vec3{2, 4, 6}));
  subtract_vec3(c, c, c);
  EXPECT_EQ(c, (Vec3{0, 0, 0}));
}

TEST(vec3, lengths_and_distances) {
  EXPECT_EQ(length_vec3({3, 4, 12}), 13.0);
  EXPECT_EQ(length_vec3({0, 0, 0}), 0.0);
  EXPECT_EQ(length_vec3({-0.0, 0, -0.0}), 0.0);
  EXPECT_EQ(distance_vec3({1, 1, 1}, {4, 5, 13}), 13.0);
  EXPECT_EQ(distance_vec3({7, -2, 9}, {7, -2, 9}), 0.0);
  EXPECT_EQ(dot_vec3({1, 2, 3}, {4, -5, 6}), 12.0);
}

TEST(widen_box_vec3, the_box_of_the_points_and_a_nan_axis_left_as_it_was) {
  const double points[][3] = {{3, -2, 7}, {-1, 5, 0.5}, {2, 2, -4}, {0, 9, 1}};
  // The low corner starts above and the high corner below the points used, so the first point sets
  // both.
  Vec3 min{9999999.0, 9999999.0, 9999999.0};
  Vec3 max{-9999999.0, -9999999.0, -9999999.0};
  for (const auto& p : points) widen_box_vec3(min, max, p);
  EXPECT_EQ(min, (Vec3{-1, -2, -4}));
  EXPECT_EQ(max, (Vec3{3, 9, 7}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A comparison with NaN is false, so x and z must stay while y of the same point still widens
  // the box to 20.
  widen_box_vec3(min, max, {nan, 20, nan});
  EXPECT_EQ(min, (Vec3{-1, -2, -4}));
  EXPECT_EQ(max, (Vec3{3, 20, 7}));
}
