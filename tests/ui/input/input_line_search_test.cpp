// The NC line search of a difference pick: the status bar's states and
// text for each kind of tag, the blink's rhythm on the virtual clock, the
// editor told, and the run's own reader left where it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/input/input_line_search.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/command_panel.h"
#include "ui/plugin_fixture.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "view/state.h"

namespace {

class LineSearch : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_run_state();
    reset_ui_state();
    reset_nc_state();
    reset_cutting_state();
    reset_view_state();
    work_grid.nx = work_grid.ny = 3;
    work_grid.pitch = 1.0;
    ASSERT_EQ(alloc_work_grid(1), 1);
    work_grid.work_state = kWorkCut;
    set_nc_file_path(dir_.write("prog.nc", "%\r\nO1\r\nG01 X1.\r\nG01 Y2.\r\nM30\r\n"));
    // The status bar draws into a window of its own; the panel's log keeps
    // each field it draws, with the clock.
    resize_surface(window_, 640, 480, 0);
    headless_ui().window_image = &window_;
    command_panel.log_enabled = 1;
  }
  void TearDown() override {
    headless_ui().window_image = nullptr;
    reset_run_state();
    reset_ui_state();
    reset_nc_state();
    reset_cutting_state();
    reset_view_state();
    HeadlessUiTest::TearDown();
  }
  // The status bar's draws read back from the panel's log. Each draw
  // begins with its sunken label field; its fields tell its state: the
  // label names the program (the path), a plain text over the fields is a
  // found line, "-" alone no line, and two empty fields the blink.
  struct StatusDraw {
    int32_t state;
    int64_t at_ms;
  };
  static std::vector<StatusDraw> status_draws() {
    std::vector<StatusDraw> draws;
    const std::vector<PanelDraw>& log = command_panel.log;
    for (std::size_t i = 0; i < log.size(); ++i) {
      const PanelDraw& d = log[i];
      if (d.rect.top != 0 || d.rect.left != command_panel.background.right || d.style != kFieldSunken) continue;
      std::size_t end = i + 1;
      while (end < log.size() && !(log[end].rect.top == 0 && log[end].rect.left == d.rect.left &&
                                   log[end].style == kFieldSunken))
        ++end;
      int32_t state = kStatusSearchBlink;
      if (!d.text.empty()) {
        state = kStatusNcPath;
      } else {
        for (std::size_t k = i + 1; k < end; ++k) {
          if (log[k].style == kPanelPlainText) state = kStatusSearchLine;
          else if (state == kStatusSearchBlink && log[k].text == "-") state = kStatusPickNone;
        }
      }
      draws.push_back({state, d.at_ms});
    }
    return draws;
  }
  static std::vector<int32_t> states() {
    std::vector<int32_t> found;
    for (const StatusDraw& d : status_draws()) found.push_back(d.state);
    return found;
  }
  static std::vector<int64_t> times() {
    std::vector<int64_t> found;
    for (const StatusDraw& d : status_draws()) found.push_back(d.at_ms);
    return found;
  }
  TempDir dir_;
  Surface window_;
};

TEST_F(LineSearch, a_main_program_line_is_shown_and_blinks_twice) {
  measured_data.nc_line = 4;
  const int64_t start = ui_now_ms();
  EXPECT_EQ(search_picked_nc_line(), kLineSearchShown);
  EXPECT_EQ(status_bar.line_text, "G01 Y2.");
  EXPECT_EQ(status_bar.picked_line, 4);
  EXPECT_EQ(child_window_requests.editor_line, 4);
  EXPECT_EQ(states(), (std::vector<int32_t>{6, 5, 6, 5, 6}));
  // 100 ms before each blink, and 100 ms for each missing beep (SOUND off).
  EXPECT_EQ(times(), (std::vector<int64_t>{start, start + 100, start + 200, start + 300, start + 400}));
}

TEST_F(LineSearch, a_sub_program_line_blinks_once_slowly) {
  measured_data.nc_line = -3;
  const int64_t start = ui_now_ms();
  EXPECT_EQ(search_picked_nc_line(), kLineSearchShown);
  EXPECT_EQ(status_bar.line_text, "G01 X1.");
  EXPECT_EQ(status_bar.picked_line, -3);
  EXPECT_EQ(child_window_requests.editor_line, 3);
  EXPECT_EQ(states(), (std::vector<int32_t>{6, 5, 6}));
  EXPECT_EQ(times(), (std::vector<int64_t>{start, start + 200, start + 300}));
}

TEST_F(LineSearch, tags_that_name_no_line_show_the_path_or_no_line) {
  struct Case {
    int32_t tag;
    int32_t result;
    int32_t state;
  };
  const Case cases[] = {
      {kNoPickedLine, kLineSearchNoLine, kStatusPickNone},
      {0, kLineSearchUncut, kStatusNcPath},
      {99, kLineSearchNotRead, kStatusPickNone},  // beyond the program's end
      {INT32_MIN, kLineSearchNotRead, kStatusPickNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    command_panel.log.clear();
    status_bar.line_text = "kept";
    measured_data.nc_line = c.tag;
    EXPECT_EQ(search_picked_nc_line(), c.result) << line_search_result_name(c.result);
    EXPECT_EQ(states(), std::vector<int32_t>{c.state});
    EXPECT_EQ(status_bar.line_text, "kept");
    EXPECT_EQ(child_window_requests.editor_line, 0);
  }
  // Without line tags the path is shown; without a program nothing.
  command_panel.log.clear();
  measured_data.nc_line = 3;
  work_grid.line_tags = {};
  EXPECT_EQ(search_picked_nc_line(), kLineSearchNoTags);
  EXPECT_EQ(states(), std::vector<int32_t>{kStatusNcPath});
  command_panel.log.clear();
  nc_reader.path.clear();
  EXPECT_EQ(search_picked_nc_line(), kLineSearchNoProgram);
  EXPECT_TRUE(states().empty());
}

TEST_F(LineSearch, a_suspended_runs_reader_reads_on_from_where_it_was) {
  ASSERT_EQ(open_nc_file(), 1);
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  std::FILE* stream = nc_reader.main_stream;
  const long where = std::ftell(stream);
  measured_data.nc_line = 5;
  EXPECT_EQ(search_picked_nc_line(), kLineSearchShown);
  EXPECT_EQ(status_bar.line_text, "M30");
  EXPECT_EQ(nc_reader.main_stream, stream);
  EXPECT_EQ(std::ftell(stream), where);
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "G01 X1.\n");
  close_nc_file();
}

TEST_F(LineSearch, a_reader_plug_in_answers_from_its_own_reader) {
  const plugin_fixture::SampleReader reader;
  set_nc_file_path(dir_.write("prog.kvp", ""));
  set_reader_line_for_test([](int32_t line, char* text, int32_t capacity) {
    std::snprintf(text, static_cast<std::size_t>(capacity), "record %d", line);
    return line <= 10 ? 1 : 0;
  });
  measured_data.nc_line = 7;
  EXPECT_EQ(search_picked_nc_line(), kLineSearchShown);
  EXPECT_EQ(status_bar.line_text, "record 7");
  measured_data.nc_line = 11;
  EXPECT_EQ(search_picked_nc_line(), kLineSearchNotRead);
}

}  // namespace
