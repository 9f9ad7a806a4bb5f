// korvan: starts in order (message file, settings, tables, sounds, drawing
// resources, threads), opens the main window on the Qt backend with the NC
// program of the command line chosen, runs the message loop and shuts down
// in order. Without a display it says so and ends. With -list it lists the
// NC program as the interpreter receives it instead (every line after the
// controller's replacements, syntax check and block skip).
//
// Usage: korvan [-list] [file.ini] [table.ttl] [table.ctl] [table.mtl] [program.nc]
// (files are told apart by their extension); korvan --help (or -h) prints it.
#include <cstdio>
#include <string>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "core/tool_table.h"
#include "cutting/cut_threads.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/qt/sound_qt.h"
#include "platform/qt/ui_qt.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/plugin_host.h"
#include "ui/qt_window.h"
#include "ui/startup_hooks.h"
#include "cutting/work_grid.h"
#include "view/resources.h"

namespace {

// What the command line accepts, as --help prints it.
void print_usage(std::FILE* out) {
  std::fputs(
      "usage: korvan [-list] [file.ini] [table.ttl] [table.ctl] [table.mtl] [program.nc]\n"
      "       korvan --help | -h\n"
      "\n"
      "Opens the window with the NC program chosen (F5 cuts it and shows the result).\n"
      "Files are told apart by their extension:\n"
      "  file.ini     the settings (korvan.ini of the current folder, else of the\n"
      "               program's folder, when none is given)\n"
      "  table.ttl    the tool table\n"
      "  table.ctl    the controller table\n"
      "  table.mtl    the machine table\n"
      "  program.nc   the NC program (any other name)\n"
      "Options:\n"
      "  -list        list the NC program as the interpreter receives it (every line\n"
      "               after the controller's replacements, syntax check and block\n"
      "               skip) with the tables used; no window (first argument only)\n"
      "  -h, --help   print this text and exit\n",
      out);
}

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

bool has_extension(const std::string& path, const char* extension) {
  std::string name = get_file_name_part(path, 1);
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && equals_ignore_case(name.substr(dot), extension);
}

// Files on the command line, by extension; anything else is the NC program.
std::string take_arguments(int argc, char** argv) {
  CommandLineOptions& cl = command_line_options;
  std::string program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (has_extension(arg, ".ini")) {
      cl.ini_file_name = arg;
      cl.ini_given = 1;
    } else if (has_extension(arg, ".ttl")) {
      cl.tool_table_path = arg;
      cl.tool_table_given = 1;
    } else if (has_extension(arg, ".ctl")) {
      cl.controller_table_path = arg;
      cl.controller_table_given = 1;
    } else if (has_extension(arg, ".mtl")) {
      cl.machine_table_path = arg;
      cl.machine_table_given = 1;
    } else {
      program = arg;
    }
  }
  return program;
}

// A table that did not read is named where it was looked for.
void report_table(const char* what, const TableFile& table) {
  if (table.status == kTableRead) {
    std::printf("%s: %s\n", what, table.path.c_str());
  } else {
    std::printf("%s: %s (not found)\n", what, table_path_for_messages(table).c_str());
  }
}

void print_tables() {
  report_table("tool table", table_file_state.tool_table);
  report_table("controller table", table_file_state.controller_table);
  report_table("machine table", table_file_state.machine_table);
  const ControllerSettings& c = controller_settings;
  std::printf("controller: %s, 1/%d mm, decimal point mode %d, dialect %d, %zu replace pairs\n",
              to_display_utf8(c.name).c_str(), c.unit, c.decimal_point, c.dialect.code, c.replace_pairs.size());
  std::printf("machine: %s\n", to_display_utf8(machine_settings.name).c_str());
  int defined = 0;
  for (const CutterRecord& cutter : tool_table.cutter) defined += cutter.defined;
  std::printf("tools defined: %d, current tool %d\n", defined, tool_table.current_tool);
}

