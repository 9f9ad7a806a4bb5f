// The run's one reset: the plug-in run's record, changed in its fields,
// comes back to its start state with the run's other records.
#include "run/state.h"

#include <gtest/gtest.h>

namespace {

void end_plugin_stand_in() {}

TEST(reset_run_state, returns_the_plugin_run_record_to_its_start_state) {
  reset_run_state();
  plugin_run.member = 1;
  plugin_run.arcs = 0;
  plugin_run.last_result = -3;
  plugin_run.segments = 12;
  plugin_run.scratch_tags.push_back(4);
  plugin_run.entries.end = &end_plugin_stand_in;
  run_state.plugin_run = 1;

  reset_run_state();

  EXPECT_EQ(plugin_run.member, -1);
  EXPECT_EQ(plugin_run.arcs, 1);
  EXPECT_EQ(plugin_run.last_result, 0);
  EXPECT_EQ(plugin_run.segments, 0);
  EXPECT_TRUE(plugin_run.scratch_tags.empty());
  EXPECT_EQ(plugin_run.entries.end, nullptr);
  EXPECT_EQ(run_state.plugin_run, 0);
}

}  // namespace
