// The stamp engine's checks: required lengths in OUTPUT mode, the chip and
// flute tests, rapid interference, shank / holder / attachment contacts with
// their 3 x 3 marks and contact extents, the clearance state, the watched
// point, radius-offset marks and line tags, and the radius mill against a
// brute-force reference of its ring. Expected values are worked out here
// from the cutting rules (by hand or from the CurrentTool fields).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "profile_test_tools.h"

namespace {

using profile_tools::ToolTableFixture;
using profile_tools::make_level_work_grid;

// The shared table plus a radius mill (D 10, ring radius 2, centre 1.5
// above the tip) and a vertical tool (D 10, chip width 2: limit r 3).
const std::string kExtraTools = "MAGAZINE 18\nRADIUS 10, 2, 1.5\nMAGAZINE 19\nVERTICAL 10, 2, 30\n";

constexpr float kDeep = -1000.0f;  // below every tool position used here

// A point of material: grid offset from the tip's grid point and height.
struct Spot {
  int di, dj;
  float h;
};

class StampChecks : public ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_tool_table();
    ini_settings.max_magazine = 20;
    alloc_tool_arrays();
    table_file_state.tool_table.path = dir_.write("checks.ttl", std::string(profile_tools::kToolTable) + kExtraTools);
    ASSERT_EQ(read_tool_table(), 1);
    reset_controller_settings();
    reset_nc_reader();
    reset_nc_state();
  }
  void TearDown() override {
    machine_settings = MachineSettings{};
    ToolTableFixture::TearDown();
  }
  void make_grid(int32_t nx, int32_t ny, double pitch, float h) {
    ASSERT_EQ(make_level_work_grid(nx, ny, pitch, h), 1);
    work_grid.mark_state = kMarkNone;
  }
  void use_stripes(int n) {
    stop_cut_threads();
    free_thread_tables();
    ASSERT_EQ(alloc_thread_tables(n, 0), 1);
    cut_thread_tables.min_rows_per_stripe = 0;
    if (n > 0) {
      ASSERT_EQ(start_cut_threads(), 1);
    }
  }
  int64_t index(int32_t i, int32_t j) const { return static_cast<int64_t>(j) * work_grid.nx + i; }
  float& height(int32_t i, int32_t j) { return work_grid.current_heights[static_cast<std::size_t>(index(i, j))]; }
  uint8_t attribute(int32_t i, int32_t j) const {
    return work_grid.current_attributes[static_cast<std::size_t>(index(i, j))];
  }
  double coord(int32_t k) const { return work_grid.coordinate_table[static_cast<std::size_t>(k)]; }
  // Distance of grid point (i, j) from a tip at grid point (ci, cj).
  double radius(int32_t ci, int32_t cj, int32_t i, int32_t j) const {
    const double dx = coord(ci) - coord(i), dy = coord(cj) - coord(j);
    return std::sqrt(dx * dx + dy * dy);
  }
  // A plunge to z at grid point (ci, cj): the program origin is grid point
  // (0, 0) at z 0, so the tip stands at z - shift.
  void plunge(int32_t ci, int32_t cj, double z, int motion_type = kMotionLine, double feed = 1000) {
    const Vec3 p{coord(ci), coord(cj), z};
    stamp_inputs.previous_point = p;
    stamp_inputs.control_point = p;
    stamp_inputs.step_x = p.x;
    stamp_inputs.step_y = p.y;
    stamp_inputs.motion_type = motion_type;
    stamp_inputs.feed = feed;
    stamp_tool(1, 1, 0, 0, 0);
  }
  std::vector<uint8_t> attributes() const {
    return {work_grid.current_attributes.begin(), work_grid.current_attributes.begin() + work_grid.nx * work_grid.ny};
  }
  std::vector<float> heights() const {
    return {work_grid.current_heights.begin(), work_grid.current_heights.begin() + work_grid.nx * work_grid.ny};
  }
};

// ---------------------------------------------------------------------------
// Required lengths with ARBOR CHECK OUTPUT.

struct Required {
  double protrusion = 0, neck = 0, taper = 0;
  float slope = 0;
};

