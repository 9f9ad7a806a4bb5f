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
#include "cutting/sweep_internal.h"
#include "cutting/tool_profile.h"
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
    // It starts right above its centre: that end's sphere has no tangent
    // shift.
    arc("G18 from above its centre", kArcXZ, kMotionArcCcw, {12.0, 15.0, -7.5}, 6.0, 0, 70),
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
    ContactRecord first_contact;
    int32_t first_mark_state = kMarkNone;
    for (int stripes : {0, 1, 4}) {
      SCOPED_TRACE(testing::Message() << stripes << " stripes");
      use_stripes(stripes);
      set_heights(start);
      contact_record = ContactRecord{};
      work_grid.mark_state = kMarkNone;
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
          // The stamp's own heights, at its positions a hair farther out
          // (a point at a band limit may fall either way in each).
          ASSERT_LE(stamped[q], stamp_upper[q] + kRounding) << "stamp at (" << k % kNx << ", " << k / kNx << ")";
          ASSERT_LE(got[q], stamp_upper[q] + kRounding) << "point (" << k % kNx << ", " << k / kNx << ") above the stamp";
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
        first_contact = contact_record;
        first_mark_state = work_grid.mark_state;
      } else {
        EXPECT_EQ(std::memcmp(got.data(), first_heights.data(), got.size() * sizeof(float)), 0);
        EXPECT_EQ(attributes(), first_attributes);
        EXPECT_EQ(line_tags(), first_tags);
        EXPECT_EQ(stamp_result.taper_contact, first_result.taper_contact);
        EXPECT_EQ(stamp_result.holder_contact, first_result.holder_contact);
        EXPECT_EQ(stamp_result.cut, first_result.cut);
        EXPECT_EQ(work_grid.mark_state, first_mark_state);
        EXPECT_EQ(contact_record.nearest_radius, first_contact.nearest_radius);
        EXPECT_EQ(contact_record.nearest_height, first_contact.nearest_height);
        EXPECT_EQ(contact_record.farthest_radius, first_contact.farthest_radius);
        EXPECT_EQ(contact_record.farthest_height, first_contact.farthest_height);
      }
      stop_cut_threads();
    }
  }
};

// The holders reach 15 mm and more, which makes their envelopes slow to
// sample: they take a line along each axis, an oblique one and two arcs.
const int kHolderMotions[] = {0, 2, 4, 7, 8};

TEST_F(Sweep, level_lines_meet_the_envelope_and_the_stamp_for_every_tool_and_stripe_count) {
  for (const ToolCase& c : kLevelTools)
    for (const Motion& m : kLevelMotions)
      if (c.arbor_check == 0 && m.shape == kLine) check_case(c, m);
}

TEST_F(Sweep, g17_arcs_meet_the_envelope_and_the_stamp_for_every_tool_and_stripe_count) {
  for (const ToolCase& c : kLevelTools)
    for (const Motion& m : kLevelMotions)
      if (c.arbor_check == 0 && m.shape != kLine) check_case(c, m);
}

TEST_F(Sweep, holder_bands_meet_the_envelope_and_the_stamp_for_every_stripe_count) {
  for (const ToolCase& c : kLevelTools)
    if (c.arbor_check != 0)
      for (int k : kHolderMotions) check_case(c, kLevelMotions[k]);
}

TEST_F(Sweep, sloped_lines_and_vertical_arcs_of_a_ball_meet_the_envelope_and_the_stamp) {
  for (const ToolCase& c : kBallTools)
    for (const Motion& m : kBallMotions) check_case(c, m);
}


// ---------------------------------------------------------------------------
// The rules of single motions.

class SweepRules : public Sweep {
 protected:
  // Sweeps a line of tool n (program = grid coordinates); returns the result.
  int sweep_line(int tool, Vec3 from, Vec3 to, int type = kMotionLine, int run_mode = 3) {
    select(tool);
    set_motion(line("rule", from, to, type));
    return sweep(run_mode);
  }
  int32_t index_of(double gx, double gy) const {
    return static_cast<int32_t>(std::lround(gy / kPitch)) * kNx + static_cast<int32_t>(std::lround(gx / kPitch));
  }
  float height(int32_t i, int32_t j) const {
    return work_grid.current_heights[static_cast<std::size_t>(j) * kNx + static_cast<std::size_t>(i)];
  }
  uint8_t attribute(int32_t i, int32_t j) const {
    return work_grid.current_attributes[static_cast<std::size_t>(j) * kNx + static_cast<std::size_t>(i)];
  }
  int count_marked() const {
    int n = 0;
    for (int64_t k = 0; k < points(); ++k) n += (work_grid.current_attributes[static_cast<std::size_t>(k)] & kPointMark) != 0;
    return n;
  }
};

