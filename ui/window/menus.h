// The main window's menu bar as a model: menu 109 with its ids and texts,
// the check marks set from the settings, the entries greyed while a run is
// active, the work items enabled once a work exists, and the English
// switch that replaces the texts from the message file korvan.mes.
//
// Invariants:
//  - The model's structure (popups, positions, ids) is the resource's and
//    never changes; only texts, check marks and enables do.
//  - Every change is shown at once (show_menu_bar), so what the window
//    shows is main_window.menu.
//  - The message file is read once, at creation, and closed after it.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui.h"

// Commands of the menu bar that the window itself serves.
enum MenuCommandId : int {
  kCmdExit = 105,
  kCmdCommandMenu = 213,
  kCmdSelectNc = 32771,
  kCmdSelectNcDefine = 32772,
  kCmdReport = 32773,
  kCmdEditor = 32813,
  kCmdSound = 32794,
  kCmdPathStart = 32796,
  kCmdPathResult = 32798,
  kCmdConstructionPoints = 32800,
  kCmdBoundaryBox = 32840,
  kCmdMesh = 32872,
  kCmdColorByPen = 32843,
  kCmdColorByDirection = 32844,
  kCmdOptimizeDrawing = 32879,
  kCmdAxes = 32828,
  kCmdToolDisplay = 32883,
  kCmdToolWindow = 32816,
  kCmdProgress = 32829,
};

// The mouse-mode commands of the right-click popup.
enum MouseModeCommandId : int {
  kCmdModeWatchHeight = 248,
  kCmdModeWatch = 249,
  kCmdModeMeasure = 250,
  kCmdModeWeld = 251,
  kCmdModeGrinder = 252,
  kCmdModePaper = 253,
  kCmdModeDifference = 254,
  kCmdModePaint = 255,
  kCmdModePeel = 256,
  kCmdModeRotate = 257,
  kCmdModeLight = 261,
};
inline constexpr int kModePopupItems = 11;

// The right-click popup of mouse modes: eleven bitmap items (command id and
// bitmap id each) with a separator between every two; the sixth starts a
// second column. The items' texts are tips in the language in use.
std::vector<UiMenuEntry> build_mode_popup();

// The menu bar as the resource holds it: Japanese texts, no check marks,
// the work, report, editor and run items greyed.
UiMenu build_main_menu();

// The item of command `id` anywhere in the menu (sub-popups included);
// nullptr when there is none.
UiMenuEntry* find_menu_item(UiMenu& menu, int id);

// Sets every check mark from the settings (ini_settings, run_state's stop
// mode), recomputes the any-pause flag of the checks and, with a work,
// greys the data-level sub-menu; then shows the menu.
void update_menu_checks(UiMenu& menu);

// Greys, by position, what a run must not meet: the NC popup's first three
// entries, the work popup's loads and edits, the run popup's radius-offset
// item and the whole table popup; enable_menus_after_run undoes exactly
// that. Both show the menu.
void disable_menus_while_running(UiMenu& menu);
void enable_menus_after_run(UiMenu& menu);

// Enables the work items (a work came into being or changed); the strip-pen
// item stays greyed while colouring by cut direction, the removal volume
// while undo arrays are not kept, the difference paint without a Basis
// Model file. Shows the menu.
void enable_work_menus(UiMenu& menu);

// Enables the report, editor and run items (an NC program was chosen).
// Shows the menu.
void enable_nc_menus(UiMenu& menu);

// Opens korvan.mes in `current_folder`, else in `program_folder`; when one
// opens, english_messages becomes 1 and the stream stays in
// main_window.message_file. Returns 1 when a file opened.
int open_message_file(const std::string& current_folder, const std::string& program_folder);

// The next line of the message file for the menu: whole lines of any
// length, the line end (LF or CR LF) removed. Returns the level: 0 a popup
// title ("[" ... "]", the brackets removed), 1 an item (one leading blank
// removed), 2 a sub-item (two blanks removed); -1 at the end of the file.
// Comment lines ("#"), empty lines and lines beginning otherwise are skipped.
int read_menu_text_line(std::FILE* stream, std::string& text);

// The next text line: lines beginning with "#" and empty lines skipped,
// the line end removed. 1 when a line was read, 0 at the end.
int read_message_line(std::FILE* stream, std::string& text);

// With english_messages and an open message file: every popup title and
// item text from the menu lines in menu order (separators take none; a file
// that ends early leaves the rest with the last text read), check marks
// cleared, enables kept; then the 21 command-menu texts (the title; each
// button's label, its shortcut kept) and the English tool labels; the file
// is closed. Changes `menu` and main_window.
void translate_ui_to_english(UiMenu& menu);
