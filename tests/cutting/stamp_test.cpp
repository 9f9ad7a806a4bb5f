// The stamp engine against a brute-force reference: every grid point ends
// at the minimum of its start height and the tool's profile height (worked
// out here from the CurrentTool fields, in double, rounded to float32) over
// the stamp positions of a motion, bit for bit, for every stripe count.
#include "cutting/stamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp_internal.h"
#include "cutting/sweep_internal.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "profile_test_tools.h"

namespace {

using profile_tools::ToolTableFixture;
using profile_tools::make_level_work_grid;

// The profile height of the cutting part at squared distance r_sq, written
// from the tool's derived fields alone; NaN beyond the cutting radius.
double reference_profile(const CurrentTool& t, double T, double r_sq) {
  const double zc = T + t.corner_centre_z;
  if (r_sq <= t.bottom_end_radius_sq) {
    if (t.bottom_slope == 0) return T;
    if (t.cutter.kind == kCutterOval) {
      if (r_sq >= t.oval_radius_sq) return T + t.oval_height;
      return T + (1 - std::sqrt(1 - r_sq / t.oval_radius_sq)) * t.oval_height;
    }
    if (t.tip_flat_radius == 0) return T + std::sqrt(r_sq) * t.bottom_slope;
    if (r_sq <= t.tip_flat_radius_sq) return T;
    return T + (std::sqrt(r_sq) - t.tip_flat_radius) * t.bottom_slope;
  }
  if (r_sq <= t.flank_start_radius_sq) {
    const double rc = t.corner_radius, rt = t.corner_centre_radius;
    if (rt == 0) return r_sq < t.corner_radius_sq ? zc - std::sqrt(t.corner_radius_sq - r_sq) : zc;
    const double u = std::sqrt(r_sq) - rt;
    return u >= rc ? zc : zc - std::sqrt(std::max(t.corner_radius_sq - u * u, 0.0));
  }
  if (r_sq <= t.cutting_radius_sq) return T + std::sqrt(r_sq) * t.flank_slope + t.flank_offset_z;
  return NAN;
}

// One step of a motion: the program point of the tip's control point.
struct Step {
  double x, y, z;
};

struct Motion {
  const char* name;
  Step from, to;
  int steps;
};

// Grid 15 x 12 mm at pitch 0.2; the motions run past every edge.
constexpr int32_t kNx = 76, kNy = 61;
constexpr double kPitch = 0.2;

const Motion kMotions[] = {
    {"oblique ramp", {-3.0, -2.0, -0.3}, {17.0, 14.0, -1.4}, 23},
    {"along +X", {-4.0, 3.1, -0.7}, {18.0, 3.1, -0.7}, 37},
    {"along -X", {18.5, 8.3, -0.9}, {-3.5, 8.3, -0.9}, 29},
    {"along +Y", {6.1, -4.0, -0.8}, {6.1, 15.0, -0.8}, 31},
    {"along -Y", {12.7, 15.5, -0.6}, {12.7, -3.0, -0.6}, 27},
    {"plunge", {7.3, 5.9, 0.4}, {7.3, 5.9, -2.1}, 9},
    {"level oblique", {-2.0, 13.0, -0.5}, {16.0, 1.0, -0.5}, 19},
};

// Tools of the shared table: flat, ball, bull, taper ball, drill cone with
// a tip flat, oval.
const int kTools[] = {1, 2, 3, 4, 5, 6};

class Stamp : public ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_controller_settings();
    make_grid(kNx, kNy, kPitch);
  }
  void make_grid(int32_t nx, int32_t ny, double pitch, float h = 0.0f) {
    ASSERT_EQ(make_level_work_grid(nx, ny, pitch, h), 1);
  }
  int64_t points() const { return static_cast<int64_t>(work_grid.nx) * work_grid.ny; }
  std::vector<float> heights() const {
    return {work_grid.current_heights.begin(), work_grid.current_heights.begin() + points()};
  }
  std::vector<uint8_t> attributes() const {
    return {work_grid.current_attributes.begin(), work_grid.current_attributes.begin() + points()};
  }
  void use_stripes(int n) {
    ASSERT_EQ(alloc_thread_tables(n, 0), 1);
    cut_thread_tables.min_rows_per_stripe = 0;
    if (n > 0) {
      ASSERT_EQ(start_cut_threads(), 1);
    }
  }
  // Stamps one step from `prev` to `cur` (program coordinates; the program
  // origin is grid point (0, 0) at z 0).
  void stamp_step(const Step& prev, const Step& cur, int index, int motion_type = kMotionLine) {
    stamp_inputs.previous_point = {prev.x, prev.y, prev.z};
    stamp_inputs.control_point = {cur.x, cur.y, cur.z};
    stamp_inputs.step_x = cur.x;
    stamp_inputs.step_y = cur.y;
    stamp_inputs.motion_type = motion_type;
    stamp_inputs.feed = 1000;
    stamp_tool(1, index, cur.x - prev.x, cur.y - prev.y, cur.z - prev.z);
  }
  // Runs a motion; returns the sum of the stamps' volumes. `mark_every`:
  // every n-th step carries a pending radius-offset alarm (PENKI marks).
  double run_motion(const Motion& m, int mark_every = 0) {
    double volume = 0;
    Step prev = m.from;
    for (int k = 0; k <= m.steps; ++k) {
      const double f = static_cast<double>(k) / m.steps;
      const Step cur{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                     m.from.z + (m.to.z - m.from.z) * f};
      stamp_inputs.radius_alarm = mark_every > 0 && k % mark_every == 0;
      stamp_inputs.line_tag = 100 + k;
      stamp_step(k == 0 ? cur : prev, cur, k + 1);
      volume += stamp_result.removed_volume;
      prev = cur;
    }
    return volume;
  }
  // The reference heights of a motion from a flat start at 0: distances to
  // each stamp position, or across the path between two centres of a level
  // step along X or Y.
  std::vector<float> reference_motion(const Motion& m) const {
    const CurrentTool& t = current_tool;
    const int32_t nx = work_grid.nx, ny = work_grid.ny;
    std::vector<float> h(static_cast<std::size_t>(points()), 0.0f);
    Step prev = m.from;
    for (int k = 0; k <= m.steps; ++k) {
      const double f = static_cast<double>(k) / m.steps;
      const Step cur{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                     m.from.z + (m.to.z - m.from.z) * f};
      const double T = 0.0 + cur.z - t.shift;
      const double sdx = k == 0 ? 0 : cur.x - prev.x, sdy = k == 0 ? 0 : cur.y - prev.y;
      const bool level = k > 0 && cur.z == prev.z;
      const bool along_x = level && sdy == 0 && sdx != 0, along_y = level && sdx == 0 && sdy != 0;
      for (int32_t j = 0; j < ny; ++j) {
        for (int32_t i = 0; i < nx; ++i) {
          const double dx = cur.x - work_grid.coordinate_table[static_cast<std::size_t>(i)];
          const double dy = cur.y - work_grid.coordinate_table[static_cast<std::size_t>(j)];
          double r_sq = dx * dx + dy * dy;
          // Columns (rows) from the previous centre up to the current one.
          const auto between = [&](double p, double d, int32_t n) {
            if (d > 0) return n >= std::ceil((p - d) / kPitch) && n <= std::floor(p / kPitch);
            return n >= std::floor(p / kPitch) + 1 && n <= std::floor((p - d) / kPitch);
          };
          if (along_x && between(cur.x, sdx, i)) r_sq = dy * dy;
          if (along_y && between(cur.y, sdy, j)) r_sq = dx * dx;
          const double z = reference_profile(t, T, r_sq);
          if (std::isnan(z)) continue;
          float& cell = h[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i)];
          const float zf = static_cast<float>(z);
          if (zf < cell) cell = zf;
        }
      }
      prev = cur;
    }
    return h;
  }
};

