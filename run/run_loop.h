// The normal run: the handler of the run commands. It prepares a run, reads
// the NC program block by block through the interpreter, changes tools,
// hands every motion to the motion stepping, watches the keys, alarms,
// handshake files and other instances, and closes the run with its result.
//
// The whole run executes inside the handler on the user-interface thread.
// A pause returns from it with the next line held by the NC reader (the
// run is then suspended); the run goes on when the handler is entered again
// with the resume command (kCmdResumeBase + RunMode) and the line still
// held.
//
// Invariants:
//  - A run never re-enters itself: while the handler is on the stack,
//    messages the pump dispatches start no handler (run_admits_message);
//    while suspended, only the resume command of its mode starts one.
//  - Definition tables are not re-read under a run: a check asked for
//    meanwhile is made at the run's end.
//  - Every run that starts ends through the end of the run: the NC source
//    closed, the worker threads stopped, the report and output files
//    closed, RunMode 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

// The run handler for commands kCmdRealCutting to kCmdCommandPath and
// kCmdCutAndOptimise, and for the resume of a suspended run. Does nothing
// without a work. Returns 0, as the window procedure does.
int handle_run_command(int command_id);

// 1 while a run is running or suspended.
int run_is_active();
// 1 while a run is suspended: its next line is held for the resume.
int run_is_suspended();

// Whether a message may reach its handler now: while the run handler is on
// the stack, a work operation waits or a model load reads its file, only
// painting may (commands, keys, buttons, the wheel, timers, dropped files
// and closing are refused); while the run is suspended
// commands other than its resume and the stop-mode commands are refused,
// and so are dropped files. Returns 1 when admitted.
int run_admits_message(const UiMessage& message);
// A long work operation enters and leaves the gate above: while one is on
// the stack only painting reaches a handler, as during a run. Nested
// operations count.
void begin_work_operation();
void end_work_operation();

// 1 for the commands the run handler serves (kCmdRealCutting to
// kCmdCommandPath, kCmdCutAndOptimise, the fast run's and the resumes).
int is_run_command(int id);

// The abort key ([Define] ESCAPE KEY) is down, the run is not synchronised
// and the main window is in the foreground; or the user closed the window
// during the run (run_state.close_pending).
int abort_key_down();

// The tool change a block asks for (its requested tool not 0), by the
// machine's ATC TYPE.
void change_tool_for_block();
// Ends the run with the NC error of a tool the tool table does not define:
// a change to it, or a cut while it (no tool table, an initial tool the
// table lacks) is the current tool, which would cut as a point.
void end_run_for_undefined_tool(int t);

// The name of the check result file for the NC program at `nc_path`, by
// NAMING MODE(LENGTH), the first check set to OUTPUT and the language.
std::string make_check_result_path(const std::string& nc_path);

// A run the user watches in the window shows, once after its end, one box
// with everything its scan stepped over (stepped_over_notices.said, which
// is emptied); a job that ends by itself or batch mode shows nothing, as
// it said it on standard error.
void show_stepped_over_notices();

// The RunEndCode of the ending run, with its sound: 0 normal end, 1 to 10
// the alarm of the last stamp, 100 + n NC error n. A program that never
// started gets NC error 3 first.
int decide_run_end_code();
