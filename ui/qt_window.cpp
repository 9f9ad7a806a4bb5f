// The main window on the Qt backend (see qt_window.h).
#include "ui/qt_window.h"

#include "core/ini_settings.h"
#include "core/state.h"
#include "platform/qt/ui_qt.h"
#include "ui/window/command_menu_window.h"
#include "ui/window/main_window.h"
#include "ui/window/tool_window.h"
#include "run/run_loop.h"
#include "ui/state.h"

QtWindowHooks qt_main_window_hooks() {
  QtWindowHooks hooks;
  hooks.resized = &resize_main_window;
  // While the run handler is on the stack its polling reads the key table
  // and a key message would reach no handler; a suspended run has
  // returned and takes G and the abort key as messages. A work operation
  // waiting for its threads polls Escape the same way.
  hooks.input_recorded_only = [] { return static_cast<int>(run_state.in_handler || run_state.work_operations > 0); };
  hooks.close_requested = &request_main_window_close;
  hooks.moved = &handle_main_window_move;
  hooks.state_changed = [](int minimised) {
    const SurfaceRect& c = main_window.client;
    handle_main_window_size(c.right - c.left, c.bottom - c.top, minimised ? kSizeMinimised : kSizeRestored);
  };
  return hooks;
}

int open_qt_main_window() {
  create_main_window_state();
  const WindowPlacement p = choose_window_placement(qt_primary_screen_area(), qt_screen_count(),
                                                    &qt_rect_on_some_screen);
  QtWindowPlacement placement;
  placement.use_placement = p.use_placement;
  placement.x = p.x;
  placement.y = p.y;
  placement.width = p.width;
  placement.height = p.height;
  // Batch mode opens minimised; an accepted placement with its saved show
  // state (2, 6, 7 minimised, 3 maximised).
  const int show = p.use_placement ? ini_settings.show : 1;
  placement.minimised = command_line_options.batch || show == 2 || show == 6 || show == 7;
  placement.maximised = !placement.minimised && show == 3;
  if (create_qt_main_window(placement, qt_main_window_hooks()) != 1) return 0;
  // The child windows belong to the window on the screen: made once it stands.
  if (!command_line_options.batch) {
    create_command_menu_window();
    create_tool_window();
    dock_child_windows(0);
  }
  return 1;
}
