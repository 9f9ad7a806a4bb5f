#include "nc/check_run.h"

#include <cmath>
#include <string>

#include "core/controller_table.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "nc_test_support.h"
#include "support/test_support.h"

namespace {

// The trapezoid written out for the cases that combine several moves.
double trapezoid(double L, double vs, double vmax, double ve, double g) {
  const double A = g * 9800.0;
  const double t1 = (vmax - vs) / A, t3 = (vmax - ve) / A;
  const double s1 = (vs + vmax) * t1 / 2, s3 = (vmax + ve) * t3 / 2;
  if (s1 + s3 < L) return (L - s1 - s3) / vmax + t1 + t3;
  const double vp = std::sqrt(vs * vs / 2 + ve * ve / 2 + A * L);
  return (vp - ve) / A + (vp - vs) / A;
}

double tool_length_100() { return 100.0; }
double shift_now = 0;
double current_shift() { return shift_now; }

class CheckRun : public NcProgramTest {
 protected:
  void TearDown() override {
    reset_table_file_state();
    reset_tool_table();
    NcProgramTest::TearDown();
  }
  int check(const std::string& program, int32_t mode = kCheckData) {
    set_nc_file_path(dir_.write("p.nc", program));
    control_point = {};
    check_run_results.mode = mode;
    return run_nc_check(0);
  }
  static void read_sample_tables() {
    table_file_state.controller_table.path = sample_path("hanuc.ctl");
    table_file_state.tool_table.path = sample_path("atc.ttl");
    table_file_state.machine_table.path = sample_path("oguma.mtl");
    ASSERT_EQ(read_tool_table(), 1);
    read_controller_table();
    read_machine_table();
  }
  TempDir dir_;
};

}  // namespace

TEST_F(CheckRun, trapezoid_of_a_long_and_a_short_move) {
  // 100 mm at 10000 mm/min, 0.1 G, from and to 10 mm/s: reaches the feed.
  const double A = 980.0, vmax = 10000.0 / 60.0;
  const double t1 = (vmax - 10) / A, s1 = (10 + vmax) * t1 / 2;
  EXPECT_NEAR(compute_move_time_trapezoid(100, 0, vmax, 0, 0.1), (100 - 2 * s1) / vmax + 2 * t1, 1e-12);
  // 1 mm at 100 mm/s, 0.3 G: the peak is sqrt(10^2 + 2940 * 1) mm/s.
  const double vp = std::sqrt(100.0 + 2940.0);
  EXPECT_NEAR(compute_move_time_trapezoid(1, 10, 100, 10, 0.3), 2 * (vp - 10) / 2940.0, 1e-12);
}

TEST_F(CheckRun, trapezoid_guards_zero_feed_and_acceleration) {
  EXPECT_NEAR(compute_move_time_trapezoid(100, 0, 0, 0, 0.1), 10.0, 1e-12);  // all at 10 mm/s
  EXPECT_NEAR(compute_move_time_trapezoid(100, 0, 50, 0, 0), 2.0, 1e-12);
  EXPECT_NEAR(compute_move_time_trapezoid(100, 0, 50, 0, -1), 2.0, 1e-12);
  EXPECT_EQ(compute_move_time_trapezoid(0, 0, 50, 0, 0.1), 0.0);
  EXPECT_EQ(compute_move_time_trapezoid(INFINITY, 0, 50, 0, 0.1), 0.0);
}

TEST_F(CheckRun, one_rapid_follows_the_trapezoid) {
  ASSERT_EQ(check("G00 X100.\n"), 0);
  const double expected = trapezoid(100, 10, 10000.0 / 60.0, 10, static_cast<double>(0.1f));
  EXPECT_NEAR(check_run_results.rapid_time, expected, 1e-12);
  EXPECT_NEAR(check_run_results.non_cutting_time, expected, 1e-12);
  EXPECT_EQ(check_run_results.cutting_time, 0.0);
  EXPECT_EQ(check_run_results.rapid_distance, 100.0);
  EXPECT_EQ(check_run_results.sequence_distance[0], 100.0);
}

