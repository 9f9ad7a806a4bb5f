// The run's records: `run_state` (the mode of the run, its flags, the
// cutting and sound state, the points it returns to, the stop mode), the
// run's command ids, and the hook records through which the run and its
// motion stepping reach the window, the panel, the progress display, the
// plug-ins and the editor above them (wired at start-up).
//
// States of `StopMode` (the controller table's STOP OPTION, then the
// stop-mode commands, set it; check_stop_line reads it before each line):
//   none (0): only a stop request stops
//   normal (1): before a line holding M00     M01 (2): before M00 or M01
//   single (3): before every line             define (4): before a STOP CHARACTER string
//   any -> any by a stop-mode command, also while a run is suspended.
// `RunMode` and `CuttingState` are core's (core/state.h): every layer names them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "core/state.h"
#include "plugins/korvan_plugin.h"

// Which limit-point file is open.
enum LimitPointFile : int32_t {
  kLimitPointNone = 0,
  kLimitPointP = 1,   // "limitp.txt" (LIMITP)
  kLimitPointSP = 2,  // "limitsp.txt" (LIMITSP)
};

// Where a run stops before a line (the controller's STOP OPTION).
enum StopMode : int32_t {
  kStopModeNone = 0,    // only a stop request stops
  kStopModeNormal = 1,  // before a line holding M00
  kStopModeM01 = 2,     // before M00 or M01
  kStopModeSingle = 3,  // before every line
  kStopModeDefine = 4,  // before a line holding a STOP CHARACTER string
};

// The run commands and the resume: a resume posts kCmdResumeBase + RunMode.
enum RunCommand : int32_t {
  kCmdResumeBase = 32773,
  kCmdRealCutting = 32774,
  kCmdSkipCutting = 32775,
  kCmdCutAndShow = 32776,
  kCmdToolTipPath = 32777,
  kCmdCommandPath = 32778,
  kCmdCutAndOptimise = 32831,
  kCmdFastResumeBase = 32879,
  // The fast run: skip cutting and cut and show.
  kCmdFastSkip = 32881,
  kCmdFastCutAndShow = 32882,
  // The stop-mode commands: mode = id - kCmdStopModeFirst.
  kCmdStopModeFirst = 32853,
  kCmdStopModeLast = 32857,
};
// The timer that blinks a suspended run and polls what it waits for.
inline constexpr int kRunTimerId = 5;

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
  int32_t passed_alarm = 0;         // the unattended run went past a pausing alarm: no success
  int32_t limit_alarm = 0;         // a LIMIT or LIMITS violation was recorded
  int32_t limit_alarm_class = -1;  // CutDirection of the recorded violation; -1 none
  int32_t current_tool = 0;        // tool number in the spindle
  int32_t prepared_tool = 0;       // tool prepared by a T word under ATC TYPE WAIT or WAIT2
  int32_t undefined_tool = 0;      // the tool whose change or cut the tool table could not serve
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
  // The stamped region's redraws the stepping asked for (the window draws
  // them once it is created).
  int64_t region_redraws = 0;
  // The main window exists outside batch mode on an OS that wants it: the
  // steps then call pump_messages_throttled.
  int32_t message_pump_enabled = 0;
  // Stops.
  int32_t stop_mode = kStopModeNone;  // StopMode
  int32_t stop_request = 0;        // one-shot: the next stop test stops
  int32_t waiting = 0;             // suspended until another program lets the run go on
  int32_t handshake_index = -1;    // the WAIT M-CODE entry waited for; -1 none
  // 1 while the run handler is on the stack: messages the pump dispatches
  // then start no handler (see run_loop.h).
  int32_t in_handler = 0;
  // Work operations (an offset waiting for its threads) on the stack: the
  // same gate as in_handler, so no nested handler frees, resizes or writes
  // the arrays the operation works on.
  int32_t work_operations = 0;
  int32_t hide_rapid_paths = 0;    // Shift was held at the start: rapid moves are not drawn
  // The watched point was lowered by a stamp since the loop last looked:
  // kept here, since every stamp starts its own result afresh.
  int32_t watched_hit = 0;
  int32_t command_id = 0;          // the run command being run (a resume keeps it)
  int32_t fast_run = 0;            // the run is a fast run: its resume is kCmdFastResumeBase + RunMode
  int32_t plugin_run = 0;          // a simulation plug-in cuts the work (no limit-point file, no length lines)
  // The pause: GO and ESC blink by timer 5 while the run is suspended.
  int32_t blink_phase = 0;         // 0 or 1
  int32_t timer5 = 0;              // the timer's id while it runs, else 0
  int32_t timer5_busy = 0;         // a tick is being handled: the next one does nothing
  int32_t handshake_probe_failed = 0;  // told once per pause that the handshake file cannot be checked
  // The user closed the window during a run: the run ends as by the abort
  // key, and the window closes once the run has returned.
  int32_t close_pending = 0;
  // Tests and benchmarks only: while set, each motion step calls it just
  // before it asks abort_key_down (nullptr, the default: nothing is called).
  void (*step_abort_observer_for_test)() = nullptr;
};
extern RunState run_state;

