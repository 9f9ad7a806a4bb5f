// The run's records: `run_state` (the mode of the run, its flags, the
// cutting and sound state, the points it returns to) and the hook record
// through which the motion stepping reaches the drawing, sound, output and
// report services that sit above it or are wired at start-up.
//
// Not yet: the stop and pause fields (StopMode, the one-shot stop request,
// the waiting flag, the handshake index, the blink phase, the timer of a
// suspended run).
//
// States of `RunMode` (the run handler makes every transition):
//   0 idle -> 1..5 running (a run command) -> 0 idle (end of the run)
//   running -> suspended (the handler returns with a line pending) ->
//   running (the posted resume) or idle (abort while suspended)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/geometry_types.h"

enum RunMode : int32_t {
  kRunIdle = 0,
  kRunRealCutting = 1,   // every step drawn, sounds
  kRunSkipCutting = 2,   // drawn at the end of each motion
  kRunCutAndShow = 3,    // nothing drawn until the end
  kRunToolTipPath = 4,   // path display of the tool tip; nothing cut
  kRunCommandPath = 5,   // path display of the command points; nothing cut
};

// The cutting state, which is also the sound state.
enum CuttingState : int32_t {
  kCuttingNone = 0,   // nothing cut, rapid: the air sound
  kCuttingActive = 1, // cutting: the cutting sound
  kCuttingAir = 2,    // feeding in the air: the air sound
  kCuttingAlarm = 4,  // an alarm condition in this step: the sound unchanged
};

// Which limit-point file is open.
enum LimitPointFile : int32_t {
  kLimitPointNone = 0,
  kLimitPointP = 1,   // "limitp.txt" (LIMITP)
  kLimitPointSP = 2,  // "limitsp.txt" (LIMITSP)
};

struct RunState {
  int32_t run_mode = kRunIdle;     // RunMode
  int32_t optimising = 0;          // 1 during a run that writes the optimised NC program
  int32_t start_point_to_write = 0;  // set at the start of an optimising run, cleared at the first G92 block
  // The pending-line flag is the NC reader's held-line flag
  // (nc_reader.line_held): 1 while the pre-read line is held; 1 between a
  // pause and its resume marks the run as suspended.
  int32_t abnormal_end = 0;        // the run ends by abort, NC error, instance end request or an ending alarm
  int32_t run_end_code = 0;        // RunEndCode, decided at the end of the run
  int32_t cutting_state = kCuttingActive;  // CuttingState; a run starts with 1, a tool change sets 0
  int32_t unattended = 0;          // started by the command line at run level 5, 6 or 7
  int32_t limit_alarm = 0;         // a LIMIT or LIMITS violation was recorded
  int32_t limit_alarm_class = -1;  // CutDirection of the recorded violation; -1 none
  int32_t current_tool = 0;        // tool number in the spindle
  int32_t prepared_tool = 0;       // tool prepared by a T word under ATC TYPE WAIT or WAIT2
  Vec3 run_start_point;            // mm, program coordinates: the control point at run start
  Vec3 run_start_origin;           // mm, the program origin at run start
  Vec3 interruption_point;         // mm, program coordinates: the control point at an abnormal end
  int32_t sync_display_counter = 0;  // blocks since the last SYNC DISPLAY redraw
  // Check result file and limit-point file.
  std::string check_result_path;
  std::FILE* check_result_stream = nullptr;
  std::FILE* limit_point_stream = nullptr;
  int32_t limit_point_lines = 0;   // lines written to the limit-point file
  int32_t limit_point_file = kLimitPointNone;  // LimitPointFile
  // Kept by the motion stepping between blocks.
  int32_t pure_z = 0;              // 1: the rapid or linear move changes only the third coordinate
  double step_length = 0;          // mm, s = L / n of the last stepped motion (stamp engine, optimiser)
  int32_t stamp_status = 1;        // StampStatus of the last stamp; another than done ended the run
  // The main window exists outside batch mode on an OS that wants it: the
  // steps then call pump_messages_throttled.
  int32_t message_pump_enabled = 0;
};
extern RunState run_state;

// Returns every record of this file to its program-start state and empties
// the hook record. Closes no stream: the run end closes them.
void reset_ui_state();

// What the motion stepping asks of the services above it. Each runs only
// when set; an unset hook does nothing and answers 0.
struct MotionStepHooks {
  // The progress display advances by the NC bytes read (argument 0).
  void (*update_nc_read_progress)(int64_t bytes) = nullptr;
  // The block's path with the cut-path pens (`RunMode` < 3 with PATH(START),
  // `RunMode` 3 with PATH(RESULT)).
  void (*draw_motion_path)() = nullptr;
  // The path-only display of `RunMode` 4 and 5 (tool-tip or command-point pens).
  void (*draw_path_only)(int run_mode) = nullptr;
  // The tool drawn at `point` (program coordinates).
  void (*redraw_tool)(const Vec3& point) = nullptr;
  // The position panel with the step index.
  void (*draw_position_panel)(int step_index) = nullptr;
  // The work redrawn in the dirty region (stamp_screen_box); `accumulate`
  // is TOOL DISPLAY.
  void (*redraw_dirty_region)(int accumulate) = nullptr;
  // A looped sound by file name ("aircut1.wav", "cutting1.wav"); called only
  // with SOUND on and `RunMode` < 3.
  void (*start_looped_sound)(const char* name) = nullptr;
  // The looped sound stopped (abort).
  void (*stop_looped_sound)() = nullptr;
  // The abort key ([Define] ESCAPE KEY) is down, the run is not
  // synchronised and the main window is in the foreground.
  int (*abort_requested)() = nullptr;
  // The command line asked for an exit code: it becomes -1.
  void (*set_exit_code_aborted)() = nullptr;
  // Optimising runs: the block's T, M, S words to the optimised NC program.
  void (*write_optnc_block_words)() = nullptr;
  // Optimising runs: one output step (cut or contact, step index).
  void (*record_output_step)(int cut, int step_index) = nullptr;
  // Optimising runs: the removal rate R = removed volume / s and the
  // moment per mm, stored for the cut data.
  void (*store_cut_data)(double removal_rate, double moment_per_mm) = nullptr;
  // LIMITP / LIMITSP: one line (NC line, control point, compared value,
  // stamp class) to the limit-point file, opened for the current tool when
  // none is open.
  void (*write_limit_point)(int nc_line, const Vec3& point, double value, int stamp_class) = nullptr;
  // An alarm step: the interference2 report opened when it is not, then
  // the entry "i/n:X..Y..Z.." appended.
  void (*append_interference2_entry)(int step_index, int step_count, const Vec3& point) = nullptr;
  // The pause reasons of an alarm step (non-zero: leave the steps).
  int (*collect_pause_reasons)() = nullptr;
  // The stepping of a NURBS block; answers a MotionResult.
  int (*step_nurbs_motion)() = nullptr;
};
extern MotionStepHooks motion_step_hooks;