TEST_F(SweepRules, a_flat_level_line_cuts_its_body_and_end_cap_and_leaves_its_start) {
  ini_settings.checks.arbor_check = 0;
  ASSERT_EQ(sweep_line(1, {8.0, 12.0, -1.0}, {20.0, 12.0, -1.0}), kSweepTreated);
  // Points within a micron of an outline may fall either way.
  constexpr double kEdge = 1e-6;
  for (int32_t j = 0; j < kNy; ++j) {
    for (int32_t i = 0; i < kNx; ++i) {
      const double px = x(i), dy = std::fabs(x(j) - 12.0);
      const double end = std::hypot(px - 20.0, dy);
      const bool body = dy < 5 - kEdge && px > 8 + kEdge && px <= 20;
      if (body || (px > 20 && end < 5 - kEdge)) {
        EXPECT_EQ(height(i, j), -1.0f) << i << ", " << j;
      }
      if (px < 8 - kEdge || dy > 5 + kEdge || (px > 20 && end > 5 + kEdge)) {
        EXPECT_EQ(height(i, j), 0.0f) << i << ", " << j;
      }
    }
  }
  EXPECT_EQ(stamp_result.holder_contact + stamp_result.taper_contact, 0);
  EXPECT_EQ(count_marked(), 0);
}

TEST_F(SweepRules, the_row_at_the_end_of_a_level_line_along_y_takes_the_body_height) {
  ini_settings.checks.arbor_check = 0;
  const double end_y = x(80);
  ASSERT_EQ(sweep_line(2, {12.1, 3.0, -1.0}, {12.1, end_y, -1.0}), kSweepTreated);
  const CurrentTool& t = current_tool;
  const double T = -1.0 - t.shift;
  for (int32_t i = 0; i < kNx; ++i) {
    const double d = std::fabs(12.1 - x(i));
    if (d >= t.cutting_radius) continue;
    const float body = static_cast<float>(get_tool_profile_z(t, T, T + t.corner_centre_z, d, d * d));
    EXPECT_EQ(height(i, 80), std::min(body, 0.0f)) << "column " << i;
  }
}

TEST_F(SweepRules, a_line_above_the_top_cuts_nothing_and_one_end_below_is_enough) {
  const std::vector<float> before = heights();
  ASSERT_EQ(sweep_line(2, {2.0, 12.0, 0.5}, {20.0, 12.0, 0.7}), kSweepTreated);
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(stamp_result.cut, 0);
  EXPECT_EQ(work_grid.work_state, kWorkDefined);
  ASSERT_EQ(sweep_line(2, {2.0, 12.0, 0.5}, {20.0, 12.0, -0.5}), kSweepTreated);
  EXPECT_EQ(stamp_result.cut, 1);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
}

TEST_F(SweepRules, holder_contacts_by_arbor_check) {
  struct Case {
    int arbor_check;
    int marks;   // 0 none, 1 some points marked
    int taper, holder, mark_state;
  };
  const Case cases[] = {
      {0, 0, 0, 0, kMarkNone},  // NO: the reach is the cutting radius
      {1, 0, 0, 0, kMarkNone},  // OUTPUT: the same reach
      {2, 1, 0, 0, kMarkNone},  // CUT: points beyond the cutting radius get their mark bit
      {3, 1, 1, 1, kMarkSome},  // YES: the flags and 3 x 3 marks
      {4, 1, 1, 1, kMarkSome},  // STOP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ARBOR CHECK " << c.arbor_check);
    ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
    work_grid.mark_state = kMarkNone;
    ini_settings.checks.arbor_check = c.arbor_check;
    contact_record = ContactRecord{};
    ASSERT_EQ(sweep_line(11, {4.0, 12.0, -54.0}, {26.0, 12.0, -54.0}), kSweepTreated);
    EXPECT_EQ(count_marked() > 0, c.marks == 1);
    EXPECT_EQ(stamp_result.taper_contact, c.taper);
    EXPECT_EQ(stamp_result.holder_contact, c.holder);
    EXPECT_EQ(work_grid.mark_state, c.mark_state);
    if (c.holder) {
      EXPECT_GT(contact_record.farthest_radius, current_tool.shank_radius);
      EXPECT_GT(contact_record.nearest_radius, current_tool.cutting_radius);
      EXPECT_EQ(contact_record.tool_number, 11);
    }
  }
}

