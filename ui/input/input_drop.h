// Files dropped on the main window. The names are looked through in six
// passes, one per kind, in this order: machine table, controller table,
// tool table, colour file, work model, NC program; each pass takes the
// first name of its kind only. A table, a model or a program goes to its
// menu command as the path given (menu_command_state.given_path), so the
// command reads it without its chooser; a colour file is read and shown
// here.
//
// Invariants:
//  - A given path never outlives the command it was sent to: what the
//    command did not take (it was refused, or its handler is not there) is
//    discarded, so a later command from the menu never reads a dropped name.
//  - The definition-table check of an activation waits while a drop is
//    handled (main_window.path_from_drop).
//  - A name of no known kind is an NC program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum DroppedFileKind : int32_t {
  kDropMachineTable = 1,     // ".MTL"
  kDropControllerTable = 2,  // ".CTL"
  kDropToolTable = 3,        // ".TTL"
  kDropColorFile = 4,        // ".CTC"
  kDropWorkModel = 5,        // ".DMF", ".DMFZ", ".STL" or a loader plug-in's extension list
  kDropNcProgram = 6,        // anything else
};

// The kind of a dropped name, by its extension (any case).
int32_t dropped_file_kind(const std::string& name);

// The names of one drop, handled pass by pass; Ctrl held makes a dropped
// ".DMF", ".DMFZ" or ".STL" the Basis Model (with a work; nothing without).
// The window comes to the foreground first.
void handle_dropped_files(const std::vector<std::string>& names);
