// The one reset of the work-model subsystem: every record back to its
// program-start state at once.
#include "work/state.h"

#include "cutting/state.h"

#include <gtest/gtest.h>

namespace {

// A hook that the reset missed would still hold this address and so differ from the default one.
void no_action() {}

TEST(reset_work_state, every_record_returns_to_its_start_state) {
  // Clears whatever earlier tests in the same process left in these global records.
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
  work_view_hooks.reset_traced_points = &no_action;
  work_run_hooks.begin_work_operation = &no_action;
  offset_job.direction = kOffsetHorizontal;
  offset_job.painted_only = true;
  offset_job.profile.assign(4, 1.0f);
  // These three go through store and load, so a reset that covered just the plain fields would
  // leave 7, 1 and 1 behind.
  offset_job.progress.store(7);
  offset_job.cancel.store(1);
  offset_job.hold_workers.store(1);
  work_operation_settings.rotate_mirror_mode = kMirrorY;
  work_operation_settings.xy_limits[2] = 5;
  work_operation_settings.keep_paint = true;
  // One entry of every hook record.
  work_menu_hooks.enable_work_menus = &no_action;
  work_command_hooks.clear_loaded_model_name = &no_action;
  work_dialog_hooks.show_origin_dialog = [] { return 0; };
  work_progress_hooks.refresh_progress = &no_action;
  // Without captures the lambda converts to a plain function pointer, which can be compared below;
  // int32_t{6} fixes the return type that the conversion needs.
  work_loader_hooks.loader_plugin_kind = [](const std::string&) { return int32_t{6}; };
  axis_swing.request = 1;
  axis_swing.axis = kSwingAxisZ;
  // Written straight into the fields, so they need not agree: 0.75 is not the cosine of 30
  // degrees. What counts is that each value differs from its start value of 90, 1 or 0.
  axis_swing.angle = 30;
  axis_swing.sine = 0.5;
  axis_swing.cosine = 0.75;
  model_load.loading = 2;
  basis_model.heights.assign(6, 1.0f);
  basis_model.nx = 3;
  basis_model.loaded = 1;
  basis_model.kind = 6;
  basis_model.named_by_settings = 1;
  // This flag lives in the grid and not in the basis model, so the reset has to clear both
  // records. A flag left set would announce a model whose heights are gone.
  work_grid.basis_model_present = true;
  merge_model.heights.assign(6, 2.0f);
  merge_model.name = "m.stl";
  merge_model.selector = 1;
  merge_model.priority = -1;
  emphasis_settings.pen = 3;
  emphasis_settings.radius = 1.0;
  reference_model_testing.fail_allocation_at = 2;

  reset_work_state();

  EXPECT_EQ(dmf_stream.open, 0);
  EXPECT_TRUE(dmf_stream.path.empty());
  EXPECT_TRUE(dmf_stream.bytes.empty());
  EXPECT_EQ(dmf_stream.position, 0u);
  EXPECT_EQ(dmf_reader_limits.max_image_bytes, 0u);
  // Not every start value is zero, so filling the records with zeros would fail here, and again at
  // the swing angle, the merge priority and the emphasis radius.
  EXPECT_EQ(dmf_writer.scale, kDefaultDmfScale);
  EXPECT_EQ(dmf_writer.fail_array_write_at, 0);
  EXPECT_EQ(work_extent.max_x, 0);
  EXPECT_EQ(undo_snapshot.nx, 0);
  EXPECT_EQ(removal_volume, 0);
  // Hooks are compared with those of a freshly built record, so the test holds whether a default
  // is null or a real function.
  EXPECT_EQ(work_view_hooks.reset_traced_points, WorkViewHooks{}.reset_traced_points);
  EXPECT_EQ(work_run_hooks.begin_work_operation, WorkRunHooks{}.begin_work_operation);
  EXPECT_EQ(offset_job.direction, kOffsetNormal);
  EXPECT_FALSE(offset_job.painted_only);
  EXPECT_TRUE(offset_job.profile.empty());
  EXPECT_EQ(offset_job.progress.load(), 0);
  EXPECT_EQ(offset_job.cancel.load(), 0);
  EXPECT_EQ(offset_job.hold_workers.load(), 0);
  EXPECT_EQ(work_operation_settings.rotate_mirror_mode, kTurnPlus90);
  EXPECT_EQ(work_operation_settings.xy_limits[2], 0);
  EXPECT_FALSE(work_operation_settings.keep_paint);
  EXPECT_EQ(work_menu_hooks.enable_work_menus, WorkMenuHooks{}.enable_work_menus);
  EXPECT_EQ(work_command_hooks.clear_loaded_model_name, WorkCommandHooks{}.clear_loaded_model_name);
  EXPECT_EQ(work_dialog_hooks.show_origin_dialog, WorkDialogHooks{}.show_origin_dialog);
  EXPECT_EQ(work_progress_hooks.refresh_progress, WorkProgressHooks{}.refresh_progress);
  EXPECT_EQ(work_loader_hooks.loader_plugin_kind, WorkLoaderHooks{}.loader_plugin_kind);
  EXPECT_EQ(axis_swing.request, 0);
  EXPECT_EQ(axis_swing.axis, kSwingAxisX);
  // The swing dialog first offers a quarter turn.
  EXPECT_EQ(axis_swing.angle, 90);
  EXPECT_EQ(axis_swing.sine, 1);
  EXPECT_EQ(axis_swing.cosine, 0);
  EXPECT_EQ(model_load.loading, 0);
  EXPECT_TRUE(basis_model.heights.empty());
  EXPECT_EQ(basis_model.nx, 0);
  EXPECT_EQ(basis_model.loaded, 0);
  EXPECT_EQ(basis_model.kind, 0);
  EXPECT_EQ(basis_model.named_by_settings, 0);
  EXPECT_FALSE(work_grid.basis_model_present);
  EXPECT_TRUE(merge_model.heights.empty());
  EXPECT_TRUE(merge_model.name.empty());
  EXPECT_EQ(merge_model.selector, 0);
  // The start priority is 1, the opposite sign of the -1 set above, and not 0.
  EXPECT_EQ(merge_model.priority, 1);
  EXPECT_EQ(emphasis_settings.pen, kEmphasisPaint);
  EXPECT_EQ(emphasis_settings.radius, 3.0);
  EXPECT_EQ(reference_model_testing.fail_allocation_at, 0);
}

}  // namespace
