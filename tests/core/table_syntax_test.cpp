/*
 * Tests the small parsers that table readers call one after another on a line, and the reader that
 * supplies those lines. The parsers share one contract: the caller's position goes in and comes
 * back where the parser stopped. After a number that is its first character, not the one behind
 * it, so the next call can look for the separator from there. A value that is not found is written
 * as 0 or as no name, never left as it was.
 */
#include "core/table_syntax.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(parse_next_float, skips_text_and_stays_at_the_number) {
  struct Case {
    const char* line;
    int32_t start;
    float value;
    int32_t pos;
  } cases[] = {
      {"LENGTH = +30\n", 6, 30.0f, 10},  // '+' is skipped: the number starts at '3'
      {"X -.5\n", 1, -0.5f, 2},
      {"K 1e2\n", 1, 100.0f, 2},
      {"KEY\n", 3, 0.0f, 3},        // only the line end: 0, position on the '\n'
      {"KEY", 3, 0.0f, 3},          // nothing at all: 0, position unchanged
      {"A (x) 12,3\n", 1, 12.0f, 6},
  };
  for (const Case& c : cases) {
    int32_t pos = c.start;
    // Starts at -1 so that the expected 0 of the "KEY" rows shows a write.
    float value = -1;
    parse_next_float(pos, c.line, value);
    EXPECT_FLOAT_EQ(value, c.value) << c.line;
    EXPECT_EQ(pos, c.pos) << c.line;
  }
}

TEST(parse_comma_float, empty_items_take_the_next_number) {
  std::string line = "CUTTER 7, 10,,5\n";
  int32_t pos = 6;
  float a, b, c, d;
  parse_next_float(pos, line, a);
  parse_comma_float(pos, line, b);
  // The position is on the 10. The search passes the next comma, then skips the second one as text
  // and reaches the 5.
  parse_comma_float(pos, line, c);
  parse_comma_float(pos, line, d);
  EXPECT_FLOAT_EQ(a, 7);
  EXPECT_FLOAT_EQ(b, 10);
  EXPECT_FLOAT_EQ(c, 5);  // the empty item takes the number after the second comma
  EXPECT_FLOAT_EQ(d, 0);  // and the list has ended
}

TEST(parse_comma_double, no_further_comma_gives_zero_and_keeps_position) {
  std::string line = "WK1= (1.5\n";
  int32_t pos = 6;
  double v = 9;
  parse_comma_double(pos, line, v);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(pos, 6);
}

TEST(parse_semicolon_float, comma_before_the_number_blocks_it) {
  {
    std::string line = "10;5\n";
    int32_t pos = 0;
    float v = -1;
    parse_semicolon_float(pos, line, v);
    EXPECT_FLOAT_EQ(v, 5);
    EXPECT_EQ(pos, 3);
  }
  {
    // The comma ends the item before a semicolon is seen. Without that stop, an item lacking its
    // second value would take the 5 of the item after it.
    std::string line = "10,2;5\n";
    int32_t pos = 0;
    float v = -1;
    parse_semicolon_float(pos, line, v);
    EXPECT_FLOAT_EQ(v, 0);
    EXPECT_EQ(pos, 0);
  }
  {
    std::string line = "10\n";
    int32_t pos = 0;
    float v = -1;
    parse_semicolon_float(pos, line, v);
    EXPECT_FLOAT_EQ(v, 0);
  }
}

TEST(parse_quoted_or_word, name_then_position_on_the_closing_quote) {
  std::string line = "BALL 6, 20 \"Ball R3\" 30\n";
  int32_t pos = 4;
  std::optional<std::string> name = "stale";
  parse_quoted_or_word(pos, line, name);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "Ball R3");
  EXPECT_EQ(line[pos], '"');
  EXPECT_EQ(pos, 19);
}

// A missing name ends at the first blank or tab, counted from the opening quote if there is one,
// or at the end of the text. Empty quotes are different: they give a name, which is empty.
TEST(parse_quoted_or_word, unterminated_or_missing_quotes_give_no_name) {
  {
    std::string line = "FLAT 6 \"open";
    int32_t pos = 0;
    std::optional<std::string> name = "stale";
    parse_quoted_or_word(pos, line, name);
    EXPECT_FALSE(name.has_value());
    EXPECT_EQ(pos, static_cast<int32_t>(line.size()));
  }
  {
    std::string line = "FLAT 6 \"open more\n";
    int32_t pos = 0;
    std::optional<std::string> name;
    parse_quoted_or_word(pos, line, name);
    EXPECT_FALSE(name.has_value());
    EXPECT_EQ(pos, 12);  // the blank after the opening quote
  }
  {
    std::string line = "FLAT\tnone\n";
    int32_t pos = 0;
    std::optional<std::string> name;
    parse_quoted_or_word(pos, line, name);
    EXPECT_FALSE(name.has_value());
    EXPECT_EQ(pos, 4);
  }
  {
    std::string line = "\"\"\n";
    int32_t pos = 0;
    std::optional<std::string> name;
    parse_quoted_or_word(pos, line, name);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, "");
  }
}

TEST(skip_blanks, equals_tabs_and_double_byte_blank) {
  // 0x81 0x40 is the full-width blank of Shift-JIS. The two bytes are skipped as a pair.
  std::string line = " = \t\x81\x40=X\n";
  int32_t pos = 0;
  skip_blank_equals(pos, line);
  EXPECT_EQ(pos, 3);  // stops at the tab
  pos = 0;
  skip_blank_tab_equals(pos, line);
  EXPECT_EQ(line[pos], 'X');
  // A lone lead byte is not a blank.
  std::string lone = "\x81";
  pos = 0;
  skip_blank_tab_equals(pos, lone);
  EXPECT_EQ(pos, 0);
}

TEST(key_at, case_insensitive_prefix_of_the_whole_key) {
  // The key need not end where the word does, so "LENGTH" would also match at "LENGTH2": longer
  // keys have to be tried first.
  EXPECT_TRUE(key_at("pencil 3\n", 0, "PEN"));
  EXPECT_TRUE(key_at("  Length2 3\n", 2, "LENGTH2"));
  EXPECT_FALSE(key_at("LENG\n", 0, "LENGTH"));
  // A position behind the end of the line gives no match instead of a read out of range.
  EXPECT_FALSE(key_at("X", 5, "X"));
}

TEST(read_table_line, a_longer_line_continues_as_the_next) {
  TempDir dir;
  std::string path = dir.write("t.ttl", std::string(1100, 'L') + "\r\nnext\r\n");
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string line;
  ASSERT_TRUE(read_table_line(f, line));
  EXPECT_EQ(line.size(), 1023u);
  ASSERT_TRUE(read_table_line(f, line));
  // 1100 characters less the 1023 already returned leave 77, and the "\r\n" arrives as a plain
  // "\n".
  EXPECT_EQ(line, std::string(77, 'L') + "\n");
  ASSERT_TRUE(read_table_line(f, line));
  EXPECT_EQ(line, "next\n");
  EXPECT_FALSE(read_table_line(f, line));
  std::fclose(f);
}
