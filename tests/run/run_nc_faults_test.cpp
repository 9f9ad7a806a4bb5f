// Whole runs of NC programs that ask for something the simulator cannot
// follow as written: a sub-program call it cannot take is ignored and the
// run goes on, told in the program log and alarm.txt; a word whose number
// cannot be taken ends the run with the error that names the word, never
// with some other alarm; a tool the tool table does not define ends the
// run with the tool's error rather than cut as a point or with the tool
// before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/services.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "nc/check_run.h"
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
  std::string alarm_txt() const { return read_file(here_.file("alarm.txt")); }
  void forget_reports() const {
    std::filesystem::remove(logs_.file("korvan.log"));
    std::filesystem::remove(here_.file("alarm.txt"));
  }
  // The run went on past the ignored call: the slot after it is cut (the
  // program zero lies at 10, 20, -5).
  static void expect_slot_cut() {
    EXPECT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
    EXPECT_EQ(run_state.run_end_code, 0);
    EXPECT_FLOAT_EQ(height_at(25, 30), static_cast<float>(kTop - 2));
  }
  TempDir logs_;
  TempDir here_{true};  // alarm.txt is made in the current folder
};

constexpr const char* kListTable =
    "NAME(MAX20)= TEST MC\nUNIT= 1/1000\nDECIMAL POINT= YES\nEOR= %\nRUN TYPE= MEMORY\nCHECK F0= YES\n"
    "STOP OPTION= NONE\nCHECK RADIUS OFFSET= LIST\nMEMORY G54= (10.000000,20.000000,-5.000000)\n";
constexpr const char* kAlarmHeader = "<<< ALARM INFORMATION >>>\n--------------";

TEST_F(RunNcFaults, a_call_that_cannot_be_taken_is_ignored_and_told_with_its_line) {
  write_tables(kListTable, kToolTable, "ATC TYPE= DIRECT\n");
  // Calls nested four deep, whose fourth level calls a fifth time.
  for (int k = 1; k <= 4; ++k) dir_.write("N" + std::to_string(k), "M98 <N" + std::to_string(k + 1) + ">\nM99\n");
  dir_.write("N5", "G00 Z50.\nM99\n");
  const std::string prog = dir_.file("prog.nc");
  struct Case {
    const char* call;
    std::string entry;  // alarm.txt after the header
    std::string said;   // the program log entry after its stamp
  } cases[] = {
      {"M98 P100", "\nSub-program O0100 not found - call ignored\n4:M98 P100\n",
       "(4) - Sub-program O0100 not found - call ignored (" + prog + ":4)\n"},
      {"M98 <NOPE.NC>", "\nSub-program file NOPE.NC cannot be opened - call ignored\n4:M98 <NOPE.NC>\n",
       "(4) - Sub-program file NOPE.NC cannot be opened - call ignored (" + prog + ":4)\n"},
      {"M198 P77", "\nSub-program file O77 / O0077 cannot be opened - call ignored\n4:M198 P77\n",
       "(4) - Sub-program file O77 / O0077 cannot be opened - call ignored (" + prog + ":4)\n"},
      {"M98 <N1>", "\nSub-program N5 nested deeper than 4 - call ignored\nN4:1:M98 <N5>\n",
       "(4) - Sub-program N5 nested deeper than 4 - call ignored (N4:1)\n"},
      {"M98 <SUB", "\nSub-program call without a readable name - call ignored\n4:M98 <SUB\n",
       "(4) - Sub-program call without a readable name - call ignored (" + prog + ":4)\n"},
  };
  english_messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    forget_reports();
    define_work({});
    run(program_with(c.call), kCmdCutAndShow);
    expect_slot_cut();
    EXPECT_EQ(alarm_txt(), kAlarmHeader + c.entry);
    EXPECT_EQ(log(), kFixedLogStamp + c.said);
  }
  // Every level the calls opened was left again.
  EXPECT_EQ(nc_reader.level, 0);
}

TEST_F(RunNcFaults, without_run_type_memory_an_o_number_call_is_told_in_japanese) {
  std::string table = kListTable;
  table.erase(table.find("RUN TYPE= MEMORY\n"), 17);
  write_tables(table.c_str(), kToolTable, "ATC TYPE= DIRECT\n");
  run(program_with("M98 P100"), kCmdCutAndShow);
  expect_slot_cut();
  const std::string said = "サブプログラムO0100はメモリにありません(RUN TYPEがMEMORYではありません) - 呼び出しを無視しました";
  EXPECT_EQ(alarm_txt(), std::string(kAlarmHeader) + "\n" + said + "\n4:M98 P100\n");
  EXPECT_EQ(log(), kFixedLogStamp + std::string("(4) - ") + said + " (" + dir_.file("prog.nc") + ":4)\n");
}

