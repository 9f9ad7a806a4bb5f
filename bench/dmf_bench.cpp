// Saving and loading a 2000 x 2000 work as DMF and DMFZ. The surface is a
// machined block: a flat top, a stepped pocket and a ball-end scallop field,
// so that the compression ratio is that of a cut work, not of noise or of a
// constant. Counters: MB/s of the DMF image (saves include the sync of the
// file), and for DMFZ the ratio of the DMF image to the compressed file.
// Files go to /dev/shm when there is one, so that the disk does not set
// the pace.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/work_define.h"

namespace {

constexpr int32_t kSide = 2000;

std::string bench_folder() {
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
  const std::filesystem::path dir = base / "korvan-dmf-bench";
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

// The machined surface at pitch 0.1 on a 200 x 200 x 30 mm block.
void make_bench_work(int save_level, int value_type) {
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
  ini_settings.auto_pitch = 0;
  ini_settings.work_pitch = 0.1;
  ini_settings.user_pitch = 0.1;
  ini_settings.save_level = save_level;
  ini_settings.value_type = value_type;
  const double extent = (kSide - 1) * 0.1;
  if (make_work_from_box({0, 0, 0}, {extent, extent, 30}) != 1) std::abort();
  WorkGrid& g = work_grid;
  for (int32_t j = 0; j < kSide; ++j) {
    for (int32_t i = 0; i < kSide; ++i) {
      const double x = i * 0.1, y = j * 0.1;
      float h = 30.0f;
      if (x > 20 && x < 180 && y > 20 && y < 180) {
        // Steps of 2 mm towards the centre, a 1 mm ball's scallops on each.
        const double edge = std::min(std::min(x - 20, 180 - x), std::min(y - 20, 180 - y));
        const double step = std::floor(edge / 10.0) * 2.0;
        // Scallops across the path and a slight waviness, so that the
        // heights vary as a real cut leaves them.
        const double phase = std::fmod(x + 0.05 * y, 0.8) - 0.4;
        const double wave = 0.02 * std::sin(x * 0.37) * std::sin(y * 0.23);
        h = static_cast<float>(28.0 - step + (0.5 - std::sqrt(0.25 - phase * phase * 0.5)) + wave);
      }
      const std::size_t k = static_cast<std::size_t>(point_index(g, i, j));
      g.current_heights[k] = h;
      g.current_attributes[k] = h < 30.0f ? static_cast<uint8_t>(0x10 | ((i / 200) % 8) << 1) : 0;
      if (!g.line_tags.empty()) g.line_tags[k] = h < 30.0f ? 1000 + (j / 4) : 0;
    }
  }
  g.work_state = kWorkCut;
}

uint64_t image_bytes() { return dmf_file_bytes(kSide, kSide, ini_settings.save_level == 3 ? 5 : 0, 0); }

// MB/s of the DMF image, the file's size and the image's ratio to it.
void report(benchmark::State& state, const std::string& path) {
  const double bytes = static_cast<double>(image_bytes());
  const double file = static_cast<double>(file_size(path));
  state.counters["MB/s"] =
      benchmark::Counter(bytes / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ratio"] = bytes / file;
  state.counters["file_MB"] = file / 1e6;
}

void BM_save(benchmark::State& state, const char* name) {
  make_bench_work(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = bench_folder() + "/" + name;
  for (auto _ : state) {
    if (save_dmf_work(path) != kDmfWriteOk) state.SkipWithError(dmf_stream.error.c_str());
  }
  report(state, path);
}

void BM_load(benchmark::State& state, const char* name) {
  make_bench_work(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = bench_folder() + "/" + name;
  if (save_dmf_work(path) != kDmfWriteOk) {
    state.SkipWithError(dmf_stream.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (load_dmf_work(path) != kDmfReadOk) state.SkipWithError(dmf_stream.error.c_str());
  }
  report(state, path);
}

// Arguments: SAVE_LEVEL (1 heights, 3 with attributes and line tags) and
// VALUE TYPE (0 REAL, 1 INT).
void levels(benchmark::internal::Benchmark* b) {
  b->ArgNames({"level", "int"})->Args({1, 0})->Args({3, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
  b->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_save, dmf, "bench.dmf")->Apply(levels);
BENCHMARK_CAPTURE(BM_load, dmf, "bench.dmf")->Apply(levels);
BENCHMARK_CAPTURE(BM_save, dmfz, "bench.dmfz")->Apply(levels)->Iterations(2);
BENCHMARK_CAPTURE(BM_load, dmfz, "bench.dmfz")->Apply(levels);
