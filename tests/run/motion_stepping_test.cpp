// The motion stepping against independent oracles: step counts from the
// motion's length and the move pitch, the step points of lines and arcs,
// a direct sequence of stamp_tool calls at those points (the grid must end
// bit for bit the same) and the analytic volume of a flat-tool slot.
#include "run/motion_stepping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/profile_test_tools.h"
#include "cutting/checks.h"
#include "cutting/stamp.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "platform/sound.h"
#include "ui/state.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/held_drawing.h"
#include "view/motion_paths.h"
#include "step_recorder.h"

namespace {

using profile_tools::ToolTableFixture;
using profile_tools::make_level_work_grid;

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(compute_motion_step_count, table_of_lengths_pitches_and_kegaki_bounds) {
  struct Case {
    const char* name;
    double length, pitch;
    int kegaki;
    double diameter;
    int32_t steps;
  };
  const Case cases[] = {
      {"10 mm at 0.3", 10, 0.3, 0, 0, 34},
      {"Kegaki D1 needs 20, pitch gives 34", 10, 0.3, 1, 1, 34},
      {"Kegaki D1 raises 2 to 20", 10, 5, 1, 1, 20},
      {"exact multiple", 3, 1, 0, 0, 3},
      {"just above a multiple", 3.000001, 1, 0, 0, 4},
      {"zero length", 0, 0.3, 0, 0, 1},
      {"pitch 0", 10, 0, 0, 0, 1},
      {"negative pitch", 10, -0.5, 0, 0, 1},
      {"NaN pitch", 10, kNaN, 0, 0, 1},
      {"infinite pitch", 10, kInf, 0, 0, 1},
      {"infinite length", kInf, 0.3, 0, 0, 1},
      {"NaN length", kNaN, 0.3, 0, 0, 1},
      {"count beyond int32", 1e12, 1e-3, 0, 0, 1},
      {"largest int32 count", 2147483647.0, 1, 0, 0, 2147483647},
      {"Kegaki of diameter 0: the pitch alone", 10, 0.3, 1, 0, 34},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_motion_step_count(c.length, c.pitch, c.kegaki, c.diameter), c.steps) << c.name;
  }
}

TEST(reset_ui_state, returns_the_run_state_and_hooks_to_program_start) {
  run_state.run_mode = kRunSkipCutting;
  run_state.cutting_state = kCuttingAlarm;
  run_state.pure_z = 1;
  run_state.limit_alarm = 1;
  run_state.step_length = 0.3;
  // One entry of every hook record.
  run_window_hooks.show_work = [] {};
  run_panel_hooks.draw_position_panel = [](int) {};
  run_mouse_hooks.view_drag_in_progress = [] { return 1; };
  run_progress_hooks.update_nc_read_progress = [](int64_t) {};
  run_dialog_hooks.show_optimisation_dialog = [] { return 2; };
  run_reader_hooks.reader_plugin_selected = [] { return 1; };
  run_editor_hooks.editor_back_to_first_line = [] {};
  reset_run_state();
  reset_ui_state();
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.cutting_state, kCuttingActive);  // a run starts cutting
  EXPECT_EQ(run_state.pure_z, 0);
  EXPECT_EQ(run_state.limit_alarm, 0);
  EXPECT_EQ(run_state.limit_alarm_class, -1);
  EXPECT_EQ(run_state.step_length, 0.0);
  EXPECT_EQ(run_window_hooks.show_work, RunWindowHooks{}.show_work);
  EXPECT_EQ(run_panel_hooks.draw_position_panel, RunPanelHooks{}.draw_position_panel);
  EXPECT_EQ(run_mouse_hooks.view_drag_in_progress, RunMouseHooks{}.view_drag_in_progress);
  EXPECT_EQ(run_progress_hooks.update_nc_read_progress, RunProgressHooks{}.update_nc_read_progress);
  EXPECT_EQ(run_dialog_hooks.show_optimisation_dialog, RunDialogHooks{}.show_optimisation_dialog);
  EXPECT_EQ(run_reader_hooks.reader_plugin_selected, RunReaderHooks{}.reader_plugin_selected);
  EXPECT_EQ(run_editor_hooks.editor_back_to_first_line, RunEditorHooks{}.editor_back_to_first_line);
}

