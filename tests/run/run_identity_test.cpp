// The runs that draw nothing per step, on 1, 2, 7 and 15 stripes with the
// pool's shortcuts off, stamp after stamp and in batches of steps of one
// and of many: the normal run, the fast run and the optimising
// run leave the same work, volume, end code, alarm and alarm step, and the
// optimising run writes the same optimised program and cut data, on the
// samples, on the opening of each shared benchmark program (read where it
// lies, skipped with a message when it is missing), on a rapid whose
// alarm falls in the middle of a long motion or of a batch of many
// motions, across a tool change, across a rapid whose path the
// interpreter plans from the grid, and across the optimised program's
// escapes, whose way the later steps of their batch cut.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cutting/current_tool.h"
#include "core/ini_settings.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "run/run_stops.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

// The steps the normal run looked at the abort key after: every step but
// an alarm step that ended the run, so the count names the alarm step.
int64_t steps_seen = 0;
void count_step() { ++steps_seen; }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What one run leaves: its outcome, its steps, and the optimising run's
// files (empty for the other runs).
struct Identity {
  RunOutcome outcome;
  int64_t steps = 0;
  std::string optimised_program;
  std::string cut_data;
};

void expect_same_identity(const Identity& a, const Identity& b) {
  expect_same_outcome(a.outcome, b.outcome);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_TRUE(a.optimised_program == b.optimised_program) << "the optimised programs differ";
  EXPECT_TRUE(a.cut_data == b.cut_data) << "the cut data differ";
}

struct Command {
  const char* name;
  int command;
};
const Command kCommands[] = {
    {"normal run", kCmdCutAndShow}, {"fast run", kCmdFastCutAndShow}, {"optimising run", kCmdCutAndOptimise}};

// The stripe counts and batch sizes (0: a stamp per step) compared with
// the first: one stripe, stamp after stamp. A batch of one step, and
// batches longer than most motions, in which an alarm or marks fall in
// the middle.
struct Split {
  const char* threadnc;
  int32_t batch;
};
constexpr int32_t kLongBatch = 1000;
const Split kSplits[] = {{"1", 0},  {"2", 0},          {"7", 0},          {"15", 0},         {"1", 1},
                         {"15", 1}, {"1", kLongBatch}, {"2", kLongBatch}, {"7", kLongBatch}, {"15", kLongBatch}};

std::string number_text(double v) {
  std::string text;
  append_fixed(text, v, 2);
  return text;
}

// The fixture's checks leave the holder check off (the tables give no
// holder): the steps of a feed motion then have nothing to raise an alarm
// with, and their results may wait in a batch past the motion's end.
class IdentityRun : public BracketRun {
 protected:
  // The optimising run is asked for its optimised program (else for its
  // cut data alone); the long batches of the normal run must hold the steps
  // of more than one motion.
  bool optimised_program_ = true;
  bool batches_across_motions_ = false;
  // The optimised program's escapes read cells that later steps of their
  // batch cut (the long batches).
  bool escapes_read_cut_cells_ = false;
  void SetUp() override {
    BracketRun::SetUp();
    run_state.step_abort_observer_for_test = &count_step;
  }
  // The optimising run writes OPTNC.NC and CUTDATA.TXT beside the program,
  // with no editor and no dialog at the end.
  static void ask_for_optimised_outputs() {
    command_line_options.batch = 1;
    ini_settings.opt_nc = 1;
    ini_settings.opt_nc_name_mode = 0;
    ini_settings.target_opt_nc_dir = "";
    ini_settings.opt_cut = 1;
    ini_settings.opt_aircut = 1;
    ini_settings.cut_data = 1;
    ini_settings.cut_data_name_mode = 0;
    ini_settings.target_cut_data_dir = "";
  }
  // `path` by `command` on every split, each from a fresh work (a run the
  // one before left paused is aborted first): the line each run stopped
  // on, the serial run's first.
  std::vector<int32_t> stop_lines_on_every_split(const std::string& path, int command) {
    std::vector<int32_t> lines;
    expect_same_on_every_stripe_count(path, command, [&lines] {
      if (run_is_suspended()) abort_suspended_run();
      lines.push_back(motion_block.line_number);
      define_work({});
      control_point = {0, 0, 30};
    });
    lines.push_back(motion_block.line_number);
    lines.erase(lines.begin());  // where the run before the first stood
    return lines;
  }
  // A raster of short feeds of the ball at the slot's depth and below,
  // its k-th point moved by k dx along X, by (k mod 3) dy along Y and by
  // (k mod 4) dz down.
  static std::string raster_program(int motions, double dx, double dy, double dz) {
    std::string program = "%\nG90 G54 T2 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\n";
    for (int k = 0; k < motions; ++k)
      program += "X" + number_text(5.05 + dx * k) + " Y" + number_text(10.05 + (k % 3) * dy) + " Z" +
                 number_text(-2. - (k % 4) * dz) + "\n";
    return program + "M30\n%\n";
  }
  // The normal run of `path` on `threadnc` stripes in batches of `batch`
  // steps (0: a stamp per step), with `faults` for that run alone.
  Identity run_with_faults(const std::string& path, const char* threadnc, int32_t batch,
                           const StampFaults& faults) {
    force_threadnc(threadnc);
    cut_thread_tables.step_batch = batch;
    define_work({});
    control_point = {0, 0, 30};
    stamp_faults = faults;
    steps_seen = 0;
    Identity now;
    now.outcome = run_recorded(path, kCmdCutAndShow);
    now.steps = steps_seen;
    stamp_faults = StampFaults{};
    return now;
  }
  // A raster (raster_program) written as `name` beside the faults' tables,
  // and its run stamp after stamp, which ends normally.
  struct RasterJob {
    std::string path;
    Identity reference;
  };
  RasterJob serial_raster_job(const char* name, int motions, double dx, double dy, double dz) {
    write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
    RasterJob job;
    job.path = dir_.write(name, raster_program(motions, dx, dy, dz));
    job.reference = run_with_faults(job.path, "1", 0, StampFaults{});
    EXPECT_EQ(run_state.run_end_code, 0);
    return job;
  }
  // `prepare` sets up the work and the start; the run of `path` by
  // `command` follows on each stripe count, each against the first.
  template <class Prepare>
  void expect_same_on_every_stripe_count(const std::string& path, int command, Prepare prepare) {
    const std::string folder = path.substr(0, path.rfind('/'));
    Identity reference;
    bool first = true;
    for (const Split& split : kSplits) {
      const char* count = split.threadnc;
      SCOPED_TRACE(testing::Message() << "threadnc " << count << ", batch " << split.batch);
      force_threadnc(count);
      cut_thread_tables.step_batch = split.batch;
      std::remove((folder + "/OPTNC.NC").c_str());
      std::remove((folder + "/CUTDATA.TXT").c_str());
      prepare();
      steps_seen = 0;
      Identity now;
      now.outcome = run_recorded(path, command);
      now.steps = steps_seen;
      // The stepped runs share their stamps out (the fast run starts no pool).
      if (command != kCmdFastCutAndShow && cut_thread_tables.stripe_count >= 2) {
        EXPECT_GT(cut_thread_tables.split_stamps, 0);
      }
      // The stepped runs cut their motions in batches when asked to.
      if (command != kCmdFastCutAndShow && split.batch > 0) {
        EXPECT_GT(cut_thread_tables.batched_steps, 0);
      }
      if (command == kCmdCutAndOptimise && split.batch >= kLongBatch && escapes_read_cut_cells_) {
        EXPECT_GT(cut_thread_tables.held_queries, 0);
      }
      if (command == kCmdCutAndShow && split.batch >= kLongBatch && batches_across_motions_) {
        EXPECT_GT(cut_thread_tables.batches_across_motions, 0);
      }
      // In batch mode a full batch goes to the pool while the stepping
      // fills the next.
      if (command == kCmdCutAndShow && split.batch >= kLongBatch && batches_across_motions_ &&
          command_line_options.batch != 0 && cut_thread_tables.stripe_count >= 2) {
        EXPECT_GT(cut_thread_tables.launched_batches, 0);
      }
      if (command == kCmdCutAndOptimise) {
        now.optimised_program = read_text(folder + "/OPTNC.NC");
        now.cut_data = read_text(folder + "/CUTDATA.TXT");
        if (optimised_program_) {
          EXPECT_FALSE(now.optimised_program.empty());
        }
        EXPECT_FALSE(now.cut_data.empty());
      }
      if (first) {
        reference = now;
        first = false;
        EXPECT_GT(reference.outcome.removed_volume, 0);
      } else {
        expect_same_identity(reference, now);
      }
    }
  }
};

