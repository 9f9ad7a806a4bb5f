// The input messages to their handlers (see input_dispatch.h).
#include "ui/input_dispatch.h"

#include "ui/input_drop.h"
#include "ui/input_keys.h"
#include "ui/input_mouse.h"
#include "ui/main_window.h"
#include "ui/state.h"
#include "view/resources.h"

// Routes a window message by its id to the key, mouse or dropped-file handler and answers 1
// whatever that handler did with it, so 0 means only that the id is not listed here.
int32_t handle_input_message(const UiMessage& message) {
  switch (message.id) {
    case kWmKeyDown:
      handle_key_down(static_cast<int>(message.wparam));
      return 1;
    case kWmKeyUp:
      handle_key_up(static_cast<int>(message.wparam));
      return 1;
    case kWmMouseMove:
    case kWmLButtonDown:
    case kWmLButtonUp:
    case kWmRButtonDown:
    case kWmRButtonUp:
    case kWmMouseWheel:
      handle_mouse_event(mouse_event_from_message(message));
      return 1;
    case kWmKillFocus:
      // Losing the focus has no position or wheel turn, hence the zeros; the kind alone cancels a
      // zoom box.
      handle_mouse_event(MouseEvent{kMouseFocusLost, 0, 0, 0});
      return 1;
    case kWmDropFiles:
      handle_dropped_files(take_dropped_files(message.wparam));
      return 1;
    default:
      return 0;
  }
}

