// The tool profile bands against the underside worked out by hand from the
// tool table, the agreement of the distance and squared-distance forms,
// continuity of the cutting part, and the band rules at their edges.
#include "cutting/tool_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "profile_test_tools.h"

namespace {

using profile_tools::has_oracle;
using profile_tools::oracle;

constexpr double kTip = 7.25;  // a tip height other than 0, so that a lost T shows
constexpr int kToolCount = 17;

class ToolProfile : public profile_tools::ToolTableFixture {
 protected:
  static double cz(const CurrentTool& t) { return kTip + t.corner_centre_z; }
  static double at(const CurrentTool& t, double r) { return get_tool_profile_z(t, kTip, cz(t), r, r * r); }
  static double at_sq(const CurrentTool& t, double r2) { return get_tool_profile_z_r2(t, kTip, cz(t), r2); }
  // Every radius where some band of the tool begins or ends.
  static std::vector<double> band_radii(const CurrentTool& t) {
    std::vector<double> r = {0,
                             t.tip_flat_radius,
                             t.bottom_end_radius,
                             t.corner_centre_radius,
                             t.flank_start_radius,
                             t.cutting_radius,
                             t.widened_cutting_radius,
                             t.taper_top_radius,
                             t.widened_taper_radius,
                             t.shank_radius,
                             t.widened_shank_radius,
                             t.outer_radius};
    for (int k = 0; k <= t.holder_steps; ++k) r.push_back(t.holder_step_radius[static_cast<std::size_t>(k)]);
    return r;
  }
  static double sample_limit(const CurrentTool& t) { return std::max(t.outer_radius, t.cutting_radius) + 3; }
};

}  // namespace

TEST_F(ToolProfile, follows_the_hand_worked_underside_of_every_tool) {
  for (int n = 1; n <= kToolCount; ++n) {
    if (!has_oracle(n)) continue;
    const CurrentTool& t = select(n);
    // Off-grid radii: a jump of the profile (neck, holder steps) is never
    // sampled exactly at its radius.
    for (double r = 0.00685; r < sample_limit(t); r += 0.0137)
      ASSERT_NEAR(at(t, r), kTip + oracle(n, r), 2e-5) << "tool " << n << " r " << r;
  }
}

TEST_F(ToolProfile, plugin_length_levels_take_the_one_slope_shank) {
  // Levels 12 and 13 come only from tool plug-ins. Both measure the shank as
  // one slope from the cutting radius; level 13 keeps the slope of its B
  // angle but no taper stage.
  tool_table.length[12].level = 12;  // as LENGTH2 50, 20, 10, 12
  tool_table.length[11].level = 13;  // as LENGTH3 50, 25, 8, 1.5, 30, 10
  const struct Case {
    int tool;
    double (*above_tip)(double r);
  } cases[] = {
      {12, [](double r) { return 20 + (r - 3) * 10 / 3; }},
      {11, [](double r) { return 25 + (r - 3) / std::tan(30 * profile_tools::kDegree); }},
  };
  for (const Case& c : cases) {
    const CurrentTool& t = select(c.tool);
    for (double r = t.cutting_radius + 0.00685; r <= t.shank_radius; r += 0.0137)
      ASSERT_NEAR(at(t, r), kTip + c.above_tip(r), 1e-9) << "tool " << c.tool << " r " << r;
  }
}

TEST_F(ToolProfile, distance_and_squared_distance_forms_agree) {
  for (int n = 1; n <= kToolCount; ++n) {
    const CurrentTool& t = select(n);
    std::vector<double> radii = band_radii(t);
    for (double r = 0; r < sample_limit(t); r += 0.0113) radii.push_back(r);
    for (double r : radii) ASSERT_EQ(at(t, r), at_sq(t, r * r)) << "tool " << n << " r " << r;
  }
}

TEST_F(ToolProfile, cutting_part_is_continuous_across_its_band_boundaries) {
  // Flat, ball, bull, taper ball, drill point with a tip flat, both ovals,
  // the concave corner, and a cutter with both angles and a corner: each
  // band of the cutting part meets the next.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 14}) {
    const CurrentTool& t = select(n);
    for (double limit : {t.bottom_end_radius_sq, t.flank_start_radius_sq, t.cutting_radius_sq}) {
      const double inside = at_sq(t, limit);
      const double outside = at_sq(t, std::nextafter(limit, std::numeric_limits<double>::infinity()));
      EXPECT_NEAR(inside, outside, 1e-6) << "tool " << n << " limit " << std::sqrt(limit);
    }
    // No jump inside a band either: a fine walk from the axis to the
    // cutting radius rises by no more than a vertical tangent allows.
    const int steps = 20000;
    const double step = t.cutting_radius / steps;
    double previous = at(t, 0);
    for (int k = 1; k <= steps; ++k) {
      const double z = at(t, k * step);
      EXPECT_LE(std::fabs(z - previous), 2 * std::sqrt(2 * t.cutting_radius * step) + 1e-9)
          << "tool " << n << " r " << k * step;
      previous = z;
    }
  }
}

