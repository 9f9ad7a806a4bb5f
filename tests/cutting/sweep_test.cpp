// The whole-motion sweep against the exact envelope of each motion and
// against the stepped stamp, for a table of tools and motions, and its
// invariance under the stripe count.
//
// The envelope is worked out here from the hand-written profiles of
// profile_tools::oracle: every tool position of a fine sampling of the
// motion lowers the points within its reach to its profile. Sampling at
// spacing e_s along the motion leaves the true nearest position within e =
// e_s / 2 of a sample (horizontally, and |dz| e / L vertically), so the
// exact envelope, and with it the sweep, lies between
//   upper = min over samples of T_k + profile(r_k)            and
//   lower = min over samples of T_k - e_z + profile(max(r_k - e, 0))
// (the profiles never fall outward). The stepped stamp is an upper bound
// of the same kind at its own positions, with its step for the spacing.
// Every motion starts on a grid already cut by the tool at its start, as
// the previous motion leaves it: the sweep leaves that part alone.
#include "cutting/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "profile_test_tools.h"

namespace {

using profile_tools::make_level_work_grid;
using profile_tools::ToolTableFixture;

constexpr double kDeg = std::numbers::pi / 180;
// Grid 30 x 24 mm at pitch 0.2, its top at 0.
constexpr int32_t kNx = 151, kNy = 121;
constexpr double kPitch = 0.2;
// Sample spacing of the envelope (mm) and the stamp's step (mm).
constexpr double kSampleSpacing = kPitch / 4;
constexpr double kStampStep = 0.3;
// float32 rounding of heights of a few tens of mm, with room.
constexpr double kRounding = 2e-5;

enum Shape { kLine, kArcXY, kArcXZ, kArcYZ };

struct Motion {
  const char* name;
  int shape;
  int type;  // MotionType
  // lines: the control points (program coordinates = grid coordinates)
  Vec3 from, to;
  // arcs: centre, radius, start angle from the plane's first axis toward
  // its second (degrees) and the sweep (degrees)
  Vec3 centre;
  double radius = 0, start_deg = 0, sweep_deg = 0;
};

Motion line(const char* name, Vec3 from, Vec3 to, int type = kMotionLine) {
  return {name, kLine, type, from, to, {}, 0, 0, 0};
}
Motion arc(const char* name, int shape, int type, Vec3 centre, double radius, double start_deg, double sweep_deg) {
  return {name, shape, type, {}, {}, centre, radius, start_deg, sweep_deg};
}

// The plane axes (first, second, normal) of an arc shape, as the
// interpreter keeps them.
std::array<int32_t, 3> plane_axes(int shape) {
  if (shape == kArcXZ) return {2, 0, 1};
  if (shape == kArcYZ) return {1, 2, 0};
  return {0, 1, 2};
}

// The control point at fraction f of the motion, as the run steps it.
Vec3 point_at(const Motion& m, double f) {
  if (m.shape == kLine) return {m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                                m.from.z + (m.to.z - m.from.z) * f};
  const std::array<int32_t, 3> ax = plane_axes(m.shape);
  const double a0 = m.start_deg * kDeg;
  const double u1 = std::cos(a0), u2 = std::sin(a0);
  double t = f * m.sweep_deg * kDeg;
  if (m.type == kMotionArcCw) t = -t;
  Vec3 p = m.centre;
  p[ax[0]] = m.centre[ax[0]] + m.radius * (std::cos(t) * u1 - std::sin(t) * u2);
  p[ax[1]] = m.centre[ax[1]] + m.radius * (std::cos(t) * u2 + std::sin(t) * u1);
  return p;
}

double motion_length(const Motion& m) {
  if (m.shape != kLine) return m.radius * m.sweep_deg * kDeg;
  const double dx = m.to.x - m.from.x, dy = m.to.y - m.from.y, dz = m.to.z - m.from.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Level motions for every tool; `depth` lowers them for the holder tools.
const Motion kLevelMotions[] = {
    line("along +X", {2.0, 9.1, -1.0}, {24.0, 9.1, -1.0}),
    line("along -X off the left edge", {27.0, 14.3, -1.0}, {-3.6, 14.3, -1.0}),
    line("along +Y from below the grid", {12.1, -3.2, -1.0}, {12.1, 20.0, -1.0}),
    line("along -Y", {20.7, 25.0, -1.0}, {20.7, 4.0, -1.0}),
    line("oblique up the grid", {-2.0, 18.0, -1.0}, {26.0, 3.0, -1.0}),
    line("oblique down the grid", {25.0, 20.0, -1.0}, {4.0, 1.5, -1.0}, kMotionRapid),
    arc("G17 ccw first quadrant", kArcXY, kMotionArcCcw, {15.0, 12.0, -1.0}, 7.0, 10, 80),
    arc("G17 ccw across two quadrants", kArcXY, kMotionArcCcw, {15.0, 12.0, -1.0}, 7.0, 100, 200),
    arc("G17 cw third quadrant", kArcXY, kMotionArcCw, {15.0, 12.0, -1.0}, 7.0, 190, 90),
    arc("G17 cw most of a circle", kArcXY, kMotionArcCw, {15.0, 12.0, -1.0}, 7.0, 280, 300),
    arc("G17 full circle", kArcXY, kMotionArcCcw, {14.6, 11.8, -1.0}, 6.5, 45, 360),
    // Smaller than the tool: its centre (a grid point) is cut too.
    arc("G17 arc about a grid point", kArcXY, kMotionArcCcw, {75 * kPitch, 60 * kPitch, -1.0}, 3.0, 0, 180),
    arc("G17 arc off the left edge", kArcXY, kMotionArcCw, {-2.0, 5.0, -1.0}, 6.0, 70, 160),
};

// Sloped lines and vertical arcs, for the ball tools.
const Motion kBallMotions[] = {
    line("descending +X", {2.0, 10.0, 0.5}, {26.0, 10.0, -1.5}),
    line("ascending -X", {26.0, 14.5, -1.8}, {3.0, 14.5, 0.2}),
    line("descending +Y", {8.3, 2.0, 0.0}, {8.3, 22.0, -1.6}),
    line("ascending +Y from below the grid", {18.0, -2.0, -1.5}, {18.0, 21.0, 0.3}),
    line("descending -Y", {4.1, 23.0, -0.2}, {4.1, 1.0, -1.7}),
    line("oblique descending", {2.0, 3.0, 0.3}, {27.0, 20.0, -1.7}),
    line("oblique ascending", {26.0, 4.0, -1.7}, {3.0, 19.0, 0.4}),
    line("steep oblique descending", {10.0, 5.0, 0.0}, {13.0, 8.0, -2.0}),
    line("level oblique", {3.0, 21.0, -1.2}, {25.0, 2.0, -1.2}),
    arc("G18 over the top ccw", kArcXZ, kMotionArcCcw, {15.0, 12.1, -8.0}, 6.5, -60, 120),
    arc("G18 over the top cw", kArcXZ, kMotionArcCw, {14.0, 7.3, -7.5}, 6.0, 50, 100),
    arc("G18 under ccw", kArcXZ, kMotionArcCcw, {15.0, 8.0, 3.5}, 5.0, 120, 120),
    arc("G19 over the top cw", kArcYZ, kMotionArcCw, {14.1, 12.0, -8.0}, 6.0, 150, 120),
    arc("G19 under ccw", kArcYZ, kMotionArcCcw, {9.0, 12.0, 3.5}, 5.0, 210, 120),
    arc("G17 ccw", kArcXY, kMotionArcCcw, {15.0, 12.0, -1.3}, 7.0, 100, 200),
};

// The fields the sweep reads and might be tempted to normalise.
bool same_arc_fields(const MotionBlock& a, const MotionBlock& b) {
  return a.motion_type == b.motion_type && a.start == b.start && a.end == b.end &&
         a.finished_centre == b.finished_centre && a.start_unit == b.start_unit && a.end_unit == b.end_unit &&
         a.start_radius == b.start_radius && a.end_radius == b.end_radius && a.sweep == b.sweep;
}

struct ToolCase {
  int tool;
  int arbor_check;
  double depth;  // mm added to every z of the level motions
};
// Flat, ball, bull, taper ball, drill cone with a tip flat, oval (cutting
// part alone), and the holder bands: ARBOR flat steps, ARBOR3 with the neck,
// taper and a conical step, each deep enough for its first step to cut.
const ToolCase kLevelTools[] = {
    {1, 0, 0.0}, {2, 0, 0.0}, {3, 0, 0.0}, {4, 0, 0.0}, {5, 0, 0.0}, {6, 0, 0.0}, {9, 3, -44.0}, {11, 3, -54.0},
};
// Balls: BALL 10 and the BALL 6 with a neck.
const ToolCase kBallTools[] = {{2, 0, 0.0}, {13, 0, 0.0}};

class Sweep : public ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_controller_settings();
    reset_nc_state();
    work_grid.pitch = kPitch;
    ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
    ini_settings.checks.interference = 0;
  }
  void TearDown() override {
    free_thread_tables();
    ToolTableFixture::TearDown();
  }
  int64_t points() const { return static_cast<int64_t>(kNx) * kNy; }
  std::vector<float> heights() const {
    return {work_grid.current_heights.begin(), work_grid.current_heights.begin() + points()};
  }
  std::vector<uint8_t> attributes() const {
    return {work_grid.current_attributes.begin(), work_grid.current_attributes.begin() + points()};
  }
  std::vector<int32_t> line_tags() const {
    return {work_grid.line_tags.begin(), work_grid.line_tags.begin() + points()};
  }
  void set_heights(const std::vector<float>& h) {
    std::copy(h.begin(), h.end(), work_grid.current_heights.begin());
    std::fill(work_grid.current_attributes.begin(), work_grid.current_attributes.end(), uint8_t{0});
    std::fill(work_grid.line_tags.begin(), work_grid.line_tags.end(), 0);
  }
  double x(int32_t i) const { return work_grid.coordinate_table[static_cast<std::size_t>(i)]; }