// The shank-band rules for one point (r_sq inside the shank band), in the
// form the rules give them: each value grows by the difference.
void raise_for_shank_point(const CurrentTool& t, Required& q, double r_sq, double h, double T) {
  const double r = std::sqrt(r_sq), rc = t.cutting_radius, rs = t.shank_radius, rt = t.taper_top_radius;
  const double u = r - rc, neck = t.length.neck_length, ss = t.shank_slope, ta = t.taper_slope_a;
  double d;
  if (t.length.level == kLength3) {
    if (r_sq <= t.taper_top_radius_sq && r_sq <= t.widened_cutting_radius_sq) d = q.neck;
    else if (r_sq <= t.taper_top_radius_sq) d = (u - t.cutting_widening) * ta + q.neck;
    else if (r_sq <= t.widened_taper_radius_sq) d = t.length.taper_length + q.neck;
    else d = (r - rt - t.taper_widening) * ss + t.length.taper_length + q.neck;
    if (T + d < h) q.neck += h - (T + d);
    if (q.taper >= 0 && T + neck + ss * u < h) {
      double candidate;
      if (!(t.length.a_angle > 0)) {
        candidate = (rc - r) * ss + h - T - neck;
      } else if (T + neck + ta * u < h) {
        q.taper = -1;
        return;
      } else {
        candidate = (((rs - r) * ss + h - T - neck) - (rs - rc) * ss) / (ta - ss) * ta;
      }
      q.taper = std::max(q.taper, candidate);
    }
    return;
  }
  d = r_sq <= t.widened_cutting_radius_sq ? q.neck : (u - t.cutting_widening) * ss + q.neck;
  if (T + d < h) q.neck += h - (T + d);
  if (q.taper >= 0 && T + neck + q.slope * u < h) {
    q.slope += static_cast<float>((h - (T + neck + q.slope * u)) / u);
    q.taper = static_cast<float>(rs - rc) * q.slope;
  }
}

TEST_F(StampChecks, output_mode_raises_the_required_lengths_and_cuts_nothing_above_the_cutting_part) {
  // Tip at grid point (35, 30) of a 15 x 12 mm grid at pitch 0.2; material
  // only at the spots, everything else far below the tool.
  struct Case {
    const char* name;
    int tool;
    double tip_z;
    std::vector<Spot> spots;  // in walking order: outward from the axis
    // Hand-worked values, checked besides the rule reference where given
    // (NAN: not worked by hand).
    double taper_by_hand;
    double slope_by_hand;
  } cases[] = {
      // FLAT 6, neck 20, taper 10 to the shank D 12: slope 10 / 3. At r 4
      // (u 1) a spot 25 above the tip needs the slope 5 (Lt 15).
      {"one-slope shank, spot above it", 12, -30, {{20, 0, -5.0f}}, 15.0, 5.0},
      // 22 above the tip, below the real shank (26.67): the slope it needs
      // is still reported, 2 (Lt 6).
      {"one-slope shank, spot below it", 12, -30, {{20, 0, -8.0f}}, 6.0, 2.0},
      // r 4 needs 2, then r 5 (u 2) 25 above needs 2.5 (Lt 7.5).
      {"one-slope shank, two spots", 12, -30, {{20, 0, -8.0f}, {25, 0, -5.0f}}, 7.5, 2.5},
      // BALL 6, LENGTH3 neck 25, taper 8 at A 1.5 deg, B 30 deg, shank D 10.
      {"two-slope shank beyond the taper top", 11, -40, {{20, 0, -10.0f}}, NAN, NAN},
      // r 3.2 lies inside the taper top (3.2095): 35 above the tip stands
      // above the A taper there (-15 + 0.2 cot 1.5 deg = -7.36): no taper
      // length avoids it.
      {"two-slope shank, unachievable", 11, -40, {{16, 0, -5.0f}}, -1.0, NAN},
      {"two-slope shank without an A angle", 13, -40, {{20, 0, -10.0f}}, NAN, NAN},
  };
  ini_settings.checks.arbor_check = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.tool);
    make_grid(76, 61, 0.2, kDeep);
    for (const Spot& s : c.spots) height(35 + s.di, 30 + s.dj) = s.h;
    reset_required_tool_lengths();
    set_stamp_grid_context();
    plunge(35, 30, c.tip_z);
    const CurrentTool& t = current_tool;
    Required q;
    for (const Spot& s : c.spots) {
      const double r = radius(35, 30, 35 + s.di, 30 + s.dj);
      ASSERT_GT(r * r, t.cutting_radius_sq);
      ASSERT_LE(r * r, t.shank_radius_sq);
      raise_for_shank_point(t, q, r * r, s.h, c.tip_z);
      EXPECT_EQ(height(35 + s.di, 30 + s.dj), s.h) << "OUTPUT lowers nothing with the shank";
    }
    const RequiredToolLengths& got = required_tool_lengths;
    EXPECT_NEAR(got.neck_length, q.neck, 1e-9);
    EXPECT_NEAR(got.taper_length, q.taper, 1e-5);
    EXPECT_NEAR(got.taper_slope, q.slope, 1e-6);
    if (!std::isnan(c.taper_by_hand)) {
      EXPECT_NEAR(got.taper_length, c.taper_by_hand, 1e-5);
    }
    if (!std::isnan(c.slope_by_hand)) {
      EXPECT_NEAR(got.taper_slope, c.slope_by_hand, 1e-6);
    }
    EXPECT_EQ(stamp_result.taper_contact, 0);
    EXPECT_EQ(work_grid.mark_state, kMarkNone);
    // A taper found unachievable stays so.
    if (q.taper < 0) {
      height(35 + 20, 30) = -10.0f;
      plunge(35, 30, c.tip_z);
      EXPECT_EQ(required_tool_lengths.taper_length, -1.0);
    }
  }
}

