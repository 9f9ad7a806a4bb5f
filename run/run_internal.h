// What the pieces of the run handler share among themselves.
#pragma once

// The end of the run, in its order: the NC source closed, the threads
// stopped, the control point placed, the result decided and reported, the
// files closed and opened, RunMode 0.
void end_run();

// The command line asked for an unattended run (run level 5 to 7) that has
// not started yet.
bool run_is_unattended_level();

// The run takes the command line's run level once: at level 5 to 7 it is
// unattended and its program's path opens its entry in the log; the level
// is then cleared, so a later run is the user's own.
void take_command_line_run_level();

// The NC source closed, the NURBS buffers freed, the worker threads
// stopped; with `close_limit_file` the limit-point file is closed too,
// without being opened.
void close_run_source(bool close_limit_file);

// Closes the check result file when open and, unless the run is unattended
// or the command line asked not to, opens it with the desktop.
void close_check_result_file();

// The last step of an abort while suspended: the run is idle again and the
// next one starts afresh (no fast-run or optimising flag left over).
void finish_aborted_run();
