// The stand-ins of the parts not built yet (see pending_parts.h): nothing
// changes but what the window's records keep of what was asked.
#include "ui/pending_parts.h"

#include "ui/state.h"

void jump_editor_to_line(int line) { child_window_requests.editor_line = line; }
void editor_back_to_first_line() { child_window_requests.editor_line = 1; }
void open_optimised_outputs_in_editor() {}
void redraw_everything() {}

int wait_for_instances() { return 0; }
void clear_sync_state() {}
void finish_sync_state() {}
void write_map_file_record(int, int, const Vec3&) {}
int map_file_state() { return 0; }
int sync_slot_paused() { return 0; }
int sync_control() { return 0; }
void set_sync_control(int) {}
