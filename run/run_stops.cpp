// Stops, the pause, G, the abort while suspended and timer 5 (see
// run_stops.h).
#include "run/run_stops.h"

#include <cstdio>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "nc/compensation.h"
#include "nc/nc_reader.h"
#include "nc/nc_words.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "run/run_internal.h"
#include "run/run_loop.h"
#include "run/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/resources.h"
#include "run/instance_sync.h"

namespace {

// A MAPFILE wait polls often but is no busy loop.
constexpr int64_t kMapFilePollMs = 5;
constexpr int64_t kWaitPollMs = 100;
constexpr int64_t kBlinkMs = 500;

bool reader_plugin() { return run_reader_hooks.reader_plugin_selected(); }

// The M value of the last M word of the line, comments skipped (and
// offered to the NC-comment tool plug-in); -1 when there is none.
int32_t last_m_value(const std::string& line) {
  int32_t value = -1;
  const int32_t n = static_cast<int32_t>(line.size());
  for (int32_t i = 0; i < n; ++i) {
    const char c = line[static_cast<std::size_t>(i)];
    if (c == 'M') {
      int32_t index = i;
      read_int_word(index, line, value);
      i = index - 1;
    } else if (c == '(') {
      block_word_hooks.apply_nccom_line_plugin(line);
      const std::size_t close = line.find(')', static_cast<std::size_t>(i));
      if (close == std::string::npos) break;
      i = static_cast<int32_t>(close);
    }
  }
  return value;
}

bool holds_stop_string(const std::string& line) {
  for (const std::string& s : controller_settings.stop_strings)
    if (!s.empty() && line.find(s) != std::string::npos) return true;
  return false;
}

bool synchronised() { return ini_settings.sync_mode != kSyncNone; }

void clear_pause_reasons() {
  interference_reasons.reasons.fill(0);
  interference_reasons.pause_state = 0;
  interference_reasons.radius_alarm_pending = 0;
}

void stop_run_timer() {
  if (run_state.timer5) kill_timer(run_state.timer5);
  run_state.timer5 = 0;
}

void post_resume() {
  if (run_state.run_mode > kRunIdle) post_command(resume_command_id());
}

// Timer 5 saw that what the run waited for is done.
void resume_after_wait() {
  run_state.waiting = 0;
  run_mouse_hooks.end_cursor_animation();
  stop_run_timer();
  post_resume();
}

// The handshake file: gone means resume; a failure to look is told once
// and the wait goes on, so that a folder the program cannot read never
// passes for a deleted file.
void poll_handshake() {
  const std::vector<WaitMCode>& codes = controller_settings.wait_m_codes;
  const int k = run_state.handshake_index;
  if (k < 0 || static_cast<std::size_t>(k) >= codes.size()) {
    resume_after_wait();
    return;
  }
  const int probe = probe_file(codes[static_cast<std::size_t>(k)].file_name);
  if (probe == kFileMissing) {
    resume_after_wait();
  } else if (probe == kFileFailed && !run_state.handshake_probe_failed) {
    run_state.handshake_probe_failed = 1;
    write_log_line(codes[static_cast<std::size_t>(k)].file_name + " - the handshake file cannot be checked\n");
  }
}

}  // namespace

int resume_command_id() {
  return (run_state.fast_run ? kCmdFastResumeBase : kCmdResumeBase) + run_state.run_mode;
}

namespace {

// Whether the stop mode stops before `line` (the request of the stop key
// first).
int stop_line_reached(const std::string& line) {
  RunState& rs = run_state;
  if (rs.stop_request) {
    rs.stop_request = 0;
    return 1;
  }
  const bool plugin = reader_plugin();
  switch (rs.stop_mode) {
    case kStopModeNormal:
      return !plugin && line.find("M0") != std::string::npos && last_m_value(line) == 0;
    case kStopModeM01: {
      if (plugin || line.find('M') == std::string::npos) return 0;
      const int32_t m = last_m_value(line);
      return m == 0 || m == 1;
    }
    case kStopModeSingle: return 1;
    case kStopModeDefine: return !plugin && holds_stop_string(line);
    default: return 0;
  }
}

}  // namespace

int check_stop_line(const std::string& line) {
  if (!stop_line_reached(line)) return 0;
  if (!run_state.unattended) return 1;
  // The barrier's pause is answered by the coordinator that asked for it,
  // not by G: an unattended run holds there too, or it would run ahead of
  // the other instances while they are paused.
  if (ini_settings.sync_mode == kSyncSync && sync_slot_paused()) return 1;
  // Nobody can press G: the stop is passed and the log says so.
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  write_log_entry("line " + std::to_string(motion_block.line_number) + " - a stop passed by the unattended run: " +
                  text + "\n");
  return 0;
}

