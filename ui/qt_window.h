// The main window on the Qt backend: the window shell's state made, the
// placement chosen from the INI against the screens, and the window shown
// with its resize, input and close handlers.
#pragma once

// Creates the window state (menu, English texts, hooks) and opens the
// window. 1 when it opened, 0 when it could not be created.
int open_qt_main_window();
