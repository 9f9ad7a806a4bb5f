// The end of a batch run told end to end: the korvan program as a child
// process in a temporary copy of the samples. Every end code a run can
// end with says its reason on the one failure line and in korvan.log, in
// the language of the window (English with korvan.mes beside the job,
// Japanese without); a program without a block is nothing to do.
#ifdef KORVAN_PROGRAM
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The sample work box: program X 0..120, Y 0..80, the top at Z `top`.
std::string box_with_top(int top) { return "-D(-130,-70," + std::to_string(top - 300) + ",-250,-150,-330)"; }

// A program that changes to tool `t` (turning the spindle at `s`, none
// for 0), comes down over X-15 Y5 to Z101 with length compensation and
// then runs `body`.
std::string program_with(int t, int s, const std::string& body) {
  const std::string tool = (t < 10 ? "0" : "") + std::to_string(t);
  std::string p = "%\nO0001\nG90 G17 G40 G49 G80 G54\nT" + tool + " M06\n";
  if (s > 0) p += "S" + std::to_string(s) + " M03\n";
  return p + "G00 X-15. Y5. G43 H" + tool + " Z150.\nZ101.\n" + body + "\nG00 Z150.\nM30\n%\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

bool has_non_ascii(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

struct EndCase {
  int code;
  std::string table;    // a table item of the job, or empty
  std::string program;  // the program's text
  int top = 100;        // the work's top
  const char* english;  // a part of the English reason
};

class EndCodeJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORVAN_SAMPLES_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Every check that can end a run ends it; a feed of 5000 or more counts
    // as a rapid.
    std::string ini = read_file(dir_.file("korvan.ini"));
    ini = replaced(ini, "HEIGHT CHECK=OUTPUT", "HEIGHT CHECK=YES");
    ini = replaced(ini, "CHIP-W CHECK=NO", "CHIP-W CHECK=YES");
    ini = replaced(ini, "RAPID FEEDRATE=NO", "RAPID FEEDRATE=5000");
    dir_.write("strict.ini", ini);
    const std::string ctl = read_file(dir_.file("hanuc.ctl"));
    dir_.write("codes.ctl",
               replaced(ctl, "CODE CHECK= NO", "CODE CHECK= YES\nCHECK CHAR= \"ABCDEFGHIJKLMNOPQRSTUVWXYZ.-+ ()%\""));
    dir_.write("preread.ctl", replaced(ctl, "CODE CHECK= NO", "CODE CHECK= NO\nPRE READ= 3"));
  }

  ProgramEnd run_case(const EndCase& c) {
    dir_.write("case.nc", c.program);
    fs::remove(dir_.file("korvan.log"));
    std::vector<std::string> args = {"strict.ini"};
    if (!c.table.empty()) args.push_back(c.table);
    args.insert(args.end(), {"case.nc", "-X6", box_with_top(c.top)});
    return run_job(args);
  }

  ProgramEnd run_job(const std::vector<std::string>& args) const {
    ProgramJob job;
    job.program = KORVAN_PROGRAM;
    job.folder = dir_.path();
    job.args = args;
    return run_program_job(job);
  }

  TempDir dir_;
};

