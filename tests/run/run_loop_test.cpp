// The normal run end to end: NC programs read through the interpreter and
// cut into a work allocated for the test, checked against analytic volumes,
// against the same run on other thread counts and against an uninterrupted
// run; the tool change by ATC TYPE; the end of the run and its result; the
// guard that keeps a run from re-entering itself.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/services.h"
#include "platform/sound.h"
#include "platform/ui_headless.h"
#include "core/table_reload.h"
#include "cutting/current_tool.h"
#include "ui/run_fixture.h"
#include "ui/window/status_bar.h"
#include "work/state.h"

namespace {

using namespace run_fixture;
TEST_F(RunLoop, a_run_command_without_a_work_does_nothing) {
  set_nc_file_path(dir_.write("prog.nc", kFlatSlot));
  EXPECT_EQ(handle_run_command(kCmdCutAndShow), 0);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(undo_snapshot.saves, 0);
  EXPECT_EQ(nc_reader.main_stream, nullptr);
}

// A batch job's backend records nothing: over whole runs in every mode
// (alarms and their boxes included) the headless records the tests read
// stay empty, and the run cuts what the recording backend's run cuts.
TEST_F(RunLoop, in_production_the_headless_records_stay_empty_over_whole_runs) {
  define_work({});
  run(kFlatSlot);
  const double recorded = removed_volume();
  for (int command : {int{kCmdCutAndShow}, int{kCmdRealCutting}, int{kCmdSkipCutting}}) {
    SCOPED_TRACE(command);
    define_work({});
    reset_headless_ui();
    set_headless_production_mode(true);
    run(kFlatSlot, command);
    show_message_box("an alarm's box", "KORVAN2000", kMbOk);
    set_window_title("a title");
    show_progress(1, 2);
    set_headless_production_mode(false);
    const HeadlessUi& ui = headless_ui();
    EXPECT_TRUE(ui.dispatched.empty());
    EXPECT_TRUE(ui.titles.empty());
    EXPECT_TRUE(ui.progress.empty());
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(ui.sleeps.empty());
    EXPECT_TRUE(ui.flushed.empty());
    EXPECT_TRUE(ui.cursors.empty());
    EXPECT_TRUE(ui.opened.empty());
    if (command == kCmdCutAndShow) {
      EXPECT_EQ(removed_volume(), recorded);
    }
  }
  reset_headless_ui();
}

TEST_F(RunLoop, slot_and_groove_remove_their_analytic_volumes) {
  const double flat = 20 * 6 * 2 + kPi * 3 * 3 * 2;
  const double r = 3, d = 2;
  const double segment = r * r * std::acos((r - d) / r) - (r - d) * std::sqrt(2 * r * d - d * d);
  const double ball = segment * 20 + kPi * d * d * (3 * r - d) / 3;
  struct Case {
    const char* name;
    const char* program;
    double volume;
    Vec3 deepest;  // program coordinates of a point at full depth
    Vec3 end;      // of the last motion
  };
  const Case cases[] = {{"flat slot", kFlatSlot, flat, {15, 10, -2}, {25.05, 10.05, 5}},
                        {"ball groove", kBallGroove, ball, {5, 20, -2}, {5.05, 30.05, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    define_work({});
    run(c.program);
    EXPECT_EQ(nc_error_code, kNcNoError);
    EXPECT_EQ(run_state.run_end_code, 0);
    EXPECT_EQ(run_state.run_mode, kRunIdle);
    EXPECT_EQ(work_grid.work_state, kWorkCut);
    EXPECT_NEAR(removed_volume(), c.volume, 0.005 * c.volume);
    // The program's zero is at (10, 20, -5) absolute.
    EXPECT_NEAR(height_at(c.deepest.x + 10, c.deepest.y + 20), c.deepest.z + kTop, 0.01);
    EXPECT_FLOAT_EQ(height_at(2, 2), static_cast<float>(kTop));
    // The run ends at the end of the last motion, the source closed.
    EXPECT_EQ(control_point, c.end);
    EXPECT_EQ(nc_reader.main_stream, nullptr);
    EXPECT_TRUE(headless_ui().shown.empty());  // a normal end shows no alarm
  }
  EXPECT_EQ(undo_snapshot.saves, 2);
  EXPECT_EQ(seen_.progress_opened, 2);
  EXPECT_EQ(seen_.progress_closed, 2);
}

// The bracket sample with its tables: three tools, a sub-program in memory,
// one in a file and one by M198.
class SampleRun : public BracketRun {
 protected:
  std::vector<int> tools_;
};

std::vector<int>* tools_changed = nullptr;

TEST_F(SampleRun, bracket_cuts_the_stock_with_three_tools_and_ends_normally) {
  define_stock(0.25);
  tools_changed = &tools_;
  run_window_hooks.repaint_tool_window = [] {
    if (tools_changed && (tools_changed->empty() || tools_changed->back() != run_state.current_tool))
      tools_changed->push_back(run_state.current_tool);
  };
  handle_run_command(kCmdCutAndShow);
  tools_changed = nullptr;
  EXPECT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_EQ(tools_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(current_tool.number, 3);
  EXPECT_EQ(nc_reader.level, 0);
  EXPECT_EQ(program_end_state, kProgramFinished);
  // Program (x, y, z) is absolute (x - 250, y - 150, z - 300): the face at
  // Z0, the slot of tool 2 at Z-3 less its 0.05 mm wear, the first hole.
  EXPECT_NEAR(height_at(-190, -110), -300.0, 1e-4);
  EXPECT_NEAR(height_at(-190, -130), -302.95, 1e-4);
  EXPECT_NEAR(height_at(-230, -90), -312.0, 1e-4);
  EXPECT_NEAR(height_at(-126, -66), -299.5, 1e-4);  // beyond the last facing pass, untouched
}

// threadnc 2, 7 and 15 share every stamp of the bracket out over that many
// stripes, on any machine, when the steps are stamped one by one: the work
// (heights, attributes, line tags) and the run's results are those of one
// stripe bit for bit, and the pool is stopped at the run's end.
TEST_F(SampleRun, stripe_counts_2_7_and_15_give_the_work_and_results_of_one_stripe) {
  const std::vector<PoolTally> tallies = expect_same_outcome_for_threadnc({"1", "2", "7", "15"}, [this] {
    cut_thread_tables.step_batch = 0;
    return run_bracket(kCmdCutAndShow);
  });
  ASSERT_EQ(tallies.size(), 4u);
  EXPECT_EQ(tallies[0].split_stamps, 0);  // one stripe is never split
  for (std::size_t k = 0; k < tallies.size(); ++k) {
    const PoolTally& t = tallies[k];
    SCOPED_TRACE(t.stripes);
    EXPECT_EQ(t.stripes, (std::vector<int32_t>{1, 2, 7, 15})[k]);
    EXPECT_EQ(t.running_during_run, 1);
    EXPECT_EQ(t.running_after_run, 0);
    if (t.stripes < 2) continue;
    EXPECT_GT(t.split_stamps, 1000);
    EXPECT_EQ(t.widest_split, t.stripes);
  }
}

// A rapid into the stock ends the run with the rapid alarm at the same step
// whatever the stripe count: the merged alarm of the stripes is the one of
// the whole footprint.
TEST_F(RunLoop, a_rapid_alarm_ends_the_run_at_the_same_step_on_every_stripe_count) {
  std::string program = kFlatSlot;
  program.replace(program.find("X25.05"), 6, "G00 X25.05");
  const std::string path = dir_.write("rapid.nc", program);
  const std::vector<PoolTally> tallies = expect_same_outcome_for_threadnc({"1", "2", "7", "15"}, [&] {
    define_work({});
    control_point = {0, 0, 30};
    return run_recorded(path, kCmdCutAndShow);
  });
  EXPECT_EQ(run_state.run_end_code, 1);
  EXPECT_EQ(headless_ui().shown.size(), tallies.size());  // one alarm per run
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));  // back at the start
  // The plunge was cut, the slot not finished.
  EXPECT_GT(removed_volume(), 0.99 * kPi * 3 * 3 * 2);
  EXPECT_LT(removed_volume(), 20 * 6 * 2);
  for (const PoolTally& t : tallies) {
    if (t.stripes >= 2) {
      EXPECT_GT(t.split_stamps, 0) << t.stripes;
    }
  }
}

// ATC TYPE WAIT2: T01 prepares tool 1; M06 T02 changes to the prepared
// tool 1 and prepares 2; M06 alone changes to the requested tool 2.
TEST_F(RunLoop, atc_types_change_or_prepare_as_the_machine_does) {
  struct Case {
    const char* machine;
    std::vector<int> after;  // current tool after each block
    std::vector<int> prepared;
  };
  const char* program = "%\nT01\nM06 T02\nM06\nM30\n%\n";
  const Case cases[] = {
      {"ATC TYPE= WAIT2\n", {0, 1, 2}, {1, 2, 2}},
      {"ATC TYPE= WAIT\n", {0, 2, 2}, {1, 2, 2}},
      {"ATC TYPE= DIRECT\n", {1, 2, 2}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    write_tables(kControllerTable, kToolTable, c.machine);
    run_state.current_tool = 0;
    run_state.prepared_tool = 0;
    define_work({});
    static std::vector<int>* after;
    static std::vector<int>* prepared;
    std::vector<int> a, p;
    after = &a;
    prepared = &p;
    // Each block's tool change is seen when the status shows the next line
    // (the run's end shows the last line again).
    static std::string last;
    last.clear();
    static void (*const note_line)() = [] {
      if (status_bar.line_text == last) return;
      last = status_bar.line_text;
      if (last == "M06 T02" || last == "M06" || last == "M30") {
        after->push_back(run_state.current_tool);
        prepared->push_back(run_state.prepared_tool);
      }
    };
    run_panel_hooks.show_run_line = [] {
      show_run_line();
      note_line();
    };
    run_panel_hooks.show_run_end_status = [] {
      show_run_end_status();
      note_line();
    };
    run(program, kCmdRealCutting);
    EXPECT_EQ(a, c.after);
    EXPECT_EQ(p, c.prepared);
  }
}

TEST_F(RunLoop, a_program_that_never_starts_ends_with_nc_error_3_at_the_start_point) {
  define_work({});
  control_point = {1, 2, 30};
  run("G90 G54 G00 X5. Y5. Z5.\nM30\n");
  EXPECT_EQ(nc_error_code, kNcNoStartLine);
  EXPECT_EQ(run_state.run_end_code, 103);
  EXPECT_EQ(control_point, (Vec3{1, 2, 30}));
  EXPECT_EQ(work_grid.work_state, kWorkDefined);
}

TEST_F(RunLoop, an_nc_error_ends_the_run_abnormally_with_its_code) {
  define_work({});
  control_point = {0, 0, 30};
  run("%\nG90 G54 T1 M06\nG00 X5. Y5. Z5.\nG01 Z-1.\nM30\n%\n");  // no feed
  EXPECT_EQ(nc_error_code, kNcZeroFeed);
  EXPECT_EQ(run_state.run_end_code, 100 + kNcZeroFeed);
  EXPECT_EQ(run_state.abnormal_end, 0);  // cleared at the end
  EXPECT_EQ(run_state.interruption_point, (Vec3{5, 5, 5}));
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, nc_reader.path);
  EXPECT_EQ(headless_ui().shown[0].caption, "送り速度が0です!");
}

TEST_F(RunLoop, path_display_cuts_nothing_and_returns_to_the_start) {
  define_work({});
  control_point = {0, 0, 30};
  run(kFlatSlot, kCmdToolTipPath);
  EXPECT_EQ(nc_error_code, kNcNoError);
  EXPECT_EQ(work_grid.work_state, kWorkDefined);
  EXPECT_EQ(removed_volume(), 0.0);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_EQ(undo_snapshot.saves, 0);
}

TEST_F(RunLoop, a_missing_program_is_reported_and_nothing_runs) {
  define_work({});
  headless_ui().scripted_answers.clear();
  set_nc_file_path(dir_.file("missing.nc"));
  handle_run_command(kCmdCutAndShow);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].caption, "NCデータが存在しません");
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(undo_snapshot.saves, 0);
}