// Grid 30 x 20 mm at pitch 0.2 with its top at 0; the program origin is
// grid point (0, 0) at z 0.
constexpr int32_t kNx = 151, kNy = 101;
constexpr double kPitch = 0.2;

double summed_volume = 0;
void sum_volume(double removal_rate, double) { summed_volume += removal_rate * run_state.step_length; }

class MotionStepping : public ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_controller_settings();
    reset_nc_state();
    reset_run_state();
    reset_ui_state();
    make_grid(kNx, kNy, kPitch, 0.0f, work_);
    ini_settings.move_pitch = 0.3;
    run_state.run_mode = kRunRealCutting;
    recorded_steps = &steps_;
    run_panel_hooks.draw_position_panel = record_step;
    // What the steps hold for the screen is drawn as the program draws it.
    set_held_drawing_handler(&draw_held_view_drawing);
  }
  void TearDown() override {
    set_tool_redraw_observer_for_test(nullptr);
    set_removal_rates_observer_for_test(nullptr);
    recorded_steps = nullptr;
    reset_run_state();
    reset_ui_state();
    reset_nc_state();
    ToolTableFixture::TearDown();
  }
  static void make_grid(int32_t nx, int32_t ny, double pitch, float h, int& tag) {
    ASSERT_EQ(make_level_work_grid(nx, ny, pitch, h), 1);
    ASSERT_EQ(set_stamp_grid_context(), 1);
    ++tag;
  }
  void fresh_grid() { make_grid(kNx, kNy, kPitch, 0.0f, work_); }
  static std::vector<float> heights() {
    const auto n = static_cast<std::ptrdiff_t>(work_grid.nx) * work_grid.ny;
    return {work_grid.current_heights.begin(), work_grid.current_heights.begin() + n};
  }
  // A rapid or line from `from` to `to`: the block as the interpreter
  // leaves it before finishing (the previous end, the new target).
  static void set_line(int type, const Vec3& from, const Vec3& to, double feed = 1000) {
    motion_block.motion_type = type;
    motion_block.end = from;
    motion_block.target = to;
    motion_block.feed = feed;
    motion_block.moved = 1;
  }
  // An arc in the XY plane about (cx, cy) of radius r from angle a0
  // (radians) through `sweep` (clockwise for type 2), z from z0 to z1.
  static void set_arc(int type, double cx, double cy, double r, double a0, double sweep, double z0, double z1) {
    const double a1 = type == kMotionArcCw ? a0 - sweep : a0 + sweep;
    MotionBlock& b = motion_block;
    b.motion_type = type;
    b.end = {cx + r * std::cos(a0), cy + r * std::sin(a0), z0};
    b.target = {cx + r * std::cos(a1), cy + r * std::sin(a1), z1};
    b.centre = {cx, cy, z0};
    b.start_unit = {std::cos(a0), std::sin(a0), 0};
    b.end_unit = {std::cos(a1), std::sin(a1), 0};
    b.start_radius = r;
    b.end_radius = r;
    b.sweep = sweep;
    b.arc_length = r * sweep;
    b.arc_normal = {0, 0, 1};
    b.feed = 1000;
    b.moved = 1;
  }
  int work_ = 0;
  std::vector<StepRecord> steps_;
};

