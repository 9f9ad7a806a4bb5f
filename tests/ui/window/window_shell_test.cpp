// The rest of the window shell on the headless backend: the popup of mouse
// modes and its images, timers 6 and 7 on the virtual clock, minimise and
// restore, docking of the child windows, the status font, the definition
// check on activation, the synchronisation mapping and the placement the
// close saves from the window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "run/instance_sync.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_reload.h"
#include "core/tool_table.h"
#include "cutting/state.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/shm.h"
#include "platform/ui.h"
#include "support/png_image.h"
#include "support/test_support.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/window/child_windows.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/window/tool_window.h"
#include "ui/window/mode_images.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"

namespace {

class WindowShell : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    run_fixture::reset_run_subsystems();
    reset_english_messages();
    command_line_options.batch = 0;
    create_gdi_resources();
  }
  void TearDown() override {
    set_tool_table_reader_for_test(nullptr);
    if (main_window.message_file) std::fclose(main_window.message_file);
    delete_gdi_resources();
    reset_run_state();
    reset_ui_state();
    reset_view_state();
    reset_cutting_state();
    reset_english_messages();
    reset_core_state();
    HeadlessUiTest::TearDown();
  }
  // The window made and given its first size, as the backend does.
  void open_window(int32_t width = 800, int32_t height = 600) {
    create_main_window_state();
    handle_main_window_size(width, height, kSizeRestored);
  }
  static bool timer_running(int id) {
    for (const HeadlessTimer& t : headless_ui().timers)
      if (t.id == id) return true;
    return false;
  }
  static const HeadlessTimer* timer(int id) {
    for (const HeadlessTimer& t : headless_ui().timers)
      if (t.id == id) return &t;
    return nullptr;
  }
  // Dispatches what the clock brought, as the message loop would.
  static void run_for(int64_t ms) {
    advance_clock_ms(ms);
    dispatch_queued_messages(1000);
  }
};

// ---------------------------------------------------------------------------
// The popup of mouse modes

TEST_F(WindowShell, mode_popup_holds_eleven_bitmap_items_in_order_with_separators_and_a_second_column) {
  open_window();
  const std::vector<UiMenuEntry>& p = main_window.mode_popup;
  const int commands[kModePopupItems] = {257, 250, 248, 251, 252, 261, 254, 249, 255, 256, 253};
  const int bitmaps[kModePopupItems] = {228, 154, 264, 155, 150, 260, 149, 270, 151, 152, 153};
  // Items and separators alternate: 11 items, 10 separators.
  ASSERT_EQ(p.size(), 21u);
  for (std::size_t k = 0; k < p.size(); ++k) {
    SCOPED_TRACE(k);
    if (k % 2 == 1) {
      EXPECT_EQ(p[k].kind, kMenuSeparator);
      continue;
    }
    const std::size_t item = k / 2;
    EXPECT_EQ(p[k].kind, kMenuItem);
    EXPECT_EQ(p[k].id, commands[item]);
    EXPECT_EQ(p[k].bitmap, bitmaps[item]);
    EXPECT_EQ(p[k].enabled, 1);
    // Only the sixth item opens the second column.
    EXPECT_EQ(p[k].column_break, item == 5 ? 1 : 0);
    // Each bitmap was handed to the ui service.
    const UiImage* image = find_ui_bitmap(bitmaps[item]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->image.width, kModeBitmapSize);
  }
}

TEST_F(WindowShell, batch_mode_makes_no_popup_and_shows_none) {
  command_line_options.batch = 1;
  create_main_window_state();
  EXPECT_TRUE(main_window.mode_popup.empty());
  EXPECT_EQ(find_ui_bitmap(228), nullptr);
  EXPECT_EQ(show_mode_popup(10, 10), 0);
  EXPECT_TRUE(headless_ui().popups.empty());
}

TEST_F(WindowShell, mode_popup_posts_the_chosen_command_and_nothing_when_closed) {
  open_window();
  headless_ui().queue.clear();
  headless_ui().scripted_popups = {kCmdModeGrinder, 0};
  EXPECT_EQ(show_mode_popup(300, 200), kCmdModeGrinder);
  ASSERT_EQ(headless_ui().popups.size(), 1u);
  EXPECT_EQ(headless_ui().popups[0].x, 300);
  EXPECT_EQ(headless_ui().popups[0].y, 200);
  ASSERT_EQ(headless_ui().queue.size(), 1u);
  EXPECT_EQ(headless_ui().queue[0].id, kWmCommand);
  EXPECT_EQ(headless_ui().queue[0].wparam, kCmdModeGrinder);
  headless_ui().queue.clear();
  EXPECT_EQ(show_mode_popup(300, 200), 0);
  EXPECT_TRUE(headless_ui().queue.empty());
  EXPECT_EQ(describe_unexpected_ui(), "");
}

