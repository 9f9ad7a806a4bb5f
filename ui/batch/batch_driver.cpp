// The start-up action of the command line (see batch_driver.h): each step
// a synchronous command to the main window, checked before the next one.
#include "ui/batch/batch_driver.h"

#include <algorithm>
#include <cstdio>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "nc/state.h"
#include "output/run_outputs.h"
#include "output/verify_report.h"
#include "platform/files.h"
#include "platform/system.h"
#include "run/run_loop.h"
#include "run/run_stops.h"
#include "run/state.h"
#include "cutting/checks.h"
#include "cutting/state.h"
#include "work/state.h"
#include "work/dmf_file.h"
#include "work/model_export.h"
#include "work/work_define.h"
#include "ui/batch/batch_inputs.h"
#include "ui/batch/command_line.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"

namespace {

// The commands of the work the driver sends (the menu's ids).
enum BatchCommandId : int {
  kCmdLoadModel = 32784,
  kCmdSaveModel = 32786,
  kCmdOffset = 32788,
  kCmdPaintAll = 32789,
  kCmdPeelAll = 32790,
  kCmdStripPen = 32820,
  kCmdRotateMirror = 32826,
  kCmdMove = 32827,
  kCmdDifferencePaint = 32893,
  kCmdMerge = 32895,
  kCmdModifierBase = 32910,
  kCmdSimulationBase = 32940,
};

// The window destroyed, or its close held by a run (a terminating signal).
constexpr const char* kEndedBySignal = "the job was ended by a terminating signal";

bool program_ended() { return main_window.destroyed != 0 || run_state.close_pending != 0 || termination_requested(); }

void send_to_window(const UiMessage& message) {
  if (batch_job.send_for_test != nullptr) batch_job.send_for_test(message);
  else send_message(message);
}

// The last message shown since `held_before`, on one line; empty for none.
std::string last_held_message(std::size_t held_before) {
  if (batch_job.held_messages.size() <= held_before) return std::string();
  return one_line(batch_job.held_messages.back());
}

// One command with its parameter; a command that is not available here (a
// plug-in command without its plug-in) fails a job that ends by itself.
void send_batch_command(int id, int64_t lparam) {
  if (program_ended()) return;
  const int64_t unbuilt_before = menu_command_state.not_available;
  send_to_window(UiMessage{kWmCommand, id, lparam});
  if (menu_command_state.not_available != unbuilt_before && batch_job.unattended)
    fail_batch_job("the command " + menu_command_log_name(id) + " is not available");
}

// The verification report (32773) with its lParam; in a job that ends by
// itself a report that was not written fails the job (an NC error is said
// by its caller).
void send_report(int64_t lparam) {
  const int64_t written_before = written_files.notes;
  send_batch_command(kCmdReport, lparam);
  if (batch_job.unattended && batch_job.send_for_test == nullptr && nc_error_code == kNcNoError &&
      written_files.notes == written_before && !program_ended())
    fail_batch_job("the verification report " + make_verify_report_name(nc_reader.path) + " was not written");
}

// The end of the program: the window closes as the user's close does.
void end_program() {
  if (program_ended()) return;
  send_to_window(UiMessage{kWmClose, 0, 0});
}

// A run that returned suspended is waited for: its resume comes through the
// queue (a handshake file, another instance, a map file). When nothing can
// ever come the run is aborted, so no job waits for ever.
void wait_for_run_end() {
  while (run_is_suspended() && !program_ended()) {
    if (batch_job.send_for_test != nullptr || !wait_for_message()) {
      abort_suspended_run();
      return;
    }
    UiMessage m;
    if (peek_message(m, true)) dispatch_message(m);
  }
}

void send_run_command(int id) {
  send_batch_command(id, 0);
  wait_for_run_end();
}

// The model's file, as the load command looks for it: as given, else in the
// model folder.
bool model_file_opens(const std::string& name) {
  if (name.empty()) return false;
  if (file_exists(name)) return true;
  return name[0] != '/' && file_exists(join_path(ini_settings.target_dmf_dir, name));
}

bool model_is_dmf(const std::string& path) {
  std::string lower;
  for (const char c : path) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.ends_with(".dmf") || lower.ends_with(".dmfz");
}

// The model of the command line loaded; false when its file does not open
// (the job cannot go on).
bool load_command_line_model() {
  const CommandLineOptions& cl = command_line_options;
  // The load takes the command line's model as its given path, and keeps
  // the command line's control point (-S) instead of placing one.
  menu_command_state.given_path = cl.model_path;
  menu_command_state.path_from_command_line = 1;
  work_model_commands.control_point_fixed = cl.start_point_given;
  work_model_commands.last_result = 0;
  const std::size_t held_before = batch_job.held_messages.size();
  send_batch_command(kCmdLoadModel, 0);
  menu_command_state.given_path.clear();
  menu_command_state.path_from_command_line = 0;
  const bool loaded = batch_job.send_for_test != nullptr ? model_file_opens(cl.model_path)
                                                         : work_model_commands.last_result == 1;
  if (loaded) return true;
  // The readers' last word is the cause (each refusal is in the log), with
  // the DMF reader's own why.
  std::string said = last_held_message(held_before);
  if (model_is_dmf(cl.model_path) && !dmf_stream.error.empty())
    said += (said.empty() ? "" : " ") + ("(" + dmf_stream.error + ")");
  if (batch_job.unattended)
    fail_batch_job("the model " + absolute_path(cl.model_path) + " cannot be opened" + (said.empty() ? "" : ": " + said));
  return false;
}

// Why the save of the output model failed, as its writer tells it (the
// system's word for the error), else as its message did.
std::string save_failure_cause(std::size_t held_before) {
  const int32_t kind = command_line_options.output_kind;
  std::string cause = kind == kOutputDmf                        ? dmf_stream.error
                      : kind >= kOutputStlText && kind <= kOutputVrmlGrid ? model_export_error
                                                                          : std::string();
  if (cause.empty()) cause = last_held_message(held_before);
  return cause.empty() ? std::string() : ": " + cause;
}

// The output model saved with its kind; a save that wrote nothing fails the
// job.
void save_output_model() {
  CommandLineOptions& cl = command_line_options;
  if (cl.output_kind == kOutputNone || program_ended()) return;
  const int64_t written_before = written_files.notes;
  const int64_t unbuilt_before = menu_command_state.not_available;
  const std::size_t held_before = batch_job.held_messages.size();
  work_model_commands.output_path = cl.output_model_path;
  work_model_commands.last_result = 0;
  send_batch_command(kCmdSaveModel, cl.output_kind);
  if (batch_job.unattended && batch_job.send_for_test == nullptr &&
      menu_command_state.not_available == unbuilt_before &&
      (written_files.notes == written_before || work_model_commands.last_result != 1))
    fail_batch_job("the output model " + cl.output_model_path + " was not written" + save_failure_cause(held_before));
  cl.output_kind = kOutputNone;
}

// The requested batch operation's command and lParam; 0 when none.
int operation_command(int64_t& lparam) {
  const CommandLineOptions& cl = command_line_options;
  lparam = 0;
  if (cl.offset_kind != 0) return lparam = cl.offset_kind, kCmdOffset;
  if (cl.merge_priority != 0) return lparam = cl.merge_priority, kCmdMerge;
  if (cl.move_mode != 0) return lparam = cl.move_mode, kCmdMove;
  if (cl.rotate_mode != 0) return lparam = cl.rotate_mode, kCmdRotateMirror;
  if (cl.paint_kind == 1) return kCmdPaintAll;
  if (cl.paint_kind == 2) return kCmdPeelAll;
  if (cl.strip_pen != 0) return lparam = cl.strip_pen, kCmdStripPen;
  if (cl.modifier_slot != 0) return kCmdModifierBase + cl.modifier_slot;
  if (cl.difference_paint != 0) return kCmdDifferencePaint;
  return 0;
}

void clear_operations() {
  CommandLineOptions& cl = command_line_options;
  cl.offset_kind = cl.merge_priority = cl.move_mode = cl.rotate_mode = 0;
  cl.paint_kind = cl.strip_pen = cl.modifier_slot = cl.difference_paint = 0;
}

// Whether the operation's command did its edit: the model commands keep
// their result apart, a plug-in's failure is its "not available".
bool operation_done(int command) {
  if (command == kCmdMerge || command == kCmdDifferencePaint) return work_model_commands.last_result == 1;
  if (command > kCmdModifierBase && command <= kCmdModifierBase + 3) return true;
  return menu_command_state.last_handler_result == 1;
}

// Why: the merge model that does not merge, else the command, with the
// last message it would have shown.
std::string operation_failure(int command, std::size_t held_before) {
  // Named where it was looked for: scripts run jobs from other folders.
  const std::string merge = absolute_path(command_line_options.merge_model_name);
  std::string why = command != kCmdMerge   ? "the operation " + menu_command_log_name(command) + " failed"
                    : model_file_opens(merge) ? "the merge model " + merge + " cannot be merged"
                                              : "the merge model " + merge + " cannot be opened";
  const std::string said = last_held_message(held_before);
  return said.empty() ? why : why + ": " + said;
}

// Step 1: load, operation, save, end.
void run_operation(int command, int64_t lparam) {
  CommandLineOptions& cl = command_line_options;
  if (load_command_line_model()) {
    send_to_window(UiMessage{kWmPaint, 0, 0});
    cl.model_given = 0;
    // A batch merge merges the command line's merge model.
    if (command == kCmdMerge) merge_model.name = cl.merge_model_name;
    const std::size_t held_before = batch_job.held_messages.size();
    work_model_commands.last_result = 0;
    send_batch_command(command, lparam);
    clear_operations();
    // A failed edit (or one not available) leaves the old output model as
    // it was.
    if (batch_job.send_for_test == nullptr && (!batch_job.failure.empty() || !operation_done(command))) {
      fail_batch_job(operation_failure(command, held_before));
      cl.output_kind = kOutputNone;
    }
    save_output_model();
  }
  end_program();
}

// The NC error of the program's check, as the alarm of its end code says
// it with the line: ": <text> (line n)"; empty without a text.
std::string nc_error_reason() {
  const AlarmText t = alarm_text(100 + nc_error_code, AlarmContext{});
  const std::string text = one_line(english_messages ? t.log_english : t.log_japanese);
  if (text.empty()) return std::string();
  return ": " + text + " (line " + std::to_string(motion_block.line_number) + ")";
}

std::string work_box_failure(int defined) {
  if (defined == kWorkDefineReversed) return "a maximum is not above its minimum";
  if (defined != kWorkDefineNoMemory) return "the work was not defined";
  const std::string& detail = work_grid.alloc_failure_detail;
  return detail.empty() ? std::string("Memory over!") : "Memory over! (" + detail + ")";
}

// The NC program given: chosen through 32771 with its path. False when the
// job ends here (the program missing in a job that ends by itself, or the
// command ended the program).
bool choose_command_line_nc() {
  CommandLineOptions& cl = command_line_options;
  const bool unattended = batch_job.unattended != 0;
  if (cl.nc_path.empty()) {
    if (unattended) {
      fail_batch_job(missing_nc_program_text());
      end_program();
      return false;
    }
    show_message_box(missing_nc_program_text(), std::string(kMessageCaption), kMbOk | kMbIconError);
    return true;
  }
  // The command line's work box is the work the program runs on (the
  // program's extents make it only without one).
  if (cl.work_box_given && !menu_command_state.nc_chosen && batch_job.send_for_test == nullptr &&
      work_grid.work_state == kWorkNone) {
    const int defined = define_work_from_box();
    // Another work would cut something other than what was asked.
    if (defined != kWorkDefineOk && unattended) {
      fail_batch_job("the work box of the command line cannot be made: " + work_box_failure(defined));
      end_program();
      return false;
    }
  }
  menu_command_state.given_path = cl.nc_path;
  menu_command_state.path_from_command_line = 1;
  const int32_t chosen_before = menu_command_state.nc_chosen;
  send_batch_command(kCmdSelectNc, 0);
  menu_command_state.given_path.clear();
  menu_command_state.path_from_command_line = 0;
  if (termination_requested()) {
    fail_batch_job(kEndedBySignal);
    return false;
  }
  const bool chosen = batch_job.send_for_test != nullptr || menu_command_state.nc_chosen != chosen_before;
  if ((!chosen || program_ended()) && unattended) {
    fail_batch_job("the NC program " + absolute_path(cl.nc_path) + " cannot be opened");
    end_program();
    return false;
  }
  // A program without a block would end as done and save the work uncut:
  // a job asked to run or report it has nothing to do.
  if (unattended && batch_job.send_for_test == nullptr && !reader_plugin_selected() &&
      !nc_program_holds_blocks(nc_reader.path)) {
    fail_batch_job("the NC program " + absolute_path(nc_reader.path) +
                   " holds no block, only blanks, comments or %: nothing to do");
    end_program();
    return false;
  }
  return !program_ended();
}

// The report before the run; false when the job ends after it.
bool report_before_run(int level, bool nc_error) {
  CommandLineOptions& cl = command_line_options;
  if (cl.report_mode > 0 && !cl.report_after_run && !nc_error) {
    const bool quiet = level >= 5 || cl.report_mode >= 5 || cl.no_open_check_result;
    send_report(quiet ? 1 : 0);
    if (nc_error_code != kNcNoError && (level >= 5 || cl.report_mode >= 5))
      fail_batch_job("the NC program has an NC error: no report");
  }
  if (level <= 0 && cl.report_mode >= 5) {
    end_program();
    return false;
  }
  if (level >= 5 && nc_error) {
    fail_batch_job("the NC program has an NC error");
    end_program();
    return false;
  }
  if (!cl.report_after_run) cl.report_mode = 0;
  return !program_ended();
}

int run_command_of(int level) {
  const CommandLineOptions& cl = command_line_options;
  switch (level) {
    case 2: return kCmdRealCutting;
    case 3: return cl.fast_run ? kCmdFastSkip : kCmdSkipCutting;
    case 7: return kCmdCutAndOptimise;
    default:
      if (cl.fast_run) return kCmdFastCutAndShow;
      if (cl.simulation_plugin != 0) return kCmdSimulationBase + cl.simulation_plugin;
      return kCmdCutAndShow;
  }
}

// With the error exit code flag a run that was warned of (its ignored
// sub-program calls, what its scan stepped over) did less than asked. The
// outputs are written already: the user asked for them.
void fail_on_warnings() {
  const int32_t stepped = batch_job.stepped_over;
  const int32_t calls = batch_job.warnings - stepped;
  if (!command_line_options.error_exit_code || (calls == 0 && stepped == 0)) return;
  std::string why;
  if (calls > 0)
    why = std::to_string(calls) + (calls == 1 ? " sub-program call was" : " sub-program calls were") + " ignored";
  if (stepped > 0)
    why += std::string(calls > 0 ? " and the run" : "the run") +
           " stepped over text this controller does not read (" + std::to_string(stepped) +
           (stepped == 1 ? " warning)" : " warnings)");
  fail_batch_job(nc_reader.path + ": " + why);
}

// Step 5: the run of `level`, its report and save; levels 5 to 7 end. A
// job that ends by itself keeps the old output model when its run failed:
// the half-cut work is not what was asked for.
void run_by_level(int level) {
  CommandLineOptions& cl = command_line_options;
  if (level >= 2) {
    const int32_t exit_before = cl.exit_code;
    const std::size_t held_before = batch_job.held_messages.size();
    send_run_command(run_command_of(level));
    if (program_ended()) return;
    bool run_failed = batch_job.unattended && (run_state.run_end_code != 0 || cl.exit_code != exit_before);
    if (run_failed) fail_batch_job(describe_run_failure(last_held_message(held_before)));
    // The optimised program (and its cut data) not written whole.
    if (!run_failed && level == 7 && batch_job.unattended && !run_outputs_complete()) {
      fail_batch_job(run_outputs_failure());
      run_failed = true;
    }
    if (cl.report_after_run) send_batch_report(level >= 5 ? 5 : level);
    if (run_failed) cl.output_kind = kOutputNone;
    else save_output_model();
    if (level >= 5) {
      fail_on_warnings();
      write_log_entry("\n");
      end_program();
    }
    return;
  }
  if (cl.output_kind != kOutputNone) {
    save_output_model();
    end_program();
    return;
  }
  cl.no_open_check_result = 0;
}

}  // namespace

