// The progress display on the headless backend: the total and the per
// mille, the batch title and its throttle on the virtual clock, the box of
// the normal mode, and a run whose NC reading drives it from open to close.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/state.h"
#include "nc/check_run.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/window/main_window.h"
#include "ui/plugin_fixture.h"
#include "ui/window/progress.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "run/state.h"
#include "work/state.h"
#include "work/work_offset.h"
#include "work/work_undo.h"

namespace {

class ProgressTest : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_core_state();
    reset_run_state();
    reset_ui_state();
    reset_english_messages();
  }
  void TearDown() override {
    reset_run_state();
    reset_ui_state();
    reset_english_messages();
    reset_core_state();
    HeadlessUiTest::TearDown();
  }
};

TEST_F(ProgressTest, total_of_zero_or_one_is_one_and_the_first_step_shows_the_whole) {
  command_line_options.batch = 1;
  english_messages = 1;
  for (int64_t count : {0, 1, -5}) {
    SCOPED_TRACE(count);
    open_progress(0, kProgressCount, count, "", "加工中", "Cutting");
    EXPECT_EQ(progress_state.total, 1u);
    step_progress();
    update_progress();
    EXPECT_EQ(headless_ui().titles.back(), "Cutting:100.0%");
    close_progress();
  }
}

TEST_F(ProgressTest, batch_title_reads_caption_colon_and_right_aligned_percent) {
  command_line_options.batch = 1;
  struct Case {
    int english;
    const char* name;
    const char* title;
  };
  const Case cases[] = {
      {1, "", "Cutting: 50.0%"}, {0, "", "加工中: 50.0%"}, {1, "JOB7", "JOB7: 50.0%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    english_messages = c.english;
    ini_settings.progress_name = c.name;
    open_progress(0, kProgressCount, 1000, "", "加工中", "Cutting");
    // The title shows the caption alone until the first update.
    EXPECT_EQ(headless_ui().titles.back(), std::string(c.title).substr(0, std::string(c.title).find(':')));
    update_progress();
    EXPECT_EQ(headless_ui().titles.back(), std::string(c.title).substr(0, std::string(c.title).find(':')) + ":  0.0%");
    add_progress(500);
    update_progress();
    EXPECT_EQ(headless_ui().titles.back(), c.title);
    close_progress();
  }
}

TEST_F(ProgressTest, counter_beyond_the_total_or_near_its_limit_never_passes_1000_nor_wraps) {
  open_progress(0, kProgressCount, 10, "", "a", "a");
  add_progress(25);
  EXPECT_EQ(progress_per_mille(), 1000);
  add_progress(std::numeric_limits<int64_t>::max());
  add_progress(std::numeric_limits<int64_t>::max());
  add_progress(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(get_progress(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(progress_per_mille(), 1000);
  add_progress(-7);  // nothing subtracts
  EXPECT_EQ(get_progress(), std::numeric_limits<uint64_t>::max());
  // A total near the top of the range: the scale stays exact enough.
  open_progress(0, kProgressCount, std::numeric_limits<int64_t>::max(), "", "a", "a");
  add_progress(std::numeric_limits<int64_t>::max() / 2);
  EXPECT_EQ(progress_per_mille(), 500);
}

TEST_F(ProgressTest, file_kind_takes_the_size_and_a_missing_file_counts_one) {
  TempDir dir;
  const std::string path = dir.write("p.nc", std::string(400, 'x'));
  open_progress(0, 0, 0, path, "a", "a");
  EXPECT_EQ(progress_state.total, 400u);
  open_progress(0, 0, 0, dir.file("missing.nc"), "a", "a");
  EXPECT_EQ(progress_state.total, 1u);
}

// Producers at a steady rate on the virtual clock: after the first values
// the title changes about every 700 ms; the end is always shown.
TEST_F(ProgressTest, batch_title_is_rewritten_about_every_700_ms) {
  command_line_options.batch = 1;
  english_messages = 1;
  const int64_t total = 20000;
  open_progress(0, kProgressCount, total, "", "加工中", "Cutting");
  std::vector<int64_t> rewrites;
  std::size_t titles = headless_ui().titles.size();
  for (int64_t k = 0; k < total; ++k) {
    add_progress(1);
    update_progress();
    advance_clock_ms(1);
    if (headless_ui().titles.size() != titles) {
      titles = headless_ui().titles.size();
      rewrites.push_back(ui_now_ms());
    }
  }
  ASSERT_GE(rewrites.size(), 10u);
  ASSERT_LE(rewrites.size(), 60u);
  EXPECT_EQ(headless_ui().titles.back(), "Cutting:100.0%");
  // Skip the adaptation at the start and the forced last value.
  for (std::size_t k = 4; k + 1 < rewrites.size(); ++k) {
    const int64_t gap = rewrites[k] - rewrites[k - 1];
    EXPECT_GE(gap, 500) << k;
    EXPECT_LE(gap, 1000) << k;
  }
}

TEST_F(ProgressTest, batch_title_shows_a_jump_of_more_than_20_percent_at_once) {
  command_line_options.batch = 1;
  english_messages = 1;
  open_progress(0, kProgressCount, 1000, "", "a", "Cut");
  update_progress();  // 0.0
  add_progress(1);
  update_progress();  // the first rise: capacity 1 takes it
  // The capacity has grown: small rises wait, a jump does not.
  add_progress(1);
  update_progress();
  EXPECT_EQ(headless_ui().titles.back(), "Cut:  0.1%");
  add_progress(300);
  update_progress();
  EXPECT_EQ(headless_ui().titles.back(), "Cut: 30.2%");
}

// Nothing shows the batch title (batch mode runs headless): its rewrites
// wait for no drawing, so a batch job spends no time asleep in them.
TEST_F(ProgressTest, batch_title_rewrites_sleep_nowhere) {
  command_line_options.batch = 1;
  english_messages = 1;
  headless_ui().sleeps.clear();
  open_progress(0, kProgressCount, 1000, "", "a", "Cut");
  for (int k = 0; k < 1000; ++k) {
    add_progress(1);
    update_progress();
    advance_clock_ms(5);
  }
  EXPECT_EQ(headless_ui().titles.back(), "Cut:100.0%");
  EXPECT_GE(headless_ui().titles.size(), 5u);
  EXPECT_TRUE(headless_ui().sleeps.empty());
}

TEST_F(ProgressTest, box_shows_every_rise_once_and_closes) {
  open_progress(0, kProgressCount, 200, "", "加工中", "Cutting");
  EXPECT_EQ(progress_state.caption, "加工中");
  update_progress();
  for (int k = 0; k < 200; ++k) {
    add_progress(1);
    update_progress();
    update_progress();  // nothing new: nothing shown
  }
  close_progress();
  const std::vector<ShownProgress>& shown = headless_ui().progress;
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front().done, 0);
  EXPECT_EQ(shown.back().total, 0);  // closed
  // Strictly rising from the open to 1000, one entry per value (the
  // opening 0 and the first shown 0 aside).
  for (std::size_t k = 2; k + 1 < shown.size(); ++k) EXPECT_LT(shown[k - 1].done, shown[k].done) << k;
  EXPECT_EQ(shown[shown.size() - 2].done, 1000);
  EXPECT_EQ(shown.size(), 2u + 200u + 1u);
  EXPECT_EQ(progress_state.open, 0);
}

// The window's move or resize puts the box back at the view's corner.
TEST_F(ProgressTest, the_box_follows_the_view_when_the_window_places_it) {
  install_startup_hooks();
  main_window.view = SurfaceRect{0, 30, 400, 300};
  open_progress(0, kProgressCount, 10, "", "加工中", "Cutting");
  EXPECT_EQ(progress_state.box.top, 30);
  main_window.view = SurfaceRect{0, 60, 400, 330};
  ini_settings.progress_bar = 1;
  handle_main_window_move();
  EXPECT_EQ(progress_state.box.top, 30);  // a move alone leaves it
  // The resize puts the view right of the panel, below the status line.
  handle_main_window_size(400, 330, kSizeRestored);
  EXPECT_EQ(progress_state.box.left, kViewLeft);
  EXPECT_EQ(progress_state.box.top, kViewTop);
  close_progress();
}

class ProgressRun : public run_fixture::RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    install_startup_hooks();
    ini_settings.progress_bar = 1;
    run_fixture::define_work({});
  }
};

TEST_F(ProgressRun, run_reads_its_program_from_0_to_1000_per_mille_and_closes) {
  run(run_fixture::kFlatSlot);
  const std::vector<ShownProgress>& shown = headless_ui().progress;
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front().done, 0);
  EXPECT_EQ(shown.front().total, 1000);
  for (std::size_t k = 1; k + 1 < shown.size(); ++k) {
    EXPECT_LE(shown[k - 1].done, shown[k].done);
    EXPECT_LE(shown[k].done, 1000);
  }
  EXPECT_EQ(shown.back().total, 0);
  EXPECT_EQ(progress_state.open, 0);
  // Every byte up to the program end was counted; the "%" line after M30
  // is never read.
  const std::string program = run_fixture::kFlatSlot;
  EXPECT_EQ(progress_state.total, program.size());
  EXPECT_EQ(get_progress(), program.size() - 2);
}