TEST_F(CheckRun, short_line_never_reaches_its_feed) {
  ASSERT_EQ(check("G01 X1. F6000.\n"), 0);
  // vs = ve = 10 mm/s, A = 0.3 G (as the table's float) * 9800
  const double A = static_cast<double>(0.3f) * 9800.0;
  const double vp = std::sqrt(100.0 + A);
  EXPECT_NEAR(check_run_results.feed_time, 2 * (vp - 10) / A, 1e-12);
  EXPECT_NEAR(check_run_results.cutting_time, check_run_results.feed_time, 1e-15);
  EXPECT_EQ(check_run_results.cutting_distance, 1.0);
  EXPECT_EQ(check_run_results.smallest_feed, 6000.0);
  EXPECT_EQ(check_run_results.largest_cutting_feed, 6000.0);
}

TEST_F(CheckRun, long_line_cruises_at_its_feed) {
  ASSERT_EQ(check("G01 X100. F3000.\n"), 0);
  const double A = static_cast<double>(0.3f) * 9800.0;
  const double t1 = 40.0 / A, s1 = 60.0 * t1 / 2;  // 10 -> 50 mm/s
  EXPECT_NEAR(check_run_results.feed_time, (100 - 2 * s1) / 50.0 + 2 * t1, 1e-12);
}

TEST_F(CheckRun, lone_line_is_timed_on_its_leading_axis) {
  machine_settings.acceleration = {0.3f, 0.1f, 0.3f};
  ASSERT_EQ(check("G01 X30. Y40. F3000.\n"), 0);
  const double share = 40.0 / 50.0;
  EXPECT_NEAR(check_run_results.feed_time, trapezoid(40, 10, 50 * share, 10, static_cast<double>(0.1f)), 1e-12);
}

TEST_F(CheckRun, collinear_moves_of_one_feed_are_one_run) {
  ASSERT_EQ(check("G01 X50. F3000.\nX100.\n"), 0);
  EXPECT_NEAR(check_run_results.feed_time, trapezoid(100, 10, 50, 10, static_cast<double>(0.3f)), 1e-12);
  EXPECT_EQ(check_run_results.feed_distance, 100.0);
}

TEST_F(CheckRun, a_turn_beyond_smooth_angle_ends_the_run_at_rest) {
  const double y = 50.0 * std::tan(3.0 * 3.14159265358979323846 / 180.0);
  ASSERT_EQ(check("G01 X50. F3000.\nX100. Y" + std::to_string(y) + "\n"), 0);
  const double a = static_cast<double>(0.3f);
  const double L2 = std::sqrt(50.0 * 50.0 + y * y);
  // Both are lone lines; the second's feeds scale by its X share.
  const double share = 50.0 / L2;
  const double expected = trapezoid(50, 10, 50, 10, a) + trapezoid(50, 10, 50 * share, 10, a);
  EXPECT_NEAR(check_run_results.feed_time, expected, 1e-6);
  // Within the angle the two join.
  controller_settings.smooth_angle = 4.0f;
  ASSERT_EQ(check("G01 X50. F3000.\nX100. Y" + std::to_string(y) + "\n"), 0);
  EXPECT_NEAR(check_run_results.feed_time, trapezoid(50 + L2, 10, 50, 10, a), 1e-6);
}

TEST_F(CheckRun, a_feed_change_joins_runs_at_the_lower_feed_or_the_new_one) {
  const double a = static_cast<double>(0.3f);
  ASSERT_EQ(check("G01 X50. F600.\nX100. F3000.\n"), 0);
  // Rising: the first run ends at the new feed, the second starts at the old one.
  EXPECT_NEAR(check_run_results.feed_time, trapezoid(50, 10, 10, 50, a) + trapezoid(50, 10, 50, 10, a), 1e-9);
  ASSERT_EQ(check("G01 X50. F3000.\nX100. F600.\n"), 0);
  // Falling: the first ends at its own feed, the second starts at the new one.
  EXPECT_NEAR(check_run_results.feed_time, trapezoid(50, 10, 50, 50, a) + trapezoid(50, 10, 10, 10, a), 1e-9);
}