std::vector<EndCase> every_end_code() {
  std::string big_curve = "G06.2 P2 K0. X0. F100\n";
  for (int i = 1; i <= 1000; ++i) big_curve += "K" + std::to_string(i) + ". X" + std::to_string(i % 50) + ".\n";
  big_curve += "K1001.\nK1001.";
  std::string long_line = "(";
  for (int i = 0; i < 80; ++i) long_line += "M6 ";  // 241 bytes, each M6 grows by one
  long_line += ")";
  return {
      {1, "", program_with(1, 2500, "Z98.\nX20."), 100, "G00 interference"},
      {2, "", program_with(1, 2500, "G01 Z20. F100\nX20."), 100, "Arbor interfered"},
      {3, "", program_with(1, 2500, "G01 Z60. F100\nX20."), 100, "tool length"},
      {4, "", program_with(7, 2500, "G00 X20. Y20.\nG01 Z95. F100"), 100, "bottom"},
      {5, "", program_with(2, 2500, "G01 Z77. F100\nX20."), 100, "*tapa*"},
      {6, "", program_with(1, 2500, "G01 Z98. F6000\nX20."), 100, "Too fast Feedrate"},
      {7, "", program_with(1, 2500, "G00 Y20.\nG01 Z90. F100\nX60."), 100, "Too heavy Cutting"},
      // Beside the work, the machine's attachment comes down onto its top.
      {8, "",
       "%\nO0001\nG90 G17 G40 G49 G80 G54\nT01 M06\nS2500 M03\nG00 X-60. Y40. G43 H01 Z350.\nG01 Z100. F1000\n"
       "G00 Z350.\nM30\n%\n",
       300, "Attachment"},
      {9, "", program_with(1, 0, "G01 Z98. F100\nX20."), 100, "Spindle Stop"},
      {10, "", program_with(1, 50, "G01 Z98. F100\nX20."), 100, "Low Spindle Speed"},
      {101, "", program_with(1, 2500, "G01 X0. Y5. F100\nG02 X10. Y5. I3."), 100, "Invalid IJK Value"},
      {102, "", program_with(1, 2500, "G01 X0. Y5."), 100, "Zero Feedrate"},
      {103, "", "O0001\nG90 G54 G00 X0 Y0 Z150.\nM30\n", 100, "Start Code(%)"},
      {104, "codes.ctl", program_with(1, 2500, "G01 X0. Y5. F100 &"), 100, "Invalid Character"},
      {105, "codes.ctl", program_with(1, 2500, "G01 X1..5 Y5. F100"), 100, "Double decimal points"},
      {106, "", program_with(1, 2500, "G01 G41 D01 X10. Y20. F100\nG03 X16. Y20. I3. J0\nG01 X30.\nG40 X40."), 100,
       "Reverse Arc"},
      {108, "", program_with(1, 2500, "G83 X20. Y20. Z95. R102. Q0 F100"), 100, "Peck Depth"},
      {109, "", program_with(1, 2500, long_line), 100, "Line Too Long"},
      {110, "preread.ctl",
       program_with(1, 2500, "G01 X0. Y20. F100\nG41 D01 X10. Y20.\nM08\nM09\nM08\nM09\nX30.\nG40 X40."), 100,
       "Look-Ahead Full"},
      {111, "", program_with(1, 2500, big_curve), 100, "NURBS Curve Too Large"},
      {112, "", program_with(1, 2500, "G06.2 P0 K0. X0. F100\nK0. X10.\nK1."), 100, "NURBS Order"},
      {113, "", program_with(1, 2500, "G06.2 P2 K1. X0. F100\nK0. X10.\nK1.\nK1."), 100, "NURBS Knots"},
      {114, "", program_with(1, 2500, "G06.2 P2 K0. X0. R0. F100\nK0. X10.\nK1.\nK1."), 100, "NURBS Weight"},
      {115, "", program_with(1, 2500, "G01 X1e999 F100."), 100, "Invalid Number"},
      {116, "", program_with(1, 2500, "T50 M06"), 100, "T50 - Tool Not Defined"},
  };
}

// The reason on the failure line and the log's entry of the run's end,
// with the line both name. Empty when a part is missing.
struct ToldEnd {
  std::string line;    // the NC line of the failure line
  std::string reason;  // the failure line's reason
  std::string logged;  // the log's "(line) - " entry of that line
};

ToldEnd told_end(const ProgramEnd& job, int code, const std::string& log) {
  ToldEnd t;
  const std::string err = job.err;
  const std::string at = "failed at line ";
  const std::size_t a = err.find(at);
  const std::string tag = " (end code " + std::to_string(code) + "): ";
  const std::size_t b = err.find(tag);
  const std::size_t c = err.find("; the program log is ");
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos || b < a || c < b) return t;
  t.line = err.substr(a + at.size(), b - a - at.size());
  t.reason = err.substr(b + tag.size(), c - b - tag.size());
  // Each log entry begins with its time stamp and a full-width colon.
  const std::string colon = "\xEF\xBC\x9A";
  for (const std::string& entry : lines_of(log)) {
    const std::size_t stamp = entry.find(colon);
    if (stamp == std::string::npos) continue;
    const std::string text = entry.substr(stamp + colon.size());
    if (text.starts_with("(" + t.line + ") - ")) t.logged = text.substr(t.line.size() + 5);
  }
  return t;
}

