/*
 * Tests the INI reader and writer end to end: a test writes a settings file into a temporary
 * folder, runs the reader and looks at the global settings, work box, table paths and start-up
 * paths it filled. The saving tests go the other way and compare either the file's exact text or
 * the settings after a second read. Because this state is global, the fixture resets it before and
 * after each test, and loops over cases reset it again between reads. Command-line options, hooks
 * and the system version are inputs of the reader, so they are set after a reset and before the
 * read. Messages to the user are checked through the headless user interface, which records them.
 */
#include "core/ini_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>

#include "core/messages.h"
#include "core/state.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// Each test runs in a fresh folder that is also the start-up folder, so the
// INI "korvan.ini" written there is the one the reader takes.
class IniTest : public ::testing::Test {
 protected:
  // Resetting here as well as at the end protects a test from state left by tests that do not use
  // this fixture.
  void SetUp() override { reset_all(); }
  void TearDown() override {
    reset_all();
    // The reader also sizes the tool arrays, as tool_count() shows after a read. The reset between
    // cases does not release them here, so the end of the test does it explicitly.
    free_tool_arrays();
  }
  // Resets only what is in memory. A korvan.ini already written stays on disk, so calling this and
  // then read_ini_settings() shows what a save really put into the file.
  static void reset_all() {
    reset_core_state();
    reset_core_hooks();
  }
  // Writes korvan.ini into the start-up folder and reads it.
  void read_ini(const std::string& text) {
    // There is no reset here: options, hooks and settings a test prepared must survive until the
    // read. Tests that read several texts call reset_all() themselves where earlier values could
    // disturb.
    dir_.write("korvan.ini", text);
    read_ini_settings();
  }
  // One key of [Define], read into fresh settings.
  void read_define(const std::string& key, const std::string& value) {
    // Without the reset, a value left by the previous case could pass for one that was read. It
    // also drops what a test prepared, so this helper does not suit tests that set options first.
    reset_all();
    read_ini("[Define]\n" + key + "=" + value + "\n");
  }
  std::string ini_text() const { return read_file(dir_.file("korvan.ini")); }

  TempDir dir_{true};
};

// The library may report 0 processors when it cannot tell; the clamp turns that into 1 and also
// caps large machines at the limit the settings have.
int32_t processors() {
  return std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, kMaxThreadCount);
}

// What a missing file gives: the record's start values, with those that
// depend on the process filled in; SOUND and PROGRESS BAR are set again
// so a changed start value of the record cannot hide a wrong default.
IniSettings missing_file_settings() {
  IniSettings e;
  // Taken from the global start-up paths, so this function gives the right folders only after the
  // reader has run.
  const std::string& start = startup_paths.startup_directory;
  e.target_ttl_dir = e.target_ctl_dir = e.target_mtl_dir = start;
  e.target_dmf_dir = e.current_dmf_dir = e.target_nc_dir = start;
  // The default depends on the machine the test runs on, so it is computed and not written as a
  // number.
  e.offset_thread_count = processors();
  e.sound = 0;
  e.progress_bar = 1;
  return e;
}

using Field = int32_t (*)(const IniSettings&);

// One key with one word and the code it must give. The field is read through a plain function
// pointer, so one table can reach members of nested records and of other integer types; sync_mode
// is widened by its lambda.
struct ModeCase {
  const char* section;
  const char* key;
  const char* value;
  Field field;
  int32_t expected;
};

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

TEST_F(IniTest, missing_file_gives_every_default) {
  read_ini_settings();
  // With no file in the start-up folder the path falls back to the program folder, though nothing
  // exists there either.
  EXPECT_EQ(startup_paths.ini_path, startup_paths.program_folder + "korvan.ini");
  const IniSettings expected = missing_file_settings();
  // The groups are compared one by one first, so that a failure points to the group; the
  // comparison of the whole record below then covers the rest.
  EXPECT_EQ(ini_settings.checks, expected.checks);
  EXPECT_EQ(ini_settings.display, expected.display);
  EXPECT_EQ(ini_settings.difference, expected.difference);
  EXPECT_EQ(ini_settings.hand_tools, expected.hand_tools);
  EXPECT_EQ(ini_settings.colors, expected.colors);
  EXPECT_TRUE(ini_settings == expected);
  EXPECT_EQ(work_definition, WorkDefinition{});
  EXPECT_EQ(work_definition.max_corner, (Vec3{100.0, 100.0, 30.0}));
  EXPECT_EQ(ini_settings.sound, 0);
  // The default magazine limit of 200 plus one more entry.
  EXPECT_EQ(tool_count(), 201);
}

TEST_F(IniTest, empty_file_gives_the_same_as_a_missing_one) {
  read_ini("; nothing here\n[Define]\n");
  // The path proves that this time the file was found, so the equal settings come from reading it
  // and not from a second miss.
  EXPECT_EQ(startup_paths.ini_path, dir_.file("korvan.ini"));
  EXPECT_TRUE(ini_settings == missing_file_settings());
}

// The table names here are the defaults, as no INI names any. The folder is searched for those
// names and the full path is kept.
TEST_F(IniTest, tables_are_looked_for_in_the_start_up_folder) {
  dir_.write("atc.ttl", "");
  dir_.write("hanuc.ctl", "");
  read_ini_settings();
  EXPECT_EQ(table_file_state.tool_table.path, dir_.file("atc.ttl"));
  EXPECT_EQ(table_file_state.controller_table.path, dir_.file("hanuc.ctl"));
  // Not found anywhere: the program folder, unchecked.
  EXPECT_EQ(table_file_state.machine_table.path, startup_paths.program_folder + "oguma.mtl");
}

TEST_F(IniTest, table_names_resolve_against_their_folders) {
  ASSERT_EQ(::mkdir(dir_.file("tables").c_str(), 0755), 0);
  dir_.write("tables/mill.ttl", "");
  // The folder comes from one key and the name from another. The name is written in capitals while
  // the file is in small letters, so the search must ignore case.
  read_ini("[Table]\nTarget_TTLdir=" + dir_.file("tables") + "\nTOOL_TABLE=MILL.TTL\n");
  // The name setting keeps the spelling of the INI; only the resolved path takes the spelling
  // found on disk.
  EXPECT_EQ(ini_settings.tool_table_name, "MILL.TTL");
  EXPECT_EQ(table_file_state.tool_table.path, dir_.file("tables/mill.ttl"));
}

// ---------------------------------------------------------------------------
// The INI file's own name and place

TEST_F(IniTest, ini_name_with_a_folder_is_a_path_as_given) {
  ASSERT_EQ(::mkdir(dir_.file("conf").c_str(), 0755), 0);
  dir_.write("conf/my.ini", "[Define]\nSOUND=ON\n");
  // A backslash counts as a folder separator, and the relative path is resolved against the
  // start-up folder: conf\my.ini becomes conf/my.ini below it.
  command_line_options.ini_file_name = "conf\\my.ini";
  read_ini_settings();
  EXPECT_EQ(startup_paths.ini_path, dir_.file("conf/my.ini"));
  EXPECT_EQ(ini_settings.sound, 1);
}

TEST_F(IniTest, ini_name_matches_the_start_up_folder_in_any_case) {
  dir_.write("KORVAN.INI", "[Define]\nSOUND=ON\n");
  read_ini_settings();
  // The path carries the name as it is on disk, not the default spelling in small letters.
  EXPECT_EQ(startup_paths.ini_path, dir_.file("KORVAN.INI"));
  EXPECT_EQ(ini_settings.sound, 1);
}

TEST_F(IniTest, help_index_in_the_current_folder) {
  ASSERT_EQ(::mkdir(dir_.file("HELP").c_str(), 0755), 0);
  dir_.write("HELP/index.htm", "");
  read_ini_settings();
  // The help path stays relative, unlike the table paths, while the start-up directory is kept
  // with a closing slash.
  EXPECT_EQ(startup_paths.help_index_path, "HELP/index.htm");
  EXPECT_EQ(startup_paths.startup_directory, dir_.path() + "/");
}

// ---------------------------------------------------------------------------
// Mode words

