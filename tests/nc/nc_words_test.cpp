/*
 * Checks the functions that read the number after a word's letter in an NC line, first with fixed
 * cases and then against the C library on random lines. The decimal point mode, the unit, the
 * error code and the error position are globals shared with the readers, so tests set or clear
 * them between calls. In the later tests read_with gives six readers one signature, and
 * moves_index says which of them should advance the index. The random test builds a line, works
 * out the expected result separately in reference_word, and compares value, index and error code.
 */
#include "nc/nc_words.h"

#include <locale.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#include "nc_test_support.h"

using NcWords = NcTest;

// With kDecimalPointYes a value without a point is divided by the unit: X10 gives 10 / 1000 =
// 0.010, while X10. stays 10. With kDecimalPointNormal the point makes no difference. The other
// two modes divide here as well: -250 / 100 = -2.5 and 5 / 10000 = 0.0005.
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
    // No case expects -1, so a reader that leaves its output untouched fails.
    double value = -1;
    read_coord_word(index, c.line, value);
    EXPECT_DOUBLE_EQ(value, c.value) << c.line;
  }
}

// The index is input and output: it enters on a word's letter and leaves on the character that
// ended the value, so the second call can start where the first stopped. An opening parenthesis
// ends a value just as a letter does.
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

// G directly followed by X has no value, and the index then goes to the line's end, not to X, so
// X10 is not read as a word of its own. In G54.1P3 the integer stops at the point and gives 54,
// yet the index still passes ".1" and lands on P.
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

// A value with a point is taken as it stands; P1500 without one becomes 1.5. Under
// kDecimalPointNormal only the milli_or_normal reader changes its answer, to 1500; the other two
// still scale.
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
  // An index before or beyond the line, which has 87 characters here, gives an empty text.
  EXPECT_EQ(word_value_text(line, -1).size(), 0u);
  EXPECT_EQ(word_value_text(line, 1000).size(), 0u);
}

// A closed comment leaves the index just after its ')', here 5; an unclosed one runs to the line's
// end. expect_char_after_blanks starts behind the given index: from 2 it passes the blank at 3 and
// the tab at 4 and returns 5. Another character, or an index beyond the line, gives -1.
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

// Tools 2 and 4 both match "BALL R3" and the lower number is returned. The whole name has to
// match, so "Ball R" finds nothing. A result of 0 means no match, which is unambiguous because
// tool 0 is not searched.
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

// Failure messages of the random test show the enumerator's number, from 0 for kInt to 5 for kDiv.
enum class Reader { kInt, kPlain, kCoord, kMilli, kMilliOrNormal, kDiv };