  // The tool's reach for the envelope: its cutting radius, or with a holder
  // (ARBOR CHECK YES) the radius out to which its underside stands below
  // the top at tip z T (farther out it cannot cut).
  double envelope_reach(const ToolCase& c, double T) const {
    const CurrentTool& t = current_tool;
    if (c.arbor_check == 0 || !t.holder.defined) return t.cutting_radius;
    double r = t.outer_radius;
    while (r > t.cutting_radius && !(T + profile_tools::oracle(c.tool, r) < work_grid.top_z)) r -= 0.001;
    return r + 0.001;
  }
  // Lowers `upper` (and `lower`, by the sampling error e, e_z) under the
  // tool with its tip at p.
  void lower_under(std::vector<float>& upper, std::vector<float>* lower, int tool, double reach, const Vec3& p,
                   double e, double e_z) const {
    const double span = reach + e;
    const int32_t i0 = std::max(0, static_cast<int32_t>(std::ceil((p.x - span) / kPitch)));
    const int32_t i1 = std::min(kNx - 1, static_cast<int32_t>(std::floor((p.x + span) / kPitch)));
    const int32_t j0 = std::max(0, static_cast<int32_t>(std::ceil((p.y - span) / kPitch)));
    const int32_t j1 = std::min(kNy - 1, static_cast<int32_t>(std::floor((p.y + span) / kPitch)));
    for (int32_t j = j0; j <= j1; ++j) {
      for (int32_t i = i0; i <= i1; ++i) {
        const std::size_t k = static_cast<std::size_t>(j) * kNx + static_cast<std::size_t>(i);
        // A point at a band limit or at the reach itself may fall either
        // way by the rounding of its distance: the upper bound takes it a
        // hair farther out, the lower a hair nearer in.
        const double r = std::hypot(x(i) - p.x, x(j) - p.y);
        const double ru = r + 1e-9;
        if (ru <= reach) upper[k] = std::min(upper[k], static_cast<float>(p.z + profile_tools::oracle(tool, ru)));
        if (lower == nullptr) continue;
        const double rl = std::max(r - e - 1e-9, 0.0);
        if (rl <= reach)
          (*lower)[k] = std::min((*lower)[k], static_cast<float>(p.z - e_z + profile_tools::oracle(tool, rl)));
      }
    }
  }
  Vec3 tip(const Vec3& p) const { return {p.x, p.y, p.z - current_tool.shift}; }

