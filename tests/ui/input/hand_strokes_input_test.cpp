// The hand tools and the paint strokes driven end to end through the
// window's messages on the headless backend, with the start-up wiring:
// a press, moves and a release in each mouse mode change the work under
// the mouse, play the stroke's sounds and show its cursors; the strokes
// read back from the traced list as the traced-stroke program writes them;
// a weld measured against the undo pair; and no stroke while a work
// operation holds the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "output/traced_path_nc.h"
#include "platform/sound.h"
#include "platform/ui.h"
#include "ui/window/command_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "support/png_image.h"
#include "view/hand_strokes.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/work_drawing.h"
#include "work/state.h"
#include "work/work_undo.h"

namespace {

using namespace run_fixture;

// A work of 61 x 71 points at pitch 1 (absolute x 0..60, y 0..70, top -5)
// in a plan view at 8 pixels per mm, under the program zero (10, 20, -5).
class HandStrokeInput : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_run_subsystems();
    define_work(Work{0, 0, 60, 70, 1.0});
    modal_state.program_origin = Vec3{10, 20, -5};
    main_window.menu = build_main_menu();
    set_view_rectangle(0, 0, 800, 700);
    view_state.requested_azimuth = 0.0f;
    view_state.requested_elevation = 0.0f;
    view_state.perspective = 0;
    update_view_rotation();
    view_state.scale = 8.0;
    view_state.rotation_centre = Vec3{30, 35, -10};
    compute_display_step(0);
    project_grid_to_screen();
    create_gdi_resources();
    ASSERT_EQ(resize_offscreen_image(800, 700), 1);
    set_view_clip(SurfaceRect{0, 0, 800, 700});
    ASSERT_EQ(resize_surface(window_, 800, 700, 0), 1);
    headless_ui().window_image = &window_;
    draw_work_surface();
    ini_settings.sound = 1;
    reset_headless_sound();
    headless_ui().cursors.clear();
  }
  void TearDown() override {
    headless_ui().window_image = nullptr;
    reset_run_state();
    reset_ui_state();
    reset_view_state();
    reset_cutting_state();
    reset_nc_state();
    reset_core_state();
    HeadlessUiTest::TearDown();
  }
  // The window's message for a mouse event at grid point (i, j), with the
  // button table as the window would keep it.
  static void send(int id, int32_t i, int32_t j) {
    const int64_t k = point_index(work_grid, i, j);
    const int32_t x = work_grid.screen_x[k], y = work_grid.screen_y[k];
    if (id == kWmLButtonDown) set_key_down(kKeyLeftButton, true);
    if (id == kWmLButtonUp) set_key_down(kKeyLeftButton, false);
    UiMessage m;
    m.id = id;
    m.lparam = static_cast<std::intptr_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
    main_window_proc(m);
  }
  // A stroke from the first cell over the others, released on the last.
  static void stroke(int32_t mode, const std::vector<std::pair<int32_t, int32_t>>& cells) {
    mouse_interaction.mouse_mode = mode;
    send(kWmLButtonDown, cells.front().first, cells.front().second);
    for (std::size_t n = 1; n < cells.size(); ++n) send(kWmMouseMove, cells[n].first, cells[n].second);
    send(kWmLButtonUp, cells.back().first, cells.back().second);
  }
  static float height(int32_t i, int32_t j) { return work_grid.current_heights[point_index(work_grid, i, j)]; }
  static uint8_t attribute(int32_t i, int32_t j) { return work_grid.current_attributes[point_index(work_grid, i, j)]; }
  static std::vector<std::string> sounds() {
    std::vector<std::string> out;
    for (const PlayedSound& s : headless_sound().played) {
      out.push_back(s.name.empty() ? "stop" : s.name + (s.mode == kSoundLooped ? " looped" : ""));
    }
    return out;
  }
  Surface window_;
};