// The samples that are whole programs, each by every run that draws
// nothing per step.
TEST_F(IdentityRun, samples_leave_the_same_work_and_outputs_on_every_stripe_count) {
  ask_for_optimised_outputs();
  for (const char* name : {"bracket.nc", "features.nc"}) {
    // The optimising run writes beside the program: a copy of the samples
    // in the test's folder keeps the samples' own folder clean.
    const std::string path = dir_.write(name, read_text(sample_path(name)));
    for (const char* sub : {"O0012", "slot.nc"}) dir_.write(sub, read_text(sample_path(sub)));
    for (const Command& c : kCommands) {
      SCOPED_TRACE(testing::Message() << name << ", " << c.name);
      expect_same_on_every_stripe_count(path, c.command, [this] { define_stock(0.2); });
    }
  }
}

// A rapid that sinks slowly through the air into the work raises its alarm
// on a step deep inside one long motion, after a cut of many steps: the
// run stops at that step with the same work on every stripe count.
TEST_F(IdentityRun, an_alarm_inside_a_long_motion_stops_at_the_same_step) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  const std::string path = dir_.write("sinking.nc",
                                      "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\n"
                                      "G00 Z5.\nX5.05 Y40.05\nX45.05 Y40.05 Z-1.\nM30\n%\n");
  expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 1);
  // The plunge's 70 steps, the slot's 200, the rapids above the work none,
  // and the sinking rapid's 0.1 mm steps until the tool's bottom reaches
  // the top five sixths of the way along its 40 mm (step 333 of 400).
  EXPECT_GE(steps_seen, 70 + 200 + 330) << steps_seen;
  EXPECT_LE(steps_seen, 70 + 200 + 345) << steps_seen;
}

// A slot, then short feeds along it that shave its edge (the steps of
// many motions in one batch), then a rapid back along the slot that meets
// the work beyond its start on its 201st step of 351 (the feeds 70, 200
// and 20 times 11 steps before it).
TEST_F(IdentityRun, an_alarm_in_the_middle_of_a_batch_of_many_motions_stops_at_the_same_step) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  batches_across_motions_ = true;
  std::string program = "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\n";
  for (int k = 0; k < 10; ++k) program += "X24.05 Y10.1" + std::to_string(k) + "\nX25.05 Y10.05\n";
  program += "G00 X-10.05\nM30\n%\n";
  const std::string path = dir_.write("shaving.nc", program);
  expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 1);
  EXPECT_GE(steps_seen, 70 + 200 + 220 + 195) << steps_seen;
  EXPECT_LE(steps_seen, 70 + 200 + 220 + 205) << steps_seen;
  // The optimising run takes the rapid's cut for a clearance contact, no
  // alarm, and writes its optimised program on every split alike.
  ask_for_optimised_outputs();
  expect_same_on_every_stripe_count(path, kCmdCutAndOptimise, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 0);
}

// A flat end mill in a holder ten millimetres above its tip: the holder
// check has a holder to find, high above the shallow cuts.
const char* const kHolderToolTable = "MAGAZINE 1\nFLAT 6, 8 \"Flat D6\"\nLENGTH 10\nARBOR2 40, 25, 63, 40\n";
// A ball end mill with a neck and a taper below a stepped holder.
const char* const kTaperToolTable =
    "MAGAZINE 1\nBALL 6, 3 \"Ball R3\"\nLENGTH3 20, 8, 4, 1.5, 8, 10\nARBOR3 28, 20, 1, 40, 30, 0, 50\n";

