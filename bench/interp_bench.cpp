// Interpreter throughput on real CAM programs: every block of the program
// read, interpreted, expanded and finished as a run would, without cutting.
// The programs are read from the shared benchmark data beside the project;
// a missing file skips its benchmark.
#include <benchmark/benchmark.h>

#include <string>

#include "core/state.h"
#include "nc/interp.h"
#include "nc/next_block.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "nc/transform.h"
#include "platform/files.h"

namespace {

void interpret_program(benchmark::State& state, const std::string& name) {
  const std::string path = std::string(KORVAN_BENCH_DATA_DIR) + "/" + name;
  if (!file_exists(path)) {
    state.SkipWithError(("missing " + path).c_str());
    return;
  }
  reset_controller_settings();
  reset_offset_memory();
  reset_nc_state();
  controller_settings.decimal_point = kDecimalPointYes;
  int64_t motions = 0;
  for (auto _ : state) {
    set_nc_file_path(path);
    control_point = Vec3{};
    reset_interp_state();
    if (!open_nc_file()) {
      state.SkipWithError("cannot open");
      return;
    }
    while (program_end_state != kProgramFinished && nc_error_code == kNcNoError) {
      produce_next_block();
      finish_block_motion();
      control_point = motion_block.end;  // as a check run does
      motions += motion_block.moved;
    }
    close_nc_file();
    benchmark::DoNotOptimize(motion_block.end);
  }
  state.counters["motions_per_second"] = benchmark::Counter(static_cast<double>(motions), benchmark::Counter::kIsRate);
}

void BM_interpret_bear(benchmark::State& state) { interpret_program(state, "bear.nc"); }
void BM_interpret_cameo(benchmark::State& state) { interpret_program(state, "cameo.nc"); }
void BM_interpret_tiger(benchmark::State& state) { interpret_program(state, "tiger.nc"); }

}  // namespace

BENCHMARK(BM_interpret_bear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_interpret_cameo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_interpret_tiger)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
