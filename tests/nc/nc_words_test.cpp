#include "nc/nc_words.h"

#include "nc_test_support.h"

using NcWords = NcTest;

TEST_F(NcWords, coordinates_follow_decimal_point_and_unit) {
  struct Case {
    DecimalPointMode decimal_point;
    int unit;
    const char* line;
    double value;
  } cases[] = {
      {kDecimalPointYes, 1000, "X10.\n", 10.0},       {kDecimalPointYes, 1000, "X10\n", 0.010},
      {kDecimalPointNormal, 1000, "X10\n", 10.0},     {kDecimalPointNormal, 1000, "X10.\n", 10.0},
      {kDecimalPointNo, 100, "X-250Y1\n", -2.5},      {kDecimalPointOther, 10000, "X5\n", 0.0005},
      {kDecimalPointYes, 1000, "X-.5\n", -0.5},       {kDecimalPointYes, 1000, "X 12.5 (c)\n", 12.5},
  };
  for (const Case& c : cases) {
    controller_settings.decimal_point = c.decimal_point;
    controller_settings.unit = c.unit;
    int32_t index = 0;
    double value = -1;
    read_coord_word(index, c.line, value);
    EXPECT_DOUBLE_EQ(value, c.value) << c.line;
  }
}

TEST_F(NcWords, moving_readers_stop_at_the_next_word) {
  std::string line = "X1.5 Y2(c)\n";
  int32_t index = 0;
  double v;
  read_plain_real_word(index, line, v);
  EXPECT_DOUBLE_EQ(v, 1.5);
  EXPECT_EQ(line[static_cast<std::size_t>(index)], 'Y');
  read_plain_real_word(index, line, v);
  EXPECT_EQ(line[static_cast<std::size_t>(index)], '(');
}

