// NC programs whose run is not all as written, as batch jobs: an ignored
// sub-program call reaching the batch driver as a warning; end to end
// (the korvan program as a child process in a temporary copy of the
// samples, with no display) the warnings line by line on standard error,
// failing a job with the error exit code flag, and a drilling cycle's huge
// repeat count running on until the job is ended.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/state.h"
#include "cutting/state.h"
#include "nc/call_notice.h"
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
