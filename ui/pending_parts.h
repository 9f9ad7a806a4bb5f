// Stand-ins for the parts the run and the window call that are not built
// yet: the linked editor and the editors of the files, the optimised
// outputs opened in it, the redraw of every window, the difference display.
// Each leaves the program as it is without its part (saying "not available"
// in the program log where the window says it) and is the one place the
// part plugs in.
#pragma once

#include <cstdint>
#include <string>

#include "ui/state.h"

// The linked editor shows `line` (child_window_requests.editor_line); back
// to line 1 after an abort.
void jump_editor_to_line(int line);
void editor_back_to_first_line();
// OPT-NC OPEN, CUT-DATA OPEN or BINARY-OPEN after an optimising run.
void open_optimised_outputs_in_editor();
// Tab during a run: the panel, the work, the command menu and tool windows.
void redraw_everything();

// The editor `program` (an [ExecEditor] entry) opened on `path`; 1 when
// started. Unbuilt: "the editor <program> on <path>" is not available, 0.
int launch_editor_for_file(const std::string& program, const std::string& path);
// The difference display against the Basis Model: L (side 0, both), "+"
// (1) and "-" (-1). Unbuilt: "the difference display key <key>" is not
// available.
void difference_display(int side);

// The mouse's parts not built yet; unbuilt, each does nothing and says
// nothing, as the mouse has always left them. The control-origin popup
// opened at (x, y) and closed; a press left of the view (the command
// panel) and the jog state reset; the hand-tool strokes at the cursor
// (weld 1, grinder 2, paper 3) and the paint or peel stroke with a brush
// of `width` mm; the command menu window and the tool window hidden for a
// zoom box and shown again after it.
void open_control_origin_popup(int32_t x, int32_t y);
void close_control_origin_popup();
void command_panel_press(int32_t x, int32_t y);
void reset_panel_jog();
void hand_tool_stroke(int32_t kind, double depth, double width);
void paint_stroke(double width);
void hide_tool_windows();
void show_tool_windows();

// For the tests: while `answer` is set, every stand-in hands it what it was
// asked (PendingPartCall: the stand-in's name, its id or value, its text)
// and answers its result, writing nothing to the log. nullptr: the
// stand-ins again (reset_ui_state clears it too).
void set_pending_parts_for_test(int (*answer)(const PendingPartCall& call));
