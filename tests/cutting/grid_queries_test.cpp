// The height-field queries: the drop query against a brute force over every
// grid point with the hand-worked tool profiles, the material search in a
// rectangle, and the highest reach along a segment.
#include "cutting/grid_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "cutting/work_grid.h"
#include "profile_test_tools.h"

namespace {

using profile_tools::oracle;

// The grid of most tests: 41 x 31 points at 0.5 mm (20 x 15 mm), its point
// (0, 0) at X 100, Y -50; the program origin at (90, -60, 5), so program XY
// (10, 10) is grid point (0, 0).
constexpr int kNx = 41;
constexpr int kNy = 31;
constexpr double kPitch = 0.5;
constexpr float kTopZ = 20.0f;
const Vec3 kProgramOrigin{90, -60, 5};

// Machine attachments of two square boxes above the holder of tool 15
// (its top 8 mm above the tip).
enum Boxes {
  kNoBoxes = 0,
  kWidening = 1,   // 18 mm wide, 1 mm high, then 24 mm wide, 3 mm high
  kNarrowing = 2,  // 24 mm wide, 1 mm high, then 18 mm wide, 3 mm high
};
void define_attachment(int boxes = kWidening) {
  machine_settings.attachment_count = 1;
  machine_settings.initial_attachment = 1;
  AttachmentRecord& a = machine_settings.attachments[1];
  a.defined = 1;
  a.steps = 2;
  a.width = boxes == kNarrowing ? std::array<float, kMaxAttachmentSteps>{24, 18}
                                : std::array<float, kMaxAttachmentSteps>{18, 24};
  a.height = {1, 3};
}
// The height above the tip of the first box of `boxes` that covers offsets
// whose larger magnitude is m; false when none does.
bool box_height(int boxes, double m, double& above_tip) {
  if (boxes == kWidening && m <= 12) {
    above_tip = m <= 9 ? 8 : 9;
    return true;
  }
  if (boxes == kNarrowing && m <= 12) {
    above_tip = 8;  // the lower, wider box covers all the upper one does
    return true;
  }
  return false;
}

class GridQueries : public profile_tools::ToolTableFixture {
 protected:
  void make_grid(int nx, int ny, double pitch, float fill) {
    work_grid.nx = nx;
    work_grid.ny = ny;
    work_grid.pitch = pitch;
    work_grid.pitch_sq = pitch * pitch;
    ASSERT_EQ(alloc_work_grid(1), 1);
    work_grid.allocated = true;
    work_grid.work_state = kWorkDefined;
    work_grid.origin_x = 100;
    work_grid.origin_y = -50;
    work_grid.top_z = kTopZ;
    std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), fill);
  }
  void make_rough_grid(unsigned seed) {
    make_grid(kNx, kNy, kPitch, 0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> height(10.0f, kTopZ);
    for (int64_t k = 0; k < int64_t{kNx} * kNy; ++k) work_grid.current_heights[static_cast<std::size_t>(k)] = height(random);
    // A few spikes tall enough to meet the shanks, holders and attachment
    // boxes of the test tools, not only their cutting parts.
    std::uniform_int_distribution<int> column(0, kNx - 1), row(0, kNy - 1);
    std::uniform_real_distribution<float> spike(kTopZ, kTopZ + 14);
    for (int k = 0; k < 40; ++k) this->height(column(random), row(random)) = spike(random);
  }
  static float& height(int i, int j) {
    return work_grid.current_heights[static_cast<std::size_t>(j) * static_cast<std::size_t>(work_grid.nx) +
                                     static_cast<std::size_t>(i)];
  }
  QueryContext context(int run_mode = 1) const { return QueryContext{kProgramOrigin, run_mode}; }
};