// This instance's part in instance synchronisation, fixed at start-up
// (attach_instance_sync): the shared bytes it joined and its place in them.
struct InstanceSync {
  uint8_t* bytes = nullptr;  // the mapping's payload (9 or 120 bytes); nullptr: alone
  int32_t mode = 0;          // SyncMode joined; 0 none
  int32_t total = 0;         // n: the instances in step, 1..8
  int32_t slot = 0;          // the own slot, below total
};
extern InstanceSync instance_sync;

// What the plug-in host hands the plug-in run at its start: the simulation
// member's entries the run calls and the host's own part of the exchange.
// Only `end` may be nullptr once the run has its CUTWORK.
struct PluginRunEntries {
  KVSIMCUTWORK_fn cut_work = nullptr;  // CUTWORK; the run does not start without it
  KVSIMEND_fn end = nullptr;           // END, nullptr when the member has none
  // PARAMETER, PATHTYPE, GETWORK, START and the tool, asked before the
  // run reads its program: 1 when the member consented, 0 when it declined
  // (nothing cut, nothing left open but what END closes).
  int (*prepare)() = nullptr;
  // GETTOOL, GETTOOLLEN and GETARBOR with the current tool, each when
  // present (after a tool change).
  void (*hand_over_tool)() = nullptr;
  // A refused answer of the member, said in the program log and in the
  // host's list of faults, naming the member's library.
  void (*report_fault)(const char* what) = nullptr;
  // The path value of the last path element (the reader plug-in's), handed
  // on to CUTWORK unread.
  const std::array<unsigned char, KV_PATH_VALUE_SIZE>* path_value = nullptr;
};

// The plug-in run's own record.
struct PluginRunState {
  int32_t member = -1;            // the simulation member running (command id - 32941)
  int32_t arcs = 1;               // PATHTYPE: arcs taken whole
  int32_t arcs_outside_xy = 1;    // arcs outside the XY plane taken whole
  int32_t helical_arcs = 1;       // helical arcs taken whole
  int32_t last_result = 0;        // ok of the last PARAMETER, GETWORK, START or CUTWORK
  int32_t aborted = 0;            // the abort key ended the run
  int64_t segments = 0;           // CUTWORK calls of the run
  std::vector<int32_t> scratch_tags;  // line tags handed over when the work keeps none
  PluginRunEntries entries;       // as handed in at the run's start
};
extern PluginRunState plugin_run;

// What the run asks of the layers above it, one record per service it
// reaches. Each is wired at start-up (core/hook_unset.h); "unset" below is
// the answer of its stand-in.

// The main window: its drawing context taken and given back, its title,
// its menus, the work drawn whole, the stamped region redrawn (with the
// tool when `with_tool` is 1), the tool window; nothing before the window
// is created.
struct RunWindowHooks {
  void (*repaint_tool_window)() = unset_hook<"run_window_hooks.repaint_tool_window">;  // when shown
  void (*begin_drawing)() = unset_hook<"run_window_hooks.begin_drawing">;
  void (*end_drawing)() = unset_hook<"run_window_hooks.end_drawing">;
  void (*update_title)() = unset_hook<"run_window_hooks.update_title">;
  void (*disable_menus)() = unset_hook<"run_window_hooks.disable_menus">;
  void (*enable_menus)() = unset_hook<"run_window_hooks.enable_menus">;
  void (*show_work)() = unset_hook<"run_window_hooks.show_work">;
  void (*redraw_region)(int with_tool) = unset_hook<"run_window_hooks.redraw_region">;
  // Tab during a run redraws every window.
  void (*redraw_everything)() = unset_hook<"run_window_hooks.redraw_everything">;
  // The definition-table check deferred during the run, made with the
  // window's ready state (finish_run_table_reload).
  void (*finish_table_reload)() = unset_hook<"run_window_hooks.finish_table_reload">;
};
extern RunWindowHooks run_window_hooks;

