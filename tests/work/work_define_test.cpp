// Defining a work: the automatic pitch, the grid counts of a box, the
// two-point, origin and NC-extent definitions, the fresh grid, and the
// refusals that leave everything as it was.
#include <cmath>
#include <utility>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/state.h"
#include "cutting/work_grid.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/sound.h"
#include "platform/ui.h"
#include "work/state.h"
#include "work/work_define.h"
#include "work/work_test_support.h"

namespace {

// A definition asks the run to place the control point once the new grid
// exists and before the view shows it: each request with the box it was
// made on and the refits made before it.
struct PlacementAsked {
  int32_t rule;
  Vec3 specified;
  double origin_x, origin_y, top_z;
  // 0 here proves that the point was placed before the view was refitted to the new box.
  int refits_before;
};
// These outlive a single test because the hooks capture nothing and must record somewhere; SetUp
// empties them.
std::vector<PlacementAsked> placements;
int refits = 0;

// Replaces the view and the run by recorders, so the tests can see when a definition calls each of
// them without a window or a running program.
class WorkDefine : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    placements.clear();
    refits = 0;
    work_view_hooks.refit_and_repaint_view = [] { ++refits; };
    work_run_hooks.place_control_point = [](int32_t rule, const Vec3& specified) {
      // Read at the moment of the call, so the record shows whether the new box was already in
      // place when the point was asked for.
      const WorkGrid& g = work_grid;
      placements.push_back({rule, specified, g.origin_x, g.origin_y, g.top_z, refits});
    };
  }
};

// Stands in for what a user would enter for two points. It writes the corners and leaves the axis
// entries of the definition alone.
void set_box(const Vec3& min, const Vec3& max) {
  work_definition.min_corner = min;
  work_definition.max_corner = max;
}

TEST_F(WorkDefine, auto_pitch_picks_the_first_candidate_within_the_limit) {
  IniSettings& s = ini_settings;
  s.auto_pitch = 1;
  s.auto_pitch_limit = 20000;
  s.min_pitch = 0.001;
  set_box({0, 0, 0}, {100, 30, 10});
  // At 0.5 the box needs 201 x 61 = 12261 points, which is within the limit of 20000.
  choose_auto_pitch();
  EXPECT_EQ(s.user_pitch, 0.5);  // 0.25 gives 401 x 121 = 48521
  EXPECT_EQ(s.work_pitch, 0.5);
  // The minimum raises a pitch not above it.
  set_box({0, 0, 0}, {1, 1, 1});
  s.min_pitch = 0.01;
  choose_auto_pitch();
  EXPECT_EQ(s.user_pitch, 0.01);
  s.min_pitch = 0;
  choose_auto_pitch();
  EXPECT_EQ(s.user_pitch, 0.01);  // 101 x 101 = 10201: 0.01 fits, 0.005 does not
  // No candidate fits: the user pitch stays.
  s.user_pitch = 0.7;
  // Even coarse pitches need far too many points for this box, so the choice has to leave
  // user_pitch as it was and still copy it to work_pitch.
  set_box({0, 0, 0}, {100000, 100000, 1});
  choose_auto_pitch();
  EXPECT_EQ(s.user_pitch, 0.7);
  EXPECT_EQ(s.work_pitch, 0.7);
  // A fixed pitch is copied, and the automatic move pitch follows it.
  s.auto_pitch = 0;
  s.user_pitch = 0.2;
  s.auto_move_pitch = 1;
  s.move_pitch_factor = 2.5;
  choose_auto_pitch();
  EXPECT_EQ(s.work_pitch, 0.2);
  // 0.2 * 2.5: the move pitch is the work pitch times the factor.
  EXPECT_EQ(s.move_pitch, 0.5);
  // A pitch from outside is kept within the pitches a work may have, and
  // so is a minimum beyond them.
  for (const auto& [given, kept] : {std::pair{1e-18, kMinWorkPitch}, {-1.0, kMinWorkPitch}, {1e9, kMaxWorkPitch},
                                    {std::nan(""), kMinWorkPitch}}) {
    // NaN compares false with both limits, so a plain clamp would let it through; it has to end at
    // the minimum like the other values that are too small.
    s.auto_pitch = 0;
    s.user_pitch = given;
    choose_auto_pitch();
    EXPECT_EQ(s.work_pitch, kept) << given;
  }
  s.auto_pitch = 1;
  s.min_pitch = 1e6;
  choose_auto_pitch();
  EXPECT_EQ(s.work_pitch, kMaxWorkPitch);
}

