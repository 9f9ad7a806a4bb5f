/*
 * Runs the check for changed table files against real files in a temporary folder, with
 * modification times set by hand so that no test has to wait for a clock. Most tests mark a table
 * as read at time 100, move its file to a later time, call the check and compare what followed.
 * Fake readers and hooks write into one shared log and played sounds are merged into it, so the
 * order of reading, sound and redrawing can be compared as a list. Message boxes are kept apart,
 * in the headless UI. The tables, settings and hooks are global, so the fixture resets them around
 * every test.
 */
#include "core/table_reload.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "core/tool_table.h"
#include "platform/state.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// The fakes are free functions with no test object to write to, so the log lives at namespace
// scope and SetUp empties it.
std::vector<std::string> calls;
// Index of the first played sound not yet copied into the log. It must go back to 0 whenever the
// headless sound list is reset, or the first new sounds would be skipped.
std::size_t sounds_noted = 0;

// The sounds the recorder heard since the last call noted, in their place
// among the calls.
void note_sounds() {
  const std::vector<PlayedSound>& played = headless_sound().played;
  for (; sounds_noted < played.size(); ++sounds_noted) {
    const PlayedSound& p = played[sounds_noted];
    // A sound played in another mode gets a suffix, so a blocking sound fails the list comparisons
    // without an assertion of its own.
    calls.push_back("play " + p.name + (p.mode == kSoundOnceAsync ? "" : " (not asynchronous)"));
  }
}
void note(const std::string& what) {
  // Sounds go in first: one played between two hooks is picked up when the second hook notes
  // itself, and so lands between them.
  note_sounds();
  calls.push_back(what);
}
// Tests read the log through here because a sound played after the last hook would still be
// missing from it.
const std::vector<std::string>& seen() {
  note_sounds();
  return calls;
}

void set_time(const std::string& path, long seconds) {
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time in whole seconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int fake_read_tool_table() {
  note("read_tool_table");
  // As the real reader does: keep the time it read.
  table_file_state.tool_table.last_write_time = file_last_write_time(table_file_state.tool_table.path);
  return 1;
}
int fake_read_machine_table() {
  note("read_machine_table");
  return 1;
}
void fake_title() { note("title"); }
void fake_tool_window() { note("tool window"); }
void fake_redraw_tool() { note("redraw tool"); }
void fake_invalidate() { note("invalidate"); }
// std::to_string prints a double with six decimals, so a pitch of -1 is logged as "-1.000000".
void fake_select(int renew, double pitch) { note("select " + std::to_string(renew) + " " + std::to_string(pitch)); }
void fake_panel() { note("panel"); }

class ReloadChangedFiles : public ::testing::Test {
 protected:
  // The resets come first because they would wipe the settings and hooks installed below them.
  void SetUp() override {
    reset_core_state();
    reset_core_hooks();
    reset_platform_state();
    ini_settings.sound = 1;
    english_messages = 1;
    calls.clear();
    reset_headless_sound();
    sounds_noted = 0;
    startup_paths.startup_directory = dir_.path() + "/";
    set_tool_table_reader_for_test(&fake_read_tool_table);
    set_machine_table_reader_for_test(&fake_read_machine_table);
    table_reload_hooks.update_main_title = &fake_title;
    table_reload_hooks.invalidate_tool_window = &fake_tool_window;
    table_reload_hooks.redraw_tool_in_view = &fake_redraw_tool;
    table_reload_hooks.invalidate_main_window = &fake_invalidate;
    table_reload_hooks.select_current_tool = &fake_select;
    table_reload_hooks.redraw_command_panel = &fake_panel;
  }
  void TearDown() override {
    // Later tests in the same program need the real readers back, since the fakes load no table.
    set_tool_table_reader_for_test(nullptr);
    set_machine_table_reader_for_test(nullptr);
    reset_core_hooks();
    reset_core_state();
  }

  // A table file that was read successfully at time 100.
  void readable(TableFile& table, const std::string& name) {
    table.path = dir_.write(name, "# table\n");
    // Set after the write, which would otherwise leave the current time on the file. The time is
    // then read back from the file, so the record has the same unit and precision as the check's
    // own look at it.
    set_time(table.path, 100);
    table.last_write_time = file_last_write_time(table.path);
    table.status = kTableRead;
  }

  // Holds the texts of all boxes shown so far in the test, so one comparison after two checks also
  // proves that the second check showed nothing.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ShownMessage& m : headless_ui().shown) out.push_back(m.text);
    return out;
  }

  TempDir dir_{true};
  // The window state passed to the checks. kWindowChecking stands for a check already in progress,
  // and the tests expect kWindowReady again afterwards.
  int ready_ = kWindowReady;
};

}  // namespace