TEST_F(MotionStepping, steps_of_a_table_of_motions) {
  select(1);
  struct Case {
    const char* name;
    int type;  // motion type; arcs use the arc fields below
    Vec3 from, to;
    double radius, sweep;
    double pitch;
    int result;
    int steps;
  };
  const double quarter = kPi / 2;
  const Case cases[] = {
      {"10 mm line at 0.3", kMotionLine, {5, 5, -0.5}, {15, 5, -0.5}, 0, 0, 0.3, kMotionAfterStepping, 34},
      {"oblique ramp", kMotionLine, {3, 4, -0.1}, {9, 12, -0.6}, 0, 0, 0.3, kMotionAfterStepping, 34},
      {"pure Z down", kMotionLine, {10, 10, 1}, {10, 10, -1}, 0, 0, 0.3, kMotionAfterStepping, 7},
      {"pure Z up is in the air", kMotionLine, {10, 10, -1}, {10, 10, 1}, 0, 0, 0.3, kMotionNextBlock, 0},
      {"rapid above the top is in the air", kMotionRapid, {1, 1, 5}, {20, 15, 5}, 0, 0, 0.3, kMotionNextBlock, 0},
      {"zero length", kMotionLine, {10, 10, -1}, {10, 10, -1}, 0, 0, 0.3, kMotionNextBlock, 0},
      {"0.0004 mm is below the least move", kMotionLine, {10, 10, -1}, {10.0004, 10, -1}, 0, 0, 0.3,
       kMotionNextBlock, 0},
      {"pitch 0 is one step", kMotionLine, {5, 5, -0.5}, {15, 5, -0.5}, 0, 0, 0.0, kMotionAfterStepping, 1},
      {"negative pitch is one step", kMotionLine, {5, 5, -0.5}, {15, 5, -0.5}, 0, 0, -1, kMotionAfterStepping, 1},
      {"NaN pitch is one step", kMotionLine, {5, 5, -0.5}, {15, 5, -0.5}, 0, 0, kNaN, kMotionAfterStepping, 1},
      {"a count beyond int32 is one step", kMotionLine, {5, 5, -0.5}, {1e12, 5, -0.5}, 0, 0, 0.3,
       kMotionAfterStepping, 1},
      // Arcs about (15, 10) of radius 5: ceil(5 sweep / 0.3).
      {"quarter arc ccw", kMotionArcCcw, {0, 0, -0.5}, {0, 0, -0.5}, 5, quarter, 0.3, kMotionAfterStepping, 27},
      {"half arc cw", kMotionArcCw, {0, 0, -0.5}, {0, 0, -0.5}, 5, kPi, 0.3, kMotionAfterStepping, 53},
      {"full circle", kMotionArcCcw, {0, 0, -0.5}, {0, 0, -0.5}, 5, 2 * kPi, 0.3, kMotionAfterStepping, 105},
      // sqrt((10 pi)^2 + 3^2) = 31.5587: 106 steps.
      {"helix dropping 3", kMotionArcCcw, {0, 0, -0.5}, {0, 0, -3.5}, 5, 2 * kPi, 0.3, kMotionAfterStepping, 106},
      {"arc of no length", kMotionArcCcw, {0, 0, -0.5}, {0, 0, -0.5}, 5, 0, 0.3, kMotionNextBlock, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_nc_state();
    run_state.pure_z = 0;
    ini_settings.move_pitch = c.pitch;
    if (c.type == kMotionArcCw || c.type == kMotionArcCcw) {
      set_arc(c.type, 15, 10, c.radius, 0.3, c.sweep, c.from.z, c.to.z);
    } else {
      set_line(c.type, c.from, c.to);
    }
    steps_.clear();
    const int result = hand_off_motion();
    EXPECT_EQ(result, c.result) << motion_result_name(result);
    if (result == kMotionAfterStepping) {
      ASSERT_EQ(static_cast<int>(steps_.size()), c.steps);
      // The motion ends exactly at its end point.
      EXPECT_EQ(control_point, motion_block.end);
      EXPECT_EQ(steps_.back().control, motion_block.end);
    }
  }
}

// The step points of a line or arc, worked out from the block alone.
std::vector<Vec3> expected_points(int type, const Vec3& from, const Vec3& to, int n, double cx, double cy, double r,
                                  double a0, double sweep) {
  std::vector<Vec3> p;
  for (int i = 1; i <= n; ++i) {
    if (i == n) {
      p.push_back(to);
    } else if (type == kMotionLine || type == kMotionRapid) {
      p.push_back({from.x + i * ((to.x - from.x) / n), from.y + i * ((to.y - from.y) / n),
                   from.z + i * ((to.z - from.z) / n)});
    } else {
      const double t = a0 + (type == kMotionArcCw ? -1 : 1) * i * (sweep / n);
      p.push_back({cx + r * std::cos(t), cy + r * std::sin(t), from.z + i * ((to.z - from.z) / n)});
    }
  }
  return p;
}

int first_mismatch(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(float)) != 0) return static_cast<int>(k);
  return -1;
}

