// Line reading, locale-free number conversion and CP932 helpers.
#include "platform/text.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <iconv.h>
#include <limits>
#include <utility>
#include <locale.h>
#include <vector>

bool read_text_line(std::FILE* stream, std::size_t max_bytes, std::string& line) {
  line.clear();
  if (max_bytes < 2) return false;
  const std::size_t limit = max_bytes - 1;
  while (line.size() < limit) {
    int c = std::fgetc(stream);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::fgetc(stream);
      if (next == '\n') {
        line.push_back('\n');
        return true;
      }
      if (next != EOF) std::ungetc(next, stream);
      line.push_back('\r');
      continue;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
  return !line.empty();
}

bool read_binary_line(std::FILE* stream, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(stream)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The digits of a decimal as one integer, while that stays exact: a
// mantissa below 2^53 and at most 22 decimals are both exact doubles, so
// their one correctly rounded quotient is the correctly rounded value of
// the text, the bits from_chars would give.
struct ExactDecimal {
  uint64_t mantissa = 0;
  std::size_t decimals = 0;
  bool exact = true;
  void add_digit(char c, bool after_point) {
    if (!exact) return;
    mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    if (after_point) ++decimals;
    exact = mantissa < (UINT64_C(1) << 53) && decimals < kExactPowersOfTen.size();
  }
  double value() const { return static_cast<double>(mantissa) / kExactPowersOfTen[decimals]; }
};

// Where a number's digits begin: after leading white space and one '+' or
// '-', which sets `negative`.
std::size_t skip_space_and_sign(std::string_view text, bool& negative) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && is_space(text[i])) ++i;
  negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

double text_to_double(std::string_view text, std::size_t* used) {
  bool negative = false;
  std::size_t i = skip_space_and_sign(text, negative);
  const std::size_t n = text.size();
  const std::size_t mantissa_start = i;
  std::size_t digits = 0;
  ExactDecimal exact;
  for (; i < n && is_digit(text[i]); ++i, ++digits) exact.add_digit(text[i], false);
  if (i < n && text[i] == '.') {
    ++i;
    for (; i < n && is_digit(text[i]); ++i, ++digits) exact.add_digit(text[i], true);
  }
  if (digits == 0) {
    if (used) *used = 0;
    return 0.0;
  }
  std::size_t end = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && is_digit(text[j])) {
      while (j < n && is_digit(text[j])) ++j;
      end = j;
    }
  }
  // from_chars does not take a leading '+', so the sign is applied here.
  double value = 0.0;
  if (end == i && exact.exact) {
    if (used) *used = end;
    value = exact.value();
    return negative ? -value : value;
  }
  auto result = std::from_chars(text.data() + mantissa_start, text.data() + end, value,
                                std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Tiny values underflow to 0, huge ones become infinite as strtod does.
    bool huge = false;
    for (std::size_t k = mantissa_start; k < end; ++k) {
      if (text[k] == 'e' || text[k] == 'E') {
        huge = text[k + 1] != '-';
        break;
      }
    }
    value = huge ? HUGE_VAL : 0.0;
  }
  if (used) *used = end;
  return negative ? -value : value;
}