TEST_F(ReloadChangedFiles, unchanged_tables_do_nothing) {
  readable(table_file_state.tool_table, "atc.ttl");
  readable(table_file_state.machine_table, "oguma.mtl");
  reload_changed_definition_files(ready_);
  EXPECT_TRUE(texts().empty());
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(ready_, kWindowReady);
}

TEST_F(ReloadChangedFiles, changed_tool_table_is_read_once_with_its_follow_up) {
  readable(table_file_state.tool_table, "atc.ttl");
  set_time(table_file_state.tool_table.path, 200);
  set_time(table_file_state.tool_table.path, 300);  // two changes between checks
  // The first check sees time 300 against the recorded 100 and reads once. The second finds 300
  // already recorded, so the lists below hold a single round.
  reload_changed_definition_files(ready_);
  reload_changed_definition_files(ready_);
  EXPECT_EQ(texts(), std::vector<std::string>{"Because the TTL-file has been update, it reads."});
  EXPECT_EQ(seen(), (std::vector<std::string>{"read_tool_table", "title", "play toolchg.wav", "tool window",
                                             "redraw tool"}));
  EXPECT_EQ(headless_ui().shown[0].caption, "KORVAN2000");
  EXPECT_TRUE(headless_ui().shown[0].style & kMbTopmost);
}

TEST_F(ReloadChangedFiles, a_table_without_a_reader_yet_is_reported_once) {
  // This reader does not update last_write_time as the fake one does, so a single message after
  // two checks means the check itself remembers the change.
  set_tool_table_reader_for_test([] { return 0; });  // no reader: nothing is read
  readable(table_file_state.tool_table, "atc.ttl");
  set_time(table_file_state.tool_table.path, 200);
  reload_changed_definition_files(ready_);
  reload_changed_definition_files(ready_);
  EXPECT_EQ(texts().size(), 1u);
}

// The arbor file's holders enter through the tool table, so the tool table is what gets read
// again. Unlike a change of the tool table itself, this does not redraw the tool in the view.
TEST_F(ReloadChangedFiles, changed_header_arbor_file_rereads_the_tool_table) {
  readable(table_file_state.header_arbor, "holders.atl");
  set_time(table_file_state.header_arbor.path, 200);
  reload_changed_definition_files(ready_);
  EXPECT_EQ(texts(), std::vector<std::string>{"Because the ATL-file has been update, it reads."});
  EXPECT_EQ(seen(), (std::vector<std::string>{"read_tool_table", "title", "play toolchg.wav", "tool window"}));
}

TEST_F(ReloadChangedFiles, changed_machine_table_selects_the_tool_twice) {
  readable(table_file_state.machine_table, "oguma.mtl");
  set_time(table_file_state.machine_table.path, 200);
  // With sound off, no "play" entry may appear in the expected list.
  ini_settings.sound = 0;
  reload_changed_definition_files(ready_);
  EXPECT_EQ(texts(), std::vector<std::string>{"Because the MTL-file has been update, it reads."});
  EXPECT_EQ(seen(), (std::vector<std::string>{"read_machine_table", "select 1 0.000000", "select 0 -1.000000",
                                             "panel", "title", "tool window", "redraw tool"}));
}

