// The run handler: entry, the start of a fresh run, the resume and the
// block loop (see run_loop.h). The end of the run is in run_end.cpp, the
// tool change in tool_change.cpp.
#include "run/run_loop.h"

#include <cstdio>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "nc/compensation.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "run/fast_run.h"
#include "run/motion_stepping.h"
#include "run/run_internal.h"
#include "run/run_services.h"
#include "run/run_stops.h"
#include "run/state.h"
#include "view/resources.h"
#include "work/state.h"
#include "work/work_undo.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "run/instance_sync.h"

namespace {

// What one pass of the block loop leads to.
enum PassResult { kPassNext, kPassPause, kPassEnd };

// Progress captions by command.
struct RunCommandInfo {
  int32_t command;
  int32_t run_mode;
  const char* caption;
  const char* caption_en;
  bool cuts;  // takes an undo snapshot
};
constexpr RunCommandInfo kRunCommands[] = {
    {kCmdRealCutting, kRunRealCutting, "加工中", "Cutting", true},
    {kCmdSkipCutting, kRunSkipCutting, "加工中", "Cutting", true},
    {kCmdCutAndShow, kRunCutAndShow, "加工中", "Cutting", true},
    {kCmdCutAndOptimise, kRunCutAndShow, "最適化中", "Optimizing", true},
    {kCmdToolTipPath, kRunToolTipPath, "工具先端パス表示", "Drawing Path", false},
    {kCmdCommandPath, kRunCommandPath, "指令点パス表示", "Drawing Path", false},
    {kCmdFastSkip, kRunSkipCutting, "加工状況", "Cutting", true},
    {kCmdFastCutAndShow, kRunCutAndShow, "加工状況", "Cutting", true},
};

const RunCommandInfo* find_run_command(int id) {
  for (const RunCommandInfo& c : kRunCommands)
    if (c.command == id) return &c;
  return nullptr;
}

bool reader_plugin() { return run_reader_hooks.reader_plugin_selected(); }

bool lookahead_block_pending() {
  return controller_settings.pre_read && is_lookahead_block_pending();
}

// Expanded points, cycle points, rapid pieces, look-ahead items or a
// reference return still to come out of the interpreter before a new line.
bool interpreter_items_pending() {
  const NextBlockQueues& q = next_block_queues;
  if (q.rapid_index < q.rapid_count) return true;
  if (static_cast<std::size_t>(q.normal_index) < q.normal_points.size()) return true;
  if (expanded_pending()) return true;
  if (modal_state.ref_state == 1) return true;
  return lookahead_block_pending();
}

bool nc_source_opens() {
  if (reader_plugin()) return true;
  std::FILE* f = open_for_reading(nc_reader.path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

constexpr MessagePair kNcMissing{"NCデータが存在しません", "The NC data does not exist."};

// A run whose NC program cannot be read would end as "start code not
// found", which tells the user the wrong thing: say what is wrong and run
// nothing.
void report_missing_nc_file() {
  if (command_line_options.error_exit_code || run_is_unattended_level()) command_line_options.exit_code = -1;
  if (run_is_unattended_level() || command_line_options.batch) {
    write_log_line(nc_reader.path + std::string(" - ") + std::string(message_text(kNcMissing)) + "\n");
    return;
  }
  show_message_box(nc_reader.path, std::string(message_text(kNcMissing)), kMbOk | kMbIconError);
}

// The check result file, when a check is set to OUTPUT.
void open_check_result_file() {
  const CheckSettings& c = ini_settings.checks;
  if (c.arbor_check != 1 && c.height_check != 1 && c.chip_check != 1) return;
  if (run_state.run_mode >= kRunToolTipPath) return;
  run_state.check_result_path = make_check_result_path(nc_reader.path);
  run_state.check_result_stream =
      open_output_file(ini_settings.create_mode_length, run_state.check_result_path, ini_settings.target_length_dir, 0);
  if (run_state.check_result_stream) {
    std::fputs(nc_reader.path.c_str(), run_state.check_result_stream);
    std::fputs("\n", run_state.check_result_stream);
  }
  reset_required_tool_lengths();
}

// The start of a fresh run, shared by the normal and the fast run (which
// leaves out what run_state.fast_run says): flags, progress, undo, the
// program and its in-memory sub-programs loaded, the interpreter reset,
// the pool, the outputs and the NC source opened. False when the run does
// not start (the optimisation dialog was not answered OK, or the NC
// program is missing).
bool start_fresh_run(int command_id) {
  const RunCommandInfo* info = find_run_command(command_id);
  if (!info) return false;
  if (!nc_source_opens()) {
    report_missing_nc_file();
    return false;
  }
  if (command_id == kCmdCutAndOptimise && !command_line_options.batch && run_dialog_hooks.show_optimisation_dialog() != kIdOk)
    return false;
  RunState& rs = run_state;
  const bool fast = rs.fast_run != 0;
  rs.hide_rapid_paths = key_down(kKeyShift) ? 1 : 0;
  run_mouse_hooks.end_cursor_animation();
  take_command_line_run_level();
  rs.optimising = 0;
  cutting_run_flags.optimising_run = 0;
  cutting_run_flags.fast_run = rs.fast_run;
  // The fast run tests no load limits and keeps the flag as it was.
  if (!fast) {
    rs.limit_alarm = 0;
    rs.limit_alarm_class = -1;
  }
  rs.watched_hit = 0;
  rs.stop_request = 0;
  rs.waiting = 0;
  // A pause reported in the run before is no pause of this one.
  interference_reasons.reasons.fill(0);
  interference_reasons.pause_state = kPauseNone;
  compute_clearance_radii();
  rs.cutting_state = kCuttingActive;
  if (ini_settings.progress_bar)
    run_progress_hooks.open_nc_read_progress(info->caption, info->caption_en);
  if (info->cuts) save_undo_snapshot();
  rs.run_mode = info->run_mode;
  rs.command_id = command_id;
  // A path display draws its lines into the window only, and the tool is
  // drawn again where it stood at the end: its image goes first, so that
  // removing it then wipes none of the lines drawn over it.
  if (rs.run_mode >= kRunToolTipPath && ini_settings.tool_display) take_tool_out_of_window();
  if (command_id == kCmdCutAndOptimise) {
    rs.start_point_to_write = 1;
    rs.optimising = 1;
    cutting_run_flags.optimising_run = 1;
    compute_clearance_radii();
  }
  interpreter_run_context.run_mode = rs.run_mode;
  set_stamp_batch(command_line_options.batch);
  if (!fast) open_check_result_file();
  // Where an abnormal end brings the tool back to.
  rs.run_start_point = control_point;
  rs.run_start_origin = modal_state.program_origin;
  // Both runs read the same program: the in-memory sub-programs must be
  // this program's, not none (a first run) nor those of the program run
  // before. A resume does not come here, so it reads on in the text loaded
  // at its start.
  if (controller_settings.run_type_memory) load_nc_file();
  reset_interp_state();
  forget_previous_stamp();
  // The fast run shares out batches of motions, which only a run that
  // draws nothing per motion keeps.
  if (cut_thread_tables.stripe_count > 0 && (!fast || rs.run_mode == kRunCutAndShow)) start_cut_threads();
  if (ini_settings.share_mode) rs.sync_display_counter = 0;
  if (ini_settings.sync_mode == kSyncSync) clear_sync_state();
  if (rs.optimising) open_run_outputs();
  rs.limit_point_stream = nullptr;
  rs.limit_point_file = kLimitPointNone;
  rs.limit_point_lines = 0;
  if (!fast) open_run_limit_point_file(current_tool.number);
  if (reader_plugin()) {
    run_reader_hooks.apply_reader_tool();
  } else {
    open_nc_file();
  }
  return true;
}


bool key_in_front(int key) { return key_down(key) && window_in_foreground(); }

void abort_by_key() {
  if (ini_settings.sound) stop_sound();
  run_state.abnormal_end = 1;
  if (command_line_options.error_exit_code) command_line_options.exit_code = -1;
}

// Creates the handshake file of the first WAIT M-CODE entry that names the
// M code of the block just run; true when the run is to wait for it.
bool start_handshake() {
  const std::vector<WaitMCode>& codes = controller_settings.wait_m_codes;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (codes[k].m_code != modal_state.last_m) continue;
    // Made only when the name is free: a file another program left or is
    // writing is waited on as it is, never truncated. One that cannot be
    // made is told; the wait's first poll then finds it missing and goes on.
    if (create_file_exclusive(codes[k].file_name) == kFileFailed)
      write_log_line(codes[k].file_name + " - the handshake file cannot be created\n");
    run_state.waiting = 1;
    run_state.handshake_index = static_cast<int32_t>(k);
    return true;
  }
  return false;
}

// The watch of a pass: the keys, the alarm pause, the handshake and
// the instances. Returns false when the pass goes straight to the pre-read
// (a stop was asked for), and sets `end` when the run must end.
bool watch_run(bool& end) {
  RunState& rs = run_state;
  const bool synchronised = ini_settings.sync_mode != kSyncNone;
  if (rs.run_mode < kRunToolTipPath) {
    if (key_in_front(kKeyTab)) {
      // The work is drawn as the steps so far left it.
      if (close_run_batches() == kMotionEndRun) {
        end = true;
        return false;
      }
      run_window_hooks.redraw_everything();
    }
    if (ini_settings.sync_display > 0 && rs.run_mode < kRunCutAndShow &&
        ++rs.sync_display_counter >= ini_settings.sync_display) {
      rs.sync_display_counter = 0;
      run_window_hooks.show_work();
    }
    if (key_in_front(ini_settings.stop_key) && !command_line_options.batch && !rs.unattended && !synchronised) {
      rs.stop_request = 1;
      return false;
    }
    const bool radius_stop = interference_reasons.radius_alarm_pending && controller_settings.check_radius_offset_stop;
    const bool interference_pause = interference_reasons.pause_state != 0;
    if (radius_stop || interference_pause) {
      if (!rs.optimising && !rs.unattended) {
        rs.watched_hit = 0;
        rs.stop_request = 1;
      }
      if (rs.unattended) rs.passed_alarm = 1;
    } else if (rs.watched_hit) {
      rs.watched_hit = 0;
      rs.stop_request = 1;
    } else if (!controller_settings.wait_m_codes.empty() && !rs.optimising && !rs.unattended && start_handshake()) {
      rs.stop_request = 1;
    }
  }
  if (ini_settings.sync_mode == kSyncSync) {
    const int barrier = wait_for_instances();
    if (barrier == 3) {
      rs.stop_request = 1;
      return false;
    }
    if (barrier == 4) {
      rs.abnormal_end = 1;
      end = true;
      return false;
    }
  } else if (ini_settings.sync_mode == kSyncMapFile && !rs.optimising) {
    write_map_file_record(1, motion_block.line_number, control_point);
    rs.waiting = 1;
    rs.stop_request = 1;
    return false;
  }
  return true;
}

// Reads the next line for the stop test. Returns kNcLineReady with the line
// held, or another NcLineResult when there is no line (end of the data, a
// broken line).
int pre_read_line() {
  // A sub-program file that ended hands back to its caller without a line;
  // each such return leaves one level, so this ends.
  for (int guard = 0; guard <= kMaxNcNesting + 1; ++guard) {
    const int r = read_next_nc_line();
    if (r == kNcLineReady) {
      nc_reader.line_held = 1;
      return r;
    }
    if (r != kNcLineNone) return r;
  }
  return kNcLineNone;
}

bool is_g92_block() {
  if (modal_state.last_g == 92) return true;
  // A reader plug-in with a start point: the first block of an optimising
  // run writes it.
  return run_state.optimising && run_state.start_point_to_write && reader_plugin() &&
         run_reader_hooks.reader_has_start_point();
}

// The rest of a pass, after the block was produced: the NC error, the
// tool change, the hand-off of the motion and the program's end.
// A tool change and a G92 block (whose start point the optimising run
// writes) see the steps before them taken; a block that only sets modal
// states leaves the open batch open.
bool block_closes_step_batch(bool collecting) {
  if (!modal_state.program_started || motion_block.nothing_to_execute || collecting) return false;
  return modal_state.requested_tool != 0 || is_g92_block();
}

PassResult run_block() {
  RunState& rs = run_state;
  if (nc_error_code != kNcNoError) {
    rs.abnormal_end = 1;
    return kPassEnd;
  }
  const bool collecting = controller_settings.pre_read && is_lookahead_incomplete();
  if (block_closes_step_batch(collecting) && close_run_batches() == kMotionEndRun) return kPassEnd;
  stamp_result.stamp_class = -1;
  note_stamp_class_reset();
  if (modal_state.program_started && !motion_block.nothing_to_execute && !collecting) {
    if (modal_state.requested_tool != 0) change_tool_for_block();
    if (nc_error_code != kNcNoError) return kPassEnd;
    if (is_g92_block()) {
      rs.start_point_to_write = 0;
      if (rs.optimising) write_g92_run_outputs();
    } else if (modal_state.last_g != 68) {
      const int r = rs.fast_run ? hand_off_fast_motion() : hand_off_motion();
      if (r == kMotionEndRun) return kPassEnd;
      if (r == kMotionAfterStepping && interference_reasons.pause_state != 0) append_interference_entry();
    }
  }
  return program_end_state == kProgramFinished ? kPassEnd : kPassNext;
}

void produce_block() {
  produce_next_block();
  if (run_state.run_mode < kRunCutAndShow) run_panel_hooks.show_run_line();
}

// One pass of the block loop.
PassResult run_pass() {
  RunState& rs = run_state;
  if (nc_reader.line_held) {
    // The resume: the held line is interpreted first, in the mode of the
    // posted command.
    rs.run_mode = rs.command_id - (rs.fast_run ? kCmdFastResumeBase : kCmdResumeBase);
    if (rs.command_id == kCmdCutAndOptimise) rs.run_mode = kRunCutAndShow;
    const bool synchronised = ini_settings.sync_mode != kSyncNone;
    if (!synchronised) run_window_hooks.enable_menus();
    produce_block();
    if (!synchronised) run_window_hooks.update_title();
    return run_block();
  }
  // Skip cutting in the fast run tests the key after each motion instead.
  if ((!rs.fast_run || rs.run_mode == kRunCutAndShow) && abort_key_down()) {
    abort_by_key();
    return kPassEnd;
  }
  bool end = false;
  const bool go_on = watch_run(end);
  if (end) return kPassEnd;
  const bool test_stop = !go_on || rs.stop_request || (rs.stop_mode != kStopModeNone && !interpreter_items_pending());
  if (test_stop && !rs.optimising && !lookahead_block_pending()) {
    const int r = pre_read_line();
    if (r != kNcLineReady) {
      // No line: the block before must not run again.
      motion_block.nothing_to_execute = 1;
      return run_block();
    }
    if (check_stop_display_line()) {
      // The pause shows the work and the state as the steps so far left them.
      if (close_run_batches() == kMotionEndRun) return kPassEnd;
      pause_run();
      return kPassPause;
    }
  }
  produce_block();
  return run_block();
}

// Brings the window to the front and takes the drawing context. Returns
// true when the program had ended already (the loop is skipped).
bool bring_to_front() {
  if (!command_line_options.batch && ini_settings.sync_mode == kSyncNone)
    activate_main_window();
  // The fast run draws its result also in batch mode.
  if (!command_line_options.batch || run_state.fast_run) run_window_hooks.begin_drawing();
  return program_end_state == kProgramFinished;
}

}  // namespace

int is_run_command(int id) { return find_run_command(id) != nullptr ? 1 : 0; }

int run_is_active() { return run_state.run_mode != kRunIdle ? 1 : 0; }

int run_is_suspended() { return run_state.run_mode != kRunIdle && !run_state.in_handler && nc_reader.line_held; }

int run_admits_message(const UiMessage& message) {
  // A work operation on the stack or a model being read holds the work as
  // the run handler does: nothing that could change or free it gets through.
  if (run_state.in_handler || run_state.work_operations > 0 || model_load.loading > 0)
    return message.id == kWmPaint || message.id == kWmNull;
  if (!run_is_suspended()) return 1;
  if (message.id == kWmDropFiles) return 0;
  if (message.id != kWmCommand) return 1;
  // A suspended run takes its resume; the stop mode may change before it.
  const int id = static_cast<int>(message.wparam);
  return id == resume_command_id() || (id >= kCmdStopModeFirst && id <= kCmdStopModeLast);
}

void begin_work_operation() { ++run_state.work_operations; }

void end_work_operation() {
  if (run_state.work_operations > 0) --run_state.work_operations;
}

int abort_key_down() {
  // A close of the window held during the run ends it as the key would;
  // a terminating signal is that close.
  if (termination_requested()) run_state.close_pending = 1;
  if (run_state.close_pending) return 1;
  return ini_settings.sync_mode == kSyncNone && key_in_front(ini_settings.escape_key);
}


bool run_is_unattended_level() { return command_line_options.run_level >= 5; }

void take_command_line_run_level() {
  if (run_is_unattended_level()) {
    // An entry of its own: the run's alarm, if any, follows as the next.
    // Nobody holds the log open here.
    write_log_entry(nc_reader.path + "\n");
    run_state.unattended = 1;
    run_state.passed_alarm = 0;
  } else {
    run_state.unattended = 0;
  }
  command_line_options.run_level = -1;
}

int handle_run_command(int command_id) {
  RunState& rs = run_state;
  if (rs.in_handler) return 0;  // never re-entered from within a run
  if (work_grid.work_state == kWorkNone) return 0;
  const bool resuming = nc_reader.line_held && rs.run_mode != kRunIdle;
  // The resume keeps the mode the run was started in; the posted id names
  // it.
  if (resuming && command_id != resume_command_id()) return 0;
  if (is_fast_run_command(command_id)) enter_fast_run();
  set_cursor(kCursorWait);
  set_stamp_grid_context();
  set_stamp_display_step(display_step.step);
  // The point picked in a watch mode, also while the run was suspended.
  const MeasuredData& md = measured_data;
  set_stamp_watched_point(md.watched_index, md.watched_height, md.watch_mode);
  rs.in_handler = 1;
  // Every step may draw: the screen follows at the rate it can show.
  begin_flush_throttle(kRunFlushIntervalMs);
  if (resuming) {
    if (rs.command_id != kCmdCutAndOptimise) rs.command_id = command_id;
    run_editor_hooks.follow_shown_line_in_editor();
  } else if (!start_fresh_run(command_id)) {
    end_flush_throttle();
    rs.in_handler = 0;
    leave_fast_run();
    set_cursor_for_mode();
    return 0;
  }
  PassResult pass = bring_to_front() ? kPassEnd : kPassNext;
  while (pass == kPassNext) pass = run_pass();
  // The run's end sees every step's results.
  close_run_batches();
  forget_step_batch_tally();
  // The end's message box runs a loop of its own: the run still owns the
  // window until it is idle.
  if (pass == kPassEnd) end_run();
  // Stopped or ended: the screen shows all that was drawn.
  end_flush_throttle();
  rs.in_handler = 0;
  return 0;
}