// The drop query by brute force: for every grid point the tip z at which
// the hand-worked profile touches it, the highest of them, never below the
// start. `boxes` (Boxes) adds that attachment of define_attachment above
// the holder of tool 15.
double reference_drop(int tool, double x, double y, double start_z, double clearance, int boxes) {
  const CurrentTool& t = current_tool;
  const bool cutting_only = ini_settings.checks.arbor_check == 0;
  double best = static_cast<float>(start_z);
  for (int j = 0; j < work_grid.ny; ++j) {
    for (int i = 0; i < work_grid.nx; ++i) {
      const double dx = x - i * work_grid.pitch, dy = y - j * work_grid.pitch;
      const double r = std::max(std::hypot(dx, dy) - clearance, 0.0);
      double above_tip;
      if (r <= t.cutting_radius || (!cutting_only && r <= t.outer_radius)) {
        above_tip = oracle(tool, r);
      } else if (!cutting_only && box_height(boxes, std::max(std::fabs(dx), std::fabs(dy)), above_tip)) {
      } else {
        continue;
      }
      const float h = work_grid.current_heights[static_cast<std::size_t>(j * work_grid.nx + i)];
      best = std::max(best, h - above_tip);
    }
  }
  return best;
}

}  // namespace

TEST_F(GridQueries, drop_matches_a_brute_force_over_every_point) {
  struct Case {
    int tool;
    int arbor_check;   // 0 NO: the cutting part alone
    double clearance;  // TOOL CLEARANCE, mm
    int attachment;    // Boxes
  } cases[] = {
      {1, 0, 0, kNoBoxes},  {2, 0, 0.4, kNoBoxes}, {3, 3, 0, kNoBoxes},  {4, 3, 0, kNoBoxes},
      {6, 0, 0, kNoBoxes},  {8, 3, 0.25, kNoBoxes}, {15, 3, 0, kNoBoxes}, {15, 1, 0, kNoBoxes},
      {16, 3, 0, kNoBoxes}, {16, 0, 0.3, kNoBoxes}, {15, 3, 0, kWidening}, {15, 3, 0, kNarrowing},
  };
  // Inside, at the corners and edges, outside with the footprint overlapping
  // the grid (left, right, below, above), and just left of column 0.
  const double positions[][2] = {{10.23, 7.31}, {0.13, 0.27}, {-3.07, 7.41}, {22.61, 16.09}, {10.03, -4.21},
                                 {19.97, 14.93}, {-0.71, 3.33}, {5.52, 15.71}, {-30, -30}};
  make_rough_grid(20240607);
  for (const Case& c : cases) {
    ini_settings.checks.arbor_check = c.arbor_check;
    ini_settings.tool_clearance_mode = c.clearance > 0 ? kClearanceValue : kClearanceNo;
    ini_settings.tool_clearance = c.clearance;
    ini_settings.length_type = 3;  // no widening: the shank as the profile gives it
    reset_machine_settings();
    if (c.attachment != kNoBoxes) define_attachment(c.attachment);
    select(c.tool);
    ASSERT_EQ(current_tool.attachment_active, c.attachment != kNoBoxes ? 1 : 0);
    for (const auto& p : positions) {
      for (double start : {-1000.0, 17.5}) {
        const double expected = reference_drop(c.tool, p[0], p[1], start, c.clearance, c.attachment);
        EXPECT_NEAR(drop_tool_height_at_point(p[0], p[1], start), expected, 5e-5)
            << "tool " << c.tool << " check " << c.arbor_check << " at " << p[0] << ", " << p[1] << " from " << start;
      }
    }
  }
}

TEST_F(GridQueries, drop_walks_each_half_row_away_from_the_axis) {
  // Ball D10 on the row of its axis: the point 0.5 mm out needs the tip at
  // 10.05 - (5 - sqrt(24.75)), the lower point 1 mm out only 10.1 - (5 -
  // sqrt(24)). Skipping points below the running surface is sound only when
  // the nearer point is seen first.
  make_grid(kNx, kNy, kPitch, 0);
  select(2);
  height(21, 10) = 10.05f;
  height(22, 10) = 10.1f;
  const double expected = 10.05f - (5 - std::sqrt(24.75));
  EXPECT_NEAR(drop_tool_height_at_point(10.0, 5.0, -1000), expected, 1e-5);
  height(19, 10) = 10.05f;  // the same on the left half
  height(18, 10) = 10.1f;
  height(21, 10) = height(22, 10) = 0;
  EXPECT_NEAR(drop_tool_height_at_point(10.0, 5.0, -1000), expected, 1e-5);
}

