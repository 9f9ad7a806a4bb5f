// Small helpers the sample plug-ins share: bounded text copies and
// locale-free number parsing.
#pragma once

#include <charconv>
#include <cstring>
#include <string_view>

namespace sample {

// Copies `text` into a buffer of `size` bytes, always terminated.
inline void copy_text(char* out, std::size_t size, std::string_view text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The next number of `line` from `pos` (blanks and line ends skipped); false at the end.
inline bool next_number(std::string_view line, std::size_t& pos, double& value) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\n' || line[pos] == '\r')) ++pos;
  if (pos >= line.size()) return false;
  const auto r = std::from_chars(line.data() + pos, line.data() + line.size(), value);
  if (r.ec != std::errc()) return false;
  pos = static_cast<std::size_t>(r.ptr - line.data());
  return true;
}

// The number after `key` in `line` ("D6.5" after "D"); false when absent.
inline bool number_after(std::string_view line, std::string_view key, double& value) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  std::size_t pos = at + key.size();
  return next_number(line, pos, value);
}

}  // namespace sample
