// The drawing resources: what each colour change remakes, the ramps by
// colour mode, the cursors, the window target and the detail question.
#include <gtest/gtest.h>

#include "drawing_fixture.h"
#include "core/color_file.h"
#include "core/messages.h"
#include "platform/state.h"
#include "platform/ui.h"

namespace {

// The ramp at `base` as create_shade_brushes makes it from `c`.
std::array<uint32_t, kShadeSteps> ramp_of(ColorRef c) {
  // The alarm slot serves as scratch space. The whole table is copied first and put back
  // afterwards, so a check can call this between two looks at the real ramps without changing
  // them.
  const auto saved = shade_ramps.brushes;
  create_shade_brushes(kBaseAlarm, c);
  std::array<uint32_t, kShadeSteps> out{};
  std::copy(shade_ramps.brushes.begin() + kBaseAlarm, shade_ramps.brushes.begin() + kBaseAlarm + kShadeSteps, out.begin());
  shade_ramps.brushes = saved;
  return out;
}

// There is no range check: the base and the 50 entries after it must lie inside the table. Bases
// are multiples of 50.
std::array<uint32_t, kShadeSteps> ramp_at(int32_t base) {
  std::array<uint32_t, kShadeSteps> out{};
  std::copy(shade_ramps.brushes.begin() + base, shade_ramps.brushes.begin() + base + kShadeSteps, out.begin());
  return out;
}

class ResourcesTest : public DrawingTest {
 protected:
  // The base fixture goes first; the platform state and the staged colours are then reset on top
  // of it, and again after each test.
  void SetUp() override {
    DrawingTest::SetUp();
    reset_platform_state();
    reset_staging_colors();
  }
  void TearDown() override {
    DrawingTest::TearDown();
    reset_platform_state();
    reset_staging_colors();
    reset_english_messages();
  }
};

}  // namespace

TEST_F(ResourcesTest, create_makes_every_ramp_from_its_colour) {
  // A reference, not a copy: the expected values follow the live settings.
  const ColorSet& c = ini_settings.colors;
  create_gdi_resources();
  EXPECT_EQ(ramp_at(0), ramp_of(c.work));
  EXPECT_EQ(ramp_at(50), ramp_of(c.work2));
  // Pen n has its ramp at (n + 1) * 50, so pen 1 is at 100 and pen 7 at 400, while its colour is
  // at index n - 1.
  for (int pen = 1; pen <= 7; ++pen) EXPECT_EQ(ramp_at((pen + 1) * 50), ramp_of(c.pen[pen - 1])) << pen;
  EXPECT_EQ(ramp_at(450), ramp_of(c.penki));
  EXPECT_EQ(ramp_at(500), ramp_of(make_color(255, 0, 0)));
  EXPECT_EQ(gdi_resources.background_brush, surface_color(c.background));
  EXPECT_EQ(gdi_resources.work_pen, (SurfacePen{kPenSolid, 1, surface_color(c.work)}));
  EXPECT_EQ(gdi_resources.red_dotted_wide_pen, (SurfacePen{kPenDotted, 2, surface_rgb(255, 0, 0)}));
  EXPECT_EQ(gdi_resources.grey_pen.color, surface_rgb(191, 191, 191));
  EXPECT_EQ(gdi_resources.cut_path_pens.dash_dot, (SurfacePen{kPenDashDot, 1, surface_color(c.cut_path)}));
  EXPECT_EQ(gdi_resources.null_pen.style, kPenNull);
  // Cut-direction mode: ramps 100..200 from the three direction colours.
  ini_settings.display.color_mode = 1;
  // The direction colours take over the slots of pens 1 to 3, so the same three bases mean
  // different things in the two modes.
  create_gdi_resources();
  EXPECT_EQ(ramp_at(100), ramp_of(c.up_cut));
  EXPECT_EQ(ramp_at(150), ramp_of(c.down_cut));
  EXPECT_EQ(ramp_at(200), ramp_of(c.vertical_cut));
  // Cursors: arrow, wait, then the 22 view cursors.
  EXPECT_EQ(gdi_resources.cursors[0], kCursorArrow);
  EXPECT_EQ(gdi_resources.cursors[1], kCursorWait);
  EXPECT_EQ(gdi_resources.cursors[2], view_cursor_shape(238));
  EXPECT_EQ(gdi_resources.cursors.back(), view_cursor_shape(266));
  // The id list must not contain 256, although it lies between the first id, 238, and the last,
  // 266.
  EXPECT_EQ(std::count(kViewCursorIds.begin(), kViewCursorIds.end(), 256), 0);
}