TEST_F(IniTest, mode_words_match_by_prefix_in_table_order) {
  // A value is compared by the start of its text, so YESPLEASE counts as YES and OFFICE as OFF,
  // while Y is too short. Longer words must be tried first: BINARY-OPEN gives 4, BINARY 3 and BIN
  // 2, and trying BIN first would give 2 for all three. An unknown word has a code of its own per
  // key, for example 0 for CUT-DATA but 3 for OPT-AIRCUT. An empty SOUND gives 1, though a missing
  // one gives 0.
  const ModeCase cases[] = {
      {"Define", "SOUND", "ON", [](const IniSettings& s) { return s.sound; }, 1},
      {"Define", "SOUND", "YES", [](const IniSettings& s) { return s.sound; }, 1},
      {"Define", "SOUND", "1", [](const IniSettings& s) { return s.sound; }, 1},
      {"Define", "SOUND", "off", [](const IniSettings& s) { return s.sound; }, 0},
      {"Define", "SOUND", "OFFICE", [](const IniSettings& s) { return s.sound; }, 0},
      {"Define", "SOUND", "", [](const IniSettings& s) { return s.sound; }, 1},
      {"ExecEditor", "SELECT OPEN", "YESPLEASE", [](const IniSettings& s) { return s.select_open; }, 1},
      {"ExecEditor", "SELECT OPEN", "yes", [](const IniSettings& s) { return s.select_open; }, 1},
      {"ExecEditor", "SELECT OPEN", "Y", [](const IniSettings& s) { return s.select_open; }, 0},
      {"OUTPUTdata", "CREATE MODE(LENGTH)", "APPEND", [](const IniSettings& s) { return s.create_mode_length; }, 1},
      {"OUTPUTdata", "CREATE MODE(LENGTH)", "APPEN", [](const IniSettings& s) { return s.create_mode_length; }, 1},
      {"OUTPUTdata", "CREATE MODE(VERIFY)", "append", [](const IniSettings& s) { return s.create_mode_verify; }, 1},
      {"OUTPUTdata", "CREATE MODE(VERIFY)", "APPE", [](const IniSettings& s) { return s.create_mode_verify; }, 0},
      {"OUTPUTdata", "NAMING MODE(LENGTH)", "AUTO", [](const IniSettings& s) { return s.naming_mode_length; }, 2},
      {"OUTPUTdata", "NAMING MODE(VERIFY)", "AUTO", [](const IniSettings& s) { return s.naming_mode_verify; }, 2},
      {"OUTPUTdata", "NAMING MODE(VERIFY)", "NO", [](const IniSettings& s) { return s.naming_mode_verify; }, 1},
      {"OUTPUTdata", "MACHINE TYPE", "LATHE", [](const IniSettings& s) { return s.machine_type; }, 2},
      {"Optimize", "CUT-DATA", "BINARY-OPEN", [](const IniSettings& s) { return s.cut_data; }, 4},
      {"Optimize", "CUT-DATA", "BINARY", [](const IniSettings& s) { return s.cut_data; }, 3},
      {"Optimize", "CUT-DATA", "BIN", [](const IniSettings& s) { return s.cut_data; }, 2},
      {"Optimize", "CUT-DATA", "NONSENSE", [](const IniSettings& s) { return s.cut_data; }, 0},
      {"Optimize", "OPT-AIRCUT", "MAXOPTF", [](const IniSettings& s) { return s.opt_aircut; }, 2},
      {"Optimize", "OPT-AIRCUT", "OTHER", [](const IniSettings& s) { return s.opt_aircut; }, 3},
      {"Optimize", "OPT-CUT", "ESCAPE", [](const IniSettings& s) { return s.opt_cut; }, 2},
      {"Optimize", "OPT-NC", "YES", [](const IniSettings& s) { return s.opt_nc; }, 1},
      {"Optimize", "PEAK FILTER", "OFF", [](const IniSettings& s) { return s.peak_filter; }, 0},
      {"Define", "OPTIMIZE DRAWING", "NO_OLD", [](const IniSettings& s) { return s.display.optimize_drawing; }, 1},
      {"Define", "OPTIMIZE DRAWING", "NOTHING", [](const IniSettings& s) { return s.display.optimize_drawing; }, 0},
      {"Define", "OPTIMIZE DRAWING", "NO", [](const IniSettings& s) { return s.display.optimize_drawing_kept; }, 0},
      {"Define", "BASIC AXIS", "OFF", [](const IniSettings& s) { return s.display.basic_axis; }, 0},
      {"Define", "BASIC AXIS", "ON", [](const IniSettings& s) { return s.display.basic_axis; }, 1},
      {"Define", "PROGRESS BAR", "OFF", [](const IniSettings& s) { return s.progress_bar; }, 0},
      {"Define", "PROGRESS BAR", "NO", [](const IniSettings& s) { return s.progress_bar; }, 0},
      {"Define", "VOLUME UNIT", "M3", [](const IniSettings& s) { return s.volume_unit; }, 1},
      {"Define", "VOLUME UNIT", "mm3", [](const IniSettings& s) { return s.volume_unit; }, 0},
      {"Define", "STOP KEY", "SPACE", [](const IniSettings& s) { return s.stop_key; }, 0x20},
      {"Define", "STOP KEY", "PAUSE", [](const IniSettings& s) { return s.stop_key; }, 0x13},
      {"Define", "ESCAPE KEY", "BREAK", [](const IniSettings& s) { return s.escape_key; }, 0x03},
      {"Define", "ESCAPE KEY", "ESCAPE", [](const IniSettings& s) { return s.escape_key; }, 0x1B},
      {"Define", "TOOL BASE POINT", "ARBOR-TOP", [](const IniSettings& s) { return s.tool_base_point; }, 5},
      {"Define", "NEW CONTROL POINT", "SPECIFY", [](const IniSettings& s) { return s.new_control_point; }, 2},
      {"Define", "NEW CONTROL POINTD", "CURRENT", [](const IniSettings& s) { return s.new_control_point_load; }, 1},
      {"Define", "NEW CONTROL POINTD", "CURRENT", [](const IniSettings& s) { return s.new_control_point; }, 0},
      {"Define", "COLOR MODE", "CUT", [](const IniSettings& s) { return s.display.color_mode; }, 1},
      {"Define", "TOOL-TOP COLOR MODE", "PEN COLOR", [](const IniSettings& s) { return s.tool_top_color_mode; }, 0},
      {"Define", "UPDATE", "FULL", [](const IniSettings& s) { return s.update; }, 1},
      {"Define", "THIN X-EDGE", "NONE", [](const IniSettings& s) { return s.thin_x_edge; }, 0},
      {"Define", "LENGTH TYPE", "TYPE3", [](const IniSettings& s) { return s.length_type; }, 3},
      {"Define", "HEIGHT CHECK", "STOP", [](const IniSettings& s) { return s.checks.height_check; }, 3},
      {"Define", "CHIP-W CHECK", "YES", [](const IniSettings& s) { return s.checks.chip_check; }, 2},
      {"Define", "DIFFERENCE MODE", "ALWAYS", [](const IniSettings& s) { return s.display.difference_mode; }, 1},
      {"Define", "DIFFERENCE AREA", "MINUS", [](const IniSettings& s) { return s.difference.area; }, -1},
      {"Define", "DIFFERENCE DIRECTION", "NORMAL", [](const IniSettings& s) { return s.difference.direction; }, 1},
      {"Define", "DIFFERENCE KEEP SAME COLOR", "YES", [](const IniSettings& s) { return s.difference.unmark_others; }, 0},
      {"Define", "IME VERSION", "OLD", [](const IniSettings& s) { return s.ime_version_old; }, 1},
      {"Define", "IME VERSION", "NEW", [](const IniSettings& s) { return s.ime_version_old; }, 0},
      {"DMFdata", "BOTTOM FILTER", "YES", [](const IniSettings& s) { return s.bottom_filter; }, 2},
      {"DMFdata", "VALUE TYPE", "INTEGER", [](const IniSettings& s) { return s.value_type; }, 1},
      {"Mouse", "MOVE SWITCH", "RBUTTONDOWN", [](const IniSettings& s) { return s.move_switch; }, 1},
      {"Mouse", "MOVE SWITCH", "OTHER", [](const IniSettings& s) { return s.move_switch; }, 0},
      {"Mouse", "WHEEL ZOOM", "REVERSE", [](const IniSettings& s) { return s.wheel_zoom; }, 1},
      {"Sync", "SYNC MODE", "MAPFILE", [](const IniSettings& s) { return int32_t{s.sync_mode}; }, 2},
      {"Sync", "SYNC MODE", "SYNCHRO", [](const IniSettings& s) { return int32_t{s.sync_mode}; }, 1},
      {"Sync", "SYNC MODE", "NO", [](const IniSettings& s) { return int32_t{s.sync_mode}; }, 0},
      {"ExecEditor", "CLOSE END", "YES", [](const IniSettings& s) { return s.close_end; }, 1},
      {"DMFdata", "STL FILTER", "ON", [](const IniSettings& s) { return s.stl_filter; }, 1},
      {"DMFdata", "STL CHECK", "ON", [](const IniSettings& s) { return s.stl_check; }, 1},
      {"DMFdata", "SHARE MODE", "YES", [](const IniSettings& s) { return s.share_mode; }, 1},
      {"OUTPUTdata", "NAMING MODE(LENGTH)", "FIXED", [](const IniSettings& s) { return s.naming_mode_length; }, 1},
      {"Optimize", "V-VALUE", "TORQUE", [](const IniSettings& s) { return s.v_value; }, 1},
      {"Optimize", "OPT-CUT", "NO", [](const IniSettings& s) { return s.opt_cut; }, 0},
      {"Optimize", "OPT-CUT", "OTHER", [](const IniSettings& s) { return s.opt_cut; }, 1},
      {"Optimize", "OPT-AIRCUT", "ESCAPE", [](const IniSettings& s) { return s.opt_aircut; }, 1},
      {"Optimize", "CUT-DATA", "YES", [](const IniSettings& s) { return s.cut_data; }, 1},
      {"Optimize", "CUT-DATA NAME MODE", "AUTO", [](const IniSettings& s) { return s.cut_data_name_mode; }, 1},
      {"Optimize", "OPT-NC", "NO", [](const IniSettings& s) { return s.opt_nc; }, 0},
      {"Optimize", "OPT-NC", "OTHER", [](const IniSettings& s) { return s.opt_nc; }, 2},
      {"Optimize", "OPT-NC NAME MODE", "AUTO", [](const IniSettings& s) { return s.opt_nc_name_mode; }, 1},
      {"Define", "MESH MODE", "YES", [](const IniSettings& s) { return s.display.mesh_mode; }, 1},
      {"Define", "DISPLAY GUIDANCE", "NO", [](const IniSettings& s) { return s.display_guidance; }, 0},
      {"Define", "DISPLAY GUIDANCE", "YES", [](const IniSettings& s) { return s.display_guidance; }, 1},
      {"Define", "DISPLAY GUIDANCE", "OTHER", [](const IniSettings& s) { return s.display_guidance; }, 2},
      {"Define", "PERSPECTIVE", "OFF", [](const IniSettings& s) { return s.perspective; }, 0},
      {"Define", "DISCOLORATION MODE", "ON", [](const IniSettings& s) { return s.discoloration_mode; }, 1},
      {"Define", "CONSTRUCTION POINT", "ON", [](const IniSettings& s) { return s.display.construction_point; }, 1},
      {"Define", "BOUNDARY BOX", "OFF", [](const IniSettings& s) { return s.display.boundary_box; }, 0},
      {"Define", "BASIC AXIS", "NO", [](const IniSettings& s) { return s.display.basic_axis; }, 0},
      {"Define", "TOOL DISPLAY", "OFF", [](const IniSettings& s) { return s.tool_display; }, 0},
      {"Define", "PATH(START)", "YES", [](const IniSettings& s) { return s.display.path_start; }, 1},
      {"Define", "PATH(RESULT)", "NO", [](const IniSettings& s) { return s.display.path_result; }, 0},
      {"Define", "UPDATE", "YES", [](const IniSettings& s) { return s.update; }, 1},
      {"Define", "TOOL BASE POINT", "BALL-CENTER", [](const IniSettings& s) { return s.tool_base_point; }, 1},
      {"Define", "TOOL BASE POINT", "F-CENTER", [](const IniSettings& s) { return s.tool_base_point; }, 2},
      {"Define", "TOOL BASE POINT", "R-HEIGHT", [](const IniSettings& s) { return s.tool_base_point; }, 3},
      {"Define", "TOOL BASE POINT", "LENGTH-TOP", [](const IniSettings& s) { return s.tool_base_point; }, 4},
      {"Define", "THIN Y-EDGE", "NONE", [](const IniSettings& s) { return s.thin_y_edge; }, 0},
      {"Define", "LENGTH TYPE", "TYPE2", [](const IniSettings& s) { return s.length_type; }, 2},
      {"Define", "LENGTH TYPE", "TYPE4", [](const IniSettings& s) { return s.length_type; }, 4},
      {"Define", "HEIGHT CHECK", "OUTPUT", [](const IniSettings& s) { return s.checks.height_check; }, 1},
      {"Define", "CHIP-W CHECK", "STOP", [](const IniSettings& s) { return s.checks.chip_check; }, 3},
      {"Define", "IGNORE G00", "YES", [](const IniSettings& s) { return s.ignore_g00; }, 1},
      {"Define", "ESCAPE KEY", "PAUSE", [](const IniSettings& s) { return s.escape_key; }, 0x13},
      {"Define", "STOP KEY", "CTRL", [](const IniSettings& s) { return s.stop_key; }, 0x11},
      {"Define", "PROGRESS BAR", "ON", [](const IniSettings& s) { return s.progress_bar; }, 1},
      {"Define", "DIFFERENCE KEEP SAME COLOR", "NO", [](const IniSettings& s) { return s.difference.unmark_others; }, 1},
  };
  for (const ModeCase& c : cases) {
    // Some cases name one key and check another field, such as NEW CONTROL POINTD against
    // new_control_point. Only fresh settings can show that the second one was left alone.
    reset_all();
    read_ini(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    EXPECT_EQ(c.field(ini_settings), c.expected) << c.key << "=" << c.value;
  }
}

// With version code 1 a missing key and an unknown word both give 1. The table above expects 0 for
// the same unknown word with the version as the reset leaves it.
TEST_F(IniTest, move_switch_default_follows_the_os_version) {
  os_version_info.version_code = 1;
  read_ini("[Mouse]\n");
  EXPECT_EQ(ini_settings.move_switch, 1);
  os_version_info.version_code = 1;
  read_ini("[Mouse]\nMOVE SWITCH=OTHER\n");
  EXPECT_EQ(ini_settings.move_switch, 1);
}

TEST_F(IniTest, interference_sets_the_first_arbor_check_code) {
  // INTERFERENCE also chooses a starting value for the arbor check, which an ARBOR CHECK key then
  // replaces. ARBOR alone gives 3, but with OUTPUT it gives 1. The order of the two keys'
  // evaluation matters for this.
  const struct {
    const char* interference;
    const char* arbor;  // nullptr: the key is absent
    // The pause flag is 1 in the rows where one of the two keys says STOP, whichever it is: STOP
    // with no arbor key, or YES with an arbor key of STOP.
    int32_t rapid, arbor_check, any_pause;
  } cases[] = {
      {"ARBOR", nullptr, 0, 3, 0}, {"ARBOR", "OUTPUT", 0, 1, 0}, {"NO", nullptr, 0, 1, 0},
      {"TOOL", "NG", 1, 1, 0},     {"STOP", nullptr, 2, 3, 1},   {"YES", "STOP", 1, 4, 1},
      {"YES", "CUT", 1, 2, 0},     {"YES", nullptr, 1, 3, 0},
  };
  for (const auto& c : cases) {
    reset_all();
    std::string text = std::string("[Define]\nINTERFERENCE=") + c.interference + "\n";
    // An absent key is not the same case as an empty one, so the line is left out entirely for a
    // null pointer.
    if (c.arbor) text += std::string("ARBOR CHECK=") + c.arbor + "\n";
    read_ini(text);
    EXPECT_EQ(ini_settings.checks.interference, c.rapid) << c.interference;
    EXPECT_EQ(ini_settings.checks.arbor_check, c.arbor_check) << c.interference;
    EXPECT_EQ(ini_settings.checks.any_pause, c.any_pause) << c.interference;
  }
}

TEST_F(IniTest, spindle_check_with_its_speed_range) {
  // The range is taken only when both numbers are there: YES 500 leaves 0 and 0, while YES=200,
  // 900 gives both despite the equals sign and the space. With NO the range is ignored. Only STOP
  // raises the pause flag.
  const struct {
    const char* value;
    int32_t check;
    double low, high;
    int32_t any_pause;
  } cases[] = {
      {"STOP 100,8000", 2, 100, 8000, 1}, {"YES", 1, 0, 0, 0},       {"YES 500", 1, 0, 0, 0},
      {"YES=200, 900", 1, 200, 900, 0},   {"NO 100,200", 0, 0, 0, 0}, {"1", 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    read_define("SPINDLE CHECK", c.value);
    EXPECT_EQ(ini_settings.checks.spindle_check, c.check) << c.value;
    EXPECT_EQ(ini_settings.checks.spindle_min, c.low) << c.value;
    EXPECT_EQ(ini_settings.checks.spindle_max, c.high) << c.value;
    EXPECT_EQ(ini_settings.checks.any_pause, c.any_pause) << c.value;
  }
}

TEST_F(IniTest, number_keys_with_their_replacements) {
  read_define("RAPID FEEDRATE", "NO");
  // The word NO is replaced by this very large feed rate, which is also what a missing or refused
  // value leaves.
  EXPECT_EQ(ini_settings.checks.rapid_feedrate, 999999999.0);
  read_define("RAPID FEEDRATE", "5000");
  EXPECT_EQ(ini_settings.checks.rapid_feedrate, 5000.0);
  read_define("TOOL CLEARANCE", "2.5");
  // A number switches the clearance to value mode and is stored beside it; the word YES, below,
  // selects a mode of its own.
  EXPECT_EQ(ini_settings.tool_clearance_mode, kClearanceValue);
  EXPECT_EQ(ini_settings.tool_clearance, 2.5);
  read_define("ARBOR CLEARANCE", "YES");
  EXPECT_EQ(ini_settings.arbor_clearance_mode, kClearanceYes);
  read_define("OPTIMIZE DOTS", "0.5");
  // Values below 1 are raised to 1, and larger ones such as 2 are kept.
  EXPECT_EQ(ini_settings.optimize_dots, 1.0f);
  read_define("OPTIMIZE DOTS", "2");
  EXPECT_EQ(ini_settings.optimize_dots, 2.0f);
  read_define("ANGLE-A", "200");
  EXPECT_EQ(ini_settings.angle_a, 200.0f);
  // The angle is stored twice, as the current and as the initial one, and 200 is neither wrapped
  // nor limited.
  EXPECT_EQ(ini_settings.angle_a_initial, 200.0f);
  // Not a number: 0.
  read_ini("[Optimize]\nESCAPE-HEIGHT=abc\nV-APPROACH=2.5\n");
  // A text without a number reads as 0. That differs from a number too large to store, which
  // leaves the default of 3.
  EXPECT_EQ(ini_settings.escape_height, 0.0f);
  EXPECT_EQ(ini_settings.v_approach, 2.5f);
}

// A word that switches the area off and a list in brackets share the key. Numbers missing at the
// end of the list become 0, as in the box of (1,2,-3).
TEST_F(IniTest, target_area_reads_up_to_six_numbers) {
  read_define("TARGET AREA", "NO");
  EXPECT_EQ(ini_settings.target_area, 0);
  read_define("TARGET AREA", "(1,2,3,4,5,6)");
  EXPECT_EQ(ini_settings.target_area, 1);
  EXPECT_EQ(ini_settings.target_area_box, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
  read_define("TARGET AREA", "(1,2,-3)");
  EXPECT_EQ(ini_settings.target_area_box, (std::array<double, 6>{1, 2, -3, 0, 0, 0}));
}

TEST_F(IniTest, dmf_levels_by_their_first_character) {
  // The level combines two switches: 2 drops the line tags, 3 drops the undo data and 4 drops
  // both. An unknown digit or an empty value acts like level 1, which keeps both.
  const struct {
    const char* value;
    int32_t line_tags, undo;
  } data_levels[] = {{"1", 1, 1}, {"2", 0, 1}, {"3", 1, 0}, {"4", 0, 0}, {"9", 1, 1}, {"", 1, 1}};
  for (const auto& c : data_levels) {
    reset_all();
    read_ini(std::string("[DMFdata]\nDATA_LEVEL=") + c.value + "\n");
    EXPECT_EQ(ini_settings.keep_line_tags, c.line_tags) << c.value;
    EXPECT_EQ(ini_settings.keep_undo, c.undo) << c.value;
  }
  // Only the first character counts, so 3x is level 3; 5 and an empty value fall back to 1.
  const struct {
    const char* value;
    int32_t level;
  } save_levels[] = {{"2", 2}, {"3x", 3}, {"5", 1}, {"", 1}};
  for (const auto& c : save_levels) {
    reset_all();
    read_ini(std::string("[DMFdata]\nSAVE_LEVEL=") + c.value + "\n");
    EXPECT_EQ(ini_settings.save_level, c.level) << c.value;
  }
}

TEST_F(IniTest, sync_display_needs_share_mode) {
  // The value 5 is ignored while share mode is off, although the key itself is well formed.
  read_ini("[DMFdata]\nSYNC DISPLAY=5\n");
  EXPECT_EQ(ini_settings.sync_display, 0);
  read_ini("[DMFdata]\nSHARE MODE=YES\nSYNC DISPLAY=5\n");
  EXPECT_EQ(ini_settings.sync_display, 5);
}

TEST_F(IniTest, text_keys_are_cut_to_their_buffers) {
  // Overlong values are shortened without an error. The limit differs by key: 30 letters leave 23
  // for the progress name, 40 leave 35 for both share names, 12 leave 9 for the suffix and 300
  // leave 255 for a table name.
  read_ini(
      "[Define]\nPROGRESS NAME=" + std::string(30, 'p') + "\n[DMFdata]\nSHARE NAME=" + std::string(40, 's') +
      "\n[OUTPUTdata]\nVERIFY SUFFIX=abcdefghijkl\n[Sync]\nSHARE NAME=" + std::string(40, 'y') +
      "\n[Table]\nTOOL_TABLE=" + std::string(300, 't') + "\n");
  EXPECT_EQ(ini_settings.progress_name, std::string(23, 'p'));
  EXPECT_EQ(ini_settings.share_name, std::string(35, 's'));
  EXPECT_EQ(ini_settings.verify_suffix, "abcdefghi");
  EXPECT_EQ(ini_settings.sync_share_name, std::string(35, 'y'));
  EXPECT_EQ(ini_settings.tool_table_name, std::string(255, 't'));
}

TEST_F(IniTest, the_editors_remote_command_is_read_as_written_and_empty_by_default) {
  read_ini("[ExecEditor]\nEXEC_PROGRAM=gedit\n");
  EXPECT_EQ(ini_settings.exec_remote, "");
  // The key is found in small letters and with spaces around the equals sign. Quotes, backslashes,
  // angle brackets and the %2 place holder must all come through unchanged, because the text is a
  // command line for another program.
  read_ini("[ExecEditor]\nexec_remote = nvim --server /run/k.sock --remote-send \"<C-\\><C-N>:%2<CR>\"\n");
  EXPECT_EQ(ini_settings.exec_remote, "nvim --server /run/k.sock --remote-send \"<C-\\><C-N>:%2<CR>\"");
}

TEST_F(IniTest, editors_default_to_the_program_as_read) {
  read_ini("[ExecEditor]\nEXEC_PROGRAM=gedit\nEXEC_MON_EDITOR=kate\n");
  // Editors without a key of their own take the main program, so naming one program is enough; a
  // key of its own, as for EXEC_MON_EDITOR, wins.
  EXPECT_EQ(ini_settings.exec_ttl_editor, "gedit");
  EXPECT_EQ(ini_settings.exec_def_editor, "gedit");
  EXPECT_EQ(ini_settings.exec_mon_editor, "kate");
  EXPECT_EQ(ini_settings.self_exec_option, "-X2 RAVUV!.NC");
  // A loaded editor plug-in replaces the program; the editors keep the text read.
  ini_reader_hooks.editor_plugin_program = [](std::string& program) { program = "plug:" + program; };
  ini_reader_hooks.editor_plugin_option = [](std::string& option) { option += " -n"; };
  read_ini("[ExecEditor]\nEXEC_PROGRAM=gedit\n");
  EXPECT_EQ(ini_settings.exec_program, "plug:gedit");
  // The option hook works on the option already determined, here the default %1, and adds to it.
  EXPECT_EQ(ini_settings.exec_option, "%1 -n");
  // This fixes the order: the editors copy the program before the hook changes it. Running the
  // hook first would give plug:gedit here too.
  EXPECT_EQ(ini_settings.exec_ctl_editor, "gedit");
}

TEST_F(IniTest, command_panel_layout_is_set_before_any_key_is_read) {
  // The hook is a plain function pointer, so its lambda cannot capture a local variable; a static
  // one can be used without capture. The value -100 would show that the hook was not called.
  static int32_t sound_seen = -100;
  sound_seen = -100;
  // A value the reader itself would not produce from SOUND=OFF. Seeing 7 in the hook shows it ran
  // before the key was read and before the old value was replaced.
  ini_settings.sound = 7;
  ini_reader_hooks.set_command_panel_layout = [] { sound_seen = ini_settings.sound; };
  read_ini("[Define]\nSOUND=OFF\n");
  EXPECT_EQ(sound_seen, 7);
  EXPECT_EQ(ini_settings.sound, 0);
}

// ---------------------------------------------------------------------------
// Derived values

TEST_F(IniTest, light_vector_gives_the_light_angles) {
  // The azimuth counts counter-clockwise from +x in the range from 0, so (0,-1,1) gives 270 and
  // not -90. The elevation is measured from the z axis: 90 for a horizontal vector, 45 for
  // (1,0,1), and 0 for (0,0,-5) although that one points down. A component that overflows to
  // infinity gives no direction, like the zero vector.
  const struct {
    const char* value;
    double azimuth, elevation;
    Vec3 unit;
  } cases[] = {
      {"(1,0,1)", 0.0, 45.0, {std::sqrt(0.5), 0.0, std::sqrt(0.5)}},
      {"(0,-1,1)", 270.0, 45.0, {0.0, -std::sqrt(0.5), std::sqrt(0.5)}},
      {"(-1,0,0)", 180.0, 90.0, {-1.0, 0.0, 0.0}},
      {"(0,0,-5)", 0.0, 0.0, {0.0, 0.0, -1.0}},
      {"(0,0,0)", 0.0, 0.0, {0.0, 0.0, 1.0}},  // no direction: straight above
      {"(1e999,0,0)", 0.0, 0.0, {0.0, 0.0, 1.0}},
  };
  for (const auto& c : cases) {
    read_define("LIGHT VECTOR", c.value);
    EXPECT_NEAR(ini_settings.light_azimuth, c.azimuth, 1e-9) << c.value;
    EXPECT_NEAR(ini_settings.light_elevation, c.elevation, 1e-9) << c.value;
    EXPECT_NEAR(ini_settings.light_vector.x, c.unit.x, 1e-12) << c.value;
    EXPECT_NEAR(ini_settings.light_vector.y, c.unit.y, 1e-12) << c.value;
    EXPECT_NEAR(ini_settings.light_vector.z, c.unit.z, 1e-12) << c.value;
  }
}

TEST_F(IniTest, work_and_move_pitches) {
  // A number behind AUTO means different things for the two keys. For the work pitch it is a
  // limit: AUTO50000 gives 50000, and an unusable -5 leaves 20000. For the move pitch it is a
  // factor on the work pitch: AUTO2 with 0.5 gives 1.0, AUTO0.5 with 0.25 gives 0.125, and AUTO0
  // acts like a factor of 1. The accepted work pitches include both 0.0001 and 100.
  const struct {
    const char* work;
    const char* move;
    int32_t auto_pitch, limit;
    double work_pitch, user_pitch;
    int32_t auto_move;
    double move_pitch;
  } cases[] = {
      {"AUTO", "1.0", 1, 20000, 1.0, 1.0, 0, 1.0},
      {"AUTO50000", "AUTO", 1, 50000, 1.0, 1.0, 1, 1.0},
      {"auto 300", "AUTO0", 1, 300, 1.0, 1.0, 1, 1.0},
      {"AUTO-5", "0.2", 1, 20000, 1.0, 1.0, 0, 0.2},
      {"0.5", "AUTO2", 0, 20000, 0.5, 0.5, 1, 1.0},
      {"0.25", "AUTO0.5", 0, 20000, 0.25, 0.25, 1, 0.125},
      // A pitch of 0 or less would make the grid infinite: the default stands.
      {"0", "-1", 0, 20000, 1.0, 1.0, 0, 1.0},
      {"-2", "abc", 0, 20000, 1.0, 1.0, 0, 1.0},
      // Outside the pitches a work may have: the default stands too.
      {"1e-18", "1.0", 0, 20000, 1.0, 1.0, 0, 1.0},
      {"0.0001", "1.0", 0, 20000, 0.0001, 0.0001, 0, 1.0},
      {"100", "1.0", 0, 20000, 100.0, 100.0, 0, 1.0},
      {"100.5", "1.0", 0, 20000, 1.0, 1.0, 0, 1.0},
  };
  for (const auto& c : cases) {
    reset_all();
    read_ini(std::string("[Define]\nPITCH(WORK)=") + c.work + "\nPITCH(MOVE)=" + c.move + "\n");
    EXPECT_EQ(ini_settings.auto_pitch, c.auto_pitch) << c.work;
    EXPECT_EQ(ini_settings.auto_pitch_limit, c.limit) << c.work;
    EXPECT_EQ(ini_settings.work_pitch, c.work_pitch) << c.work;
    // The work pitch is stored twice, and both copies must agree after a read, also when the
    // default replaced a refused value.
    EXPECT_EQ(ini_settings.user_pitch, c.user_pitch) << c.work;
    EXPECT_EQ(ini_settings.auto_move_pitch, c.auto_move) << c.move;
    EXPECT_EQ(ini_settings.move_pitch, c.move_pitch) << c.move;
  }
}

TEST_F(IniTest, thread_counts) {
  const int32_t cpus = processors();
  // ONE begins with ON and therefore means all processors, not one thread. Negative numbers and
  // texts without a number give 0, and large ones stop at the limit.
  const struct {
    const char* value;
    int32_t stripes;
  } cases[] = {{"NO", 0},         {"OFF", 0},    {"NONE", 0}, {"ON", cpus}, {"YES", cpus},
               {"ONE", cpus}, {"4", 4},    {"1", 1},    {"-3", 0},          {"100000", kMaxThreadCount},
               {"abc", 0}};
  for (const auto& c : cases) {
    read_define("threadnc", c.value);
    EXPECT_EQ(ini_settings.stripe_count, c.stripes) << c.value;
    // There is one worker fewer than stripes, so a single stripe needs none. The lower bound keeps
    // 0 stripes from giving -1 workers.
    EXPECT_EQ(ini_settings.worker_count, std::max(c.stripes - 1, 0)) << c.value;
  }
  read_define("MULTI THREAD", "3");
  EXPECT_EQ(ini_settings.offset_thread_count, 3);
  // The 32-bit key is not the one a 64-bit build reads.
  read_define("threadno", "5");
  // The 5 is ignored and the default, the number of processors, remains.
  EXPECT_EQ(ini_settings.offset_thread_count, cpus);
}

TEST_F(IniTest, sizes_and_indices_are_limited) {
  const struct {
    const char* value;
    // The limit sizes the tool arrays, so it is forced into the range from 1 to the maximum;
    // 2000000000 would otherwise ask for a huge allocation.
    int32_t magazine;
  } magazines[] = {{"0", 1}, {"-5", 1}, {"abc", 1}, {"50", 50}, {"2000000000", kMaxMagazineLimit}};
  for (const auto& c : magazines) {
    read_define("MAX MAGAZINE", c.value);
    EXPECT_EQ(ini_settings.max_magazine, c.magazine) << c.value;
    // Index 0 exists besides the magazine places, hence one entry more than the limit.
    EXPECT_EQ(tool_count(), c.magazine + 1) << c.value;
  }
  read_define("THIN COUNT", "1");
  // Smaller counts are raised to 2.
  EXPECT_EQ(ini_settings.thin_count, 2);
  read_define("THIN COUNT", "7");
  EXPECT_EQ(ini_settings.thin_count, 7);
  read_ini("[Define]\nWELDING(PEN)=9\nGRINDER(PEN)=7\nPAPER(PEN)=-1\n");
  // Pens beyond the range fall back to 0 and are not moved to the nearest limit: 9 gives 0, while
  // 7 is still accepted.
  EXPECT_EQ(ini_settings.hand_tools.welding_pen, 0);
  EXPECT_EQ(ini_settings.hand_tools.grinder_pen, 7);
  EXPECT_EQ(ini_settings.hand_tools.paper_pen, 0);
  // The INI counts from 1 and the slot from 0, so number 2 becomes slot 1 and 99 becomes 98.
  // Numbers below 1 and texts without a number give slot 0. The total is stored as read, even -1.
  const struct {
    const char* total;
    const char* number;
    int32_t sync_total, slot;
  } syncs[] = {{"2", "0", 2, 0},   {"2", "1", 2, 0},   {"2", "2", 2, 1},
               {"20", "99", 20, 98}, {"-1", "-4", -1, 0}, {"3", "abc", 3, 0}, {"9", "3", 9, 2}};
  for (const auto& c : syncs) {
    reset_all();
    read_ini(std::string("[Sync]\nSYNC TOTAL=") + c.total + "\nSYNC NO=" + c.number + "\n");
    EXPECT_EQ(ini_settings.sync_total, c.sync_total) << c.total;
    EXPECT_EQ(ini_settings.sync_slot, c.slot) << c.number;
    EXPECT_EQ(ini_settings.sync_timeout, 0);
  }
  read_ini("[Sync]\nSYNC TIMEOUT=12\n");
  EXPECT_EQ(ini_settings.sync_timeout, 12);
}

TEST_F(IniTest, difference_color_pen_or_penki) {
  // A text beginning with PEN selects pen mode, with or without a space before the number, but
  // PENKI and unknown words do not. Outside 1 to 7 the pen falls back to 1 and pen mode stays on,
  // as for PEN 9 and PEN0.
  const struct {
    const char* value;
    int32_t pen_mode, pen;
  } cases[] = {{"PENKI", 0, 1}, {"PEN3", 1, 3}, {"PEN 7", 1, 7}, {"PEN 9", 1, 1},
               {"PEN", 1, 1},   {"pen2", 1, 2}, {"RED", 0, 1},   {"PEN0", 1, 1}};
  for (const auto& c : cases) {
    read_define("DIFFERENCE COLOR", c.value);
    EXPECT_EQ(ini_settings.difference.pen_mode, c.pen_mode) << c.value;
    EXPECT_EQ(ini_settings.difference.pen, c.pen) << c.value;
  }
}

TEST_F(IniTest, basis_model_from_either_key_or_the_command_line) {
  dir_.write("base.dmf", "");
  read_ini("[DMFdata]\nBASIC MODEL=\nBASIC DMF=base.dmf\n");
  // An empty BASIC MODEL does not count as a name, so the second key is used.
  EXPECT_EQ(ini_settings.basis_model_name, "base.dmf");
  EXPECT_EQ(ini_settings.basis_model_path, dir_.file("base.dmf"));
  EXPECT_EQ(ini_settings.basis_model_pending, 1);

  reset_all();
  command_line_options.basis_model_name = "cmd.dmf";
  read_ini("[DMFdata]\nBASIC MODEL=ini.dmf\n");
  // The command line beats the INI. Neither file exists here, and the model is still marked as
  // pending, so the reader does not require it to be present.
  EXPECT_EQ(ini_settings.basis_model_name, "cmd.dmf");
  EXPECT_EQ(ini_settings.basis_model_pending, 1);

  reset_all();
  read_ini("[DMFdata]\nBASIC MODEL=\n");
  EXPECT_EQ(ini_settings.basis_model_pending, 0);
}

TEST_F(IniTest, save_section_reads_integers) {
  // The values follow the rules of integer profile reads: leading blanks are skipped and digits
  // are taken up to the first other character, so " 480 px" is 480 and abc is 0. Only an empty or
  // missing value gives the default.
  read_ini("[Save]\nDISPLAY=1\nX=10\nY=\nWIDE=abc\nHEIGHT= 480 px\nSHOW=3\nVIEW_T=1\n");
  EXPECT_EQ(ini_settings.save_display, 1);
  EXPECT_EQ(ini_settings.window_x, 10);
  EXPECT_EQ(ini_settings.window_y, -1);  // empty: the default
  EXPECT_EQ(ini_settings.window_width, 0);
  EXPECT_EQ(ini_settings.window_height, 480);
  EXPECT_EQ(ini_settings.show, 3);
  EXPECT_EQ(ini_settings.view_t, 1);
}

// ---------------------------------------------------------------------------
// Colours

TEST(parse_ini_color, words_and_clamped_numbers) {
  // Components are cut to whole numbers and limited to 0 through 255, so 12.9 gives 12 and 1e99
  // gives 255. Missing ones are 0, but an empty place between commas is skipped: (1,,5) reads as
  // 1, 5, 0. Unlike the mode words, a colour word must match whole, so WHITEISH gives black.
  const struct {
    const char* value;
    ColorRef expected;
  } cases[] = {
      {"(300,-5,128)", make_color(255, 0, 128)}, {"white", 0xFFFFFF},      {"WHITE", 0xFFFFFF},
      {"Black", 0x000000},                       {"255,128,0", make_color(255, 128, 0)},
      {"(1e99,-1e99,12.9)", make_color(255, 0, 12)}, {"", 0},               {"WHITEISH", 0},
      {"(10)", make_color(10, 0, 0)},            {"(1,,5)", make_color(1, 5, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ini_color(c.value), c.expected) << c.value;
}

TEST_F(IniTest, colour_keys_fill_the_active_set) {
  read_ini("[Define]\nWORK COLOR=white\nPEN3 COLOR=(300,-5,128)\nBACKGROUND=BLACK\nWORK COLOR2=(1,2,3)\n");
  EXPECT_EQ(ini_settings.colors.work, 0xFFFFFFu);
  // The keys number the pens from 1 and the array from 0, so PEN3 is element 2.
  EXPECT_EQ(ini_settings.colors.pen[2], make_color(255, 0, 128));
  EXPECT_EQ(ini_settings.colors.background, 0u);
  EXPECT_EQ(ini_settings.colors.work2, make_color(1, 2, 3));
  // A pen without a key keeps its built-in colour, so a partial list of keys does not blank the
  // others.
  EXPECT_EQ(ini_settings.colors.pen[0], ColorSet{}.pen[0]);
}

TEST_F(IniTest, write_ini_color_writes_rgb_into_define) {
  read_ini("[Define]\nPEN1 COLOR = (1,1,1)\n");
  ASSERT_EQ(write_ini_color("PEN1 COLOR", make_color(12, 34, 56)), kIniOk);
  // Only the value is replaced. The spaces around the equals sign stay, so a file edited by hand
  // keeps its look.
  EXPECT_EQ(ini_text(), "[Define]\nPEN1 COLOR = (12,34,56)\n");
}

TEST_F(IniTest, command_line_colour_file_becomes_the_active_set) {
  // A colour file has its own form, with a blank instead of an equals sign between key and value.
  dir_.write("night.ctc", "WORK COLOR WHITE\nBACKGROUND COLOR (0,0,64)\n");
  command_line_options.color_file_given = 1;
  command_line_options.color_file_path = "night.ctc";
  read_ini("[Define]\nWORK COLOR=(1,1,1)\n");
  // The INI asks for another work colour, so white shows that the colour file is applied after the
  // INI's colour keys.
  EXPECT_EQ(ini_settings.colors.work, 0xFFFFFFu);
  EXPECT_EQ(ini_settings.colors.background, make_color(0, 0, 64));
  // The request is used up by the read. Left set, it would apply the colour file again at the next
  // read of the settings.
  EXPECT_EQ(command_line_options.color_file_given, 0);
  // A colour file that does not open leaves the INI's colours.
  reset_all();
  command_line_options.color_file_given = 1;
  command_line_options.color_file_path = "none.ctc";
  read_ini("[Define]\nWORK COLOR=(1,1,1)\n");
  EXPECT_EQ(ini_settings.colors.work, make_color(1, 1, 1));
  // The request is dropped after a failure too, so a missing file is not looked for again.
  EXPECT_EQ(command_line_options.color_file_given, 0);
}

// A file the command line names and that does not open is told with the
// path it was looked for at; the settings go on with their defaults.
TEST_F(IniTest, files_the_command_line_names_that_do_not_open_are_told_with_their_path) {
  // The options are given as a function and not as values, because they must be set after the
  // reset inside the loop, which would clear them.
  struct Case {
    void (*name)();
    std::string text;
  };
  const Case cases[] = {
      {[] {
         command_line_options.ini_file_name = "other.ini";
         command_line_options.ini_given = 1;
       },
       "The INI file is not found; every key takes its default.\n" + dir_.file("other.ini")},
      {[] {
         command_line_options.color_file_given = 1;
         command_line_options.color_file_path = "none.ctc";
       },
       "The CTC-file is not found.\n" + dir_.file("none.ctc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_all();
    english_messages = 1;
    // The list collects messages across reads, so it has to be emptied for the count below to mean
    // this read alone.
    headless_ui().shown.clear();
    c.name();
    read_ini_settings();
    // Exactly one message, also in the colour file case, where korvan.ini is missing as well: a
    // missing default INI is not reported, only one the command line named.
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    EXPECT_EQ(headless_ui().shown[0].text, c.text);
  }
  // The language switch is global and is put back by hand, so later tests see the usual messages.
  english_messages = 0;
  // The INI found and no colour file named: nothing is told.
  reset_all();
  headless_ui().shown.clear();
  read_ini("[Define]\nSOUND=ON\n");
  EXPECT_TRUE(headless_ui().shown.empty());
}

// ---------------------------------------------------------------------------
// Work box texts

TEST(format_number_trimmed, whole_numbers_and_trimmed_fractions) {
  // Whole numbers within the 32-bit range are written without a point, and a negative zero loses
  // its sign. Beyond that range the six decimals are trimmed but the point stays, so 3e9 becomes
  // "3000000000.".
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {100.0, "100"},   {0.5, "0.5"},        {-2.25, "-2.25"},           {0.0, "0"},
      {-0.0, "0"},      {1.125, "1.125"},    {2147483647.0, "2147483647"}, {-2147483648.0, "-2147483648"},
      {3e9, "3000000000."}, {-0.001, "-0.001"},
      // Six decimals would read back as another number ("2.", "0."): the
      // shortest exact form is written instead.
      {2.0000001, "2.0000001"}, {1e-7, "1e-07"}, {1.0 / 3.0, "0.3333333333333333"},
      {1e300, "1e+300"},  // its "%f" has 301 digits
  };
  for (const auto& c : cases) EXPECT_EQ(format_number_trimmed(c.value), c.expected) << c.value;
}

TEST(initial_size, default_texts_format_as_written) {
  // This test has no fixture, so it has to restore the global work box itself before relying on
  // its defaults.
  reset_work_definition();
  EXPECT_EQ(format_initial_size(), "(0,0,0,100,100,30)");
  EXPECT_EQ(format_initial_size2(), "(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)");
}

TEST(initial_size, format_and_parse_round_trip) {
  // The two boxes together use both side words on each axis and values with and without fractions,
  // so a mix-up of axes or words would show.
  WorkDefinition a;
  a.min_corner = {-12.5, 0.25, -30};
  a.max_corner = {120, 80.125, 0};
  a.axis = {WorkAxisDefinition{kSideCentre, 120.5, 1, 2}, WorkAxisDefinition{kSideHigh, 80, 0.5, 0},
            WorkAxisDefinition{kSideHigh, 30, 0, 3.75}};
  WorkDefinition b;
  b.axis = {WorkAxisDefinition{kSideHigh, 1, 2, 3}, WorkAxisDefinition{kSideCentre, 4, 5, 6},
            WorkAxisDefinition{kSideCentre, 7, 8, 9}};
  for (const WorkDefinition& d : {a, b, WorkDefinition{}}) {
    work_definition = d;
    const std::string size = format_initial_size();
    const std::string size2 = format_initial_size2();
    reset_work_definition();
    // Spoils the defaults before parsing. Otherwise a parser that skipped a field could still
    // match through the default value.
    work_definition.min_corner = {9, 9, 9};
    work_definition.axis[0].side = 5;
    ASSERT_EQ(parse_initial_size(size), kIniOk) << size;
    ASSERT_EQ(parse_initial_size2(size2), kIniOk) << size2;
    EXPECT_EQ(work_definition, d) << size << " " << size2;
  }
  // Leaves the global box as later tests expect it, since no teardown does so here.
  reset_work_definition();
}

TEST(initial_size, parse_forms) {
  reset_work_definition();
  // The side words are accepted in small letters, and each is followed by its three numbers.
  ASSERT_EQ(parse_initial_size2("(right,10,1,2,back,20,3,4,top,30,5,6)"), kIniOk);
  EXPECT_EQ(work_definition.axis[0], (WorkAxisDefinition{kSideHigh, 10, 1, 2}));
  EXPECT_EQ(work_definition.axis[1], (WorkAxisDefinition{kSideHigh, 20, 3, 4}));
  EXPECT_EQ(work_definition.axis[2], (WorkAxisDefinition{kSideHigh, 30, 5, 6}));
  // A missing side word changes nothing.
  const WorkDefinition before = work_definition;
  // The first two axes are complete here, but the third has no side word. The parser must refuse
  // the text as a whole and not store the two it understood.
  EXPECT_EQ(parse_initial_size2("(LEFT,1,2,3,FRONT,4,5,6)"), kIniFailed);
  // The opening bracket is required, even when all six numbers are there.
  EXPECT_EQ(parse_initial_size("0,0,0,1,1,1"), kIniFailed);
  EXPECT_EQ(work_definition, before);
  // Missing numbers read as 0.
  ASSERT_EQ(parse_initial_size("(1,2,3)"), kIniOk);
  EXPECT_EQ(work_definition.min_corner, (Vec3{1, 2, 3}));
  // The old high corner is overwritten with zeros rather than kept, so a short list gives a flat
  // box and not a mixture of old and new.
  EXPECT_EQ(work_definition.max_corner, (Vec3{0, 0, 0}));
  reset_work_definition();
}

// ---------------------------------------------------------------------------
// Command line and batch mode

TEST_F(IniTest, keys_the_command_line_gave_are_not_read) {
  // Each value differs both from the defaults and from the values stored below, so the result
  // tells which of the three sources won.
  const std::string file =
      "[Table]\nTOOL_TABLE=ini.ttl\nCONTROLLER_TABLE=ini.ctl\nMACHINE_TABLE=ini.mtl\n"
      "[DMFdata]\nINITIAL SIZE=(1,1,1,2,2,2)\nINITIAL SIZE2=(RIGHT,1,1,1,BACK,1,1,1,TOP,1,1,1)\n"
      "[Define]\nCONTROL POINT=(1,1,1)\nPITCH(WORK)=0.5\nPITCH(MOVE)=0.5\nOFFSET VALUE=2\n"
      "DIFFERENCE AREA=MINUS\nDIFFERENCE MARGIN=3\nDIFFERENCE DIRECTION=NORMAL\n"
      "DIFFERENCE COLOR=PEN4\nDIFFERENCE KEEP SAME COLOR=YES\nDIFFERENCE OFFSET=4\n"
      "SPINDLE CHECK=STOP 100,200\n"
      "[Save]\nX=1\nY=2\nHEIGHT=3\nWIDE=4\nSCREENS=5\nSHOW=6\n";
  CommandLineOptions& cl = command_line_options;
  cl.tool_table_given = cl.controller_table_given = cl.machine_table_given = 1;
  cl.tool_table_path = "/cmd/t.ttl";
  cl.controller_table_path = "/cmd/c.ctl";
  cl.machine_table_path = "/cmd/m.mtl";
  cl.work_box_given = cl.start_point_given = cl.pitches_given = cl.difference_paint = 1;
  // With this kind set, the OFFSET VALUE key is passed over and the stored 7 stays.
  cl.offset_kind = 11;
  cl.placement_given = cl.spindle_range_given = 1;
  // What the command-line parser stored before the INI is read.
  work_definition.max_corner = {7, 7, 7};
  // A reference to the global record, not a copy, so the checks after the read see what the reader
  // left there.
  IniSettings& s = ini_settings;
  s.control_point = {7, 7, 7};
  s.work_pitch = s.user_pitch = 0.3;
  s.move_pitch = 0.2;
  s.offset_value = 7.0f;
  s.difference = DifferencePaintSettings{};
  s.checks.spindle_min = 10;
  s.checks.spindle_max = 20;
  s.window_x = s.window_y = s.window_height = s.window_width = 70;
  s.screens = 2;
  read_ini(file);
  EXPECT_EQ(table_file_state.tool_table.path, "/cmd/t.ttl");
  EXPECT_EQ(table_file_state.controller_table.path, "/cmd/c.ctl");
  EXPECT_EQ(table_file_state.machine_table.path, "/cmd/m.mtl");
  // The defaults with only the stored corner changed: neither of the two INITIAL SIZE keys may
  // touch the box.
  WorkDefinition box;
  box.max_corner = {7, 7, 7};
  EXPECT_EQ(work_definition, box);
  EXPECT_EQ(s.control_point, (Vec3{7, 7, 7}));
  EXPECT_EQ(s.work_pitch, 0.3);
  EXPECT_EQ(s.user_pitch, 0.3);
  EXPECT_EQ(s.move_pitch, 0.2);
  EXPECT_EQ(s.offset_value, 7.0f);
  EXPECT_EQ(s.difference, DifferencePaintSettings{});
  // Only the speed range belongs to the command line. The word STOP is still read from the INI,
  // which gives 2, while the limits stay at 10 and 20 instead of 100 and 200.
  EXPECT_EQ(s.checks.spindle_check, 2);
  EXPECT_EQ(s.checks.spindle_min, 10);
  EXPECT_EQ(s.checks.spindle_max, 20);
  EXPECT_EQ(s.window_x, 70);
  EXPECT_EQ(s.window_width, 70);
  EXPECT_EQ(s.screens, 2);
  EXPECT_EQ(s.show, 6);  // not part of the placement the command line gives

  // The same file without the command line: every key read.
  reset_all();
  // The counterpart that makes the first half meaningful: it shows that the same text does change
  // these settings when nothing was given.
  read_ini(file);
  EXPECT_EQ(ini_settings.tool_table_name, "ini.ttl");
  EXPECT_EQ(work_definition.max_corner, (Vec3{2, 2, 2}));
  EXPECT_EQ(work_definition.axis[2].side, kSideHigh);
  EXPECT_EQ(ini_settings.control_point, (Vec3{1, 1, 1}));
  EXPECT_EQ(ini_settings.work_pitch, 0.5);
  EXPECT_EQ(ini_settings.offset_value, 2.0f);
  // In order: the area MINUS, margin 3, direction NORMAL, pen mode with pen 4, the inverted KEEP
  // SAME COLOR switch, and offset 4.
  EXPECT_EQ(ini_settings.difference, (DifferencePaintSettings{-1, 3.0, 1, 1, 4, 0, 4.0}));
  EXPECT_EQ(ini_settings.checks.spindle_max, 200);
  EXPECT_EQ(ini_settings.window_x, 1);
  EXPECT_EQ(ini_settings.screens, 5);
}

TEST_F(IniTest, batch_mode_forces_the_display_switches) {
  const std::string file = "[Define]\nTOOL DISPLAY=ON\nPATH(RESULT)=YES\nPROGRESS BAR=NO\n[Save]\nVIEW_T=1\n";
  // First without batch mode, to show that the INI's values take effect on their own.
  read_ini(file);
  EXPECT_EQ(ini_settings.view_t, 1);
  EXPECT_EQ(ini_settings.tool_display, 1);
  EXPECT_EQ(ini_settings.display.path_result, 1);
  EXPECT_EQ(ini_settings.progress_bar, 0);
  reset_all();
  // Set between reset and read, because the reset clears it and the reader looks at it.
  command_line_options.batch = 1;
  read_ini(file);
  EXPECT_EQ(ini_settings.view_t, 0);
  EXPECT_EQ(ini_settings.tool_display, 0);
  EXPECT_EQ(ini_settings.display.path_result, 0);
  // Batch mode overrules the INI in both directions: it switches three displays off but the
  // progress bar on, although the file says NO.
  EXPECT_EQ(ini_settings.progress_bar, 1);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// A window from (10,20) to (810,620), so the width to be saved is 800 and the height 600.
MainWindowPlacement placement() {
  MainWindowPlacement w;
  w.show_command = 3;
  w.left = 10;
  w.top = 20;
  w.right = 810;
  w.bottom = 620;
  w.monitor_count = 2;
  w.command_menu_shown = 1;
  w.tool_window_shown = 0;
  return w;
}

}  // namespace

TEST_F(IniTest, save_and_read_back_gives_the_same_settings) {
  // The switches in [Save] decide what is written: DISPLAY stands for the window placement and the
  // colour switches for their groups. All are on here, since a group left out could not be read
  // back.
  read_ini("[Save]\nDISPLAY=1\nWORK COLOR=1\nTOOL COLOR=1\nLINE COLOR=1\nBACKGROUND=1\n");
  IniSettings& s = ini_settings;
  s.colors.work = make_color(1, 2, 3);
  s.colors.pen[6] = make_color(4, 5, 6);
  s.colors.work2 = make_color(7, 8, 9);
  s.colors.arbor = make_color(10, 11, 12);
  s.colors.minus = make_color(13, 14, 15);
  s.colors.background = make_color(16, 17, 18);
  s.tool_top_color_mode = 0;
  work_definition.min_corner = {-5, -6.5, -30};
  work_definition.max_corner = {120, 80, 0.25};
  work_definition.axis[0] = {kSideCentre, 120, 1, 2};
  work_definition.axis[2] = {kSideHigh, 30, 0, 0};
  ASSERT_EQ(save_ini_settings(placement()), kIniOk);
  EXPECT_EQ(s.window_x, 10);
  // Saving also stores the placement in the settings, converted from edges to sizes: 620 - 20 =
  // 600.
  EXPECT_EQ(s.window_height, 600);
  EXPECT_EQ(s.window_width, 800);
  // Copied after the save, because the save changes the placement fields. A copy taken earlier
  // would not equal what is read back.
  const IniSettings saved = s;
  const WorkDefinition saved_work = work_definition;

  reset_all();
  // After the reset the file is the only source left for these values.
  read_ini_settings();
  EXPECT_EQ(ini_settings.colors, saved.colors);
  EXPECT_EQ(ini_settings.tool_top_color_mode, 0);
  EXPECT_EQ(work_definition, saved_work);
  EXPECT_EQ(ini_settings.show, 3);
  EXPECT_EQ(ini_settings.window_x, 10);
  EXPECT_EQ(ini_settings.window_y, 20);
  EXPECT_EQ(ini_settings.window_height, 600);
  EXPECT_EQ(ini_settings.window_width, 800);
  EXPECT_EQ(ini_settings.screens, 2);
  // The command menu was shown and the tool window was not, and the two view keys carry just that.
  EXPECT_EQ(ini_settings.view_p, 1);
  EXPECT_EQ(ini_settings.view_t, 0);
  EXPECT_TRUE(ini_settings == saved);
}

TEST_F(IniTest, save_writes_only_what_the_switches_ask_for) {
  // The details are deliberate: Windows line ends, a comment, blanks around one equals sign and
  // behind a value, and a blank line between sections. A save has to leave them alone.
  const std::string before =
      "; my settings\r\n"
      "[Define]\r\n"
      "WORK COLOR = (1,2,3)  \r\n"
      "PEN1 COLOR=(4,5,6)\r\n"
      "TOOL-TOP COLOR=(7,8,9)\r\n"
      "\r\n"
      "[Save]\r\n"
      "DISPLAY=0\r\n"
      "X=5\r\n";
  read_ini(before);
  // Changed in memory only. The colour switches are missing and count as off, so this colour must
  // not reach the file.
  ini_settings.colors.work = make_color(200, 200, 200);
  ASSERT_EQ(save_ini_settings(placement()), kIniOk);
  const std::string after = ini_text();
  // New keys go to the end of their section and a new section follows after a blank line, with the
  // file's own line ends. X stays 5 because DISPLAY is 0, while the view keys, the colour switches
  // and the work box are written regardless.
  EXPECT_EQ(after,
            "; my settings\r\n"
            "[Define]\r\n"
            "WORK COLOR = (1,2,3)  \r\n"
            "PEN1 COLOR=(4,5,6)\r\n"
            "TOOL-TOP COLOR=(7,8,9)\r\n"
            "\r\n"
            "[Save]\r\n"
            "DISPLAY=0\r\n"
            "X=5\r\n"
            "VIEW_P=1\r\n"
            "VIEW_T=0\r\n"
            "WORK COLOR=0\r\n"
            "TOOL COLOR=0\r\n"
            "LINE COLOR=0\r\n"
            "BACKGROUND=0\r\n"
            "\r\n"
            "[DMFdata]\r\n"
            "INITIAL SIZE=(0,0,0,100,100,30)\r\n"
            "INITIAL SIZE2=(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)\r\n");
}

TEST_F(IniTest, save_with_a_minimised_window_keeps_the_placement) {
  read_ini("[Save]\nDISPLAY=1\nX=5\n");
  MainWindowPlacement w = placement();
  // A minimised window has no useful position, so the old one must survive even though DISPLAY
  // asks for the placement.
  w.minimised = 1;
  ASSERT_EQ(save_ini_settings(w), kIniOk);
  EXPECT_EQ(profile_read_int(startup_paths.ini_path, "Save", "X", -1), 5);
  // The key was not in the file before and must not have been added; -1 is the default passed to
  // this call.
  EXPECT_EQ(profile_read_int(startup_paths.ini_path, "Save", "WIDE", -1), -1);
  EXPECT_EQ(ini_settings.window_x, 5);
}

TEST_F(IniTest, failed_save_leaves_the_old_file) {
  const std::string before = "[Save]\nDISPLAY=1\n";
  read_ini(before);
  // The file can still be read but no longer written.
  ASSERT_EQ(::chmod(dir_.file("korvan.ini").c_str(), 0444), 0);
  EXPECT_EQ(save_ini_settings(placement()), kIniFailed);
  // The failure must not leave a shortened or half-written file behind, which the text comparison
  // shows.
  EXPECT_EQ(ini_text(), before);
  EXPECT_EQ(write_ini_new_control_point(kControlPointCurrent), kIniFailed);
  EXPECT_EQ(ini_text(), before);
}

TEST_F(IniTest, run_time_keys_are_written_with_their_words) {
  // One key name is the beginning of the other, and the longer one comes first. The writer has to
  // match the whole name, or it would change NEW CONTROL POINTD.
  read_ini("[Define]\nNEW CONTROL POINTD=CURRENT\nNEW CONTROL POINT=BOX-TOP\n");
  ASSERT_EQ(write_ini_new_control_point(kControlPointSpecify), kIniOk);
  ASSERT_EQ(write_ini_specified_point(Vec3{1.5, -2, 100}), kIniOk);
  // The existing key is replaced in its place, while the missing one is added at the end of the
  // section.
  EXPECT_EQ(ini_text(),
            "[Define]\nNEW CONTROL POINTD=CURRENT\nNEW CONTROL POINT=SPECIFY\nSPECIFIED POINT=(1.5,-2,100)\n");
  read_ini_settings();
  EXPECT_EQ(ini_settings.new_control_point, kControlPointSpecify);
  EXPECT_EQ(ini_settings.new_control_point_load, kControlPointCurrent);
  EXPECT_EQ(ini_settings.specified_point, (Vec3{1.5, -2, 100}));
  // The point for loading has a key of its own, so it keeps its default of (0,0,100).
  EXPECT_EQ(ini_settings.specified_point_load, (Vec3{0, 0, 100}));
}

TEST(ini_result_name, names_the_codes) {
  EXPECT_STREQ(ini_result_name(kIniOk), "ok");
  EXPECT_STREQ(ini_result_name(kIniFailed), "failed");
}

// ---------------------------------------------------------------------------
// The bundled sample

TEST_F(IniTest, sample_ini_reads) {
  command_line_options.ini_file_name = sample_path("korvan.ini");
  read_ini_settings();
  const IniSettings& s = ini_settings;
  EXPECT_EQ(s.tool_table_name, "atc.ttl");
  EXPECT_EQ(s.controller_table_name, "hanuc.ctl");
  EXPECT_EQ(s.machine_table_name, "oguma.mtl");
  // The sample leaves this folder at its default, the start-up directory.
  EXPECT_EQ(s.target_ttl_dir, startup_paths.startup_directory);
  EXPECT_EQ(work_definition.min_corner, (Vec3{0, 0, -30}));
  EXPECT_EQ(work_definition.max_corner, (Vec3{120, 80, 0}));
  EXPECT_EQ(work_definition.axis[2], (WorkAxisDefinition{kSideHigh, 30, 0, 0}));
  EXPECT_EQ(s.auto_pitch, 1);
  EXPECT_EQ(s.auto_pitch_limit, 200000);
  EXPECT_EQ(s.auto_move_pitch, 1);
  EXPECT_EQ(s.checks.arbor_check, 3);
  EXPECT_EQ(s.checks.height_check, 1);
  EXPECT_EQ(s.checks.spindle_check, 1);
  EXPECT_EQ(s.checks.spindle_max, 12000.0);
  // The large value that stands for no rapid feed rate, not a rate of the sample.
  EXPECT_EQ(s.checks.rapid_feedrate, 999999999.0);
  EXPECT_EQ(s.colors.background, 0xFFFFFFu);
  // The colours the sample lists are the built-in ones, so reading them must change nothing.
  EXPECT_EQ(s.colors, ColorSet{});
  EXPECT_EQ(s.control_point, (Vec3{0, 0, 50}));
  EXPECT_EQ(s.stripe_count, processors());
  EXPECT_EQ(s.max_magazine, 200);
  EXPECT_EQ(s.sound, 0);
  EXPECT_EQ(s.exec_program, "xdg-open");
  EXPECT_GT(s.light_elevation, 0.0);
  EXPECT_NEAR(s.light_azimuth, 225.0, 1e-9);
}

// ---------------------------------------------------------------------------
// Numbers that must read back, and numbers that are refused

namespace {

// Numbers that are hard to write exactly: fractions without a finite binary form, values needing
// more than six decimals, and the largest, smallest normal and smallest subnormal doubles.
const double kIniValues[] = {
    0.0, -0.0, 1.0 / 3.0, 1e-7, 123456.789, 1e15, 0.1, -2.5, 2.0000001, 3e9, 1e300, -1e300,
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
    -std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
};

}  // namespace

TEST_F(IniTest, every_work_box_number_reads_back_exactly) {
  // The nine numbers of INITIAL SIZE2 share one value of at most 255
  // characters: even the longest shortest forms (24 characters each) with
  // the CENTER words must fit, or the reader would cut the last of them.
  for (double v : kIniValues) {
    SCOPED_TRACE(v);
    read_ini("[Save]\nDISPLAY=0\n");
    WorkDefinition& d = work_definition;
    d.min_corner = Vec3{v, -v, v};
    d.max_corner = Vec3{-v, v, 1.0 / 3.0};
    // The worst case for the length: nine numbers of up to 24 characters make 216, and three
    // CENTER words, eleven commas and two brackets bring that to 247.
    for (WorkAxisDefinition& a : d.axis) a = WorkAxisDefinition{kSideCentre, v, -v, v};
    const WorkDefinition saved = d;
    std::string error;
    ASSERT_EQ(save_ini_settings(placement(), &error), kIniOk) << error;
    const std::string size2 = format_initial_size2();
    EXPECT_LT(size2.size(), kIniTextSize) << size2;
    // Clears the box in memory, so the comparison below depends on the text in the file alone.
    reset_all();
    read_ini_settings();
    EXPECT_EQ(work_definition, saved) << ini_text();
  }
}

TEST_F(IniTest, specified_point_reads_back_exactly) {
  for (double v : kIniValues) {
    SCOPED_TRACE(v);
    read_ini("[Define]\nNEW CONTROL POINT=SPECIFY\n");
    // The signs and the endless fraction differ by component, so swapped or rounded components
    // would show.
    const Vec3 p{v, 1.0 / 3.0, -v};
    ASSERT_EQ(write_ini_specified_point(p), kIniOk);
    reset_all();
    read_ini_settings();
    EXPECT_EQ(ini_settings.specified_point, p) << ini_text();
  }
}

TEST_F(IniTest, numbers_that_are_not_finite_are_not_written) {
  const std::string before = "[Define]\nSPECIFIED POINT=(1,2,3)\n[Save]\nDISPLAY=1\nX=5\n";
  // None of these has a text the reader would take back as a number, so the writers must refuse
  // them.
  const double kBad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()};
  for (double bad : kBad) {
    SCOPED_TRACE(bad);
    read_ini(before);
    std::string error;
    EXPECT_EQ(write_ini_specified_point(Vec3{0, bad, 0}, &error), kIniFailed);
    // The message has to name the key, so the user can tell which value stopped the write.
    EXPECT_NE(error.find("SPECIFIED POINT"), std::string::npos) << error;
    // A single wrong component refuses the whole point, and the old value stays in the file.
    EXPECT_EQ(ini_text(), before);

    // The first pass spoils the corner written by INITIAL SIZE and the second a margin written by
    // INITIAL SIZE2. The message check fits both, since one name begins with the other.
    for (int field = 0; field < 2; ++field) {
      read_ini(before);
      if (field == 0)
        work_definition.max_corner.z = bad;
      else
        work_definition.axis[1].second_margin = bad;
      error.clear();
      EXPECT_EQ(save_ini_settings(placement(), &error), kIniFailed);
      EXPECT_NE(error.find("INITIAL SIZE"), std::string::npos) << error;
      EXPECT_EQ(ini_text(), before);
      // The numbers must be checked before the placement is taken over; otherwise window_x would
      // already be 10 although the save failed.
      EXPECT_EQ(ini_settings.window_x, 5);  // the kept placement is not taken either
    }
  }
}

TEST_F(IniTest, numbers_that_are_not_finite_are_refused_with_one_message) {
  // Empties the recorded messages, so the count below covers this read alone.
  reset_platform_state();
  // The values 1e999 and 1e400 overflow a double to infinity. 1e39 fits a double but not a 32-bit
  // float, whose largest value is about 3.4e38, so it is refused only because of the field's type.
  // Sound keys stand between them to show that reading goes on.
  read_ini(
      "[Define]\n"
      "EXPAND RATE=1e999\n"                 // a double key
      "SPECIFIED POINT=(1,-1e999,0)\n"      // a point
      "PITCH(WORK)=1e400\n"
      "RAPID FEEDRATE=1e999\n"
      "TARGET AREA=(0,0,0,1e999,1,1)\n"
      "OFFSET VALUE=2.5\n"
      "[Optimize]\n"
      "ESCAPE-HEIGHT=1e39\n"                // beyond float32
      "ESCAPE-WIDTH=0.5\n"
      "[DMFdata]\n"
      "INITIAL SIZE=(0,0,0,1e999,100,30)\n"
      "INITIAL SIZE2=(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,1e999,0,0)\n");
  const IniSettings defaults = missing_file_settings();
  EXPECT_EQ(ini_settings.expand_rate, 5.0);
  EXPECT_EQ(ini_settings.escape_height, 3.0f);
  EXPECT_EQ(ini_settings.escape_width, 0.5f);
  // The x of 1 was usable, but a point is taken whole or not at all, so all three components are
  // the default.
  EXPECT_EQ(ini_settings.specified_point, (Vec3{0, 0, 100}));
  EXPECT_EQ(ini_settings.work_pitch, defaults.work_pitch);
  EXPECT_EQ(ini_settings.checks.rapid_feedrate, 999999999.0);
  // The area as a whole is off; a box with one side at infinity is not used in part.
  EXPECT_EQ(ini_settings.target_area, 0);
  EXPECT_EQ(ini_settings.offset_value, 2.5);  // a good key next to them reads
  EXPECT_EQ(work_definition, WorkDefinition{});
  // Eight refused keys lead to one message that lists them, not to eight messages in a row.
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  const std::string& shown = headless_ui().shown[0].text;
  // The equals sign matters: it keeps "INITIAL SIZE=" from being found inside the INITIAL SIZE2
  // entry, so both are really checked.
  for (const char* key : {"EXPAND RATE=1e999", "[Optimize] ESCAPE-HEIGHT=1e39", "SPECIFIED POINT=", "PITCH(WORK)=",
                          "RAPID FEEDRATE=", "TARGET AREA=", "[DMFdata] INITIAL SIZE=", "INITIAL SIZE2="})
    EXPECT_NE(shown.find(key), std::string::npos) << key << " in " << shown;
  EXPECT_EQ(shown.find("OFFSET VALUE"), std::string::npos);
  // A clean file reads without a message.
  reset_platform_state();
  read_ini("[Define]\nEXPAND RATE=2\n");
  EXPECT_TRUE(headless_ui().shown.empty());
}

TEST_F(IniTest, a_last_line_ending_in_a_lone_cr_reads_the_same_after_a_write) {
  auto read_text_value = [](const char* section, const char* key) {
    return profile_read_string(startup_paths.ini_path, section, key, "<none>", kIniTextSize);
  };
  // The last line ends in a carriage return without a line feed, so a key added behind it could
  // run into that line.
  const std::string before = "[Define]\r\nWORK COLOR=(1,2,3)\r\nNAME TEXT=ab\r";
  read_ini(before);
  // The value is taken from the reader and not written out here, because the test only asks that
  // it is the same before and after.
  const std::string name_before = read_text_value("Define", "NAME TEXT");
  ASSERT_EQ(write_ini_new_control_point(kControlPointCurrent), kIniOk);
  // The second write works on the file the first one left, so both the first addition and a
  // following one are covered.
  ASSERT_EQ(write_ini_specified_point(Vec3{1, 2, 3}), kIniOk);
  EXPECT_EQ(read_text_value("Define", "NAME TEXT"), name_before);
  EXPECT_EQ(read_text_value("Define", "WORK COLOR"), "(1,2,3)");
  read_ini_settings();
  EXPECT_EQ(ini_settings.colors.work, make_color(1, 2, 3));
  EXPECT_EQ(ini_settings.new_control_point, kControlPointCurrent);
  EXPECT_EQ(ini_settings.specified_point, (Vec3{1, 2, 3}));
  // The additions may only follow the old text. The comparison of the beginning shows that nothing
  // was changed or removed, not even the lone carriage return.
  EXPECT_EQ(ini_text().substr(0, before.size()), before);  // the old bytes are all still there
}
