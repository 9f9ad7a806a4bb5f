// A run seen in the window: the tool follows the control point step by
// step and the paths of the blocks are drawn where their end points
// project. The window is a test image lent to the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "ui/run_fixture.h"
#include "window_run_support.h"
#include "support/png_image.h"
#include "ui/window/main_window.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/work_drawing.h"
#include "view/motion_paths.h"

namespace {

using namespace run_fixture;

struct Record {
  std::vector<Vec3> tool_points;            // where the tool was drawn
  std::vector<std::pair<Vec3, Vec3>> paths;  // start and end of each block drawn as a path
  std::vector<int> path_types;
  Vec3 origin;  // the program origin while the paths were drawn
  std::vector<uint32_t> initial_image;  // the off-screen image before the run
  int64_t most_changed = 0;  // off-screen pixels changed at a tool redraw, at most
  std::vector<uint32_t> mid_run;  // the window when the tool was half way along the slot
};
Record* record = nullptr;
Surface* window_image = nullptr;

class ToolPathRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    record_ = Record{};
    record = &record_;
    window_image = &window_;
    define_work(Work{});
    // The view of the whole work, its off-screen image drawn.
    ASSERT_EQ(lend_window_for_run(window_, 640, 480), 1);
    view_state.redraw = 1;
    paint_view();
    record_.initial_image = gdi_resources.offscreen.pixels;
    // Watch the hooks the run calls, then do what they do.
    // The tool's redraw is watched just after it is made: the off-screen
    // image it restores from is the same before and after.
    set_tool_redraw_observer_for_test([](const Vec3& p) {
      record->tool_points.push_back(p);
      int64_t changed = 0;
      const std::vector<uint32_t>& now = gdi_resources.offscreen.pixels;
      for (std::size_t i = 0; i < now.size() && i < record->initial_image.size(); ++i)
        changed += now[i] != record->initial_image[i] ? 1 : 0;
      record->most_changed = std::max(record->most_changed, changed);
      if (p.z == -2 && std::fabs(p.x - 15.05) < 1e-9) record->mid_run = window_image->pixels;
    });
    // A repaint's interval passes at every step: the screen follows each.
    run_state.step_abort_observer_for_test = [] { advance_clock_ms(kRunFlushIntervalMs); };
    // Every path the run draws, in either display, before it is drawn.
    set_motion_path_observer_for_test([] {
      record->paths.emplace_back(motion_block.start, motion_block.end);
      record->path_types.push_back(motion_block.motion_type);
      record->origin = modal_state.program_origin;
    });
  }
  void TearDown() override {
    set_tool_redraw_observer_for_test(nullptr);
    set_motion_path_observer_for_test(nullptr);
    record = nullptr;
    window_image = nullptr;
    headless_ui().window_image = nullptr;
    reset_view_state();
    RunLoop::TearDown();
  }
  // The screen pixel of a program point as the path shows it (the tip:
  // SHIFT 0 here, so the control point).
  uint32_t window_pixel_at(const Vec3& p) const {
    const Vec3& o = record_.origin;
    int16_t sx = 0, sy = 0;
    project_point_short(o.x + p.x - work_grid.origin_x, o.y + p.y - work_grid.origin_y, o.z + p.z, sx, sy);
    return surface_pixel(window_, sx, sy);
  }
  bool near_pixel_is(const Vec3& p, uint32_t colour) const {
    const Vec3& o = record_.origin;
    int16_t sx = 0, sy = 0;
    project_point_short(o.x + p.x - work_grid.origin_x, o.y + p.y - work_grid.origin_y, o.z + p.z, sx, sy);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (surface_pixel(window_, sx + dx, sy + dy) == colour) return true;
    return false;
  }
  Record record_;
  Surface window_;
};

// The tool-tip path display: every block's start point carries the path
// pen, and the blocks are those of the program.
TEST_F(ToolPathRun, tool_tip_path_passes_through_the_projected_block_ends) {
  const char* const program =
      "%\n"
      "G90 G54 T1 M06\n"
      "G00 X5. Y10. Z5.\n"
      "G01 Z-2. F100\n"
      "X25.\n"
      "G03 X45. Y10. R10.\n"
      "G01 Y50.\n"
      "G02 X25. Y50. R10.\n"
      "G00 Z5.\n"
      "X50. Y60.\n"
      "M30\n"
      "%\n";
  run(program, kCmdToolTipPath);
  ASSERT_GE(record_.paths.size(), 7u);
  const uint32_t colour = gdi_resources.top_path_pens.solid.color;
  EXPECT_EQ(record_.paths[1].second, (Vec3{5, 10, -2}));
  EXPECT_EQ(record_.paths[3].second, (Vec3{45, 10, -2}));
  for (std::size_t i = 0; i < record_.paths.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "block " << i << " type " << record_.path_types[i]);
    // The last pixel of a line is left out; the next block's start paints it.
    EXPECT_EQ(window_pixel_at(record_.paths[i].first), colour);
  }
  // Half way along the feed line, and the top of the arc G03 X45 Y10 R10.
  EXPECT_TRUE(near_pixel_is(Vec3{15, 10, -2}, colour));
  EXPECT_TRUE(near_pixel_is(Vec3{35, 0, -2}, colour));
  // The path display cuts nothing.
  EXPECT_EQ(removed_volume(), 0.0);
  EXPECT_GT(headless_ui().flushed.size(), 0u);
  write_png_image(testing::TempDir() + "toolpath_tip_path_run.png", window_.width, window_.height, window_.pixels);
}

