// The global records of the cutting simulation and their resets.
//
// Invariant: reset_cutting_state reaches every record of this subsystem;
// a record added anywhere in cutting/ gets its line there.
#include "cutting/state.h"

#include "cutting/checks.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/stamp_internal.h"
#include "cutting/sweep_internal.h"
#include "cutting/work_grid.h"

// Each on lines of its own: the run writes the stamp's inputs and results
// at every step it takes while the pool's workers read the tool, the grid
// and the flags beside them.
alignas(64) WorkGrid work_grid;
alignas(64) CurrentTool current_tool;
alignas(64) CuttingRunFlags cutting_run_flags;
ToolSelectHooks tool_select_hooks;
alignas(64) StampResult stamp_result;
alignas(64) ContactRecord contact_record;
alignas(64) RequiredToolLengths required_tool_lengths;
alignas(64) DirtyRectangle stamp_screen_box;
StampViewHooks stamp_view_hooks;
alignas(64) StampInputs stamp_inputs;
alignas(64) StampJob stamp_job;
alignas(64) StampFaults stamp_faults;
// From the environment at start-up, so that a forced walk holds from the
// first stamp on.
StampRowKernel stamp_row_kernel = default_stamp_row_kernel();
alignas(64) InterferenceReasons interference_reasons;
alignas(64) CutThreadTables cut_thread_tables;

void reset_cutting_state() {
  // The workers first: they read the job and write the buffers.
  free_thread_tables();
  reset_work_grid();
  reset_current_tool();
  cutting_run_flags = CuttingRunFlags{};
  stamp_result = StampResult{};
  contact_record = ContactRecord{};
  reset_required_tool_lengths();
  stamp_screen_box = DirtyRectangle{};
  stamp_inputs = StampInputs{};
  stamp_job = StampJob{};
  stamp_buffers = StampBuffers{};
  forget_previous_stamp();
  stamp_faults = StampFaults{};
  sweep_job = SweepJob{};
  sweep_buffers = SweepBuffers{};
  sweep_batch = SweepBatch{};
  sweep_flight_batch = SweepBatch{};
  stamp_row_kernel = default_stamp_row_kernel();
  // Closes an open interference report; empties check_hooks with the
  // other hooks below.
  reset_check_state();
  // Every hook of this subsystem together, never some of them.
  tool_select_hooks = ToolSelectHooks{};
  stamp_view_hooks = StampViewHooks{};
}

void reset_work_grid() {
  // Unmap before the record is replaced, so that the shared names are given
  // back (and unlinked when this was their last user).
  free_work_grid();
  const uint64_t generation = work_grid.generation;
  work_grid = WorkGrid();
  work_grid.generation = generation + 1;
}

char cut_direction_letter(int direction) {
  switch (direction) {
    case kCutMixed: return 'A';
    case kCutVertical: return 'V';
    case kCutUp: return 'U';
    case kCutDown: return 'D';
  }
  return '?';
}

uint8_t cut_direction_bits(int direction) {
  switch (direction) {
    case kCutVertical: return kPointCutVertical;
    case kCutUp: return kPointCutUp;
    case kCutDown: return kPointCutDown;
  }
  return 0;
}

const char* work_alloc_failure_name(int code) {
  switch (code) {
    case kWorkAllocOk: return "ok";
    case kWorkAllocBadSize: return "grid below 2 x 2 points";
    case kWorkAllocTooManyPoints: return "too many grid points";
    case kWorkAllocTooLarge: return "grid too large for memory";
    case kWorkAllocOutOfMemory: return "out of memory";
    case kWorkAllocShareFailed: return "shared work mapping failed";
  }
  return "unknown";
}