TEST_F(RunLoop, the_optimisation_dialog_cancelled_leaves_everything_idle) {
  define_work({});
  run_dialog_hooks.show_optimisation_dialog = [] { return static_cast<int>(kIdCancel); };
  run(kFlatSlot, kCmdCutAndOptimise);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.optimising, 0);
  EXPECT_EQ(undo_snapshot.saves, 0);
  EXPECT_EQ(seen_.progress_opened, 0);
  EXPECT_EQ(work_grid.work_state, kWorkDefined);
}

// A pause before the M00 line returns from the handler with the line held;
// G resumes through the posted command and runs the rest. The result
// equals an uninterrupted run.
TEST_F(RunLoop, a_pause_returns_with_the_line_held_and_the_resume_finishes_the_same_cut) {
  std::string program = kFlatSlot;
  program.insert(program.find("X25.05"), "M00\n");
  define_work({});
  run(program, kCmdSkipCutting);
  const std::vector<float> uninterrupted = heights();
  define_work({});
  run_state.stop_mode = kStopModeNormal;
  run(program, kCmdSkipCutting);
  EXPECT_TRUE(run_is_suspended());
  EXPECT_EQ(run_state.run_mode, kRunSkipCutting);
  EXPECT_EQ(nc_reader.line_held, 1);
  EXPECT_EQ(nc_reader.line, "M00\n");
  EXPECT_EQ(status_bar.line_text, "M00");
  EXPECT_EQ(run_state.timer5, kRunTimerId);
  // Another run command is refused while suspended; the resume of the
  // mode is taken.
  EXPECT_EQ(run_admits_message({kWmCommand, kCmdCutAndShow, 0}), 0);
  EXPECT_EQ(run_admits_message({kWmCommand, kCmdResumeBase + int{kRunSkipCutting}, 0}), 1);
  post_command(kCmdCutAndShow);
  post_message({kWmKeyDown, 'G', 0});
  dispatch_queued_messages(10);
  EXPECT_EQ(main_window.refused_messages, 1);
  EXPECT_FALSE(run_is_suspended());
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(std::memcmp(uninterrupted.data(), heights().data(), uninterrupted.size() * sizeof(float)), 0);
}

