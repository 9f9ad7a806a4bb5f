// The work-model subsystem's global records and their reset.
#include "work/state.h"

#include "work/basis_model.h"

// Defines the subsystem's shared global records and returns them to their initial values. Most are
// reset by assigning a default-constructed record, so a field added with an initializer is covered
// automatically; the offset job is cleared field by field and needs a line for each new field.
DmfStream dmf_stream;
DmfReaderLimits dmf_reader_limits;
DmfWriterState dmf_writer;
WorkExtent work_extent;
UndoSnapshot undo_snapshot;
double removal_volume = 0;
WorkViewHooks work_view_hooks;
WorkMenuHooks work_menu_hooks;
WorkRunHooks work_run_hooks;
WorkCommandHooks work_command_hooks;
WorkDialogHooks work_dialog_hooks;
WorkProgressHooks work_progress_hooks;
WorkLoaderHooks work_loader_hooks;
OffsetJob offset_job;
WorkOperationSettings work_operation_settings;

// Call only when no offset worker runs, since workers use these tables and counters.
void reset_offset_job() {
  OffsetJob& j = offset_job;
  j.direction = kOffsetNormal;
  j.painted_only = false;
  j.also_outside = false;
  j.value = 0;
  j.radius = 0;
  // Swapping with an empty temporary gives up the capacity, which clear() would keep.
  std::vector<int32_t>().swap(j.half_widths);
  std::vector<int32_t>().swap(j.negative_half_widths);
  std::vector<float>().swap(j.profile);
  std::vector<float>().swap(j.mirrored_profile);
  j.source = nullptr;
  j.destination = nullptr;
  j.nx = j.ny = 0;
  j.progress.store(0);
  j.cancel.store(0);
  j.live_workers.store(0);
  j.hold_workers.store(0);
  j.fail_kernel_tables = 0;
}
AxisSwing axis_swing;
ModelLoadState model_load;
BasisModel basis_model;
MergeModel merge_model;
EmphasisSettings emphasis_settings;
ReferenceModelTesting reference_model_testing;

void reset_work_state() {
  dmf_stream = DmfStream{};
  dmf_reader_limits = DmfReaderLimits{};
  dmf_writer = DmfWriterState{};
  work_extent = WorkExtent{};
  undo_snapshot = UndoSnapshot{};
  removal_volume = 0;
  work_view_hooks = WorkViewHooks{};
  work_menu_hooks = WorkMenuHooks{};
  work_run_hooks = WorkRunHooks{};
  work_command_hooks = WorkCommandHooks{};
  work_dialog_hooks = WorkDialogHooks{};
  work_progress_hooks = WorkProgressHooks{};
  work_loader_hooks = WorkLoaderHooks{};
  reset_offset_job();
  work_operation_settings = WorkOperationSettings{};
  axis_swing = AxisSwing{};
  // Inside a live ModelLoadScope this would let its destructor take the depth to -1.
  model_load = ModelLoadState{};
  // The assignment below alone would not touch work_grid.basis_model_present, which follows this
  // buffer.
  free_basis_model_buffer();
  basis_model = BasisModel{};
  merge_model = MergeModel{};
  emphasis_settings = EmphasisSettings{};
  reference_model_testing = ReferenceModelTesting{};
}
