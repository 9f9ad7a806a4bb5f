// The geometric work operations judged by their geometry: where a point
// with a unique height lands after a turn or mirror, round trips that give
// the work back, crops and thinning by world position, the Z clamp, move
// and flip by tables of cases, refusals that change nothing, and one undo
// after each operation.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/switched_off_hook.h"
#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/ui_headless.h"
#include "work/state.h"
#include "work/work_define.h"
#include "work/work_test_support.h"
#include "work/work_transform.h"
#include "work/work_undo.h"

namespace {

using WorkTransform = WorkTest;

// The retention levels: with the undo pair (the operations read it) and
// without (in place or through a temporary copy).
const char* const kRetentions[] = {"1", "4"};

// A 5 x 4 work at pitch 1 from (10, 20, -2), each point with its own
// height 1000 + 100 row + column and attribute, and line tags.
void make_unique_work(const char* retention) {
  configure_work_retention(retention);
  make_box_work({10, 20, -2}, {14, 23, 6}, 1.0);
  WorkGrid& g = work_grid;
  ASSERT_EQ(g.nx, 5);
  ASSERT_EQ(g.ny, 4);
  for (int32_t i = 0; i < g.ny; ++i) {
    for (int32_t j = 0; j < g.nx; ++j) {
      const std::size_t k = static_cast<std::size_t>(point_index(g, j, i));
      // The column stays below 100, so no two heights are equal and a height can serve as the name
      // of its point, whatever index it has after an operation.
      g.current_heights[k] = static_cast<float>(1000 + 100 * i + j);
      // With k from 0 to 19 the attributes run from 1 to 134, so they fit a byte, differ from each
      // other and are never 0, the value a cleared attribute has.
      g.current_attributes[k] = static_cast<uint8_t>(k * 7 + 1);
      if (!g.line_tags.empty()) g.line_tags[k] = static_cast<int32_t>(k + 50);
    }
  }
  // The heights written above lie far over the box's top of 6, so the recorded top moves to the
  // highest of them, 1304 in row 3 and column 4, and the definition's upper corner follows it.
  g.top_z = 1000 + 100 * 3 + 4;
  work_definition.max_corner.z = g.top_z;
}

// A grid point by its place in the world rather than its index, which lets a test compare grids of
// different size, order and origin.
struct WorldPoint {
  double x, y;
  float height;
  uint8_t attribute;
};

// Lists the points row by row, so in a grid of nx columns the element i * nx + j is column j of
// row i. The thinning test relies on this order when it looks up old points by index.
std::vector<WorldPoint> world_points() {
  const WorkGrid& g = work_grid;
  std::vector<WorldPoint> out;
  for (int32_t i = 0; i < g.ny; ++i) {
    for (int32_t j = 0; j < g.nx; ++j) {
      const std::size_t k = static_cast<std::size_t>(point_index(g, j, i));
      out.push_back({g.origin_x + j * g.pitch, g.origin_y + i * g.pitch, g.current_heights[k],
                     g.current_attributes[k]});
    }
  }
  return out;
}

// Compares floats exactly and returns the first match, or null when the height is gone. The
// pointer leads into the caller's vector, which has to outlive it.
const WorldPoint* find_height(const std::vector<WorldPoint>& points, float h) {
  for (const WorldPoint& p : points) {
    if (p.height == h) return &p;
  }
  return nullptr;
}

void expect_grid_holds(const char* name) {
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << name << ": " << problem;
}

// One turn or mirror as the edit command makes it: snapshot, operation,
// the quarter turn's after-step.
int turn(int mode) {
  work_operation_settings.rotate_mirror_mode = mode;
  // The snapshot has to come before the operation: with the undo pair kept, the operation reads
  // its source points from there.
  save_undo_snapshot();
  const int rc = rotate_mirror_work();
  // A refusal is returned at once, so the after-step of a quarter turn never runs on a work that
  // was not turned.
  if (rc != kWorkOperationDone) return rc;
  if (mode == kTurnPlus90 || mode == kTurnMinus90) return finish_quarter_turn();
  return rc;
}

// One operation with the rule that takes an old world position to its new one. The rules turn and
// mirror about the world origin, not about the middle of the work: +90 takes (10, 20) to (-20,
// 10), and mirror X takes it to (-10, 20).
struct TurnCase {
  int mode;
  const char* name;
  std::function<std::pair<double, double>(double, double)> place;
};

const TurnCase kTurns[] = {
    {kTurnPlus90, "+90", [](double x, double y) { return std::pair{-y, x}; }},
    {kTurnMinus90, "-90", [](double x, double y) { return std::pair{y, -x}; }},
    {kTurn180, "180", [](double x, double y) { return std::pair{-x, -y}; }},
    {kMirrorX, "mirror X", [](double x, double y) { return std::pair{-x, y}; }},
    {kMirrorY, "mirror Y", [](double x, double y) { return std::pair{x, -y}; }},
};

TEST_F(WorkTransform, every_point_lands_where_the_turn_or_mirror_takes_it) {
  for (const char* retention : kRetentions) {
    for (const TurnCase& c : kTurns) {
      SCOPED_TRACE(std::string(c.name) + " retention " + retention);
      make_unique_work(retention);
      const std::vector<WorldPoint> before = world_points();
      // The old size and limits are read here because the operation overwrites the global grid.
      const int32_t nx = work_grid.nx, ny = work_grid.ny;
      const double top = work_grid.top_z, bottom = work_grid.bottom_z;
      ASSERT_EQ(turn(c.mode), kWorkOperationDone);
      const std::vector<WorldPoint> after = world_points();
      ASSERT_EQ(after.size(), before.size());
      for (const WorldPoint& p : before) {
        // The height identifies the point after the turn, so the test needs no knowledge of how
        // the operation reorders indices.
        const WorldPoint* q = find_height(after, p.height);
        ASSERT_NE(q, nullptr) << p.height;
        const auto [x, y] = c.place(p.x, p.y);
        // Exact equality is fair here: the pitch is 1 and the origin whole, so each position is a
        // whole number that a double holds exactly.
        EXPECT_EQ(q->x, x) << p.height;
        EXPECT_EQ(q->y, y) << p.height;
        EXPECT_EQ(q->attribute, p.attribute) << p.height;
      }
      const bool quarter = c.mode == kTurnPlus90 || c.mode == kTurnMinus90;
      const WorkGrid& g = work_grid;
      // Only a quarter turn exchanges the axes: 5 x 4 becomes 4 x 5, while the half turn and the
      // mirrors keep 5 x 4.
      EXPECT_EQ(g.nx, quarter ? ny : nx);
      EXPECT_EQ(g.ny, quarter ? nx : ny);
      // The new origin is again the lower corner and the extent its opposite one. After +90, y
      // from 20 to 23 becomes x from -23 to -20, so origin_x is -23 and max_x is -20.
      EXPECT_EQ(work_extent.max_x, g.origin_x + (g.nx - 1) * g.pitch);
      EXPECT_EQ(work_extent.max_y, g.origin_y + (g.ny - 1) * g.pitch);
      EXPECT_EQ(work_definition.min_corner.x, g.origin_x);
      EXPECT_EQ(work_definition.max_corner.y, work_extent.max_y);
      EXPECT_EQ(g.top_z, top);
      EXPECT_EQ(g.bottom_z, bottom);
      // Unlike heights and attributes, line tags do not travel with their points: the operation
      // sets them all to 0.
      if (!g.line_tags.empty()) {
        EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(g.point_count, 0));
      }
      expect_grid_holds(c.name);
    }
  }
}

