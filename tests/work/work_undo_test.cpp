// One-step undo: the snapshot, undo and redo, the grid following restored
// counts, the retention levels without undo arrays, and the removal volume.
#include <cmath>
#include <utility>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "work/state.h"
#include "work/work_define.h"
#include "work/work_test_support.h"
#include "work/work_undo.h"

namespace {

using WorkUndo = WorkTest;

// An undo restores all but the line tags, and the bottom follows the origin.
void expect_moment(const WorkPicture& m, const char* name) {
  expect_work_picture(m, name, false);
  EXPECT_EQ(work_grid.bottom_z, work_extent.origin_z) << name;
}

TEST_F(WorkUndo, undo_twice_is_the_state_before_the_first) {
  make_box_work({0, 0, -4}, {6, 4, 8}, 1.0);
  const WorkPicture fresh = take_work_picture();
  save_undo_snapshot();
  scribble_work(3);
  WorkGrid& g = work_grid;
  g.mark_state = kMarkSome;
  g.top_z = 7;
  control_point = Vec3{9, 9, 9};
  modal_state.program_origin = Vec3{1, 2, 3};
  const WorkPicture cut = take_work_picture();
  // The control point is the run's: the undo leaves it and keeps the
  // snapshot's point for its caller, which exchanges the two (the C key).
  const auto exchange_as_the_caller_does = [] { std::swap(control_point, undo_snapshot.control_point); };
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(control_point, cut.control_point);
  EXPECT_EQ(undo_snapshot.control_point, fresh.control_point);
  exchange_as_the_caller_does();
  expect_moment(fresh, "undone");
  EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(35, 0));
  g.line_tags[4] = 5;
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(control_point, fresh.control_point);
  exchange_as_the_caller_does();
  expect_moment(cut, "redone");
  EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(35, 0));
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << problem;
}

TEST_F(WorkUndo, restored_counts_and_pitch_reach_the_grid_and_the_view) {
  make_box_work({0, 0, 0}, {9, 9, 5}, 1.0);  // 10 x 10 at pitch 1
  save_undo_snapshot();
  // A smaller work in the same arrays, as a crop would leave it.
  WorkGrid& g = work_grid;
  g.nx = 5;
  g.ny = 4;
  g.point_count = 20;
  g.last_column = 4;
  g.last_row = 3;
  g.pitch = 2.0;
  g.origin_x = 3;
  g.origin_y = 1;
  static int steps = 0;
  static double moved_x = 0, moved_y = 0;
  steps = 0;
  work_view_hooks.recompute_display_step = [] { ++steps; };
  work_view_hooks.move_rotation_centre = [](double dx, double dy) {
    moved_x = dx;
    moved_y = dy;
  };
  ini_settings.auto_move_pitch = 1;
  ini_settings.move_pitch_factor = 0.5;
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(g.nx, 10);
  EXPECT_EQ(g.point_count, 100);
  EXPECT_EQ(g.last_column, 9);
  EXPECT_EQ(g.last_row, 9);
  EXPECT_EQ(g.pitch, 1.0);
  EXPECT_EQ(g.pitch_sq, 1.0);
  EXPECT_EQ(g.coordinate_table[9], 9.0);
  EXPECT_EQ(ini_settings.user_pitch, 1.0);
  EXPECT_EQ(ini_settings.move_pitch, 0.5);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(moved_x, 3.0);
  EXPECT_EQ(moved_y, 1.0);
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(g.nx, 5);
  EXPECT_EQ(g.point_count, 20);
  EXPECT_EQ(g.coordinate_table[4], 8.0);
  EXPECT_EQ(moved_x, -3.0);
  EXPECT_EQ(steps, 2);
}

TEST_F(WorkUndo, nothing_without_undo_arrays) {
  for (const char* level : {"3", "4"}) {
    reset_cutting_state();
    configure_work_retention(level);
    make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
    scribble_work(1);
    const WorkPicture m = take_work_picture();
    undo_snapshot = UndoSnapshot{};
    save_undo_snapshot();
    EXPECT_EQ(undo_snapshot.nx, 0) << level;
    EXPECT_EQ(undo_work(), 0) << level;
    expect_moment(m, level);
    EXPECT_EQ(compute_removal_volume(), 0.0);
  }
}

TEST_F(WorkUndo, snapshot_that_does_not_fit_the_arrays_is_not_restored) {
  make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
  undo_snapshot.nx = 100;
  undo_snapshot.ny = 100;
  undo_snapshot.pitch = 1;
  EXPECT_EQ(undo_work(), 0);
  EXPECT_EQ(work_grid.nx, 4);
}

TEST_F(WorkUndo, removal_volume_of_a_small_block) {
  make_box_work({0, 0, 0}, {5, 5, 10}, 0.1);
  save_undo_snapshot();
  WorkGrid& g = work_grid;
  // Lower 10 x 10 interior points, each standing for 0.01 mm2, by 1 mm.
  for (int32_t j = 20; j < 30; ++j) {
    for (int32_t i = 20; i < 30; ++i) {
      g.current_heights[static_cast<std::size_t>(point_index(g, i, j))] = 9.0f;
    }
  }
  const double v = compute_removal_volume();
  EXPECT_EQ(v, removal_volume);
  EXPECT_NEAR(v, -1.0, 1e-9);
  // Whole-surface trapezoid: corners a quarter, edges a half.
  std::fill(g.current_heights.begin(), g.current_heights.begin() + g.point_count, 11.0f);
  EXPECT_NEAR(compute_removal_volume(), 25.0, 1e-9);
}

}  // namespace
