// Shared main of the benchmark programs. Benchmarks come in pairs named
// "NAME/ours" and "NAME/reference"; both run in the same process on the same
// input, and the ratio of their real times is printed as "ratio NAME VALUE",
// followed by the absolute figures.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "support/bench_support.h"

namespace {

struct Collector : benchmark::ConsoleReporter {
  std::map<std::string, double> seconds;  // per run name, seconds per iteration
  std::map<std::string, std::string> extras;

  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double s = run.GetAdjustedRealTime();  // in the run's time unit
      s /= benchmark::GetTimeUnitMultiplier(run.time_unit);
      seconds[run.benchmark_name()] = s;
      std::string extra;
      for (auto &counter : run.counters) {
        char buf[96];
        snprintf(buf, sizeof buf, " %s=%.6g", counter.first.c_str(), (double)counter.second);
        extra += buf;
      }
      extras[run.benchmark_name()] = extra;
    }
  }
};

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  fflush(stdout);
  for (auto &entry : collector.seconds) {
    const std::string &name = entry.first;
    const std::string suffix = "/ours";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string base = name.substr(0, name.size() - suffix.size());
    auto ref = collector.seconds.find(base + "/reference");
    if (ref == collector.seconds.end() || ref->second <= 0) continue;
    printf("ratio %s %.3f\n", base.c_str(), entry.second / ref->second);
    printf("  ours %.6g s%s\n  reference %.6g s%s\n", entry.second, collector.extras[name].c_str(), ref->second,
           collector.extras[base + "/reference"].c_str());
  }
  for (const std::string &line : orbbench::notes()) printf("%s\n", line.c_str());
  return 0;
}

std::vector<std::string> &orbbench::notes()
{
  static std::vector<std::string> lines;
  return lines;
}
