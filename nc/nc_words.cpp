// Word readers and scanning helpers of the block scan.
#include "nc/nc_words.h"

#include <algorithm>

#include "core/state.h"
#include "nc/state.h"
#include "platform/text.h"

namespace {

bool ends_value_text(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' || c == '\n';
}

// Index of the character that ends the value text of the word at `index`.
int32_t value_text_end(const std::string& line, int32_t index) {
  int32_t i = index + 1;
  const int32_t n = static_cast<int32_t>(line.size());
  while (i < n && !ends_value_text(line[static_cast<std::size_t>(i)])) ++i;
  return i;
}

bool has_point(std::string_view text) { return text.find('.') != std::string_view::npos; }

}  // namespace

std::string_view word_value_text(const std::string& line, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(line.size())) return {};
  int32_t end = value_text_end(line, index);
  std::string_view text(line.data() + index + 1, static_cast<std::size_t>(end - index - 1));
  if (text.size() > kMaxWordValueText) text = text.substr(0, kMaxWordValueText);
  return text;
}

void read_int_word(int32_t& index, const std::string& line, int32_t& out) {
  std::string_view text = word_value_text(line, index);
  if (text.empty()) {
    out = 0;
    index = static_cast<int32_t>(line.size());
    return;
  }
  out = text_to_int(text);
  index = value_text_end(line, index);
}

void read_plain_real_word(int32_t& index, const std::string& line, double& out) {
  out = text_to_double(word_value_text(line, index));
  index = value_text_end(line, index);
}

void read_coord_word(int32_t& index, const std::string& line, double& out) {
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  if (controller_settings.decimal_point != kDecimalPointNormal && !has_point(text))
    out /= controller_settings.unit;
  index = value_text_end(line, index);
}

void read_real_word_milli(int32_t index, const std::string& line, double& out) {
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  if (!has_point(text)) out *= 0.001;
}

void read_real_word_milli_or_normal(int32_t index, const std::string& line, double& out) {
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  if (controller_settings.decimal_point != kDecimalPointNormal && !has_point(text)) out *= 0.001;
}

void read_real_word_div(int32_t index, const std::string& line, double& out, double divisor) {
  std::string_view text = word_value_text(line, index);
  out = text_to_double(text);
  // A zero unit from a broken table would divide by zero; take the value
  // as written then.
  if (!has_point(text) && divisor != 0.0) out /= divisor;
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
