// Whole runs of the benchmark programs: each program of the shared data is
// run by the run handler as the cut-and-show command does (nothing drawn
// until the end), normally (every motion stepped into the stamp), as the
// fast run (whole motions by the sweeps; its steps are not counted) or as
// the optimising run (stepped, its optimised program and cut data written
// to a temporary folder), in batch mode (nothing projected), on its stock
// box, at work pitches 0.2 and 0.1 mm with the move pitch equal to the work
// pitch, with no worker pool, with 8 stripes and with one stripe per
// processor. Reports the wall
// time of the run, the stamps and motions it made, the steps cut in batches
// (KORVAN_STEP_BATCH) and the batches that crossed motions, the peak resident memory
// of the case and the bytes of the work grid; a missing file skips its case.
// The CPU column is the parent's and means nothing: child_cpu_s is the
// case's processor time.
//
// Each case runs in a child process of its own. Peak resident memory
// (ru_maxrss) only grows within a process, so a case run after a larger one
// would report the larger one's peak; a forked child starts from the
// parent's small footprint (the parent never allocates a work), and wait4
// hands back that child's own peak, whatever it allocated and freed. The
// child times the run itself, so the fork, the table reads and the grid's
// allocation stay outside the time, and sends its figures back through a
// pipe; a child that dies leaves the pipe short and the case skipped.
// base_MB is the child's own peak when its case began.
//
// The window cases (BM_window_run) run the same programs and work through
// the real window on the Qt backend (offscreen unless QT_QPA_PLATFORM says
// otherwise): F5 with `ratio` its time over the handler's alone (and
// `cpu_ratio` the same of the processor time, which a busy machine
// disturbs less), and Real
// Cutting for a few seconds with its steps per second.
//
// The batch cases (binary_cases.cpp) run the real binary as a user's batch
// job, among them the long million-motion case run only when asked.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_programs.h"
#include "case_result.h"
#include "run_start.h"
#include "window_case.h"
#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "run/fast_run.h"
#include "run/run_loop.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"