// While the handler runs, the pump dispatches what was queued: the run's
// commands and keys must not start handlers, painting may go through, and
// a table check waits for the run's end.
TEST_F(RunLoop, messages_pumped_during_a_run_start_no_handler) {
  define_work({});
  run_state.message_pump_enabled = 1;
  static int posted_rounds = 0;
  posted_rounds = 0;
  // Every drawn position moves the clock past the pump's interval and
  // queues a command, a key and a paint.
  run_panel_hooks.draw_position_panel = [](int) {
    advance_clock_ms(1000);
    if (seen->active_during_run < 0) seen->active_during_run = table_reload_hooks.run_active();
    if (headless_ui().queue.empty()) {
      ++posted_rounds;
      post_command(kCmdRealCutting);
      post_message({kWmKeyDown, 'G', 0});
      post_message({kWmPaint, 0, 0});
    }
  };
  run(kFlatSlot, kCmdRealCutting);
  EXPECT_EQ(run_state.run_end_code, 0);
  // The command and the key of every round were refused; only the paints went through.
  ASSERT_GT(posted_rounds, 0);
  EXPECT_EQ(main_window.refused_messages, 2 * posted_rounds);
  EXPECT_EQ(seen_.active_during_run, 1);
  int paints = 0;
  for (const UiMessage& m : headless_ui().dispatched) paints += m.id == kWmPaint;
  EXPECT_GT(paints, 0);
  EXPECT_EQ(table_reload_hooks.run_active(), 0);
  EXPECT_EQ(undo_snapshot.saves, 1);  // the run was never started again
}

