// Stand-ins for the parts the run, the keys, the mouse and the menu
// commands call that are not built yet: the linked editor and the editors
// of the files, the difference display, the hand tools and the popup of the
// mouse, the child windows, the work's model and edit commands, the
// dialogs. Each leaves the program as it is without its part (saying "not
// available" in the program log where the window always has) and is the
// one place the part plugs in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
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
// The mouse's parts not built yet; unbuilt, each does nothing and says
// nothing, as the mouse has always left them. A press left of the view
// (the command panel) and the jog state reset; the command menu window and
// the tool window hidden for a zoom box and shown again after it.
void command_panel_press(int32_t x, int32_t y);
void reset_panel_jog();
void hide_tool_windows();
void show_tool_windows();

// The answer of a stand-in whose command has no part yet: it said "not
// available" and did nothing.
inline constexpr int kPartNotAvailable = -1;

// The menu commands whose parts are not built yet. Each takes the command
// id and its parameter (0 from the menu, the command line's value in batch
// mode) and answers the handler's result (kIdOk or kIdCancel for the
// dialogs); unbuilt, "<id> <name>" of the command table is not available
// and the answer is kPartNotAvailable.
// The work's models: load (with axis swing, flipped or pressed), save
// (param: save kind), merge (param: priority), pen or paint emphasis
// (param: pen), the Basis Model and its difference paint.
int load_work_command(int id, int64_t param);
int load_work_axis_swing_command(int id, int64_t param);
int load_work_flip_command(int id, int64_t param);
int save_work_command(int id, int64_t param);
int merge_work_command(int id, int64_t param);
int pen_emphasis_command(int id, int64_t param);
int choose_basis_model_command(int id, int64_t param);
int difference_paint_command(int id, int64_t param);
// The work's edits: rotate or mirror and move (param: mode), offset
// (param: offset kind), cut at X, Y, Z, thin, paint and peel all, strip a
// pen colour (param: pen), the removal volume.
int rotate_mirror_work_command(int id, int64_t param);
int move_work_command(int id, int64_t param);
int offset_work_command(int id, int64_t param);
int cut_at_xyz_command(int id, int64_t param);
int thin_work_command(int id, int64_t param);
int paint_all_command(int id, int64_t param);
int peel_all_command(int id, int64_t param);
int strip_pen_color_command(int id, int64_t param);
int removal_volume_command(int id, int64_t param);
// The settings and option dialogs; the control point dialog edits
// control_point, the pitch dialog ini_settings.user_pitch.
int control_point_dialog(int id, int64_t param);
int pitch_dialog(int id, int64_t param);
// The NC program in the external editor.
int open_nc_in_editor(int id, int64_t param);
// The command menu window and the tool window shown (1) or hidden (0): 1
// done; the tool window repainted after a table changed (unbuilt: nothing,
// said nowhere, as the window has always left it).
int show_command_menu_window(int show);
int show_tool_window(int show);
void refresh_tool_window();

// For the tests: while `answer` is set, every stand-in hands it what it was
// asked (PendingPartCall: the stand-in's name, its id or value, its text)
// and answers its result, writing nothing to the log. nullptr: the
// stand-ins again (reset_ui_state clears it too).
void set_pending_parts_for_test(int (*answer)(const PendingPartCall& call));