void print_subprograms() {
  if (!controller_settings.run_type_memory) return;
  std::printf("sub-programs in memory: %zu\n", subprogram_index.entries.size());
  for (const SubprogramEntry& e : subprogram_index.entries)
    std::printf("  O%04d at line %d\n", e.o_number, e.line_number + 1);
}

int list_program() {
  if (!open_nc_file()) {
    std::fprintf(stderr, "korvan: cannot open the NC program %s\n", nc_reader.path.c_str());
    return 1;
  }
  while (true) {
    const int rc = read_next_nc_line();
    if (rc == kNcLineReady) {
      std::printf("%5d  %s", motion_block.line_number, to_display_utf8(nc_reader.line).c_str());
    } else if (rc == kNcLineSyntaxError && nc_error_code == kNcLineTooLong) {
      std::fprintf(stderr, "korvan: line %d: %s (more than %d bytes)\n", motion_block.line_number,
                   nc_error_name(nc_error_code), kMaxNcLineBytes);
      close_nc_file();
      return 1;
    } else if (rc == kNcLineSyntaxError) {
      std::fprintf(stderr, "korvan: line %d, column %d: %s '%c'\n", motion_block.line_number,
                   nc_reader.error_column, nc_error_name(nc_error_code), nc_reader.error_char);
      close_nc_file();
      return 1;
    } else if (rc == kNcLineEnd) {
      break;
    }
  }
  close_nc_file();
  return 0;
}

// The window: the NC program chosen, the message loop, shutdown.
int run_window(int& argc, char** argv, const std::string& program) {
  if (!start_qt_ui(argc, argv)) {
    std::fprintf(stderr, "korvan: cannot open the display\n");
    return 1;
  }
  // Sounds play through Qt from here on; the bank is loaded below.
  const int audio = start_qt_sound();
  // Plug-ins are loaded before the window exists, released at the end.
  load_plugins();
  start_up_program();
  if (!audio && open_log_file()) {
    write_log_line("no audio output: the sounds stay silent\n");
    close_log_file();
  }
  if (!open_qt_main_window()) {
    stop_qt_sound();
    stop_qt_ui();
    shut_down_program();
    return 0;
  }
  // The window has its size before the work is fitted into it.
  process_qt_events(0);
  if (!program.empty()) select_nc_program(absolute_path(program));
  run_qt_message_loop();
  stop_cut_threads();
  stop_qt_sound();
  stop_qt_ui();
  shut_down_program();
  unload_plugins();
  return command_line_options.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is shown yet: the texts of message boxes go to standard error.
  set_message_log_sink([](const std::string& text) { std::fprintf(stderr, "korvan: %s\n", text.c_str()); });
  if (asks_for_help(argc, argv)) {
    print_usage(stdout);
    return 0;
  }
  bool list = false;
  if (argc > 1 && std::string(argv[1]) == "-list") {
    list = true;
    --argc;
    ++argv;
  }
  const std::string program = take_arguments(argc, argv);
  if (!list) {
    if (!qt_display_available()) {
      std::fprintf(stderr, "korvan: no display to open the window on (DISPLAY is not set)\n");
      return 1;
    }
    return run_window(argc, argv, program);
  }
  if (program.empty()) {
    print_usage(stderr);
    return 2;
  }
  start_up_program();
  std::printf("system: %s, %d-bit, %d processors\n", os_version_info.os_name.c_str(), get_program_bits(),
              get_processor_count());
  if (file_exists(startup_paths.ini_path)) {
    std::printf("settings: %s\n", startup_paths.ini_path.c_str());
  } else {
    std::printf("settings: %s (not found: every key takes its default)\n", ini_path_for_messages().c_str());
  }
  print_tables();
  set_nc_file_path(absolute_path(program));
  if (controller_settings.run_type_memory) load_nc_file();
  print_subprograms();
  std::printf("program: %s\n", nc_reader.path.c_str());
  const int rc = list_program();
  shut_down_program();
  return rc;
}