TEST_F(RunLoop, the_abort_key_ends_the_run_where_it_is) {
  define_work({});
  control_point = {0, 0, 30};
  command_line_options.error_exit_code = 1;
  script_key_poll(kKeyEscape, false);
  script_key_poll(kKeyEscape, false);
  script_key_poll(kKeyEscape, true);
  run(kFlatSlot, kCmdCutAndShow);
  EXPECT_EQ(run_state.run_end_code, 0);  // an abort is no alarm
  EXPECT_EQ(command_line_options.exit_code, -1);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_LT(removed_volume(), 1.0);
}

// G41 with D01 = 3 puts the flat D6's axis 3 mm left of the programmed
// line: the groove is centred on Y13, and the programmed Y10 minus 0.4 mm
// stays uncut.
TEST_F(RunLoop, a_compensated_line_cuts_beside_the_programmed_path) {
  std::string table = kControllerTable;
  table += "MEMORY D01= 3.000000,0.000000\n";
  write_tables(table.c_str(), kToolTable, "ATC TYPE= DIRECT\n");
  define_work({});
  control_point = {0, 0, 30};
  run("%\nG90 G54 T1 M06\nG00 X0. Y0. Z5.\nG41 D01 G01 X5. Y10. F100\nZ-2.\nX40.\nG00 Z5.\nG40 X45. Y0.\nM30\n%\n");
  ASSERT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  EXPECT_EQ(run_state.run_end_code, 0);
  // Program (x, y) is absolute (x + 10, y + 20).
  EXPECT_NEAR(height_at(30, 33), kTop - 2, 1e-6);
  EXPECT_NEAR(height_at(30, 35.9), kTop - 2, 1e-6);
  EXPECT_NEAR(height_at(30, 30.1), kTop - 2, 1e-6);
  EXPECT_EQ(height_at(30, 29.6), static_cast<float>(kTop));
  EXPECT_EQ(height_at(30, 36.4), static_cast<float>(kTop));
}