// 10.2 mm holds ten whole steps, so 11 points. A box narrower than one step, or of negative size,
// still gets the two points a grid needs. A quotient beyond int32_t has to stop at INT32_MAX
// before conversion, as converting it directly is undefined.
TEST_F(WorkDefine, grid_counts_snap_the_box) {
  EXPECT_EQ(grid_count_for_extent(10.2, 1.0), 11);
  EXPECT_EQ(grid_count_for_extent(0.3, 1.0), 2);
  EXPECT_EQ(grid_count_for_extent(-5, 1.0), 2);
  EXPECT_EQ(grid_count_for_extent(1e300, 1e-3), INT32_MAX);
  make_box_work({1, 2, 3}, {11.2, 2.3, 8}, 1.0);
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.nx, 11);
  EXPECT_EQ(g.ny, 2);
  // The far corner moves onto the last grid point: 1 + 10 steps is 11, not 11.2. In Y the minimum
  // of two points pushes it out from 2.3 to 3. Z has no grid and keeps its 8.
  EXPECT_EQ(work_extent.max_x, 11.0);
  EXPECT_EQ(work_extent.max_y, 3.0);
  EXPECT_EQ(work_definition.max_corner.x, 11.0);
  EXPECT_EQ(work_definition.max_corner.y, 3.0);
  EXPECT_EQ(work_definition.max_corner.z, 8.0);
}

// Follows one definition through to the finished grid: 20 / 0.5 steps give 41 points in X and 4 /
// 0.5 give 9 in Y. Heights start at the top of the block, attributes and line tags at zero.
TEST_F(WorkDefine, two_points_make_a_fresh_block) {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 0.5;
  ini_settings.new_control_point = kControlPointBoxTop;
  set_box({-10, 0, -5}, {10, 4, 25});
  ASSERT_EQ(define_work_by_two_points(), kWorkDefineOk);
  EXPECT_EQ(headless_ui().cursors, (std::vector<int>{kCursorWait, kCursorArrow}));
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.nx, 41);
  EXPECT_EQ(g.ny, 9);
  EXPECT_EQ(g.pitch, 0.5);
  EXPECT_EQ(g.pitch_sq, 0.25);
  EXPECT_EQ(g.origin_x, -10.0);
  EXPECT_EQ(work_extent.origin_z, -5.0);
  EXPECT_EQ(g.bottom_z, -5.0);
  EXPECT_EQ(g.top_z, 25.0);
  EXPECT_EQ(g.work_state, kWorkDefined);
  EXPECT_EQ(g.mark_state, kMarkNone);
  EXPECT_TRUE(g.allocated);
  EXPECT_EQ(current_heights_copy(), std::vector<float>(41 * 9, 25.0f));
  EXPECT_EQ(current_attributes_copy(), std::vector<uint8_t>(41 * 9, 0));
  EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(41 * 9, 0));
  // The second set of heights must start out equal to the current one. Just the first 41 * 9
  // values are compared, the part the grid uses.
  EXPECT_EQ(std::vector<float>(other_heights(g).begin(), other_heights(g).begin() + 41 * 9),
            std::vector<float>(41 * 9, 25.0f));
  // The run places the point by BOX-TOP on the new box, before the refit.
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].rule, kControlPointBoxTop);
  EXPECT_EQ(placements[0].origin_x, -10.0);
  EXPECT_EQ(placements[0].origin_y, 0.0);
  EXPECT_EQ(placements[0].top_z, 25.0);
  EXPECT_EQ(placements[0].refits_before, 0);
  EXPECT_EQ(refits, 1);
  // 40 steps of 0.5: the table holds distances from the origin, not positions, which would give 10
  // here.
  EXPECT_EQ(g.coordinate_table[40], 20.0);
  EXPECT_FLOAT_EQ(ini_settings.discoloration_lower, -5.0f);
  EXPECT_FLOAT_EQ(ini_settings.discoloration_upper, 15.0f);
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << problem;
}

TEST_F(WorkDefine, a_new_work_plays_its_sound_when_sound_is_on) {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 1.0;
  set_box({0, 0, 0}, {5, 5, 10});
  ASSERT_EQ(define_work_by_two_points(), kWorkDefineOk);
  // The first definition runs with sound off, so the single sound found later must come from the
  // second.
  expect_played({});
  ini_settings.sound = 1;
  ASSERT_EQ(define_work_around_origin(), kWorkDefineOk);
  ASSERT_EQ(headless_sound().played.size(), 1u);
  EXPECT_EQ(headless_sound().played[0].name, "workset.wav");
  EXPECT_EQ(headless_sound().played[0].mode, kSoundOnceAsync);
}