TEST_F(GridQueries, drop_on_flat_stock_rests_the_flat_tip_on_the_top) {
  make_grid(kNx, kNy, kPitch, kTopZ);
  for (int tool : {1, 15}) {
    ini_settings.checks.arbor_check = 3;
    select(tool);
    EXPECT_EQ(drop_tool_height_at_point(10.3, 7.1, -1000), kTopZ) << tool;
    EXPECT_EQ(drop_tool_height_at_point(-1.2, 7.1, -1000), kTopZ) << tool;  // axis off the grid
  }
}

TEST_F(GridQueries, drop_outside_the_grid_returns_the_rounded_start) {
  make_rough_grid(7);
  select(2);
  for (const auto& p : {std::array<double, 2>{-5.01, 7}, {25.01, 7}, {10, -5.01}, {10, 20.01}, {-40, 90}})
    EXPECT_EQ(drop_tool_height_at_point(p[0], p[1], 1.1), 1.1f) << p[0] << " " << p[1];
  reset_work_grid();  // no grid at all
  EXPECT_EQ(drop_tool_height_at_point(10, 7, 1.1), 1.1f);
}

TEST_F(GridQueries, drop_measures_the_shank_from_the_widened_radii) {
  // Tool 12: Rc 3, Rs 6, neck 20, taper 10 mm over 3 mm. At pitch 0.5 the
  // cutting radius widens to sqrt(3.5^2 + 0.0625).
  make_grid(kNx, kNy, kPitch, 0);
  ini_settings.checks.arbor_check = 3;
  select(12);
  const double widened = std::sqrt(3.5 * 3.5 + 0.0625);
  ASSERT_NEAR(current_tool.widened_cutting_radius, widened, 1e-12);
  struct Case {
    int column;        // the spike's column in row 15; the axis stands at (10, 7.5)
    double expected;   // mm
  } cases[] = {
      {27, 100 - 20.0},                               // 3.5 mm out: flat neck within the widened radius
      {30, 100 - (20 + (5 - widened) * 10 / 3)},      // 5 mm out: on the taper
  };
  for (const Case& c : cases) {
    std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), 0.0f);
    height(c.column, 15) = 100;
    EXPECT_NEAR(drop_tool_height_at_point(10, 7.5, -1000), c.expected, 1e-5) << c.column;
  }
  ini_settings.checks.arbor_check = 0;  // ARBOR CHECK NO: the shank imposes nothing
  select(12);
  EXPECT_EQ(drop_tool_height_at_point(10, 7.5, -1000), 0.0f);
}

TEST_F(GridQueries, query_reach_by_arbor_check_holder_and_attachment) {
  struct Case {
    int tool;
    int arbor_check;
    double clearance;
    int attachment;  // Boxes
    double reach;
  } cases[] = {
      {2, 0, 0, kNoBoxes, 5},   {2, 0, 0.4, kNoBoxes, 5.4}, {12, 0, 0, kNoBoxes, 6},  {12, 3, 0, kNoBoxes, 6},
      {15, 0, 0, kNoBoxes, 2},  {15, 3, 0, kNoBoxes, 7},    {15, 3, 0, kWidening, 12}, {15, 0, 0, kWidening, 2},
      {15, 3, 0, kNarrowing, 12},  // the wider lower box, not the top one
      {16, 3, 0, kNoBoxes, 10},    // ARBOR3 whose last step is conical: the extra outer radius
      {11, 3, 0, kNoBoxes, 20},    // ARBOR3 whose last step is straight: the last step radius
  };
  for (const Case& c : cases) {
    ini_settings.checks.arbor_check = c.arbor_check;
    ini_settings.tool_clearance_mode = c.clearance > 0 ? kClearanceValue : kClearanceNo;
    ini_settings.tool_clearance = c.clearance;
    reset_machine_settings();
    if (c.attachment != kNoBoxes) define_attachment(c.attachment);
    EXPECT_NEAR(query_reach(select(c.tool), c.arbor_check), c.reach, 1e-12) << "tool " << c.tool;
  }
}