TEST_F(StampChecks, output_mode_raises_the_protrusion_for_the_holder) {
  struct Case {
    const char* name;
    int tool;
    double tip_z;
    Spot spot;
    double protrusion;  // NAN: from the holder's cone, below
  } cases[] = {
      // ARBOR at overhang 40: the face 40 above the tip; at 45 below the top
      // the holder needs 45 to clear it.
      {"flat face, material at the top", 9, -45, {35, 0, 0.0f}, 45.0},
      {"flat face, material lower", 9, -45, {35, 0, -2.0f}, 43.0},
      // ARBOR2 (tool 10): a cone from z 50 at the widened shank radius to 70
      // at r 15; the spot at r 8.49 (6, 6 mm off the axis).
      {"conical step", 10, -60, {30, 30, 0.0f}, NAN},
  };
  ini_settings.checks.arbor_check = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.tool);
    make_grid(76, 76, 0.2, kDeep);
    height(35 + c.spot.di, 30 + c.spot.dj) = c.spot.h;
    reset_required_tool_lengths();
    set_stamp_grid_context();
    plunge(35, 30, c.tip_z);
    double expected = c.protrusion;
    if (std::isnan(expected)) {
      const CurrentTool& t = current_tool;
      const double r = radius(35, 30, 35 + c.spot.di, 30 + c.spot.dj);
      const double r0 = t.holder_step_radius[0], r1 = t.holder_step_radius[1];
      ASSERT_GT(r, r0);
      ASSERT_LT(r, r1);
      const double face = c.tip_z + 50 + 20 * (r - r0) / (r1 - r0);
      // The face moved by (protrusion 0 - overhang 50) must clear the spot.
      expected = c.spot.h - (face - 50);
    }
    EXPECT_NEAR(required_tool_lengths.protrusion, expected, 1e-9);
    EXPECT_EQ(height(35 + c.spot.di, 30 + c.spot.dj), c.spot.h);
    EXPECT_EQ(stamp_result.holder_contact, 0);
  }
}

// ---------------------------------------------------------------------------
// Marking checks: which points carry 3 x 3 marks, flags, mark state and the
// contact extents, identical for every stripe count.

struct Contact {
  int nearest = -1, farthest = -1;     // spot index, -1: nothing recorded
  double nearest_h = 0, farthest_h = 0;  // above the tip, by hand
};
struct Flags {
  int chip = 0, height = 0, taper = 0, holder = 0, attachment = 0;
};
struct CheckCase {
  const char* name;
  int tool;
  int arbor, height_check, chip_check, interference;
  int motion_type;
  double feed;
  double tip_z;
  double flute_length;  // > 0: the tool's effective length for this case
  std::vector<Spot> spots;
  std::vector<int> marked;  // spots carrying 3 x 3 marks
  std::vector<int> own;     // spots carrying only their own mark bit
  Flags flags;
  int mark_state;
  Contact contact;
  float tip_width, flute_height;  // required values
};

const double kBall06 = 5 - std::sqrt(25 - 0.36), kBall2 = 5 - std::sqrt(21.0);

