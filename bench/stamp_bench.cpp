// The stamp along a long line and a quarter arc of 401 steps, with a flat,
// a ball and a radius-mill tool of 10 mm, a flat tool of 20 mm and small
// tools of 2 to 8 mm, at pitches 0.1 and 0.05 mm, with each row walk side
// by side, on the calling thread alone and with a pool of 2 to all
// processors. Counters, per second of wall time:
//   lowered/s  grid points the pass lowered (the same for every pool size)
//   stamps/s   stamps made
// and, per stamp, "by_caller" and "by_idle": handed-out stripes run by the
// calling thread or by another worker than their own because their worker
// had not started them (high on a loaded machine); "stripes", the pool
// size (0: no pool); "balance", the most footprint points of a stripe of
// the last stamp over the mean (0: no pool used); "box", the points of the
// last stamp's footprint box; "walk", the row walk asked for as this
// processor runs it (StampRowKernel: avx2 and best become tight without
// AVX2). Tabular output by default.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
#include "nc/state.h"
#include "bench_tools.h"

namespace {

constexpr int kSteps = 400;   // steps of the path; 401 stamps
constexpr int kAllThreads = -1;  // the "stripes" argument for one stripe per processor

void define_tool(int kind, float d) { define_bench_tool(kind, d); }

// The per-stripe balance of the last stamp: the most footprint points of
// one stripe over the mean of its stripes (1: even; 0: no pool used). The
// stripes of the last stamp are those from its first footprint row to the
// one ending at its last row; later records keep an earlier split's rows.
double stripe_balance() {
  const CutThreadTables& t = cut_thread_tables;
  const StampJob& job = stamp_job;
  const FootprintRange& fr = job.range;
  if (t.stripes.empty() || t.stripes[0].job.run == nullptr || t.stripes[0].first_row != fr.first_row) return 0.0;
  int64_t most = 0, total = 0;
  int used = 0;
  for (const StripeRecord& r : t.stripes) {
    int64_t points = 0;
    for (int32_t j = r.first_row; j <= r.last_row; ++j) {
      const double dy = job.tip_y - job.coordinates[j];
      for (int32_t i = fr.first_column; i <= fr.last_column; ++i) {
        const double dx = job.tip_x - job.coordinates[i];
        points += dx * dx + dy * dy <= job.stop_sq;
      }
    }
    most = std::max(most, points);
    total += points;
    ++used;
    if (r.last_row == fr.last_row) break;
  }
  return used > 1 && total > 0 ? static_cast<double>(most) * used / static_cast<double>(total) : 0.0;
}

// args: tool kind (1 ball, 2 flat, 9 radius mill), diameter in mm, pitch in
// um, path (0 line, 1 arc), stripes (0: no pool; kAllThreads: one per
// processor), row walk (StampRowKernel; 0 the point-by-point walk, for the
// side-by-side figures). pool_footprint: the pool's footprint threshold
// (CutThreadTables::min_pool_footprint).
void stamp_pass(benchmark::State& state, int64_t pool_footprint) {
  const int kind = static_cast<int>(state.range(0));
  const float diameter = static_cast<float>(state.range(1));
  const double pitch = static_cast<double>(state.range(2)) / 1000.0;
  const bool arc = state.range(3) != 0;
  const int stripes =
      state.range(4) == kAllThreads ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(4));
  stamp_row_kernel = static_cast<StampRowKernel>(state.range(5));
  reset_work_grid();
  if (alloc_bench_grid(pitch) != 1) {
    state.SkipWithError("no grid");
    return;
  }
  define_tool(kind, diameter);
  alloc_thread_tables(stripes, 0);
  cut_thread_tables.min_pool_footprint = pool_footprint;
  if (stripes > 0) start_cut_threads();
  set_stamp_grid_context();
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), 0.0f);
    forget_previous_stamp();
    state.ResumeTiming();
    Vec3 prev{};
    for (int k = 0; k <= kSteps; ++k) {
      const double f = static_cast<double>(k) / kSteps;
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
  int64_t lowered = 0;
  for (float h : work_grid.current_heights) lowered += h < 0;
  state.counters["lowered/s"] =
      benchmark::Counter(static_cast<double>(lowered), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stamps/s"] = benchmark::Counter(kSteps + 1, benchmark::Counter::kIsIterationInvariantRate);
  const double stamps = static_cast<double>(state.iterations()) * (kSteps + 1);
  state.counters["by_caller"] = static_cast<double>(cut_thread_tables.taken_by_caller) / stamps;
  state.counters["by_idle"] = static_cast<double>(cut_thread_tables.taken_by_workers.load()) / stamps;
  state.counters["stripes"] = stripes;
  state.counters["balance"] = stripe_balance();
  const FootprintRange& fr = stamp_job.range;
  state.counters["box"] = static_cast<double>(fr.last_row - fr.first_row + 1) * (fr.last_column - fr.first_column + 1);
  state.counters["walk"] = effective_stamp_row_kernel(stamp_row_kernel);
  stop_cut_threads();
  free_thread_tables();
  reset_work_grid();
  stamp_row_kernel = default_stamp_row_kernel();
}

void BM_stamp(benchmark::State& state) { stamp_pass(state, kMinPoolFootprint); }
// The same with the pool used for every footprint that splits: where it
// starts to pay decides kMinPoolFootprint.
void BM_stamp_pool_forced(benchmark::State& state) { stamp_pass(state, 0); }

}  // namespace

