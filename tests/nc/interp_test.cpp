/*
 * Feeds short NC blocks to the interpreter and checks the globals it leaves behind: modal_state
 * for what carries over between blocks, motion_block for the move just computed, plus
 * control_point and nc_error_code. The fixture's run() places the control point, resets the
 * interpreter and then interprets its lines in order, so settings and offsets have to be in place
 * before it is called. Where state must survive from an earlier block, or is set by hand after the
 * reset, a test calls interpret_nc_block directly instead. Expected geometry is worked out from
 * the start point, which is the origin unless run() is given another.
 */
#include "nc/interp.h"

#include <cmath>
#include <vector>

#include "nc/state.h"
#include "nc/nc_reader.h"
#include "nc_test_support.h"
#include "support/test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Interp : public NcTest {
 protected:
  // The base set-up runs first, so the offset reset and the decimal-point choice are applied on
  // top of whatever it prepares. TearDown goes the other way, clearing the offsets before the base
  // class finishes.
  void SetUp() override {
    NcTest::SetUp();
    reset_offset_memory();
    derive_defaults();
  }
  void TearDown() override {
    reset_offset_memory();
    NcTest::TearDown();
  }
  // Fixes how numbers without a decimal point are read; the X1000 case below depends on this
  // setting.
  static void derive_defaults() {
    controller_settings.decimal_point = kDecimalPointYes;
  }
  // Resets the interpreter at the control point and interprets each line.
  void run(const std::vector<std::string>& lines, Vec3 start = {}) {
    // Must come before the reset, which takes its starting target and last programmed position
    // from the control point.
    control_point = start;
    reset_interp_state();
    for (const std::string& line : lines) {
      begin_block();
      interpret_nc_block(line + "\n");
    }
  }
  // What the next-block engine clears before each block.
  static void begin_block() {
    // These values belong to one block only. Without clearing them, a block with no motion would
    // still show the moved flag, sweep or arc length of the block before it.
    modal_state.last_g = 0;
    modal_state.last_m = -1;
    modal_state.axis_given = {};
    motion_block.moved = 0;
    motion_block.nothing_to_execute = 0;
    motion_block.sweep = 0;
    motion_block.arc_length = 0;
  }
};

}  // namespace

TEST_F(Interp, words_act_in_the_order_they_are_read) {
  // The second block is incremental, so 5 + 10 = 15. In the next run X10. is read while G90 still
  // holds and stays absolute; the G91 after it affects only later words. The motion type there is
  // rapid because the reset dropped the earlier G01.
  run({"G90 X5.", "G91 G01 X10."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 15.0);
  run({"G90 X5.", "X10. G91"});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 10.0);
  EXPECT_EQ(modal_state.incremental, 1);
  EXPECT_EQ(motion_block.motion_type, kMotionRapid);
}

TEST_F(Interp, units_without_a_point_are_least_increments) {
  // 1000 increments of 0.001 make 1.0, while 2.5 has a point and is taken as it stands. Z is not
  // named, so its axis_given entry stays 0.
  run({"G01 X1000 Y2.5"});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 1.0);
  EXPECT_DOUBLE_EQ(motion_block.target.y, 2.5);
  EXPECT_EQ(motion_block.moved, 1);
  EXPECT_EQ(modal_state.axis_given, (std::array<int32_t, 3>{1, 1, 0}));
}

