// The fast run's batches of motions on the pool: on 2, 7 and 15 stripes
// (the pool's shortcuts off, so every batch is split over all of them) the
// fast run leaves bit for bit the work, attributes, line tags, volume, end
// code, alarms, end point and motions of the fast run on one stripe, which
// sweeps motion after motion on the calling thread. The programs are drawn
// at random: level lines along X, along Y and oblique, G17 arcs, sloped
// lines and G18 / G19 arcs of the ball, plunges the sweep leaves to the
// stepping, rapids above the work, passes over the same ground again, tool
// changes, a batch longer than the batch size, and a rapid through the
// work whose alarm ends the run in the middle of the motions.
#include <cstdint>
#include <random>
#include <string>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "cutting/sweep_internal.h"
#include "platform/text.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

std::string number_text(double v) {
  std::string text;
  append_fixed(text, v, 3);
  return text;
}

// A program of about `motions` motions drawn from `seed`, in three tool
// segments (flat D6, ball R3, flat D4) on the fixture's work (program X
// -10 .. 50, Y -20 .. 50, top Z 0); `alarm` puts a rapid through the work
// two thirds of the way.
class ProgramDraw {
 public:
  // `plunges`: motions along Z alone (which the stepping cuts, ending a
  // batch) among the others.
  ProgramDraw(uint32_t seed, int motions, bool alarm, bool plunges = true)
      : random_(seed), motions_(motions), alarm_(alarm), plunges_(plunges) {}

  std::string draw() {
    text_ = "%\nG90 G54 G17 S3000 M03\n";
    const int per_tool = motions_ / 3;
    int drawn = 0;
    for (int tool : {1, 2, 3}) {
      text_ += "T" + std::to_string(tool) + " M06\n";
      move_above(uniform(-5, 45), uniform(-15, 45));
      feed_z(-uniform(0.5, 2.5));
      for (int k = 0; k < per_tool; ++k, ++drawn) {
        if (alarm_ && drawn == 2 * motions_ / 3) {
          // A rapid at depth: the interference check ends the run here.
          text_ += "G00 X" + number_text(uniform(-5, 45)) + " Y" + number_text(uniform(-15, 45)) + "\n";
          continue;
        }
        draw_motion(tool == 2);
      }
      text_ += "G00 Z5.\n";
    }
    text_ += "M30\n%\n";
    return text_;
  }

 private:
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void line(double x, double y, double z) {
    text_ += "G01 X" + number_text(x) + " Y" + number_text(y) + " Z" + number_text(z) + " F500\n";
    x_ = x;
    y_ = y;
    z_ = z;
  }
  void move_above(double x, double y) {
    text_ += "G00 Z5.\nX" + number_text(x) + " Y" + number_text(y) + "\n";
    x_ = x;
    y_ = y;
    z_ = 5;
  }
  void feed_z(double z) {
    text_ += "G01 Z" + number_text(z) + " F300\n";
    z_ = z;
  }
  // A G17 arc to a point near by, of a radius at least half its chord.
  void flat_arc() {
    const double x = x_ + uniform(-8, 8), y = y_ + uniform(-8, 8);
    const double chord = std::hypot(x - x_, y - y_);
    if (chord < 0.2) return line(x, y, z_);
    const double r = chord / 2 * uniform(1.0, 2.5);
    text_ += std::string(pick(2) ? "G02" : "G03") + " X" + number_text(x) + " Y" + number_text(y) + " R" +
             number_text(r) + " F500\n";
    x_ = x;
    y_ = y;
  }
  // A G18 or G19 arc of the ball, rising or falling a little.
  void vertical_arc() {
    const bool g18 = pick(2) != 0;
    const double u = (g18 ? x_ : y_) + uniform(-6, 6);
    const double z = std::clamp(z_ + uniform(-0.8, 0.8), -3.0, -0.3);
    const double chord = std::hypot(u - (g18 ? x_ : y_), z - z_);
    if (chord < 0.2) return;
    const double r = chord / 2 * uniform(1.0, 4.0);
    text_ += std::string(g18 ? "G18 " : "G19 ") + (pick(2) ? "G02 " : "G03 ") + (g18 ? "X" : "Y") + number_text(u) +
             " Z" + number_text(z) + " R" + number_text(r) + " F500\nG17\n";
    (g18 ? x_ : y_) = u;
    z_ = z;
  }
  void draw_motion(bool ball) {
    switch (pick(ball ? 9 : 7)) {
      case 0: return line(uniform(-12, 52), y_, z_);                          // along X
      case 1: return line(x_, uniform(-22, 52), z_);                          // along Y
      case 2: return line(x_ + uniform(-15, 15), y_ + uniform(-15, 15), z_);  // oblique
      case 3: return flat_arc();
      case 4: {
        // Back over the ground just cut, a little deeper.
        const double z = std::max(z_ - 0.3, -4.0);
        if (!plunges_) return line(x_ + uniform(-3, 3), y_ + uniform(-3, 3), z_);
        feed_z(z);
        return line(x_ + uniform(-3, 3), y_ + uniform(-3, 3), z);
      }
      case 5:
        if (pick(4) != 0 || !plunges_) return line(x_ + uniform(-2, 2), y_ + uniform(-2, 2), z_);
        // Above the work to somewhere else, then down again.
        move_above(uniform(-5, 45), uniform(-15, 45));
        return feed_z(-uniform(0.5, 2.5));
      case 6:                                                                 // stepped
        if (!plunges_) return line(x_ + uniform(-1, 1), y_ + uniform(-1, 1), z_);
        return feed_z(-uniform(0.5, 3));
      case 7:                                                                 // sloped
        return line(x_ + uniform(-10, 10), (pick(3) ? y_ + uniform(-10, 10) : y_),
                    std::clamp(z_ + uniform(-1, 1), -3.5, -0.3));
      default: return vertical_arc();
    }
  }

