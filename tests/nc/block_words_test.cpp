/*
 * Feeds single NC blocks to interpret_nc_block and checks what their words leave in the global
 * modal state, motion block, offset memory and NC reader. The fixture gives each test fresh
 * offsets, machine settings and interpreter state. Its block helper clears the marks of the
 * previous block, while modal values carry on, so the order of blocks within a test matters.
 * Tables of cases call reset_interp_state between rows where a row must not inherit such values.
 * Tests choose the controller by assigning the dialect, and those with sub-programs load a main
 * program from a temporary folder before calling them.
 */
#include "nc/block_words.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "core/messages.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "nc_test_support.h"
#include "support/test_support.h"

namespace {

class BlockWords : public NcTest {
 protected:
  // The offset memory and machine settings are global, so they are cleared here and again in
  // TearDown: a value that one test puts into a table must not reach the next.
  void SetUp() override {
    NcTest::SetUp();
    reset_offset_memory();
    reset_machine_settings();
    controller_settings.decimal_point = kDecimalPointYes;
    control_point = {};
    reset_interp_state();
    ini_settings.target_log_dir = dir_.path();  // what the calls tell
  }
  void TearDown() override {
    reset_offset_memory();
    reset_machine_settings();
    NcTest::TearDown();
  }
  // Interprets one line, given without its newline. The last G and M codes, the axes given and the
  // moved count are cleared first, so that what a test finds there comes from this line; feed,
  // cycle, target and compensation are left as earlier lines set them.
  void block(const std::string& line) {
    modal_state.last_g = 0;
    modal_state.last_m = -1;
    modal_state.axis_given = {};
    motion_block.moved = 0;
    interpret_nc_block(line + "\n");
  }
  void blocks(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) block(l);
  }
  TempDir dir_;
};

}  // namespace

// An X word is a dwell once G04 stands before it in the block: G01 X5. G04 X2. moves to 5 and
// dwells 2. Under OSP the dwell is the F word instead, so F3. leaves the modal feed at 0 and X9.
// is an ordinary move.
TEST_F(BlockWords, dwell_word_is_neither_a_move_nor_a_feed) {
  block("G04 X1.5");
  EXPECT_DOUBLE_EQ(modal_state.cycle_dwell, 1.5);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
  EXPECT_EQ(modal_state.g04, 1);
  block("G04 P1500");
  EXPECT_DOUBLE_EQ(modal_state.cycle_dwell, 1.5);
  block("G01 X5. G04 X2.");
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5);
  EXPECT_DOUBLE_EQ(modal_state.cycle_dwell, 2);
  controller_settings.dialect = {kDialectOsp, 0, 1, 0, 0, 0};
  block("G04 F3. X9.");
  EXPECT_DOUBLE_EQ(modal_state.cycle_dwell, 3);
  EXPECT_DOUBLE_EQ(modal_state.modal_feed, 0);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 9);
}

// With a split value of 2 the last two digits are the H number: T1203 is tool 12 with H3. Its
// length is the offset plus the wear, 100 + 0.5 = 100.5, and compensation turns on without a G43.
// T1200 gives H0, which cancels it, and g49_mode 1 marks the cancel as pending. With t_split 0 the
// whole number is the tool.
TEST_F(BlockWords, t_word_split_into_tool_and_h_number) {
  machine_settings.t_split = 4;
  machine_settings.t_split_value = 2;
  offset_memory.length[3] = 100;
  offset_memory.length_wear[3] = 0.5f;
  block("T1203");
  EXPECT_EQ(modal_state.requested_tool, 12);
  EXPECT_EQ(modal_state.h_number, 3);
  EXPECT_EQ(modal_state.length_comp_sign, 1);
  EXPECT_DOUBLE_EQ(modal_state.length_comp_value, 100.5);
  controller_settings.g49_mode = 1;
  block("T1200");
  EXPECT_EQ(modal_state.requested_tool, 12);
  EXPECT_EQ(modal_state.length_comp_sign, 0);
  EXPECT_EQ(modal_state.g49_pending, 1);
  machine_settings.t_split = 0;
  block("T7");
  EXPECT_EQ(modal_state.requested_tool, 7);
}

