// What a job that ends by itself does when a table, the NC program or an
// option cannot be taken: the korvan program started as a child process in
// a copy of the samples, its exit code, its one line on standard error and
// that it ran nothing; and the window's start-up naming every missing table
// in one box, with the command line's action waiting for that box.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "core/table_reload.h"
#include "platform/files.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/program_process.h"
#include "support/test_support.h"
#include "ui/batch/batch_driver.h"
#include "ui/batch/batch_inputs.h"
#include "ui/batch/command_line.h"
#include "ui/window/main_window.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "work/state.h"

namespace {

namespace fs = std::filesystem;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The program's line of the work box the job is cut in.
const std::string kWorkBox = "-D(-130,-70,-300,-250,-150,-330)";

#ifdef KORVAN_PROGRAM

using Ended = ProgramEnd;

Ended run_korvan(const std::string& folder, const std::vector<std::string>& args) {
  return run_program_job(ProgramJob{KORVAN_PROGRAM, folder, args});
}

class BatchInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORVAN_SAMPLES_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string ttl = read_file(dir_.file("atc.ttl"));
    // The header's arbor file, and a tool's own one, that are not there.
    dir_.write("header-atl.ttl", replaced(ttl, "ATL = bt40-standard.atl", "ATL = gone-header.atl"));
    dir_.write("tool-atl.ttl", replaced(ttl, "ATL = slim-holder.atl", "ATL = gone-tool.atl"));
    // The settings naming tables that are not there.
    std::string ini = read_file(dir_.file("korvan.ini"));
    ini = replaced(ini, "TOOL_TABLE=atc.ttl", "TOOL_TABLE=gone.ttl");
    ini = replaced(ini, "CONTROLLER_TABLE=hanuc.ctl", "CONTROLLER_TABLE=gone.ctl");
    dir_.write("gone-tables.ini", ini);
    dir_.write("block.stl", "solid b\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 1\n   vertex 10 0 1\n"
                            "   vertex 10 10 1\n  endloop\n endfacet\nendsolid b\n");
  }
  TempDir dir_;
};

