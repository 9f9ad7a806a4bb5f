// Stops, pause, resume and abort through the headless backend: the stop
// test line by line, runs that stop in every stop mode and go on by G, the
// abort while suspended, a handshake file that holds the run until it is
// deleted, and the sounds of a run's end.
#include "run/run_stops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/services.h"
#include "platform/files.h"
#include "platform/sound.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

TEST(check_stop_line, lines_by_stop_mode) {
  reset_core_state();
  reset_run_state();
  reset_ui_state();
  controller_settings.stop_strings = {"HALT"};
  struct Case {
    int mode;
    const char* line;
    int stop;
  };
  const Case cases[] = {
      {kStopModeNone, "N10 M00\n", 0},
      {kStopModeNormal, "N10 M00\n", 1},
      {kStopModeNormal, "N10 M0\n", 1},
      {kStopModeNormal, "N10 M03\n", 0},
      {kStopModeNormal, "N10 M30\n", 0},
      {kStopModeNormal, "N10 M01\n", 0},
      {kStopModeNormal, "M03 (M0 CHECK)\n", 0},   // the comment is skipped
      {kStopModeNormal, "M00 (THEN M03)\n", 1},
      {kStopModeNormal, "M08 M00\n", 1},           // the last M word counts
      {kStopModeNormal, "M00 M08\n", 0},
      {kStopModeM01, "N10 M01\n", 1},
      {kStopModeM01, "N10 M1\n", 1},
      {kStopModeM01, "N10 M00\n", 1},
      {kStopModeM01, "N10 M03\n", 0},
      {kStopModeM01, "G00 X1.\n", 0},
      {kStopModeSingle, "G00 X1.\n", 1},
      {kStopModeDefine, "G00 X1. (HALT)\n", 1},
      {kStopModeDefine, "N10 M00\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.line);
    run_state.stop_mode = c.mode;
    EXPECT_EQ(check_stop_line(c.line), c.stop);
  }
  // A stop request stops before any line, once.
  run_state.stop_mode = kStopModeNone;
  run_state.stop_request = 1;
  EXPECT_EQ(check_stop_line("G00 X1.\n"), 1);
  EXPECT_EQ(run_state.stop_request, 0);
  EXPECT_EQ(check_stop_line("G00 X1.\n"), 0);
  // With a reader plug-in only SINGLE stops.
  run_reader_hooks.reader_plugin_selected = [] { return 1; };
  for (int mode : {int{kStopModeNormal}, int{kStopModeM01}, int{kStopModeDefine}}) {
    run_state.stop_mode = mode;
    EXPECT_EQ(check_stop_line("N10 M00 (HALT)\n"), 0) << mode;
  }
  run_state.stop_mode = kStopModeSingle;
  EXPECT_EQ(check_stop_line("N10 M00\n"), 1);
  reset_run_state();
  reset_ui_state();
  reset_core_state();
}

const char* const kStopTable =
    "NAME(MAX20)= TEST MC\n"
    "UNIT= 1/1000\n"
    "DECIMAL POINT= YES\n"
    "EOR= %\n"
    "RUN TYPE= MEMORY\n"
    "CHECK F0= YES\n"
    "STOP OPTION= NORMAL\n"
    "STOP CHARACTER= HALT\n"
    "WAIT M-CODE= 100, hand.txt\n"
    "MEMORY G54= (10.000000,20.000000,-5.000000)\n";

// The slot with a stop of each kind on its way.
const char* const kStoppingSlot =
    "%\n"
    "G90 G54 T1 M06\n"
    "G00 X5.05 Y10.05 Z5.\n"
    "G01 Z-2. F100\n"
    "M00\n"
    "X15.05\n"
    "M01\n"
    "X20.05 (HALT)\n"
    "X25.05\n"
    "G00 Z5.\n"
    "M30\n"
    "%\n";

class RunStops : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    write_tables(kStopTable, kToolTable, "ATC TYPE= DIRECT\n");
  }
  // Sound files whose images are their names, loaded with SOUND on.
  static bool load_sounds_into(const TempDir& folder) {
    for (const char* name : {"aircut1.wav", "cutting1.wav", "toolchg.wav", "pokin.wav"}) folder.write(name, name);
    ini_settings.sound = 1;
    return load_sound_files() == 1;
  }
  // Presses G while the run is suspended; the lines it stopped before.
  std::vector<std::string> go_until_the_end() {
    std::vector<std::string> held;
    for (int guard = 0; guard < 100 && run_is_suspended(); ++guard) {
      held.push_back(status_bar.line_text);
      post_message({kWmKeyDown, 'G', 0});
      dispatch_queued_messages(10);
    }
    return held;
  }
};