TEST_F(GridQueries, material_search_finds_the_first_point_row_by_row) {
  make_grid(kNx, kNy, kPitch, 10);
  select(1);
  current_tool.shift = 0.25f;
  height(6, 4) = 12;
  height(9, 4) = 14;
  height(3, 5) = 13;
  // Program XY of grid point (i, j): (10 + i / 2, 10 + j / 2). The tip z of
  // 6 stands at 6 + 5 - 0.25 = 10.75 absolute, of 8 at 12.75.
  struct Case {
    Vec3 start, end;
    double z;
    int result;
    double x, y;
  } cases[] = {
      {{11, 11.5, 0}, {15, 13, 0}, 6, 1, 13.0, 12.0},     // row 4 before row 5; column 6 before 9
      {{15, 13, 0}, {11, 11.5, 0}, 6, 1, 13.0, 12.0},     // corners in either order
      {{11, 11.5, 0}, {15, 13, 0}, 8, 1, 14.5, 12.0},     // (6, 4) now lies below the tip
      {{11, 11.5, 0}, {15, 13, 0}, 9.5, 0, 0, 0},         // nothing above 14.25
      {{8, 8, 0}, {13.2, 12.1, 0}, 6, 1, 13.0, 12.0},     // clipped at the grid's lower left
      {{0, 0, 0}, {9.4, 30, 0}, -50, 0, 0, 0},            // wholly left of the grid
  };
  for (const Case& c : cases) {
    Vec3 found{-1, -2, -3};
    EXPECT_EQ(find_material_in_rectangle(context(), c.start, c.end, c.z, found), c.result) << c.z;
    if (c.result == 1) {
      EXPECT_NEAR(found.x, c.x, 1e-12);
      EXPECT_NEAR(found.y, c.y, 1e-12);
    } else {
      EXPECT_EQ(found.x, -1);  // untouched
      EXPECT_EQ(found.y, -2);
    }
    EXPECT_EQ(found.z, -3);
  }
}

TEST_F(GridQueries, material_search_needs_a_work_and_a_cutting_run_mode) {
  make_grid(kNx, kNy, kPitch, 10);
  select(1);
  const Vec3 start{11, 11, 0}, end{15, 15, 0};
  Vec3 found;
  for (int mode : {0, 1, 2, 3}) EXPECT_EQ(find_material_in_rectangle(context(mode), start, end, 0, found), 1) << mode;
  for (int mode : {4, 5}) EXPECT_EQ(find_material_in_rectangle(context(mode), start, end, 0, found), 0) << mode;
  work_grid.work_state = kWorkNone;
  EXPECT_EQ(find_material_in_rectangle(context(), start, end, 0, found), 0);
}

TEST_F(GridQueries, material_search_compares_in_float32) {
  make_grid(kNx, kNy, kPitch, 0);
  select(1);
  current_tool.shift = 0.25f;
  const Vec3 start{11, 11, 0}, end{15, 15, 0};
  const double z = 10.1 - 5 + 0.25;  // the absolute tip 10.1, whose float is 10.1f
  Vec3 found;
  height(4, 4) = 10.1f;  // above the double 10.1, not above its float32
  EXPECT_EQ(find_material_in_rectangle(context(), start, end, z, found), 0);
  height(4, 4) = std::nextafter(10.1f, 20.0f);
  EXPECT_EQ(find_material_in_rectangle(context(), start, end, z, found), 1);
}

TEST_F(GridQueries, parallel_segments_take_the_highest_drop_along_them) {
  make_rough_grid(99);
  ini_settings.move_pitch = 0.7;
  struct Case {
    int tool;
    int arbor_check;
    Vec3 start, end;  // program coordinates
  } cases[] = {
      {2, 0, {12, 15.3, 0}, {25.4, 15.3, 0}},   // along +X
      {2, 0, {27.1, 16.2, 0}, {3.4, 16.2, 0}},  // along -X, both ends off the grid
      {15, 3, {14.6, 9.0, 0}, {14.6, 27.3, 0}}, // along +Y with the holder
      {16, 3, {20.2, 17.7, 0}, {20.2, 17.7, 0}},// zero length: two samples at one point
  };
  for (const Case& c : cases) {
    ini_settings.checks.arbor_check = c.arbor_check;
    select(c.tool);
    const double ax = c.start.x - 10, ay = c.start.y - 10, bx = c.end.x - 10, by = c.end.y - 10;
    const double length = std::hypot(bx - ax, by - ay);
    const int n = std::max(1, static_cast<int>(std::ceil(length / 0.7)));
    double expected = kNoHeightFound;
    for (int i = 0; i <= n; ++i)
      expected = std::max<double>(expected, drop_tool_height_at_point(ax + (bx - ax) * i / n, ay + (by - ay) * i / n,
                                                                      kNoHeightFound));
    EXPECT_NEAR(find_max_height_along_segment(context(), c.start, c.end), expected, 1e-5) << "tool " << c.tool;
  }
}

