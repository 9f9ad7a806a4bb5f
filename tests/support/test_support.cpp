// Temporary folders and fixture paths for the tests.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/files.h"
#include "platform/state.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Gives the tests throwaway folders, file reads, fixture paths, a fixed log time and checks on
// what the headless sound and ui recorded. Expected and recorded values meet in ordinary gtest
// checks, so a mismatch fails the running test. HeadlessUiTest puts a platform reset on both sides
// of each test and runs the two ui checks before the second one.
TempDir::TempDir(bool enter) {
  std::string pattern = (fs::temp_directory_path() / "korvan-test-XXXXXX").string();
  // mkdtemp fills in the X's inside pattern's own buffer, so that string must be writable. On
  // failure it returns null and path_ stays empty, which the destructor takes as nothing to
  // remove.
  char* made = ::mkdtemp(pattern.data());
  path_ = made ? std::string(made) : std::string();
  if (enter && !path_.empty()) {
    previous_ = current_directory();
    change_directory(path_);
  }
}

TempDir::~TempDir() {
  // previous_ is set only when the folder was entered; the process steps out of it before it is
  // deleted.
  if (!previous_.empty()) change_directory(previous_);
  // With an error code remove_all reports failure without throwing, which in a destructor would
  // end the program.
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& contents) const {
  std::string p = file(name);
  std::ofstream out(p, std::ios::binary);
  out << contents;
  return p;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that could not be opened inserts nothing, so the result is "".
  s << in.rdbuf();
  return s.str();
}

std::string test_data_path(const std::string& name) { return std::string(KORVAN_TEST_DATA_DIR) + "/" + name; }

std::string sample_path(const std::string& name) { return std::string(KORVAN_SAMPLES_DIR) + "/" + name; }

bool fixed_log_time(std::tm& out) {
  out = std::tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024, in step with
  // kFixedLogStamp.
  out.tm_year = 2024 - 1900;
  out.tm_mon = 2;
  out.tm_mday = 5;
  out.tm_hour = 9;
  out.tm_min = 7;
  out.tm_sec = 3;
  return true;
}

void expect_played(const std::vector<ExpectedSound>& expected) {
  const auto& played = headless_sound().played;
  // A differing count leaves this function at once, so the loop never indexes past the shorter
  // list; the calling test goes on.
  ASSERT_EQ(played.size(), expected.size());
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(played[i].name, expected[i].name);
    EXPECT_EQ(played[i].mode, expected[i].mode);
    EXPECT_EQ(played[i].bytes, expected[i].bytes);
    EXPECT_EQ(played[i].system, expected[i].system);
  }
}

void expect_no_unexpected_ui() { EXPECT_EQ(describe_unexpected_ui(), "") << "unexpected ui"; }

void expect_ui_scripts_used() { EXPECT_EQ(describe_unused_ui_scripts(), "") << "scripted ui answers left unused"; }

std::string describe_touched_headless_records() {
  const HeadlessUi& ui = headless_ui();
  // A newly built record supplies the starting values of keys, cursor and foreground, so they are
  // not repeated here.
  const HeadlessUi fresh;
  std::string out;
  auto note = [&out](bool touched, const char* name) {
    if (touched) out += std::string(name) + "\n";
  };
  note(!ui.shown.empty() || !ui.scripted_answers.empty(), "message boxes");
  note(!ui.queue.empty(), "queue");
  note(!ui.dispatched.empty(), "dispatched");
  note(ui.clock_ms != 0, "clock");
  note(!ui.timers.empty() || ui.timers_set != 0, "timers");
  note(!ui.sleeps.empty(), "sleeps");
  note(ui.keys != fresh.keys || !ui.key_script.empty(), "keys");
  note(!ui.dialogs.empty(), "dialogs");
  note(!ui.file_choosers.empty(), "file choosers");
  note(!ui.opened.empty(), "opened");
  note(!ui.started.empty(), "started");
  note(!ui.titles.empty(), "titles");
  note(!ui.progress.empty(), "progress");
  note(ui.cursor != fresh.cursor || !ui.cursors.empty(), "cursors");
  note(ui.foreground != fresh.foreground, "foreground");
  note(ui.menu_bars_shown != 0 || !ui.menu_bar.popups.empty(), "menu bar");
  note(ui.window_closed != 0, "window closed");
  note(!ui.printed.empty(), "printed");
  note(!ui.clipboard.empty(), "clipboard");
  note(!ui.popups.empty(), "popups");
  note(!ui.accelerators.empty(), "accelerators");
  note(ui.activations != 0, "activations");
  note(ui.focus_taken != 0, "focus taken");
  return out;
}

void HeadlessUiTest::SetUp() { reset_platform_state(); }

void HeadlessUiTest::TearDown() {
  expect_no_unexpected_ui();
  expect_ui_scripts_used();
  set_message_handler(nullptr);
  set_ui_backend(nullptr);
  reset_platform_state();
}
