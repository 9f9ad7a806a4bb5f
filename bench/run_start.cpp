// The shared start of the whole-run cases (run_start.h).
#include "run_start.h"

#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "core/state.h"
#include "nc/state.h"
#include "run/state.h"

int32_t start_on_stock(const BenchProgram& program, double pitch, uint64_t& grid_bytes) {
  if (define_stock_work(program, pitch) != 1) return kCaseNoWork;
  grid_bytes = estimate_work_memory();
  run_state.current_tool = 1;
  run_state.prepared_tool = 1;
  tool_table.current_tool = 1;
  select_tool_widened(1, kRenewAsRead);  // the stock's pitch is the grid's
  control_point = {0, 0, program.stock_max.z + 50};
  return kCaseRan;
}
