// The plug-in run on entries of the test's own, in place of a simulation
// library: every motion goes to CUTWORK in the work's coordinates, whole
// or in steps, with the path value unread; the tool goes over after a
// change; END comes once; an alarm answer ends the run back at its start;
// a member that declines, or has no CUTWORK, is never cut.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "run/plugin_run.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

struct Cut {
  int32_t line, motion;
  Vec3 start, end;  // the work's coordinates, as handed over
  std::array<unsigned char, KV_PATH_VALUE_SIZE> value;
};

// What the stand-in member saw and how it answers.
struct Member {
  int prepare_answer = 1;
  int32_t alarm_at = 0;  // the CUTWORK call (1 = the first) answering -3; 0 none
  int prepares = 0, ends = 0;
  std::vector<Cut> cuts;
  std::vector<int32_t> tools_handed;  // the current tool at each hand-over
};
Member member;

void cut_work(int32_t* line, int32_t* motion, double start[3], double end[3], double[3], int32_t*, double*,
              kv_path_value* value, int32_t* ok) {
  Cut c{*line, *motion, {start[0], start[1], start[2]}, {end[0], end[1], end[2]}, {}};
  std::memcpy(c.value.data(), value->bytes, sizeof value->bytes);
  member.cuts.push_back(c);
  *ok = static_cast<int32_t>(member.cuts.size()) == member.alarm_at ? -3 : 1;
}
void end_member() { ++member.ends; }
int prepare_member() {
  ++member.prepares;
  return member.prepare_answer;
}
void hand_over_tool() { member.tools_handed.push_back(current_tool.number); }
void report_fault(const char*) { ADD_FAILURE() << "no answer here is refused"; }

const std::array<unsigned char, KV_PATH_VALUE_SIZE> kPathValue = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

PluginRunEntries entries() {
  PluginRunEntries e;
  e.cut_work = &cut_work;
  e.end = &end_member;
  e.prepare = &prepare_member;
  e.hand_over_tool = &hand_over_tool;
  e.report_fault = &report_fault;
  e.path_value = &kPathValue;
  return e;
}

// A rapid over, a plunge, a line and a rapid up; program zero is (10, 20,
// -5) in the work's coordinates.
const char* const kProgram = "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-1. F100\nX15.\nG00 Z5.\nM30\n%\n";

class PluginRunSteps : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    member = Member{};
    command_line_options.batch = 1;  // an alarm goes to the program log
    define_work({});
    control_point = {0, 0, 30};
    set_nc_file_path(dir_.write("prog.nc", kProgram));
  }
};

TEST_F(PluginRunSteps, every_motion_goes_to_cutwork_in_the_work_coordinates) {
  ASSERT_EQ(run_plugin_simulation(0, entries()), 1);
  EXPECT_EQ(member.prepares, 1);
  EXPECT_EQ(member.ends, 1);
  EXPECT_EQ(member.tools_handed, (std::vector<int32_t>{1}));
  // The XY moves whole; the pure-Z moves in one step each.
  const Cut expected[] = {
      {3, kMotionRapid, {10, 20, 25}, {15, 30, 0}, kPathValue},
      {4, kMotionLine, {15, 30, 0}, {15, 30, -6}, kPathValue},
      {5, kMotionLine, {15, 30, -6}, {25, 30, -6}, kPathValue},
      {6, kMotionRapid, {25, 30, -6}, {25, 30, 0}, kPathValue},
  };
  ASSERT_EQ(member.cuts.size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(member.cuts[k].line, expected[k].line);
    EXPECT_EQ(member.cuts[k].motion, expected[k].motion);
    EXPECT_EQ(member.cuts[k].start, expected[k].start);
    EXPECT_EQ(member.cuts[k].end, expected[k].end);
    EXPECT_EQ(member.cuts[k].value, kPathValue);
  }
  EXPECT_EQ(plugin_run.segments, 4);
  EXPECT_EQ(plugin_run.last_result, 1);
  EXPECT_EQ(control_point, (Vec3{15, 10, 5}));  // the last motion's end, program coordinates
  EXPECT_EQ(work_grid.work_state, kWorkDefined);  // the stand-in cut nothing
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.in_handler, 0);
  EXPECT_EQ(run_state.plugin_run, 0);
}

TEST_F(PluginRunSteps, an_alarm_answer_ends_the_run_back_at_its_start) {
  member.alarm_at = 3;
  const Vec3 origin = modal_state.program_origin;
  ASSERT_EQ(run_plugin_simulation(0, entries()), 1);
  EXPECT_EQ(member.cuts.size(), 3u);
  EXPECT_EQ(member.ends, 1);
  EXPECT_EQ(plugin_run.last_result, -3);
  EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
  EXPECT_EQ(modal_state.program_origin, origin);
  EXPECT_EQ(contact_record.tool_number, 1);
  EXPECT_EQ(contact_record.control_point, (Vec3{15, 10, -1}));  // where the alarm stopped it
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.in_handler, 0);
}

TEST_F(PluginRunSteps, a_member_that_declines_or_cannot_cut_is_never_cut) {
  struct Case {
    const char* what;
    bool with_cutwork, with_work;
    int prepare_answer;
    int prepares;  // the member asked
  };
  const Case cases[] = {
      {"declined", true, true, 0, 1},
      {"no CUTWORK", false, true, 1, 0},
      {"no work", true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    member = Member{};
    member.prepare_answer = c.prepare_answer;
    if (!c.with_work) work_grid.work_state = kWorkNone;
    PluginRunEntries e = entries();
    if (!c.with_cutwork) e.cut_work = nullptr;
    EXPECT_EQ(run_plugin_simulation(0, e), 0);
    EXPECT_EQ(member.prepares, c.prepares);
    EXPECT_TRUE(member.cuts.empty());
    EXPECT_EQ(member.ends, 0);  // a declining member closes itself
    EXPECT_EQ(control_point, (Vec3{0, 0, 30}));
    EXPECT_EQ(run_state.run_mode, kRunIdle);
    EXPECT_EQ(run_state.in_handler, 0);
    EXPECT_EQ(run_state.plugin_run, 0);
    work_grid.work_state = kWorkDefined;
  }
}

}  // namespace