// Every box definition asks for NEW CONTROL POINT's rule with SPECIFIED
// POINT on the new work and writes the rule back to the INI; the point
// each rule gives is the run's (tests/run/control_point_test.cpp).
TEST_F(WorkDefine, control_point_rules) {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 1.0;
  set_box({0, 0, 0}, {5, 5, 10});
  ini_settings.specified_point = Vec3{7, 8, 9};
  // The definitions write the rule back to the INI, so the path is pointed into the test's own
  // directory first.
  startup_paths.ini_path = dir_.file("korvan.ini");
  struct Case {
    int32_t rule;
    int (*define)();
    const char* word;
  };
  const Case cases[] = {
      {kControlPointCurrent, &define_work_by_two_points, "CURRENT"},
      {kControlPointSpecify, &define_work_by_two_points, "SPECIFY"},
      {kControlPointBoxTop, &define_work_around_origin, "BOX-TOP"},
      {kControlPointSpecify, &define_work_from_box, "SPECIFY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    placements.clear();
    refits = 0;
    ini_settings.new_control_point = c.rule;
    // Set afresh for each case, because a definition around the origin overwrites the corners with
    // those it works out.
    set_box({0, 0, 0}, {5, 5, 10});
    ASSERT_EQ(c.define(), kWorkDefineOk);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].rule, c.rule);
    EXPECT_EQ(placements[0].specified, (Vec3{7, 8, 9}));
    EXPECT_EQ(placements[0].top_z, work_grid.top_z);
    EXPECT_EQ(placements[0].refits_before, 0);
    EXPECT_EQ(refits, 1);
    const std::string ini = read_file(dir_.file("korvan.ini"));
    EXPECT_NE(ini.find(std::string("NEW CONTROL POINT=") + c.word), std::string::npos) << ini;
  }
}

// Equal corners are refused as well, as the X case with 5 and 5 shows: the minimum must lie
// strictly below the maximum on each axis.
TEST_F(WorkDefine, reversed_extents_are_refused_before_anything_changes) {
  make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
  scribble_work(2);
  const std::vector<float> heights = current_heights_copy();
  const double pitch = ini_settings.work_pitch;
  struct Case {
    Vec3 min, max;
    const char* text;
  };
  const Case cases[] = {
      {{5, 0, 0}, {5, 1, 1}, "X値の最大最小が逆転しています"},
      {{0, 2, 0}, {1, 1, 1}, "Y値の最大最小が逆転しています"},
      {{0, 0, 3}, {1, 1, 2}, "Z値の最大最小が逆転しています"},
  };
  for (const Case& c : cases) {
    headless_ui().shown.clear();
    set_box(c.min, c.max);
    // Taken after the corners are set. A refusal leaves the entered values as they are, so they
    // can be corrected.
    const WorkDefinition definition = work_definition;
    EXPECT_EQ(define_work_by_two_points(), kWorkDefineReversed);
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    EXPECT_EQ(headless_ui().shown[0].text, c.text);
    EXPECT_EQ(headless_ui().shown[0].caption, "KORVAN2000");
    EXPECT_TRUE(work_definition == definition);
  }
  // The box of the last case, reversed in Z, is still in the definition, so the same refusal now
  // comes in English.
  english_messages = 1;
  headless_ui().shown.clear();
  EXPECT_EQ(define_work_by_two_points(), kWorkDefineReversed);
  EXPECT_EQ(headless_ui().shown[0].text, "The maximum and the minimum of Z value are reversed.");
  EXPECT_EQ(current_heights_copy(), heights);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_EQ(ini_settings.work_pitch, pitch);
}

TEST_F(WorkDefine, cancelled_dialog_changes_nothing) {
  // Static, so that the lambda can count without capturing, and set to 0 by hand because a static
  // keeps its value when the test is repeated.
  static int redraws = 0;
  redraws = 0;
  work_dialog_hooks.show_two_point_dialog = [] { return static_cast<int>(kWorkDialogCancel); };
  work_dialog_hooks.show_origin_dialog = [] { return static_cast<int>(kWorkDialogCancel); };
  work_menu_hooks.redraw_work_field = [] { ++redraws; };
  EXPECT_EQ(define_work_by_two_points(), kWorkDefineCancelled);
  EXPECT_EQ(define_work_around_origin(), kWorkDefineCancelled);
  EXPECT_EQ(work_grid.work_state, kWorkNone);
  // Both definitions redraw the field once even though nothing was defined.
  EXPECT_EQ(redraws, 2);
}