// Reads the word at the line's start with `reader`; the index it leaves.
int32_t read_with(Reader reader, const std::string& line, double& value) {
  int32_t index = 0;
  switch (reader) {
    case Reader::kInt: {
      // read_int_word fills an int32_t, so it needs its own variable; widening that to double is
      // exact.
      int32_t v = -1;
      read_int_word(index, line, v);
      value = v;
      break;
    }
    case Reader::kPlain: read_plain_real_word(index, line, value); break;
    case Reader::kCoord: read_coord_word(index, line, value); break;
    case Reader::kMilli: read_real_word_milli(index, line, value); break;
    case Reader::kMilliOrNormal: read_real_word_milli_or_normal(index, line, value); break;
    // The tiny divisor lets a finite number overflow: 5 / 1e-308 is 5e308, above the largest
    // double, while 1 / 1e-308 still fits.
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
  // Leading blanks count towards the 79 characters, so 80 blanks and a 5 are refused, though 100
  // blanks after a complete 10 do no harm. An exponent that underflows is still finite, so
  // F1.5e-999 is taken as 1.5.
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
  // With unit 1 a coordinate without a point keeps its written number, so X10 reads as 10. The
  // divisor reader still divides when the point is missing: R5 overflows but R5. stays 5.
  controller_settings.decimal_point = kDecimalPointYes;
  controller_settings.unit = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // An error already set is not replaced by a later one, so each case has to start from a
    // cleared state.
    nc_error_code = kNcNoError;
    nc_reader.error_column = 0;
    nc_reader.error_char = 0;
    double value = -1;
    const int32_t index = read_with(c.reader, c.line, value);
    if (c.refused) {
      EXPECT_EQ(nc_error_code, kNcBadNumber);
      // Columns count from 1, so the letter at index 0 is column 1.
      EXPECT_EQ(nc_reader.error_column, 1);
      EXPECT_EQ(nc_reader.error_char, c.line[0]);
      EXPECT_EQ(value, 0);
      // After a refusal the moving readers go to the line's end: in "X-1e999 Y1" the Y word is not
      // reached.
      if (moves_index(c.reader)) {
        EXPECT_EQ(index, static_cast<int32_t>(c.line.size()));
      }
    } else {
      EXPECT_EQ(nc_error_code, kNcNoError);
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

// Q stands at index 4, hence column 5; the refused R after it changes nothing. An error set
// beforehand also stays, but the refused value is still returned as 0.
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
  // The arguments after the line are the letter's index, the index where the value text starts,
  // and whether an integer is wanted. The error column follows the letter, not the value.
  EXPECT_EQ(check_word_number(tool, 0, 2, true), 0);
  EXPECT_EQ(nc_reader.error_column, 1);
  EXPECT_EQ(nc_reader.error_char, 'T');
  nc_error_code = kNcNoError;
  EXPECT_EQ(check_word_number(tool, 0, 2, false), 1);  // as a real it fits
}

namespace {

// The word's value text and number as the C library reads them in the "C"
// locale, written out from the rules the readers keep: the value text runs
// to the next letter, '(' or newline and is cut at 79 characters; a number
// read past those 79, one that C reads as not finite from the characters up
// to the next upper-case letter, '(' or newline, or an integer beyond int32
// is refused.
struct ReferenceWord {
  bool readable = false;
  double value = 0;  // C's reading of the cut value text
  long long integer = 0;
  // Looked up in the cut text only, so a point beyond the 79 characters does not count.
  bool point = false;
  bool empty = false;
  // Index of the character that ended the value text, or the line's length if none did.
  int32_t end = 0;
};

// Works with two stretches of the line. The value text stops at any letter and supplies the
// number; the span also runs through lower-case letters and only decides whether C would see
// something not finite. For X1e999 the value text is "1" but the span "1e999" reads as infinity,
// so the word is refused.
ReferenceWord reference_word(const std::string& line, bool integer, locale_t c_locale) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto ends_value = [&](char c) { return upper(c) || lower(c) || c == '(' || c == '\n'; };
  auto ends_span = [&](char c) { return upper(c) || c == '(' || c == '\n'; };
  std::size_t end = 1;
  while (end < line.size() && !ends_value(line[end])) ++end;
  std::size_t span_end = 1;
  while (span_end < line.size() && !ends_span(line[span_end])) ++span_end;
  const std::string value_text = line.substr(1, end - 1);
  const std::string span = line.substr(1, span_end - 1);
  const std::string cut = value_text.substr(0, 79);
  ReferenceWord r;
  r.end = static_cast<int32_t>(end);
  r.empty = value_text.empty();
  r.point = cut.find('.') != std::string::npos;
  char* stop = nullptr;
  strtod_l(value_text.c_str(), &stop, c_locale);
  // Measures where the number stops in the uncut text: 78 zeros and a 5 stop at 79 and pass, 80
  // blanks and a 5 stop at 81 and fail. Text without a number stops at 0 and passes.
  const bool within = stop - value_text.c_str() <= 79;
  const bool finite = std::isfinite(strtod_l(span.c_str(), nullptr, c_locale));
  // strtoll sets errno on overflow but does not clear it on success.
  errno = 0;
  const long long whole = strtoll_l(value_text.c_str(), &stop, 10, c_locale);
  // Text without digits counts as fitting and reads as 0. ERANGE catches values beyond long long,
  // the comparison those between int32 and long long.
  const bool fits = stop == value_text.c_str() || (errno != ERANGE && whole >= INT32_MIN && whole <= INT32_MAX);
  r.readable = within && finite && (!integer || fits);
  r.value = strtod_l(cut.c_str(), nullptr, c_locale);
  r.integer = strtoll_l(cut.c_str(), nullptr, 10, c_locale);
  return r;
}

// "X" and a value text of the characters that make numbers awkward: blanks,
// signs, points, long runs of digits or blanks past the 79 characters, the
// lower-case letters C may read on with ("e", "inf", "nan"), a next word,
// a comment, a line end.
std::string random_word_line(std::mt19937_64& random) {
  // Gives 0 to n - 1; n must be above 0.
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The NUL piece needs the
  // counted constructor, since a literal would end at it; C's conversions stop there, while the
  // search for the value's end goes on.
  static const std::string kPieces[] = {"0", "1", "5", "9", "12", "2147483647", "2147483648", "9007199254740993",
                                        ".", "-", "+", " ", "\t", "\r", "e", "e+", "e-", "e999", "e-999", "E5",
                                        "inf", "nan", "in", "i", "a", "Y1", "(c)", "\n", "000000000", std::string(1, '\0')};
  std::string line = "X";
  const int pieces = pick(12);
  for (int k = 0; k < pieces; ++k) {
    // About one piece in 20 is a run of 70 to 89 equal characters, which falls on both sides of
    // the 79 limit.
    if (pick(20) == 0) line += std::string(static_cast<std::size_t>(70 + pick(20)), pick(2) ? '7' : ' ');
    else line += kPieces[pick(static_cast<int>(std::size(kPieces)))];
  }
  if (pick(2)) line += '\n';
  return line;
}

}  // namespace

TEST_F(NcWords, every_reader_reads_random_words_as_the_c_library_would) {
  // An explicit "C" locale keeps '.' as the decimal point for the reference, whatever locale the
  // process uses.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c_locale, static_cast<locale_t>(0));
  controller_settings.decimal_point = kDecimalPointYes;
  controller_settings.unit = 1000;
  std::mt19937_64 random(4);
  const Reader readers[] = {Reader::kInt, Reader::kPlain, Reader::kCoord, Reader::kMilli, Reader::kMilliOrNormal,
                            Reader::kDiv};
  for (int k = 0; k < 30000; ++k) {
    const std::string line = random_word_line(random);
    for (const Reader reader : readers) {
      SCOPED_TRACE(testing::PrintToString(line) + " reader " + std::to_string(static_cast<int>(reader)));
      const ReferenceWord r = reference_word(line, reader == Reader::kInt, c_locale);
      double expected = 0;
      if (r.readable) {
        // Coordinates are divided by 1000 but the milli readers multiply by 0.001. The two can
        // differ in the last bit, and the comparison below is bitwise, so they are not
        // interchangeable.
        switch (reader) {
          case Reader::kInt: expected = static_cast<double>(r.integer); break;
          case Reader::kPlain: expected = r.value; break;
          case Reader::kCoord: expected = r.point ? r.value : r.value / 1000; break;
          case Reader::kMilli:
          case Reader::kMilliOrNormal: expected = r.point ? r.value : r.value * 0.001; break;
          case Reader::kDiv: expected = r.point ? r.value : r.value / 1e-308; break;
        }
      }
      // A readable number can still be refused once scaled, when dividing by 1e-308 overflows.
      const bool refused = !r.readable || !std::isfinite(expected);
      if (refused) expected = 0;
      int32_t expected_index = 0;
      // The line's end is expected after a refusal, and for the integer reader also after an empty
      // value; the other moving readers stop at the end of an empty value.
      if (moves_index(reader)) expected_index = refused || (reader == Reader::kInt && r.empty) ? static_cast<int32_t>(line.size()) : r.end;
      nc_error_code = kNcNoError;
      double value = -1;
      const int32_t index = read_with(reader, line, value);
      // Comparing bits also tells -0 from 0, so "X-0" has to keep its sign while a refused word
      // has to give plain 0.
      ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << value << " " << expected;
      ASSERT_EQ(index, expected_index);
      ASSERT_EQ(nc_error_code, refused ? kNcBadNumber : kNcNoError);
      nc_error_code = kNcNoError;
      // check_word_number judges the number as written, before scaling, so it is compared with
      // r.readable and not with refused: 5 passes here even where the divisor reader overflows.
      ASSERT_EQ(check_word_number(line, 0, 1, reader == Reader::kInt), r.readable ? 1 : 0);
    }
  }
  freelocale(c_locale);
}
