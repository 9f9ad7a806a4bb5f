// The fast run end to end: the sample bracket and the analytic cuts run
// fast against the same programs run normally (the sweeps against the
// stepped stamp); its in-memory sub-programs read as the normal run reads
// them, also as the first run and after another program; the same result
// whatever threadnc says; the fast step count; the pause and the resume by
// the fast command; the fast run's end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/ini_settings.h"
#include "cutting/current_tool.h"
#include "cutting/sweep_internal.h"
#include "nc/nc_reader.h"
#include "run/fast_run.h"
#include "ui/window/main_window.h"
#include "ui/plugins/plugin_host.h"
#include "run/motion_stepping.h"
#include "ui/run_fixture.h"
#include "run/run_stops.h"

namespace {

using namespace run_fixture;

class FastRun : public RunLoop {};

TEST_F(FastRun, slot_and_groove_match_the_normal_run) {
  // The stepped ends of a motion lie on its steps, the swept sides on its
  // envelope: the flat's sides differ from the steps' discs by the chord's
  // sagitta, s^2 / (8 r) with the step s = 0.1 mm, and the ball's floor by
  // its scallop of the same size, both far below 1 um; a grid point in
  // that band may stand on the wall and differ by the whole depth.
  for (const char* program : {kFlatSlot, kBallGroove}) {
    SCOPED_TRACE(program);
    define_work({});
    run(program, kCmdCutAndShow);
    ASSERT_EQ(run_state.run_end_code, 0);
    const std::vector<float> normal = heights();
    define_work({});
    run(program, kCmdFastCutAndShow);
    EXPECT_EQ(run_state.run_end_code, 0);
    EXPECT_EQ(run_state.fast_run, 0);
    EXPECT_EQ(cutting_run_flags.fast_run, 0);
    const WorkDifference d = compare_works(normal, heights(), static_cast<float>(kTop), 1e-3);
    EXPECT_LE(d.points_off, d.points_cut / 1000 + 2) << "max dz " << d.max_dz;
    EXPECT_NEAR(d.volume_b, d.volume_a, kSweepVolumeTolerance * d.volume_a);
  }
}

// The bracket sample with its tables (see run_loop_test.cpp).
using FastSampleRun = BracketRun;

// The fast run first, as the first run after start-up: it must load the
// facing passes (M98 P100 in memory) itself.
TEST_F(FastSampleRun, bracket_fast_gives_the_work_of_the_normal_run) {
  ASSERT_TRUE(nc_reader.program_text.empty());
  define_stock(0.2);
  handle_run_command(kCmdFastCutAndShow);
  ASSERT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(program_end_state, kProgramFinished);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_EQ(current_tool.number, 3);
  const std::vector<float> fast = heights();
  const Vec3 fast_end = control_point;
  define_stock(0.2);
  handle_run_command(kCmdCutAndShow);
  ASSERT_EQ(nc_error_code, kNcNoError);
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::vector<float> normal = heights();
  EXPECT_EQ(fast_end, control_point);
  const WorkDifference d = compare_works(normal, fast, -299.5f, 1e-3);
  EXPECT_GT(d.points_cut, 10000);
  EXPECT_LE(d.points_off, d.points_cut / 200) << "max dz " << d.max_dz;
  EXPECT_NEAR(d.volume_b, d.volume_a, kSweepVolumeToleranceBracket * d.volume_a);
  // The drilled hole's bottom, the slot's floor and the faced top are the
  // same.
  EXPECT_NEAR(height_at(-190, -130), -302.95, 1e-4);
  EXPECT_NEAR(height_at(-230, -90), -312.0, 1e-4);
  EXPECT_NEAR(height_at(-190, -110), -300.0, 1e-4);
}

// The fast run cuts its motions in batches on the pool when threadnc gives
// one of two stripes or more (the stop characters of the sample tables
// come between batches): its work and results are those of the run without
// a pool, the pool runs during the run and is stopped after it.
TEST_F(FastSampleRun, results_do_not_depend_on_threadnc_and_the_pool_stops_with_the_run) {
  const int64_t batched = sweep_batch.batched_motions;
  const std::vector<PoolTally> tallies = expect_same_outcome_for_threadnc(
      {"NO", "1", "2", "7", "15", "ON"}, [this] { return run_bracket(kCmdFastCutAndShow); });
  ASSERT_EQ(tallies.size(), 6u);
  EXPECT_EQ(tallies[3].stripes, 7);
  EXPECT_EQ(tallies[4].stripes, 15);
  for (const PoolTally& t : tallies) {
    SCOPED_TRACE(t.stripes);
    EXPECT_EQ(t.running_during_run, t.stripes >= 1 ? 1 : 0);
    EXPECT_EQ(t.running_after_run, 0);
  }
  EXPECT_GT(sweep_batch.batched_motions, batched);
}

// The fast run reads the program's own in-memory sub-programs every time:
// as the first run after start-up, when nothing is loaded, and after a
// normal run of another program with an O100 of its own. Each time it
// makes the motions of the normal run of the same program, at the same
// in-memory lines, and removes the same volume.
TEST_F(FastRun, runs_the_programs_own_in_memory_subprograms_first_and_after_another_program) {
  const std::string facing = test_data_path("run/facing_in_memory.nc");
  const std::string square = test_data_path("run/square_in_memory.nc");
  // As at program start: RUN TYPE MEMORY, nothing loaded, no run before.
  ASSERT_EQ(controller_settings.run_type_memory, 1);
  ASSERT_EQ(subprogram_index.allocated, 1);
  ASSERT_TRUE(subprogram_index.entries.empty());
  ASSERT_TRUE(nc_reader.program_text.empty());
  define_work({});
  const RunOutcome fast_first = run_recorded(facing, kCmdFastCutAndShow);
  define_work({});
  const RunOutcome normal = run_recorded(facing, kCmdCutAndShow);
  define_work({});
  const RunOutcome square_normal = run_recorded(square, kCmdCutAndShow);
  define_work({});
  const RunOutcome fast_after_square = run_recorded(facing, kCmdFastCutAndShow);

  // The facing file's O100 makes its passes on lines 14 to 18, the square
  // file's on lines 9 to 13.
  const std::vector<int32_t> passes{14, 15, 16, 17, 18};
  ASSERT_EQ(normal.run_end_code, 0);
  ASSERT_EQ(lines_of(motions_in_memory(normal.motions)), passes);
  ASSERT_EQ(lines_of(motions_in_memory(square_normal.motions)), (std::vector<int32_t>{9, 10, 11, 12, 13}));
  const std::pair<const char*, const RunOutcome*> fast_runs[] = {{"first after start-up", &fast_first},
                                                                 {"after the square's normal run", &fast_after_square}};
  for (const auto& [name, fast] : fast_runs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fast->nc_error, kNcNoError) << nc_error_name(fast->nc_error);
    EXPECT_EQ(fast->run_end_code, 0);
    EXPECT_EQ(lines_of(motions_in_memory(fast->motions)), passes);
    EXPECT_TRUE(fast->motions == normal.motions)
        << fast->motions.size() << " motions against " << normal.motions.size();
    EXPECT_EQ(fast->end, normal.end);
    const WorkDifference d = compare_works(normal.heights, fast->heights, static_cast<float>(kTop), 1e-3);
    EXPECT_LE(d.points_off, d.points_cut / 1000 + 2) << "max dz " << d.max_dz;
    EXPECT_NEAR(fast->removed_volume, normal.removed_volume, kSweepVolumeTolerance * normal.removed_volume);
  }
}

