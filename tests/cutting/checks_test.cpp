// The checks of a step (end the run or pause, and why), the interference
// reports, the check result line of a tool and the alarm catalogue with its
// reporting. Expected texts are written out here from the report formats,
// by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/sound.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// The records under test are globals, so anything a test leaves in them would reach the next one.
// Resetting the cutting state also closes a report still open and puts the check hooks back to
// their defaults, as a test further down proves. Platform records are not touched here; tests that
// need them fresh between rows reset them themselves.
void reset_records() {
  reset_cutting_state();
  reset_nc_state();
  reset_core_state();
  reset_core_hooks();
}

// Runs each test between two resets of the global records. The base class is set up first and torn
// down last, so the resets happen while the headless interface is in place.
class Checks : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    reset_records();
  }
  void TearDown() override {
    reset_records();
    HeadlessUiTest::TearDown();
  }
};

// Used as the rapid feedrate in the settings built by levels(). A cutting feed equal to it already
// counts as too fast: the step table expects 5000 to end the run and 4999 to pass.
constexpr double kRapidFeed = 5000.0;

// Builds settings from one level per check. As the step table shows, the levels are not on one
// scale: interference and spindle end the run at 1 and pause at 2, arbor ends at 3 and pauses at
// 4, height and chip end at 2 and pause at 3. Level 1 of arbor, height and chip asks for an output
// in the check result line instead. The spindle range is not a parameter and must be filled in
// afterwards.
CheckSettings levels(int interference, int arbor, int height, int chip, int spindle) {
  CheckSettings c;
  c.interference = interference;
  c.arbor_check = arbor;
  c.height_check = height;
  c.chip_check = chip;
  c.spindle_check = spindle;
  c.rapid_feedrate = kRapidFeed;
  // Derived from the levels, so it has to come after they are assigned. A test that changed a
  // level later would have to compute it again.
  c.any_pause = compute_any_pause(c);
  return c;
}

// Stamp flags of a step.
enum StepFlag : int {
  // Single bits, so a step can combine contacts, as in kCut | kHolder.
  kTaper = 1,
  kHolder = 2,
  kAttach = 4,
  kHeight = 8,
  kChip = 16,
  kCut = 32,
};

// Writes all six stamp flags, clearing those not named. A contact from the step before therefore
// cannot leak into the next one.
void set_flags(int flags) {
  stamp_result.taper_contact = (flags & kTaper) != 0;
  stamp_result.holder_contact = (flags & kHolder) != 0;
  stamp_result.attachment_contact = (flags & kAttach) != 0;
  stamp_result.height_violation = (flags & kHeight) != 0;
  stamp_result.chip_violation = (flags & kChip) != 0;
  stamp_result.cut = (flags & kCut) != 0;
}

void set_motion(int type, double feed) {
  motion_block.motion_type = type;
  motion_block.feed = feed;
}

// A line of the main program (line read `read`) or of sub-program `name`.
void set_main_line(int read, const char* text) {
  nc_reader.level = 0;
  motion_block.line_number = read;
  nc_reader.line = text;
}
void set_sub_line(int read, const char* name, int line, const char* text) {
  nc_reader.level = 1;
  nc_reader.levels[1].name = name;
  nc_reader.levels[1].line_count = line;
  motion_block.line_number = read;
  nc_reader.line = text;
}

// Builds the expected set, indexed by reason. The empty braces set the other entries to zero,
// which the comparison of whole sets relies on.
PauseReasonSet reasons_of(std::initializer_list<int> list) {
  PauseReasonSet set{};
  for (int r : list) set[r] = 1;
  return set;
}

// ---------------------------------------------------------------------------
// Judging a step

struct StepCase {
  // The name goes into SCOPED_TRACE, so that a failure in the shared loop tells which row it came
  // from.
  const char* name;
  CheckSettings checks;
  int flags;
  int motion;
  double feed;
  int spindle_direction;  // 1 M03, -1 M04, 0 M05
  double speed;
  double spindle_min, spindle_max;
  // Passed to collect_pause_reasons. When it is 1 the call returns 1 even though a pause reason
  // was found; the reason is still noted and the pause state still becomes 1.
  int limit_recorded;
  // Pause state before the step. Starting from 0, a found reason moves it to 1, but a state of 2
  // must stay 2 although the reason is recorded again.
  int initial_pause;
  int abort;           // has_abort_level_alarm
  // 0 means the step gave a pause reason and stepping may go on gathering; 1 means stepping ends
  // here. It is also 1 for a step with a reason when an abort-level alarm or a recorded limit
  // takes precedence.
  int collect;         // collect_pause_reasons
  PauseReasonSet reasons;
  int pause_state;
};