int first_mismatch(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(float)) != 0) return static_cast<int>(k);
  return -1;
}

TEST_F(Stamp, matches_the_reference_bitwise_for_every_tool_motion_and_stripe_count) {
  controller_settings.check_radius_offset_penki = 1;
  for (int tool : kTools) {
    tool_table.limit[static_cast<std::size_t>(tool)].kind = kLimit;  // the stamp sums volumes
    select(tool);
    for (const Motion& m : kMotions) {
      const std::vector<float> expected = reference_motion(m);
      std::vector<float> first_heights;
      std::vector<uint8_t> first_attributes;
      double first_volume = 0;
      for (int stripes : {0, 1, 2, 4, 16}) {
        SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << m.name << ", " << stripes << " stripes");
        free_thread_tables();
        make_grid(kNx, kNy, kPitch);
        use_stripes(stripes);
        set_stamp_grid_context();
        const double volume = run_motion(m, 3);
        stop_cut_threads();
        const std::vector<float> got = heights();
        const int bad = first_mismatch(got, expected);
        ASSERT_EQ(bad, -1) << "point " << bad << " (" << bad % kNx << ", " << bad / kNx << "): " << got[bad]
                           << " expected " << expected[bad];
        if (stripes == 0) {
          first_heights = got;
          first_attributes = attributes();
          first_volume = volume;
          EXPECT_GT(volume, 0);
          EXPECT_EQ(work_grid.work_state, kWorkCut);
        } else {
          EXPECT_EQ(attributes(), first_attributes);
          EXPECT_EQ(std::memcmp(&volume, &first_volume, sizeof volume), 0) << volume << " vs " << first_volume;
        }
      }
    }
  }
}

