// The main window on the Qt backend with the offscreen platform: start-up
// and shutdown with the samples, the menu bar as Qt shows it, the English
// switch, the title, the input recorded during a run, and a run chosen from
// the menu that ends with the work drawn exactly as a headless drawing of
// the same work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/png_image.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/qt_window.h"
#include "ui/run_loop.h"
#include "ui/state.h"
#include "view/state.h"
#include "view/work_drawing.h"
#include "work/state.h"

namespace {

// One application object for the whole suite, as the program has.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ASSERT_EQ(start_qt_ui(argc_, argv_), 1);
  }
  void TearDown() override { stop_qt_ui(); }

 private:
  int argc_ = 1;
  char name_[8] = "korvan";
  char* argv_[2] = {name_, nullptr};
};

class QtWindow : public ::testing::Test {
 protected:
  // The samples copied into a folder of the test's own (the INI is written
  // back at the close), entered as the program's current folder.
  void start(bool english) {
    for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name == "korvan.mes" && !english) continue;
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir_.file(name));
    }
    reset_platform_state();
    reset_core_state();
    reset_nc_state();
    reset_cutting_state();
    reset_work_state();
    reset_view_state();
    reset_ui_state();
    reset_english_messages();
    start_up_program();
    ASSERT_EQ(open_qt_main_window(), 1);
    process_qt_events(50);
  }
  void TearDown() override {
    if (qt_main_window_exists()) {
      command_line_options.batch = 1;  // no INI written by a failed test
      close_main_window();
      process_qt_events(10);
    }
    shut_down_program();
    reset_ui_state();
    reset_view_state();
    reset_english_messages();
  }
  TempDir dir_{true};
};

TEST_F(QtWindow, starts_with_the_samples_and_shuts_down_in_order) {
  start(false);
  EXPECT_EQ(main_window.created, 1);
  EXPECT_EQ(english_messages, 0);
  EXPECT_EQ(table_file_state.tool_table.status, kTableRead);
  EXPECT_EQ(gdi_resources.created, 1);
  // The view's image follows the window.
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  EXPECT_GT(window->width, kViewLeft);
  EXPECT_EQ(gdi_resources.offscreen.width, window->width);
  EXPECT_EQ(gdi_resources.offscreen.height, window->height);
  EXPECT_EQ(main_window.view, (SurfaceRect{kViewLeft, kViewTop, window->width, window->height}));
  // The icon is our own drawing: the block's top colour at its centre.
  Surface icon;
  ASSERT_EQ(qt_window_icon_image(icon), 1);
  write_png_image("/tmp/korvan_qt_icon.png", icon.width, icon.height, icon.pixels);
  EXPECT_EQ(surface_pixel(icon, 8, 18), surface_rgb(128, 128, 255));
  // Before a program: the title says none is chosen.
  EXPECT_NE(qt_window_title().find("NCデータ未選択"), std::string::npos) << qt_window_title();
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(20);
  EXPECT_EQ(qt_window_title(), main_window.title);
  // The stock stands in the view, uncut.
  EXPECT_EQ(work_grid.work_state, kWorkDefined);
  write_png_image("/tmp/korvan_qt_window_start.png", window->width, window->height, window->pixels);
  EXPECT_NE(surface_pixel(*window, (kViewLeft + window->width) / 2, (kViewTop + window->height) / 2),
            gdi_resources.background_brush);
  EXPECT_EQ(qt_window_title().rfind(machine_settings.name + " - bracket.nc(atc,hanuc,oguma) ペン色", 0), 0u)
      << qt_window_title();
  // The menu bar Qt shows is the model's.
  const UiMenu shown = qt_shown_menu_bar();
  ASSERT_EQ(shown.popups.size(), main_window.menu.popups.size());
  for (std::size_t k = 0; k < shown.popups.size(); ++k) EXPECT_EQ(shown.popups[k].text, main_window.menu.popups[k].text);
  // Exit from the menu closes the window and saves the settings.
  ASSERT_EQ(trigger_qt_menu_item(kCmdExit), 1);
  process_qt_events(20);
  EXPECT_EQ(qt_main_window_exists(), 0);
  EXPECT_EQ(main_window.destroyed, 1);
}

TEST_F(QtWindow, english_switch_shows_the_message_file_texts) {
  start(true);
  EXPECT_EQ(english_messages, 1);
  const UiMenu shown = qt_shown_menu_bar();
  ASSERT_FALSE(shown.popups.empty());
  EXPECT_EQ(shown.popups[0].text, "NC Data(&N)");
  EXPECT_EQ(shown.popups[2].text, "Run(&R)");
  EXPECT_NE(qt_window_title().find(" - Not Selected("), std::string::npos) << qt_window_title();
  select_nc_program(dir_.file("bracket.nc"));
  process_qt_events(20);
  EXPECT_NE(qt_window_title().find(" - bracket.nc(atc,hanuc,oguma) Pen Color"), std::string::npos)
      << qt_window_title();
}

