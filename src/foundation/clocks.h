// Clocks: wall-clock seconds for time stamps, the performance counter for
// every duration.
#pragma once
#include <stdint.h>

// One reading of the C library's millisecond wall clock.
struct MilliTime {
  int64_t seconds;  // since 1970
  int millis;       // 0..999
};

// Wall-clock seconds since 1970 with millisecond resolution.
double timeseconds(void);
// The performance counter in seconds, microsecond resolution.
double perfseconds(void);
// Whole microseconds of counter ticks at frequency ticks a second, without
// overflow for any counter (0 for a frequency of 0).
uint64_t countermicros(uint64_t counter, uint64_t frequency);
// Prints "  %-15s %7.3fus [%d]\n": the time per repetition between two
// readings of the millisecond clock.
void printtiming(const char *label, const MilliTime *start, const MilliTime *end, int repetitions);

// Platform seam.
void getmillitime(MilliTime *now);
// The counter now and its ticks per second; 0 when there is no counter.
uint64_t getperfcounter(uint64_t *frequency);
