#include "platform/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/decimal_comma_locale.h"
#include "support/test_support.h"

TEST(text_to_double, standard_conversion_cases) {
  struct Case {
    const char* text;
    double value;
    std::size_t used;
  } cases[] = {
      {"12.5", 12.5, 4},     {"+3", 3.0, 2},        {"-.5", -0.5, 3},     {"1e2", 100.0, 3},
      {"1e-3", 0.001, 4},    {"5.", 5.0, 2},        {"  7x", 7.0, 3},     {"1e", 1.0, 1},
      {"1e+", 1.0, 1},       {"2E3Y", 2000.0, 3},   {"-", 0.0, 0},        {".", 0.0, 0},
      {"\n", 0.0, 0},        {"abc", 0.0, 0},       {"", 0.0, 0},         {"0x10", 0.0, 1},
      {"inf", 0.0, 0},       {"nan", 0.0, 0},       {"1.2.3", 1.2, 3},    {"-0", -0.0, 2},
  };
  for (const Case& c : cases) {
    std::size_t used = 99;
    EXPECT_DOUBLE_EQ(text_to_double(c.text, &used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

namespace {

// Decimal texts of every shape text_to_double meets: blanks, a sign, integer
// and fraction digits (long runs, leading zeros, mantissas about 2^53, up
// to 25 decimals), an exponent or a letter that only looks like one, and
// what ends a word.
std::string random_decimal_text(std::mt19937_64& random) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  auto digits = [&](int count) {
    std::string d;
    const int style = pick(4);  // random, all nines, all zeros, 2^53's neighbours
    for (int k = 0; k < count; ++k)
      d += style == 1 ? '9' : style == 2 ? '0' : style == 3 ? "9007199254740993"[k % 16] : static_cast<char>('0' + pick(10));
    return d;
  };
  std::string text(static_cast<std::size_t>(pick(3)), pick(2) ? ' ' : '\t');
  const int sign = pick(3);
  if (sign) text += sign == 1 ? '+' : '-';
  text += digits(pick(21));
  if (pick(3)) text += "." + digits(pick(26));
  if (pick(4) == 0) {
    text += pick(2) ? 'e' : 'E';
    const int exponent_sign = pick(3);
    if (exponent_sign) text += exponent_sign == 1 ? '+' : '-';
    text += digits(pick(3));
  }
  const char* const ends[] = {"", "", "Y1", " ", ",5", "\n", "(c)", ".7"};
  return text + ends[pick(8)];
}

}  // namespace

TEST(text_to_double, reads_every_decimal_as_the_c_library_does) {
  // The oracle is the C library's own conversion in the "C" locale: same
  // bits and same length read for every text, whichever way it is read.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c_locale, static_cast<locale_t>(0));
  std::mt19937_64 random(56);
  std::vector<std::string> texts = {"9007199254740991", "9007199254740992", "9007199254740993", "900719925474099.3",
                                    "0.9007199254740993", "1.2345678901234567890123", "123456789.0123456789012",
                                    "0.0000000000000000000001", "0.00000000000000000000001", "-0.0", "17.", "-.000"};
  for (int k = 0; k < 200000; ++k) texts.push_back(random_decimal_text(random));
  for (const std::string& text : texts) {
    char* end = nullptr;
    const double expected = strtod_l(text.c_str(), &end, c_locale);
    std::size_t used = 99;
    const double value = text_to_double(text, &used);
    ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << '"' << text << '"';
    ASSERT_EQ(used, static_cast<std::size_t>(end - text.c_str())) << '"' << text << '"';
  }
  freelocale(c_locale);
}

TEST(text_to_double, huge_and_tiny_exponents_do_not_fail) {
  EXPECT_TRUE(std::isinf(text_to_double("1e999")));
  EXPECT_EQ(text_to_double("1e-999"), 0.0);
}


TEST(text_to_int, atoi_cases_and_saturation) {
  EXPECT_EQ(text_to_int(" 42abc"), 42);
  EXPECT_EQ(text_to_int("-7"), -7);
  EXPECT_EQ(text_to_int("+8"), 8);
  EXPECT_EQ(text_to_int("x"), 0);
  EXPECT_EQ(text_to_int("54.1"), 54);
  EXPECT_EQ(text_to_int("99999999999999999999"), INT32_MAX);
  EXPECT_EQ(text_to_int("-99999999999999999999"), INT32_MIN);
}

// The white space and the one sign before the digits, read alike by both.
TEST(text_to_int, white_space_and_one_sign_as_text_to_double) {
  struct Case {
    const char* text;
    int32_t value;
    std::size_t used;
  } cases[] = {
      {"\t\v -12", -12, 6}, {"\n+7", 7, 3}, {"-", 0, 0},  {"+", 0, 0},    {"+-3", 0, 0},
      {"--5", 0, 0},      {" - 5", 0, 0}, {"  ", 0, 0}, {"-0x", 0, 2}, {"\r9 8", 9, 2},
  };
  for (const Case& c : cases) {
    std::size_t used = 99;
    EXPECT_EQ(text_to_int(c.text, &used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
    used = 99;
    EXPECT_DOUBLE_EQ(text_to_double(c.text, &used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST(truncate_to_int, nan_and_out_of_range_values) {
  EXPECT_EQ(truncate_to_int(3.9), 3);
  EXPECT_EQ(truncate_to_int(-3.9), -3);
  EXPECT_EQ(truncate_to_int(NAN), 0);
  EXPECT_EQ(truncate_to_int(1e300), INT32_MAX);
  EXPECT_EQ(truncate_to_int(-1e300), INT32_MIN);
}

TEST(read_text_line, long_lines_continue_and_crlf_becomes_lf) {
  TempDir dir;
  std::string long_line(1500, 'a');
  std::string path = dir.write("t.txt", "ab\r\ncd\r" + long_line + "\nlast");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string line;
  ASSERT_TRUE(read_text_line(f, 1024, line));
  EXPECT_EQ(line, "ab\n");
  ASSERT_TRUE(read_text_line(f, 1024, line));
  EXPECT_EQ(line.size(), 1023u);  // "cd\r" and 1020 bytes of the long line
  EXPECT_EQ(line.substr(0, 3), "cd\r");
  ASSERT_TRUE(read_text_line(f, 1024, line));
  EXPECT_EQ(line, std::string(480, 'a') + "\n");
  ASSERT_TRUE(read_text_line(f, 1024, line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(read_text_line(f, 1024, line));
  std::fclose(f);
}

TEST(read_binary_line, keeps_cr_and_reads_any_length) {
  TempDir dir;
  std::string long_line(5000, 'x');
  std::string path = dir.write("t.nc", "G01\r\n" + long_line + "\nM30");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string line;
  ASSERT_TRUE(read_binary_line(f, line));
  EXPECT_EQ(line, "G01\r\n");
  ASSERT_TRUE(read_binary_line(f, line));
  EXPECT_EQ(line.size(), 5001u);
  ASSERT_TRUE(read_binary_line(f, line));
  EXPECT_EQ(line, "M30");
  EXPECT_FALSE(read_binary_line(f, line));
  std::fclose(f);
}

TEST(cp932, lead_bytes_and_display_conversion) {
  EXPECT_TRUE(is_cp932_lead_byte(0x81));
  EXPECT_TRUE(is_cp932_lead_byte(0x9F));
  EXPECT_TRUE(is_cp932_lead_byte(0xE0));
  EXPECT_TRUE(is_cp932_lead_byte(0xFC));
  EXPECT_FALSE(is_cp932_lead_byte(0x80));
  EXPECT_FALSE(is_cp932_lead_byte(0xA0));  // half-width katakana are single bytes
  EXPECT_FALSE(is_cp932_lead_byte('A'));
  // "工具" in CP932 is 0x8D 0x48 0x8B 0xEF.
  EXPECT_EQ(to_display_utf8("\x8D\x48\x8B\xEF"), "工具");
  EXPECT_EQ(to_display_utf8("工具 OK"), "工具 OK");
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));  // overlong
  EXPECT_FALSE(is_valid_utf8("\xE5\xB7"));  // truncated
}

// The UTF-8 character boundaries found the slow way: every prefix that is
// valid UTF-8.
std::vector<std::size_t> utf8_boundaries(std::string_view text) {
  std::vector<std::size_t> ends;
  for (std::size_t k = 0; k <= text.size(); ++k)
    if (is_valid_utf8(text.substr(0, k))) ends.push_back(k);
  return ends;
}

TEST(cut_text_by_characters, never_splits_a_character_at_any_length) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> ends;  // the character boundaries; empty: the UTF-8 ones
  };
  const Case cases[] = {
      {"utf8 mixed", "X工具é𝄞 ﾜｰｸ", {}},
      // "A", "工", "具", half-width "ﾜ", " ", "B", the double-byte blank.
      {"cp932 mixed", "A\x8D\x48\x8B\xEF\xDC B\x81\x40", {0, 1, 3, 5, 6, 7, 8, 10}},
      {"ascii", "G01 X10.", {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::size_t> ends = c.ends.empty() ? utf8_boundaries(c.text) : c.ends;
    for (std::size_t max = 0; max <= c.text.size() + 1; ++max) {
      std::size_t expected = 0;
      for (std::size_t e : ends)
        if (e <= max) expected = e;
      const std::string_view cut = cut_text_by_characters(c.text, max);
      EXPECT_EQ(cut.size(), expected) << c.name << " at " << max;
      EXPECT_EQ(cut, std::string_view(c.text).substr(0, cut.size())) << c.name;
      EXPECT_EQ(to_display_utf8(cut).find('?'), std::string::npos) << c.name << " at " << max;
    }
  }
}

TEST(cp932, display_drops_a_character_cut_at_the_end) {
  // A UTF-8 line cut inside its last character stays UTF-8 (it used to
  // come out as CP932 mojibake), and a CP932 lead byte without its trail
  // byte is dropped instead of shown as '?'.
  EXPECT_EQ(to_display_utf8("G01 工\xE5\xB7"), "G01 工");
  EXPECT_EQ(to_display_utf8("\x8D\x48\x8B"), "工");
  EXPECT_EQ(to_display_utf8("\xE5\xB7\xA5"), "工");
}

TEST(case_insensitive_compare, prefix_over_the_whole_key) {
  EXPECT_TRUE(starts_with_ignore_case("PENCIL", "pen"));
  EXPECT_FALSE(starts_with_ignore_case("PE", "PEN"));
  EXPECT_TRUE(equals_ignore_case("Drill", "DRILL"));
  EXPECT_FALSE(equals_ignore_case("Drill", "DRILLS"));
}

TEST(format_c, uses_the_c_locale) { EXPECT_EQ(format_c("%f|%02d", 1.5, 7), "1.500000|07"); }

// The appending forms against printf in the C locale (format_c), over the
// values where fixed notation is easy to get wrong: signs of zero, ties of
// the last decimal (exact in binary or not), carries into a new digit,
// values beyond 2^53, the range's ends, and what is not a number.
TEST(append_fixed, writes_what_printf_writes) {
  const double values[] = {0.0,
                           -0.0,
                           1.5,
                           -1.5,
                           0.0005,
                           -0.0005,
                           0.0015,
                           0.0025,
                           0.125,
                           -0.125,
                           2.5,
                           0.5,
                           1.0000005,
                           9.9999995,
                           999999.9999996,
                           -2.5e-7,
                           4e-7,
                           0.1,
                           123456.7890125,
                           -98765.4321,
                           9007199254740993.0,
                           1e15,
                           1e22,
                           -1e300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (const double v : values)
    for (const int decimals : {0, 1, 2, 3, 4, 6, 17}) {
      std::string text = "X";
      append_fixed(text, v, decimals);
      EXPECT_EQ(text, format_c("X%.*f", decimals, v)) << decimals << " decimals";
    }
}

TEST(append_int, writes_what_printf_writes) {
  const int64_t values[] = {0, 7, -7, 42, -42, 123, -123, 10000, -10000, 2147483647, -2147483648LL,
                            std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (const int64_t v : values)
    for (const int width : {0, 1, 2, 4, 25}) {
      std::string text = "N";
      append_int(text, v, width);
      EXPECT_EQ(text, format_c("N%0*lld", width, static_cast<long long>(v))) << width << " wide";
    }
}

// Qt sets the process locale from the user's; under a decimal comma every
// conversion must still write and read a point.
TEST(numbers_under_a_decimal_comma_locale, are_written_and_read_with_a_point) {
  const DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active()) << kDecimalCommaLocaleMissing;
  EXPECT_EQ(format_c("%f|%.2f|%g|%e|%d", 1.5, -0.25, 1.5, 1.5, 1234567), "1.500000|-0.25|1.5|1.500000e+00|1234567");
  // %'d groups digits by the locale's separator; the C locale has none.
  EXPECT_EQ(format_c("%'d", 1234567), "1234567");
  std::string appended;
  append_fixed(appended, -0.25, 2);
  append_int(appended, 1234567);
  EXPECT_EQ(appended, "-0.251234567");
  std::size_t used = 0;
  EXPECT_EQ(text_to_double("1.5", &used), 1.5);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(text_to_double("1,5", &used), 1.0);  // the comma ends the number
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(text_to_int("1.234", &used), 1);
  EXPECT_EQ(used, 1u);
}

TEST(numbers_under_a_decimal_comma_locale, other_threads_keep_their_locale) {
  // format_c switches the calling thread only and puts its locale back.
  const DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active()) << kDecimalCommaLocaleMissing;
  EXPECT_EQ(format_c("%.1f", 2.5), "2.5");
  // The thread's locale is the comma one again after the call.
  EXPECT_TRUE(DecimalCommaLocale::has_decimal_comma());
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 200; ++i) results[t] = format_c("%.3f", 0.125);
    });
  for (auto& th : threads) th.join();
  for (const std::string& r : results) EXPECT_EQ(r, "0.125");
}

TEST(double_to_float, out_of_range_values_become_infinite) {
  EXPECT_EQ(double_to_float(1.5), 1.5f);
  EXPECT_TRUE(std::isinf(double_to_float(1e300)));
  EXPECT_LT(double_to_float(-1e300), 0.0f);
  EXPECT_TRUE(std::isnan(double_to_float(NAN)));
}

TEST(double_to_float, rounds_to_the_largest_float_up_to_the_midpoint) {
  // "3.4028235e38" is the shortest text of the largest float and must read
  // as it; only from FLT_MAX plus half its last unit on is a value infinite.
  constexpr float kMax = std::numeric_limits<float>::max();
  EXPECT_EQ(double_to_float(3.4028235e38), kMax);
  EXPECT_EQ(double_to_float(-3.4028235e38), -kMax);
  EXPECT_EQ(double_to_float(double_to_float(text_to_double("3.4028235e+38"))), kMax);
  const double midpoint = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  EXPECT_EQ(double_to_float(std::nextafter(midpoint, 0.0)), kMax);
  EXPECT_TRUE(std::isinf(double_to_float(midpoint)));
  EXPECT_TRUE(std::isinf(double_to_float(-midpoint)));
}

TEST(format_round_trip, every_text_reads_back_as_the_value) {
  const double doubles[] = {0.0, -0.0, 1.0 / 3.0, 1e-7, 123456.789, 1e15, 0.1, 1e300, -1e300,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), 9007199254740993.0};
  for (double v : doubles) {
    SCOPED_TRACE(v);
    const std::string shortest = format_shortest(v);
    const std::string fixed = format_fixed_round_trip(v, 6);
    EXPECT_LE(shortest.size(), 24u);
    EXPECT_EQ(fixed.find_first_of("eE"), std::string::npos);
    EXPECT_GE(fixed.size() - fixed.find('.') - 1, 6u);
    for (const std::string& text : {shortest, fixed}) {
      const double back = text_to_double(text);
      EXPECT_EQ(back, v) << text;
      EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
    }
  }
  const float floats[] = {0.0f, -0.0f, 1.0f / 3.0f, 1e-7f, 123456.789f, 1e15f, 0.1f, 16777217.0f,
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::denorm_min()};
  for (float v : floats) {
    SCOPED_TRACE(v);
    for (const std::string& text : {format_shortest(v), format_fixed_round_trip(v, 6)})
      EXPECT_EQ(double_to_float(text_to_double(text)), v) << text;
  }
  EXPECT_EQ(format_fixed_round_trip(1.5, 6), "1.500000");
  EXPECT_EQ(format_fixed_round_trip(1.0f / 3.0f, 6), "0.33333334");
  EXPECT_EQ(format_shortest(1e300), "1e+300");
  EXPECT_EQ(format_shortest(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(format_fixed_round_trip(std::numeric_limits<float>::infinity(), 6), "");
}