namespace {

const char* case_status_name(int32_t status) {
  switch (status) {
    case kCaseRan: return "ran";
    case kCaseNoTables: return "cannot read the tables under bench/data";
    case kCaseNoWork: return "cannot allocate the work";
    case kCaseNoTool: return "tool 1 is not defined";
    case kCaseNoWindow: return "cannot open the window";
    case kCaseTimedOut: return "the window's run did not end";
    case kCaseNoFolder: return "cannot make a folder for the optimised program";
    default: return "unknown";
  }
}

// Counted from the stepping's own hooks: one call per step and one per
// motion handed off, so the counts cost the run nothing it would not do.
int64_t stamps_seen = 0;
int64_t motions_seen = 0;

void count_step() { ++stamps_seen; }

void count_motion(int64_t) { ++motions_seen; }

// The runs a case makes (the `run` argument).
enum BenchRun { kBenchNormalRun = 0, kBenchFastRun = 1, kBenchOptimisingRun = 2 };

int run_command(int run) {
  if (run == kBenchFastRun) return kCmdFastCutAndShow;
  if (run == kBenchOptimisingRun) return kCmdCutAndOptimise;
  return kCmdCutAndShow;
}

// The optimising run writes the optimised program and the cut data into a
// folder of its own: the benchmark data are read-only. Batch mode shows no
// dialog and opens no editor. Returns 0 when no folder could be made.
std::string outputs_folder;  // removed with its files when the case ends

int ask_for_optimised_outputs() {
  char folder[] = "/tmp/korvan-run-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  outputs_folder = folder;
  ini_settings.opt_nc = 1;
  ini_settings.opt_nc_name_mode = 0;
  ini_settings.target_opt_nc_dir = folder;
  ini_settings.opt_cut = 1;
  ini_settings.opt_aircut = 1;
  ini_settings.cut_data = 1;
  ini_settings.cut_data_name_mode = 0;
  ini_settings.target_cut_data_dir = folder;
  return 1;
}

// The child's work: tables, work, tool 1 in the spindle above the stock,
// then one timed run of the program to its end.
CaseResult run_case(const BenchProgram& prog, const std::string& path, double pitch, int stripes, int run) {
  CaseResult r;
  install_startup_hooks();
  run_state.step_abort_observer_for_test = &count_step;
  run_progress_hooks.update_nc_read_progress = &count_motion;
  command_line_options.batch = 1;
  ini_settings.move_pitch = pitch;
  ini_settings.progress_bar = 1;
  // The default checks, without the holder check: the tables give no holder.
  ini_settings.checks = CheckSettings{};
  ini_settings.checks.arbor_check = 0;
  ini_settings.max_magazine = 20;
  if (run == kBenchOptimisingRun && ask_for_optimised_outputs() != 1) {
    r.status = kCaseNoFolder;
    return r;
  }
  alloc_tool_arrays();
  if (read_bench_tables(prog) != 1) {
    r.status = kCaseNoTables;
    return r;
  }
  if (!tool_table.cutter[1].defined) {
    r.status = kCaseNoTool;
    return r;
  }
  alloc_thread_tables(stripes, 0);
  r.status = start_on_stock(prog, pitch, r.grid_bytes);
  if (r.status != kCaseRan) return r;
  set_nc_file_path(path);
  const double cpu0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  handle_run_command(run_command(run));
  const auto t1 = std::chrono::steady_clock::now();
  r.run_cpu_seconds = process_cpu_seconds() - cpu0;
  r.run_seconds = std::chrono::duration<double>(t1 - t0).count();
  r.run_end_code = run_state.run_end_code;
  r.nc_error = nc_error_code;
  r.finished = program_end_state == kProgramFinished ? 1 : 0;
  r.stamps = stamps_seen;
  r.motions = motions_seen;
  r.batched_steps = cut_thread_tables.batched_steps;
  r.batches_across = cut_thread_tables.batches_across_motions;
  r.cut = measure_work();
  r.within_stock = work_within_stock(prog, r.cut);
  if (!outputs_folder.empty()) {
    std::error_code ignored;
    // KORVAN_RUN_BENCH_KEEP_OUTPUTS names a folder that receives the
    // optimised program and the cut data (to compare two builds' outputs).
    if (const char* keep = std::getenv("KORVAN_RUN_BENCH_KEEP_OUTPUTS"))
      std::filesystem::copy(outputs_folder, keep,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                            ignored);
    std::filesystem::remove_all(outputs_folder, ignored);
  }
  return r;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Runs the case in a forked child. Returns 1 with the child's figures and
// its peak resident memory in kB and processor time in seconds (the whole
// child, workers and setup included), or 0 when the child could not be started
// or died before it answered.
int run_case_in_child(const std::function<CaseResult()>& work, CaseResult& result, long& peak_kb, double& cpu_seconds) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  // Buffered output would otherwise be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  if (pid == 0) {
    close(fds[0]);
    CaseResult r;
    rusage self{};
    if (getrusage(RUSAGE_SELF, &self) == 0) r.start_kb = self.ru_maxrss;
    const long start_kb = r.start_kb;
    r = work();
    r.start_kb = start_kb;
    const bool sent = write_all(fds[1], &r, sizeof r);
    // _exit: the parent's benchmark state and atexit handlers are not the
    // child's to run.
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  const bool answered = read_all(fds[0], &result, sizeof result);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 0;
  peak_kb = usage.ru_maxrss;  // kB on Linux
  cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

// args: program (index into kBenchPrograms), pitch in um, stripes (0: no
// pool; kAllThreads: one per processor), run (BenchRun).
void BM_run(benchmark::State& state) {
  const BenchProgram& prog = kBenchPrograms[state.range(0)];
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const int stripes = bench_stripes(state.range(2));
  const int run = static_cast<int>(state.range(3));
  const std::string path = bench_program_path(prog);
  if (path.empty()) {
    state.SkipWithError((std::string("cannot read ") + prog.file).c_str());
    return;
  }
  CaseResult r;
  long peak_kb = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    if (run_case_in_child([&] { return run_case(prog, path, pitch, stripes, run); }, r, peak_kb, cpu_seconds) != 1) {
      state.SkipWithError("the case's process died before it answered");
      return;
    }
    if (r.status != kCaseRan) {
      state.SkipWithError(case_status_name(r.status));
      return;
    }
    state.SetIterationTime(r.run_seconds);
  }
  state.counters["stamps"] = static_cast<double>(r.stamps);
  state.counters["motions"] = static_cast<double>(r.motions);
  state.counters["batched"] = static_cast<double>(r.batched_steps);
  state.counters["across"] = static_cast<double>(r.batches_across);
  state.counters["stamps/s"] = static_cast<double>(r.stamps) / r.run_seconds;
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["child_cpu_s"] = cpu_seconds;
  state.counters["base_MB"] = static_cast<double>(r.start_kb) / 1024.0;
  state.counters["grid_MB"] = static_cast<double>(r.grid_bytes) / (1024.0 * 1024.0);
  state.counters["removed_mm3"] = r.cut.removed_mm3;
  state.counters["lowest"] = r.cut.lowest;
  state.counters["stripes"] = stripes;
  state.counters["end_code"] = r.run_end_code;
  // A run that ended early measured less than the program: no figure.
  if (r.run_end_code != 0 || r.nc_error != 0 || !r.finished) {
    const std::string why = "run ended early: run end code " + std::to_string(r.run_end_code) + ", NC error " +
                            std::to_string(r.nc_error) + (r.finished ? "" : ", program not finished");
    state.SkipWithError(why.c_str());
    return;
  }
  if (r.cut.lowered == 0 || !(r.cut.removed_mm3 > 0)) state.SkipWithError("the run removed nothing");
  else if (r.within_stock != 1) state.SkipWithError("heights outside the stock");
}

// The seconds Real Cutting runs before the window case presses the abort key.
constexpr double kRealCuttingSeconds = 5.0;

// The same program and work through the real window (window_case.h).
// args: program, pitch in um, stripes, kind (WindowRunKind). F5 also runs
// the handler alone on the same arguments in a child of its own, so that
// `ratio` is the window's time over the handler's; Real Cutting runs for
// kRealCuttingSeconds and reports its steps per second.
void BM_window_run(benchmark::State& state) {
  const BenchProgram& prog = kBenchPrograms[state.range(0)];
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const int stripes = bench_stripes(state.range(2));
  const int kind = static_cast<int>(state.range(3));
  const std::string path = bench_program_path(prog);
  if (path.empty()) {
    state.SkipWithError((std::string("cannot read ") + prog.file).c_str());
    return;
  }
  CaseResult r, alone;
  long peak_kb = 0, alone_peak_kb = 0;
  double cpu_seconds = 0, alone_cpu_seconds = 0;
  for (auto _ : state) {
    if (run_case_in_child([&] { return run_window_case(prog, path, pitch, stripes, kind, kRealCuttingSeconds); }, r,
                          peak_kb, cpu_seconds) != 1) {
      state.SkipWithError("the case's process died before it answered");
      return;
    }
    if (r.status != kCaseRan) {
      state.SkipWithError(case_status_name(r.status));
      return;
    }
    state.SetIterationTime(r.run_seconds);
  }
  state.counters["stamps"] = static_cast<double>(r.stamps);
  state.counters["stamps/s"] = static_cast<double>(r.stamps) / r.run_seconds;
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["child_cpu_s"] = cpu_seconds;
  state.counters["stripes"] = stripes;
  state.counters["end_code"] = r.run_end_code;
  if (kind == kWindowRealCutting) return;
  if (run_case_in_child([&] { return run_case(prog, path, pitch, stripes, kBenchNormalRun); }, alone, alone_peak_kb,
                        alone_cpu_seconds) == 1 &&
      alone.status == kCaseRan) {
    state.counters["handler_ms"] = alone.run_seconds * 1000.0;
    state.counters["ratio"] = r.run_seconds / alone.run_seconds;
    state.counters["cpu_ratio"] = r.run_cpu_seconds / alone.run_cpu_seconds;
  }
  if (r.run_end_code != 0 || r.nc_error != 0 || !r.finished) {
    const std::string why = "run ended early: run end code " + std::to_string(r.run_end_code) + ", NC error " +
                            std::to_string(r.nc_error) + (r.finished ? "" : ", program not finished");
    state.SkipWithError(why.c_str());
    return;
  }
  if (r.cut.lowered == 0 || !(r.cut.removed_mm3 > 0)) state.SkipWithError("the run removed nothing");
  else if (std::abs(r.cut.removed_mm3 - alone.cut.removed_mm3) > 1e-6 * alone.cut.removed_mm3)
    state.SkipWithError("the window's run removed another volume than the handler's");
}

}  // namespace

BENCHMARK(BM_window_run)
    ->ArgNames({"program", "pitch_um", "stripes", "kind"})
    ->ArgsProduct({{1, 2}, {200}, {0, kAllThreads}, {kWindowF5, kWindowRealCutting}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK(BM_run)
    ->ArgNames({"program", "pitch_um", "stripes", "run"})
    ->ArgsProduct({{0, 1, 2}, {200, 100}, {0, 8, kAllThreads}, {kBenchNormalRun, kBenchFastRun, kBenchOptimisingRun}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
