// The check that re-reads a definition table changed on disk.
#pragma once

// What follows a re-read. The actions belong to the subsystems above this
// one (window title, tool window, view, sounds, tool selection) or to
// readers built later; each runs only when set.
struct ReloadActions {
  int (*read_tool_table)() = nullptr;
  int (*read_machine_table)() = nullptr;
  void (*update_main_title)() = nullptr;
  // Plays a sound file by name ("toolchg.wav", "workset.wav") when sounds
  // are on, asynchronously.
  void (*play_sound)(const char* name) = nullptr;
  void (*invalidate_tool_window)() = nullptr;
  // Redraws the tool and the orientation tripod in the view when a work is
  // defined and TOOL DISPLAY is on.
  void (*redraw_tool_in_view)() = nullptr;
  // Invalidates the whole main window with erasing and updates it at once.
  void (*invalidate_main_window)() = nullptr;
  // select_tool(current tool, display flag, pitch): pitch < 0 asks for the
  // grid pitch.
  void (*select_current_tool)(int renew_display, double pitch) = nullptr;
  // Redraws the command panel when the synchronisation plug-in is loaded.
  void (*redraw_command_panel)() = nullptr;
};
extern ReloadActions reload_actions;

// Ready states of the main window as the check sees them.
enum MainWindowReady : int { kWindowNotReady = 0, kWindowReady = 1, kWindowChecking = 2 };

// Compares the kept last-write time of each table with the file's and
// re-reads what changed, with its message; reports a missing table once.
// Does nothing unless the current folder is the start-up folder. `ready`
// is the main window's ready state: 2 while the check runs, 1 after; a
// check entered while it is 2 does nothing.
void reload_changed_definition_files(int& ready);
