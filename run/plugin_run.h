// The plug-in run: a simulation plug-in (kvsim .. kvsim3) receives the work
// grid and every motion of the program, whole or in steps, and cuts the
// work itself; the run reads the program, changes tools, moves the control
// point and draws. The plug-in host (ui/plugin_host.h) finds the member's
// entries and hands them in at the start (PluginRunEntries).
//
// Invariants:
//  - The grid arrays the member received stay where they are until END
//    returns: nothing reallocates the work during the run.
//  - A plug-in run is never suspended; the abort key ends it after the
//    motion being handed over, as in the normal run, back at its start.
//  - Every run that passes the member's consent ends through END (when
//    present), with the NC source closed and RunMode 0.
#pragma once

#include <cstdint>

#include "run/state.h"

// The plug-in run of simulation member `member` with its entries. Does
// nothing without a work, during another run or without a CUTWORK entry.
// Changes run_state, plugin_run, the control point and (through the
// member) the work. 1 when the run was made (entries.prepare consented),
// else 0.
int run_plugin_simulation(int member, const PluginRunEntries& entries);