TEST_F(SweepRules, the_contact_record_only_grows) {
  ini_settings.checks.arbor_check = 3;
  contact_record.farthest_radius = 100;
  contact_record.farthest_height = 7;
  contact_record.nearest_radius = 1;
  contact_record.nearest_height = 3;
  ASSERT_EQ(sweep_line(11, {4.0, 12.0, -54.0}, {26.0, 12.0, -54.0}), kSweepTreated);
  EXPECT_EQ(contact_record.farthest_radius, 100);
  EXPECT_EQ(contact_record.farthest_height, 7);
  EXPECT_EQ(contact_record.nearest_radius, 1);
  EXPECT_EQ(contact_record.nearest_height, 3);
}

TEST_F(SweepRules, a_rapid_through_the_work_marks_every_lowered_point_and_its_neighbours) {
  struct Case {
    int interference, type;
    double feed;
    bool marks;
  };
  const Case cases[] = {
      {1, kMotionRapid, 1000, true},
      {2, kMotionLine, 5000, true},  // a feed at RAPID FEEDRATE counts as rapid
      {1, kMotionLine, 4999, false},
      {0, kMotionRapid, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "interference " << c.interference << ", type " << c.type);
    ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
    work_grid.mark_state = kMarkNone;
    ini_settings.checks.interference = c.interference;
    ini_settings.checks.rapid_feedrate = 5000;
    select(1);
    set_motion(line("rapid", {3.0, 4.0, -1.0}, {25.0, 19.0, -1.0}, c.type));
    motion_block.feed = c.feed;
    ASSERT_EQ(sweep(), kSweepTreated);
    int lowered = 0;
    for (int32_t j = 0; j < kNy; ++j) {
      for (int32_t i = 0; i < kNx; ++i) {
        if (height(i, j) == 0.0f) continue;
        ++lowered;
        for (int32_t y = std::max(j - 1, 0); y <= std::min(j + 1, kNy - 1); ++y)
          for (int32_t xx = std::max(i - 1, 0); xx <= std::min(i + 1, kNx - 1); ++xx)
            ASSERT_EQ((attribute(xx, y) & kPointMark) != 0, c.marks) << xx << ", " << y;
      }
    }
    EXPECT_GT(lowered, 0);
    EXPECT_EQ(work_grid.mark_state, c.marks ? kMarkSome : kMarkNone);
  }
}

TEST_F(SweepRules, a_lowered_point_takes_the_pen_code_alone) {
  ini_settings.checks.arbor_check = 0;
  std::fill(work_grid.current_attributes.begin(), work_grid.current_attributes.end(), uint8_t{0xF7});
  ASSERT_EQ(sweep_line(3, {3.0, 12.0, -1.0}, {25.0, 12.0, -1.0}), kSweepTreated);
  int lowered = 0;
  for (int32_t j = 0; j < kNy; ++j) {
    for (int32_t i = 0; i < kNx; ++i) {
      const bool cut = height(i, j) != 0.0f;
      lowered += cut;
      ASSERT_EQ(attribute(i, j), cut ? current_tool.pen_code : uint8_t{0xF7}) << i << ", " << j;
    }
  }
  EXPECT_GT(lowered, 0);
  EXPECT_EQ(stamp_result.stamp_class, -1) << "no cut class is kept";
}

TEST_F(SweepRules, an_oblique_level_line_of_half_a_tenth_of_a_micron_cuts_nothing) {
  const std::vector<float> before = heights();
  ASSERT_EQ(sweep_line(1, {10.0, 10.0, -1.0}, {10.00003, 10.00004, -1.0}), kSweepTreated);
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(stamp_result.cut, 0);
}

TEST_F(SweepRules, the_watched_point_and_the_line_tags) {
  ini_settings.checks.arbor_check = 0;
  stamp_inputs.watched_index = index_of(15.0, 12.0);
  stamp_inputs.line_tag = 41;
  ASSERT_EQ(sweep_line(1, {3.0, 12.0, -1.0}, {25.0, 12.0, -1.0}), kSweepTreated);
  EXPECT_EQ(stamp_result.watched_hit, 1);
  EXPECT_EQ(work_grid.line_tags[static_cast<std::size_t>(index_of(15.0, 12.0))], 41);
  EXPECT_EQ(work_grid.line_tags[static_cast<std::size_t>(index_of(15.0, 20.0))], 0);
  // In batch mode nothing is watched.
  ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
  stamp_result.watched_hit = 0;
  stamp_inputs.batch = 1;
  ASSERT_EQ(sweep_line(1, {3.0, 12.0, -1.0}, {25.0, 12.0, -1.0}), kSweepTreated);
  EXPECT_EQ(stamp_result.watched_hit, 0);
}

