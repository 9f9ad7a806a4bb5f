/*
 * Runs small NC programs through the cutter radius compensation and compares the end points of the
 * produced moves with offset curves worked out by plain plane geometry. Other tests skip the
 * program reader: they fill the global motion block or the snapshots by hand and call a single
 * geometry step. The fixture's run() sets the offset table and the reader, pulls blocks until the
 * program finishes or an error shows, and collects the moves. Many path tests run twice, with
 * pre_read 0 and 10, and expect the same path from the plain and the look-ahead engine. The
 * interpreter's state is global, so settings must be in place before a run, and what a test
 * changes can reach the next one unless it is reset.
 */
#include "nc/compensation.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "nc_test_support.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

constexpr double kTol = 1e-4;  // the offset vector is worked in single precision

Vec3 v(double x, double y, double z = 0) { return {x, y, z}; }

// Uses EXPECT, so a wrong point reports all its failing axes and the caller goes on to the next
// point.
void expect_near(const Vec3& a, const Vec3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, kTol) << what;
  EXPECT_NEAR(a.y, b.y, kTol) << what;
  EXPECT_NEAR(a.z, b.z, kTol) << what;
}

// ---------------------------------------------------------------------------
// Plain geometry for the oracles, written without the interpreter's code.

struct Line2 {
  // Two points in the XY plane. cross_lines takes them as an infinite line, while the oracle also
  // uses them as the end points of an offset segment.
  Vec3 a, b;
};

