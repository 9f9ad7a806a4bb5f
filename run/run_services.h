// The run's calls into the output files and the command line's exit code,
// fitted to the run's records: the limit-point file of the current tool,
// the optimised NC program's words and G92 lines, the aborted run's code.
#pragma once

#include "core/geometry_types.h"

// Opens the limit-point file for `tool` when the settings ask for one:
// run_state.limit_point_stream, limit_point_file and a line count of 0.
void open_run_limit_point_file(int tool);
// LIMITP / LIMITSP: one line (NC line, control point, compared value, stamp
// class) to the limit-point file, opened for the current tool when none is.
void write_run_limit_point(int nc_line, const Vec3& point, double value, int stamp_class);
// Optimising runs: the block's T, M and S words to the optimised NC program.
void write_optnc_block_words();
// Optimising runs: the G92 lines at the block's target.
void write_g92_run_outputs();
// An aborted run: the exit code becomes -1 when the command line asked for one.
void set_exit_code_aborted();