TEST_F(CheckRun, a_move_at_feed_zero_is_counted_and_finite) {
  ASSERT_EQ(check("G01 X10.\n"), 0);
  EXPECT_EQ(check_run_results.zero_feed_moves, 1);
  EXPECT_TRUE(std::isfinite(check_run_results.feed_time));
  EXPECT_NEAR(check_run_results.feed_time, 1.0, 1e-12);  // 10 mm at the least speed of 10 mm/s
}

TEST_F(CheckRun, dwell_goes_to_the_time_of_the_motion_before) {
  ASSERT_EQ(check("G00 X10.\nG04 P2.0\n"), 0);
  const double rapid = trapezoid(10, 10, 10000.0 / 60.0, 10, static_cast<double>(0.1f));
  EXPECT_NEAR(check_run_results.non_cutting_time, rapid + 2.0, 1e-12);
  EXPECT_EQ(check_run_results.cutting_time, 0.0);
  ASSERT_EQ(check("G01 X10. F600.\nG04 P2.0\n"), 0);
  EXPECT_NEAR(check_run_results.cutting_time, 1.0 + 2.0, 1e-12);  // 10 mm at 10 mm/s, then the dwell
  EXPECT_EQ(check_run_results.non_cutting_time, 0.0);
}

TEST_F(CheckRun, negative_dwell_and_tool_change_times_take_no_time) {
  machine_settings.tool_change_time = -3.0f;
  ASSERT_EQ(check("G00 X10.\nG04 P-2.0\n"), 0);
  const double rapid = trapezoid(10, 10, 10000.0 / 60.0, 10, static_cast<double>(0.1f));
  EXPECT_NEAR(check_run_results.non_cutting_time, rapid, 1e-12);
  EXPECT_NEAR(check_run_results.rapid_time, rapid, 1e-12);
}

