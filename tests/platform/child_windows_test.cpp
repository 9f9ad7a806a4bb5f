// The child windows of the ui service on the headless backend: what a
// window is made of, where its messages go (its procedure, never the main
// window's handler), its own timers and its image on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "platform/state.h"
#include "platform/ui.h"

namespace {

std::vector<UiMessage> g_main;
void main_handler(const UiMessage& m) { g_main.push_back(m); }

class ChildWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_platform_state();
    g_main.clear();
    set_message_handler(&main_handler);
  }
  void TearDown() override {
    set_message_handler(nullptr);
    reset_platform_state();
  }
  static ChildWindowDescription palette() {
    ChildWindowDescription d;
    d.id = 7;
    d.name = "palette";
    d.title = "Tools";
    d.width = 40;
    d.height = 30;
    d.has_image = 1;
    d.buttons = {{11, "A(&A)", SurfaceRect{0, 0, 20, 10}}, {12, "B", SurfaceRect{20, 0, 40, 10}}};
    return d;
  }
};

TEST_F(ChildWindows, a_window_keeps_its_description_and_the_headless_record_follows_each_change) {
  std::vector<UiMessage> got;
  const int w = create_child_window(palette(), [&](int window, const UiMessage& m) {
    EXPECT_EQ(m.window, window);
    got.push_back(m);
  });
  ASSERT_GT(w, 0);
  HeadlessChildWindow* r = headless_child_window(w);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->description.buttons, palette().buttons);
  EXPECT_EQ(r->shown, 0);  // made hidden
  EXPECT_EQ(deliver_child_message(w, UiMessage{kWmCommand, 11, 0}), 0);  // a hidden window takes nothing
  show_child_window(w, 1);
  move_child_window(w, 300, 200);
  set_child_window_title(w, "Palette");
  set_child_window_button_text(w, 12, "C");
  EXPECT_EQ(r->shown, 1);
  EXPECT_EQ(r->position.x, 300);
  EXPECT_EQ(r->position.y, 200);
  EXPECT_EQ(r->title, "Palette");
  EXPECT_EQ(child_window_title(w), "Palette");
  EXPECT_EQ(r->description.buttons[1].text, "C");
  EXPECT_EQ(child_window_description(w)->buttons[1].text, "C");
  // The image reaches the screen only where it is flushed.
  Surface* image = child_window_surface(w);
  ASSERT_NE(image, nullptr);
  fill_surface_rect(*image, SurfaceRect{0, 0, 40, 30}, 0x00123456u);
  flush_child_window(w, SurfaceRect{5, 5, 10, 10});
  EXPECT_EQ(surface_pixel(r->screen, 7, 7), 0x00123456u);
  EXPECT_EQ(surface_pixel(r->screen, 20, 20), 0u);
  EXPECT_EQ(r->flushes, 1);
  // A click and a press reach the window's procedure, not the main window.
  EXPECT_EQ(click_child_button(w, 12), 1);
  EXPECT_EQ(click_child_button(w, 99), 0);
  EXPECT_EQ(deliver_child_message(w, UiMessage{kWmLButtonDown, kMkLeftButton, pack_lparam(3, 4)}), 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kWmCommand);
  EXPECT_EQ(got[0].wparam, 12);
  EXPECT_EQ(lparam_low(got[1].lparam), 3);
  EXPECT_TRUE(g_main.empty());
  EXPECT_EQ(destroy_child_window(w), 1);
  EXPECT_EQ(destroy_child_window(w), 0);
  EXPECT_EQ(headless_child_window(w), nullptr);
  EXPECT_EQ(child_window_surface(w), nullptr);
}

TEST_F(ChildWindows, timers_of_a_window_reach_its_procedure_under_their_own_ids_and_end_with_it) {
  std::vector<int64_t> ticks_a, ticks_b;
  const int a = create_child_window(palette(), [&](int, const UiMessage& m) {
    if (m.id == kWmTimer) ticks_a.push_back(m.wparam * 100000 + ui_now_ms());
  });
  const int b = create_child_window(palette(), [&](int, const UiMessage& m) {
    if (m.id == kWmTimer) ticks_b.push_back(m.wparam * 100000 + ui_now_ms());
  });
  // The same id in two windows and in the main window are three timers.
  EXPECT_EQ(set_child_timer(a, 1, 50), 1);
  EXPECT_EQ(set_child_timer(b, 1, 30), 1);
  EXPECT_EQ(set_timer(1, 40), 1);
  EXPECT_EQ(set_child_timer(a, 0, 50), 0);
  EXPECT_EQ(set_child_timer(a, kChildTimersPerWindow, 50), 0);
  EXPECT_EQ(set_child_timer(999, 1, 50), 0);
  // Below the platform's minimum a timer waits 10 ms.
  EXPECT_EQ(set_child_timer(a, 2, 1), 2);
  for (int k = 0; k < 10; ++k) {
    advance_clock_ms(10);
    dispatch_queued_messages(100);
  }
  // Window a: timer 1 at 50 and 100, timer 2 every 10 ms.
  std::vector<int64_t> one, two;
  for (int64_t t : ticks_a) (t / 100000 == 1 ? one : two).push_back(t % 100000);
  EXPECT_EQ(one, (std::vector<int64_t>{50, 100}));
  EXPECT_EQ(two, (std::vector<int64_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(ticks_b, (std::vector<int64_t>{100030, 100060, 100090}));
  ASSERT_EQ(g_main.size(), 2u);
  EXPECT_EQ(g_main[0].wparam, 1);
  EXPECT_EQ(kill_child_timer(a, 2), 1);
  EXPECT_EQ(kill_child_timer(a, 2), 0);
  destroy_child_window(b);
  ticks_b.clear();
  advance_clock_ms(100);
  dispatch_queued_messages(100);
  EXPECT_TRUE(ticks_b.empty());
}

TEST_F(ChildWindows, a_procedure_may_destroy_its_own_window_and_the_reset_forgets_every_window) {
  int w = 0;
  int calls = 0;
  w = create_child_window(palette(), [&](int window, const UiMessage&) {
    ++calls;
    destroy_child_window(window);
  });
  show_child_window(w, 1);
  EXPECT_EQ(click_child_button(w, 11), 1);
  EXPECT_EQ(click_child_button(w, 11), 0);
  EXPECT_EQ(calls, 1);
  const int v = create_child_window(palette(), nullptr);
  EXPECT_GT(v, w);  // handles are never given twice
  reset_platform_state();
  EXPECT_EQ(child_window_description(v), nullptr);
  EXPECT_TRUE(headless_child_windows().empty());
}

}  // namespace