// Rows worth knowing before changing a rule: among arbor contacts only the first of taper,
// attachment, holder is recorded. A rapid counts as interference even when only the holder
// touches, without a cut. The spindle check needs a cut, and its range applies to clockwise
// rotation alone, so M04 at 500 passes a range of 1000 to 2000. A range of 0 to 0 means no range.
// The last row gathers five reasons from one step: feed 9000 is over 5000, and direction 0 is a
// stopped spindle.
const StepCase kStepCases[] = {
    {"no_check_set", levels(0, 0, 0, 0, 0), kCut | kHolder | kHeight | kChip, kMotionRapid, 0, 0, 0, 0, 0, 0, 0, 0, 1, {}, 0},
    {"interference1_rapid_ends", levels(1, 0, 0, 0, 0), kCut, kMotionRapid, 0, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"interference1_feed_at_rapid_feedrate_ends", levels(1, 0, 0, 0, 0), kCut, kMotionLine, kRapidFeed, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"interference1_feed_below_rapid_feedrate", levels(1, 0, 0, 0, 0), kCut, kMotionArcCw, kRapidFeed - 1, 1, 0, 0, 0, 0, 0, 0, 1, {}, 0},
    {"interference2_rapid_pauses", levels(2, 0, 0, 0, 0), kCut, kMotionRapid, 0, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonRapid}), 1},
    {"interference2_fast_feed_pauses", levels(2, 0, 0, 0, 0), kCut, kMotionLine, kRapidFeed, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonTooFast}), 1},
    {"interference2_slow_feed", levels(2, 0, 0, 0, 0), kCut, kMotionArcCcw, 100, 1, 0, 0, 0, 0, 0, 0, 1, {}, 0},
    {"arbor3_taper_ends", levels(0, 3, 0, 0, 0), kCut | kTaper, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"arbor3_holder_ends", levels(0, 3, 0, 0, 0), kHolder, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"arbor3_attachment_ends", levels(0, 3, 0, 0, 0), kAttach, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"arbor1_output_holder", levels(0, 1, 0, 0, 0), kHolder, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 0, 1, {}, 0},
    {"arbor4_taper_and_holder_only_taper", levels(0, 4, 0, 0, 0), kTaper | kHolder | kAttach, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonTaper}), 1},
    {"arbor4_attachment_before_holder", levels(0, 4, 0, 0, 0), kHolder | kAttach, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonAttachment}), 1},
    {"arbor4_holder", levels(0, 4, 0, 0, 0), kHolder, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonArbor}), 1},
    {"height2_ends", levels(0, 0, 2, 0, 0), kCut | kHeight, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"height3_pauses", levels(0, 0, 3, 0, 0), kCut | kHeight, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonOverLength}), 1},
    {"chip2_ends", levels(0, 0, 0, 2, 0), kCut | kChip, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"chip3_pauses", levels(0, 0, 0, 3, 0), kCut | kChip, kMotionLine, 100, 1, 0, 0, 0, 0, 0, 0, 0, reasons_of({kReasonOverChip}), 1},
    {"spindle1_stopped_cut_ends", levels(0, 0, 0, 0, 1), kCut, kMotionLine, 100, 0, 0, 0, 0, 0, 0, 1, 1, {}, 0},
    {"spindle1_stopped_without_cut", levels(0, 0, 0, 0, 1), kHolder, kMotionLine, 100, 0, 0, 0, 0, 0, 0, 0, 1, {}, 0},
    {"spindle1_clockwise_below_range_ends", levels(0, 0, 0, 0, 1), kCut, kMotionLine, 100, 1, 500, 1000, 2000, 0, 0, 1, 1, {}, 0},
    {"spindle1_clockwise_above_range_ends", levels(0, 0, 0, 0, 1), kCut, kMotionLine, 100, 1, 2001, 1000, 2000, 0, 0, 1, 1, {}, 0},
    {"spindle1_counter_clockwise_not_held_to_range", levels(0, 0, 0, 0, 1), kCut, kMotionLine, 100, -1, 500, 1000, 2000, 0, 0, 0, 1, {}, 0},
    {"spindle1_without_range", levels(0, 0, 0, 0, 1), kCut, kMotionLine, 100, 1, 5, 0, 0, 0, 0, 0, 1, {}, 0},
    {"spindle2_stopped_pauses", levels(0, 0, 0, 0, 2), kCut, kMotionLine, 100, 0, 0, 1000, 2000, 0, 0, 0, 0, reasons_of({kReasonSpindle}), 1},
    {"spindle2_low_pauses", levels(0, 0, 0, 0, 2), kCut, kMotionLine, 100, 1, 999, 1000, 2000, 0, 0, 0, 0, reasons_of({kReasonLowSpindle}), 1},
    {"spindle2_over_pauses", levels(0, 0, 0, 0, 2), kCut, kMotionLine, 100, 1, 2500, 1000, 2000, 0, 0, 0, 0, reasons_of({kReasonOverSpindle}), 1},
    {"spindle2_in_range", levels(0, 0, 0, 0, 2), kCut, kMotionLine, 100, 1, 1500, 1000, 2000, 0, 0, 0, 1, {}, 0},
    {"spindle2_stopped_without_cut", levels(0, 0, 0, 0, 2), kTaper, kMotionLine, 100, 0, 0, 0, 0, 0, 0, 0, 1, {}, 0},
    {"pause_reason_with_abort_alarm_ends", levels(1, 4, 0, 0, 0), kHolder, kMotionRapid, 0, 1, 0, 0, 0, 0, 0, 1, 1, reasons_of({kReasonArbor}), 1},
    {"limit_recorded_ends", levels(0, 4, 0, 0, 0), kHolder, kMotionLine, 100, 1, 0, 0, 0, 1, 0, 0, 1, reasons_of({kReasonArbor}), 1},
    {"reported_pause_stays_reported", levels(0, 0, 3, 0, 0), kCut | kHeight, kMotionLine, 100, 1, 0, 0, 0, 0, 2, 0, 0, reasons_of({kReasonOverLength}), 2},
    {"every_pause_check_at_once", levels(2, 4, 3, 3, 2), kCut | kHolder | kHeight | kChip, kMotionLine, 9000, 0, 0, 0, 0, 0, 0, 0, 0,
     reasons_of({kReasonTooFast, kReasonArbor, kReasonOverLength, kReasonOverChip, kReasonSpindle}), 1},
};

TEST_F(Checks, steps_end_or_pause_by_check_level_and_flags) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.name);
    // Reasons gather across calls, so without this reset a row would inherit the set and the pause
    // state of the row before.
    reset_cutting_state();
    ini_settings.checks = c.checks;
    // The range is set after the whole settings record is copied; the other way round the copy
    // would overwrite it.
    ini_settings.checks.spindle_min = c.spindle_min;
    ini_settings.checks.spindle_max = c.spindle_max;
    set_flags(c.flags);
    set_motion(c.motion, c.feed);
    modal_state.spindle_direction = c.spindle_direction;
    modal_state.spindle_speed = c.speed;
    interference_reasons.pause_state = c.initial_pause;
    // The abort question is asked first and on its own, before collect_pause_reasons changes the
    // pause record.
    EXPECT_EQ(has_abort_level_alarm(), c.abort);
    EXPECT_EQ(collect_pause_reasons(c.limit_recorded), c.collect);
    EXPECT_EQ(interference_reasons.reasons, c.reasons);
    EXPECT_EQ(interference_reasons.pause_state, c.pause_state);
  }
}

// Several steps can feed one pause. The holder contact at a feed of 100 gives the arbor reason,
// then a cut on a rapid adds the rapid reason. The second set_flags drops the holder, so the arbor
// entry in the result can only have survived from the first call.
TEST_F(Checks, reasons_gather_over_the_steps_of_a_pause) {
  ini_settings.checks = levels(2, 4, 0, 0, 0);
  set_flags(kHolder);
  set_motion(kMotionLine, 100);
  EXPECT_EQ(collect_pause_reasons(0), 0);
  set_flags(kCut);
  set_motion(kMotionRapid, 0);
  EXPECT_EQ(collect_pause_reasons(0), 0);
  EXPECT_EQ(interference_reasons.reasons, reasons_of({kReasonArbor, kReasonRapid}));
  // A step without a pause reason of its own ends the stepping.
  set_motion(kMotionLine, 100);
  // The stamp still has a cut, but 100 is below the rapid feedrate, so no reason applies and the
  // call returns 1. The reasons gathered before must remain for the entry that is written
  // afterwards.
  EXPECT_EQ(collect_pause_reasons(0), 1);
  EXPECT_EQ(interference_reasons.reasons, reasons_of({kReasonArbor, kReasonRapid}));
}