const CheckCase kCheckCases[] = {
    // Vertical D 10, chip width 2: the limit lies at r 3; tip at -1.
    {"chip OUTPUT: the tip width from the innermost cut", 19, 0, 0, 1, 0, kMotionLine, 1000, -1, 0,
     {{18, 0, 0.0f}, {20, 0, 0.0f}}, {}, {}, {}, kMarkNone, {}, static_cast<float>(5 - 3.6), 0},
    {"chip OUTPUT on a tool that is not vertical", 1, 0, 0, 1, 0, kMotionLine, 1000, -1, 0,
     {{18, 0, 0.0f}}, {}, {}, {}, kMarkNone, {}, 0, 0},
    {"chip end: outside the limit", 19, 0, 0, 2, 0, kMotionLine, 1000, -1, 0, {{20, 0, 0.0f}}, {}, {}, {},
     kMarkNone, {}, 0, 0},
    {"chip pause: inside the limit", 19, 0, 0, 3, 0, kMotionLine, 1000, -1, 0, {{12, 0, 0.0f}, {20, 0, 0.0f}},
     {0}, {}, {1, 0, 0, 0, 0}, kMarkSome, {0, 0, 0, 0}, 0, 0},
    // Flutes: 1 mm of material over the tip at most.
    {"flute OUTPUT", 19, 0, 1, 0, 0, kMotionLine, 1000, -1, 0, {{10, 0, -0.5f}, {15, 3, 0.0f}}, {}, {}, {},
     kMarkNone, {}, 0, 1.0f},
    {"flute end: above a 0.5 flute", 1, 0, 2, 0, 0, kMotionLine, 1000, -1, 0.5, {{10, 0, -0.6f}, {15, 0, 0.0f}},
     {1}, {}, {0, 1, 0, 0, 0}, kMarkSome, {1, 1, 0, 0}, 0, 0},
    {"flute pause: below the flute top", 1, 0, 3, 0, 0, kMotionLine, 1000, -1, 0.5, {{10, 0, -0.6f}}, {}, {},
     {}, kMarkNone, {}, 0, 0},
    // Rapid interference with the ball D 10 at -1: spots at r 0.6 and 2.
    {"rapid cutting", 2, 0, 0, 0, 1, kMotionRapid, 1000, -1, 0, {{3, 0, 0.0f}, {0, -10, 0.0f}}, {0, 1}, {}, {},
     kMarkSome, {0, 1, kBall06, kBall2}, 0, 0},
    {"feed at the rapid feedrate", 2, 0, 0, 0, 2, kMotionLine, 5000, -1, 0, {{3, 0, 0.0f}}, {0}, {}, {},
     kMarkSome, {0, 0, kBall06, kBall06}, 0, 0},
    {"feed below the rapid feedrate", 2, 0, 0, 0, 1, kMotionLine, 4999, -1, 0, {{3, 0, 0.0f}}, {}, {}, {},
     kMarkNone, {}, 0, 0},
    {"rapid with the interference check off", 2, 0, 0, 0, 0, kMotionRapid, 1000, -1, 0, {{3, 0, 0.0f}}, {}, {},
     {}, kMarkNone, {}, 0, 0},
    // The rapid check takes the cutting part's points before the chip test.
    {"rapid before the chip test", 19, 0, 0, 2, 1, kMotionRapid, 1000, -1, 0, {{5, 0, 0.0f}}, {0}, {}, {},
     kMarkSome, {0, 0, 0, 0}, 0, 0},
    // Shank of tool 12 at -30: at r 4 the shank stands 20 + 10/3 above the tip.
    {"taper contact, YES", 12, 3, 0, 0, 0, kMotionLine, 1000, -30, 0, {{20, 0, 0.0f}}, {0}, {},
     {0, 0, 1, 0, 0}, kMarkSome, {0, 0, 20 + 10.0 / 3, 20 + 10.0 / 3}, 0, 0},
    {"taper contact, CUT marks the point only", 12, 2, 0, 0, 0, kMotionLine, 1000, -30, 0, {{20, 0, 0.0f}}, {},
     {0}, {}, kMarkNone, {}, 0, 0},
    // Holder of tool 9 at -45: its face 40 above the tip from r 5 to 15. Two
    // neighbours: a mark set on one survives the other's lowering.
    {"holder contact, STOP, neighbours", 9, 4, 0, 0, 0, kMotionLine, 1000, -45, 0,
     {{35, 0, 0.0f}, {36, 0, 0.0f}, {-10, 1, 0.0f}}, {0, 1}, {}, {0, 0, 0, 1, 0}, kMarkSome, {0, 1, 40, 40},
     0, 0},
    // Neighbours in two rows, so that with several stripes their marks
    // reach into another stripe's rows.
    {"holder contact, rows apart", 9, 3, 0, 0, 0, kMotionLine, 1000, -45, 0,
     {{30, 10, 0.0f}, {30, 11, 0.0f}, {-30, -12, 0.0f}}, {0, 1, 2}, {}, {0, 0, 0, 1, 0}, kMarkSome,
     {0, 2, 40, 40}, 0, 0},
};

