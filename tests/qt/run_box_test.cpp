// A message box shown while a run is on the stack takes its input on the
// Qt backend (offscreen platform): F5 on programs that end with an alarm,
// the box answered with Return and with a click as the user does, the run
// ended with its alarm's end code, and the window taking keys again after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "run/run_loop.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/qt_window.h"
#include "ui/state.h"
#include "view/state.h"
#include "work/state.h"

namespace {

void reset_all() {
  reset_platform_state();
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  reset_english_messages();
}

// Bytes of no NC program: a fixed seed, so that every run reads the same
// file; no '%' among them, so that no start code is ever found.
std::string random_bytes() {
  std::mt19937 engine(30);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  while (bytes.size() < 4096) {
    const char c = static_cast<char>(byte(engine));
    if (c != '%') bytes.push_back(c);
  }
  return bytes;
}

class QtRunBox : public ::testing::Test {
 protected:
  // The samples (English texts) in the test's own folder, the window open
  // on the bracket's work.
  void SetUp() override {
    reset_all();
    for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR))
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir_.file(entry.path().filename().string()));
    start_up_program();
    ASSERT_EQ(open_qt_main_window(), 1);
    process_qt_events(50);
    command_line_options.batch = 0;
    ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
    process_qt_events(20);
    ASSERT_NE(work_grid.work_state, kWorkNone);
  }
  void TearDown() override {
    answer_qt_message_boxes(kQtBoxIgnore);
    if (qt_main_window_exists()) {
      command_line_options.batch = 1;  // no INI written back
      close_main_window();
      process_qt_events(10);
    }
    shut_down_program();
    reset_all();
  }
  TempDir dir_{true};
};

TEST_F(QtRunBox, an_alarm_box_during_f5_takes_return_and_a_click_and_the_run_ends_with_its_code) {
  struct Case {
    const char* file;
    std::string program;
    const char* message;
    int end_code;
  };
  const Case cases[] = {
      {"zero_feed.nc", "%\nO1\nG01 X1 F\nM30\n%\n", "Zero Feedrate!", 100 + kNcZeroFeed},
      {"no_start.nc", "O1\nG01 X1 F100\nM30\n", "Start Code(%) is not Fonud !", 100 + kNcNoStartLine},
      {"noise.nc", random_bytes(), "Start Code(%) is not Fonud !", 100 + kNcNoStartLine},
  };
  for (const Case& c : cases) {
    for (int how : {int{kQtBoxByReturn}, int{kQtBoxByClick}}) {
      SCOPED_TRACE(std::string(c.file) + (how == kQtBoxByReturn ? " by Return" : " by a click"));
      ASSERT_EQ(select_nc_program(dir_.write(c.file, c.program)), 1);
      process_qt_events(20);
      answer_qt_message_boxes(how);
      send_qt_key(kKeyF1 + 4, true);
      send_qt_key(kKeyF1 + 4, false);
      // The run and its box live inside the events taken here.
      process_qt_events(20);
      answer_qt_message_boxes(kQtBoxIgnore);
      EXPECT_EQ(qt_forced_boxes(), 0) << "the box took no input";
      const std::vector<std::string> boxes = qt_answered_boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
      EXPECT_EQ(run_is_active(), 0);
      EXPECT_EQ(run_state.run_end_code, c.end_code);
      // The box's keys and clicks were its own: none waits for a run's poll.
      EXPECT_EQ(key_state(kKeyReturn) & kKeyPressedSincePoll, 0);
      EXPECT_EQ(key_state(kKeyLeftButton) & kKeyPressedSincePoll, 0);
      // The window takes a key again: 8 turns the view to the plan.
      view_state.requested_elevation = 0.0f;
      send_qt_key('8', true);
      send_qt_key('8', false);
      process_qt_events(20);
      EXPECT_FLOAT_EQ(view_state.requested_elevation, 90.0f);
    }
  }
}

}  // namespace