// A run paused inside an in-memory sub-program reads on, at its resume, in
// the text loaded at its start, the normal run and the fast run alike: the
// file replaced during the pause by one whose O100 differs changes
// nothing, and the run ends as an uninterrupted one.
TEST_F(FastRun, a_run_paused_in_an_in_memory_subprogram_resumes_in_the_text_loaded_at_its_start) {
  const std::string facing = read_file(test_data_path("run/facing_in_memory.nc"));
  std::string paused = facing;
  paused.insert(paused.find("X-30."), "M00\n");
  std::string replaced = paused;
  replaced.replace(replaced.find("X-30."), 5, "X-10. Y20.");
  const std::string path = dir_.write("paused.nc", paused);
  struct Case {
    const char* name;
    int command, resume;
  };
  const Case cases[] = {{"normal", kCmdSkipCutting, kCmdResumeBase + int{kRunSkipCutting}},
                        {"fast", kCmdFastSkip, kCmdFastSkip}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("paused.nc", paused);
    run_state.stop_mode = kStopModeNone;
    define_work({});
    const RunOutcome uninterrupted = run_recorded(path, c.command);
    ASSERT_EQ(uninterrupted.run_end_code, 0);
    ASSERT_EQ(motions_in_memory(uninterrupted.motions).size(), 5u);

    std::vector<MotionRecord> motions;
    record_motions_into(motions);
    define_work({});
    run_state.stop_mode = kStopModeNormal;
    set_nc_file_path(path);
    handle_run_command(c.command);
    ASSERT_TRUE(run_is_suspended());
    ASSERT_EQ(nc_reader.level, 1);
    EXPECT_EQ(nc_reader.line, "M00\n");
    EXPECT_EQ(resume_command_id(), c.resume);
    // A new file in place of the old one (the open stream keeps the old).
    const std::string other = dir_.write("replacement.nc", replaced);
    std::filesystem::rename(other, path);
    post_message({kWmKeyDown, 'G', 0});
    dispatch_queued_messages(10);
    ASSERT_FALSE(run_is_suspended());
    recorded_motions = nullptr;
    const RunOutcome resumed = take_run_outcome(std::move(motions), headless_ui().shown.size());
    EXPECT_EQ(resumed.run_end_code, 0);
    EXPECT_TRUE(resumed.motions == uninterrupted.motions)
        << resumed.motions.size() << " motions against " << uninterrupted.motions.size();
    EXPECT_TRUE(same_bits(resumed.heights, uninterrupted.heights));
    EXPECT_EQ(resumed.end, uninterrupted.end);
  }
}