void set_batch_sender_for_test(BatchSender send) { batch_job.send_for_test = send; }

std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

void fail_batch_job(const std::string& why) {
  command_line_options.exit_code = -1;
  if (!batch_job.failure.empty()) return;
  batch_job.failure = why;
  write_log_entry("korvan: " + why + "\n");
  if (batch_job.send_for_test == nullptr) std::fprintf(stderr, "korvan: %s\n", why.c_str());
}

void warn_batch_job(const std::string& what) {
  if (!batch_job.unattended && !command_line_options.batch) return;
  ++batch_job.warnings;
  if (batch_job.send_for_test == nullptr) std::fprintf(stderr, "korvan: warning: %s\n", what.c_str());
}

void warn_stepped_over_in_job(const std::string& what) {
  if (!batch_job.unattended && !command_line_options.batch) return;
  ++batch_job.stepped_over;
  warn_batch_job(what);
}

std::string describe_run_failure(const std::string& said) {
  const RunState& rs = run_state;
  std::string why = "the run of " + nc_reader.path;
  if (rs.run_end_code == 0 && !said.empty()) {
    why += " ended short of its program's end: " + said;
  } else if (rs.run_end_code == 0) {
    why += " passed an alarm that pauses a watched run";
  } else {
    why += " failed at line " + std::to_string(motion_block.line_number) + " (end code " +
           std::to_string(rs.run_end_code) + ")";
    const AlarmText t = alarm_text(rs.run_end_code, AlarmContext{rs.limit_alarm_class, rs.pure_z, rs.undefined_tool});
    const std::string text = one_line(english_messages ? t.log_english : t.log_japanese);
    if (!text.empty()) why += ": " + text;
  }
  return why + "; the program log is " +
         absolute_path(join_path(ini_settings.target_log_dir, std::string(kLogFileName)));
}

