// What the work operations share inside work/: the gate that the
// dispatcher honours while an operation is on the stack, the progress
// display, message pumping and Escape through the hooks above, the "Memory
// over!" report, and allocations that answer instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

// Sets the work-operation gate (work_run_hooks.begin_work_operation) for its
// lifetime and clears it on every way out of the scope.
class WorkOperationGate {
 public:
  WorkOperationGate();
  ~WorkOperationGate();
  WorkOperationGate(const WorkOperationGate&) = delete;
  WorkOperationGate& operator=(const WorkOperationGate&) = delete;
};

// The progress display advances by `points` (nothing for 0 or less) and is
// refreshed, through work_progress_hooks.
void add_operation_progress(int64_t points);
void refresh_operation_progress();
// pump_messages_throttled when the run allows message pumping
// (work_run_hooks).
void pump_if_allowed();
// Escape is down and the program is not in batch mode.
bool escape_down_outside_batch();
// "Memory over! Try again!" with the caption "Work Size", top-most; batch
// mode shows nothing and writes it to the program log.
void report_operation_no_memory();

// The work keeps an undo pair (the other pair exists).
bool work_keeps_undo_pair();
// Copies of the first `n` current heights (and attributes when `attributes`
// is given). 1, or 0 when memory ran out (or a test asked for a failure),
// the copies then empty.
int copy_current_pair(std::vector<float>& heights, std::vector<uint8_t>* attributes, std::size_t n);

// `v` resized to `n` zeroed entries; false when memory ran out.
template <typename T>
bool allocate_zeroed(std::vector<T>& v, std::size_t n) {
  try {
    v.assign(n, T{});
    return true;
  } catch (const std::exception&) {
    std::vector<T>().swap(v);
    return false;
  }
}