int check_stop_display_line() {
  std::string queued;
  if (controller_settings.pre_read && lookahead_display_line(queued))
    return check_stop_line(queued);
  return check_stop_line(nc_reader.line);
}

void pause_run() {
  RunState& rs = run_state;
  run_window_hooks.end_drawing();
  run_panel_hooks.show_run_line();
  run_window_hooks.begin_drawing();
  if (ini_settings.sync_mode != kSyncMapFile) {
    run_window_hooks.disable_menus();
    if (rs.fast_run && rs.run_mode == kRunSkipCutting) {
      // Skip cutting in the fast run has drawn every motion: the tool and
      // the tripod at the control point are all that is missing.
      if (ini_settings.tool_display) redraw_tool_in_window(control_point);
      draw_orientation_tripod_in_window();
    } else {
      run_window_hooks.show_work();
    }
    set_cursor_for_mode();
  }
  rs.blink_phase = 0;
  if (rs.cutting_state != kCuttingNone) {
    if (ini_settings.sound && rs.run_mode < kRunCutAndShow && rs.cutting_state == kCuttingActive)
      play_sound("aircut1.wav", kSoundLooped);
    rs.cutting_state = kCuttingNone;
  }
  int64_t interval = kBlinkMs;
  if (rs.waiting) interval = ini_settings.sync_mode == kSyncMapFile ? kMapFilePollMs : kWaitPollMs;
  rs.handshake_probe_failed = 0;
  rs.timer5 = set_timer(kRunTimerId, interval);
}

int press_go() {
  if (run_state.waiting || !run_is_suspended()) return 0;
  clear_pause_reasons();
  if (ini_settings.sync_mode == kSyncSync && sync_slot_paused()) {
    // Every paused instance resumes when its timer sees the control byte.
    set_sync_control(0);
    return 1;
  }
  run_mouse_hooks.end_cursor_animation();
  stop_run_timer();
  run_panel_hooks.draw_run_field("\tGO");
  post_resume();
  return 1;
}

int abort_suspended_run() {
  RunState& rs = run_state;
  // A MAPFILE wait ends by the abort key too: its peer may never come.
  const bool map_file_wait = rs.waiting && ini_settings.sync_mode == kSyncMapFile;
  if ((rs.waiting && !map_file_wait) || !run_is_suspended()) return 0;
  rs.waiting = 0;
  finish_alarm_report();
  finish_interference_report();
  if (ini_settings.sync_mode == kSyncSync) {
    // The resumed loop hears "end" from the barrier and ends abnormally.
    set_sync_control(2);
    return 1;
  }
  if (ini_settings.sound) stop_sound();
  run_mouse_hooks.end_cursor_animation();
  stop_run_timer();
  run_panel_hooks.draw_run_field("\tESC");
  close_run_source(true);
  if (ini_settings.progress_bar) run_progress_hooks.close_nc_read_progress();
  run_editor_hooks.editor_back_to_first_line();
  nc_reader.line_held = 0;
  run_window_hooks.update_title();
  run_window_hooks.enable_menus();
  run_panel_hooks.show_nc_path_status();
  run_panel_hooks.draw_stop_mode_buttons();
  if (!rs.fast_run) {
    write_tool_length_line(rs.check_result_stream, rs.run_mode, 1, 0);
    close_check_result_file();
  }
  if (command_line_options.error_exit_code) command_line_options.exit_code = -1;
  // The record holds 2 after this run as after every other.
  if (ini_settings.sync_mode == kSyncMapFile && !rs.optimising)
    write_map_file_record(2, motion_block.line_number, control_point);
  finish_aborted_run();
  return 1;
}

void tick_run_timer() {
  RunState& rs = run_state;
  if (rs.timer5 == 0 || rs.timer5_busy) return;
  if (run_mouse_hooks.view_drag_in_progress()) return;
  rs.timer5_busy = 1;
  if (!synchronised()) {
    focus_main_window_if_active();
    rs.blink_phase ^= 1;
    run_panel_hooks.draw_stop_mode_buttons();
    run_window_hooks.update_title();
  }
  if (rs.waiting) {
    if (ini_settings.sync_mode == kSyncMapFile) {
      if (map_file_state() == 0) resume_after_wait();
    } else {
      poll_handshake();
    }
  } else if (ini_settings.sync_mode == kSyncSync) {
    if (sync_control() != 1) {
      run_mouse_hooks.end_cursor_animation();
      stop_run_timer();
      run_panel_hooks.draw_run_field("\tGO");
      post_resume();
    }
  }
  rs.timer5_busy = 0;
}