void hold_job_message(const std::string& text) {
  batch_job.held_messages.push_back(text);
  // The log's own failure to open is a message too.
  static bool logging = false;
  if (logging) return;
  logging = true;
  write_log_entry(text + "\n");
  logging = false;
}

void say_held_messages() {
  if (command_line_options.exit_code == 0)
    for (const std::string& text : batch_job.held_messages)
      std::fprintf(stderr, "korvan: warning: %s\n", one_line(text).c_str());
  batch_job.held_messages.clear();
}

void send_batch_report(int run_level) {
  CommandLineOptions& cl = command_line_options;
  if (nc_error_code == kNcNoError) {
    const bool quiet = run_level >= 5 || cl.no_open_check_result;
    send_report(quiet ? 1 : 0);
  } else if (batch_job.unattended) {
    fail_batch_job("the NC program has an NC error: no report");
  }
  cl.report_mode = 0;
  cl.report_after_run = 0;
}

namespace {

// A job that asked to run with the other instances and whose shared block
// was refused would run alone: it fails instead, before it does anything.
bool batch_sync_ready() {
  if (!batch_job.unattended && !command_line_options.batch) return true;
  if (instance_sync_mapping.refused.empty()) return true;
  fail_batch_job(instance_sync_mapping.refused);
  return false;
}

}  // namespace