TEST_F(QtWindow, keys_during_a_run_change_only_the_key_table) {
  start(false);
  const int64_t refused = main_window.refused_messages;
  run_state.run_mode = kRunCutAndShow;
  run_state.in_handler = 1;
  send_qt_key(kKeyEscape, true);
  process_qt_events(10);
  EXPECT_EQ(key_state(kKeyEscape) & kKeyIsDown, kKeyIsDown);
  send_qt_key(kKeyEscape, false);
  EXPECT_EQ(key_state(kKeyEscape) & kKeyIsDown, 0);
  // Nothing was queued for the window to refuse.
  EXPECT_EQ(main_window.refused_messages, refused);
  run_state.in_handler = 0;
  run_state.run_mode = kRunIdle;
}

TEST_F(QtWindow, run_from_the_menu_ends_with_the_work_drawn_as_a_headless_drawing) {
  start(false);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  ASSERT_NE(work_grid.work_state, kWorkNone);
  process_qt_events(20);
  ASSERT_EQ(trigger_qt_menu_item(kCmdCutAndShow), 1);
  process_qt_events(20);
  EXPECT_EQ(run_is_active(), 0);
  EXPECT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  write_png_image("/tmp/korvan_qt_window_run.png", window->width, window->height, window->pixels);
  // The same work drawn with no window: the full drawing into a plain image.
  static Surface headless;
  resize_surface(headless, window->width, window->height, 0);
  drawing_hooks.window_surface = [] { return &headless; };
  drawing_hooks.flush_window = nullptr;
  view_state.redraw = 1;
  paint_view();
  int differing = 0, work_pixels = 0;
  const SurfaceRect v = main_window.view;
  for (int32_t y = v.top; y < v.bottom; ++y) {
    for (int32_t x = v.left; x < v.right; ++x) {
      const uint32_t p = surface_pixel(*window, x, y);
      if (p != surface_pixel(headless, x, y)) ++differing;
      if (p != gdi_resources.background_brush) ++work_pixels;
    }
  }
  EXPECT_EQ(differing, 0);
  // Not a blank view: the work covers a good part of it.
  EXPECT_GT(work_pixels, (v.right - v.left) * (v.bottom - v.top) / 20);
}

TEST_F(QtWindow, f5_cuts_and_shows_the_result) {
  start(false);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(20);
  send_qt_key(kKeyF1 + 4, true);
  send_qt_key(kKeyF1 + 4, false);
  process_qt_events(20);
  EXPECT_EQ(run_is_active(), 0);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_EQ(run_state.run_end_code, 0);
}

TEST_F(QtWindow, closing_during_a_run_aborts_the_run_then_closes) {
  start(false);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(20);
  command_line_options.batch = 1;  // the INI is not written back
  // The user closes the window at the run's first tool change.
  static int closes = 0;
  closes = 0;
  run_hooks.repaint_tool_window = [] {
    if (closes++ == 0) request_qt_window_close();
  };
  ASSERT_EQ(trigger_qt_menu_item(kCmdCutAndShow), 1);
  process_qt_events(20);
  EXPECT_GE(closes, 1);
  EXPECT_EQ(run_is_active(), 0);
  // Ended before the program's end.
  EXPECT_NE(program_end_state, kProgramFinished);
  EXPECT_EQ(qt_main_window_exists(), 0);
  EXPECT_EQ(main_window.destroyed, 1);
}

TEST(QtText, text_is_drawn_onto_the_surface_inside_its_clip) {
  Surface s;
  ASSERT_EQ(resize_surface(s, 200, 40, 0xFFFFFF), 1);
  set_surface_clip(s, SurfaceRect{0, 0, 100, 40});
  const int32_t width = draw_surface_text(s, 4, 4, "Pitch: 0.250 直径", 0x000000, 13);
  EXPECT_GT(width, 40);
  int inside = 0, outside = 0;
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      if (surface_pixel(s, x, y) != 0xFFFFFFu) ++(x < 100 ? inside : outside);
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
  // Nothing above the line's top or below a 13-pixel line.
  for (int32_t x = 0; x < s.width; ++x) {
    EXPECT_EQ(surface_pixel(s, x, 2), 0xFFFFFFu);
    EXPECT_EQ(surface_pixel(s, x, 4 + 17), 0xFFFFFFu);
  }
  write_png_image("/tmp/korvan_qt_text.png", s.width, s.height, s.pixels);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtApplication);
  return RUN_ALL_TESTS();
}
