// The mouse in the view, driven by event records on the headless backend's
// virtual clock: the view-drag modes by MOVE SWITCH and the keys and
// buttons held, a drag's effect on the view, the flick that keeps the view
// turning, a release the window never saw, the wheel's steps and burst,
// the zoom box with its cancels, the popups of a right press, and the
// messages the events come from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/profile_test_tools.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "support/png_image.h"
#include "support/test_support.h"
#include "ui/input_fixture.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/input/input_mouse.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/state.h"
#include "view/picking.h"
#include "view/resources.h"
#include "view/tool_model.h"
#include "view/view_control.h"

namespace {

Surface* test_window = nullptr;
std::vector<std::string>* calls = nullptr;

class MouseInput : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    advance_clock_ms(1000);
    create_gdi_resources();
    resize_offscreen_image(800, 600);
    set_view_clip(SurfaceRect{0, 0, 800, 600});
    resize_surface(window_, 800, 600, 0);
    test_window = &window_;
    headless_ui().window_image = test_window;
    calls_.clear();
    calls = &calls_;
  }
  void TearDown() override {
    headless_ui().window_image = nullptr;
    InputTest::TearDown();
    test_window = nullptr;
    calls = nullptr;
  }
  static void send(int32_t kind, int32_t x = 400, int32_t y = 300, int32_t delta = 0) {
    MouseEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.wheel_delta = delta;
    if (kind == kMouseLeftDown) set_key_down(kKeyLeftButton, true);
    if (kind == kMouseLeftUp) set_key_down(kKeyLeftButton, false);
    if (kind == kMouseRightDown) set_key_down(kKeyRightButton, true);
    if (kind == kMouseRightUp) set_key_down(kKeyRightButton, false);
    if (kind == kMouseCtrlDown) set_key_down(kKeyControl, true);
    if (kind == kMouseCtrlUp) set_key_down(kKeyControl, false);
    handle_mouse_event(e);
  }
  // Advances the clock and hands the mouse's timer messages to it.
  static void run_timers(int64_t ms) {
    for (int64_t t = 0; t < ms; ++t) {
      advance_clock_ms(1);
      UiMessage m;
      while (peek_message(m, true)) {
        if (m.id == kWmTimer) handle_mouse_timer(static_cast<int>(m.wparam));
      }
    }
  }
  Surface window_;
  std::vector<std::string> calls_;
};

