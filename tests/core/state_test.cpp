// The one reset of core's records, and the one reset of its hooks.
#include "core/state.h"

#include <gtest/gtest.h>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/table_reload.h"
#include "core/tool_table.h"
#include "support/test_support.h"

namespace {

// The tests identify these functions by address, so a hook can be checked without calling it.
void no_action() {}
int run_active() { return 1; }
bool no_time(std::tm&) { return false; }
// The shell-open hook is checked by its effect: this counts the calls that get through.
int g_opened = 0;
void record_open(const std::string&) { ++g_opened; }

// Every hook record of core wired with something.
void wire_every_hook() {
  controller_table_hooks.free_nc_buffers = &no_action;
  tool_table_hooks = ToolTableHooks{};
  machine_table_hooks = MachineTableHooks{};
  ini_reader_hooks.set_command_panel_layout = &no_action;
  table_reload_hooks.update_main_title = &no_action;
  table_reload_hooks.run_active = &run_active;
  set_shell_open_hook(&record_open);
  set_log_time_source(&no_time);
}

}  // namespace

TEST(reset_core_state, every_record_returns_to_its_start_state) {
  TempDir dir(true);
  // The values set from here on differ from the start state, so a record the reset missed shows up
  // below. The unit, for example, goes to 100 and has to return to 1000.
  table_file_state.tool_table.path = "x.ttl";
  table_file_state.machine_table.status = kTableRead;
  startup_paths.ini_path = "x.ini";
  controller_settings.unit = 100;
  controller_settings.decimal_point = kDecimalPointNormal;
  controller_settings.dialect.code = kDialectOsp;
  offset_memory.radius[5] = 1.0f;
  machine_settings.name = "m";
  machine_settings.atc_type = kAtcWait;
  ini_settings.max_magazine = 3;
  ini_settings.tool_clearance_mode = kClearanceValue;
  ini_settings.arbor_clearance_mode = kClearanceYes;
  ini_settings.sync_mode = kSyncMapFile;
  alloc_tool_arrays();
  // Has to be on before load_sound_files further down, which otherwise returns 0 and loads
  // nothing.
  ini_settings.sound = 1;
  work_definition.min_corner.x = 5;
  command_line_options.ini_file_name = "y.ini";
  staging_colors.work = 1;
  os_version_info.os_name = "z";
  // Without an open stream the later check for a null stream would prove nothing.
  ASSERT_NE(open_log_file(), nullptr);
  // Four bytes are enough, since loading takes the file's contents unparsed.
  dir.write("pi.wav", "RIFF");
  ASSERT_EQ(load_sound_files(), 1);
  message_pump_state.last_call_ms = 7;
  english_messages = 1;
  table_reload_state.check_pending = 1;

  reset_core_state();

  EXPECT_TRUE(table_file_state.tool_table.path.empty());
  // The start state is not plain zero: the machine table begins as missing and already reported.
  EXPECT_EQ(table_file_state.machine_table.status, kTableMissingReported);
  EXPECT_TRUE(startup_paths.ini_path.empty());
  EXPECT_EQ(controller_settings.unit, 1000);
  EXPECT_EQ(controller_settings.decimal_point, kDecimalPointNo);
  EXPECT_EQ(controller_settings.dialect.code, kDialectGeneric);
  EXPECT_EQ(offset_memory.radius[5], 0.0f);
  EXPECT_TRUE(machine_settings.name.empty());
  EXPECT_EQ(machine_settings.atc_type, kAtcDirect);
  EXPECT_EQ(ini_settings.tool_clearance_mode, kClearanceNo);
  EXPECT_EQ(ini_settings.arbor_clearance_mode, kClearanceNo);
  EXPECT_EQ(ini_settings.sync_mode, kSyncNone);
  EXPECT_EQ(tool_count(), 0);
  // Compared with a fresh record instead of a number, so the test follows a change of the default.
  EXPECT_EQ(ini_settings.max_magazine, IniSettings{}.max_magazine);
  EXPECT_EQ(work_definition, WorkDefinition{});
  EXPECT_EQ(command_line_options.ini_file_name, "korvan.ini");
  EXPECT_EQ(staging_colors, ColorSet{});
  EXPECT_TRUE(os_version_info.os_name.empty());
  EXPECT_EQ(program_log.stream, nullptr);
  EXPECT_EQ(sound_bank.loaded, 0);
  for (const auto& image : sound_bank.image) EXPECT_TRUE(image.empty());
  EXPECT_EQ(message_pump_state.last_call_ms, 0);
  EXPECT_EQ(english_messages, 0);
  EXPECT_EQ(table_reload_state.check_pending, 0);
}

TEST(reset_core_state, leaves_every_hook_as_it_was) {
  // Resetting the data must not cut the wiring between core and its callers, so the hooks are set
  // first and expected unchanged afterwards.
  wire_every_hook();
  reset_core_state();
  EXPECT_EQ(controller_table_hooks.free_nc_buffers, &no_action);
  EXPECT_EQ(ini_reader_hooks.set_command_panel_layout, &no_action);
  EXPECT_EQ(table_reload_hooks.update_main_title, &no_action);
  EXPECT_EQ(table_reload_hooks.run_active, &run_active);
  // The counter is shared by the tests in this file and may hold calls from an earlier one.
  g_opened = 0;
  TempDir dir(true);
  list_other_windows(nullptr, 1);
  EXPECT_EQ(g_opened, 1);  // the shell-open hook is still in place
  // reset_core_state keeps the hooks, so they must be emptied here, or later tests in the same
  // process would still call these functions.
  reset_core_hooks();
}

TEST(reset_core_hooks, empties_every_hook_at_once) {
  wire_every_hook();
  reset_core_hooks();
  // The comparison is with a default record and not with null, so it also holds for a hook whose
  // default is a real function.
  EXPECT_EQ(controller_table_hooks.free_nc_buffers, ControllerTableHooks{}.free_nc_buffers);
  EXPECT_EQ(ini_reader_hooks.set_command_panel_layout, IniReaderHooks{}.set_command_panel_layout);
  EXPECT_EQ(table_reload_hooks.update_main_title, TableReloadHooks{}.update_main_title);
  EXPECT_EQ(table_reload_hooks.run_active, TableReloadHooks{}.run_active);
  g_opened = 0;
  TempDir dir(true);
  list_other_windows(nullptr, 1);
  // The same call that counted 1 with the hook in place now leaves the counter alone.
  EXPECT_EQ(g_opened, 0);
  // The log takes the system clock again: an entry has a real year.
  std::tm local{};
  // tm_year counts from 1900, so 124 is printed as 2024.
  local.tm_year = 124;
  EXPECT_EQ(format_log_line(local, "x").substr(0, 4), "2024");
}
