// Fuzz harness of the tool table and its arbor files: the input's first
// part is the table, the following parts are the arbor files the samples
// name (bt40-standard.atl, slim-holder.atl, then a3.atl, a4.atl, ...). The
// first tools read then cut a small work on two stripes as on one.
#include <string>

#include "core/ini_settings.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "fuzz/fuzz_support.h"
#include "work/work_define.h"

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

// The first few defined tools each cut a small work, holders and shanks
// cutting too, so that what the table gives reaches the stamp.
constexpr int kToolsCut = 3;
void cut_with_tools() {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = 0.5;
  if (make_work_from_box({0, 0, -20}, {20, 15, 10}) != 1) fuzz_fail("the work cannot be made");
  ini_settings.checks.arbor_check = 2;
  int cut = 0;
  for (int n = 1; n < tool_count() && cut < kToolsCut; ++n) {
    if (!tool_table.cutter[static_cast<std::size_t>(n)].defined) continue;
    select_tool(n, 0, work_grid.pitch);
    cut_fuzz_work_once();
    ++cut;
  }
  std::string problem;
  if (check_work_grid(&problem) != 1) fuzz_fail("work grid broken after the cuts: %s", problem.c_str());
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
  cut_with_tools();
  return 0;
}