// The command panel and its status bar.
struct RunPanelHooks {
  // The status bar as its state stands.
  void (*draw_status_bar)() = unset_hook<"run_panel_hooks.draw_status_bar">;
  // The status bar shows the line just read; at the run's end the run
  // line kept with the stop-mode buttons; after an abort the NC program's
  // path.
  void (*show_run_line)() = unset_hook<"run_panel_hooks.show_run_line">;
  void (*show_run_end_status)() = unset_hook<"run_panel_hooks.show_run_end_status">;
  void (*show_nc_path_status)() = unset_hook<"run_panel_hooks.show_nc_path_status">;
  // The plug-in run's end: the status bar's state becomes the run line,
  // its text as it stands.
  void (*mark_run_line_status)() = unset_hook<"run_panel_hooks.mark_run_line_status">;
  // The stop-mode buttons (GO and ESC blinking by run_state.blink_phase)
  // and the run field's text ("\tGO", "\tESC").
  void (*draw_stop_mode_buttons)() = unset_hook<"run_panel_hooks.draw_stop_mode_buttons">;
  void (*draw_run_field)(const char* text) = unset_hook<"run_panel_hooks.draw_run_field">;
  // The position panel with the step index.
  void (*draw_position_panel)(int step_index) = unset_hook<"run_panel_hooks.draw_position_panel">;
};
extern RunPanelHooks run_panel_hooks;

// The mouse: the cursor's spin stopped; 1 while a view drag or the wheel
// is under way (a suspended run's timer then waits).
struct RunMouseHooks {
  void (*end_cursor_animation)() = unset_hook<"run_mouse_hooks.end_cursor_animation">;
  int (*view_drag_in_progress)() = unset_hook<"run_mouse_hooks.view_drag_in_progress">;
};
extern RunMouseHooks run_mouse_hooks;

// The progress display of the NC program's reading: opened with its
// captions in Japanese and English, advanced by the NC bytes read
// (argument 0), closed.
struct RunProgressHooks {
  void (*open_nc_read_progress)(const char* caption, const char* caption_en) = unset_hook<"run_progress_hooks.open_nc_read_progress">;
  void (*update_nc_read_progress)(int64_t bytes) = unset_hook<"run_progress_hooks.update_nc_read_progress">;
  void (*close_nc_read_progress)() = unset_hook<"run_progress_hooks.close_nc_read_progress">;
};
extern RunProgressHooks run_progress_hooks;

// The optimisation dialog before a 32831 run: kIdOk runs. Unset: no
// dialog, the run goes on as in batch mode (it answers kIdOk, 1).
struct RunDialogHooks {
  int (*show_optimisation_dialog)() = unset_hook<"run_dialog_hooks.show_optimisation_dialog", 1>;
};
extern RunDialogHooks run_dialog_hooks;

// Reader plug-ins: one serves the NC program; its tool taken at the run's
// start, its file closed at the end; 1 when it gives a start point.
struct RunReaderHooks {
  int (*reader_plugin_selected)() = unset_hook<"run_reader_hooks.reader_plugin_selected">;
  void (*apply_reader_tool)() = unset_hook<"run_reader_hooks.apply_reader_tool">;
  void (*close_reader_plugin)() = unset_hook<"run_reader_hooks.close_reader_plugin">;
  int (*reader_has_start_point)() = unset_hook<"run_reader_hooks.reader_has_start_point">;
};
extern RunReaderHooks run_reader_hooks;

// The linked editor: the status bar's line shown on a resume, line 1
// after an abort, the optimised outputs opened after an optimising run.
struct RunEditorHooks {
  void (*follow_shown_line_in_editor)() = unset_hook<"run_editor_hooks.follow_shown_line_in_editor">;
  void (*editor_back_to_first_line)() = unset_hook<"run_editor_hooks.editor_back_to_first_line">;
  void (*open_optimised_outputs_in_editor)() = unset_hook<"run_editor_hooks.open_optimised_outputs_in_editor">;
};
extern RunEditorHooks run_editor_hooks;

// Returns the run's records (the plug-in run's among them) to their
// program-start state and empties its hook records. Closes no stream: the run end closes them.
void reset_run_state();