// The pool's footprint threshold decides only which threads run the rows:
// every motion stamped with the pool forced on (every footprint, stripes of
// any work) leaves the bits of the same motion stamped on the calling thread.
TEST_F(Stamp, the_pool_threshold_changes_no_result) {
  controller_settings.check_radius_offset_penki = 1;
  struct Run {
    std::vector<float> heights;
    std::vector<uint8_t> attributes;
    std::vector<int32_t> tags;
    double volume;
    bool pooled;  // some stamp of the motion used the pool
  };
  for (int tool : kTools) {
    tool_table.limit[static_cast<std::size_t>(tool)].kind = kLimit;
    select(tool);
    for (const Motion& m : kMotions) {
      SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << m.name);
      Run runs[2];
      for (int forced : {0, 1}) {
        free_thread_tables();
        make_grid(kNx, kNy, kPitch);
        ASSERT_EQ(alloc_thread_tables(4, 0), 1);
        cut_thread_tables.min_pool_footprint = forced ? 0 : INT64_MAX;
        cut_thread_tables.min_work_per_stripe = forced ? 1 : kMinWorkPerStripe;
        ASSERT_EQ(start_cut_threads(), 1);
        set_stamp_grid_context();
        const double volume = run_motion(m, 3);
        stop_cut_threads();
        runs[forced] = Run{heights(), attributes(), {work_grid.line_tags.begin(), work_grid.line_tags.end()}, volume,
                           cut_thread_tables.stripes[0].job.run != nullptr};
      }
      EXPECT_FALSE(runs[0].pooled);
      EXPECT_TRUE(runs[1].pooled);
      EXPECT_EQ(first_mismatch(runs[1].heights, runs[0].heights), -1);
      EXPECT_EQ(runs[1].attributes, runs[0].attributes);
      EXPECT_EQ(runs[1].tags, runs[0].tags);
      EXPECT_EQ(std::memcmp(&runs[1].volume, &runs[0].volume, sizeof(double)), 0)
          << runs[1].volume << " vs " << runs[0].volume;
    }
  }
}

// Whatever pitch a grid or diameter a tool has, the split of the rows by
// their work must not overflow: a chord of more columns than int64 holds is
// the whole row. Every point lies under the flat tool and ends at its tip.
TEST_F(Stamp, a_footprint_wider_than_int64_columns_splits_on_the_pool_without_overflow) {
  struct Case {
    const char* name;
    double pitch;
    float diameter;
  } cases[] = {
      {"pitch 1e-18, D 10", 1e-18, 10.0f},
      {"pitch 0.2, D 1e30", 0.2, 1e30f},
  };
  for (const Case& c : cases) {
    for (int stripes : {2, 7}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << stripes << " stripes");
      free_thread_tables();
      make_grid(40, 30, c.pitch, 1.0f);
      work_grid.top_z = 1.0;
      tool_table.cutter[1].diameter = c.diameter;
      select(1);
      ASSERT_EQ(alloc_thread_tables(stripes, 0), 1);
      cut_thread_tables.min_rows_per_stripe = 0;
      cut_thread_tables.min_pool_footprint = 0;
      cut_thread_tables.min_work_per_stripe = 1;
      ASSERT_EQ(start_cut_threads(), 1);
      set_stamp_grid_context();
      const double x = 20 * c.pitch, y = 15 * c.pitch;
      stamp_step({x, y, -0.5}, {x, y, -0.5}, 1);
      const bool pooled = cut_thread_tables.stripes[0].job.run != nullptr;
      stop_cut_threads();
      EXPECT_TRUE(pooled);
      for (float h : heights()) ASSERT_EQ(h, -0.5f);
    }
  }
}

TEST_F(Stamp, a_repeated_pass_cuts_nothing_and_changes_no_tag_or_colour) {
  for (int tool : {1, 2, 5}) {
    select(tool);
    for (const Motion& m : kMotions) {
      SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << m.name);
      make_grid(kNx, kNy, kPitch);
      set_stamp_grid_context();
      run_motion(m);
      const std::vector<float> h = heights();
      const std::vector<uint8_t> a = attributes();
      const std::vector<int32_t> tags(work_grid.line_tags.begin(), work_grid.line_tags.begin() + points());
      current_tool.pen_code = kPenCodes[3];  // a changed colour would show
      Step prev = m.from;
      for (int k = 0; k <= m.steps; ++k) {
        const double f = static_cast<double>(k) / m.steps;
        const Step cur{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                       m.from.z + (m.to.z - m.from.z) * f};
        stamp_inputs.line_tag = 9999;
        stamp_step(k == 0 ? cur : prev, cur, k + 1);
        EXPECT_EQ(stamp_result.cut, 0) << "step " << k;
        EXPECT_EQ(stamp_result.stamp_class, -1);
        prev = cur;
      }
      EXPECT_EQ(heights(), h);
      EXPECT_EQ(attributes(), a);
      EXPECT_EQ(std::vector<int32_t>(work_grid.line_tags.begin(), work_grid.line_tags.begin() + points()), tags);
      select(tool);
    }
  }
}