TEST_F(GridQueries, oblique_segments_take_the_highest_point_of_their_grown_box) {
  make_rough_grid(5);
  struct Case {
    int tool;
    int arbor_check;
    Vec3 start, end;
  } cases[] = {
      {2, 0, {12, 13, 0}, {20, 19, 0}},     // reach 5
      {15, 3, {27, 11, 0}, {24, 24, 0}},    // reach 7, clipped on the right
      {17, 0, {11.1, 11.4, 0}, {12.2, 11.6, 0}},  // a tiny tool: the box alone
  };
  for (const Case& c : cases) {
    ini_settings.checks.arbor_check = c.arbor_check;
    const double reach = query_reach(select(c.tool), c.arbor_check);
    const double x0 = std::min(c.start.x, c.end.x) - 10 - reach, x1 = std::max(c.start.x, c.end.x) - 10 + reach;
    const double y0 = std::min(c.start.y, c.end.y) - 10 - reach, y1 = std::max(c.start.y, c.end.y) - 10 + reach;
    float expected = -9999999.0f;
    for (int j = 0; j < kNy; ++j)
      for (int i = 0; i < kNx; ++i)
        if (i * kPitch >= x0 && i * kPitch <= x1 && j * kPitch >= y0 && j * kPitch <= y1)
          expected = std::max(expected, height(i, j));
    EXPECT_EQ(find_max_height_along_segment(context(), c.start, c.end), expected) << "tool " << c.tool;
  }
}

TEST_F(GridQueries, segments_that_miss_the_grid_answer_their_start_values) {
  make_rough_grid(11);
  select(2);
  current_tool.shift = 0.25f;
  // Oblique: the higher end's absolute tip height, in float32.
  EXPECT_EQ(find_max_height_along_segment(context(), {-50, -50, 3.1}, {-40, -45, 7.3}),
            static_cast<float>(7.3 + 5 - 0.25));
  // Parallel: no footprint meets the grid.
  EXPECT_EQ(find_max_height_along_segment(context(), {-50, -50, 3}, {-40, -50, 7}), kNoHeightFound);
  EXPECT_EQ(find_max_height_along_segment(context(), {-50, -50, 3}, {-50, -50, 3}), kNoHeightFound);
  // Oblique inside the grid, its box between two rows: no point, nothing found.
  ini_settings.checks.arbor_check = 0;
  select(17);
  EXPECT_EQ(find_max_height_along_segment(context(), {11.1, 11.1, 3}, {12.2, 11.3, 7}), kNoHeightFound);
}

TEST_F(GridQueries, long_segment_samples_land_where_the_arithmetic_puts_them) {
  // 1000 mm at a move pitch of 0.1 mm: 10000 samples. A tool of radius
  // 0.001 mm finds the one spike near the far end only if the samples are
  // placed from the ends (a float32 running sum of 0.1 drifts by about
  // 0.1 mm over this length).
  make_grid(10001, 3, 0.1, 0);
  ini_settings.move_pitch = 0.1;
  ini_settings.checks.arbor_check = 0;
  select(17);
  height(9999, 1) = 50;
  EXPECT_EQ(find_max_height_along_segment(context(), {10, 10.1, 0}, {1010, 10.1, 0}), 50.0);
}

