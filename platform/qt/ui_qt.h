// The Qt 6 Widgets backend of the ui service: one main window whose view
// paints a persistent window image, the message queue and timers on Qt's
// event loop, message boxes, the menu bar built from the menu model, and
// an application-wide event filter that keeps the key and button table.
// Nothing here names a Qt type, so the system's code includes only this;
// the widgets themselves are reached through ui_qt_widgets.h, by code that
// speaks Qt (the window tests' drivers, which are not part of the program).
//
// Invariants:
//  - The window image has the view widget's size in device pixels; a
//    resize makes it anew (background black) and calls the resize handler
//    before the next paint, so nothing is ever drawn outside it.
//  - flush_qt_window repaints at once: a run on the UI thread animates.
//  - While the input gate answers 1 (a run is on the stack), keys and buttons
//    change only the key table; no key or button message is queued.
//  - Posted messages are dispatched from the event loop, in order, and never
//    from inside peek_message or key_state (those only let Qt deliver its
//    own events).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/ui.h"

// Whether a display can be opened: QT_QPA_PLATFORM names a platform, or
// DISPLAY or WAYLAND_DISPLAY is set.
bool qt_display_available();

// Makes the application object (argc and argv must outlive it) and
// installs the Qt backend. 1 when done, 0 when the display cannot be
// opened. The numeric locale of the C library is put back to "C"
// afterwards (Qt sets the user's).
int start_qt_ui(int& argc, char** argv);
// Closes the window, drops the backend (the headless one is back) and the
// application object.
void stop_qt_ui();
// The Qt backend while it is started (nullptr otherwise), to install it
// again after a test set the headless one.
UiBackend* qt_ui_backend();

// Where the window opens: a placement (x, y, width, height in pixels) or the
// default one.
struct QtWindowPlacement {
  int use_placement = 0;  // 1: the four values below
  int x = 0, y = 0, width = 0, height = 0;
  int minimised = 0;      // 1: shown minimised
  int maximised = 0;      // 1: shown maximised
};

// Called when the view's size changes (and once when it is first shown),
// with the new size in pixels.
using QtResizeHandler = void (*)(int32_t width, int32_t height);
// Whether input is to be recorded only (a run is on the stack).
using QtInputGate = int (*)();
// Asked when the user closes the window: 1 closes it now, 0 keeps it (the
// handler closes it later with close_main_window).
using QtCloseHandler = int (*)();

// What a window without a system behind it does: nothing on a resize, a
// move or a change of state, input dispatched, the user's close at once.
inline void ignore_qt_window_resize(int32_t, int32_t) {}
inline int qt_input_never_recorded_only() { return 0; }
inline int close_qt_window_at_once() { return 1; }
inline void ignore_qt_window_move() {}
inline void ignore_qt_window_state(int) {}

// The system's hooks of one main window, given when it is made and kept
// for its life. The backend calls them and never tests or changes them:
// once the system has agreed to a close (close_main_window), or while the
// backend is stopping, the window's events ask them nothing.
struct QtWindowHooks {
  QtResizeHandler resized = &ignore_qt_window_resize;
  QtInputGate input_recorded_only = &qt_input_never_recorded_only;
  QtCloseHandler close_requested = &close_qt_window_at_once;
  // The window moved on the screen.
  void (*moved)() = &ignore_qt_window_move;
  // The window was minimised (1) or shown again (0).
  void (*state_changed)(int minimised) = &ignore_qt_window_state;
};

// Creates and shows the main window. 1 when created.
int create_qt_main_window(const QtWindowPlacement& placement, const QtWindowHooks& hooks);
// 1 while the main window exists.
int qt_main_window_exists();

// The window image the view paints, nullptr without a window.
Surface* qt_window_surface();
// Repaints `rect` of the window image on the screen at once.
void flush_qt_window(const SurfaceRect& rect);

// The primary screen's available area (pixels), and how many screens exist.
SurfaceRect qt_primary_screen_area();
int qt_screen_count();
// Whether the rectangle meets some screen.
int qt_rect_on_some_screen(const SurfaceRect& rect);

// Runs the event loop until the main window is closed; returns 0.
int run_qt_message_loop();
// Lets Qt deliver waiting events and dispatches the posted messages, for at
// most `ms` milliseconds or until nothing is waiting (the first layout of
// a new window, the tests).
void process_qt_events(int64_t ms);
