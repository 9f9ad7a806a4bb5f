// The drawing a run holds back for the screen's next repaint: drawn into
// the window image just before held-back rectangles are repainted, with
// what it flushes joining that one repaint; at once without a throttle.
#include <gtest/gtest.h>

#include <vector>

#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// The handler's calls, the virtual time of each, and the rectangle it
// flushes (as a drawing of the held step would).
std::vector<int64_t> drawn_at;
SurfaceRect drawn_rect{10, 10, 20, 20};
void draw_held_step() {
  drawn_at.push_back(ui_now_ms());
  flush_window(drawn_rect);
}

class HeldDrawing : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    drawn_at.clear();
    set_held_drawing_handler(&draw_held_step);
  }
  void TearDown() override {
    end_flush_throttle();
    set_held_drawing_handler(nullptr);
    HeadlessUiTest::TearDown();
  }
  static int64_t repaints() { return headless_ui().repaints; }
};

TEST_F(HeldDrawing, outside_a_throttle_a_held_drawing_is_drawn_and_repainted_at_once) {
  const int64_t before = repaints();
  hold_drawing();
  ASSERT_EQ(drawn_at.size(), 1u);
  EXPECT_EQ(repaints(), before + 1);
  ASSERT_FALSE(headless_ui().flushed.empty());
  EXPECT_EQ(headless_ui().flushed.back(), drawn_rect);
  // Nothing stays held: a later flush draws nothing.
  flush_pending_window();
  EXPECT_EQ(drawn_at.size(), 1u);
}

// Steps of 1 ms each hold their drawing and ask for a repaint when due:
// the handler draws once per interval, the latest state only, and each
// of its drawings is one repaint with the rectangles held with it.
TEST_F(HeldDrawing, under_a_throttle_the_held_drawing_is_drawn_once_per_interval_with_its_repaint) {
  begin_flush_throttle(kRunFlushIntervalMs);
  const int64_t start = ui_now_ms();
  const int64_t before = repaints();
  for (int step = 0; step < 100; ++step) {
    hold_drawing();
    flush_window(SurfaceRect{30, 30, 31, 31});  // a step's own flush, held back
    flush_pending_window(true);
    advance_clock_ms(1);
  }
  ASSERT_GE(drawn_at.size(), 5u);
  EXPECT_LE(static_cast<int64_t>(drawn_at.size()), 100 / kRunFlushIntervalMs + 2);
  for (std::size_t k = 1; k < drawn_at.size(); ++k) EXPECT_GE(drawn_at[k] - drawn_at[k - 1], kRunFlushIntervalMs);
  EXPECT_EQ(drawn_at.front(), start);
  EXPECT_EQ(repaints() - before, static_cast<int64_t>(drawn_at.size()));
  // The repaint holds the handler's rectangle and the step's.
  EXPECT_EQ(headless_ui().flushed.back(), (SurfaceRect{10, 10, 31, 31}));
  // What the last steps held is drawn when the throttle ends.
  const std::size_t drawn = drawn_at.size();
  end_flush_throttle();
  EXPECT_EQ(drawn_at.size(), drawn + 1);
  EXPECT_EQ(repaints() - before, static_cast<int64_t>(drawn + 1));
}

// A box shown during the run stands on the latest drawing, also when the
// interval has not passed.
TEST_F(HeldDrawing, a_message_box_is_shown_over_the_held_drawing) {
  begin_flush_throttle(kRunFlushIntervalMs);
  hold_drawing();
  flush_pending_window(true);
  ASSERT_EQ(drawn_at.size(), 1u);
  hold_drawing();
  flush_pending_window(true);
  EXPECT_EQ(drawn_at.size(), 1u) << "drawn before its interval";
  show_message_box("alarm", "korvan", kMbOk);
  EXPECT_EQ(drawn_at.size(), 2u);
  ASSERT_FALSE(headless_ui().shown.empty());
}

// A held drawing with nothing else held back is still drawn when due: a
// step that only moved the tool.
TEST_F(HeldDrawing, a_held_drawing_alone_is_drawn_when_due) {
  begin_flush_throttle(kRunFlushIntervalMs);
  flush_window(SurfaceRect{0, 0, 1, 1});
  advance_clock_ms(kRunFlushIntervalMs);
  hold_drawing();
  flush_pending_window(true);
  EXPECT_EQ(drawn_at.size(), 1u);
}

}  // namespace
