// The stamp along a long line and a quarter arc with a flat and a ball tool
// at pitches 0.1 and 0.05 mm, on the calling thread and on every processor.
// Counter "points/s": grid points lowered per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/state.h"

namespace {

void define_tool(int kind, float d) {
  reset_tool_table();
  ini_settings.max_magazine = 2;
  alloc_tool_arrays();
  CutterRecord& c = tool_table.cutter[1];
  c.defined = 1;
  c.kind = kind;
  c.diameter = d;
  c.corner_radius = kind == kCutterBall ? d / 2 : 0;
  c.effective_length = 30;
  select_tool(1, 0, work_grid.pitch);
}

// args: tool kind (1 ball, 2 flat), pitch in um, arc (0 line, 1 arc), stripes (0 or all)
void BM_stamp(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const bool arc = state.range(2) != 0;
  const int stripes = state.range(3) != 0 ? static_cast<int>(std::thread::hardware_concurrency()) : 0;
  reset_work_grid();
  work_grid.nx = static_cast<int32_t>(100.0 / pitch) + 1;
  work_grid.ny = static_cast<int32_t>(60.0 / pitch) + 1;
  work_grid.pitch = pitch;
  work_grid.pitch_sq = pitch * pitch;
  if (alloc_work_grid(1) != 1) {
    state.SkipWithError("no grid");
    return;
  }
  work_grid.top_z = 0;
  define_tool(kind, 10.0f);
  alloc_thread_tables(stripes, 0);
  if (stripes > 0) start_cut_threads();
  set_stamp_grid_context();
  const int steps = 400;
  int64_t lowered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), 0.0f);
    forget_previous_stamp();
    state.ResumeTiming();
    Vec3 prev{};
    for (int k = 0; k <= steps; ++k) {
      const double f = static_cast<double>(k) / steps;
      Vec3 p;
      if (arc) {
        const double a = f * 1.5707963267948966;
        p = {50 + 40 * std::cos(a) - 20, 5 + 40 * std::sin(a), -2};
      } else {
        p = {5 + 90 * f, 30, -2};
      }
      if (k == 0) prev = p;
      stamp_inputs.previous_point = prev;
      stamp_inputs.control_point = p;
      stamp_inputs.step_x = p.x;
      stamp_inputs.step_y = p.y;
      stamp_inputs.motion_type = kMotionLine;
      stamp_inputs.feed = 1000;
      stamp_inputs.batch = 1;
      stamp_tool(1, k + 1, p.x - prev.x, p.y - prev.y, 0);
      prev = p;
    }
  }
  // Points lowered by one pass, counted once outside the timing.
  for (float h : work_grid.current_heights) lowered += h < 0;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(lowered), benchmark::Counter::kIsIterationInvariantRate);
  stop_cut_threads();
  free_thread_tables();
  reset_work_grid();
}

}  // namespace

BENCHMARK(BM_stamp)
    ->ArgNames({"ball1_flat2", "pitch_um", "arc", "all_threads"})
    ->ArgsProduct({{kCutterBall, kCutterFlat}, {100, 50}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