TEST(make_check_result_path, names_by_naming_mode) {
  reset_ini_settings();
  reset_english_messages();
  ini_settings.target_length_dir = "/out";
  struct Case {
    int naming;
    int arbor, height, chip;
    int english;
    const char* nc;
    const char* expected;
  };
  const Case cases[] = {
      {2, 1, 0, 0, 0, "D:\\W\\A.B.NC", "D:\\W\\A.B_length.txt"},
      {2, 1, 0, 0, 0, "D:\\W\\A", "D:\\W\\A_length.txt"},
      {2, 1, 0, 0, 0, "/w.x/a", "/w.x/a_length.txt"},
      {2, 1, 0, 0, 0, "/w/a.nc", "/w/a_length.txt"},
      {2, 1, 0, 0, 0, "a", "a_length.txt"},
      {1, 0, 1, 0, 0, "/w/a.nc", "/out/length.txt"},
      {0, 1, 1, 1, 1, "/w/a.nc", "/out/length.txt"},
      {0, 0, 1, 1, 1, "/w/a.nc", "/out/height.txt"},
      {0, 0, 0, 1, 1, "/w/a.nc", "/out/chip-w.txt"},
      {0, 1, 0, 0, 0, "/w/a.nc", "/out/突出し長.txt"},
      {0, 0, 1, 0, 0, "/w/a.nc", "/out/有効刃長.txt"},
      {0, 0, 0, 1, 0, "/w/a.nc", "/out/チップ幅.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nc);
    ini_settings.naming_mode_length = c.naming;
    ini_settings.checks.arbor_check = c.arbor;
    ini_settings.checks.height_check = c.height;
    ini_settings.checks.chip_check = c.chip;
    english_messages = c.english;
    EXPECT_EQ(make_check_result_path(c.nc), c.expected);
  }
  reset_english_messages();
  reset_ini_settings();
}

TEST(decide_run_end_code, first_matching_alarm_of_the_last_stamp) {
  struct Case {
    const char* name;
    StampResult result;
    CheckSettings checks;
    int spindle_direction;
    double speed;
    int motion_type;
    int limit_alarm;
    int nc_error;
    int code;
  };
  CheckSettings yes;
  yes.arbor_check = 3;
  yes.height_check = 2;
  yes.chip_check = 2;
  yes.spindle_check = 1;
  yes.spindle_min = 100;
  yes.spindle_max = 5000;
  StampResult taper_and_holder;
  taper_and_holder.taper_contact = 1;
  taper_and_holder.holder_contact = 1;
  StampResult holder;
  holder.holder_contact = 1;
  StampResult attachment;
  attachment.attachment_contact = 1;
  attachment.holder_contact = 1;
  StampResult height;
  height.height_violation = 1;
  height.chip_violation = 1;
  StampResult chip;
  chip.chip_violation = 1;
  StampResult cut;
  cut.cut = 1;
  CheckSettings arbor_pause = yes;
  arbor_pause.arbor_check = 4;
  const Case cases[] = {
      {"taper before holder", taper_and_holder, yes, 1, 1000, 1, 0, 0, 5},
      {"attachment before holder", attachment, yes, 1, 1000, 1, 0, 0, 8},
      {"holder", holder, yes, 1, 1000, 1, 0, 0, 2},
      {"holder with ARBOR CHECK STOP is no holder end", holder, arbor_pause, 1, 1000, 1, 0, 0, 6},
      {"height before chip", height, yes, 1, 1000, 1, 0, 0, 3},
      {"chip", chip, yes, 1, 1000, 1, 0, 0, 4},
      {"spindle stopped while cutting", cut, yes, 0, 1000, 1, 0, 0, 9},
      {"speed below the range", cut, yes, 1, 50, 1, 0, 0, 10},
      {"speed above the range", cut, yes, 1, 6000, 1, 0, 0, 10},
      {"an NC error after the alarms", cut, yes, 1, 1000, 1, 0, 7, 107},
      {"rapid interference", cut, yes, 1, 1000, kMotionRapid, 0, 0, 1},
      {"load limit", cut, yes, 1, 1000, 1, 1, 0, 7},
      {"too fast", cut, yes, 1, 1000, 1, 0, 0, 6},
  };
  // Every alarm end sounds the system's alarm; pokin.wav follows when no
  // contact, flute, chip, spindle or NC rule matched.
  TempDir sounds(true);
  sounds.write("pokin.wav", "pokin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_ini_settings();
    reset_nc_state();
    reset_run_state();
    reset_ui_state();
    reset_headless_sound();
    ini_settings.sound = 1;
    ASSERT_EQ(load_sound_files(), 1);
    ini_settings.checks = c.checks;
    stamp_result = c.result;
    modal_state.program_started = 1;
    modal_state.spindle_direction = c.spindle_direction;
    modal_state.spindle_speed = c.speed;
    motion_block.motion_type = c.motion_type;
    run_state.limit_alarm = c.limit_alarm;
    nc_error_code = c.nc_error;
    run_state.cutting_state = kCuttingAlarm;
    EXPECT_EQ(decide_run_end_code(), c.code);
    EXPECT_EQ(run_state.cutting_state, kCuttingNone);
    const bool pokin = c.code == 1 || c.code == 6 || c.code == 7;
    if (pokin) {
      expect_played({{"SystemHand", kSoundOnceSync, 0, true}, {"pokin.wav", kSoundOnceAsync, 5, false}});
    } else {
      expect_played({{"SystemHand", kSoundOnceSync, 0, true}});
    }
  }
  reset_sound_bank();
  // No alarm, no error: a normal end.
  reset_nc_state();
  reset_run_state();
  reset_ui_state();
  modal_state.program_started = 1;
  EXPECT_EQ(decide_run_end_code(), 0);
  reset_cutting_state();
  reset_nc_state();
  reset_ini_settings();
}

}  // namespace

