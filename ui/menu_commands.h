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
//  - A command whose handler belongs to a part not built yet goes through
//    menu_command_hooks; while its hook is unset it writes "not available"
//    with its id and name to the program log and changes nothing.
//  - Commands that need a work or an NC program do nothing without one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "ui/state.h"

// A hook of a command served elsewhere: the id and the command's parameter
// (0 from the menu, the command line's value in batch mode). Answers the
// handler's result (kIdOk / kIdCancel for dialogs).
using MenuCommandHook = int (*)(int id, int64_t param);

// The handlers that other parts provide. Each is used only when set.
struct MenuCommandHooks {
  // Work model commands.
  MenuCommandHook load_work = nullptr;             // 32784 load a model
  MenuCommandHook load_work_axis_swing = nullptr;  // 32850 load with axis swing
  MenuCommandHook load_work_flip = nullptr;        // 32785 load and flip or press
  MenuCommandHook save_work = nullptr;             // 32786 save (param: save kind)
  MenuCommandHook merge_work = nullptr;            // 32895 merge (param: priority)
  MenuCommandHook pen_emphasis = nullptr;          // 32894 pen or paint emphasis (param: pen)
  MenuCommandHook choose_basis_model = nullptr;    // 32851
  MenuCommandHook difference_paint = nullptr;      // 32893
  // Work edit commands.
  MenuCommandHook rotate_mirror_work = nullptr;    // 32826 (param: mode)
  MenuCommandHook move_work = nullptr;             // 32827 (param: mode)
  MenuCommandHook offset_work = nullptr;           // 32788 (param: offset kind)
  MenuCommandHook cut_at_xyz = nullptr;            // 32817
  MenuCommandHook thin_work = nullptr;             // 32896
  MenuCommandHook paint_all = nullptr;             // 32789
  MenuCommandHook peel_all = nullptr;              // 32790
  MenuCommandHook strip_pen_color = nullptr;       // 32820 (param: pen)
  MenuCommandHook removal_volume = nullptr;        // 32822
  // Settings and option dialogs; answer kIdOk or kIdCancel.
  MenuCommandHook optional_skip_dialog = nullptr;  // 32852
  MenuCommandHook radius_offset_dialog = nullptr;  // 32841
  MenuCommandHook length_offset_dialog = nullptr;  // 32842
  MenuCommandHook work_offset_dialog = nullptr;    // 32884
  MenuCommandHook discoloration_dialog = nullptr;  // 32819
  MenuCommandHook colors_dialog = nullptr;         // 32779
  MenuCommandHook auto_resize_dialog = nullptr;    // 122
  MenuCommandHook expand_rate_dialog = nullptr;    // 32812
  MenuCommandHook hand_tool_dialog = nullptr;      // 128
  MenuCommandHook startup_state_dialog = nullptr;  // 208
  // Work dialogs: the control point dialog edits control_point, the pitch
  // dialog ini_settings.user_pitch; answer kIdOk or kIdCancel.
  MenuCommandHook control_point_dialog = nullptr;  // 154
  MenuCommandHook pitch_dialog = nullptr;          // 138
  // The information dialog of the version and environment.
  MenuCommandHook version_dialog = nullptr;        // 104
  // The verification report after the check run (32773; param: report flag).
  MenuCommandHook write_verification_report = nullptr;
  // The NC program in the external editor (32813).
  MenuCommandHook open_nc_in_editor = nullptr;
  // The traced strokes written as an NC program to `path` (32793): 1 when written.
  int (*write_traced_path_nc)(const std::string& path) = nullptr;
  // The view rectangle of the off-screen image written as PNG to `path`
  // (32889): 1 when written.
  int (*save_window_png)(const std::string& path, const SurfaceRect& rect) = nullptr;
  // Plug-in items (modifier, NC-comment tool, simulation plug-ins): 1 when
  // a plug-in took the id.
  int (*plugin_command)(int id) = nullptr;
  // The NC-comment tool plug-in: set while it is loaded; reads the tool
  // definitions of the current NC program.
  void (*read_nc_comment_tools)() = nullptr;
  // The command menu window and the tool window shown (1) or hidden (0);
  // the tool window repainted after a table changed.
  void (*show_command_menu_window)(int show) = nullptr;
  void (*show_tool_window)(int show) = nullptr;
  void (*refresh_tool_window)() = nullptr;
  // A field of the command panel (MenuPanelField) drawn again with its
  // label ("\tPitch:%5.3f\t" with the pitch). Set at start-up to the
  // command panel's own drawing.
  void (*draw_panel_field)(int field, const std::string& label) = nullptr;
  // The axes and the start mark drawn into the view.
  void (*draw_axes_and_start_mark)() = nullptr;
  // Mouse mode 5 needs the Basis Model: loaded when missing; 1 when there.
  int (*prepare_difference_pick)() = nullptr;
};
extern MenuCommandHooks menu_command_hooks;

// The command panel's fields the commands draw again.
enum MenuPanelField : int {
  kPanelControlPoint = 0,  // the heading and the position values
  kPanelRadiusOffset = 1,
  kPanelLengthOffset = 2,
  kPanelWorkOffset = 3,
  kPanelPitch = 4,         // the work row's pitch value
  kPanelMeasured = 5,      // the measured-point rows
};

// menu_command_state (ui/state.h) and the hooks at program start.
void reset_menu_command_state();

// What stands in for a part not built yet: "<what> - not available" to the
// program log, counted in menu_command_state.not_available; nothing else
// changes.
void report_not_available(const std::string& what);

// The command ids this file serves beyond menus.h.
enum MenuCommandExtraId : int {
  kCmdVersion = 104,
  kCmdHelp = 801,
  kCmdHomePage = 32821,
  kCmdPrint = 32815,
  kCmdSaveImage = 32889,
  kCmdNcOutput = 32793,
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

// What a command needs before it does anything.
enum MenuCommandNeeds : int { kNeedsNothing = 0, kNeedsWork = 1, kNeedsNc = 2 };

// One entry of the table: the id, a name for logs, what it needs, and what
// serves it (a handler here or a hook).
struct MenuCommandEntry {
  int id = 0;
  const char* name = "";
  int needs = kNeedsNothing;  // MenuCommandNeeds
  int (*handler)(int id, int64_t param) = nullptr;
  MenuCommandHook MenuCommandHooks::*hook = nullptr;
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