// Each row starts at the origin. A positive R picks the arc of at most half a turn and a negative
// R the longer one: to (10, 10) clockwise, R10 gives centre (10, 0) and a quarter turn, R-10
// centre (0, 10) and three quarters. When the chord equals the diameter the sign makes no
// difference. An end equal to the start is a full circle with I, but a zero sweep with R. For X4.
// R1. the centre falls on the chord's midpoint and the radius becomes 2, hence a length of 2 pi.
TEST_F(Interp, arc_table_of_centre_and_radius_forms) {
  struct Case {
    const char* block;
    // The sweep is in radians and positive for both directions; the length is radius times sweep.
    double cx, cy, sweep, length;
    int motion;
  } cases[] = {
      {"G17 G02 X20. Y0 R10.", 10, 0, kPi, 10 * kPi, kMotionArcCw},
      {"G17 G02 X20. Y0 R-10.", 10, 0, kPi, 10 * kPi, kMotionArcCw},
      {"G17 G02 X10. Y10. R10.", 10, 0, kPi / 2, 5 * kPi, kMotionArcCw},
      {"G17 G02 X10. Y10. R-10.", 0, 10, 3 * kPi / 2, 15 * kPi, kMotionArcCw},
      {"G17 G03 X10. Y10. R10.", 0, 10, kPi / 2, 5 * kPi, kMotionArcCcw},
      {"G17 G03 X10. Y10. I10. J0", 10, 0, 3 * kPi / 2, 15 * kPi, kMotionArcCcw},
      {"G17 G02 X10. Y10. I10. J0", 10, 0, kPi / 2, 5 * kPi, kMotionArcCw},
      {"G17 G02 X0 Y0 I-10.", -10, 0, 2 * kPi, 20 * kPi, kMotionArcCw},
      {"G17 G02 X0 Y0 R10.", 0, 0, 0, 0, kMotionArcCw},
      {"G17 G02 X4. Y0 R1.", 2, 0, kPi, 2 * kPi, kMotionArcCw},  // R shorter than half the chord
  };
  for (const Case& c : cases) {
    run({c.block});
    EXPECT_EQ(motion_block.motion_type, c.motion) << c.block;
    EXPECT_NEAR(motion_block.centre.x, c.cx, 1e-12) << c.block;
    EXPECT_NEAR(motion_block.centre.y, c.cy, 1e-12) << c.block;
    EXPECT_NEAR(motion_block.sweep, c.sweep, 1e-12) << c.block;
    EXPECT_NEAR(motion_block.arc_length, c.length, 1e-9) << c.block;
    EXPECT_EQ(nc_error_code, 0) << c.block;
  }
}

TEST_F(Interp, arc_unit_vectors_radii_and_helix) {
  run({"G17 G03 X0 Y10. Z-2. I-10. J0"}, {10, 0, 0});
  EXPECT_DOUBLE_EQ(motion_block.start_radius, 10);
  EXPECT_DOUBLE_EQ(motion_block.end_radius, 10);
  EXPECT_DOUBLE_EQ(motion_block.start_unit.x, 1);
  EXPECT_DOUBLE_EQ(motion_block.end_unit.y, 1);
  EXPECT_DOUBLE_EQ(motion_block.helix_rise, -2);
  EXPECT_DOUBLE_EQ(motion_block.arc_normal.z, 1);
  EXPECT_DOUBLE_EQ(motion_block.centre.z, 0);
  EXPECT_EQ(motion_block.arc_seen, 1);
}

TEST_F(Interp, arcs_in_the_other_planes) {
  run({"G18 G02 X20. Z0 R10."});  // plane 18: first axis Z, second X
  // Entries are axis indices with X as 0, Y as 1 and Z as 2: first plane axis, second plane axis,
  // then the normal.
  EXPECT_EQ(modal_state.axes, (std::array<int32_t, 3>{2, 0, 1}));
  EXPECT_NEAR(motion_block.centre.x, 10, 1e-12);
  EXPECT_NEAR(motion_block.sweep, kPi, 1e-12);
  // The end equals the start, so this is a full circle of radius 5: 2 pi * 5 = 10 pi.
  run({"G19 G03 Y0 Z0 J5."});
  EXPECT_EQ(modal_state.axes, (std::array<int32_t, 3>{1, 2, 0}));
  EXPECT_NEAR(motion_block.arc_length, 10 * kPi, 1e-9);
}

