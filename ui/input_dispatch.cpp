// The input messages to their handlers (see input_dispatch.h).
#include "ui/input_dispatch.h"

#include "ui/input_drop.h"
#include "ui/input_keys.h"
#include "ui/input_mouse.h"
#include "ui/main_window.h"
#include "ui/state.h"
#include "view/resources.h"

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
      handle_mouse_event(MouseEvent{kMouseFocusLost, 0, 0, 0});
      return 1;
    case kWmDropFiles:
      handle_dropped_files(take_dropped_files(message.wparam));
      return 1;
    default:
      return 0;
  }
}

namespace {

// The popup opens at the cursor; it takes its own clicks, so once it has
// closed no click of the view is left to swallow.
void show_mode_popup_at_cursor(int32_t x, int32_t y) {
  const SurfacePoint p = client_to_screen(SurfacePoint{x, y});
  show_mode_popup(p.x, p.y);
  mouse_interaction.swallow_click = 0;
}

}  // namespace

void install_input_hooks() {
  mouse_input_hooks.show_mode_popup = &show_mode_popup_at_cursor;
  run_hooks.set_cursor_for_mode = &set_cursor_for_mode;
  run_hooks.bring_to_front = &activate_main_window;
  // The run's timer takes the focus back only from the window itself.
  run_hooks.focus_main_window = [] { focus_main_window_if_active(); };
}