// Works in XY and drops Z. The vector must have a length in that plane, since it is divided by it.
Vec3 unit(const Vec3& d) {
  const double l = std::hypot(d.x, d.y);
  return {d.x / l, d.y / l, 0};
}
// Turns the direction of travel by +90 degrees: travel along +X gives (0, 1). A positive radius
// along this normal is therefore the G41 side and a negative one the G42 side.
Vec3 left_normal(const Vec3& from, const Vec3& to) {
  const Vec3 d = unit({to.x - from.x, to.y - from.y, 0});
  return {-d.y, d.x, 0};
}
// Shifts both ends by the signed radius: (0, 0) to (40, 0) becomes y = 4 for r = 4 and y = -4 for
// r = -4. The length stays the same; trimming at corners is left to the caller.
Line2 offset_line(const Vec3& from, const Vec3& to, double r) {
  const Vec3 n = left_normal(from, to);
  return {{from.x + r * n.x, from.y + r * n.y, 0}, {to.x + r * n.x, to.y + r * n.y, 0}};
}
// Crossing of two infinite lines (Cramer's rule).
bool cross_lines(const Line2& l1, const Line2& l2, Vec3& out) {
  // Each line is written as a*x + b*y = c, with (a, b) normal to it and c taken from its first
  // point.
  const double a1 = l1.b.y - l1.a.y, b1 = l1.a.x - l1.b.x, c1 = a1 * l1.a.x + b1 * l1.a.y;
  const double a2 = l2.b.y - l2.a.y, b2 = l2.a.x - l2.b.x, c2 = a2 * l2.a.x + b2 * l2.a.y;
  const double det = a1 * b2 - a2 * b1;
  // The determinant is the cross product of the two directions, scaled by both lengths, and goes
  // to zero for parallel lines. The output is left untouched then, so the caller must look at the
  // result first.
  if (std::fabs(det) < 1e-12) return false;
  out = {(c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det, 0};
  return true;
}
// Cross product of the segments a-b and b-c: positive for a left turn, negative for a right turn,
// zero when they are in line. Its size depends on the lengths, so just the sign is of use.
double turn(const Vec3& a, const Vec3& b, const Vec3& c) {
  return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}
// Change of direction at b: 0 for straight on, pi for a full reversal. Rounding can push the
// product of two unit vectors slightly past 1, where acos gives NaN, hence the clamp.
double turn_angle(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 d1 = unit({b.x - a.x, b.y - a.y, 0}), d2 = unit({c.x - b.x, c.y - b.y, 0});
  return std::acos(std::max(-1.0, std::min(1.0, d1.x * d2.x + d1.y * d2.y)));
}

// The compensated path of a polyline P0..Pn programmed with compensation
// starting on the first segment and G40 on the last, as the end points of
// the moves: the start-up move to the second segment's offset start, each
// corner (inner: the offset lines' crossing; outer: the offset end, the
// transition points, the next offset start), the departure to Pn.
std::vector<Vec3> polyline_oracle(const std::vector<Vec3>& p, double r) {
  std::vector<Vec3> path;
  const std::size_t n = p.size() - 1;  // segments 1..n
  auto off = [&](std::size_t k) { return offset_line(p[k - 1], p[k], r); };
  // The first segment is the approach and gets no offset of its own. The move ends square to the
  // start of segment 2, so the first corner is not trimmed.
  path.push_back(off(2).a);
  // Corners are taken between compensated segments, 2 to n - 1. The square has 8 points, so n = 7
  // and k runs from 2 to 5: four corners, which give 1 + 4 + 2 = 7 path points when all are inner.
  for (std::size_t k = 2; k + 1 <= n - 1; ++k) {
    const double t = turn(p[k - 1], p[k], p[k + 1]);
    // The tool is on the outside of a corner when the path turns away from its side: a right turn
    // under G41 or a left turn under G42. A straight joint has t = 0 and counts as inner.
    const bool outer = (r > 0 && t < 0) || (r < 0 && t > 0);
    Vec3 x;
    if (!outer) {
      // Segments in line have no single crossing. Their offset ends coincide, so the end of the
      // first serves as the joint.
      if (cross_lines(off(k), off(k + 1), x)) path.push_back(x);
      else path.push_back(off(k).b);
      continue;
    }
    path.push_back(off(k).b);
    // Up to a right angle the offset lines cross near the corner and one point is enough. Beyond
    // it the crossing runs far out, so two points cut the tip off. The small allowance keeps a
    // rounded 90 degrees in the first group.
    if (turn_angle(p[k - 1], p[k], p[k + 1]) <= 3.141592653589793 / 2 + 1e-12) {
      cross_lines(off(k), off(k + 1), x);
      path.push_back(x);
    } else {
      const Vec3 d1 = unit({p[k].x - p[k - 1].x, p[k].y - p[k - 1].y, 0});
      const Vec3 d2 = unit({p[k + 1].x - p[k].x, p[k + 1].y - p[k].y, 0});
      const double a = std::fabs(r);
      // One radius past the end along the old direction, then one radius ahead of the next start
      // along the new one. The distance is the absolute radius, because G42 makes r negative while
      // the tool still moves forward.
      path.push_back({off(k).b.x + a * d1.x, off(k).b.y + a * d1.y, 0});
      path.push_back({off(k + 1).a.x - a * d2.x, off(k + 1).a.y - a * d2.y, 0});
    }
    path.push_back(off(k + 1).a);
  }
  // The last compensated segment runs to its full offset end, since the G40 segment after it has
  // no offset to cross with.
  path.push_back(off(n - 1).b);
  path.push_back(p[n]);
  return path;
}

std::string format_point(const char* format, const Vec3& p) { return format_c(format, p.x, p.y); }

// Builds the program the oracle describes: the first block reaches P0 without compensation, the
// second switches it on with D1, the last cancels it. G01 and F100 are modal, so the blocks
// between need just coordinates. Four decimals hold the shapes' points exactly, so both sides work
// from the same contour.
std::string polyline_program(const std::vector<Vec3>& p, const char* side) {
  std::string text = format_point("G90 G01 G17 F100 X%.4f Y%.4f\n", p[0]);
  text += std::string(side) + format_point(" D1 X%.4f Y%.4f\n", p[1]);
  for (std::size_t k = 2; k + 1 < p.size(); ++k) text += format_point("X%.4f Y%.4f\n", p[k]);
  text += format_point("G40 X%.4f Y%.4f\nM30\n", p.back());
  return text;
}

// A copy of the motion block's data, taken because the next produced block overwrites that global.
struct Move {
  int type;
  Vec3 from, to, centre;
  int32_t line;
  double sweep;  // radians, arcs
};

// Gives each test an empty offset memory and a temporary working directory. The alarm and log
// files are opened by relative name, so they land there and a test can check that none was
// written.
class Compensation : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    reset_offset_memory();
    controller_settings.decimal_point = kDecimalPointYes;
    interpreter_run_context.run_mode = 1;
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.file(""));
  }
  void TearDown() override {
    // The working directory is put back before dir_ is destroyed, so the process does not stand in
    // a directory that is going away.
    std::filesystem::current_path(previous_dir_);
    reset_offset_memory();
    NcTest::TearDown();
  }
  // Every move the run would execute (the look-ahead's collecting calls
  // and lines without motion left out), in program coordinates.
  std::vector<Move> run(const std::string& program, double radius, int pre_read = 0) {
    // The programs select D1, so entry 1 holds the radius. It is always passed positive here; G41
    // or G42 in the program decides the sign.
    offset_memory.radius[1] = static_cast<float>(radius);
    controller_settings.pre_read = pre_read;
    set_nc_file_path(dir_.write("p.nc", program));
    // The starting position is a global left over from the run before, so it is zeroed to make the
    // first move independent of it.
    control_point = Vec3{};
    reset_interp_state();
    EXPECT_EQ(open_nc_file(), 1);
    std::vector<Move> moves;
    // The limit turns a program that never reports its end into a failed comparison instead of a
    // hang.
    for (int guard = 0; guard < 2000 && program_end_state != kProgramFinished; ++guard) {
      produce_next_block();
      // The moves made before an error are still returned, and nc_error_code stays set for the
      // caller to check.
      if (nc_error_code) break;
      if (pre_read && is_lookahead_incomplete()) continue;
      if (!motion_block.moved || motion_block.nothing_to_execute) continue;
      moves.push_back({motion_block.motion_type, motion_block.previous_target, motion_block.target,
                       motion_block.centre, motion_block.segment_line_number, motion_block.sweep});
    }
    close_nc_file();
    // The alarm file is closed here so that a test can read its full text as soon as run()
    // returns.
    close_alarm_file();
    return moves;
  }
  static std::vector<Vec3> ends(const std::vector<Move>& moves) {
    std::vector<Vec3> out;
    for (const Move& m : moves) out.push_back(m.to);
    return out;
  }
  // A wrong number of points leaves this helper alone, since ASSERT returns from the function it
  // stands in. The calling test goes on with its next shape or engine.
  void expect_path(const std::vector<Vec3>& got, const std::vector<Vec3>& want, const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) expect_near(got[i], want[i], name + " point " + std::to_string(i));
  }
  TempDir dir_;
  std::filesystem::path previous_dir_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

namespace {

// A line block from `from` to `to` under the signed radius r, offset with both ends.
void offset_line_block(double r, const Vec3& from, const Vec3& to) {
  // Sets the state directly, with no program read: positive r offsets to the left of travel,
  // negative to the right.
  modal_state.radius_comp_value = r;
  motion_block.motion_type = kMotionLine;
  motion_block.previous_target = from;
  motion_block.target = to;
  offset_block_for_compensation(kOffsetBoth);
}

}  // namespace

TEST_F(Compensation, offset_line_both_ends_and_start_plain) {
  offset_line_block(5, v(0, 0), v(10, 0));
  expect_near(compensation_state.offset_current.start, v(0, 5), "mode 1 start");
  expect_near(compensation_state.offset_current.end, v(10, 5), "mode 1 end");
  // The same motion block is offset again, from its programmed ends and not from the earlier
  // result. The start now stays on the programmed point while the end keeps its offset.
  offset_block_for_compensation(kOffsetStartPlain);
  expect_near(compensation_state.offset_current.start, v(0, 0), "mode 0 start");
  expect_near(compensation_state.offset_current.end, v(10, 5), "mode 0 end");
}

