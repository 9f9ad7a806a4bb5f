// The real korvan binary run as a user runs a batch job: a fresh temporary
// folder holding the benchmark tables and a korvan.ini, the program started
// in it with a command line, waited for, and measured from outside.
//
// Invariants: every folder made here is removed by remove_job_folder; the
// measured child is the binary itself, spawned from a parent that never
// holds a work. The kernel takes the child's peak resident memory as the
// larger of its own and the spawning process's peak (the address space it
// left at the exec), so the peak is the job's own whenever it is above
// `parent_kb`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_programs.h"

// How a job folder is set up.
struct JobFolderContents {
  const BenchProgram* program = nullptr;  // its tool table is copied beside bench.ctl and bench.mtl
  bool all_threads = false;               // threadnc=YES (one stripe per processor), else NO
};

// Makes a fresh folder under /tmp with bench.ctl, bench.mtl and the
// program's tool table copied from bench/data and a korvan.ini naming them,
// its checks at their built-in defaults. Returns the folder, "" when it
// could not be made (whatever was made is removed).
std::string make_job_folder(const JobFolderContents& contents);

// Removes the folder and everything in it.
void remove_job_folder(const std::string& folder);

// What one job of the binary did.
struct BinaryJobEnd {
  int code = -1;             // exit code; -1 when it did not start or did not end by itself
  double wall_seconds = 0;   // from the spawn to the end of the process
  double cpu_seconds = 0;    // the child's user and system time, all its threads
  long peak_kb = 0;          // the child's peak resident memory (wait4's ru_maxrss), kB
  long parent_kb = 0;        // this process's peak resident memory at the spawn, kB
  std::string first_error;   // the first line the job wrote on standard error
};

// Runs `binary` with `args` in `folder` (standard output and error into
// files there), waits for it and measures it. Never throws.
BinaryJobEnd run_binary_job(const std::string& binary, const std::string& folder,
                            const std::vector<std::string>& args);

// The command line of a batch cut of the benchmark program at `path` on its
// stock box at `pitch` mm (work and move pitch), tool 1 in the spindle, the
// control point 50 mm above the stock's top, run by `run_switch`: `-X6` the
// normal run, `-X6f` the fast run, `-X7` the optimising run (it writes
// OPTNC.NC into the job's folder).
std::vector<std::string> batch_cut_arguments(const BenchProgram& program, const std::string& path, double pitch,
                                             const char* run_switch);

// The motion blocks of an NC text: lines that carry an X, Y or Z word
// outside parentheses. The benchmark programs are plain G00/G01, so each
// such line is one motion.
int64_t count_motion_lines(const std::string& text);

// Writes `copies` copies of the program at `source` to `target`, each
// without its M30 line, and one M30 at the end. Returns the motions of the
// written program (count_motion_lines), or -1 when a file could not be read
// or written.
int64_t write_repeated_program(const std::string& source, const std::string& target, int copies);
