/*
 * Checks how select_tool turns the table records of a numbered tool into the derived radii,
 * heights and slopes held in the global current_tool. The tests fill cutter, length, holder,
 * attachment or feed records, select the tool, then read current_tool. A selection reads the
 * records as they stand at that moment, so after changing one a test selects again before it
 * looks. compute_clearance_radii instead reworks the radii of the tool already selected. Tables,
 * settings and current_tool are globals shared by all the tests, which is why the fixture resets
 * them.
 */
#include "cutting/current_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/ini_settings.h"
#include "core/solvers.h"
#include "core/state.h"
#include "cutting/state.h"

namespace {

// Radians in one degree, rounded to 15 significant digits. Results built on it are compared with a
// tolerance, not for equality.
constexpr double kDegree = 0.0174532925199433;

class SelectTool : public ::testing::Test {
 protected:
  // Order matters: the magazine limit is set after the settings reset, which would overwrite it,
  // and before the tool arrays are allocated. The pitch of 1 enters the expected clearance values
  // below, such as sqrt((1 + 5)^2 + 1/4).
  void SetUp() override {
    reset_ini_settings();
    reset_machine_settings();
    reset_tool_table();
    reset_cutting_state();
    ini_settings.max_magazine = 10;
    alloc_tool_arrays();
    work_grid.pitch = 1.0;
  }
  void TearDown() override {
    reset_tool_table();
    reset_cutting_state();
  }
  // Replaces the whole record, so nothing from an earlier definition of tool n survives. The
  // returned reference points into the table: fields set through it count from the next selection
  // on. The effective length of 30 is part of some expected values. n must be a valid table index,
  // as it is not checked here.
  CutterRecord& define(int n, int kind, float d, float r = 0) {
    CutterRecord& c = tool_table.cutter[static_cast<std::size_t>(n)];
    c = CutterRecord{};
    c.defined = 1;
    c.kind = kind;
    c.diameter = d;
    c.corner_radius = r;
    c.effective_length = 30;
    return c;
  }
  // Holder of tool n: its kind and its steps as (diameter, height) pairs.
  ArborRecord& define_holder(int n, int kind, std::initializer_list<std::pair<float, float>> steps) {
    ArborRecord& holder = tool_table.arbor[static_cast<std::size_t>(n)];
    holder = ArborRecord{};
    holder.defined = 1;
    holder.kind = kind;
    holder.steps = static_cast<int32_t>(steps.size());
    std::size_t k = 0;
    // Both values of a pair go to the same index; k moves on only with the height.
    for (const auto& [diameter, height] : steps) {
      holder.diameter[k] = diameter;
      holder.height[k++] = height;
    }
    return holder;
  }
};

}  // namespace