TEST_F(WindowShell, popup_answer_it_does_not_offer_is_unexpected_and_chooses_nothing) {
  open_window();
  headless_ui().queue.clear();
  // 32776 is a menu-bar command, not a mouse mode; an empty script too.
  headless_ui().scripted_popups = {32776};
  EXPECT_EQ(show_mode_popup(1, 1), 0);
  EXPECT_EQ(show_mode_popup(1, 1), 0);
  EXPECT_TRUE(headless_ui().queue.empty());
  EXPECT_NE(describe_unexpected_ui().find("popup menu"), std::string::npos);
  headless_ui().popups.clear();  // seen: the fixture's check would fail the test
}

// The bitmaps and cursors, all in one picture to look at: the bitmaps in
// popup order on the top row, the cursors on a grey and a white row below.
TEST_F(WindowShell, mode_images_are_distinct_drawings_and_cursors_have_their_hot_spot_on_them) {
  const int bitmaps[kModePopupItems] = {228, 154, 264, 155, 150, 260, 149, 270, 151, 152, 153};
  constexpr int32_t kCell = 36;
  Surface sheet;
  resize_surface(sheet, kCell * static_cast<int32_t>(kViewCursorCount), kCell * 3, surface_rgb(200, 200, 200));
  fill_surface_rect(sheet, SurfaceRect{0, 2 * kCell, sheet.width, 3 * kCell}, surface_rgb(255, 255, 255));
  std::set<std::vector<uint32_t>> seen;
  for (int k = 0; k < kModePopupItems; ++k) {
    SCOPED_TRACE(bitmaps[k]);
    Surface b;
    ASSERT_EQ(draw_mode_bitmap(bitmaps[k], b), 1);
    ASSERT_EQ(b.width, kModeBitmapSize);
    // Opaque, drawn (more than a few pixels off white) and unlike the others.
    int drawn = 0;
    for (uint32_t p : b.pixels) {
      EXPECT_NE(p, kUiTransparent);
      drawn += p != surface_rgb(255, 255, 255);
    }
    EXPECT_GT(drawn, 60);
    EXPECT_TRUE(seen.insert(b.pixels).second);
    blit_surface(sheet, 2 + k * kCell, 2, b, SurfaceRect{0, 0, b.width, b.height});
  }
  Surface none;
  EXPECT_EQ(draw_mode_bitmap(256, none), 0);
  std::set<std::vector<uint32_t>> cursors;
  for (std::size_t k = 0; k < kViewCursorIds.size(); ++k) {
    const int32_t id = kViewCursorIds[k];
    SCOPED_TRACE(id);
    Surface c;
    int32_t hx = -1, hy = -1;
    ASSERT_EQ(draw_view_cursor(id, c, hx, hy), 1);
    ASSERT_EQ(c.width, kCursorImageSize);
    ASSERT_GE(hx, 0);
    ASSERT_LT(hx, c.width);
    ASSERT_GE(hy, 0);
    ASSERT_LT(hy, c.height);
    // The hot spot lies on the drawing or next to it, never in empty space.
    bool near = false;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        near = near || (hx + dx >= 0 && hy + dy >= 0 && hx + dx < c.width && hy + dy < c.height &&
                        surface_pixel(c, hx + dx, hy + dy) != kUiTransparent);
    EXPECT_TRUE(near);
    // The corners stay transparent, so the cursor is no square.
    EXPECT_EQ(surface_pixel(c, 0, c.height - 1), kUiTransparent);
    cursors.insert(c.pixels);
    for (int row = 1; row <= 2; ++row) {
      const int32_t x0 = 2 + static_cast<int32_t>(k) * kCell, y0 = 2 + row * kCell;
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
          const uint32_t p = surface_pixel(c, x, y);
          if (p != kUiTransparent) sheet.pixels[static_cast<std::size_t>((y0 + y) * sheet.width + x0 + x)] = p;
        }
    }
  }
  // The two spare ids share the plain crosshair; every other cursor is its own.
  EXPECT_EQ(cursors.size(), kViewCursorIds.size() - 1);
  // Three times larger, to look at.
  std::vector<uint32_t> big(static_cast<std::size_t>(sheet.width * 3 * sheet.height * 3));
  for (int32_t y = 0; y < sheet.height * 3; ++y)
    for (int32_t x = 0; x < sheet.width * 3; ++x)
      big[static_cast<std::size_t>(y * sheet.width * 3 + x)] = surface_pixel(sheet, x / 3, y / 3);
  write_png_image("/tmp/korvan_mode_images.png", sheet.width * 3, sheet.height * 3, big);
}

// ---------------------------------------------------------------------------
// Resizing and timers 6 and 7