// ---------------------------------------------------------------------------
// interference.txt and interference2.txt

const char* const kSystemHand = "SystemHand";

// The hooks are plain function pointers and cannot carry state, so the counts live here. The
// fixture does not reset them; a test that reads them sets its own starting values.
int repaint_calls = 0;
// Starts at -1 so that a hook that was not called can be told from one called with 0.
int repaint_interference = -1;
int cleared_states = 0;
void count_repaint(int interference) {
  ++repaint_calls;
  repaint_interference = interference;
}
void count_clear() { ++cleared_states; }

// Follows two pauses through the whole cycle: judge the step, append the entry, then finish the
// report. The entries share one file, and the viewer must not be started before the finish.
TEST_F(Checks, pause_entries_go_to_interference_txt_opened_at_the_end) {
  // The report is created under its bare name, while the test reads it back through dir.file, so
  // the temporary directory has to be the working directory.
  TempDir dir(true);
  ini_settings.checks = levels(2, 4, 0, 0, 0);
  // Turns on the sound that the expect_played check below counts, one for each appended entry.
  ini_settings.sound = 1;
  repaint_calls = 0;
  repaint_interference = -1;
  cleared_states = 0;
  check_hooks.repaint_tool_window = &count_repaint;
  check_hooks.clear_cutting_state = &count_clear;

  // A rapid of the main program meets the holder; NC text with format
  // characters is written as it is.
  set_main_line(12, "G00X10.Y0Z-1.(%s%n)\n");
  // No cut is flagged, yet the entry must read "RAPID(G00) + ARBOR": on a rapid the holder contact
  // is both an interference and an arbor reason.
  set_flags(kHolder);
  set_motion(kMotionRapid, 0);
  open_interference2_report();  // no interference2.txt: nothing opened
  EXPECT_EQ(interference_reasons.report, nullptr);
  ASSERT_EQ(collect_pause_reasons(0), 0);
  EXPECT_EQ(interference_reasons.pause_state, kPausePending);
  // Appending writes the gathered reasons and the NC line, marks the pause as reported and empties
  // the set. Without the emptying, the next entry would repeat RAPID and ARBOR.
  append_interference_entry();
  EXPECT_EQ(interference_reasons.pause_state, kPauseReported);
  EXPECT_EQ(interference_reasons.reasons, PauseReasonSet{});

  // A fast feed of a sub-program touches with the taper.
  set_sub_line(13, "O1234", 3, "G01X5.F6000\n");
  // Taper and holder touch together but only the taper is named, and 6000 is over the rapid
  // feedrate of 5000, hence "TAPER + TOO FAST". Nothing here puts the pause state back after the
  // first entry, so a second entry must be possible from a reported state.
  set_flags(kCut | kTaper | kHolder);
  set_motion(kMotionLine, 6000);
  ASSERT_EQ(collect_pause_reasons(0), 0);
  // The step entries belong to interference2.txt alone.
  append_interference2_entry();
  // A report stream is open at this point, but it is that of interference.txt. The expected text
  // has no step line, which proves that an open stream alone is not enough for step entries to be
  // written.
  write_interference2_step(1, 2, Vec3{1.0, 2.0, 3.0});
  append_interference_entry();

  EXPECT_EQ(repaint_calls, 2);
  EXPECT_EQ(repaint_interference, 1);
  EXPECT_EQ(cleared_states, 2);
  expect_played({{kSystemHand, kSoundOnceSync, 0, true}, {kSystemHand, kSoundOnceSync, 0, true}});
  // Checked before the finish, because a viewer started now would show a report still being
  // written.
  EXPECT_TRUE(headless_ui().opened.empty());

  finish_interference_report();
  EXPECT_EQ(interference_reasons.report, nullptr);
  // Read after the finish has closed the stream, so no text is still held in its buffer. The first
  // entry follows the dashes directly; the second is set apart by an empty line.
  EXPECT_EQ(read_file(dir.file("interference.txt")),
            "<<< INTERFERENCE INFORMATION >>>\n"
            "--------------\n"
            "RAPID(G00) + ARBOR\n"
            "12:G00X10.Y0Z-1.(%s%n)\n"
            "\n"
            "TAPER + TOO FAST\n"
            "O1234:3:G01X5.F6000\n");
  EXPECT_EQ(headless_ui().opened, std::vector<std::string>{"interference.txt"});
}

struct OpenCase {
  const char* name;
  int batch;
  // Suppresses the viewer alone: the report is still written in full, and the tool window is still
  // repainted, unlike in batch mode.
  int no_open_limit_files;
  int opened;
};

