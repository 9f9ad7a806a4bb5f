// The main window on the Qt backend: the window shell's state made, the
// placement chosen from the INI against the screens, and the window shown
// with its resize, input and close handlers.
#pragma once

#include "platform/qt/ui_qt.h"

// Creates the window state (menu, English texts, hooks) and opens the
// window. 1 when it opened, 0 when it could not be created.
int open_qt_main_window();
// The window's hooks into the system, each wired (none at its stand-in);
// the window keeps them for its life.
QtWindowHooks qt_main_window_hooks();
