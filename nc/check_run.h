// Check runs: the whole NC program through the interpreter without cutting,
// gathering extents, used codes, tools, feeds, distances and an estimated
// machining time into check_run_results.
//
// The time estimate merges consecutive feed moves of one feed and nearly one
// direction (within SMOOTH ANGLE) into runs; each run, and each rapid, is
// timed with a trapezoidal speed profile: accelerate, cruise, decelerate.
#pragma once

#include <cstdint>

#include "nc/state.h"  // check_run_results, check_run_hooks

// Runs the program of nc_reader.path (set_nc_file_path) in
// check_run_results.mode (kCheckData or kCheckMinMax; another value is taken
// as kCheckMinMax). Returns nc_error_code: 0, the interpreter's error that
// stopped it (results so far stay), or kNcNoStartLine when the program never
// started. The tool current before the run is selected again at its end.
int run_nc_check(int32_t owner_window);

// A G or M code the block scan read: marked in check_run_results.g_used or
// m_used (codes 0..199) while interpreter_run_context.collect_used_codes is
// set, as run_nc_check sets it for its run; otherwise nothing.
void mark_g_code_used(int32_t code);
void mark_m_code_used(int32_t code);

// The title of the run's progress display.
const char* check_run_title(int32_t mode, bool japanese);

// Seconds to cover `length` mm from speed vs through at most vmax to ve
// (mm/s; 0 or less is taken as 10) with acceleration `a` in G (times 9800
// for mm/s2). An acceleration of 0 or less, or a length that is not finite,
// gives the time at vmax without ramps.
double compute_move_time_trapezoid(double length, double vs, double vmax, double ve, double a);

// Adds the time of a finished run (feeds in mm/min) to the totals and to the
// current sequence entry.
void add_move_time(int32_t motion_type, double length, double start_feed, double feed, double end_feed);

// Merges the finished feed move (its length and end - start) into the
// pending run, or closes the run and starts a new one with it.
void accumulate_move_for_time(double length, const Vec3& direction);

// Closes the pending run (end feed 0) and adds its distances.
void flush_move_time();
void reset_move_merge();