TEST_F(WorkTransform, turns_and_mirrors_repeated_give_the_work_back) {
  const std::pair<int, int> kTrips[] = {{kTurnPlus90, 4}, {kTurnMinus90, 4}, {kTurn180, 2}, {kMirrorX, 2},
                                        {kMirrorY, 2}};
  for (const char* retention : kRetentions) {
    for (const auto& [mode, times] : kTrips) {
      SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + " retention " + retention);
      make_unique_work(retention);
      // Turns and mirrors set the tags to 0, so the tags 50 to 69 of the unique work could not
      // come back. The default tags are put in before the picture to let the comparison include
      // them.
      fill_line_tags_with_default();
      const WorkPicture start = take_work_picture();
      // Each step takes its own snapshot inside turn(), so every turn starts from the result of
      // the one before.
      for (int k = 0; k < times; ++k) ASSERT_EQ(turn(mode), kWorkOperationDone);
      expect_work_picture(start, "round trip");
    }
  }
}

TEST_F(WorkTransform, a_quarter_turn_of_3_by_2_is_2_by_3_with_origin_x_minus_the_old_maximum_y) {
  configure_work_retention("1");
  make_box_work({0, 5, 0}, {2, 6, 1}, 1.0);
  ASSERT_EQ(turn(kTurnPlus90), kWorkOperationDone);
  // The corners (0, 5) and (2, 6) go to (-5, 0) and (-6, 2). So x spans -6 to -5, which is 2
  // columns at pitch 1, and y spans 0 to 2, which is 3 rows.
  EXPECT_EQ(work_grid.nx, 2);
  EXPECT_EQ(work_grid.ny, 3);
  EXPECT_EQ(work_grid.origin_x, -6.0);
  EXPECT_EQ(work_grid.origin_y, 0.0);
  expect_grid_holds("3 x 2");
}

TEST_F(WorkTransform, a_mirror_in_x_of_0_to_100_spans_minus_100_to_0) {
  make_box_work({0, 0, 0}, {100, 10, 1}, 10.0);
  ASSERT_EQ(turn(kMirrorX), kWorkOperationDone);
  // The old maximum 100 becomes the new minimum -100, and the old origin 0 becomes the new
  // maximum.
  EXPECT_EQ(work_grid.origin_x, -100.0);
  EXPECT_EQ(work_extent.max_x, 0.0);
}

