/*
 * Tests the helpers that work on the text of a single NC line: replacing, splicing, checking
 * characters and deciding on block skip. What they do is steered by controller_settings, which the
 * fixture resets, so each test fills in only the table or switches it needs. Replacement and
 * splicing edit the string passed in, while the syntax check also reports through nc_error_code
 * and nc_reader.
 */
#include "nc/nc_text.h"

#include "nc/state.h"
#include "nc_test_support.h"

using NcText = NcTest;

TEST_F(NcText, replacements_grow_shrink_and_delete) {
  // G00 itself contains G0, so the scan must go on behind the inserted text or the line would keep
  // growing.
  controller_settings.replace_pairs = {{"G0", "G00"}, {"(SKIP)", ""}, {"g91", "G90"}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"G0X1\n", "G00X1\n"},
      {"G0G0\n", "G00G00\n"},  // a match right after a replacement is taken too
      {"G91 X1 (SKIP)\n", "G90 X1 \n"},
      {"g0 x1\n", "G00 x1\n"},  // search text matches ignoring case
      {"X1\n", "X1\n"},
  };
  for (const Case& c : cases) {
    std::string line = c.in;
    apply_replacements(line);
    EXPECT_EQ(line, c.out) << c.in;
  }
}

// At the first A the pair AB does not match, so A becomes AB; the remaining AB then becomes X.
// Rescanning the inserted AB would give XX instead.
TEST_F(NcText, first_pair_in_table_order_wins_and_replacements_are_not_rescanned) {
  controller_settings.replace_pairs = {{"AB", "X"}, {"A", "AB"}};
  std::string line = "AAB\n";
  apply_replacements(line);
  EXPECT_EQ(line, "ABX\n");
}

// The first 30 Q become 60 W and the last 10 stay. Reaching the cap is no error: the result is
// still 1.
TEST_F(NcText, at_most_thirty_matches_per_line) {
  controller_settings.replace_pairs = {{"Q", "WW"}};
  std::string line = std::string(40, 'Q') + "\n";
  EXPECT_EQ(apply_replacements(line), 1);
  EXPECT_EQ(line, std::string(60, 'W') + std::string(10, 'Q') + "\n");
}

TEST_F(NcText, a_line_may_grow_up_to_the_line_length_and_no_further) {
  // One "Q" becomes 200 bytes: each case's line grows to `grown` bytes.
  controller_settings.replace_pairs = {{"Q", std::string(200, 'W')}};
  struct Case {
    std::size_t filler;  // bytes beside the one Q and the newline
    // 200 for the replaced Q, plus the filler and the newline: 200 + 54 + 1 = 255.
    std::size_t grown;
    int fits;
  } cases[] = {
      {0, 201, 1},
      {54, 255, 1},  // exactly the line length
      {55, 256, 0},  // one byte more
      {200, 401, 0},
  };
  for (const Case& c : cases) {
    const std::string in = "Q" + std::string(c.filler, 'X') + "\n";
    std::string line = in;
    EXPECT_EQ(apply_replacements(line), c.fits) << c.filler;
    if (c.fits) EXPECT_EQ(line.size(), c.grown) << c.filler;
    else EXPECT_EQ(line, in) << c.filler;  // refused whole: nothing half replaced, nothing grown
  }
}

TEST_F(NcText, splice_moves_the_rest_of_the_line) {
  std::string line = "G1X5\n";
  // Arguments are position, bytes to remove and text to insert: the 1 at index 1 gives way to 01.
  splice_text(line, 1, 1, "01");
  EXPECT_EQ(line, "G01X5\n");
  splice_text(line, 99, 0, "!");  // beyond the end: appended, never out of bounds
  EXPECT_EQ(line, "G01X5\n!");
}

// Columns count from 1, so the parenthesis at index 9 is reported as 10. Digits and line ends pass
// without being listed.
TEST_F(NcText, code_check_rejects_unlisted_characters_at_their_column) {
  controller_settings.check_char = "GXYZ. ";
  int32_t column = 0;
  EXPECT_EQ(check_nc_line_syntax("G01 X1.0 Y2\n", column), 0);
  EXPECT_EQ(check_nc_line_syntax("G01 X1.0 (COMMENT)\n", column), 1);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(nc_error_code, kNcCharNotAllowed);
  EXPECT_EQ(nc_reader.error_char, '(');
  controller_settings.check_char = "GXYZ. ()";
  nc_error_code = 0;
  // Once parentheses are listed, the text between them is not checked.
  EXPECT_EQ(check_nc_line_syntax("G01 X1.0 (any text; here)\r\n", column), 0);
  EXPECT_EQ(check_nc_line_syntax("G01 M3\n", column), 1);
  EXPECT_EQ(column, 5);
}

TEST_F(NcText, code_check_counts_decimal_points_per_word) {
  controller_settings.check_char = "XY.";
  int32_t column = 0;
  EXPECT_EQ(check_nc_line_syntax("X1.2Y3.4\n", column), 0);
  EXPECT_EQ(check_nc_line_syntax("X1.2.3\n", column), 1);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(nc_error_code, kNcSecondDecimalPoint);
  controller_settings.check_char.clear();  // no list: only the points are checked
  EXPECT_EQ(check_nc_line_syntax("anything at all\n", column), 0);
  EXPECT_EQ(check_nc_line_syntax("X..\n", column), 1);
  EXPECT_EQ(check_nc_line_syntax("\n", column), 0);
}

TEST_F(NcText, block_skip_switches) {
  struct Case {
    const char* line;
    // Index of the one block_skip entry that is set. A slash without a number is skipped with
    // entry 1 or entry 0 set, and a slash later in the line does not count.
    int switch_on;
    int skipped;
  } cases[] = {
      {"/2 G01\n", 2, 1}, {"/2 G01\n", 1, 0}, {"/2 G01\n", 0, 0}, {"/ G01\n", 1, 1}, {"/ G01\n", 0, 1},
      {"/1G01\n", 1, 1},  {"/1G01\n", 3, 0},  {"/\n", 1, 1},      {"G01 /2\n", 2, 0}, {"/9\n", 9, 1},
  };
  for (const Case& c : cases) {
    controller_settings.block_skip = {};
    controller_settings.block_skip[static_cast<std::size_t>(c.switch_on)] = 1;
    // is_block_skipped takes no argument and looks at the reader's current line.
    nc_reader.line = c.line;
    EXPECT_EQ(is_block_skipped(), c.skipped) << c.line << " switch " << c.switch_on;
  }
}
