// What the stamp's flags mean under the check levels: whether an alarm ends
// the run, whether and why it pauses, and the reports of a run (the
// interference files, the check result line of a tool, the alarm message
// of the run's end code).
//
// Invariants:
//  - At most one interference report is open at a time; interference2.txt
//    is only ever written when the user created it before the run.
//  - A report never replaces the NC program being read, and no text taken
//    from the NC program or the tables is ever used as a format.
//
// The reasons and the pause state they drive are interference_reasons of
// cutting/state.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "cutting/state.h"

inline constexpr const char* kInterferenceFileName = "interference.txt";
inline constexpr const char* kInterference2FileName = "interference2.txt";

// What the layers above supply; each wired at start-up (core/hook_unset.h).
struct CheckHooks {
  // Repaints the tool window when it is shown; `interference` 1 marks it
  // as showing an interference.
  void (*repaint_tool_window)(int interference) = unset_hook<"check_hooks.repaint_tool_window">;
  // The display name of a tool; unset: "".
  std::string (*tool_display_name)(int tool) = unset_hook<"check_hooks.tool_display_name">;
  // Clears the run's cutting state (the sound state of the run loop) once
  // a pause entry is written.
  void (*clear_cutting_state)() = unset_hook<"check_hooks.clear_cutting_state">;
};
extern CheckHooks check_hooks;

// Closes an open report and returns interference_reasons and check_hooks
// to their program-start state; part of reset_cutting_state.
void reset_check_state();

// ---------------------------------------------------------------------------
// Judging a step (reads stamp_result, ini_settings.checks, motion_block and
// the spindle of modal_state)

// 1 when a check set to end the run fired in this step, else 0.
int has_abort_level_alarm();

// The reasons the step's flags give under the checks set to pause; changes
// nothing.
PauseReasonSet pause_conditions();

// After a step in the alarm state: sets the reason bytes of the pause
// conditions (a set reason makes a pause state of 0 pending). Returns 1
// when the run must end (no check pauses, `limit_recorded` (a limit
// position was recorded in this step), an abort-level alarm, or no pause
// reason in this step), 0 when it pauses.
int collect_pause_reasons(int limit_recorded);

// ---------------------------------------------------------------------------
// Interference reports (files in the current folder; one that cannot be
// created is skipped)

// With no report open and a pause condition in this step: when
// interference2.txt exists it is recreated with its header and becomes the
// report (interference2 set, last line forgotten); otherwise interference2
// is cleared.
void open_interference2_report();
// With interference2.txt open: the NC line (once per line) and the words
// of the step's pause conditions joined by "+", then ':'.
void append_interference2_entry();
// With interference2.txt open: "step/steps:X..Y..Z..\n".
void write_interference2_step(int step, int steps, const Vec3& control_point);
// At the pause: the entry of interference.txt (created when none is open)
// unless interference2.txt is the report; then the reasons are cleared,
// the tool window repainted, the alarm sound played and the pause state
// set to reported.
void append_interference_entry();

// At the end or abort of a run: clears the pending radius-offset alarm and
// closes alarm.txt, opening it with the shell when CHECK RADIUS OFFSET
// asks for OPEN (not in batch mode).
void finish_alarm_report();
// At the end or abort of a run: clears the reasons and closes the report,
// opening it with the shell unless in batch mode or the command line
// suppresses it.
void finish_interference_report();

// One line of the check result file for the current tool, when ARBOR,
// HEIGHT or CHIP-W CHECK is OUTPUT, `run_mode` is below 4 and the tool was
// used; then required_tool_lengths is reset. `stream` null: nothing.
// `stopped_by_user` and `end_code` (the RunEndCode) give the stop warning.
void write_tool_length_line(std::FILE* stream, int run_mode, int stopped_by_user, int end_code);

// ---------------------------------------------------------------------------
// Alarm messages

struct AlarmContext {
  int32_t limit_class = 0;  // code 7: CutDirection of the load-limit violation
  int32_t pure_z = 0;       // code 1: the last rapid moved only Z
  int32_t tool = 0;         // the tool the tool table does not define (NC error 16)
};

// The texts of an alarm: for the box (caption) and for the log (codes 103
// and 106 differ); all empty for a code that shows nothing.
struct AlarmText {
  std::string english, japanese, log_english, log_japanese;
};
AlarmText alarm_text(int code, const AlarmContext& context);

// Shows the alarm of `code`: with `log_only` (batch mode) the program log
// (opened for the entry when it is closed) gets "(line read) - " and the log
// text; otherwise a top-most box shows
// `text` (the NC path) captioned with the alarm text. Nothing for a code
// without a text.
void report_alarm(int log_only, const std::string& text, int code, const AlarmContext& context);
// The common last step, with the texts given (the language in use picks).
void report_alarm_text(int log_only, const std::string& text, const std::string& english,
                       const std::string& japanese);
