// The window's side of the Basis Model: the difference lines of the view
// and the L, "+" and "-" keys, the difference pick's measuring and its
// values in the command panel, and the Basis Model a mode-5 pick needs.
#pragma once

#include <cstdint>
#include <string>

#include "view/state.h"

// The difference at grid point (column, row): from the Basis Model in
// memory, or from its file when the model is not in memory; the vertical
// and the nearest difference with their model points in view model
// coordinates.
void measure_basis_difference_at(int32_t column, int32_t row, BasisDifference& out);
// The code and the two values into rows 7 and 8 of the panel.
void show_basis_difference_values(const BasisDifference& difference);

// Mouse mode 5 needs the Basis Model: loaded when named and missing; 1
// when it is there.
int prepare_difference_pick();

// The difference display keys: L (side 0, both), "+" (1) and "-" (-1).
// ALWAYS: the side shown (pressing the shown side's key again turns it
// off), then the view re-projected and painted; TMP: the lines drawn once
// into the window and the side remembered.
void difference_display(int side);
// For the tests: while `handler` is set the keys hand it their side and
// nothing else happens; nullptr: the display again (reset_ui_state too).
void set_difference_display_for_test(void (*handler)(int side));

// The message of a non-zero result of the difference display (1 to 4);
// empty for another code.
std::string difference_display_message(int code);