// The fast run's end codes: its contacts and flute checks whatever the
// check levels, every rapid for the rapid alarm, no load limit code.
TEST(decide_run_end_code, fast_run_rules) {
  struct Case {
    const char* name;
    int taper, holder, height, chip;
    int motion_type, limit_alarm;
    int code;
  } cases[] = {
      {"taper with ARBOR CHECK off", 1, 1, 0, 0, kMotionLine, 0, 5},
      {"holder with ARBOR CHECK off", 0, 1, 0, 0, kMotionLine, 0, 2},
      {"height with HEIGHT CHECK off", 0, 0, 1, 1, kMotionLine, 0, 3},
      {"chip", 0, 0, 0, 1, kMotionLine, 0, 4},
      {"rapid, whatever INTERFERENCE says", 0, 0, 0, 0, kMotionRapid, 0, 1},
      {"a load limit counts for nothing", 0, 0, 0, 0, kMotionLine, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_ini_settings();
    reset_nc_state();
    reset_run_state();
    reset_ui_state();
    ini_settings.sound = 0;
    ini_settings.checks = CheckSettings{};
    ini_settings.checks.arbor_check = 0;
    ini_settings.checks.height_check = 0;
    ini_settings.checks.chip_check = 0;
    ini_settings.checks.interference = 0;
    stamp_result = StampResult{};
    stamp_result.taper_contact = c.taper;
    stamp_result.holder_contact = c.holder;
    stamp_result.height_violation = c.height;
    stamp_result.chip_violation = c.chip;
    modal_state.program_started = 1;
    modal_state.spindle_direction = 1;
    motion_block.motion_type = c.motion_type;
    run_state.limit_alarm = c.limit_alarm;
    run_state.cutting_state = kCuttingAlarm;
    run_state.fast_run = 1;
    EXPECT_EQ(decide_run_end_code(), c.code);
  }
  reset_run_state();
  reset_ui_state();
}

TEST(compute_fast_step_count, truncates_after_adding_0_99) {
  struct Case {
    double length, pitch;
    int pure_z;
    int32_t steps;
  } cases[] = {
      {33.005, 1.0, 0, 33},  // the normal run takes 34
      {33.01, 1.0, 0, 34},
      {10, 0.3, 0, 34},
      {0.001, 1.0, 0, 1},    // trunc(0.991) = 0 is one step
      {50, 0.1, 1, 1},       // a pure Z move is one step
      {5, 0, 0, 1},          // no pitch, no division
      {5, -1, 0, 1},
      {1e300, 1e-300, 0, 1}, // beyond int32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(compute_fast_step_count(c.length, c.pitch, c.pure_z), c.steps);
  }
  EXPECT_EQ(compute_motion_step_count(33.005, 1.0, 0, 6), 34);
}

// A pause before M00 in a fast skip-cutting run holds the line; the resume
// is the fast command of the mode and the result equals an uninterrupted
// fast run.
TEST_F(FastRun, a_paused_fast_run_resumes_by_its_fast_command) {
  std::string program = kFlatSlot;
  program.insert(program.find("X25.05"), "M00\n");
  define_work({});
  run(program, kCmdFastSkip);
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::vector<float> uninterrupted = heights();
  define_work({});
  run_state.stop_mode = kStopModeNormal;
  run(program, kCmdFastSkip);
  ASSERT_TRUE(run_is_suspended());
  EXPECT_EQ(run_state.fast_run, 1);
  EXPECT_EQ(cutting_run_flags.fast_run, 1);
  EXPECT_EQ(run_admits_message({kWmCommand, kCmdResumeBase + int{kRunSkipCutting}, 0}), 0);
  EXPECT_EQ(run_admits_message({kWmCommand, kCmdFastSkip, 0}), 1);
  // The normal run's resume id starts nothing.
  handle_run_command(kCmdResumeBase + int{kRunSkipCutting});
  EXPECT_TRUE(run_is_suspended());
  post_message({kWmKeyDown, 'G', 0});
  dispatch_queued_messages(10);
  EXPECT_FALSE(run_is_suspended());
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.fast_run, 0);
  EXPECT_EQ(std::memcmp(uninterrupted.data(), heights().data(), uninterrupted.size() * sizeof(float)), 0);
}