TEST_F(Stamp, cut_classes_and_the_stamp_class_rule) {
  // A flat D10 at the grid centre; the path comes along +X or -X (or not at
  // all); material stands in the rows below the tip, above it, or both.
  enum Region { kBelow, kAbove, kBoth };
  struct Case {
    double path_dx;
    Region region;
    int stamp_class;
    uint8_t bits_below, bits_above;  // direction bits of cut points
  } cases[] = {
      {+1, kBoth, kCutMixed, kPointCutDown, kPointCutUp},
      {-1, kBoth, kCutMixed, kPointCutUp, kPointCutDown},  // up-cut first, then down-cut: "A"
      {+1, kBelow, kCutDown, kPointCutDown, 0},
      {+1, kAbove, kCutUp, 0, kPointCutUp},
      {0, kBoth, kCutVertical, kPointCutVertical, kPointCutVertical},  // a plunge
  };
  select(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << c.path_dx << " region " << c.region);
    make_grid(kNx, kNy, kPitch, -5.0f);
    const double cx = 7.0, cy = 6.0;  // grid point (35, 30)
    for (int32_t j = 0; j < kNy; ++j) {
      const double y = work_grid.coordinate_table[static_cast<std::size_t>(j)];
      const bool below = y < cy - 0.5, above = y > cy + 0.5;
      if ((below && c.region != kAbove) || (above && c.region != kBelow))
        for (int32_t i = 0; i < kNx; ++i) work_grid.current_heights[static_cast<std::size_t>(j * kNx + i)] = 0;
    }
    set_stamp_grid_context();
    stamp_step({cx - c.path_dx, cy, -1}, {cx, cy, -1}, 1);
    EXPECT_EQ(stamp_result.cut, 1);
    EXPECT_EQ(stamp_result.stamp_class, c.stamp_class);
    EXPECT_EQ(work_grid.current_attributes[25 * kNx + 35] & kPointCutMask, c.bits_below);
    EXPECT_EQ(work_grid.current_attributes[35 * kNx + 35] & kPointCutMask, c.bits_above);
  }
}

TEST_F(Stamp, volume_of_an_interior_point_and_of_a_corner) {
  select(17);  // D 0.002: one point under the tip
  tool_table.limit[17].kind = kLimit;
  struct Case {
    int32_t i, j;
    double volume;
  } cases[] = {{20, 15, 0.005}, {0, 0, 0.005 / 4}, {kNx - 1, 7, 0.005 / 2}, {kNx - 1, kNy - 1, 0.005 / 4}};
  for (const Case& c : cases) {
    make_grid(kNx, kNy, 0.1);
    set_stamp_grid_context();
    const Step at{c.i * 0.1, c.j * 0.1, -0.5};
    stamp_step(at, at, 1);
    EXPECT_EQ(stamp_result.cut, 1);
    EXPECT_NEAR(stamp_result.removed_volume, c.volume, 1e-15) << c.i << ", " << c.j;
    EXPECT_EQ(work_grid.current_heights[static_cast<std::size_t>(c.j * kNx + c.i)], -0.5f);
  }
}

TEST_F(Stamp, a_tip_above_the_top_cuts_nothing) {
  select(2);
  set_stamp_grid_context();
  stamp_step({5, 5, 0.01}, {5, 5, 0.01}, 1);
  EXPECT_EQ(stamp_result.cut, 0);
  EXPECT_EQ(stamp_result.stamp_class, -1);
  EXPECT_EQ(contact_record.nearest_radius, 100000.0);
  EXPECT_EQ(contact_record.farthest_radius, 0.0);
  EXPECT_EQ(work_grid.work_state, kWorkDefined);
}

TEST_F(Stamp, holder_below_the_top_by_arbor_check) {
  // Tool 9: FLAT 10 at overhang 40 under a holder of radius 15 (steps
  // 30 x 20, 50 x 30). The tip at -45 puts the holder's face at -5.
  struct Case {
    int arbor_check;
    bool holder_cuts;
    int holder_contact;
  } cases[] = {{0, false, 0}, {1, false, 0}, {2, true, 0}, {3, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arbor_check);
    ini_settings.checks.arbor_check = c.arbor_check;
    select(9);
    make_grid(kNx, kNy, kPitch);
    set_stamp_grid_context();
    stamp_step({7, 6, -45}, {7, 6, -45}, 1);
    const float at_7mm = work_grid.current_heights[30 * kNx + 35 + 35];  // 7 mm from the axis: the holder
    const float at_2mm = work_grid.current_heights[30 * kNx + 35 + 10];   // under the cutting part
    EXPECT_EQ(at_2mm, -45.0f);
    EXPECT_EQ(at_7mm, c.holder_cuts ? -5.0f : 0.0f);
    EXPECT_EQ(stamp_result.holder_contact, c.holder_contact);
    if (c.arbor_check == 1) {
      EXPECT_EQ(required_tool_lengths.protrusion, 45.0);
    }
    reset_required_tool_lengths();
  }
}

