// Where the window's input messages go: keys, the mouse's buttons, moves
// and wheel, the loss of the focus and dropped files (the window's timer
// handler serves the mouse's timers). Both backends post the same messages;
// the run decides first what it admits (run_admits_message).
#pragma once

#include <cstdint>

#include "platform/ui.h"

// Hands an input message to its handler. 1 when it was an input message.
int32_t handle_input_message(const UiMessage& message);
