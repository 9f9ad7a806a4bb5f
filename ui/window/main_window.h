// The main window shell, the same for both backends: its creation (menu,
// English switch, check marks, status font, popup of mouse modes), resizing
// (the view rebuilt by timer 6 once the resizing stops, the child windows
// docked at the bottom-right corner), the handler of the messages the run
// does not take (paint, activation, timers 6 and 7, the run keys, the
// window's own menu commands), the title, the placement from the INI and
// back, closing (which during a run aborts the run first), and the
// start-up and shutdown of the program around the window.
//
// Invariants:
//  - The off-screen image and the view rectangle follow the window's size
//    (handle_main_window_size); nothing is drawn outside the image.
//  - The window closes only with no run on the stack: a close asked during
//    a run is held (close_pending) and done when the run has returned.
//  - While a resize waits for its rebuild (resize_timer_pending) paints
//    copy the kept picture and leave the title.
#pragma once

#include <cstdint>
#include <string>

#include "core/ini_settings.h"
#include "platform/surface.h"
#include "platform/ui.h"

// The command panel's width and the line above the view, pixels.
inline constexpr int32_t kViewLeft = 140;
inline constexpr int32_t kViewTop = 15;

// The creation: the menu bar built and translated (English flag), the check
// marks, the hooks of the window and the drawing that the run and the work
// call. Sets main_window.created. Shows the menu.
void create_main_window_state();

// The accelerator table of the main window: Alt+"?" and Alt+"/" both post
// the version dialog's command.
std::vector<UiAccelerator> main_accelerators();

// The status font's height: the command line's (font_height_given) when
// given, else 13, or 13 + L / 2 when the 13-pixel font has an internal
// leading L > 0. Sets and returns main_window.status_font_height.
int32_t choose_status_font_height();

// The window's client area became width x height pixels (size_kind a
// SizeKind). Batch mode: only the command line's action is started (timer
// 7 in 100 ms). Minimised: the view size is remembered, nothing else.
// Restored at the remembered size: only the panel-repaint flag. Otherwise
// the client and view rectangles, the view clip and screen centre, the
// off-screen image at the new size (its picture kept) and, with a work,
// the fit (INI UPDATE), the resize tick and timer 6 (50 ms) once; without
// one the redraw flag. Then the child windows are docked and the progress
// display placed.
void handle_main_window_size(int32_t width, int32_t height, int size_kind);
// handle_main_window_size of a restored window (the Qt backend's resize).
void resize_main_window(int32_t width, int32_t height);
// The window moved: the shown child windows follow (unless minimised),
// without a repaint.
void handle_main_window_move();
// Activation or a changed position: the definition tables changed on disk
// are read again once the window is created and no dropped file is being
// handled.
void check_definition_files_on_activation();

// Where the command menu window and the tool window stand, docked at the
// bottom-right corner of the window's outer rectangle `frame`.
struct DockedPositions {
  SurfacePoint command_menu;
  SurfacePoint tool_window;
};
DockedPositions compute_docked_positions(const SurfaceRect& frame, int32_t frame_width, int32_t correction_a,
                                         int32_t correction_b, int32_t menu_width, int32_t menu_height,
                                         int32_t tool_width, int32_t tool_height);
// Moves each shown child window to its docked position (place_child_window).
void dock_child_windows(int32_t repaint);

// What the run asks of the window (through run_window_hooks); nothing happens
// until the window is created (programs run without one draw nothing): the
// run draws into the window from run_begin_drawing to run_end_drawing; the
// title; the menus disabled while running and enabled after; the work
// projected, marked for a full redraw and painted at once (the result, the
// pause, SYNC DISPLAY); the view's dirty rectangle (the stepping copies the
// stamped region into it) redrawn, `accumulate` being TOOL DISPLAY.
void run_begin_drawing();
void run_end_drawing();
void run_update_title();
void run_disable_menus();
void run_enable_menus();
void run_show_work();
void run_redraw_region(int accumulate);
// What the run's steps left for the screen's next repaint, drawn: the
// view's held redraw and tool step, the panel's control point.
void draw_held_window_drawing();

// The command menu and tool windows created (hidden unless their shown
// flags are set; ui/window/child_windows.cpp) and moved to a screen point, what
// was asked kept in child_window_requests (`repaint` 1 also repaints); the
// linked editor closed at the end ([ExecEditor] CLOSE END); the command
// line's operations after start-up.
void create_child_windows();
void place_child_window(int32_t which, int32_t x, int32_t y, int32_t repaint);
void run_command_line_operations();

