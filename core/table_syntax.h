// The syntax every definition table shares: lines of at most 1023 bytes,
// keys matched as case-insensitive prefixes, and the small value scanner.
//
// The scanner works on one line and a position (a signed index into it) that
// the caller owns. Invariants:
//  - A number is found by searching for the first character of
//    "1234567890-.\n"; text before it (blanks, '=', words, '+') is skipped.
//  - After a successful search the position stands at the start of the
//    number just read, not after it.
//  - Absent values read as 0 and leave the position; the scanner never fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

struct TableFile;

// Buffer size of a definition-table line (the line holds at most 1023 bytes
// including its line end; a longer physical line continues as the next).
inline constexpr std::size_t kTableLineBuffer = 1024;

// Opens a definition table for reading: its last-write time is taken first
// (also when the open then fails), and its status becomes 1 (read) or -1
// (missing). nullptr when it does not open.
std::FILE* open_definition_table(TableFile& table);

// Reads the next table line (CR LF becomes LF). False at end of file.
bool read_table_line(std::FILE* stream, std::string& line, std::size_t buffer = kTableLineBuffer);

// True when the text at `pos` begins with `key`, ignoring case.
bool key_at(const std::string& line, int32_t pos, std::string_view key);

// Advances over blanks and '='.
void skip_blank_equals(int32_t& pos, const std::string& line);
// Advances over blanks, tabs, '=' and the double-byte blank 0x81 0x40.
void skip_blank_tab_equals(int32_t& pos, const std::string& line);

// From `pos`, finds the first number character and converts the number
// there; the position moves to it. Nothing found: 0, position unchanged.
void parse_next_float(int32_t& pos, const std::string& line, float& out);
void parse_next_double(int32_t& pos, const std::string& line, double& out);

// Moves to the next ',' and reads the number after it; no further ',' gives
// 0 with the position unchanged.
void parse_comma_float(int32_t& pos, const std::string& line, float& out);
void parse_comma_double(int32_t& pos, const std::string& line, double& out);

// The number after the next ';', unless a ',' lies between the position and
// that number; otherwise 0 with the position unchanged.
void parse_semicolon_float(int32_t& pos, const std::string& line, float& out);

// The text between the next two double quotes; the position is left on the
// closing quote. Without a complete pair the result is no text and the
// position moves to the next blank or tab, or to the end of the line.
void parse_quoted_or_word(int32_t& pos, const std::string& line, std::optional<std::string>& out);

// Index of the first character at or after `pos` that is one of `set`, or -1.
int32_t find_first_of_from(const std::string& line, int32_t pos, std::string_view set);