TEST_F(HandStrokeInput, each_mode_changes_the_work_with_its_sounds_and_cursors_from_press_to_release) {
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<std::string> sounds;
    int32_t cursor;
    int32_t points;  // traced points of the stroke
  };
  const Case cases[] = {
      {"weld", kMouseWeld, {"welding.wav", "welding.wav", "stop", "weldoku.wav"}, 249, 2},
      {"grinder",
       kMouseGrinder,
       {"grinder1.wav looped", "grinder2.wav looped", "grinder1.wav looped", "grinder2.wav looped",
        "grinder1.wav looped", "stop", "grindoff.wav"},
       241,
       2},
      // The paper's press does nothing; its first step comes with the move.
      {"paper", kMousePaper, {"paper.wav", "stop", "paperoku.wav"}, 246, 1},
      {"paint", kMousePaint, {"hake.wav looped", "hake.wav looped", "stop", "stop", "kanoku.wav"}, 255, 2},
      // The peel's press only starts it; the move goes up the screen.
      {"peel", kMousePeel, {"hera1.wav", "hera2.wav looped", "stop", "stop", "heraoku.wav"}, 244, 1},
  };
  const HandToolSettings& t = ini_settings.hand_tools;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    define_work(Work{0, 0, 60, 70, 1.0});
    if (c.mode == kMousePeel) {
      for (int64_t k = 0; k < work_grid.point_count; ++k) work_grid.current_attributes[k] = kPointMark;
    }
    project_grid_to_screen();
    draw_work_surface();
    clear_traced_points();
    reset_headless_sound();
    headless_ui().cursors.clear();
    main_window.menu = build_main_menu();
    stroke(c.mode, {{20, 30}, {26, 34}});
    EXPECT_EQ(sounds(), c.sounds);
    ASSERT_FALSE(headless_ui().cursors.empty());
    for (int shape : headless_ui().cursors) EXPECT_EQ(shape, view_cursor_shape(c.cursor));
    // The traced stroke: its points joined, the last one ending it.
    ASSERT_EQ(traced_points.count, c.points);
    for (int32_t n = 0; n < c.points; ++n) EXPECT_EQ(traced_points.points[n].joined, n + 1 < c.points ? 1 : 0);
    EXPECT_EQ(ini_settings.hand_tools.grinder_level, kGrinderLevelUnset) << "the release unsets the level";
    EXPECT_EQ(run_state.cutting_state, kCuttingNone);
    const UiMenuEntry* paint_all = find_menu_item(main_window.menu, 32789);
    ASSERT_NE(paint_all, nullptr);
    switch (c.mode) {
      case kMouseWeld:
        EXPECT_EQ(height(20, 30), static_cast<float>(kTop) + t.welding_height);
        EXPECT_EQ(height(26, 34), static_cast<float>(kTop) + t.welding_height);
        EXPECT_EQ(height(23, 32), static_cast<float>(kTop)) << "the weld does not follow the mouse";
        EXPECT_DOUBLE_EQ(work_grid.top_z, kTop + t.welding_height);
        EXPECT_EQ(paint_all->enabled, 1);
        break;
      case kMouseGrinder:
        // Ground along the whole way to the first ground height.
        for (int32_t i = 20; i <= 26; ++i) EXPECT_EQ(height(i, 30 + (i - 20) * 4 / 6), kTop - t.grinder_depth) << i;
        EXPECT_EQ(paint_all->enabled, 1);
        break;
      case kMousePaper:
        EXPECT_EQ(height(20, 30), static_cast<float>(kTop)) << "the press leaves the work";
        EXPECT_EQ(height(26, 34), static_cast<float>(kTop) - t.paper_depth);
        break;
      case kMousePaint:
        // A one-point brush shows the interpolated cells themselves.
        for (const auto& [i, j] : std::vector<std::pair<int32_t, int32_t>>{
                 {20, 30}, {21, 31}, {22, 31}, {23, 32}, {24, 32}, {25, 33}, {26, 34}}) {
          EXPECT_EQ(attribute(i, j), kPointMark) << i << "," << j;
        }
        EXPECT_EQ(attribute(21, 30), 0);
        EXPECT_EQ(work_grid.mark_state, kMarkSome);
        EXPECT_EQ(paint_all->enabled, 0) << "painting is not a hand tool's change";
        break;
      default:  // peel: the list was empty, so only the move's cell
        EXPECT_EQ(attribute(26, 34), 0);
        EXPECT_EQ(attribute(20, 30), kPointMark);
        break;
    }
    // Peeling alone leaves the work as untouched as it was.
    EXPECT_EQ(work_grid.work_state, c.mode == kMousePeel ? kWorkDefined : kWorkCut);
  }
}

