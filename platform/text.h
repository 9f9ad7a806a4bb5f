// Text services: line reading as the Windows text-mode runtime did it, the
// locale-free number conversions every reader uses, and CP932 helpers.
//
// Invariants:
//  - Numbers are converted in the C locale whatever the user's locale is.
//  - A text-mode line read never returns more than max_bytes - 1 bytes, so a
//    longer physical line arrives as several lines, exactly as a fixed
//    buffer of max_bytes would have delivered it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Reads one line of a text-mode stream into `line`: at most max_bytes - 1
// bytes, up to and including the '\n'. A CR directly before the LF is
// removed, as the text-mode runtime did. Returns false at end of file with
// nothing read.
bool read_text_line(std::FILE* stream, std::size_t max_bytes, std::string& line);

// Reads one whole physical line of a binary stream, CR bytes kept, the '\n'
// included when present. Returns false at end of file with nothing read.
bool read_binary_line(std::FILE* stream, std::string& line);

// The standard text-to-number conversion: leading white space, an optional
// sign, digits with one optional point, an optional exponent. Conversion
// stops at the first character that cannot continue the number; no digits
// give 0. `used` receives the count of characters consumed (0 when no
// number was found).
double text_to_double(std::string_view text, std::size_t* used = nullptr);

// The standard text-to-integer conversion (atoi): white space, sign, digits.
// Values beyond the int32 range saturate instead of overflowing.
int32_t text_to_int(std::string_view text, std::size_t* used = nullptr);

// Truncates a double to int32 the way a C cast does for in-range values;
// NaN gives 0 and out-of-range values saturate, so values read from files
// never cause undefined behaviour.
int32_t truncate_to_int(double value);

// Narrows to float32, rounding to nearest; values that round beyond its
// range become infinite instead of undefined.
float double_to_float(double value);

// Numbers written so that text_to_double reads back exactly the value
// written (a float32 through text_to_double and double_to_float, as the
// table readers narrow). Values must be finite; a non-finite one gives "".
//
// The shortest such text, fixed or with an exponent ("0.1", "1e+300"),
// whichever std::to_chars finds shorter; at most 24 characters.
std::string format_shortest(double value);
std::string format_shortest(float value);
// Fixed notation, no exponent, with at least `min_decimals` decimals and as
// many more as reading back needs ("1.500000", "0.33333334",
// "0.000000100"). Long for huge or tiny values (up to several hundred
// characters); callers with a line limit fall back to format_shortest.
std::string format_fixed_round_trip(double value, int min_decimals);
std::string format_fixed_round_trip(float value, int min_decimals);

// Appending forms for writers of many numbers: the same text as printf's
// "%.*f" (decimals 0 to 17; nan and inf as printf writes them) and "%0*d"
// (width counts the sign; 0 or 1 for plain "%d") give in the C locale,
// without the locale switch or the format parsing of format_c.
void append_fixed(std::string& out, double value, int decimals);
void append_int(std::string& out, int64_t value, int width = 0);

// printf-style formatting in the C locale whatever the process or thread
// locale is ("%f" of 1.5 is "1.500000" also under a decimal-comma locale).
// Safe to call from several threads at once: the C locale is set for the
// calling thread only, around the call, and its previous locale restored.
std::string format_c(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a va_list (which it consumes, as vsnprintf does).
std::string vformat_c(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// ASCII case-insensitive helpers; bytes >= 0x80 compare as themselves.
char ascii_upper(char c);
bool equals_ignore_case(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, compared case-insensitively over the
// prefix's full length.
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

// CP932 (Shift-JIS) lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool is_cp932_lead_byte(unsigned char c);
// The double-byte blank of CP932.
inline constexpr unsigned char kCp932BlankLead = 0x81;
inline constexpr unsigned char kCp932BlankTrail = 0x40;

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);
// Text for display: UTF-8 is returned as it stands, anything else is taken
// as CP932 and converted; bytes that do not convert become '?'. A character
// left unfinished at the end (a UTF-8 sequence or a CP932 lead byte whose
// rest was cut off) is dropped, so that a text cut inside its last
// character still shows as what it is instead of as CP932.
std::string to_display_utf8(std::string_view text);

// The longest head of `text` of at most `max_bytes` bytes that ends on a
// character boundary: UTF-8 boundaries when the text is UTF-8 (but for an
// unfinished last character), otherwise CP932 ones (a lead byte never stays
// without its trail byte). The head is a view into `text`.
std::string_view cut_text_by_characters(std::string_view text, std::size_t max_bytes);
