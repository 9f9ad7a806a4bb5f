// A run drawn into the window as the user sees it: the window image takes
// every step, the screen (the headless backend's model of it) is repainted
// at most about 60 times a second and shows the last drawing once the run
// stops, and an abort leaves no image of the tool where the run stopped.
// The virtual clock moves by a fixed time per step.
#include <gtest/gtest.h>

#include <string>

#include "support/switched_off_hook.h"
#include "support/png_image.h"
#include "ui/window/main_window.h"
#include "ui/run_fixture.h"
#include "window_run_support.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/work_drawing.h"

namespace {

using namespace run_fixture;

int64_t ms_per_step = 1;
int64_t steps = 0;
int64_t abort_at_step = -1;  // the abort key goes down at this step; -1 never
void (*real_redraw_region)(int) = nullptr;
DirtyRectangle widest_region;  // the widest stamped region a step redrew
int64_t region_redraws = 0;
Surface* window_image = nullptr;

// Called by each step just before its abort test.
void step_the_clock() {
  ++steps;
  advance_clock_ms(ms_per_step);
  if (steps == abort_at_step) set_key_down(kKeyEscape, true);
}

// Short feed moves, one step each at a pitch of 0.5: a zigzag across the work.
std::string many_short_motions(int count) {
  std::string p = "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-1. F100\n";
  for (int k = 1; k <= count; ++k) {
    p += "X" + std::to_string(5.05 + 0.5 * k) + " Y" + std::to_string(k % 2 == 0 ? 10.05 : 10.25) + "\n";
  }
  return p + "G00 Z5.\nM30\n%\n";
}

class WindowFlushRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    steps = 0;
    abort_at_step = -1;
    ms_per_step = 1;
    window_image = &window_;
    define_work(Work{});
    ASSERT_EQ(lend_window_for_run(window_, 640, 480), 1);
    // Repaints go through the ui service as the program's do, onto the
    // modelled screen.
    headless_ui().screen_source = &window_;
    ini_settings.tool_display = 1;
    ini_settings.display.path_start = 0;
    ini_settings.display.path_result = 0;
    view_state.redraw = 1;
    paint_view();
    run_state.step_abort_observer_for_test = &step_the_clock;
  }
  void TearDown() override {
    set_key_down(kKeyEscape, false);
    headless_ui().screen_source = nullptr;
    window_image = nullptr;
    headless_ui().window_image = nullptr;
    reset_view_state();
    RunLoop::TearDown();
  }
  // Pixels of the view where two images differ.
  static int64_t differing(const Surface& a, const Surface& b) {
    int64_t n = 0;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x) n += surface_pixel(a, x, y) != surface_pixel(b, x, y) ? 1 : 0;
    return n;
  }
  Surface window_;
};

// The same Real Cutting run with the clock at 1 ms a step (most repaints
// held back) and at 20 ms a step (every repaint due: the screen follows
// every step): the first repaints at most once per 16 ms of the run and a
// few more at its stops, the second repaints at least once a step, and
// both end with the same window image, which the screen shows. With the
// tool shown and without it (the redraws then copy to the window
// themselves).
TEST_F(WindowFlushRun, repaints_are_bounded_by_the_clock_and_the_last_drawing_is_shown) {
  ini_settings.move_pitch = 0.5;
  const std::string program = many_short_motions(300);
  for (const int32_t tool : {1, 0}) {
    SCOPED_TRACE(tool ? "tool shown" : "no tool");
    ini_settings.tool_display = tool;
    struct Case {
      int64_t ms_per_step;
      Surface window, screen;
      int64_t steps = 0, repaints = 0, elapsed = 0;
    };
    Case cases[2] = {{1, {}, {}}, {20, {}, {}}};
    for (Case& c : cases) {
      SCOPED_TRACE(c.ms_per_step);
      define_work(Work{});
      // Drawn as cells from the start: the uncut block's own drawing differs
      // from the cells' along its edges, where the two runs redraw apart.
      work_grid.work_state = kWorkCut;
      project_grid_to_screen();
      view_state.redraw = 1;
      paint_view();
      ms_per_step = c.ms_per_step;
      steps = 0;
      const int64_t repaints = headless_ui().repaints;
      const int64_t start = ui_now_ms();
      run(program, kCmdRealCutting);
      ASSERT_EQ(run_state.run_end_code, 0);
      c.steps = steps;
      c.repaints = headless_ui().repaints - repaints;
      c.elapsed = ui_now_ms() - start;
      c.window = window_;
      c.screen = headless_ui().screen;
    }
    ASSERT_GT(cases[0].steps, 300);
    // 60 a second at most while drawing, and the last drawing at the stop.
    EXPECT_LE(cases[0].repaints, cases[0].elapsed / kRunFlushIntervalMs + 3) << cases[0].elapsed;
    EXPECT_GE(cases[1].repaints, cases[1].steps);
    EXPECT_EQ(differing(cases[0].window, cases[1].window), 0);
    EXPECT_EQ(differing(cases[0].screen, cases[0].window), 0);
    EXPECT_EQ(differing(cases[1].screen, cases[1].window), 0);
    // The cut is in the picture: the run changed the view.
    EXPECT_GT(removed_volume(), 0.0);
  }
}

