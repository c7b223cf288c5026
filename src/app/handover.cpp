/*
 * Turns the system's wide command line into narrow text, takes its words apart, and accounts for
 * the names that are not opened. makeHandoverCommandLine gives the line after the program's name;
 * scanHandoverWord is called again and again from the position it returned to split that line,
 * marking each word's problem. getHandoverWordReason maps a problem to a refusal reason,
 * countHandoverRefused adds it to a tally, and getHandoverRefused and formatHandoverTally read
 * that tally to tell the user.
 */
#include "app/handover.h"

#include <stdio.h>
#include <string.h>

#include "foundation/String.h"

#include "foundation/memory.h"

const char *scanHandoverWord(const char *p, const char *end, HandoverWord *word)
{
  // The word is cleared first, so a NULL return leaves an empty word without a problem.
  word->text[0] = 0;
  word->problem = HANDOVER_WORD_OK;
  word->isSwitch = 0;
  if (!p) return NULL;
  while (p < end && *p == ' ') p++;
  if (p >= end || !*p) return NULL;
  int n = 0, tooLong = 0, lost = 0;
  auto keep = [&](char c) {
    if (c == (char)HANDOVER_LOST_CHAR) lost = 1;
    // Characters past HANDOVER_NAME_MAX are dropped but still consumed, so the next call starts
    // after this word, and a lost character beyond the limit still marks the word.
    if (n < HANDOVER_NAME_MAX)
      word->text[n++] = c;
    else
      tooLong = 1;
  };
  if (*p == '"' || *p == '\'') {
    char quote = *p++;
    int closed = 0;
    while (p < end && *p) {
      if (*p == quote) {
        // Example: the text "a""b" c gives the word a"b and returns the position of the blank
        // before c.
        if (p + 1 < end && p[1] == quote) {
          keep(quote);  // a doubled quote stands for one
          p += 2;
          continue;
        }
        p++;
        closed = 1;
        break;
      }
      keep(*p++);
    }
    if (!closed) word->problem = HANDOVER_WORD_UNCLOSED;
  } else {
    while (p < end && *p && *p != ' ') keep(*p++);
  }
  word->text[n] = 0;
  word->isSwitch = word->text[0] == '-';
  // A cut fragment is the gravest: it could name another file whole.
  if (word->problem == HANDOVER_WORD_OK) {
    if (lost)
      word->problem = HANDOVER_WORD_LOST;
    else if (tooLong)
      word->problem = HANDOVER_WORD_TOO_LONG;
  }
  return p;
}

int getHandoverWordReason(int problem)
{
  switch (problem) {
  case HANDOVER_WORD_TOO_LONG: return HANDOVER_REFUSED_TOO_LONG;
  case HANDOVER_WORD_UNCLOSED: return HANDOVER_REFUSED_UNCLOSED;
  case HANDOVER_WORD_LOST: return HANDOVER_REFUSED_LOST;
  default: return -1;
  }
}

void countHandoverRefused(HandoverTally *tally, int reason, int n, const char *name)
{
  if (!tally || reason < 0 || reason >= HANDOVER_REFUSED_KINDS || n <= 0) return;
  tally->refused[reason] += n;
  // Only the first name given is kept; a call with a NULL name leaves first empty for a later call
  // to fill.
  if (!tally->first[0] && name) kqxstrncpy(tally->first, name, sizeof tally->first);
}

int getHandoverRefused(const HandoverTally *tally)
{
  int n = 0;
  for (int i = 0; tally && i < HANDOVER_REFUSED_KINDS; i++) n += tally->refused[i];
  return n;
}

int formatHandoverTally(const HandoverTally *tally, char *text, int size)
{
  if (!text || size <= 0) return 0;
  text[0] = 0;
  int total = getHandoverRefused(tally);
  if (total == 0) return 0;
  static const char *const why[HANDOVER_REFUSED_KINDS] = {
      "longer than 260 characters",
      "would make a path longer than 260 characters",
      "began with a quote that was not closed, so it may have been cut short",
      "held characters that this system's code page cannot hold, so it would have opened another file",
      "came after the first 32,767 bytes of the command line handed over",
      "could not be queued for loading",
      "could not be handed over: the running Orbelund does not answer",
  };
  int n = snprintf(text, size, total == 1 ? "%d file name was not opened:\n" : "%d file names were not opened:\n",
                   total);
  // snprintf returns the length it wanted, so once the text is cut n reaches size, and both this
  // loop and the first name's part stop; the end clamps the result to size - 1.
  for (int i = 0; i < HANDOVER_REFUSED_KINDS && n >= 0 && n < size; i++)
    if (tally->refused[i]) n += snprintf(text + n, size - n, "\n%d %s", tally->refused[i], why[i]);
  String *first = tally->first[0] ? makeTextFromNarrowedName(tally->first) : NULL;
  if (first && n >= 0 && n < size) {
    // Shown with the characters it was given in, at most 200 of them.
    int64_t length = (int64_t)strlen(first->text), end = 0;
    uint32_t c;
    // The limit counts characters read by readTextChar, not bytes, so a name of multibyte
    // characters is cut only between characters.
    for (int k = 0; k < 200 && end < length; k++) end += readTextChar(first->text + end, length - end, &c);
    n += snprintf(text + n, size - n, "\n\nThe first: %.*s%s", (int)end, first->text, end < length ? "..." : "");
  }
  freeString(first);
  if (n < 0) return 0;
  return n < size ? n : size - 1;
}

String *makeHandoverCommandLine(const uint16_t *commandLine)
{
  static const uint16_t none[1] = {0};
  const uint16_t *p = commandLine ? commandLine : none;
  if (*p == '"') {
    p++;
    while (*p && *p != '"') p++;
    // A quoted program name without its closing quote takes the whole line, which leaves an empty
    // result.
    if (*p) p++;
  } else {
    while (*p && *p != ' ' && *p != '\t') p++;
  }
  while (*p == ' ' || *p == '\t') p++;
  // A unit takes at most four bytes: as a character of any code page the
  // system uses, or as a lost one with its marker.
  size_t wide = 0;
  while (p[wide]) wide++;
  // Example: 10 units need 41 bytes; this check keeps wide * 4 + 1 within an int.
  if (wide > (size_t)INT32_MAX / 4 - 1) return NULL;
  int room = (int)wide * 4 + 1;
  char *text = (char *)kqxmalloc((size_t)room);
  if (!text) return NULL;
  int n = narrowFileNameKeepingLost(p, text, room);
  String *line = n >= 0 ? makeString(NULL, text, n) : NULL;
  kqxfree(text);
  return line;
}
