// The main window on the Qt backend with the offscreen platform: start-up
// and shutdown with the samples, the menu bar as Qt shows it, the English
// switch, the title, the input recorded during a run, and a run chosen from
// the menu that ends with the work drawn exactly as a headless drawing of
// the same work.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/qt_window.h"
#include "ui/window/tool_window.h"
#include "run/run_loop.h"
#include "ui/state.h"
#include "view/resources.h"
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
  void start(bool english, int32_t font_height = 0) {
    for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name == "korvan.mes" && !english) {
        std::filesystem::remove(dir_.file(name));
        continue;
      }
      // A test that starts again takes the samples afresh.
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), dir_.file(name), std::filesystem::copy_options::overwrite_existing);
    }
    reset_platform_state();
    reset_core_state();
    reset_nc_state();
    reset_cutting_state();
    reset_work_state();
    reset_view_state();
    reset_run_state();
    reset_ui_state();
    reset_english_messages();
    main_window.font_height_given = font_height;  // as the command line gives it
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
    reset_run_state();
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
  // The status bar names the program, as after the menu's choice.
  EXPECT_EQ(status_bar.state, kStatusNcPath);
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

// An offset waiting for its threads polls Escape from the key table, as a
// run does; the key reaches no handler meanwhile.
TEST_F(QtWindow, keys_during_a_work_operation_change_only_the_key_table) {
  start(false);
  const int64_t refused = main_window.refused_messages;
  begin_work_operation();
  send_qt_key(kKeyEscape, true);
  process_qt_events(10);
  EXPECT_EQ(key_state(kKeyEscape) & kKeyIsDown, kKeyIsDown);
  send_qt_key(kKeyEscape, false);
  EXPECT_EQ(key_state(kKeyEscape) & kKeyIsDown, 0);
  EXPECT_EQ(main_window.refused_messages, refused);
  end_work_operation();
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
  // The same work drawn again in full into a blanked window image.
  Surface shown;
  resize_surface(shown, window->width, window->height, 0);
  shown.pixels = window->pixels;
  std::fill(window->pixels.begin(), window->pixels.end(), 0u);
  view_state.redraw = 1;
  paint_view();
  int differing = 0, work_pixels = 0;
  const SurfaceRect v = main_window.view;
  for (int32_t y = v.top; y < v.bottom; ++y) {
    for (int32_t x = v.left; x < v.right; ++x) {
      const uint32_t p = surface_pixel(shown, x, y);
      if (p != surface_pixel(*window, x, y)) ++differing;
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
  run_window_hooks.repaint_tool_window = [] {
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

// What the popup observer saw inside the popup's loop.
struct SeenPopup {
  std::vector<UiMenuEntry> entries;
  Surface icon;
  Surface menu;
  int icon_found = 0;
  int answer = 0;  // the item to choose; 0 closes the popup
};
SeenPopup* g_seen_popup = nullptr;

TEST_F(QtWindow, mode_popup_is_a_qt_menu_of_our_bitmaps_that_answers_the_chosen_mode) {
  start(false);
  SeenPopup seen;
  seen.answer = kCmdModeLight;
  g_seen_popup = &seen;
  set_qt_popup_observer([] {
    g_seen_popup->entries = qt_shown_popup();
    g_seen_popup->icon_found = qt_popup_icon_image(kCmdModeLight, g_seen_popup->icon);
    qt_popup_image(g_seen_popup->menu);
    if (g_seen_popup->answer != 0) trigger_qt_popup_item(g_seen_popup->answer);
    else close_qt_popup();
  });
  EXPECT_EQ(show_mode_popup(200, 150), kCmdModeLight);
  // The menu Qt showed is the model: items, separators, bitmaps, the column.
  const std::vector<UiMenuEntry>& model = main_window.mode_popup;
  ASSERT_EQ(seen.entries.size(), model.size());
  for (std::size_t k = 0; k < model.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen.entries[k].kind, model[k].kind);
    EXPECT_EQ(seen.entries[k].id, model[k].id);
    EXPECT_EQ(seen.entries[k].bitmap, model[k].bitmap);
    EXPECT_EQ(seen.entries[k].column_break, model[k].column_break);
    // A bitmap item shows its picture, no text.
    if (model[k].kind == kMenuItem) {
      EXPECT_EQ(seen.entries[k].text, "");
    }
  }
  // Its icon is our drawing at full size: the sun's centre is yellow.
  ASSERT_EQ(seen.icon_found, 1);
  ASSERT_EQ(seen.icon.width, 32);
  const UiImage* light = find_ui_bitmap(260);
  ASSERT_NE(light, nullptr);
  int same = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) same += surface_pixel(seen.icon, x, y) == surface_pixel(light->image, x, y);
  EXPECT_GT(same, 32 * 32 * 9 / 10);
  write_png_image("/tmp/korvan_qt_popup_icon.png", seen.icon.width, seen.icon.height, seen.icon.pixels);
  write_png_image("/tmp/korvan_qt_popup.png", seen.menu.width, seen.menu.height, seen.menu.pixels);
  // Closed without a choice: nothing.
  seen.answer = 0;
  EXPECT_EQ(show_mode_popup(200, 150), 0);
  set_qt_popup_observer(nullptr);
  g_seen_popup = nullptr;
}

TEST_F(QtWindow, view_cursors_are_our_images_with_their_hot_spots) {
  start(false);
  for (int32_t id : {int32_t{kCursorRotate}, int32_t{kCursorPan}, int32_t{kCursorPick}, int32_t{251}}) {
    SCOPED_TRACE(id);
    set_cursor(view_cursor_shape(id));
    Surface image;
    int hx = -1, hy = -1;
    constexpr int kQtBitmapCursor = 24;
    ASSERT_EQ(qt_view_cursor(image, hx, hy), kQtBitmapCursor);
    const UiImage* own = find_ui_cursor_image(view_cursor_shape(id));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(hx, own->hot_x);
    EXPECT_EQ(hy, own->hot_y);
    ASSERT_EQ(image.width, own->image.width);
    EXPECT_EQ(image.pixels, own->image.pixels);
  }
  // The system's own shapes stay the system's: Qt's wait and arrow cursors.
  Surface unused;
  int hx = 0, hy = 0;
  set_cursor(kCursorWait);
  EXPECT_EQ(qt_view_cursor(unused, hx, hy), 3);
  set_cursor(kCursorArrow);
  EXPECT_EQ(qt_view_cursor(unused, hx, hy), 0);
}

TEST_F(QtWindow, placement_saved_at_the_close_opens_the_window_where_it_was) {
  start(false);
  EXPECT_EQ(main_window.wheel_kind, kWheelSystem);
  EXPECT_EQ(main_window.wheel_scroll_lines, 3);  // Qt's default
  EXPECT_GE(main_window.status_font_height, 13);
  const UiWindowGeometry before = window_geometry();
  const Surface* view = qt_window_surface();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(before.normal_width, view->width);
  EXPECT_GT(before.normal_height, view->height - 1);  // the menu bar is inside
  ini_settings.save_display = 1;
  ASSERT_EQ(trigger_qt_menu_item(kCmdExit), 1);
  process_qt_events(20);
  ASSERT_EQ(qt_main_window_exists(), 0);
  EXPECT_EQ(ini_settings.window_x, before.normal_x);
  EXPECT_EQ(ini_settings.window_y, before.normal_y);
  EXPECT_EQ(ini_settings.window_width, before.normal_width);
  EXPECT_EQ(ini_settings.window_height, before.normal_height);
  EXPECT_EQ(ini_settings.show, 1);
  // Opened again from the saved keys, it stands where it stood.
  ASSERT_EQ(open_qt_main_window(), 1);
  process_qt_events(50);
  const UiWindowGeometry after = window_geometry();
  EXPECT_EQ(after.normal_x, before.normal_x);
  EXPECT_EQ(after.normal_y, before.normal_y);
  EXPECT_EQ(after.normal_width, before.normal_width);
  EXPECT_EQ(after.normal_height, before.normal_height);
}

TEST_F(QtWindow, alt_slash_and_alt_question_post_the_version_dialog) {
  start(false);
  for (const char* keys : {"Alt+/", "Alt+?"}) {
    SCOPED_TRACE(keys);
    ASSERT_EQ(trigger_qt_shortcut(keys), 1);
    // The command waits in the queue among whatever Qt posted meanwhile.
    int commands = 0;
    UiMessage m;
    while (peek_message(m, true)) commands += m.id == kWmCommand && m.wparam == 104;
    EXPECT_EQ(commands, 1);
  }
  EXPECT_EQ(trigger_qt_shortcut("Alt+X"), 0);
}

TEST_F(QtWindow, mouse_moves_and_the_wheel_reach_the_window_as_messages) {
  start(false);
  process_qt_events(10);
  std::vector<UiMessage> got;
  UiMessage m;
  while (peek_message(m, true)) {}
  // Three moves before the window looks: one message, the last position.
  send_qt_mouse_move(200, 100, false);
  send_qt_mouse_move(210, 110, false);
  send_qt_mouse_move(220, 120, true);
  send_qt_wheel(230, 130, -240);
  while (peek_message(m, true)) got.push_back(m);
  int moves = 0, wheels = 0;
  for (const UiMessage& g : got) {
    if (g.id == kWmMouseMove) {
      ++moves;
      EXPECT_EQ(lparam_low(g.lparam), 220);
      EXPECT_EQ(lparam_high(g.lparam), 120);
      EXPECT_EQ(g.wparam & kMkShift, kMkShift);
    }
    if (g.id == kWmMouseWheel) {
      ++wheels;
      EXPECT_EQ(static_cast<int16_t>((static_cast<uint32_t>(g.wparam) >> 16) & 0xFFFF), -240);
      EXPECT_EQ(g.wparam & kMkControl, kMkControl);
      const SurfacePoint screen = client_to_screen(SurfacePoint{230, 130});
      EXPECT_EQ(lparam_low(g.lparam), screen.x);
      EXPECT_EQ(lparam_high(g.lparam), screen.y);
    }
  }
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(wheels, 1);
  // During a run the wheel is the run's to ignore: nothing is queued.
  run_state.in_handler = 1;
  send_qt_wheel(230, 130, 120);
  run_state.in_handler = 0;
  int later = 0;
  while (peek_message(m, true)) later += m.id == kWmMouseWheel;
  EXPECT_EQ(later, 0);
}

// Keys by their table and the wheel over the view reach the view's
// handlers; a sideways scroll turns nothing; the focus lost ends a zoom
// box; a drop chooses its program.
TEST_F(QtWindow, keys_the_wheel_and_a_drop_reach_their_handlers) {
  start(false);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(20);
  send_qt_key('8', true);
  send_qt_key('8', false);
  process_qt_events(20);
  EXPECT_FLOAT_EQ(view_state.requested_elevation, 90.0f);
  send_qt_key(kKeyNumpad0 + 1, true);
  send_qt_key(kKeyNumpad0 + 1, false);
  process_qt_events(20);
  EXPECT_FLOAT_EQ(view_state.requested_azimuth, 225.0f);
  const int32_t perspective = view_state.perspective;
  send_qt_key(kKeyAt, true);
  send_qt_key(kKeyAt, false);
  process_qt_events(20);
  EXPECT_NE(view_state.perspective, perspective);

  const double scale = view_state.scale;
  send_qt_wheel(300, 200, 0, 120);  // sideways
  process_qt_events(20);
  EXPECT_EQ(view_state.scale, scale);
  EXPECT_EQ(mouse_interaction.wheel_timer, 0);
  send_qt_wheel(300, 200, 120);
  process_qt_events(20);
  EXPECT_NE(view_state.scale, scale);
  EXPECT_EQ(mouse_interaction.wheel_timer, kWheelTimer);

  // Z's zoom box ends when the view loses the focus.
  send_qt_key('Z', true);
  send_qt_key('Z', false);
  process_qt_events(20);
  ASSERT_EQ(mouse_interaction.zoom_box, 1);
  send_qt_focus_out();
  process_qt_events(20);
  EXPECT_EQ(mouse_interaction.zoom_box, 0);

  // The work exists: the dropped program is chosen without a question.
  std::filesystem::copy_file(dir_.file("bracket.nc"), dir_.file("dropped.nc"));
  send_qt_drop({dir_.file("dropped.nc")});
  process_qt_events(20);
  EXPECT_EQ(nc_reader.path, dir_.file("dropped.nc"));
  EXPECT_EQ(pending_dropped_files(), 0u);
}

TEST_F(QtWindow, resizing_rebuilds_the_view_once_it_stops_and_moving_docks_the_child_windows) {
  start(false);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(100);
  child_window_requests = ChildWindowRequests{};
  main_window.command_menu_shown = 1;
  main_window.command_menu_width = 100;
  main_window.command_menu_height = 200;
  place_qt_main_window(40, 30, 900, 640);
  process_qt_events(30);
  // The resize waits for its rebuild; the image has the new size already.
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(gdi_resources.offscreen.width, window->width);
  EXPECT_EQ(main_window.view.right, window->width);
  EXPECT_EQ(main_window.resize_timer_pending, 1);
  process_qt_events(600);
  EXPECT_EQ(main_window.resize_timer_pending, 0);
  // The rebuilt view shows the stock at the new view's centre.
  const int32_t cx = (kViewLeft + window->width) / 2, cy = (kViewTop + window->height) / 2;
  EXPECT_NE(surface_pixel(*window, cx, cy), gdi_resources.background_brush);
  // Docked at the frame's bottom-right corner, by the move and the resize.
  ASSERT_GT(child_window_requests.placements, 0);
  const UiWindowGeometry g = window_geometry();
  const SurfacePoint last = child_window_requests.position[kChildCommandMenu - 1];
  EXPECT_EQ(last.x, g.frame.right - 100 - g.frame_width);
  EXPECT_EQ(last.y, g.frame.bottom - 200 - g.frame_width);
}

TEST_F(QtWindow, minimise_and_restore_keep_the_view_without_a_rebuild) {
  start(false);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(400);
  ASSERT_EQ(main_window.resize_timer_pending, 0);
  const SurfaceRect view = main_window.view;
  view_state.same_size_resize = 0;
  show_qt_window_minimised(1);
  process_qt_events(20);
  EXPECT_EQ(main_window.minimised, 1);
  show_qt_window_minimised(0);
  process_qt_events(20);
  EXPECT_EQ(main_window.minimised, 0);
  EXPECT_EQ(main_window.view, view);
  // Restored at its size: no rebuild waits.
  EXPECT_EQ(main_window.resize_timer_pending, 0);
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

namespace {

// Messages of a child window that reached the main window's handler.
int g_child_messages_at_main = 0;
UiMessageHandler g_main_handler = nullptr;
void watching_handler(const UiMessage& m) {
  if (m.window != 0 || (m.id == kWmCommand && (m.wparam == 222 || m.wparam == kToolFirstButton))) ++g_child_messages_at_main;
  g_main_handler(m);
}

void watch_main_handler() {
  g_child_messages_at_main = 0;
  g_main_handler = message_handler();
  set_message_handler(&watching_handler);
}

}  // namespace

TEST_F(QtWindow, the_palette_shows_its_texts_and_zooms_out_as_the_key_s_does) {
  start(true);
  std::vector<std::string> texts(main_window.command_menu_texts.begin() + 1, main_window.command_menu_texts.end());
  EXPECT_EQ(qt_child_window_buttons("command menu"), texts);
  EXPECT_NE(texts[4], "縮小(&S)");  // the message file's English
  EXPECT_EQ(qt_child_window_title("command menu"), main_window.command_menu_texts[0]);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(200);
  trigger_qt_menu_item(213);
  process_qt_events(50);
  EXPECT_EQ(qt_child_window_shown("command menu"), 1);
  watch_main_handler();
  const double s0 = view_state.scale;
  ASSERT_EQ(click_qt_child_window_button("command menu", texts[4]), 1);
  process_qt_events(100);
  const double s1 = view_state.scale;
  EXPECT_LT(s1, s0);
  // The key S from there zooms out by the same factor.
  send_qt_key('S', true);
  send_qt_key('S', false);
  process_qt_events(100);
  EXPECT_NEAR(view_state.scale / s1, s1 / s0, 1e-9);
  EXPECT_EQ(g_child_messages_at_main, 0);
  set_message_handler(g_main_handler);
}

TEST_F(QtWindow, the_tool_window_brings_a_clicked_pocket_to_the_centre_and_its_close_clears_the_check) {
  start(false);
  trigger_qt_menu_item(32816);
  process_qt_events(50);
  ASSERT_EQ(qt_child_window_shown("tool window"), 1);
  EXPECT_EQ(qt_child_window_buttons("tool window"), (std::vector<std::string>{"先頭", "編集", "変更"}));
  EXPECT_NE(qt_child_window_title("tool window").find(" in "), std::string::npos);
  watch_main_handler();
  tool_window.selected_pocket = 1;
  paint_tool_window(3);
  const int32_t slot = 8;  // the lower row, third column
  const int32_t want = pocket_of_slot(slot, 1, tool_window.magazine_size);
  const SurfaceRect& r = tool_window.layout.slot_rects[slot];
  ASSERT_EQ(press_qt_child_window("tool window", (r.left + r.right) / 2, (r.top + r.bottom) / 2), 1);
  for (int k = 0; k < 40 && tool_window.selected_pocket != want; ++k) process_qt_events(20);
  EXPECT_EQ(tool_window.selected_pocket, want);
  Surface image;
  ASSERT_EQ(qt_child_window_image("tool window", image), 1);
  EXPECT_EQ(write_png_image(::testing::TempDir() + "korvan_qt_tool_window.png", image.width, image.height, image.pixels),
            1);
  EXPECT_EQ(g_child_messages_at_main, 0);
  set_message_handler(g_main_handler);
  ASSERT_EQ(close_qt_child_window("tool window"), 1);
  process_qt_events(50);
  EXPECT_EQ(qt_child_window_shown("tool window"), 0);
  EXPECT_EQ(main_window.tool_window_shown, 0);
  const UiMenuEntry* item = find_menu_item(main_window.menu, 32816);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->checked, 0);
}

namespace {

bool meet(const SurfaceRect& a, const SurfaceRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool inside(const SurfaceRect& inner, const SurfaceRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}
std::string box_text(const SurfaceRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// The magazine that asks the most of the layout: the current tool with the
// longest value column and a holder of four steps, and around it tools of
// wide diameters with holders, whose slots carry every caption.
void fill_demanding_magazine() {
  CutterRecord general;
  general.defined = 1;
  general.kind = 0;
  general.diameter = 63.0f;
  general.corner_radius = -2.0f;
  general.f_height = 3.0f;
  general.bottom_angle = 118.0f;
  general.side_angle = 5.0f;
  general.upper_diameter = 100.0f;
  general.effective_length = 40.0f;
  ArborRecord holder;
  holder.defined = 1;
  holder.steps = 4;
  holder.diameter = {40.0f, 63.0f, 100.0f, 125.5f};
  holder.height = {20.0f, 35.5f, 100.0f, 12.25f};
  for (int n = 1; n < tool_count(); ++n) {
    const auto k = static_cast<std::size_t>(n);
    tool_table.cutter[k] = general;
    tool_table.cutter[k].diameter = n % 2 == 0 ? 100.0f : 63.0f;
    tool_table.arbor[k] = holder;
  }
  tool_table.cutter[1] = general;
  tool_table.current_tool = 1;
  tool_window.selected_pocket = 3;  // the centre slot: a tool of its own, "Ready" under its captions
}

// Every text the tool window drew, boxed by Qt's own metrics of its font,
// stands inside its panel, slot or field and inside the window, meets no
// other text and no button; every button stands whole in the window, as
// large as its style asks, apart from the others, the panel and the strip.
void expect_tool_window_whole_and_apart(const std::string& image_name) {
  fill_demanding_magazine();
  paint_tool_window(3);
  process_qt_events(50);
  const SurfacePoint size = qt_child_window_size("tool window");
  ASSERT_EQ(size.x, tool_window.layout.width);
  ASSERT_EQ(size.y, tool_window.layout.height);
  const SurfaceRect window{0, 0, size.x, size.y};
  const std::vector<QtButtonBox> buttons = qt_child_window_button_boxes("tool window");
  ASSERT_EQ(buttons.size(), 3u);
  std::vector<SurfaceRect> drawn_areas{tool_window.layout.panel, tool_window.layout.arrow_back,
                                       tool_window.layout.arrow_forward};
  for (const SurfaceRect& r : tool_window.layout.slot_rects) drawn_areas.push_back(r);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const QtButtonBox& b = buttons[i];
    SCOPED_TRACE(b.text + " " + box_text(b.rect));
    EXPECT_TRUE(inside(b.rect, window));
    EXPECT_GE(b.rect.right - b.rect.left, b.need_width);
    EXPECT_GE(b.rect.bottom - b.rect.top, b.need_height);
    for (std::size_t j = i + 1; j < buttons.size(); ++j) EXPECT_FALSE(meet(b.rect, buttons[j].rect)) << buttons[j].text;
    for (const SurfaceRect& area : drawn_areas) EXPECT_FALSE(meet(b.rect, area)) << box_text(area);
  }
  const std::vector<ToolWindowText>& texts = tool_window.texts;
  std::vector<SurfaceRect> boxes;
  for (const ToolWindowText& t : texts) boxes.push_back(qt_text_box(t.text, t.x, t.y, t.height));
  int holder_lines = 0, ready = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("\"" + texts[i].text + "\" " + box_text(boxes[i]));
    EXPECT_TRUE(inside(boxes[i], texts[i].box)) << "in " << box_text(texts[i].box);
    EXPECT_TRUE(inside(boxes[i], window));
    for (const QtButtonBox& b : buttons) EXPECT_FALSE(meet(boxes[i], b.rect)) << b.text;
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_FALSE(meet(boxes[i], boxes[j])) << "\"" << texts[j].text << "\" " << box_text(boxes[j]);
    holder_lines += texts[i].text.starts_with("D4=") || texts[i].text.starts_with("H4=");
    ready += texts[i].text == "Ready" || texts[i].text == "待機中";
  }
  // Not a window of a few texts: the panel's both columns and the captions.
  EXPECT_EQ(holder_lines, 2);
  EXPECT_EQ(ready, 1);
  EXPECT_GE(texts.size(), 7u + 8u + 10u * 2u + 11u);
  Surface image;
  ASSERT_EQ(qt_child_window_image("tool window", image), 1);
  write_png_image(::testing::TempDir() + image_name, image.width, image.height, image.pixels);
}

}  // namespace

TEST_F(QtWindow, the_tool_window_shows_every_text_and_button_whole_and_apart) {
  struct Case {
    bool english;
    int32_t font_height;  // 0: the status font chosen at start-up
  };
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 20}}) {
    SCOPED_TRACE(std::to_string(c.english) + " " + std::to_string(c.font_height));
    start(c.english, c.font_height);
    trigger_qt_menu_item(32816);
    process_qt_events(50);
    ASSERT_EQ(qt_child_window_shown("tool window"), 1);
    expect_tool_window_whole_and_apart("korvan_qt_tool_window_" + std::to_string(c.english) + "_" +
                                       std::to_string(c.font_height) + ".png");
    TearDown();
  }
}