TEST_F(ReloadChangedFiles, changed_controller_table_is_read_again) {
  readable(table_file_state.controller_table, "hanuc.ctl");
  dir_.write("hanuc.ctl", "UNIT 1/100\n");
  set_time(table_file_state.controller_table.path, 200);
  // The real controller reader runs here. Clearing the settings first means the unit of 100 can
  // come from nowhere but the reload, which takes it from "1/100".
  reset_controller_settings();
  reload_changed_definition_files(ready_);
  EXPECT_EQ(texts(), std::vector<std::string>{"Because the CTL-file has been update, it reads."});
  EXPECT_EQ(controller_settings.unit, 100);
  // File times count nanoseconds: 200 seconds are 200,000,000,000, too large for 32 bits, hence
  // the 64-bit factor.
  EXPECT_EQ(table_file_state.controller_table.last_write_time, int64_t{200} * 1000000000);
  EXPECT_EQ(seen(), (std::vector<std::string>{"play workset.wav", "invalidate"}));
  reset_controller_settings();
}

TEST_F(ReloadChangedFiles, missing_tables_are_reported_once_in_the_language_in_use) {
  table_file_state.tool_table.status = kTableMissing;
  table_file_state.header_arbor.status = kTableMissing;
  table_file_state.controller_table.status = kTableMissing;
  table_file_state.machine_table.status = kTableMissing;
  english_messages = 0;
  reload_changed_definition_files(ready_);
  reload_changed_definition_files(ready_);
  // One box names them all, so none hides another.
  EXPECT_EQ(texts(), (std::vector<std::string>{"工具設定ファイルが見つかりません。\n"
                                                "アーバー定義ファイルが見つかりません。\n"
                                                "コントローラー定義ファイルが見つかりません。\n"
                                                "機械定義ファイルが見つかりません。"}));
  // This status is what keeps the second check silent.
  EXPECT_EQ(table_file_state.header_arbor.status, kTableMissingReported);
  EXPECT_EQ(table_file_state.tool_table.status, kTableMissingReported);
}

// A table found nowhere is named where it was first looked for (its own
// folder, or the start-up folder), not at the program folder the lookup
// fell back to; a name with a folder is named as given.
TEST_F(ReloadChangedFiles, a_missing_table_is_named_where_it_was_looked_for) {
  struct Case {
    TableFile* table;
    std::string* folder;
    std::string* name;
    const char* folder_value;
    const char* name_value;
    std::string text;
  };
  IniSettings& s = ini_settings;
  // The rows stand in the order in which the box lists the tables. "sub\none.ctl" carries its own
  // folder, so "tables" is not put before it and its backslash becomes a slash; the empty folder
  // of the last row means the start-up folder.
  const Case cases[] = {
      {&table_file_state.tool_table, &s.target_ttl_dir, &s.tool_table_name, "tables", "missing.ttl",
       "The TTL-file is not found.\n" + dir_.file("tables/missing.ttl")},
      {&table_file_state.controller_table, &s.target_ctl_dir, &s.controller_table_name, "tables", "sub\\none.ctl",
       "The CTL-file is not found.\n" + dir_.file("sub/none.ctl")},
      {&table_file_state.machine_table, &s.target_mtl_dir, &s.machine_table_name, "", "none.mtl",
       "The MTL-file is not found.\n" + dir_.file("none.mtl")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_value);
    *c.folder = c.folder_value;
    *c.name = c.name_value;
    // The path holds the result of the lookup, fallback included, so the expected text cannot be
    // taken from it.
    c.table->path = resolve_table_path(c.folder_value, c.name_value);
    c.table->status = kTableMissing;
  }
  reload_changed_definition_files(ready_);
  std::string expected;
  for (const Case& c : cases) expected += (expected.empty() ? "" : "\n") + c.text;
  EXPECT_EQ(texts(), std::vector<std::string>{expected});
}

