// The command menu window (see command_menu_window.h): its buttons as data
// and its procedure, which hands every click to the main window as a key.
#include "ui/window/command_menu_window.h"

#include "platform/ui.h"
#include "ui/window/main_window.h"
#include "ui/state.h"
#include "view/state.h"

// Builds a palette window from a table and turns each button click into a key message, so no
// command runs here. Table order sets both the grid position and the label: entry k takes text k +
// 1, text 0 being the title. The shown flag in main_window outlives hiding and a missing window;
// creation and the return from a zoom box both consult it.
const std::array<CommandMenuButton, kCommandMenuButtons> kCommandMenuTable = {{
    {165, 'R'}, {184, 'F'}, {223, 'Z'}, {218, 'W'}, {222, 'S'}, {175, '1'}, {176, '2'},
    {177, '3'}, {178, '4'}, {217, '5'}, {214, '6'}, {215, '7'}, {216, '8'}, {219, '9'},
    {224, '0'}, {182, 'U'}, {183, 'D'}, {185, 'P'}, {221, 'C'}, {220, 'B'},
}};

namespace {

// Two columns of ten buttons.
constexpr int32_t kButtonWidth = 74, kButtonHeight = 22, kMargin = 3, kColumns = 2;
constexpr int kEnterCommand = 1;
// Undo and snapshot leave the next cursor lookup alone.
constexpr int kUndoButton = 221, kSnapshotButton = 220;

// The size follows from the grid: 2 * 74 + 6 = 154 wide and 10 * 22 + 6 = 226 high. The texts are
// read here, so they must be loaded before the window is made.
ChildWindowDescription command_menu_description() {
  ChildWindowDescription d;
  d.id = 226;
  d.name = "command menu";
  d.title = main_window.command_menu_texts[0];
  d.width = kColumns * kButtonWidth + 2 * kMargin;
  d.height = (kCommandMenuButtons / kColumns) * kButtonHeight + 2 * kMargin;
  d.takes_focus = 0;
  for (int k = 0; k < kCommandMenuButtons; ++k) {
    // Buttons fill row by row: k = 5 is column 1, row 2, so x = 77 and y = 47.
    const int32_t x = kMargin + (k % kColumns) * kButtonWidth;
    const int32_t y = kMargin + (k / kColumns) * kButtonHeight;
    d.buttons.push_back(ChildWindowButton{kCommandMenuTable[static_cast<std::size_t>(k)].id,
                                          main_window.command_menu_texts[static_cast<std::size_t>(k + 1)],
                                          SurfaceRect{x, y, x + kButtonWidth, y + kButtonHeight}});
  }
  return d;
}

const CommandMenuButton* button_of(int id) {
  for (const CommandMenuButton& b : kCommandMenuTable)
    if (b.id == id) return &b;
  return nullptr;
}

void click(int id) {
  if (id == kEnterCommand) {
    focus_main_window_if_active();
    return;
  }
  const CommandMenuButton* b = button_of(id);
  if (b == nullptr) return;
  // Set before the key goes out, so its handling already finds the flag.
  if (id != kUndoButton && id != kSnapshotButton) measured_data.pending_reset = 1;
  send_message(UiMessage{kWmKeyDown, b->key, 0});
}

}  // namespace

void command_menu_proc(int, const UiMessage& message) {
  switch (message.id) {
    case kWmCommand: click(static_cast<int>(message.wparam)); return;
    // The close box does what the menu item does.
    case kWmClose: post_command(213); return;
    default: return;
  }
}

int create_command_menu_window() {
  CommandMenuWindowState& c = command_menu_window;
  // A handle whose description is gone counts as no window, and a new one is made.
  if (c.window != 0 && child_window_description(c.window) != nullptr) return 1;
  const ChildWindowDescription d = command_menu_description();
  c.window = create_child_window(d, &command_menu_proc);
  if (c.window == 0) return 0;
  main_window.command_menu_width = d.width;
  main_window.command_menu_height = d.height;
  if (main_window.command_menu_shown) show_child_window(c.window, 1);
  return 1;
}

int show_command_menu_window_now(int show) {
  // Recorded even without a window, so a later creation still honours it.
  main_window.command_menu_shown = show ? 1 : 0;
  if (command_menu_window.window == 0) return 0;
  show_child_window(command_menu_window.window, main_window.command_menu_shown);
  if (show) dock_child_windows(0);
  return 1;
}

void hide_command_menu_for_zoom_box() {
  if (command_menu_window.window != 0) show_child_window(command_menu_window.window, 0);
}

void show_command_menu_after_zoom_box() {
  if (command_menu_window.window != 0 && main_window.command_menu_shown)
    show_child_window(command_menu_window.window, 1);
}