// A quoted name is looked up in the tool table without regard to case, so "ball r3" finds tool 4,
// and an unknown name gives tool 0.
TEST_F(BlockWords, siemens_and_heidenhain_tool_words) {
  ini_settings.max_magazine = 10;
  alloc_tool_arrays();
  tool_table.cutter[4].defined = 1;
  tool_table.cutter[4].name = "Ball R3";
  controller_settings.dialect = {kDialectGeneric, 0, 0, 0, 1, 0};
  struct Case {
    const char* line;
    int tool;
  } cases[] = {{"T=\"ball r3\" X5.", 4}, {"T = 5", 5}, {"T=\"nobody\"", 0}, {"T9", 9}};
  for (const Case& c : cases) {
    // Minus one is no answer of any row, so a T word that was not read shows up, even where tool 0
    // is expected.
    modal_state.requested_tool = -1;
    block(c.line);
    EXPECT_EQ(modal_state.requested_tool, c.tool) << c.line;
  }
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);  // the scan ended after the name
  modal_state.requested_tool = -1;
  // A name without its closing quote requests nothing, which differs from an unknown name: the
  // earlier request stays instead of becoming 0.
  block("T=\"unclosed X5.");
  EXPECT_EQ(modal_state.requested_tool, -1);
  controller_settings.dialect = {kDialectHeidenhain, 0, 0, 0, 0, 1};
  block("TOOL CALL 7 Z S3000");
  EXPECT_EQ(modal_state.requested_tool, 7);
  free_tool_arrays();
}

// Defining and running are two steps here. G83 fills the heidenhain_ fields and leaves cycle_code
// at kNoCycle; M99 then makes the stored cycle current and takes over its feed. Lengths without a
// point are thousandths, but the feed is not scaled: P05 100 stays 100.
TEST_F(BlockWords, heidenhain_cycle_definition_and_call) {
  controller_settings.dialect = {kDialectHeidenhain, 0, 0, 0, 0, 1};
  block("G83 P01 2 P02 -20 P03 5 P04 0 P05 100");
  EXPECT_EQ(modal_state.heidenhain_cycle, 83);
  EXPECT_EQ(modal_state.cycle_code, kNoCycle);
  EXPECT_DOUBLE_EQ(modal_state.heidenhain_r_level, 0.002);  // no point: thousandths
  EXPECT_DOUBLE_EQ(modal_state.heidenhain_bottom, -0.02);
  EXPECT_DOUBLE_EQ(modal_state.heidenhain_peck, 0.005);
  EXPECT_DOUBLE_EQ(modal_state.heidenhain_feed, 100);
  block("M99");
  EXPECT_EQ(modal_state.cycle_code, 83);
  EXPECT_DOUBLE_EQ(modal_state.feed, 100);
  // The call block names no axis, yet axis_word is set, and last_m is 0 rather than 99.
  EXPECT_EQ(modal_state.axis_word, 1);
  EXPECT_EQ(modal_state.last_m, 0);
}

// M98 with a number looks for O100 in the loaded main program, which in_memory shows, while M198
// opens a file, padding P12 to O0012. A name in angle brackets is opened as a file too, and one
// without its closing bracket makes no call.
TEST_F(BlockWords, sub_program_calls) {
  dir_.write("O0012", "X1.\nM99\n");
  dir_.write("SUB.NC", "Y1.\nM99\n");
  std::string main = dir_.write("main.nc", "M30\nO100\nZ1.\nM99\n");
  set_nc_file_path(main);
  controller_settings.run_type_memory = 1;
  load_nc_file();
  block("M98 P100");
  EXPECT_EQ(nc_reader.level, 1);
  EXPECT_EQ(nc_reader.levels[1].in_memory, 1);
  block("M99");
  EXPECT_EQ(nc_reader.level, 0);
  block("M198 P12");
  EXPECT_EQ(nc_reader.levels[1].name, "O0012");
  block("M99");
  block("M98 <SUB.NC>");
  EXPECT_EQ(nc_reader.levels[1].name, "SUB.NC");
  block("M99");
  block("M98 <SUB.NC");
  EXPECT_EQ(nc_reader.level, 0);
  // The same M98 P100 that succeeded above is not taken once run_type_memory is off.
  controller_settings.run_type_memory = 0;
  block("M98 P100");
  EXPECT_EQ(nc_reader.level, 0);
  // Four levels is the limit: the fifth call is dropped and the four open ones stay as they are.
  for (int i = 0; i < 5; ++i) block("M198 P12");
  EXPECT_EQ(nc_reader.level, 4);
  close_nc_file();
}

// When M30 does end the program, the rest of its block is not carried out: X6. is dropped and the
// target stays at 5.
TEST_F(BlockWords, program_end_only_with_run_type_memory) {
  block("M30 X5.");
  EXPECT_EQ(program_end_state, kProgramRunning);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5);
  controller_settings.run_type_memory = 1;
  block("M30 X6.");
  EXPECT_EQ(program_end_state, kProgramFinished);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5);
}