  std::mt19937 random_;
  int motions_;
  bool alarm_;
  bool plunges_;
  std::string text_;
  double x_ = 0, y_ = 0, z_ = 5;
};

struct DrawnProgram {
  const char* name;
  uint32_t seed;
  int motions;
  bool alarm;
  bool plunges;
};
// The second draws more motions per tool than a batch holds, with no
// plunge to end a batch early.
const DrawnProgram kPrograms[] = {
    {"small", 11, 90, false, true},
    {"long", 23, 1800, false, false},
    {"alarm", 37, 300, true, true},
    {"other", 41, 240, false, true}};

class FastBatchRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    command_line_options.batch = 1;
  }
  RunOutcome run_fast(const std::string& path) {
    define_work({});
    control_point = {0, 0, 30};
    return run_recorded(path, kCmdFastCutAndShow);
  }

  // Each drawn program in batch mode and in the window, on each stripe
  // count against one stripe.
  void expect_every_stripe_count_like_one() {
    for (const DrawnProgram& p : kPrograms) {
      for (int batch_mode : {1, 0}) {
        SCOPED_TRACE(testing::Message() << p.name << (batch_mode ? ", batch mode" : ", window"));
        command_line_options.batch = batch_mode;
        const std::string path =
            dir_.write(std::string(p.name) + ".nc", ProgramDraw(p.seed, p.motions, p.alarm, p.plunges).draw());
        expect_every_stripe_count_like_one(p, path, batch_mode);
      }
    }
  }
  void expect_every_stripe_count_like_one(const DrawnProgram& p, const std::string& path, int batch_mode) {
    RunOutcome reference;
    for (const char* count : {"1", "2", "7", "15"}) {
      SCOPED_TRACE(testing::Message() << "threadnc " << count);
      force_threadnc(count);
      const int64_t batched = sweep_batch.batched_motions, split = sweep_batch.split_batches;
      const int64_t launched = sweep_batch.launched_batches;
      const RunOutcome outcome = run_fast(path);
      if (count[0] == '1' && count[1] == 0) {
        // One stripe: motion after motion, nothing batched.
        EXPECT_EQ(sweep_batch.batched_motions, batched);
        EXPECT_GT(outcome.removed_volume, 0);
        EXPECT_EQ(outcome.run_end_code, p.alarm ? 1 : 0);
        reference = outcome;
        continue;
      }
      EXPECT_GT(sweep_batch.batched_motions - batched, p.motions / 4);
      EXPECT_GT(sweep_batch.split_batches, split);
      // The long program fills batches: in batch mode they go to the pool
      // while the run reads on.
      if (p.motions > 1000) {
        EXPECT_EQ(sweep_batch.launched_batches > launched, batch_mode != 0);
      }
      expect_same_outcome(reference, outcome);
    }
  }
};

// In batch mode a full batch is cut on the pool while the run reads on;
// in the window the run waits for it.
TEST_F(FastBatchRun, every_stripe_count_leaves_the_serial_fast_runs_work_and_end) {
  expect_every_stripe_count_like_one();
}

