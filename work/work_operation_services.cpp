// The services the work operations share: the dispatcher's gate, the
// progress display, the message pump and Escape, the memory report and the
// temporary copy of the current pair.
#include <algorithm>

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "work/state.h"
#include "work/work_operations_internal.h"

// Construct it before the first pump_if_allowed call: a message handled there could otherwise
// start a second operation on the same arrays.
WorkOperationGate::WorkOperationGate() {
  work_run_hooks.begin_work_operation();
}

WorkOperationGate::~WorkOperationGate() {
  work_run_hooks.end_work_operation();
}

void add_operation_progress(int64_t points) {
  if (points > 0) work_progress_hooks.add_progress(points);
}

void refresh_operation_progress() {
  work_progress_hooks.refresh_progress();
}

void pump_if_allowed() {
  if (work_run_hooks.message_pump_allowed() != 0) pump_messages_throttled();
}

// Batch mode is tested first, so an unattended run never reads the key state.
bool escape_down_outside_batch() { return command_line_options.batch == 0 && key_down(kKeyEscape); }

void report_operation_no_memory() {
  // A message box would hold a batch run until somebody answered it.
  if (command_line_options.batch != 0) {
    write_log_line("Work Size: Memory over! Try again!\n");
    return;
  }
  show_message_box("Memory over! Try again!", "Work Size", kMbOk | kMbTopmost);
}

// Callers choose their source by this: the other pair when true, otherwise the current pair or a
// temporary copy of it.
bool work_keeps_undo_pair() {
  const WorkGrid& g = work_grid;
  return !g.undo_heights.empty() && !g.undo_attributes.empty() && !g.current_heights.empty();
}

// The caller keeps n within the current arrays, as copy_n checks no bounds.
int copy_current_pair(std::vector<float>& heights, std::vector<uint8_t>* attributes, std::size_t n) {
  const WorkGrid& g = work_grid;
  const bool fail = work_operation_settings.fail_temporary_copy != 0;
  if (fail || !allocate_zeroed(heights, n) || (attributes && !allocate_zeroed(*attributes, n))) {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity;
    // heights may already be allocated when the attributes fail.
    std::vector<float>().swap(heights);
    if (attributes) std::vector<uint8_t>().swap(*attributes);
    return 0;
  }
  std::copy_n(g.current_heights.begin(), n, heights.begin());
  if (attributes) std::copy_n(g.current_attributes.begin(), n, attributes->begin());
  return 1;
}
