// The controller table: its reader, the derived plane codes, and the writers
// that put changed offsets back into the table.
//
// The reader and the writers see a MEMORY line the same way
// (`classify_memory_line`), so a line the reader stores is exactly the line
// a writer replaces, and a line whose entry lies outside its array is neither
// stored nor replaced.
#pragma once

#include "core/hook_unset.h"

#include <cstdint>
#include <string>

// Results of the reader and the writers.
enum ControllerTableResult : int {
  kControllerTableFailed = 0,  // reader: the table did not open; writers: nothing changed
  kControllerTableDone = 1,
};
// "done" or "failed", for messages and logs.
const char* controller_table_result_name(int result);

// Hooks into the interpreter, which lies above this subsystem, wired at
// start-up (core/hook_unset.h).
struct ControllerTableHooks {
  // Frees the in-memory program text and the sub-program index and clears
  // the reader's nesting state (called by every read and at shutdown).
  void (*free_nc_buffers)() = unset_hook<"controller_table_hooks.free_nc_buffers">;
  // Makes room for the sub-program index (RUN TYPE MEMORY).
  void (*alloc_subprogram_index)() = unset_hook<"controller_table_hooks.alloc_subprogram_index">;
  // Clears the interpreter's scaling centre and its radius-offset
  // interference flag.
  void (*clear_interpreter_flags)() = unset_hook<"controller_table_hooks.clear_interpreter_flags">;
  // Sets the interpreter's current plane and its axes from the initial plane.
  void (*set_plane_axes)() = unset_hook<"controller_table_hooks.set_plane_axes">;
  // The run's stop mode starts again from the table's STOP OPTION.
  void (*set_stop_mode)(int32_t stop_option) = unset_hook<"controller_table_hooks.set_stop_mode">;
};
extern ControllerTableHooks controller_table_hooks;

// Resets `controller_settings` (kept fields excepted: name, SMOOTH ANGLE,
// G73 D, G83 D, R-TOLERANCE) and `offset_memory` (the F table and the REF-PT
// coordinates are kept), then reads the table named by
// table_file_state.controller_table.path and sets its time and status.
// Deletes stale WAIT M-CODE handshake files of the current folder.
// Returns 1 when the table was read, 0 when it did not open (status -1,
// defaults stay). An offset line (D, H, F, EXOFS, WK, G5, REF-PT) holding a
// number that is not finite is not stored; one top-most message box at the
// end of the read names such lines.
int read_controller_table();

// Computes the machine-plane codes and the X-Y axis triple of
// `controller_settings` from its axis letters and sign flags. The triple
// keeps its value when no plane holds the X and Y letters.
void derive_plane_codes();

// Frees every REPLACE pair (the pair count becomes 0).
void free_replace_table();
// Frees the in-memory NC text and the sub-program index (through the hook).
void free_controller_buffers();

// Rewrites the D (kind 0) or H (kind 1) lines of the table from
// `offset_memory` (its `type` chooses the one- or two-value form). Returns 1
// on success and stores the table's new last-write time; on failure the
// table is unchanged, `error` says why, and 0 is returned. Numbers are
// written so that the reader gets back exactly the values in memory; an
// entry to be written that is not finite fails the whole write.
int save_length_radius_offsets(int kind, std::string* error = nullptr);
// Rewrites the WK and G5 lines of the table from `offset_memory`; results as
// above.
int save_work_offsets(std::string* error = nullptr);

// ---------------------------------------------------------------------------
// MEMORY lines, shared by the reader and the writers

enum MemoryLineKind : int {
  kMemoryNone = 0,  // not a MEMORY line (or an unknown sub-key)
  kMemoryD,
  kMemoryH,
  kMemoryF,
  kMemoryExofs,
  kMemoryWk,
  kMemoryG5,
  kMemoryRefPt,
};

struct MemoryLine {
  int kind = kMemoryNone;
  // D, H, F, WK, G5: the first number after the sub-key, truncated (G5: the
  // digit d, not d - 3). REF-PT: 1-4.
  int32_t entry = 0;
  // False when the entry lies outside its array (D, H, F: 0-999; WK: 0-200;
  // G5: 4-9); such a line is ignored by the reader and copied by the writers.
  bool in_range = false;
  int32_t values = 0;  // where the values begin (after the entry's digits)
};

// Classifies a line that begins with "MEMORY" (any case); `kind` is
// kMemoryNone for any other line.
MemoryLine classify_memory_line(const std::string& line);
// Classifies a short offset line ("D5=1.0", "H12 = 3", "F100=500"): the
// letter at column 1 directly followed by a digit. kMemoryNone otherwise.
MemoryLine classify_short_offset_line(const std::string& line);