TEST_F(Compensation, offset_arc_radius_and_concave_feed) {
  // A clockwise quarter of radius 10 about the origin, from (0, 10) to (10, 0).
  motion_block.motion_type = kMotionArcCw;
  motion_block.previous_target = v(0, 10);
  motion_block.target = v(10, 0);
  motion_block.centre = v(0, 0);
  motion_block.feed = 100;
  motion_block.start_unit = v(0, 10);
  compute_arc_sweep();
  // Left of clockwise travel is outside the arc, so the radius grows from 10 to 12. The feed is
  // not raised on this convex side.
  modal_state.radius_comp_value = 2;
  offset_block_for_compensation(kOffsetBoth);
  EXPECT_NEAR(compensation_state.offset_current.start_radius, 12, 1e-9);
  expect_near(compensation_state.offset_current.start, v(0, 12), "convex start");
  EXPECT_NEAR(compensation_state.offset_current.feed, 100, 1e-9);
  // The other side is inside: radius 10 - 2 = 8, and the feed drops in proportion, 100 * 8 / 10 =
  // 80. The quarter's length follows the offset radius too.
  modal_state.radius_comp_value = -2;
  offset_block_for_compensation(kOffsetBoth);
  EXPECT_NEAR(compensation_state.offset_current.end_radius, 8, 1e-9);
  EXPECT_NEAR(compensation_state.offset_current.feed, 80, 1e-9);
  EXPECT_NEAR(compensation_state.offset_current.length, 8 * 3.141592653589793 / 2, 1e-9);
  // With this setting at 0 the programmed feed stays at 100 although the radius is still cut to 8.
  controller_settings.concave_arc_feed = 0;  // KEEP
  offset_block_for_compensation(kOffsetBoth);
  EXPECT_NEAR(compensation_state.offset_current.feed, 100, 1e-9);
}

TEST_F(Compensation, reversed_offset_arc_is_an_error_only_when_checked) {
  motion_block.motion_type = kMotionArcCcw;
  motion_block.previous_target = v(1, 0);
  motion_block.target = v(0, 1);
  motion_block.centre = v(0, 0);
  motion_block.start_unit = v(1, 0);
  compute_arc_sweep();
  // An offset of 2 to the inside of a radius of 1 passes the centre, so the radius becomes 1 - 2 =
  // -1. The negative value is kept and raises no error until check_reverse_arc is on.
  modal_state.radius_comp_value = 2;
  offset_block_for_compensation(kOffsetBoth);
  EXPECT_NEAR(compensation_state.offset_current.start_radius, -1, 1e-9);
  EXPECT_EQ(nc_error_code, kNcNoError);
  controller_settings.check_reverse_arc = 1;
  offset_block_for_compensation(kOffsetBoth);
  EXPECT_EQ(nc_error_code, kNcOffsetArcReverses);
}

TEST_F(Compensation, outer_corner_test) {
  struct Case {
    const char* name;
    Vec3 a, b, c;
    double r;
    int outer;
  } cases[] = {
      {"collinear", v(0, 0), v(10, 0), v(20, 0), 5, 0},
      {"G41 right turn", v(0, 0), v(10, 0), v(10, -10), 5, 1},
      {"G41 left turn", v(0, 0), v(10, 0), v(10, 10), 5, 0},
      {"G42 left turn", v(0, 0), v(10, 0), v(10, 10), -5, 1},
      {"G42 right turn", v(0, 0), v(10, 0), v(10, -10), -5, 0},
  };
  // The corner under test is where the older block ends and the previous one starts. Each case
  // begins with a cleared snapshot, and the second is copied from the first so that both are
  // lines.
  for (const Case& k : cases) {
    compensation_state.programmed_older = BlockSnapshot{};
    compensation_state.programmed_older.motion_type = kMotionLine;
    compensation_state.programmed_older.start = k.a;
    compensation_state.programmed_older.end = k.b;
    compensation_state.programmed_previous = compensation_state.programmed_older;
    compensation_state.programmed_previous.start = k.b;
    compensation_state.programmed_previous.end = k.c;
    modal_state.radius_comp_value = k.r;
    test_outer_comp_corner();
    EXPECT_EQ(compensation_state.outer_corner, k.outer) << k.name;
  }
}

TEST_F(Compensation, outer_corner_points_one_at_a_right_angle_two_beyond) {
  std::vector<Vec3> points;
  // 90 degrees, G41 r 5 about C (10, 0): S (10, 5), E (15, 0).
  EXPECT_EQ(append_outer_corner_points(kMotionArcCw, v(10, 5), v(15, 0), v(10, 0), 5, 0, 1, points), 0);
  // The start S is not in the list, as the tool already stands there. The last point is the end E.
  ASSERT_EQ(points.size(), 2u);
  expect_near(points[0], v(15, 5), "tangent crossing");
  expect_near(points[1], v(15, 0), "E");
  // 135 degrees: the path turns from +x to (-s, -s); E lies left of that.
  points.clear();
  // The second direction is (-s, -s) and its left normal (s, -s), so E lies at about (13.54,
  // -3.54). Going back 5 along the second direction gives (17.07, 0), the second transition point.
  // The list is cleared first because the function appends to it.
  const double s = std::sqrt(0.5);
  const Vec3 e = v(10 + 5 * s, -5 * s);
  append_outer_corner_points(kMotionArcCw, v(10, 5), e, v(10, 0), 5, 0, 1, points);
  ASSERT_EQ(points.size(), 3u);
  expect_near(points[0], v(15, 5), "one radius along the first tangent");
  expect_near(points[1], v(10 + 10 * s, 0), "one radius back along the second tangent");
  expect_near(points[2], e, "E");
}