// Esc during Real Cutting: the run ends, the tool returns to the run's
// start, and the window image is what a fresh drawing of the work shows
// (the tool at the control point, none where the run stopped); the screen
// shows it too.
TEST_F(WindowFlushRun, an_abort_leaves_no_tool_behind) {
  ini_settings.move_pitch = 0.5;
  abort_at_step = 25;
  // The panel and the status bar stand outside the view's drawing.
  run_panel_hooks.draw_position_panel = switched_off<>;
  run_panel_hooks.draw_status_bar = switched_off<>;
  run_panel_hooks.show_run_line = switched_off<>;
  run_panel_hooks.show_run_end_status = switched_off<>;
  run_panel_hooks.show_nc_path_status = switched_off<>;
  run_panel_hooks.draw_stop_mode_buttons = switched_off<>;
  run_panel_hooks.draw_run_field = switched_off<>;
  drawing_hooks.repaint_command_panel = switched_off<>;
  run(kFlatSlot, kCmdRealCutting);
  ASSERT_GE(steps, 25);
  EXPECT_NE(program_end_state, kProgramFinished);
  static Surface fresh;
  resize_surface(fresh, 640, 480, 0);
  headless_ui().window_image = &fresh;
  view_state.redraw = 1;
  paint_view();
  headless_ui().window_image = window_image;
  write_png_image(testing::TempDir() + "window_flush_abort.png", window_.width, window_.height, window_.pixels);
  write_png_image(testing::TempDir() + "window_flush_abort_fresh.png", fresh.width, fresh.height, fresh.pixels);
  EXPECT_EQ(differing(window_, fresh), 0);
  EXPECT_EQ(differing(headless_ui().screen, window_), 0);
}

// A work of more points than the view draws (the display step above 1):
// a step's stamped region covers the points the tool moved and nothing
// else, not the screen corner where the points never drawn would stand,
// and the partial redraws visit only the cells that meet it.
TEST_F(WindowFlushRun, a_step_redraws_only_the_region_its_tool_moved) {
  ASSERT_GT(display_step.step, 1);
  ini_settings.move_pitch = 0.5;
  real_redraw_region = run_window_hooks.redraw_region;
  ASSERT_NE(real_redraw_region, nullptr);
  region_redraws = 0;
  reset_dirty_rectangle(widest_region, 0);
  run_window_hooks.redraw_region = [](int with_tool) {
    const DirtyRectangle& d = dirty_rectangle;
    if (!dirty_rectangle_empty(d)) {
      ++region_redraws;
      if (d.max_x - d.min_x > widest_region.max_x - widest_region.min_x) widest_region = d;
    }
    real_redraw_region(with_tool);
  };
  run(kFlatSlot, kCmdRealCutting);
  ASSERT_GT(region_redraws, 30);
  // The flat D6 and one step of 0.5 mm: some 7 mm across on the screen,
  // with a margin of a few pixels.
  const double pixels_per_mm = view_state.scale;
  EXPECT_LE(widest_region.max_x - widest_region.min_x, static_cast<int32_t>(8 * pixels_per_mm) + 8)
      << widest_region.min_x << ".." << widest_region.max_x << " at " << pixels_per_mm << " px/mm";
  EXPECT_GT(widest_region.min_x, 0);
  EXPECT_EQ(work_drawing.boxes_valid, 1);
}

}  // namespace