TEST_F(StampChecks, marking_checks_flags_marks_and_contact_extents) {
  for (const CheckCase& c : kCheckCases) {
    ini_settings.checks = CheckSettings{};
    ini_settings.checks.arbor_check = c.arbor;
    ini_settings.checks.height_check = c.height_check;
    ini_settings.checks.chip_check = c.chip_check;
    ini_settings.checks.interference = c.interference;
    ini_settings.checks.rapid_feedrate = 5000;
    select(c.tool);
    if (c.flute_length > 0) current_tool.cutter.effective_length = static_cast<float>(c.flute_length);
    std::vector<uint8_t> first;
    for (int stripes : {0, 1, 4, 16}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << stripes << " stripes");
      make_grid(76, 61, 0.2, kDeep);
      for (const Spot& s : c.spots) height(35 + s.di, 30 + s.dj) = s.h;
      use_stripes(stripes);
      reset_required_tool_lengths();
      set_stamp_grid_context();
      plunge(35, 30, c.tip_z, c.motion_type, c.feed);
      EXPECT_EQ(stamp_result.cut, 1);
      EXPECT_EQ(stamp_result.chip_violation, c.flags.chip);
      EXPECT_EQ(stamp_result.height_violation, c.flags.height);
      EXPECT_EQ(stamp_result.taper_contact, c.flags.taper);
      EXPECT_EQ(stamp_result.holder_contact, c.flags.holder);
      EXPECT_EQ(stamp_result.attachment_contact, c.flags.attachment);
      EXPECT_EQ(work_grid.mark_state, c.mark_state);
      EXPECT_NEAR(required_tool_lengths.tip_width, c.tip_width, 1e-6);
      EXPECT_EQ(required_tool_lengths.flute_height, c.flute_height);
      // Marks: the 3 x 3 blocks and the own bits, nothing else.
      std::set<std::pair<int, int>> expect;
      for (int k : c.marked)
        for (int y = -1; y <= 1; ++y)
          for (int x = -1; x <= 1; ++x) expect.insert({35 + c.spots[k].di + x, 30 + c.spots[k].dj + y});
      for (int k : c.own) expect.insert({35 + c.spots[k].di, 30 + c.spots[k].dj});
      for (int32_t j = 0; j < work_grid.ny; ++j)
        for (int32_t i = 0; i < work_grid.nx; ++i)
          ASSERT_EQ(attribute(i, j) & kPointMark, expect.count({i, j}) ? kPointMark : 0) << i << ", " << j;
      if (c.contact.nearest >= 0) {
        const Spot& n = c.spots[c.contact.nearest];
        const Spot& f = c.spots[c.contact.farthest];
        EXPECT_NEAR(contact_record.nearest_radius, radius(35, 30, 35 + n.di, 30 + n.dj), 1e-12);
        EXPECT_NEAR(contact_record.nearest_height, c.contact.nearest_h, 1e-9);
        EXPECT_NEAR(contact_record.farthest_radius, radius(35, 30, 35 + f.di, 30 + f.dj), 1e-12);
        EXPECT_NEAR(contact_record.farthest_height, c.contact.farthest_h, 1e-9);
        EXPECT_EQ(contact_record.tool_number, c.tool);
      } else {
        EXPECT_EQ(contact_record.nearest_radius, kNoNearestContact);
        EXPECT_EQ(contact_record.farthest_radius, 0.0);
      }
      if (stripes == 0) first = attributes();
      else EXPECT_EQ(attributes(), first);
    }
  }
}

// ---------------------------------------------------------------------------
// The attachment band: square boxes above the holder by |dx| and |dy|.