// Each check whose alarm pauses or ends the run, its alarm on a step of the
// last of many motions cut in one batch (the slot and the shaving feeds of
// the batch test above, the holder far above them), under the checks a run
// has by default but for the one asked: the run that batches and shares
// its stamps out stops at the step, line and state of the run stamp after
// stamp, in the window and in batch mode.
struct CheckAlarm {
  const char* name;
  const char* tools;
  int32_t interference;  // 1 ends the run, 2 pauses it
  int32_t arbor_check;   // 3 ends the run, 4 pauses it
  int32_t spindle_check;
  double rapid_feedrate;  // mm/min: a feed as fast counts as a rapid
  const char* last_motion;
  int32_t end_code;     // of a run the alarm ends; 0 for a pause
  bool across_motions;  // the motions before the alarm wait in one batch
};
const CheckAlarm kCheckAlarms[] = {
    {"a rapid into the work ends", kHolderToolTable, 1, 3, 0, 999999999.0, "G00 X-10.05\n", 1, true},
    {"a rapid into the work pauses", kHolderToolTable, 2, 3, 0, 999999999.0, "G00 X-10.05\n", 0, true},
    {"a feed as fast as a rapid ends", kHolderToolTable, 1, 3, 0, 5000.0, "G01 X-10.05 F6000\n", 6, true},
    {"the holder in the work ends", kHolderToolTable, 1, 3, 0, 999999999.0, "G01 Z-12.\n", 2, true},
    {"the holder in the work pauses", kHolderToolTable, 1, 4, 0, 999999999.0, "G01 Z-12.\n", 0, true},
    {"the spindle stopped pauses", kHolderToolTable, 1, 3, 2, 999999999.0, "M05\nG01 X20.05 Y10.4\n", 0, false},
    {"the taper in the work ends", kTaperToolTable, 1, 3, 0, 999999999.0, "G01 Z-12.\n", 5, true},
    {"the taper in the work pauses", kTaperToolTable, 1, 4, 0, 999999999.0, "G01 Z-12.\n", 0, true},
};

TEST_F(IdentityRun, each_checks_alarm_after_a_batch_of_many_motions_stops_at_the_serial_runs_step) {
  for (const CheckAlarm& a : kCheckAlarms) {
    write_tables(kControllerTable, a.tools, "ATC TYPE= DIRECT\n");
    for (const int batch_mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << a.name << (batch_mode ? ", batch mode" : ", window"));
      ini_settings.checks = CheckSettings{};
      ini_settings.checks.interference = a.interference;
      ini_settings.checks.arbor_check = a.arbor_check;
      ini_settings.checks.spindle_check = a.spindle_check;
      ini_settings.checks.rapid_feedrate = a.rapid_feedrate;
      ini_settings.checks.any_pause = compute_any_pause(ini_settings.checks);
      command_line_options.batch = batch_mode;
      batches_across_motions_ = a.across_motions;
      std::string program = "%\nG90 G54 T1 M06\nS1000 M03\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\n";
      // Enough steps to fill a long batch, which batch mode hands to the pool.
      for (int k = 0; k < 60; ++k) program += "X24.05 Y10.1" + std::to_string(k) + "\nX25.05 Y10.05\n";
      program += a.last_motion;
      program += "G01 X30.05\nM30\n%\n";
      const std::string path = dir_.write("alarm.nc", program);
      const std::vector<int32_t> lines = stop_lines_on_every_split(path, kCmdCutAndShow);
      // Every run stopped on the line of the serial run, that of the
      // motion after the shaving.
      ASSERT_EQ(lines.size(), std::size(kSplits));
      EXPECT_GE(lines[0], 25);
      for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k], lines[0]) << k;
      if (a.end_code == 0) {
        EXPECT_TRUE(run_is_suspended());
        if (run_is_suspended()) abort_suspended_run();
      } else {
        EXPECT_EQ(run_state.run_end_code, a.end_code);
      }
      EXPECT_GT(steps_seen, 70 + 200 + 1310) << steps_seen;
      if (batch_mode == 0) continue;
      // The optimising run as a batch job: the same line, end and outputs
      // on every split.
      SCOPED_TRACE("optimising run");
      ask_for_optimised_outputs();
      const std::vector<int32_t> optimising_lines = stop_lines_on_every_split(path, kCmdCutAndOptimise);
      ASSERT_EQ(optimising_lines.size(), std::size(kSplits));
      for (std::size_t k = 1; k < optimising_lines.size(); ++k)
        EXPECT_EQ(optimising_lines[k], optimising_lines[0]) << k;
      if (run_is_suspended()) abort_suspended_run();
    }
  }
  command_line_options.batch = 0;
}

// Under the checks a run has by default (the interference and holder
// checks on, the holder of the tool far above the cuts) a slot, then many
// short cuts deeper in it, each reached by a retract, a rapid over and a
// rapid plunge back into the slot, which the interference check looks at:
// the plunges meet no material (the slot is cut under them), so every
// motion waits in the batches, which fill and, in batch mode, go to the
// pool. The run that batches stops as the serial run does: at the program's
// end after a retract, or at a last plunge into the uncut work, which ends
// or pauses the run.
struct PlungeCase {
  const char* name;
  int32_t interference;  // 1 ends the run at an alarm, 2 pauses it
  const char* last_motions;
  int32_t end_code;  // of a run that ends; 0 for a pause
};
const PlungeCase kPlungeCases[] = {
    {"the program ends after a retract", 1, "G00 Z5.\n", 0},
    {"a plunge into the work ends the run", 1, "G00 Z1.\nX35.05\nZ-1.\nG01 X40.05\n", 1},
    {"a plunge into the work pauses the run", 2, "G00 Z1.\nX35.05\nZ-1.\nG01 X40.05\n", 0},
};

