// Fuzz harness of NC programs under the sample tables: the input is the
// program, interpreted to its end as a run does. The samples' file
// sub-program O0012 lies beside it. A program the batch job takes for one
// without a block must move nothing and end with no NC error but the
// missing start line.
#include <string>

#include "fuzz/fuzz_support.h"
#include "nc/state.h"
#include "platform/files.h"
#include "ui/batch/batch_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sub_program_copied = [] {
    std::string text;
    read_whole_file(std::string(KORVAN_SAMPLES_DIR) + "/O0012", text);
    write_fuzz_file("O0012", text);
    return true;
  }();
  (void)sub_program_copied;
  reset_fuzz_state();
  const FuzzRun run =
      sample_tables(write_fuzz_file("program.nc", std::string_view(reinterpret_cast<const char*>(data), size)));
  read_run_tables(run);
  const bool holds_blocks = nc_program_holds_blocks(run.program);
  const int moved = run_fuzz_program(run);
  if (fuzz_strict() && !holds_blocks && (moved > 0 || (nc_error_code != kNcNoError && nc_error_code != kNcNoStartLine)))
    fuzz_fail("a program without a block moved %d times, NC error %d", moved, nc_error_code);
  return 0;
}