TEST_F(WindowShell, resize_with_a_work_starts_timer_6_once_and_rebuilds_350_ms_after_the_last_resize) {
  open_window();
  run_fixture::define_work(run_fixture::Work{});
  ini_settings.update = 0;
  const double scale = view_state.scale;
  advance_clock_ms(1000);
  handle_main_window_size(900, 650, kSizeRestored);
  ASSERT_TRUE(timer_running(kResizeTimerId));
  EXPECT_EQ(timer(kResizeTimerId)->interval_ms, 50);
  EXPECT_EQ(main_window.resize_timer_pending, 1);
  const uint64_t order = timer(kResizeTimerId)->order;
  // More resizes while it waits: the timer is not started again, the tick moves.
  run_for(200);
  handle_main_window_size(950, 700, kSizeRestored);
  EXPECT_EQ(timer(kResizeTimerId)->order, order);
  EXPECT_EQ(main_window.last_resize_ms, 1200);
  // Paints meanwhile leave the title.
  const std::size_t titles = headless_ui().titles.size();
  send_message({kWmPaint, 0, 0});
  EXPECT_EQ(headless_ui().titles.size(), titles);
  // 350 ms after the last resize the timer has not yet given up...
  run_for(340);
  EXPECT_TRUE(timer_running(kResizeTimerId));
  EXPECT_EQ(main_window.resize_timer_pending, 1);
  // ... and at its next tick past them the view is rebuilt.
  run_for(60);
  EXPECT_FALSE(timer_running(kResizeTimerId));
  EXPECT_EQ(main_window.resize_timer_pending, 0);
  EXPECT_EQ(view_state.redraw, 0);  // projected and painted
  EXPECT_GT(headless_ui().titles.size(), titles);
  // Without UPDATE the scale is the user's.
  EXPECT_EQ(view_state.scale, scale);
  // The view follows the window; the screen centre is its midpoint + 0.5.
  EXPECT_EQ(main_window.view, (SurfaceRect{kViewLeft, kViewTop, 950, 700}));
  EXPECT_DOUBLE_EQ(view_state.screen_centre_x, (kViewLeft + 950) / 2 + 0.5);
  EXPECT_DOUBLE_EQ(view_state.screen_centre_y, (kViewTop + 700) / 2 + 0.5);
  EXPECT_EQ(gdi_resources.offscreen.width, 950);
}

TEST_F(WindowShell, resize_with_update_on_fits_the_work_at_once) {
  open_window();
  run_fixture::define_work(run_fixture::Work{});
  ini_settings.update = 1;
  handle_main_window_size(1600, 1200, kSizeRestored);
  const double big = view_state.scale;
  handle_main_window_size(400, 300, kSizeRestored);
  EXPECT_LT(view_state.scale, big);
}

TEST_F(WindowShell, resize_without_a_work_starts_no_timer_and_marks_the_redraw) {
  open_window();
  view_state.redraw = 0;
  handle_main_window_size(700, 500, kSizeRestored);
  EXPECT_FALSE(timer_running(kResizeTimerId));
  EXPECT_EQ(main_window.resize_timer_pending, 0);
  EXPECT_EQ(view_state.redraw, 1);
}

TEST_F(WindowShell, minimise_and_restore_at_the_same_size_only_repaints_the_panel) {
  open_window();
  run_fixture::define_work(run_fixture::Work{});
  run_for(500);  // no resize waiting
  view_state.redraw = 0;
  view_state.same_size_resize = 0;
  handle_main_window_size(800, 600, kSizeMinimised);
  EXPECT_EQ(main_window.minimised, 1);
  EXPECT_EQ(main_window.minimised_width, 800 - kViewLeft);
  EXPECT_EQ(main_window.minimised_height, 600 - kViewTop);
  // A paint while minimised paints nothing and sets no title.
  const std::size_t titles = headless_ui().titles.size();
  main_window.title.clear();
  send_message({kWmPaint, 0, 0});
  EXPECT_EQ(headless_ui().titles.size(), titles);
  handle_main_window_size(800, 600, kSizeRestored);
  EXPECT_EQ(main_window.minimised, 0);
  EXPECT_EQ(view_state.same_size_resize, 1);
  EXPECT_EQ(view_state.redraw, 0);
  EXPECT_FALSE(timer_running(kResizeTimerId));
  EXPECT_EQ(main_window.minimised_width, 0);
  // Restored to another size it is a resize like any other.
  handle_main_window_size(800, 600, kSizeMinimised);
  handle_main_window_size(820, 600, kSizeRestored);
  EXPECT_TRUE(timer_running(kResizeTimerId));
}

