// What the program's entry decides before any window exists: the switches
// of the command line, and the command line a second start hands to the
// running copy.
#pragma once

#include "app/handover.h"
#include "foundation/desktop.h"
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
};
// What the running copy answered to a piece: taken, no answer within the
// time (it is not waited for again), or an answer that it could not take it.
enum {
  HANDOFF_PIECE_TAKEN = 0,
  HANDOFF_PIECE_UNANSWERED = -1,
  HANDOFF_PIECE_REFUSED = -2,
};

// Hands the command line to the running copy, which has its own current
// folder: each file word becomes the file's full path, and every word goes
// in double quotes (a quote inside doubled). The words go in pieces of whole
// words, each at most pieceMax bytes (without the NUL): send(data, piece)
// answers HANDOFF_PIECE_: after a piece left unanswered nothing more is sent;
// a refused piece's names are counted as not queued, and the next pieces
// still go. A name that cannot be sent whole and exact (handover.h), or that
// was not sent or taken, is counted in tally; but a name with a character
// the code page cannot hold goes as it was given, for the running copy to
// refuse and tell with the names it loads. A line without
// words goes as one empty piece. Returns the number of pieces taken, or
// HANDOFF_NO_MEMORY (nothing sent).
int handOffCommandLine(const char *commandLine, int pieceMax, int (*send)(void *data, const char *piece), void *data,
                       HandoverTally *tally);

// Platform seam: the full path of a file name as the current folder makes
// it, into out (PATH_SIZE bytes): 0, or -1 when it does not fit.
int getStartFullPath(const char *name, char *out);

// ---- What a second start brings forward ----

// A running copy's windows as a second start sees them: whether a window is
// enabled (a message box or question that holds its owner disables it),
// whether it is shown, and its owner (NULL when none).
struct StartWindowLook {
  int (*enabled)(void *data, HWND window);
  int (*visible)(void *data, HWND window);
  HWND (*owner)(void *data, HWND window);
  void *data;
};
enum {
  START_FRONT_OWNERS = 8,    // owners followed from a box to the map window at most
  START_FRONT_WINDOWS = 64,  // the copy's windows looked at, from the top down
};
// What a second start brings forward of the running copy's map window: what
// takes its input. Of the copy's windows (windows, count of them, the
// topmost first) the first that is shown, enabled and holds its owner (the
// owner is disabled), and whose owners lead to the map window within
// START_FRONT_OWNERS steps: a message box over the map window, a question of
// a box such as Go-to, a question over a box that holds the window. Else the
// window itself: no box open, or only modeless boxes, which leave the window
// its input. Bringing the window forward past its box would give it the
// keys the box waits for.
HWND findStartFront(HWND window, const HWND *windows, int count, const StartWindowLook *look);
// Platform seam: findStartFront over the copy's top-level windows (the
// first START_FRONT_WINDOWS from the top down) with the system's answers.
HWND getStartFront(HWND window);