TEST_F(ResourcesTest, pen2_change_in_cut_direction_mode_waits_for_the_mode_switch) {
  ini_settings.display.color_mode = 1;
  create_gdi_resources();
  // Slot 150 belongs to pen 2 in pen mode and to the down-cut colour in this mode.
  const auto down_cut = ramp_at(150);
  backup_colour_settings();
  staging_colors.pen[1] = make_color(10, 20, 30);
  apply_color_changes();
  EXPECT_EQ(ini_settings.colors.pen[1], make_color(10, 20, 30));
  // The setting has changed but the ramp has not: remaking slot 150 from pen 2 now would paint
  // down-cut areas in the pen's colour.
  EXPECT_EQ(ramp_at(150), down_cut);
  ini_settings.display.color_mode = 0;
  // Rebuilding after the switch reads the stored colour, so the change made earlier appears now.
  rebuild_code_ramps();
  EXPECT_EQ(ramp_at(150), ramp_of(make_color(10, 20, 30)));
}

TEST_F(ResourcesTest, pen5_change_in_cut_direction_mode_rebuilds_at_once) {
  ini_settings.display.color_mode = 1;
  create_gdi_resources();
  backup_colour_settings();
  // Pen 5 has slot (5 + 1) * 50 = 300, outside the 100 to 200 range the direction colours use, so
  // its ramp can be remade in this mode without harm to them.
  staging_colors.pen[4] = make_color(1, 2, 3);
  staging_colors.up_cut = make_color(4, 5, 6);
  staging_colors.background = make_color(7, 8, 9);
  staging_colors.plus = make_color(10, 11, 12);
  staging_colors.top_path = make_color(13, 14, 15);
  apply_color_changes();
  EXPECT_EQ(ramp_at(300), ramp_of(make_color(1, 2, 3)));
  // Slot 100 follows the up-cut colour here, not pen 1.
  EXPECT_EQ(ramp_at(100), ramp_of(make_color(4, 5, 6)));
  EXPECT_EQ(gdi_resources.background_brush, surface_rgb(7, 8, 9));
  EXPECT_EQ(gdi_resources.plus_pen.color, surface_rgb(10, 11, 12));
  EXPECT_EQ(gdi_resources.top_path_pens.dotted.color, surface_rgb(13, 14, 15));
  EXPECT_EQ(ini_settings.colors, staging_colors);
}

TEST_F(ResourcesTest, tool_top_pen_by_mode) {
  ini_settings.tool_top_color_mode = 0;  // PEN
  current_tool.pen = 3;
  create_gdi_resources();
  EXPECT_EQ(gdi_resources.tool_top_pen.color, surface_color(ini_settings.colors.pen[2]));
  // Pen 0 means no pen, so there is no pen colour to take and the pen falls back to the tool top
  // colour.
  current_tool.pen = 0;
  renew_tool_top_pen();
  EXPECT_EQ(gdi_resources.tool_top_pen.color, surface_color(ini_settings.colors.tool_top));
  ini_settings.tool_top_color_mode = 1;
  // In mode 1 the tool top colour is used even though the tool has a pen.
  current_tool.pen = 3;
  renew_tool_top_pen();
  EXPECT_EQ(gdi_resources.tool_top_pen.color, surface_color(ini_settings.colors.tool_top));
}

TEST_F(ResourcesTest, plugin_path_pens_per_plugin_colour) {
  drawing_hooks.reader_plugin_count = [] { return 2; };
  // Plugin 0 reports three colours and plugin 1 four. Red carries the colour index and green the
  // plugin number, so a mixed-up index shows: plugin 1, colour 2 must be (2, 1, 0).
  drawing_hooks.reader_plugin_path_colors = [](int32_t plugin, ColorRef* colors) {
    for (int i = 0; i < 3 + plugin; ++i) colors[i] = make_color(i, plugin, 0);
    return 3 + plugin;
  };
  create_gdi_resources();
  ASSERT_EQ(gdi_resources.plugin_path_pens.size(), 2u);
  EXPECT_EQ(gdi_resources.plugin_path_pens[1].size(), 4u);
  EXPECT_EQ(gdi_resources.plugin_path_pens[1][2].dotted, (SurfacePen{kPenDotted, 1, surface_rgb(2, 1, 0)}));
  // Deleting must also empty the plugin list and clear the created flag.
  delete_gdi_resources();
  EXPECT_TRUE(gdi_resources.plugin_path_pens.empty());
  EXPECT_EQ(gdi_resources.created, 0);
}

