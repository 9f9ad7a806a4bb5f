// What happens to an NC line between the file and the interpreter: the
// controller's REPLACE pairs, the CODE CHECK syntax check and the optional
// block skip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Replaces `old_length` characters at `position` by `text`, moving the rest.
void splice_text(std::string& line, std::size_t position, std::size_t old_length, std::string_view text);

// Applies the REPLACE pairs to the line in place: positions are scanned
// left to right, the first pair whose search text matches (ignoring case)
// is taken and the scan resumes right after the matched text; at most 30
// matches per line. The line grows or shrinks as needed; nothing is cut.
void apply_replacements(std::string& line);

// CODE CHECK. Returns 1 on a syntax error with the 1-based column stored,
// nc_error_code set to 4 (character not allowed) or 5 (a second decimal
// point in one word) and the offending character in nc_reader.error_char;
// else 0.
int check_nc_line_syntax(const std::string& line, int32_t& column);

// 1 when the line in the reader's buffer is skipped by the optional block
// skip switches.
int is_block_skipped();