TEST_F(Compensation, line_line_parallel_outside_and_found) {
  PathElement a{kMotionLine, v(0, 0), v(10, 0), {}, 0};
  PathElement b{kMotionLine, v(0, 5), v(10, 5), {}, 0};
  EXPECT_EQ(intersect_path_elements(a, b, 0, 1).status, kIntersectDegenerate);
  // The infinite lines meet at (20, 0), but that is past the end of the first at x = 10, so it is
  // outside rather than degenerate.
  PathElement c{kMotionLine, v(20, -5), v(20, 5), {}, 0};
  EXPECT_EQ(intersect_path_elements(a, c, 0, 1).status, kIntersectOutside);
  // The crossing is found in XY. Each element then takes Z from its own parameter: halfway from 1
  // to 3 gives 2 on the second, while the first stays at 0.
  PathElement d{kMotionLine, v(5, -5, 1), v(5, 5, 3), {}, 0};
  const Intersection x = intersect_path_elements(a, d, 0, 1);
  EXPECT_EQ(x.status, kIntersectFound);
  EXPECT_EQ(x.count, 1);
  EXPECT_NEAR(x.t, 0.5, 1e-12);
  EXPECT_NEAR(x.u, 0.5, 1e-12);
  expect_near(x.on_first, v(5, 0, 0), "on the first");
  expect_near(x.on_second, v(5, 0, 2), "on the second");
}

TEST_F(Compensation, line_arc_in_either_order_and_arc_arc) {
  // The counter-clockwise half circle of radius 5 about (0, 0) from (5, 0) to (-5, 0).
  PathElement arc{kMotionArcCcw, v(5, 0), v(-5, 0), v(0, 0), 5};
  // The line x = 3 meets the full circle at y = 4 and y = -4, but the arc covers just the upper
  // half, so one crossing counts. On the line t = (4 + 10) / 20 = 0.7; on the arc the parameter is
  // the share of the sweep, about 0.295.
  PathElement line{kMotionLine, v(3, -10), v(3, 10), {}, 0};
  Intersection x = intersect_path_elements(line, arc, 0, 1);
  ASSERT_EQ(x.status, kIntersectFound);
  EXPECT_EQ(x.count, 1);
  expect_near(x.on_first, v(3, 4), "line first");
  EXPECT_NEAR(x.t, 0.7, 1e-12);
  EXPECT_NEAR(x.u, std::atan2(4, 3) / 3.141592653589793, 1e-12);
  // With the arguments swapped the two parameters swap as well: t belongs to the first element and
  // u to the second.
  x = intersect_path_elements(arc, line, 0, 1);
  ASSERT_EQ(x.status, kIntersectFound);
  EXPECT_NEAR(x.t, std::atan2(4, 3) / 3.141592653589793, 1e-12);
  EXPECT_NEAR(x.u, 0.7, 1e-12);
  PathElement far_line{kMotionLine, v(6, -10), v(6, 10), {}, 0};
  EXPECT_EQ(intersect_path_elements(far_line, arc, 0, 1).count, 0);
  // The lower half of the circle about (6, 5) of radius 3 crosses the upper
  // half above twice; the crossing on the chord's right comes first.
  PathElement other{kMotionArcCcw, v(3, 5), v(9, 5), v(6, 5), 3};
  x = intersect_path_elements(arc, other, 0, 1);
  // The centres are d = 7.81 apart. The foot of the common chord lies a = 4.93 from the origin and
  // the crossings h = 0.84 to either side of it. The one on the right is about (4.32, 2.51), 5
  // from one centre and 3 from the other.
  const double d = std::hypot(6, 5), a = (25 - 9 + d * d) / (2 * d), h = std::sqrt(25 - a * a);
  const Vec3 first = v(a * 6 / d + h * 5 / d, a * 5 / d - h * 6 / d);
  ASSERT_EQ(x.status, kIntersectFound);
  EXPECT_EQ(x.count, 2);
  expect_near(x.on_first, first, "arc arc");
  EXPECT_NEAR(std::hypot(x.on_first.x - 6, x.on_first.y - 5), 3, 1e-9);
  // Circles about one centre have no single crossing, which is degenerate like parallel lines,
  // even with different radii.
  PathElement same_centre{kMotionArcCw, v(3, 0), v(-3, 0), v(0, 0), 3};
  EXPECT_EQ(intersect_path_elements(arc, same_centre, 0, 1).status, kIntersectDegenerate);
}

TEST_F(Compensation, least_increments_round_half_away_from_zero) {
  // At 1000 units per mm, 0.0005 mm is exactly half a unit and goes away from zero on both sides.
  // A value too large for 64 bits is held at 9.0e18 instead of being converted.
  controller_settings.unit = 1000;
  EXPECT_EQ(convert_mm_to_units(0.0005), 1);
  EXPECT_EQ(convert_mm_to_units(-0.0005), -1);
  EXPECT_EQ(convert_mm_to_units(0.0004), 0);
  EXPECT_EQ(convert_mm_to_units(0), 0);
  EXPECT_EQ(round_mm_to_units(1.2345), 1235);
  EXPECT_EQ(convert_mm_to_units(1e300), static_cast<int64_t>(9.0e18));
}

// ---------------------------------------------------------------------------
// Compensated paths of line contours against their offset curves

