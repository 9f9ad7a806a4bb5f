// Stand-ins for the parts the run, the keys, the mouse and the menu
// commands call that are not built yet: the work's model and edit
// commands and the dialogs. Each leaves the program as it is without its
// part (saying "not available" in the program log where the window always
// has) and is the one place the part plugs in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "ui/state.h"

// The answer of a stand-in whose command has no part yet: it said "not
// available" and did nothing.
inline constexpr int kPartNotAvailable = -1;

// The menu commands whose parts are not built yet. Each takes the command
// id and its parameter (0 from the menu, the command line's value in batch
// mode) and answers the handler's result (kIdOk or kIdCancel for the
// dialogs); unbuilt, "<id> <name>" of the command table is not available
// and the answer is kPartNotAvailable.
// The command menu window and the tool window shown (1) or hidden (0): 1
// done; the tool window repainted after a table changed
// (ui/child_windows.cpp).
int show_command_menu_window(int show);
int show_tool_window(int show);
void refresh_tool_window();

// For the tests: while `answer` is set, every stand-in hands it what it was
// asked (PendingPartCall: the stand-in's name, its id or value, its text)
// and answers its result, writing nothing to the log. nullptr: the
// stand-ins again (reset_ui_state clears it too).
void set_pending_parts_for_test(int (*answer)(const PendingPartCall& call));
