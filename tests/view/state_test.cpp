// The one reset of the view: every record back to its program-start state
// at once, hooks included.
#include "view/state.h"

#include <gtest/gtest.h>

namespace {

// Only the address matters here: it gives the lookup hook a non-null value that the second reset
// must clear.
int32_t no_cell(int32_t, int32_t, int32_t&, int32_t&) { return 0; }
void no_fields(int32_t) {}

TEST(reset_view_state, every_record_returns_to_its_start_state) {
  // Clears whatever earlier tests in the same process left in these globals, so the values read
  // next are true start values.
  reset_view_state();
  // Start values are read, not written out, so the check holds for any default; adding 10 and 3
  // makes the records differ from it.
  const float start_azimuth = view_state.requested_azimuth;
  const int32_t start_step = display_step.step;
  view_state.requested_azimuth = start_azimuth + 10;
  display_step.step = start_step + 3;
  grow_dirty_rectangle(dirty_rectangle, 4, 5);
  measured_data.cell_lookup_for_test = &no_cell;
  shade_ramps.flat_shade = 1;
  gdi_resources.created = 1;
  work_drawing.batch_points = 6;
  grow_dirty_rectangle(work_drawing.tool_image_box, 1, 2);
  tool_display_model.allocated = 1;
  tool_display_model.radius.assign(3, 1.0);
  view_control.spin_steps = 3;
  // Must differ from the start axis, kSpinAzimuth, or the check below would pass without a reset.
  view_control.spin_axis = kSpinElevation;
  measured_data.picked_column = 4;
  traced_points.count = 1;
  traced_points.points.resize(2);
  picking_hooks.draw_measured_fields = &no_fields;

  reset_view_state();

  EXPECT_EQ(view_state.requested_azimuth, start_azimuth);
  EXPECT_EQ(display_step.step, start_step);
  DirtyRectangle empty;
  reset_dirty_rectangle(empty);
  EXPECT_EQ(dirty_rectangle, empty);
  EXPECT_EQ(measured_data.cell_lookup_for_test, nullptr);
  EXPECT_EQ(shade_ramps.flat_shade, 0);
  EXPECT_EQ(gdi_resources.created, 0);
  EXPECT_EQ(work_drawing.batch_points, 0);
  EXPECT_EQ(work_drawing.tool_image_box, empty);
  EXPECT_EQ(tool_display_model.allocated, 0);
  EXPECT_TRUE(tool_display_model.radius.empty());
  EXPECT_EQ(view_control.spin_steps, 0);
  EXPECT_EQ(view_control.spin_axis, kSpinAzimuth);
  // The start value is -1, so a reset that merely zeroed the record would fail here.
  EXPECT_EQ(measured_data.picked_column, -1);
  EXPECT_EQ(traced_points.count, 0);
  EXPECT_TRUE(traced_points.points.empty());
  // Compared with a freshly built PickingHooks, which holds whether the default hook is null or a
  // function.
  EXPECT_EQ(picking_hooks.draw_measured_fields, PickingHooks{}.draw_measured_fields);
}

}  // namespace