TEST_F(SelectTool, table_of_tools_and_their_profile) {
  define(1, kCutterFlat, 10);
  define(2, kCutterBall, 10, 5).f_height = 5;
  CutterRecord& bull = define(3, kCutterBull, 10, 2);
  bull.e_width = 3;
  bull.f_height = 2;
  CutterRecord& cone = define(4, kCutterOther, 10);
  cone.bottom_angle = 30;
  cone.bottom_cone_start = 4;
  CutterRecord& side = define(5, kCutterOther, 10);
  side.side_angle = 45;
  side.bottom_angle = 45;
  // Expected values per tool. Tool 3: 10 / 2 less the corner radius 2 puts the corner centre at
  // radius 3, height 2. Tool 4: the cone starts at diameter 4, so radius 2, and rises (5 - 2) *
  // tan 30 = 1.732. Tool 5: the bottom rises 5 at slope 1, then the flank widens over the
  // remaining 30 - 5 of the effective length, giving an outer radius of 30.
  struct Case {
    int tool, profile_class;
    double rcx, rt, zc, rc_outer, r0;
  } cases[] = {
      {1, kProfileSharpFlat, 5, 5, 0, 5, 0},
      {2, kProfileBallEnded, 0, 0, 5, 5, 0},
      {3, kProfileGeneral, 3, 3, 2, 5, 0},
      {4, kProfileGeneral, 5, 5, (5 - 2) * std::tan(30 * kDegree), 5, 2},
      {5, kProfileGeneral, 5, 5, 5 - 0, 5 + (30 - 5) * 1.0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(select_tool(c.tool, 0, 0.0), 1) << c.tool;
    EXPECT_EQ(current_tool.profile_class, c.profile_class) << c.tool;
    EXPECT_NEAR(current_tool.bottom_end_radius, c.rcx, 1e-12) << c.tool;
    EXPECT_NEAR(current_tool.corner_centre_radius, c.rt, 1e-12) << c.tool;
    EXPECT_NEAR(current_tool.corner_centre_z, c.zc, 1e-12) << c.tool;
    EXPECT_NEAR(current_tool.cutting_radius, c.rc_outer, 1e-12) << c.tool;
    EXPECT_NEAR(current_tool.tip_flat_radius, c.r0, 1e-12) << c.tool;
    // The tolerance is looser because the squares are larger, up to 30 * 30 = 900 for tool 5.
    EXPECT_NEAR(current_tool.cutting_radius_sq, c.rc_outer * c.rc_outer, 1e-9) << c.tool;
  }
  // Exactly 45 degrees gives slopes of exactly 1.
  ASSERT_EQ(select_tool(5, 0, 0.0), 1);
  // Compared for equality on purpose: a tangent of 45 degrees computed in floating point need not
  // be exactly 1.
  EXPECT_EQ(current_tool.bottom_slope, 1.0);
  EXPECT_EQ(current_tool.flank_slope, 1.0);
}

TEST_F(SelectTool, oval_profiles) {
  // With the width equal to the radius 5 there is no room for a corner, so the corner radius 1 of
  // the record must come out as 0 and the centre height is the plain f_height.
  CutterRecord& round = define(1, kCutterOval, 10);
  round.e_width = 5;  // B equal to R: no corner
  round.f_height = 3;
  round.corner_radius = 1;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.corner_radius, 0);
  EXPECT_EQ(current_tool.bottom_end_radius, 5);
  EXPECT_EQ(current_tool.corner_centre_z, 3);
  EXPECT_EQ(current_tool.bottom_slope, -1.0);
  // Here the width 8 exceeds the radius 5, so the corner of 1 is kept: its centre lies at 5 - 1 =
  // 4 and the oval has to meet it somewhere between radius 4 and 5.
  CutterRecord& wide = define(2, kCutterOval, 10);
  wide.e_width = 8;
  wide.f_height = 3;
  wide.corner_radius = 1;
  ASSERT_EQ(select_tool(2, 0, 0.0), 1);
  const double rcx = current_tool.bottom_end_radius;
  EXPECT_GT(rcx, 4.0);
  EXPECT_LT(rcx, 5.0);
  EXPECT_NEAR(current_tool.corner_centre_radius, 4.0, 1e-12);
  EXPECT_TRUE(std::isfinite(current_tool.corner_centre_z));
  EXPECT_TRUE(std::isfinite(current_tool.oval_join_z));
}

TEST_F(SelectTool, oval_root_lies_in_its_interval_and_solves_the_quartic) {
  const double b = 8, a = 3, rc = 1, d = 10;
  const double x = solve_oval_profile_root(b, a, rc, d);
  // For these inputs m = 4, q = 64 - 9 = 55 and b4 = 4096.
  const double m = d / 2 - rc, q = b * b - a * a, b4 = b * b * b * b;
  // The quartic is x^2 (x - m)^2 + (a rc)^2 x^2 / q - b4 (x - m)^2 / q, multiplied out. It is
  // about 2.6 at x = 4 and -45.4 at x = 5, so the sign change guarantees a root between m and d /
  // 2.
  const double residual = x * x * x * x - 2 * m * x * x * x + (a * a * rc * rc / q + m * m - b4 / q) * x * x +
                          (2 * b4 * m / q) * x - b4 * m * m / q;
  EXPECT_GT(x, m);
  EXPECT_LT(x, d / 2);
  EXPECT_NEAR(residual, 0, 1e-6);
  // Without a corner radius m equals d / 2, so the open interval is empty; equal b and a also make
  // the divisor q zero. The result 0 stands for no root.
  EXPECT_EQ(solve_oval_profile_root(3, 3, 0, 10), 0);  // no root strictly inside
}