// G50.1 cancels just the axes it names, so with X and Y mirrored, G50.1 X0 leaves the mirror on
// for Y.
TEST_F(BlockWords, mirror_image_switch) {
  struct Case {
    std::vector<std::string> lines;
    int mirror;
  } cases[] = {
      {{"G51.1 X0"}, 1},
      {{"G51.1 X0", "G50.1 X0"}, 0},
      {{"G51.1 X0 Y0", "G50.1 X0 Y0"}, 0},
      {{"G51.1 X0 Y0", "G50.1 X0"}, 1},
  };
  for (const Case& c : cases) {
    reset_interp_state();
    blocks(c.lines);
    EXPECT_EQ(modal_state.mirror, c.mirror) << c.lines.back();
  }
  // The axis value of G51.1 is the mirror centre and must not become a move as well.
  block("G51.1 X10.");
  EXPECT_DOUBLE_EQ(modal_state.mirror_centre.x, 10);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
}

// A second G68 replaces the first instead of stacking on it, so one level remains, with 45 degrees
// and not 75. The sine is stored with the level and has to follow the new angle.
TEST_F(BlockWords, rotation_levels) {
  blocks({"G68 X0 Y0 R30.", "G68 X0 Y0 R45."});
  EXPECT_EQ(modal_state.rotation_levels, 1);
  EXPECT_DOUBLE_EQ(modal_state.rotation[0].angle, 45);
  EXPECT_NEAR(modal_state.rotation[0].sine, std::sin(45 * 0.0174532925199433), 1e-15);
  EXPECT_EQ(modal_state.rotation_state, kRotationOn);
  reset_interp_state();
  // A G68 without R takes its angle from the controller settings. If that is 0 too, no level is
  // made and rotation stays off.
  controller_settings.rotation_angle = 15;
  block("G68 X5. Y5.");
  EXPECT_DOUBLE_EQ(modal_state.rotation[0].angle, 15);
  EXPECT_DOUBLE_EQ(modal_state.rotation[0].centre.x, 5);
  controller_settings.rotation_angle = 0;
  reset_interp_state();
  block("G68 X5. Y5.");
  EXPECT_EQ(modal_state.rotation_levels, 0);
  EXPECT_EQ(modal_state.rotation_state, kRotationOff);
  reset_interp_state();
  blocks({"G68 X0 Y0 Z0 I1. R20.", "G68 X0 Y0 R10."});  // a plane rotation replaces a 3-D one
  EXPECT_EQ(modal_state.rotation_levels, 1);
  EXPECT_EQ(modal_state.rotation[0].axis_3d, 0);
  EXPECT_DOUBLE_EQ(modal_state.rotation[0].angle, 10);
  // G69 leaves a state of its own, distinct from kRotationOff, which stands for a rotation that
  // was not begun.
  block("G69");
  EXPECT_EQ(modal_state.rotation_state, kRotationCancelled);
}

// An F number is either the feed itself or an index into the feed table. The first automatic mode
// looks up F3 but takes F30 as written, although entry 30 is filled; the second looks up F30 as
// well. The indirect mode drops the fraction, so F3.9 reads entry 3 and gives 1200, while 5000 and
// -1 come through unchanged.
TEST_F(BlockWords, feed_modes) {
  offset_memory.feed[3] = 1200;
  offset_memory.feed[30] = 777;
  struct Case {
    int mode;
    const char* line;
    double feed;
  } cases[] = {
      {kFeedDirect, "F3", 3},       {kFeedAuto1, "F3", 1200},   {kFeedAuto1, "F30", 30},
      {kFeedAuto2, "F30", 777},     {kFeedIndirect, "F3.9", 1200}, {kFeedIndirect, "F5000", 5000},
      {kFeedIndirect, "F-1", -1},
  };
  for (const Case& c : cases) {
    controller_settings.feedrate = c.mode;
    block(c.line);
    EXPECT_DOUBLE_EQ(modal_state.feed, c.feed) << c.line << " mode " << c.mode;
    EXPECT_DOUBLE_EQ(modal_state.modal_feed, c.feed) << c.line;
  }
}