TEST_F(MouseInput, view_drag_modes_follow_the_move_switch_and_what_is_held) {
  struct Step {
    int32_t kind;
    int32_t want_mode;
  };
  struct Case {
    const char* name;
    int32_t move_switch;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"Ctrl during a drag zooms until released", kMoveRightClick,
       {{kMouseLeftDown, 11}, {kMouseCtrlDown, 12}, {kMouseCtrlUp, 11}, {kMouseLeftUp, 11}}},
      {"a press with Ctrl held zooms", kMoveRightClick,
       {{kMouseCtrlDown, 11}, {kMouseLeftDown, 12}, {kMouseLeftUp, 11}, {kMouseCtrlUp, 11}}},
      {"RBUTTONDOWN: a press with the right button held pans", kMoveRightDown,
       {{kMouseRightDown, 11}, {kMouseNone, 11}, {kMouseLeftDown, 13}, {kMouseRightUp, 11}, {kMouseLeftUp, 11}}},
      {"RBUTTONDOWN: the right button pans during a drag", kMoveRightDown,
       {{kMouseLeftDown, 11}, {kMouseRightDown, 13}, {kMouseRightUp, 11}, {kMouseLeftUp, 11}}},
      {"RBUTTONCLICK: right clicks switch rotate and pan", kMoveRightClick,
       {{kMouseLeftDown, 11}, {kMouseRightDown, 13}, {kMouseRightUp, 13}, {kMouseRightDown, 11},
        {kMouseRightUp, 11}, {kMouseLeftUp, 11}}},
      {"a right release with the Ctrl flag zooms", kMoveRightDown,
       {{kMouseLeftDown, 11}, {kMouseRightDown, 13}, {kMouseCtrlDown, 13}, {kMouseRightUp, 12},
        {kMouseCtrlUp, 11}, {kMouseLeftUp, 11}}},
      {"a pan released after the drag goes back to rotate", kMoveRightClick,
       {{kMouseLeftDown, 11}, {kMouseRightDown, 13}, {kMouseLeftUp, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mouse_interaction = MouseInteraction{};
    ini_settings.move_switch = c.move_switch;
    int i = 0;
    for (const Step& s : c.steps) {
      // kMouseNone: the right press's popup was closed by one of its commands.
      if (s.kind == kMouseNone) mouse_interaction.swallow_click = 0;
      send(s.kind, 400, 300);
      EXPECT_EQ(mouse_interaction.mouse_mode, s.want_mode) << "step " << i++;
    }
    EXPECT_EQ(mouse_interaction.left_drag, 0);
  }
  // Without a drag, a Ctrl release in RBUTTONDOWN falls back to rotate.
  ini_settings.move_switch = kMoveRightDown;
  mouse_interaction.mouse_mode = kMousePan;
  send(kMouseCtrlUp);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseRotate);
}

TEST_F(MouseInput, a_drag_turns_the_view_and_a_light_drag_the_light) {
  ini_settings.display.boundary_box = 0;
  send(kMouseLeftDown, 400, 300);
  EXPECT_EQ(mouse_interaction.left_drag, 1);
  send(kMouseMove, 500, 310);  // 18 steps of azimuth
  EXPECT_FLOAT_EQ(view_state.requested_azimuth, 0.0f);
  EXPECT_EQ(view_state.azimuth, 0.0);
  // The view was projected anew and painted.
  EXPECT_EQ(view_state.redraw, 0);
  send(kMouseLeftUp, 500, 310);
  EXPECT_EQ(mouse_interaction.left_drag, 0);

  mouse_interaction.mouse_mode = kMouseLight;
  send(kMouseLeftDown, 400, 300);
  EXPECT_EQ(mouse_interaction.light_drag, 1);
  send(kMouseMove, 440, 300);  // 7 steps of light azimuth
  EXPECT_DOUBLE_EQ(view_state.light_azimuth, 17.5);
  send(kMouseLeftUp, 440, 300);
  EXPECT_EQ(mouse_interaction.light_drag, 0);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseLight);
}

TEST_F(MouseInput, a_quick_release_keeps_the_view_turning_until_the_next_click) {
  send(kMouseLeftDown, 400, 300);
  send(kMouseMove, 420, 300);  // 4 steps: 10 degrees
  advance_clock_ms(50);
  send(kMouseLeftUp, 420, 300);
  ASSERT_EQ(mouse_interaction.spin_timer, kViewSpinTimer);
  EXPECT_EQ(headless_ui().cursor, view_cursor_shape(kCursorViewSpin));
  const double start = view_state.azimuth;
  run_timers(30);  // three ticks of 10 ms
  EXPECT_NEAR(std::fmod(view_state.azimuth - start + 360.0, 360.0), 30.0, 1e-4);
  // The next click stops it.
  send(kMouseLeftDown, 400, 300);
  EXPECT_EQ(mouse_interaction.spin_timer, 0);
  send(kMouseLeftUp, 400, 300);
  const double stopped = view_state.azimuth;
  run_timers(30);
  EXPECT_EQ(view_state.azimuth, stopped);

  // A click that turned nothing does not spin by the last drag's steps.
  send(kMouseLeftDown, 400, 300);
  send(kMouseMove, 402, 300);
  send(kMouseLeftUp, 402, 300);
  EXPECT_EQ(mouse_interaction.spin_timer, 0);

  // A slow release does not spin.
  send(kMouseLeftDown, 400, 300);
  send(kMouseMove, 420, 300);
  advance_clock_ms(75);
  send(kMouseLeftUp, 420, 300);
  EXPECT_EQ(mouse_interaction.spin_timer, 0);
}