void run_batch_operations() {
  CommandLineOptions& cl = command_line_options;
  // The level the run starts with: the run clears it as it starts.
  const int level = cl.run_level;
  batch_job.unattended = command_line_job_ends_by_itself() ? 1 : 0;
  // A table it needs missing, the job would cut otherwise than asked.
  if (!batch_tables_ready() || !batch_sync_ready()) {
    end_program();
    return;
  }
  int64_t lparam = 0;
  if (const int command = operation_command(lparam)) {
    run_operation(command, lparam);
  } else {
    bool go_on = true;
    if (cl.model_given) {
      const bool opened = load_command_line_model();
      if (!opened && (level >= 5 || batch_job.unattended)) {
        end_program();
        go_on = false;
      }
    }
    bool nc_error = false;
    if (go_on && cl.nc_given) {
      go_on = choose_command_line_nc();
      nc_error = nc_error_code != kNcNoError;
      if (go_on && nc_error && (level >= 5 || cl.report_mode >= 5)) {
        fail_batch_job("the NC program " + cl.nc_path + " has an NC error" + nc_error_reason());
        end_program();
        go_on = false;
      }
    }
    if (go_on) {
      cl.model_given = 0;
      cl.nc_given = 0;
      if (report_before_run(level, nc_error)) run_by_level(level);
    }
  }
  if (termination_requested()) fail_batch_job(kEndedBySignal);
  // A batch always ends after its action: nobody could close it.
  if (cl.batch) end_program();
}