int32_t text_to_int(std::string_view text, std::size_t* used) {
  bool negative = false;
  std::size_t i = skip_space_and_sign(text, negative);
  const std::size_t n = text.size();
  const std::size_t digits_start = i;
  int64_t value = 0;
  while (i < n && is_digit(text[i])) {
    if (value <= INT64_C(1) << 40) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits_start) {
    if (used) *used = 0;
    return 0;
  }
  if (used) *used = i;
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t truncate_to_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float double_to_float(double value) {
  // Rounding to nearest takes everything below FLT_MAX plus half its last
  // unit (2^128 - 2^103) to FLT_MAX, so "3.4028235e38", the shortest text of
  // FLT_MAX, reads as FLT_MAX; from that midpoint on it is infinite. The
  // cast itself is only defined within the float range.
  constexpr double kFloatMax = 3.4028234663852886e38;
  constexpr double kOverflow = 3.4028235677973366e38;  // the midpoint
  if (value >= kOverflow) return HUGE_VALF;
  if (value <= -kOverflow) return -HUGE_VALF;
  if (value > kFloatMax) return std::numeric_limits<float>::max();
  if (value < -kFloatMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

namespace {

// The C locale as a locale object, made once (thread-safe static init);
// null only when the C library could not allocate it.
locale_t c_locale_object() {
  static const locale_t object = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return object;
}

// Makes the C locale the calling thread's locale for the object's life and
// puts back the thread's previous one (often the global locale, which Qt
// sets from the user's) afterwards. Other threads are not affected.
class CLocaleScope {
 public:
  CLocaleScope() {
    const locale_t c = c_locale_object();
    if (c) previous_ = ::uselocale(c);
  }
  ~CLocaleScope() {
    if (previous_) ::uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace

std::string vformat_c(const char* format, va_list args) {
  // vsnprintf reads the decimal point (and %'d grouping) from the thread's
  // locale, so the C locale is put in place around both calls.
  const CLocaleScope scope;
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(size));
  }
  return out;
}

void append_fixed(std::string& out, double value, int decimals) {
  // to_chars with a precision writes what printf writes in the C locale;
  // 400 bytes hold the largest double with 17 decimals.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

void append_int(std::string& out, int64_t value, int width) {
  char digits[24];
  // The magnitude as unsigned, so that the most negative value has one.
  const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
  const int count = static_cast<int>(result.ptr - digits) + (value < 0 ? 1 : 0);
  if (value < 0) out.push_back('-');
  if (width > count) out.append(static_cast<std::size_t>(width - count), '0');
  out.append(digits, result.ptr);
}

std::string format_c(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat_c(format, args);
  va_end(args);
  return out;
}

namespace {

// Pads a fixed-notation number with zeros to at least `min_decimals`.
std::string pad_decimals(std::string text, int min_decimals) {
  if (min_decimals <= 0) return text;
  std::size_t point = text.find('.');
  if (point == std::string::npos) {
    point = text.size();
    text.push_back('.');
  }
  const std::size_t decimals = text.size() - point - 1;
  if (decimals < static_cast<std::size_t>(min_decimals))
    text.append(static_cast<std::size_t>(min_decimals) - decimals, '0');
  return text;
}

template <typename T, typename... Format>
std::string to_chars_text(T value, Format... format) {
  // 1100 bytes hold any fixed double (up to 309 integer digits, or 1074
  // decimals for the smallest subnormal).
  char buffer[1100];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

bool reads_back_as(const std::string& text, float value) {
  return double_to_float(text_to_double(text)) == value;
}

}  // namespace

std::string format_shortest(double value) {
  if (!std::isfinite(value)) return {};
  // from_chars, which text_to_double uses, reads to_chars' shortest form back
  // exactly.
  return to_chars_text(value);
}

std::string format_shortest(float value) {
  if (!std::isfinite(value)) return {};
  std::string text = to_chars_text(value);
  // Read through a double, the float's shortest digits could in principle
  // round twice to a neighbour; the double's own shortest digits cannot.
  if (!reads_back_as(text, value)) text = to_chars_text(static_cast<double>(value));
  return text;
}

std::string format_fixed_round_trip(double value, int min_decimals) {
  if (!std::isfinite(value)) return {};
  return pad_decimals(to_chars_text(value, std::chars_format::fixed), min_decimals);
}

std::string format_fixed_round_trip(float value, int min_decimals) {
  if (!std::isfinite(value)) return {};
  std::string text = to_chars_text(value, std::chars_format::fixed);
  if (!reads_back_as(text, value)) text = to_chars_text(static_cast<double>(value), std::chars_format::fixed);
  return pad_decimals(std::move(text), min_decimals);
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_case(text.substr(0, prefix.size()), prefix);
}

bool is_cp932_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= n) return false;
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond Unicode.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

// The bytes of `text` that remain when an unfinished UTF-8 sequence at its
// end is dropped (all of them when the end is no such sequence).
std::size_t without_unfinished_utf8_end(std::string_view text) {
  std::size_t k = text.size();
  std::size_t continuation = 0;
  while (k > 0 && continuation < 3 && (static_cast<unsigned char>(text[k - 1]) & 0xC0) == 0x80) {
    --k;
    ++continuation;
  }
  if (k == 0) return text.size();
  const unsigned char lead = static_cast<unsigned char>(text[k - 1]);
  const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  return length > 1 && continuation + 1 < length ? k - 1 : text.size();
}

// Whether `text` is UTF-8 but for an unfinished last character.
bool is_utf8_up_to_its_end(std::string_view text) {
  return is_valid_utf8(text.substr(0, without_unfinished_utf8_end(text)));
}

// The bytes of a CP932 text that remain when a lead byte without its trail
// byte ends it.
std::size_t without_unfinished_cp932_end(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t step = is_cp932_lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + step > text.size()) break;
    i += step;
  }
  return i;
}

}  // namespace

std::string_view cut_text_by_characters(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  if (is_utf8_up_to_its_end(text)) {
    std::size_t k = max_bytes;
    // Back to the lead byte of the character the cut falls in.
    while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    return text.substr(0, k);
  }
  return text.substr(0, without_unfinished_cp932_end(text.substr(0, max_bytes)));
}

std::string to_display_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  if (is_utf8_up_to_its_end(text)) return std::string(text.substr(0, without_unfinished_utf8_end(text)));
  text = text.substr(0, without_unfinished_cp932_end(text));
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
  }
  std::vector<char> input(text.begin(), text.end());
  char* in_ptr = input.data();
  std::size_t in_left = input.size();
  std::vector<char> buffer(4 * input.size() + 16);
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), static_cast<std::size_t>(out_ptr - buffer.data()));
    if (rc == static_cast<std::size_t>(-1) && in_left > 0) {
      // An invalid or truncated sequence: show one '?' and go on.
      out.push_back('?');
      ++in_ptr;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}
