// The work-model subsystem's global records and their reset.
#include "work/state.h"

DmfStream dmf_stream;
DmfReaderLimits dmf_reader_limits;
DmfWriterState dmf_writer;
WorkExtent work_extent;
UndoSnapshot undo_snapshot;
double removal_volume = 0;
WorkHooks work_hooks;
AxisSwing axis_swing;
ModelLoadState model_load;

void reset_work_state() {
  dmf_stream = DmfStream{};
  dmf_reader_limits = DmfReaderLimits{};
  dmf_writer = DmfWriterState{};
  work_extent = WorkExtent{};
  undo_snapshot = UndoSnapshot{};
  removal_volume = 0;
  work_hooks = WorkHooks{};
  axis_swing = AxisSwing{};
  model_load = ModelLoadState{};
}