TEST_F(WorkDefine, failed_allocation_keeps_the_current_work) {
  make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
  scribble_work(4);
  const std::vector<float> heights = current_heights_copy();
  const WorkDefinition definition = work_definition;
  ini_settings.user_pitch = 0.25;
  // 50 / 0.25 gives 201 x 201 = 40401 points, far above the 1000 bytes allowed below.
  set_box({0, 0, 0}, {50, 50, 5});
  const WorkDefinition asked = work_definition;
  // Set after the box work exists, since the limit would have stopped that one too.
  work_grid.memory_limit_bytes = 1000;
  EXPECT_EQ(define_work_by_two_points(), kWorkDefineNoMemory);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "Memory over! Try again!");
  EXPECT_EQ(headless_ui().shown[0].caption, "Work Size");
  EXPECT_EQ(work_grid.nx, 4);
  EXPECT_EQ(work_grid.pitch, 1.0);
  // The definition had to take 0.25 as the work pitch to size the new grid. After the failure the
  // pitch must match the kept grid again, or later steps would read it at the wrong scale.
  EXPECT_EQ(ini_settings.work_pitch, 1.0);
  EXPECT_EQ(current_heights_copy(), heights);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  // What was asked for stays in the definition, although the grid is still the old one; a second
  // try can start from it.
  EXPECT_TRUE(work_definition == asked);
  (void)definition;
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << problem;
}

TEST_F(WorkDefine, around_the_origin_with_sides_margins_and_offsets) {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 1.0;
  WorkDefinition& d = work_definition;
  // Each entry is side, length, margin below and margin above. A low side puts the length from 0
  // upwards: X runs from -5 to 103, which is 108 steps and 109 points. A centred length of 40 runs
  // from -20 to 20.
  d.axis[0] = WorkAxisDefinition{kSideLow, 100, 5, 3};
  d.axis[1] = WorkAxisDefinition{kSideCentre, 40, 0, 0};
  d.axis[2] = WorkAxisDefinition{kSideLow, 50, 2, 4};
  ASSERT_EQ(define_work_around_origin(), kWorkDefineOk);
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.nx, 109);
  EXPECT_EQ(g.origin_x, -5.0);
  EXPECT_EQ(work_extent.max_x, 103.0);
  EXPECT_EQ(g.ny, 41);
  EXPECT_EQ(g.origin_y, -20.0);
  EXPECT_EQ(work_extent.origin_z, -2.0);
  EXPECT_EQ(g.top_z, 54.0);
  EXPECT_EQ(d.min_corner.x, -5.0);
  EXPECT_EQ(d.max_corner.x, 103.0);
  EXPECT_EQ(d.max_corner.z, 54.0);
  // TOP and RIGHT sides with the external offset and the selected system.
  d.axis[0] = WorkAxisDefinition{kSideHigh, 10, 1, 1};
  d.axis[2] = WorkAxisDefinition{kSideHigh, 6, 0, 0};
  // Entry 0 is the external offset and is added to that of the selected system: X moves by 100 +
  // 10, Z by 1 + 30.
  offset_memory.work[0] = Vec3{100, 0, 1};
  offset_memory.work[2] = Vec3{10, 20, 30};
  modal_state.work_system = 2;
  ASSERT_EQ(define_work_around_origin(), kWorkDefineOk);
  EXPECT_EQ(g.origin_x, -10.0 + 110 - 1);
  EXPECT_EQ(g.origin_y, -20.0 + 20);
  EXPECT_EQ(work_extent.origin_z, -6.0 + 31);
  EXPECT_EQ(g.top_z, 31.0);
  // System 0 selects no offset of its own, so the external one counts once and not twice: -10 - 1
  // + 100 = 89.
  modal_state.work_system = 0;
  ASSERT_EQ(define_work_around_origin(), kWorkDefineOk);
  EXPECT_EQ(g.origin_x, -10.0 + 100 - 1);
}

struct ExtentScript {
  NcExtentCheck check;
  int answer = 1;
};
// Outside the tests because the hook that hands it out captures nothing; each test resets it
// before use.
ExtentScript extent_script;

