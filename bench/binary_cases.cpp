// The batch cases of run_bench: the real korvan binary (the build's own,
// KORVAN_BINARY) cut the benchmark programs as a user's batch job does, in
// a fresh temporary folder holding the tables of bench/data and a
// korvan.ini with the built-in default checks and threadnc NO (one thread)
// or YES (one stripe per processor), on the stock box, tool 1 in the
// spindle, work and move pitch alike (binary_job.h has the command line).
// The time is the whole job's, from the spawn to the process's end (start
// up, tables, work, the run); peak_MB is the job's peak resident memory
// (wait4), its own whenever it is above parent_MB, this process's peak at
// the spawn (binary_job.h says why). A job that exits with anything but 0 fails its
// case with the first line it wrote on standard error.
//
// BM_binary_run: tiger, cameo and bear at 0.1 mm, normal (-X6), fast
// (-X6f) and optimising (-X7, its optimised program written into the
// job's folder). BM_binary_million: tiger written 15 times over into one program
// in the job's folder (about a million motions, `motions` counts them), cut
// at 0.05 mm with -X6; it takes a while and is registered only when asked:
//   run_bench --benchmark_filter=BM_binary_million
// To interleave the thread counts of repeated runs on a busy machine, give
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true,
// or call each case in turn with its full name as the filter.
#include "binary_cases.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_programs.h"
#include "binary_job.h"
#include "platform/files.h"

namespace {

// The `run` argument of the batch cases.
enum BinaryRun { kBinaryNormalRun = 0, kBinaryFastRun = 1, kBinaryOptimisingRun = 2 };

const char* run_switch(int64_t run) {
  if (run == kBinaryFastRun) return "-X6f";
  return run == kBinaryOptimisingRun ? "-X7" : "-X6";
}

constexpr int kTigerProgram = 2;    // index of tiger.nc in kBenchPrograms
constexpr int kMillionCopies = 15;  // 15 x 67,424 motions
constexpr double kMillionPitch = 0.05;

std::string program_name(const BenchProgram& program) {
  const std::string file = program.file;
  return file.substr(0, file.find('.'));
}

// The motions of a file of the shared data (count_motion_lines); -1 when it
// cannot be read.
int64_t program_motions(const std::string& path) {
  std::string text;
  if (!read_whole_file(path, text)) return -1;
  return count_motion_lines(text);
}

void report_job(benchmark::State& state, const BinaryJobEnd& end, bool all_threads, int64_t motions) {
  state.counters["peak_MB"] = static_cast<double>(end.peak_kb) / 1024.0;
  state.counters["parent_MB"] = static_cast<double>(end.parent_kb) / 1024.0;
  state.counters["child_cpu_s"] = end.cpu_seconds;
  state.counters["motions"] = static_cast<double>(motions);
  state.counters["threads"] = all_threads ? static_cast<double>(std::thread::hardware_concurrency()) : 1.0;
}

// One job per iteration; false (the case failed with its message) when a
// folder could not be made or the job did not end with 0. `prepare` may
// add files to the fresh folder before the job starts; it returns false
// when it could not.
template <class Prepare>
bool run_jobs(benchmark::State& state, const JobFolderContents& contents, const std::vector<std::string>& args,
              Prepare&& prepare, BinaryJobEnd& end) {
  for (auto _ : state) {
    const std::string folder = make_job_folder(contents);
    if (folder.empty()) {
      state.SkipWithError("cannot make the job's folder under /tmp");
      return false;
    }
    if (!prepare(folder)) {
      remove_job_folder(folder);
      state.SkipWithError(("cannot write the program into " + folder).c_str());
      return false;
    }
    end = run_binary_job(KORVAN_BINARY, folder, args);
    remove_job_folder(folder);
    if (end.code != 0) {
      const std::string why = "korvan ended with " + std::to_string(end.code) + ": " + end.first_error;
      state.SkipWithError(why.c_str());
      return false;
    }
    state.SetIterationTime(end.wall_seconds);
  }
  return true;
}

// args: program (index into kBenchPrograms), pitch in um, threadnc (0 NO,
// 1 YES), run (BinaryRun).
void BM_binary_run(benchmark::State& state) {
  const BenchProgram& program = kBenchPrograms[state.range(0)];
  const double pitch = static_cast<double>(state.range(1)) / 1000.0;
  const bool all_threads = state.range(2) != 0;
  const char* run = run_switch(state.range(3));
  const std::string path = bench_program_path(program);
  if (path.empty()) {
    state.SkipWithError((std::string("cannot read ") + program.file).c_str());
    return;
  }
  state.SetLabel(program_name(program) + " " + run + (all_threads ? " threadnc=YES" : " threadnc=NO"));
  const JobFolderContents contents{&program, all_threads};
  BinaryJobEnd end;
  if (!run_jobs(state, contents, batch_cut_arguments(program, path, pitch, run), [](const std::string&) { return true; },
                end))
    return;
  report_job(state, end, all_threads, program_motions(path));
}

// args: threadnc (0 NO, 1 YES).
void BM_binary_million(benchmark::State& state) {
  const BenchProgram& program = kBenchPrograms[kTigerProgram];
  const bool all_threads = state.range(0) != 0;
  const std::string source = bench_program_path(program);
  if (source.empty()) {
    state.SkipWithError((std::string("cannot read ") + program.file).c_str());
    return;
  }
  state.SetLabel(std::string("tiger x ") + std::to_string(kMillionCopies) +
                 (all_threads ? " -X6 threadnc=YES" : " -X6 threadnc=NO"));
  // The program is written into each job's folder: the repository and the
  // shared data stay as they are.
  const std::string name = "tiger-x" + std::to_string(kMillionCopies) + ".nc";
  int64_t motions = -1;
  const auto write_program = [&](const std::string& folder) {
    motions = write_repeated_program(source, folder + "/" + name, kMillionCopies);
    return motions > 0;
  };
  // The job runs in its folder: the program's name stands alone.
  std::vector<std::string> args = batch_cut_arguments(program, name, kMillionPitch, "-X6");
  const JobFolderContents contents{&program, all_threads};
  BinaryJobEnd end;
  if (!run_jobs(state, contents, args, write_program, end)) return;
  report_job(state, end, all_threads, motions);
}

}  // namespace

BENCHMARK(BM_binary_run)
    ->ArgNames({"program", "pitch_um", "threadnc", "run"})
    ->ArgsProduct({{0, 1, 2}, {100}, {0, 1}, {kBinaryNormalRun, kBinaryFastRun, kBinaryOptimisingRun}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void register_million_motion_case() {
  benchmark::RegisterBenchmark(kMillionMotionCase, BM_binary_million)
      ->ArgNames({"threadnc"})
      ->Args({0})
      ->Args({1})
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
}