int projected_points = 0;
void count_projection(double, double, double, int16_t* sx, int16_t* sy) {
  ++projected_points;
  *sx = 10;
  *sy = 20;
}

TEST_F(SweepRules, skip_cutting_reprojects_what_it_lowers_and_cut_and_show_does_not) {
  ini_settings.checks.arbor_check = 0;
  stamp_view_hooks.project_point = count_projection;
  for (int run_mode : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "run mode " << run_mode);
    ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
    projected_points = 0;
    reset_dirty_rectangle(stamp_screen_box);
    ASSERT_EQ(sweep_line(1, {3.0, 12.0, -1.0}, {25.0, 12.0, -1.0}, kMotionLine, run_mode), kSweepTreated);
    int lowered = 0;
    for (float h : heights()) lowered += h != 0.0f;
    EXPECT_EQ(projected_points, run_mode == 2 ? lowered : 0);
    EXPECT_EQ(dirty_rectangle_empty(stamp_screen_box), run_mode == 2 ? 0 : 1);
  }
}

TEST_F(SweepRules, a_negative_radius_arc_cuts_as_its_twin_and_the_block_stays_as_given) {
  ini_settings.checks.arbor_check = 0;
  select(2);
  const Motion m = arc("G17", kArcXY, kMotionArcCcw, {15.0, 12.0, -1.0}, 7.0, 100, 200);
  set_motion(m);
  ASSERT_EQ(sweep(), kSweepTreated);
  const std::vector<float> positive = heights();
  ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
  set_motion(m);
  MotionBlock& b = motion_block;
  b.start_radius = -b.start_radius;
  b.end_radius = -b.end_radius;
  b.start_unit = {-b.start_unit.x, -b.start_unit.y, -b.start_unit.z};
  b.end_unit = {-b.end_unit.x, -b.end_unit.y, -b.end_unit.z};
  const MotionBlock before = b;
  ASSERT_EQ(sweep(), kSweepTreated);
  EXPECT_EQ(heights(), positive);
  EXPECT_TRUE(same_arc_fields(before, motion_block));
}

TEST_F(SweepRules, a_vertical_arc_past_an_extreme_point_is_declined_before_anything_changes) {
  select(2);
  // G18 from 30 degrees over 120: it passes the circle's rightmost point.
  set_motion(arc("G18", kArcXZ, kMotionArcCcw, {15.0, 12.0, -4.0}, 5.0, 30, 120));
  const std::vector<float> before = heights();
  EXPECT_EQ(sweep(), kSweepDeclined);
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(stamp_result.cut, 0);
  // The same arc in a plane beyond the grid: nothing to step.
  set_motion(arc("G18 off the grid", kArcXZ, kMotionArcCcw, {15.0, 40.0, -4.0}, 5.0, 30, 120));
  EXPECT_EQ(sweep(), kSweepTreated);
  EXPECT_EQ(heights(), before);
}

TEST_F(SweepRules, a_ball_ramp_lies_on_its_cylinder_line_and_its_end_sphere) {
  // The ramp of a ball of radius 5 whose motion runs 4 mm along X per mm
  // of Z: the tangent points lie 5 / sqrt(17) = 1.2127 mm behind each
  // centre. Work 10 mm high; program x 0 is grid x 5.
  const double off = 5 / std::sqrt(17.0);
  struct Case {
    Vec3 from, to;
    double cylinder_lo, cylinder_hi;  // grid x of the cylinder line
    double sphere_lo, sphere_hi;      // grid x of the end sphere
    double start_lo, start_hi;        // grid x left to the previous motion
  };
  const Case cases[] = {
      // descending along +X
      {{0, 12, 5}, {20, 12, 0}, 5 - off, 25 - off, 25 - off, 30, 0, 5 - off},
      // ascending along -X
      {{20, 12, 0}, {0, 12, 5}, 5 - off, 25 - off, 0, 5 - off, 25 - off, 30},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch, 10.0f), 1);
    work_grid.top_z = 10;
    work_grid.origin_x = -5;
    ASSERT_EQ(sweep_line(2, c.from, c.to), kSweepTreated);
    const CurrentTool& t = current_tool;
    const double sx = c.from.x + 5, sz = c.from.z - t.shift, ex = c.to.x + 5, ez = c.to.z - t.shift;
    const double slope = (ez - sz) / (ex - sx);
    // The line through the lowest point of the sphere's section, parallel
    // to the motion.
    const double normal = std::sqrt(1 + slope * slope);
    const int32_t j = 60;  // y = 12
    for (int32_t i = 0; i < kNx; ++i) {
      const double px = x(i);
      const float h = height(i, j);
      if (px > c.cylinder_lo + 1e-6 && px < c.cylinder_hi - 1e-6) {
        const double z = sz + t.corner_centre_z + (px - sx) * slope - 5 * normal;
        EXPECT_NEAR(h, std::min(z, 10.0), 1e-4) << "cylinder at x " << px;
      } else if (px > c.sphere_lo + 1e-6 && px < c.sphere_hi - 1e-6) {
        const double z = ez + t.corner_centre_z - std::sqrt(25 - (px - ex) * (px - ex));
        EXPECT_NEAR(h, std::min(z, 10.0), 1e-4) << "sphere at x " << px;
      } else if (px > c.start_lo + 1e-6 && px < c.start_hi - 1e-6) {
        EXPECT_EQ(h, 10.0f) << "start at x " << px;
      }
    }
  }
}

