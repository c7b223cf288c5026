#include <windows.h>
#include <stdio.h>

#include "foundation/Log.h"

double getLogClock(void)
{
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // Whole microseconds without overflow for any uptime: split the counter
  // into whole seconds and the remainder before scaling.
  long long f = frequency.QuadPart, c = counter.QuadPart;
  if (f <= 0) return 0;
  long long micros = c / f * 1000000 + c % f * 1000000 / f;
  return micros / 1e6;
}

FILE *openLogFile(const char *path)
{
  DeleteFileA(path);
  return fopen(path, "ab");
}
