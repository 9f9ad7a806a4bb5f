// The controller table: its reader, the derived plane codes, and the writers
// that put changed offsets back into the table.
#pragma once

#include <string>

// Hooks into the interpreter, which lies above this subsystem. Each is
// called when set; the interpreter installs them at start-up.
struct ControllerTableHooks {
  // Frees the in-memory program text and the sub-program index and clears
  // the reader's nesting state (called by every read and at shutdown).
  void (*free_nc_buffers)() = nullptr;
  // Makes room for the sub-program index (RUN TYPE MEMORY).
  void (*alloc_subprogram_index)() = nullptr;
  // Clears the interpreter's scaling centre and its radius-offset
  // interference flag.
  void (*clear_interpreter_flags)() = nullptr;
  // Sets the interpreter's current plane and its axes from the initial plane.
  void (*set_plane_axes)() = nullptr;
};
extern ControllerTableHooks controller_table_hooks;

// Resets `controller_settings` (kept fields excepted) and `offset_memory`,
// then reads the table named by table_file_state.controller_table.path.
// Returns 1 when the table was read, 0 when it did not open (status -1).
int read_controller_table();

// Computes the machine-plane codes and the X-Y axis triple of
// `controller_settings` from its axis letters and sign flags.
void derive_plane_codes();

// Frees every REPLACE pair.
void free_replace_table();
// Frees the in-memory NC text and the sub-program index (through the hook).
void free_controller_buffers();

// Rewrites the D (kind 0) or H (kind 1) lines of the table from
// `offset_memory`. Returns 1 on success; on failure the table is unchanged,
// `error` says why, and 0 is returned.
int save_length_radius_offsets(int kind, std::string* error = nullptr);
// Rewrites the WK and G5 lines of the table from `offset_memory`; results as
// above.
int save_work_offsets(std::string* error = nullptr);