// Each job asks for something it cannot have: it ends 255 before it runs,
// with exactly one line on standard error that names the file (where it was
// looked for) or the option, and writes nothing.
TEST_F(BatchInputs, a_job_that_cannot_have_what_it_asks_for_ends_255_in_one_line_and_runs_nothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> words;  // each in the one line
  };
  const std::string d = dir_.path() + "/";
  const std::vector<Case> cases = {
      {"-C a missing controller table", {"-C", "nothere.ctl", "bracket.nc", "-X6", kWorkBox},
       {"controller table", d + "nothere.ctl", "not found"}},
      {"a missing .ctl item", {"nothere.ctl", "bracket.nc", "-X6", kWorkBox},
       {"controller table", d + "nothere.ctl", "not found"}},
      {"-M a missing machine table (the name completed)", {"-M", "nothere", "bracket.nc", "-X6", kWorkBox},
       {"machine table", d + "nothere.MTL", "not found"}},
      {"-T a missing tool table", {"-T", "nothere.ttl", "bracket.nc", "-X6", kWorkBox},
       {"tool table", d + "nothere.ttl", "not found"}},
      {"both tables, in the one line", {"-C", "a.ctl", "-M", "b.mtl", "bracket.nc", "-X6", kWorkBox},
       {"controller table " + d + "a.ctl", "machine table " + d + "b.mtl"}},
      {"the header's arbor file", {"-T", "header-atl.ttl", "bracket.nc", "-X6", kWorkBox},
       {"arbor file", d + "gone-header.atl", "not found"}},
      {"a tool's arbor file", {"tool-atl.ttl", "bracket.nc", "-X6", kWorkBox},
       {"arbor file", d + "gone-tool.atl", "not found"}},
      {"the settings' tables in a run", {"gone-tables.ini", "bracket.nc", "-X6", kWorkBox},
       {"tool table " + d + "gone.ttl", "controller table " + d + "gone.ctl"}},
      {"the settings' tables in a report", {"gone-tables.ini", "bracket.nc", "-V6"}, {"tool table", "gone.ttl"}},
      {"a named table in a conversion", {"block.stl", "-C", "nothere.ctl", "-O", "block.dmf"},
       {"controller table", d + "nothere.ctl"}},
      {"a folder for a table", {"-C", "sub.ctl", "bracket.nc", "-X6", kWorkBox}, {d + "sub.ctl", "is a folder"}},
      {"a missing NC program", {"nothere.nc", "-X6", kWorkBox}, {"NC program", d + "nothere.nc", "not found"}},
      {"an unknown option", {"-Qbogus", "bracket.nc", "-X6", kWorkBox}, {"-Qbogus", "unknown"}},
      {"an unknown run level", {"bracket.nc", "-X6", "-X99", kWorkBox}, {"-X99", "unknown"}},
      {"an unknown letter in a conversion", {"block.stl", "-Z", "-O", "block.dmf"}, {"-Z", "unknown"}},
  };
  fs::create_directory(dir_.file("sub.ctl"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::set<std::string> before = names_in(dir_.path());
    const Ended job = run_korvan(dir_.path(), c.args);
    EXPECT_EQ(job.code, 255) << job.err;
    ASSERT_FALSE(job.err.empty());
    EXPECT_EQ(std::count(job.err.begin(), job.err.end(), '\n'), 1) << job.err;
    EXPECT_TRUE(job.err.starts_with("korvan: ")) << job.err;
    EXPECT_EQ(job.err.back(), '\n');
    for (const std::string& word : c.words) EXPECT_NE(job.err.find(word), std::string::npos) << word << "\n" << job.err;
    // Nothing was run: no report, result or log of a run, nothing written
    // but the program log's line (a command line refused before start-up
    // has no log yet).
    if (!job.out.empty()) {
      EXPECT_EQ(job.out, "korvan: wrote " + dir_.file("korvan.log") + "\n");
    }
    for (const std::string& name : names_in(dir_.path()))
      if (!before.count(name)) {
        EXPECT_EQ(name, "korvan.log") << name;
      }
    EXPECT_EQ(read_file(dir_.file("korvan.log")).find("bracket.nc"), std::string::npos);
    fs::remove(dir_.file("korvan.log"));
  }
}

// A conversion needs no table the user did not name: the settings' tables
// missing, or no settings and no tables at all, it converts, ends 0 and
// says nothing on standard error.
TEST_F(BatchInputs, a_conversion_does_not_need_the_tables_nobody_named) {
  const Ended with_settings = run_korvan(dir_.path(), {"gone-tables.ini", "block.stl", "-O", "block.dmf"});
  EXPECT_EQ(with_settings.code, 0) << with_settings.err;
  EXPECT_EQ(with_settings.err, "");
  EXPECT_TRUE(fs::exists(dir_.file("block.dmf")));

  TempDir bare;
  bare.write("block.stl", read_file(dir_.file("block.stl")));
  const Ended alone = run_korvan(bare.path(), {"block.stl", "-O", "block.dmf"});
  EXPECT_EQ(alone.code, 0) << alone.err;
  EXPECT_EQ(alone.err, "");
  EXPECT_TRUE(fs::exists(bare.file("block.dmf")));
}

// The same job with every table there runs and ends 0: the failures above
// are the tables', not the job's.
TEST_F(BatchInputs, the_same_run_with_its_tables_ends_0) {
  const Ended job = run_korvan(dir_.path(), {"-C", "hanuc.ctl", "-M", "oguma", "bracket.nc", "-X6", kWorkBox});
  EXPECT_EQ(job.code, 0) << job.err;
  EXPECT_EQ(job.err, "");
}

#endif  // KORVAN_PROGRAM

