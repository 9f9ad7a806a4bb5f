// Menu commands of the NC program, the verification report, the definition
// tables, the traced-stroke output, the work definitions, help and exit.
#include <string>
#include <vector>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "core/tool_table.h"
#include "cutting/checks.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/check_run.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "output/traced_path_nc.h"
#include "output/verify_report.h"
#include "ui/plugins/editor_link.h"
#include "ui/window/child_windows.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "ui/window/command_panel.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/work_drawing.h"
#include "work/state.h"
#include "work/work_define.h"

namespace {

constexpr MessagePair kProgramSideAsk{"プログラム側ディレクトリのものでもよいですか？",
                                      "Is the one of the program side folder acceptable?"};
constexpr MessagePair kNcMissing{"NCデータが存在しません", "The NC data does not exist."};
constexpr MessagePair kNcMissingLog{" - NCデータが存在しません\n", " - The NC data does not exist.\n"};
constexpr MessagePair kSetWorkAsk{"最適な被切削材をセットしますか？", "Is the most suitable work set?"};
constexpr MessagePair kLoadWork{"被切削材をLOADして下さい", "Please Load Work."};
constexpr MessagePair kUpdateWorkAsk{"被切削材を更新してよいですね？", "Do you update the work?"};

constexpr MessagePair kHelpMissing{"ヘルプが見つかりません。探した場所:", "The help was not found. Looked for:"};

// The NC error of a program that cannot be found.
constexpr int32_t kNcErrorNoProgram = 101;

std::string nc_folder() {
  if (!nc_reader.path.empty()) return get_directory_part(nc_reader.path);
  return ini_settings.target_nc_dir;
}

bool choose_nc_file(std::string& path) {
  std::string folder = nc_folder();
  return open_nc_file_dialog(folder, path) == 1;
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The NC program the command line named: as given (relative to the NC
// folder), with ".NC", then in the program folder alike. Reports a missing
// program; false when the command ends.
bool find_command_line_nc(std::string& path) {
  const std::string given = is_absolute(path) ? path : join_path(ini_settings.target_nc_dir, path);
  for (const std::string& candidate : {given, given + ".NC"})
    if (file_exists(candidate)) {
      path = candidate;
      return true;
    }
  const std::string beside = join_path(startup_paths.program_folder, get_file_name_part(path, 1));
  for (const std::string& candidate : {beside, beside + ".NC"}) {
    if (!file_exists(candidate)) continue;
    if (show_message_box(candidate, pick_text(kProgramSideAsk), kMbYesNo | kMbIconQuestion) != kIdYes) return false;
    path = candidate;
    return true;
  }
  nc_error_code = kNcErrorNoProgram;
  if (command_line_options.run_level >= 5) {
    // The batch ends here: the log says why.
    write_program_log(path + pick_text(kNcMissingLog));
    if (request_main_window_close()) close_main_window();
    return false;
  }
  show_message_box(path, pick_text(kNcMissing), kMbOk | kMbIconError);
  return false;
}

void redraw_tool_if_shown() {
  if (work_exists() && ini_settings.tool_display) draw_tool_in_window(control_point);
}

}  // namespace

void take_nc_program(const std::string& path) {
  set_nc_file_path(path);
  nc_error_code = kNcNoError;
  // A temporary tool the program before defined (by its comments or its
  // reader) is no tool of this one: the table's tools come back.
  if (tool_table.current_tool == 0 && !tool_table.cutter.empty() && tool_table.cutter[0].defined) {
    read_tool_table();
    refresh_tool_window();
  }
  if (menu_command_state.nc_comment_tools_on) {
    read_nc_comment_tools();
    redraw_tool_if_shown();
  }
  enable_nc_menus(main_window.menu);
  // The simulation plug-ins' items follow the NC program.
  enable_plugin_menus(main_window.menu);
  menu_command_state.nc_chosen = menu_command_state.nc_chosen == 0 ? 1 : 2;
  // The title also in batch mode: the window of a batch names its program.
  update_main_title();
  if (!command_line_options.batch) {
    status_bar.state = kStatusNcPath;
    draw_status_bar();
  }
  if (controller_settings.run_type_memory) load_nc_file();
}

namespace {

void define_from_extents() {
  if (define_work_from_nc_extents() == kWorkDefineOk) update_main_title();
}

// Whether a work is made from the program's extents, by the command and
// whether a work exists.
void decide_work(int id, const std::string& path, bool chosen_before) {
  if (id == kCmdSelectNc) {
    // The model dropped with the program makes the work.
    if (!work_exists() && menu_command_state.model_dropped) return;
    if (!work_exists()) {
      // A batch has nobody to answer: it defines when its run asks for a work.
      const bool define = command_line_options.batch || command_line_options.run_level >= 1
                              ? command_line_options.run_level >= 1
                              : show_message_box(path, pick_text(kSetWorkAsk), kMbYesNo | kMbIconQuestion) == kIdYes;
      if (define) define_from_extents();
      else show_message_box(pick_text(kLoadWork), path, kMbOk);
      return;
    }
    // The old program's lines no longer apply to the work.
    if (chosen_before) fill_line_tags_with_default();
    return;
  }
  if (!work_exists()) {
    define_from_extents();
    return;
  }
  const int answer = show_message_box(pick_text(kUpdateWorkAsk), path, kMbYesNo | kMbIconQuestion);
  work_model_commands.model_path.clear();
  if (answer == kIdYes) define_from_extents();
}

}  // namespace

int choose_nc_program_command(int id) {
  bool from_command_line = false;
  std::string path = take_given_path(&from_command_line);
  if (path.empty() && !choose_nc_file(path)) return 0;
  const bool plugin = select_reader_for_path(path) >= 0;
  if (from_command_line && !plugin && !find_command_line_nc(path)) return 0;
  const bool chosen_before = menu_command_state.nc_chosen != 0;
  take_nc_program(path);
  decide_work(id, path, chosen_before);
  if (!command_line_options.batch && ini_settings.select_open) send_command(kCmdEditor);
  return 1;
}

int handle_choose_nc(int id, int64_t) {
  choose_nc_program_command(id);
  return 1;
}

int handle_report(int, int64_t param) {
  const int cursor = set_cursor(kCursorWait);
  const Vec3 start = control_point;
  check_run_results.mode = kCheckData;
  const int error = run_nc_check(0);
  if (termination_requested()) {
    // The check was cut short: there is no whole program to report on.
  } else if (error != kNcNoError) {
    const bool logged = command_line_options.run_level >= 4;
    if (logged) write_program_log(nc_reader.path + "\n");
    report_alarm(command_line_options.batch, nc_reader.path, 100 + error, AlarmContext{});
    if (logged) write_program_log("\n");
  } else {
    // The report describes the program from where it starts; the origin
    // stays as the check run left it.
    move_control_point(start);
    write_verification_report(0, param != 0 ? 1 : 0);
  }
  check_run_results.mode = 0;
  set_cursor(cursor);
  return 1;
}

int handle_editor(int, int64_t) {
  // A reader plug-in's program is not a text the editor can show.
  if (reader_plugin_selected()) return 1;
  open_nc_in_editor();
  return 1;
}

int handle_exit(int, int64_t) {
  if (request_main_window_close()) close_main_window();
  return 1;
}

int handle_define_two_points(int, int64_t) {
  if (define_work_by_two_points() == kWorkDefineOk) update_main_title();
  return 1;
}

int handle_define_origin(int, int64_t) {
  if (define_work_around_origin() == kWorkDefineOk) update_main_title();
  return 1;
}

namespace {

struct TableCommand {
  int id;
  int kind;  // OpenFileKind
  std::string IniSettings::*folder;
  TableFile TableFileState::*file;
  int (*read)();
};
const TableCommand kTableCommands[] = {
    {kCmdToolTable, kOpenToolTable, &IniSettings::target_ttl_dir, &TableFileState::tool_table, &read_tool_table},
    {kCmdControllerTable, kOpenControllerTable, &IniSettings::target_ctl_dir, &TableFileState::controller_table,
     &read_controller_table},
    {kCmdMachineTable, kOpenMachineTable, &IniSettings::target_mtl_dir, &TableFileState::machine_table, &read_machine_table},
};

}  // namespace

int handle_table(int id, int64_t) {
  const TableCommand* table = nullptr;
  for (const TableCommand& t : kTableCommands)
    if (t.id == id) table = &t;
  if (table == nullptr) return 1;
  std::string path = take_given_path();
  if (path.empty()) {
    std::string folder = ini_settings.*(table->folder);
    if (!open_file_dialog_by_kind(table->kind, folder, path)) return 1;
  }
  (table_file_state.*(table->file)).path = path;
  table->read();
  update_main_title();
  switch (id) {
    case kCmdToolTable:
      play_if_sound_on("toolchg.wav");
      refresh_tool_window();
      redraw_tool_if_shown();
      break;
    case kCmdControllerTable:
      play_if_sound_on("workset.wav");
      view_state.redraw = 1;
      paint_view();
      break;
    default:
      // The tool again, first without and then with the pitch, so that its
      // attachment is rebuilt for the new machine.
      select_tool_widened(tool_table.current_tool, kRenewWidened);
      if (machine_settings.attachment_count > 0)
        draw_command_panel();
      play_if_sound_on("workset.wav");
      refresh_tool_window();
      redraw_tool_if_shown();
      break;
  }
  return 1;
}

int handle_nc_output(int, int64_t) {
  std::string folder = nc_folder();
  std::string path = "korvan";
  if (!save_file_dialog_by_kind(kSaveNcData, folder, path)) return 1;
  const int cursor = set_cursor(kCursorWait);
  write_traced_path_nc(path);
  set_cursor(cursor);
  return 1;
}

std::vector<std::string> help_file_candidates() {
  std::vector<std::string> out;
  if (!startup_paths.help_index_path.empty()) out.push_back(absolute_path(startup_paths.help_index_path));
  // Without a help index the README copied beside the program is the manual.
  if (!startup_paths.program_folder.empty()) out.push_back(join_path(startup_paths.program_folder, kHelpReadme));
  return out;
}

int open_help() {
  const std::vector<std::string> candidates = help_file_candidates();
  for (const std::string& path : candidates)
    if (file_exists(path)) return open_for_user(path);
  std::string text = pick_text(kHelpMissing);
  for (const std::string& path : candidates) text += "\n" + path;
  write_program_log(text + "\n");
  if (!command_line_options.batch) show_message_box(text, std::string(kMessageCaption), kMbOk | kMbIconWarning);
  return 0;
}

int handle_help(int, int64_t) {
  open_help();
  return 1;
}

int handle_home_page(int, int64_t) {
  open_for_user(kHomePageAddress);
  return 1;
}

int handle_nc_comment_tools(int, int64_t) {
  MenuCommandState& s = menu_command_state;
  s.nc_comment_tools_on = s.nc_comment_tools_on ? 0 : 1;
  if (s.nc_comment_tools_on) {
    read_nc_comment_tools();
  } else {
    // The program's own tools are forgotten: the table's come back.
    read_tool_table();
    update_main_title();
  }
  refresh_tool_window();
  redraw_tool_if_shown();
  refresh_menu_checks();
  return 1;
}