// A run started with Shift held draws no rapids; its feed moves are drawn.
TEST_F(ToolPathRun, shift_at_the_start_hides_the_rapids) {
  const char* const program =
      "%\n"
      "G90 G54 T1 M06\n"
      "G00 X5. Y10. Z5.\n"
      "G01 Z-2. F100\n"
      "X25.\n"
      "G00 Z5.\n"
      "X50. Y60.\n"
      "M30\n"
      "%\n";
  set_key_down(kKeyShift, true);
  run(program, kCmdToolTipPath);
  set_key_down(kKeyShift, false);
  const uint32_t colour = gdi_resources.top_path_pens.solid.color;
  ASSERT_GE(record_.paths.size(), 5u);
  for (std::size_t i = 0; i < record_.paths.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "block " << i << " type " << record_.path_types[i]);
    if (record_.path_types[i] == kMotionLine) {
      EXPECT_EQ(window_pixel_at(record_.paths[i].first), colour);
    }
  }
  // Along the last rapid, far from every feed move, nothing is drawn
  // (drawn dotted, six of these points meet one of its dots).
  int dots = 0;
  for (int k = 2; k <= 8; ++k) dots += near_pixel_is(Vec3{25 + 2.5 * k, 10.0 + 5 * k, 5}, colour) ? 1 : 0;
  EXPECT_EQ(dots, 0);
  EXPECT_TRUE(near_pixel_is(Vec3{15, 10, -2}, colour));
}

// The paint draws the tool at the control point.
TEST_F(ToolPathRun, the_paint_draws_the_tool_at_the_control_point) {
  const DirtyRectangle& box = work_drawing.tool_image_box;
  ASSERT_FALSE(dirty_rectangle_empty(box));
  const Vec3& o = modal_state.program_origin;
  int16_t sx = 0, sy = 0;
  project_point_short(o.x + control_point.x - work_grid.origin_x, o.y + control_point.y - work_grid.origin_y,
                      o.z + control_point.z - current_tool.shift, sx, sy);
  EXPECT_GE(sx, box.min_x);
  EXPECT_LE(sx, box.max_x);
  EXPECT_GE(sy, box.min_y);
  EXPECT_LE(sy, box.max_y);
  int64_t tool_pixels = 0;
  for (uint32_t p : window_.pixels) tool_pixels += p == gdi_resources.tool_top_pen.color ? 1 : 0;
  EXPECT_GT(tool_pixels, 10);
}

