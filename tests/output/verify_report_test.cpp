// The verification report: the template's variables and line rules as a
// table of edge cases, byte-for-byte copies of text without variables,
// pieces of long lines, the report's names, the fixed report, values
// checked against what the test finds itself after a real check run, and a
// NEW report that keeps the old one when its write fails.
#include "output/verify_report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "nc/check_run.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/files.h"
#include "ui/run_fixture.h"
#include "work/state.h"
#include "work/work_undo.h"

namespace {

using namespace run_fixture;

CheckRunResults sample_results() {
  CheckRunResults r;
  r.sequence_count = 3;
  r.sequence_tool[0] = 1;
  r.sequence_tool[1] = 5;
  r.sequence_tool[2] = 12;
  r.extent_max[0] = Vec3{12.5, 30, 4};
  r.extent_max[1] = Vec3{20, 25, 2};
  r.extent_min[0] = Vec3{-1, -2, -3};
  r.extent_min[1] = Vec3{0.5, 1, -2.5};
  r.feed_time = 360000;  // 100 hours
  r.rapid_time = 0;
  r.g_used[0] = r.g_used[1] = r.g_used[54] = r.g_used[56] = 1;
  return r;
}

class VerifyTemplate : public testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
    offset_memory.work[0] = Vec3{1.5, 0, 0};
    offset_memory.work[1] = Vec3{1, 2, 3};
    offset_memory.work[12] = Vec3{-4, 5.25, 6};
  }
  void TearDown() override { reset_core_state(); }
};

TEST_F(VerifyTemplate, edge_cases_of_the_variables_and_the_line_rules) {
  const std::string wk1 = "(    1.000,    2.000,    3.000)";
  const std::string wk12 = "(   -4.000,    5.250,    6.000)";
  struct Case {
    const char* form;
    std::string want;
    bool no_tools = false;
    int dialect = kDialectGeneric;
  };
  const std::vector<Case> cases = {
      {"Tools: $TCODE\n", "Tools: 01,05,12\n"},
      {"Tools: $TCODE\n", "Tools: None\n", true},
      {"$maxx|\n", "   12.500|\n"},
      {"$MAXX2E|$MAXX2|$MAXXE|$MAXX|\n", "   18.500|   20.000|   11.000|   12.500|\n"},
      {"$minz2|$MINY|\n", "   -2.500|   -2.000|\n"},
      {"$G54|\n", wk1 + "|\n"},
      {"$G53|\n", "|\n"},
      {"$WK12|$WK1|\n", wk12 + "|" + wk1 + "|\n"},
      {"$WK201|$WK99999999999999999999999999|\n", "||\n"},
      {"$FOO\n", "OO\n"},
      {"$TIM|\n", " 100:00:00|\n"},
      {"$RAPIDFEEDRATE|\n", "NO|\n"},
      {"$GCODEW $GCODE\n", "54,56 00,01\n"},
      {"$GCODEW $GCODE\n", "00,01,54,56W 00,01,54,56\n", false, kDialectOsp},
      // A "$" at the end of the text, and variables that reach it.
      {"a$", "a\n"},
      {"a$\n", "a\n"},
      {"x$G5", "x\n"},
      {"y$WK", "y\n"},
      {"$maxx", "   12.500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    controller_settings.dialect.code = static_cast<DialectCode>(c.dialect);
    CheckRunResults r = sample_results();
    if (c.no_tools) {
      r.sequence_count = 1;
      r.sequence_tool[0] = 0;
    }
    EXPECT_EQ(expand_verify_template(c.form, r), c.want);
  }
}

// Text without "$" is copied as it stands, whatever its bytes and however
// long its lines.
TEST_F(VerifyTemplate, a_template_without_variables_is_copied_byte_for_byte) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string form(random() % 5000, '\0');
    for (char& ch : form) {
      ch = static_cast<char>(random() % 256);
      if (ch == '$') ch = '\n';
    }
    CheckRunResults r = sample_results();
    EXPECT_EQ(expand_verify_template(form, r), form);
  }
}

