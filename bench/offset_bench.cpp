// The whole-work normal offset of a 1000 x 1000 work at 0.1 mm pitch by
// +2 mm and -2 mm (a kernel of 20 grid steps) on a machined surface, on
// one worker thread and on one per processor. Counter: million points
// offset per second. The surface is put back before each offset, outside
// the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "work/state.h"
#include "work/work_define.h"
#include "work/work_offset.h"
#include "work/work_undo.h"

namespace {

constexpr int32_t kSide = 1000;
constexpr double kPitch = 0.1;

// A 100 x 100 x 30 mm block with a stepped pocket and a 1 mm ball's
// scallops, as a cut leaves it.
std::vector<float> make_cut_work() {
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  ini_settings.auto_pitch = 0;
  ini_settings.work_pitch = kPitch;
  ini_settings.user_pitch = kPitch;
  const double extent = (kSide - 1) * kPitch;
  if (make_work_from_box({0, 0, 0}, {extent, extent, 30}) != 1) std::abort();
  WorkGrid& g = work_grid;
  for (int32_t j = 0; j < kSide; ++j) {
    for (int32_t i = 0; i < kSide; ++i) {
      const double x = i * kPitch, y = j * kPitch;
      float h = 30.0f;
      if (x > 10 && x < 90 && y > 10 && y < 90) {
        const double edge = std::min(std::min(x - 10, 90 - x), std::min(y - 10, 90 - y));
        const double step = std::floor(edge / 8.0) * 2.0;
        const double phase = std::fmod(x + 0.05 * y, 0.8) - 0.4;
        const double wave = 0.02 * std::sin(x * 0.37) * std::sin(y * 0.23);
        h = static_cast<float>(28.0 - step + (0.5 - std::sqrt(0.25 - phase * phase * 0.5)) + wave);
      }
      g.current_heights[static_cast<std::size_t>(point_index(g, i, j))] = h;
    }
  }
  g.work_state = kWorkCut;
  return {g.current_heights.begin(), g.current_heights.begin() + g.point_count};
}

// Arguments: the offset in mm, the thread count (0: one per processor).
void BM_offset_whole_work(benchmark::State& state) {
  const std::vector<float> surface = make_cut_work();
  const float v = static_cast<float>(state.range(0));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ini_settings.offset_thread_count = threads;
  offset_job.direction = kOffsetNormal;
  alloc_thread_tables(0, threads);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(surface.begin(), surface.end(), work_grid.current_heights.begin());
    save_undo_snapshot();
    state.ResumeTiming();
    if (offset_whole_work(v) != kOffsetDone) state.SkipWithError("the offset did not finish");
  }
  state.counters["threads"] = threads;
  state.counters["Mpoints/s"] = benchmark::Counter(static_cast<double>(surface.size()) * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
  free_thread_tables();
}
BENCHMARK(BM_offset_whole_work)
    ->ArgNames({"mm", "threads"})
    ->Args({2, 1})
    ->Args({-2, 1})
    ->Args({2, 0})
    ->Args({-2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