// The paint: unless minimised the view with the command panel and (unless a
// resize waits) the title; then, once created, the definition-table check;
// a pending start-up action outside batch mode starts timer 7 (10 ms).
void paint_main_window();

// How long the size must stay unchanged before timer 6 rebuilds the view.
inline constexpr int64_t kResizeSettleMs = 350;
// A timer message of the window: the mouse's timers (handle_mouse_timer)
// first; else timer 6 (rebuild_view_after_resize) and timer 7 (stops
// itself, then run_command_line_operations).
void handle_window_timer(int timer_id);
// Timer 6's tick: once more than kResizeSettleMs have passed since the last
// resize, the timer stops and the view is projected and painted whole, the
// panel with it; the pending flag is cleared.
void rebuild_view_after_resize();
// Timer 7's tick: once, the timer stopped and run_command_line_operations
// run.
void run_startup_action_once();

// Shows the popup of mouse modes with its top left at the screen point and
// posts the chosen command. Returns the command id, 0 when none was chosen
// or there is no popup (batch mode).
int show_mode_popup(int32_t screen_x, int32_t screen_y);

// The one window procedure of both backends, installed once at start-up:
// a message the run does not admit (run_admits_message) is refused and
// counted; the rest go by direct calls to their handlers: run commands and
// the run's timer to the run, G and the abort key to a suspended run, then
// paints, sizes, activation, timers, commands, closing, keys, the mouse,
// the focus and dropped files. After a run has returned, a close held
// during it is done.
void main_window_proc(const UiMessage& message);

// The title from the tables, the NC program, the work's colour mode and
// display step, a suspension and the checks, in the language in use; set
// on the window when it changed. Returns the text.
std::string update_main_title();

// The user closes the window: with the run handler on the stack the close
// is held and the run aborted (answers 0, the run's end closes); a
// suspended run is aborted first. Answers 1 when the window may close now;
// then the window's state is destroyed (destroy_main_window_state).
int request_main_window_close();
// The destruction, in order: outside batch mode the settings saved with
// the placement taken from the window and the tool model freed; the linked
// editor closed ([ExecEditor] CLOSE END); the plug-ins freed. Sets
// main_window.destroyed.
void destroy_main_window_state();
// The placement save_ini_settings writes: the window's normal position and
// size, its show state (1 normal, 2 minimised, 3 maximised), the screens,
// and the shown flags of the child windows.
MainWindowPlacement placement_from_window();

// A saved placement and where the window opens.
struct WindowPlacement {
  int32_t use_placement = 0;  // 0: the default position and size
  int32_t x = 0, y = 0, width = 0, height = 0;
};
// The placement from [Save] when DISPLAY is set: on a single screen it is
// rejected (default placement) when it does not fit the screen; with
// several screens a placement that meets none of them is moved to the
// primary screen's top left.
WindowPlacement choose_window_placement(const SurfaceRect& primary, int screen_count,
                                        int (*on_some_screen)(const SurfaceRect& rect));

// The whole work projected and drawn into the off-screen image and the
// window (a new work, the end of a run that shows its result).
void show_whole_work();
// A new work shown: the rotation and the scale fitted to the window first.
void refit_and_show_whole_work();

// The NC program given on the command line chosen: the reader's path, the
// program loaded with RUN TYPE MEMORY, the report and run items enabled,
// without a work one defined around the work origin from INITIAL SIZE2
// (the question is skipped, as for a path from the command line), the
// title updated. Returns the work definition's WorkDefineResult, or 1
// when a work existed.
int select_nc_program(const std::string& path);

// The program's start-up before the window, in order: the hooks, the
// message file (current folder, then the program's), the OS texts, the
// settings, the tool, controller and machine tables, the sounds, the
// drawing resources, the worker threads, the wheel, the synchronisation
// mapping.
void start_up_program();
// The shutdown after the message loop, in order: the synchronisation
// mapping, the worker threads, the controller's replacements, the drawing
// resources, the tool arrays, the work, the sounds, the controller buffers.
void shut_down_program();

// The shared memory of instance synchronisation by [Sync] SYNC MODE: SYNC
// the 9-byte control block named SHARE NAME, zeroed only by the instance
// that creates it; MAPFILE the 120-byte block, never cleared; otherwise
// none. A block that cannot be mapped is told in the program log and left
// unmapped. Returns a ShmResult (kShmOk also when none is wanted).
int open_instance_sync_mapping();
void close_instance_sync_mapping();