TEST_F(WindowShell, startup_action_starts_timer_7_at_the_first_paint_and_it_stops_itself) {
  open_window();
  // The command line's model load, of a file that is nowhere: each load
  // says so in a box.
  const auto actions = [] {
    int n = 0;
    for (const ShownMessage& m : headless_ui().shown) n += m.text.find("missing.dmf") != std::string::npos;
    return n;
  };
  command_line_options.model_given = 1;
  command_line_options.model_path = "missing.dmf";
  main_window.startup_action_pending = 1;
  send_message({kWmPaint, 0, 0});
  EXPECT_EQ(main_window.startup_action_pending, 0);
  ASSERT_TRUE(timer_running(kStartupTimerId));
  EXPECT_EQ(timer(kStartupTimerId)->interval_ms, 10);
  run_for(10);
  EXPECT_EQ(actions(), 1);
  EXPECT_FALSE(timer_running(kStartupTimerId));
  // A later paint starts nothing; a stray tick does nothing.
  send_message({kWmPaint, 0, 0});
  send_message({kWmTimer, kStartupTimerId, 0});
  EXPECT_EQ(actions(), 1);
  EXPECT_FALSE(timer_running(kStartupTimerId));
}

TEST_F(WindowShell, batch_mode_starts_timer_7_at_the_first_resize_in_100_ms_and_nothing_else) {
  command_line_options.batch = 1;
  create_main_window_state();
  main_window.startup_action_pending = 1;
  run_fixture::define_work(run_fixture::Work{});
  handle_main_window_size(800, 600, kSizeRestored);
  ASSERT_TRUE(timer_running(kStartupTimerId));
  EXPECT_EQ(timer(kStartupTimerId)->interval_ms, 100);
  EXPECT_FALSE(timer_running(kResizeTimerId));
  // A second resize does not start it again.
  const uint64_t order = timer(kStartupTimerId)->order;
  handle_main_window_size(900, 600, kSizeRestored);
  EXPECT_EQ(timer(kStartupTimerId)->order, order);
}

TEST_F(WindowShell, the_mouse_timers_tick_through_the_window_and_leave_the_rebuild_alone) {
  open_window();
  run_fixture::define_work(run_fixture::Work{});
  handle_main_window_size(900, 700, kSizeRestored);
  ASSERT_EQ(main_window.resize_timer_pending, 1);
  // A wheel burst that has gone quiet ends at its timer's tick.
  mouse_interaction.wheel_active = 1;
  mouse_interaction.wheel_ms = ui_now_ms();
  advance_clock_ms(1000);
  send_message({kWmTimer, kWheelTimer, 0});
  EXPECT_EQ(mouse_interaction.wheel_active, 0);
  EXPECT_EQ(main_window.resize_timer_pending, 1);
  run_for(1000);
  EXPECT_EQ(main_window.resize_timer_pending, 0);
}

// ---------------------------------------------------------------------------
// Docking

TEST(DockedPositions, follow_the_bottom_right_corner_of_the_outer_rectangle) {
  struct Case {
    SurfaceRect frame;
    int32_t f, a, b, mw, mh, tw, th;
    SurfacePoint menu, tool;
  };
  const Case cases[] = {
      // No frame: flush with the corner; the tool window left of the menu.
      {{0, 0, 1000, 800}, 0, 0, 0, 120, 300, 200, 250, {880, 500}, {680, 550}},
      // A 4-pixel frame moves both in by it.
      {{100, 50, 1100, 850}, 4, 0, 0, 120, 300, 200, 250, {976, 546}, {776, 596}},
      // The corrections: A for the menu and both heights, B for the tool's x.
      {{0, 0, 1000, 800}, 4, 2, -3, 120, 300, 200, 250, {878, 498}, {673, 548}},
  };
  for (const Case& c : cases) {
    const DockedPositions p = compute_docked_positions(c.frame, c.f, c.a, c.b, c.mw, c.mh, c.tw, c.th);
    EXPECT_EQ(p.command_menu.x, c.menu.x);
    EXPECT_EQ(p.command_menu.y, c.menu.y);
    EXPECT_EQ(p.tool_window.x, c.tool.x);
    EXPECT_EQ(p.tool_window.y, c.tool.y);
  }
}

TEST_F(WindowShell, resize_and_move_dock_only_the_shown_child_windows) {
  const ChildWindowRequests& placed = child_window_requests;
  ini_settings.view_p = 1;
  ini_settings.view_t = 0;
  open_window();
  main_window.command_menu_width = 100;
  main_window.command_menu_height = 200;
  headless_ui().window = UiWindowGeometry{};
  headless_ui().window.frame = SurfaceRect{10, 20, 810, 620};
  headless_ui().window.frame_width = 3;
  child_window_requests = ChildWindowRequests{};
  handle_main_window_size(794, 570, kSizeRestored);
  ASSERT_EQ(placed.placements, 1);
  EXPECT_EQ(placed.position[kChildCommandMenu - 1].x, 810 - 100 - 3);
  EXPECT_EQ(placed.position[kChildCommandMenu - 1].y, 620 - 200 - 3);
  EXPECT_EQ(placed.repaint[kChildCommandMenu - 1], 1);
  // A move docks without a repaint, both windows when both are shown.
  main_window.tool_window_shown = 1;
  main_window.tool_window_width = 50;
  main_window.tool_window_height = 60;
  child_window_requests = ChildWindowRequests{};
  send_message({kWmMove, 0, 0});
  ASSERT_EQ(placed.placements, 2);
  EXPECT_EQ(placed.repaint[kChildCommandMenu - 1], 0);
  EXPECT_EQ(placed.position[kChildToolWindow - 1].x, 810 - 50 - 100 - 3);
  EXPECT_EQ(placed.position[kChildToolWindow - 1].y, 620 - 60 - 3);
  EXPECT_EQ(placed.repaint[kChildToolWindow - 1], 0);
  // Minimised: a move docks nothing.
  handle_main_window_size(794, 570, kSizeMinimised);
  child_window_requests = ChildWindowRequests{};
  send_message({kWmMove, 0, 0});
  EXPECT_EQ(placed.placements, 0);
}

