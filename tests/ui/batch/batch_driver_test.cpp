// The start-up action's driver: for a table of command lines, the messages
// it sends (commands with their lParam, the paint, the end) in order,
// against the steps of the command line's job, through a recording
// window; a failed step ends the job with exit code -1 and nothing after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "nc/state.h"
#include "support/test_support.h"
#include "ui/batch/batch_driver.h"
#include "ui/batch/command_line.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "work/state.h"

namespace {

struct Sent {
  int id;         // the message
  int64_t what;   // the command id (commands), else 0
  int64_t param;  // lParam
  friend bool operator==(const Sent&, const Sent&) = default;
};

std::vector<Sent>* g_sent = nullptr;
bool g_nc_error_at_choice = false;

// The window as the driver meets it: the end destroys it, the choice of
// the NC program may meet an NC error.
void record(const UiMessage& m) {
  g_sent->push_back(m.id == kWmCommand ? Sent{m.id, m.wparam, m.lparam} : Sent{m.id, 0, 0});
  if (m.id == kWmClose) main_window.destroyed = 1;
  if (m.id == kWmCommand && m.wparam == 32771 && g_nc_error_at_choice) nc_error_code = 3;
}

Sent command(int id, int64_t param = 0) { return Sent{kWmCommand, id, param}; }
const Sent kPaint{kWmPaint, 0, 0};
const Sent kEnd{kWmClose, 0, 0};

std::string describe(const std::vector<Sent>& sent) {
  std::string out;
  for (const Sent& s : sent)
    out += s.id == kWmCommand ? std::to_string(s.what) + "(" + std::to_string(s.param) + ") "
                              : s.id == kWmClose ? "end " : "paint ";
  return out;
}

class BatchDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    dir_.write("prog.nc", "%\nO1\nM30\n%\n");
    dir_.write("m.dmf", "not read here");
    g_sent = &sent_;
  }
  void TearDown() override {
    g_sent = nullptr;
    g_nc_error_at_choice = false;
    reset_all();
  }
  static void reset_all() {
    run_fixture::reset_run_subsystems();
    reset_work_state();
  }
  void drive(const std::vector<std::string>& items) {
    reset_all();
    sent_.clear();
    parse_command_line(items);
    set_batch_sender_for_test(&record);
    run_batch_operations();
  }
  TempDir dir_{true};
  std::vector<Sent> sent_;
};

TEST_F(BatchDriver, each_command_line_sends_its_steps_in_order) {
  struct Case {
    std::vector<std::string> items;
    std::vector<Sent> sent;
  };
  const std::vector<Case> cases = {
      {{"prog.nc", "-X2"}, {command(32771), command(32774)}},
      {{"prog.nc", "-X3f", "-Va"}, {command(32771), command(32881), command(32773, 0)}},
      {{"prog.nc", "-X3n", "-Va"}, {command(32771), command(32775), command(32773, 1)}},
      {{"prog.nc", "-X4s2", "-V"}, {command(32771), command(32773, 0), command(32942)}},
      {{"prog.nc", "-X4f"}, {command(32771), command(32882)}},
      {{"prog.nc", "-X4"}, {command(32771), command(32776)}},
      {{"prog.nc", "-X5", "-Va", "-Oout.stl"},
       {command(32771), command(32776), command(32773, 1), command(32786, 2), kEnd}},
      {{"prog.nc", "-X6"}, {command(32771), command(32776), kEnd}},
      {{"prog.nc", "-X6f"}, {command(32771), command(32882), kEnd}},
      {{"prog.nc", "-X7", "-V"}, {command(32771), command(32773, 1), command(32831), kEnd}},
      {{"prog.nc", "-V5"}, {command(32771), command(32773, 1), kEnd}},
      {{"prog.nc", "-V6"}, {command(32771), command(32773, 1), kEnd}},
      {{"prog.nc", "-V"}, {command(32771), command(32773, 0)}},
      {{"m.dmf", "prog.nc", "-X2"}, {command(32784), command(32771), command(32774)}},
      {{"-D(100,100,30,0,0,0)", "prog.nc", "-X6"}, {command(32771), command(32776), kEnd}},
      {{"m.dmf", "-Oout.stl,b"}, {command(32784), command(32786, 3), kEnd}},
      {{"m.dmf", "-Oout.wrl,z", "-X6"}, {command(32784), command(32786, 6), kEnd}},
      {{"m.dmf", "-XR3", "-Oout"}, {command(32784), kPaint, command(32826, 3), command(32786, 1), kEnd}},
      {{"m.dmf", "-XAL", "other", "-Oout.dmf"},
       {command(32784), kPaint, command(32895, -1), command(32786, 1), kEnd}},
      {{"m.dmf", "-XMO(1,2,3)", "-Oout.stl"},
       {command(32784), kPaint, command(32827, 2), command(32786, 2), kEnd}},
      {{"m.dmf", "-XOH2", "1.5", "-Oout"}, {command(32784), kPaint, command(32788, 22), command(32786, 1), kEnd}},
      {{"m.dmf", "-XPC", "-Oout"}, {command(32784), kPaint, command(32790), command(32786, 1), kEnd}},
      {{"m.dmf", "-XP4C", "-Oout"}, {command(32784), kPaint, command(32820, 4), command(32786, 1), kEnd}},
      {{"m.dmf", "-XD0.1", "-Oout"}, {command(32784), kPaint, command(32893), command(32786, 1), kEnd}},
      // A missing model ends the operation and a run of level 5 or more.
      {{"missing.dmf", "-XPP", "-Oout"}, {command(32784), kEnd}},
      {{"missing.dmf", "prog.nc", "-X5"}, {command(32784), kEnd}},
      // An NC program that never opened: the job ends saying so.
      {{"nowhere.nc", "-X6"}, {kEnd}},
      // A batch with nothing left to do ends all the same.
      {{"m.dmf", "-X6"}, {command(32784), kEnd}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& i : c.items) line += i + " ";
    SCOPED_TRACE(line);
    drive(c.items);
    EXPECT_EQ(sent_, c.sent) << describe(sent_);
  }
}