TEST_F(MouseInput, a_release_the_window_never_saw_ends_the_drag) {
  send(kMouseLeftDown, 400, 300);
  send(kMouseCtrlDown);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseZoom);
  set_key_down(kKeyLeftButton, false);  // let go outside the window
  send(kMouseMove, 450, 300);
  EXPECT_EQ(mouse_interaction.left_drag, 0);
  EXPECT_EQ(mouse_interaction.mouse_mode, kMouseRotate);
  EXPECT_EQ(view_state.scale, 8.0);  // that move did not zoom
}

TEST_F(MouseInput, wheel_turns_add_up_to_whole_steps_and_a_zero_turn_does_nothing) {
  struct Case {
    std::vector<int32_t> deltas;
    int32_t steps;  // net zoom steps
  };
  const Case cases[] = {
      {{0}, 0},            {{120}, 1},          {{-120}, -1},        {{240}, 2},
      {{40, 40}, 0},       {{40, 40, 40}, 1},   {{60, -60}, 0},      {{60, -60, -60}, -1},
      {{100, 100, 40}, 2}, {{0, 0, 0, 120}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deltas.size() << " turns, first " << c.deltas[0]);
    mouse_interaction = MouseInteraction{};
    kill_timer(kWheelTimer);
    view_state.scale = 8.0;
    for (int32_t d : c.deltas) send(kMouseWheel, 400, 300, d);
    EXPECT_NEAR(view_state.scale, 8.0 * std::pow(1.1, c.steps), 1e-9);
    // Only a turn that zoomed starts the burst's timer.
    EXPECT_EQ(mouse_interaction.wheel_timer != 0, c.steps != 0);
  }
  // WHEEL ZOOM REVERSE turns the other way; without a work nothing turns.
  mouse_interaction = MouseInteraction{};
  view_state.scale = 8.0;
  ini_settings.wheel_zoom = 1;
  send(kMouseWheel, 400, 300, 120);
  EXPECT_NEAR(view_state.scale, 8.0 / 1.1, 1e-9);
  work_grid.work_state = kWorkNone;
  send(kMouseWheel, 400, 300, 120);
  EXPECT_NEAR(view_state.scale, 8.0 / 1.1, 1e-9);
}

TEST_F(MouseInput, a_wheel_burst_rebuilds_the_view_once_it_is_quiet) {
  ini_settings.display.boundary_box = 0;
  send(kMouseWheel, 400, 300, 120);
  EXPECT_EQ(mouse_interaction.wheel_timer, kWheelTimer);
  EXPECT_EQ(mouse_interaction.wheel_active, 1);
  EXPECT_EQ(view_state.zoomed_in, 1);
  run_timers(150);
  send(kMouseWheel, 400, 300, 120);  // within the burst: no new timer, no new tick
  EXPECT_EQ(mouse_interaction.wheel_timer, kWheelTimer);
  run_timers(40);
  EXPECT_EQ(mouse_interaction.wheel_active, 1);  // 190 ms since the burst began
  run_timers(120);  // the tick at 200 ms is not yet quiet enough, the one at 300 is
  EXPECT_EQ(mouse_interaction.wheel_active, 0);
  EXPECT_EQ(mouse_interaction.wheel_timer, 0);
  EXPECT_EQ(view_state.zoomed_in, 0);
  EXPECT_EQ(view_state.redraw, 0);  // painted

  // With the boundary box every turn renews the quiet time, 500 ms of it.
  ini_settings.display.boundary_box = 1;
  send(kMouseWheel, 400, 300, 120);
  run_timers(400);
  send(kMouseWheel, 400, 300, 120);
  run_timers(450);
  EXPECT_EQ(mouse_interaction.wheel_active, 1);
  run_timers(200);
  EXPECT_EQ(mouse_interaction.wheel_active, 0);
}