TEST_F(RunStops, each_stop_mode_stops_before_its_lines_and_g_goes_on_to_the_same_cut) {
  define_work({});
  run_state.stop_mode = kStopModeNone;
  run(kStoppingSlot, kCmdRealCutting);
  ASSERT_FALSE(run_is_suspended());
  const std::vector<float> uninterrupted = heights();
  struct Case {
    int mode;
    std::vector<std::string> held;
  };
  const Case cases[] = {
      {kStopModeNone, {}},
      {kStopModeNormal, {"M00"}},
      {kStopModeM01, {"M00", "M01"}},
      {kStopModeDefine, {"X20.05 (HALT)"}},
      {kStopModeSingle,
       {"%", "G90 G54 T1 M06", "G00 X5.05 Y10.05 Z5.", "G01 Z-2. F100", "M00", "X15.05", "M01", "X20.05 (HALT)",
        "X25.05", "G00 Z5.", "M30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    define_work({});
    run_state.stop_mode = c.mode;
    run(kStoppingSlot, kCmdRealCutting);
    EXPECT_EQ(go_until_the_end(), c.held);
    EXPECT_EQ(run_state.run_mode, kRunIdle);
    EXPECT_EQ(run_state.run_end_code, 0);
    EXPECT_EQ(run_state.timer5, 0);
    EXPECT_EQ(std::memcmp(uninterrupted.data(), heights().data(), uninterrupted.size() * sizeof(float)), 0);
  }
}

// An unattended run (run level 5 to 7) stops before none of the lines its
// stop mode names: it runs to its end, cuts what the run without stops
// cuts, and the program log has one line for each stop passed.
TEST_F(RunStops, an_unattended_run_passes_every_stop_and_logs_each) {
  const TempDir here(true);  // the program log's folder
  define_work({});
  run_state.stop_mode = kStopModeNone;
  run(kStoppingSlot, kCmdCutAndShow);
  ASSERT_FALSE(run_is_suspended());
  const double uninterrupted = removed_volume();
  ASSERT_GT(uninterrupted, 0.0);
  struct Case {
    int mode;
    std::size_t passed;
  };
  for (const Case& c : {Case{kStopModeNormal, 1}, Case{kStopModeM01, 2}, Case{kStopModeDefine, 1}}) {
    SCOPED_TRACE(c.mode);
    define_work({});
    std::remove("korvan.log");
    run_state.stop_mode = c.mode;
    command_line_options.run_level = 6;
    run(kStoppingSlot, kCmdCutAndShow);
    EXPECT_FALSE(run_is_suspended());
    EXPECT_EQ(run_state.run_mode, kRunIdle);
    EXPECT_EQ(run_state.run_end_code, 0);
    EXPECT_EQ(removed_volume(), uninterrupted);
    const std::string log = read_file("korvan.log");
    std::size_t passed = 0;
    for (std::size_t at = log.find("a stop passed"); at != std::string::npos; at = log.find("a stop passed", at + 1))
      ++passed;
    EXPECT_EQ(passed, c.passed) << log;
  }
}

// A rapid into the work: under INTERFERENCE 1 the alarm ends the run,
// under 2 an unattended run passes the pause and runs to its end; either
// way the job is no success (exit code -1), and a watched run pauses.
TEST_F(RunStops, an_unattended_run_past_an_alarm_fails_its_job) {
  const TempDir here(true);
  const char* const program =
      "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG00 Z-2.\nG01 X15.05 F100\nG00 Z5.\nM30\n%\n";
  struct Case {
    int interference, unattended;
    bool suspended;
    int exit_code;
  };
  for (const Case& c : {Case{1, 1, false, -1}, Case{2, 1, false, -1}, Case{2, 0, true, 0}, Case{0, 1, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.interference) + " " + std::to_string(c.unattended));
    define_work({});
    run_state.stop_mode = kStopModeNone;
    ini_settings.checks.interference = c.interference;
    ini_settings.checks.rapid_feedrate = 1.0;
    ini_settings.checks.any_pause = c.interference == 2 ? 1 : 0;
    command_line_options.exit_code = 0;
    command_line_options.run_level = c.unattended ? 6 : -1;
    run(program, kCmdCutAndShow);
    EXPECT_EQ(run_is_suspended() != 0, c.suspended);
    if (run_is_suspended()) abort_suspended_run();
    EXPECT_EQ(command_line_options.exit_code, c.exit_code);
  }
}

TEST_F(RunStops, the_blink_flips_every_tick_while_suspended) {
  define_work({});
  run(kStoppingSlot, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  // The title blinks with the phase once there is a window to show it.
  main_window.created = 1;
  const std::size_t titles = headless_ui().titles.size();
  for (int tick = 1; tick <= 3; ++tick) {
    advance_clock_ms(500);
    dispatch_queued_messages(10);
    EXPECT_EQ(run_state.blink_phase, tick % 2);
    ASSERT_EQ(headless_ui().titles.size(), titles + static_cast<std::size_t>(tick));
    EXPECT_EQ(headless_ui().titles.back().find(" --- ") != std::string::npos, tick % 2 == 1);
  }
  EXPECT_TRUE(run_is_suspended());
  go_until_the_end();
}

TEST_F(RunStops, the_abort_key_while_suspended_ends_the_run_where_it_stopped) {
  define_work({});
  command_line_options.error_exit_code = 1;
  ini_settings.checks.arbor_check = 1;  // a check result file is open
  ini_settings.target_length_dir = dir_.path();
  ini_settings.naming_mode_length = 1;
  run(kStoppingSlot, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  const Vec3 stopped = control_point;
  ASSERT_NE(run_state.check_result_stream, nullptr);
  post_message({kWmKeyDown, kKeyEscape, 0});
  dispatch_queued_messages(10);
  EXPECT_FALSE(run_is_suspended());
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(nc_reader.line_held, 0);
  EXPECT_EQ(nc_reader.main_stream, nullptr);
  EXPECT_EQ(run_state.timer5, 0);
  EXPECT_EQ(control_point, stopped);
  EXPECT_EQ(status_bar.state, kStatusNcPath);
  EXPECT_EQ(command_line_options.exit_code, -1);
  EXPECT_EQ(run_state.check_result_stream, nullptr);
  // The check result file was opened with the desktop; no alarm was shown.
  EXPECT_EQ(headless_ui().opened, (std::vector<std::string>{dir_.path() + "/length.txt"}));
  EXPECT_TRUE(headless_ui().shown.empty());
  // The next run starts afresh.
  run_state.stop_mode = kStopModeNone;
  define_work({});
  run(kStoppingSlot, kCmdRealCutting);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
}

TEST_F(RunStops, a_handshake_file_holds_the_run_until_it_is_deleted) {
  TempDir here(true);
  define_work({});
  run_state.stop_mode = kStopModeNone;
  std::string program = kStoppingSlot;
  program.insert(program.find("X25.05"), "M100\n");
  run(program, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  EXPECT_EQ(run_state.waiting, 1);
  EXPECT_TRUE(file_exists("hand.txt"));
  EXPECT_EQ(status_bar.line_text, "X25.05");
  // G and the abort key are refused while waiting.
  post_message({kWmKeyDown, 'G', 0});
  post_message({kWmKeyDown, kKeyEscape, 0});
  dispatch_queued_messages(10);
  advance_clock_ms(1000);
  dispatch_queued_messages(100);
  EXPECT_TRUE(run_is_suspended());
  // Deleted: the next poll, within 100 ms, resumes the run.
  ASSERT_TRUE(remove_file("hand.txt"));
  advance_clock_ms(100);
  dispatch_queued_messages(10);
  EXPECT_FALSE(run_is_suspended());
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.run_end_code, 0);
}

TEST_F(RunStops, a_handshake_file_left_by_another_program_is_not_truncated) {
  TempDir here(true);
  define_work({});
  run_state.stop_mode = kStopModeNone;
  std::string program = kStoppingSlot;
  program.insert(program.find("X25.05"), "M100\n");
  here.write("hand.txt", "still writing");
  run(program, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  EXPECT_EQ(read_file("hand.txt"), "still writing");
  ASSERT_TRUE(remove_file("hand.txt"));
  advance_clock_ms(100);
  dispatch_queued_messages(10);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
}

// A handshake file whose folder is a file can be neither made nor looked
// at: the run says so and waits, never taking the failure for a deletion.
TEST_F(RunStops, a_handshake_file_that_cannot_be_checked_keeps_the_run_waiting) {
  TempDir here(true);
  here.write("blk", "a file, not a folder");
  std::string table = kStopTable;
  table.replace(table.find("hand.txt"), 8, "blk/hand.txt");
  write_tables(table.c_str(), kToolTable, "ATC TYPE= DIRECT\n");
  ini_settings.target_log_dir = here.path();
  ASSERT_NE(open_log_file(), nullptr);
  define_work({});
  run_state.stop_mode = kStopModeNone;
  std::string program = kStoppingSlot;
  program.insert(program.find("X25.05"), "M100\n");
  run(program, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  advance_clock_ms(1000);
  dispatch_queued_messages(100);
  EXPECT_TRUE(run_is_suspended());
  EXPECT_EQ(run_state.waiting, 1);
  close_log_file();
  const std::string log = read_file(here.file("korvan.log"));
  EXPECT_NE(log.find("blk/hand.txt - the handshake file cannot be created"), std::string::npos) << log;
  EXPECT_NE(log.find("blk/hand.txt - the handshake file cannot be checked"), std::string::npos) << log;
  // Told once, not at every poll.
  EXPECT_EQ(log.find("cannot be checked"), log.rfind("cannot be checked"));
  // The run can only be left by ending the program; here the test resets it.
}

TEST_F(RunStops, a_normal_end_plays_the_tool_change_sound) {
  TempDir here(true);
  ASSERT_TRUE(load_sounds_into(here));
  define_work({});
  run_state.stop_mode = kStopModeNone;
  run(kStoppingSlot, kCmdRealCutting);
  ASSERT_EQ(run_state.run_end_code, 0);
  // The change to tool 1 (the purge, the change sound, the air loop), the
  // feed in the air, the cut, the rapid up; the end's purge and sound.
  expect_played({
      {"", kSoundStop, 0, false},
      {"toolchg.wav", kSoundOnceSync, 11, false},
      {"aircut1.wav", kSoundLooped, 11, false},
      {"aircut1.wav", kSoundLooped, 11, false},
      {"cutting1.wav", kSoundLooped, 12, false},
      {"aircut1.wav", kSoundLooped, 11, false},
      {"", kSoundStop, 0, false},
      {"toolchg.wav", kSoundOnceSync, 11, false},
  });
}

TEST_F(RunStops, a_rapid_into_the_work_ends_with_its_alarm_message_and_sounds) {
  TempDir here(true);
  ASSERT_TRUE(load_sounds_into(here));
  define_work({});
  run_state.stop_mode = kStopModeNone;
  control_point = {5, 5, 5};
  // Cut and show: nothing is heard while cutting; only the end's sounds.
  run("%\nG90 G54 T1 M06\nG00 X5. Y5. Z-1.\nM30\n%\n", kCmdCutAndShow);
  EXPECT_EQ(run_state.run_end_code, 1);
  EXPECT_EQ(control_point, (Vec3{5, 5, 5}));  // back where the run started
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].caption, "工具が破損しました(G00干渉)");
  expect_played({
      {"SystemHand", kSoundOnceSync, 0, true},
      {"pokin.wav", kSoundOnceAsync, 9, false},
  });
}

TEST_F(RunStops, an_unattended_run_ignores_the_stop_key_and_opens_no_result_file) {
  define_work({});
  run_state.stop_mode = kStopModeNone;
  ini_settings.checks.arbor_check = 1;
  ini_settings.target_length_dir = dir_.path();
  ini_settings.naming_mode_length = 1;
  ini_settings.target_log_dir = dir_.path();  // the unattended run's entry
  command_line_options.run_level = 5;
  set_key_down(kKeyControl, true);  // the stop key, held the whole run
  run(kStoppingSlot, kCmdCutAndShow);
  set_key_down(kKeyControl, false);
  EXPECT_FALSE(run_is_suspended());
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(run_state.unattended, 1);
  EXPECT_EQ(command_line_options.run_level, -1);  // only the first run is unattended
  EXPECT_TRUE(headless_ui().opened.empty());
  EXPECT_EQ(command_line_options.exit_code, 0);
  // The same key stops an attended run.
  define_work({});
  set_key_down(kKeyControl, true);
  run(kStoppingSlot, kCmdCutAndShow);
  set_key_down(kKeyControl, false);
  EXPECT_TRUE(run_is_suspended());
  post_message({kWmKeyDown, kKeyEscape, 0});
  dispatch_queued_messages(10);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
}

TEST_F(RunStops, an_unattended_run_that_fails_sets_the_exit_code) {
  struct Case {
    const char* name;
    const char* program;
  };
  const Case cases[] = {
      {"an NC error", "%\nG90 G54 T1 M06\nG00 X5. Y5. Z5.\nG01 Z-1.\nM30\n%\n"},
      {"no start line", "G90 G54 G00 X5. Y5. Z5.\nM30\n"},
  };
  TempDir logs;
  ini_settings.target_log_dir = logs.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    define_work({});
    command_line_options.exit_code = 0;
    command_line_options.run_level = 5;
    run(c.program, kCmdCutAndShow);
    EXPECT_NE(run_state.run_end_code, 0);
    EXPECT_EQ(command_line_options.exit_code, -1);
  }
  // Nobody held the log open: the program's entry and each alarm opened it
  // for themselves.
  const std::string log = read_file(logs.file("korvan.log"));
  EXPECT_NE(log.find(dir_.file("prog.nc") + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(4) - 送り速度が0です!\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(2) - 開始コード(%)が見つかりません!\n"), std::string::npos) << log;
  // A missing program too.
  define_work({});
  command_line_options.exit_code = 0;
  command_line_options.run_level = 5;
  set_nc_file_path(dir_.file("missing.nc"));
  handle_run_command(kCmdCutAndShow);
  EXPECT_EQ(command_line_options.exit_code, -1);
  EXPECT_TRUE(headless_ui().shown.empty());  // told to the log, not in a box
}

// INTERFERENCE 2: the rapid into the work is stepped to its end, its
// entry goes to interference.txt, and the run pauses before the next line.
TEST_F(RunStops, a_pausing_check_writes_its_entry_and_pauses_after_the_motion) {
  TempDir here(true);
  define_work({});
  run_state.stop_mode = kStopModeNone;
  ini_settings.checks.interference = 2;
  ini_settings.checks.any_pause = 1;
  run("%\nG90 G54 T1 M06\nG00 X5. Y5. Z5.\nG00 Z-1.\nG00 Z5.\nM30\n%\n", kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  EXPECT_EQ(status_bar.line_text, "G00 Z5.");
  EXPECT_EQ(control_point, (Vec3{5, 5, -1}));  // the whole motion was stepped
  post_message({kWmKeyDown, 'G', 0});
  dispatch_queued_messages(10);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(read_file("interference.txt"),
            "<<< INTERFERENCE INFORMATION >>>\n"
            "--------------\n"
            "RAPID(G00)\n"
            "4:G00 Z-1.\n");
  EXPECT_EQ(headless_ui().opened, (std::vector<std::string>{"interference.txt"}));
}

// HEIGHT CHECK OUTPUT: a side cut 12 mm deep with a flute of 10 mm needs a
// flute of 12 mm (the material at the leading edge stands 12 mm above the
// tip); the check result file asks for 1 mm more.
TEST_F(RunStops, an_output_check_writes_the_required_length_to_the_check_result_file) {
  write_tables(kStopTable, "MAGAZINE 1\nFLAT 6, 10 \"Short D6\"\n", "ATC TYPE= DIRECT\n");
  define_work({});
  run_state.stop_mode = kStopModeNone;
  ini_settings.checks.height_check = 1;
  ini_settings.target_length_dir = dir_.path();
  ini_settings.naming_mode_length = 1;
  english_messages = 1;
  run("%\nG90 G54 T1 M06\nG00 X-14. Y5. Z5.\nG01 Z-12. F100\nX5.\nG00 Z5.\nM30\n%\n", kCmdCutAndShow);
  english_messages = 0;
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(read_file(dir_.path() + "/length.txt"), nc_reader.path + "\nT01:Short D6:Height=  13.000\n");
}

}  // namespace
