// The CAM programs of the shared benchmark data and what the whole-program
// benchmarks set up for them alike: the stock box as a work grid, the
// tables under bench/data, the thread count, and the measures of the cut.
//
// Invariants: a work made here has grid point (0, 0) at the stock's minimum
// corner, its top at the stock's top and every height at the top; program
// zero is machine zero (bench.ctl), so program x, y are absolute.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry_types.h"

struct BenchProgram {
  const char* file;        // NC program in the shared benchmark data
  const char* tool_table;  // its table under bench/data: tool 1 as the program needs it
  Vec3 stock_min;          // mm, absolute
  Vec3 stock_max;          // mm, absolute; z is the work top
};

inline constexpr int kBenchProgramCount = 3;
extern const BenchProgram kBenchPrograms[kBenchProgramCount];

// Stripe argument of the benchmarks: one stripe per processor.
inline constexpr int kAllThreads = -1;

// The program's path in the shared data; "" when the file is missing.
std::string bench_program_path(const BenchProgram& program);

// Stripes for a benchmark argument: kAllThreads becomes the processor count,
// anything else stands (0: no pool).
int bench_stripes(int64_t argument);

// Reads bench.ctl, the program's tool table and bench.mtl into their
// records. The tool arrays must exist (alloc_tool_arrays). Returns 1 when
// all three were read, else 0.
int read_bench_tables(const BenchProgram& program);

// Allocates the stock box as the work at `pitch` mm (points on both edges,
// the far edge rounded up to a whole pitch), fills every height with the
// top, every attribute and line tag with 0, and marks it defined. Returns
// 1, or 0 when the grid cannot be allocated.
int define_stock_work(const BenchProgram& program, double pitch);

// What the cut did to the work.
struct WorkMeasure {
  double removed_mm3 = 0;  // sum of (top - height) * pitch^2, every point a whole cell
  int64_t lowered = 0;     // points below the top
  float lowest = 0;        // mm, the lowest height
  float highest = 0;       // mm, the highest height
};
WorkMeasure measure_work();

// 1 when every height lies within the stock's z range (a cut never leaves
// the box nor raises the work), else 0.
int work_within_stock(const BenchProgram& program, const WorkMeasure& measure);
