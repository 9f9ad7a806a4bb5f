// The block interpreter: one NC line, scanned word by word from left to
// right, each word acting on the modal state when it is read; then the block
// is completed (arc geometry, coordinate-system changes, checks).
#pragma once

#include <cstdint>
#include <string>

#include "nc/state.h"  // interpreter_hooks

// Interprets the line (normally nc_reader.line). With a reader plug-in the
// text is ignored and plugin_block is taken instead. May set nc_error_code.
void interpret_nc_block(const std::string& line);

// G00..G03: the block's motion type (an arc's direction reversed in a
// mirrored plane), which also ends a canned cycle.
void set_motion(int32_t code);
// G54..G59, G54 P n and G54.1 (generic dialect): the tool keeps its place
// while its program coordinates move into the system. `index` stands after
// the G value, at the next word.
void select_work_system(int32_t code, int32_t index, const std::string& line);

// An axis word's value as the target of internal axis a: the letter's sign,
// the incremental addition to the last programmed point and the scaling
// (neither for a G92 block). Marks the axis given and the block moved.
void set_target_axis(int a, double value);
// The internal axis of an axis letter, -1 when the letter is none.
int axis_of_letter(char c);

// The run-start reset of the modal state and the current block.
void reset_interp_state();

// The default work coordinate system and program origin of the dialect.
void set_program_origin();

// Maps the programmed plane (modal_state.plane: 17, 18, other = 19) onto
// the working plane and its axis triple through the controller's machine
// plane codes.
void set_plane_axes();

// Reads and interprets lines until a block moves, programs an arc, or the
// data ends (or a line cannot be read).
void interpret_until_motion();

// Arc geometry of the current block (motion type 2 or 3).
void compute_arc_geometry();
// Radii, error check, sweep and length from the centre and the previous
// target (steps shared with the plug-in path).
void compute_arc_sweep();

// The English text of an NC error (alarm 100 + code).
const char* nc_error_message(int code);

// The controller's initial plane becomes the current one (a table read).
void set_initial_plane();
