// The check that re-reads a definition table changed on disk.
#pragma once

#include <cstdint>

#include "core/hook_unset.h"
#include "core/state.h"

// What follows a re-read, asked of the subsystems above this one (window
// title, tool window, view, tool selection); each hook is wired at start-up
// (core/hook_unset.h). The tables themselves are read directly.
struct TableReloadHooks {
  void (*update_main_title)() = unset_hook<"table_reload_hooks.update_main_title">;
  void (*invalidate_tool_window)() = unset_hook<"table_reload_hooks.invalidate_tool_window">;
  // Redraws the tool and the orientation tripod in the view when a work is
  // defined and TOOL DISPLAY is on.
  void (*redraw_tool_in_view)() = unset_hook<"table_reload_hooks.redraw_tool_in_view">;
  // Invalidates the whole main window with erasing and updates it at once.
  void (*invalidate_main_window)() = unset_hook<"table_reload_hooks.invalidate_main_window">;
  // select_tool(current tool, display flag, pitch): pitch < 0 asks for the
  // grid pitch.
  void (*select_current_tool)(int renew_display, double pitch) = unset_hook<"table_reload_hooks.select_current_tool">;
  // Redraws the command panel when the synchronisation plug-in is loaded.
  void (*redraw_command_panel)() = unset_hook<"table_reload_hooks.redraw_command_panel">;
  // 1 while an NC run is active or suspended: a table must not change under
  // it, so the check waits for the run's end (unset: no run is ever active).
  int (*run_active)() = unset_hook<"table_reload_hooks.run_active">;
};
extern TableReloadHooks table_reload_hooks;
// Empties the record (no hook does anything, no run is taken as active).
void reset_table_reload_hooks();

// Ready states of the main window as the check sees them.
enum MainWindowReady : int { kWindowNotReady = 0, kWindowReady = 1, kWindowChecking = 2 };

// Compares the kept last-write time of each table with the file's and
// re-reads what changed, with its message; reports a missing table once,
// every table the check finds missing named in one box.
// Does nothing unless the current folder is the start-up folder. `ready`
// is the main window's ready state: 2 while the check runs, 1 after; a
// check entered while it is 2 does nothing. While a run is active or
// suspended (table_reload_hooks.run_active) nothing is compared or read: the
// check is marked pending in table_reload_state and made by
// finish_run_table_reload at the run's end.
void reload_changed_definition_files(int& ready);
// The run's end: makes the check that was deferred during the run, if any
// (as reload_changed_definition_files, with the same `ready`), and clears
// the pending mark (kept when a check is already running, ready 2).
// Nothing happens when no check waits.
void finish_run_table_reload(int& ready);