TEST_F(IdentityRun, rapid_plunges_into_the_cut_work_wait_in_the_batch_under_the_default_checks) {
  write_tables(kControllerTable, kHolderToolTable, "ATC TYPE= DIRECT\n");
  for (const PlungeCase& c : kPlungeCases) {
    for (const int batch_mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << (batch_mode ? ", batch mode" : ", window"));
      ini_settings.checks = CheckSettings{};
      ini_settings.checks.interference = c.interference;
      ini_settings.checks.arbor_check = 3;
      ini_settings.checks.any_pause = compute_any_pause(ini_settings.checks);
      command_line_options.batch = batch_mode;
      batches_across_motions_ = true;
      std::string program = "%\nG90 G54 T1 M06\nS1000 M03\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\n";
      for (int k = 0; k < 60; ++k) {
        const double x = 6.05 + 0.3 * k;
        program += "G00 Z1.\nX" + number_text(x) + "\nZ-1.5\nG01 Z-2.5\nX" + number_text(x + 0.3) + "\n";
      }
      program += c.last_motions;
      program += "M30\n%\n";
      const std::string path = dir_.write("plunges.nc", program);
      expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
        if (run_is_suspended()) abort_suspended_run();
        define_work({});
        control_point = {0, 0, 30};
      });
      if (c.end_code == 0 && c.interference == 2) {
        EXPECT_TRUE(run_is_suspended());
        if (run_is_suspended()) abort_suspended_run();
      } else {
        EXPECT_EQ(run_state.run_end_code, c.end_code);
      }
      if (batch_mode == 0) continue;
      // The optimising run of the same program as a batch job, on every
      // split alike.
      SCOPED_TRACE("optimising run");
      ask_for_optimised_outputs();
      stop_lines_on_every_split(path, kCmdCutAndOptimise);
      if (run_is_suspended()) abort_suspended_run();
    }
  }
  command_line_options.batch = 0;
}

// With the pool's shortcuts on, as a user's run has them: long passes
// along X over a fine grid give a batch of the set size too few rows for a
// band per worker, so the run's batches grow; the work, volume, end point
// and end code stay those of one stripe, in the window and in batch mode.
TEST_F(IdentityRun, batches_that_leave_workers_without_a_band_grow_and_cut_the_same_work) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  std::string program = "%\nG90 G54 T3 M06\nG00 X0.05 Y10.05 Z5.\nG01 Z-1. F100\n";
  for (int k = 0; k < 50; ++k)
    program += "X" + std::string(k % 2 ? "0.05" : "40.05") + "\nY" + number_text(10.05 + 0.1 * (k + 1)) + "\n";
  program += "G00 Z5.\nM30\n%\n";
  const std::string path = dir_.write("passes.nc", program);
  for (const int batch_mode : {1, 0}) {
    SCOPED_TRACE(batch_mode ? "batch mode" : "window");
    command_line_options.batch = batch_mode;
    RunOutcome reference;
    for (const char* count : {"1", "15"}) {
      SCOPED_TRACE(testing::Message() << "threadnc " << count);
      force_threadnc(count);
      // The shortcuts a run has outside the tests, and the set batch size.
      cut_thread_tables.min_rows_per_stripe = kMinRowsPerStripe;
      cut_thread_tables.min_work_per_stripe = kMinWorkPerStripe;
      cut_thread_tables.min_pool_footprint = kMinPoolFootprint;
      cut_thread_tables.step_batch = 2048;
      define_work(Work{0, 0, 60, 70, 0.05});
      control_point = {0, 0, 30};
      const RunOutcome outcome = run_recorded(path, kCmdCutAndShow);
      if (count[1] == 0) {
        EXPECT_EQ(cut_thread_tables.grown_batches, 0);
        EXPECT_GT(outcome.removed_volume, 0);
        reference = outcome;
        continue;
      }
      EXPECT_GT(cut_thread_tables.grown_batches, 0);
      EXPECT_EQ(cut_thread_tables.step_batch_growth, 1) << "the next run starts at the set size";
      expect_same_outcome(reference, outcome);
    }
  }
  command_line_options.batch = 0;
}

// The fast run's stepped motions between swept ones: a flat end mill's
// level lines and G17 arcs (swept whole), its sloped lines and G18 arcs
// (stepped) between them, a long run of sloped lines that fills a batch,
// then a ball end mill's sloped lines (swept) and a flat one's again after
// tool changes. Each pass ends at the start of the next; `last_motions`
// end the program.
std::string fast_mixed_program(const char* last_motions) {
  std::string p = "%\nG90 G54 T1 M06\nS3000 M03\nG00 X5.05 Y10.05 Z5.\nG01 Z-1. F100\n";
  double y = 10.05;
  for (int k = 0; k < 6; ++k, y += 3.3) {
    p += "X35.05\n";                                                    // level: swept
    p += "X36.05 Y" + number_text(y + 0.5) + " Z-1.3\n";              // sloped: stepped
    p += "G18 G03 X38.05 Z-1. R1.2\nG17\n";                           // off the plane: stepped
    p += "G01 Y" + number_text(y + 1.0) + "\n";                       // level along Y: swept
    p += "G02 X36.05 Y" + number_text(y + 3.0) + " R1.5\n";           // G17 arc: swept
    p += "G01 X5.05 Y" + number_text(y + 3.0) + " Z-1.2\n";           // a long sloped line
    p += "Y" + number_text(y + 3.3) + " Z-1.\n";
  }
  // Sloped lines alone, more steps than a long batch holds.
  for (int k = 0; k < 4; ++k) p += "X" + std::string(k % 2 ? "5.05" : "45.05") + " Y" + number_text(y += 0.4) + " Z" + (k % 2 ? "-1." : "-1.4") + "\n";
  p += "G00 Z5.\nT2 M06\nG00 X8.05 Y" + number_text(y += 2) + " Z5.\nG01 Z-1.5 F100\n";
  p += "X30.05 Z-2.\nX10.05 Y" + number_text(y + 1) + " Z-1.5\nG01 Z-1.8\n";
  p += "G00 Z5.\nT3 M06\nG00 X10.05 Y" + number_text(y += 2) + " Z5.\nG01 Z-2. F100\n";
  p += "X30.05\nX31.05 Y" + number_text(y + 0.5) + " Z-2.3\nX10.05 Z-2.1\nY" + number_text(y + 1.5) + "\n";
  p += last_motions;
  p += "M30\n%\n";
  return p;
}

