// Word readers and scanning helpers of the block scan, and the check that
// refuses a number no reader can take as written.
#include "nc/nc_words.h"

#include <algorithm>
#include <cmath>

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

// The integer at the start of `text` (no digits: 0) fits int32.
bool fits_int32(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && is_number_blank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Past 2^32 the magnitude stops growing: it is too large either way.
  uint64_t magnitude = 0;
  for (; i < n && is_digit(text[i]); ++i)
    if (magnitude <= UINT64_C(1) << 32) magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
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

// A word's number scanned once: the end of its value text, its value as
// the readers take it, and whether it can be taken at all.
struct WordNumber {
  int32_t end = 0;     // index of the character that ends the value text
  double value = 0;    // of the value text cut at kMaxWordValueText
  bool point = false;  // a '.' within that cut text
  int readable = 0;    // 1 when the number can be taken as written
};

// "inf" or "nan" where the number's blanks and sign end, as C would read
// them. Those letters end the value text [first, end), so they can only
// stand at its end.
bool names_non_finite_at(const std::string& line, int32_t first, int32_t end) {
  if (first < 0 || first >= static_cast<int32_t>(line.size())) return false;
  std::size_t i = static_cast<std::size_t>(first);
  const std::size_t stop = static_cast<std::size_t>(end);
  while (i < stop && is_number_blank(line[i])) ++i;
  if (i < stop && (line[i] == '+' || line[i] == '-')) ++i;
  if (i != stop) return false;
  return line.compare(i, 3, "inf") == 0 || line.compare(i, 3, "nan") == 0;
}

// The value text is [first, end), `used` of it read as a number. C's
// conversion could go on only into a lower-case exponent right after a
// number that filled the value text; only then is the longer reading asked.
bool reads_finite(const std::string& line, int32_t first, int32_t end, std::size_t used) {
  const bool filled = used > 0 && used == static_cast<std::size_t>(end - first);
  if (!filled || char_at(line, end) != 'e') return true;
  return std::isfinite(text_to_double(number_span(line, first)));
}

// The end of the value text from `first`, and whether its first
// kMaxWordValueText characters hold a '.', in one pass.
void find_value_text_end(const std::string& line, int32_t first, WordNumber& w) {
  int32_t i = std::max(first, 0);
  const int32_t n = static_cast<int32_t>(line.size());
  const int32_t cut = first + kMaxWordValueText;
  bool point = false;
  for (; i < n; ++i) {
    const char c = line[static_cast<std::size_t>(i)];
    if (ends_value_text(c)) break;
    point = point || (c == '.' && i < cut);
  }
  w.end = i;
  w.point = point && first >= 0;
}

WordNumber scan_word_number(const std::string& line, int32_t letter, int32_t first, bool integer) {
  WordNumber w;
  find_value_text_end(line, first, w);
  const std::string_view whole = text_between(line, first, w.end);
  std::size_t used = 0;
  // A readable number ends within the cut text, so the whole value text
  // reads as the cut one does.
  w.value = text_to_double(whole, &used);
  const bool readable = used <= static_cast<std::size_t>(kMaxWordValueText) &&
                        !names_non_finite_at(line, first, w.end) &&
                        reads_finite(line, first, w.end, used) && (!integer || fits_int32(whole));
  if (!readable) refuse_word(line, letter);
  w.readable = readable ? 1 : 0;
  if (!readable) w.value = 0;
  return w;
}

}  // namespace

int check_word_number(const std::string& line, int32_t letter, int32_t first, bool integer) {
  return scan_word_number(line, letter, first, integer).readable;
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
  const WordNumber w = scan_word_number(line, index, index + 1, true);
  if (!w.readable) return refuse_moving_reader(index, line);
  const std::string_view text =
      index < 0 ? std::string_view{} : text_between(line, index + 1, w.end).substr(0, kMaxWordValueText);
  if (text.empty()) {
    index = static_cast<int32_t>(line.size());
    return;
  }
  out = text_to_int(text);
  index = w.end;
}

void read_plain_real_word(int32_t& index, const std::string& line, double& out) {
  out = 0;
  const WordNumber w = scan_word_number(line, index, index + 1, false);
  if (!w.readable) return refuse_moving_reader(index, line);
  out = w.value;
  index = w.end;
}

void read_coord_word(int32_t& index, const std::string& line, double& out) {
  out = 0;
  const WordNumber w = scan_word_number(line, index, index + 1, false);
  if (!w.readable) return refuse_moving_reader(index, line);
  out = w.value;
  if (controller_settings.decimal_point != kDecimalPointNormal && !w.point) out /= controller_settings.unit;
  refuse_unless_finite(line, index, out);
  index = w.end;
}

void read_real_word_milli(int32_t index, const std::string& line, double& out) {
  out = 0;
  const WordNumber w = scan_word_number(line, index, index + 1, false);
  if (!w.readable) return;
  out = w.value;
  if (!w.point) out *= 0.001;
}

void read_real_word_milli_or_normal(int32_t index, const std::string& line, double& out) {
  out = 0;
  const WordNumber w = scan_word_number(line, index, index + 1, false);
  if (!w.readable) return;
  out = w.value;
  if (controller_settings.decimal_point != kDecimalPointNormal && !w.point) out *= 0.001;
}

void read_real_word_div(int32_t index, const std::string& line, double& out, double divisor) {
  out = 0;
  const WordNumber w = scan_word_number(line, index, index + 1, false);
  if (!w.readable) return;
  out = w.value;
  // A zero unit from a broken table would divide by zero; take the value
  // as written then.
  if (!w.point && divisor != 0.0) out /= divisor;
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
