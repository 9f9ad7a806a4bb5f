// Whole runs of NC programs that ask for something the simulator cannot
// follow as written: a word whose number cannot be taken ends the run with
// the error that names the word, never with some other alarm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/services.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

class RunNcFaults : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.target_log_dir = logs_.path();
    set_log_time_source(&fixed_log_time);
    define_work({});
  }
  void TearDown() override {
    set_log_time_source(nullptr);
    english_messages = 0;
    RunLoop::TearDown();
  }
  // The slot program with `line` as its fourth line.
  static std::string program_with(const std::string& line) {
    return "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\n" + line + "\nG01 Z-2. F100\nX25.05\nG00 Z5.\nM30\n%\n";
  }
  std::string log() const { return read_file(logs_.file("korvan.log")); }
  TempDir logs_;
};

// An unattended run says its alarm in the program log.
TEST_F(RunNcFaults, a_number_no_reader_can_take_ends_the_run_naming_its_word) {
  struct Case {
    std::string line;
    const char* said;
  } cases[] = {
      {"G01 X1e999 F100.", "(4) - 5\"X\" - Invalid Number!\n"},
      {"G01 X5. Finf", "(4) - 9\"F\" - Invalid Number!\n"},  // not "zero feed"
      {"G01 Ynan F100.", "(4) - 5\"Y\" - Invalid Number!\n"},
      {"G01 X" + std::string(100, '1') + ". F100.", "(4) - 5\"X\" - Invalid Number!\n"},
      {"G01 X inf F100.", "(4) - 5\"X\" - Invalid Number!\n"},
  };
  english_messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(logs_.file("korvan.log"));
    command_line_options.run_level = 5;
    command_line_options.exit_code = 0;
    run(program_with(c.line), kCmdCutAndShow);
    EXPECT_EQ(nc_error_code, kNcBadNumber);
    EXPECT_EQ(run_state.run_end_code, 100 + kNcBadNumber);
    EXPECT_EQ(command_line_options.exit_code, -1);
    EXPECT_EQ(log(), kFixedLogStamp + dir_.file("prog.nc") + "\n" + kFixedLogStamp + c.said);
    EXPECT_FLOAT_EQ(height_at(15, 10.05), static_cast<float>(kTop));  // nothing after it was cut
  }
}

TEST_F(RunNcFaults, the_invalid_number_is_said_in_japanese_too) {
  command_line_options.run_level = 5;
  run(program_with("G01 X5. Finf"), kCmdCutAndShow);
  EXPECT_NE(log().find("(4) - 9文字目\"F\" - 不正な数値!\n"), std::string::npos) << log();
}

}  // namespace
