// The main of run_bench: Google Benchmark's own with the counters as table
// columns (as tabular_main.cpp), and the long million-motion case
// registered only when the filter asks for it, so that a plain run_bench
// never starts it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "binary_cases.h"

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool tabular_given = false;
  for (int i = 1; i < argc; ++i) tabular_given |= std::strncmp(argv[i], "--benchmark_counters_tabular", 28) == 0;
  static char tabular[] = "--benchmark_counters_tabular=true";
  if (!tabular_given) args.push_back(tabular);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // A negative filter ("-million") leaves it out as well.
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (!filter.starts_with("-") && filter.find("million") != std::string::npos) register_million_motion_case();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
