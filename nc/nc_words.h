// Readers of the text after an NC address letter, under the controller's
// DECIMAL POINT and UNIT rules, and small scanning helpers of the block scan.
//
// Every reader takes `index` at the address letter. A word's value text
// runs from the character after the letter up to, not including, the next
// letter of either case, '(' or the newline, and is cut at 79 characters.
//
// A number that cannot be taken as written is refused by every reader (the
// value is then 0, and a reader that moves the index moves it to the end of
// the line): one that runs past the 79 characters, one that C would read as
// not finite through the lower-case letters that may continue a number
// ("inf", "nan", an exponent such as "1e999"), and for an integer word one
// beyond int32. nc_error_code then becomes kNcBadNumber with the letter and
// its column in nc_reader.error_char and error_column; an error already set
// is kept. An empty value text is no number and is not refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The value text of the word whose letter stands at `index`.
std::string_view word_value_text(const std::string& line, int32_t index);

// Integer value. The index moves to the character that ends the value text;
// when the value text is empty it moves to the end of the line, so the rest
// of the line is not interpreted.
void read_int_word(int32_t& index, const std::string& line, int32_t& out);
// Real value as written; the index moves past the value text.
void read_plain_real_word(int32_t& index, const std::string& line, double& out);
// Coordinate in mm: with DECIMAL POINT NORMAL as written, otherwise a value
// with '.' is mm and one without is a count of least increments. The index
// moves past the value text.
void read_coord_word(int32_t& index, const std::string& line, double& out);
// With '.' as written, without it times 0.001. The index is not moved.
void read_real_word_milli(int32_t index, const std::string& line, double& out);
// As read_real_word_milli, but also as written with DECIMAL POINT NORMAL.
void read_real_word_milli_or_normal(int32_t index, const std::string& line, double& out);
// With '.' as written, without it divided by `divisor`. The index is not moved.
void read_real_word_div(int32_t index, const std::string& line, double& out, double divisor);

// The number of the word whose letter stands at `letter` and whose value
// text starts at `first` (after the letter, or further on for forms such as
// "T=5"): 1 when it can be taken; otherwise the word is refused as above and
// the result is 0. `integer` asks for an int32 as well.
int check_word_number(const std::string& line, int32_t letter, int32_t first, bool integer);

// Moves the index past the next ')' (to the end of the line when there is none).
void skip_comment(int32_t& index, const std::string& line);

// From the character after `pos`, skips blanks and tabs; returns the
// position of the next character when it is `c`, else -1.
int32_t expect_char_after_blanks(const std::string& line, int32_t pos, char c);

// The 1-based number of the first defined tool (1..MAX MAGAZINE) whose name
// equals `name` ignoring case, 0 when none.
int find_tool_by_name(std::string_view name);