namespace {

// The radius is kept positive, as the offset table holds it, and the side word carries the
// direction. The test combines both into the signed radius the oracle expects.
struct Shape {
  const char* name;
  std::vector<Vec3> points;  // P0 (start point) .. Pn (after G40)
  const char* side;
  double radius;
};

std::vector<Shape> line_shapes() {
  // Each contour comes back to its first corner and runs on along the first side. That corner is
  // then passed once under full compensation and not just reached by the start-up move.
  return {
      // A square pocket run counter-clockwise with the tool inside (G41):
      // every corner is inner.
      {"square pocket inside G41", {v(-20, 5), v(0, 0), v(40, 0), v(40, 40), v(0, 40), v(0, 0), v(20, 0), v(20, 20)},
       "G41", 4},
      // The same square outside (G42 counter-clockwise): every corner outer, at 90 degrees.
      {"square outside G42", {v(-20, -20), v(0, 0), v(40, 0), v(40, 40), v(0, 40), v(0, 0), v(20, 0), v(20, -20)},
       "G42", 4},
      // Clockwise square with G41 has the tool outside.
      {"square outside G41 clockwise", {v(-20, 60), v(0, 40), v(40, 40), v(40, 0), v(0, 0), v(0, 40), v(20, 40), v(20, 60)},
       "G41", 3},
      // A triangle: inner corners of 120 degrees and outer ones beyond a right angle.
      {"triangle pocket inside G41", {v(-20, 5), v(0, 0), v(60, 0), v(30, 51.9615), v(0, 0), v(30, 0), v(30, 20)},
       "G41", 5},
      {"triangle outside G42", {v(-20, -20), v(0, 0), v(60, 0), v(30, 51.9615), v(0, 0), v(30, 0), v(30, -20)},
       "G42", 5},
  };
}

}  // namespace

TEST_F(Compensation, line_contours_follow_their_offset_curves) {
  for (const Shape& s : line_shapes()) {
    const double r = std::string(s.side) == "G41" ? s.radius : -s.radius;
    const std::vector<Vec3> want = polyline_oracle(s.points, r);
    const std::string program = polyline_program(s.points, s.side);
    // The first move reaches the start point uncompensated.
    std::vector<Vec3> got = ends(run(program, s.radius));
    ASSERT_FALSE(got.empty()) << s.name;
    expect_near(got.front(), s.points[0], std::string(s.name) + " start");
    got.erase(got.begin());
    expect_path(got, want, std::string(s.name) + " plain");
    // The same program again with look-ahead. It must give the same points, without extra moves
    // from the calls that just collect lines.
    std::vector<Vec3> pre = ends(run(program, s.radius, 10));
    ASSERT_FALSE(pre.empty()) << s.name;
    pre.erase(pre.begin());
    expect_path(pre, want, std::string(s.name) + " PRE READ");
  }
}

// ---------------------------------------------------------------------------
// Arcs, start and cancel on arcs, the slot, normal-axis moves, G40 alone

namespace {

// The program is a bare pointer, so its text must outlive the list of cases. The path in `ends`
// leaves out the move to the start point, which the tests erase before comparing.
struct PathCase {
  const char* name;
  const char* program;
  double radius;
  std::vector<Vec3> ends;  // after the first, uncompensated move
};

// Offsets of the programmed points by plain geometry: a point p moved by r
// along the left normal of the direction from a to b.
Vec3 beside(const Vec3& p, const Vec3& a, const Vec3& b, double r) {
  const Vec3 n = left_normal(a, b);
  return {p.x + r * n.x, p.y + r * n.y, p.z};
}

// A point at distance `radius` from the centre towards p.
Vec3 on_circle(const Vec3& centre, const Vec3& p, double radius) {
  const Vec3 d = unit({p.x - centre.x, p.y - centre.y, 0});
  return {centre.x + radius * d.x, centre.y + radius * d.y, p.z};
}

std::vector<PathCase> path_cases() {
  const double r = 4;
  std::vector<PathCase> cases;
  // Line, a counter-clockwise quarter, line: with G41 the tool runs inside
  // the arc (concave, offset radius 10 - 4), with G42 outside (convex, 14).
  const char* rounded = "G90 G01 F100 X-20. Y5.\n%s D1 X0. Y0.\nX30. Y0.\nG03 X40. Y10. I0. J10.\nG01 X40. Y30.\nG40 X60. Y30.\nM30\n";
  // The arc has radius 10 and joins both lines tangentially, so there are no corner points. With s
  // = 4 it ends at (36, 10), on radius 6; with s = -4 at (44, 10), on radius 14.
  for (double side : {1.0, -1.0}) {
    const double s = side * r;
    const Vec3 c = v(30, 10);
    std::vector<Vec3> ends = {beside(v(0, 0), v(0, 0), v(30, 0), s), beside(v(30, 0), v(0, 0), v(30, 0), s),
                              on_circle(c, v(40, 10), 10 - s), beside(v(40, 30), v(40, 10), v(40, 30), s), v(60, 30)};
    // Static storage keeps the formatted texts alive after this function returns. There is one for
    // each side, because the first case still points at its text when the second is built.
    static std::string texts[2];
    std::string& text = texts[side > 0 ? 0 : 1];
    text = format_c(rounded, side > 0 ? "G41" : "G42");
    cases.push_back({side > 0 ? "concave arc G41" : "convex arc G42", text.c_str(), r, ends});
  }
  // Start on an arc: the start-up arc ends at the next line's offset start.
  cases.push_back({"start on an arc", "G90 G01 F100 X0. Y0.\nG41 D1 G03 X10. Y10. I0. J10.\nG01 X10. Y30.\nG40 X0. Y40.\nM30\n", r,
                   {beside(v(10, 10), v(10, 10), v(10, 30), r), beside(v(10, 30), v(10, 10), v(10, 30), r), v(0, 40)}});
  // Cancel on an arc: the departure arc ends at the programmed point.
  cases.push_back({"cancel on an arc", "G90 G01 F100 X0. Y-20.\nG41 D1 X0. Y0.\nX20. Y0.\nG40 G02 X40. Y0. I10. J0.\nM30\n", r,
                   {beside(v(0, 0), v(0, 0), v(20, 0), r), beside(v(20, 0), v(0, 0), v(20, 0), r), v(40, 0)}});
  // A Z move between two in-plane moves runs at the held position.
  cases.push_back({"normal-axis move held",
                   "G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nX20. Y0.\nZ-5.\nX20. Y20.\nX0. Y20.\nG40 X-10. Y30.\nM30\n", r,
                   {v(0, 4), v(16, 4), v(16, 4, -5), v(16, 16, -5), v(0, 16, -5), v(-10, 30, -5)}});
  // G40 alone under ONLY G40 OFFSET: the next moving block departs.
  cases.push_back({"G40 alone, OFFSET", "G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nX20. Y0.\nX20. Y20.\nG40\nX30. Y30.\nM30\n", r,
                   {v(0, 4), v(16, 4), v(16, 20), v(30, 30)}});
  // A line meeting a clockwise arc at an inner corner: the offset line is
  // cut where it crosses the offset circle (radius 10 + 4 about (30, 0)).
  cases.push_back({"line into an arc at an inner corner",
                   "G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nX20. Y0.\nG02 X40. Y0. I10. J0.\nG01 X40. Y-20.\nG40 X60. Y-20.\nM30\n", r,
                   {v(0, 4), v(30 - std::sqrt(14.0 * 14.0 - 4.0 * 4.0), 4), v(44, 0), v(44, -20), v(60, -20)}});
  // An outer corner after a Z move: the transition runs at the new depth.
  cases.push_back({"outer corner after a Z move", "G90 G01 F100 X-20. Y-20.\nG42 D1 X0. Y0.\nX40. Y0.\nZ-3.\nX40. Y40.\nG40 X60. Y60.\nM30\n", r,
                   {v(0, -4), v(40, -4), v(40, -4, -3), v(44, -4, -3), v(44, 0, -3), v(44, 40, -3), v(60, 60, -3)}});
  return cases;
}

}  // namespace