// Skip cutting draws once per motion and looks at the abort key there:
// the key pressed during the slot ends the run back at its start.
TEST_F(FastRun, the_abort_key_ends_a_fast_skip_run_after_a_motion) {
  define_work({});
  control_point = {0, 0, 30};
  run_state.region_redraws = 0;
  script_key_poll(kKeyEscape, false);
  script_key_poll(kKeyEscape, true);
  run(kFlatSlot, kCmdFastSkip);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_GE(run_state.region_redraws, 1);
  EXPECT_LT(run_state.region_redraws, 4);
  EXPECT_EQ(run_state.fast_run, 0);
}

// Cut and show: nothing is drawn per motion and the key is read only at
// the top of the block loop.
TEST_F(FastRun, cut_and_show_draws_nothing_until_the_end) {
  define_work({});
  run_state.region_redraws = 0;
  run(kFlatSlot, kCmdFastCutAndShow);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(run_state.region_redraws, 0);
  EXPECT_EQ(undo_snapshot.saves, 1);
}

// F7 posts the fast cut-and-show command, F8 and F9 the first two
// simulation plug-ins' runs.
TEST_F(FastRun, function_keys_post_the_fast_and_plugin_run_commands) {
  const auto posted_by_keys = [] {
    headless_ui().queue.clear();
    for (int k : {6, 7, 8}) main_window_proc({kWmKeyDown, static_cast<std::intptr_t>(kKeyF1 + k), 0});
    std::vector<int64_t> posted;
    for (const UiMessage& m : headless_ui().queue)
      if (m.id == kWmCommand) posted.push_back(static_cast<int64_t>(m.wparam));
    return posted;
  };
  // F8 and F9 run the simulation plug-ins that are loaded, and every run
  // key needs an NC program.
  nc_reader.path = "/nowhere/program.nc";
  plugin_table.families[kPluginSimulation].count = 2;
  EXPECT_EQ(posted_by_keys(), (std::vector<int64_t>{kCmdFastCutAndShow, kCmdPluginRunFirst, kCmdPluginRunFirst + 1}));
  plugin_table.families[kPluginSimulation].count = 1;
  EXPECT_EQ(posted_by_keys(), (std::vector<int64_t>{kCmdFastCutAndShow, kCmdPluginRunFirst}));
  nc_reader.path.clear();
  EXPECT_EQ(posted_by_keys(), (std::vector<int64_t>{}));
  plugin_table.families[kPluginSimulation].count = 0;
}

}  // namespace