TEST_F(MotionStepping, lines_and_arcs_cut_what_a_direct_stamp_sequence_cuts) {
  struct Motion {
    const char* name;
    int type;
    Vec3 from, to;  // lines; arcs: z only
    double a0, sweep;
  };
  const Motion motions[] = {
      {"level line along +X", kMotionLine, {4.1, 9.3, -0.7}, {26.3, 9.3, -0.7}, 0, 0},
      {"level line along -Y", kMotionLine, {12.7, 18.5, -0.4}, {12.7, 1.5, -0.4}, 0, 0},
      {"oblique ramp", kMotionLine, {2.0, 3.0, -0.1}, {27.0, 16.0, -1.3}, 0, 0},
      {"half arc ccw", kMotionArcCcw, {0, 0, -0.6}, {0, 0, -0.6}, 0.2, kPi},
      {"three-quarter helix cw", kMotionArcCw, {0, 0, -0.2}, {0, 0, -1.1}, 1.0, 1.5 * kPi},
  };
  const double cx = 15, cy = 10, r = 6;
  for (int tool : {1, 2}) {
    select(tool);
    for (const Motion& m : motions) {
      SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << m.name);
      reset_nc_state();
      fresh_grid();
      if (m.type == kMotionLine) {
        set_line(m.type, m.from, m.to);
      } else {
        set_arc(m.type, cx, cy, r, m.a0, m.sweep, m.from.z, m.to.z);
      }
      const Vec3 from = motion_block.end, to = motion_block.target;
      steps_.clear();
      ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
      const std::vector<float> stepped = heights();
      const int n = static_cast<int>(steps_.size());
      ASSERT_GT(n, 1);
      const std::vector<Vec3> points = expected_points(m.type, from, to, n, cx, cy, r, m.a0, m.sweep);
      for (int i = 0; i < n; ++i) {
        const Vec3& got = steps_[static_cast<std::size_t>(i)].control;
        const Vec3& want = points[static_cast<std::size_t>(i)];
        ASSERT_NEAR(got.x, want.x, 1e-9) << "step " << i + 1;
        ASSERT_NEAR(got.y, want.y, 1e-9) << "step " << i + 1;
        ASSERT_NEAR(got.z, want.z, 1e-9) << "step " << i + 1;
        // The previous point is the step before's control point.
        const Vec3 prev = i == 0 ? from : steps_[static_cast<std::size_t>(i) - 1].control;
        ASSERT_EQ(steps_[static_cast<std::size_t>(i)].previous, prev) << "step " << i + 1;
        EXPECT_EQ(steps_[static_cast<std::size_t>(i)].index, i + 1);
      }
      // The direct sequence at the oracle's points.
      fresh_grid();
      stamp_inputs.motion_type = m.type;
      stamp_inputs.feed = 1000;
      stamp_inputs.plane = 17;
      const Vec3 step{(to.x - from.x) / n, (to.y - from.y) / n, (to.z - from.z) / n};
      for (int i = 0; i < n; ++i) {
        const Vec3& cur = points[static_cast<std::size_t>(i)];
        stamp_inputs.previous_point = i == 0 ? from : points[static_cast<std::size_t>(i) - 1];
        stamp_inputs.control_point = cur;
        stamp_inputs.step_x = cur.x;
        stamp_inputs.step_y = cur.y;
        ASSERT_EQ(stamp_tool(1, i + 1, step.x, step.y, step.z), kStampDone);
      }
      const std::vector<float> direct = heights();
      const int bad = first_mismatch(stepped, direct);
      ASSERT_EQ(bad, -1) << "point " << bad << ": " << stepped[static_cast<std::size_t>(bad)] << " vs "
                         << direct[static_cast<std::size_t>(bad)];
      EXPECT_LT(*std::min_element(stepped.begin(), stepped.end()), 0.0f);
    }
  }
}

TEST_F(MotionStepping, a_flat_tool_slot_removes_its_analytic_volume) {
  // A limit record with every limit 0: the stamp sums volumes, nothing is tested.
  tool_table.limit[1].kind = kLimit;
  select(1);  // FLAT D10
  set_removal_rates_observer_for_test(sum_volume);
  summed_volume = 0;
  const double depth = 0.5, x0 = 7.1, x1 = 22.9, y = 10.05;
  // The steps of a motion start one step after its start point, which the
  // motion before (here the plunge) stamped last.
  set_line(kMotionLine, {x0, y, 1}, {x0, y, -depth});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  set_line(kMotionLine, {x0, y, -depth}, {x1, y, -depth});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  const double radius = 5;
  const double analytic = depth * (2 * radius * (x1 - x0) + kPi * radius * radius);
  double from_grid = 0;
  for (float h : heights()) from_grid -= h * kPitch * kPitch;  // every cut point is interior
  EXPECT_NEAR(from_grid, analytic, 0.005 * analytic);
  EXPECT_NEAR(summed_volume, analytic, 0.005 * analytic);
  EXPECT_EQ(run_state.cutting_state, kCuttingActive);
  EXPECT_EQ(run_state.limit_alarm, 0);
}