// The value in force is offset plus wear with the sign of the side: 4 - 0.1 = 3.9 for G41, and
// -3.9 for a G42 that reuses D5. The wear is a float, hence the tolerance. D1000 falls back to
// number 0 and a value of 0.
TEST_F(BlockWords, compensation_words) {
  offset_memory.radius[5] = 4;
  offset_memory.radius_wear[5] = -0.1f;
  offset_memory.length[2] = 80;
  block("G41 D5");
  EXPECT_EQ(modal_state.radius_comp_side, 1);
  EXPECT_NEAR(modal_state.radius_comp_value, 3.9, 1e-6);
  EXPECT_EQ(modal_state.radius_comp_state, 1);
  block("G42");
  EXPECT_NEAR(modal_state.radius_comp_value, -3.9, 1e-6);
  block("D1000");
  EXPECT_EQ(modal_state.d_number, 0);
  EXPECT_EQ(modal_state.radius_comp_value, 0);
  block("G40");
  EXPECT_EQ(modal_state.radius_comp_side, 0);
  EXPECT_EQ(modal_state.radius_comp_state, 2);
  block("G43 H2");
  EXPECT_EQ(modal_state.length_comp_sign, 1);
  EXPECT_DOUBLE_EQ(modal_state.length_comp_value, 80);
  block("G44 H2");
  EXPECT_DOUBLE_EQ(modal_state.length_comp_value, -80);
  block("H0");
  EXPECT_EQ(modal_state.length_comp_sign, 0);
  // H0 switches the compensation off, but the shown value keeps the last one applied, -80.
  EXPECT_DOUBLE_EQ(modal_state.length_comp_shown, -80);
  // With automatic D codes the radius comes from the current tool: a diameter of 12 writes 6 into
  // entry 7 of the radius table and uses it at once.
  controller_settings.d_code_auto = 1;
  block_word_hooks.current_tool_diameter = [] { return 12.0; };
  block("G41 D7");
  EXPECT_EQ(offset_memory.radius[7], 6.0f);
  EXPECT_DOUBLE_EQ(modal_state.radius_comp_value, 6);
}

// The initial level is the Z reached before the cycle block, so the G90 Z50. has to come first.
TEST_F(BlockWords, canned_cycle_words) {
  block("G90 Z50.");
  block("G99 G81 X10. Y10. Z-5. R2. F100.");
  EXPECT_EQ(modal_state.cycle_code, 81);
  EXPECT_DOUBLE_EQ(modal_state.cycle_initial_level, 50);
  EXPECT_DOUBLE_EQ(modal_state.cycle_bottom, -5);
  EXPECT_DOUBLE_EQ(modal_state.cycle_r_level, 2);
  EXPECT_DOUBLE_EQ(motion_block.target.z, 50);  // the normal axis word is the bottom
  EXPECT_EQ(modal_state.return_level_mode, 0);
  block("G83 Q2. K3");
  EXPECT_DOUBLE_EQ(modal_state.cycle_q, 2);
  EXPECT_EQ(modal_state.cycle_repeat, 3);
  // With this setting K0 counts as one repeat instead of none.
  controller_settings.cycle_k0_ignore = 1;
  block("K0");
  EXPECT_EQ(modal_state.cycle_repeat, 1);
  block("G80");
  EXPECT_EQ(modal_state.cycle_code, kNoCycle);
  block("G01 X1. L3");
  EXPECT_EQ(modal_state.cycle_repeat, 3);
  // Put back by hand, since the 3 of the previous block would carry on and hide whether the arc
  // block touched it.
  modal_state.cycle_repeat = 1;
  block("G02 X2. R1. L4");  // no effect while the modal motion is an arc
  EXPECT_EQ(modal_state.cycle_repeat, 1);
  // A motion code ends a cycle just as G80 does, even with no axis word beside it.
  block("G73 X0");
  block("G01");
  EXPECT_EQ(modal_state.cycle_code, kNoCycle);
}

// L2 writes the standard work offsets at index P and L20 the extended ones after those six, so P1
// lands in entry 7. L10 and L11 set length and length wear, L12 and L13 radius and radius wear.
// The axis words of such a block are data, so the target stays at 0.
TEST_F(BlockWords, data_setting) {
  block("G90 G10 L2 P1 X10. Y20.");
  EXPECT_DOUBLE_EQ(offset_memory.work[1].x, 10);
  EXPECT_DOUBLE_EQ(offset_memory.work[1].y, 20);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
  block("G10 L20 P1 X5.");
  EXPECT_DOUBLE_EQ(offset_memory.work[7].x, 5);
  block("G10 L2 P999 X5.");  // beyond the table: ignored
  block("G10 L12 P5 R1.5");
  EXPECT_EQ(offset_memory.radius[5], 1.5f);
  block("G10 L10 P5 R90.");
  EXPECT_EQ(offset_memory.length[5], 90.0f);
  // Under G91 the value is added to the entry, 90 + 1 = 91. G91 is modal, so the next block has to
  // say G90 to replace a value again.
  block("G91 G10 L10 P5 R1.");
  EXPECT_EQ(offset_memory.length[5], 91.0f);
  block("G90 G10 L11 P5 R0.2");
  EXPECT_EQ(offset_memory.length_wear[5], 0.2f);
  block("G10 L13 P5 R0.1");
  EXPECT_EQ(offset_memory.radius_wear[5], 0.1f);
  block("G10 L10 P1000 R5.");
  EXPECT_EQ(modal_state.g10, 0);  // one block only
}