// ---------------------------------------------------------------------------
// Creation details

TEST_F(WindowShell, status_font_is_13_or_13_and_half_the_leading_or_the_command_lines) {
  struct Case {
    int32_t leading, given, height;
  };
  const Case cases[] = {{0, 0, 13}, {1, 0, 13}, {3, 0, 14}, {5, 0, 15}, {5, 20, 20}};
  for (const Case& c : cases) {
    headless_ui().font_internal_leading = c.leading;
    main_window.font_height_given = c.given;
    EXPECT_EQ(choose_status_font_height(), c.height) << c.leading << " " << c.given;
  }
}

TEST_F(WindowShell, creation_sets_white_custom_colours_the_wheel_and_the_child_window_flags) {
  ini_settings.view_p = 1;
  ini_settings.view_t = 1;
  main_window.custom_colors.fill(0);
  open_window();
  for (uint32_t c : main_window.custom_colors) EXPECT_EQ(c, surface_rgb(255, 255, 255));
  EXPECT_EQ(main_window.command_menu_shown, 1);
  EXPECT_EQ(main_window.tool_window_shown, 1);
  EXPECT_EQ(find_menu_item(main_window.menu, kCmdCommandMenu)->checked, 1);
  EXPECT_EQ(find_menu_item(main_window.menu, kCmdToolWindow)->checked, 1);
  EXPECT_EQ(child_window_requests.created, 1);
}

