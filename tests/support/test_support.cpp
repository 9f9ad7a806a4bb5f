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

TempDir::TempDir(bool enter) {
  std::string pattern = (fs::temp_directory_path() / "korvan-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made ? std::string(made) : std::string();
  if (enter && !path_.empty()) {
    previous_ = current_directory();
    change_directory(path_);
  }
}

TempDir::~TempDir() {
  if (!previous_.empty()) change_directory(previous_);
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
  s << in.rdbuf();
  return s.str();
}

std::string test_data_path(const std::string& name) { return std::string(KORVAN_TEST_DATA_DIR) + "/" + name; }

std::string sample_path(const std::string& name) { return std::string(KORVAN_SAMPLES_DIR) + "/" + name; }

bool fixed_log_time(std::tm& out) {
  out = std::tm{};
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

void HeadlessUiTest::SetUp() { reset_platform_state(); }

void HeadlessUiTest::TearDown() {
  expect_no_unexpected_ui();
  expect_ui_scripts_used();
  set_message_handler(nullptr);
  set_ui_backend(nullptr);
  reset_platform_state();
}