TEST_F(Checks, finished_report_is_opened_unless_batch_or_suppressed) {
  const OpenCase cases[] = {
      {"interactive", 0, 0, 1},
      {"batch", 1, 0, 0},
      {"suppressed_by_command_line", 0, 1, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir(true);
    // The first row opens a file and the second expects none, so the record of opened files and
    // the command line options must start fresh for each row.
    reset_platform_state();
    reset_cutting_state();
    command_line_options.batch = c.batch;
    command_line_options.no_open_limit_files = c.no_open_limit_files;
    repaint_calls = 0;
    check_hooks.repaint_tool_window = &count_repaint;
    // Height level 3 is the pausing one, so the single height flag gives exactly one reason, OVER
    // LENGTH, with a feed that is not too fast.
    ini_settings.checks = levels(0, 0, 3, 0, 0);
    set_main_line(4, "G01Z-1.\n");
    set_flags(kCut | kHeight);
    ASSERT_EQ(collect_pause_reasons(0), 0);
    append_interference_entry();
    // The tool window is not drawn in batch mode.
    EXPECT_EQ(repaint_calls, c.batch ? 0 : 1);
    finish_interference_report();
    EXPECT_EQ(read_file(dir.file("interference.txt")),
              "<<< INTERFERENCE INFORMATION >>>\n--------------\nOVER LENGTH\n4:G01Z-1.\n");
    EXPECT_EQ(headless_ui().opened.size(), static_cast<std::size_t>(c.opened));
    // Nothing open: nothing to show.
    finish_interference_report();
    // The count must not have moved: the first finish left no open report, so a second one may not
    // open the viewer again.
    EXPECT_EQ(headless_ui().opened.size(), static_cast<std::size_t>(c.opened));
  }
}

TEST_F(Checks, an_interference2_txt_of_the_user_takes_every_alarm_step) {
  TempDir dir(true);
  // The mere presence of this file switches the step report on, even when it is empty. Its content
  // is replaced by the new header.
  dir.write("interference2.txt", "");
  ini_settings.checks = levels(2, 0, 3, 0, 0);

  set_main_line(7, "G00Z-5.\n");
  set_motion(kMotionRapid, 0);
  set_flags(kCut);
  // The flags and the motion are set before this call, because it opens the report only when the
  // current step meets a pause condition. The sequence of open, entry, step and collect is then
  // repeated for each step.
  open_interference2_report();
  EXPECT_EQ(interference_reasons.interference2, 1);
  append_interference2_entry();
  write_interference2_step(1, 4, Vec3{1.0, 2.0, -3.0});
  EXPECT_EQ(collect_pause_reasons(0), 0);
  set_flags(kCut | kHeight);
  open_interference2_report();
  // Called a second time for the same NC line, yet the expected text has "7:G00Z-5." once with
  // both step lines below it. The line is written when it changes, not on each call.
  append_interference2_entry();
  // Step 2 of 4 is a rapid with a cut beyond the length, so its two conditions are joined:
  // "RAPID(G00)+LENGTH:2/4:". Coordinates are printed with six decimals, 1.5 as 1.500000.
  write_interference2_step(2, 4, Vec3{1.5, 2.0, -4.0});
  EXPECT_EQ(collect_pause_reasons(0), 0);

  set_sub_line(8, "O0100", 2, "G01Z-6.F100\n");
  // The flags still hold the cut and the height violation from the step before. With the motion
  // now a slow feed, the rapid condition falls away and the step is labelled LENGTH alone.
  set_motion(kMotionLine, 100);
  open_interference2_report();
  append_interference2_entry();
  write_interference2_step(1, 2, Vec3{0.0, 0.0, -6.25});
  EXPECT_EQ(collect_pause_reasons(0), 0);

  // The pause writes no entry of its own into interference2.txt.
  append_interference_entry();
  EXPECT_EQ(interference_reasons.pause_state, kPauseReported);
  finish_interference_report();
  EXPECT_EQ(read_file(dir.file("interference2.txt")),
            "<<< INTERFERENCE2 INFORMATION >>>\n"
            "--------------\n"
            "7:G00Z-5.\n"
            "RAPID(G00):1/4:X1.000000Y2.000000Z-3.000000\n"
            "RAPID(G00)+LENGTH:2/4:X1.500000Y2.000000Z-4.000000\n"
            "\n"
            "O0100:2:G01Z-6.F100\n"
            "LENGTH:1/2:X0.000000Y0.000000Z-6.250000\n");
  // With the step report active, the pause entry must not fall back to a second file. Only one
  // report is written and opened.
  EXPECT_FALSE(file_exists(dir.file("interference.txt")));
  EXPECT_EQ(headless_ui().opened, std::vector<std::string>{"interference2.txt"});
}

TEST_F(Checks, interference2_txt_is_recreated_only_for_a_pause_condition) {
  TempDir dir(true);
  dir.write("interference2.txt", "kept\n");
  // Arbor level 3 ends the run instead of pausing, and a cut at feed 100 is no interference at
  // level 2. Both contacts therefore leave the step without a pause condition.
  ini_settings.checks = levels(2, 3, 0, 0, 0);
  // An abort-level contact is no pause condition.
  set_motion(kMotionLine, 100);
  set_flags(kCut | kHolder);
  open_interference2_report();
  append_interference2_entry();
  // With no report open, the entry and the step are dropped. The kept text shows that the file was
  // not even opened for writing, which would have emptied it.
  write_interference2_step(1, 1, Vec3{});
  EXPECT_EQ(interference_reasons.report, nullptr);
  EXPECT_EQ(interference_reasons.interference2, 0);
  EXPECT_EQ(read_file(dir.file("interference2.txt")), "kept\n");
}

TEST_F(Checks, a_report_never_replaces_the_nc_program_being_read) {
  TempDir dir(true);
  ini_settings.checks = levels(2, 0, 0, 0, 0);
  set_main_line(1, "G00Z0\n");
  set_motion(kMotionRapid, 0);
  set_flags(kCut);

  // The program is interference2.txt: that report is skipped and the
  // entries go to interference.txt.
  nc_reader.path = dir.write("interference2.txt", "G00Z0\n");
  open_interference2_report();
  EXPECT_EQ(interference_reasons.interference2, 0);
  ASSERT_EQ(collect_pause_reasons(0), 0);
  // The skipped step report leaves the ordinary one free, so the pause is not lost: the entry is
  // written to interference.txt.
  append_interference_entry();
  finish_interference_report();
  EXPECT_EQ(read_file(dir.file("interference2.txt")), "G00Z0\n");
  EXPECT_EQ(read_file(dir.file("interference.txt")),
            "<<< INTERFERENCE INFORMATION >>>\n--------------\nRAPID(G00)\n1:G00Z0\n");

  // The program is interference.txt: no report at all.
  headless_ui().opened.clear();
  // By now the earlier report is closed, so the same name can be reused as an NC program with new
  // content.
  nc_reader.path = dir.write("interference.txt", "G00Z1\n");
  ASSERT_EQ(collect_pause_reasons(0), 0);
  append_interference_entry();
  // There is no other name to fall back to here, so the entry is dropped and the stream stays
  // null. The finish that follows must cope with that.
  EXPECT_EQ(interference_reasons.report, nullptr);
  finish_interference_report();
  EXPECT_EQ(read_file(dir.file("interference.txt")), "G00Z1\n");
  EXPECT_TRUE(headless_ui().opened.empty());
}

TEST_F(Checks, reset_closes_the_report_and_empties_the_hooks) {
  TempDir dir(true);
  ini_settings.checks = levels(2, 0, 0, 0, 0);
  check_hooks.repaint_tool_window = &count_repaint;
  // No motion is set, so the step runs on the reset motion block, which the expected RAPID(G00)
  // shows to count as a rapid. For the same reason the entry ends in "0:", with line number 0 and
  // an empty NC line.
  set_flags(kCut);
  ASSERT_EQ(collect_pause_reasons(0), 0);
  append_interference_entry();
  ASSERT_NE(interference_reasons.report, nullptr);
  reset_cutting_state();
  EXPECT_EQ(interference_reasons.report, nullptr);
  EXPECT_EQ(interference_reasons.pause_state, kPauseNone);
  // Compared with a freshly built CheckHooks rather than with null, so the test holds whatever the
  // default hook is.
  EXPECT_EQ(check_hooks.repaint_tool_window, CheckHooks{}.repaint_tool_window);
  // The file was closed: its entry is complete on disk.
  EXPECT_EQ(read_file(dir.file("interference.txt")),
            "<<< INTERFERENCE INFORMATION >>>\n--------------\nRAPID(G00)\n0:");
}

// ---------------------------------------------------------------------------
// alarm.txt of cutter compensation

struct AlarmFileCase {
  const char* name;
  int was_open;
  // Only mode 2 opens the file for the user. Mode 1 still has it closed and its pending mark
  // cleared, as the checks after the call require for each row.
  int list_mode;  // CHECK RADIUS OFFSET: 1 LIST, 2 OPEN
  int batch;
  int opened;
};

TEST_F(Checks, finished_alarm_file_is_opened_for_check_radius_offset_open) {
  const AlarmFileCase cases[] = {
      {"open_mode", 1, 2, 0, 1},
      {"list_mode", 1, 1, 0, 0},
      {"batch", 1, 2, 1, 0},
      {"file_was_not_open", 0, 2, 0, 0},
  };
  for (const AlarmFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    TempDir dir;
    // The path and the stream point to different places on purpose. The viewer must receive the
    // stored path as it stands, while the stream is a real file that can be closed.
    radius_alarm_report.path = "/work/alarm.txt";
    radius_alarm_report.stream = c.was_open ? std::fopen(dir.file("alarm.txt").c_str(), "w") : nullptr;
    // Stops the test if the file could not be created; otherwise a row meant to have an open file
    // would silently test the closed case.
    ASSERT_EQ(radius_alarm_report.stream != nullptr, c.was_open != 0);
    controller_settings.check_radius_offset_list = c.list_mode;
    command_line_options.batch = c.batch;
    // Set in each row, including the one without an open file, because the finish has to clear it
    // either way.
    interference_reasons.radius_alarm_pending = 1;
    finish_alarm_report();
    EXPECT_EQ(interference_reasons.radius_alarm_pending, 0);
    EXPECT_EQ(radius_alarm_report.stream, nullptr);  // closed
    EXPECT_EQ(headless_ui().opened, c.opened ? std::vector<std::string>{"/work/alarm.txt"} : std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// The check result line

std::string tool_name(int tool) { return tool == 0 ? "PLUG" : "BALL10"; }

struct LengthCase {
  const char* name;
  int english;
  CheckSettings checks;
  // Decides how the printed length relates to the neck. Type 1 raises it to Lu plus the taper
  // length or shank start, type 4 raises it to Lu, and type 2 leaves the required protrusion
  // alone.
  int length_type;
  int tool;
  int kind;
  int holder;
  int attachment;
  // Level 1 prints no Lu or Lt. Level 2 adds them and works with the tool's taper length; level 3
  // works with the shank start instead.
  int level;
  // The tool's own taper length, used for raising the printed length. It is not the required taper
  // length inside `required`, which is printed as Lt.
  float tool_taper_length;
  double shank_start_z;
  RequiredToolLengths required;
  int stopped_by_user;
  // Selects the warning at the end of the line: 0 gives none, 7 over load, 1 and 100 interference,
  // 101 and 107 an NC error. A stop by the user takes precedence, as the row with both a stop and
  // code 7 shows.
  int end_code;
  const char* expected;
  // Stands last with a default so that ordinary rows can leave it out. Tool number 0 prints TMP
  // without it; for tool 7 the flag is what turns T07 into TMP.
  int temporary = 0;  // current_tool.temporary_tool
};

// Marks the tool as used, since no line is written for an unused one. The result line prints
// protrusion, Lu, Lt and flute height with 1 added, so 20.5 becomes 21.500, but tip width and
// centre height as they are.
RequiredToolLengths required(double protrusion, double lu, double lt, double flute = 0, float tip = 0,
                             float centre = 0) {
  RequiredToolLengths q;
  q.protrusion = protrusion;
  q.neck_length = lu;
  q.taper_length = lt;
  q.flute_height = flute;
  q.tip_width = tip;
  q.centre_height = centre;
  q.tool_used = 1;
  return q;
}

const CheckSettings kArborOutput = levels(1, 1, 0, 0, 0);
// Arbor level 3 is not an output level, so the length part is left out and the height can be
// checked alone. The chip settings below use the same trick.
const CheckSettings kHeightOutput = levels(1, 3, 1, 0, 0);
const CheckSettings kChipOutput = levels(1, 3, 0, 1, 0);
const CheckSettings kAllOutput = levels(1, 1, 1, 1, 0);

// Traced example: required(10, 12, 2) gives Lu 13 and Lt 3. With type 1 at level 2, a taper length
// of 5 raises the length from 11 to 13 + 5 = 18; at level 3 the shank start of 8 gives 13 + 8 =
// 21. A protrusion of 30 stays at 31, because raising never lowers. With type 4, a protrusion of 5
// gives 6, which is raised to Lu, 13. Without a holder or attachment, level 3 prints Lu and Lt but
// no length.
const LengthCase kLengthCases[] = {
    {"holder_level1", 1, kArborOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(20.5, 0, 0), 0, 0,
     "T03:BALL10:Length=  21.500\n"},
    {"holder_level1_japanese", 0, kArborOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(20.5, 0, 0), 0, 0,
     "T03:BALL10:突出=  21.500以上\n"},
    {"attachment_without_holder", 1, kArborOutput, 1, 3, kCutterBall, 0, 1, 0, 0, 0, required(3, 0, 0), 0, 0,
     "T03:BALL10:Length=   4.000\n"},
    {"level3_without_holder", 1, kArborOutput, 1, 3, kCutterBall, 0, 0, 3, 0, 8, required(10, 12.25, 3.5), 0, 0,
     "T03:BALL10:ARBOR not defined :Lu= 13.250 or Lt=  4.500\n"},
    {"level3_without_holder_no_taper_japanese", 0, kArborOutput, 1, 3, kCutterBall, 0, 0, 3, 0, 8,
     required(10, 12.25, kTaperNotAchievable), 0, 0, "T03:BALL10:ARBOR未定義（算出不能） :首下= 13.250 or Lt= NG\n"},
    {"level2_no_taper_english", 1, kArborOutput, 2, 3, kCutterBall, 1, 0, 2, 5, 0,
     required(10, 12, kTaperNotAchievable), 0, 0, "T03:BALL10:Length=  11.000:Lu= 13.000 or Lt= NG\n"},
    {"type1_level2_raised_by_taper_length", 1, kArborOutput, 1, 3, kCutterBall, 1, 0, 2, 5, 0, required(10, 12, 2), 0, 0,
     "T03:BALL10:Length=  18.000:Lu= 13.000 or Lt=  3.000\n"},
    {"type1_level2_japanese", 0, kArborOutput, 1, 3, kCutterBall, 1, 0, 2, 5, 0, required(10, 12, 2), 0, 0,
     "T03:BALL10:突出=  18.000以上:首下= 13.000 or Lt=  3.000以上\n"},
    {"type1_level3_raised_by_shank_start", 1, kArborOutput, 1, 3, kCutterBall, 1, 0, 3, 5, 8, required(10, 12, 2), 0, 0,
     "T03:BALL10:Length=  21.000:Lu= 13.000 or Lt=  3.000\n"},
    {"type1_never_lowers", 1, kArborOutput, 1, 3, kCutterBall, 1, 0, 3, 5, 8, required(30, 12, 2), 0, 0,
     "T03:BALL10:Length=  31.000:Lu= 13.000 or Lt=  3.000\n"},
    {"type4_level2_raised_to_lu", 1, kArborOutput, 4, 3, kCutterBall, 1, 0, 2, 5, 8, required(5, 12, 2), 0, 0,
     "T03:BALL10:Length=  13.000:Lu= 13.000 or Lt=  3.000\n"},
    {"type2_not_raised", 1, kArborOutput, 2, 3, kCutterBall, 1, 0, 3, 5, 8, required(5, 12, 2), 0, 0,
     "T03:BALL10:Length=   6.000:Lu= 13.000 or Lt=  3.000\n"},
    {"height", 1, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 7.125), 0, 0,
     "T03:BALL10:Height=   8.125\n"},
    {"height_japanese", 0, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 7.125), 0, 0,
     "T03:BALL10:刃長=   8.125以上\n"},
    {"chip_vertical", 1, kChipOutput, 1, 3, kCutterVertical, 1, 0, 1, 0, 0, required(0, 0, 0, 0, 1.5f), 0, 0,
     "T03:BALL10:TipW=   1.500\n"},
    {"chip_vertical_japanese", 0, kChipOutput, 1, 3, kCutterVertical, 1, 0, 1, 0, 0, required(0, 0, 0, 0, 1.5f), 0, 0,
     "T03:BALL10:チップ幅=   1.500以上\n"},
    {"chip_radius_mill", 1, kChipOutput, 1, 3, kCutterRadiusMill, 1, 0, 1, 0, 0, required(0, 0, 0, 0, 0, 0.75f), 0, 0,
     "T03:BALL10:CenterH=   0.750\n"},
    {"chip_radius_mill_japanese", 0, kChipOutput, 1, 3, kCutterRadiusMill, 1, 0, 1, 0, 0,
     required(0, 0, 0, 0, 0, 0.75f), 0, 0, "T03:BALL10:中心高さ=   0.750以上\n"},
    {"chip_other_kind", 1, kChipOutput, 1, 3, kCutterFlat, 1, 0, 1, 0, 0, required(0, 0, 0), 0, 0,
     "T03:BALL10:NOT VERTICAL \n"},
    {"chip_other_kind_japanese", 0, kChipOutput, 1, 3, kCutterFlat, 1, 0, 1, 0, 0, required(0, 0, 0), 0, 0,
     "T03:BALL10:NOT VERTICAL（算出不能）\n"},
    {"every_output_in_order", 1, kAllOutput, 1, 12, kCutterVertical, 1, 0, 1, 0, 0, required(2, 0, 0, 3, 0.25f), 0, 0,
     "T12:BALL10:Length=   3.000:Height=   4.000:TipW=   0.250\n"},
    {"temporary_tool", 1, kHeightOutput, 1, 0, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 0,
     "TMP:PLUG:Height=   2.000\n"},
    {"plug_in_tool_flag", 1, kHeightOutput, 1, 7, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 0,
     "TMP:BALL10:Height=   2.000\n", 1},
    {"stopped_by_user_before_end_code", 1, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 1, 7,
     "T03:BALL10:Height=   2.000 *Warning*STOP(Operation)\n"},
    {"stopped_by_user_japanese", 0, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 1, 0,
     "T03:BALL10:刃長=   2.000以上 *警告*中断(操作)\n"},
    {"over_load", 1, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 7,
     "T03:BALL10:Height=   2.000 *Warning*STOP(Over Load)\n"},
    {"over_load_japanese", 0, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 7,
     "T03:BALL10:刃長=   2.000以上 *警告*中断(過負荷)\n"},
    {"interference_1", 1, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 1,
     "T03:BALL10:Height=   2.000 *Warning*STOP(Interference etc)\n"},
    {"interference_100_japanese", 0, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 100,
     "T03:BALL10:刃長=   2.000以上 *警告*中断(干渉など)\n"},
    {"nc_error_101", 1, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 101,
     "T03:BALL10:Height=   2.000 *Warning*STOP(NC Error)\n"},
    {"nc_error_japanese", 0, kHeightOutput, 1, 3, kCutterBall, 1, 0, 1, 0, 0, required(0, 0, 0, 1), 0, 107,
     "T03:BALL10:刃長=   2.000以上 *警告*中断(NCエラー)\n"},
};

// What write_tool_length_line writes into a fresh file.
std::string written_line(int run_mode, int stopped_by_user, int end_code) {
  std::FILE* f = std::tmpfile();
  // The text matches no expected line, not even the empty one, so a missing temporary file shows
  // up as a failed comparison instead of a crash.
  if (!f) return "<no temporary file>";
  write_tool_length_line(f, run_mode, stopped_by_user, end_code);
  std::string out;
  // The same stream is written and then read, and the C library requires a repositioning between
  // the two.
  std::rewind(f);
  // The character is kept in an int so that EOF stays distinct from a byte of value 255; the
  // Japanese texts contain bytes above 127.
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) out.push_back(static_cast<char>(ch));
  std::fclose(f);
  return out;
}

TEST_F(Checks, tool_length_line_by_tool_and_settings) {
  for (const LengthCase& c : kLengthCases) {
    SCOPED_TRACE(c.name);
    reset_cutting_state();
    check_hooks.tool_display_name = &tool_name;
    english_messages = c.english;
    ini_settings.checks = c.checks;
    ini_settings.length_type = c.length_type;
    current_tool.number = c.tool;
    current_tool.temporary_tool = c.temporary;
    current_tool.cutter.kind = c.kind;
    current_tool.holder.defined = c.holder;
    current_tool.attachment_active = c.attachment;
    current_tool.length.level = c.level;
    current_tool.length.taper_length = c.tool_taper_length;
    current_tool.shank_start_z = c.shank_start_z;
    // Assigned after the reset and copied from the table, because writing the line clears the
    // global record. The row itself stays intact.
    required_tool_lengths = c.required;
    EXPECT_EQ(written_line(3, c.stopped_by_user, c.end_code), c.expected);
    // Each line starts the next tool's collection afresh.
    EXPECT_EQ(required_tool_lengths.protrusion, 0.0);
    EXPECT_EQ(required_tool_lengths.flute_height, 0.0);
    EXPECT_EQ(required_tool_lengths.tool_used, 0);
  }
}

TEST_F(Checks, tool_length_line_only_for_an_output_check_a_cutting_run_and_a_used_tool) {
  struct Case {
    const char* name;
    CheckSettings checks;
    int run_mode;
    int used;
  };
  // In the first row arbor, height and chip are at levels other than 1, while interference and
  // spindle are at 1: those two do not ask for an output. The other rows keep a valid output level
  // and break one condition each, the run mode or the use of the tool.
  const Case cases[] = {
      {"no_output_check", levels(1, 3, 2, 3, 1), 1, 1},
      {"path_display_run", kHeightOutput, 4, 1},
      {"tool_not_used", kHeightOutput, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ini_settings.checks = c.checks;
    required_tool_lengths = required(1, 2, 3, 4);
    // Overrides the mark that required() sets, so it has to come after it.
    required_tool_lengths.tool_used = c.used;
    EXPECT_EQ(written_line(c.run_mode, 0, 0), "");
    EXPECT_EQ(required_tool_lengths.flute_height, 4.0);  // kept for the tool's next line
  }
  // Without a file nothing happens either.
  ini_settings.checks = kHeightOutput;
  required_tool_lengths = required(1, 2, 3, 4);
  // The record must survive here as well: it is cleared when a line is written, not whenever the
  // function is called.
  write_tool_length_line(nullptr, 1, 0, 0);
  EXPECT_EQ(required_tool_lengths.flute_height, 4.0);
}

// ---------------------------------------------------------------------------
// The alarm catalogue

struct AlarmCase {
  int code;
  // Matters for code 1. A G00 moving in a straight line, or a move purely in Z, gives the definite
  // text; an unknown G00 path with other axes involved gives the text that speaks of a
  // possibility.
  int g00_mode;
  int pure_z;
  // Matters for code 7: 1 is vertical, 2 up-cut, 3 down-cut. The values 0 and -1 both fall back to
  // the general text.
  int limit_class;
  // Matters for code 10, which has two texts. Against the range of 1000 to 2000, a speed of 999
  // gives the low text and 3000 the over text.
  double speed;
  const char* english;
  const char* japanese;
  // The log wording is a separate text and can differ. Code 106 drops the line number there, since
  // a log line already carries it, while code 107 keeps it.
  const char* log_english;   // nullptr: as english
  const char* log_japanese;  // nullptr: as japanese
};

const AlarmCase kAlarmCases[] = {
    {1, kG00Line, 0, 0, 0, "The tool was dameged. (G00 interference)", "工具が破損しました(G00干渉)", nullptr, nullptr},
    {1, kG00Unknown, 1, 0, 0, "The tool was dameged. (G00 interference)", "工具が破損しました(G00干渉)", nullptr, nullptr},
    {1, kG00Unknown, 0, 0, 0, "G00 interference or it's possible", "G00干渉、もしくはその可能性があります", nullptr, nullptr},
    {2, kG00Line, 0, 0, 0, "Arbor interfered.", "工具保持具が干渉しました", nullptr, nullptr},
    {3, kG00Line, 0, 0, 0, "Cut in an invalid part of tool length.", "有効刃長を越えて切削しました", nullptr, nullptr},
    {4, kG00Line, 0, 0, 0, "Cut in an invalid part of bottom.", "内径の無効部分で切削しました", nullptr, nullptr},
    {5, kG00Line, 0, 0, 0, "Tool side (*tapa*) interfered.", "工具側テーパ部が干渉しました", nullptr, nullptr},
    {6, kG00Line, 0, 0, 0, "RAPID Interference(Too fast Feedrate).", "早送り干渉(送り速度が速すぎます)", nullptr, nullptr},
    {7, kG00Line, 0, 1, 0, "Too heavy Cutting. Tool was dameged.(Vertical-Cut)", "工具が過負荷で破損しました(垂直加工部)", nullptr, nullptr},
    {7, kG00Line, 0, 2, 0, "Too heavy Cutting. Tool was dameged.(Up-Cut)", "工具が過負荷で破損しました(アップカット部)", nullptr, nullptr},
    {7, kG00Line, 0, 3, 0, "Too heavy Cutting. Tool was dameged.(Down-Cut)", "工具が過負荷で破損しました(ダウンカット部)", nullptr, nullptr},
    {7, kG00Line, 0, 0, 0, "Too heavy Cutting. Tool was dameged.(General-Cut)", "工具が過負荷で破損しました(全面加工部)", nullptr, nullptr},
    {7, kG00Line, 0, -1, 0, "Too heavy Cutting. Tool was dameged.(General-Cut)", "工具が過負荷で破損しました(全面加工部)", nullptr, nullptr},
    {8, kG00Line, 0, 0, 0, "Attachment interfered", "アタッチメントが干渉しました", nullptr, nullptr},
    {9, kG00Line, 0, 0, 0, "Spindle Stop", "主軸回転停止中に干渉しました", nullptr, nullptr},
    {10, kG00Line, 0, 0, 999, "Low Spindle Speed", "主軸回転数が指定範囲より少ないです", nullptr, nullptr},
    {10, kG00Line, 0, 0, 3000, "Over Spindle Speed", "主軸回転数が指定範囲を超えています", nullptr, nullptr},
    {101, kG00Line, 0, 0, 0, "G02/G03 IJK Error - Invalid IJK Value.", "G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる", nullptr, nullptr},
    {102, kG00Line, 0, 0, 0, "Zero Feedrate!", "送り速度が0です!", nullptr, nullptr},
    {103, kG00Line, 0, 0, 0, "Start Code(%) is not Fonud !", "開始コード(%)が見つかりません!", "Start Code(%) is Not Found !", nullptr},
    {104, kG00Line, 0, 0, 0, "12\"#\" - Invalid Character!", "12文字目\"#\" - 不正文字検出!", nullptr, nullptr},
    {105, kG00Line, 0, 0, 0, "12th - Double decimal points!", "12文字目 - 小数点重複!", nullptr, nullptr},
    {106, kG00Line, 0, 0, 0, "Over Offset - Reverse Arc!(345Line)", "過剰オフセット - 円弧が反転!(345行目)",
     "Over Offset - Reverse Arc!", "過剰オフセット - 円弧が反転!"},
    {107, kG00Line, 0, 0, 0, "Over Offset - Alarm(345Line)", "過剰オフセット - アラーム(345行目)", nullptr, nullptr},
    {108, kG00Line, 0, 0, 0, "Peck Depth Q Must Be Above 0 !(345Line)", "ペック量Qは0より大きくしてください!(345行目)",
     nullptr, nullptr},
    {109, kG00Line, 0, 0, 0, "Line Too Long After REPLACE!(345Line)", "置換後の行が長すぎます!(345行目)", nullptr, nullptr},
    {110, kG00Line, 0, 0, 0, "Look-Ahead Full - Too Many Lines Without A Move Under Compensation!(345Line)",
     "先読み超過 - 補正中に移動のない行が多すぎます!(345行目)", nullptr, nullptr},
    {111, kG00Line, 0, 0, 0, "NURBS Curve Too Large - Over 1000 Points Or 1010 Knots!(345Line)",
     "NURBS曲線が大きすぎます - 制御点1000またはノット1010を超えています!(345行目)", nullptr, nullptr},
    {112, kG00Line, 0, 0, 0, "NURBS Order P Must Be 1 To 10 !(345Line)", "NURBSの階数Pは1から10にしてください!(345行目)",
     nullptr, nullptr},
    {113, kG00Line, 0, 0, 0, "NURBS Knots Must Not Decrease Or Repeat Over The Order!(345Line)",
     "NURBSのノットが減少しているか階数を超えて重複しています!(345行目)", nullptr, nullptr},
    {114, kG00Line, 0, 0, 0, "NURBS Weight R Must Be Above 0 !(345Line)", "NURBSの重みRは0より大きくしてください!(345行目)",
     nullptr, nullptr},
    {115, kG00Line, 0, 0, 0, "12\"#\" - Invalid Number!", "12文字目\"#\" - 不正な数値!", nullptr, nullptr},
};

void set_alarm_context_records() {
  controller_settings.eor = '%';
  nc_reader.error_column = 12;
  nc_reader.error_char = '#';
  motion_block.line_number = 345;
  ini_settings.checks.spindle_min = 1000;
  ini_settings.checks.spindle_max = 2000;
}

TEST_F(Checks, alarm_text_of_every_code_in_both_languages) {
  set_alarm_context_records();
  for (const AlarmCase& c : kAlarmCases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.english);
    controller_settings.g00_mode = c.g00_mode;
    modal_state.spindle_speed = c.speed;
    // Built anew for each row, so a cutting class or a pure Z mark cannot carry over to the next
    // code.
    AlarmContext context;
    context.limit_class = c.limit_class;
    context.pure_z = c.pure_z;
    const AlarmText t = alarm_text(c.code, context);
    EXPECT_EQ(t.english, c.english);
    EXPECT_EQ(t.japanese, c.japanese);
    EXPECT_EQ(t.log_english, c.log_english ? c.log_english : c.english);
    EXPECT_EQ(t.log_japanese, c.log_japanese ? c.log_japanese : c.japanese);
  }
  // Codes below, between and above the two catalogue ranges, including the neighbours 0, 11 and
  // 100. They must give empty texts, which the reporting relies on to show nothing.
  for (int code : {-1, 0, 11, 100, 117, 1000}) {
    SCOPED_TRACE(code);
    const AlarmText t = alarm_text(code, AlarmContext{});
    // The joined string is empty exactly when all four texts are empty, so one comparison covers
    // them.
    EXPECT_EQ(t.english + t.japanese + t.log_english + t.log_japanese, "");
  }
}

TEST_F(Checks, alarm_in_batch_mode_goes_to_the_program_log) {
  TempDir dir;
  ini_settings.target_log_dir = dir.path();
  // A fixed clock makes the stamp at the start of each log line predictable.
  set_log_time_source(&fixed_log_time);
  set_alarm_context_records();
  ASSERT_NE(open_log_file(), nullptr);
  english_messages = 1;
  // Expects the log wording, "Not Found", which differs from the box wording of code 103 and so
  // proves which text is taken.
  report_alarm(1, "/nc/part.nc", 103, AlarmContext{});
  report_alarm(1, "/nc/part.nc", 106, AlarmContext{});
  report_alarm(1, "/nc/part.nc", 0, AlarmContext{});  // shows nothing
  english_messages = 0;
  AlarmContext context;
  context.limit_class = kCutDown;
  report_alarm(1, "/nc/part.nc", 7, context);
  // Alarm texts are data, never formats.
  report_alarm_text(1, "/nc/%s.nc", "100%s done %n", "%d%%");
  // Closing flushes the log, so the file is complete when it is read back.
  close_log_file();
  EXPECT_EQ(read_file(dir.file("korvan.log")),
            std::string(kFixedLogStamp) + "(345) - Start Code(%) is Not Found !\n" + kFixedLogStamp +
                "(345) - Over Offset - Reverse Arc!\n" + kFixedLogStamp + "(345) - 工具が過負荷で破損しました(ダウンカット部)\n" +
                kFixedLogStamp + "(345) - %d%%\n");
  EXPECT_TRUE(headless_ui().shown.empty());
}

// A batch run holds no log open when its run ends: the alarm opens it for
// itself, and a log held open stays open.
TEST_F(Checks, alarm_in_batch_mode_opens_the_program_log_for_itself) {
  TempDir dir;
  ini_settings.target_log_dir = dir.path();
  set_log_time_source(&fixed_log_time);
  set_alarm_context_records();
  english_messages = 1;
  report_alarm(1, "/nc/part.nc", 102, AlarmContext{});
  // The log was closed before the call and must be closed again after it. The file read below then
  // holds the finished line.
  EXPECT_EQ(program_log.stream, nullptr);
  english_messages = 0;
  EXPECT_EQ(read_file(dir.file("korvan.log")), std::string(kFixedLogStamp) + "(345) - Zero Feedrate!\n");
}

// The program path is the text of the box and the alarm its caption. For code 106 the caption
// keeps "(345Line)", which the log wording leaves out.
TEST_F(Checks, alarm_otherwise_shows_a_topmost_box_captioned_with_the_alarm) {
  set_alarm_context_records();
  english_messages = 1;
  report_alarm(0, "/nc/part.nc", 106, AlarmContext{});
  english_messages = 0;
  report_alarm(0, "/nc/part.nc", 9, AlarmContext{});
  report_alarm(0, "/nc/part.nc", 42, AlarmContext{});  // shows nothing
  const auto& shown = headless_ui().shown;
  // Three alarms were reported but two boxes are expected, as code 42 has no text. The assertion
  // stops the test before the elements are accessed.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "/nc/part.nc");
  EXPECT_EQ(shown[0].caption, "Over Offset - Reverse Arc!(345Line)");
  EXPECT_EQ(shown[0].style, kMbOk | kMbIconError | kMbTopmost);
  EXPECT_EQ(shown[1].text, "/nc/part.nc");
  EXPECT_EQ(shown[1].caption, "主軸回転停止中に干渉しました");
  EXPECT_EQ(shown[1].style, kMbOk | kMbIconError | kMbTopmost);
}

}  // namespace
