// Fuzz harness of the tool table and its arbor files: the input's first
// part is the table, the following parts are the arbor files the samples
// name (bt40-standard.atl, slim-holder.atl, then a3.atl, a4.atl, ...).
#include <string>

#include "core/state.h"
#include "core/tool_table.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string arbor_file_name(std::size_t part) {
  if (part == 1) return "bt40-standard.atl";
  if (part == 2) return "slim-holder.atl";
  return "a" + std::to_string(part) + ".atl";
}

void check_arbor(const ArborRecord& a, int tool) {
  if (a.steps < 0 || a.steps > kMaxArborSteps) fuzz_fail("tool %d: arbor with %d steps", tool, a.steps);
}

void check_tools() {
  const ToolTable& t = tool_table;
  const std::size_t n = static_cast<std::size_t>(tool_count());
  if (t.used.size() != n || t.cutter.size() != n || t.length.size() != n || t.arbor.size() != n ||
      t.opt_feed.size() != n || t.limit.size() != n || t.shift.size() != n || t.pen.size() != n)
    fuzz_fail("the tool arrays are not all %zu long", n);
  check_arbor(t.header_arbor, -1);
  for (std::size_t i = 0; i < n; ++i) {
    check_arbor(t.arbor[i], static_cast<int>(i));
    if (t.pen[i] < 0 || t.pen[i] > 7) fuzz_fail("tool %zu: pen %d", i, t.pen[i]);
    for (int c = 0; c < 4; ++c)
      if (t.opt_feed[i].pair_count[c] < 0 || t.opt_feed[i].pair_count[c] > 19)
        fuzz_fail("tool %zu: %d feed pairs", i, t.opt_feed[i].pair_count[c]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  const std::vector<std::string_view> parts = split_fuzz_parts(data, size);
  // Arbor files of an earlier input must not be found by this one.
  for (std::size_t i = 1; i <= 4; ++i) write_fuzz_file(arbor_file_name(i), i < parts.size() ? parts[i] : "");
  for (std::size_t i = 5; i < parts.size(); ++i) write_fuzz_file(arbor_file_name(i), parts[i]);
  table_file_state.tool_table.path = write_fuzz_file("atc.ttl", parts[0]);
  read_tool_table();
  if (fuzz_strict()) check_tools();
  return 0;
}