TEST(find_material_in_rectangle, a_rectangle_ending_just_before_the_grid_finds_nothing) {
  reset_work_grid();
  work_grid.nx = 4;
  work_grid.ny = 4;
  work_grid.pitch = 1.0;
  ASSERT_EQ(alloc_work_grid(1), 1);
  work_grid.allocated = true;
  for (float& h : work_grid.current_heights) h = 10.0f;
  work_grid.work_state = kWorkDefined;
  QueryContext context;
  Vec3 found{7, 7, 7};
  // X from -0.9 to -0.1: no grid column lies inside, though column 0 is near.
  EXPECT_EQ(find_material_in_rectangle(context, {-0.9, 0, 0}, {-0.1, 3, 0}, 0.0, found), 0);
  EXPECT_EQ(found.x, 7);
  EXPECT_EQ(find_material_in_rectangle(context, {-0.9, 0, 0}, {0.0, 3, 0}, 0.0, found), 1);
  reset_work_grid();
}

namespace {

// The highest height within `reach` of the segment, point by point: the
// distance to the nearest of 2001 points along it is never below the true
// distance, and above it by half their spacing at most, so a point on the
// edge of the reach may fall either way.
struct NearReference {
  float top = kNoData;    // of the points surely within the reach
  float loose = kNoData;  // of the points that may be within it
};
NearReference reference_near_segment(double ax, double ay, double bx, double by, double reach) {
  NearReference r;
  const double half_spacing = std::hypot(bx - ax, by - ay) / 4000;
  for (int j = 0; j < work_grid.ny; ++j) {
    for (int i = 0; i < work_grid.nx; ++i) {
      const double x = i * work_grid.pitch, y = j * work_grid.pitch;
      double nearest = std::hypot(x - bx, y - by);
      for (int k = 0; k < 2000; ++k) {
        const double f = k / 2000.0;
        nearest = std::min(nearest, std::hypot(x - (ax + f * (bx - ax)), y - (ay + f * (by - ay))));
      }
      const float h = work_grid.current_heights[static_cast<std::size_t>(j * work_grid.nx + i)];
      if (nearest <= reach - 1e-9) r.top = std::max(r.top, h);
      if (nearest <= reach + half_spacing + 1e-9) r.loose = std::max(r.loose, h);
    }
  }
  return r;
}

}  // namespace

// Points, lines along an axis and oblique ones, inside the grid, across
// its edges and beside it, on a rough grid: the highest point within the
// reach is the brute force's (a point on the reach's edge may count or
// not).
TEST_F(GridQueries, the_highest_material_near_a_segment_matches_a_brute_force) {
  make_rough_grid(7);
  struct Case {
    double ax, ay, bx, by, reach;
  };
  const Case cases[] = {
      {10, 7, 10, 7, 1.25},      {10, 7, 10, 7, 0},        {3.3, 4.1, 16.2, 4.1, 2},  {5, 1, 5, 13.7, 0.7},
      {2.2, 3.1, 17.9, 12.3, 3}, {17.9, 12.3, 2.2, 3.1, 3}, {-2, -2, 1, 1, 1.5},      {19, 14, 25, 20, 2.5},
      {-5, 7, -1, 7, 3},         {-5, 7, -1, 7, 4.2},       {8, -4, 12, -3.2, 2.9},   {0, 0, 20, 15, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " to " << c.bx << "," << c.by << " within " << c.reach);
    float top = 123;
    ASSERT_EQ(find_highest_material_near_segment(c.ax, c.ay, c.bx, c.by, c.reach, top), 1);
    const NearReference r = reference_near_segment(c.ax, c.ay, c.bx, c.by, c.reach);
    EXPECT_GE(top, r.top);
    EXPECT_LE(top, r.loose);
  }
  // Beside the grid nothing is near: no material.
  float top = 123;
  ASSERT_EQ(find_highest_material_near_segment(-9, -9, -8, -3, 1, top), 1);
  EXPECT_EQ(top, kNoData);
}

TEST(find_highest_material_near_segment, needs_a_grid) {
  reset_work_grid();
  float top = 5;
  EXPECT_EQ(find_highest_material_near_segment(0, 0, 1, 1, 1, top), 0);
  EXPECT_EQ(top, 5);
}
