// What the pieces of the run handler share among themselves.
#pragma once

// The end of the run, in its order: the NC source closed, the threads
// stopped, the control point placed, the result decided and reported, the
// files closed and opened, RunMode 0.
void end_run();

// The command line asked for an unattended run (run level 5 to 7) that has
// not started yet.
bool run_is_unattended_level();
