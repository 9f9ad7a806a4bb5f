// The stamping of whole CAM programs: each program of the shared benchmark
// data is read once, its motions are stepped into the stamp as a run steps
// them (n = ceil(L / move pitch) steps, at least 1, the move pitch equal to
// the work pitch, the last step landing on the end point) on the program's
// stock box, at 0.2 and 0.1 mm, with the calling thread alone and with one
// stripe per processor. A stand-in for the run loop, which is to replace it.
// Counters stamps/s, and stamps, motions and the points lowered; a missing file skips its benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

constexpr int kAllThreads = -1;

struct Program {
  const char* file;
  int kind;  // cutter kind of tool 1
  float diameter;
  Vec3 stock_min, stock_max;
};
// As the data's README gives them.
const Program kPrograms[] = {
    {"bear.nc", kCutterBall, 3.175f, {0, 0, -20}, {80, 80, 0}},
    {"cameo.nc", kCutterBall, 2.0f, {-83.6, -104.153, -7}, {83.6, 103.747, 0}},
    {"tiger.nc", kCutterFlat, 2.5f, {-2, -1, -32}, {92, 89, 0}},
};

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

void define_tool(int kind, float d, double pitch) {
  reset_tool_table();
  ini_settings.max_magazine = 2;
  alloc_tool_arrays();
  CutterRecord& c = tool_table.cutter[1];
  c.defined = 1;
  c.kind = kind;
  c.diameter = d;
  c.corner_radius = kind == kCutterBall ? d / 2 : 0;
  c.effective_length = 30;
  select_tool(1, 0, pitch);
}

// args: program (index into kPrograms), pitch in um, stripes (0: no pool;
// kAllThreads: one per processor).
void BM_program(benchmark::State& state) {
  const Program& prog = kPrograms[state.range(0)];
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const int stripes = state.range(2) == kAllThreads ? static_cast<int>(std::thread::hardware_concurrency())
                                                    : static_cast<int>(state.range(2));
  const std::vector<Move> moves = read_moves(std::string(KORVAN_BENCH_DATA_DIR) + "/" + prog.file);
  if (moves.empty()) {
    state.SkipWithError((std::string("cannot read ") + prog.file).c_str());
    return;
  }
  reset_work_grid();
  work_grid.nx = static_cast<int32_t>(std::ceil((prog.stock_max.x - prog.stock_min.x) / pitch)) + 1;
  work_grid.ny = static_cast<int32_t>(std::ceil((prog.stock_max.y - prog.stock_min.y) / pitch)) + 1;
  work_grid.pitch = pitch;
  work_grid.pitch_sq = pitch * pitch;
  if (alloc_work_grid(1) != 1) {
    state.SkipWithError("no grid");
    return;
  }
  work_grid.top_z = prog.stock_max.z;
  define_tool(prog.kind, prog.diameter, pitch);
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
  int64_t lowered = 0;  // grid points the program cut, as a check that it did
  for (float h : work_grid.current_heights) lowered += h < static_cast<float>(prog.stock_max.z);
  state.counters["lowered"] = static_cast<double>(lowered);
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