TEST_F(WorkDefine, from_the_nc_extents_with_margins) {
  extent_script = ExtentScript{};
  extent_script.check.cutting_min = Vec3{0, 0, -3};
  extent_script.check.cutting_max = Vec3{20, 10, 2};
  extent_script.check.start_point = Vec3{1, 2, 50};
  work_command_hooks.run_nc_extent_check = [](NcExtentCheck& out) {
    out = extent_script.check;
    return extent_script.answer;
  };
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 1.0;
  ini_settings.work_margin = {2.0f, 1.0f, 0.5f};
  ASSERT_EQ(define_work_from_nc_extents(), kWorkDefineOk);
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.origin_x, -2.0);
  EXPECT_EQ(g.origin_y, -1.0);
  // The Z margin goes on top, 2 + 0.5. Below, the block reaches 10 mm under the deepest cut: -3 -
  // 10.
  EXPECT_EQ(work_extent.origin_z, -13.0);
  EXPECT_EQ(g.top_z, 2.5);
  EXPECT_EQ(g.nx, 25);
  EXPECT_EQ(g.ny, 13);
  EXPECT_EQ(work_definition.min_corner.z, -13.0);
  EXPECT_EQ(work_definition.max_corner.z, 2.5);
  // At the program's start point, whatever NEW CONTROL POINT says.
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].rule, kControlPointSpecify);
  EXPECT_EQ(placements[0].specified, (Vec3{1, 2, 50}));
  EXPECT_EQ(placements[0].top_z, 2.5);
  EXPECT_EQ(placements[0].refits_before, 0);
  // No cutting move: the box of all points, a 10 mm block 5 below them.
  extent_script.check.cutting_min = Vec3{1, 1, 1};
  extent_script.check.cutting_max = Vec3{0, 0, 0};
  extent_script.check.all_min = Vec3{-4, -4, 7};
  extent_script.check.all_max = Vec3{4, 4, 9};
  ini_settings.work_margin = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(define_work_from_nc_extents(), kWorkDefineOk);
  EXPECT_EQ(g.origin_x, -4.0);
  EXPECT_EQ(g.top_z, 2.0);
  // The top lies 5 below the lowest point, 7 - 5 = 2, and the block reaches down to -8. The 10 mm
  // under the deepest cut is then added here as well, giving -18.
  EXPECT_EQ(work_extent.origin_z, -8.0 - 10.0);
}

TEST_F(WorkDefine, nc_error_leaves_the_definition_and_the_work) {
  make_box_work({0, 0, 0}, {3, 3, 3}, 1.0);
  const WorkDefinition definition = work_definition;
  const Vec3 point = control_point;
  static int reported = 0;
  reported = 0;
  extent_script = ExtentScript{};
  // The extents are good ones, so the error code alone must stop the definition.
  extent_script.check.cutting_min = Vec3{0, 0, -3};
  extent_script.check.cutting_max = Vec3{20, 10, 2};
  extent_script.check.start_point = Vec3{1, 2, 50};
  extent_script.check.nc_error = 7;
  work_command_hooks.run_nc_extent_check = [](NcExtentCheck& out) {
    out = extent_script.check;
    return 1;
  };
  work_command_hooks.report_run_end_code = [](int code) { reported = code; };
  EXPECT_EQ(define_work_from_nc_extents(), kWorkDefineNcError);
  // The code reported is 100 plus the NC error, 7 here.
  EXPECT_EQ(reported, 107);
  EXPECT_TRUE(work_definition == definition);
  EXPECT_EQ(control_point.z, point.z);
  EXPECT_TRUE(placements.empty());
  EXPECT_EQ(work_grid.nx, 4);
  // A 0 from the hook means there was nothing to run, which has its own result and must leave the
  // definition untouched too.
  work_command_hooks.run_nc_extent_check = [](NcExtentCheck&) { return 0; };  // no program to check
  EXPECT_EQ(define_work_from_nc_extents(), kWorkDefineNoProgram);
  EXPECT_TRUE(work_definition == definition);
}

// The hooks are set before the box is made because they are called while the fresh grid is set up,
// once each. With the band reported as fixed, the new work must not move the lower discoloration
// limit from 1.5.
TEST_F(WorkDefine, fresh_grid_hooks_and_the_fixed_band) {
  static int centred = 0, eyes = 0;
  centred = eyes = 0;
  work_view_hooks.set_rotation_centre_work_centre = [] { ++centred; };
  work_view_hooks.set_eye_distance_from_work = [] { ++eyes; };
  work_view_hooks.discoloration_band_fixed = [] { return 1; };
  ini_settings.discoloration_lower = 1.5f;
  ini_settings.share_mode = 1;
  make_box_work({0, 0, 0}, {2, 2, 9}, 1.0);
  EXPECT_EQ(centred, 1);
  EXPECT_EQ(eyes, 1);
  EXPECT_EQ(ini_settings.discoloration_lower, 1.5f);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  // A work that exists keeps its heights.
  work_grid.current_heights[0] = 3.0f;
  init_fresh_work();
  EXPECT_EQ(work_grid.current_heights[0], 3.0f);
}

}  // namespace