  // The grid as the previous motion leaves it: cut by the tool at the start.
  std::vector<float> start_grid(const ToolCase& c, const Motion& m) const {
    std::vector<float> h(static_cast<std::size_t>(points()), 0.0f);
    const Vec3 s = tip(point_at(m, 0));
    lower_under(h, nullptr, c.tool, envelope_reach(c, s.z), s, 0, 0);
    return h;
  }
  // Brackets of the envelope from n + 1 positions (fractions k / n).
  void bracket(const ToolCase& c, const Motion& m, int n, const std::vector<float>& start, std::vector<float>& upper,
               std::vector<float>& lower) const {
    upper = start;
    lower = start;
    const Vec3 a = point_at(m, 0), b = point_at(m, 1);
    const double spacing = motion_length(m) / n;
    const double e = spacing / 2;
    const double e_z = m.shape == kLine ? std::fabs(b.z - a.z) / n / 2 : m.shape == kArcXY ? 0.0 : e;
    // A holder reaches only in level motions: one reach serves them all.
    const double level_reach = envelope_reach(c, tip(a).z);
    for (int k = 0; k <= n; ++k) {
      const Vec3 p = tip(point_at(m, static_cast<double>(k) / n));
      lower_under(upper, &lower, c.tool, c.arbor_check == 0 ? current_tool.cutting_radius : level_reach, p, e, e_z);
    }
  }