// The Display menu as Qt shows it, worked through its own actions: the two
// window items carry their mark while their window is on the screen, the
// colour modes mark the one in force and stay enabled however often they
// are chosen, with or without a work, and grey only while the mesh is on.
TEST_F(QtWindow, display_items_show_their_marks_and_enables_as_chosen) {
  start(true);
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  process_qt_events(200);
  struct Step {
    int command;  // chosen from the menu, 0: none
    int command_menu, tool_window, by_pen, by_direction, enabled;
  };
  const Step steps[] = {
      {0, 0, 0, 1, 0, 1},          {213, 1, 0, 1, 0, 1},        {32816, 1, 1, 1, 0, 1},
      {32844, 1, 1, 0, 1, 1},      {32843, 1, 1, 1, 0, 1},      {32843, 1, 1, 1, 0, 1},
      {32844, 1, 1, 0, 1, 1},      {32872, 1, 1, 0, 1, 0},      {32872, 1, 1, 0, 1, 1},
      {32843, 1, 1, 1, 0, 1},      {213, 0, 1, 1, 0, 1},        {32816, 0, 0, 1, 0, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    if (s.command != 0) {
      ASSERT_EQ(trigger_qt_menu_item(s.command), 1);
    }
    process_qt_events(100);
    EXPECT_EQ(qt_child_window_shown("command menu"), s.command_menu);
    EXPECT_EQ(qt_child_window_shown("tool window"), s.tool_window);
    const struct {
      int id, enabled, checked;
    } items[] = {{213, 1, s.command_menu}, {32816, 1, s.tool_window}, {32843, s.enabled, s.by_pen},
                 {32844, s.enabled, s.by_direction}};
    for (const auto& item : items) {
      int enabled = -1, checked = -1;
      ASSERT_EQ(qt_menu_item_state(item.id, enabled, checked), 1) << item.id;
      EXPECT_EQ(enabled, item.enabled) << item.id;
      EXPECT_EQ(checked, item.checked) << item.id;
    }
  }
}