// Refusals by memory: the temporary copy of a work without undo pair and
// the quarter turn's tables; the work stays as it was and the user is told.
TEST_F(WorkTransform, an_operation_short_of_memory_is_refused_with_the_work_unchanged) {
  struct Case {
    const char* name;
    const char* retention;
    int mode;  // 0: the flip
    // Which allocation is made to fail. The copy cases all use retention 4, as a work with the
    // undo pair reads from that pair and needs no temporary copy; the tables belong to the quarter
    // turns at either retention.
    bool fail_copy, fail_tables;
  };
  const Case kCases[] = {
      {"turn copy", "4", kTurn180, true, false},   {"mirror copy", "4", kMirrorY, true, false},
      {"flip copy", "4", 0, true, false},          {"+90 copy", "4", kTurnPlus90, true, false},
      {"+90 tables", "1", kTurnPlus90, false, true},
      {"-90 tables", "4", kTurnMinus90, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    make_unique_work(c.retention);
    save_undo_snapshot();
    const WorkPicture before = take_work_picture();
    // The allocated size is not part of the picture, so it is kept apart to show that a refused
    // operation did not resize the storage either.
    const int32_t allocated_nx = work_grid.allocated_nx;
    // Emptied for each case, so that exactly one message, the first in the list, can be expected
    // below.
    headless_ui().shown.clear();
    work_operation_settings.fail_temporary_copy = c.fail_copy;
    work_operation_settings.fail_table_fit = c.fail_tables;
    work_operation_settings.rotate_mirror_mode = c.mode;
    // The operations are called directly, since turn() would save another snapshot after the
    // picture was taken.
    const int rc = c.mode == 0 ? flip_work(kFlipX) : rotate_mirror_work();
    EXPECT_EQ(rc, kWorkOperationNoMemory);
    expect_work_picture(before, c.name);
    EXPECT_EQ(work_grid.allocated_nx, allocated_nx);
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    EXPECT_EQ(headless_ui().shown[0].text, "Memory over! Try again!");
    EXPECT_EQ(headless_ui().shown[0].caption, "Work Size");
    EXPECT_NE(headless_ui().shown[0].style & kMbTopmost, 0);
    // The defaults clear the forced failures before the next case makes its work.
    work_operation_settings = WorkOperationSettings{};
  }
}

TEST_F(WorkTransform, the_memory_report_goes_to_the_log_in_batch_mode) {
  make_unique_work("4");
  command_line_options.batch = 1;
  work_operation_settings.fail_temporary_copy = 1;
  work_operation_settings.rotate_mirror_mode = kTurn180;
  headless_ui().shown.clear();
  // The forced failure is the one that shows a message box above; with the batch option set, the
  // same return value must come without a box.
  EXPECT_EQ(rotate_mirror_work(), kWorkOperationNoMemory);
  EXPECT_TRUE(headless_ui().shown.empty());
}

// ---------------------------------------------------------------------------
// Crop

TEST_F(WorkTransform, a_crop_keeps_the_points_at_their_indices_and_the_given_limits) {
  struct Case {
    const char* name;
    double x0, y0, x1, y1;  // offsets from the origin, pitch 1
    // The first and last old column and row that must survive, both included. They fit the offset
    // plus 0.1, truncated: 3.92 gives 4.02 and so column 4, while 3.8 gives 3.9 and so column 3.
    int a0, b0, a1, b1;
  };
  const Case kCases[] = {
      {"on grid points", 1, 1, 3, 2, 1, 1, 3, 2},
      {"between points, rounded up within 0.1", 0.95, 0.95, 3.92, 2.95, 1, 1, 4, 3},
      {"between points, truncated", 1.5, 0.4, 3.8, 2.85, 1, 0, 3, 2},
      {"the whole work", 0, 0, 4, 3, 0, 0, 4, 3},
      {"two by two in a corner", 3, 2, 4, 3, 3, 2, 4, 3},
  };
  for (const char* retention : kRetentions) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " retention " + retention);
      make_unique_work(retention);
      work_operation_settings.z_cut_value = 99999;  // no clamp
      // A high cut value alone does not keep the clamp away, because a minimum other than the old
      // bottom starts it too. With both set so, the heights can be compared unchanged.
      work_operation_settings.z_minimum = static_cast<float>(work_grid.bottom_z);
      save_undo_snapshot();
      // The old surface is copied first, because the crop replaces the arrays and the row width
      // used to index them.
      const std::vector<float> old_h = current_heights_copy();
      const std::vector<uint8_t> old_a = current_attributes_copy();
      const std::vector<int32_t> old_t = line_tags_copy();
      const int32_t old_nx = work_grid.nx;
      const double ox = work_grid.origin_x, oy = work_grid.origin_y;
      // Static, so that the lambda below can reach them without a capture; they therefore outlive
      // a case and are set to 0 for each one.
      static double moved_x, moved_y;
      moved_x = moved_y = 0;
      work_view_hooks.move_rotation_centre = [](double dx, double dy) {
        moved_x += dx;
        moved_y += dy;
      };
      ASSERT_EQ(crop_work_xy(ox + c.x0, oy + c.y0, ox + c.x1, oy + c.y1), kWorkOperationDone);
      const WorkGrid& g = work_grid;
      ASSERT_EQ(g.nx, c.a1 - c.a0 + 1);
      ASSERT_EQ(g.ny, c.b1 - c.b0 + 1);
      EXPECT_EQ(g.point_count, int64_t{g.nx} * g.ny);
      double top = -1e300;
      for (int32_t i = 0; i < g.ny; ++i) {
        for (int32_t j = 0; j < g.nx; ++j) {
          const std::size_t to = static_cast<std::size_t>(point_index(g, j, i));
          // The source index uses the old row width. In the first case new point (0, 0) comes from
          // column 1 of row 1, so from index 1 * 5 + 1 = 6.
          const std::size_t from = static_cast<std::size_t>((i + c.b0) * old_nx + j + c.a0);
          EXPECT_EQ(g.current_heights[to], old_h[from]) << j << "," << i;
          EXPECT_EQ(g.current_attributes[to], old_a[from]) << j << "," << i;
          if (!old_t.empty()) {
            EXPECT_EQ(g.line_tags[to], old_t[from]) << j << "," << i;
          }
          // The expected top is gathered from the kept points alone, as the crop has to lower
          // top_z when the highest point is cut away. Columns 1 to 3 of rows 1 to 2 give 1203
          // instead of 1304.
          top = std::max(top, static_cast<double>(old_h[from]));
        }
      }
      // The origin becomes the limit asked for, not the place of the first kept point. In the
      // truncated case the kept column 1 stood at x 11, yet the new origin is 11.5; the maximum is
      // likewise the given 13.8.
      EXPECT_EQ(g.origin_x, ox + c.x0);
      EXPECT_EQ(g.origin_y, oy + c.y0);
      EXPECT_EQ(work_definition.min_corner.x, ox + c.x0);
      EXPECT_EQ(work_extent.max_x, ox + c.x1);
      EXPECT_EQ(work_extent.max_y, oy + c.y1);
      EXPECT_EQ(g.top_z, top);
      // By the old origin minus the new, as an undo moves it.
      EXPECT_EQ(moved_x, c.a0 > 0 ? ox - (ox + c.x0) : 0.0);
      // An axis that loses no leading row or column reports no shift. In the truncated case y0 is
      // 0.4 and b0 is 0, so moved_y stays 0 although the origin moves by 0.4.
      EXPECT_EQ(moved_y, c.b0 > 0 ? oy - (oy + c.y0) : 0.0);
      expect_grid_holds(c.name);
      // Taken out again, or later operations would go on adding to this test's counters.
      work_view_hooks.move_rotation_centre = switched_off<>;
    }
  }
}

