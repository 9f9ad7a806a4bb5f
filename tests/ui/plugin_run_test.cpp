// The plug-in run through the sample simulation plug-in: it cuts the work
// the normal run would, hands arcs whole by its path types and short lines
// in steps, ends on its alarm answer and on the abort key back at the start,
// and is refused when GETWORK changes the grid's counts.
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/services.h"
#include "ui/window/menus.h"
#include "cutting/current_tool.h"
#include "nc/check_run.h"
#include "ui/plugin_fixture.h"

namespace {

using namespace plugin_fixture;
using namespace run_fixture;

class PluginRun : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The alarm goes to the program log, not to a message box.
    command_line_options.batch = 1;
    load(kSamples);
    UiMenu menu = build_main_menu();
    init_plugins_and_menus(menu, 1);
  }
  void run_plugin(const std::string& program) {
    set_nc_file_path(dir_.write("prog.nc", program));
    EXPECT_EQ(handle_plugin_menu_command(kCmdPluginRunFirst), 1);
  }
  int32_t cut_calls() {
    int32_t cuts = 0, tools = 0, starts = 0, ends = 0;
    sample_function<void (*)(int32_t*, int32_t*, int32_t*, int32_t*)>(member_handle(kPluginSimulation, 0),
                                                                      "kvsample_sim_calls")(&cuts, &tools, &starts,
                                                                                            &ends);
    ends_ = ends;
    tools_ = tools;
    return cuts;
  }
  int32_t ends_ = 0, tools_ = 0;
};

TEST_F(PluginRun, the_simulation_plugin_cuts_the_slot_the_normal_run_cuts) {
  define_work({});
  run(kFlatSlot, kCmdCutAndShow);
  ASSERT_EQ(run_state.run_end_code, 0);
  const double normal = removed_volume();
  define_work({});
  control_point = {0, 0, 30};
  run_plugin(kFlatSlot);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.in_handler, 0);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
  EXPECT_EQ(plugin_run.last_result, 1);
  EXPECT_TRUE(plugin_table.faults.empty());
  // The sample's discs along the path make the same slot to a cell's width.
  EXPECT_NEAR(removed_volume(), normal, 0.03 * normal);
  EXPECT_NEAR(height_at(25, 30), -7, 1e-4);
  EXPECT_EQ(cut_calls(), plugin_run.segments);
  EXPECT_GE(tools_, 2);  // at the start and at the change to T1
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(control_point, (Vec3{25.05, 10.05, 5}));  // the last rapid's end, not the start
}

// Whole: the XY arc and lines longer than 0.1 mm; in steps: the plunge (one
// step, pure Z) and the short line of 0.05 mm (one step at PITCH 0.1).
TEST_F(PluginRun, arcs_go_whole_by_the_path_types_and_short_lines_in_steps) {
  define_work({});
  run_plugin(
      "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-1. F100\nX15.\nX15.05\nG03 X25.05 Y20. I0 J10.\n"
      "G00 Z5.\nM30\n%\n");
  EXPECT_EQ(plugin_run.last_result, 1);
  // The rapid over (XY) whole, the plunge in one step (pure Z), X15 whole,
  // X15.05 in one step (0.05 mm), the arc whole, the rapid up in one step.
  EXPECT_EQ(plugin_run.segments, 6);
}

// A curve goes to the plug-in in the stepping's own steps: one span of
// the linear curve from (0, 0) to (10, 5), trunc(11.18 / 0.1) + 1 steps.
TEST_F(PluginRun, a_nurbs_curve_is_handed_over_step_by_step) {
  define_work({});
  run_plugin(
      "%\nG90 G54 T1 M06\nG00 X0. Y0. Z5.\nG01 Z-1. F100\nG06.2 P2 K0. X0. Y0. F200.\nK0. X10. Y5.\nK1.\nK1.\n"
      "G00 Z5.\nM30\n%\n");
  ASSERT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  EXPECT_EQ(plugin_run.last_result, 1);
  EXPECT_EQ(plugin_run.segments, 1 + 1 + 112 + 1);
  EXPECT_NEAR(height_at(15, 22.5), -6, 1e-4);  // on the curve, program (5, 2.5)
  EXPECT_NEAR(height_at(15, 30), -5, 1e-4);    // beside it
}

