// What a whole-run benchmark case's child process sends back to the
// parent: plain data, written and read whole through a pipe.
#pragma once

#include <time.h>

#include <cstdint>

#include "bench_programs.h"

// How a case's child ended its work.
enum CaseStatus : int32_t {
  kCaseRan = 0,        // the run was made; its own codes say how it ended
  kCaseNoTables = 1,   // a table under bench/data could not be read
  kCaseNoWork = 2,     // the work grid could not be allocated
  kCaseNoTool = 3,     // tool 1 is not in the table
  kCaseNoWindow = 4,   // the window could not be opened
  kCaseTimedOut = 5,   // the window's run did not end in time
  kCaseNoFolder = 6,   // no folder for the optimising run's outputs
};

// The processor time of the whole process so far, seconds: beside the wall
// time, it tells a case's cost on a busy machine.
inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct CaseResult {
  int32_t status = kCaseRan;      // CaseStatus
  int32_t run_end_code = 0;       // RunEndCode of the run
  int32_t nc_error = 0;           // nc_error_code at the end
  int32_t finished = 0;           // 1: the program reached its end
  double run_seconds = 0;         // wall time of the run handler
  double run_cpu_seconds = 0;     // processor time of the whole process over the same span
  int64_t stamps = 0;             // steps stamped
  int64_t motions = 0;            // motions handed to the stepping
  int64_t batched_steps = 0;      // steps cut in batches (KORVAN_STEP_BATCH)
  int64_t batches_across = 0;     // batches that held the steps of more than one motion
  uint64_t grid_bytes = 0;        // the work's footprint by its estimate
  WorkMeasure cut;
  int32_t within_stock = 0;       // 1: every height inside the stock's z range
  long start_kb = 0;              // the child's peak resident memory before the case, kB
  int64_t flushes = 0;            // window cases: the screen flushes of the run
};