TEST_F(Interp, radius_tolerance_sets_error_1) {
  // The radii differ by 0.2, which exceeds 0.1. The same block passes below once the tolerance is
  // far larger than that difference.
  controller_settings.r_tolerance = 0.1f;
  run({"G02 X10.2 Y0 I5."});  // start radius 5, end radius 5.2
  EXPECT_EQ(nc_error_code, kNcArcRadiusMismatch);
  EXPECT_NEAR(motion_block.end_radius, 5.2, 1e-12);
  controller_settings.r_tolerance = 1000000.0f;
  run({"G02 X10.2 Y0 I5."});
  EXPECT_EQ(nc_error_code, 0);
}

TEST_F(Interp, arc_without_centre_or_radius_is_measured_from_the_kept_centre) {
  controller_settings.r_tolerance = 0.01f;
  // The first arc leaves its centre at (10, 0). The second runs from (20, 0) to (0, 0), both 10
  // away from it. Ending at X25. instead gives an end radius of 15 against a start radius of 10.
  run({"G02 X20. Y0 I10.", "G02 X0 Y0"});  // on the same circle: passes
  EXPECT_EQ(nc_error_code, 0);
  EXPECT_NEAR(motion_block.centre.x, 10, 1e-12);
  EXPECT_NEAR(motion_block.start_radius, 10, 1e-12);
  run({"G02 X20. Y0 I10.", "G02 X25. Y0"});  // off the circle: an error, not a stale arc
  EXPECT_EQ(nc_error_code, kNcArcRadiusMismatch);
}

TEST_F(Interp, r_without_a_word_takes_the_previous_radius) {
  // The second arc starts at X20 and reuses R10; its chord of 20 is a full diameter, so the centre
  // is the midpoint, X30.
  run({"G02 X20. Y0 R10.", "G02 X40. Y0"});
  EXPECT_NEAR(motion_block.centre.x, 30, 1e-12);
  EXPECT_NEAR(motion_block.sweep, kPi, 1e-12);
}

TEST_F(Interp, negative_plane_exchanges_g02_and_g03) {
  // Swapping the first two axis letters, together with their centre letters, reverses the
  // handedness of the XY plane. The plane codes are computed from the letters, so
  // derive_plane_codes has to run after the change; the negative code is what turns G02 into a
  // counter-clockwise arc.
  controller_settings.axis_letter = {'Y', 'X', 'Z'};
  controller_settings.centre_letter = {'J', 'I', 'K'};
  derive_plane_codes();
  EXPECT_EQ(controller_settings.plane_code[0], -17);
  run({"G17 G02 X10. Y10. R10."});
  EXPECT_EQ(modal_state.plane, -17);
  EXPECT_EQ(motion_block.motion_type, kMotionArcCcw);
  run({"G17 G03 X10. Y10. R10."});
  EXPECT_EQ(motion_block.motion_type, kMotionArcCw);
}

TEST_F(Interp, signed_axis_definition_negates_the_value) {
  // A sign entry of 1 negates that axis and 0 leaves it alone.
  controller_settings.axis_sign = {1, 0, 0};
  run({"G01 X5. Y5."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, -5);
  EXPECT_DOUBLE_EQ(motion_block.target.y, 5);
}

TEST_F(Interp, work_systems_keep_the_physical_position) {
  offset_memory.work[1] = {10, 0, 0};  // G54
  offset_memory.work[2] = {60, 0, 0};  // G55: 50 more
  run({"G90 G54 X100."});
  EXPECT_DOUBLE_EQ(modal_state.program_origin.x, 10);
  // Stands in for the completed move, so that the work system change below has a finished end
  // position to convert.
  motion_block.end = motion_block.target;
  // With origin 10, X100 is physically 110. Under origin 60 the same place reads 110 - 60 = 50,
  // and the target, end, control point and previous target must all agree on it, or the change of
  // system would look like a move.
  interpret_nc_block("G55\n");
  EXPECT_EQ(modal_state.work_system, 2);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 50);
  EXPECT_DOUBLE_EQ(motion_block.end.x, 50);
  EXPECT_DOUBLE_EQ(control_point.x, 50);
  EXPECT_DOUBLE_EQ(modal_state.program_origin.x, 60);
  // The block's motion starts at the same place: it moves nothing.
  EXPECT_DOUBLE_EQ(motion_block.previous_target.x, 50);
}