  // The motion block and modal state of a motion.
  void set_motion(const Motion& m) {
    MotionBlock& b = motion_block;
    b = MotionBlock{};
    b.motion_type = m.type;
    b.start = point_at(m, 0);
    b.end = m.shape != kLine && m.sweep_deg == 360 ? b.start : point_at(m, 1);
    b.feed = 1000;
    modal_state.axes = plane_axes(m.shape);
    modal_state.plane = m.shape == kArcXZ ? 18 : m.shape == kArcYZ ? 19 : 17;
    modal_state.program_origin = {};
    if (m.shape == kLine) return;
    const std::array<int32_t, 3> ax = plane_axes(m.shape);
    b.finished_centre = m.centre;
    b.centre = m.centre;
    b.start_unit = {};
    b.start_unit[ax[0]] = std::cos(m.start_deg * kDeg);
    b.start_unit[ax[1]] = std::sin(m.start_deg * kDeg);
    b.end_unit = {};
    b.end_unit[ax[0]] = (b.end[ax[0]] - m.centre[ax[0]]) / m.radius;
    b.end_unit[ax[1]] = (b.end[ax[1]] - m.centre[ax[1]]) / m.radius;
    b.arc_normal = {};
    b.arc_normal[ax[2]] = 1;
    b.start_radius = b.end_radius = m.radius;
    b.sweep = m.sweep_deg * kDeg;
    b.arc_length = m.radius * b.sweep;
  }
  int sweep(int run_mode = 3) {
    stamp_inputs.control_point = motion_block.end;
    stamp_inputs.previous_point = motion_block.start;
    WorkGrid& g = work_grid;
    return sweep_tool_along_motion(g.current_heights.data(), g.current_attributes.data(), g.line_tags.data(), g.nx,
                                   g.ny, g.last_column, g.last_row, g.pitch, run_mode);
  }
  // Steps the motion with stamp_tool as the run does (n steps, the first
  // from the start); returns n.
  int step_with_stamp(const Motion& m) {
    const int n = std::max(1, static_cast<int>(std::ceil(motion_length(m) / kStampStep)));
    set_stamp_grid_context();
    stamp_inputs.program_origin = {};
    stamp_inputs.motion_type = m.type;
    stamp_inputs.feed = 1000;
    stamp_inputs.plane = modal_state.plane;
    Vec3 prev = point_at(m, 0);
    for (int i = 1; i <= n; ++i) {
      const Vec3 cur = point_at(m, static_cast<double>(i) / n);
      stamp_inputs.previous_point = prev;
      stamp_inputs.control_point = cur;
      stamp_inputs.step_x = cur.x;
      stamp_inputs.step_y = cur.y;
      stamp_tool(1, i, cur.x - prev.x, cur.y - prev.y, cur.z - prev.z);
      prev = cur;
    }
    return n;
  }
  void use_stripes(int n) {
    free_thread_tables();
    ASSERT_EQ(alloc_thread_tables(n, 0), 1);
    cut_thread_tables.min_rows_per_stripe = 0;
    if (n > 0) {
      ASSERT_EQ(start_cut_threads(), 1);
    }
  }
  Motion lowered(const Motion& m, double depth) const {
    Motion d = m;
    d.from.z += depth;
    d.to.z += depth;
    d.centre.z += depth;
    return d;
  }

