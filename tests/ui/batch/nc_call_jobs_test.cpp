// NC programs whose run is not all as written, as batch jobs: an ignored
// sub-program call and what the scan stepped over reaching the batch
// driver as warnings; end to end
// (the korvan program as a child process in a temporary copy of the
// samples, with no display) the warnings line by line on standard error,
// failing a job with the error exit code flag, and a drilling cycle's huge
// repeat count running on until the job is ended.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/state.h"
#include "cutting/state.h"
#include "nc/call_notice.h"
#include "nc/step_over_notice.h"
#include "nc/state.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "run/state.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/state.h"
#include "work/state.h"

namespace {

void ignore_message(const UiMessage&) {}

}  // namespace

// The interpreter's notice of an ignored call is counted as the job's
// warning through the start-up wiring, only in a job that ends by itself
// or in batch mode, and never from a check run.
TEST(IgnoredCallWarning, reaches_the_batch_job_only_while_one_runs) {
  TempDir dir;
  const std::string here = current_directory();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  reset_ui_state();
  reset_nc_state();
  install_startup_hooks();
  batch_job.send_for_test = &ignore_message;  // nothing on this process's standard error
  nc_reader.path = dir.file("p.nc");
  struct Case {
    const char* what;
    int32_t unattended, batch, check_run;
    int32_t warnings;
  };
  const Case cases[] = {
      {"an interactive run", 0, 0, 0, 0},
      {"a job that ends by itself", 1, 0, 0, 1},
      {"batch mode", 0, 1, 0, 1},
      {"a check run of a job", 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch_job.warnings = 0;
    batch_job.unattended = c.unattended;
    command_line_options.batch = c.batch;
    interpreter_run_context.check_run = c.check_run;
    tell_ignored_call(kCallNotFound, "O4711");
    EXPECT_EQ(batch_job.warnings, c.warnings);
    EXPECT_EQ(command_line_options.exit_code, 0);  // a warning alone fails nothing
  }
  interpreter_run_context.check_run = 0;
  command_line_options.batch = 0;
  // Every record the start-up wiring set is emptied again.
  reset_core_hooks();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  ASSERT_EQ(::chdir(here.c_str()), 0);
}

// What the scan stepped over is counted as the job's warning, apart from
// the ignored calls, only in a job that ends by itself or in batch mode;
// a warning alone fails nothing (the job's end decides, by the flag).
TEST(SteppedOverWarning, reaches_the_batch_job_only_while_one_runs) {
  TempDir dir;
  const std::string here = current_directory();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  reset_ui_state();
  reset_nc_state();
  install_startup_hooks();
  batch_job.send_for_test = &ignore_message;  // nothing on this process's standard error
  nc_reader.path = dir.file("p.nc");
  struct Case {
    const char* what;
    int32_t unattended, batch, check_run;
    int32_t warnings;
  };
  const Case cases[] = {
      {"an interactive run", 0, 0, 0, 0},
      {"a job that ends by itself", 1, 0, 0, 2},
      {"batch mode", 0, 1, 0, 2},
      {"a check run of a job", 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch_job.warnings = 0;
    batch_job.stepped_over = 0;
    batch_job.unattended = c.unattended;
    command_line_options.batch = c.batch;
    interpreter_run_context.check_run = c.check_run;
    reset_stepped_over_notices();
    tell_stepped_over(kSteppedLowerCase);
    tell_stepped_over(kSteppedLowerCase);  // once per kind
    tell_stepped_over(kSteppedInchUnits);
    EXPECT_EQ(batch_job.stepped_over, c.warnings);
    EXPECT_EQ(batch_job.warnings, c.warnings);
    EXPECT_EQ(command_line_options.exit_code, 0);
  }
  interpreter_run_context.check_run = 0;
  command_line_options.batch = 0;
  reset_core_hooks();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  ASSERT_EQ(::chdir(here.c_str()), 0);
}

#ifdef KORVAN_PROGRAM

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"

namespace {

namespace fs = std::filesystem;

using Ended = ProgramEnd;

// Runs the program in `folder`; SIGTERM after `terminate_after_ms` when
// given.
Ended run_korvan(const std::string& folder, const std::vector<std::string>& args, int terminate_after_ms = -1) {
  ProgramJob job{KORVAN_PROGRAM, folder, args};
  job.terminate_after_ms = terminate_after_ms;
  return run_program_job(job);
}

// The lines of standard error that start with "korvan: ".
std::vector<std::string> korvan_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    if (line.starts_with("korvan: ")) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The work box of every job here (maximum X, Y, Z, then minimum): 100 by
// 100 by 30 below Z0, so no check run makes it from the program.
const std::string kWorkBox = "-D(100,100,0,0,0,-30)";

class NcCallJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORVAN_SAMPLES_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  TempDir dir_;
};

// Each ignored call is a warning naming the file and line of the call; the
// run goes on past it (the last block still cuts), and the job with the
// error exit code flag ends 255 with one line counting them.
TEST_F(NcCallJob, ignored_calls_are_warned_of_and_fail_the_job) {
  // Line numbers: 1 "%", 2 O0021, ...
  dir_.write("calls.nc",
             "%\nO0021\nG90 G54 G00 X10. Y10. Z50.\n"
             "M98 P4711\n"            // 4: no O4711 in memory
             "M98 <nosuch.nc>\n"      // 5: a file that does not open
             "M98 <self.nc>\n"        // 6: calls itself until too deep
             "M98 P4712\n"            // 7: in memory, calls itself until too deep
             "G00 Z60.\nM30\n"
             "O4712\n"                // 10
             "M98 P4712\n"            // 11
             "M99\n%\n");
  dir_.write("self.nc", "M98 <self.nc>\nM99\n");
  const std::string nc = dir_.file("calls.nc");
  const std::string self = dir_.file("self.nc");
  for (const char* level : {"-X6", "-X7"}) {
    SCOPED_TRACE(level);
    const Ended job = run_korvan(dir_.path(), {"calls.nc", level, kWorkBox});
    EXPECT_EQ(job.code, 255) << job.err;
    const std::vector<std::string> want = {
        "korvan: warning: " + nc + " line 4: Sub-program O4711 not found - call ignored",
        "korvan: warning: " + nc + " line 5: Sub-program file nosuch.nc cannot be opened - call ignored",
        "korvan: warning: " + self + " line 1: Sub-program self.nc nested deeper than 4 - call ignored",
        "korvan: warning: " + nc + " line 11: Sub-program O4712 nested deeper than 4 - call ignored",
        "korvan: " + nc + ": 4 sub-program calls were ignored",
    };
    EXPECT_EQ(korvan_lines(job.err), want) << job.err;
  }
}

// What the scan steps over is warned of once per kind, at its first line,
// in the order the run met it; with the error exit code flag the job ends
// 255 after its run with one line counting the warnings, while its output
// model is written all the same and, byte for byte, is the one the program
// without the causes cuts (which warns of nothing and ends 0).
TEST_F(NcCallJob, stepped_over_text_is_warned_of_once_per_kind_and_fails_the_job) {
  // Line numbers: 1 "%", 2 O0031, ...
  const std::string head = "%\nO0031\nG90 G54 G00 X10. Y10. Z50.\nT01 M06\nG43 H01 Z10. S2500 M03\n";
  // The cut enters the stock from its side.
  const std::string tail = "G00 Z5.\nX-15.\nG01 Z-1. F200\nX40.\nG00 Z50.\nM30\n%\n";
  dir_.write("stepped.nc", head +
                               "g0 x50 y50\n"           // 6
                               "#1=-2.\n"               // 7
                               "G95 G01 Z#1 F200\n"     // 8: Z reads 0
                               "o100 if [#1 lt 0]\n"    // 9
                               "G20\n"                  // 10
                               ";G01 X30. F200\n"       // 11: the move runs
                               "M123\n"                 // 12
                               "g0 x50 y50\nG95\nM123\n" + tail);
  dir_.write("twin.nc", head + "\n\nG01 Z0 F200\n\n\nG01 X30. F200\n\n\n\n\n" + tail);
  const std::string nc = dir_.file("stepped.nc");
  // The stock of the samples, in machine coordinates: the program's cuts
  // lie in it (G54 is at -250, -150, -300), as the uncut stock shows.
  const std::string stock = "-D(-130,-70,-300,-250,-150,-330)";
  dir_.write("uncut.nc", "%\nO0032\nG90 G54 G00 X10. Y10. Z50.\nM30\n%\n");
  ASSERT_EQ(run_korvan(dir_.path(), {"uncut.nc", "-X6", stock, "-O", "uncut.dmf"}).code, 0);
  const std::string uncut_model = read_file(dir_.file("uncut.dmf"));
  const std::vector<std::string> warned = {
      "korvan: warning: " + nc + " line 6: lower-case words are stepped over: this controller reads upper case",
      "korvan: warning: " + nc + " line 7: parameters are not read",
      "korvan: warning: " + nc + " line 8: G95 is not read: this controller does not know it",
      "korvan: warning: " + nc + " line 9: O-word control flow is not read: the blocks inside it run once, where they stand",
      "korvan: warning: " + nc + " line 10: G20 is not read; the controller table's UNIT is mm",
      "korvan: warning: " + nc + " line 11: ';' starts no comment for this controller: the words after it run",
      "korvan: warning: " + nc + " line 12: M123 is not read: this controller does not know it",
  };
  for (const char* level : {"-X6", "-X7"}) {
    SCOPED_TRACE(level);
    const Ended twin = run_korvan(dir_.path(), {"twin.nc", level, stock, "-O", "twin.dmf"});
    EXPECT_EQ(twin.code, 0) << twin.err;
    EXPECT_TRUE(korvan_lines(twin.err).empty()) << twin.err;
    const std::string twin_model = read_file(dir_.file("twin.dmf"));
    ASSERT_FALSE(twin_model.empty());
    EXPECT_NE(twin_model, uncut_model);
    fs::remove(dir_.file("out.dmf"));
    const Ended job = run_korvan(dir_.path(), {"stepped.nc", level, stock, "-O", "out.dmf"});
    EXPECT_EQ(job.code, 255) << job.err;
    std::vector<std::string> want = warned;
    want.push_back("korvan: " + nc + ": the run stepped over text this controller does not read (7 warnings)");
    EXPECT_EQ(korvan_lines(job.err), want) << job.err;
    EXPECT_EQ(read_file(dir_.file("out.dmf")), twin_model);
  }
  // With an ignored call too, one line counts both.
  dir_.write("both.nc", head + "M98 P4711\ng0 x50 y50\n" + tail);
  const Ended both = run_korvan(dir_.path(), {"both.nc", "-X6", kWorkBox});
  EXPECT_EQ(both.code, 255) << both.err;
  const std::vector<std::string> lines = korvan_lines(both.err);
  ASSERT_FALSE(lines.empty()) << both.err;
  EXPECT_EQ(lines.back(), "korvan: " + dir_.file("both.nc") +
                              ": 1 sub-program call was ignored and the run stepped over text this controller does "
                              "not read (1 warning)");
  EXPECT_EQ(lines.size(), 3u) << both.err;
}

// A program whose calls all run ends 0 and warns of nothing.
TEST_F(NcCallJob, a_program_whose_calls_run_warns_of_nothing) {
  dir_.write("fine.nc", "%\nO0022\nG90 G54 G00 X10. Y10. Z50.\nM98 P4713\nG00 Z60.\nM30\nO4713\nG00 X20.\nM99\n%\n");
  const Ended job = run_korvan(dir_.path(), {"fine.nc", "-X6", kWorkBox});
  EXPECT_EQ(job.code, 0) << job.err;
  EXPECT_TRUE(korvan_lines(job.err).empty()) << job.err;
}

// A repeat count far beyond any queue: the run drills on (it is not cut off
// after a few hundred holes and ended as a success), and a terminating
// signal still ends it between the repetitions as a failure.
TEST_F(NcCallJob, a_huge_repeat_count_runs_on_until_the_job_is_ended) {
  dir_.write("repeats.nc",
             "%\nO0023\nG90 G54 G00 X1. Y1.\nT01 M06\nG43 H01 Z50.\n"
             "G91 G98 G81 X0.0001 Z-4. R-48. L1000000000 F5000\n"
             "G90 G80 G00 Z60.\nM30\n%\n");
  const std::vector<std::string> ended_by_signal = {"korvan: the job was ended by a terminating signal"};
  const Ended job = run_korvan(dir_.path(), {"repeats.nc", "-X6", kWorkBox}, 3000);
  EXPECT_EQ(job.code, 255) << job.err;
  EXPECT_GE(job.took, std::chrono::milliseconds(3000));
  EXPECT_EQ(korvan_lines(job.err), ended_by_signal) << job.err;
  // The check of the report, and the one that makes the work from the
  // program's extents, end at the signal too, and no report is written of
  // the part checked.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"repeats.nc", "-V6", kWorkBox},
                                               std::vector<std::string>{"repeats.nc", "-X6"}}) {
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " with a work box" : ""));
    const Ended checked = run_korvan(dir_.path(), args, 2000);
    EXPECT_EQ(checked.code, 255) << checked.err;
    EXPECT_LT(checked.took, std::chrono::seconds(30));
    EXPECT_EQ(korvan_lines(checked.err), ended_by_signal) << checked.err;
    EXPECT_FALSE(fs::exists(dir_.file("verify.txt")));
  }
}

}  // namespace
#endif