TEST_F(SelectTool, shift_and_pen_of_the_temporary_tool) {
  define(0, kCutterFlat, 4);
  // A marker value, not a distance: selecting tool 0 must give a shift of 0 instead of copying it.
  tool_table.shift[0] = kTemporaryToolShift;
  tool_table.pen[0] = -1;
  define(1, kCutterFlat, 4);
  tool_table.pen[1] = 3;
  tool_table.shift[1] = 2.5f;
  // Tool 1 has to be selected first, so that there is a pen 3 to keep and a shift of 2.5 to
  // replace when tool 0 follows.
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.pen, 3);
  EXPECT_EQ(current_tool.pen_code, 6);
  EXPECT_EQ(current_tool.shift, 2.5f);
  ASSERT_EQ(select_tool(0, 0, 0.0), 1);
  EXPECT_EQ(current_tool.shift, 0.0f);
  EXPECT_EQ(current_tool.pen, 3);  // a negative pen of tool 0 keeps the pen
}

TEST_F(SelectTool, undefined_and_out_of_table_tools) {
  define(1, kCutterFlat, 10);
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  // Tool 2 lies inside the table but has no record: the selection fails and also clears the
  // geometry left by tool 1.
  EXPECT_EQ(select_tool(2, 0, 0.0), 0);
  EXPECT_EQ(current_tool.cutter.defined, 0);
  EXPECT_EQ(current_tool.cutting_radius, 0);  // nothing of tool 1 can cut
  EXPECT_EQ(current_tool.outer_radius, 0);
  // Puts a known tool back, because the next two failures must leave it alone.
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  // Numbers outside the table, here above the limit of 10 and below 0, are refused before
  // current_tool is touched, unlike the undefined tool above.
  EXPECT_EQ(select_tool(11, 0, 0.0), 0);
  EXPECT_EQ(select_tool(-1, 0, 0.0), 0);
  EXPECT_EQ(current_tool.number, 1);
  EXPECT_EQ(current_tool.cutting_radius, 5);
}

TEST_F(SelectTool, shank_levels) {
  define(1, kCutterFlat, 10).effective_length = 25;
  ToolLenRecord& l = tool_table.length[1];
  // Level 12 replaces the effective length 25 by neck plus taper, 30 + 10 = 40. The shank radius
  // is 16 / 2 = 8 and the taper rises 10 while widening from 5 to 8, hence the slope 10 / 3.
  l.level = 12;
  l.neck_length = 30;
  l.taper_length = 10;
  l.shank_diameter = 16;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.cutter.effective_length, 40.0f);
  EXPECT_EQ(current_tool.shank_radius, 8);
  EXPECT_NEAR(current_tool.shank_slope, 10.0 / 3.0, 1e-12);
  // The plain level 2 leaves the cutter's own effective length in force, although neck and taper
  // lengths are still set.
  l.level = kLength2;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.cutter.effective_length, 25.0f);
  // Level 3 has two tapers. The first widens by 10 * tan 2 = 0.349 over the taper length, to
  // radius 5.349. The second goes from there to radius 8 at 30 degrees, which takes 2.651 / tan 30
  // = 4.591, so the shank starts at about 14.591.
  l.level = kLength3;
  l.a_angle = 2;
  l.b_angle = 30;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  const double slope_a = 1 / std::tan(2 * kDegree);
  EXPECT_NEAR(current_tool.taper_top_radius, 5 + 10 / slope_a, 1e-12);
  EXPECT_NEAR(current_tool.shank_start_z, (8 - current_tool.taper_top_radius) / std::tan(30 * kDegree) + 10, 1e-9);
  // The formula 1 / tan(angle) has no finite value at 0. The taper must then add no width, and the
  // shank starts right at the taper length 10.
  l.a_angle = 0;
  l.b_angle = 0;  // a flat step, never an infinite slope
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.taper_top_radius, 5);
  EXPECT_TRUE(std::isfinite(current_tool.shank_start_z));
  EXPECT_EQ(current_tool.shank_start_z, 10);
}