TEST_F(Compensation, g39_makes_the_outer_corner_an_arc_about_the_corner) {
  const char* program = "G90 G01 F100 X-20. Y-20.\nG42 D1 X0. Y0.\nX40. Y0.\nG39 X40. Y40.\nX0. Y40.\nG40 X-20. Y60.\nM30\n";
  for (int pre_read : {0, 10}) {
    // Nine moves: the approach to the start point and the eight listed. G39 acts on the first
    // corner alone; the next one, at (40, 40), is again joined by straight moves over (44, 44).
    std::vector<Move> moves = run(program, 4, pre_read);
    ASSERT_EQ(moves.size(), 9u) << pre_read;
    moves.erase(moves.begin());
    const std::vector<Vec3> want = {v(0, -4), v(40, -4), v(44, 0), v(44, 40), v(44, 44), v(40, 44), v(0, 44), v(-20, 60)};
    expect_path(ends(moves), want, pre_read ? "G39 PRE READ" : "G39 plain");
    EXPECT_EQ(moves[2].type, kMotionArcCcw);
    expect_near(moves[2].centre, v(40, 0), "corner arc centre");
    EXPECT_EQ(moves[3].type, kMotionLine);
  }
}

TEST_F(Compensation, arcs_starts_cancels_and_held_moves_in_both_engines) {
  for (const PathCase& k : path_cases()) {
    for (int pre_read : {0, 10}) {
      const std::vector<Move> moves = run(k.program, k.radius, pre_read);
      ASSERT_FALSE(moves.empty()) << k.name;
      std::vector<Vec3> got = ends(moves);
      got.erase(got.begin());
      expect_path(got, k.ends, std::string(k.name) + (pre_read ? " PRE READ" : " plain"));
    }
  }
}

// The offset line meets the offset circle of radius 14 at (16.58, 4) instead of at the arc's own
// offset start. The sweep must shrink with it, from pi to about 2.852 radians, or the arc would
// run past its end.
TEST_F(Compensation, an_arc_trimmed_at_its_start_keeps_the_rest_of_its_sweep) {
  const char* program = "G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nX20. Y0.\nG02 X40. Y0. I10. J0.\nG01 X40. Y-20.\nG40 X60. Y-20.\nM30\n";
  for (int pre_read : {0, 10}) {
    const std::vector<Move> moves = run(program, 4, pre_read);
    ASSERT_EQ(moves.size(), 6u);
    const Move& arc = moves[3];
    EXPECT_EQ(arc.type, kMotionArcCw);
    expect_near(arc.centre, v(30, 0), "centre");
    // From the crossing at angle atan2(4, -sqrt(180)) clockwise down to 0.
    EXPECT_NEAR(arc.sweep, std::atan2(4.0, -std::sqrt(180.0)), 1e-4) << pre_read;
  }
}

TEST_F(Compensation, offset_arc_keeps_its_centre_direction_and_scaled_feed) {
  const std::string program = "G90 G01 F100 X-20. Y5.\nG41 D1 X0. Y0.\nX30. Y0.\nG03 X40. Y10. I0. J10.\nG01 X40. Y30.\nG40 X60. Y30.\nM30\n";
  for (int pre_read : {0, 10}) {
    // Guards against an empty pass: the checks below run just when the arc comes up, so a path
    // without it would otherwise succeed.
    bool seen = false;
    offset_memory.radius[1] = 4;
    controller_settings.pre_read = pre_read;
    set_nc_file_path(dir_.write("arc.nc", program));
    control_point = Vec3{};
    reset_interp_state();
    ASSERT_EQ(open_nc_file(), 1);
    // Reads the motion block directly, because the collected moves do not carry feed and arc
    // length. The expected values are 100 * 6 / 10 = 60 for the feed and a quarter of the circle
    // of radius 6 for the length.
    for (int guard = 0; guard < 100 && program_end_state != kProgramFinished; ++guard) {
      produce_next_block();
      if (!motion_block.moved || motion_block.nothing_to_execute) continue;
      if (motion_block.motion_type != kMotionArcCcw) continue;
      seen = true;
      expect_near(motion_block.centre, v(30, 10), "centre");
      EXPECT_NEAR(motion_block.feed, 60, 1e-9) << "six tenths of the feed inside a radius of ten";
      EXPECT_NEAR(motion_block.arc_length, 6 * 3.141592653589793 / 2, 1e-9);
    }
    close_nc_file();
    EXPECT_TRUE(seen) << pre_read;
  }
}