TEST(motion_goes_to_sweep, takes_what_the_fast_run_sweeps_and_steps_the_rest) {
  struct Case {
    const char* name;
    int kind;  // cutter kind
    ProfileClass profile_class;
    int type;
    Vec3 start, end;
    std::array<int32_t, 3> axes;
    int expected;
  };
  const std::array<int32_t, 3> g17{0, 1, 2}, g18{2, 0, 1}, g19{1, 2, 0};
  const Case cases[] = {
      {"flat level line", kCutterFlat, kProfileSharpFlat, kMotionLine, {0, 0, 1}, {5, 3, 1}, g17, 1},
      {"flat level rapid", kCutterFlat, kProfileSharpFlat, kMotionRapid, {0, 0, 1}, {5, 0, 1}, g17, 1},
      {"flat sloped line", kCutterFlat, kProfileSharpFlat, kMotionLine, {0, 0, 1}, {5, 3, 0}, g17, 0},
      {"ball sloped line", kCutterBall, kProfileBallEnded, kMotionLine, {0, 0, 1}, {5, 3, 0}, g17, 1},
      {"taper ball sloped line", kCutterTaperBall, kProfileGeneral, kMotionLine, {0, 0, 1}, {5, 3, 0}, g17, 0},
      {"bull sloped line", kCutterBull, kProfileBallEnded, kMotionLine, {0, 0, 1}, {5, 3, 0}, g17, 0},
      {"ball plunge", kCutterBall, kProfileBallEnded, kMotionLine, {1, 2, 3}, {1, 2, 0}, g17, 0},
      {"flat G17 arc", kCutterFlat, kProfileSharpFlat, kMotionArcCw, {0, 0, 1}, {5, 3, 1}, g17, 1},
      {"flat G17 helix", kCutterFlat, kProfileSharpFlat, kMotionArcCcw, {0, 0, 1}, {5, 3, 0}, g17, 0},
      {"flat G18 arc", kCutterFlat, kProfileSharpFlat, kMotionArcCw, {0, 2, 1}, {5, 2, 0}, g18, 0},
      {"ball G18 arc", kCutterBall, kProfileBallEnded, kMotionArcCw, {0, 2, 1}, {5, 2, 0}, g18, 1},
      {"ball G18 helix", kCutterBall, kProfileBallEnded, kMotionArcCw, {0, 2, 1}, {5, 3, 0}, g18, 0},
      {"ball G19 arc", kCutterBall, kProfileBallEnded, kMotionArcCcw, {4, 0, 1}, {4, 5, 0}, g19, 1},
      {"radius mill level line", kCutterRadiusMill, kProfileGeneral, kMotionLine, {0, 0, 1}, {5, 3, 1}, g17, 0},
      {"Kegaki level line", kCutterKegaki, kProfileGeneral, kMotionLine, {0, 0, 1}, {5, 3, 1}, g17, 0},
      {"NURBS", kCutterBall, kProfileBallEnded, kMotionNurbs, {0, 0, 1}, {5, 3, 1}, g17, 0},
  };
  reset_cutting_state();
  reset_nc_state();
  for (const Case& c : cases) {
    current_tool.cutter.kind = c.kind;
    current_tool.profile_class = c.profile_class;
    modal_state.axes = c.axes;
    MotionBlock b;
    b.motion_type = c.type;
    b.start = c.start;
    b.end = c.end;
    EXPECT_EQ(motion_goes_to_sweep(b), c.expected) << c.name;
  }
  reset_cutting_state();
  reset_nc_state();
}

