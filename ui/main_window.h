// The main window shell, the same for both backends: its creation (menu,
// English switch, check marks, view rectangle, off-screen image), the
// handler of the messages the run does not take (paint, the run keys, the
// window's own menu commands), the title, the placement from the INI and
// closing, which during a run aborts the run first.
//
// Invariants:
//  - The off-screen image and the view rectangle follow the window's size
//    (resize_main_window); nothing is drawn outside the image.
//  - The window closes only with no run on the stack: a close asked during
//    a run is held (close_pending) and done when the run has returned.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"
#include "platform/ui.h"

// The command panel's width and the line above the view, pixels.
inline constexpr int32_t kViewLeft = 140;
inline constexpr int32_t kViewTop = 15;

// The creation: the menu bar built and translated (English flag), the check
// marks, the hooks of the window and the drawing that the run and the work
// call. Sets main_window.created. Shows the menu.
void create_main_window_state();

// The window's client area became width x height pixels: the client and
// view rectangles, the view clip, the off-screen image at the new size and
// the redraw flag.
void resize_main_window(int32_t width, int32_t height);

// The handler of what the run hands on (window_hooks.other_message).
void handle_main_window_message(const UiMessage& message);

// The title from the tables, the NC program, the work's colour mode and
// display step, a suspension and the checks, in the language in use; set
// on the window when it changed. Returns the text.
std::string update_main_title();

// The user closes the window: with the run handler on the stack the close
// is held and the run aborted (answers 0, the run's end closes); a
// suspended run is aborted first. Answers 1 when the window may close now;
// then the settings are saved (outside batch mode).
int request_main_window_close();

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
// drawing resources, the worker threads.
void start_up_program();
// The shutdown after the message loop, in order: the worker threads, the
// controller's replacements, the drawing resources, the tool arrays, the
// work, the sounds, the controller buffers.
void shut_down_program();