TEST_F(StampChecks, attachment_boxes_by_the_offsets_from_the_axis) {
  // Tool 9 (holder radius 25 at the top step, faces 40 and 60, top 90) at
  // 110 below the top, pitch 1, tip at grid point (40, 40).
  struct Case {
    const char* name;
    float width0, width1;  // full widths of the two boxes (heights 10, 20)
    std::vector<Spot> spots;
    std::vector<float> after;  // height of each spot after the stamp
    int holder, attachment;
    int nearest, farthest;     // spot indices
    double nearest_h, farthest_h;
  } cases[] = {
      // Box 0 (half 20, bottom 90) and box 1 (half 28, bottom 100); a spot
      // within the holder radius is the holder's.
      {"both boxes and the holder", 40, 56, {{19, 19, 0.0f}, {24, 10, 0.0f}, {-10, 10, 0.0f}},
       {-20.0f, -10.0f, -70.0f}, 1, 1, 2, 0, 40, 90},
      // Boxes narrower than the holder (half 15 and 22): a point beyond the
      // holder radius and beyond 22 in |dx| or |dy| is left alone.
      {"beyond the outer half width", 30, 44, {{20, 16, 0.0f}, {24, 8, 0.0f}, {-8, -24, 0.0f}},
       {-10.0f, 0.0f, 0.0f}, 0, 1, 0, 0, 100, 100},
      // A wide lower box (half 28, bottom 90) under a narrow top one (half
      // 20): points beyond the top box's half width but inside the lower
      // box are the lower box's; beyond 28 nothing.
      {"a narrow box above a wide one", 56, 40, {{26, 10, 0.0f}, {-8, -24, 0.0f}, {29, 0, 0.0f}},
       {-20.0f, -20.0f, 0.0f}, 0, 1, 1, 0, 90, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_settings = MachineSettings{};
    machine_settings.attachment_count = 1;
    machine_settings.initial_attachment = 1;
    AttachmentRecord& a = machine_settings.attachments[1];
    a = AttachmentRecord{};
    a.defined = 1;
    a.steps = 2;
    a.width = {c.width0, c.width1};
    a.height = {10, 20};
    ini_settings.checks.arbor_check = 3;
    work_grid.pitch = 1.0;
    select(9);
    ASSERT_TRUE(current_tool.attachment_active);
    ASSERT_EQ(current_tool.outer_radius, 25.0);
    ASSERT_EQ(current_tool.attachment_step_z[1], 100.0);
    for (int stripes : {0, 4}) {
      make_grid(81, 81, 1.0, kDeep);
      for (const Spot& s : c.spots) height(40 + s.di, 40 + s.dj) = s.h;
      use_stripes(stripes);
      set_stamp_grid_context();
      plunge(40, 40, -110);
      for (std::size_t k = 0; k < c.spots.size(); ++k)
        EXPECT_EQ(height(40 + c.spots[k].di, 40 + c.spots[k].dj), c.after[k]) << "spot " << k;
      EXPECT_EQ(stamp_result.holder_contact, c.holder);
      EXPECT_EQ(stamp_result.attachment_contact, c.attachment);
      EXPECT_EQ(stamp_result.taper_contact, 0);
      const Spot& n = c.spots[static_cast<std::size_t>(c.nearest)];
      const Spot& f = c.spots[static_cast<std::size_t>(c.farthest)];
      EXPECT_NEAR(contact_record.nearest_radius, std::hypot(n.di, n.dj), 1e-12);
      EXPECT_NEAR(contact_record.nearest_height, c.nearest_h, 1e-9);
      EXPECT_NEAR(contact_record.farthest_radius, std::hypot(f.di, f.dj), 1e-12);
      EXPECT_NEAR(contact_record.farthest_height, c.farthest_h, 1e-9);
    }
  }
}

// ---------------------------------------------------------------------------
// Clearance: material near the tool widened by the clearance.

TEST_F(StampChecks, clearance_state_by_the_widened_tool) {
  struct Case {
    const char* name;
    int tool;
    ClearanceMode mode;  // TOOL CLEARANCE
    int optimising, fast;
    int motion_type;
    Spot spot;           // tip at -1
    double z_widened;    // the widened surface over the spot, above the tip; NAN: none
    float h_above_widened;  // the spot's height relative to it
    int state;
  } cases[] = {
      // Flat D 10 widened by 0.5: r 5.4 reduces to 4.9, under the flat.
      {"rapid, clearance 0.5, touched", 1, kClearanceValue, 0, 0, kMotionRapid, {27, 0, 0}, 0, 1.0f, 1},
      {"rapid, clearance 0.5, below", 1, kClearanceValue, 0, 0, kMotionRapid, {27, 0, 0}, 0, -0.05f, 0},
      {"a feed motion tests no clearance", 1, kClearanceValue, 0, 0, kMotionLine, {27, 0, 0}, 0, 1.0f, 0},
      {"the fast run tests no clearance", 1, kClearanceValue, 0, 1, kMotionRapid, {27, 0, 0}, 0, 1.0f, 0},
      {"beyond the widened radius", 1, kClearanceValue, 0, 0, kMotionRapid, {28, 0, 0}, NAN, 1.0f, 0},
      // An optimising run widens by sqrt((p + R)^2 + p^2 / 4) - R (0.201 at
      // pitch 0.2): r 5.2 reduces to 4.999.
      {"optimising, within 0.1 below", 1, kClearanceNo, 1, 0, kMotionLine, {26, 0, 0}, 0, -0.05f, 2},
      {"optimising, above", 1, kClearanceNo, 1, 0, kMotionLine, {26, 0, 0}, 0, 0.05f, 1},
      {"optimising, more than 0.1 below", 1, kClearanceNo, 1, 0, kMotionLine, {26, 0, 0}, 0, -0.15f, 0},
      // Ball D 10: the widened ball over r 4 is the ball at r 4 - 0.201.
      {"optimising ball, within 0.1 below", 2, kClearanceNo, 1, 0, kMotionLine, {20, 0, 0}, -1, -0.05f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ini_settings.tool_clearance_mode = c.mode;
    ini_settings.tool_clearance = 0.5;
    cutting_run_flags = CuttingRunFlags{};
    cutting_run_flags.optimising_run = c.optimising;
    cutting_run_flags.fast_run = c.fast;
    work_grid.pitch = 0.2;
    select(c.tool);
    const double p = 0.2, R = 5;
    const double widening = c.optimising ? std::sqrt((p + R) * (p + R) + p * p / 4) - R : 0.5;
    const double r = std::abs(c.spot.di) * p;
    double z = c.z_widened;
    if (z == -1) z = R - std::sqrt(R * R - (r - widening) * (r - widening));  // the ball
    if (std::isnan(z)) z = 0;
    make_grid(76, 61, 0.2, kDeep);
    const float h = static_cast<float>(-1 + z + c.h_above_widened);
    height(35 + c.spot.di, 30) = h;
    set_stamp_grid_context();
    plunge(35, 30, -1, c.motion_type);
    EXPECT_EQ(stamp_result.clearance_state, c.state);
    if (c.state != 0) {
      EXPECT_NEAR(contact_record.nearest_radius, radius(35, 30, 35 + c.spot.di, 30), 1e-12);
      EXPECT_NEAR(contact_record.nearest_height, z, 1e-9);
    }
    if (r > R) {
      EXPECT_EQ(height(35 + c.spot.di, 30), h) << "beyond the tool: not cut";
    }
  }
}

// ---------------------------------------------------------------------------
// Watched point, radius-offset marks and line tags.

TEST_F(StampChecks, watched_point_hit) {
  struct Case {
    const char* name;
    int di;           // the watched point's offset from the tip
    int mode;
    float picked;     // its height when picked
    int batch;
    int hit;
  } cases[] = {
      {"lowered, any lowering", 3, 0, 0.5f, 0, 1},
      {"lowered, height unchanged since the pick", 3, 1, 0.0f, 0, 1},
      {"lowered, height changed since the pick", 3, 1, 0.5f, 0, 0},
      {"outside the tool", 30, 0, 0.0f, 0, 0},
      {"batch mode", 3, 0, 0.0f, 1, 0},
  };
  select(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_grid(76, 61, 0.2, 0.0f);
    stamp_inputs.watched_index = index(35 + c.di, 30);
    stamp_inputs.watch_mode = c.mode;
    stamp_inputs.watched_height = c.picked;
    stamp_inputs.batch = c.batch;
    set_stamp_grid_context();
    plunge(35, 30, -1);
    EXPECT_EQ(stamp_result.cut, 1);
    EXPECT_EQ(stamp_result.watched_hit, c.hit);
  }
}

TEST_F(StampChecks, radius_offset_alarm_marks_cut_points_with_penki) {
  // Tool 17 (D 0.002) lowers the one point under its tip.
  struct Case {
    int penki, alarm;
    bool marks;
  } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
  select(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "penki " << c.penki << " alarm " << c.alarm);
    controller_settings.check_radius_offset_penki = c.penki;
    stamp_inputs.radius_alarm = c.alarm;
    make_grid(20, 20, 0.2, 0.0f);
    set_stamp_grid_context();
    plunge(0, 7, -1);  // on the grid's edge: the block is clipped
    EXPECT_EQ(height(0, 7), -1.0f);
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 20; ++i) {
        const bool in_block = i <= 1 && j >= 6 && j <= 8;
        EXPECT_EQ(attribute(i, j) & kPointMark, c.marks && in_block ? kPointMark : 0) << i << ", " << j;
      }
  }
}

