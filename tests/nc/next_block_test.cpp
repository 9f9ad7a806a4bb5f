#include "nc/next_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "nc_test_support.h"
#include "support/test_support.h"
#include "trace/trace.h"

namespace {

struct Motion {
  int type;
  Vec3 end;
  Vec3 centre;  // finished arc centre
};

class NextBlock : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    reset_offset_memory();
    reset_machine_settings();
    next_block_hooks = NextBlockHooks{};
    controller_settings.decimal_point = kDecimalPointYes;
    interpreter_run_context.run_mode = 1;
  }
  void TearDown() override {
    next_block_hooks = NextBlockHooks{};
    reset_offset_memory();
    NcTest::TearDown();
  }
  // Every block that moves, as the run loop would execute it; the control
  // point follows each finished block as in a check run.
  std::vector<Motion> run(const std::string& program, Vec3 start = {}, int calls = 5000) {
    set_nc_file_path(dir_.write("p.nc", program));
    control_point = start;
    reset_interp_state();
    EXPECT_EQ(open_nc_file(), 1);
    std::vector<Motion> motions;
    for (int guard = 0; guard < calls && program_end_state != kProgramFinished; ++guard) {
      produce_next_block();
      largest_queue_ = std::max(largest_queue_, next_block_queues.expanded.size());
      if (nc_error_code) break;
      finish_block_motion();
      control_point = motion_block.end;
      if (motion_block.moved) motions.push_back({motion_block.motion_type, motion_block.end, motion_block.finished_centre});
    }
    close_nc_file();
    return motions;
  }
  static std::vector<double> z_of(const std::vector<Motion>& m) {
    std::vector<double> out;
    for (const Motion& x : m) out.push_back(x.end.z);
    return out;
  }
  static std::vector<int> types_of(const std::vector<Motion>& m) {
    std::vector<int> out;
    for (const Motion& x : m) out.push_back(x.type);
    return out;
  }
  TempDir dir_;
  std::size_t largest_queue_ = 0;  // the most expanded points queued at once in run()
};

bool near(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

}  // namespace

TEST_F(NextBlock, g81_return_levels) {
  auto g98 = run("G00 Z50.\nG98 G81 X5. Y5. Z-10. R2. F100.\n");
  EXPECT_EQ(z_of(g98), (std::vector<double>{50, 50, 2, -10, 50}));
  EXPECT_EQ(types_of(g98), (std::vector<int>{0, 0, 0, 1, 0}));
  EXPECT_TRUE(near(g98[1].end, {5, 5, 50}));
  auto g99 = run("G00 Z50.\nG99 G81 X5. Y5. Z-10. R2. F100.\n");
  EXPECT_EQ(z_of(g99), (std::vector<double>{50, 50, 2, -10, 2}));
}