// P counts on from the six basic systems, so P3 is 6 + 3 = 9. G54.1 directly followed by another
// word acts as P1 and gives 7, but with a space before that word it selects plain system 1. P
// numbers out of range also leave system 1.
TEST_F(Interp, extended_work_system_numbers) {
  struct Case {
    const char* block;
    int system;
  } cases[] = {
      {"G54 P3", 9},    {"G54.1P2", 8}, {"G54.1X0", 7}, {"G54.1 X0", 1},
      {"G59", 6},       {"G56X1.", 3},  {"G54 P999", 1}, {"G54 P-9", 1},
  };
  for (const Case& c : cases) {
    run({c.block});
    EXPECT_EQ(modal_state.work_system, c.system) << c.block;
  }
}

TEST_F(Interp, g92_normal_and_move_modes) {
  // The origin moves to where the control point reads the given values: 100 - 0 = 100 in X.
  run({"G92 X0 Y0 Z0"}, {100, 50, 30});
  EXPECT_EQ(modal_state.program_origin, (Vec3{100, 50, 30}));
  EXPECT_EQ(modal_state.g92_shift, (Vec3{100, 50, 30}));
  EXPECT_EQ(control_point, (Vec3{0, 0, 0}));
  EXPECT_EQ(modal_state.g28_fallback, (Vec3{100, 50, 30}));
  controller_settings.g92_mode = 1;  // MOVE: the first G92 only moves the control point
  run({"G92 X5. Y5. Z5."}, {100, 50, 30});
  EXPECT_EQ(modal_state.program_origin, (Vec3{0, 0, 0}));
  EXPECT_EQ(control_point, (Vec3{5, 5, 5}));
  // Called directly because run() would reset the state left by the first G92. The control point
  // at 5 now reads 0, so the origin shifts by 5.
  interpret_nc_block("G92 X0 Y0 Z0\n");  // a second G92 always shifts
  EXPECT_EQ(modal_state.program_origin, (Vec3{5, 5, 5}));
}

TEST_F(Interp, g92_is_not_incremental_nor_scaled) {
  // G91 would have made this 105 if G92 words were incremental; the scale of 2 below would have
  // made it 10.
  run({"G90 X100.", "G91 G92 X5."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5);
  run({});
  modal_state.scaling = 1;
  modal_state.axis_scale = {2, 2, 2};
  interpret_nc_block("G92 X5.\n");
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5);
}

TEST_F(Interp, g52_local_shift_and_g53_machine_coordinates) {
  offset_memory.work[1] = {10, 20, 0};
  // G52 adds to the work origin, 10 + 5 and 20 - 5, and records the shift under the active system.
  run({"G52 X5. Y-5."});
  EXPECT_EQ(modal_state.origin_before_g52, (Vec3{10, 20, 0}));
  EXPECT_EQ(modal_state.program_origin, (Vec3{15, 15, 0}));
  EXPECT_EQ(offset_memory.work_shift[1], (Vec3{5, -5, 0}));
  run({"G53 X100."});
  // Machine position 100 less the work origin 10 gives 90. The local shift of the previous run no
  // longer counts.
  EXPECT_DOUBLE_EQ(motion_block.target.x, 90);
  EXPECT_EQ(modal_state.g53, 1);
}

TEST_F(Interp, reference_return_points) {
  run({"G90 X10.", "G91 G28 Z0", "G29 X5."});
  EXPECT_EQ(modal_state.ref_kind, kRefG29);
  run({"G90 X10."});
  motion_block.end = motion_block.target;
  // The incremental 2 is added to the current 10, giving an intermediate point of 12.
  interpret_nc_block("G91 G28 X2.\n");
  EXPECT_EQ(modal_state.ref_kind, kRefG28G30);
  EXPECT_DOUBLE_EQ(modal_state.ref_intermediate.x, 12);
  EXPECT_EQ(modal_state.ref_intermediate_given[0], 1);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 10);  // the axis word is the intermediate point, not a move
  run({"G30 X1."});
  EXPECT_EQ(modal_state.ref_index, 1);
}

