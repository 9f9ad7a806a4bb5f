// The interpreter's records: the NC text source with its sub-program nesting
// and in-memory program, and the parts of the modal state and the current
// block that the source keeps up to date.
//
// Invariants:
//  - `nc_reader.level` is 0 (main program) to kMaxNcNesting; slots 1..level
//    of `nc_reader.levels` describe open calls, the others are empty.
//  - The in-memory program text is a sequence of zero-terminated lines
//    followed by one more zero; every index entry points at an O line in it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Errors of a run found by the interpreter.
enum NcErrorCode : int32_t {
  kNcNoError = 0,
  kNcArcRadiusMismatch = 1,  // start and end radius differ by R-TOLERANCE or more
  kNcZeroFeed = 2,           // cutting move without feed
  kNcNoStartLine = 3,        // end of data without the start line (EOR)
  kNcCharNotAllowed = 4,
  kNcSecondDecimalPoint = 5,
  kNcOffsetArcReverses = 6,
  kNcOverOffset = 7,
};
const char* nc_error_name(int code);

enum ProgramEndState : int32_t {
  kProgramRunning = 0,
  kProgramEndPending = 1,  // end reached with expanded motions still to emit
  kProgramFinished = 2,
};

// Results of read_next_nc_line. End of data and a syntax error are told
// apart so that a caller never takes a broken line for the program's end.
enum NcLineResult : int {
  kNcLineReady = 1,     // the line buffer holds the next line to interpret
  kNcLineNone = 0,      // no line this call (a sub-program file ended); call again
  kNcLineEnd = -1,      // end of the data; program_end_state is set
  kNcLineSyntaxError = -2,  // CODE CHECK failed; nc_error_code is 4 or 5
};

inline constexpr int kMaxNcNesting = 4;        // calls nest at most four deep
inline constexpr int kMaxSubprogramName = 31;  // characters of a level's name
inline constexpr int kMaxSubprograms = 1000;   // indexed in-memory sub-programs
inline constexpr int kMaxReplaceMatches = 30;  // REPLACE matches per line
inline constexpr int kMaxWordValueText = 79;   // characters of a word's value text

// One open sub-program call.
struct NcLevel {
  std::FILE* stream = nullptr;  // the sub-program file, or null when in memory
  int32_t in_memory = 0;
  int32_t entry = 0;            // index entry of an in-memory sub-program
  int64_t read_position = 0;    // bytes from the entry's start
  int32_t line_count = 0;       // lines read at this level
  std::string name;             // "O%04d", "O%d" or a file name, at most 31 characters
};

struct SubprogramEntry {
  int32_t o_number = 0;
  int64_t offset = 0;         // byte offset of the O line in the program text
  int32_t line_number = 0;    // line number of the O line minus 1
};

struct SubprogramIndex {
  int32_t allocated = 0;      // the controller table asked for RUN TYPE MEMORY
  std::vector<SubprogramEntry> entries;  // at most kMaxSubprograms
};
extern SubprogramIndex subprogram_index;

struct NcReader {
  std::string path;           // the NC file
  std::string folder;         // its folder with a trailing '/', for sub-program files
  std::FILE* main_stream = nullptr;
  std::string line;           // the current line, ending in one '\n' when delivered
  int32_t line_held = 0;      // the next read delivers `line` again
  int32_t level = 0;
  std::array<NcLevel, kMaxNcNesting + 1> levels;  // slot 0 unused
  int32_t memory_line_number = 0;  // line inside the in-memory sub-program being read
  int32_t call_base_line = 0;      // lines counted where the latest call started
  int32_t line_to_show = 0;        // line shown after a return
  // In-memory program (RUN TYPE MEMORY)
  std::string program_text;
  std::string loaded_path;    // the cache key: path, size and time of the loaded file
  int64_t loaded_size = -1;
  int64_t loaded_time = 0;
  int64_t main_size = 0;      // bytes of the lines before the first M30/M02, before replacements
  // Where CODE CHECK failed
  int32_t error_column = 0;   // 1-based
  char error_char = 0;
};
extern NcReader nc_reader;

// The parts of the modal state and of the current block the source keeps.
struct ModalState {
  int32_t incremental = 0;        // G91
  int32_t radius_comp_state = 0;  // cutter compensation state; 0 off
};
extern ModalState modal_state;

struct MotionBlock {
  int32_t line_number = 0;          // main-file lines read
  int32_t segment_line_number = 0;  // the number that tags cut points
};
extern MotionBlock motion_block;

extern int32_t nc_error_code;
extern int32_t program_end_state;

// What the source asks of the subsystems above it and of parts of the
// interpreter built on top of it. Each runs only when set.
struct NcReaderHooks {
  // A reader plug-in is selected when this is set. Fills the block itself;
  // returns 1 with an element (line_number 0 when it gives none, block_total
  // 1 when it reports a total), 0 when it has no more.
  int (*read_path_plugin)(int32_t* line_number, int32_t* block_total) = nullptr;
  // Cutter compensation's look-ahead: returns kNcLineReady when it serves
  // the call from its queue, kNcLineNone to read a line as usual.
  int (*serve_lookahead)() = nullptr;
  // 1 when expanded motion points or queued look-ahead lines are pending.
  int (*motions_pending)() = nullptr;
  // The linked editor follows a line of the main file.
  void (*follow_main_line)(int32_t line_number) = nullptr;
  // The linked editor follows a line of an in-memory sub-program; first is 1
  // for the sub-program's first line.
  void (*follow_memory_line)(int32_t line_number, int first) = nullptr;
  // The linked editor jumps to the line shown after a return.
  void (*jump_editor_to_line)(int32_t line_number) = nullptr;
  // The progress display advances by a line's length.
  void (*add_progress)(int64_t amount) = nullptr;
  void (*step_progress)() = nullptr;
};
extern NcReaderHooks nc_reader_hooks;

// Closes every stream and empties the reader, keeping the in-memory program
// and its cache key.
void reset_nc_reader();
// Empties the in-memory program, its index and the nesting state.
void free_nc_program_buffers();
// Everything of this file back to program start.
void reset_nc_state();
// Makes the controller-table reader call into the source; called once at
// start-up (and by tests).
void install_nc_hooks();
