// The NC line of a difference pick: the line tag of the picked point names
// the program's line that last cut it; the line is read from the program
// through a stream of its own, shown in the status bar with a short blink,
// and handed to the linked editor.
//
// Invariant: the run's NC reader (suspended or not) and a reader
// plug-in's open reader are never read, moved or closed by the search.
#pragma once

#include <cstdint>

enum LineSearchResult : int32_t {
  kLineSearchNoProgram = 0,  // no NC program chosen: nothing shown
  kLineSearchNoTags = 1,     // the work keeps no line tags: the NC path shown
  kLineSearchNoLine = 2,     // the pick found no cell: "no line" shown
  kLineSearchUncut = 3,      // the point was never cut (tag 0): the NC path shown
  kLineSearchNotRead = 4,    // the program has no such line or does not open: "no line" shown
  kLineSearchShown = 5,      // the line is shown, the editor told
};
const char* line_search_result_name(int32_t result);

// The search after a difference pick (measured_data.nc_line): sets the
// status bar's state, line text and picked line and draws it
// (draw_status_bar); plays "pi.wav" and blinks the bar (states 6, 5, 6,
// once more for a line of the main program), waiting on the clock
// between. Returns a LineSearchResult.
int32_t search_picked_nc_line();
