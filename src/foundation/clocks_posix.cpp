#include <time.h>

#include "foundation/clocks.h"

void getmillitime(MilliTime *now)
{
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  now->seconds = t.tv_sec;
  now->millis = (int)(t.tv_nsec / 1000000);
}

// The monotonic clock in nanoseconds stands in for the performance counter.
uint64_t getperfcounter(uint64_t *frequency)
{
  struct timespec t;
  if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) {
    *frequency = 0;
    return 0;
  }
  *frequency = 1000000000u;
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}
