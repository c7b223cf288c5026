// The file names handed to the program: the words of its own command line,
// of a command line that a second start hands to the running copy, and the
// names dropped on a map window. One scanner takes the words apart for the
// sender and the receiver alike, and one tally says what became of the
// names that were not opened: a name is opened exactly as it was given, or
// the user is told that it was not, never cut, altered or dropped silently.
#pragma once
#include <stdint.h>

#include "foundation/widetext.h"

struct String;

enum {
  HANDOVER_NAME_MAX = 260,    // longest file name taken (characters)
  HANDOVER_LINE_MAX = 32767,  // longest command line a running copy takes at once (bytes, without the NUL)
  // Stands in a command line for a character that this system's code page
  // cannot hold: no file name holds it, so a word with it is refused rather
  // than opened under a name that another character replaced.
  HANDOVER_LOST_CHAR = TEXT_LOST_CHAR,
};

// What is wrong with a word.
enum {
  HANDOVER_WORD_OK = 0,
  HANDOVER_WORD_TOO_LONG,  // over HANDOVER_NAME_MAX characters (the word holds the first ones)
  HANDOVER_WORD_UNCLOSED,  // its opening quote is never closed: it may be a cut fragment
  HANDOVER_WORD_LOST,      // holds HANDOVER_LOST_CHAR
};

struct HandoverWord {
  char text[HANDOVER_NAME_MAX + 1];
  int problem;   // HANDOVER_WORD_
  int isSwitch;  // begins with '-': a switch, not a file name
};

// Takes the next word of the text from p up to end (the end, or the first
// NUL before it, ends the text). Blanks separate words; a word in double or
// single quotes may hold blanks, a doubled quote inside stands for one, and
// the word ends with its closing quote. Returns the position just after the
// word (after its closing quote), or NULL when only blanks remain. A quoted
// "" gives an empty word, which is no name.
const char *scanHandoverWord(const char *p, const char *end, HandoverWord *word);

// Why a name was not opened.
enum {
  HANDOVER_REFUSED_TOO_LONG,     // the name is over 260 characters
  HANDOVER_REFUSED_PATH_LONG,    // its full path would be over 260 characters
  HANDOVER_REFUSED_UNCLOSED,     // a quote is not closed: it may be cut short
  HANDOVER_REFUSED_LOST,         // a character the code page cannot hold
  HANDOVER_REFUSED_NOT_TAKEN,    // beyond the part of a handed-over line that is taken
  HANDOVER_REFUSED_NOT_QUEUED,   // its load could not be queued
  HANDOVER_REFUSED_NOT_HANDED,   // the running copy did not take it
  HANDOVER_REFUSED_KINDS
};

struct HandoverTally {
  int refused[HANDOVER_REFUSED_KINDS];    // names, by reason
  char first[4 * HANDOVER_NAME_MAX + 1];  // the first name refused (may be empty: not known)
};

// Counts n names refused for the reason; name (may be NULL; in the code page,
// a lost character kept after its TEXT_LOST_CHAR as narrowFileNameKeepingLost
// keeps it) is kept when it is the first one known, and told with the
// characters it was given in.
void countHandoverRefused(HandoverTally *tally, int reason, int n, const char *name);
// Names refused in all.
int getHandoverRefused(const HandoverTally *tally);
// The message that tells the user which names were not opened and why, into
// text (size bytes): its length, or 0 when every name was taken.
int formatHandoverTally(const HandoverTally *tally, char *text, int size);
// The reason a word with this problem is refused (HANDOVER_REFUSED_), or -1
// for a word without a problem.
int getHandoverWordReason(int problem);

// ---- From the system's wide text ----

// The command line after the program's name (the name is skipped as the
// system's start-up code skips it: a quoted name to its closing quote, else
// to the first blank or tab), in this system's code page as file names are
// (narrowFileNameKeepingLost: a character the code page cannot hold exactly
// becomes HANDOVER_LOST_CHAR, never a look-alike, and is kept after it only
// to be shown); NULL without memory.
String *makeHandoverCommandLine(const uint16_t *commandLine);
// The program's own command line, made as above from the system's wide one
// (platform seam).
String *getHandoverCommandLine(void);
