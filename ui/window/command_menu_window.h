// The command menu window: a palette of 20 buttons beside the view, each
// sending the main window the key press the keyboard would send, so the
// view keys decide what a button does. Made at start-up outside batch
// mode, hidden unless its shown flag is set, docked with the main window.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui.h"

// One button: its id and the key it sends; text slot k + 1 is its label.
struct CommandMenuButton {
  int id = 0;
  int key = 0;
};
inline constexpr int kCommandMenuButtons = 20;
extern const std::array<CommandMenuButton, kCommandMenuButtons> kCommandMenuTable;

// The window made hidden (shown when main_window.command_menu_shown),
// with its texts from main_window.command_menu_texts and its size kept in
// main_window. 1 when made.
int create_command_menu_window();
// Shown (1) or hidden (0) with its flag; 1 when the window exists.
int show_command_menu_window_now(int show);
// Hidden for a zoom box and shown again after it (only when its flag is
// set); the window's flag stays.
void hide_command_menu_for_zoom_box();
void show_command_menu_after_zoom_box();
// The window's procedure.
void command_menu_proc(int window, const UiMessage& message);
