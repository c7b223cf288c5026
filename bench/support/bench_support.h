// Helpers for the benchmark programs.
//
// One timing of ours beside one of the reference says as much about what else
// the machine was doing as about the code, and two runs disagree. So every
// ratio is the median of at least five repetitions within the run, ours and
// the reference alternating, each repetition giving its own ratio; the spread
// of those ratios is printed beside the median:
//   ratio NAME MEDIAN (spread LOW-HIGH over N)
// followed by the median seconds of each side.
//
// Google Benchmark pairs named "NAME/ours" and "NAME/reference" get this from
// the shared main (support/bench_main.cpp) without anything more. A
// comparison timed by the caller, such as one whole process against another,
// uses the same rule through compareAlternating and printRatio:
//   orbbench::Ratio r = orbbench::compareAlternating(
//       orbbench::minRepetitions, [] { return orbbench::timeSeconds(runOurs); },
//       [] { return orbbench::timeSeconds(runReference); });
//   orbbench::printRatio("gpx_load_vs_other", r);
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace orbbench {

const int minRepetitions = 5;

struct Ratio {
  double median = 0, low = 0, high = 0;  // of the per-repetition ratios
  double ours = 0, reference = 0;        // median seconds of each side
  int repetitions = 0;                   // 0: nothing to compare
};

// The ratio of paired timings: ours[i] and reference[i] come from repetition
// i. Pairs with a reference time of 0 or less are left out.
Ratio summariseRatios(const std::vector<double> &ours, const std::vector<double> &reference);

// Runs the two sides alternately (ours first in even repetitions, the
// reference first in odd ones), each call returning the seconds it measured.
Ratio compareAlternating(int repetitions, const std::function<double()> &ours,
                         const std::function<double()> &reference);

// Wall-clock seconds of one call of work.
double timeSeconds(const std::function<void()> &work);

// "ratio NAME MEDIAN (spread LOW-HIGH over N)" and the two median times;
// extras are appended to those two lines (counters and the like).
void printRatio(const std::string &name, const Ratio &ratio, const std::string &oursExtra = "",
                const std::string &referenceExtra = "");

// Lines printed after the ratios (peak memory, largest differences, ...);
// a line added more than once is printed once.
std::vector<std::string> &notes();

// Runs a program (found on PATH when the name has no '/') with its arguments
// and waits for it: its exit status, or -1 when it could not be started. No
// shell reads the words, so paths may hold blanks, quotes or anything else.
int runProgram(const std::vector<std::string> &args);

}  // namespace orbbench