int projections = 0;
void count_projection(double x, double y, double, int16_t* sx, int16_t* sy) {
  ++projections;
  *sx = static_cast<int16_t>(x * 10);
  *sy = static_cast<int16_t>(y * 10);
}

TEST_F(Stamp, batch_mode_changes_heights_and_projects_nothing) {
  stamp_view_hooks.project_point = count_projection;
  select(2);
  for (int batch : {1, 0}) {
    make_grid(kNx, kNy, kPitch);
    set_stamp_grid_context();
    projections = 0;
    stamp_inputs.batch = batch;
    stamp_step({5, 5, -1}, {5, 5, -1}, 1);
    EXPECT_EQ(stamp_result.cut, 1);
    EXPECT_EQ(work_grid.current_heights[25 * kNx + 25], -1.0f);
    if (batch) {
      EXPECT_EQ(projections, 0);
      EXPECT_EQ(stamp_screen_box, DirtyRectangle{});
    } else {
      EXPECT_GT(projections, 0);
      // The ball at z -1 cuts out to r 3, x 8 mm at 10 pixels a mm.
      EXPECT_EQ(dirty_rectangle_empty(stamp_screen_box), 0);
      EXPECT_GE(stamp_screen_box.max_x, 70);
      EXPECT_LE(stamp_screen_box.max_x, 80);
    }
  }
}

TEST_F(Stamp, a_level_step_after_another_tool_is_stamped_whole) {
  // Tool 2 stamps at x 5; tool 1 then steps +X to 5.4 as a level step: the
  // half behind (from x 5 back to 0) was never cut by tool 1.
  select(2);
  set_stamp_grid_context();
  stamp_step({5, 6, -1}, {5, 6, -1}, 1);
  select(1);
  stamp_step({5, 6, -1}, {5.4, 6, -1}, 2);
  EXPECT_EQ(work_grid.current_heights[30 * kNx + 10], -1.0f) << "x 2 mm, 3.4 mm behind the tip";
  EXPECT_EQ(work_grid.current_heights[34 * kNx + 25], -1.0f) << "x 5, y 6.8: under the flat, off the ball's path";
}

TEST_F(Stamp, radius_mill_plunge_leaves_an_island_that_a_level_step_removes) {
  // A bull D10 (ring radius 3, corner 2) made a radius mill with a recessed
  // centre of radius 1 standing 1.5 above the tip.
  select(3);
  current_tool.cutter.kind = kCutterRadiusMill;
  current_tool.cutter.f_height = 1.5f;
  current_tool.mill_offset_sq = 1.0;
  set_stamp_grid_context();
  stamp_step({7, 6, 0.5}, {7, 6, 0.5}, 1);
  for (int k = 1; k <= 5; ++k) stamp_step({7, 6, 0.5 - 0.5 * (k - 1)}, {7, 6, 0.5 - 0.5 * k}, k + 1);
  const auto h = [](double x, double y) {
    return work_grid.current_heights[static_cast<std::size_t>(std::lround(y / kPitch) * kNx + std::lround(x / kPitch))];
  };
  EXPECT_NEAR(h(7, 6), -0.5f, 1e-5);   // the island: tip -2 + 1.5
  EXPECT_NEAR(h(10, 6), -2.0f, 1e-5);  // the ring's deepest circle
  EXPECT_EQ(h(7, 12), 0.0f);           // beyond the tool
  stamp_step({7, 6, -2}, {9, 6, -2}, 7);
  // The old island, now 2 mm and 2.6 mm from the axis, inside the ring.
  EXPECT_NEAR(h(7, 6), -2.0 + 2.0 - std::sqrt(4.0 - 1.0), 1e-5);
  EXPECT_NEAR(h(6.4, 6), -2.0 + 2.0 - std::sqrt(4.0 - 0.4 * 0.4), 1e-5);
}