// The file stays changed through all three checks. The message from the last one proves that the
// two refused checks did not record the new time, which would have lost the change.
TEST_F(ReloadChangedFiles, only_in_the_startup_folder_and_not_while_checking) {
  readable(table_file_state.tool_table, "atc.ttl");
  set_time(table_file_state.tool_table.path, 200);
  ready_ = kWindowChecking;
  reload_changed_definition_files(ready_);
  EXPECT_TRUE(texts().empty());
  ready_ = kWindowReady;
  ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0755), 0);
  ASSERT_TRUE(change_directory(dir_.file("sub")));
  reload_changed_definition_files(ready_);
  EXPECT_TRUE(texts().empty());
  ASSERT_TRUE(change_directory(dir_.path()));
  reload_changed_definition_files(ready_);
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(ReloadChangedFiles, runs_when_started_in_the_root_folder) {
  readable(table_file_state.tool_table, "atc.ttl");
  set_time(table_file_state.tool_table.path, 200);
  // The root is the one folder whose path already ends in a slash; adding another to the current
  // folder would give "//" and never match.
  startup_paths.startup_directory = "/";
  ASSERT_TRUE(change_directory("/"));
  reload_changed_definition_files(ready_);
  ASSERT_TRUE(change_directory(dir_.path()));
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(ReloadChangedFiles, a_vanished_file_keeps_the_table_in_memory) {
  readable(table_file_state.tool_table, "atc.ttl");
  ASSERT_TRUE(remove_file(table_file_state.tool_table.path));
  reload_changed_definition_files(ready_);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(table_file_state.tool_table.status, kTableRead);
}

// --- a change noticed during a run

namespace {
int g_run_active = 0;
int fake_run_active() { return g_run_active; }
}  // namespace

// A check asked for during a run is put off by setting check_pending. The end of the run makes it
// up, provided the run no longer reports itself active.
TEST_F(ReloadChangedFiles, a_change_during_a_run_waits_for_the_run_s_end) {
  readable(table_file_state.tool_table, "atc.ttl");
  table_reload_hooks.run_active = &fake_run_active;
  g_run_active = 1;
  set_time(table_file_state.tool_table.path, 200);
  reload_changed_definition_files(ready_);
  // Nothing is read or shown while the run lasts, and the check is kept.
  EXPECT_TRUE(texts().empty());
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(ready_, kWindowReady);
  EXPECT_EQ(table_reload_state.check_pending, 1);
  finish_run_table_reload(ready_);  // the run still says it is active
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(table_reload_state.check_pending, 1);

  g_run_active = 0;
  finish_run_table_reload(ready_);
  EXPECT_EQ(texts(), std::vector<std::string>{"Because the TTL-file has been update, it reads."});
  EXPECT_EQ(seen().front(), "read_tool_table");
  EXPECT_EQ(table_reload_state.check_pending, 0);
  EXPECT_EQ(ready_, kWindowReady);

  // Once made, the check is not made again by the next run's end.
  calls.clear();
  // The log was emptied but sounds_noted was not, so sounds already listed do not come back.
  finish_run_table_reload(ready_);
  EXPECT_TRUE(seen().empty());
}

// The end of a run makes up for a check that was put off; it does not look for changes by itself.
TEST_F(ReloadChangedFiles, run_end_without_a_deferred_check_does_nothing) {
  readable(table_file_state.tool_table, "atc.ttl");
  set_time(table_file_state.tool_table.path, 200);  // changed, but nobody asked
  finish_run_table_reload(ready_);
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(texts().empty());
}

TEST_F(ReloadChangedFiles, a_deferred_check_waits_while_another_check_runs) {
  readable(table_file_state.tool_table, "atc.ttl");
  // Set by hand, with no run hook installed, so the window state alone holds the check back.
  table_reload_state.check_pending = 1;
  set_time(table_file_state.tool_table.path, 200);
  int checking = kWindowChecking;
  finish_run_table_reload(checking);
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(table_reload_state.check_pending, 1);
  finish_run_table_reload(ready_);
  EXPECT_FALSE(seen().empty());
  EXPECT_EQ(table_reload_state.check_pending, 0);
}