TEST_F(MotionStepping, a_tip_at_the_top_steps_but_cuts_nothing_and_counts_as_air) {
  select(1);
  // The tip exactly at the top is not above it: the motion is stepped, the
  // stamp lowers nothing (heights must fall strictly), the state is air.
  set_line(kMotionLine, {5, 5, 0}, {15, 5, 0});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(static_cast<int>(steps_.size()), 34);
  EXPECT_EQ(stamp_result.cut, 0);
  EXPECT_EQ(run_state.cutting_state, kCuttingAir);
  for (float h : heights()) ASSERT_EQ(h, 0.0f);
  // Just above: the air test takes the motion before any stamp.
  steps_.clear();
  set_line(kMotionLine, {5, 5, 1e-3}, {15, 5, 1e-3});
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  ASSERT_EQ(static_cast<int>(steps_.size()), 1);  // the position panel once, as step 1
  EXPECT_EQ(run_state.cutting_state, kCuttingAir);
  EXPECT_EQ(control_point, (Vec3{15, 5, 1e-3}));
}

// Counters of the drawing and sound hooks.
struct HookCounts {
  int tools = 0, panels = 0;
};
HookCounts counts;
void count_tool(const Vec3&) { ++counts.tools; }
void count_panel(int) { ++counts.panels; }
// The looped sounds the recorder heard, and the last of them.
int looped_sounds() {
  const std::vector<PlayedSound>& played = headless_sound().played;
  return static_cast<int>(std::count_if(played.begin(), played.end(),
                                        [](const PlayedSound& p) { return p.mode == kSoundLooped; }));
}
std::string last_looped_sound() {
  const std::vector<PlayedSound>& played = headless_sound().played;
  for (auto p = played.rbegin(); p != played.rend(); ++p)
    if (p->mode == kSoundLooped) return p->name;
  return "";
}

TEST_F(MotionStepping, redraws_by_run_mode) {
  select(1);
  ini_settings.tool_display = 1;
  struct Case {
    int run_mode;
    int redraws, panels;  // of a 34-step line that cuts at every step
  };
  const Case cases[] = {{kRunRealCutting, 34, 34}, {kRunSkipCutting, 1, 34}, {kRunCutAndShow, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "run mode " << c.run_mode);
    reset_nc_state();
    fresh_grid();
    counts = HookCounts{};
    run_state.region_redraws = 0;
    set_tool_redraw_observer_for_test(count_tool);
    run_panel_hooks.draw_position_panel = count_panel;
    run_state.run_mode = c.run_mode;
    set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
    ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
    EXPECT_EQ(run_state.region_redraws, c.redraws);
    EXPECT_EQ(counts.tools, c.redraws);
    EXPECT_EQ(counts.panels, c.panels);
    EXPECT_EQ(run_state.cutting_state, kCuttingActive);
  }
}

TEST_F(MotionStepping, path_display_modes_draw_and_cut_nothing) {
  select(1);
  int drawn = 0;
  static int* drawn_at = nullptr;
  drawn_at = &drawn;
  set_motion_path_observer_for_test([] { ++*drawn_at; });
  for (int mode : {kRunToolTipPath, kRunCommandPath}) {
    run_state.run_mode = mode;
    set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
    EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
    EXPECT_EQ(control_point, (Vec3{15, 5, -0.5}));
  }
  set_motion_path_observer_for_test(nullptr);
  EXPECT_EQ(drawn, 2);
  for (float h : heights()) ASSERT_EQ(h, 0.0f);
}