TEST_F(SelectTool, holder_steps_never_shrink_and_widen_by_clearance) {
  define(1, kCutterFlat, 10);
  tool_table.length[1].level = kLength1;
  tool_table.length[1].overhang = 30;
  ArborRecord& a = tool_table.arbor[1];
  a.defined = 1;
  a.kind = kArbor;
  a.steps = 2;
  a.diameter[0] = 20;
  a.height[0] = 10;
  a.diameter[1] = 12;  // narrower above: the radius below stays
  a.height[1] = 5;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  // Step heights count from the overhang: 30 + 10 = 40, then 40 + 5 = 45. Table steps start at
  // index 0 but their results at index 1, since entry 0 holds the radius where the holder begins.
  EXPECT_EQ(current_tool.holder_step_z[1], 40);
  EXPECT_EQ(current_tool.holder_step_z[2], 45);
  EXPECT_EQ(current_tool.holder_step_radius[1], 10);
  EXPECT_EQ(current_tool.holder_step_radius[2], 10);
  EXPECT_EQ(current_tool.holder_top_z, 45);
  EXPECT_EQ(current_tool.outer_radius, 10);
  ini_settings.arbor_clearance_mode = kClearanceYes;
  ASSERT_EQ(select_tool(1, 0, 1.0), 1);
  // Radius 10 becomes sqrt((10 + 1)^2 + 1/4), so the diameter is about 22.023. The tolerance
  // allows for storage as float.
  EXPECT_NEAR(current_tool.holder.diameter[0], 2 * std::sqrt(0.25 + 121), 1e-5);
  EXPECT_NEAR(widen_diameter_by_clearance(20, 1), 22.023, 1e-3);
  // Were the widened value written back to the table, each further selection would widen it again.
  EXPECT_EQ(tool_table.arbor[1].diameter[0], 20.0f);  // the table keeps its values
  ini_settings.arbor_clearance_mode = kClearanceValue;
  // A fixed clearance applies on both sides: 20 + 2 * 0.5 = 21, whatever pitch is passed.
  ini_settings.arbor_clearance = 0.5;
  EXPECT_EQ(widen_diameter_by_clearance(20, 1), 21);
}

TEST_F(SelectTool, clearances_use_the_new_tools_radii) {
  define(1, kCutterFlat, 40);
  tool_table.length[1].level = kLength3;
  tool_table.length[1].shank_diameter = 60;
  define(2, kCutterFlat, 10);
  tool_table.length[2].level = kLength1;
  ini_settings.tool_clearance_mode = kClearanceYes;
  // The large tool goes first so that stale radii would show: radius 20 would give a clearance of
  // about 1.006, where tool 2 with radius 5 needs 1.021.
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  ASSERT_EQ(select_tool(2, 0, 0.0), 1);
  const double p = 1.0;
  EXPECT_NEAR(current_tool.tool_clearance, std::sqrt((p + 5) * (p + 5) + 0.25) - 5, 1e-12);
  EXPECT_NEAR(current_tool.widened_cutting_radius, std::sqrt(36.25), 1e-12);
  EXPECT_EQ(current_tool.widened_shank_radius, current_tool.widened_cutting_radius);
  EXPECT_EQ(current_tool.shank_widening, current_tool.cutting_widening);
  // A fast run drops the clearance and leaves the bare cutting radius 5. The flag is cleared again
  // before the value mode is tried.
  cutting_run_flags.fast_run = 1;
  compute_clearance_radii();
  EXPECT_EQ(current_tool.tool_clearance, 0);
  EXPECT_EQ(current_tool.clearance_radius, 5);
  cutting_run_flags.fast_run = 0;
  ini_settings.tool_clearance_mode = kClearanceValue;
  ini_settings.tool_clearance = 0.3;
  // With this length type the fixed clearance 0.3 is reported, but the cutting radius stays at 5.
  ini_settings.length_type = 3;
  compute_clearance_radii();
  EXPECT_EQ(current_tool.tool_clearance, 0.3);
  EXPECT_EQ(current_tool.widened_cutting_radius, 5);
}

TEST_F(SelectTool, attachments_and_feeds) {
  machine_settings.attachment_count = 1;
  // The index into the attachments, so the record filled below must be number 2 even though the
  // count is 1.
  machine_settings.initial_attachment = 2;
  AttachmentRecord& a = machine_settings.attachments[2];
  a.defined = 1;
  a.steps = 1;
  a.width[0] = 100;
  a.height[0] = 50;
  define(1, kCutterFlat, 10);
  tool_table.length[1].level = kLength1;
  tool_table.length[1].overhang = 20;
  define(2, kCutterFlat, 10);
  ini_settings.checks.arbor_check = 1;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.attachment_active, 1);
  // Half of the width 100; the step's top is the overhang 20 plus the height 50.
  EXPECT_EQ(current_tool.attachment_half_width[1], 50);
  EXPECT_EQ(current_tool.attachment_step_z[1], 70);
  EXPECT_EQ(current_tool.attachment_outer_half_width, 50);
  // The values used when a tool has no optimised feed record switched on.
  EXPECT_EQ(current_tool.approach_feed, 50.0f);
  EXPECT_EQ(current_tool.max_optimised_feed, 10000.0f);
  ASSERT_EQ(select_tool(2, 0, 0.0), 1);  // no length record: no attachment
  EXPECT_EQ(current_tool.attachment.defined, 0);
  EXPECT_EQ(current_tool.attachment_active, 0);
  OptFeedRecord& o = tool_table.opt_feed[2];
  o.on[0] = 1;
  // Two pairs go with three feeds: the approach feed comes from the first entry, 400, and the
  // maximum from the one at index 2, 900.
  o.pair_count[0] = 2;
  o.feed[0] = {400, 600, 900};
  ASSERT_EQ(select_tool(2, 0, 0.0), 1);
  EXPECT_EQ(current_tool.approach_feed, 400.0f);
  EXPECT_EQ(current_tool.max_optimised_feed, 900.0f);
}

