/*
 * The Windows side of the clock seam: _ftime64 gives the wall clock, and the performance counter
 * gives durations.
 */
#include <sys/timeb.h>
#include <windows.h>

#include "foundation/clocks.h"

void getmillitime(MilliTime *now)
{
  struct __timeb64 t;
  _ftime64(&t);
  now->seconds = t.time;
  now->millis = t.millitm;
}

uint64_t getperfcounter(uint64_t *frequency)
{
  LARGE_INTEGER f, c;
  // Either call failing gives frequency 0, which countermicros turns into 0 microseconds.
  if (!QueryPerformanceFrequency(&f) || !QueryPerformanceCounter(&c)) {
    *frequency = 0;
    return 0;
  }
  *frequency = (uint64_t)f.QuadPart;
  return (uint64_t)c.QuadPart;
}