TEST_F(WorkTransform, a_crop_with_limits_outside_or_reversed_is_refused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    // Several cases sit at the edge of the index rule: 2 and 2.05 both give column 2, and a crop
    // needs two columns. The offset -0.2 would truncate to row 0, so it must be refused by the
    // limit itself. Not a number, infinity and 1e300 have no valid integer conversion in C++, so
    // they must be caught before one is tried.
    double x0, y0, x1, y1;  // offsets from the origin; the grid is 0 .. 4 by 0 .. 3
  };
  const Case kCases[] = {
      {"reversed X", 3, 0, 1, 3},     {"reversed Y", 0, 3, 4, 1},      {"one column", 2, 0, 2.05, 3},
      {"one row", 0, 1, 4, 1},        {"left of the grid", -1, 0, 3, 3}, {"beyond the right", 0, 0, 5, 3},
      {"beyond the top", 0, 0, 4, 4}, {"below the grid", 0, -0.2, 4, 3}, {"not a number", nan, 0, 4, 3},
      {"infinite", 0, 0, inf, 3},     {"far beyond", 0, 0, 1e300, 3},
  };
  for (const char* retention : kRetentions) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " retention " + retention);
      make_unique_work(retention);
      save_undo_snapshot();
      // Static for the same reason as above: the lambda has no capture. The count starts anew with
      // each case.
      static int moves;
      moves = 0;
      work_view_hooks.move_rotation_centre = [](double, double) { ++moves; };
      const WorkPicture before = take_work_picture();
      const double ox = work_grid.origin_x, oy = work_grid.origin_y;
      EXPECT_EQ(crop_work_xy(ox + c.x0, oy + c.y0, ox + c.x1, oy + c.y1), kWorkOperationRefused);
      expect_work_picture(before, c.name);
      // A refusal must not tell the view of a move either, or the rotation centre would drift away
      // from a work that stayed in place.
      EXPECT_EQ(moves, 0);
      work_view_hooks.move_rotation_centre = switched_off<>;
    }
  }
}