// The grid index of a program point on the fixture's work (G54 10, 20).
int64_t grid_index_of(double x, double y) {
  const auto column = static_cast<int64_t>(std::lround((x + 10) / work_grid.pitch));
  const auto row = static_cast<int64_t>(std::lround((y + 20) / work_grid.pitch));
  return column + row * work_grid.nx;
}

// The fixture's three tools, each in a holder ten millimetres above its tip.
const char* const kHolderToolsOfThree =
    "MAGAZINE 1\nFLAT 6, 8 \"Flat D6\"\nLENGTH 10\nARBOR2 40, 25, 63, 40\n"
    "MAGAZINE 2\nBALL 6, 8 \"Ball R3\"\nLENGTH 10\nARBOR2 40, 25, 63, 40\n"
    "MAGAZINE 3\nFLAT 4, 8 \"Flat D4\"\nLENGTH 10\nARBOR2 40, 25, 63, 40\n";

struct FastMixedCase {
  const char* name;
  const char* tools;
  bool default_checks;  // the holder check as a run has it by default
  const char* last_motions;
  int32_t end_code;
  bool watched;  // a watched point that only the third pass's long sloped line cuts
  bool normal_too;  // the normal run compared too
};
const FastMixedCase kFastMixedCases[] = {
    {"stepped between swept", kToolTable, false, "G01 X20.05\n", 0, false, false},
    {"under the holder check", kHolderToolsOfThree, true, "G01 X20.05\n", 0, false, false},
    {"a rapid into the work ends", kToolTable, false, "G00 X-10.05\nG01 X20.05\n", 1, false, false},
    {"a watched point pauses", kToolTable, false, "G01 X20.05\n", 0, true, false},
    // The steps that wait are taken as the retract begins: the run ends
    // where the retract does.
    {"a retract after waiting steps ends", kToolTable, false, "X12.05 Z-2.2\nG01 Z5.\n", 0, false, true},
};

// The fast run's steps of stepped motions wait in batches past their
// motion and keep program order with the swept motions: on every stripe
// count and batch size the work, its attributes and tags, the volume, the
// alarm, the line the run ended on and its end code are those of one
// stripe stamping step after step, in the window and in batch mode.
TEST_F(IdentityRun, the_fast_runs_stepped_motions_between_swept_ones_leave_the_same_work) {
  for (const FastMixedCase& c : kFastMixedCases) {
    write_tables(kControllerTable, c.tools, "ATC TYPE= DIRECT\n");
    for (const int batch_mode : {0, 1}) {
      // The stamp looks for the watched point only in the window.
      if (c.watched && batch_mode) continue;
      SCOPED_TRACE(testing::Message() << c.name << (batch_mode ? ", batch mode" : ", window"));
      ini_settings.checks = CheckSettings{};
      if (!c.default_checks) ini_settings.checks.arbor_check = 0;
      command_line_options.batch = batch_mode;
      const std::string path = dir_.write("mixed.nc", fast_mixed_program(c.last_motions));
      if (c.normal_too) {
        SCOPED_TRACE("normal run");
        expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
          define_work({});
          control_point = {0, 0, 30};
        });
      }
      std::vector<int32_t> lines;
      expect_same_on_every_stripe_count(path, kCmdFastCutAndShow, [&lines, &c] {
        if (run_is_suspended()) abort_suspended_run();
        lines.push_back(motion_block.line_number);
        define_work({});
        control_point = {0, 0, 30};
        measured_data.watched_index = c.watched ? grid_index_of(20.05, 10.05 + 2 * 3.3 + 4.0) : kNoWatchedPoint;
        measured_data.watched_height = 0;
        measured_data.watch_mode = 0;
      });
      lines.push_back(motion_block.line_number);
      ASSERT_EQ(lines.size(), std::size(kSplits) + 1);
      for (std::size_t k = 2; k < lines.size(); ++k) EXPECT_EQ(lines[k], lines[1]) << k;
      if (c.watched) {
        // Paused: the end code is still the run's before.
        EXPECT_TRUE(run_is_suspended());
        if (run_is_suspended()) abort_suspended_run();
        measured_data.watched_index = kNoWatchedPoint;
        continue;
      }
      EXPECT_EQ(run_state.run_end_code, c.end_code);
      // The last split, 15 stripes and long batches: a batch held the
      // steps of more than one motion, and in batch mode a full one went
      // to the pool while the run read on.
      EXPECT_GT(cut_thread_tables.batches_across_motions, 0);
      if (batch_mode) {
        EXPECT_GT(cut_thread_tables.launched_batches, 0);
      }
    }
  }
  command_line_options.batch = 0;
}

// Feeds of the first tool, a change to the third at depth, feeds of the
// third: the change sees every step of the first tool's feeds taken, and
// the third tool's steps are batched in their turn.
TEST_F(IdentityRun, a_tool_change_inside_a_run_takes_the_batch_before_it) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  batches_across_motions_ = true;
  std::string program = "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\n";
  for (int k = 0; k < 8; ++k) program += "X" + number_text(6.05 + 2 * k) + " Y" + (k % 2 ? "10.05" : "11.05") + "\n";
  program += "T3 M06\nG01 Z-3. F100\n";
  for (int k = 0; k < 8; ++k) program += "X" + number_text(19.05 - 2 * k) + " Y" + (k % 2 ? "12.05" : "13.05") + "\n";
  program += "M30\n%\n";
  const std::string path = dir_.write("two_tools.nc", program);
  expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(current_tool.number, 3);
}