TEST_F(BlockWords, work_offset_setting_needs_no_tool_offset_memory_type) {
  // Without a tool offset memory type G10 gives no tool offsets, but
  // G10 L2 and L20 still write work offsets.
  controller_settings.offset_memory_type = 0;
  // The block does not select G55, yet program_origin takes the offset just written for P2.
  block("G90 G10 L2 P2 X30. Y-5.");
  EXPECT_EQ(modal_state.g10, 0);
  EXPECT_DOUBLE_EQ(offset_memory.work[2].x, 30);
  EXPECT_DOUBLE_EQ(offset_memory.work[2].y, -5);
  EXPECT_DOUBLE_EQ(modal_state.program_origin.x, 30);
  EXPECT_DOUBLE_EQ(modal_state.program_origin.y, -5);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
  EXPECT_DOUBLE_EQ(motion_block.target.y, 0);
  block("G10 L20 P3 Z-7.");
  EXPECT_DOUBLE_EQ(offset_memory.work[9].z, -7);
  EXPECT_DOUBLE_EQ(motion_block.target.z, 0);
  // L12 is then a repeat count, P a dwell and R an arc radius.
  block("G10 L12 P5 R1.5");
  EXPECT_EQ(offset_memory.radius[5], 0.0f);
  EXPECT_EQ(modal_state.cycle_repeat, 12);
  EXPECT_DOUBLE_EQ(modal_state.cycle_dwell, 5);
  EXPECT_EQ(modal_state.arc_form, kArcFormRadius);
  EXPECT_DOUBLE_EQ(modal_state.arc_radius, 1.5);
  // Without G10 in the block an L2 is a repeat count and X a coordinate.
  block("L2 P2 X4.");
  // The 30 written earlier shows that P2 was not taken as an offset number here.
  EXPECT_DOUBLE_EQ(offset_memory.work[2].x, 30);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 4);
}

// Under OSP, G56 with an H word is length compensation and not a work system. G53 cancels it at
// once: unlike the T word with H0, it leaves no pending mark even with g49_mode 1. The shown value
// keeps 50.
TEST_F(BlockWords, osp_g53_cancels_length_compensation_without_keep_state) {
  controller_settings.dialect = {kDialectOsp, 0, 1, 0, 0, 0};
  controller_settings.g49_mode = 1;
  offset_memory.length[1] = 50;
  block("G56 H1");
  EXPECT_EQ(modal_state.length_comp_sign, 1);
  EXPECT_DOUBLE_EQ(modal_state.length_comp_value, 50);
  block("G53");
  EXPECT_EQ(modal_state.length_comp_sign, 0);
  EXPECT_DOUBLE_EQ(modal_state.length_comp_value, 0);
  EXPECT_EQ(modal_state.g49_pending, 0);
  EXPECT_DOUBLE_EQ(modal_state.length_comp_shown, 50);
}

TEST_F(BlockWords, spindle_and_reference_words) {
  block("S2500 M03");
  EXPECT_DOUBLE_EQ(modal_state.spindle_speed, 2500);
  EXPECT_EQ(modal_state.spindle_direction, 1);
  // After M29 the S word belongs to the tapping, so the spindle speed of the earlier block must
  // survive.
  block("M29 S800");
  EXPECT_EQ(modal_state.tapping, 1);
  EXPECT_DOUBLE_EQ(modal_state.tapping_s, 800);
  EXPECT_DOUBLE_EQ(modal_state.spindle_speed, 2500);
  // The index is P minus one. P9 is outside the range and falls back to 1, the index that P2 would
  // give.
  block("G30 P3 Z0");
  EXPECT_EQ(modal_state.ref_index, 2);
  block("G30 P9 Z0");
  EXPECT_EQ(modal_state.ref_index, 1);
}

