/*
 * Writes small machine tables to a temporary folder, reads them and checks what arrives in the
 * global machine settings. The fixture's read() points the table state at the new file and runs
 * the reader, which returns 1 for a table it read and 0 for a missing one. Settings are reset
 * between tests but not between two reads in one test, and several tests use this to show which
 * values a read starts afresh and which it carries over. The last test reads a sample file
 * instead, so its numbers must change along with that file.
 */
#include "core/machine_table.h"

#include <gtest/gtest.h>

#include "core/state.h"
#include "support/test_support.h"

namespace {

class MachineTable : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
    reset_core_hooks();
  }
  void TearDown() override { reset_machine_settings(); }
  // Rewrites the same file on each call and resets nothing, so a second call in a test works on
  // the settings the first one left.
  int read(const std::string& text) {
    table_file_state.machine_table.path = dir_.write("m.mtl", text);
    return read_machine_table();
  }
  TempDir dir_;
};

}  // namespace

TEST_F(MachineTable, start_values_and_a_missing_table) {
  table_file_state.machine_table.path = dir_.file("none.mtl");
  EXPECT_EQ(read_machine_table(), 0);
  // The return value 0 says only that nothing was read; the reason is kept in the status.
  EXPECT_EQ(table_file_state.machine_table.status, kTableMissing);
  const MachineSettings& m = machine_settings;
  EXPECT_EQ(m.atc_type, kAtcDirect);
  EXPECT_EQ(m.tool_change_time, 1.0f);
  EXPECT_EQ(m.rapid, (std::array<float, 3>{10000, 10000, 10000}));
  EXPECT_EQ(m.rapid_acceleration, (std::array<float, 3>{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(m.acceleration, (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
}

TEST_F(MachineTable, maximum_feedrate_for_all_then_one_axis) {
  // Lines take effect in file order: the first gives 5000 to the three axes, then the second
  // lowers Z alone to 2000. In the opposite order the general line would overwrite Z.
  ASSERT_EQ(read("MAXIMUM FEEDRATE = 5000\nMAXIMUM FEEDRATE(Z) = 2000\n"), 1);
  EXPECT_EQ(machine_settings.max_feed, (std::array<float, 3>{5000, 5000, 2000}));
  EXPECT_EQ(table_file_state.machine_table.status, kTableRead);
}

TEST_F(MachineTable, per_axis_keys_ignore_case) {
  // Axis letters X, Y and Z select index 0, 1 and 2. ACCELERATION and MAXIMUM ACCELERATION are two
  // spellings for the same array, as the checks on indexes 0 and 1 show.
  ASSERT_EQ(read("rapid(y)= 24000\nRAPID ACCELERATION(Z)= 0.7\nACCELERATION(X)= 0.2\n"
                 "MAXIMUM ACCELERATION(Y)= 0.15\nTOOL CHANGE TIME= 3\n"), 1);
  EXPECT_EQ(machine_settings.rapid[1], 24000.0f);
  EXPECT_EQ(machine_settings.rapid_acceleration[2], 0.7f);
  EXPECT_EQ(machine_settings.acceleration[0], 0.2f);
  EXPECT_EQ(machine_settings.acceleration[1], 0.15f);
  EXPECT_EQ(machine_settings.tool_change_time, 3.0f);
}

// The rows build on each other and must keep their order. A T after DIRECT sets the split to 4 and
// its absence sets it to 0, while the split value changes only when a number follows the comma: it
// is 2 from the first row until the fourth makes it 3.
TEST_F(MachineTable, atc_types_and_the_t_split) {
  struct Case {
    const char* line;
    int type, split, value;
  } cases[] = {
      {"ATC TYPE = DIRECT T2,2\n", kAtcDirect, 4, 2},
      {"ATC TYPE = WAIT2\n", kAtcWait2, 0, 2},  // the split value stays from before
      {"ATC TYPE = WAIT\n", kAtcWait, 0, 2},
      {"ATC TYPE = DIRECT t3,3\n", kAtcDirect, 4, 3},
      {"ATC TYPE = DIRECT T3\n", kAtcDirect, 4, 3},  // no comma: the value stays
      {"ATC TYPE = DIRECT\n", kAtcDirect, 0, 3},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(read(c.line), 1);
    EXPECT_EQ(machine_settings.atc_type, c.type) << c.line;
    EXPECT_EQ(machine_settings.t_split, c.split) << c.line;
    EXPECT_EQ(machine_settings.t_split_value, c.value) << c.line;
  }
}

TEST_F(MachineTable, attachments_and_the_initial_one) {
  // Numbers after SQUARE are taken in pairs of width and height, so four of them make two steps.
  // The twelve for attachment 10 would make six, but a record stops at five.
  ASSERT_EQ(read("ATTACHMENT 2 SQUARE 100, 50, 80, 120\nATTACHMENT 10 = SQUARE 1,2,3,4,5,6,7,8,9,10,11,12\n"
                 "ATTACHMENT 11 SQUARE 5, 5\nINI ATTACHMENT 2\n"), 1);
  const MachineSettings& m = machine_settings;
  EXPECT_EQ(m.attachment_count, 2);  // 11 is not an attachment number
  // The list is filled from index 1 in the order of the table, and its entries are attachment
  // numbers, which index the records.
  EXPECT_EQ(m.attachment_list[1], 2);
  EXPECT_EQ(m.attachment_list[2], 10);
  const AttachmentRecord& a = m.attachments[2];
  EXPECT_EQ(a.defined, 1);
  EXPECT_EQ(a.steps, 2);
  EXPECT_EQ(a.width[0], 100.0f);
  EXPECT_EQ(a.height[0], 50.0f);
  EXPECT_EQ(a.width[1], 80.0f);
  EXPECT_EQ(a.height[1], 120.0f);
  EXPECT_EQ(m.attachments[10].steps, 5);
  EXPECT_EQ(m.initial_attachment, 2);
  // The initial attachment may also be written with an equals sign. This table defines no
  // attachments, and the count of 0 shows that a read starts the list afresh.
  ASSERT_EQ(read("INI=ATTACHMENT 7\n"), 1);
  EXPECT_EQ(machine_settings.initial_attachment, 7);
  EXPECT_EQ(machine_settings.attachment_count, 0);
}

TEST_F(MachineTable, an_eleventh_attachment_ends_the_reading) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "ATTACHMENT " + std::to_string(i) + " SQUARE 10, 10\n";
  // The eleventh line repeats number 3 and still ends the reading: record 3 keeps its width of 10
  // and the NAME after it is never reached. The read counts as done all the same and returns 1.
  text += "ATTACHMENT 3 SQUARE 20, 20\nNAME= NOT READ\n";
  ASSERT_EQ(read(text), 1);
  EXPECT_EQ(machine_settings.attachment_count, 10);
  EXPECT_EQ(machine_settings.name, "");
  EXPECT_EQ(machine_settings.attachments[3].width[0], 10.0f);
}

TEST_F(MachineTable, unreset_values_survive_a_table_that_omits_them) {
  ASSERT_EQ(read("NAME= FIRST\nRAPID(X)= 500\nATC TYPE= WAIT\nINI ATTACHMENT 3\n"), 1);
  // The second table names neither of these: name and rapid keep the values of the first, while
  // ATC type and initial attachment go back to their start values at each read.
  ASSERT_EQ(read("TOOL CHANGE TIME= 4\n"), 1);
  EXPECT_EQ(machine_settings.name, "FIRST");
  EXPECT_EQ(machine_settings.rapid[0], 500.0f);
  EXPECT_EQ(machine_settings.atc_type, kAtcDirect);
  EXPECT_EQ(machine_settings.initial_attachment, 0);
}

TEST_F(MachineTable, hooks_see_the_read) {
  // Static, so that the lambdas can reach them without a capture. They outlive the test, hence the
  // clearing before use.
  static std::string announced;
  static int cleared = 0;
  announced.clear();
  cleared = 0;
  machine_table_hooks.clear_tool_attachment = [] { ++cleared; };
  machine_table_hooks.announce_machine_name = [](const char* name) { announced = name; };
  // The carriage return of a DOS line end and the blank after the equals sign must not become part
  // of the name.
  ASSERT_EQ(read("NAME = MILL 1\r\n"), 1);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(announced, "MILL 1");
}

TEST_F(MachineTable, long_names_are_bounded) {
  // An overlong name is cut to 259 characters and does not make the read fail.
  ASSERT_EQ(read("NAME=" + std::string(400, 'N') + "\n"), 1);
  EXPECT_EQ(machine_settings.name.size(), 259u);
}

TEST_F(MachineTable, the_sample_table) {
  table_file_state.machine_table.path = sample_path("oguma.mtl");
  ASSERT_EQ(read_machine_table(), 1);
  const MachineSettings& m = machine_settings;
  EXPECT_EQ(m.name, "OGUMA MB-46V");
  EXPECT_EQ(m.rapid, (std::array<float, 3>{36000, 36000, 30000}));
  EXPECT_EQ(m.max_feed, (std::array<float, 3>{20000, 20000, 15000}));
  EXPECT_EQ(m.attachment_count, 2);
  EXPECT_EQ(m.attachments[1].steps, 2);
  EXPECT_EQ(m.initial_attachment, 1);
}
