#include "foundation/clocks.h"

#include <stdio.h>

double timeseconds(void)
{
  MilliTime now;
  getmillitime(&now);
  return (double)now.seconds + now.millis / 1000.0;
}

uint64_t countermicros(uint64_t counter, uint64_t frequency)
{
  if (frequency == 0) return 0;
  // counter * 1,000,000 would wrap after a few days of a 10 MHz counter;
  // whole seconds and the remainder are scaled apart.
  uint64_t whole = counter / frequency;
  uint64_t rest = counter % frequency;
  uint64_t restMicros;
  if (rest <= UINT64_MAX / 1000000u)
    restMicros = rest * 1000000u / frequency;
  else  // a counter faster than 18 THz: precision of a double is plenty
    restMicros = (uint64_t)((double)rest / (double)frequency * 1e6);
  return whole * 1000000u + restMicros;
}

double perfseconds(void)
{
  uint64_t frequency = 0;
  uint64_t counter = getperfcounter(&frequency);
  return (double)countermicros(counter, frequency) / 1e6;
}

void printtiming(const char *label, const MilliTime *start, const MilliTime *end, int repetitions)
{
  if (!start || !end) return;
  double ms = (double)(end->seconds - start->seconds) * 1000 + (end->millis - start->millis);
  // No repetitions still took the time once; dividing by 0 would print inf.
  double per = ms * 1000 / (repetitions > 0 ? repetitions : 1);
  printf("  %-15s %7.3fus [%d]\n", label ? label : "", per, repetitions);
}