TEST_F(Stamp, kegaki_scribes_from_the_saved_heights_only) {
  CutterRecord& k = tool_table.cutter[17];
  k.kind = kCutterKegaki;
  k.diameter = 0.5f;
  k.effective_length = 0.2f;
  tool_table.pen[17] = 2;
  select(17);
  // With undo arrays: the saved pair is the reference; a repeated pass does
  // not deepen the groove, and a point without data stays so.
  std::fill(work_grid.undo_heights.begin(), work_grid.undo_heights.end(), 0.0f);
  work_grid.current_heights[30 * kNx + 31] = kNoData;
  set_stamp_grid_context();
  for (int pass = 0; pass < 2; ++pass) {
    stamp_step({5, 6, -1}, {6, 6, -1}, 1);
    EXPECT_EQ(work_grid.current_heights[30 * kNx + 30], -0.2f) << "x 6: scribed 0.2 below the saved top";
    EXPECT_EQ(work_grid.current_heights[30 * kNx + 31], kNoData);
    EXPECT_EQ(work_grid.current_heights[30 * kNx + 32], 0.0f);
  }
  // Without undo arrays there is nothing to measure from.
  work_grid.keep_undo = false;
  reset_work_grid();
  work_grid.keep_undo = false;
  make_grid(kNx, kNy, kPitch);
  set_stamp_grid_context();
  stamp_inputs.motion_type = kMotionLine;
  stamp_inputs.feed = 100;
  EXPECT_EQ(stamp_kegaki_tool(1, 1), kKegakiNoReference);
  EXPECT_EQ(heights(), std::vector<float>(static_cast<std::size_t>(points()), 0.0f));
}

// The grid context follows the grid: a stamp never writes arrays that were
// freed, nor uses the counts of a grid that was reallocated since.
TEST_F(Stamp, a_stamp_after_the_grid_was_freed_touches_nothing_and_says_so) {
  select(2);
  set_stamp_grid_context();
  stamp_step({5, 5, -1}, {5, 5, -1}, 1);
  ASSERT_EQ(stamp_result.cut, 1);
  free_work_grid();
  stamp_inputs.batch = 0;
  stamp_view_hooks.project_point = count_projection;
  projections = 0;
  stamp_inputs.previous_point = {6, 5, -1};
  stamp_inputs.control_point = {6, 5, -1};
  stamp_inputs.step_x = 6;
  stamp_inputs.step_y = 5;
  EXPECT_EQ(stamp_tool(1, 1, 0, 0, 0), kStampNoGrid);
  EXPECT_EQ(stamp_result.cut, 0);
  EXPECT_EQ(stamp_result.stamp_class, -1);
  EXPECT_EQ(work_grid.work_state, kWorkNone);
  EXPECT_EQ(projections, 0);
  EXPECT_EQ(stamp_screen_box, DirtyRectangle{});
  EXPECT_STREQ(stamp_status_name(kStampNoGrid), "no grid");
}

TEST_F(Stamp, a_stamp_after_a_reallocation_cuts_the_new_grid) {
  struct Case {
    const char* name;
    int32_t nx, ny;
  } cases[] = {
      {"larger: new arrays", 101, 83},
      {"smaller: the arrays stay, the row stride changes", 60, 47},
      {"the same counts again", kNx, kNy},
  };
  select(3);
  tool_table.limit[3].kind = kLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_work_grid();
    make_grid(kNx, kNy, kPitch);
    set_stamp_grid_context();
    stamp_step({5, 5, -1}, {5, 5, -1}, 1);
    make_grid(c.nx, c.ny, kPitch);
    const Motion& m = kMotions[0];
    const std::vector<float> expected = reference_motion(m);
    run_motion(m);
    const std::vector<float> got = heights();
    const int bad = first_mismatch(got, expected);
    ASSERT_EQ(bad, -1) << "point " << bad << ": " << got[bad] << " expected " << expected[bad];
  }
}

TEST_F(Stamp, a_stamp_after_an_undo_cuts_the_pair_in_use) {
  select(2);
  set_stamp_grid_context();
  std::fill(work_grid.undo_heights.begin(), work_grid.undo_heights.end(), 0.0f);
  ASSERT_EQ(exchange_current_pair(), 1);
  stamp_step({5, 5, -1}, {5, 5, -1}, 1);
  EXPECT_EQ(stamp_result.cut, 1);
  EXPECT_EQ(work_grid.undo_heights[25 * kNx + 25], -1.0f) << "the pair in use";
  EXPECT_EQ(work_grid.heights[25 * kNx + 25], 0.0f) << "the saved pair";
}

