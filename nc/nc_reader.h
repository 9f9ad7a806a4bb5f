// The NC text source: lines of the main file, of sub-program files and of
// in-memory sub-programs, one at a time, after the controller's REPLACE
// pairs, CODE CHECK and optional block skip.
//
// Sub-program nesting (the `nc_reader` levels):
//   level 0 --call--> level n+1 (n < 4; a fifth call is refused)
//   level n --M99 / RTS (return_from_subprogram)--> level n-1
//   level n --end of its file or text--> level n-1, that read yields no line
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Sets the NC file and its folder (sub-program files are looked for there).
void set_nc_file_path(const std::string& path);
// Opens the NC file as the main stream; 1 on success, 0 when it does not open.
int open_nc_file();
// Closes the main stream and every open sub-program file.
void close_nc_file();

// Delivers the next line into nc_reader.line; see NcLineResult. A physical
// line longer than kMaxNcLineBytes arrives as several lines; a line that the
// REPLACE pairs would make longer than that is refused (kNcLineSyntaxError
// with nc_error_code kNcLineTooLong), so no line grows without bound.
int read_next_nc_line();

// The first index entry with that O number, or -1.
int find_subprogram(int32_t o_number);

// Calls of sub-programs, each refused (result 0, nothing changed) at the
// deepest level or when the sub-program is not there; a refused call is
// told as ignored (tell_ignored_call: the program log and alarm.txt).
// In-memory sub-program O n (RUN TYPE MEMORY).
int call_subprogram_in_memory(int32_t o_number);
// File "O<n>" in the NC folder, then "O<nnnn>" for n below 1000.
int call_subprogram_file_by_number(int32_t o_number);
// File of the given name in the NC folder.
int call_subprogram_file(std::string_view name);
// Back to the calling level (M99, RTS); 0 at level 0.
int return_from_subprogram();

// Loads the NC file into memory and indexes its sub-programs (RUN TYPE
// MEMORY). The loaded text is reused while the file's path, size and
// last-write time stay the same. Does nothing with a reader plug-in.
void load_nc_file();
