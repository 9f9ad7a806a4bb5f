// The stand-ins of the parts not built yet (see pending_parts.h): nothing
// changes but what the window's records keep of what was asked.
#include "ui/pending_parts.h"

#include "ui/state.h"

void jump_editor_to_line(int line) { child_window_requests.editor_line = line; }
void editor_back_to_first_line() { child_window_requests.editor_line = 1; }
void open_optimised_outputs_in_editor() {}
void redraw_everything() {}