TEST_F(MotionStepping, sounds_follow_the_cutting_state) {
  select(1);
  ini_settings.sound = 1;
  // A run starts cutting; a feed above the work changes to the air once.
  reset_headless_sound();
  set_line(kMotionLine, {5, 5, 2}, {15, 5, 2});
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  EXPECT_EQ(run_state.cutting_state, kCuttingAir);
  EXPECT_EQ(looped_sounds(), 1);
  EXPECT_EQ(last_looped_sound(), "aircut1.wav");
  // A rapid in the air from state 2 becomes 0 without a new sound.
  set_line(kMotionRapid, {15, 5, 2}, {5, 5, 2});
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  EXPECT_EQ(run_state.cutting_state, kCuttingNone);
  EXPECT_EQ(looped_sounds(), 1);
  // Cutting starts the cutting sound once for the whole motion.
  set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
  EXPECT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(looped_sounds(), 2);
  EXPECT_EQ(last_looped_sound(), "cutting1.wav");
  // Nothing is heard in run mode 3.
  run_state.run_mode = kRunCutAndShow;
  set_line(kMotionLine, {15, 5, -0.5}, {15, 5, 3});
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  EXPECT_EQ(looped_sounds(), 2);
}

TEST_F(MotionStepping, a_cutting_rapid_raises_the_alarm_state_unless_ignored) {
  select(1);
  // INTERFERENCE 1 ends the run at the first step that cut.
  ini_settings.checks.interference = 1;
  set_line(kMotionRapid, {5, 5, -0.5}, {15, 5, -0.5}, 100);  // feed below RAPID FEEDRATE
  EXPECT_EQ(hand_off_motion(), kMotionEndRun);
  EXPECT_EQ(run_state.cutting_state, kCuttingAlarm);
  EXPECT_EQ(steps_.size(), 1u);
  // INTERFERENCE 2 steps the whole motion and leaves a pause pending.
  fresh_grid();
  steps_.clear();
  reset_nc_state();
  ini_settings.checks.interference = 2;
  ini_settings.checks.any_pause = 1;
  set_line(kMotionRapid, {5, 5, -0.5}, {15, 5, -0.5}, 100);
  EXPECT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(steps_.size(), 34u);
  EXPECT_EQ(interference_reasons.pause_state, 1);
  EXPECT_EQ(interference_reasons.reasons[0], 1);  // RAPID(G00)
  // With IGNORE G00 the rapid is not cut at all.
  fresh_grid();
  ini_settings.ignore_g00 = 1;
  set_line(kMotionRapid, {5, 5, -0.5}, {15, 5, -0.5}, 100);
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  for (float h : heights()) ASSERT_EQ(h, 0.0f);
}

