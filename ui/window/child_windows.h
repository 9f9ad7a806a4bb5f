// The main window's two child windows together: the command menu window
// and the tool window, hidden for a zoom box and shown after it, and
// repainted by the Tab redraw of a run.
#pragma once

// Tab during a run: the panel and the child windows.
void redraw_everything();
// The command menu window and the tool window hidden for a zoom box and
// shown again after it.
void hide_tool_windows();
void show_tool_windows();
// The command menu window and the tool window shown (1) or hidden (0) by
// their menu items: 1 done; the tool window repainted after a table changed.
int show_command_menu_window(int show);
int show_tool_window(int show);
void refresh_tool_window();