// alarm.txt follows the radius-offset list: without it only the log tells.
TEST_F(RunNcFaults, without_the_radius_offset_list_only_the_log_tells) {
  run(program_with("M98 P100"), kCmdCutAndShow);
  expect_slot_cut();
  EXPECT_FALSE(std::filesystem::exists(here_.file("alarm.txt")));
  EXPECT_NE(log().find("(4) - "), std::string::npos);
}

// A check run tells nothing, as it lists no radius alarm; the run after it
// tells the call once.
TEST_F(RunNcFaults, a_check_run_tells_no_ignored_call) {
  write_tables(kListTable, kToolTable, "ATC TYPE= DIRECT\n");
  set_nc_file_path(dir_.write("prog.nc", program_with("M98 P100")));
  check_run_results.mode = kCheckData;
  EXPECT_EQ(run_nc_check(0), kNcNoError);
  EXPECT_FALSE(std::filesystem::exists(here_.file("alarm.txt")));
  EXPECT_FALSE(std::filesystem::exists(logs_.file("korvan.log")));
  handle_run_command(kCmdCutAndShow);
  expect_slot_cut();
  const std::string said = log();
  EXPECT_NE(said.find("O0100"), std::string::npos) << said;
  EXPECT_EQ(said.find("O0100"), said.rfind("O0100"));
}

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
    EXPECT_FLOAT_EQ(height_at(25, 30), static_cast<float>(kTop));  // nothing after it was cut
  }
}

TEST_F(RunNcFaults, the_invalid_number_is_said_in_japanese_too) {
  command_line_options.run_level = 5;
  run(program_with("G01 X5. Finf"), kCmdCutAndShow);
  EXPECT_NE(log().find("(4) - 9文字目\"F\" - 不正な数値!\n"), std::string::npos) << log();
}

// Each case ends with the tool's error before anything is cut, told with
// the tool and the line, and the run is no success.
TEST_F(RunNcFaults, a_tool_the_table_does_not_define_ends_the_run_before_it_cuts) {
  struct Case {
    const char* what;
    const char* atc;
    bool table;  // a tool table is read
    const char* program;
    const char* said;
  } cases[] = {
      {"no tool table: the first motion into the work", "ATC TYPE= DIRECT\n", false,
       "%\nG90 G54\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nM30\n%\n",
       "(4) - T01 - Tool Not Defined In The TTL-file!(4Line)\n"},
      {"a change to a number the table lacks", "ATC TYPE= DIRECT\n", true,
       "%\nG90 G54 T7 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nM30\n%\n",
       "(2) - T07 - Tool Not Defined In The TTL-file!(2Line)\n"},
      {"prepared, then changed at M06", "ATC TYPE= WAIT\n", true,
       "%\nG90 G54 T1 M06\nT7\nG00 X5.05 Y10.05 Z10.\nZ5. M06\nG01 Z-2. F100\nX25.05\nM30\n%\n",
       "(5) - T07 - Tool Not Defined In The TTL-file!(5Line)\n"},
      {"changed to the prepared one while asking for one the table lacks", "ATC TYPE= WAIT2\n", true,
       "%\nG90 G54 T2\nM06 T7\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nM30\n%\n",
       "(3) - T07 - Tool Not Defined In The TTL-file!(3Line)\n"},
  };
  english_messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_tables(kControllerTable, kToolTable, c.atc);
    if (!c.table) {
      table_file_state.tool_table.path = dir_.file("missing.ttl");
      EXPECT_EQ(read_tool_table(), 0);
      select_tool(tool_table.current_tool, 0, 0.0);  // as at start-up: no cutter to copy
    }
    define_work({});
    control_point = {0, 0, 30};
    std::filesystem::remove(logs_.file("korvan.log"));
    command_line_options.run_level = 5;
    command_line_options.exit_code = 0;
    run(c.program, kCmdCutAndShow);
    EXPECT_EQ(nc_error_code, kNcToolNotDefined) << nc_error_name(nc_error_code);
    EXPECT_EQ(run_state.run_end_code, 100 + kNcToolNotDefined);
    EXPECT_EQ(command_line_options.exit_code, -1);
    EXPECT_NE(log().find(c.said), std::string::npos) << log();
    EXPECT_DOUBLE_EQ(removed_volume(), 0.0);
  }
}

}  // namespace
