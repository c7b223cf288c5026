#include "foundation/Log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

// Only the user-interface thread writes to the log; no lock is kept.
char logName[261];
FILE *logStream;
double logStart;

// The stream is binary and each line feed is written as CR LF, so that the
// file holds the same bytes on every build.
void writeLogText(const char *text)
{
  for (const char *p = text; *p;) {
    const char *nl = strchr(p, '\n');
    size_t n = nl ? (size_t)(nl - p) : strlen(p);
    fwrite(p, 1, n, logStream);
    if (!nl) break;
    fwrite("\r\n", 1, 2, logStream);
    p = nl + 1;
  }
}

}  // namespace

void formatLogStamp(char stamp[20], double elapsed)
{
  if (!(elapsed >= 0)) elapsed = 0;
  if (elapsed > 2e9) elapsed = 2e9;  // some 63 years: keeps the minutes within an int
  int seconds = (int)elapsed;
  int millis = (int)((elapsed - seconds) * 1000);
  snprintf(stamp, 20, "%d:%02d.%03d", seconds / 60, seconds % 60, millis);
}

void wlog(const char *format, ...)
{
  if (!format) {
    if (logStream) fclose(logStream);
    logStream = NULL;
    logName[0] = 0;
    logStart = 0;
    return;
  }
  if (!logStream && !logName[0]) {
    kqxstrncpy(logName, format, sizeof logName);
    logStart = getLogClock();
    return;
  }
  double elapsed = getLogClock() - logStart;

  char message[501];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (n < 0) {
    printf("wlog message vsnprintf error\n");
    return;
  }
  // A longer message is cut to the buffer: its first 500 characters.
  if (n > 499) printf("wlog message truncated\n");

  char stamp[20];
  formatLogStamp(stamp, elapsed);
  char line[520];
  // The line buffer holds any stamp below 2e9 s with a whole message; a
  // longer line would be cut at 519 characters and closed below.
  if (snprintf(line, sizeof line, "%s %s\n", stamp, message) >= (int)sizeof line) line[sizeof line - 1] = 0;

  if (!logStream) {
    logStream = openLogFile(logName);
    if (!logStream) {
      if (testMode) printf("wlog logfile NULL\n");
      return;
    }
  }
  writeLogText(line);
  size_t length = strlen(line);
  if (length == 0 || line[length - 1] != '\n') writeLogText("\n");
  fflush(logStream);
}
