// What the fuzz harnesses share: a per-process work folder the readers read
// their files from, the input split into several files, the strict checks
// and the table and interpreter sequences of a run.
//
// Every harness entry starts from the program-start state of the records
// it touches (reset_fuzz_state), so one input never depends on another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The harness entry every harness defines (libFuzzer's name).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The work folder of this process (under KORVAN_FUZZ_WORK_DIR, else in
// /dev/shm when there is one), made on first use and removed at exit; it is
// also the current folder, so the readers' files in the current folder
// (WAIT M-code handshake files) stay inside it.
const std::string& fuzz_folder();
// Writes `contents` into the work folder under `name` and returns its path.
std::string write_fuzz_file(const std::string& name, std::string_view contents);

// Strict checks (KORVAN_FUZZ_STRICT=1): every value written reads back as
// the same value, non-finite values are never written, and every emitted
// block is valid (a motion type of its own, finite coordinates and arcs).
bool fuzz_strict();
// Prints the harness's complaint and aborts, so the fuzzer reports it.
[[noreturn]] void fuzz_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The input cut at every line that is exactly kFuzzPartSeparator: the
// parts without the separator lines. Always at least one part.
inline constexpr std::string_view kFuzzPartSeparator = "@@@@";
std::vector<std::string_view> split_fuzz_parts(const uint8_t* data, size_t size);

// Every record the readers and the interpreter use back to program start,
// the interpreter's hooks installed and the tool arrays sized.
void reset_fuzz_state();

// The four paths of a run's tables and program.
struct FuzzRun {
  std::string controller_table;
  std::string machine_table;
  std::string tool_table;
  std::string program;
};
// The tables of the samples folder, with the program to run.
FuzzRun sample_tables(const std::string& program);
// Reads the three tables of `run` (after reset_fuzz_state).
void read_run_tables(const FuzzRun& run);

// Blocks one input may produce: NC programs may loop for ever on purpose.
inline constexpr int kMaxFuzzBlocks = 20000;
// Interprets the program of `run` to its end (or kMaxFuzzBlocks): every
// block through the interpreter, the next-block engine and block finishing,
// as a run does; in strict mode every emitted block is checked. The number
// of blocks that moved.
int run_fuzz_program(const FuzzRun& run);
// Aborts (strict mode) when the current motion block is not one a run can
// execute.
void check_motion_block();

// Cuts the current work once with the current tool (already selected for
// the work's pitch): a plunge at the work's centre, a level move along +X,
// one along -Y and an oblique ramp to the origin corner, stamped on two
// stripes of the pool with every threshold forced off, so that the rows of
// every stamp are split. Aborts when a height ends above where it was or
// not finite, or (strict mode) when the same cut on the calling thread
// alone gives other heights, attributes or line tags.
void cut_fuzz_work_once();