// The same under the checks a run has by default, each tool in a holder
// whose lowest face stays above the stock's top at the deepest cut: the
// holder check cannot find a contact, so the motions still wait in the
// batches, the motions in the air between them too.
TEST_F(FastBatchRun, under_the_default_checks_a_holder_above_the_work_lets_the_motions_wait) {
  write_tables(kControllerTable,
               "MAGAZINE 1\nFLAT 6, 20 \"Flat D6\"\nLENGTH 40\nARBOR2 40, 25, 63, 40\n"
               "MAGAZINE 2\nBALL 6, 20 \"Ball R3\"\nLENGTH 40\nARBOR2 40, 25, 63, 40\n"
               "MAGAZINE 3\nFLAT 4, 20 \"Flat D4\"\nLENGTH 40\nARBOR2 40, 25, 63, 40\n",
               "ATC TYPE= DIRECT\n");
  ini_settings.checks = CheckSettings{};
  ini_settings.checks.any_pause = compute_any_pause(ini_settings.checks);
  ASSERT_EQ(ini_settings.checks.arbor_check, 3);
  expect_every_stripe_count_like_one();
}

// A worker that fails before its band leaves the band to the calling
// thread, which applies the whole batch to it: the same work again. (The
// plunges the stepping cuts go in batches of steps, which the calling
// thread cuts again after a failure; a failed stamp of its own would end
// the run.)
TEST_F(FastBatchRun, a_failed_band_is_cut_on_the_calling_thread) {
  // Long enough for batches cut while the run reads on.
  const DrawnProgram& p = kPrograms[1];
  const std::string path = dir_.write("failing.nc", ProgramDraw(p.seed, p.motions, p.alarm, p.plunges).draw());
  force_threadnc("1");
  const RunOutcome reference = run_fast(path);
  for (int32_t failing : {1, 3, 6}) {
    SCOPED_TRACE(testing::Message() << "failing stripe " << failing);
    force_threadnc("7");
    cut_thread_tables.step_batch = 100;
    stamp_faults.fail_stripe = failing;
    const int64_t split = sweep_batch.split_batches;
    const RunOutcome outcome = run_fast(path);
    stamp_faults = StampFaults{};
    EXPECT_GT(sweep_batch.split_batches, split);
    expect_same_outcome(reference, outcome);
  }
}

// Under the pool's own shortcuts a batch closed after a motion or two by a
// plunge is cut on the calling thread, while one of many motions is split
// over the stripes: both leave the work of one stripe.
TEST_F(FastBatchRun, a_batch_of_little_work_is_cut_on_the_calling_thread) {
  auto passes = [](int lines_per_plunge) {
    std::string text = "%\nG90 G54 G17 S3000 M03\nT1 M06\nG00 X5. Y5. Z5.\nG01 Z-1. F300\n";
    for (int k = 0; k < 40; ++k) {
      text += std::string("G01 X") + (k % 2 ? "5." : "25.") + " F500\nY" + number_text(5.0 + 0.5 * (k + 1)) + "\n";
      if ((k + 1) % lines_per_plunge == 0) text += "Z-1.2 F300\nZ-1.\n";
    }
    return text + "G00 Z5.\nM30\n%\n";
  };
  struct Case {
    const char* name;
    int lines_per_plunge;
    bool split;
  };
  for (const Case& c : {Case{"a plunge after each line", 1, false}, Case{"one plunge after all", 40, true}}) {
    for (int batch_mode : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.name << (batch_mode ? ", batch mode" : ", window"));
      command_line_options.batch = batch_mode;
      const std::string path = dir_.write("passes.nc", passes(c.lines_per_plunge));
      force_threadnc("1");
      const RunOutcome reference = run_fast(path);
      force_threadnc("7");
      cut_thread_tables.min_rows_per_stripe = kMinRowsPerStripe;
      cut_thread_tables.min_work_per_stripe = kMinWorkPerStripe;
      cut_thread_tables.min_pool_footprint = kMinPoolFootprint;
      cut_thread_tables.min_pool_sweep_work = kMinPoolSweepWork;
      const int64_t batched = sweep_batch.batched_motions, split = sweep_batch.split_batches;
      const RunOutcome outcome = run_fast(path);
      EXPECT_GE(sweep_batch.batched_motions - batched, 80);
      EXPECT_EQ(sweep_batch.split_batches > split, c.split);
      EXPECT_GT(outcome.removed_volume, 0);
      expect_same_outcome(reference, outcome);
    }
  }
}

// A run that draws after each motion keeps to motion after motion.
TEST_F(FastBatchRun, skip_cutting_batches_nothing) {
  const std::string path = dir_.write("skip.nc", ProgramDraw(5, 60, false).draw());
  force_threadnc("7");
  define_work({});
  control_point = {0, 0, 30};
  const int64_t batched = sweep_batch.batched_motions;
  run_recorded(path, kCmdFastSkip);
  EXPECT_EQ(sweep_batch.batched_motions, batched);
}

}  // namespace