TEST_F(PluginRun, an_alarm_answer_ends_the_run_with_its_code_back_at_the_start) {
  define_work({});
  control_point = {0, 0, 30};
  std::string program = kFlatSlot;
  program.replace(program.find("F100"), 4, "F999");
  {
    TempDir here(true);  // the program log is written in the current folder
    open_log_file();
    run_plugin(program);
    close_log_file();
    EXPECT_NE(read_file(here.file("korvan.log")).find("\n"), std::string::npos);
  }
  EXPECT_EQ(plugin_run.last_result, -3);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_EQ(contact_record.tool_number, 1);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(cut_calls(), plugin_run.segments);
  EXPECT_EQ(ends_, 1);
}

// The most negative answer has no positive alarm code: the run still ends
// back at its start, and no alarm of another code is told.
TEST_F(PluginRun, the_most_negative_alarm_answer_ends_the_run_back_at_the_start) {
  define_work({});
  control_point = {0, 0, 30};
  std::string program = kFlatSlot;
  program.replace(program.find("F100"), 4, "F997");
  run_plugin(program);
  EXPECT_EQ(plugin_run.last_result, INT32_MIN);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(cut_calls(), plugin_run.segments);
  EXPECT_EQ(ends_, 1);
}

TEST_F(PluginRun, the_abort_key_ends_a_plugin_run_back_at_its_start) {
  define_work({});
  run_plugin(kFlatSlot);
  const int64_t whole = plugin_run.segments;
  define_work({});
  control_point = {0, 0, 30};
  script_key_poll(kKeyEscape, false);
  script_key_poll(kKeyEscape, true);
  run_plugin(kFlatSlot);
  EXPECT_EQ(plugin_run.aborted, 1);
  EXPECT_LT(plugin_run.segments, whole);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_EQ(run_state.abnormal_end, 0);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
}

// What the scan stepped over is shown after a plug-in run in the window as
// after any run, in one box; batch mode shows none.
TEST_F(PluginRun, what_the_scan_stepped_over_is_shown_once_after_the_run_in_the_window) {
  std::string program = kFlatSlot;
  program.insert(program.find("G01"), "g1 x40 f100\nM123\n");
  english_messages = 1;
  for (int32_t batch : {0, 1}) {
    SCOPED_TRACE(batch);
    command_line_options.batch = batch;
    headless_ui().shown.clear();
    define_work({});
    control_point = {0, 0, 30};
    run_plugin(program);
    EXPECT_EQ(plugin_run.last_result, 1);
    std::vector<std::string> captions;
    for (const ShownMessage& m : headless_ui().shown) captions.push_back(m.caption);
    ASSERT_EQ(captions, batch ? std::vector<std::string>{} : std::vector<std::string>{"Warning"});
    if (batch) continue;
    const std::string& text = headless_ui().shown[0].text;
    EXPECT_NE(text.find(dir_.file("prog.nc") + " line 4: lower-case words"), std::string::npos) << text;
    EXPECT_NE(text.find(dir_.file("prog.nc") + " line 5: M123 is not read"), std::string::npos) << text;
  }
  english_messages = 0;
}

TEST_F(PluginRun, nothing_runs_without_a_work_or_a_loaded_member) {
  set_nc_file_path(dir_.write("prog.nc", kFlatSlot));
  EXPECT_EQ(run_simulation_plugin(0), 0);  // no work
  define_work({});
  EXPECT_EQ(run_simulation_plugin(1), 0);  // no member 1
  EXPECT_EQ(handle_plugin_menu_command(12345), 0);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
}

