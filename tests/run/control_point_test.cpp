// The control point's owner above the interpreter: the rule that places it
// on a new work, after a definition and after a load as the program wires
// them, and the point a run returns to following it. Every expected point
// is worked out by hand from the work's box.
#include <gtest/gtest.h>

#include <string>

#include "core/ini_settings.h"
#include "run/control_point.h"
#include "ui/run_fixture.h"
#include "ui/commands/work_model_commands.h"
#include "work/work_define.h"

namespace {

using namespace run_fixture;

class ControlPoint : public RunLoop {};

struct RuleCase {
  const char* what;
  int32_t rule;
  Vec3 before;    // the control point before the placement
  Vec3 expected;  // by hand from the box
};

// The work -12.5 .. 20 x 4 .. 30, top -5 (the fixture's top).
TEST_F(ControlPoint, each_rule_places_the_point_on_the_work_and_the_run_returns_there) {
  define_work(Work{-12.5, 4, 20, 30, 0.5});
  const Vec3 specified{7, 8, 9};
  const RuleCase cases[] = {
      {"BOX-TOP: the box's origin corner at the top", kControlPointBoxTop, {1, 2, 3}, {-12.5, 4, -5}},
      {"CURRENT below the top: raised to it", kControlPointCurrent, {1, 2, -20}, {1, 2, -5}},
      {"CURRENT on the top: kept", kControlPointCurrent, {1, 2, -5}, {1, 2, -5}},
      {"CURRENT above the top: kept", kControlPointCurrent, {1, 2, 30}, {1, 2, 30}},
      {"SPECIFY: the specified point, below the top too", kControlPointSpecify, {1, 2, 3}, {7, 8, 9}},
      {"an unknown rule: as BOX-TOP", 7, {1, 2, 3}, {-12.5, 4, -5}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    control_point = c.before;
    run_state.run_start_point = Vec3{99, 99, 99};
    const Vec3 origin_before = modal_state.program_origin;
    place_control_point_on_work(c.rule, specified);
    EXPECT_EQ(control_point, c.expected);
    EXPECT_EQ(run_state.run_start_point, c.expected);
    EXPECT_EQ(modal_state.program_origin, origin_before);
  }
}

// A box definition (the command line's work box; the two-point dialog's
// box goes the same way) as the program wires it: NEW CONTROL POINT's rule
// on the box just made.
TEST_F(ControlPoint, a_definition_places_the_point_by_new_control_point) {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 1.0;
  ini_settings.specified_point = Vec3{7, 8, 9};
  startup_paths.ini_path = dir_.file("korvan.ini");
  const RuleCase cases[] = {
      {"BOX-TOP", kControlPointBoxTop, {3, 4, 5}, {-10, 2, 12}},
      {"CURRENT below the top", kControlPointCurrent, {3, 4, -30}, {3, 4, 12}},
      {"CURRENT above the top", kControlPointCurrent, {3, 4, 50}, {3, 4, 50}},
      {"SPECIFY", kControlPointSpecify, {3, 4, 5}, {7, 8, 9}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    ini_settings.new_control_point = c.rule;
    work_definition.min_corner = Vec3{-10, 2, -6};
    work_definition.max_corner = Vec3{30, 20, 12};
    control_point = c.before;
    ASSERT_EQ(define_work_from_box(), kWorkDefineOk);
    ASSERT_EQ(work_grid.origin_x, -10.0);
    ASSERT_EQ(work_grid.top_z, 12.0);
    EXPECT_EQ(control_point, c.expected);
    EXPECT_EQ(run_state.run_start_point, c.expected);
  }
}

// A load as the program makes it: NEW CONTROL POINTD's rule on the loaded
// work's box (the DMF of a work -12.5 .. 20 x 4 .. 30, top -5), with
// SPECIFIED POINTD; the command line's fixed point takes no rule.
TEST_F(ControlPoint, a_load_places_the_point_by_new_control_point_d) {
  define_work(Work{-12.5, 4, 20, 30, 0.5});
  command_line_options.batch = 1;  // nothing to show: the load's result alone
  const std::string path = dir_.file("box.dmf");
  ASSERT_EQ(save_work_model(1, path), 1);
  ini_settings.specified_point_load = Vec3{-1, -2, 40};
  ini_settings.specified_point = Vec3{7, 8, 9};  // the definition's, not the load's
  const RuleCase cases[] = {
      {"BOX-TOP", kControlPointBoxTop, {3, 4, 5}, {-12.5, 4, -5}},
      {"CURRENT below the top", kControlPointCurrent, {3, 4, -30}, {3, 4, -5}},
      {"CURRENT above the top", kControlPointCurrent, {3, 4, 50}, {3, 4, 50}},
      {"SPECIFY", kControlPointSpecify, {3, 4, 5}, {-1, -2, 40}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    ini_settings.new_control_point_load = c.rule;
    ini_settings.new_control_point = kControlPointSpecify;  // the definition's rule, not the load's
    define_work(Work{0, 0, 10, 10, 1.0});
    control_point = c.before;
    ASSERT_EQ(load_work_model(path, 0), 1);
    ASSERT_EQ(work_grid.origin_x, -12.5);
    ASSERT_EQ(work_grid.top_z, -5.0);
    EXPECT_EQ(control_point, c.expected);
    EXPECT_EQ(run_state.run_start_point, c.expected);
  }
  // The command line's point (-S) stays where it is, and only for that load.
  ini_settings.new_control_point_load = kControlPointBoxTop;
  control_point = Vec3{3, 4, 5};
  run_state.run_start_point = Vec3{3, 4, 5};
  work_model_commands.control_point_fixed = 1;
  ASSERT_EQ(load_work_model(path, 0), 1);
  EXPECT_EQ(control_point, (Vec3{3, 4, 5}));
  EXPECT_EQ(run_state.run_start_point, (Vec3{3, 4, 5}));
  ASSERT_EQ(load_work_model(path, 0), 1);
  EXPECT_EQ(control_point, (Vec3{-12.5, 4, -5}));
}

}  // namespace