TEST_F(Compensation, plain_only_g40_reset_departs_on_the_g40_line) {
  // With this value a G40 standing alone makes a move of its own, from (16, 20) back to the
  // programmed (20, 20). The case of the same program among the path cases goes straight from (16,
  // 20) to (30, 30).
  controller_settings.only_g40 = 2;
  std::vector<Vec3> got = ends(run("G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nX20. Y0.\nX20. Y20.\nG40\nX30. Y30.\nM30\n", 4));
  ASSERT_FALSE(got.empty());
  got.erase(got.begin());
  expect_path(got, {v(0, 4), v(16, 4), v(16, 20), v(20, 20), v(30, 30)}, "RESET");
}

// The slot is 4 mm wide and the tool 10 mm: neither inner corner's offset
// elements meet, so each is joined by a straight move and reported.
constexpr const char* kSlot = "G90 G01 F100 X0. Y-20.\nG42 D1 X10. Y0.\nX10. Y20.\nX14. Y20.\nX14. Y0.\nG40 X30. Y0.\nM30\n";

TEST_F(Compensation, slot_narrower_than_the_tool_is_joined_and_listed_in_alarm_txt) {
  controller_settings.check_radius_offset_on = 1;
  controller_settings.check_radius_offset_list = 1;
  // G42 gives a negative radius. The first wall moves to x = 15, past the end of the bottom, which
  // runs from x = 10 to 14 at y = 15; the second wall moves to x = 9, before its start. Each
  // element therefore keeps both of its offset ends.
  const double r = -5;
  const Line2 up = offset_line(v(10, 0), v(10, 20), r), top = offset_line(v(10, 20), v(14, 20), r),
              down = offset_line(v(14, 20), v(14, 0), r);
  const std::vector<Vec3> want = {up.a, up.b, top.a, top.b, down.a, down.b, v(30, 0)};
  const std::string expected_alarm =
      "<<< ALARM INFORMATION >>>\n"
      "--------------\n"
      "INTERFERENCE IN RADIUS(-5.000) OFFSET\n"
      "4:X14. Y20.\n"
      "\n"
      "INTERFERENCE IN RADIUS(-5.000) OFFSET\n"
      "5:X14. Y0.\n";
  for (int pre_read : {0, 10}) {
    // Removes what the first engine wrote, so that the second is judged by its own file.
    std::filesystem::remove("alarm.txt");
    std::vector<Vec3> got = ends(run(kSlot, 5, pre_read));
    ASSERT_FALSE(got.empty());
    got.erase(got.begin());
    expect_path(got, want, pre_read ? "slot PRE READ" : "slot plain");
    EXPECT_EQ(read_file("alarm.txt"), expected_alarm) << pre_read;
    EXPECT_EQ(alarm_file_path(), std::filesystem::absolute("alarm.txt").string());
  }
}

// An ignored call's entry and the radius-offset records share the one
// alarm.txt of the run: its header once, the entries in the order met.
TEST_F(Compensation, an_ignored_call_and_the_radius_records_share_alarm_txt) {
  // The call stands on a line ahead of the slot program, so the interference lines move from 4 and
  // 5 to 5 and 6. The text is compared in English, and english_messages is a global that the test
  // puts back at its end.
  controller_settings.check_radius_offset_on = 1;
  controller_settings.check_radius_offset_list = 1;
  controller_settings.run_type_memory = 1;  // nothing loaded: no O55
  english_messages = 1;
  const std::string expected_alarm =
      "<<< ALARM INFORMATION >>>\n"
      "--------------\n"
      "Sub-program O0055 not found - call ignored\n"
      "1:M98 P55\n"
      "\n"
      "INTERFERENCE IN RADIUS(-5.000) OFFSET\n"
      "5:X14. Y20.\n"
      "\n"
      "INTERFERENCE IN RADIUS(-5.000) OFFSET\n"
      "6:X14. Y0.\n";
  for (int pre_read : {0, 10}) {
    std::filesystem::remove("alarm.txt");
    std::filesystem::remove("korvan.log");
    run(std::string("M98 P55\n") + kSlot, 5, pre_read);
    EXPECT_EQ(nc_error_code, kNcNoError) << pre_read;
    EXPECT_EQ(read_file("alarm.txt"), expected_alarm) << pre_read;
    const std::string log = read_file("korvan.log");
    // The log entry also names the program file and the line of the call, which alarm.txt does
    // not.
    EXPECT_NE(log.find("(1) - Sub-program O0055 not found - call ignored (" + dir_.file("p.nc") + ":1)\n"),
              std::string::npos)
        << log;
  }
  english_messages = 0;
}