TEST_F(EndCodeJobs, every_end_code_tells_its_reason_on_standard_error_and_in_the_log) {
  for (const EndCase& c : every_end_code()) {
    SCOPED_TRACE("end code " + std::to_string(c.code));
    const ProgramEnd job = run_case(c);
    EXPECT_EQ(job.code, 255) << job.err;
    EXPECT_EQ(lines_of(job.err).size(), 1u) << job.err;
    const ToldEnd t = told_end(job, c.code, read_file(dir_.file("korvan.log")));
    EXPECT_FALSE(t.reason.empty()) << job.err;
    EXPECT_NE(t.reason.find(c.english), std::string::npos) << job.err;
    EXPECT_FALSE(has_non_ascii(t.reason)) << job.err;
    // The log tells the same reason at the same line.
    EXPECT_EQ(t.logged, t.reason) << read_file(dir_.file("korvan.log"));
  }
}

// Without the message file the window is Japanese, and so are the log and
// the failure line: the same reason in both, not the English one.
TEST_F(EndCodeJobs, without_the_message_file_the_reasons_are_japanese) {
  ASSERT_TRUE(fs::remove(dir_.file("korvan.mes")));
  for (const EndCase& c : every_end_code()) {
    SCOPED_TRACE("end code " + std::to_string(c.code));
    const ProgramEnd job = run_case(c);
    EXPECT_EQ(job.code, 255) << job.err;
    const ToldEnd t = told_end(job, c.code, read_file(dir_.file("korvan.log")));
    EXPECT_TRUE(has_non_ascii(t.reason)) << job.err;
    EXPECT_EQ(t.reason.find(c.english), std::string::npos) << job.err;
    EXPECT_EQ(t.logged, t.reason) << read_file(dir_.file("korvan.log"));
  }
}

// A program without a block does nothing: the job fails with nothing to
// do, cuts nothing and keeps the old output model. A program whose only
// block is its end runs as written.
TEST_F(EndCodeJobs, a_program_without_a_block_is_nothing_to_do) {
  struct Case {
    const char* what;
    const char* program;
    std::string table;
    int code;
  };
  const std::vector<Case> cases = {
      {"an empty file", "", "", 255},
      {"an empty file without a start code", "", "noeor.ctl", 255},
      {"blank lines", "\n  \n\t\r\n", "", 255},
      {"start and end marks", "%\n%\n", "", 255},
      {"comments between the marks", "%\n(NOTHING HERE)\n  (NOR HERE)\n%\n", "", 255},
      {"a comment left open", "%\n(NOTHING M30\n%\n", "", 255},
      {"only the end", "%\nM30\n%\n", "", 0},
  };
  dir_.write("noeor.ctl", replaced(read_file(dir_.file("hanuc.ctl")), "EOR= %", "EOR="));
  const std::string old_model = "an older output model\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("out.dmf", old_model);
    fs::remove(dir_.file("height.txt"));
    dir_.write("case.nc", c.program);
    std::vector<std::string> args;
    if (!c.table.empty()) args.push_back(c.table);
    args.insert(args.end(), {"case.nc", "-X6", box_with_top(0), "-O", "out.dmf"});
    const ProgramEnd job = run_job(args);
    EXPECT_EQ(job.code, c.code) << job.err;
    if (c.code == 0) {
      EXPECT_NE(read_file(dir_.file("out.dmf")), old_model);
      continue;
    }
    ASSERT_EQ(lines_of(job.err).size(), 1u) << job.err;
    EXPECT_NE(job.err.find("nothing to do"), std::string::npos) << job.err;
    EXPECT_NE(job.err.find(dir_.file("case.nc")), std::string::npos) << job.err;
    EXPECT_EQ(read_file(dir_.file("out.dmf")), old_model);
    EXPECT_FALSE(fs::exists(dir_.file("height.txt")));
  }
}

}  // namespace
#endif
