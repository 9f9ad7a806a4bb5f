// The end of the run, the RunEndCode decision, the check result file's
// name, and the one box that tells a watched run what its scan stepped over.
#include <cstdio>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_reload.h"
#include "cutting/checks.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "nc/nc_reader.h"
#include "nc/nurbs.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "platform/sound.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "run/fast_run.h"
#include "run/run_internal.h"
#include "run/run_loop.h"
#include "run/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "work/dmf_file.h"
#include "view/resources.h"
#include "run/instance_sync.h"

namespace {

// The contact and flute alarms of the last stamp: by the check levels, or
// in the fast run whatever they are.
int contact_alarm_code(bool fast) {
  const CheckSettings& c = ini_settings.checks;
  const StampResult& sr = stamp_result;
  const bool arbor = fast || c.arbor_check == 3;
  if (sr.taper_contact && arbor) return 5;
  if (sr.attachment_contact && arbor) return 8;
  if (sr.holder_contact && arbor) return 2;
  if (sr.height_violation && (fast || c.height_check == 2)) return 3;
  if (sr.chip_violation && (fast || c.chip_check == 2)) return 4;
  return 0;
}

// The spindle stopped (9) or outside its speed range (10) while cutting.
int spindle_alarm_code() {
  const CheckSettings& c = ini_settings.checks;
  const StampResult& sr = stamp_result;
  const ModalState& ms = modal_state;
  if (c.spindle_check == 1 && ms.spindle_direction == 0 && sr.cut) return 9;
  const bool range = !(c.spindle_min == 0 && c.spindle_max == 0);
  if ((c.spindle_check == 1 || c.spindle_check == 2) && sr.cut && range && ms.spindle_direction == 1 &&
      (ms.spindle_speed < c.spindle_min || ms.spindle_speed > c.spindle_max))
    return 10;
  return 0;
}

// The first alarm that matches, after the sounds of an alarm end. The fast
// run takes every rapid for the rapid alarm and has no load limits.
int alarm_end_code() {
  const bool fast = run_state.fast_run != 0;
  int code = contact_alarm_code(fast);
  if (code != 0) return code;
  code = spindle_alarm_code();
  if (code != 0) return code;
  if (nc_error_code > 0) return 100 + nc_error_code;
  play_sound("pokin.wav", kSoundOnceAsync);
  const bool rapid = motion_block.motion_type == kMotionRapid;
  if (fast) return rapid ? 1 : 6;
  if (rapid && ini_settings.checks.interference == 1) return 1;
  if (run_state.limit_alarm) return 7;
  return 6;
}

// Where the control point is left: back at the run start after an alarm,
// an abort, an NC error or a path display; otherwise at the end of the last
// motion.
void place_control_point() {
  RunState& rs = run_state;
  if (rs.cutting_state == kCuttingAlarm || rs.abnormal_end) {
    if (rs.abnormal_end) rs.interruption_point = control_point;
    return_to_run_start();
  } else if (rs.run_mode > kRunCutAndShow || nc_error_code != kNcNoError) {
    return_to_run_start();
  } else if (rs.limit_alarm && contact_record.tool_number >= 0) {
    if (rs.optimising) return_to_run_start();
    contact_record.tool_number = -1;
    run_window_hooks.repaint_tool_window();
  }
}

void close_nc_source() {
  if (run_reader_hooks.reader_plugin_selected()) {
    run_reader_hooks.close_reader_plugin();
  } else {
    close_nc_file();
  }
}

// The position, the tool and the tripod, then the window's drawing
// context is given back.
void draw_final_state(bool clean_end) {
  if (command_line_options.batch) return;
  run_panel_hooks.draw_position_panel(1);
  if (ini_settings.tool_display) {
    if (clean_end) {
      redraw_tool_in_window(control_point);
    } else {
      // An abnormal end brought the control point back to the run's
      // start: the tool's image where the run stopped is taken away first.
      redraw_tool_in_window(control_point);
    }
  }
  draw_orientation_tripod_in_window();
  run_window_hooks.end_drawing();
}

// An unattended or batch run tells its alarm to the program log.
void report(int code) {
  const AlarmContext context{run_state.limit_alarm_class, run_state.pure_z, run_state.undefined_tool};
  report_alarm(run_state.unattended || command_line_options.batch, nc_reader.path, code, context);
}

void close_limit_point_file(bool open_it) {
  RunState& rs = run_state;
  if (!rs.limit_point_stream) return;
  const int whole = close_limit_point_stream(rs.limit_point_stream);
  if (whole && open_it && rs.limit_point_lines > 0 && !command_line_options.no_open_limit_files)
    open_with_desktop(rs.limit_point_file == kLimitPointSP ? "limitsp.txt" : "limitp.txt");
  rs.limit_point_file = kLimitPointNone;
}

void clear_run_flags() {
  RunState& rs = run_state;
  rs.run_mode = kRunIdle;
  rs.abnormal_end = 0;
  rs.optimising = 0;
  cutting_run_flags.optimising_run = 0;
  leave_fast_run();
  interpreter_run_context.run_mode = kRunIdle;
  // A table changed on disk during the run is read now that nothing runs.
  run_window_hooks.finish_table_reload();
}

std::string check_file_name_by_check() {
  const CheckSettings& c = ini_settings.checks;
  if (c.arbor_check == 1) return std::string(message_text({"突出し長.txt", "length.txt"}));
  if (c.height_check == 1) return std::string(message_text({"有効刃長.txt", "height.txt"}));
  return std::string(message_text({"チップ幅.txt", "chip-w.txt"}));
}

std::string in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace

void close_check_result_file() {
  RunState& rs = run_state;
  if (!rs.check_result_stream) return;
  if (close_output_file(rs.check_result_stream)) note_file_written(rs.check_result_path);
  if (!rs.unattended && !command_line_options.no_open_check_result) open_with_desktop(rs.check_result_path);
}

void close_run_source(bool close_limit_file) {
  close_nc_source();
  free_nurbs_buffers();
  stop_cut_threads();
  if (close_limit_file) close_limit_point_file(false);
}

void finish_aborted_run() {
  show_stepped_over_notices();
  clear_run_flags();
}

std::string make_check_result_path(const std::string& nc_path) {
  switch (ini_settings.naming_mode_length) {
    case 1: return in_folder(ini_settings.target_length_dir, "length.txt");
    case 2: {
      // The extension is what follows the last '.' of the last component;
      // either separator ends a folder.
      const std::size_t slash = nc_path.find_last_of("/\\");
      const std::size_t dot = nc_path.rfind('.');
      const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
      return (has_dot ? nc_path.substr(0, dot) : nc_path) + "_length.txt";
    }
    default: return in_folder(ini_settings.target_length_dir, check_file_name_by_check());
  }
}

void show_stepped_over_notices() {
  // One box for all, never one per line.
  std::vector<std::string>& said = stepped_over_notices.said;
  if (said.empty() || run_state.unattended || command_line_options.batch) {
    said.clear();
    return;
  }
  std::string text(message_text({"この制御装置が読まないものを読み飛ばしました(korvan.logにもあります):\n",
                                 "The run stepped over what this controller does not read (also in korvan.log):\n"}));
  for (const std::string& line : said) text += "\n" + line;
  said.clear();
  show_message_box(text, std::string(message_text({"警告", "Warning"})), kMbOk | kMbIconWarning | kMbTopmost);
}

int decide_run_end_code() {
  RunState& rs = run_state;
  // A run ended before its start line (at the first barrier, by an abort)
  // did not miss it.
  if (!modal_state.program_started && !rs.abnormal_end) nc_error_code = kNcNoStartLine;
  if (rs.cutting_state != kCuttingAlarm && nc_error_code == kNcNoError) {
    if (!rs.abnormal_end && ini_settings.sound && rs.run_mode < kRunCutAndShow) {
      stop_sound();
      sleep_ms(0);
      play_sound("toolchg.wav", kSoundOnceSync);
    }
    return 0;
  }
  rs.cutting_state = kCuttingNone;
  if (!command_line_options.batch) run_window_hooks.repaint_tool_window();
  if (ini_settings.sound) sound_play_system("SystemHand", kSoundOnceSync);
  return alarm_end_code();
}

void end_run() {
  RunState& rs = run_state;
  const int32_t mode = rs.run_mode;
  // Decided here already so that the control point and the tool drawn
  // below treat a program that never started as the NC error it ends with.
  if (!modal_state.program_started && !rs.abnormal_end) nc_error_code = kNcNoStartLine;
  const bool fast = rs.fast_run != 0;
  if (!fast && ini_settings.bottom_filter == 2) apply_bottom_filter();
  if (ini_settings.sync_mode == kSyncSync) finish_sync_state();
  nc_reader.line_held = 0;
  modal_state.last_g = 0;
  motion_block.nothing_to_execute = 0;
  modal_state.ref_state = 0;
  close_run_source(false);
  run_panel_hooks.show_run_end_status();
  const bool clean_end = rs.cutting_state != kCuttingAlarm && !rs.abnormal_end && nc_error_code == kNcNoError;
  place_control_point();
  draw_final_state(clean_end);
  rs.run_end_code = decide_run_end_code();
  // A run nobody watches tells its failure by the exit code.
  if (rs.run_end_code != 0 && (rs.unattended || command_line_options.error_exit_code))
    command_line_options.exit_code = -1;
  // It ran to its end, but past an alarm that would have paused it.
  if (rs.unattended && rs.passed_alarm) {
    command_line_options.exit_code = -1;
    write_log_entry(nc_reader.path + " - the unattended run passed an alarm that pauses a watched run\n");
    rs.passed_alarm = 0;
  }
  if (mode < kRunCutAndShow || (mode > kRunCutAndShow && nc_error_code != kNcNoError)) report(rs.run_end_code);
  if (ini_settings.progress_bar) run_progress_hooks.close_nc_read_progress();
  rs.cutting_state = kCuttingNone;
  if (mode == kRunCutAndShow) {
    if (!command_line_options.batch) {
      rs.run_mode = kRunIdle;
      run_window_hooks.show_work();
      const bool contact = contact_record.tool_number >= 0 && contact_record.nearest_radius < kNoNearestContact;
      if (ini_settings.tool_display && contact)
        draw_tool_in_window(contact_record.control_point);
    }
    report(rs.run_end_code);
  }
  show_stepped_over_notices();
  if (!fast) {
    write_tool_length_line(rs.check_result_stream, mode, rs.abnormal_end, rs.run_end_code);
    close_check_result_file();
  }
  if (rs.optimising) {
    close_run_outputs();
    if (!rs.unattended && run_outputs_complete()) run_editor_hooks.open_optimised_outputs_in_editor();
  }
  if (!fast) close_limit_point_file(true);
  finish_alarm_report();
  finish_interference_report();
  if (ini_settings.sync_mode == kSyncMapFile && !rs.optimising)
    write_map_file_record(2, motion_block.line_number, control_point);
  set_cursor_for_mode();
  clear_run_flags();
}
