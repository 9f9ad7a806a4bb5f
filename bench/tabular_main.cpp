// The main of the benchmarks that report counters: Google Benchmark's own,
// with the counters as table columns unless the command line says otherwise.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool tabular_given = false;
  for (int i = 1; i < argc; ++i) tabular_given |= std::strncmp(argv[i], "--benchmark_counters_tabular", 28) == 0;
  static char tabular[] = "--benchmark_counters_tabular=true";
  if (!tabular_given) args.push_back(tabular);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