// A plug-in run has no report end of its own: a radius-offset alarm it met
// stays pending after it. A check run ends as a run does, so the run after
// the check does not stop before its first line for another run's alarm.
TEST_F(PluginRun, a_check_run_leaves_no_radius_alarm_pending_for_the_next_run) {
  std::string table = kControllerTable;
  table += "CHECK RADIUS OFFSET= STOP\nMEMORY D01= 5.000000,0.000000\n";
  write_tables(table.c_str(), kToolTable, "ATC TYPE= DIRECT\n");
  // A slot 4 mm wide for a radius of 5: both inner corners raise the alarm.
  const std::string slot =
      "%\nG90 G54 T1 M06\nG00 X0. Y0. Z5.\nG01 Z-1. F100\nG42 D1 X10. Y20.\nX10. Y40.\nX14. Y40.\n"
      "X14. Y20.\nG40 X30. Y20.\nG00 Z5.\nM30\n%\n";
  define_work({});
  control_point = {0, 0, 30};
  run_plugin(slot);
  ASSERT_EQ(run_state.run_mode, kRunIdle);
  ASSERT_EQ(interference_reasons.radius_alarm_pending, 1);
  check_run_results.mode = kCheckData;
  EXPECT_EQ(run_nc_check(0), kNcNoError);
  check_run_results.mode = 0;
  EXPECT_EQ(interference_reasons.radius_alarm_pending, 0);
  // The check read the slot itself, which raises no alarm in a check run.
  define_work({});
  control_point = {0, 0, 30};
  run(kFlatSlot, kCmdCutAndShow);
  EXPECT_FALSE(run_is_suspended());
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_NEAR(height_at(25, 30), -7, 1e-4);
}

TEST_F(PluginTest, a_getwork_answer_with_other_counts_refuses_the_run) {
  load({{"kvsim.so", "broken_bad_work.so"}});
  command_line_options.batch = 1;
  define_work({});
  const std::vector<float> before = heights();
  set_nc_file_path(dir_.write("prog.nc", kFlatSlot));
  EXPECT_EQ(run_simulation_plugin(0), 0);
  int32_t cuts = -1;
  sample_function<void (*)(int32_t*)>(member_handle(kPluginSimulation, 0), "kvsample_bad_work_cuts")(&cuts);
  EXPECT_EQ(cuts, 0);
  ASSERT_FALSE(plugin_table.faults.empty());
  EXPECT_NE(plugin_table.faults.back().find("changed NX or NY"), std::string::npos);
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.in_handler, 0);
}

// A simulation plug-in that writes past a point the host hands over is
// told in the program log: GETWORK's refuses the run before anything is
// cut, CUTWORK's ends it back at its start.
TEST_F(PluginTest, a_simulation_plugin_writing_past_a_point_is_refused) {
  load({{"kvsim.so", "broken_sim_overrun.so"}});
  command_line_options.batch = 1;
  const auto set_mode =
      sample_function<void (*)(int32_t)>(member_handle(kPluginSimulation, 0), "kvsample_sim_overrun_mode");
  struct Case {
    int32_t mode;
    int ran;
    const char* fault;
    int32_t cuts;
  };
  const Case cases[] = {
      {0, 0, "GETWORK wrote past", 0},
      {1, 1, "CUTWORK wrote past", 1},
  };
  int32_t cuts_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    set_mode(c.mode);
    define_work({});
    control_point = {0, 0, 30};
    plugin_table.faults.clear();
    set_nc_file_path(dir_.write("prog.nc", kFlatSlot));
    EXPECT_EQ(run_simulation_plugin(0), c.ran);
    int32_t cuts = 0;
    sample_function<void (*)(int32_t*)>(member_handle(kPluginSimulation, 0), "kvsample_sim_overrun_cuts")(&cuts);
    EXPECT_EQ(cuts - cuts_before, c.cuts);
    cuts_before = cuts;
    ASSERT_EQ(plugin_table.faults.size(), 1u);
    EXPECT_NE(plugin_table.faults[0].find(c.fault), std::string::npos) << plugin_table.faults[0];
    EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
    EXPECT_EQ(run_state.run_mode, kRunIdle);
    EXPECT_EQ(run_state.in_handler, 0);
  }
}

}  // namespace