TEST_F(WorkTransform, a_crop_runs_the_clamp_only_when_it_can_change_something) {
  struct Case {
    const char* name;
    // The cut value is set against the top after the crop, 1203, not the 1304 before it. The crop
    // has to find its new top before it can decide on the clamp.
    float cut;           // relative to the cropped top
    float minimum;       // relative to the old bottom
    // With this option points exactly at the cut value drop to the bottom, so a cut at the top
    // changes heights. Without it the same cut changes nothing and the clamp is left out.
    bool cut_to_bottom;
    bool clamped;
  };
  const Case kCases[] = {
      {"cut above the top, old bottom", 1, 0, false, false},
      {"cut at the top, old bottom", 0, 0, false, false},
      {"cut at the top to the bottom", 0, 0, true, true},
      {"cut below the top", -50, 0, false, true},
      {"cut above, a new minimum", 1, 1, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    make_unique_work("1");
    const double bottom = work_grid.bottom_z;
    const float top_after = 1000 + 100 * 2 + 3;  // the highest point of columns 1..3, rows 1..2
    WorkOperationSettings& s = work_operation_settings;
    s.z_cut_value = top_after + c.cut;
    s.z_minimum = static_cast<float>(bottom + c.minimum);
    s.cut_part_to_bottom = c.cut_to_bottom;
    save_undo_snapshot();
    // In offsets from the origin (10, 20) this is 1 to 3 by 1 to 2, the columns and rows top_after
    // was worked out for.
    ASSERT_EQ(crop_work_xy(11, 21, 13, 22), kWorkOperationDone);
    if (c.clamped) {
      // Once the clamp has run, the limits are the settings themselves. With the cut 1 above the
      // top, top_z becomes 1204 although no point stands higher than 1203.
      EXPECT_EQ(work_grid.top_z, static_cast<double>(s.z_cut_value));
      EXPECT_EQ(work_grid.bottom_z, static_cast<double>(s.z_minimum));
    } else {
      EXPECT_EQ(work_grid.top_z, static_cast<double>(top_after));
      EXPECT_EQ(work_grid.bottom_z, bottom);
      EXPECT_EQ(work_extent.origin_z, bottom);
    }
    work_operation_settings = WorkOperationSettings{};
  }
}

// ---------------------------------------------------------------------------
// Z clamp

TEST_F(WorkTransform, the_z_clamp_moves_each_point_by_its_options) {
  // Heights of a 4 x 2 work over the old bottom 0, against the cut value 5:
  // the bottom itself, below and at the minimum, between, at the cut, above.
  const float kHeights[] = {0, 1, 2, 3, 5, 6, 7, 4};
  struct Case {
    const char* name;
    // The first option sends points at or above the cut to the old bottom, not to the minimum:
    // with minimum 2 the heights 5, 6 and 7 become 0. The second moves points exactly at the old
    // bottom to a lower minimum, so 0 becomes -1 while 1 stays. With both, the cut points stop at
    // 0 and do not go on to -1.
    bool to_bottom, bottom_to_min;
    float minimum;
    float expected[8];
  };
  const Case kCases[] = {
      {"plain", false, false, 2, {2, 2, 2, 3, 5, 5, 5, 4}},
      {"cut part to bottom", true, false, 2, {2, 2, 2, 3, 0, 0, 0, 4}},
      {"plain, minimum below the bottom", false, false, -1, {0, 1, 2, 3, 5, 5, 5, 4}},
      {"bottom part to minimum", false, true, -1, {-1, 1, 2, 3, 5, 5, 5, 4}},
      {"both", true, true, -1, {-1, 1, 2, 3, 0, 0, 0, 4}},
      {"bottom part to a minimum above", false, true, 2, {2, 2, 2, 3, 5, 5, 5, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    make_box_work({0, 0, 0}, {3, 1, 10}, 1.0);
    WorkGrid& g = work_grid;
    for (int k = 0; k < 8; ++k) {
      g.current_heights[static_cast<std::size_t>(k)] = kHeights[k];
      g.current_attributes[static_cast<std::size_t>(k)] = 0x11;
      g.line_tags[static_cast<std::size_t>(k)] = 9;
    }
    // Every point starts out marked, so a changed mark state can only come from the points the
    // clamp cleared.
    g.mark_state = kMarkWholeSurface;
    WorkOperationSettings& s = work_operation_settings;
    s.z_cut_value = 5;
    s.z_minimum = c.minimum;
    s.cut_part_to_bottom = c.to_bottom;
    s.bottom_part_to_minimum = c.bottom_to_min;
    ASSERT_EQ(clamp_work_z_range(), kWorkOperationDone);
    for (int k = 0; k < 8; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      EXPECT_EQ(g.current_heights[i], c.expected[k]) << k;
      // What counts is whether the height differs, not whether a limit was met. In the plain case
      // the points at 2 and 5 already stand at the minimum and the cut, so they keep attribute and
      // tag.
      const bool changed = c.expected[k] != kHeights[k];
      EXPECT_EQ(g.current_attributes[i], changed ? 0 : 0x11) << k;
      EXPECT_EQ(g.line_tags[i], changed ? 0 : 9) << k;
    }
    // Every case leaves the points at 3 and 4 marked and clears those at 6 and 7, so a whole mark
    // always ends as a partial one.
    EXPECT_EQ(g.mark_state, kMarkSome);
    EXPECT_EQ(g.top_z, 5.0);
    // The bottom is the minimum asked for even when no point lies there: in the third case the
    // lowest height stays 0 and the bottom becomes -1.
    EXPECT_EQ(g.bottom_z, static_cast<double>(c.minimum));
    EXPECT_EQ(work_extent.origin_z, static_cast<double>(c.minimum));
    work_operation_settings = WorkOperationSettings{};
  }
}

TEST_F(WorkTransform, the_z_clamp_sets_the_mark_state_by_what_it_kept) {
  struct Case {
    const char* name;
    float cut, minimum;
    int32_t mark_before, mark_after;
    // True where no height moves. A fresh work is flat at 10, so each case changes either all of
    // its points or none: a cut at 5 lowers them all, and a minimum of 15 raises them all.
    bool attributes_kept;
  };
  // The fresh work stands at its top 10 over the bottom 0.
  const Case kCases[] = {
      {"nothing changes", 20, -1, kMarkWholeSurface, kMarkWholeSurface, true},
      {"nothing changes, some marked", 20, -1, kMarkSome, kMarkSome, true},
      {"every point changes", 5, -1, kMarkWholeSurface, kMarkNone, false},
      {"every point raised to the minimum", 20, 15, kMarkSome, kMarkNone, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    make_box_work({0, 0, 0}, {3, 2, 10}, 1.0);
    std::fill_n(work_grid.current_attributes.begin(), work_grid.point_count, uint8_t{1});
    work_grid.mark_state = c.mark_before;
    work_operation_settings.z_cut_value = c.cut;
    work_operation_settings.z_minimum = c.minimum;
    ASSERT_EQ(clamp_work_z_range(), kWorkOperationDone);
    EXPECT_EQ(work_grid.mark_state, c.mark_after);
    // The box gives 4 x 3 points at pitch 1, hence the 12.
    EXPECT_EQ(current_attributes_copy(), std::vector<uint8_t>(12, c.attributes_kept ? 1 : 0));
    // Called by itself, the clamp records its limits even when it moved no point: the surface
    // stays at 10 while top_z becomes 20.
    EXPECT_EQ(work_grid.top_z, static_cast<double>(c.cut));
    EXPECT_EQ(work_grid.bottom_z, static_cast<double>(c.minimum));
  }
}

// ---------------------------------------------------------------------------
// Thinning

TEST_F(WorkTransform, thinning_keeps_the_old_point_at_each_new_position) {
  struct Case {
    const char* name;
    int32_t nx, ny, count;
    // Whether the last old column or row is added when the count steps past it. By 5, 12 columns
    // give 0, 5, 10 and, with the edge, 11. In 11 columns the step meets the edge at 10, so
    // nothing is added. An axis never falls below 2 points: 5 rows by 5 keep rows 0 and 4 even
    // without the edge.
    int32_t x_edge, y_edge;
    int32_t new_nx, new_ny;
  };
  const Case kCases[] = {
      {"11 columns by 5", 11, 5, 5, 0, 0, 3, 2},
      {"11 columns by 5 with the edges", 11, 5, 5, 1, 1, 3, 2},
      {"12 columns by 5", 12, 5, 5, 0, 0, 3, 2},
      {"12 columns by 5 with the X edge", 12, 5, 5, 1, 0, 4, 2},
      {"12 by 12 by 5 with both edges", 12, 12, 5, 1, 1, 4, 4},
      {"an axis of 2 points", 2, 7, 5, 0, 1, 2, 3},
      {"by 2", 7, 6, 2, 1, 1, 4, 4},
  };
  for (const char* retention : kRetentions) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " retention " + retention);
      configure_work_retention(retention);
      make_box_work({3, 4, 0}, {3.0 + (c.nx - 1) * 0.5, 4.0 + (c.ny - 1) * 0.5, 9}, 0.5);
      ASSERT_EQ(work_grid.nx, c.nx);
      ASSERT_EQ(work_grid.ny, c.ny);
      scribble_work(7);
      const std::vector<WorldPoint> before = world_points();
      const std::vector<int32_t> old_tags = line_tags_copy();
      ini_settings.thin_count = c.count;
      ini_settings.thin_x_edge = c.x_edge;
      ini_settings.thin_y_edge = c.y_edge;
      save_undo_snapshot();
      ASSERT_EQ(thin_work_grid(), kWorkOperationDone);
      // Called by the test after the thinning, before derived values such as pitch_sq are
      // compared.
      refresh_grid_derived_values();
      const WorkGrid& g = work_grid;
      ASSERT_EQ(g.nx, c.new_nx);
      ASSERT_EQ(g.ny, c.new_ny);
      EXPECT_EQ(g.pitch, 0.5 * c.count);
      EXPECT_EQ(ini_settings.work_pitch, g.pitch);
      EXPECT_EQ(g.pitch_sq, g.pitch * g.pitch);
      // The pitch stays even, so an added edge moves outwards. For 12 columns by 5 with the X
      // edge, the new columns at pitch 2.5 reach 3 + 3 * 2.5 = 10.5, while the old maximum was
      // 8.5.
      EXPECT_EQ(work_extent.max_x, g.origin_x + (g.nx - 1) * g.pitch);
      const double old_max_x = 3.0 + (c.nx - 1) * 0.5, old_max_y = 4.0 + (c.ny - 1) * 0.5;
      for (int32_t i = 0; i < g.ny; ++i) {
        for (int32_t j = 0; j < g.nx; ++j) {
          // The old point at the same place, or the old edge beyond it.
          const double x = std::min(g.origin_x + j * g.pitch, old_max_x);
          const double y = std::min(g.origin_y + i * g.pitch, old_max_y);
          // Turns the position back into an old index. In that same case column 3 stands at 10.5,
          // is held to 8.5 and gives (8.5 - 3) / 0.5 = 11, the old last column; lround keeps a
          // tiny division error from choosing its neighbour.
          const std::size_t old_k =
              static_cast<std::size_t>(std::lround((y - 4.0) / 0.5) * c.nx + std::lround((x - 3.0) / 0.5));
          const std::size_t k = static_cast<std::size_t>(point_index(g, j, i));
          EXPECT_EQ(g.current_heights[k], before[old_k].height) << j << "," << i;
          EXPECT_EQ(g.current_attributes[k], before[old_k].attribute) << j << "," << i;
          if (!old_tags.empty()) {
            EXPECT_EQ(g.line_tags[k], old_tags[old_k]) << j << "," << i;
          }
        }
      }
      expect_grid_holds(c.name);
    }
  }
}

TEST_F(WorkTransform, thinning_by_a_count_below_2_is_refused) {
  // A count of 1 is refused as well, although it would drop no point; 0 and the negative counts
  // give no usable step.
  for (int32_t count : {1, 0, -1, -5}) {
    SCOPED_TRACE(count);
    make_unique_work("1");
    ini_settings.thin_count = count;
    save_undo_snapshot();
    const WorkPicture before = take_work_picture();
    EXPECT_EQ(thin_work_grid(), kWorkOperationRefused);
    expect_work_picture(before, "thin");
  }
}

// ---------------------------------------------------------------------------
// Move

TEST_F(WorkTransform, a_move_to_a_corner_and_back_restores_the_work) {
  for (const char* retention : kRetentions) {
    SCOPED_TRACE(retention);
    make_unique_work(retention);
    const WorkPicture start = take_work_picture();
    const double bottom = work_grid.bottom_z, top = work_grid.top_z;
    WorkOperationSettings& s = work_operation_settings;
    s.move_mode = kMoveToPoint;
    // The target is where the lower corner of the work goes, its z being the new bottom. From
    // bottom -2 to 40 every height rises by 42: the top from 1304 to 1346 and the first point from
    // 1000 to 1042.
    s.move_target = Vec3{-7.5, 3.25, 40};
    save_undo_snapshot();
    ASSERT_EQ(move_work(), kWorkOperationDone);
    const WorkGrid& g = work_grid;
    EXPECT_EQ(g.origin_x, -7.5);
    EXPECT_EQ(g.origin_y, 3.25);
    EXPECT_EQ(work_extent.origin_z, 40);
    EXPECT_EQ(g.bottom_z, 40);
    EXPECT_EQ(g.top_z, 40 - bottom + top);
    EXPECT_EQ(work_definition.max_corner.z, g.top_z);
    EXPECT_EQ(work_extent.max_x, -7.5 + 4);
    EXPECT_EQ(g.current_heights[0], static_cast<float>(start.heights[0] + 40 - bottom));
    expect_grid_holds("moved");
    s.move_target = Vec3{start.origin_x, start.origin_y, bottom};
    save_undo_snapshot();
    ASSERT_EQ(move_work(), kWorkOperationDone);
    // The tags are compared too, so a move has to leave them and the attributes alone, unlike a
    // turn.
    expect_work_picture(start, "back");
  }
}

TEST_F(WorkTransform, a_move_by_a_distance_and_back_restores_the_work) {
  for (const char* retention : kRetentions) {
    SCOPED_TRACE(retention);
    make_unique_work(retention);
    const WorkPicture start = take_work_picture();
    WorkOperationSettings& s = work_operation_settings;
    s.move_mode = kMoveByDistance;
    // These fractions are exact in binary, so adding and subtracting them leaves no rounding error
    // in the float heights and the exact comparison can hold.
    s.move_distance = Vec3{2.5, -0.75, 8.125};
    save_undo_snapshot();
    ASSERT_EQ(move_work(), kWorkOperationDone);
    EXPECT_EQ(work_grid.origin_x, start.origin_x + 2.5);
    EXPECT_EQ(work_grid.bottom_z, start.bottom_z + 8.125);
    EXPECT_EQ(work_grid.top_z, start.top_z + 8.125);
    EXPECT_EQ(work_definition.min_corner.z, start.definition.min_corner.z + 8.125);
    EXPECT_EQ(work_grid.current_heights[7], start.heights[7] + 8.125f);
    s.move_distance = Vec3{-2.5, 0.75, -8.125};
    save_undo_snapshot();
    ASSERT_EQ(move_work(), kWorkOperationDone);
    expect_work_picture(start, "back");
  }
}

TEST_F(WorkTransform, a_move_by_values_that_are_not_finite_is_refused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Vec3 kBad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}, {inf, inf, nan}};
  for (int mode : {kMoveByDistance, kMoveToPoint}) {
    for (const Vec3& v : kBad) {
      SCOPED_TRACE(mode);
      make_unique_work("1");
      save_undo_snapshot();
      const WorkPicture before = take_work_picture();
      work_operation_settings.move_mode = mode;
      work_operation_settings.move_distance = v;
      // Both fields get the bad vector, so each mode meets it in the one it reads.
      work_operation_settings.move_target = v;
      EXPECT_EQ(move_work(), kWorkOperationRefused);
      expect_work_picture(before, "move");
    }
  }
  make_unique_work("1");
  const WorkPicture before = take_work_picture();
  // A mode that is neither of the two must be refused too, not treated as one of them.
  work_operation_settings.move_mode = 3;
  EXPECT_EQ(move_work(), kWorkOperationRefused);
  expect_work_picture(before, "mode 3");
}

