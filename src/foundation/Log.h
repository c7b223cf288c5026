// wlog: the program's one log writer. One process-wide text file, one
// time-stamped line per call; the callers decide which lines are written.
#pragma once
#include <stdio.h>

// wlog (NULL) closes the log and forgets its name. With no log named, the
// format text itself is taken as the log file's path (cut to 260 characters)
// and the clock starts; nothing is written yet. Otherwise the formatted
// message is written as one line "minutes:seconds.milliseconds message",
// ending in CR LF. The first line of each naming deletes any older file of
// that name and starts a fresh one.
void wlog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The time stamp of a line written elapsed seconds after naming: whole
// minutes (not wrapped into hours), seconds and milliseconds, "%d:%02d.%03d".
void formatLogStamp(char stamp[20], double elapsed);

// Platform seam: the performance counter in seconds (microsecond resolution),
// and the log file deleted and opened afresh for appending bytes.
double getLogClock(void);
FILE *openLogFile(const char *path);
