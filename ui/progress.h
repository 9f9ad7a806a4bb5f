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

struct ProgressState {
  int32_t open = 0;            // 1 between open_progress and close_progress
  int32_t batch = 0;           // 1: the batch form (the title of the owner window)
  int32_t owner_window = 0;    // the window given to open_progress (batch: the titled one)
  uint64_t total = 1;          // at least 1
  uint64_t counter = 0;        // saturating
  double scale = 1000.0;       // 1000 / total
  int32_t last_per_mille = 0;  // computed last (batch throttle)
  int32_t shown_per_mille = 0; // shown last (normal mode's bar)
  int32_t first_shown = 0;     // the 0.0 value has been shown
  std::string caption;         // normal mode: the box caption in the interface language
  std::string title_text;      // batch mode: PROGRESS NAME, else the caption
  // Batch throttle: calls since the last title rewrite, calls per rewrite,
  // the clock at the last rewrite (ms).
  int32_t calls = 0;
  int32_t capacity = 1;
  int64_t last_clock_ms = 0;
  std::string text;            // the formatted text shown last ("%5.1f%c", or the batch title)
  SurfaceRect box;             // normal mode: where the box stands in the window image
  // The NC-read display was not opened (a reader plug-in without a block
  // total outside batch mode): its update and close do nothing.
  int32_t nc_read_suppressed = 0;
};
extern ProgressState progress_state;
void reset_progress_state();

// What the progress display asks of the plug-in host. Unset: no reader
// plug-in is selected.
struct ProgressHooks {
  // 1 while a reader plug-in serves the NC program.
  int (*reader_selected)() = nullptr;
  // The selected reader's block total for `path`: 1 with `total` set, 0
  // when the reader has no such entry.
  int (*reader_block_total)(const std::string& path, uint32_t& total) = nullptr;
};
extern ProgressHooks progress_hooks;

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