TEST_F(BlockWords, scaling_words) {
  block("G51 X10. Y10. P2000");
  EXPECT_EQ(modal_state.scaling, 1);
  EXPECT_DOUBLE_EQ(modal_state.scaling_centre.x, 10);
  EXPECT_DOUBLE_EQ(modal_state.scaling_factor, 2);
  EXPECT_EQ(modal_state.scaling_p_factor, 1);
  block("G01 X20.");
  EXPECT_DOUBLE_EQ(motion_block.target.x, 30);
  block("G50");
  EXPECT_EQ(modal_state.scaling, 0);
  block("G51 I1500 J500");
  EXPECT_DOUBLE_EQ(modal_state.axis_scale[0], 1.5);
  EXPECT_DOUBLE_EQ(modal_state.axis_scale[1], 0.5);
}

// CALL with an O number finds the program inside the loaded main file, and any other name is
// opened as a file. RTS returns from both kinds.
TEST_F(BlockWords, osp_calls_and_returns) {
  controller_settings.dialect = {kDialectOsp, 0, 1, 0, 0, 0};
  controller_settings.run_type_memory = 1;
  dir_.write("SUBA", "X1\nRTS\n");
  set_nc_file_path(dir_.write("main.nc", "M02\nO200\nRTS\n"));
  load_nc_file();
  block("CALL O200");
  EXPECT_EQ(nc_reader.level, 1);
  block("RTS");
  EXPECT_EQ(nc_reader.level, 0);
  block("CALL SUBA");
  EXPECT_EQ(nc_reader.levels[1].name, "SUBA");
  block("RTS");
  EXPECT_EQ(nc_reader.level, 0);
  block("NCYL G81 X0");
  EXPECT_EQ(modal_state.osp_ncyl, 1);
  close_nc_file();
}

TEST_F(BlockWords, g_codes_with_their_digits_run_together_are_not_the_fraction_codes) {
  // Each block starts from no mirror, scaling off and G54 at the origin;
  // the axis word then either moves the target or is taken by the code.
  offset_memory.work[7] = {5, 0, 0};  // G54.1 P1: the first extended system
  struct Case {
    const char* block;
    int mirror;
    int scaling;
    int work_system;
    double target_x;
  } cases[] = {
      {"G51.1 X3.", 1, 0, 1, 0},  // the mirror centre
      {"G511 X3.", 0, 0, 1, 3},   // an unknown code: X moves
      {"G501 X3.", 0, 0, 1, 3},
      {"G50.1 X3.", 0, 0, 1, 0},
      {"G51 X3.", 0, 1, 1, 0},    // the scaling centre
      {"G54.1X3.", 0, 0, 7, 3},   // the extended system, then X moves
      {"G541 X3.", 0, 0, 1, 3},
      {"G55.1X3.", 0, 0, 7, 3},   // any G54..G59 written with ".1"
      {"G55.1 X3.", 0, 0, 2, 3},  // a blank before the next word: G55
      {"G5.41 X3.", 0, 0, 1, 3},
  };
  // In the rows with work system 7 the target is 3 and not 8, because it holds the programmed
  // coordinate without the 5 of the system's offset.
  for (const Case& c : cases) {
    reset_interp_state();
    block(c.block);
    EXPECT_EQ(modal_state.mirror, c.mirror) << c.block;
    EXPECT_EQ(modal_state.scaling, c.scaling) << c.block;
    EXPECT_EQ(modal_state.work_system, c.work_system) << c.block;
    EXPECT_DOUBLE_EQ(motion_block.target.x, c.target_x) << c.block;
  }
}

TEST_F(BlockWords, values_beyond_float_range_become_infinite_offsets) {
  // Seventy nines are about 1e70, which a double holds, so the number is accepted. A float ends
  // near 3.4e38, so the stored value becomes infinite and keeps its sign. By contrast, 1e999 is
  // too large even for a double.
  const std::string huge = std::string(70, '9') + ".";
  block("G90 G10 L10 P5 R" + huge);
  EXPECT_TRUE(std::isinf(offset_memory.length[5]) && offset_memory.length[5] > 0);
  block("G10 L12 P5 R-" + huge);
  EXPECT_TRUE(std::isinf(offset_memory.radius[5]) && offset_memory.radius[5] < 0);
  controller_settings.dialect = {kDialectOsp, 0, 1, 0, 0, 0};
  block("G83 X0 K" + huge);
  EXPECT_TRUE(std::isinf(controller_settings.g83_d));
}

