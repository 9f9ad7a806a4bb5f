// The progress display of long operations (runs, check runs, model loads,
// offsets). Producers only add to a counter; the display turns the counter
// into per mille of a total fixed when it was opened. Outside batch mode it
// is a small box with a bar at the top-left corner of the view, drawn into
// the window image; in batch mode the percentage goes into the window title.
//
// Invariants:
//  - The total is at least 1, so the scale is finite.
//  - The counter saturates instead of wrapping, and the per mille shown is
//    0..1000 whatever the producers added: a producer that overshoots its
//    total (a file that grew, a block count that was low) shows 100.0 %.
//  - The shown per mille only rises while the display is open.
//  - One display exists: a second open_progress replaces the state.
//
// States: closed -> open (open_progress) -> updated -> closed (close_progress).
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "ui/state.h"

// How open_progress finds the total.
enum ProgressKind : int32_t {
  kProgressCount = 1,          // the count given
  kProgressReaderBlocks = 2,   // the reader plug-in's block total of the file named by the text
  kProgressMemoryProgram = 1000,  // the size of the main program held in memory
  // any other kind: the size in bytes of the file named by the text
};

// The box of the normal mode, pixels.
inline constexpr int32_t kProgressBoxWidth = 220;
inline constexpr int32_t kProgressBoxHeight = 52;

// progress_state (ui/state.h) at program start.
void reset_progress_state();

// Opens the display: the total by `kind` (ProgressKind; a file that cannot
// be opened counts 1, a total below 2 becomes 1), counter 0. Batch mode
// (command_line_options.batch): the title text, the window title set, ten
// sleeps of 1 ms, the throttle restarted. Otherwise the box at the view's
// top left with the caption in the interface language, drawn at once.
void open_progress(int32_t window, int32_t kind, int64_t count, const std::string& text, const char* caption,
                   const char* caption_en);
// Moves the box back to the view's top-left corner (after the view moved).
void place_progress_window(int32_t window);
// counter += n (n below 0 adds nothing); returns n.
int64_t add_progress(int64_t n);
void step_progress();
uint64_t get_progress();
// The per mille of the counter now: trunc(counter x scale + 0.5), at most 1000.
int32_t progress_per_mille();
// Refreshes the display (the argument is not used).
void update_progress(int64_t ignored = 0);
// Closes the display; outside batch mode the view under the box comes back
// from the off-screen image.
void close_progress();

// The run's progress by NC reading: the in-memory program's size (RUN TYPE
// MEMORY with sub-programs), else the NC file's size; with a reader plug-in
// its block total, and a reader without one shows nothing outside batch
// mode (there the file size).
void open_nc_read_progress(int32_t window, const std::string& nc_path, const char* caption, const char* caption_en);
void update_nc_read_progress(int64_t ignored = 0);
void close_nc_read_progress();

// The check run's display of the current program, titled by its mode.
void open_check_run_progress(int32_t owner, int32_t mode);
