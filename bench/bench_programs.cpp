// The benchmark programs, their tables and their stock (see bench_programs.h).
#include "bench_programs.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/controller_table.h"
#include "core/machine_table.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/files.h"

// Stock boxes as the data's README gives them.
const BenchProgram kBenchPrograms[kBenchProgramCount] = {
    {"bear.nc", "bear.ttl", {0, 0, -20}, {80, 80, 0}},
    {"cameo.nc", "cameo.ttl", {-83.6, -104.153, -7}, {83.6, 103.747, 0}},
    {"tiger.nc", "tiger.ttl", {-2, -1, -32}, {92, 89, 0}},
};

namespace {

std::string table_path(const char* name) { return std::string(KORVAN_BENCH_TABLE_DIR) + "/" + name; }

// Points along an extent: both edges, the far one rounded up. The slack
// keeps an extent of a whole number of pitches (167.2 / 0.2) from gaining
// a column by the rounding of the division.
int32_t points_along(double extent, double pitch) {
  // 80 mm at a pitch of 0.3 divides to 266.67, rounds up to 267 steps and gives 268 points, the
  // last at 80.1 mm.
  return static_cast<int32_t>(std::ceil(extent / pitch - 1e-9)) + 1;
}

}  // namespace

std::string bench_program_path(const BenchProgram& program) {
  const std::string path = std::string(KORVAN_BENCH_DATA_DIR) + "/" + program.file;
  return file_exists(path) ? path : std::string();
}

int bench_stripes(int64_t argument) {
  // hardware_concurrency may give 0 when the count is unknown, which is also the argument for no
  // pool.
  if (argument == kAllThreads) return static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<int>(argument);
}

int read_bench_tables(const BenchProgram& program) {
  // The readers take no path argument, so all three paths are set before the first call. A failed
  // read leaves the later tables unread.
  table_file_state.controller_table.path = table_path("bench.ctl");
  table_file_state.tool_table.path = table_path(program.tool_table);
  table_file_state.machine_table.path = table_path("bench.mtl");
  if (read_controller_table() != 1) return 0;
  if (read_tool_table() != 1) return 0;
  if (read_machine_table() != 1) return 0;
  return 1;
}

int define_stock_work(const BenchProgram& program, double pitch) {
  reset_work_grid();
  WorkGrid& g = work_grid;
  // Counts and pitch are set before alloc_work_grid, which gets none of them as arguments;
  // point_count is read only after it.
  g.nx = points_along(program.stock_max.x - program.stock_min.x, pitch);
  g.ny = points_along(program.stock_max.y - program.stock_min.y, pitch);
  g.pitch = pitch;
  g.pitch_sq = pitch * pitch;
  if (alloc_work_grid(1) != 1) return 0;
  g.allocated = true;
  g.origin_x = program.stock_min.x;
  g.origin_y = program.stock_min.y;
  g.top_z = program.stock_max.z;
  g.bottom_z = program.stock_min.z;
  g.work_state = kWorkDefined;
  const auto n = static_cast<std::size_t>(g.point_count);
  // The top is narrowed to float just as measure_work narrows it, so an untouched point compares
  // equal and does not count as lowered.
  std::fill_n(g.current_heights.begin(), n, static_cast<float>(g.top_z));
  std::fill_n(g.current_attributes.begin(), n, uint8_t{0});
  if (!g.line_tags.empty()) std::fill_n(g.line_tags.begin(), n, 0);
  return 1;
}

WorkMeasure measure_work() {
  WorkMeasure m;
  const WorkGrid& g = work_grid;
  const auto n = static_cast<std::size_t>(g.point_count);
  // An empty grid returns the zeros of WorkMeasure, and current_heights[0] is not read.
  if (n == 0) return m;
  const float top = static_cast<float>(g.top_z);
  m.lowest = m.highest = g.current_heights[0];
  double depth = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const float h = g.current_heights[k];
    // A height above the top would take from the sum. Three points 2 mm down at a pitch of 0.1
    // give a depth of 6, so 6 * 0.01 = 0.06 mm3.
    depth += top - h;
    m.lowered += h < top;
    m.lowest = std::min(m.lowest, h);
    m.highest = std::max(m.highest, h);
  }
  m.removed_mm3 = depth * g.pitch_sq;
  return m;
}

int work_within_stock(const BenchProgram& program, const WorkMeasure& measure) {
  // The two extremes stand for all heights between them. The bounds are floats like the heights,
  // so a cut exactly to the stock's floor passes.
  return measure.lowest >= static_cast<float>(program.stock_min.z) &&
                 measure.highest <= static_cast<float>(program.stock_max.z)
             ? 1
             : 0;
}
