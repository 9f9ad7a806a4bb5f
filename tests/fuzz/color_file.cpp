// Fuzz harness of colour files: the input is the file, read into the
// staging colours and made active.
#include "core/color_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  const std::string path = write_fuzz_file("colors.ctc", std::string_view(reinterpret_cast<const char*>(data), size));
  if (read_color_file(path) == 1) restore_colour_settings();
  return 0;
}
