/*
 * Gives the log its POSIX platform seam: a monotonic clock in seconds, and the log file unlinked
 * and reopened for appending.
 */
#include <limits.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/posixpaths.h"

double getLogClock(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Nanoseconds are cut to whole microseconds before dividing.
  long long micros = (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
  return micros / 1e6;
}

FILE *openLogFile(const char *path)
{
  char name[PATH_MAX];
  if (!toPosixPath(path, name, sizeof name)) return NULL;
  unlink(name);
  return fopen(name, "ab");
}