TEST_F(StampChecks, line_tags_by_sub_program_level_and_queue) {
  struct Case {
    const char* name;
    int level;
    int from_queue;
    int32_t tag;
    int in_memory = 0;  // the level is read from a sub-program held in memory
  } cases[] = {
      {"main program", 0, 0, 120},
      {"main program, from the compensation queue", 0, 1, -120},
      {"sub-program", 2, 0, 7},
      {"sub-program, from the compensation queue", 2, 1, -7},
      {"sub-program in memory", 1, 0, 42, 1},
      {"a level beyond the reader's table", 99, 0, 120},
  };
  select(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_nc_reader();
    reset_nc_state();
    motion_block.segment_line_number = 120;
    motion_block.from_queue = c.from_queue;
    motion_block.motion_type = kMotionLine;
    motion_block.feed = 1000;
    modal_state.plane = 17;
    nc_reader.level = c.level;
    nc_reader.levels[1].line_count = 3;
    nc_reader.levels[2].line_count = 7;
    nc_reader.levels[1].in_memory = c.in_memory;
    nc_reader.memory_line_number = 42;
    take_stamp_inputs_from_block();
    make_grid(20, 20, 0.2, 0.0f);
    set_stamp_grid_context();
    plunge(5, 5, -1);
    EXPECT_EQ(work_grid.line_tags[static_cast<std::size_t>(index(5, 5))], c.tag);
    EXPECT_EQ(work_grid.line_tags[static_cast<std::size_t>(index(6, 5))], 0);
  }
}

// ---------------------------------------------------------------------------
// Radius mill against a brute-force reference of its ring.