// The Display menu's two window items carry their check mark exactly while
// their window is on the screen, as the backend was last told both, through
// the items, the windows' close boxes, the start-up state dialog (which
// chooses for the next start only), a resize and a zoom box.
TEST_F(WindowShell, the_window_items_are_checked_exactly_while_their_windows_are_shown) {
  ini_settings.view_p = 0;
  ini_settings.view_t = 0;
  open_window();
  auto command = [](int id) {
    post_command(id);
    dispatch_queued_messages(100);
  };
  auto start_up_dialog = [](std::vector<int> clicks) {
    std::vector<DialogAction> actions;
    for (int id : clicks) actions.push_back(DialogAction{kActionClick, id, "", 0});
    actions.push_back(DialogAction{kActionClick, kIdOk, "", 0});
    headless_ui().scripted_dialogs.push_back({"start-up state", kIdOk, {}, actions});
    post_command(208);
    dispatch_queued_messages(100);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int command_menu_shown, tool_window_shown;
  };
  const Step steps[] = {
      {"opened", [] {}, 0, 0},
      {"command menu item", [&] { command(kCmdCommandMenu); }, 1, 0},
      {"tool window item", [&] { command(kCmdToolWindow); }, 1, 1},
      {"start-up dialog unchecks both", [&] { start_up_dialog({kStartupCommandMenu, kStartupToolWindow}); }, 1, 1},
      {"zoom box", [] { hide_tool_windows(); show_tool_windows(); }, 1, 1},
      {"tool window's close box",
       [] {
         deliver_child_message(tool_window.window, UiMessage{kWmClose, 0, 0});
         dispatch_queued_messages(100);
       },
       1, 0},
      {"command menu's close box",
       [] {
         deliver_child_message(command_menu_window.window, UiMessage{kWmClose, 0, 0});
         dispatch_queued_messages(100);
       },
       0, 0},
      {"start-up dialog checks both", [&] { start_up_dialog({kStartupCommandMenu, kStartupToolWindow}); }, 0, 0},
      {"resize and zoom box", [] {
         handle_main_window_size(700, 500, kSizeRestored);
         hide_tool_windows();
         show_tool_windows();
       }, 0, 0},
      {"tool window item again", [&] { command(kCmdToolWindow); }, 0, 1},
      {"tool window item once more", [&] { command(kCmdToolWindow); }, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    expect_no_unexpected_ui();
    const HeadlessChildWindow* menu_window = headless_child_window(command_menu_window.window);
    const HeadlessChildWindow* tool = headless_child_window(tool_window.window);
    ASSERT_NE(menu_window, nullptr);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(menu_window->shown, step.command_menu_shown);
    EXPECT_EQ(tool->shown, step.tool_window_shown);
    // The menu as the backend shows it.
    UiMenu& shown = headless_ui().menu_bar;
    EXPECT_EQ(find_menu_item(shown, kCmdCommandMenu)->checked, menu_window->shown);
    EXPECT_EQ(find_menu_item(shown, kCmdToolWindow)->checked, tool->shown);
  }
  // The next start shows what the items left, or the dialog chose after them.
  EXPECT_EQ(ini_settings.view_p, 1);
  EXPECT_EQ(ini_settings.view_t, 0);
  start_up_dialog({kStartupToolWindow});
  EXPECT_EQ(ini_settings.view_t, 1);
  EXPECT_EQ(headless_child_window(tool_window.window)->shown, 0);
}

TEST_F(WindowShell, accelerators_alt_question_and_alt_slash_post_the_version_dialog) {
  open_window();
  const std::vector<UiAccelerator> expected = {{'?', 1, 104}, {'/', 1, 104}};
  EXPECT_EQ(headless_ui().accelerators, expected);
}

TEST_F(WindowShell, activation_reads_changed_tables_once_created_and_not_during_a_drop) {
  TempDir dir(true);
  startup_paths.startup_directory = dir.path() + "/";
  TableFile& t = table_file_state.tool_table;
  t.path = dir.write("atc.ttl", "# tools\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path.c_str(), times, 0), 0);
  t.last_write_time = file_last_write_time(t.path);
  t.status = kTableRead;
  static int reads = 0;
  reads = 0;
  set_tool_table_reader_for_test([] {
    ++reads;
    table_file_state.tool_table.last_write_time = file_last_write_time(table_file_state.tool_table.path);
    return 1;
  });
  auto touch = [&](long seconds) {
    struct timespec ts[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.path.c_str(), ts, 0), 0);
  };
  command_line_options.batch = 1;  // nothing painted
  touch(200);
  send_message({kWmActivate, kActivateActive, 0});
  EXPECT_EQ(reads, 0);  // not created yet
  create_main_window_state();
  main_window.path_from_drop = 1;
  send_message({kWmActivate, kActivateActive, 0});
  send_message({kWmWindowPosChanged, 0, 0});
  EXPECT_EQ(reads, 0);  // a dropped file is being handled
  main_window.path_from_drop = 0;
  send_message({kWmActivate, kActivateInactive, 0});
  EXPECT_EQ(reads, 0);  // deactivation checks nothing
  send_message({kWmActivate, kActivateClick, 0});
  EXPECT_EQ(reads, 1);
  touch(300);
  send_message({kWmWindowPosChanged, 0, 0});
  EXPECT_EQ(reads, 2);
  headless_ui().shown.clear();  // the reload's notices
}

// While a modal dialog stands the window takes its paints and timers only:
// a command, a key and the activation that reloads a changed table wait in
// the queue, in order, and run once it has closed.
TEST_F(WindowShell, a_command_a_key_and_a_changed_table_wait_until_the_modal_dialog_closes) {
  TempDir dir(true);
  startup_paths.startup_directory = dir.path() + "/";
  TableFile& t = table_file_state.tool_table;
  t.path = dir.write("atc.ttl", "# tools\n");
  struct timespec old_time[2] = {{0, UTIME_OMIT}, {100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path.c_str(), old_time, 0), 0);
  t.last_write_time = file_last_write_time(t.path);
  t.status = kTableRead;
  static int reads = 0;
  reads = 0;
  set_tool_table_reader_for_test([] {
    ++reads;
    table_file_state.tool_table.last_write_time = file_last_write_time(table_file_state.tool_table.path);
    return 1;
  });
  command_line_options.batch = 1;  // nothing painted
  create_main_window_state();
  set_message_handler(&main_window_proc);
  const int mesh = ini_settings.display.mesh_mode;
  const int timer = set_timer(9, 10);  // none of the window's own
  struct Inside {
    int reads = -1;
    int mesh = -1;
    std::size_t dispatched = 0;
  } inside;
  Dialog holder;
  holder.name = "holder";
  holder.controls = {DialogControl{30, kControlButton, "wait"}, DialogControl{kIdOk, kControlButton, "OK"}};
  holder.procedure = [&](Dialog& d, const DialogEvent& e) {
    if (e.kind != kDialogClicked) return;
    if (e.id == kIdOk) end_dialog(d, kIdOk);
    if (e.id != 30) return;
    EXPECT_TRUE(modal_dialog_open());
    headless_ui().dispatched.clear();
    post_command(kCmdMesh);
    post_message({kWmKeyDown, 0x07, 0});  // a key of no command
    struct timespec new_time[2] = {{0, UTIME_OMIT}, {300, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, table_file_state.tool_table.path.c_str(), new_time, 0), 0);
    post_message({kWmActivate, kActivateActive, 0});
    post_message({kWmPaint, 0, 0});
    // A pump inside the dialog, and time passing for the window's timer.
    advance_clock_ms(20);
    dispatch_queued_messages(50);
    inside.reads = reads;
    inside.mesh = ini_settings.display.mesh_mode;
    inside.dispatched = headless_ui().dispatched.size();
    EXPECT_EQ(headless_ui().queue.size(), 3u);
  };
  headless_ui().scripted_dialogs.push_back({"holder", kIdOk, {}, {{kActionClick, 30, "", 0}, {kActionClick, kIdOk, "", 0}}});
  EXPECT_EQ(run_dialog(holder), kIdOk);
  EXPECT_EQ(inside.reads, 0);
  EXPECT_EQ(inside.mesh, mesh);
  // The paint and the timer got through.
  std::vector<int> taken;
  for (const UiMessage& m : headless_ui().dispatched) taken.push_back(m.id);
  EXPECT_EQ(inside.dispatched, 2u);
  EXPECT_EQ(taken, (std::vector<int>{kWmPaint, kWmTimer}));
  // Closed: the rest in the order they came.
  headless_ui().dispatched.clear();
  dispatch_queued_messages(3);
  taken.clear();
  for (const UiMessage& m : headless_ui().dispatched) taken.push_back(m.id);
  EXPECT_EQ(taken, (std::vector<int>{kWmCommand, kWmKeyDown, kWmActivate}));
  EXPECT_NE(ini_settings.display.mesh_mode, mesh);
  EXPECT_EQ(reads, 1);
  kill_timer(timer);
  headless_ui().shown.clear();  // the reload's notices
}

// ---------------------------------------------------------------------------
// Instance synchronisation mapping

class SyncMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_ini_settings();
    reset_run_state();
    reset_ui_state();
    name_ = "korvan-test-sync-" + std::to_string(::getpid());
    ini_settings.sync_share_name = name_;
  }
  void TearDown() override {
    close_instance_sync_mapping();
    reset_run_state();
    reset_ui_state();
    reset_ini_settings();
  }
  std::string name_;
};