// ---------------------------------------------------------------------------
// Flip

TEST_F(WorkTransform, a_flip_turns_the_heights_over_and_keeps_the_chosen_bits) {
  for (const char* retention : kRetentions) {
    for (int direction : {kFlipX, kFlipY}) {
      // The three lowest bits of keep switch the three options, so the loop covers all eight
      // combinations.
      for (int keep = 0; keep < 8; ++keep) {
        SCOPED_TRACE(std::string(retention) + " direction " + std::to_string(direction) + " keep " +
                     std::to_string(keep));
        make_unique_work(retention);
        WorkGrid& g = work_grid;
        const std::vector<WorldPoint> before = world_points();
        const double top = g.top_z;
        WorkOperationSettings& s = work_operation_settings;
        s.keep_paint = (keep & 1) != 0;
        s.keep_pen_colour = (keep & 2) != 0;
        s.keep_cut_direction = (keep & 4) != 0;
        // Paint is bit 0, the pen colour bits 1 to 3 and the cut direction bits 4 to 7. For keep 5
        // the mask is 0xF1, so the last point's attribute 134, or 0x86, becomes 0x80.
        const uint8_t mask = static_cast<uint8_t>((keep & 1 ? 0x01 : 0) | (keep & 2 ? 0x0E : 0) | (keep & 4 ? 0xF0 : 0));
        ASSERT_EQ(flip_work(direction), kWorkOperationDone);
        // Heights are subtracted from this sum, here 1304 - 2 + 10 = 1312. The old top lands at 8,
        // which is 10 above the origin's z, and the old lowest point, 1000, lands at 312.
        const double turn_z = top + work_extent.origin_z + 10.0;
        const std::vector<WorldPoint> after = world_points();
        // Despite the names these are sums of both limits, twice the middle, so a subtraction
        // mirrors a position inside the work: 10 + 14 = 24 takes x 11 to 13. The work therefore
        // keeps its place, unlike after a mirror about the world origin.
        const double mid_x = g.origin_x + work_extent.max_x, mid_y = g.origin_y + work_extent.max_y;
        double highest = -1e300;
        for (const WorldPoint& p : before) {
          // Rounded to float as the grid stores it, or the exact search for the height could miss.
          const float z = static_cast<float>(turn_z - p.height);
          const WorldPoint* q = find_height(after, z);
          ASSERT_NE(q, nullptr);
          EXPECT_EQ(q->x, direction == kFlipX ? mid_x - p.x : p.x);
          EXPECT_EQ(q->y, direction == kFlipY ? mid_y - p.y : p.y);
          EXPECT_EQ(q->attribute, p.attribute & mask);
          highest = std::max(highest, static_cast<double>(z));
        }
        // The flip may raise the top but does not lower it: the turned heights reach only 312, yet
        // top_z stays 1304.
        EXPECT_EQ(g.top_z, std::max(top, highest));
        if (!g.line_tags.empty()) {
        EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(g.point_count, 0));
      }
        expect_grid_holds("flip");
        work_operation_settings = WorkOperationSettings{};
      }
    }
  }
}

