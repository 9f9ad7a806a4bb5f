// Whole runs of programs written for other controllers: what the scan
// steps over is told once per kind in the program log with its line, and
// in the window in one box after the run, while the work is cut exactly as
// the same program without the cause of the notice cuts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/services.h"
#include "nc/step_over_notice.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

class RunSteppedOver : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.target_log_dir = logs_.path();
    set_log_time_source(&fixed_log_time);
    english_messages = 1;
  }
  void TearDown() override {
    set_log_time_source(nullptr);
    english_messages = 0;
    RunLoop::TearDown();
  }
  // The slot program with `lines` from its fourth line on.
  static std::string program_with(const std::string& lines) {
    return "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\n" + lines + "\nG01 Z-2. F100\nX25.05\nG00 Z5.\nM30\n%\n";
  }
  // Runs the program on a fresh work, without a log before it.
  std::vector<float> cut(const std::string& program) {
    std::filesystem::remove(logs_.file("korvan.log"));
    headless_ui().shown.clear();
    define_work({});
    run(program, kCmdCutAndShow);
    EXPECT_EQ(run_state.run_end_code, 0) << program;
    return heights();
  }
  std::string log() const { return read_file(logs_.file("korvan.log")); }
  TempDir logs_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// Per kind: the log entry at the first line, once even when the cause
// repeats; the work as the twin without the cause cuts it, and the twin
// tells nothing.
TEST_F(RunSteppedOver, told_once_in_the_log_and_the_work_is_cut_as_without_it) {
  struct Case {
    const char* what;
    std::string lines;  // from line 4
    std::string twin;   // the same lines without the cause
    std::string text;   // what line 4 is told
  };
  const std::vector<Case> cases = {
      {"a lower-case block", "g1 x40 f100\ng1 x40 f100", "\n", stepped_over_text(kSteppedLowerCase).english},
      {"a lower-case word", "G01 X15.05 y40. F100\nG01 X15.05 y40.", "G01 X15.05 F100\nG01 X15.05",
       stepped_over_text(kSteppedLowerCase).english},
      {"a parameter reads as 0", "#1=-1.5\nG00 X#1", "\nG00 X0", stepped_over_text(kSteppedParameters).english},
      {"an expression reads as 0", "G00 X[#2+1]\nX[#2+1]", "G00 X0\nX0", stepped_over_text(kSteppedParameters).english},
      {"control flow", "o100 sub\nG01 X8.05 F100\no100 endsub", "\nG01 X8.05 F100\n",
       stepped_over_text(kSteppedControlFlow).english},
      {"G20", "G20\nG20 G01 X8.05 F100", "\nG01 X8.05 F100", stepped_over_text(kSteppedInchUnits).english},
      {"a semicolon", ";G00 Z2.\n;G00 Z2.", "G00 Z2.\nG00 Z2.", stepped_over_text(kSteppedSemicolon).english},
      {"an unknown G code", "G95 G01 X6.05 F100\nG95", "G01 X6.05 F100\n",
       "G95 is not read: this controller does not know it"},
      {"an unknown M code", "M123\nM123", "\n", "M123 is not read: this controller does not know it"},
  };
  const std::string prog = dir_.file("prog.nc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> twin = cut(program_with(c.twin));
    EXPECT_FALSE(std::filesystem::exists(logs_.file("korvan.log"))) << log();
    EXPECT_TRUE(headless_ui().shown.empty());
    const std::vector<float> warned = cut(program_with(c.lines));
    EXPECT_EQ(warned, twin);
    EXPECT_LT(height_at(25, 30), static_cast<float>(kTop));  // the slot after it is cut
    EXPECT_EQ(log(), kFixedLogStamp + std::string("(4) - ") + c.text + " (" + prog + ":4)\n");
  }
}

// The window shows every notice of the run in one box after its end, in
// the language in use, whatever the number of lines that caused them.
TEST_F(RunSteppedOver, the_window_shows_them_in_one_box_after_the_run) {
  const std::string prog = dir_.file("prog.nc");
  for (int english : {1, 0}) {
    SCOPED_TRACE(english);
    english_messages = english;
    cut(program_with("g1 x40 f100\nG95\ng1 y40\nG95 ;G00 Z2."));
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    const ShownMessage& box = headless_ui().shown[0];
    EXPECT_EQ(box.caption, english ? "Warning" : "警告");
    EXPECT_EQ(box.style & kMbIconWarning, kMbIconWarning);
    auto said = [&](SteppedOverText t) { return english ? t.english : t.japanese; };
    const std::string lines = "\n" + prog + " line 4: " + said(stepped_over_text(kSteppedLowerCase)) + "\n" + prog +
                              " line 5: " + said(unknown_code_text("G95", "")) + "\n" + prog + " line 7: " +
                              said(stepped_over_text(kSteppedSemicolon));
    EXPECT_TRUE(box.text.ends_with(lines)) << box.text;
    EXPECT_EQ(count_of(box.text, "\n"), 4u) << box.text;
  }
  // A run without notices shows no box; the next run's box holds only its own.
  cut(program_with(""));
  EXPECT_TRUE(headless_ui().shown.empty());
}

// A sub-program names its own file and line; an in-memory one the NC
// file's line.
TEST_F(RunSteppedOver, a_sub_program_names_where_it_stood) {
  dir_.write("SUB1", "g0 x1\nM99\n");
  const std::string program = "%\nG90 G54 T1 M06\nM98 <SUB1>\nM98 P100\nG00 Z5.\nM30\nO100\nG95\nM99\n%\n";
  cut(program);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  const std::string& text = headless_ui().shown[0].text;
  EXPECT_NE(text.find(dir_.file("SUB1") + " line 1: " + stepped_over_text(kSteppedLowerCase).english), std::string::npos)
      << text;
  EXPECT_NE(text.find(dir_.file("prog.nc") + " line 8: G95 is not read"), std::string::npos) << text;
  const std::string said = log();
  EXPECT_NE(said.find("(3) - " + stepped_over_text(kSteppedLowerCase).english + " (SUB1:1)\n"), std::string::npos)
      << said;
}