TEST_F(Compensation, stop_alone_sets_the_block_flag_and_writes_no_file) {
  controller_settings.check_radius_offset_on = 1;
  controller_settings.check_radius_offset_stop = 1;
  // The hook is given a lambda without captures, which can still reach a static variable. It is
  // zeroed separately so that repeating the test in one process counts afresh.
  static int reported = 0;
  reported = 0;
  next_block_hooks.report_radius_alarm = [] { ++reported; };
  offset_memory.radius[1] = 5;
  set_nc_file_path(dir_.write("slot.nc", kSlot));
  control_point = Vec3{};
  reset_interp_state();
  ASSERT_EQ(open_nc_file(), 1);
  int flagged = 0;
  for (int guard = 0; guard < 100 && program_end_state != kProgramFinished; ++guard) {
    produce_next_block();
    // The flag is sampled after each block and may stay up for more than one, so the test asks for
    // at least two. The hook, in contrast, is called exactly once for each of the two corners.
    if (modal_state.radius_alarm) ++flagged;
  }
  close_nc_file();
  EXPECT_EQ(reported, 2);
  EXPECT_GE(flagged, 2);
  EXPECT_FALSE(std::filesystem::exists("alarm.txt"));
  // No alarm file was opened, so there is nothing to close and the result is 0.
  EXPECT_EQ(close_alarm_file(), 0);
}

TEST_F(Compensation, a_check_run_raises_no_alarm) {
  controller_settings.check_radius_offset_on = 1;
  controller_settings.check_radius_offset_list = 1;
  // The check run overrides both alarm settings above. The flag is part of a shared context and is
  // cleared at the end of the test.
  interpreter_run_context.check_run = 1;
  run(kSlot, 5);
  EXPECT_FALSE(std::filesystem::exists("alarm.txt"));
  // Nor does it tell an ignored call: the run that follows tells it once.
  run(std::string("M98 P55\n") + kSlot, 5);
  EXPECT_FALSE(std::filesystem::exists("alarm.txt"));
  EXPECT_FALSE(std::filesystem::exists("korvan.log"));
  interpreter_run_context.check_run = 0;
}

TEST_F(Compensation, a_full_look_ahead_queue_is_an_nc_error) {
  // Three lines without a move after the start-up are enough to fill a look-ahead of 3. The second
  // program has two such lines and a look-ahead of 4, and gets through.
  run("G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nM08\nM09\nM08\nX20. Y0.\nM30\n", 4, 3);
  EXPECT_EQ(nc_error_code, kNcLookaheadFull);
  EXPECT_STREQ(nc_error_name(kNcLookaheadFull), "look-ahead queue full");
  // The message comes back as a format, with its %d not yet filled in.
  EXPECT_STREQ(nc_error_message(kNcLookaheadFull),
               "Look-Ahead Full - Too Many Lines Without A Move Under Compensation!(%dLine)");
  // Within the count the same lines are fine.
  run("G90 G01 F100 X0. Y-10.\nG41 D1 X0. Y0.\nM08\nM09\nX20. Y0.\nG40 X20. Y-10.\nM30\n", 4, 4);
  EXPECT_EQ(nc_error_code, kNcNoError);
}

TEST_F(Compensation, look_ahead_holds_the_block_while_collecting) {
  offset_memory.radius[1] = 4;
  controller_settings.pre_read = 10;
  set_nc_file_path(dir_.write("hold.nc", "G41 D1 G01 F100 X10. Y0.\nX10. Y10.\nX0. Y10.\nM30\n"));
  control_point = Vec3{};
  reset_interp_state();
  ASSERT_EQ(open_nc_file(), 1);
  // The first call takes in the G41 block but cannot place its end before the next move is known.
  // The state goes to 2 and the block is held, with no move to execute.
  produce_next_block();
  EXPECT_EQ(modal_state.radius_comp_state, 2);
  EXPECT_EQ(is_lookahead_block_pending(), 1);
  EXPECT_EQ(is_lookahead_incomplete(), 1);
  produce_next_block();  // the start-up move
  EXPECT_EQ(modal_state.radius_comp_state, 3);
  EXPECT_EQ(is_lookahead_incomplete(), 0);
  EXPECT_EQ(motion_block.moved, 1);
  std::string shown;
  // The display follows the block being executed, not the last line read: the reader is already
  // further on, but the G41 line is shown.
  ASSERT_TRUE(lookahead_display_line(shown));
  EXPECT_EQ(shown, "G41 D1 G01 F100 X10. Y0.\n");
  close_nc_file();
}

// Compensation that is cancelled before a second in-plane move never offsets anything, so the
// programmed points come out unchanged. The danger is a held block being dropped at G40, so the
// approach move is kept in the comparison too.
TEST_F(Compensation, pre_read_g40_before_the_first_offset_move_keeps_every_move) {
  std::vector<Vec3> got =
      ends(run("G90 G01 F100 X0. Y-10.\nG41 D1\nZ-5.\nX10. Y0.\nG40 X20. Y0.\nX30. Y5.\nM30\n", 4, 10));
  expect_path(got, {v(0, -10), v(0, -10, -5), v(10, 0, -5), v(20, 0, -5), v(30, 5, -5)}, "G40 in state 2");
  got = ends(run("G90 G01 F100 X0. Y-10.\nG41 D1\nZ-5.\nG40\nX30. Y5.\nM30\n", 4, 10));
  expect_path(got, {v(0, -10), v(0, -10, -5), v(30, 5, -5)}, "G40 in state 1");
}

TEST_F(Compensation, coordinates_beyond_the_float_range_offset_in_double) {
  // A length of 6.6e59 is far above the float maximum of about 3.4e38 and would become infinite in
  // single precision. Worked in double, the line still shifts left from x = 10 to x = 5.
  offset_line_block(5, v(10, 0), v(10, 6.6e59));
  const BlockSnapshot& e = compensation_state.offset_current;
  EXPECT_TRUE(std::isfinite(e.end.x) && std::isfinite(e.end.y) && std::isfinite(e.start.x));
  EXPECT_NEAR(e.end.x, 5, 1e-9);
  std::vector<Vec3> points;
  // At 1e308 the distance between the two points exceeds the range of a double. One point is
  // expected here, instead of the two or three of an ordinary outer corner.
  append_outer_corner_points(kMotionArcCw, v(1e308, 1e308), v(-1e308, -1e308), v(0, 0), 5, 0, 1, points);
  ASSERT_EQ(points.size(), 1u);
}