// The strokes as the traced-stroke program reads the list: its points in
// program coordinates, one G01 run per stroke.
TEST_F(HandStrokeInput, the_traced_list_reads_back_as_the_program_of_its_strokes) {
  stroke(kMouseWeld, {{10, 10}, {14, 10}, {14, 16}});
  stroke(kMousePaint, {{40, 50}, {45, 52}});
  // A stroke that leaves the work ends there; the paint stroke after it
  // starts a new run.
  mouse_interaction.mouse_mode = kMousePaint;
  send(kWmLButtonDown, 30, 60);
  const UiMessage off{kWmMouseMove, 0, (std::intptr_t{5} << 16) | 5};
  main_window_proc(off);
  send(kWmLButtonUp, 30, 60);

  ASSERT_EQ(traced_points.count, 6);
  // The panel shows the count and the last point.
  EXPECT_EQ(command_panel.measured.count, 6);
  EXPECT_DOUBLE_EQ(command_panel.measured.point.x, 20.0);
  EXPECT_DOUBLE_EQ(command_panel.measured.point.y, 40.0);
  const std::string text = traced_path_nc_text(traced_points, 50.0);
  std::istringstream in(text);
  struct Point {
    long x, y, z;
  };
  std::vector<Point> points;
  int runs = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("G01", 0) == 0) ++runs;
    const std::size_t x = line.find('X'), y = line.find('Y'), z = line.find('Z');
    if (line.rfind("G92", 0) == 0 || x == std::string::npos || z == std::string::npos) continue;
    points.push_back(Point{std::strtol(line.c_str() + x + 1, nullptr, 10), std::strtol(line.c_str() + y + 1, nullptr, 10),
                           std::strtol(line.c_str() + z + 1, nullptr, 10)});
  }
  EXPECT_EQ(runs, 3);
  // Program coordinates in thousandths: X = column - 10, Y = row - 20,
  // Z = the height - (-5): the weld's raised one, the paint's the top.
  const long weld_z = std::lround(ini_settings.hand_tools.welding_height * 1000);
  const std::vector<Point> want = {{0, -10000, weld_z},      {4000, -10000, weld_z}, {4000, -4000, weld_z},
                                   {30000, 30000, 0},        {35000, 32000, 0},      {20000, 40000, 0}};
  ASSERT_EQ(points.size(), want.size());
  for (std::size_t n = 0; n < want.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(points[n].x, want[n].x);
    EXPECT_EQ(points[n].y, want[n].y);
    EXPECT_EQ(points[n].z, want[n].z);
  }
  EXPECT_EQ(traced_points.points[2].joined, 0);
  EXPECT_EQ(traced_points.points[4].joined, 0);
  EXPECT_EQ(traced_points.points[5].joined, 0);
}

TEST_F(HandStrokeInput, a_weld_adds_its_height_per_point_to_the_volume_against_the_undo_pair) {
  save_undo_snapshot();
  ini_settings.hand_tools.welding_width = 5.0f;
  stroke(kMouseWeld, {{30, 30}});
  // 21 lattice points lie within 2.5 pitches of the cell (a brute-force
  // count of the disc), none on an edge.
  int64_t disc = 0;
  for (int32_t i = -3; i <= 3; ++i)
    for (int32_t j = -3; j <= 3; ++j) disc += i * i + j * j <= 6.25;
  ASSERT_EQ(disc, 21);
  EXPECT_NEAR(compute_removal_volume(), disc * ini_settings.hand_tools.welding_height * work_grid.pitch_sq, 1e-9);
}

