// The one reset of the work-model subsystem: every record back to its
// program-start state at once.
#include "work/state.h"

#include <gtest/gtest.h>

namespace {

void no_action() {}

TEST(reset_work_state, every_record_returns_to_its_start_state) {
  reset_work_state();
  dmf_stream.open = 1;
  dmf_stream.path = "a.dmf";
  dmf_stream.bytes = "xyz";
  dmf_stream.position = 2;
  dmf_reader_limits.max_image_bytes = 10;
  dmf_writer.scale = 0.5f;
  dmf_writer.fail_array_write_at = 1;
  work_extent.max_x = 3;
  undo_snapshot.nx = 4;
  removal_volume = -5;
  work_hooks.reset_traced_points = &no_action;

  reset_work_state();

  EXPECT_EQ(dmf_stream.open, 0);
  EXPECT_TRUE(dmf_stream.path.empty());
  EXPECT_TRUE(dmf_stream.bytes.empty());
  EXPECT_EQ(dmf_stream.position, 0u);
  EXPECT_EQ(dmf_reader_limits.max_image_bytes, 0u);
  EXPECT_EQ(dmf_writer.scale, kDefaultDmfScale);
  EXPECT_EQ(dmf_writer.fail_array_write_at, 0);
  EXPECT_EQ(work_extent.max_x, 0);
  EXPECT_EQ(undo_snapshot.nx, 0);
  EXPECT_EQ(removal_volume, 0);
  EXPECT_EQ(work_hooks.reset_traced_points, WorkHooks{}.reset_traced_points);
}

}  // namespace