TEST_F(WorkTransform, a_flat_work_flipped_stands_10_above_its_origin) {
  make_box_work({0, 0, -3}, {4, 4, 7}, 1.0);
  ASSERT_EQ(flip_work(kFlipY), kWorkOperationDone);
  // The sum is 7 - 3 + 10 = 14, and 14 - 7 gives 7 for each of the 5 x 5 points.
  EXPECT_EQ(current_heights_copy(), std::vector<float>(25, -3 + 10.0f));
  EXPECT_EQ(flip_work(3), kWorkOperationRefused);
}

// ---------------------------------------------------------------------------
// Undo

TEST_F(WorkTransform, one_undo_after_each_operation_gives_the_work_back) {
  struct Case {
    const char* name;
    std::function<int()> run;
  };
  const Case kCases[] = {
      {"clamp",
       [] {
         // The cut lowers rows 2 and 3, whose heights start at 1200, and the minimum lifts the
         // recorded bottom from -2 to 0, so the undo has both heights and limits to bring back.
         work_operation_settings.z_cut_value = 1150;
         work_operation_settings.z_minimum = 0;
         return clamp_work_z_range();
       }},
      {"crop", [] { return crop_work_xy(11, 20.5, 13.2, 23); }},
      {"+90", [] { return turn(kTurnPlus90) == 1 ? 1 : 0; }},
      {"-90", [] { return turn(kTurnMinus90) == 1 ? 1 : 0; }},
      {"mirror Y", [] { return turn(kMirrorY) == 1 ? 1 : 0; }},
      {"move",
       [] {
         work_operation_settings.move_mode = kMoveToPoint;
         work_operation_settings.move_target = Vec3{1, 2, 3};
         return move_work();
       }},
      {"thin",
       [] {
         ini_settings.thin_count = 2;
         // The status is held so that the derived values can be refreshed before it is returned.
         const int rc = thin_work_grid();
         refresh_grid_derived_values();
         return rc;
       }},
  };
  // The flip builds its result in the other pair: the load calls it
  // before its snapshot, so it has no undo.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    make_unique_work("1");
    // The turn and mirror cases save once more inside turn(), but the work has not changed in
    // between, so a single undo still has to lead back to this picture.
    save_undo_snapshot();
    const WorkPicture before = take_work_picture();
    ASSERT_EQ(c.run(), kWorkOperationDone);
    expect_grid_holds(c.name);
    ASSERT_EQ(undo_work(), 1);
    // The snapshot keeps the box in the extent, not the definition.
    WorkPicture expected = before;
    expected.definition = work_definition;
    // Line tags are left out of this comparison; a turn, for one, has set them to 0.
    expect_work_picture(expected, c.name, false);
    // Needed between cases because the crop reads the same Z settings: the clamp's cut at 1150
    // would otherwise act on the crop that follows it.
    work_operation_settings = WorkOperationSettings{};
  }
}

}  // namespace
