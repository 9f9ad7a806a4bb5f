// The keys that turn, zoom and centre the view: the four corner views and
// the three principal planes, steps of 15 degrees of azimuth and of 10 of
// elevation, the start-up view, fit, zoom in and out about the cursor, the
// centre on the cursor and the perspective switch.
//
// Invariant: every angle key ends with update_view_and_rotation_centre (with
// Ctrl held it centres and fits as well); a key that leaves the view as it
// was (a corner view already shown, the elevation at its limit) neither
// redraws nor changes the flags.
#pragma once

#include <cstdint>

#include "platform/ui.h"  // kKeyNumpad0, the numeric pad's digits

// Handles `key` when it is one of the view's keys (letters in upper case,
// digits of either row): changes view_state, redraws the view when it
// changed and sets the cursor of the mode. Returns 1 when the key was one
// of them, else 0 (nothing done). During a drag or a zoom box the view
// keys do nothing (and answer 1).
int32_t handle_view_key(int key);
