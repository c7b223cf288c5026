#include "foundation/cmdline.h"

#include <string.h>

namespace {

const int maxWord = ARG_WORD_SIZE - 1;

char *skipSpaces(char *p)
{
  while (*p == ' ') p++;
  return p;
}

// Takes an unquoted run of non-space characters from p into word; returns
// the first byte of the line that stays.
char *takeRun(char *p, char *word)
{
  int n = 0;
  while (*p && *p != ' ' && n < maxWord) word[n++] = *p++;
  word[n] = 0;
  // The run is whole when a space ends it (even at exactly 260 characters):
  // that space goes with it.
  if (*p == ' ') p++;
  return p;
}

char *takeQuoted(char *p, char *word)
{
  char quote = *p++;
  int n = 0;
  while (*p) {
    if (*p == quote) {
      if (p[1] != quote) {
        p++;  // the closing quote
        break;
      }
      if (n >= maxWord) break;
      word[n++] = quote;
      p += 2;
      continue;
    }
    if (n >= maxWord) break;
    word[n++] = *p++;
  }
  word[n] = 0;
  return p;
}

void dropFront(char *line, char *rest)
{
  memmove(line, rest, strlen(rest) + 1);
}

}  // namespace

int nextarg(char *line, char *word)
{
  if (!word) return 0;
  word[0] = 0;
  if (!line) return 0;
  char *p = skipSpaces(line);
  if (!*p) {
    line[0] = 0;
    return 0;
  }
  if (*p == '"' || *p == '\'') {
    dropFront(line, takeQuoted(p, word));
    return 1;
  }
  dropFront(line, takeRun(p, word));
  return 0;
}

int nextword(char *line, char *word)
{
  if (!word) return 0;
  word[0] = 0;
  if (!line) return 0;
  char *p = skipSpaces(line);
  dropFront(line, takeRun(p, word));
  return 0;
}