// The window at start-up: the tables named on the command line that are not
// there, and the tool table's arbor file, in one box, each with the path it
// was looked for at.
class WindowStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORVAN_SAMPLES_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    run_fixture::reset_run_subsystems();
    reset_work_state();
    reset_platform_state();
  }
  void TearDown() override {
    set_batch_sender_for_test(nullptr);
    shut_down_program();
    run_fixture::reset_run_subsystems();
    reset_work_state();
    reset_platform_state();
  }
  void start(const std::vector<std::string>& items) {
    parse_command_line(items);
    start_up_program();
    create_main_window_state();
    handle_main_window_size(800, 600, kSizeRestored);
    send_message({kWmPaint, 0, 0});
  }
  TempDir dir_{true};
};

TEST_F(WindowStartup, every_missing_table_is_named_in_one_box_with_its_path) {
  dir_.write("header-atl.ttl",
             replaced(read_file(dir_.file("atc.ttl")), "ATL = bt40-standard.atl", "ATL = gone-header.atl"));
  start({"-C", "nothere.ctl", "-M", "nothere.mtl", "header-atl.ttl"});
  const std::string d = dir_.path() + "/";
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text,
            "The ATL-file is not found.\n" + d + "gone-header.atl\n"
            "The CTL-file is not found.\n" + d + "nothere.ctl\n"
            "The MTL-file is not found.\n" + d + "nothere.mtl");
  // Told once: the next activation shows nothing more.
  send_message({kWmActivate, kActivateActive, 0});
  EXPECT_EQ(headless_ui().shown.size(), 1u);
}

// A tool's own arbor file that is not there is named too, once per read.
TEST_F(WindowStartup, a_tool_s_missing_arbor_file_is_named_once) {
  dir_.write("tool-atl.ttl",
             replaced(read_file(dir_.file("atc.ttl")), "ATL = slim-holder.atl", "ATL = gone-tool.atl"));
  start({"tool-atl.ttl"});
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "The ATL-file is not found.\n" + dir_.path() + "/gone-tool.atl");
  send_message({kWmActivate, kActivateActive, 0});
  EXPECT_EQ(headless_ui().shown.size(), 1u);
}

// A tick of the start-up action that comes while the check's box is open
// (its loop still runs timers) waits: the action runs after the box.
TEST_F(WindowStartup, the_command_line_action_waits_for_the_table_box) {
  start({});
  static int sent;
  sent = 0;
  set_batch_sender_for_test([](const UiMessage&) { ++sent; });
  command_line_options.model_given = 1;
  command_line_options.model_path = "part.dmf";
  main_window.startup_timer = set_timer(kStartupTimerId, 10);
  main_window.ready = kWindowChecking;
  run_startup_action_once();
  EXPECT_EQ(sent, 0);
  EXPECT_NE(main_window.startup_timer, 0);
  main_window.ready = kWindowReady;
  run_startup_action_once();
  EXPECT_GT(sent, 0);
  EXPECT_EQ(main_window.startup_timer, 0);
}

// A program holds a block when the NC reader would hand on a line with a
// word: blanks, comments and the marks are none, and a line longer than
// the reader's limit goes on as a line of its own outside its comment.
TEST(nc_program_holds_blocks, only_lines_with_words_outside_comments_count) {
  struct Case {
    const char* what;
    std::string text;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"an empty file", "", false},
      {"blanks, tabs and line ends", " \t\r\n\n  \n", false},
      {"the marks", "%\n%\n", false},
      {"comments", "%\n(A)(B)\n  (C D)\n%\n", false},
      {"a comment left open", "(A M30\n", false},
      {"a block", "%\nM30\n%\n", true},
      {"a word after a comment", "(A)X1.\n", true},
      {"a skipped block", "/N10\n", true},
      {"a word past the reader's limit of a commented line", "(" + std::string(300, ' ') + "G01\n", true},
      {"blanks past the reader's limit of a commented line", "(" + std::string(300, ' ') + "\n", false},
  };
  TempDir dir;
  reset_controller_settings();
  controller_settings.eor = '%';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nc_program_holds_blocks(dir.write("p.nc", c.text)), c.holds);
  }
  // What does not open is said elsewhere.
  EXPECT_TRUE(nc_program_holds_blocks(dir.file("none.nc")));
  reset_controller_settings();
}

}  // namespace