TEST_F(SweepRules, a_motion_outside_the_gate_is_declined_untouched) {
  const std::vector<float> before = heights();
  EXPECT_EQ(sweep_line(1, {3.0, 12.0, 0.5}, {25.0, 12.0, -1.0}), kSweepDeclined);
  EXPECT_EQ(heights(), before);
  EXPECT_STREQ(sweep_result_name(kSweepDeclined), "declined");
  EXPECT_STREQ(sweep_result_name(kSweepTreated), "treated");
  EXPECT_STREQ(sweep_result_name(7), "unknown");
}

TEST_F(SweepRules, reset_cutting_state_forgets_the_sweep) {
  use_stripes(4);
  ASSERT_EQ(sweep_line(1, {3.0, 12.0, -1.0}, {25.0, 12.0, -1.0}), kSweepTreated);
  EXPECT_FALSE(sweep_buffers.slots.empty());
  EXPECT_NE(sweep_job.heights, nullptr);
  reset_cutting_state();
  EXPECT_TRUE(sweep_buffers.slots.empty());
  EXPECT_EQ(sweep_job.heights, nullptr);
  EXPECT_EQ(sweep_job.lines, nullptr);
}

TEST_F(SweepRules, every_stripe_count_gives_the_same_bits_for_a_profile_that_falls_outward) {
  // Tool 16's neck starts below the top of its ball: a walk's lower bound
  // may pass over points it would lower. Stripes own whole lines, so each
  // walk still runs as on one thread.
  ini_settings.checks.arbor_check = 3;
  const Motion motions[] = {
      line("along +Y", {12.1, -3.2, -3.0}, {12.1, 20.0, -3.0}),
      line("along -X", {27.0, 14.3, -3.0}, {-3.6, 14.3, -3.0}),
      line("oblique", {-2.0, 18.0, -3.0}, {26.0, 3.0, -3.0}),
      line("sloped along +Y", {8.3, 2.0, -0.5}, {8.3, 22.0, -1.6}),
      arc("G17", kArcXY, kMotionArcCw, {15.0, 12.0, -3.0}, 7.0, 280, 300),
      arc("G19", kArcYZ, kMotionArcCw, {14.1, 12.0, -8.0}, 6.0, 150, 120),
  };
  for (const Motion& m : motions) {
    SCOPED_TRACE(m.name);
    std::vector<float> first_heights;
    std::vector<uint8_t> first_attributes;
    ContactRecord first_contact;
    for (int stripes : {0, 1, 3, 8}) {
      use_stripes(stripes);
      ASSERT_EQ(make_level_work_grid(kNx, kNy, kPitch), 1);
      contact_record = ContactRecord{};
      select(16);
      set_motion(m);
      ASSERT_EQ(sweep(), kSweepTreated);
      EXPECT_EQ(stamp_result.cut, 1);
      if (stripes == 0) {
        first_heights = heights();
        first_attributes = attributes();
        first_contact = contact_record;
        continue;
      }
      EXPECT_EQ(std::memcmp(heights().data(), first_heights.data(), first_heights.size() * sizeof(float)), 0)
          << stripes << " stripes";
      EXPECT_EQ(attributes(), first_attributes) << stripes << " stripes";
      EXPECT_EQ(contact_record.nearest_radius, first_contact.nearest_radius);
      EXPECT_EQ(contact_record.nearest_height, first_contact.nearest_height);
      EXPECT_EQ(contact_record.farthest_radius, first_contact.farthest_radius);
      EXPECT_EQ(contact_record.farthest_height, first_contact.farthest_height);
      stop_cut_threads();
    }
  }
}

TEST_F(SweepRules, a_failed_stripe_declines_the_motion_so_that_it_is_stepped) {
  for (int stripes : {0, 4}) {
    SCOPED_TRACE(testing::Message() << stripes << " stripes");
    use_stripes(stripes);
    stamp_faults.fail_stripe = stripes == 0 ? 0 : 1;
    EXPECT_EQ(sweep_line(1, {3.0, 12.0, -1.0}, {25.0, 12.0, -1.0}), kSweepDeclined);
    stamp_faults.fail_stripe = -1;
    stop_cut_threads();
  }
}

}  // namespace
