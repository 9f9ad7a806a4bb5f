// korvan: starts in order (plug-ins, command line, message file, settings,
// tables, sounds, drawing resources, threads), opens the main window on the
// Qt backend and runs the command line's action after the first paint, runs
// the message loop and shuts down in order. A job that ends by itself (run
// levels 5 to 7, a report without a run, a batch operation, a conversion)
// runs in batch mode on the headless backend instead, Qt never started,
// and says the files it wrote. With -list it lists the NC program as the
// interpreter receives it instead (every line after the controller's
// replacements, syntax check and block skip).
//
// Usage: korvan [-list] [file.ini] [table.ttl] [table.ctl] [table.mtl] [program.nc] [options]
// (files are told apart by their extension); korvan --help (or -h) prints it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/ui_headless.h"
#include "platform/qt/sound_qt.h"
#include "platform/qt/ui_qt.h"
#include "ui/batch/batch_driver.h"
#include "ui/batch/command_line.h"
#include "ui/window/main_window.h"
#include "ui/state.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/qt_window.h"
#include "ui/startup_hooks.h"
#include "cutting/work_grid.h"
#include "view/resources.h"

namespace {

// What the command line accepts, as --help prints it.
void print_usage(std::FILE* out) {
  std::fputs(
      "usage: korvan [-list] [file.ini] [table.ttl] [table.ctl] [table.mtl] [program.nc]\n"
      "       korvan [files] [options]\n"
      "       korvan --help | -h\n"
      "\n"
      "Opens the window with the NC program chosen (F5 cuts it and shows the result),\n"
      "or runs a job that ends by itself without a window (batch mode).\n"
      "Files are told apart by their extension:\n"
      "  file.ini     the settings (korvan.ini of the current folder, else of the\n"
      "               program's folder, when none is given)\n"
      "  table.ttl    the tool table\n"
      "  table.ctl    the controller table\n"
      "  table.mtl    the machine table\n"
      "  colours.ctc  a colour file\n"
      "  model.dmf    a model to load (.dmf, .dmfz, .stl)\n"
      "  program.nc   the NC program (any other name)\n"
      "Options:\n"
      "  -list        list the NC program as the interpreter receives it (every line\n"
      "               after the controller's replacements, syntax check and block\n"
      "               skip) with the tables used; no window (first argument only)\n"
      "  -h, --help   print this text and exit\n"
      "  -X2, -X3[f][n], -X4[f|s1..s3][n]   run in the window: real cutting, skip\n"
      "               cutting, cut and show (f fast, s a simulation plug-in)\n"
      "  -X5, -X6, -X7   run unattended and end (-X6, -X7 without a window; -X7\n"
      "               writes the optimised NC program); failure ends with 255\n"
      "  -V, -V5, -V6, -Va   the verification report before the run (-V5 written\n"
      "               only, -V6 without a window), -Va after it\n"
      "  -O name      the output model: .dmf, .stl, .stl,b, .stl,b2, .wrl, .wrl,z\n"
      "  -D model, '-D(maxX,maxY,maxZ,minX,minY,minZ)'   the model or the work box\n"
      "  -T table[,n], -C table, -M table, -I file.ini, -IC colours.ctc   tables\n"
      "  -P(work,move), -S(x,y,z), -F n, -G n, '-(x,y,w,h)'   pitches, start\n"
      "               point, status font, processor, window placement\n"
      "  -XO, -XAH, -XAL, -XMS(), -XMO(), -XR, -XPP, -XPC, -XPnC, -XD   batch work\n"
      "               operations on the model, saved to -O\n"
      "Exit codes: 0 success, 255 a failed job, 1 no display or a start-up failure.\n",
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

// What the job wrote, on standard output; why it failed, on standard error.
void say_job_outcome() {
  for (const std::string& path : written_files.paths) std::printf("korvan: wrote %s\n", path.c_str());
  std::fflush(stdout);
  say_held_messages();
  if (command_line_options.exit_code != 0 && batch_job.failure.empty())
    std::fprintf(stderr, "korvan: %s\n", describe_run_failure().c_str());
}

// An NC program with nothing else to do: chosen as the menu would, with
// the work around the origin, before the first paint.
bool bare_nc_program() {
  const CommandLineOptions& cl = command_line_options;
  return cl.nc_given && !cl.nc_path.empty() && cl.run_level < 0 && cl.report_mode == 0 && !cl.model_given;
}

// The window: the message loop with the command line's action after the
// first paint; a bare NC program is chosen at once, as the menu would.
int run_window(int& argc, char** argv) {
  if (!start_qt_ui(argc, argv)) {
    std::fprintf(stderr, "korvan: cannot open the display\n");
    return 1;
  }
  // Sounds play through Qt from here on; the bank is loaded below.
  const int audio = start_qt_sound();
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
  if (bare_nc_program()) {
    main_window.startup_action_pending = 0;
    select_nc_program(absolute_path(command_line_options.nc_path));
  }
  run_qt_message_loop();
  stop_cut_threads();
  stop_qt_sound();
  stop_qt_ui();
  shut_down_program();
  unload_plugins();
  // A job that ended by itself in the window says what it wrote too.
  if (batch_job.unattended) say_job_outcome();
  return command_line_options.exit_code == 0 ? 0 : 255;
}

// The headless message loop of a batch job, until the window is closed;
// a loop that would wait for nothing closes it, so the job always ends.
void run_headless_message_loop() {
  while (!headless_ui().window_closed) {
    if (termination_requested()) {
      fail_batch_job("the job was ended by a terminating signal");
      if (request_main_window_close()) close_main_window();
      break;
    }
    if (!wait_for_message()) {
      if (request_main_window_close()) close_main_window();
      break;
    }
    UiMessage m;
    if (peek_message(m, true)) dispatch_message(m);
  }
}

// Batch mode: nothing shown, Qt never started; the window's state gets its
// first resize, which starts the command line's action (timer 7).
int run_batch() {
  catch_termination_signals();
  start_up_program();
  create_main_window_state();
  const UiWindowGeometry geometry = window_geometry();
  handle_main_window_size(geometry.frame.right - geometry.frame.left, geometry.frame.bottom - geometry.frame.top,
                          kSizeRestored);
  run_headless_message_loop();
  stop_cut_threads();
  shut_down_program();
  unload_plugins();
  say_job_outcome();
  return command_line_options.exit_code;
}

// The items after the program's name, as the parser reads them.
std::vector<std::string> argument_items(int argc, char** argv) {
  std::vector<std::string> items;
  for (int i = 1; i < argc; ++i) items.emplace_back(argv[i]);
  return items;
}

// The job and the display: a job that ends by itself runs in batch mode
// without a display; anything needing the window ends with 1. -1 to go on.
int settle_display(bool display) {
  CommandLineOptions& cl = command_line_options;
  if (display || cl.batch) return -1;
  if (command_line_job_ends_by_itself()) {
    std::fprintf(stderr, "korvan: warning: no display: the job runs in batch mode\n");
    cl.batch = 1;
    return -1;
  }
  // One line, as every failure: scripts read it whole.
  std::fprintf(stderr,
               "korvan: no display to open the window on (DISPLAY is not set); a job without a window runs as "
               "korvan -X6 program.nc [-Va] [-O model.stl] ... (see korvan --help)\n");
  return 1;
}

// Everything but -list: the command line parsed once the plug-ins are
// loaded, then the window or the batch job.
int run_job(int argc, char** argv) {
  // Until Qt starts (if ever) the headless backend serves in production.
  set_headless_production_mode(true);
  load_plugins();
  parse_command_line(argument_items(argc, argv));
  CommandLineOptions& cl = command_line_options;
  // A job that ends by itself does only what was asked: what the command
  // line cannot take fails it, in one line, before anything is run; the
  // window skips it with a warning.
  if (command_line_job_ends_by_itself() && !cl.problems.empty()) {
    std::string why;
    for (const std::string& problem : cl.problems) why += (why.empty() ? "" : "; ") + problem;
    std::fprintf(stderr, "korvan: nothing is run: %s\n", why.c_str());
    unload_plugins();
    return 255;
  }
  for (const std::string& problem : cl.problems) std::fprintf(stderr, "korvan: warning: %s\n", problem.c_str());
  // The main thread's processor, before any worker thread starts.
  if (cl.processor_number >= 0) set_main_thread_ideal_processor(cl.processor_number);
  const int display = settle_display(qt_display_available());
  if (display >= 0) {
    unload_plugins();
    return display;
  }
  if (cl.batch && !main_window.startup_action_pending) {
    std::fprintf(stderr, "korvan: nothing to do: a batch job needs an NC program or a model (korvan --help)\n");
    unload_plugins();
    return 255;
  }
  if (cl.batch) return run_batch() == 0 ? 0 : 255;
  return run_window(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is shown yet: the texts of message boxes go to standard error,
  // each a warning on one line. A batch job holds them: a failed job says
  // its one failure line.
  set_message_log_sink([](const std::string& text) {
    if (command_line_options.batch || batch_job.unattended) return hold_job_message(text);
    std::fprintf(stderr, "korvan: warning: %s\n", one_line(text).c_str());
  });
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
  if (!list) return run_job(argc, argv);
  const std::string program = take_arguments(argc, argv);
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
