// The keys of the main window: the function row (editors of the tables,
// help, the runs), the keys that post a menu command, the keys of the view
// (handled by input_view_keys), the zoom box, undo and its snapshot, the
// clipboard and PNG copies of the view, the exchanges of the control point,
// the tool display, the full-detail redraw and a second instance.
//
// Invariants:
//  - Keys that are commands post the command id, so the dispatcher's needs
//    and a run's refusals apply to them as to the menu.
//  - While a zoom box is active only Esc acts (it ends the box); while a
//    drag is under way no key acts.
//  - While a run is active or suspended no key moves the control point or
//    changes the tool in the spindle: the run goes on from where it stood.
//  - A second instance is started from the program's own file with an
//    argument vector; no shell and no command string is involved.
#pragma once

#include <cstdint>
#include <string>

// The character a key message stands for: letters and digits as they are,
// the numeric pad's digits as they are (the view keys tell them apart), the
// plus, minus and at keys of either keyboard as '+', '-', '@'; 0 for any
// other key (its code may be a character's: Insert's is '-').
int key_character(int key);

// A key went down or up (its KeyCode). Ctrl and Esc reach the mouse first
// (the temporary zoom, the end of a zoom box).
void handle_key_down(int key);
void handle_key_up(int key);

// The key X: the program's own file started again with [ExecSelf]
// EXEC_OPTION's words as its arguments, in the start-up folder. 1 when
// started.
int start_second_instance();
