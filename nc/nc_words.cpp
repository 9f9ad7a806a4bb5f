// Word readers and scanning helpers of the block scan, and the check that
// refuses a number no reader can take as written.
#include "nc/nc_words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/state.h"
#include "nc/scan_helpers.h"
#include "nc/state.h"
#include "platform/text.h"

namespace {

bool ends_value_text(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' || c == '\n';
}

// Index of the character that ends the value text starting at `first`.
int32_t text_end_from(const std::string& line, int32_t first) {
  int32_t i = std::max(first, 0);
  const int32_t n = static_cast<int32_t>(line.size());
  while (i < n && !ends_value_text(line[static_cast<std::size_t>(i)])) ++i;
  return i;
}

// Index of the character that ends the value text of the word at `index`.
int32_t value_text_end(const std::string& line, int32_t index) { return text_end_from(line, index + 1); }

std::string_view text_between(const std::string& line, int32_t first, int32_t end) {
  if (first < 0 || first >= end) return {};
  return std::string_view(line).substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

bool has_point(std::string_view text) { return text.find('.') != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The blanks the number conversion skips before a number.
bool is_number_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// As far as C's conversion could take a number from `first`: lower-case
// letters may continue it (an exponent, "inf", "nan"), while an upper-case
// letter is the next word's address.
std::string_view number_span(const std::string& line, int32_t first) {
  int32_t i = std::max(first, 0);
  const int32_t n = static_cast<int32_t>(line.size());
  while (i < n) {
    const char c = line[static_cast<std::size_t>(i)];
    if ((c >= 'A' && c <= 'Z') || c == '(' || c == '\n') break;
    ++i;
  }
  return text_between(line, first, i);
}

// "inf" or "nan" after the blanks and the sign: C reads no finite number there.
bool names_non_finite(std::string_view span) {
  std::size_t i = 0;
  while (i < span.size() && is_number_blank(span[i])) ++i;
  if (i < span.size() && (span[i] == '+' || span[i] == '-')) ++i;
  const std::string_view rest = span.substr(i);
  return rest.starts_with("inf") || rest.starts_with("nan");
}

// The integer at the start of `text` (no digits: 0) fits int32.
bool fits_int32(std::string_view text) {
  std::size_t used = 0;
  text_to_int(text, &used);
  if (used == 0) return true;
  std::size_t digits = used;
  while (digits > 0 && is_digit(text[digits - 1])) --digits;
  const bool negative = digits > 0 && text[digits - 1] == '-';
  uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data() + digits, text.data() + used, magnitude);
  if (result.ec != std::errc{}) return false;
  return magnitude <= (negative ? UINT64_C(2147483648) : UINT64_C(2147483647));
}

// The first refused word of a run names the error; a later one, or one
// after another error, leaves it.
void refuse_word(const std::string& line, int32_t letter) {
  if (nc_error_code != kNcNoError) return;
  nc_error_code = kNcBadNumber;
  nc_reader.error_column = letter + 1;
  nc_reader.error_char = char_at(line, letter);
}

// A refused word of a reader that moves the index: the scan goes no further.
void refuse_moving_reader(int32_t& index, const std::string& line) { index = static_cast<int32_t>(line.size()); }

// A value that the unit or divisor took beyond the doubles is refused too.
void refuse_unless_finite(const std::string& line, int32_t index, double& out) {
  if (std::isfinite(out)) return;
  refuse_word(line, index);
  out = 0;
}

}  // namespace

int check_word_number(const std::string& line, int32_t letter, int32_t first, bool integer) {
  const std::string_view whole = text_between(line, first, text_end_from(line, first));
  std::size_t used = 0;
  text_to_double(whole, &used);
  const std::string_view span = number_span(line, first);
  const bool readable = used <= static_cast<std::size_t>(kMaxWordValueText) && !names_non_finite(span) &&
                        std::isfinite(text_to_double(span)) && (!integer || fits_int32(whole));
  if (!readable) refuse_word(line, letter);
  return readable ? 1 : 0;
}

std::string_view word_value_text(const std::string& line, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(line.size())) return {};
  int32_t end = value_text_end(line, index);
  std::string_view text(line.data() + index + 1, static_cast<std::size_t>(end - index - 1));
  if (text.size() > kMaxWordValueText) text = text.substr(0, kMaxWordValueText);
  return text;
}

void read_int_word(int32_t& index, const std::string& line, int32_t& out) {
  out = 0;
  if (!check_word_number(line, index, index + 1, true)) return refuse_moving_reader(index, line);
  std::string_view text = word_value_text(line, index);
  if (text.empty()) {
    index = static_cast<int32_t>(line.size());
    return;
  }
  out = text_to_int(text);
  index = value_text_end(line, index);
}

void read_plain_real_word(int32_t& index, const std::string& line, double& out) {
  out = 0;
  if (!check_word_number(line, index, index + 1, false)) return refuse_moving_reader(index, line);
  out = text_to_double(word_value_text(line, index));
  index = value_text_end(line, index);
}

void read_coord_word(int32_t& index, const std::string& line, double& out) {
  out = 0;
  if (!check_word_number(line, index, index + 1, false)) return refuse_moving_reader(index, line);
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  if (controller_settings.decimal_point != kDecimalPointNormal && !has_point(text))
    out /= controller_settings.unit;
  refuse_unless_finite(line, index, out);
  index = value_text_end(line, index);
}

void read_real_word_milli(int32_t index, const std::string& line, double& out) {
  out = 0;
  if (!check_word_number(line, index, index + 1, false)) return;
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  if (!has_point(text)) out *= 0.001;
}

void read_real_word_milli_or_normal(int32_t index, const std::string& line, double& out) {
  out = 0;
  if (!check_word_number(line, index, index + 1, false)) return;
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  if (controller_settings.decimal_point != kDecimalPointNormal && !has_point(text)) out *= 0.001;
}

void read_real_word_div(int32_t index, const std::string& line, double& out, double divisor) {
  out = 0;
  if (!check_word_number(line, index, index + 1, false)) return;
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  // A zero unit from a broken table would divide by zero; take the value
  // as written then.
  if (!has_point(text) && divisor != 0.0) out /= divisor;
  refuse_unless_finite(line, index, out);
}

void skip_comment(int32_t& index, const std::string& line) {
  std::size_t close = line.find(')', index < 0 ? 0 : static_cast<std::size_t>(index));
  index = close == std::string::npos ? static_cast<int32_t>(line.size()) : static_cast<int32_t>(close) + 1;
}

int32_t expect_char_after_blanks(const std::string& line, int32_t pos, char c) {
  int32_t i = pos + 1;
  const int32_t n = static_cast<int32_t>(line.size());
  if (i < 0) i = 0;
  while (i < n && (line[static_cast<std::size_t>(i)] == ' ' || line[static_cast<std::size_t>(i)] == '\t')) ++i;
  return (i < n && line[static_cast<std::size_t>(i)] == c) ? i : -1;
}

int find_tool_by_name(std::string_view name) {
  const int last = std::min(ini_settings.max_magazine, tool_count() - 1);
  for (int n = 1; n <= last; ++n) {
    const CutterRecord& cutter = tool_table.cutter[static_cast<std::size_t>(n)];
    if (cutter.defined && cutter.name && equals_ignore_case(*cutter.name, name)) return n;
  }
  return 0;
}