// With G00MODE UNKNOWN the interpreter plans a rapid of two axes or more
// from where the grid holds material in its rectangle: the pocket cut just
// before it is there when it asks, so the rapid takes both L-shaped paths
// through the empty pocket; a grid that did not yet hold the pocket's cut
// would send it by the material found, with fewer steps.
TEST_F(IdentityRun, a_grid_query_of_the_interpreter_sees_the_steps_before_it) {
  const std::string controller = std::string(kControllerTable) + "G00MODE= UNKNOWN\n";
  write_tables(controller.c_str(), kToolTable, "ATC TYPE= DIRECT\n");
  batches_across_motions_ = true;
  // No rapid is an alarm: its steps may wait in the batch too.
  ini_settings.checks.interference = 0;
  const std::string path = dir_.write("pocket.nc",
                                      "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nY13.05\n"
                                      "X5.05\nY16.05\nX25.05\nY19.05\nX5.05\nG00 X20.05 Y12.05 Z-1.5\nM30\n%\n");
  expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 0);
}

// The optimising run in batches of many motions: a pocket at one depth,
// then passes a millimetre deeper, each left by a feed up into the air,
// across to the next pass's start and down again, and a last pass along an
// arc. The way across lies within what the next two passes cut. The
// optimised program replaces each way through the air by an escape above
// the highest material along it, which is the floor beside the pass just
// cut as its step left it: the passes after it, in the same batch, cut
// that floor away. Each run writes the optimised program and
// the cut data of the run stamp after stamp, and the block words (the
// coolant's M08 between the depths) where that run has them.
TEST_F(IdentityRun, the_optimising_runs_escapes_cross_the_work_as_their_step_left_it) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  ask_for_optimised_outputs();
  escapes_read_cut_cells_ = true;
  std::string program = "%\nG90 G54 T3 M06\nG00 X5. Y10. Z5.\nG01 Z-1. F100\n";
  for (int k = 0; k <= 8; ++k)
    program += "X" + std::string(k % 2 ? "5." : "25.") + "\nY" + number_text(std::min(10. + 2.5 * (k + 1), 30.)) + "\n";
  program += "M08\n";
  for (int k = 1; k <= 6; ++k) {
    const std::string y = number_text(10. + 2.5 * k);
    program += "G01 Z-0.5\nX10. Y" + y + "\nZ-2.\nX6.\nX24.\nX20.\n";
  }
  program += "G01 Z-0.5\nX10. Y28.\nZ-2.\nG02 X20. Y28. R5.\nG00 Z5.\nM09\nM30\n%\n";
  const std::string path = dir_.write("levels.nc", program);
  expect_same_on_every_stripe_count(path, kCmdCutAndOptimise, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 0);
  // Every way across the deeper passes became an escape 3 mm above the
  // first depth's floor, and the coolant's word stands between the depths.
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string optimised = read_text(folder + "/OPTNC.NC");
  EXPECT_NE(optimised.find("M08"), std::string::npos);
  int escapes = 0;
  for (std::size_t at = optimised.find("G00Z2.0\n"); at != std::string::npos; at = optimised.find("G00Z2.0\n", at + 1))
    ++escapes;
  EXPECT_EQ(escapes, 6) << optimised;
  // A pocket, a short way across its middle and a deeper cut there, all in
  // one batch: as the escape's step left it the pocket's floor is the
  // highest material along the way, which neither the work before the
  // batch nor the work after it holds.
  std::string pocket = "%\nG90 G54 T3 M06\nG00 X9. Y18. Z1.\nG01 Z-1. F100\n";
  for (int k = 0; k < 5; ++k)
    pocket += "X" + std::string(k % 2 ? "9." : "23.") + (k < 4 ? "\nY" + number_text(19. + k) : std::string()) + "\n";
  pocket += "X15. Y20.\nZ-0.5\nX17.\nZ-2.\nX11. Y19.\nX21.\nY20.\nX11.\nY21.\nX21.\nG00 Z5.\nM30\n%\n";
  const std::string pocket_path = dir_.write("pocket_escape.nc", pocket);
  expect_same_on_every_stripe_count(pocket_path, kCmdCutAndOptimise, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  const std::string pocket_optimised = read_text(folder + "/OPTNC.NC");
  EXPECT_NE(pocket_optimised.find("G00Z2.0"), std::string::npos) << pocket_optimised;
}

// Many short cuts, each closed by a rapid back along it (the grid does not
// hold the cut of the steps still waiting, so the rapid may meet material):
// the batches are small and cut at once, so after enough steps the run
// stamps its steps one by one, with the work of the run that never
// batched.
TEST_F(IdentityRun, a_run_of_small_batches_goes_on_stamp_after_stamp) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  std::string program = "%\nG90 G54 T1 M06\n";
  for (int k = 0; k < 1000; ++k) {
    const double x = 5.05 + (k % 40) * 1.0, y = 10.05 + (k / 40) * 1.2;
    program += "G00 X" + number_text(x) + " Y" + number_text(y) + " Z1.\nG01 Z-1. F100\nX" + number_text(x + 0.5) +
               "\nG00 X" + number_text(x + 0.25) + "\nG00 Z1.\n";
  }
  program += "M30\n%\n";
  const std::string path = dir_.write("holes.nc", program);
  expect_same_on_every_stripe_count(path, kCmdCutAndShow, [] {
    define_work({});
    control_point = {0, 0, 30};
  });
  EXPECT_EQ(run_state.run_end_code, 0);
  // The last split, 15 stripes and long batches: batched at first, then
  // (its last 5,000 steps and more) not.
  EXPECT_GT(cut_thread_tables.batched_steps, 0);
  EXPECT_LT(cut_thread_tables.batched_steps + 5000, steps_seen) << steps_seen;
}