TEST_F(MotionStepping, load_limits_compare_the_removal_and_its_rate) {
  select(1);
  struct Case {
    const char* name;
    int kind;
    float limit;
    int motion_type;
    int alarm;
  };
  // R = 2 mm2 at F = 600 mm/min: LIMITS compares 20 mm3/s.
  const Case cases[] = {
      {"LIMIT above", kLimit, 1.9f, kMotionLine, 1},
      {"LIMIT equal is no violation", kLimit, 2.0f, kMotionLine, 0},
      {"LIMITS above", kLimitS, 19.9f, kMotionLine, 1},
      {"LIMITS below", kLimitS, 20.1f, kMotionLine, 0},
      {"limit 0 is off", kLimit, 0.0f, kMotionLine, 0},
      {"a rapid is not tested", kLimit, 1.0f, kMotionRapid, 0},
      {"no record", kLimitNone, 1.0f, kMotionLine, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_state.limit_alarm = 0;
    contact_record.tool_number = -1;
    tool_table.limit[1].kind = c.kind;
    tool_table.limit[1].limit = {c.limit, c.limit, c.limit, c.limit};
    motion_block.motion_type = c.motion_type;
    motion_block.feed = 600;
    control_point = {1, 2, 3};
    stamp_result = StampResult{};
    stamp_result.cut = 1;
    stamp_result.stamp_class = kCutDown;
    stamp_result.removed_volume = 2.0 * 0.25;
    EXPECT_EQ(test_load_limits(0.25), c.alarm);
    EXPECT_EQ(run_state.limit_alarm, c.alarm);
    if (c.alarm) {
      EXPECT_EQ(contact_record.tool_number, 1);
      EXPECT_EQ(contact_record.control_point, (Vec3{1, 2, 3}));
      EXPECT_EQ(run_state.limit_alarm_class, kCutDown);
    }
  }
}

TEST_F(MotionStepping, the_peak_filter_of_a_short_single_step) {
  select(1);
  work_grid.pitch = 1.0;  // only the filter's pitch; the grid is not stamped under it
  ini_settings.peak_filter = 1;
  set_line(kMotionLine, {10, 10, -0.5}, {10.06, 10.08, -0.5});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(stamp_inputs.peak_filter, 1);
  EXPECT_NEAR(stamp_inputs.peak_depth, 5 * 0.1, 1e-12);
  EXPECT_NEAR(stamp_inputs.peak_band, 0.1, 1e-12);
  EXPECT_NEAR(stamp_inputs.peak_factor, 0.01, 1e-15);
  // Off for a step of 0.2 pitch or more.
  set_line(kMotionLine, {10.06, 10.08, -0.5}, {10.06, 10.38, -0.5});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(stamp_inputs.peak_filter, 0);
}

TEST_F(MotionStepping, blocks_that_do_not_move_or_end_the_run) {
  select(1);
  // A rotated line without the moved flag.
  modal_state.rotation_state = kRotationOn;
  set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
  motion_block.moved = 0;
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  modal_state.rotation_state = kRotationOff;
  // A length cancel pending under KEEP raises the block and moves nothing.
  modal_state.g49_pending = 1;
  modal_state.length_comp_shown = 7.5;
  modal_state.tool_axis = 2;
  set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
  motion_block.start = {5, 5, -0.5};
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  EXPECT_EQ(motion_block.start.z, 7.0);
  EXPECT_EQ(motion_block.end.z, 7.0);
  EXPECT_EQ(motion_block.target, (Vec3{5, 5, 7.0}));
  EXPECT_EQ(motion_block.previous_target, (Vec3{5, 5, 7.0}));
  EXPECT_EQ(modal_state.length_comp_shown, 0.0);
  modal_state.g49_pending = 0;
  // An NC error ends the run as an abnormal end.
  nc_error_code = kNcZeroFeed;
  set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
  EXPECT_EQ(hand_off_motion(), kMotionEndRun);
  EXPECT_EQ(run_state.abnormal_end, 1);
  nc_error_code = 0;
  run_state.abnormal_end = 0;
  // The abort key ends the run in the middle of a motion.
  run_state.step_abort_observer_for_test = [] { run_state.close_pending = 1; };  // as a close: the key test answers 1
  steps_.clear();
  set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
  EXPECT_EQ(hand_off_motion(), kMotionEndRun);
  EXPECT_EQ(run_state.abnormal_end, 1);
  EXPECT_EQ(static_cast<int>(steps_.size()), 1);
}

TEST_F(MotionStepping, a_rotated_arc_in_an_unrotated_frame_takes_the_same_points) {
  select(1);
  const double a0 = 0.4, sweep = 1.3 * kPi, r = 6, z0 = -0.3, z1 = -1.2;
  std::vector<StepRecord> plain;
  for (int rotated : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "rotated " << rotated);
    reset_nc_state();
    fresh_grid();
    steps_.clear();
    set_arc(kMotionArcCw, 15, 10, r, a0, sweep, z0, z1);
    // The frame finish_block_motion leaves: u, v = w x u, w, the rise.
    motion_block.second_rotation = {-std::sin(a0), std::cos(a0), 0};
    motion_block.helix_rise = z1 - z0;
    modal_state.rotation_state = rotated ? kRotationOn : kRotationOff;
    ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
    if (!rotated) {
      plain = steps_;
      continue;
    }
    ASSERT_EQ(steps_.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      for (int a = 0; a < 3; ++a) ASSERT_NEAR(steps_[i].control[a], plain[i].control[a], 1e-12) << "step " << i + 1;
    }
  }
}

TEST_F(MotionStepping, the_program_and_work_origins_place_the_cut) {
  select(1);
  // Program (1.05, 2, 0) .. (10.05, 2, 0) under program origin (3, 2, -0.5)
  // on a work whose grid starts at (1, 0.5): grid (3.05, 3.5) .. (12.05,
  // 3.5) at depth 0.5.
  modal_state.program_origin = {3, 2, -0.5};
  work_grid.origin_x = 1;
  work_grid.origin_y = 0.5;
  set_line(kMotionLine, {1.05, 2, 0}, {10.05, 2, 0});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  const std::vector<float> placed = heights();
  reset_nc_state();
  fresh_grid();
  work_grid.origin_x = 0;
  work_grid.origin_y = 0;
  set_line(kMotionLine, {3.05, 3.5, -0.5}, {12.05, 3.5, -0.5});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  const std::vector<float> plain = heights();
  int differing = 0;
  for (std::size_t k = 0; k < plain.size(); ++k) differing += std::fabs(placed[k] - plain[k]) > 1e-6f;
  EXPECT_EQ(differing, 0);
  EXPECT_LT(*std::min_element(plain.begin(), plain.end()), -0.4f);
}

