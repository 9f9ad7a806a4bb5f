// The menu commands: one dispatcher for every command id the window meets
// (the menu bar, the right-click popup, the command menu window and the
// keys that post the same ids, plug-in items, the command line's batch
// operations) and the table that maps each id to its handler.
//
// Invariants:
//  - Every id of the table reaches exactly one handler; an id outside it
//    answers 0 (the window's default processing).
//  - While a run is active or suspended only what run_admits_message admits
//    reaches a handler (the resume of the run, the stop modes while
//    suspended); everything else is refused without effect and counted in
//    main_window.refused_messages.
//  - Commands that need a work or an NC program do nothing without one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "ui/state.h"

// The command panel's fields the commands draw again.
enum MenuPanelField : int {
  kPanelControlPoint = 0,  // the heading and the position values
  kPanelRadiusOffset = 1,
  kPanelLengthOffset = 2,
  kPanelWorkOffset = 3,
  kPanelPitch = 4,         // the work row's pitch value
  kPanelMeasured = 5,      // the measured-point rows
};

// menu_command_state (ui/state.h) at program start.
void reset_menu_command_state();

// What a command that cannot be done here tells (a plug-in command whose
// plug-in is not loaded): "<what> - not available" to the program log, counted in menu_command_state.not_available; nothing else
// changes.
void report_not_available(const std::string& what);
// "<id> <name>" of command `id` in the table, as the program log names it
// (the id alone for one the table does not know).
std::string menu_command_log_name(int id);

// The command ids this file serves beyond menus.h.
enum MenuCommandExtraId : int {
  kCmdVersion = 104,
  kCmdHelp = 801,
  kCmdHomePage = 32821,
  kCmdPrint = 32815,
  kCmdSaveImage = 32889,
  kCmdNcOutput = 32793,
  kCmdPaintAll = 32789,  // paint the whole surface: enabled by a hand tool too
  kCmdToolTable = 32781,
  kCmdControllerTable = 32782,
  kCmdMachineTable = 32783,
  kCmdControlPoint = 154,
  kCmdPitch = 138,
  kCmdNcCommentTools = 32931,
  kCmdModifierPluginFirst = 32911,
  kCmdModifierPluginLast = 32913,
  kCmdSimulationPluginFirst = 32941,
  kCmdSimulationPluginLast = 32943,
};

// The maker's page that the home-page command opens.
inline constexpr const char* kHomePageAddress = "https://korvan.example.org/";
// The manual beside the program (copied there with the build) that Help
// opens when no help index is installed.
inline constexpr const char* kHelpReadme = "README.md";

// What a command needs before it does anything.
enum MenuCommandNeeds : int { kNeedsNothing = 0, kNeedsWork = 1, kNeedsNc = 2 };

// One entry of the table: the id, a name for logs, what it needs, and its
// handler.
struct MenuCommandEntry {
  int id = 0;
  const char* name = "";
  int needs = kNeedsNothing;  // MenuCommandNeeds
  int (*handler)(int id, int64_t param) = nullptr;
};

// The entry of `id`, or nullptr when the table has none.
const MenuCommandEntry* find_menu_command(int id);
// Every entry, in table order; `count` receives their number.
const MenuCommandEntry* menu_command_table(int& count);

// Serves command `id` with its parameter. Returns 1 when a handler of the
// table took the id (or refused it because a run holds the window), 0 for
// an id the table does not know.
int dispatch_menu_command(int id, int64_t param);

// Sets the check marks from the settings (update_menu_checks) and those of
// the windows and the plug-in switch, then shows the menu.
void refresh_menu_checks();

// Chooses the NC program (32771, 32772): the chooser unless a path is
// given, the reader, the per-program state, the work from the program's
// extents as asked. Returns 1 when a program was chosen.
int choose_nc_program_command(int id);

// `path` becomes the current NC program: the NC-comment tools, the items it
// enables (the plug-ins' too), the title and the status bar, its text in
// memory with RUN TYPE MEMORY.
void take_nc_program(const std::string& path);

// The view copied to the clipboard (Ctrl+C), after the optional detailed
// redraw, with the tool and the tripod. Returns 1 when copied.
int copy_view_to_clipboard();
// The view saved as "tmp.png" in the current folder (Ctrl+P), after the
// same detailed redraw, with the tool and the tripod; when that name cannot
// be written "tmp1.png" to "tmp9.png" in turn. The written file is opened
// with the desktop. Returns 1 when one was written.
int save_view_snapshot_png();

// What the work definition and the commands ask of the commands (wired at
// start-up): the check run of the current program for the work's extents
// (1 with `out` filled, 0 without a program), the report of its NC error,
// and the command panel's drawing of a field (MenuPanelField) with its label.
struct NcExtentCheck;
int run_extent_check(NcExtentCheck& out);
void report_check_run_end_code(int code);
void draw_command_panel_field(int field, const std::string& label);