// A worker of the pool that fails every batch it is given (as one out of
// memory would) leaves the grid as it was before the batch, which the
// calling thread then cuts alone: the run ends as the run stamp after
// stamp does, and each batch's steps follow the last stamp of the batch
// before.
TEST_F(IdentityRun, a_failed_worker_leaves_each_batch_to_the_calling_thread) {
  const RasterJob job = serial_raster_job("raster.nc", 40, 0.37, 0.41, 0.13);
  StampFaults failing_stripe;
  failing_stripe.fail_stripe = 3;
  for (int32_t batch : {7, 100, kLongBatch}) {
    SCOPED_TRACE(testing::Message() << "batch " << batch);
    const Identity failed = run_with_faults(job.path, "7", batch, failing_stripe);
    EXPECT_GT(cut_thread_tables.batched_steps, 0);
    expect_same_identity(job.reference, failed);
  }
  // In batch mode the batches go to the pool while the stepping goes on:
  // each failed one is cut again on the calling thread when it is finished.
  // A band that fails after its cut (its worker out of memory halfway)
  // leaves the grid to be put back and the batch cut once more.
  command_line_options.batch = 1;
  StampFaults failing_band;
  failing_band.fail_batch_band = 2;
  for (int32_t batch : {7, 100}) {
    SCOPED_TRACE(testing::Message() << "batch mode, batch " << batch);
    const Identity failed = run_with_faults(job.path, "7", batch, failing_stripe);
    EXPECT_GT(cut_thread_tables.launched_batches, 0);
    expect_same_identity(job.reference, failed);
    const Identity halfway = run_with_faults(job.path, "7", batch, failing_band);
    EXPECT_GT(cut_thread_tables.launched_batches, 0);
    expect_same_identity(job.reference, halfway);
  }
}

// A worker slow in one unit of every phase of each batch (the chunk
// prepared, the band cut, the chunk merged), as one the system does not
// run would, keeps the others waiting at the phase's end long past their
// spin, asleep: the last unit done must wake them, none may begin the next
// phase before it, and the join waits for the slow merge. The first unit
// is the slow one, so that it ends each phase last. Batches cut at once
// and launched beside the stepping, of a few steps and of many: the run
// ends as the run stamp after stamp does.
TEST_F(IdentityRun, a_slow_unit_of_each_phase_is_waited_for_by_the_other_workers) {
  const RasterJob job = serial_raster_job("slow.nc", 64, 0.41, 0.37, 0.11);
  StampFaults slow_unit;
  slow_unit.slow_batch_unit = 0;
  struct Case {
    int batch_mode;
    int32_t batch;
  };
  const Case cases[] = {{0, 5}, {0, 300}, {1, 5}, {1, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "batch mode " << c.batch_mode << ", batch " << c.batch);
    command_line_options.batch = c.batch_mode;
    const Identity slow = run_with_faults(job.path, "7", c.batch, slow_unit);
    EXPECT_GT(cut_thread_tables.batched_steps, 0);
    if (c.batch_mode != 0) {
      EXPECT_GT(cut_thread_tables.launched_batches, 0);
    }
    expect_same_identity(job.reference, slow);
  }
}

// The optimising run without an optimised program (its cut data alone)
// asks the grid nothing at its steps: its motions are cut in batches, with
// the volumes the cut data record.
TEST_F(IdentityRun, the_optimising_run_for_cut_data_alone_writes_the_same_cut_data) {
  ask_for_optimised_outputs();
  ini_settings.opt_nc = 0;
  optimised_program_ = false;
  const std::string path = dir_.write("bracket.nc", read_text(sample_path("bracket.nc")));
  for (const char* sub : {"O0012", "slot.nc"}) dir_.write(sub, read_text(sample_path(sub)));
  expect_same_on_every_stripe_count(path, kCmdCutAndOptimise, [this] { define_stock(0.2); });
}