TEST_F(SyncMapping, first_instance_creates_and_zeroes_the_9_byte_block) {
  ini_settings.sync_mode = kSyncSync;
  ASSERT_EQ(open_instance_sync_mapping(), kShmOk);
  const SharedMemory& m = instance_sync_mapping.memory;
  ASSERT_TRUE(m.is_open());
  EXPECT_TRUE(m.created());
  EXPECT_EQ(m.payload_bytes(), 9u);
  EXPECT_EQ(instance_sync_mapping.mode, kSyncSync);
  const auto* bytes = static_cast<const uint8_t*>(m.payload());
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bytes[k], 0) << k;
}

TEST_F(SyncMapping, joining_instance_keeps_what_the_running_ones_wrote) {
  struct Case {
    SyncMode mode;
    uint64_t bytes;
  };
  for (const Case c : {Case{kSyncSync, 9}, Case{kSyncMapFile, 120}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The instance already running made the block and wrote its state.
    SharedMemory first;
    ASSERT_EQ(first.create_or_join(name_, c.bytes), kShmOk);
    ASSERT_TRUE(first.created());
    auto* theirs = static_cast<uint8_t*>(first.payload());
    for (uint64_t k = 0; k < c.bytes; ++k) theirs[k] = static_cast<uint8_t>(k + 1);
    ini_settings.sync_mode = c.mode;
    ASSERT_EQ(open_instance_sync_mapping(), kShmOk);
    const SharedMemory& mine = instance_sync_mapping.memory;
    EXPECT_FALSE(mine.created());
    EXPECT_EQ(mine.payload_bytes(), c.bytes);
    EXPECT_EQ(std::memcmp(mine.payload(), first.payload(), c.bytes), 0);
    EXPECT_EQ(theirs[0], 1);
    EXPECT_EQ(theirs[c.bytes - 1], static_cast<uint8_t>(c.bytes));
    // The shutdown unmaps this instance's view first; theirs stays.
    close_instance_sync_mapping();
    EXPECT_FALSE(instance_sync_mapping.memory.is_open());
    EXPECT_EQ(instance_sync_mapping.mode, 0);
    EXPECT_EQ(first.user_count(), 1u);
  }
}

TEST_F(SyncMapping, no_sync_maps_nothing_and_a_mismatched_block_is_logged_and_left_unmapped) {
  ini_settings.sync_mode = kSyncNone;
  EXPECT_EQ(open_instance_sync_mapping(), kShmOk);
  EXPECT_FALSE(instance_sync_mapping.memory.is_open());
  // Another instance runs with MAPFILE under the same name: SYNC cannot use it.
  SharedMemory other;
  ASSERT_EQ(other.create_or_join(name_, 120), kShmOk);
  ini_settings.sync_mode = kSyncSync;
  EXPECT_EQ(open_instance_sync_mapping(), kShmSizeMismatch);
  EXPECT_FALSE(instance_sync_mapping.memory.is_open());
  EXPECT_EQ(instance_sync_mapping.mode, 0);
}

TEST_F(SyncMapping, settings_that_would_share_a_slot_run_alone_and_say_so_once) {
  struct Case {
    int32_t total, number;
    const char* why;
  };
  const Case cases[] = {{9, 1, "SYNC TOTAL 9"}, {2, 3, "SYNC NO 3"}, {0, 0, "SYNC TOTAL 0"}};
  for (const int batch : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.total << " " << c.number << " batch " << batch);
      TempDir logs;
      ini_settings.target_log_dir = logs.path();
      headless_ui().shown.clear();
      command_line_options.batch = batch;
      ini_settings.sync_mode = kSyncSync;
      ini_settings.sync_total = c.total;
      ini_settings.sync_number = c.number;
      ini_settings.sync_slot = c.number < 1 ? 0 : c.number - 1;
      ASSERT_EQ(open_instance_sync_mapping(), kShmOk);
      // Alone: the run sees no synchronisation, so its stop and abort keys
      // work, and the barrier never writes into the others' block.
      EXPECT_EQ(ini_settings.sync_mode, kSyncNone);
      EXPECT_EQ(instance_sync.bytes, nullptr);
      EXPECT_EQ(wait_for_instances(), 0);
      EXPECT_EQ(headless_ui().shown.size(), batch ? 0u : 1u);
      if (!batch) {
        EXPECT_NE(headless_ui().shown[0].text.find(c.why), std::string::npos) << headless_ui().shown[0].text;
      }
      EXPECT_NE(read_file(logs.file("korvan.log")).find(c.why), std::string::npos);
      close_instance_sync_mapping();
    }
  }
  command_line_options.batch = 0;
  // In bounds: joined, and the run's barrier uses the block.
  ini_settings.sync_mode = kSyncSync;
  ini_settings.sync_total = 1;
  ini_settings.sync_number = 1;
  ini_settings.sync_slot = 0;
  headless_ui().shown.clear();
  ASSERT_EQ(open_instance_sync_mapping(), kShmOk);
  EXPECT_EQ(ini_settings.sync_mode, kSyncSync);
  EXPECT_NE(instance_sync.bytes, nullptr);
  EXPECT_EQ(wait_for_instances(), 0);
  EXPECT_TRUE(headless_ui().shown.empty());
}