TEST_F(NextBlock, g83_pecks_with_retracts_and_approaches) {
  controller_settings.g83_d = 1.0f;
  auto m = run("G00 Z50.\nG98 G83 Z-10. R2. Q4. F100.\n");
  EXPECT_EQ(z_of(m), (std::vector<double>{50, 2, -2, 2, -1, -6, 2, -5, -10, 50}));
  EXPECT_EQ(types_of(m), (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

TEST_F(NextBlock, g73_retract_by_dialect) {
  struct Case {
    double q;
    double retract;
  } cases[] = {{40, 0.8}, {400, 7.0}, {10, 0.6}};
  controller_settings.dialect = {kDialectHeidenhain, 0, 0, 0, 0, 1};
  for (const Case& c : cases) {
    DrillCycle cycle;
    cycle.code = 73;
    cycle.previous_target = {0, 0, 50};
    cycle.target = {0, 0, 50};
    cycle.r_level = 0;  // HEIDENHAIN: the R level is the initial level
    cycle.bottom = -500;
    cycle.peck = c.q;
    cycle.initial_level = 50;
    ASSERT_EQ(expand_drill_cycle(cycle), 1);
    const auto& p = next_block_queues.expanded;
    ASSERT_GE(p.size(), 3u);
    // First a feed down by Q, then a rapid up by the retract.
    EXPECT_NEAR(p[0].point.z - p[1].point.z, -c.retract, 1e-12) << c.q;
    EXPECT_EQ(p[1].motion_type, kMotionRapid);
  }
}

TEST_F(NextBlock, incremental_repeats_and_positioning_only) {
  auto k3 = run("G00 Z20.\nG91 G98 G81 X10. Z-5. R-18. K3 F100.\n");
  std::vector<double> xs;
  for (const Motion& m : k3)
    if (m.type == kMotionLine) xs.push_back(m.end.x);
  EXPECT_EQ(xs, (std::vector<double>{10, 20, 30}));
  auto g90 = run("G00 Z20.\nG90 G98 G81 X10. Z-5. R2. K3 F100.\n");
  int feeds = 0;
  for (const Motion& m : g90) feeds += m.type == kMotionLine;
  EXPECT_EQ(feeds, 3);  // absolute: the same hole three times
  auto k0 = run("G00 Z20.\nG91 G81 X10. Z-5. R-18. K0 F100.\n");
  ASSERT_EQ(k0.size(), 2u);  // the positioning rapid alone
  EXPECT_TRUE(near(k0[1].end, {10, 0, 20}));
}

TEST_F(NextBlock, peck_depth_of_zero_is_an_error) {
  set_nc_file_path(dir_.write("p.nc", "G83 X1. Z-5. R1. Q0 F100.\n"));
  reset_interp_state();
  ASSERT_EQ(open_nc_file(), 1);
  produce_next_block();
  EXPECT_EQ(nc_error_code, kNcBadPeckDepth);
  EXPECT_TRUE(next_block_queues.expanded.empty());
  close_nc_file();
}

TEST_F(NextBlock, repeats_never_overrun_the_queue) {
  DrillCycle cycle;
  cycle.code = 83;
  cycle.previous_target = {0, 0, 10};
  cycle.target = {1, 0, 10};
  cycle.incremental = 1;
  cycle.r_level = -8;
  cycle.bottom = -1000;
  cycle.peck = 0.01;
  cycle.repeat = 100000;
  cycle.initial_level = 10;
  ASSERT_EQ(expand_drill_cycle(cycle), 1);
  EXPECT_LE(next_block_queues.expanded.size(), static_cast<std::size_t>(kMaxExpandedPoints));
}

// A repeat count far beyond what one queue holds: every repetition is
// drilled, each moved on by the block's increment, and the line after the
// cycle still runs.
TEST_F(NextBlock, every_repetition_of_a_large_repeat_count_is_drilled) {
  controller_settings.g83_d = 1.0f;
  struct Case {
    const char* cycle;
    int repeats;
    double dx, dy;
    std::vector<double> pecks;  // the feed depths of one hole, the last the bottom
  };
  const std::vector<Case> cases = {
      {"G91 G98 G81 X1. Y-0.5 Z-12. R-48. L5000 F100.", 5000, 1.0, -0.5, {-10}},
      {"G91 G98 G83 X2. Z-12. R-48. Q4. K400 F100.", 400, 2.0, 0.0, {-2, -6, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    const auto m = run(std::string("G90 G00 X0 Y0 Z50.\n") + c.cycle + "\nG90 G00 X0\n", {}, 100000);
    // From Z50 the R level is 2 and the bottom -10; with repeats every
    // hole returns to the initial level.
    std::vector<Motion> want = {{kMotionRapid, {0, 0, 50}, {}}};
    for (int k = 1; k <= c.repeats; ++k) {
      const double x = k * c.dx, y = k * c.dy;
      want.push_back({kMotionRapid, {x, y, 50}, {}});
      want.push_back({kMotionRapid, {x, y, 2}, {}});
      for (std::size_t i = 0; i < c.pecks.size(); ++i) {
        want.push_back({kMotionLine, {x, y, c.pecks[i]}, {}});
        if (i + 1 == c.pecks.size()) break;
        want.push_back({kMotionRapid, {x, y, 2}, {}});                   // back to the R level
        want.push_back({kMotionRapid, {x, y, c.pecks[i] + 1.0}, {}});  // down to 1 above the depth
      }
      want.push_back({kMotionRapid, {x, y, 50}, {}});
    }
    want.push_back({kMotionRapid, {0, c.repeats * c.dy, 50}, {}});
    ASSERT_EQ(m.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(m[i].type, want[i].type) << i;
      ASSERT_TRUE(near(m[i].end, want[i].end)) << i << ": " << m[i].end.x << " " << m[i].end.y << " " << m[i].end.z;
    }
    EXPECT_EQ(program_end_state, kProgramFinished);
  }
}

TEST_F(NextBlock, async1_rapid_pieces) {
  plan_rapid_move(kG00Async1, {0, 0, 0}, {10, 4, 2});
  ASSERT_EQ(next_block_queues.rapid_count, 3);
  EXPECT_TRUE(near(next_block_queues.rapid_points[0], {2, 2, 2}));
  EXPECT_TRUE(near(next_block_queues.rapid_points[1], {4, 4, 2}));
  EXPECT_TRUE(near(next_block_queues.rapid_points[2], {10, 4, 2}));
  plan_rapid_move(kG00Async1, {0, 0, 0}, {5, 5, 0});  // equal distances: straight
  EXPECT_EQ(next_block_queues.rapid_count, 0);
  plan_rapid_move(kG00Async1, {0, 0, 0}, {0, 0, -7});  // one axis
  EXPECT_EQ(next_block_queues.rapid_count, 0);
  plan_rapid_move(kG00Line, {0, 0, 0}, {10, 4, 2});
  EXPECT_EQ(next_block_queues.rapid_count, 0);
}

TEST_F(NextBlock, async2_rapid_follows_the_dominant_axis) {
  ini_settings.move_pitch = 1.0;
  machine_settings.rapid = {12000, 6000, 6000};
  machine_settings.rapid_acceleration = {0.5f, 0.5f, 0.5f};
  plan_rapid_move(kG00Async2, {0, 0, 0}, {100, 50, 0});
  const int32_t n = next_block_queues.rapid_count;
  ASSERT_GT(n, 1);
  EXPECT_EQ(n, 100);  // X takes 0.9 s, Y 0.7 s: X leads, 100 mm at pitch 1
  Vec3 previous{0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    const Vec3 p = compute_rapid_piece_position(n, i);
    EXPECT_GE(p.x, previous.x - 1e-12);
    EXPECT_GE(p.y, previous.y - 1e-12);
    EXPECT_LE(p.x, 100 + 1e-12);
    previous = p;
  }
  EXPECT_TRUE(near(compute_rapid_piece_position(n, n), {100, 50, 0}));
  machine_settings.rapid = {6000, 6000, 6000};
  plan_rapid_move(kG00Async2, {0, 0, 0}, {50, 50, 0});  // they arrive together
  EXPECT_EQ(next_block_queues.rapid_count, 0);
  machine_settings.rapid = {0, 6000, 6000};  // a broken table: no division by zero
  plan_rapid_move(kG00Async2, {0, 0, 0}, {50, 20, 0});
  EXPECT_EQ(next_block_queues.rapid_count, 0);
}

TEST_F(NextBlock, unknown_rapid_sweeps_both_paths_without_material) {
  plan_rapid_move(kG00Unknown, {0, 0, 50}, {10, 10, 5});
  const std::vector<Vec3> expected = {{0, 0, 5}, {0, 10, 5}, {10, 10, 5}, {0, 0, 5}, {10, 0, 5}, {10, 10, 5}};
  ASSERT_EQ(next_block_queues.rapid_points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(near(next_block_queues.rapid_points[i], expected[i])) << i;
  next_block_hooks.find_material_in_rectangle = [](const Vec3&, const Vec3&, double, Vec3& found) {
    found = {3, 4, 0};
    return 1;
  };
  plan_rapid_move(kG00Unknown, {0, 0, 50}, {10, 10, 5});
  ASSERT_EQ(next_block_queues.rapid_points.size(), 3u);
  EXPECT_TRUE(near(next_block_queues.rapid_points[1], {3, 4, 5}));
}

TEST_F(NextBlock, rapid_pieces_are_emitted_one_per_call) {
  controller_settings.g00_mode = kG00Async1;
  auto m = run("G00 X10. Y4. Z2.\nG01 X0 F100.\n");
  ASSERT_EQ(m.size(), 4u);
  EXPECT_TRUE(near(m[0].end, {2, 2, 2}));
  EXPECT_TRUE(near(m[2].end, {10, 4, 2}));
  EXPECT_EQ(m[3].type, kMotionLine);
}

TEST_F(NextBlock, eor_start_and_end_lines) {
  controller_settings.eor = '%';
  auto m = run("G00 X1.\n%\nG00 X2.\n %\nG00 X3.\n");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_DOUBLE_EQ(m[0].end.x, 2);
  EXPECT_EQ(program_end_state, kProgramFinished);
  dir_.write("O7", "%\nG00 Y5.\nM99\n");
  auto sub = run("%\nM198 P7\nG00 X9.\n%\n");
  ASSERT_EQ(sub.size(), 2u);  // the EOR line of the sub-program is skipped
  EXPECT_DOUBLE_EQ(sub[0].end.y, 5);
  EXPECT_DOUBLE_EQ(sub[1].end.x, 9);
}

TEST_F(NextBlock, reference_return_through_the_intermediate_point) {
  offset_memory.ref_point[0] = {0, 0, 300, 1};
  auto defined = run("G00 Z50.\nG28 Z20.\n");
  ASSERT_EQ(defined.size(), 3u);
  EXPECT_DOUBLE_EQ(defined[1].end.z, 20);
  EXPECT_DOUBLE_EQ(defined[2].end.z, 300);
  offset_memory.ref_point[0].defined = 0;
  auto fallback = run("G00 Z50.\nG28 Z20.\n", {0, 0, 80});
  ASSERT_EQ(fallback.size(), 3u);
  EXPECT_DOUBLE_EQ(fallback[2].end.z, 80);  // the G28 fallback point: the start point
}

TEST_F(NextBlock, finishing_length_offset_rotation_and_cancel) {
  offset_memory.length[1] = 50;
  auto m = run("G43 H1 Z10.\nG68 X0 Y0 R90.\nG01 X10. Y0 F100.\nG69\nG01 Z5.\n");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_DOUBLE_EQ(m[0].end.z, 60);
  EXPECT_NEAR(m[1].end.x, 0, 1e-12);
  EXPECT_NEAR(m[1].end.y, 10, 1e-12);
  EXPECT_NEAR(m[2].end.y, 10, 1e-12);  // after G69 the tool goes on from where it is
  EXPECT_DOUBLE_EQ(m[2].end.z, 55);
}

TEST_F(NextBlock, mirror_exchanges_the_arc_direction_once) {
  auto m = run("G51.1 X0\nG02 X10. Y0 I5. F100.\n");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].type, kMotionArcCcw);
  EXPECT_DOUBLE_EQ(m[0].end.x, -10);
  EXPECT_DOUBLE_EQ(m[0].centre.x, -5);
  EXPECT_EQ(motion_block.arc_seen, 0);
  finish_block_motion();  // finishing again does not exchange the direction back
  EXPECT_EQ(motion_block.motion_type, kMotionArcCcw);
}

TEST_F(NextBlock, tiny_targets_finish_as_zero_and_scaling_applies) {
  auto m = run("G01 X0.0000004 Y1. F100.\n");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].end.x, 0.0);
  auto s = run("G51 X0 Y0 P2000\nG01 X10. Y5. F100.\n");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(near(s[0].end, {20, 10, 0}));
}

TEST_F(NextBlock, nested_three_dimensional_rotations_apply_last_level_first) {
  run("G68 X0 Y0 Z0 I1. R90.\nG68 X0 Y0 Z0 J1. R90.\n");
  ASSERT_EQ(modal_state.rotation_levels, 2);
  motion_block.target = {1, 0, 0};
  motion_block.motion_type = kMotionLine;
  finish_block_motion();
  // Level 1 (about axis 1, axes (2, 0, 1)): (1,0,0) -> (0,0,-1); then level 0
  // (about axis 0, axes (1, 2, 0)): (0,0,-1) -> (0,1,0).
  EXPECT_NEAR(motion_block.end.x, 0, 1e-12);
  EXPECT_NEAR(motion_block.end.y, 1, 1e-12);
  EXPECT_NEAR(motion_block.end.z, 0, 1e-12);
}

TEST(trace_program, sample_programs_match_their_traces) {
  for (const char* name : {"bracket", "features"}) {
    const std::string trace = trace_program({sample_path("hanuc.ctl"), sample_path("oguma.mtl"),
                                             sample_path("atc.ttl"), sample_path(std::string(name) + ".nc")});
    EXPECT_EQ(trace, read_file(test_data_path(std::string("trace/") + name + ".trace"))) << name;
  }
}

TEST_F(NextBlock, heidenhain_cycle_levels) {
  controller_settings.dialect = {kDialectHeidenhain, 0, 0, 0, 0, 1};
  DrillCycle cycle;
  cycle.code = 81;
  cycle.previous_target = {0, 0, 50};
  cycle.target = {0, 0, 50};
  cycle.r_level = 2;   // the set-up clearance
  cycle.bottom = -20;  // the depth below it
  cycle.initial_level = 50;
  cycle.return_mode = 1;
  ASSERT_EQ(expand_drill_cycle(cycle), 1);
  const auto& p = next_block_queues.expanded;
  ASSERT_EQ(p.size(), 2u);  // already at the R level: feed to the bottom, back up
  EXPECT_EQ(p[0].motion_type, kMotionLine);
  EXPECT_DOUBLE_EQ(p[0].point.z, 50 - 2 - 20);
  EXPECT_DOUBLE_EQ(p[1].point.z, 50);
}

namespace {

// The piece ends the planner makes for a rapid, or the end alone when it
// stays whole.
std::vector<Vec3> planned_pieces(int32_t mode, const Vec3& start, const Vec3& end) {
  plan_rapid_move(mode, start, end);
  const NextBlockQueues& q = next_block_queues;
  std::vector<Vec3> out;
  for (int32_t i = 1; i <= q.rapid_count; ++i)
    out.push_back(q.rapid_sampled ? compute_rapid_piece_position(q.rapid_count, i)
                                  : q.rapid_points[static_cast<std::size_t>(i - 1)]);
  if (out.empty()) out.push_back(end);
  return out;
}

}  // namespace

TEST_F(NextBlock, split_rapid_after_a_work_system_change_starts_where_the_tool_is) {
  offset_memory.work[1] = {0, 0, 0};    // G54
  offset_memory.work[2] = {50, 20, 0};  // G55
  ini_settings.move_pitch = 1.0;
  machine_settings.rapid = {12000, 6000, 6000};
  machine_settings.rapid_acceleration = {0.5f, 0.5f, 0.5f};
  const Vec3 g54_point{100, 50, 30};
  const Vec3 same_place_in_g55{50, 30, 30};
  const Vec3 g55_target{10, 5, 0};
  const char* programs[] = {
      "G90 G54 G00 X100. Y50. Z30.\nG55 G00 X10. Y5. Z0.\n",
      "G90 G54 G00 X100. Y50. Z30.\nG55\nG00 X10. Y5. Z0.\n",  // G55 alone moves nothing
  };
  for (int32_t mode : {kG00Async1, kG00Async2, kG00Unknown}) {
    controller_settings.g00_mode = mode;
    std::vector<Vec3> expected = planned_pieces(mode, {0, 0, 0}, g54_point);
    for (const Vec3& p : planned_pieces(mode, same_place_in_g55, g55_target)) expected.push_back(p);
    for (const char* program : programs) {
      const auto m = run(program);
      ASSERT_EQ(m.size(), expected.size()) << mode << " " << program;
      for (std::size_t i = 0; i < m.size(); ++i)
        EXPECT_TRUE(near(m[i].end, expected[i])) << mode << " piece " << i << " " << program;
      EXPECT_EQ(modal_state.work_system, 2);
    }
  }
}

TEST_F(NextBlock, g92_after_moves_shifts_from_where_the_tool_is) {
  auto m = run("G00 X10. Y20. Z30.\nG01 X12. F100.\nG92 X2. Y0 Z0\nG01 X3. F100.\n");
  EXPECT_EQ(modal_state.program_origin, (Vec3{10, 20, 30}));
  EXPECT_EQ(modal_state.g92_shift, (Vec3{10, 20, 30}));
  ASSERT_FALSE(m.empty());
  EXPECT_TRUE(near(m.back().end, {3, 0, 0}));
}

TEST(trace_program, g92_after_moves_shifts_from_where_the_tool_is) {
  TempDir dir;
  // G53 goes to a machine position, so the trace shows the origin G92 made:
  // G54 of the table is (-250, -150, -300); the tool at (10, 20, 30) becomes
  // (0, 0, 0), so the origin moves to (-240, -130, -270) and machine X0 Y0 is
  // program (240, 130).
  const std::string program = dir.write("g92.nc", "%\nG90 G00 X10. Y20. Z30.\nG92 X0 Y0 Z0\nG53 X0 Y0\nM30\n%\n");
  const std::string trace =
      trace_program({sample_path("hanuc.ctl"), sample_path("oguma.mtl"), sample_path("atc.ttl"), program});
  EXPECT_EQ(trace,
            "    2 G00 X10.0000 Y20.0000 Z30.0000\n"
            "    3 G00 X0.0000 Y0.0000 Z0.0000\n"
            "    4 G00 X240.0000 Y130.0000 Z0.0000\n"
            "end\n");
}

TEST_F(NextBlock, rapids_too_long_or_not_finite_move_straight) {
  ini_settings.move_pitch = 1.0;
  machine_settings.rapid = {12000, 6000, 6000};
  machine_settings.rapid_acceleration = {0.5f, 0.5f, 0.5f};
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int32_t mode;
    Vec3 end;
  } cases[] = {
      {kG00Async2, {2e6, 1e6, 0}},  // two million pieces at 1 mm: beyond the bound
      {kG00Async2, {1e300, 1, 0}},  // a count beyond the int range
      {kG00Async2, {inf, 1, 0}},
      {kG00Async2, {nan, 1, 0}},
      {kG00Async1, {inf, 1, 0}},
      {kG00Async1, {nan, 1, 2}},
      {kG00Unknown, {nan, 1, 2}},
      {kG00Unknown, {1, 2, inf}},
  };
  for (const Case& c : cases) {
    plan_rapid_move(c.mode, {0, 0, 0}, c.end);
    EXPECT_EQ(next_block_queues.rapid_count, 0) << c.mode << " " << c.end.x;
    EXPECT_TRUE(next_block_queues.rapid_points.empty()) << c.mode << " " << c.end.x;
  }
  plan_rapid_move(kG00Async2, {0, 0, 0}, {1000, 10, 0});  // within the bound it still splits
  EXPECT_EQ(next_block_queues.rapid_count, 1000);
  // From the program: the rapid is one straight block.
  controller_settings.g00_mode = kG00Async2;
  const auto m = run("G00 X2000000. Y1.\n");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(near(m[0].end, {2000000, 1, 0}));
  const auto digits = run("G00 X" + std::string(70, '9') + ". Y1.\n");  // the longest value text
  ASSERT_EQ(digits.size(), 1u);
}

// At the ends of the int range the queue never holds more than its bound,
// yet the repetitions go on past it for as long as the run asks; a count
// below 1 drills once.
TEST_F(NextBlock, repeat_counts_at_the_int_range_stay_bounded) {
  struct Case {
    const char* program;
    std::size_t motions;  // in 5000 calls
  } cases[] = {
      {"G00 Z10.\nG91 G98 G81 X1. Z-1. R-1. K2147483647 F100.\n", 5000},
      {"G00 Z10.\nG91 G98 G83 X1. Z-1. R-1. Q0.5 L2147483647 F100.\n", 5000},
      {"G00 Z10.\nG91 G98 G81 X1. Z-1. R-1. K-2147483648 F100.\n", 5},
  };
  for (const Case& c : cases) {
    largest_queue_ = 0;
    const auto m = run(c.program);
    EXPECT_EQ(nc_error_code, kNcNoError) << c.program;
    EXPECT_EQ(m.size(), c.motions) << c.program;
    EXPECT_GE(largest_queue_, 1u) << c.program;
    EXPECT_LE(largest_queue_, static_cast<std::size_t>(kMaxExpandedPoints)) << c.program;
  }
}

// Beyond int32 a count is no number the controller takes: the block is
// refused, naming its word, and nothing of it is expanded.
TEST_F(NextBlock, repeat_counts_beyond_the_int_range_are_bad_numbers) {
  struct Case {
    const char* program;
    char letter;
    int32_t column;
  } cases[] = {
      {"G00 Z10.\nG91 G98 G81 X1. Z-1. R-1. K99999999999 F100.\n", 'K', 27},
      {"G00 Z10.\nG91 G98 G83 X1. Z-1. R-1. Q0.5 L99999999999 F100.\n", 'L', 32},
      {"G00 Z10.\nG91 G98 G81 X1. Z-1. R-1. K-2147483649 F100.\n", 'K', 27},
  };
  for (const Case& c : cases) {
    const auto m = run(c.program);
    EXPECT_EQ(nc_error_code, kNcBadNumber) << c.program;
    EXPECT_EQ(nc_reader.error_char, c.letter) << c.program;
    EXPECT_EQ(nc_reader.error_column, c.column) << c.program;
    EXPECT_EQ(motion_block.line_number, 2) << c.program;
    EXPECT_EQ(m.size(), 1u) << c.program;  // the rapid to Z10 only
  }
}

TEST_F(NextBlock, mirror_exchanges_only_arc_blocks_and_the_arc_flag_ends_with_the_arc) {
  // The arc runs without the mirror, so its flag is still set when the next
  // block turns the mirror on.
  const std::string arc = "G02 X10. Y0 I5. F100.\n";
  struct Case {
    const char* block;
    int32_t g00_mode;
    int expected_last;  // motion type of the last block finished
  } cases[] = {
      {"G51.1 X0 G01 Y5.\n", kG00Line, kMotionLine},
      {"G51.1 X0 G00 Y5.\n", kG00Line, kMotionRapid},
      {"G51.1 X0 G00 Y5. Z3.\n", kG00Async1, kMotionRapid},
      {"G51.1 X0 G98 G81 Y5. Z-3. R1.\n", kG00Line, kMotionRapid},
      {"G51.1 X0 G06.2 K0 X1. Y1.\n", kG00Line, kMotionNurbs},
  };
  for (const Case& c : cases) {
    controller_settings.g00_mode = c.g00_mode;
    const auto m = run(arc + c.block);
    ASSERT_GE(m.size(), 1u) << c.block;
    EXPECT_EQ(m[0].type, kMotionArcCw) << c.block;
    for (std::size_t i = 1; i < m.size(); ++i) {
      const int t = m[i].type;
      EXPECT_TRUE(t == kMotionRapid || t == kMotionLine || t == kMotionNurbs) << c.block << " motion " << i << ": " << t;
    }
    EXPECT_EQ(motion_block.motion_type, c.expected_last) << c.block;
    EXPECT_EQ(motion_block.arc_seen, 0) << c.block;
  }
  // A later arc under the mirror is still exchanged once.
  controller_settings.g00_mode = kG00Line;
  const auto m = run(arc + "G51.1 X0 G01 Y5.\nG02 X20. Y5. I5.\n");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1].type, kMotionLine);
  EXPECT_DOUBLE_EQ(m[1].end.x, -10);
  EXPECT_EQ(m[2].type, kMotionArcCcw);
  EXPECT_DOUBLE_EQ(m[2].end.x, -20);
}