TEST_F(HandStrokeInput, no_stroke_while_a_work_operation_holds_the_work) {
  const std::vector<float> before = heights();
  ++run_state.work_operations;
  const int64_t refused = main_window.refused_messages;
  stroke(kMouseWeld, {{30, 30}, {35, 30}});
  stroke(kMousePaint, {{20, 20}, {25, 20}});
  --run_state.work_operations;
  EXPECT_EQ(main_window.refused_messages - refused, 6);
  EXPECT_TRUE(heights() == before);
  for (int64_t k = 0; k < work_grid.point_count; ++k) ASSERT_EQ(work_grid.current_attributes[k], 0);
  EXPECT_EQ(traced_points.count, 0);
  EXPECT_TRUE(headless_sound().played.empty());
  // Once it has ended the same stroke goes through.
  stroke(kMouseWeld, {{30, 30}});
  EXPECT_GT(height(30, 30), before[point_index(work_grid, 30, 30)]);
}

// Every mode's stroke drawn into the window as the mouse moves, in a view
// at an angle: the window shows what the off-screen image holds, the paint
// in its colour and the weld standing out of the top. The picture is left
// in /tmp/korvan_hand_strokes.png.
TEST_F(HandStrokeInput, renders_each_stroke_into_the_window_as_the_mouse_moves) {
  view_state.requested_azimuth = 315.0f;
  view_state.requested_elevation = 50.0f;
  update_view_rotation();
  view_state.scale = 9.0;
  project_grid_to_screen();
  draw_work_surface();
  // The window as the paint leaves it: the off-screen image copied.
  blit_surface(window_, 0, 0, gdi_resources.offscreen, SurfaceRect{0, 0, 800, 700});
  ini_settings.hand_tools.welding_height = 2.0f;
  ini_settings.hand_tools.grinder_depth = 3.0f;
  ini_settings.hand_tools.paper_depth = 1.0f;
  ini_settings.hand_tools.paper_width = 6.0f;
  ini_settings.hand_tools.brush_width = 3.0f;
  ini_settings.hand_tools.hera_width = 3.0f;
  auto line = [](int32_t i0, int32_t j0, int32_t i1, int32_t j1, int32_t n) {
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t k = 0; k <= n; ++k) cells.emplace_back(i0 + (i1 - i0) * k / n, j0 + (j1 - j0) * k / n);
    return cells;
  };
  stroke(kMousePaint, line(8, 60, 50, 60, 6));
  stroke(kMousePeel, line(30, 55, 30, 64, 3));
  stroke(kMouseWeld, line(10, 45, 50, 45, 10));
  stroke(kMouseGrinder, line(10, 30, 50, 20, 8));
  stroke(kMousePaper, line(15, 10, 45, 12, 5));
  write_png_image("/tmp/korvan_hand_strokes.png", window_.width, window_.height, window_.pixels);

  const Surface& off = gdi_resources.offscreen;
  int64_t differing = 0, painted = 0;
  const uint32_t* painted_ramp = &shade_ramps.brushes[kBasePainted];
  for (int32_t y = 0; y < 700; ++y) {
    for (int32_t x = 0; x < 800; ++x) {
      const uint32_t p = surface_pixel(window_, x, y);
      // The command panel's fields are drawn over the view's left.
      if (x >= 150) differing += p != surface_pixel(off, x, y);
      painted += std::find(painted_ramp, painted_ramp + kShadeSteps, p) != painted_ramp + kShadeSteps;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(painted, 500);
  EXPECT_EQ(height(30, 45), static_cast<float>(kTop) + 2.0f);
  EXPECT_EQ(height(30, 25), static_cast<float>(kTop) - 3.0f);
  EXPECT_EQ(height(45, 12), static_cast<float>(kTop) - 1.0f);
}

}  // namespace