// Every form that reads a number refuses one it cannot take as written,
// naming the word's letter and column; the scan ends there, nothing of the
// block is finished (no zero-feed error takes its place) and no call is made.
TEST_F(BlockWords, a_refused_number_ends_the_block_naming_its_word_in_every_form) {
  const ControllerDialect generic{};
  const ControllerDialect siemens{kDialectGeneric, 0, 0, 0, 1, 0};
  const ControllerDialect osp{kDialectOsp, 0, 1, 0, 0, 0};
  const ControllerDialect heidenhain{kDialectHeidenhain, 0, 0, 0, 0, 1};
  // Columns count from 1 and point at the word's letter, not at its number: in the first row Y is
  // the tenth character. For TOOL CALL that is the T of TOOL.
  struct Case {
    ControllerDialect dialect;
    const char* line;
    char letter;
    int32_t column;
  } cases[] = {
      {generic, "G01 X10. Y1e999 F100.", 'Y', 10},
      {generic, "G01 X5. Finf", 'F', 9},
      {generic, "G01 X5. F100. Z nan", 'Z', 15},
      {generic, "G55 P99999999999 X1.", 'P', 5},
      {generic, "M98 P99999999999", 'P', 5},
      {generic, "G04 P1e999", 'P', 5},
      {generic, "G68 X0 Y0 Rinf", 'R', 11},
      {generic, "G51 X0 Y0 P1e999", 'P', 11},
      {generic, "G06.2 P4 K0 X1e999 Y0 R1. F100.", 'X', 13},
      {siemens, "T=99999999999", 'T', 1},
      {heidenhain, "TOOL CALL 99999999999 Z", 'T', 1},
      {heidenhain, "G83 P01 2 P02 1e999", 'P', 11},
      {osp, "CALL O99999999999", 'O', 6},
  };
  // Both settings are on to give the checks something to catch: a block finished by mistake could
  // raise the zero-feed error, and a call made by mistake could open a level.
  controller_settings.check_f0 = 1;
  controller_settings.run_type_memory = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    controller_settings.dialect = c.dialect;
    reset_interp_state();
    // Read after the reset, because the starting system depends on the dialect. The G55 row shows
    // that a code before the refused number has not switched the system.
    const int32_t work_system = modal_state.work_system;
    block(c.line);
    EXPECT_EQ(nc_error_code, kNcBadNumber);
    EXPECT_EQ(nc_reader.error_char, c.letter);
    EXPECT_EQ(nc_reader.error_column, c.column);
    EXPECT_EQ(nc_reader.level, 0);
    EXPECT_EQ(modal_state.work_system, work_system);
  }
  // The words before the refused one were read; the block was not finished.
  controller_settings.dialect = generic;
  reset_interp_state();
  block("G01 X10. Y1e999 F100.");
  EXPECT_DOUBLE_EQ(motion_block.target.x, 10);
  EXPECT_DOUBLE_EQ(motion_block.target.y, 0);
  // F100. stands after the refused Y and is not reached.
  EXPECT_DOUBLE_EQ(motion_block.feed, 0);
}

