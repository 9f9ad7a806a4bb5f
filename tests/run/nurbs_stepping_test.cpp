// The NURBS stepping against its own evaluation: the step counts per span,
// the step points on the curve, the chain of previous points and the cut.
#include "run/nurbs_stepping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/profile_test_tools.h"
#include "cutting/stamp.h"
#include "cutting/work_grid.h"
#include "nc/nurbs.h"
#include "nc/state.h"
#include "support/nurbs_curves.h"
#include "run/motion_stepping.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "step_recorder.h"

namespace {

using profile_tools::ToolTableFixture;
using profile_tools::make_level_work_grid;


// Hands one NURBS block to the stepping with a hook recording each step, then compares the record
// with points evaluated directly from the same loaded curve. SetUp resets the shared global state,
// lays a level grid and sends the hook's records into the fixture's own vector. A test then
// selects a tool, loads a curve and calls hand_off_motion, in that order, because the hand-off
// reads what the earlier calls left in the globals.
class NurbsStepping : public ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_controller_settings();
    reset_nc_state();
    reset_run_state();
    reset_ui_state();
    ASSERT_EQ(make_level_work_grid(151, 101, 0.2, 0.0f), 1);
    ASSERT_EQ(set_stamp_grid_context(), 1);
    ini_settings.move_pitch = 0.3;
    run_state.run_mode = kRunRealCutting;
    recorded_steps = &steps_;
    run_panel_hooks.draw_position_panel = record_step;
  }
  void TearDown() override {
    // The global points into this fixture's steps_, so it is cleared before that vector is
    // destroyed.
    recorded_steps = nullptr;
    reset_run_state();
    reset_ui_state();
    reset_nc_state();
    ToolTableFixture::TearDown();
  }
  // A curve from `from`, the block as the interpreter leaves it.
  static void set_curve(int k, const std::vector<double>& knots, const std::vector<Vec3>& points, const Vec3& from) {
    load_nurbs_curve(k, knots, points, {});
    motion_block.motion_type = kMotionNurbs;
    // The curve's starting point goes into end; the hand-off is expected to leave it in start.
    motion_block.end = from;
    motion_block.target = points.back();
    motion_block.feed = 1000;
    motion_block.moved = 1;
  }
  std::vector<StepRecord> steps_;
};

}  // namespace

TEST_F(NurbsStepping, steps_each_span_along_the_curve) {
  select(1);
  const std::vector<Vec3> points = {{5, 5, -0.5}, {12, 15, -0.5}, {20, 4, -0.8}, {26, 12, -0.8}};
  // Order 3 with 4 points needs 7 knots. The tripled end knots pin the curve to its first and last
  // points, leaving spans 2 (0 to 1) and 3 (1 to 2).
  const std::vector<double> knots = {0, 0, 0, 1, 2, 2, 2};
  set_curve(3, knots, points, points.front());
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  std::size_t expected_steps = 0;
  std::vector<Vec3> expected;
  for (int span = 2; span <= 3; ++span) {
    const double u0 = knots[static_cast<std::size_t>(span)], u1 = knots[static_cast<std::size_t>(span) + 1];
    // A span of length 10 gives 33 + 1 = 34 steps, equal in parameter rather than in distance.
    const int m = static_cast<int>(compute_nurbs_segment_length(span) / 0.3) + 1;
    expected_steps += static_cast<std::size_t>(m);
    for (int s = 1; s <= m; ++s) {
      Vec3 p;
      // The last step takes u1 itself, so rounding cannot shift the span's end.
      ASSERT_EQ(compute_nurbs_point(span, s == m ? u1 : u0 + s * (u1 - u0) / m, p), 1);
      expected.push_back(p);
    }
  }
  ASSERT_EQ(steps_.size(), expected_steps);
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    EXPECT_NEAR(steps_[i].control.x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(steps_[i].control.y, expected[i].y, 1e-9) << i;
    EXPECT_NEAR(steps_[i].control.z, expected[i].z, 1e-9) << i;
    // Previous points must match the recorded step before exactly, without the tolerance allowed
    // above.
    const Vec3 prev = i == 0 ? points.front() : steps_[i - 1].control;
    EXPECT_EQ(steps_[i].previous, prev) << i;
  }
  // The curve ends at its last control point, and the block is done.
  EXPECT_NEAR(control_point.x, 26, 1e-12);
  EXPECT_NEAR(control_point.y, 12, 1e-12);
  EXPECT_EQ(motion_block.motion_type, kMotionRapid);
  EXPECT_EQ(motion_block.start, points.front());
  const auto n = static_cast<std::ptrdiff_t>(work_grid.nx) * work_grid.ny;
  EXPECT_LT(*std::min_element(work_grid.current_heights.begin(), work_grid.current_heights.begin() + n), 0.0f);
}

TEST_F(NurbsStepping, empty_spans_and_a_zero_pitch_step_once) {
  select(1);
  ini_settings.move_pitch = 0;
  // Order 2: span 1 runs from 0 to 1, while span 2 has both ends at 1.
  set_curve(2, {0, 0, 1, 1, 1}, {{5, 5, -0.5}, {10, 5, -0.5}, {10, 5, -0.5}}, {5, 5, -0.5});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  ASSERT_EQ(steps_.size(), 1u);  // span 1 one step; span 2 is empty
  EXPECT_NEAR(control_point.x, 10, 1e-12);
}