TEST_F(Interp, check_f0) {
  controller_settings.check_f0 = 1;
  run({"G00 X10."});
  EXPECT_EQ(nc_error_code, 0);
  run({"G01 X10."});
  EXPECT_EQ(nc_error_code, kNcZeroFeed);
  // F follows X here, so the feed check has to wait until the whole block has been read.
  run({"G01 X10. F100."});
  EXPECT_EQ(nc_error_code, 0);
  run({"G01 F0 Y0"});  // no motion: no error
  EXPECT_EQ(nc_error_code, 0);
}

TEST_F(Interp, ignored_and_empty_words_end_the_scan) {
  // The words after G65 are not acted on, and a G without a number stops the scan in the same way.
  // A bracketed comment is only skipped: the Y3. after it still counts.
  run({"G65 P9010 X1."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
  run({"GX10."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
  run({"G01 (X5.) Y3."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
  EXPECT_DOUBLE_EQ(motion_block.target.y, 3);
  run({"g01 x5. Y3."});  // lower-case letters are stepped over
  EXPECT_DOUBLE_EQ(motion_block.target.x, 0);
}

TEST_F(Interp, heidenhain_takes_over_centre_words) {
  controller_settings.dialect = {kDialectHeidenhain, 0, 0, 0, 0, 1};
  // Centre words alone in a block set the centre for a later arc. From 0 to 10 around 5 is half a
  // turn.
  run({"I5. J0", "G02 X10. Y0"});
  EXPECT_NEAR(motion_block.centre.x, 5, 1e-12);
  EXPECT_NEAR(motion_block.sweep, kPi, 1e-12);
  EXPECT_EQ(modal_state.centre_word, kCentreTakenOver);
  EXPECT_NEAR(motion_block.centre.y, 0, 1e-12);
}

TEST_F(Interp, scaling_applies_to_targets_and_centre_words) {
  run({});
  modal_state.scaling = 1;
  modal_state.axis_scale = {2, 2, 1};
  // The target is scaled to 5 * 2 = 10, while last_programmed keeps the unscaled 5. With the Y
  // entry of scale_effect at 0, Y3. stays 3 instead of becoming 6.
  interpret_nc_block("G01 X5. Y1.\n");
  EXPECT_DOUBLE_EQ(motion_block.target.x, 10);
  EXPECT_DOUBLE_EQ(modal_state.last_programmed.x, 5);
  controller_settings.scale_effect[1] = 0;
  interpret_nc_block("G01 Y3.\n");
  EXPECT_DOUBLE_EQ(motion_block.target.y, 3);
}

TEST_F(Interp, reset_keeps_the_arc_form_and_starts_at_the_control_point) {
  run({"G02 X20. Y0 R10."});
  controller_settings.initial_plane = 18;
  controller_settings.return_level = 0;
  controller_settings.eor = '%';
  // An empty run only resets. The plane and return level are taken from the settings, whereas the
  // arc form survives from the R arc above.
  run({}, {1, 2, 3});
  EXPECT_EQ(modal_state.arc_form, kArcFormRadius);
  EXPECT_EQ(modal_state.plane, 18);
  EXPECT_EQ(modal_state.return_level_mode, 0);
  EXPECT_EQ(modal_state.cycle_code, kNoCycle);
  EXPECT_EQ(modal_state.program_started, 0);
  EXPECT_EQ(motion_block.target, (Vec3{1, 2, 3}));
  EXPECT_EQ(modal_state.last_programmed, (Vec3{1, 2, 3}));
}

TEST_F(Interp, osp_dialect_origin_and_work_systems) {
  controller_settings.dialect = {kDialectOsp, 0, 1, 0, 0, 0};
  offset_memory.work[0] = {1, 1, 1};
  offset_memory.work[3] = {20, 0, 0};
  run({"X30."});
  EXPECT_EQ(modal_state.work_system, 0);
  EXPECT_EQ(modal_state.program_origin, (Vec3{1, 1, 1}));
  motion_block.end = motion_block.target;
  // X30 under origin 1 is physically 31, which reads 31 - 20 = 11 under the origin of system 3.
  interpret_nc_block("G15 H3\n");
  EXPECT_DOUBLE_EQ(modal_state.program_origin.x, 20);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 11);
  EXPECT_DOUBLE_EQ(motion_block.previous_target.x, 11);  // the tool keeps its place
  // Unlike G15, G16 does not change the active system: it is still 0 after the block.
  run({"G16 H3 X5."});
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5 + 1 + 20);
  EXPECT_EQ(modal_state.work_system, 0);
  EXPECT_EQ(modal_state.osp_work_mode, 0);
  run({"G15 H500"});  // beyond the offset table: ignored
  EXPECT_EQ(modal_state.program_origin, (Vec3{1, 1, 1}));
}

TEST_F(Interp, plugin_blocks_replace_the_text) {
  nc_reader_hooks.read_path_plugin = [](int32_t*, int32_t*) { return 1; };
  nc_reader.plugin_reader = 1;
  run({});
  plugin_block.motion_code = kMotionArcCcw;
  plugin_block.target = {0, 10, 0};
  plugin_block.centre = {0, 0, 0};
  plugin_block.plane = 17;
  plugin_block.feed = 300;
  // The previous target is the arc's start: from (10, 0) counter-clockwise to (0, 10) around the
  // origin is a quarter turn of radius 10.
  motion_block.target = {10, 0, 0};
  interpret_nc_block("ignored\n");
  EXPECT_NEAR(motion_block.sweep, kPi / 2, 1e-12);
  EXPECT_NEAR(motion_block.arc_length, 5 * kPi, 1e-9);
  EXPECT_DOUBLE_EQ(motion_block.feed, 300);
  // Code 1005 is a request for tool 5, not a motion, so the target stays where the arc ended.
  plugin_block.motion_code = 1005;
  interpret_nc_block("ignored\n");
  EXPECT_EQ(modal_state.requested_tool, 5);
  EXPECT_EQ(motion_block.target, (Vec3{0, 10, 0}));
}

TEST_F(Interp, interpret_until_motion_stops_at_the_first_move) {
  TempDir dir;
  set_nc_file_path(dir.write("p.nc", "G90\nG01 X0\nF100.\nX5.\nX6.\n"));
  ASSERT_EQ(open_nc_file(), 1);
  run({});
  ASSERT_EQ(open_nc_file(), 1);
  interpret_until_motion();
  EXPECT_EQ(motion_block.line_number, 4);
  EXPECT_DOUBLE_EQ(motion_block.target.x, 5);
}

TEST_F(Interp, set_plane_axes_follows_the_machine_plane_codes) {
  // Entry 0 answers for plane 17, entry 1 for 18 and entry 2 for the rest. The result has the
  // entry's plane number but not always its sign: -18 comes out as 18, 17 as -17 and 19 as 19. The
  // call overwrites modal_state.plane, so it is set again before each one.
  controller_settings.plane_code = {-18, 17, 19};
  modal_state.plane = 17;
  set_plane_axes();
  EXPECT_EQ(modal_state.plane, 18);
  EXPECT_EQ(modal_state.axes, (std::array<int32_t, 3>{2, 0, 1}));
  modal_state.plane = 18;
  set_plane_axes();
  EXPECT_EQ(modal_state.plane, -17);
  modal_state.plane = 42;  // any other value is plane 19
  set_plane_axes();
  EXPECT_EQ(modal_state.plane, 19);
}