TEST_F(ProgressRun, batch_run_writes_the_percentage_into_the_title) {
  command_line_options.batch = 1;
  english_messages = 1;
  run(run_fixture::kFlatSlot);
  std::vector<std::string> progress_titles;
  for (const std::string& t : headless_ui().titles)
    if (t.rfind("Cutting", 0) == 0) progress_titles.push_back(t);
  ASSERT_GE(progress_titles.size(), 2u);
  EXPECT_EQ(progress_titles.front(), "Cutting");
  for (std::size_t k = 1; k < progress_titles.size(); ++k) {
    EXPECT_EQ(progress_titles[k].size(), std::string("Cutting:100.0%").size()) << progress_titles[k];
    if (k >= 2) {
      EXPECT_LT(progress_titles[k - 1], progress_titles[k]);
    }
  }
}

// An offset waiting for its threads keeps the window alive through the
// pump and the progress box, while the dispatcher refuses the command the
// pump hands it, as during a run; Escape ends the wait.
TEST_F(ProgressRun, an_offset_waiting_for_its_threads_refuses_commands_and_shows_progress) {
  work_grid.work_state = kWorkCut;
  run_state.message_pump_enabled = 1;
  message_pump_state.last_call_ms = -10000;  // the pump looks at once
  ini_settings.offset_thread_count = 2;
  offset_job.direction = kOffsetNormal;
  open_progress(0, kProgressCount, work_grid.point_count, "", "Offset", "Offset");
  const int64_t refused = main_window.refused_messages;
  post_command(kCmdCutAndShow);
  offset_job.hold_workers.store(1);
  set_key_down(kKeyEscape, true);
  save_undo_snapshot();
  EXPECT_EQ(offset_whole_work(1.0f), kOffsetStopped);
  set_key_down(kKeyEscape, false);
  offset_job.hold_workers.store(0);
  EXPECT_EQ(main_window.refused_messages, refused + 1);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.work_operations, 0);
  EXPECT_EQ(progress_state.open, 1);
  close_progress();
  free_thread_tables();
}

// A reader chosen by the program's suffix: the sample without its block
// total ("kvu") shows nothing outside batch mode; the sample reader
// ("kvp") counts the program's records.
class ProgressReader : public plugin_fixture::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ini_settings.progress_bar = 1;
    run_fixture::define_work({});
  }
};

TEST_F(ProgressReader, reader_plugin_without_block_total_shows_nothing_outside_batch) {
  load({{"kvread.so", "broken_underscore.so"}});
  nc_reader.path = dir_.write("x.kvu", "1 0 0 0\n");
  open_nc_read_progress(0, nc_reader.path, "a", "a");
  update_nc_read_progress();
  EXPECT_EQ(progress_state.nc_read_suppressed, 1);
  close_nc_read_progress();
  EXPECT_TRUE(headless_ui().progress.empty());
  unload_plugins();
  load({{"kvread.so", "kvread.so"}});
  std::string records;
  for (int k = 0; k < 40; ++k) records += "1 0 0 0\n";
  nc_reader.path = dir_.write("x.kvp", records);
  open_nc_read_progress(0, nc_reader.path, "a", "a");
  EXPECT_EQ(progress_state.total, 40u);
  close_nc_read_progress();
}

}  // namespace
