// The clicks of the command panel and the status line: each field a button
// (the editor, the dialogs of the control point, offsets and work, the
// display switches, the offsets plug-in, the stop modes, GO and ESC), and
// the jog buttons that move the control point while held, faster on
// timer 1. A press resets the jog first and holds the mouse until its
// release; jogged positions are whole increments of the controller's UNIT.
#pragma once

#include <cstdint>

// 1 when the last cursor position lies in [left, right) x [top, bottom).
int is_mouse_in_rect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The press at client (x, y) left of the view or in the status line.
void command_panel_press(int32_t x, int32_t y);
// The jog state back to none (pressed 0, speed 1).
void reset_panel_jog();
// Timer 1: the held jog button steps again, or is released once the
// cursor has left it.
void panel_jog_tick();
// The release of a press in the panel: 1 when the panel held the mouse
// (the jog ends: timer 1 killed, the buttons raised, the view restored).
int release_panel_press();
// `value` mm moved by `increments` of 1 / unit and rounded to whole
// increments, half away from zero, in double precision.
double jog_coordinate(double value, double increments, int32_t unit);
