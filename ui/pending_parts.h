// Stand-ins for the parts the run and the window call that are not built
// yet: the linked editor, the optimised outputs opened in it, the redraw of
// every window (the run reaches them through run_hooks). Each leaves the
// program as it is without its part and is the one place the part plugs in.
#pragma once

// The linked editor shows `line` (child_window_requests.editor_line); back
// to line 1 after an abort.
void jump_editor_to_line(int line);
void editor_back_to_first_line();
// OPT-NC OPEN, CUT-DATA OPEN or BINARY-OPEN after an optimising run.
void open_optimised_outputs_in_editor();
// Tab during a run: the panel, the work, the command menu and tool windows.
void redraw_everything();