// The mill's cutting surface at distance r_sq from its axis (tip at T),
// from the CurrentTool fields; NAN beyond the cutting radius.
double ring_profile(const CurrentTool& t, double T, double r_sq) {
  if (r_sq > t.cutting_radius_sq) return NAN;
  if (r_sq <= t.mill_offset_sq) return T + t.cutter.f_height;
  const double d = t.corner_centre_radius - std::sqrt(r_sq);
  return T + t.corner_centre_z - std::sqrt(std::max(0.0, t.corner_radius_sq - d * d));
}

struct Step {
  double x, y, z;
};
struct Motion {
  const char* name;
  Step from, to;
  int steps;
};

TEST_F(StampChecks, radius_mill_matches_a_reference_of_its_ring) {
  const Motion motions[] = {
      {"plunge", {7.3, 5.9, 0.4}, {7.3, 5.9, -2.1}, 9},
      {"oblique ramp", {-3.0, -2.0, -0.3}, {17.0, 14.0, -1.4}, 23},
      {"along +X", {-4.0, 3.1, -0.7}, {18.0, 3.1, -0.7}, 37},
      {"along -X", {18.5, 8.3, -0.9}, {-3.5, 8.3, -0.9}, 29},
      {"along +Y", {6.1, -4.0, -0.8}, {6.1, 15.0, -0.8}, 31},
      {"along -Y", {12.7, 15.5, -0.6}, {12.7, -3.0, -0.6}, 27},
      {"level oblique", {-2.0, 13.0, -0.5}, {16.0, 1.0, -0.5}, 19},
  };
  constexpr int32_t nx = 76, ny = 61;
  constexpr double pitch = 0.2;
  select(18);
  const CurrentTool& t = current_tool;
  ASSERT_EQ(t.cutter.kind, kCutterRadiusMill);
  ASSERT_GT(t.mill_offset_sq, 0);
  const double rt = t.corner_centre_radius;
  for (const Motion& m : motions) {
    SCOPED_TRACE(m.name);
    make_grid(nx, ny, pitch, 0.0f);
    set_stamp_grid_context();
    std::vector<float> ref(static_cast<std::size_t>(nx * ny), 0.0f);
    Step prev = m.from;
    for (int k = 0; k <= m.steps; ++k) {
      const double f = static_cast<double>(k) / m.steps;
      const Step cur{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                     m.from.z + (m.to.z - m.from.z) * f};
      const Step before = k == 0 ? cur : prev;
      stamp_inputs.previous_point = {before.x, before.y, before.z};
      stamp_inputs.control_point = {cur.x, cur.y, cur.z};
      stamp_inputs.step_x = cur.x;
      stamp_inputs.step_y = cur.y;
      stamp_inputs.motion_type = kMotionLine;
      stamp_inputs.feed = 1000;
      const double sdx = cur.x - before.x, sdy = cur.y - before.y, sdz = cur.z - before.z;
      stamp_tool(1, k + 1, sdx, sdy, sdz);
      // Reference: the ring at each point's distance; behind a level step a
      // point at least rt across the path and between the two centres is
      // met by the ring's outer flank at its distance across the path.
      const double T = cur.z - t.shift;
      const bool level = k > 0 && sdz == 0;
      const int dir = !level ? 0 : sdy == 0 && sdx > 0 ? 1 : sdy == 0 && sdx < 0 ? -1
                                 : sdx == 0 && sdy > 0 ? 2 : sdx == 0 && sdy < 0 ? -2 : 0;
      const int32_t m_col = static_cast<int32_t>(std::floor(cur.x / pitch));
      if (T > 0) {
        prev = cur;
        continue;
      }
      for (int32_t j = 0; j < ny; ++j)
        for (int32_t i = 0; i < nx; ++i) {
          const double dx = cur.x - coord(i), dy = cur.y - coord(j);
          double r_sq = dx * dx + dy * dy;
          const bool left = i <= m_col;
          if ((dir == 2 && dy >= 0) || (dir == -2 && dy <= 0)) {
            if (std::fabs(dx) >= rt && std::fabs(dy) < std::fabs(sdy)) r_sq = dx * dx;
          } else if ((dir == 1 && left) || (dir == -1 && !left)) {
            if (std::fabs(dy) >= rt && std::fabs(dx) < std::fabs(sdx)) r_sq = dy * dy;
          }
          const double z = ring_profile(t, T, r_sq);
          if (std::isnan(z)) continue;
          float& cell = ref[static_cast<std::size_t>(j * nx + i)];
          const float zf = static_cast<float>(z);
          if (zf < cell) cell = zf;
        }
      prev = cur;
    }
    const std::vector<float> got = heights();
    for (std::size_t k = 0; k < got.size(); ++k)
      ASSERT_EQ(std::memcmp(&got[k], &ref[k], sizeof(float)), 0)
          << "point (" << k % nx << ", " << k / nx << "): " << got[k] << " expected " << ref[k];
  }
}

}  // namespace
