// Numbers in files and on screen do not depend on the process locale: under
// a decimal-comma locale (as Qt sets it from the user's) the formatters, the
// table scanner and the table and INI writers against their readers still
// use a point.
#include <gtest/gtest.h>

#include <string>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_syntax.h"
#include "platform/profile.h"
#include "support/decimal_comma_locale.h"
#include "support/test_support.h"

TEST(numbers_under_a_decimal_comma_locale, format_text_writes_a_point) {
  const DecimalCommaLocale locale;
  // On a host without such a locale the checks below would pass without testing anything, so the
  // test fails here rather than go on.
  ASSERT_TRUE(locale.active()) << kDecimalCommaLocaleMissing;
  EXPECT_EQ(format_text(32, "%.1f|%f", 1.5, -0.25), "1.5|-0.250000");
  // Two decimals make "1.50", four characters, but one of the four bytes goes to the terminating
  // zero, so the last digit is lost.
  EXPECT_EQ(format_text(4, "%.2f", 1.5), "1.5");  // cut as a 4-byte buffer holds it
}

TEST(numbers_under_a_decimal_comma_locale, the_table_scanner_reads_a_point) {
  const DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active()) << kDecimalCommaLocaleMissing;
  const std::string line = "KEY= 1.5, -2.25; 3.5\n";
  // The three parsers share this position and each goes on where the one before stopped, so they
  // must run in the order of the numbers in the line. A parser that followed the locale would stop
  // at the point and give 1 for "1.5".
  int32_t pos = 0;
  double first = 0;
  float second = 0, third = 0;
  parse_next_double(pos, line, first);
  parse_comma_float(pos, line, second);
  parse_semicolon_float(pos, line, third);
  EXPECT_EQ(first, 1.5);
  EXPECT_EQ(second, -2.25f);
  EXPECT_EQ(third, 3.5f);
}

TEST(numbers_under_a_decimal_comma_locale, offsets_written_read_back) {
  const DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active()) << kDecimalCommaLocaleMissing;
  reset_core_state();
  TempDir dir;
  const std::string path = dir.write("hanuc.ctl", "TOOL OFFSET MEMORY= C\n");
  table_file_state.controller_table.path = path;
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  offset_memory.radius[5] = 1.5f;
  offset_memory.radius_wear[5] = -0.25f;
  // The numbers in this test are sums of powers of two (0.125 is 1/8), so six decimals hold them
  // exactly and the values read back can be compared with ==.
  offset_memory.work[1] = Vec3{1.5, -2.5, 0.125};
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  ASSERT_EQ(save_work_offsets(), kControllerTableDone);
  // Radius and radius wear share one line, index 5 becoming D05, while work[1] goes out as G54.
  // Both saves keep the line already in the file.
  EXPECT_EQ(read_file(path),
            "TOOL OFFSET MEMORY= C\n"
            "MEMORY D05= 1.500000,-0.250000\n"
            "MEMORY G54= (1.500000,-2.500000,0.125000)\n");
  // Clearing the memory first proves that the values compared below come from the file and not
  // from the assignments above.
  reset_offset_memory();
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  EXPECT_EQ(offset_memory.radius[5], 1.5f);
  EXPECT_EQ(offset_memory.radius_wear[5], -0.25f);
  EXPECT_EQ(offset_memory.work[1], (Vec3{1.5, -2.5, 0.125}));
  reset_core_state();
}

TEST(numbers_under_a_decimal_comma_locale, ini_written_read_back) {
  const DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active()) << kDecimalCommaLocaleMissing;
  // The INI functions get no path here, so the folder has to be the current one for them to find
  // korvan.ini.
  TempDir dir(true);
  reset_core_state();
  dir.write("korvan.ini", "[Define]\nEXPAND RATE=2.5\n");
  read_ini_settings();
  EXPECT_EQ(ini_settings.expand_rate, 2.5);
  ASSERT_EQ(write_ini_specified_point(Vec3{1.5, -0.25, 100}), kIniOk);
  work_definition.min_corner = Vec3{-1.5, 0, -30.25};
  ASSERT_EQ(save_ini_settings(MainWindowPlacement{}), kIniOk);
  const std::string text = read_file(dir.file("korvan.ini"));
  EXPECT_NE(text.find("SPECIFIED POINT=(1.5,-0.25,100)"), std::string::npos) << text;
  // Only the first three numbers were set by the test; 100, 100 and 30 are what the reset and the
  // read left in the work definition.
  EXPECT_NE(text.find("INITIAL SIZE=(-1.5,0,-30.25,100,100,30)"), std::string::npos) << text;
  // The copy is needed because the reset wipes the definition before the file is read again.
  const WorkDefinition saved = work_definition;
  reset_core_state();
  read_ini_settings();
  EXPECT_EQ(ini_settings.specified_point, (Vec3{1.5, -0.25, 100}));
  EXPECT_EQ(work_definition, saved);
  reset_core_state();
  free_tool_arrays();
}
