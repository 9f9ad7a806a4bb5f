// Where the window's input messages go: keys, the mouse's buttons, moves
// and wheel, the loss of the focus, dropped files and the timers of the
// mouse, the resize and the start-up action. Both backends post the same
// messages; the run decides first what it admits (run_admits_message).
#pragma once

#include <cstdint>

#include "platform/ui.h"

// Hands an input message to its handler. 1 when it was an input message.
int32_t handle_input_message(const UiMessage& message);

// The hooks of the input: the right-click popup of mouse modes
// at the cursor on the screen, the cursor of the mode, the focus and the
// foreground asked by the run.
void install_input_hooks();