// A cutting run with PATH(START) on: the tool is redrawn at every step,
// following the control point along the motions, and ends at the program's
// last point; every block is drawn as a path before it is stepped.
TEST_F(ToolPathRun, real_cutting_run_moves_the_tool_along_the_motions) {
  ini_settings.display.path_start = 1;
  ini_settings.move_pitch = 0.5;
  run(kFlatSlot, kCmdRealCutting);
  ASSERT_GE(record_.paths.size(), 4u);
  EXPECT_EQ(record_.paths[2].first, (Vec3{5.05, 10.05, -2}));
  EXPECT_EQ(record_.paths[2].second, (Vec3{25.05, 10.05, -2}));
  const std::vector<Vec3>& t = record_.tool_points;
  ASSERT_GT(t.size(), 40u);
  // Along the slot the tool is drawn at the steps' points, at nearly every
  // step: a repaint the path made at the motion's start holds the next
  // step's drawing for one interval.
  int along = 0, stepped = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].z != -2 || t[i - 1].z != -2 || t[i].x <= t[i - 1].x) continue;
    const double steps = (t[i].x - t[i - 1].x) / 0.5;
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    stepped += static_cast<int>(std::lround(steps));
    ++along;
  }
  EXPECT_EQ(stepped, 40);
  EXPECT_GE(along, 38);
  EXPECT_EQ(t.back(), (Vec3{25.05, 10.05, 5}));
  // The slot was cut, and the window shows the tool at its last place.
  EXPECT_GT(removed_volume(), 200.0);
  const DirtyRectangle& box = work_drawing.tool_image_box;
  ASSERT_FALSE(dirty_rectangle_empty(box));
  int64_t tool_pixels = 0;
  for (int32_t y = std::max(box.min_y, 0); y <= std::min(box.max_y, 479); ++y)
    for (int32_t x = std::max(box.min_x, 0); x <= std::min(box.max_x, 639); ++x)
      tool_pixels += surface_pixel(window_, x, y) == gdi_resources.tool_top_pen.color ? 1 : 0;
  EXPECT_GT(tool_pixels, 10);
  // The work under the cut was redrawn during the run, before the tool
  // was drawn over it.
  EXPECT_GT(record_.most_changed, 100);
  // Half way, the path ahead of the tool is in the window with the cut
  // path pen, and the tool stands over the middle of the slot.
  ASSERT_EQ(record_.mid_run.size(), window_.pixels.size());
  const std::vector<uint32_t> last = window_.pixels;
  window_.pixels = record_.mid_run;
  // Points between a line's ends fall on its raster within a pixel.
  for (double x : {22.05, 23.05, 24.05}) EXPECT_TRUE(near_pixel_is(Vec3{x, 10.05, -2}, gdi_resources.cut_path_pens.solid.color)) << x;
  write_png_image(testing::TempDir() + "toolpath_cutting_mid_run.png", window_.width, window_.height, window_.pixels);
  window_.pixels = last;
  write_png_image(testing::TempDir() + "toolpath_cutting_run.png", window_.width, window_.height, window_.pixels);
}

}  // namespace

// A path display after a run that left the tool drawn over the work: the
// tool's image goes before the first line, so drawing the tool again at
// the end wipes none of the lines. The oracle is the same display drawn
// without the tool: every pixel the tool does not cover is the same.
TEST_F(ToolPathRun, the_tool_drawn_after_a_path_display_wipes_none_of_its_lines) {
  // A rectangle at Z-2, then the tool comes to rest inside it, where its
  // image stands over the rectangle's far side.
  const char* const program =
      "%\n"
      "G90 G54 T1 M06\n"
      "G00 X5. Y10. Z5.\n"
      "G01 Z-2. F100\n"
      "X25.\n"
      "Y40.\n"
      "X5.\n"
      "Y10.\n"
      "G00 Z5.\n"
      "X15. Y25.\n"
      "G01 Z-2.\n"
      "M30\n"
      "%\n";
  ini_settings.tool_display = 1;
  run(program, kCmdCutAndShow);
  ASSERT_EQ(control_point, (Vec3{15, 25, -2}));
  const DirtyRectangle box = work_drawing.tool_image_box;
  ASSERT_FALSE(dirty_rectangle_empty(box));
  run(program, kCmdToolTipPath);
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::vector<uint32_t> with_tool = window_.pixels;
  ASSERT_FALSE(dirty_rectangle_empty(work_drawing.tool_image_box));
  // The same display on the same view, no tool drawn before or after.
  ini_settings.tool_display = 0;
  view_state.redraw = 1;
  paint_view();
  run(program, kCmdToolTipPath);
  const std::vector<uint32_t>& without = window_.pixels;
  ASSERT_EQ(with_tool.size(), without.size());
  const GdiResources& r = gdi_resources;
  const uint32_t tool_colours[] = {r.tool_top_pen.color, r.tool_side_pen.color, r.arbor_pen.color,
                                   r.attachment_pen.color};
  const uint32_t path = r.top_path_pens.solid.color;
  int64_t differ = 0, path_in_box = 0, tool_pixels = 0;
  for (int32_t y = 0; y < window_.height; ++y) {
    for (int32_t x = 0; x < window_.width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * window_.width + x;
      if (std::find(std::begin(tool_colours), std::end(tool_colours), with_tool[k]) != std::end(tool_colours)) {
        ++tool_pixels;
        continue;
      }
      differ += with_tool[k] != without[k] ? 1 : 0;
      const bool in_box = x >= box.min_x && x <= box.max_x && y >= box.min_y && y <= box.max_y;
      path_in_box += in_box && without[k] == path ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(path_in_box, 10) << "the rectangle runs under the tool's image";
  EXPECT_GT(tool_pixels, 10) << "the tool is drawn at the end";
  ini_settings.tool_display = 1;
  write_png_image(testing::TempDir() + "toolpath_tip_path_after_cut.png", window_.width, window_.height, with_tool);
}
