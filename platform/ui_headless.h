// The headless backend as the ui service installs it by default, and the
// one piece of the service's own state its reset clears; not for the
// system's code, which goes through platform/ui.h.
#pragma once

#include "platform/ui.h"

// The headless backend: it serves whenever no other backend is installed.
UiBackend& headless_backend();
// Forgets every dropped name not taken (the headless reset; ui.cpp keeps
// the names, which belong to the service, not to a backend).
void forget_dropped_files();

// The installed backend (the headless one when none is).
UiBackend& ui_backend();
// The headless backend's child windows: its records of them
// (platform/child_windows.cpp), and the reset that forgets every window.
int headless_create_child_window(int handle, const ChildWindowDescription& description);
void headless_show_child_window(int handle, int show);
void headless_move_child_window(int handle, int32_t x, int32_t y);
void headless_set_child_window_title(int handle, const std::string& title);
void headless_set_child_window_button_text(int handle, int id, const std::string& text);
void headless_flush_child_window(int handle, const Surface& image, const SurfaceRect& rect);
void headless_destroy_child_window(int handle);
void forget_child_windows();
// The headless backend in production (a batch job): the clock is the real
// monotonic clock from the switch on, sleeps sleep, timers fire by real
// time, and nothing is recorded (no dispatched messages, titles, progress,
// boxes, sleeps or repaints kept over a long run); a message box is said
// through the message sink and answered OK, or Cancel when it asks.
// reset_headless_ui switches it off.
void set_headless_production_mode(bool on);
bool headless_production_mode();
