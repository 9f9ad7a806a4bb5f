// Stand-ins for the parts the run and the window call that are not built
// yet: the linked editor, the optimised outputs opened in it, the redraw of
// every window, and the synchronisation of instances. Each leaves the
// program as it is without its part, answers as a lone instance does, and
// is the one place the part plugs in.
#pragma once

#include "core/geometry_types.h"

// The linked editor shows `line` (child_window_requests.editor_line); back
// to line 1 after an abort.
void jump_editor_to_line(int line);
void editor_back_to_first_line();
// OPT-NC OPEN, CUT-DATA OPEN or BINARY-OPEN after an optimising run.
void open_optimised_outputs_in_editor();
// Tab during a run: the panel, the work, the command menu and tool windows.
void redraw_everything();

// Instance synchronisation ([Sync] SYNC MODE): the barrier (0 go on, 3
// pause, 4 end), the start and end of this instance's run, MAPFILE records
// and their state, this instance's slot paused, the control byte read and
// written. Alone, the barrier goes on and every answer is 0.
int wait_for_instances();
void clear_sync_state();
void finish_sync_state();
void write_map_file_record(int state, int nc_line, const Vec3& point);
int map_file_state();
int sync_slot_paused();
int sync_control();
void set_sync_control(int value);
