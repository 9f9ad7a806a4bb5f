// Fuzz harness of the verification report's template: the input is the
// template, expanded against check results with tools, codes, extents and
// times set. Text without "$" must come back unchanged.
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/state.h"
#include "fuzz/fuzz_support.h"
#include "nc/state.h"
#include "output/verify_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  const std::string_view form(reinterpret_cast<const char*>(data), size);
  CheckRunResults results;
  results.sequence_count = 2;
  results.sequence_tool[0] = 1;
  results.sequence_tool[1] = 150;
  results.g_used[54] = results.m_used[6] = results.d_used[1] = results.h_used[999] = 1;
  results.feed_time = 1e300;
  results.cutting_distance = -1e300;
  offset_memory.work[200] = Vec3{1, 2, 3};
  const std::string text = expand_verify_template(form, results);
  if (form.find('$') == std::string_view::npos && text != form) std::abort();
  return 0;
}