TEST_F(Stamp, a_failed_stripe_makes_the_stamp_report_failure) {
  struct Case {
    const char* name;
    int stripes;  // 0: no pool
    int tool;
    int failing;  // the stripe that fails; -1 none
    int status;
  } cases[] = {
      {"no pool", 0, 1, 0, kStampStripeFailed},
      {"one stripe", 1, 1, 0, kStampStripeFailed},
      {"four stripes, a worker's", 4, 1, 1, kStampStripeFailed},
      {"four stripes, the caller's", 4, 1, 3, kStampStripeFailed},
      {"four stripes, none fails", 4, 1, -1, kStampDone},
      {"radius mill on the calling thread", 4, 103, 0, kStampStripeFailed},
      {"radius mill, none fails", 0, 103, -1, kStampDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tool == 103) {
      select(3);
      current_tool.cutter.kind = kCutterRadiusMill;
      current_tool.cutter.f_height = 1.5f;
      current_tool.mill_offset_sq = 1.0;
    } else {
      select(c.tool);
    }
    free_thread_tables();
    make_grid(kNx, kNy, kPitch);
    use_stripes(c.stripes);
    set_stamp_grid_context();
    stamp_faults.fail_stripe = c.failing;
    stamp_inputs.previous_point = {7, 6, -1};
    stamp_inputs.control_point = {7, 6, -1};
    stamp_inputs.step_x = 7;
    stamp_inputs.step_y = 6;
    stamp_inputs.motion_type = kMotionLine;
    const int status = stamp_tool(1, 1, 0, 0, 0);
    stamp_faults.fail_stripe = -1;
    EXPECT_EQ(status, c.status) << stamp_status_name(status);
    // The stripes that ran cut: the failure is reported, not hidden.
    if (c.stripes == 4 && c.failing >= 0 && c.tool != 103) {
      EXPECT_EQ(stamp_result.cut, 1);
    }
    stop_cut_threads();
  }
}

void renew_nothing(const ArborRecord&) {}

TEST(reset_cutting_state, returns_every_record_to_its_start_state) {
  reset_cutting_state();
  work_grid.nx = work_grid.ny = 10;
  work_grid.pitch = work_grid.pitch_sq = 1;
  ASSERT_EQ(alloc_work_grid(1), 1);
  work_grid.keep_undo = false;
  ASSERT_EQ(alloc_thread_tables(4, 2), 1);
  ASSERT_EQ(start_cut_threads(), 1);
  ASSERT_EQ(set_stamp_grid_context(), 1);
  current_tool.number = 5;
  current_tool.profile_class = kProfileSharpFlat;
  work_grid.alloc_failure = kWorkAllocTooLarge;
  cutting_run_flags.fast_run = 1;
  tool_select_hooks.renew_tool_display = renew_nothing;
  stamp_view_hooks.project_point = count_projection;
  stamp_result.cut = 1;
  contact_record.nearest_radius = 1;
  required_tool_lengths.neck_length = 3;
  grow_dirty_rectangle(stamp_screen_box, 4, 5);
  stamp_inputs.line_tag = 7;
  stamp_faults.fail_stripe = 2;
  // The checks' reasons with a report open, the pool's tuning and counts,
  // the row walk and the stamp's and sweep's scratch space.
  interference_reasons.reasons[kReasonArbor] = 1;
  interference_reasons.pause_state = kPausePending;
  interference_reasons.report = std::tmpfile();  // the reset closes it, else a leak
  ASSERT_NE(interference_reasons.report, nullptr);
  interference_reasons.interference2 = 1;
  interference_reasons.last_line.line_read = 4;
  interference_reasons.radius_alarm_pending = 1;
  cut_thread_tables.min_rows_per_stripe = 0;
  cut_thread_tables.min_work_per_stripe = 0;
  cut_thread_tables.min_pool_footprint = 0;
  cut_thread_tables.min_pool_sweep_work = 0;
  cut_thread_tables.split_stamps = 3;
  cut_thread_tables.taken_by_caller = 2;
  const StampRowKernel start_kernel = default_stamp_row_kernel();
  stamp_row_kernel = start_kernel == kStampKernelPlain ? kStampKernelTight : kStampKernelPlain;
  stamp_buffers.row_volume.assign(4, 1.0);
  sweep_buffers.slots.resize(2);
  sweep_job.nx = 9;

  reset_cutting_state();
  EXPECT_EQ(work_grid.allocated_nx, 0);
  EXPECT_TRUE(work_grid.current_heights.empty());
  EXPECT_TRUE(work_grid.keep_undo);
  EXPECT_EQ(cut_thread_tables.running, 0);
  EXPECT_EQ(cut_thread_tables.stripe_count, 0);
  EXPECT_EQ(cut_thread_tables.live_workers.load(), 0);
  EXPECT_EQ(stamp_job.grid_valid, 0);
  EXPECT_EQ(stamp_job.heights, nullptr);
  EXPECT_EQ(current_tool.number, 0);
  EXPECT_EQ(current_tool.profile_class, kProfileGeneral);
  EXPECT_EQ(work_grid.alloc_failure, kWorkAllocOk);
  EXPECT_EQ(cutting_run_flags.fast_run, 0);
  EXPECT_EQ(tool_select_hooks.renew_tool_display, ToolSelectHooks{}.renew_tool_display);
  EXPECT_EQ(stamp_view_hooks.project_point, StampViewHooks{}.project_point);
  EXPECT_EQ(stamp_result.cut, 0);
  EXPECT_EQ(contact_record.nearest_radius, kNoNearestContact);
  EXPECT_EQ(required_tool_lengths.neck_length, 0);
  EXPECT_EQ(stamp_screen_box, DirtyRectangle{});
  EXPECT_EQ(stamp_inputs.line_tag, 0);
  EXPECT_EQ(stamp_faults.fail_stripe, -1);
  EXPECT_EQ(interference_reasons.reasons, PauseReasonSet{});
  EXPECT_EQ(interference_reasons.pause_state, kPauseNone);
  EXPECT_EQ(interference_reasons.report, nullptr);
  EXPECT_EQ(interference_reasons.interference2, 0);
  EXPECT_EQ(interference_reasons.last_line, ReportedLine{});
  EXPECT_EQ(interference_reasons.radius_alarm_pending, 0);
  EXPECT_EQ(cut_thread_tables.min_rows_per_stripe, kMinRowsPerStripe);
  EXPECT_EQ(cut_thread_tables.min_work_per_stripe, kMinWorkPerStripe);
  EXPECT_EQ(cut_thread_tables.min_pool_footprint, kMinPoolFootprint);
  EXPECT_EQ(cut_thread_tables.min_pool_sweep_work, kMinPoolSweepWork);
  EXPECT_EQ(cut_thread_tables.split_stamps, 0);
  EXPECT_EQ(cut_thread_tables.taken_by_caller, 0);
  EXPECT_EQ(stamp_row_kernel, start_kernel);
  EXPECT_TRUE(stamp_buffers.row_volume.empty());
  EXPECT_TRUE(sweep_buffers.slots.empty());
  EXPECT_EQ(sweep_job.nx, 0);
  // And a stamp finds no grid.
  EXPECT_EQ(stamp_tool(1, 1, 0, 0, 0), kStampNoGrid);
}