// Every call form of every dialect that cannot be taken is told as ignored
// (the program log here; alarm.txt is kept only with the radius-offset list).
TEST_F(BlockWords, every_call_form_that_cannot_be_taken_is_told) {
  const ControllerDialect generic{};
  const ControllerDialect osp{kDialectOsp, 0, 1, 0, 0, 0};
  const ControllerDialect heidenhain{kDialectHeidenhain, 0, 0, 0, 0, 1};
  dir_.write("SUB.NC", "X1.\nM99\n");
  set_nc_file_path(dir_.write("main.nc", "M30\nO100\nM99\n"));
  controller_settings.run_type_memory = 1;
  load_nc_file();
  // Each row expects the whole message. A number of fewer than four digits is tried under two file
  // names, O12 and O0012, and the message gives both; O1234 needs no padding and appears once.
  struct Case {
    ControllerDialect dialect;
    int open_levels;  // calls of SUB.NC made first
    const char* line;
    const char* said;
  } cases[] = {
      {generic, 0, "M98 P200", "Sub-program O0200 not found - call ignored"},
      {generic, 0, "M198 P12", "Sub-program file O12 / O0012 cannot be opened - call ignored"},
      {generic, 0, "M198 P1234", "Sub-program file O1234 cannot be opened - call ignored"},
      {generic, 0, "M98 <NOPE.NC>", "Sub-program file NOPE.NC cannot be opened - call ignored"},
      {generic, 0, "M198 <NOPE.NC>", "Sub-program file NOPE.NC cannot be opened - call ignored"},
      {generic, 0, "M98 <NOPE.NC", "Sub-program call without a readable name - call ignored"},
      {osp, 0, "CALL O200", "Sub-program O0200 not found - call ignored"},
      {osp, 0, "CALL NOPE", "Sub-program file NOPE cannot be opened - call ignored"},
      {osp, 0, "CALL", "Sub-program call without a readable name - call ignored"},
      {heidenhain, 0, "M98 P200", "Sub-program O0200 not found - call ignored"},
      {generic, 4, "M98 P100", "Sub-program O0100 nested deeper than 4 - call ignored"},
      {generic, 4, "M198 P12", "Sub-program O12 nested deeper than 4 - call ignored"},
      {generic, 4, "M98 <SUB.NC>", "Sub-program SUB.NC nested deeper than 4 - call ignored"},
      {osp, 4, "CALL O100", "Sub-program O0100 nested deeper than 4 - call ignored"},
      {osp, 4, "CALL SUB.NC", "Sub-program SUB.NC nested deeper than 4 - call ignored"},
  };
  // The expected texts are the English ones; the flag is global and is put back at the end.
  english_messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The log is removed for each row, so the line count below covers this row's call alone.
    std::filesystem::remove(dir_.file("korvan.log"));
    // The levels are opened directly, not through a block, so the row's dialect plays no part in
    // it. A row with too few levels would test something else, hence the assertion.
    for (int k = 0; k < c.open_levels; ++k) ASSERT_EQ(call_subprogram_file("SUB.NC"), 1);
    controller_settings.dialect = c.dialect;
    block(c.line);
    EXPECT_EQ(nc_reader.level, c.open_levels);
    // The message ends with the innermost open program: SUB.NC by its name, or the main program by
    // its full path.
    const std::string where = c.open_levels ? " (SUB.NC:0)\n" : " (" + dir_.file("main.nc") + ":0)\n";
    const std::string log = read_file(dir_.file("korvan.log"));
    EXPECT_NE(log.find("(0) - " + std::string(c.said) + where), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;  // told once
    // Closes the levels this row opened, so that the next one counts from 0 again.
    close_nc_file();
  }
  english_messages = 0;
}

// The one G dispatch gives a code its own dialect's meaning.
TEST_F(BlockWords, a_g_code_means_what_its_dialect_makes_it) {
  const ControllerDialect generic{};
  const ControllerDialect osp{kDialectOsp, 0, 1, 0, 0, 0};
  const ControllerDialect heidenhain{kDialectHeidenhain, 0, 0, 0, 0, 1};
  // The numbers are the state after the last line of a row, with the fields a code must not touch
  // listed too. G53 shows why: the generic dialect sets g53, while OSP leaves it 0 and cancels the
  // length compensation instead.
  struct Case {
    ControllerDialect dialect;
    std::vector<std::string> lines;
    int32_t cycle_code, heidenhain_cycle, osp_g71, length_comp_sign, g53, work_system;
  } cases[] = {
      {osp, {"G71"}, kNoCycle, kNoCycle, 1, 0, 0, 0},
      {generic, {"G81", "G71"}, kNoCycle, kNoCycle, 0, 0, 0, 1},  // a cycle code that cancels
      {osp, {"G274"}, 74, kNoCycle, 0, 0, 0, 0},                 // the OSP form of G74
      {heidenhain, {"G81"}, kNoCycle, 81, 0, 0, 0, 0},
      {generic, {"G43 H1", "G49"}, kNoCycle, kNoCycle, 0, 0, 0, 1},
      {generic, {"G44 H1"}, kNoCycle, kNoCycle, 0, -1, 0, 1},
      {osp, {"G43 H1"}, kNoCycle, kNoCycle, 0, 0, 0, 0},
      {osp, {"G56 H1"}, kNoCycle, kNoCycle, 0, 1, 0, 0},
      {generic, {"G56"}, kNoCycle, kNoCycle, 0, 0, 0, 3},
      {osp, {"G56 H1", "G53"}, kNoCycle, kNoCycle, 0, 0, 0, 0},
      {generic, {"G53"}, kNoCycle, kNoCycle, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    // The dialect is set before the reset because the starting work system differs: 0 in the OSP
    // and Heidenhain rows, 1 in the generic ones.
    controller_settings.dialect = c.dialect;
    reset_interp_state();
    blocks(c.lines);
    EXPECT_EQ(modal_state.cycle_code, c.cycle_code);
    EXPECT_EQ(modal_state.heidenhain_cycle, c.heidenhain_cycle);
    EXPECT_EQ(modal_state.osp_g71, c.osp_g71);
    EXPECT_EQ(modal_state.length_comp_sign, c.length_comp_sign);
    EXPECT_EQ(modal_state.g53, c.g53);
    EXPECT_EQ(modal_state.work_system, c.work_system);
  }
}