// The extents are where the tip goes, as the cut places it: the control
// point (the programmed point plus the length offset) less the tool's
// SHIFT. The tool's length of 100 is never taken off.
TEST_F(CheckRun, extents_on_the_tool_axis_are_the_tool_tip) {
  block_word_hooks.current_tool_length = &tool_length_100;
  block_word_hooks.current_tool_shift = &current_shift;
  struct Case {
    const char* what;
    double shift;
    float h1;  // the length offset of H01
    const char* program;
    double tip_at_z0;  // the tip's Z at a programmed Z0, by hand
  };
  const Case cases[] = {
      {"no compensation", 0.0, 0.0f, "G00 X10. Y20. Z50.\nG01 Z0. F100.\n", 0.0},
      {"a SHIFT of 2.5", 2.5, 0.0f, "G00 X10. Y20. Z50.\nG01 Z0. F100.\n", -2.5},
      {"G43 H01 of 0, as the sample's table", 0.0, 0.0f, "G43 H01 G00 X10. Y20. Z50.\nG01 Z0. F100.\n", 0.0},
      {"G43 H01 of 30", 0.0, 30.0f, "G43 H01 G00 X10. Y20. Z50.\nG01 Z0. F100.\n", 30.0},
      {"G43 H01 of 30 and a SHIFT of 2.5", 2.5, 30.0f, "G43 H01 G00 X10. Y20. Z50.\nG01 Z0. F100.\n", 27.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shift_now = c.shift;
    offset_memory.length[1] = c.h1;
    ASSERT_EQ(check(c.program), 0);
    EXPECT_EQ(check_run_results.extent_min[0].z, c.tip_at_z0);
    EXPECT_EQ(check_run_results.extent_max[0].z, c.tip_at_z0 + 50.0);
    EXPECT_EQ(check_run_results.extent_min[1].z, c.tip_at_z0);
    EXPECT_EQ(check_run_results.extent_max[1].z, c.tip_at_z0);  // the rapid is no cut
    EXPECT_EQ(check_run_results.extent_max[0].y, 20.0);
  }
  shift_now = 0;
}

TEST_F(CheckRun, extents_of_an_arc_take_its_box) {
  ASSERT_EQ(check("G01 X10. F100.\nG03 X-10. R10.\n"), 0);
  EXPECT_NEAR(check_run_results.extent_max[1].y, 10.0, 1e-9);
  EXPECT_NEAR(check_run_results.extent_min[1].x, -10.0, 1e-9);
}

TEST_F(CheckRun, nurbs_block_is_measured_by_its_length_and_points) {
  ASSERT_EQ(check("G06.2 P2 K0. X0. Y0. F600.\nK0. X10. Y-5.\nK1. X30. Y0.\nK2.\nK2.\n"), 0);
  const double length = std::sqrt(125.0) + std::sqrt(425.0);
  EXPECT_NEAR(check_run_results.feed_distance, length, 1e-9);
  EXPECT_EQ(check_run_results.extent_min[1].y, -5.0);
  EXPECT_EQ(check_run_results.extent_max[1].x, 30.0);
  EXPECT_EQ(nurbs_point_list.allocated, 0);  // freed at the end
}

TEST_F(CheckRun, check_min_max_never_changes_the_times) {
  ASSERT_EQ(check("G01 X100. F3000.\n"), 0);
  const double time = check_run_results.feed_time;
  ASSERT_EQ(check("G01 X500. F30.\n", kCheckMinMax), 0);
  EXPECT_EQ(check_run_results.feed_time, time);
  EXPECT_EQ(check_run_results.extent_max[0].x, 500.0);
}

TEST_F(CheckRun, tool_change_adds_its_time_and_a_sequence_entry_after_time) {
  read_sample_tables();
  controller_settings.eor = ' ';
  controller_settings.run_type_memory = 0;
  tool_table.current_tool = 1;
  // Nothing timed yet: the change takes over the first entry.
  ASSERT_EQ(check("T5 M06\nG00 X10.\n"), 0);
  EXPECT_EQ(check_run_results.sequence_count, 1);
  EXPECT_EQ(check_run_results.sequence_tool[0], 5);
  EXPECT_NEAR(check_run_results.rapid_time, 2.5 + trapezoid(10, 10, 600, 10, static_cast<double>(0.5f)), 1e-9);
  EXPECT_EQ(tool_table.current_tool, 1);  // the tool before the run again
  // After a move: a new entry.
  ASSERT_EQ(check("G00 X10.\nT5 M06\nG00 X20.\n"), 0);
  EXPECT_EQ(check_run_results.sequence_count, 2);
  EXPECT_EQ(check_run_results.sequence_tool[0], 1);
  EXPECT_EQ(check_run_results.sequence_tool[1], 5);
  EXPECT_EQ(check_run_results.sequence_distance[1], 10.0);
  EXPECT_EQ(tool_table.used[5], 1);
}

TEST_F(CheckRun, a_program_without_its_start_line_is_error_3) {
  controller_settings.eor = '%';
  EXPECT_EQ(check("G00 X10.\n"), kNcNoStartLine);
  EXPECT_EQ(check("%\nG00 X10.\n%\n"), 0);
}

TEST_F(CheckRun, sample_features_extents_and_codes) {
  read_sample_tables();
  set_nc_file_path(sample_path("features.nc"));
  control_point = {};
  check_run_results.mode = kCheckData;
  ASSERT_EQ(run_nc_check(0), 0);
  // By hand from the program: holes to Z-10 at X10..X50, the rotated line
  // ends at (0, 10), the mirrored arc runs from (0, 0) to (-10, 0) over Y5;
  // in machine terms, G54's origin added.
  const Vec3 o = modal_state.program_origin;
  EXPECT_NEAR(check_run_results.extent_min[0].x, o.x - 10, 1e-9);
  EXPECT_NEAR(check_run_results.extent_max[0].x, o.x + 50, 1e-9);
  EXPECT_NEAR(check_run_results.extent_min[0].y, o.y + 0, 1e-9);
  EXPECT_NEAR(check_run_results.extent_max[0].y, o.y + 10, 1e-9);
  EXPECT_NEAR(check_run_results.extent_min[0].z, o.z - 10, 1e-9);
  EXPECT_NEAR(check_run_results.extent_max[0].z, o.z + 50, 1e-9);
  EXPECT_NEAR(check_run_results.extent_min[1].x, o.x - 10, 1e-9);
  EXPECT_NEAR(check_run_results.extent_max[1].x, o.x + 50, 1e-9);
  EXPECT_NEAR(check_run_results.extent_min[1].z, o.z - 10, 1e-9);
  EXPECT_NEAR(check_run_results.extent_max[1].z, o.z + 20, 1e-9);
  for (int g : {0, 1, 2, 17, 54, 68, 69, 73, 80, 81, 83, 90, 91, 98, 99})
    EXPECT_EQ(check_run_results.g_used[g], 1) << "G" << g;
  for (int g : {3, 4, 18, 41, 43}) EXPECT_EQ(check_run_results.g_used[g], 0) << "G" << g;
  for (int m : {3, 6, 30}) EXPECT_EQ(check_run_results.m_used[m], 1) << "M" << m;
  EXPECT_EQ(check_run_results.m_used[5], 0);
  EXPECT_EQ(check_run_results.sequence_tool[0], 4);
  EXPECT_EQ(check_run_results.largest_s, 6000.0);
  EXPECT_EQ(check_run_results.smallest_feed, 150.0);
  EXPECT_EQ(check_run_results.largest_cutting_feed, 500.0);
  EXPECT_EQ(tool_table.used[4], 1);
}

TEST_F(CheckRun, sample_bracket_tools_in_order) {
  read_sample_tables();
  set_nc_file_path(sample_path("bracket.nc"));
  control_point = {};
  tool_table.current_tool = 1;
  check_run_results.mode = kCheckData;
  ASSERT_EQ(run_nc_check(0), 0);
  EXPECT_EQ(check_run_results.sequence_count, 3);
  EXPECT_EQ(
      (std::vector<int32_t>(check_run_results.sequence_tool.begin(), check_run_results.sequence_tool.begin() + 3)),
      (std::vector<int32_t>{1, 2, 3}));
  for (int h : {1, 2, 3}) EXPECT_EQ(check_run_results.h_used[h], 1) << "H" << h;
  for (int m : {3, 5, 6, 30, 98, 99, 198}) EXPECT_EQ(check_run_results.m_used[m], 1) << "M" << m;
  EXPECT_EQ(check_run_results.largest_s, 4000.0);
  // The facing passes run from X-15 to X135 at Y5 to Y65; the drill and
  // the tool axis end at Z100 before G28.
  const Vec3 o = modal_state.program_origin;
  EXPECT_NEAR(check_run_results.extent_min[1].x, o.x - 15, 1e-9);
  EXPECT_NEAR(check_run_results.extent_max[1].x, o.x + 135, 1e-9);
  EXPECT_GT(check_run_results.cutting_time, 0);
  EXPECT_GT(check_run_results.sequence_time[2], 0);
}

TEST_F(CheckRun, codes_are_marked_used_during_the_check_run_only) {
  ASSERT_EQ(check("%\nG01 X10. F100\nM08\n%\n"), 0);
  EXPECT_EQ(check_run_results.g_used[1], 1);
  EXPECT_EQ(check_run_results.m_used[8], 1);
  EXPECT_EQ(interpreter_run_context.collect_used_codes, 0);
  // A block read after the run, as a cutting run reads it, marks nothing.
  interpret_nc_block("G41 M09\n");
  EXPECT_EQ(check_run_results.g_used[41], 0);
  EXPECT_EQ(check_run_results.m_used[9], 0);
}
