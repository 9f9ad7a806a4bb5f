// Whole runs of the benchmark programs: each program of the shared data is
// run by the run handler as the cut-and-show command does (nothing drawn
// until the end), normally (every motion stepped into the stamp) or as the
// fast run (whole motions by the sweeps; its steps are not counted), in
// batch mode (nothing projected), on its stock box, at
// work pitches 0.2 and 0.1 mm with the move pitch equal to the work pitch,
// with no worker pool and with one stripe per processor. Reports the wall
// time of the run, the stamps and motions it made, the peak resident memory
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
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_programs.h"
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

// How a case's child ended its work.
enum CaseStatus : int32_t {
  kCaseRan = 0,        // the run was made; its own codes say how it ended
  kCaseNoTables = 1,   // a table under bench/data could not be read
  kCaseNoWork = 2,     // the work grid could not be allocated
  kCaseNoTool = 3,     // tool 1 is not in the table
};

const char* case_status_name(int32_t status) {
  switch (status) {
    case kCaseRan: return "ran";
    case kCaseNoTables: return "cannot read the tables under bench/data";
    case kCaseNoWork: return "cannot allocate the work";
    case kCaseNoTool: return "tool 1 is not defined";
    default: return "unknown";
  }
}

// What the child sends back: plain data, written and read whole.
struct CaseResult {
  int32_t status = kCaseRan;      // CaseStatus
  int32_t run_end_code = 0;       // RunEndCode of the run
  int32_t nc_error = 0;           // nc_error_code at the end
  int32_t finished = 0;           // 1: the program reached its end
  double run_seconds = 0;         // wall time of the run handler
  int64_t stamps = 0;             // steps stamped
  int64_t motions = 0;            // motions handed to the stepping
  uint64_t grid_bytes = 0;        // the work's footprint by its estimate
  WorkMeasure cut;
  int32_t within_stock = 0;       // 1: every height inside the stock's z range
  long start_kb = 0;              // the child's peak resident memory before the case, kB
};

// Counted from the stepping's own hooks: one call per step and one per
// motion handed off, so the counts cost the run nothing it would not do.
int64_t stamps_seen = 0;
int64_t motions_seen = 0;

int count_step_and_watch_abort() {
  ++stamps_seen;
  return abort_key_down();
}

void count_motion(int64_t) { ++motions_seen; }

// The child's work: tables, work, tool 1 in the spindle above the stock,
// then one timed run of the program to its end.
CaseResult run_case(const BenchProgram& prog, const std::string& path, double pitch, int stripes, bool fast) {
  CaseResult r;
  rusage self{};
  if (getrusage(RUSAGE_SELF, &self) == 0) r.start_kb = self.ru_maxrss;
  install_startup_hooks();
  motion_step_hooks.abort_requested = &count_step_and_watch_abort;
  motion_step_hooks.update_nc_read_progress = &count_motion;
  command_line_options.batch = 1;
  ini_settings.move_pitch = pitch;
  ini_settings.progress_bar = 1;
  // The default checks, without the holder check: the tables give no holder.
  ini_settings.checks = CheckSettings{};
  ini_settings.checks.arbor_check = 0;
  ini_settings.max_magazine = 20;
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
  if (define_stock_work(prog, pitch) != 1) {
    r.status = kCaseNoWork;
    return r;
  }
  r.grid_bytes = estimate_work_memory();
  // Tool 1 is in the spindle before the run: not every program changes to
  // it (tiger.nc has no T word).
  run_state.current_tool = 1;
  run_state.prepared_tool = 1;
  tool_table.current_tool = 1;
  select_tool(1, 1, 0.0);
  select_tool(1, 0, pitch);
  // Above the stock: the first rapid would otherwise plunge through the work.
  control_point = {0, 0, prog.stock_max.z + 50};
  set_nc_file_path(path);
  const auto t0 = std::chrono::steady_clock::now();
  handle_run_command(fast ? int{kCmdFastCutAndShow} : int{kCmdCutAndShow});
  const auto t1 = std::chrono::steady_clock::now();
  r.run_seconds = std::chrono::duration<double>(t1 - t0).count();
  r.run_end_code = run_state.run_end_code;
  r.nc_error = nc_error_code;
  r.finished = program_end_state == kProgramFinished ? 1 : 0;
  r.stamps = stamps_seen;
  r.motions = motions_seen;
  r.cut = measure_work();
  r.within_stock = work_within_stock(prog, r.cut);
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
int run_case_in_child(const BenchProgram& prog, const std::string& path, double pitch, int stripes, bool fast,
                      CaseResult& result, long& peak_kb, double& cpu_seconds) {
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
    const CaseResult r = run_case(prog, path, pitch, stripes, fast);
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
// pool; kAllThreads: one per processor), fast (1: the fast run).
void BM_run(benchmark::State& state) {
  const BenchProgram& prog = kBenchPrograms[state.range(0)];
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const int stripes = bench_stripes(state.range(2));
  const bool fast = state.range(3) != 0;
  const std::string path = bench_program_path(prog);
  if (path.empty()) {
    state.SkipWithError((std::string("cannot read ") + prog.file).c_str());
    return;
  }
  CaseResult r;
  long peak_kb = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    if (run_case_in_child(prog, path, pitch, stripes, fast, r, peak_kb, cpu_seconds) != 1) {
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

}  // namespace

BENCHMARK(BM_run)
    ->ArgNames({"program", "pitch_um", "stripes", "fast"})
    ->ArgsProduct({{0, 1, 2}, {200, 100}, {0, kAllThreads}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
