// A paint of the window while a run goes on, through the start-up wiring:
// skip cutting redraws the work once per motion, so between those redraws
// the kept picture lags the cut; a paint then draws the work as it stands,
// and only where the motion cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cutting/stamp.h"
#include "cutting/state.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "ui/window/main_window.h"
#include "ui/run_fixture.h"
#include "ui/window/status_bar.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"

namespace {

using namespace run_fixture;

constexpr int32_t kWidth = 800, kHeight = 700;

// What one paint in the middle of the slot's feed changed on the window.
struct MidRunPaint {
  int taken = 0;
  int64_t changed = 0;                           // pixels
  SurfaceRect changed_box{kWidth, kHeight, 0, 0};  // their bounding box
  DirtyRectangle motion_box{};                   // the motion's stamped screen box so far
  int run_active = 0;
};
MidRunPaint* mid_run = nullptr;
Surface* window_image = nullptr;

class RunPaint : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    command_line_options.batch = 0;
    // The picture alone: no tool, paths or tripod drawn over it.
    ini_settings.tool_display = 0;
    ini_settings.display.path_start = 0;
    ini_settings.display.path_result = 0;
    view_control.tripod_draw_for_test = [] {};
    create_gdi_resources();
    resize_surface(window_, kWidth, kHeight, 0);
    headless_ui().window_image = &window_;
    window_image = &window_;
    create_main_window_state();
    handle_main_window_size(kWidth, kHeight, kSizeRestored);
  }
  void TearDown() override {
    mid_run = nullptr;
    window_image = nullptr;
    view_control.tripod_draw_for_test = nullptr;
    headless_ui().window_image = nullptr;
    delete_gdi_resources();
    headless_ui().shown.clear();  // the run's end notice
    RunLoop::TearDown();
  }
  // A plan view of the whole work, drawn.
  static void show_plan_view() {
    view_state.requested_azimuth = 0.0f;
    view_state.requested_elevation = 0.0f;
    update_view_rotation();
    set_rotation_centre_work_centre();
    fit_view_scale_to_window();
    show_whole_work();
  }
  Surface window_;
};

// Half-way along the feed X5.05 -> X25.05 at Z-2 (each step moves the
// control point before the panel shows it): the window is kept, a paint is
// sent as the backend would, and what it changed is noted.
void paint_once_mid_feed(int) {
  MidRunPaint& m = *mid_run;
  if (m.taken || control_point.z > -1.9 || control_point.x < 15.0) return;
  m.taken = 1;
  m.run_active = run_is_active();
  m.motion_box = stamp_screen_box;
  // The screen as its last repaint left it: the earlier motions' redraws.
  flush_pending_window();
  const std::vector<uint32_t> before = window_image->pixels;
  send_message({kWmPaint, 0, 0});
  // The view only: the panel beside it is drawn again with the same fields.
  for (int32_t y = kViewTop; y < window_image->height; ++y)
    for (int32_t x = kViewLeft; x < window_image->width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(window_image->width) +
                            static_cast<std::size_t>(x);
      if (before[k] == window_image->pixels[k]) continue;
      ++m.changed;
      SurfaceRect& b = m.changed_box;
      b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
    }
}

TEST_F(RunPaint, a_paint_during_skip_cutting_draws_the_cut_the_motion_has_not_yet_shown) {
  Work w;
  w.pitch = 0.5;
  define_work(w);
  // Drawn as cells from the start, as a work cut before: the uncut block's
  // own drawing differs from the cells' along its edges.
  work_grid.work_state = kWorkCut;
  show_plan_view();
  MidRunPaint seen;
  mid_run = &seen;
  run_panel_hooks.draw_position_panel = &paint_once_mid_feed;
  run(kFlatSlot, kCmdSkipCutting);
  ASSERT_EQ(run_state.run_end_code, 0);
  ASSERT_EQ(seen.taken, 1);
  ASSERT_EQ(seen.run_active, 1);
  // The slot so far appeared...
  EXPECT_GT(seen.changed, 0);
  // ...where the motion's steps cut, within the redraw's margin of a cell.
  const int32_t margin = static_cast<int32_t>(view_state.scale * work_grid.pitch) + 2;
  EXPECT_GE(seen.changed_box.left, seen.motion_box.min_x - margin);
  EXPECT_GE(seen.changed_box.top, seen.motion_box.min_y - margin);
  EXPECT_LE(seen.changed_box.right, seen.motion_box.max_x + 1 + margin);
  EXPECT_LE(seen.changed_box.bottom, seen.motion_box.max_y + 1 + margin);
}

}  // namespace
