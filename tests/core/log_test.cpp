// The program log: its line format, where it goes and what a failure does.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/services.h"
#include "core/state.h"
#include "platform/state.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// Stands for a clock that cannot be read: it answers false and leaves the time structure as it
// was.
bool no_time(std::tm&) { return false; }

// Log stream, settings and time source are global, so they are reset before and after a test. The
// fixed time source is set after the resets and makes each stamp predictable, which lets the tests
// compare whole files.
class ProgramLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
    reset_core_hooks();
    reset_platform_state();
    set_log_time_source(&fixed_log_time);
  }
  void TearDown() override {
    reset_core_state();
    reset_core_hooks();
    reset_platform_state();
  }
};

}  // namespace

TEST_F(ProgramLogTest, line_is_date_time_full_width_colon_and_text) {
  std::tm t{};
  fixed_log_time(t);
  EXPECT_EQ(format_log_line(t, "start\n"), std::string(kFixedLogStamp) + "start\n");
  // The tm structure counts years from 1900 and months from 0, so 99 and 11 stand for December
  // 1999.
  t.tm_year = 1999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  EXPECT_EQ(format_log_line(t, ""), "1999/12/31 23:59:58\xEF\xBC\x9A");
}

TEST_F(ProgramLogTest, entries_append_to_korvan_log_in_the_log_folder) {
  TempDir dir;
  ini_settings.target_log_dir = dir.file("logs");  // missing: made once
  ASSERT_NE(open_log_file(), nullptr);
  write_log_line("one\n");
  write_log_line("two\n");
  close_log_file();
  // Opening again after a close must add to the file: had it truncated, only "three" would be
  // left.
  ASSERT_NE(open_log_file(), nullptr);
  write_log_line("three\n");
  close_log_file();
  EXPECT_EQ(read_file(dir.file("logs/korvan.log")),
            std::string(kFixedLogStamp) + "one\n" + kFixedLogStamp + "two\n" + kFixedLogStamp + "three\n");
}

TEST_F(ProgramLogTest, an_empty_log_folder_means_the_current_folder) {
  TempDir dir(true);
  ASSERT_NE(open_log_file(), nullptr);
  write_log_line("here\n");
  close_log_file();
  EXPECT_EQ(read_file(dir.file("korvan.log")), std::string(kFixedLogStamp) + "here\n");
}

TEST_F(ProgramLogTest, an_open_log_is_kept_and_returned_again) {
  TempDir dir(true);
  std::FILE* first = open_log_file();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(open_log_file(), first);
  EXPECT_EQ(program_log.stream, first);
  // One close ends the log although it was asked for twice, so opens are not counted. A caller
  // that finds the log already open must leave the closing to whoever opened it.
  close_log_file();
  EXPECT_EQ(program_log.stream, nullptr);
}

TEST_F(ProgramLogTest, an_entry_on_its_own_leaves_the_log_as_it_found_it) {
  TempDir dir;
  ini_settings.target_log_dir = dir.path();
  // With no log open, the entry opens the file, writes and closes it again. With one open, as
  // below, it writes through that stream and leaves it open, so a group of lines is not cut short.
  write_log_entry("alone\n");
  EXPECT_EQ(program_log.stream, nullptr);
  std::FILE* held = open_log_file();
  ASSERT_NE(held, nullptr);
  write_log_entry("in a group\n");
  EXPECT_EQ(program_log.stream, held);
  close_log_file();
  EXPECT_EQ(read_file(dir.file("korvan.log")),
            std::string(kFixedLogStamp) + "alone\n" + kFixedLogStamp + "in a group\n");
  // Two folder levels are missing here and only one is ever made, so the open inside the entry
  // fails.
  ini_settings.target_log_dir = dir.file("a/b");  // cannot be made: nothing, silently
  write_log_entry("lost\n");
  EXPECT_EQ(program_log.stream, nullptr);
  EXPECT_TRUE(headless_ui().shown.empty());
}

TEST_F(ProgramLogTest, a_log_that_cannot_be_opened_is_silent) {
  TempDir dir;
  ini_settings.target_log_dir = dir.file("a/b");
  EXPECT_EQ(open_log_file(), nullptr);
  // After a failed open there is no stream, and both the write and the close have to accept that.
  // Callers therefore need not check the result of the open.
  write_log_line("lost\n");
  close_log_file();
  EXPECT_TRUE(headless_ui().shown.empty());
  EXPECT_FALSE(directory_exists(dir.file("a")));
}

TEST_F(ProgramLogTest, an_unknown_time_shows_zeros) {
  TempDir dir(true);
  set_log_time_source(&no_time);
  ASSERT_NE(open_log_file(), nullptr);
  write_log_line("x\n");
  close_log_file();
  EXPECT_EQ(read_file(dir.file("korvan.log")), "0000/00/00 00:00:00\xEF\xBC\x9Ax\n");
}

TEST_F(ProgramLogTest, the_system_clock_gives_this_year) {
  // A null source puts the system clock back in place of the fixed time set by the fixture.
  set_log_time_source(nullptr);
  TempDir dir(true);
  ASSERT_NE(open_log_file(), nullptr);
  write_log_line("now\n");
  close_log_file();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::string line = read_file(dir.file("korvan.log"));
  // Stops the test before substr and stoi meet an empty line, which would throw instead of giving
  // a readable failure.
  ASSERT_GE(line.size(), 4u);
  EXPECT_EQ(std::stoi(line.substr(0, 4)), local.tm_year + 1900);
  // The date and time take 10 + 1 + 8 = 19 characters, so the colon starts at offset 19; it is
  // three bytes long in UTF-8.
  EXPECT_EQ(line.substr(19, 3), "\xEF\xBC\x9A");
}
