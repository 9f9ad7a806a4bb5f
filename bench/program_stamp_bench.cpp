// The stamping of whole CAM programs: each program of the shared benchmark
// data is read once, its motions are stepped into the stamp as a run steps
// them (n = ceil(L / move pitch) steps, at least 1, the move pitch equal to
// the work pitch, the last step landing on the end point) on the program's
// stock box, at 0.2 and 0.1 mm, with the calling thread alone and with one
// stripe per processor. A stand-in for the run loop (run_bench runs the
// real one on the same stock, tables and pitches). Counters stamps/s, and
// stamps, motions, the points lowered and the removed volume; a missing
// file skips its benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/next_block.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "platform/files.h"

namespace {

struct Move {
  Vec3 from, to;
  int32_t motion_type;
};

// The program's motions in order, read once by the interpreter; empty when
// the file is missing or the interpreter stopped on an error.
std::vector<Move> read_moves(const std::string& path) {
  std::vector<Move> moves;
  if (!file_exists(path)) return moves;
  reset_controller_settings();
  reset_offset_memory();
  reset_nc_state();
  controller_settings.decimal_point = kDecimalPointYes;
  set_nc_file_path(path);
  control_point = Vec3{};
  reset_interp_state();
  if (!open_nc_file()) return moves;
  while (program_end_state != kProgramFinished && nc_error_code == kNcNoError) {
    const Vec3 from = control_point;
    produce_next_block();
    finish_block_motion();
    control_point = motion_block.end;
    if (motion_block.moved) moves.push_back({from, motion_block.end, motion_block.motion_type});
  }
  close_nc_file();
  if (nc_error_code != kNcNoError) moves.clear();
  return moves;
}

// Tool 1 from the program's table, in the spindle for the grid's pitch.
int load_tool(const BenchProgram& prog, double pitch) {
  reset_tool_table();
  ini_settings.max_magazine = 2;
  alloc_tool_arrays();
  if (read_bench_tables(prog) != 1) return 0;
  select_tool(1, 0, pitch);
  return 1;
}

// args: program (index into kBenchPrograms), pitch in um, stripes (0: no pool;
// kAllThreads: one per processor).
void BM_program(benchmark::State& state) {
  const BenchProgram& prog = kBenchPrograms[state.range(0)];
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const int stripes = bench_stripes(state.range(2));
  const std::string path = bench_program_path(prog);
  const std::vector<Move> moves = path.empty() ? std::vector<Move>{} : read_moves(path);
  if (moves.empty()) {
    state.SkipWithError((std::string("cannot read ") + prog.file).c_str());
    return;
  }
  if (define_stock_work(prog, pitch) != 1) {
    state.SkipWithError("no grid");
    return;
  }
  if (load_tool(prog, pitch) != 1) {
    state.SkipWithError("cannot read the tables under bench/data");
    return;
  }
  alloc_thread_tables(stripes, 0);
  if (stripes > 0) start_cut_threads();
  set_stamp_grid_context();
  // Program x, y from the stock's corner, grid point (0, 0).
  stamp_inputs.program_origin = {-prog.stock_min.x, -prog.stock_min.y, 0};
  stamp_inputs.batch = 1;
  stamp_inputs.feed = 1000;
  int64_t stamps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), prog.stock_max.z);
    forget_previous_stamp();
    stamps = 0;
    state.ResumeTiming();
    for (const Move& m : moves) {
      const double dx = m.to.x - m.from.x, dy = m.to.y - m.from.y, dz = m.to.z - m.from.z;
      const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
      const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length / pitch)));
      stamp_inputs.motion_type = m.motion_type;
      Vec3 prev = m.from;
      for (int64_t k = 1; k <= n; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(n);
        const Vec3 p = k == n ? m.to : Vec3{m.from.x + dx * f, m.from.y + dy * f, m.from.z + dz * f};
        stamp_inputs.previous_point = prev;
        stamp_inputs.control_point = p;
        stamp_inputs.step_x = p.x;
        stamp_inputs.step_y = p.y;
        stamp_tool(1, static_cast<int>(k), p.x - prev.x, p.y - prev.y, p.z - prev.z);
        prev = p;
      }
      stamps += n;
    }
  }
  state.counters["stamps"] = static_cast<double>(stamps);
  state.counters["stamps/s"] = benchmark::Counter(static_cast<double>(stamps), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["motions"] = static_cast<double>(moves.size());
  // What the program cut, as a check that it did and to set beside the run.
  const WorkMeasure cut = measure_work();
  state.counters["lowered"] = static_cast<double>(cut.lowered);
  state.counters["removed_mm3"] = cut.removed_mm3;
  if (work_within_stock(prog, cut) != 1) state.SkipWithError("heights outside the stock");
  state.counters["stripes"] = stripes;
  stop_cut_threads();
  free_thread_tables();
  reset_work_grid();
}

}  // namespace

BENCHMARK(BM_program)
    ->ArgNames({"program", "pitch_um", "stripes"})
    ->ArgsProduct({{0, 1, 2}, {200, 100}, {0, kAllThreads}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
