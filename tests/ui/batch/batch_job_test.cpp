// Batch jobs end to end: the korvan program started as a child process
// with an argument vector in a temporary copy of the samples and no
// display, its exit code, its "wrote" lines and what it leaves, against
// the same work done in the test process.
#ifdef KORVAN_PROGRAM
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "platform/files.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/program_process.h"
#include "support/test_support.h"
#include "ui/batch/command_line.h"
#include "ui/window/main_window.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "work/state.h"


namespace {

namespace fs = std::filesystem;

using Ended = ProgramEnd;

// Runs the program in `folder` with `args` (see run_program_job): with
// `terminate_when` set, SIGTERM goes to it as soon as its program log holds
// that text. With `file_blocks` >= 0 every file it writes is limited to that
// many 512-byte blocks (a full disk: a write past it fails, "File too large").
Ended run_korvan(const std::string& folder, const std::vector<std::string>& args, int timeout_s = 240,
                 const std::string& terminate_when = "", const std::vector<std::string>& extra_env = {},
                 int file_blocks = -1) {
  ProgramJob job{KORVAN_PROGRAM, folder, args, extra_env, timeout_s};
  job.terminate_when = terminate_when;
  if (file_blocks >= 0) {
    job.program = "/bin/sh";
    job.args = {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(file_blocks) + "; exec \"$0\" \"$@\"", KORVAN_PROGRAM};
    job.args.insert(job.args.end(), args.begin(), args.end());
  }
  return run_program_job(job);
}

std::vector<std::string> wrote_lines(const std::string& out) {
  std::vector<std::string> paths;
  std::size_t at = 0;
  while ((at = out.find("korvan: wrote ", at)) != std::string::npos) {
    const std::size_t end = out.find('\n', at);
    paths.push_back(out.substr(at + 14, end - at - 14));
    at = end;
  }
  return paths;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class BatchJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORVAN_SAMPLES_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // An NC error: a cutting move without a feed.
    dir_.write("nc_error.nc", "%\nO0001\nG90 G54 G00 X0 Y0 Z100.\nG01 X10.\nM30\n%\n");
    // An alarm: the holder meets the work below a rapid.
    dir_.write("alarm.nc", "%\nO0003\nG90 G54 G00 X0 Y0\nT01 M06\nG43 H01 Z50.\nG00 Z-5.\nG01 X20. F100\n"
                           "G00 Z50.\nM30\n%\n");
    // The settings with a report folder that cannot be written.
    std::string ini = read_file(dir_.file("korvan.ini"));
    const std::size_t at = ini.find("Target_VERIFYdir=");
    ini.insert(at + 17, "/nonexistent/reports");
    dir_.write("unwritable.ini", ini);
    dir_.write("stopping.nc", "%\nO0002\nG90 G54 G00 X0 Y0\nM00\nM30\n%\n");
  }
  TempDir dir_;
};