TEST_F(SelectTool, ninety_degree_and_zero_angles_stay_finite) {
  // All nine pairs of angles are tried, as 0 and 90 degrees are where a tangent or its reciprocal
  // degenerates and 0 times infinity could yield NaN.
  for (float a1 : {0.0f, 45.0f, 90.0f}) {
    for (float a2 : {0.0f, 45.0f, 90.0f}) {
      CutterRecord& c = define(1, kCutterOther, 10, 1);
      c.bottom_angle = a1;
      c.side_angle = a2;
      ASSERT_EQ(select_tool(1, 0, 0.0), 1);
      const CurrentTool& x = current_tool;
      for (double v : {x.bottom_slope, x.bottom_end_radius, x.corner_centre_radius, x.corner_centre_z,
                       x.flank_start_radius, x.flank_slope, x.flank_offset_z, x.cutting_radius})
        EXPECT_FALSE(std::isnan(v)) << a1 << " " << a2;
    }
  }
}

TEST_F(SelectTool, a_level_three_shank_no_wider_than_the_cutter_starts_at_the_taper_length) {
  // D 10 (Rc 5), shank diameter 8: Rs = Rt = Rc, both slopes 0, and the
  // shank starts at (Rs - Rt) * 0 + taper length = 10.
  define(1, kCutterFlat, 10).effective_length = 25;
  ToolLenRecord& l = tool_table.length[1];
  l.level = kLength3;
  l.neck_length = 30;
  l.taper_length = 10;
  // The angles are deliberately not 0, so the zero slopes expected below come from the narrow
  // shank and not from the angles.
  l.a_angle = 2;
  l.b_angle = 30;
  l.shank_diameter = 8;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.shank_radius, 5);
  EXPECT_EQ(current_tool.taper_top_radius, 5);
  EXPECT_EQ(current_tool.shank_slope, 0);
  EXPECT_EQ(current_tool.taper_slope_a, 0);
  EXPECT_EQ(current_tool.shank_start_z, 10);
  EXPECT_EQ(current_tool.cutter.effective_length, 25.0f);
  // Level 13 raises the effective length to neck + shank start = 40.
  l.level = 13;
  ASSERT_EQ(select_tool(1, 0, 0.0), 1);
  EXPECT_EQ(current_tool.shank_start_z, 10);
  EXPECT_EQ(current_tool.cutter.effective_length, 40.0f);
}

TEST_F(SelectTool, only_an_arbor2_first_step_starts_at_the_widened_shank_radius) {
  // Level 2, D 10, shank diameter 16: Rs 8; pitch 1 and LENGTH TYPE 1 widen
  // the shank to sqrt(9^2 + 1/4).
  define(1, kCutterFlat, 10);
  ToolLenRecord& l = tool_table.length[1];
  l.level = kLength2;
  l.overhang = 30;
  l.taper_length = 10;
  l.shank_diameter = 16;
  ArborRecord& a = tool_table.arbor[1];
  a.defined = 1;
  a.steps = 1;
  a.diameter[0] = 40;
  a.height[0] = 20;
  // Lies beyond the single counted step. Of the three kinds below, just kArbor3 uses it, which
  // raises its outer radius from 20 to 25.
  a.diameter[1] = 50;
  const double widened_shank = std::sqrt(81.25);
  struct Case {
    int kind;
    double r0, r0_sq, outer;
  } cases[] = {
      {kArbor, 8, 64, 20},
      {kArbor2, widened_shank, 81.25, 20},
      {kArbor3, 8, 64, 25},  // one radius more: max(50 / 2, 20)
  };
  for (const Case& c : cases) {
    a.kind = c.kind;
    ASSERT_EQ(select_tool(1, 0, 0.0), 1) << c.kind;
    // The widened shank is the same for all kinds, about 9.014; they differ in whether the first
    // holder entry takes it or the plain 8.
    EXPECT_NEAR(current_tool.widened_shank_radius, widened_shank, 1e-12) << c.kind;
    EXPECT_NEAR(current_tool.holder_step_radius[0], c.r0, 1e-12) << c.kind;
    EXPECT_NEAR(current_tool.holder_step_radius_sq[0], c.r0_sq, 1e-9) << c.kind;
    EXPECT_EQ(current_tool.holder_step_radius[1], 20) << c.kind;  // from Rs, before the replacement
    EXPECT_EQ(current_tool.outer_radius, c.outer) << c.kind;
    EXPECT_EQ(current_tool.holder_step_z[1], 50) << c.kind;
    // The clearance call at a run's start widens the first step of every kind.
    compute_clearance_radii();
    EXPECT_NEAR(current_tool.holder_step_radius[0], widened_shank, 1e-12) << c.kind;
    EXPECT_NEAR(current_tool.holder_step_radius_sq[0], 81.25, 1e-9) << c.kind;
  }
}