// Every tool, pitch and path on one thread and on every processor, each
// row walk side by side.
BENCHMARK(BM_stamp)
    ->ArgNames({"ball1_flat2", "d_mm", "pitch_um", "arc", "stripes", "kernel"})
    ->ArgsProduct({{kCutterBall, kCutterFlat}, {10}, {100, 50}, {0, 1}, {0, kAllThreads},
                   {kStampKernelPlain, kStampKernelTight, kStampKernelAvx2, kStampKernelBest}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The large tool, where the pool should pay most.
BENCHMARK(BM_stamp)
    ->ArgNames({"ball1_flat2", "d_mm", "pitch_um", "arc", "stripes", "kernel"})
    ->ArgsProduct({{kCutterFlat}, {20}, {50}, {0, 1}, {0, kAllThreads},
                   {kStampKernelPlain, kStampKernelTight, kStampKernelAvx2, kStampKernelBest}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A small tool, where the setup of a stamp and the pool's hand-off weigh most.
BENCHMARK(BM_stamp)
    ->ArgNames({"ball1_flat2", "d_mm", "pitch_um", "arc", "stripes", "kernel"})
    ->ArgsProduct({{kCutterBall, kCutterFlat}, {3}, {100}, {0, 1}, {0, kAllThreads},
                   {kStampKernelPlain, kStampKernelTight, kStampKernelAvx2, kStampKernelBest}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Growing footprints with the pool forced, against one thread: the pool's
// threshold.
BENCHMARK(BM_stamp_pool_forced)
    ->ArgNames({"ball1_flat2", "d_mm", "pitch_um", "arc", "stripes", "kernel"})
    ->ArgsProduct({{kCutterBall}, {3, 4, 6, 8, 10}, {100}, {1}, {0, kAllThreads}, {kStampKernelAvx2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The radius mill: its own stamp, on the calling thread.
BENCHMARK(BM_stamp)
    ->ArgNames({"kind", "d_mm", "pitch_um", "arc", "stripes", "kernel"})
    ->ArgsProduct({{kCutterRadiusMill}, {10}, {100, 50}, {0, 1}, {0}, {kStampKernelTight}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Pool sizes in between, for the arc at 0.05 mm.
BENCHMARK(BM_stamp)
    ->ArgNames({"ball1_flat2", "d_mm", "pitch_um", "arc", "stripes", "kernel"})
    ->ArgsProduct({{kCutterFlat}, {10, 20}, {50}, {1}, {2, 4, 8}, {kStampKernelTight}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The pool's own cost: one dispatch of an empty job over every stripe and
// the join, with the workers spinning (back to back) or asleep (after a
// pause of 1 ms). Counter us/dispatch; the stamp uses the pool only for
// footprints of kMinPoolFootprint points and stripes of kMinWorkPerStripe
// points or more, which this cost decides.
void BM_dispatch(benchmark::State& state) {
  const int stripes = state.range(0) == kAllThreads ? static_cast<int>(std::thread::hardware_concurrency())
                                                    : static_cast<int>(state.range(0));
  const bool asleep = state.range(1) != 0;
  alloc_thread_tables(stripes, 0);
  start_cut_threads();
  const StripeJob job{[](StripeRecord&, void*) {}, nullptr};
  for (auto _ : state) {
    if (asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(dispatch_stamp_rows(0, 8 * stripes - 1, job));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  state.counters["stripes"] = stripes;
  stop_cut_threads();
  free_thread_tables();
}
BENCHMARK(BM_dispatch)
    ->ArgNames({"stripes", "asleep"})
    ->ArgsProduct({{2, 4, 8, kAllThreads}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