TEST_F(BatchJob, a_clean_run_ends_0_says_what_it_wrote_and_its_report_is_the_one_the_window_writes) {
  const Ended job = run_korvan(dir_.path(), {"bracket.nc", "-X6", "-Va"});
  EXPECT_EQ(job.code, 0) << job.err;
  const std::vector<std::string> wrote = wrote_lines(job.out);
  EXPECT_GE(wrote.size(), 3u) << job.out;
  for (const std::string& path : wrote) {
    EXPECT_TRUE(path.starts_with("/")) << path;
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  const std::string report = read_file(dir_.file("verify.txt"));
  ASSERT_FALSE(report.empty());
  EXPECT_NE(std::find(wrote.begin(), wrote.end(), dir_.file("verify.txt")), wrote.end()) << job.out;
  fs::remove(dir_.file("verify.txt"));

  // The same run and report through the window's commands, in this
  // process: the program chosen (its work from its extents, as asked), cut
  // and shown, then the report.
  const std::string here = current_directory();
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  run_fixture::reset_run_subsystems();
  reset_work_state();
  reset_platform_state();
  parse_command_line({});
  start_up_program();
  create_main_window_state();
  menu_command_state.given_path = dir_.file("bracket.nc");
  menu_command_state.path_from_command_line = 1;
  headless_ui().scripted_answers.push_back(kIdYes);
  send_message({kWmCommand, 32771, 0});
  send_message({kWmCommand, 32776, 0});
  send_message({kWmCommand, 32773, 1});
  shut_down_program();
  run_fixture::reset_run_subsystems();
  reset_work_state();
  reset_platform_state();
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_EQ(read_file(dir_.file("verify.txt")), report);
}

// Each failure ends with 255, says why on standard error and leaves no
// output of its own behind; the clean run ends 0.
TEST_F(BatchJob, exit_codes_by_the_way_a_job_ends) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* said;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {"a missing NC program", {"missing.nc", "-X6"}, 255, "NC program"},
      {"a missing model", {"missing.dmf", "-X6"}, 255, "korvan: "},
      {"an NC error", {"nc_error.nc", "-X6"}, 255, "korvan: "},
      {"a program that alarms", {"alarm.nc", "-X6", "-D(100,100,0,-300,-200,-330)"}, 255, "end code"},
      {"a batch operation without an output model", {"part.dmf", "-XPP"}, 255, "output model"},
      {"an output folder that cannot be written", {"bracket.nc", "-X6", "-O", "/nonexistent/folder/out.stl"}, 255,
       "korvan: "},
      {"a report folder that cannot be written", {"unwritable.ini", "bracket.nc", "-V6"}, 255, "not written"},
      {"a malformed work box", {"bracket.nc", "-X6", "-D(100,100"}, 255, "closing parenthesis"},
      {"-X6 with nothing to do", {"-X6"}, 255, "nothing to do"},
      {"the cut part as the output model", {"bracket.nc", "-X6", "-O", "out.dmf"}, 0, ""},
      {"a program that stops with M00", {"stopping.nc", "-X6"}, 0, ""},
      {"the report alone", {"bracket.nc", "-V6"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::set<std::string> before = names_in(dir_.path());
    const Ended job = run_korvan(dir_.path(), c.args);
    EXPECT_EQ(job.code, c.code) << job.err;
    EXPECT_NE(job.err.find(c.said), std::string::npos) << job.err;
    // Nothing written but the files it names (none half written in place).
    for (const std::string& name : names_in(dir_.path())) {
      if (before.count(name)) continue;
      EXPECT_NE(job.out.find("korvan: wrote " + dir_.file(name)), std::string::npos) << name << "\n" << job.out;
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    // Only the job that asks for it writes the output model.
    EXPECT_EQ(fs::exists(dir_.file("out.dmf")), c.args.back() == "out.dmf");
    fs::remove(dir_.file("out.dmf"));
  }
}

// A job that did less than asked ends 255 with exactly one line on standard
// error holding its cause, and leaves the outputs it did not finish as they
// were, byte for byte.
TEST_F(BatchJob, a_failure_says_its_cause_on_one_line_and_keeps_the_old_outputs) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> said;  // each a part of the one line on standard error
    std::string kept;               // a file whose old content must stay, or empty
    int file_blocks = -1;           // the size every written file is limited to
    bool nothing_cut = false;       // no run: no tool-length file written
    std::string folder;             // a folder in the place of an output, or empty
  };
  const std::vector<std::string> box = {"-D(-130,-70,-300,-250,-150,-330)"};
  auto with_box = [&](std::vector<std::string> args) {
    args.insert(args.end(), box.begin(), box.end());
    return args;
  };
  const std::string old_model = "an older output model\n";
  const std::vector<Case> cases = {
      {"an alarm with an output model",
       {"alarm.nc", "-X6", "-D(100,100,0,-300,-200,-330)", "-O", "out.dmf"},
       255,
       {"alarm.nc", "end code 8", "Attachment interfered", "line ", dir_.file("korvan.log")},
       "out.dmf"},
      {"an NC error with an output model",
       {"nc_error.nc", "-X6", "-D(-130,-70,-300,-250,-150,-330)", "-O", "out.dmf"},
       255,
       {"nc_error.nc"},
       "out.dmf"},
      // The optimised program of bracket.nc is longer than one block.
      {"the optimised program on a full disk", with_box({"bracket.nc", "-X7"}), 255,
       {dir_.file("OPTNC.NC"), "File too large"}, "OPTNC.NC", 1},
      {"a folder in the optimised program's place", with_box({"bracket.nc", "-X7"}), 255,
       {dir_.file("OPTNC.NC"), "Is a directory"}, "", -1, false, "OPTNC.NC"},
      {"a folder in the output model's place", with_box({"bracket.nc", "-X6", "-O", "d.dmf"}), 255,
       {"output model", "d.dmf", "Is a directory"}, "", -1, false, "d.dmf"},
      {"the output model on a full disk", with_box({"bracket.nc", "-X6", "-O", "out.stl"}), 255,
       {"output model", "out.stl", "File too large"}, "out.stl", 20},
      // Nothing is cut on another work: no tool-length file either.
      {"a work box too large for memory", {"bracket.nc", "-X6", "-D(1e9,1e9,0,-1e9,-1e9,-30)", "-O", "out.dmf"},
       255, {"work box", "Memory over!"}, "out.dmf", -1, true},
      {"a merge model that is not there", {"part.dmf", "-XAH", "nothere.dmf", "-O", "out.dmf"}, 255,
       {"merge model", "nothere.dmf", "cannot be opened"}, "out.dmf"},
      {"a model that is not a DMF", {"junk.dmf", "-O", "out.stl"}, 255, {"junk.dmf", "cannot be opened", "shorter than a header"},
       "out.stl"},
      {"an STL with a coordinate that is not a number", {"nan.stl", "-O", "out.dmf"}, 255,
       {"nan.stl", "cannot be opened"}, "out.dmf"},
      {"an offset of nothing", {"part.dmf", "-XON", "0", "-O", "out.dmf"}, 255, {"offset", "failed"}, "out.dmf"},
  };
  dir_.write("junk.dmf", "junk junk\n");
  // A binary STL of one facet whose first vertex has a NaN X.
  std::string stl(80, '\0');
  const uint32_t facets = 1;
  stl.append(reinterpret_cast<const char*>(&facets), 4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float facet[12] = {0, 0, 1, nan, 0, 0, 1, 0, 0, 0, 1, 0};
  stl.append(reinterpret_cast<const char*>(facet), sizeof facet);
  stl.append(2, '\0');
  dir_.write("nan.stl", stl);
  // The model the edits start from: the cut bracket.
  ASSERT_EQ(run_korvan(dir_.path(), with_box({"bracket.nc", "-X6", "-O", "part.dmf"})).code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.kept.empty()) dir_.write(c.kept, old_model);
    if (!c.folder.empty()) fs::create_directory(dir_.file(c.folder));
    const Ended job = run_korvan(dir_.path(), c.args, 240, "", {}, c.file_blocks);
    EXPECT_EQ(job.code, c.code) << job.err;
    EXPECT_EQ(std::count(job.err.begin(), job.err.end(), '\n'), 1) << job.err;
    EXPECT_TRUE(job.err.starts_with("korvan: ")) << job.err;
    if (c.nothing_cut) {
      EXPECT_EQ(job.out.find("height.txt"), std::string::npos) << job.out;
    }
    for (const std::string& part : c.said) EXPECT_NE(job.err.find(part), std::string::npos) << part << "\n" << job.err;
    if (!c.kept.empty()) {
      EXPECT_EQ(read_file(dir_.file(c.kept)), old_model);
    }
    for (const std::string& name : names_in(dir_.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    if (!c.kept.empty()) fs::remove(dir_.file(c.kept));
    if (!c.folder.empty()) {
      EXPECT_TRUE(fs::is_directory(dir_.file(c.folder)));
      fs::remove(dir_.file(c.folder));
    }
  }
}

// SIGTERM during a long job closes the window as the user's close does: the
// job ends soon with 255, says so, and leaves no file half written.
TEST_F(BatchJob, a_terminating_signal_ends_the_job_as_a_failure) {
  std::string program = "%\nO0009\nG90 G54 G00 X0 Y0\nT01 M06\nG43 H01 Z50.\nG00 Z2.\nG01 Z-1. F500\n";
  for (int i = 0; i < 100000; ++i)
    program += "G01 X" + std::to_string((i % 2) * 100) + ". Y" + std::to_string(i % 80) + ".\n";
  program += "G00 Z50.\nM30\n%\n";
  dir_.write("long.nc", program);
  // The signal comes once the run has started: its log names the program.
  const Ended job = run_korvan(dir_.path(), {"long.nc", "-X6"}, 240, dir_.file("long.nc"));
  EXPECT_EQ(job.code, 255) << job.err;
  EXPECT_NE(job.err.find("terminating signal"), std::string::npos) << job.err;
  for (const std::string& name : names_in(dir_.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Without a display, a job that ends by itself runs as a batch (saying so);
// one that needs the window ends with 1 and names the batch form.
TEST_F(BatchJob, without_a_display) {
  const Ended unattended = run_korvan(dir_.path(), {"bracket.nc", "-X5"});
  EXPECT_EQ(unattended.code, 0) << unattended.err;
  EXPECT_NE(unattended.err.find("batch mode"), std::string::npos) << unattended.err;
  const Ended window = run_korvan(dir_.path(), {"bracket.nc"});
  EXPECT_EQ(window.code, 1);
  EXPECT_NE(window.err.find("korvan -X6 program.nc"), std::string::npos) << window.err;
  EXPECT_EQ(window.out, "");
}

// With a display (Qt's offscreen one) level 5 runs in the window and ends
// by itself, saying what it wrote; the report after the run is among them.
TEST_F(BatchJob, level_5_in_the_window_ends_by_itself) {
  const Ended job = run_korvan(dir_.path(), {"bracket.nc", "-X5", "-Va", "-D(-130,-70,-300,-250,-150,-330)"}, 240,
                               "",
                               {"QT_QPA_PLATFORM=offscreen",
                                // Qt keeps some allocations for the process's life.
                                std::string("LSAN_OPTIONS=suppressions=") + KORVAN_TEST_DATA_DIR + "/../lsan_qt.supp"});
  EXPECT_EQ(job.code, 0) << job.err;
  const std::vector<std::string> wrote = wrote_lines(job.out);
  EXPECT_NE(std::find(wrote.begin(), wrote.end(), dir_.file("verify.txt")), wrote.end()) << job.out;
}

// The optimised NC program of level 7 is said among the files written.
TEST_F(BatchJob, level_7_writes_the_optimised_program) {
  const Ended job = run_korvan(dir_.path(), {"bracket.nc", "-X7"});
  EXPECT_EQ(job.code, 0) << job.err;
  bool optimised = false;
  for (const std::string& path : wrote_lines(job.out)) optimised = optimised || path.ends_with("OPTNC.NC");
  EXPECT_TRUE(optimised) << job.out;
}

// Level 7 on CAM-style tables under CHECK F0, where the run starts at the
// work's top: the optimised program of a first rapid along the top, before
// any feed, runs again in korvan to the same model, bit for bit, as the
// original cuts. The folder has no INI: the settings are the defaults.
TEST_F(BatchJob, the_optimised_program_of_a_rapid_along_the_top_cuts_the_same_model) {
  const std::string folder = dir_.file("top");
  fs::create_directory(folder);
  auto put = [&](const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  put("cam.ctl", "NAME(MAX20)= CAM MC\nUNIT= 1/1000\nDECIMAL POINT= YES\nRUN TYPE= TAPE\nSTOP OPTION= NONE\n"
                 "CHECK F0= YES\nMEMORY G54= (0.000000,0.000000,0.000000)\nMEMORY H01= 0.000000,0.000000\n");
  put("cam.ttl", "MAGAZINE 1\nBALL 2, 40 \"Ball D2\"\nLENGTH 60\n");
  put("cam.mtl", "NAME= CAM MC\nATC TYPE= DIRECT\n");
  put("top.nc", "T1 M6\nG00 X10. Y10.\nG01 Z-1. F300\nX50.\nG00 Z10.\nM30\n");
  const std::vector<std::string> tables = {"-T", "cam.ttl", "-C", "cam.ctl", "-M", "cam.mtl"};
  auto job = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tables.begin(), tables.end());
    args.push_back("-D(60,20,0,0,0,-10)");
    return run_korvan(folder, args);
  };
  const Ended optimised = job({"top.nc", "-X7"});
  ASSERT_EQ(optimised.code, 0) << optimised.err;
  const std::string text = read_file(folder + "/OPTNC.NC");
  ASSERT_FALSE(text.empty());
  fs::copy_file(folder + "/OPTNC.NC", folder + "/again.nc");
  const Ended again = job({"again.nc", "-X6", "-O", "again.dmf"});
  EXPECT_EQ(again.code, 0) << again.err << text;
  const Ended original = job({"top.nc", "-X6", "-O", "original.dmf"});
  ASSERT_EQ(original.code, 0) << original.err;
  const std::string cut = read_file(folder + "/original.dmf");
  EXPECT_FALSE(cut.empty());
  EXPECT_TRUE(read_file(folder + "/again.dmf") == cut) << text;
}

// A symbolic link planted at an output's name is never written through: a
// whole-file output (height.txt) takes the link's place as a file of its
// own; an appended one (the report in APPEND mode, the program log) is
// refused, said on one line naming it.
TEST_F(BatchJob, no_output_writes_through_a_link_at_its_name) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    bool replaced;  // the output is a regular file in the link's place
    std::vector<std::string> said;
  };
  std::string ini = read_file(dir_.file("korvan.ini"));
  const std::size_t at = ini.find("CREATE MODE(VERIFY)=NEW");
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 23, "CREATE MODE(VERIFY)=APPEND");
  dir_.write("append.ini", ini);
  const std::vector<Case> cases = {
      {"height.txt", {"bracket.nc", "-X6", "-Va"}, 0, true, {}},
      {"verify.txt", {"append.ini", "bracket.nc", "-X6", "-Va"}, 255, false, {"verify.txt"}},
      {"korvan.log", {"bracket.nc", "-X6", "-Va"}, 0, false, {"korvan.log", "symbolic link"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim = dir_.write("victim", "mine\n");
    const std::string link = dir_.file(c.name);
    fs::remove(link);
    fs::create_symlink("victim", link);
    const Ended job = run_korvan(dir_.path(), c.args);
    EXPECT_EQ(job.code, c.code) << job.err;
    EXPECT_EQ(read_file(victim), "mine\n");
    EXPECT_EQ(fs::is_symlink(link), !c.replaced);
    if (c.replaced) {
      EXPECT_NE(read_file(link).find("bracket.nc"), std::string::npos) << read_file(link);
    }
    if (!c.said.empty()) {
      // One line names the file (the job may warn of other things).
      int naming = 0;
      for (std::size_t from = 0, end; from < job.err.size(); from = end + 1) {
        end = job.err.find('\n', from);
        if (end == std::string::npos) end = job.err.size();
        naming += job.err.substr(from, end - from).find(c.name) != std::string::npos;
      }
      EXPECT_EQ(naming, 1) << job.err;
      for (const std::string& part : c.said) EXPECT_NE(job.err.find(part), std::string::npos) << job.err;
    }
    for (const std::string& name : names_in(dir_.path()))
      EXPECT_EQ(name.find(".korvan-save."), std::string::npos) << name;
    fs::remove(link);
  }
}

}  // namespace
#endif