TEST(compute_footprint_range, level_steps_start_at_the_previous_centre) {
  struct Case {
    double x, y, reach;
    int direction;
    double dx, dy;
    int result;
    FootprintRange range;
  } cases[] = {
      {5, 5, 1, 0, 0, 0, 1, {32, 48, 32, 48}},
      {5, 5, 1, 1, 0.5, 0, 1, {36, 48, 32, 48}},
      {5, 5, 1, -1, -0.5, 0, 1, {32, 44, 32, 48}},
      {5, 5, 1, 2, 0, 0.5, 1, {32, 48, 36, 48}},
      {-0.5, 5, 1, 0, 0, 0, 1, {0, 4, 32, 48}},
      {-1.5, 5, 1, 0, 0, 0, 0, {}},
      {13, 5, 0.49, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    FootprintRange r;
    EXPECT_EQ(compute_footprint_range(c.x, c.y, c.reach, 0.125, 101, 101, c.direction, c.dx, c.dy, r), c.result);
    if (c.result) {
      EXPECT_EQ(r.first_column, c.range.first_column);
      EXPECT_EQ(r.last_column, c.range.last_column);
      EXPECT_EQ(r.first_row, c.range.first_row);
      EXPECT_EQ(r.last_row, c.range.last_row);
    }
  }
}

// The stamped region starts empty at every step of real cutting and at the
// first step of a motion in skip cutting; otherwise it keeps gathering.
TEST(start_stamp_screen_box, empties_the_region_where_a_new_one_begins) {
  struct Case {
    int run_mode, step_index;
    bool emptied;
  };
  const Case cases[] = {{1, 1, true}, {1, 5, true}, {2, 1, true}, {2, 2, false}, {3, 1, false}, {3, 0, false}};
  for (const Case& c : cases) {
    reset_cutting_state();
    grow_dirty_rectangle(stamp_screen_box, 4, 5);
    const DirtyRectangle grown = stamp_screen_box;
    start_stamp_screen_box(c.run_mode, c.step_index);
    EXPECT_EQ(stamp_screen_box, c.emptied ? DirtyRectangle{} : grown) << c.run_mode << " " << c.step_index;
  }
  reset_cutting_state();
}

// The step's position is relative to the work origin; the program point
// and the previous point stay as given.
TEST(set_stamp_step, places_the_step_relative_to_the_work_origin) {
  reset_cutting_state();
  work_grid.origin_x = -20;
  work_grid.origin_y = 7.5;
  set_stamp_step(Vec3{1, 2, 3}, Vec3{4, 5, 6});
  EXPECT_EQ(stamp_inputs.previous_point, (Vec3{1, 2, 3}));
  EXPECT_EQ(stamp_inputs.control_point, (Vec3{4, 5, 6}));
  EXPECT_DOUBLE_EQ(stamp_inputs.step_x, 24.0);
  EXPECT_DOUBLE_EQ(stamp_inputs.step_y, -2.5);
  reset_cutting_state();
}

}  // namespace
