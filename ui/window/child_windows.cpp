// The main window's two child windows together: made at start-up, moved
// when docked, hidden for a zoom box and shown after it, shown or hidden
// by their menu items and repainted by the Tab redraw of a run.
#include "ui/window/child_windows.h"
#include "ui/window/command_menu_window.h"
#include "ui/window/command_panel.h"
#include "ui/window/main_window.h"
#include "ui/state.h"
#include "ui/window/tool_window.h"

void create_child_windows() {
  ++child_window_requests.created;
  create_command_menu_window();
  create_tool_window();
}

void place_child_window(int32_t which, int32_t x, int32_t y, int32_t repaint) {
  ChildWindowRequests& r = child_window_requests;
  if (which != kChildCommandMenu && which != kChildToolWindow) return;
  const auto k = static_cast<std::size_t>(which - 1);
  ++r.placements;
  r.position[k] = SurfacePoint{x, y};
  r.repaint[k] = repaint;
  const int32_t window = which == kChildCommandMenu ? command_menu_window.window : tool_window.window;
  if (window == 0) return;
  move_child_window(window, x, y);
  if (repaint && which == kChildToolWindow && main_window.tool_window_shown) paint_tool_window(3);
}

void hide_tool_windows() {
  hide_command_menu_for_zoom_box();
  hide_tool_window_for_zoom_box();
}

void show_tool_windows() {
  show_command_menu_after_zoom_box();
  show_tool_window_after_zoom_box();
}

int show_command_menu_window(int show) {
  show_command_menu_window_now(show);
  return 1;
}

int show_tool_window(int show) {
  show_tool_window_now(show);
  return 1;
}

void refresh_tool_window() { refresh_tool_window_now(); }

void redraw_everything() {
  draw_command_panel();
  if (tool_window.window != 0 && main_window.tool_window_shown) paint_tool_window(3);
}
