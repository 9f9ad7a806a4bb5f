// The global settings records and their resets.
#include "core/state.h"

#include <algorithm>

#include "core/controller_table.h"
#include "core/machine_table.h"
#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/table_reload.h"
#include "core/tool_table.h"
#include "platform/files.h"

// Holds the one instance of each core record and puts them back to their start-up values, mostly
// by assigning a default-constructed record over the old one. The tool table takes two steps: its
// reset leaves it without arrays, and alloc_tool_arrays then sizes them from
// ini_settings.max_magazine, so that setting must be final before the call.
TableFileState table_file_state;
StartupPaths startup_paths;
ControllerSettings controller_settings;
OffsetMemory offset_memory;
MachineSettings machine_settings;
ToolTable tool_table;
IniSettings ini_settings;
ColorSet staging_colors;
WorkDefinition work_definition;
CommandLineOptions command_line_options;
WrittenFiles written_files;
OsVersionInfo os_version_info;
int english_messages = 0;
ProgramLog program_log;
SoundBank sound_bank;
MessagePumpState message_pump_state;
TableReloadState table_reload_state;

void reset_table_file_state() { table_file_state = TableFileState{}; }

void reset_startup_paths() { startup_paths = StartupPaths{}; }

void fill_startup_paths() {
  std::string cwd = current_directory();
  // An empty result becomes "/", and "/home/a" becomes "/home/a/", so file names can be appended
  // directly.
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  startup_paths.startup_directory = cwd;
  startup_paths.program_path = program_path();
  startup_paths.program_folder = program_folder();
  // The first choice stays relative, so it holds only while the working directory is unchanged.
  startup_paths.help_index_path =
      file_exists("HELP/index.htm") ? std::string("HELP/index.htm")
                                    : startup_paths.program_folder + "HELP/index.htm";
}

void reset_controller_settings() { controller_settings = ControllerSettings{}; }

void reset_offset_memory() { offset_memory = OffsetMemory{}; }

void reset_machine_settings() { machine_settings = MachineSettings{}; }

void reset_tool_table() { tool_table = ToolTable{}; }

void alloc_tool_arrays() {
  // A MAX MAGAZINE below 1 would leave no tool 1 to select; keep one.
  const std::size_t n = static_cast<std::size_t>(std::max(ini_settings.max_magazine, 1)) + 1;
  // assign overwrites existing entries as well, so calling this again discards every tool's data.
  // With max_magazine 200, n is 201 and tool numbers 0 to 200 index directly; with 0 or -5, n is
  // 2.
  tool_table.used.assign(n, 0);
  tool_table.cutter.assign(n, CutterRecord{});
  tool_table.length.assign(n, ToolLenRecord{});
  tool_table.arbor.assign(n, ArborRecord{});
  tool_table.opt_feed.assign(n, OptFeedRecord{});
  tool_table.limit.assign(n, LimitRecord{});
  tool_table.shift.assign(n, 0.0f);
  tool_table.pen.assign(n, 0);
}

// Empties only the eight parallel arrays; header_arbor, the missing-arbor list and the tool
// numbers keep their values.
void free_tool_arrays() {
  tool_table.used.clear();
  tool_table.cutter.clear();
  tool_table.length.clear();
  tool_table.arbor.clear();
  tool_table.opt_feed.clear();
  tool_table.limit.clear();
  tool_table.shift.clear();
  tool_table.pen.clear();
}

// Existing tool arrays keep their size when max_magazine returns to 200, so bound tool indexes by
// tool_count().
void reset_ini_settings() { ini_settings = IniSettings{}; }
void reset_staging_colors() { staging_colors = ColorSet{}; }
void reset_work_definition() { work_definition = WorkDefinition{}; }
void reset_written_files() { written_files = WrittenFiles{}; }
void reset_command_line_options() { command_line_options = CommandLineOptions{}; }
void reset_os_version_info() { os_version_info = OsVersionInfo{}; }
void reset_english_messages() { english_messages = 0; }
void reset_message_pump() { message_pump_state = MessagePumpState{}; }
void reset_table_reload_state() { table_reload_state = TableReloadState{}; }

// The cutter array can stand for all eight because they are sized and cleared together. The result
// is 0 while no arrays are allocated.
int tool_count() { return static_cast<int>(tool_table.cutter.size()); }

void reset_core_state() {
  reset_table_file_state();
  reset_startup_paths();
  reset_controller_settings();
  reset_offset_memory();
  reset_machine_settings();
  reset_tool_table();
  reset_ini_settings();
  reset_work_definition();
  reset_command_line_options();
  reset_staging_colors();
  reset_os_version_info();
  reset_program_log();
  reset_written_files();
  // The INI reset above has already turned sound off, but freeing tests sound_bank.loaded instead,
  // so a loaded bank is still stopped and released.
  reset_sound_bank();
  reset_message_pump();
  reset_english_messages();
  reset_table_reload_state();
}

void reset_core_hooks() {
  controller_table_hooks = ControllerTableHooks{};
  tool_table_hooks = ToolTableHooks{};
  machine_table_hooks = MachineTableHooks{};
  reset_ini_reader_hooks();
  reset_table_reload_hooks();
  reset_services_hooks();
}