// The points of every step the run takes, as the abort key's look sees
// them: the control point, and the stamp's step (previous point, control
// point, position from the work origin).
struct TakenPoint {
  Vec3 control, previous, step;
  double step_x = 0, step_y = 0;
};
std::vector<TakenPoint> taken_points;
void record_taken_point() {
  const StampInputs& in = stamp_inputs;
  taken_points.push_back({control_point, in.previous_point, in.control_point, in.step_x, in.step_y});
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(const Vec3& a, const Vec3& b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }

// Lines of many lengths (a few steps to many, a fraction of a step over
// whole ones) in many directions (along each axis both ways, in the plane
// at odd angles, sloped, in the other planes), with arcs between them:
// the steps a batch lays out on the pool lie on the points the stepping
// gives them one by one, bit for bit, whether a line fits its batch or
// runs through several, and the work is the same.
TEST_F(IdentityRun, the_steps_of_lines_laid_out_on_the_pool_lie_on_the_stepped_points) {
  write_tables(kControllerTable, kToolTable, "ATC TYPE= DIRECT\n");
  const double lengths[] = {0.05, 0.1, 0.17, 0.999, 1.0, 2.3456, 4.75, 9.0001, 13.3};
  const double degrees[] = {0, 90, 180, 270, 45, 30.5, 123.4, 200.7, 333.3, 359.99, 1e-3};
  const double slopes[] = {0, 0, 0.1, -0.05, 0};
  std::string program = "%\nG90 G54 T2 M06\nG00 X20.05 Y20.05 Z5.\nG01 Z-1.5 F100\n";
  const auto text = [](double v) {
    std::string t;
    append_fixed(t, v, 3);
    return t;
  };
  // On the controller's unit, so that an arc's ends lie where it reads them.
  const auto unit = [](double v) { return std::round(v * 1000) / 1000; };
  double x = 20.05, y = 20.05, z = -1.5;
  int k = 0;
  for (const double length : lengths) {
    for (const double angle : degrees) {
      const double a = angle * kPi / 180;
      x += length * std::cos(a);
      y += length * std::sin(a);
      z = std::clamp(z + length * slopes[k % std::size(slopes)], -2.5, -0.5);
      // Back towards the middle where a line would leave the work.
      if (x < 5 || x > 40) x = 20.05 + 0.3 * (k % 7);
      if (y < 5 || y > 40) y = 20.05 + 0.2 * (k % 5);
      x = unit(x);
      y = unit(y);
      z = unit(z);
      program += "G01 X" + text(x) + " Y" + text(y) + " Z" + text(z) + "\n";
      if (k % 17 == 5) {
        program += "G02 X" + text(x + 2) + " Y" + text(y) + " I1. J0.\n";
        x += 2;
      }
      if (k % 23 == 11) program += "G18 X" + text(x + 0.77) + " Z" + text(z - 0.3) + "\nG19 Y" + text(y - 1.1) + "\nG17\n";
      if (k % 23 == 11) {
        x += 0.77;
        z -= 0.3;
        y -= 1.1;
      }
      ++k;
    }
  }
  program += "M30\n%\n";
  const std::string path = dir_.write("directions.nc", program);
  run_state.step_abort_observer_for_test = &record_taken_point;
  const auto run_once = [&](const char* threadnc, int32_t batch, int32_t batch_mode) {
    force_threadnc(threadnc);
    cut_thread_tables.step_batch = batch;
    command_line_options.batch = batch_mode;
    define_work({});
    control_point = {0, 0, 30};
    taken_points.clear();
    const RunOutcome outcome = run_recorded(path, kCmdCutAndShow);
    EXPECT_EQ(run_state.run_end_code, 0) << nc_error_name(nc_error_code) << " line " << motion_block.line_number;
    return std::pair{outcome, taken_points};
  };
  const auto [reference, stepped] = run_once("1", 0, 0);
  ASSERT_GT(stepped.size(), 3000u);
  struct Split {
    const char* threadnc;
    int32_t batch;
    int32_t batch_mode;
  };
  for (const Split& split : {Split{"2", 1, 0}, Split{"7", 37, 0}, Split{"15", kLongBatch, 0}, Split{"15", 37, 1},
                             Split{"7", 8192, 1}}) {
    SCOPED_TRACE(testing::Message() << "threadnc " << split.threadnc << ", batch " << split.batch
                                    << (split.batch_mode ? ", batch mode" : ""));
    const auto [outcome, laid_out] = run_once(split.threadnc, split.batch, split.batch_mode);
    EXPECT_GT(cut_thread_tables.batched_steps, 0);
    expect_same_outcome(reference, outcome);
    ASSERT_EQ(laid_out.size(), stepped.size());
    for (std::size_t i = 0; i < stepped.size(); ++i) {
      const TakenPoint& a = stepped[i];
      const TakenPoint& b = laid_out[i];
      ASSERT_TRUE(same_bits(a.control, b.control) && same_bits(a.previous, b.previous) && same_bits(a.step, b.step) &&
                  same_bits(a.step_x, b.step_x) && same_bits(a.step_y, b.step_y))
          << "step " << i;
    }
  }
  command_line_options.batch = 0;
}

// The shared benchmark programs, their tables under bench/data and their
// stock boxes.
struct BenchCase {
  const char* file;
  const char* tool_table;
  Vec3 stock_min, stock_max;
};
const BenchCase kBenchCases[] = {
    {"bear.nc", "bear.ttl", {0, 0, -20}, {80, 80, 0}},
    {"cameo.nc", "cameo.ttl", {-83.6, -104.153, -7}, {83.6, 103.747, 0}},
    {"tiger.nc", "tiger.ttl", {-2, -1, -32}, {92, 89, 0}},
};

// The opening lines of a program, ended as a program ends.
std::string opening_lines(const std::string& text, int lines) {
  std::size_t at = 0;
  for (int k = 0; k < lines && at != std::string::npos; ++k) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return text.substr(0, at) + "\nM30\n";
}

constexpr int kOpeningLines = 2500;
constexpr double kBenchPitch = 0.2;

TEST_F(IdentityRun, opening_of_each_benchmark_program_leaves_the_same_work_and_outputs) {
  const std::string data = KORVAN_BENCH_DATA_DIR;
  ask_for_optimised_outputs();
  ini_settings.move_pitch = kBenchPitch;
  batches_across_motions_ = true;
  for (const BenchCase& b : kBenchCases) {
    const std::string text = read_text(data + "/" + b.file);
    if (text.empty()) GTEST_SKIP() << "no " << b.file << " in " << data << ": the benchmark programs are missing";
    SCOPED_TRACE(b.file);
    const std::string tables = KORVAN_BENCH_TABLE_DIR;
    table_file_state.controller_table.path = tables + "/bench.ctl";
    table_file_state.tool_table.path = tables + "/" + b.tool_table;
    table_file_state.machine_table.path = tables + "/bench.mtl";
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_tool_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
    const std::string path = dir_.write(b.file, opening_lines(text, kOpeningLines));
    for (const Command& c : kCommands) {
      SCOPED_TRACE(c.name);
      expect_same_on_every_stripe_count(path, c.command, [&b] {
        define_work(Work{b.stock_min.x, b.stock_min.y, b.stock_max.x, b.stock_max.y, kBenchPitch});
        work_grid.top_z = b.stock_max.z;
        work_grid.bottom_z = b.stock_min.z;
        std::fill_n(work_grid.current_heights.begin(), static_cast<std::size_t>(work_grid.point_count),
                    static_cast<float>(b.stock_max.z));
        // Tool 1 in the spindle above the stock: not every program changes to it.
        run_state.current_tool = 1;
        run_state.prepared_tool = 1;
        tool_table.current_tool = 1;
        select_tool(1, 1, 0.0);
        select_tool(1, 0, kBenchPitch);
        control_point = {0, 0, b.stock_max.z + 50};
      });
      EXPECT_EQ(run_state.run_end_code, 0);
      EXPECT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
    }
  }
}

}  // namespace
