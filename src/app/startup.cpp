#include "app/startup.h"

#include <string.h>
#include <strings.h>

#include "foundation/String.h"
#include "foundation/cmdline.h"
#include "foundation/memory.h"

namespace {

// A copy of the command line that nextarg may take apart.
char *copyLine(const char *commandLine)
{
  size_t n = commandLine ? strlen(commandLine) : 0;
  char *line = (char *)kqxmalloc(n + 1);
  if (!line) return NULL;
  if (n) memcpy(line, commandLine, n);
  line[n] = 0;
  return line;
}

}  // namespace

StartSwitches readStartSwitches(const char *commandLine)
{
  StartSwitches s;
  memset(&s, 0, sizeof s);
  char *line = copyLine(commandLine);
  if (!line) return s;
  char word[ARG_WORD_SIZE];
  for (;;) {
    nextarg(line, word);
    if (!word[0]) {
      if (!line[0]) break;
      continue;
    }
    if (strcasecmp(word, "-diag") == 0) {
      s.diag = 1;
    } else if (strcasecmp(word, "-diagmsg") == 0) {
      s.diag = 1;
      s.diagMsg = 1;
    } else if (strcasecmp(word, "-test") == 0) {
      s.diag = 1;
      s.testMode = 1;
    } else if (strcasecmp(word, "-logmsg") == 0) {
      s.logMsg = 1;
    } else if (strcasecmp(word, "-logextra") == 0) {
      s.logExtra = 1;
    } else if (strcasecmp(word, "-logall") == 0) {
      s.logMsg = 1;
      s.logExtra = 1;
    }
  }
  kqxfree(line);
  return s;
}

namespace {

// Appends the word in double quotes (a quote inside doubled, as nextarg
// reads it back) and a space.
String *appendQuoted(String *line, const char *word)
{
  line = concatString(line, "\"");
  char piece[2] = {0, 0};
  for (const char *p = word; line && *p; p++) {
    piece[0] = *p;
    line = concatString(line, *p == '"' ? "\"\"" : piece);
  }
  if (line) line = concatString(line, "\" ");
  return line;
}

}  // namespace

String *makeHandOffLine(const char *commandLine, int *status, char *refused)
{
  int ignored;
  if (!status) status = &ignored;
  *status = HANDOFF_OK;
  if (refused) refused[0] = 0;
  char *line = copyLine(commandLine);
  String *out = line ? makeStringc("") : NULL;
  if (!out) {
    kqxfree(line);
    *status = HANDOFF_NO_MEMORY;
    return NULL;
  }
  char word[ARG_WORD_SIZE];
  char full[PATH_SIZE];
  for (;;) {
    nextarg(line, word);
    if (!word[0]) {
      if (!line[0]) break;
      continue;
    }
    const char *sent = word;
    if (word[0] != '-') {
      // A word of the longest length nextarg gives may have been cut (the
      // rest left for the next word): refused with the names that do not fit.
      if (strlen(word) >= ARG_WORD_SIZE - 1 || getStartFullPath(word, full) != 0) {
        if (refused) kqxstrncpy(refused, word, PATH_SIZE);
        *status = HANDOFF_PATH_TOO_LONG;
        break;
      }
      sent = full;
    }
    out = appendQuoted(out, sent);
    if (!out) {
      *status = HANDOFF_NO_MEMORY;
      break;
    }
  }
  kqxfree(line);
  if (*status != HANDOFF_OK) {
    freeString(out);
    return NULL;
  }
  return out;
}