// While a work operation is on the stack (an offset waiting for its
// threads pumps messages) only painting reaches a handler, as during a
// run; the gate counts nested operations and opens when the last ends.
TEST(run_admits_message, only_paints_while_a_work_operation_is_on_the_stack) {
  reset_run_state();
  const UiMessage kMessages[] = {{kWmCommand, kCmdCutAndShow, 0}, {kWmKeyDown, 'G', 0}, {kWmLButtonDown, 0, 0},
                                 {kWmTimer, 1, 0},                {kWmDropFiles, 0, 0}, {kWmClose, 0, 0}};
  begin_work_operation();
  begin_work_operation();
  EXPECT_EQ(run_admits_message({kWmPaint, 0, 0}), 1);
  for (const UiMessage& m : kMessages) EXPECT_EQ(run_admits_message(m), 0) << m.id;
  end_work_operation();
  for (const UiMessage& m : kMessages) EXPECT_EQ(run_admits_message(m), 0) << m.id;
  end_work_operation();
  for (const UiMessage& m : kMessages) EXPECT_EQ(run_admits_message(m), 1) << m.id;
  end_work_operation();  // an unmatched end leaves the gate open
  EXPECT_EQ(run_state.work_operations, 0);
  reset_run_state();
}

// While a model load reads its file the pump may dispatch: like the run
// handler, the load lets only painting through, and the tables wait.
TEST_F(RunLoop, a_model_load_admits_painting_alone_and_holds_the_tables) {
  define_work({});
  struct Case {
    UiMessage message;
    int during_load;
  } cases[] = {{{kWmPaint, 0, 0}, 1},
               {{kWmCommand, kCmdCutAndShow, 0}, 0},
               {{kWmDropFiles, 0, 0}, 0},
               {{kWmKeyDown, 'C', 0}, 0}};
  for (const Case& c : cases) {
    model_load.loading = 1;
    EXPECT_EQ(run_admits_message(c.message), c.during_load) << c.message.id;
    EXPECT_EQ(table_reload_hooks.run_active(), 1);
    model_load.loading = 0;
    EXPECT_EQ(run_admits_message(c.message), 1) << c.message.id;
    EXPECT_EQ(table_reload_hooks.run_active(), 0);
  }
  model_load.loading = 1;
  post_command(kCmdCutAndShow);
  dispatch_queued_messages(10);
  model_load.loading = 0;
  EXPECT_EQ(main_window.refused_messages, 1);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
}