TEST_F(ToolProfile, oval_corner_meets_the_ellipse_tangentially) {
  const CurrentTool& t = select(7);  // B 8 > R 5, corner 1
  const double x = t.bottom_end_radius, h = 1e-6;
  ASSERT_GT(x, 4.0);
  ASSERT_LT(x, 5.0);
  const double inner = (at(t, x) - at(t, x - h)) / h;
  const double outer = (at(t, x + h) - at(t, x)) / h;
  EXPECT_NEAR(inner, outer, 1e-3);
}

TEST_F(ToolProfile, flat_bottom_is_the_tip_out_to_the_bottom_band_limit) {
  const CurrentTool& t = select(1);
  for (double r2 : {0.0, t.bottom_end_radius_sq / 3, t.bottom_end_radius_sq}) EXPECT_EQ(at_sq(t, r2), kTip) << r2;
}

TEST_F(ToolProfile, ball_meets_the_tip_on_the_axis_and_the_corner_centre_at_its_radius) {
  const CurrentTool& t = select(2);
  EXPECT_EQ(t.corner_centre_radius, 0);
  EXPECT_EQ(at(t, 0), kTip);
  EXPECT_EQ(at(t, t.corner_radius), cz(t));
  EXPECT_EQ(t.flank_offset_z, t.corner_centre_z);
  EXPECT_EQ(at(t, t.corner_radius + 2), cz(t));  // the flank line past it
}

TEST_F(ToolProfile, corner_past_its_arc_is_flat_and_takes_no_root) {
  // A NaN-free flat answer beyond the arc: a root of rc^2 - u^2 there would
  // be a root of a negative number.
  const CurrentTool& torus = select(3);
  for (double r : {torus.corner_centre_radius + torus.corner_radius, 7.0, 40.0})
    EXPECT_EQ(corner_band_z(torus, cz(torus), SquaredRadius{r * r}), cz(torus)) << r;
  const CurrentTool& concave = select(8);
  ASSERT_LT(concave.cutter.corner_radius, 0);
  for (double r : {0.0, 1.5, concave.corner_centre_radius})
    EXPECT_EQ(corner_band_z(concave, cz(concave), SquaredRadius{r * r}), cz(concave) - concave.corner_radius) << r;
}

TEST_F(ToolProfile, oval_at_its_radius_is_the_full_height) {
  const CurrentTool& t = select(6);
  EXPECT_EQ(at_sq(t, t.oval_radius_sq), kTip + t.oval_height);
  EXPECT_LT(at_sq(t, std::nextafter(t.oval_radius_sq, 0.0)), kTip + t.oval_height);
}

TEST_F(ToolProfile, beyond_the_tool_the_sweeps_see_the_flank_line) {
  struct Case {
    int tool;
    double r;
  } cases[] = {
      {12, 8.0},   // past the shank, no holder
      {13, 9.0},   // the same for a ball: its flank line stands at the corner centre
      {9, 30.0},   // past the outer holder step
      {16, 12.0},
  };
  for (const Case& c : cases) {
    const CurrentTool& t = select(c.tool);
    EXPECT_EQ(at(t, c.r), kTip + t.flank_slope * c.r + t.flank_offset_z) << "tool " << c.tool;
  }
}

TEST_F(ToolProfile, arbor2_first_step_reaches_the_widened_shank_radius) {
  const CurrentTool& t = select(10);
  ASSERT_GT(t.holder_step_radius[0], t.shank_radius);
  for (double r : {t.shank_radius + 0.01, (t.shank_radius + t.holder_step_radius[0]) / 2, t.holder_step_radius[0]})
    EXPECT_EQ(at(t, r), kTip + t.holder_step_z[0]) << r;
}