// A long line is read in pieces of 1023 bytes: a "$" as a piece's last
// byte is dropped with the piece's end and a "\n" takes its place; the
// next piece goes on as a line of its own.
TEST_F(VerifyTemplate, long_lines_arrive_in_pieces_of_1023_bytes) {
  const std::string head(1022, 'a');
  const std::string tail(500, 'b');
  CheckRunResults r = sample_results();
  EXPECT_EQ(expand_verify_template(head + "$" + tail + "\n", r), head + "\n" + tail + "\n");
  // A variable that ends a piece.
  const std::string before(1023 - 6, 'c');
  EXPECT_EQ(expand_verify_template(before + "$TCODE" + "d\n", r), before + "01,05,12\n" + "d\n");
}

TEST(write_hms, hours_minutes_seconds_and_wider_hours_from_100) {
  const struct {
    double s;
    const char* text;
  } cases[] = {{0, " 00:00:00"}, {59.6, " 00:01:00"}, {3725, " 01:02:05"}, {359999, " 99:59:59"},
               {360000, " 100:00:00"}, {1e300, " 2562047788015215:30:07"}, {std::nan(""), " 00:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(write_hms(c.s), c.text) << c.s;
}

TEST(make_verify_report_name, fixed_in_its_folder_or_from_the_nc_path) {
  reset_ini_settings();
  const struct {
    int mode;
    const char* folder;
    const char* nc;
    const char* want;
  } cases[] = {
      {2, "", "/nc/part.nc", "/nc/part_verify.txt"},
      {2, "", "/nc/part", "/nc/part_verify.txt"},
      {2, "", "/nc.d/part", "/nc.d/part_verify.txt"},
      {1, "/reports", "/nc/part.nc", "/reports/verify.txt"},
      {1, "", "/nc/part.nc", "verify.txt"},
  };
  for (const auto& c : cases) {
    ini_settings.naming_mode_verify = c.mode;
    ini_settings.target_verify_dir = c.folder;
    EXPECT_EQ(make_verify_report_name(c.nc), c.want) << c.nc;
  }
  reset_ini_settings();
}

class VerifyReport : public RunLoop {
 protected:
  // The check run of the report command, then the report.
  int check_and_write(const std::string& program) {
    set_nc_file_path(dir_.write("part.nc", program));
    check_run_results = CheckRunResults{};
    check_run_results.mode = kCheckData;
    EXPECT_EQ(run_nc_check(0), kNcNoError);
    return write_verification_report(0, 1);
  }
};

// The values a report prints against what the test finds itself: the
// program file's line count and size, its T words, the removal volume.
TEST_F(VerifyReport, lines_size_tools_and_volume_equal_what_the_test_finds) {
  TempDir here(true);
  define_work(Work{0, 0, 60, 70, 1.0});
  here.write("verify_form.def", "L=$LINES S=$SIZE T=$TCODE V=$VOLUME\n$GCODEW\n");
  const std::string program = "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-2. F100\nX25.\nG00 Z5.\nT3 M06\n"
                              "G00 X5. Y30.\nG01 Z-1. F100\nX25.\nG00 Z5.\nM30\n%\n";
  const CheckRunResults* shared = &check_run_results;
  ASSERT_EQ(check_and_write(program), 1);
  std::string report;
  ASSERT_TRUE(read_whole_file("verify.txt", report));
  // The run reads through M30; the closing "%" after it is not read.
  const std::string through_m30 = program.substr(0, program.find("M30\n") + 4);
  const long lines = std::count(through_m30.begin(), through_m30.end(), '\n');
  std::string form_size = std::to_string(program.size());
  const std::string want = "L=" + std::string(8 - std::to_string(lines).size(), ' ') + std::to_string(lines) +
                           " S=" + std::string(9 - form_size.size(), ' ') + form_size + " T=01,03 V=" +
                           format_c("%.3f", compute_removal_volume()) + "\n54\n";
  EXPECT_EQ(report, want);
  // The report's $GCODEW cleared only its own copy.
  EXPECT_EQ(shared->g_used[54], 1);
  EXPECT_TRUE(headless_ui().opened.empty());
}

// The sample template names only variables: none of its "$" is dropped,
// so the report holds every other character of it.
TEST_F(VerifyReport, the_sample_template_uses_only_known_variables) {
  TempDir here(true);
  const std::string form = read_file(std::string(KORVAN_SAMPLES_DIR) + "/verify_form.def");
  ASSERT_NE(form.find("$VOLUME"), std::string::npos);
  here.write("verify_form.def", form);
  define_work(Work{0, 0, 60, 70, 1.0});
  ASSERT_EQ(check_and_write("%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-2. F100\nX25.\nT3 M06\nM30\n%\n"), 1);
  const std::string report = read_file("verify.txt");
  EXPECT_EQ(report.find('$'), std::string::npos);
  // Each line's text around its variables survives whole.
  EXPECT_NE(report.find("Removal volume   : "), std::string::npos) << report;
  EXPECT_NE(report.find("  T              : 01,03\n"), std::string::npos) << report;
}

TEST_F(VerifyReport, without_a_template_the_fixed_report) {
  TempDir here(true);
  ASSERT_EQ(check_and_write("%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-2. F100\nX25.\nM30\n%\n"), 1);
  std::string report;
  ASSERT_TRUE(read_whole_file("verify.txt", report));
  const std::string nc = nc_reader.path;
  const bool english = english_messages != 0;
  EXPECT_EQ(report.rfind("<<< \"" + nc + "\"" + (english ? " Cutting Information >>>\n" : " の加工情報出力 >>>\n"), 0),
            0u)
      << report;
  EXPECT_NE(report.find("verify_form.def"), std::string::npos);
  const CheckRunResults& r = check_run_results;
  EXPECT_NE(report.find(format_c(english ? "Maximum X:%9.3f ,Y:%9.3f ,Z:%9.3f\n" : "最大 X:%9.3f ,Y:%9.3f ,Z:%9.3f\n",
                                 r.extent_max[0].x, r.extent_max[0].y, r.extent_max[0].z)),
            std::string::npos)
      << report;
}

// A NEW report over an existing one keeps it when the write fails; a
// report named like the program or the template is refused.
TEST_F(VerifyReport, a_failed_or_refused_report_keeps_what_was_there) {
  TempDir here(true);
  const std::string program = "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nM30\n%\n";
  // Enough of a template to pass the file size limit.
  here.write("verify_form.def", std::string(6000, 'x') + "$NC\n");
  here.write("verify.txt", "the old report");
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const int written = check_and_write(program);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(read_file(here.file("verify.txt")), "the old report");
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  // Refused: the report would be the program.
  ini_settings.naming_mode_verify = 1;
  ini_settings.verify_suffix = "nc";
  here.write("verify.nc", program);
  set_nc_file_path(here.file("verify.nc"));
  EXPECT_EQ(write_verification_report(0, 1), 0);
  EXPECT_EQ(read_file(here.file("verify.nc")), program);
  // Refused: the report would be the template.
  ini_settings.verify_suffix = "def";
  ini_settings.target_verify_dir = "";
  std::filesystem::rename(here.file("verify_form.def"), here.file("verify.def"));
  here.write("verify_form.def", "$NC\n");
  ini_settings.verify_suffix = "def";
  EXPECT_EQ(write_verification_report(0, 1), 1);  // verify.def is not the template
  std::filesystem::remove(here.file("verify_form.def"));
  std::filesystem::create_symlink(here.file("verify.def"), here.file("verify_form.def"));
  const std::string form = read_file(here.file("verify.def"));
  EXPECT_EQ(write_verification_report(0, 1), 0);
  EXPECT_EQ(read_file(here.file("verify.def")), form);
  reset_ini_settings();
}

}  // namespace