TEST_F(MotionStepping, a_stamp_that_cannot_cut_ends_the_run_at_that_step) {
  select(1);
  struct Case {
    const char* name;
    int fault;  // 0 the grid freed, 1 a failed stripe
    int status;
  };
  const Case cases[] = {{"grid freed", 0, kStampNoGrid}, {"stripe failed", 1, kStampStripeFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_nc_state();
    fresh_grid();
    run_state.abnormal_end = 0;
    steps_.clear();
    if (c.fault == 0) free_work_grid();
    if (c.fault == 1) stamp_faults.fail_stripe = 0;
    set_line(kMotionLine, {5, 5, -0.5}, {15, 5, -0.5});
    EXPECT_EQ(hand_off_motion(), kMotionEndRun);
    EXPECT_EQ(run_state.abnormal_end, 1);
    EXPECT_EQ(run_state.stamp_status, c.status);
    EXPECT_EQ(static_cast<int>(steps_.size()), 1);
    stamp_faults = StampFaults{};
  }
}

TEST_F(MotionStepping, a_short_line_is_skipped_unless_the_unit_is_finer) {
  select(1);
  set_line(kMotionLine, {10, 10, -1}, {10.0004, 10, -1});
  EXPECT_EQ(hand_off_motion(), kMotionNextBlock);
  controller_settings.min_motion_length = 0.00005;  // UNIT 1/10000
  steps_.clear();
  set_line(kMotionLine, {10, 10, -1}, {10.0004, 10, -1});
  EXPECT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(static_cast<int>(steps_.size()), 1);
}

TEST_F(MotionStepping, an_arc_after_a_plunge_is_not_taken_for_a_move_in_the_air) {
  select(1);
  set_line(kMotionLine, {21, 10, 1}, {21, 10, -1.5});
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(run_state.pure_z, 1);
  // A helix rising from there still cuts.
  set_arc(kMotionArcCcw, 15, 10, 6, 0, kPi, -1.5, -0.5);
  const std::vector<float> before = heights();
  ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
  EXPECT_EQ(run_state.pure_z, 0);
  EXPECT_NE(heights(), before);
}

TEST_F(MotionStepping, the_stamp_box_spans_a_step_in_mode_1_and_the_motion_in_mode_2) {
  select(1);
  // A projection that puts model x, y on screen 1:1 (tenths of mm).
  stamp_view_hooks.project_point = [](double x, double y, double, int16_t* sx, int16_t* sy) {
    *sx = static_cast<int16_t>(std::lround(x * 10));
    *sy = static_cast<int16_t>(std::lround(y * 10));
  };
  fresh_grid();
  for (int mode : {kRunRealCutting, kRunSkipCutting}) {
    SCOPED_TRACE(testing::Message() << "run mode " << mode);
    reset_nc_state();
    fresh_grid();
    // Every point drawn where the projection puts it (the former position
    // of a displayed point joins the box).
    for (int32_t j = 0; j < kNy; ++j) {
      for (int32_t i = 0; i < kNx; ++i) {
        const int64_t k = point_index(work_grid, i, j);
        stamp_view_hooks.project_point(i * kPitch, j * kPitch, 0, &work_grid.screen_x[k], &work_grid.screen_y[k]);
      }
    }
    run_state.region_redraws = 0;
    run_state.run_mode = mode;
    set_line(kMotionLine, {5, 10, -0.5}, {25, 10, -0.5});
    ASSERT_EQ(hand_off_motion(), kMotionAfterStepping);
    // In mode 1 the last redraw shows the last step's footprint only; in
    // mode 2 the one redraw covers the whole slot from its first step.
    // The box each redraw hands to the view is its dirty rectangle.
    if (mode == kRunRealCutting) {
      EXPECT_GT(dirty_rectangle.min_x, 150);
    } else {
      EXPECT_EQ(run_state.region_redraws, 1);
      EXPECT_LT(dirty_rectangle.min_x, 60);
    }
    EXPECT_GE(dirty_rectangle.max_x, 290);
  }
  stamp_view_hooks = StampViewHooks{};
}

}  // namespace
