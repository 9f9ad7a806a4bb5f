// The machine table: name, tool changer, rapid rates and accelerations,
// maximum feedrates and the attachments mounted on the spindle.
#pragma once

#include "core/hook_unset.h"

// What follows a read in the subsystems above; each wired at start-up (core/hook_unset.h).
struct MachineTableHooks {
  // The current tool's copy of the attachment becomes undefined.
  void (*clear_tool_attachment)() = unset_hook<"machine_table_hooks.clear_tool_attachment">;
  // The synchronisation plug-in learns the machine name.
  void (*announce_machine_name)(const char* name) = unset_hook<"machine_table_hooks.announce_machine_name">;
};
extern MachineTableHooks machine_table_hooks;

// Reads the table named by table_file_state.machine_table into
// machine_settings. Only the ATC type, the T-word split flag, the
// attachment list and the initial attachment are reset first; every other
// value keeps what the previous table gave. Returns 1 when the table was
// read, 0 when it did not open (status -1).
int read_machine_table();
// Tests only: while set, read_machine_table calls `reader` in place of
// reading the table and answers what it answers; nullptr (the default) reads.
void set_machine_table_reader_for_test(int (*reader)());