TEST_F(ToolProfile, widened_shank_stands_flat_out_to_the_widened_radii) {
  // Pitch 1 and LENGTH TYPE 1: the cutting and taper-top radii grow to
  // sqrt((radius + 1)^2 + 1/4).
  const auto widened = [](double radius) { return std::sqrt((radius + 1) * (radius + 1) + 0.25); };
  const auto level2 = [&](double r) {  // tool 12: Rc 3, Rs 6, neck 20, taper 10
    return r <= widened(3) ? 20 : 20 + (r - widened(3)) * 10 / 3;
  };
  const auto level3 = [&](double r) {  // tool 11: neck 25, taper 8, A 1.5, B 30
    const double top = 3 + 8 * std::tan(1.5 * profile_tools::kDegree);
    if (r <= top) return 25.0;  // the taper top lies inside the widened cutting radius
    return r <= widened(top) ? 33 : 33 + (r - widened(top)) / std::tan(30 * profile_tools::kDegree);
  };
  for (int n : {12, 11}) {
    const CurrentTool& t = select(n);
    for (double r = t.cutting_radius + 0.001; r <= t.shank_radius; r += 0.0071) {
      const double expected = n == 12 ? level2(r) : level3(r);
      ASSERT_NEAR(widened_shank_band_z(t, kTip, SquaredRadius{r * r}), kTip + expected, 1e-9) << n << " " << r;
    }
  }
  // Without the widening both forms are one.
  ini_settings.length_type = 3;
  for (int n : {12, 11, 13, 16}) {
    const CurrentTool& t = select(n);
    for (double r = t.cutting_radius + 0.001; r <= t.shank_radius; r += 0.0071)
      ASSERT_EQ(widened_shank_band_z(t, kTip, SquaredRadius{r * r}), shank_band_z(t, kTip, SquaredRadius{r * r}))
          << n << " " << r;
  }
}

TEST_F(ToolProfile, attachment_boxes_cover_by_both_offsets) {
  machine_settings.attachment_count = 1;
  machine_settings.initial_attachment = 1;
  AttachmentRecord& a = machine_settings.attachments[1];
  a.defined = 1;
  a.steps = 2;
  a.width[0] = 18;
  a.height[0] = 1;
  a.width[1] = 24;
  a.height[1] = 3;
  ini_settings.checks.arbor_check = 3;
  const CurrentTool& t = select(15);  // holder top 8 above the tip, outer radius 7
  ASSERT_EQ(t.attachment_active, 1);
  struct Case {
    double dx, dy;
    int band;
    double height;  // above the tip
  } cases[] = {
      {7.5, 0, kBandAttachment, 8},   {9, 9, kBandAttachment, 8},    {9.5, 0, kBandAttachment, 9},
      {0, 11, kBandAttachment, 9},    {12, 12, kBandAttachment, 9},  {12.5, 0, kBandBeyond, 0},
      {3, 12.01, kBandBeyond, 0},     {6, 0, kBandHolder, 5},        {1, 1, kBandTip, 0},
  };
  for (const Case& c : cases) {
    double z = -1;
    const double r = std::hypot(c.dx, c.dy);
    const int band = tool_surface_z(t, kTip, cz(t), KnownRadius{r * r, r}, c.dx, c.dy, kShankFromRadii, z);
    EXPECT_EQ(band, c.band) << c.dx << " " << c.dy;
    EXPECT_EQ(z, c.band == kBandBeyond ? -1 : kTip + c.height) << c.dx << " " << c.dy;
  }
  ini_settings.checks.arbor_check = 0;  // no attachment check: nothing beyond the holder
  const CurrentTool& unchecked = select(15);
  double z = -1;
  EXPECT_EQ(tool_surface_z(unchecked, kTip, cz(unchecked), SquaredRadius{64}, 8, 0, kShankFromRadii, z), kBandBeyond);
  EXPECT_EQ(z, -1);
}

TEST_F(ToolProfile, band_functions_never_give_nan_outside_their_bands) {
  for (int n = 1; n <= kToolCount; ++n) {
    const CurrentTool& t = select(n);
    for (double r = 0; r < sample_limit(t) + 10; r += 0.0391) {
      const SquaredRadius d{r * r};
      double z = 0;
      const double values[] = {tip_band_z(t, kTip, d),   corner_band_z(t, cz(t), d), flank_band_z(t, kTip, d),
                               cutting_part_z(t, kTip, cz(t), d), shank_band_z(t, kTip, d),
                               widened_shank_band_z(t, kTip, d),  holder_band_z(t, kTip, d)};
      for (double v : values) ASSERT_FALSE(std::isnan(v)) << "tool " << n << " r " << r;
      tool_surface_z(t, kTip, cz(t), d, r, 0, kShankFromWidenedRadii, z);
      ASSERT_FALSE(std::isnan(z)) << "tool " << n << " r " << r;
      ASSERT_TRUE(std::isfinite(at(t, r))) << "tool " << n << " r " << r;
    }
  }
}
