// The headless message queue, its dispatch record and its virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sound.h"
#include "platform/state.h"
#include "platform/ui.h"

namespace {

// Messages that reached record_handled, in arrival order. The tests share this one vector, so
// SetUp empties it; otherwise a size check would also count what an earlier test dispatched.
std::vector<UiMessage> g_handled;
void record_handled(const UiMessage& m) { g_handled.push_back(m); }

class UiQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_headless_ui();
    g_handled.clear();
  }
  // The handler and the backend are global and would outlast the test, so both are unset here. A
  // null backend leaves the headless one in use.
  void TearDown() override {
    set_message_handler(nullptr);
    set_ui_backend(nullptr);
    reset_headless_ui();
  }
};

}  // namespace

TEST_F(UiQueue, first_in_first_out_and_peek_without_remove_keeps_the_message) {
  post_message({kWmPaint, 1, 2});
  post_message({kWmKeyDown, 0x1B, 0});
  UiMessage m;
  // Peeking with false copies out the front message but leaves it queued: the size stays 2, and
  // the next peek returns the same paint message.
  ASSERT_TRUE(peek_message(m, false));
  EXPECT_EQ(m.id, kWmPaint);
  EXPECT_EQ(headless_ui().queue.size(), 2u);
  ASSERT_TRUE(peek_message(m, true));
  EXPECT_EQ(m.id, kWmPaint);
  EXPECT_EQ(m.wparam, 1);
  EXPECT_EQ(m.lparam, 2);
  ASSERT_TRUE(peek_message(m, true));
  EXPECT_EQ(m.id, kWmKeyDown);
  EXPECT_EQ(m.wparam, 0x1B);
  // Filled with values that were never posted, so a failed peek that still wrote to its argument
  // would show.
  UiMessage untouched{kWmClose, 7, 8};
  EXPECT_FALSE(peek_message(untouched, true));
  EXPECT_EQ(untouched.id, kWmClose);
  EXPECT_EQ(untouched.wparam, 7);
}

TEST_F(UiQueue, dispatch_reaches_the_handler_and_is_recorded) {
  dispatch_message({kWmQuit, 0, 0});  // no handler: recorded only
  set_message_handler(&record_handled);
  dispatch_message({kWmCommand, 32773, 0});
  // Both dispatches are recorded, but only the second had a handler to reach, hence two records
  // against one handled message.
  ASSERT_EQ(headless_ui().dispatched.size(), 2u);
  EXPECT_EQ(headless_ui().dispatched[0].id, kWmQuit);
  ASSERT_EQ(g_handled.size(), 1u);
  EXPECT_EQ(g_handled[0].id, kWmCommand);
  EXPECT_EQ(g_handled[0].wparam, 32773);
}

TEST_F(UiQueue, clock_starts_at_zero_and_moves_only_forward) {
  EXPECT_EQ(ui_now_ms(), 0);
  advance_clock_ms(1500);
  // A negative step is ignored, not subtracted: the clock stays at 1500 and does not fall to 1100.
  advance_clock_ms(-400);
  advance_clock_ms(0);
  EXPECT_EQ(ui_now_ms(), 1500);
}

TEST_F(UiQueue, reset_clears_queue_record_clock_and_boxes) {
  // State is built up first, so that the checks after the reset cannot pass merely because the
  // fixture started empty.
  post_message({kWmPaint, 0, 0});
  dispatch_message({kWmPaint, 0, 0});
  advance_clock_ms(10);
  headless_ui().scripted_answers.push_back(kIdYes);
  show_message_box("t", "c", kMbOk);
  reset_headless_ui();
  EXPECT_TRUE(headless_ui().queue.empty());
  EXPECT_TRUE(headless_ui().dispatched.empty());
  EXPECT_TRUE(headless_ui().shown.empty());
  EXPECT_TRUE(headless_ui().scripted_answers.empty());
  EXPECT_EQ(ui_now_ms(), 0);
}

TEST_F(UiQueue, platform_reset_clears_every_headless_record_and_keeps_the_wiring) {
  set_message_handler(&record_handled);
  post_message({kWmPaint, 1, 2});
  dispatch_message({kWmKeyDown, 0x1B, 0});
  headless_ui().scripted_answers.push_back(6);
  show_message_box("text", "caption", 0);
  advance_clock_ms(500);
  // Leaves an entry in the sound record; the assert confirms there is something for the reset to
  // clear.
  sound_stop();
  ASSERT_FALSE(headless_sound().played.empty());

  reset_platform_state();
  const HeadlessUi& ui = headless_ui();
  EXPECT_TRUE(ui.queue.empty());
  EXPECT_TRUE(ui.dispatched.empty());
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(ui.scripted_answers.empty());
  EXPECT_EQ(ui_now_ms(), 0);
  EXPECT_TRUE(headless_sound().played.empty());
  // The handler is the window's wiring and stays installed.
  g_handled.clear();
  // The earlier key-down also reached the handler, so without the clear above the count would be
  // 2.
  dispatch_message({kWmPaint, 0, 0});
  EXPECT_EQ(g_handled.size(), 1u);
}