TEST_F(ResourcesTest, cursor_for_mode_follows_the_spin) {
  // Static, so that the lambdas below can read them without a capture.
  static int32_t spinning = 0, mode = 11;
  drawing_hooks.spin_timer_running = [] { return spinning; };
  drawing_hooks.mouse_mode = [] { return mode; };
  // Mode 11 alone does not change the cursor; without a running spin it stays the arrow.
  set_cursor_for_mode();
  EXPECT_EQ(headless_ui().cursor, kCursorArrow);
  spinning = 1;
  set_cursor_for_mode();
  EXPECT_EQ(headless_ui().cursor, view_cursor_shape(kCursorViewSpin));
  mode = 12;
  set_cursor_for_mode();
  EXPECT_EQ(headless_ui().cursor, view_cursor_shape(kCursorLightSpin));
}

TEST_F(ResourcesTest, main_dc_targets_the_window_image) {
  EXPECT_EQ(begin_main_dc(), 0);  // no window
  EXPECT_EQ(gdi_resources.current_dc.surface, nullptr);
  // The headless UI keeps a pointer to this surface, so it is static and outlives the test body.
  static Surface window;
  resize_surface(window, 30, 20);
  headless_ui().window_image = &window;
  create_gdi_resources();
  // The checks that follow need a selected surface, so a failure here ends the test.
  ASSERT_EQ(begin_main_dc(), 1);
  EXPECT_EQ(gdi_resources.current_dc.surface, &window);
  EXPECT_EQ(gdi_resources.current_dc.client, (SurfaceRect{0, 0, 30, 20}));
  EXPECT_EQ(gdi_resources.current_dc.pen.style, kPenNull);
  EXPECT_EQ(gdi_resources.current_dc.background, gdi_resources.background_brush);
  // Ending flushes the whole 30 by 20 client area once and detaches the surface, so later drawing
  // cannot reach the window through a stale target.
  end_main_dc();
  EXPECT_EQ(headless_ui().flushed, (std::vector<SurfaceRect>{SurfaceRect{0, 0, 30, 20}}));
  EXPECT_EQ(gdi_resources.current_dc.surface, nullptr);
}

TEST_F(ResourcesTest, detail_question_by_display_guidance) {
  ini_settings.display_guidance = 2;  // DETAIL
  EXPECT_EQ(ask_detail_display(), 1);
  ini_settings.display_guidance = 0;  // NO
  EXPECT_EQ(ask_detail_display(), 0);
  // Modes 2 and 0 answer by themselves; no message box may have appeared.
  EXPECT_TRUE(headless_ui().shown.empty());
  ini_settings.display_guidance = 1;  // YES: asks
  english_messages = 1;
  // The answers are queued before the calls and used in order: yes gives 1 to the first question,
  // no gives 0 to the second.
  headless_ui().scripted_answers.push_back(kIdYes);
  headless_ui().scripted_answers.push_back(kIdNo);
  EXPECT_EQ(ask_detail_display(), 1);
  EXPECT_EQ(ask_detail_display(), 0);
  // The entries are indexed next, so a wrong count must stop the test here.
  ASSERT_EQ(headless_ui().shown.size(), 2u);
  EXPECT_EQ(headless_ui().shown[0].text, "Detail Display?");
  EXPECT_EQ(headless_ui().shown[0].caption, "Skip Displaying");
  // With the flag at 0 the same question appears in Japanese.
  english_messages = 0;
  headless_ui().scripted_answers.push_back(kIdNo);
  EXPECT_EQ(ask_detail_display(), 0);
  EXPECT_EQ(headless_ui().shown.back().text, "精度を上げても良いですか？");
  EXPECT_EQ(headless_ui().shown.back().caption, "現在表示が間引かれています");
}