// ---------------------------------------------------------------------------
// The placement saved at the close

TEST_F(WindowShell, close_saves_the_placement_from_the_window_geometry) {
  TempDir dir(true);
  startup_paths.ini_path = dir.write("korvan.ini", "[Save]\nDISPLAY=1\nX=1\nY=2\nWIDE=3\nHEIGHT=4\n");
  ini_settings.save_display = 1;
  open_window();
  UiWindowGeometry& g = headless_ui().window;
  g.normal_x = 120;
  g.normal_y = 80;
  g.normal_width = 900;
  g.normal_height = 650;
  g.maximised = 1;
  ini_settings.view_p = 1;  // the command menu window for the next start
  send_message({kWmClose, 0, 0});
  EXPECT_EQ(main_window.destroyed, 1);
  EXPECT_EQ(headless_ui().window_closed, 1);
  EXPECT_EQ(ini_settings.window_x, 120);
  EXPECT_EQ(ini_settings.window_y, 80);
  EXPECT_EQ(ini_settings.window_width, 900);
  EXPECT_EQ(ini_settings.window_height, 650);
  EXPECT_EQ(ini_settings.show, 3);
  EXPECT_EQ(ini_settings.view_p, 1);
  const std::string ini = read_file(startup_paths.ini_path);
  for (const char* line : {"X=120", "Y=80", "WIDE=900", "HEIGHT=650", "SHOW=3", "VIEW_P=1"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST_F(WindowShell, destruction_frees_the_tool_model_closes_the_editor_and_batch_mode_saves_nothing) {
  TempDir dir(true);
  startup_paths.ini_path = dir.write("korvan.ini", "[Save]\nDISPLAY=0\n");
  command_line_options.batch = 1;
  ini_settings.close_end = 1;
  create_main_window_state();
  tool_display_model.allocated = 1;
  destroy_main_window_state();
  // Batch mode keeps the tool model and the settings; CLOSE END closes the editor.
  EXPECT_EQ(tool_display_model.allocated, 1);
  EXPECT_EQ(child_window_requests.editor_closed, 1);
  EXPECT_EQ(read_file(startup_paths.ini_path), "[Save]\nDISPLAY=0\n");
  command_line_options.batch = 0;
  ini_settings.close_end = 0;
  main_window.destroyed = 0;
  destroy_main_window_state();
  EXPECT_EQ(tool_display_model.allocated, 0);
  EXPECT_EQ(child_window_requests.editor_closed, 1);
  EXPECT_NE(read_file(startup_paths.ini_path).find("VIEW_P"), std::string::npos);
}

}  // namespace
