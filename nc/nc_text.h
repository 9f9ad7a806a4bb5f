// What happens to an NC line between the file and the interpreter: the
// controller's REPLACE pairs, the CODE CHECK syntax check and the optional
// block skip.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct NcFileBlock;

// Replaces `old_length` characters at `position` by `text`, moving the rest.
void splice_text(std::string& line, std::size_t position, std::size_t old_length, std::string_view text);

// Reads the next piece of a physical line from a binary stream: at most
// kMaxNcLineBytes bytes, up to and including the '\n', CR bytes kept.
// Returns false at end of file with nothing read.
bool read_nc_line_piece(std::FILE* stream, std::string& line);
// The same pieces, the stream read in blocks of kNcFileBlockBytes into
// `block` (emptied first when it held another stream's bytes). The stream's
// own position then runs ahead of the lines delivered: read it only this way.
bool read_nc_line_piece(std::FILE* stream, NcFileBlock& block, std::string& line);

// Applies the REPLACE pairs to the line in place: positions are scanned
// left to right, the first pair whose search text matches (ignoring case)
// is taken and the scan resumes right after the matched text; at most 30
// matches per line. Returns 1 with the line replaced; 0, with the line
// left as it was, when the result would be longer than kMaxNcLineBytes.
int apply_replacements(std::string& line);

// CODE CHECK. Returns 1 on a syntax error with the 1-based column stored,
// nc_error_code set to 4 (character not allowed) or 5 (a second decimal
// point in one word) and the offending character in nc_reader.error_char;
// else 0.
int check_nc_line_syntax(const std::string& line, int32_t& column);

// 1 when the line in the reader's buffer is skipped by the optional block
// skip switches.
int is_block_skipped();