  // One case of the table: envelope, stamp and stripes.
  void check_case(const ToolCase& c, const Motion& m0) {
    const Motion m = lowered(m0, c.depth);
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << ", " << m.name);
    ini_settings.checks.arbor_check = c.arbor_check;
    select(c.tool);
    set_motion(m);
    ASSERT_EQ(motion_goes_to_sweep(motion_block), 1);
    const std::vector<float> start = start_grid(c, m);
    const int samples = std::max(1, static_cast<int>(std::ceil(motion_length(m) / kSampleSpacing)));
    std::vector<float> upper, lower;
    bracket(c, m, samples, start, upper, lower);

    set_heights(start);
    const int steps = step_with_stamp(m);
    const std::vector<float> stamped = heights();
    std::vector<float> stamp_upper, stamp_lower;
    bracket(c, m, steps, start, stamp_upper, stamp_lower);

    std::vector<float> first_heights;
    std::vector<uint8_t> first_attributes;
    std::vector<int32_t> first_tags;
    StampResult first_result;
    for (int stripes : {0, 1, 4}) {
      SCOPED_TRACE(testing::Message() << stripes << " stripes");
      use_stripes(stripes);
      set_heights(start);
      stamp_inputs.line_tag = 77;
      const MotionBlock before = motion_block;
      ASSERT_EQ(sweep(), kSweepTreated);
      EXPECT_TRUE(same_arc_fields(before, motion_block)) << "the block changed";
      const std::vector<float> got = heights();
      if (stripes == 0) {
        int changed = 0;
        for (int64_t k = 0; k < points(); ++k) {
          const std::size_t q = static_cast<std::size_t>(k);
          changed += got[q] != start[q];
          ASSERT_LE(got[q], upper[q] + kRounding) << "point (" << k % kNx << ", " << k / kNx << ") above the envelope";
          ASSERT_GE(got[q], lower[q] - kRounding) << "point (" << k % kNx << ", " << k / kNx << ") below the envelope";
          ASSERT_LE(got[q], stamped[q] + kRounding) << "point (" << k % kNx << ", " << k / kNx << ") above the stamp";
          ASSERT_GE(got[q], stamp_lower[q] - kRounding)
              << "point (" << k % kNx << ", " << k / kNx << ") beyond the stamp's step error";
        }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(stamp_result.cut, 1);
        EXPECT_EQ(work_grid.work_state, kWorkCut);
        first_heights = got;
        first_attributes = attributes();
        first_tags = line_tags();
        first_result = stamp_result;
      } else {
        EXPECT_EQ(std::memcmp(got.data(), first_heights.data(), got.size() * sizeof(float)), 0);
        EXPECT_EQ(attributes(), first_attributes);
        EXPECT_EQ(line_tags(), first_tags);
        EXPECT_EQ(stamp_result.taper_contact, first_result.taper_contact);
        EXPECT_EQ(stamp_result.holder_contact, first_result.holder_contact);
      }
      stop_cut_threads();
    }
  }
};

TEST_F(Sweep, level_motions_meet_the_envelope_and_the_stamp_for_every_tool_and_stripe_count) {
  for (const ToolCase& c : kLevelTools)
    for (const Motion& m : kLevelMotions) check_case(c, m);
}

TEST_F(Sweep, sloped_lines_and_vertical_arcs_of_a_ball_meet_the_envelope_and_the_stamp) {
  for (const ToolCase& c : kBallTools)
    for (const Motion& m : kBallMotions) check_case(c, m);
}

}  // namespace