TEST_F(SelectTool, corner_centre_height_of_another_tool_leaves_the_current_one) {
  CutterRecord& cone = define(1, kCutterOther, 10);
  cone.bottom_angle = 30;
  cone.bottom_cone_start = 4;
  // Its centre height 3 differs from the 1.732 of tool 1, so a query that overwrote the current
  // tool would be noticed.
  define(2, kCutterBall, 6, 3).f_height = 3;
  ASSERT_EQ(select_tool(2, 0, 0.0), 1);
  EXPECT_NEAR(corner_centre_height_of_tool(1), (5 - 2) * std::tan(30 * kDegree), 1e-12);
  EXPECT_EQ(corner_centre_height_of_tool(7), 0.0);  // undefined
  EXPECT_EQ(current_tool.number, 2);
  EXPECT_EQ(current_tool.corner_centre_z, 3.0);
}

// The pair of selections: the drawn tool is renewed once, by the selection
// asked for, and the tool is left widened by the grid's pitch either way.
TEST_F(SelectTool, widened_selection_renews_once_as_read_or_widened_and_leaves_the_widened_tool) {
  define(1, kCutterFlat, 10);
  tool_table.length[1].level = kLength2;
  tool_table.length[1].overhang = 30;
  tool_table.length[1].shank_diameter = 12;
  define_holder(1, kArbor, {{20, 10}});
  ini_settings.arbor_clearance_mode = kClearanceYes;
  ini_settings.tool_display = 1;
  work_grid.pitch = 0.5;
  // Static, so the lambda can reach them without a capture. They outlive each case and are
  // therefore cleared in the loop.
  static std::vector<float> shank_at_renew;
  static std::vector<float> holder_at_renew;
  tool_select_hooks.renew_tool_display = [](const ArborRecord& as_read) {
    shank_at_renew.push_back(current_tool.length.shank_diameter);
    holder_at_renew.push_back(as_read.diameter[0]);
  };
  // Half the pitch is 0.25 and the shank radius 6, which gives 2 * sqrt(0.0625 + 6.5^2), about
  // 13.01.
  const float widened_shank = static_cast<float>(2 * std::sqrt(0.25 * 0.25 + (0.5 + 6) * (0.5 + 6)));
  struct Case {
    SelectionRenewing renewing;
    float shank_drawn;
  } cases[] = {{kRenewAsRead, 12.0f}, {kRenewWidened, widened_shank}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renewing);
    shank_at_renew.clear();
    holder_at_renew.clear();
    select_tool_widened(1, c.renewing);
    // A second entry would mean that both selections redrew the tool. This has to hold before
    // element 0 is read.
    ASSERT_EQ(shank_at_renew.size(), 1u);
    EXPECT_FLOAT_EQ(shank_at_renew[0], c.shank_drawn);
    EXPECT_EQ(holder_at_renew[0], 20.0f);  // the drawing gets the holder as read
    // In the second case the tool starts out already widened; the same result shows that widening
    // begins from the table and does not add up.
    EXPECT_FLOAT_EQ(current_tool.length.shank_diameter, widened_shank);
    EXPECT_FLOAT_EQ(current_tool.holder.diameter[0], static_cast<float>(2 * std::sqrt(0.0625 + 10.5 * 10.5)));
    EXPECT_EQ(current_tool.number, 1);
  }
}