// With the tool display on, the window the mouse draws again carries the
// tool at the control point: the rubber band of a zoom box and the view
// restored from the off-screen image. The same path with the display off is
// the reference: every pixel that differs lies in the drawn tool's box.
TEST_F(MouseInput, the_window_the_mouse_draws_again_shows_the_tool_when_displayed) {
  TempDir dir;
  ini_settings.max_magazine = 20;
  alloc_tool_arrays();
  table_file_state.tool_table.path = dir.write("tools.ttl", profile_tools::kToolTable);
  // The display is switched per case below; the table read and the
  // selection draw nothing, whatever an earlier test left on.
  ini_settings.tool_display = 0;
  ASSERT_EQ(read_tool_table(), 1);
  ASSERT_EQ(select_tool(1, 0, work_grid.pitch), 1);
  alloc_tool_model();
  build_tool_display_profile(tool_table.arbor[1]);
  move_control_point(Vec3{20, 15, 5});
  fill_surface_rect(gdi_resources.offscreen, SurfaceRect{0, 0, 800, 600}, surface_rgb(40, 40, 40));
  struct Case {
    const char* path;
    void (*draw)();
  };
  const Case cases[] = {
      {"the zoom box's rubber band",
       [] {
         start_zoom_box();
         send(kMouseLeftDown, 300, 200);
         send(kMouseMove, 420, 280);
       }},
      {"the view restored", [] { restore_view(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<uint32_t> shown[2];
    for (int display : {0, 1}) {
      resize_surface(window_, 800, 600, 0);
      mouse_interaction = MouseInteraction{};
      ini_settings.tool_display = display;
      work_drawing.tool_image_box = DirtyRectangle{};
      c.draw();
      shown[display] = window_.pixels;
    }
    const DirtyRectangle box = work_drawing.tool_image_box;
    EXPECT_LE(box.min_x, box.max_x) << "no tool drawn";
    int64_t differing = 0;
    for (int32_t y = 0; y < 600; ++y)
      for (int32_t x = 0; x < 800; ++x) {
        const auto k = static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x);
        if (shown[0][k] == shown[1][k]) continue;
        ++differing;
        EXPECT_TRUE(x >= box.min_x && x <= box.max_x && y >= box.min_y && y <= box.max_y) << x << "," << y;
      }
    EXPECT_GT(differing, 100);
  }
  free_tool_model();
  reset_tool_table();
}

// Both child windows made and shown, as their flags ask.
void open_both_child_windows() {
  main_window.command_menu_shown = 1;
  main_window.tool_window_shown = 1;
  create_child_windows();
}

// Whether the command menu window and the tool window are on the screen
// ("1" each when shown).
std::string child_windows_on_screen() {
  std::string out;
  for (int32_t window : {command_menu_window.window, tool_window.window}) {
    const HeadlessChildWindow* w = headless_child_window(window);
    out += w != nullptr && w->shown ? "1" : "0";
  }
  return out;
}

TEST_F(MouseInput, a_zoom_box_fills_the_view_with_what_it_spans) {
  open_both_child_windows();
  ASSERT_EQ(child_windows_on_screen(), "11");
  start_zoom_box();
  EXPECT_EQ(mouse_interaction.zoom_box, 1);
  EXPECT_EQ(child_windows_on_screen(), "00");
  // Hidden for the box only: their flags stay.
  EXPECT_EQ(main_window.command_menu_shown, 1);
  EXPECT_EQ(main_window.tool_window_shown, 1);
  send(kMouseCtrlDown);  // keys wait for the box
  EXPECT_EQ(mouse_interaction.ctrl_held, 0);
  send(kMouseCtrlUp);
  // A box 4 pixels wide does not zoom and stays.
  send(kMouseLeftDown, 300, 200);
  send(kMouseMove, 304, 260);
  send(kMouseLeftUp, 304, 260);
  EXPECT_EQ(view_state.scale, 8.0);
  EXPECT_EQ(mouse_interaction.zoom_box, 1);
  // The next press sets the corner again: 100 x 60 of 800 x 600.
  send(kMouseLeftDown, 300, 200);
  send(kMouseMove, 400, 260);
  send(kMouseLeftUp, 400, 260);
  EXPECT_NEAR(view_state.scale, 8.0 * 8, 1e-9);  // 800 / 100 < 600 / 60
  EXPECT_EQ(mouse_interaction.zoom_box, 0);
  EXPECT_EQ(child_windows_on_screen(), "11");
  // The centre moved to the grid point that was under the box's middle.
  EXPECT_EQ(measured_data.cursor_x, 350);
  EXPECT_EQ(measured_data.cursor_y, 230);
  const Vec3 c = view_state.rotation_centre;
  EXPECT_EQ(c.x, measured_data.cursor_column * work_grid.pitch);
  EXPECT_EQ(c.y, measured_data.cursor_row * work_grid.pitch);
}

TEST_F(MouseInput, a_zoom_box_is_cancelled_by_esc_a_right_click_or_the_focus_lost) {
  open_both_child_windows();
  // A window whose flag is off stays hidden after the box.
  main_window.tool_window_shown = 0;
  show_child_window(tool_window.window, 0);
  for (int32_t cancel : {kMouseEscape, kMouseRightDown, kMouseFocusLost}) {
    SCOPED_TRACE(cancel);
    start_zoom_box();
    EXPECT_EQ(child_windows_on_screen(), "00");
    send(kMouseLeftDown, 300, 200);
    send(kMouseMove, 400, 260);
    auto band_pixels = [&] {
      int n = 0;
      for (int32_t x = 300; x < 400; ++x) n += surface_pixel(window_, x, 200) == gdi_resources.red_dotted_pen.color;
      return n;
    };
    EXPECT_GT(band_pixels(), 10);  // the rubber band's top edge
    send(cancel, 400, 260);
    EXPECT_EQ(band_pixels(), 0);
    EXPECT_EQ(mouse_interaction.zoom_box, 0);
    EXPECT_EQ(child_windows_on_screen(), "10");
    // The release that follows zooms nothing; the rubber band is gone.
    send(kMouseLeftUp, 400, 260);
    if (cancel == kMouseRightDown) send(kMouseRightUp, 400, 260);
    EXPECT_EQ(view_state.scale, 8.0);
    mouse_interaction.swallow_click = 0;
  }
  // Without a work there is no box.
  work_grid.work_state = kWorkNone;
  start_zoom_box();
  EXPECT_EQ(mouse_interaction.zoom_box, 0);
}

TEST_F(MouseInput, a_right_press_opens_the_origin_popup_near_its_mark_else_the_mode_popup) {
  main_window.mode_popup = build_mode_popup();
  headless_ui().scripted_popups = {0, 0};  // each closed without a choice
  view_control.program_origin_x = 200;
  view_control.program_origin_y = 150;
  send(kMouseRightDown, 210, 158);  // 18 pixels away
  EXPECT_TRUE(dialog_is_open(kOriginPopupName));
  send(kMouseRightUp, 210, 158);
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  ASSERT_EQ(headless_ui().dialogs.size(), 1u);
  EXPECT_EQ(headless_ui().dialogs[0].request.name, kOriginPopupName);
  EXPECT_EQ(headless_ui().dialogs[0].closed, 1);
  EXPECT_TRUE(headless_ui().popups.empty());
  calls_.clear();
  send(kMouseRightDown, 212, 158);  // 20: too far
  send(kMouseRightUp, 212, 158);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(headless_ui().dialogs.size(), 1u);
  ASSERT_EQ(headless_ui().popups.size(), 1u);
  const SurfacePoint at = client_to_screen(SurfacePoint{212, 158});
  EXPECT_EQ(headless_ui().popups[0].x, at.x);
  EXPECT_EQ(headless_ui().popups[0].y, at.y);
  // The popup took its own clicks: once it has closed the next press drags.
  EXPECT_EQ(mouse_interaction.swallow_click, 0);
  send(kMouseLeftDown, 400, 300);
  EXPECT_EQ(mouse_interaction.left_drag, 1);
  send(kMouseLeftUp, 400, 300);
  // A mark far off the view (its drawing keeps it within 2^30 pixels) is
  // far from every press, however far off it lies both ways.
  calls_.clear();
  view_control.program_origin_x = -(1 << 30);
  view_control.program_origin_y = -(1 << 30);
  send(kMouseRightDown, 400, 300);
  send(kMouseRightUp, 400, 300);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(headless_ui().popups.size(), 2u);
  EXPECT_EQ(mouse_interaction.origin_popup, 0);
  EXPECT_EQ(headless_ui().dialogs.size(), 1u);  // no other popup of the origin
}

TEST_F(MouseInput, a_right_press_during_a_watch_pick_switches_its_height_condition) {
  mouse_interaction.mouse_mode = kMouseWatchHeight;
  const int64_t k = point_index(work_grid, 20, 15);
  const int32_t x = work_grid.screen_x[k], y = work_grid.screen_y[k];
  send(kMouseLeftDown, x, y);
  EXPECT_EQ(mouse_interaction.watch_kind, 1);
  EXPECT_NE(measured_data.watched_index, kNoWatchedPoint);
  send(kMouseRightDown, x, y);
  EXPECT_EQ(mouse_interaction.watch_kind, 2);
  EXPECT_EQ(headless_ui().cursor, view_cursor_shape(266));
  send(kMouseRightDown, x, y);
  EXPECT_EQ(mouse_interaction.watch_kind, 1);
  send(kMouseLeftUp, x, y);
  EXPECT_EQ(mouse_interaction.watch_kind, 0);
  EXPECT_TRUE(calls_.empty());
}

TEST(mouse_event_from_message, unpacks_positions_and_wheel_deltas) {
  UiMessage m;
  m.id = kWmLButtonDown;
  m.lparam = (static_cast<std::intptr_t>(0xFFF6) << 16) | 0x0123;  // y = -10
  MouseEvent e = mouse_event_from_message(m);
  EXPECT_EQ(e.kind, kMouseLeftDown);
  EXPECT_EQ(e.x, 0x123);
  EXPECT_EQ(e.y, -10);
  m.id = kWmMouseWheel;
  m.wparam = static_cast<std::intptr_t>(static_cast<uint16_t>(-240)) << 16;
  e = mouse_event_from_message(m);
  EXPECT_EQ(e.kind, kMouseWheel);
  EXPECT_EQ(e.wheel_delta, -240);
  m = UiMessage{kWmKeyDown, kKeyEscape, 0};
  EXPECT_EQ(mouse_event_from_message(m).kind, kMouseEscape);
  m = UiMessage{kWmKeyUp, kKeyControl, 0};
  EXPECT_EQ(mouse_event_from_message(m).kind, kMouseCtrlUp);
  m = UiMessage{kWmKeyDown, 'A', 0};
  EXPECT_EQ(mouse_event_from_message(m).kind, kMouseNone);
  EXPECT_EQ(handle_mouse_event(mouse_event_from_message(m)), 0);
}

}  // namespace

namespace {

TEST_F(MouseInput, renders_the_rubber_band_and_a_pick_over_the_work) {
  redraw_view();  // the work into the off-screen image and the window
  mouse_interaction.mouse_mode = kMouseMeasure;
  const int64_t k = point_index(work_grid, 12, 20);
  send(kMouseLeftDown, work_grid.screen_x[k], work_grid.screen_y[k]);
  send(kMouseLeftUp, work_grid.screen_x[k], work_grid.screen_y[k]);
  EXPECT_EQ(traced_points.count, 1);
  start_zoom_box();
  send(kMouseLeftDown, 330, 240);
  send(kMouseMove, 470, 330);
  write_png_image("/tmp/korvan_zoom_box.png", window_.width, window_.height, window_.pixels);
  EXPECT_EQ(headless_ui().cursor, view_cursor_shape(252));  // dragged right and down
}

}  // namespace