// Failures of a job that ends by itself set exit code -1; a windowed run
// keeps 0 (its failures are the run's to tell).
TEST_F(BatchDriver, a_failed_step_fails_the_job_and_nothing_follows_the_end) {
  struct Case {
    std::vector<std::string> items;
    bool nc_error;
    int exit_code;
    std::vector<Sent> sent;
  };
  const std::vector<Case> cases = {
      {{"prog.nc", "-X6", "-Va", "-Oout.stl"}, true, -1, {command(32771), kEnd}},
      {{"prog.nc", "-V5"}, true, -1, {command(32771), kEnd}},
      {{"prog.nc", "-X2", "-V"}, true, 0, {command(32771), command(32774)}},
      {{"missing.dmf", "-XPP", "-Oout"}, false, -1, {command(32784), kEnd}},
      {{"nowhere.nc", "-X6"}, false, -1, {kEnd}},
      {{"prog.nc", "-X6"}, false, 0, {command(32771), command(32776), kEnd}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& i : c.items) line += i + " ";
    SCOPED_TRACE(line);
    g_nc_error_at_choice = c.nc_error;
    drive(c.items);
    EXPECT_EQ(sent_, c.sent) << describe(sent_);
    EXPECT_EQ(command_line_options.exit_code, c.exit_code);
    EXPECT_EQ(batch_job.failure.empty(), c.exit_code == 0) << batch_job.failure;
  }
}

// The report after a run: lParam 1 for the unattended levels or with the
// check result file not to be opened; none after an NC error; the report
// flags cleared either way.
TEST_F(BatchDriver, the_report_after_a_run_by_level) {
  struct Case {
    int level, no_open, nc_error;
    std::vector<Sent> sent;
  };
  const std::vector<Case> cases = {{2, 0, 0, {command(32773, 0)}},
                                   {4, 1, 0, {command(32773, 1)}},
                                   {5, 0, 0, {command(32773, 1)}},
                                   {3, 0, 1, {}}};
  for (const Case& c : cases) {
    reset_all();
    sent_.clear();
    set_batch_sender_for_test(&record);
    command_line_options.no_open_check_result = c.no_open;
    command_line_options.report_mode = 1;
    command_line_options.report_after_run = 1;
    nc_error_code = c.nc_error;
    send_batch_report(c.level);
    EXPECT_EQ(sent_, c.sent) << c.level;
    EXPECT_EQ(command_line_options.report_mode, 0);
    EXPECT_EQ(command_line_options.report_after_run, 0);
  }
}

}  // namespace