TEST_F(NcWords, int_word_with_empty_value_ends_the_line) {
  std::string line = "GX10\n";
  int32_t index = 0;
  int32_t value = -1;
  read_int_word(index, line, value);
  EXPECT_EQ(index, static_cast<int32_t>(line.size()));
  line = "G54.1P3\n";
  index = 0;
  read_int_word(index, line, value);
  EXPECT_EQ(value, 54);
  EXPECT_EQ(line[static_cast<std::size_t>(index)], 'P');
  line = "G01";  // no newline at all
  index = 0;
  read_int_word(index, line, value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(index, 3);
}

TEST_F(NcWords, milli_and_divisor_readers_leave_the_index) {
  struct Case {
    const char* line;
    DecimalPointMode decimal_point;
    double milli;
    double milli_or_normal;
    double div1000;
  } cases[] = {
      {"P1500\n", kDecimalPointYes, 1.5, 1.5, 1.5},
      {"P1.5\n", kDecimalPointYes, 1.5, 1.5, 1.5},
      {"P1500\n", kDecimalPointNormal, 1.5, 1500.0, 1.5},
  };
  for (const Case& c : cases) {
    controller_settings.decimal_point = c.decimal_point;
    double v;
    read_real_word_milli(0, c.line, v);
    EXPECT_DOUBLE_EQ(v, c.milli) << c.line;
    read_real_word_milli_or_normal(0, c.line, v);
    EXPECT_DOUBLE_EQ(v, c.milli_or_normal) << c.line;
    read_real_word_div(0, c.line, v, 1000.0);
    EXPECT_DOUBLE_EQ(v, c.div1000) << c.line;
  }
}

TEST_F(NcWords, value_text_is_cut_at_79_characters) {
  std::string line = "X" + std::string(85, '1') + "\n";
  EXPECT_EQ(word_value_text(line, 0).size(), 79u);
  EXPECT_EQ(word_value_text(line, -1).size(), 0u);
  EXPECT_EQ(word_value_text(line, 1000).size(), 0u);
}

TEST_F(NcWords, comments_and_expected_characters) {
  std::string line = "(ONE) X1 (TWO\n";
  int32_t index = 0;
  skip_comment(index, line);
  EXPECT_EQ(index, 5);
  index = 9;
  skip_comment(index, line);
  EXPECT_EQ(index, static_cast<int32_t>(line.size()));
  std::string call = "M98 \t<SUB1>\n";
  EXPECT_EQ(expect_char_after_blanks(call, 2, '<'), 5);
  EXPECT_EQ(expect_char_after_blanks(call, 2, '('), -1);
  EXPECT_EQ(expect_char_after_blanks(call, 50, '<'), -1);
}

TEST_F(NcWords, tool_by_name_matches_defined_tools_ignoring_case) {
  ini_settings.max_magazine = 5;
  alloc_tool_arrays();
  tool_table.cutter[2].defined = 1;
  tool_table.cutter[2].name = "Ball R3";
  tool_table.cutter[3].defined = 0;  // an undefined tool never matches
  tool_table.cutter[3].name = "Flat 10";
  tool_table.cutter[4].defined = 1;
  tool_table.cutter[4].name = "ball r3";
  tool_table.cutter[0].defined = 1;  // the temporary tool is not searched
  tool_table.cutter[0].name = "Temp";
  EXPECT_EQ(find_tool_by_name("BALL R3"), 2);
  EXPECT_EQ(find_tool_by_name("Ball R"), 0);
  EXPECT_EQ(find_tool_by_name("Flat 10"), 0);
  EXPECT_EQ(find_tool_by_name("Temp"), 0);
  EXPECT_EQ(find_tool_by_name(""), 0);
  free_tool_arrays();
}

namespace {

enum class Reader { kInt, kPlain, kCoord, kMilli, kMilliOrNormal, kDiv };

// Reads the word at the line's start with `reader`; the index it leaves.
int32_t read_with(Reader reader, const std::string& line, double& value) {
  int32_t index = 0;
  switch (reader) {
    case Reader::kInt: {
      int32_t v = -1;
      read_int_word(index, line, v);
      value = v;
      break;
    }
    case Reader::kPlain: read_plain_real_word(index, line, value); break;
    case Reader::kCoord: read_coord_word(index, line, value); break;
    case Reader::kMilli: read_real_word_milli(index, line, value); break;
    case Reader::kMilliOrNormal: read_real_word_milli_or_normal(index, line, value); break;
    case Reader::kDiv: read_real_word_div(index, line, value, 1e-308); break;
  }
  return index;
}

bool moves_index(Reader reader) {
  return reader == Reader::kInt || reader == Reader::kPlain || reader == Reader::kCoord;
}

}  // namespace

// Every reader refuses what it cannot take as written: a number running
// past the value text's 79 characters, one C reads as not finite through
// the lower-case letters that may go on with a number, an integer beyond
// int32. The word's letter and column name the error.
TEST_F(NcWords, every_reader_refuses_a_number_it_cannot_take_as_written) {
  const std::string digits100(100, '7');
  struct Case {
    Reader reader;
    std::string line;
    bool refused;
    double value;  // when taken
  } cases[] = {
      {Reader::kCoord, "X1e999\n", true, 0},
      {Reader::kCoord, "X-1e999 Y1\n", true, 0},
      {Reader::kPlain, "Finf\n", true, 0},
      {Reader::kCoord, "Ynan\n", true, 0},
      {Reader::kCoord, "X inf\n", true, 0},
      {Reader::kCoord, "X-infinity\n", true, 0},
      {Reader::kPlain, "F+nan(1)\n", true, 0},
      {Reader::kCoord, "X" + digits100 + "\n", true, 0},
      {Reader::kCoord, "X" + std::string(80, ' ') + "5\n", true, 0},
      {Reader::kInt, "N" + digits100 + "\n", true, 0},
      {Reader::kMilli, "P1e999\n", true, 0},
      {Reader::kMilliOrNormal, "Pnan\n", true, 0},
      {Reader::kDiv, "R1e999\n", true, 0},
      {Reader::kDiv, "R5\n", true, 0},  // 5 over 1e-308 is beyond the doubles
      {Reader::kInt, "K2147483648\n", true, 0},
      {Reader::kInt, "K-2147483649\n", true, 0},
      {Reader::kInt, "Sinf\n", true, 0},
      // Taken as written.
      {Reader::kCoord, "X" + std::string(78, '0') + "5\n", false, 5},  // 79 characters
      {Reader::kCoord, "X10" + std::string(100, ' ') + "\n", false, 10},  // blanks after it are no number
      {Reader::kCoord, "X1e5\n", false, 1},   // a finite exponent stays outside the value text
      {Reader::kCoord, "X1E999\n", false, 1},  // upper case: the next word
      {Reader::kCoord, "XINF\n", false, 0},
      {Reader::kCoord, "X\n", false, 0},
      {Reader::kCoord, "X(inf)\n", false, 0},
      {Reader::kPlain, "F1.5e-999\n", false, 1.5},
      {Reader::kDiv, "R5.\n", false, 5},
      {Reader::kInt, "K2147483647\n", false, 2147483647},
      {Reader::kInt, "K-2147483648\n", false, -2147483648.0},
      {Reader::kInt, "K000000000000000000000000000012\n", false, 12},
      {Reader::kInt, "G12.9\n", false, 12},
  };
  controller_settings.decimal_point = kDecimalPointYes;
  controller_settings.unit = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    nc_error_code = kNcNoError;
    nc_reader.error_column = 0;
    nc_reader.error_char = 0;
    double value = -1;
    const int32_t index = read_with(c.reader, c.line, value);
    if (c.refused) {
      EXPECT_EQ(nc_error_code, kNcBadNumber);
      EXPECT_EQ(nc_reader.error_column, 1);
      EXPECT_EQ(nc_reader.error_char, c.line[0]);
      EXPECT_EQ(value, 0);
      if (moves_index(c.reader)) EXPECT_EQ(index, static_cast<int32_t>(c.line.size()));
    } else {
      EXPECT_EQ(nc_error_code, kNcNoError);
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

TEST_F(NcWords, the_first_refused_word_names_the_error_and_an_earlier_error_stays) {
  const std::string line = "P1. Qinf Rnan\n";
  double v = -1;
  read_real_word_milli(4, line, v);
  read_real_word_milli(9, line, v);
  EXPECT_EQ(nc_error_code, kNcBadNumber);
  EXPECT_EQ(nc_reader.error_column, 5);
  EXPECT_EQ(nc_reader.error_char, 'Q');
  nc_error_code = kNcZeroFeed;
  read_real_word_milli(9, line, v);
  EXPECT_EQ(nc_error_code, kNcZeroFeed);
  EXPECT_EQ(v, 0);
  // A value text starting further on, as in T=5 or TOOL CALL 5.
  nc_error_code = kNcNoError;
  const std::string tool = "T=99999999999\n";
  EXPECT_EQ(check_word_number(tool, 0, 2, true), 0);
  EXPECT_EQ(nc_reader.error_column, 1);
  EXPECT_EQ(nc_reader.error_char, 'T');
  nc_error_code = kNcNoError;
  EXPECT_EQ(check_word_number(tool, 0, 2, false), 1);  // as a real it fits
}
