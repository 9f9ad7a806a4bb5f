// Helpers shared by the test suites.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sound.h"

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. `enter` makes it the current folder for the
// object's life (the previous one comes back afterwards).
class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes a file in the folder and returns its path.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
  std::string previous_;
};

// Reads a whole file ("" when it does not exist).
std::string read_file(const std::string& path);

// A time source for the program log: 5 March 2024, 09:07:03 local time.
bool fixed_log_time(std::tm& out);
// The start of a log entry written at that time.
inline constexpr const char* kFixedLogStamp = "2024/03/05 09:07:03\xEF\xBC\x9A";

// Paths of the fixtures.
std::string test_data_path(const std::string& name);
std::string sample_path(const std::string& name);

// One call the sound recorder should have seen.
struct ExpectedSound {
  const char* name;
  SoundMode mode;
  std::size_t bytes;
  bool system;
};
// Checks the recorder's calls, in order, against the expected ones.
void expect_played(const std::vector<ExpectedSound>& expected);

// Fails the test for every message box, dialog or file chooser the
// headless ui met without a scripted answer.
void expect_no_unexpected_ui();
// Fails the test for every scripted ui answer left unused.
void expect_ui_scripts_used();

// Every record of the headless ui that is not as a reset leaves it, one
// name a line ("" when none is): what another backend must never touch.
std::string describe_touched_headless_records();

// A test that drives the headless ui: the platform records are reset
// before and after, and a test that met an unexpected box, dialog or file
// chooser, or left a scripted answer unused, fails.
class HeadlessUiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
