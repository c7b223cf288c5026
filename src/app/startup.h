// What the program's entry decides before any window exists: the switches
// of the command line, and the command line a second start hands to the
// running copy.
#pragma once

#include "foundation/folders.h"

struct String;

// The switches the command line asks for. logMsg is only wanted here: the
// entry turns it on once the log is named.
struct StartSwitches {
  unsigned char diag;      // "-diag", "-diagmsg", "-test"
  unsigned char diagMsg;   // "-diagmsg"
  unsigned char logMsg;    // "-logmsg", "-logall"
  unsigned char logExtra;  // "-logextra", "-logall"
  unsigned char testMode;  // "-test"
};

// Reads the words of the command line (letter case ignored); other words
// beginning with '-' and every other word change nothing.
StartSwitches readStartSwitches(const char *commandLine);

enum {
  HANDOFF_OK = 0,
  HANDOFF_NO_MEMORY = -3,
  HANDOFF_PATH_TOO_LONG = -21,  // a file's full path would not fit PATH_SIZE
};

// The command line for the running copy, which has its own current folder:
// each word that does not begin with '-' becomes the file's full path, and
// every word is written in double quotes. NULL with *status set on failure;
// for HANDOFF_PATH_TOO_LONG refused (PATH_SIZE bytes, may be NULL) receives
// the start of the word that did not fit.
String *makeHandOffLine(const char *commandLine, int *status, char *refused);

// Platform seam: the full path of a file name as the current folder makes
// it, into out (PATH_SIZE bytes): 0, or -1 when it does not fit.
int getStartFullPath(const char *name, char *out);
