// Shared main of the benchmark programs. Benchmarks come in pairs named
// "NAME/ours" and "NAME/reference"; both run in the same process on the same
// input. The first round runs every benchmark the filter selects; then each
// pair runs again, ours and the reference alternating, until it has
// --repetitions=N rounds (at least orbbench::minRepetitions, the default).
// Each round gives one ratio of the two real times; the median and spread are
// printed as "ratio NAME ..." (see support/bench_support.h).
#include <benchmark/benchmark.h>
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/bench_support.h"

// Runs the registered Google Benchmark cases once, then reruns each "/ours" and "/reference" pair
// alternately until the requested number of rounds is reached, and prints one ratio summary per
// pair followed by the collected notes. The Collector reporter sees every RunSpecifiedBenchmarks
// call and appends one seconds value per run name per round. That keeps the two vectors of a pair
// aligned by round, which is what summariseRatios needs to pair them by index. The orbbench
// helpers below also serve callers that do their own timing, and runProgram spawns a process with
// this environ and no shell.
extern char **environ;

namespace {

struct Collector : benchmark::ConsoleReporter {
  std::map<std::string, std::vector<double>> seconds;  // per run name, seconds per iteration, per round
  // Counters of the latest run of each name, formatted as " name=value"; each round overwrites
  // them, so the printed extras come from the last round.
  std::map<std::string, std::string> extras;
  std::vector<std::string> order;  // run names as first seen

  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &run : runs) {
      // Aggregate rows and runs with no iterations are skipped, so each round adds at most one
      // time per name.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double s = run.GetAdjustedRealTime();  // in the run's time unit
      // GetTimeUnitMultiplier gives units per second, so 2500 ns becomes 2500 / 1e9 = 2.5e-6 s.
      s /= benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.benchmark_name();
      if (!seconds.count(name)) order.push_back(name);
      seconds[name].push_back(s);
      std::string extra;
      for (auto &counter : run.counters) {
        char buf[96];
        snprintf(buf, sizeof buf, " %s=%.6g", counter.first.c_str(), (double)counter.second);
        extra += buf;
      }
      extras[name] = extra;
    }
  }
};

bool endsWith(const std::string &s, const std::string &tail)
{
  // The comparison is strict, so a name that is only "/ours" gives no pair with an empty base.
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A filter that selects exactly this benchmark name.
std::string exactly(const std::string &name)
{
  std::string out = "^";
  for (char c : name) {
    // Regex metacharacters are escaped, so "a.b/ours" becomes "^a\.b/ours$" and matches no other
    // name.
    if (strchr(".^$|()[]{}*+?\\", c)) out += '\\';
    out += c;
  }
  return out + "$";
}

double median(std::vector<double> v)
{
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // An even count averages the two middle values, so {1, 3, 5, 7} gives 4.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
  int repetitions = orbbench::minRepetitions;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    // The flag is removed from argv before benchmark::Initialize sees it; a smaller or unparsable
    // value (atoi gives 0) leaves at least minRepetitions.
    if (strncmp(argv[i], "--repetitions=", 14) == 0) repetitions = std::max(repetitions, atoi(argv[i] + 14));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::vector<std::string> pairs;
  for (const std::string &name : collector.order)
    if (endsWith(name, "/ours")) {
      std::string base = name.substr(0, name.size() - 5);
      // A pair forms only when the filter also ran its reference in the first round.
      if (collector.seconds.count(base + "/reference")) pairs.push_back(base);
    }
  // The first round was the call above; from then on, odd rounds run the reference first and even
  // rounds run ours first.
  for (int round = 1; round < repetitions; round++)
    for (const std::string &base : pairs) {
      std::string first = base + (round % 2 ? "/reference" : "/ours");
      std::string second = base + (round % 2 ? "/ours" : "/reference");
      benchmark::RunSpecifiedBenchmarks(&collector, exactly(first));
      benchmark::RunSpecifiedBenchmarks(&collector, exactly(second));
    }
  fflush(stdout);
  for (const std::string &base : pairs) {
    orbbench::Ratio r =
        orbbench::summariseRatios(collector.seconds[base + "/ours"], collector.seconds[base + "/reference"]);
    orbbench::printRatio(base, r, collector.extras[base + "/ours"], collector.extras[base + "/reference"]);
  }
  std::set<std::string> printed;
  // Benchmark bodies may add the same note in every round; the set prints each distinct line once,
  // in the order it was first added.
  for (const std::string &line : orbbench::notes())
    if (printed.insert(line).second) printf("%s\n", line.c_str());
  return 0;
}

namespace orbbench {

Ratio summariseRatios(const std::vector<double> &ours, const std::vector<double> &reference)
{
  Ratio r;
  std::vector<double> ratios, a, b;
  // Pairs go by index and stop at the shorter vector.
  for (size_t i = 0; i < ours.size() && i < reference.size(); i++) {
    // Written as a negation so that NaN reference times are dropped along with zero and negative
    // ones.
    if (!(reference[i] > 0)) continue;
    ratios.push_back(ours[i] / reference[i]);
    a.push_back(ours[i]);
    b.push_back(reference[i]);
  }
  if (ratios.empty()) return r;
  r.median = median(ratios);
  r.low = *std::min_element(ratios.begin(), ratios.end());
  r.high = *std::max_element(ratios.begin(), ratios.end());
  r.ours = median(a);
  r.reference = median(b);
  // Stays 0 when no pair survived, and printRatio then prints "n/a".
  r.repetitions = (int)ratios.size();
  return r;
}

Ratio compareAlternating(int repetitions, const std::function<double()> &ours,
                         const std::function<double()> &reference)
{
  repetitions = std::max(repetitions, minRepetitions);
  std::vector<double> a(repetitions), b(repetitions);
  for (int i = 0; i < repetitions; i++) {
    if (i % 2 == 0) {
      a[i] = ours();
      b[i] = reference();
    } else {
      b[i] = reference();
      a[i] = ours();
    }
  }
  return summariseRatios(a, b);
}

double timeSeconds(const std::function<void()> &work)
{
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printRatio(const std::string &name, const Ratio &ratio, const std::string &oursExtra,
                const std::string &referenceExtra)
{
  if (ratio.repetitions == 0) {
    printf("ratio %s n/a (no timing)\n", name.c_str());
    return;
  }
  printf("ratio %s %.3f (spread %.3f-%.3f over %d)\n", name.c_str(), ratio.median, ratio.low, ratio.high,
         ratio.repetitions);
  printf("  ours %.6g s%s\n  reference %.6g s%s\n", ratio.ours, oursExtra.c_str(), ratio.reference,
         referenceExtra.c_str());
  fflush(stdout);
}

std::vector<std::string> &notes()
{
  static std::vector<std::string> lines;
  return lines;
}

int runProgram(const std::vector<std::string> &args)
{
  if (args.empty()) return -1;
  std::vector<char *> argv;
  // The argv entries point into args, which must live until the spawn returns.
  for (const std::string &a : args) argv.push_back((char *)a.c_str());
  argv.push_back(NULL);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], NULL, NULL, argv.data(), environ) != 0) return -1;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal also gives -1, the same as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orbbench
