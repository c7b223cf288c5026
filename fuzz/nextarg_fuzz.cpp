// Command-line word splitting and the other small text readers of the
// utility routines, on any bytes: no read or write outside the buffers, every
// loop over a line ends, and every accepted number is within its range.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/String.h"
#include "foundation/cmdline.h"
#include "foundation/colours.h"
#include "foundation/filename.h"
#include "foundation/numbers.h"
#include "foundation/texts.h"

namespace {

// Splits the whole line with fn as the program does, checking each step.
void splitAll(const std::string &text, int (*fn)(char *, char *), bool quotes)
{
  // Exact sizes, so that the sanitizer sees any byte touched beyond them.
  char *line = (char *)malloc(text.size() + 1);
  memcpy(line, text.c_str(), text.size() + 1);
  char *word = (char *)malloc(ARG_WORD_SIZE);
  size_t steps = 0;
  for (;;) {
    size_t before = strlen(line);
    std::string old = line;
    int rc = fn(line, word);
    size_t after = strlen(line);
    size_t wordLen = strlen(word);
    if (wordLen > ARG_WORD_SIZE - 1) abort();
    if (rc != 0 && rc != 1) abort();
    if (rc == 1 && !quotes) abort();
    // What stays is always the end of what was there.
    if (after > before || old.compare(before - after, after, line) != 0) abort();
    if (rc == 0 && wordLen > 0) {
      // An unquoted word is taken as it stood, after the leading spaces.
      size_t start = old.find_first_not_of(' ');
      if (start == std::string::npos || old.compare(start, wordLen, word) != 0) abort();
      if (strchr(word, ' ')) abort();
    }
    if (wordLen == 0 && rc == 0) {
      if (after != 0) abort();  // an empty unquoted word means the line is used up
      break;
    }
    if (after >= before) abort();  // every word moves the line on
    if (++steps > text.size() + 1) abort();
  }
  free(word);
  free(line);
}

void checkNumbers(const char *s)
{
  int v = parseint(s);
  if (v != BAD_NUMBER) {
    if (v < -999999999 || v > 999999999) abort();
    if (strtol(s, NULL, 10) != v) abort();
  }
  v = parsemilli(s);
  if (v != BAD_NUMBER) {
    if (v < -999999999 || v > 999999999) abort();
    if (strcmp(s, ".") != 0 && llround(strtod(s, NULL) * 1000) != v) abort();
  }
  v = parsehms(s);
  if (v != BAD_NUMBER && (v < -86400 || v > 86400)) abort();
  int error = 0;
  v = hextobyte(s, &error);
  if (v < 0 || v > 255 || (error && v != 0)) abort();
  v = colournumber(s, 16);
  if (v != BAD_NUMBER && (v < 0 || v > 15)) abort();
}

void checkNames(const std::string &text)
{
  const char *s = text.c_str();
  const char *ext = getext(s);
  const char *name = getfilename(s);
  if (ext < s || ext > s + text.size() || name < s || name > s + text.size()) abort();
  isimagename(s);
  isequal(s, "-diag");
  isprefix(s, "-diagmsg");
  // addext never writes past the size it is given.
  for (int size : {1, 16, 64}) {
    char *buf = (char *)malloc((size_t)size);
    snprintf(buf, (size_t)size, "%s", s);
    int rc = addext(buf, "gpx", size);
    if (rc < -1 || rc > 1 || strlen(buf) >= (size_t)size) abort();
    free(buf);
  }
  freeString(endashes(makeStringc(s)));
  char *copy = strdup(s);
  cutfilename(copy);
  free(copy);
}

void checkFormat(const uint8_t *data, size_t size)
{
  if (size < 9) return;
  double x;
  memcpy(&x, data, sizeof x);
  int decimals = (int8_t)data[8];
  char *buf = (char *)malloc(FMTDOUBLE_SIZE);
  fmtdouble(buf, x, decimals);
  if (strlen(buf) >= FMTDOUBLE_SIZE) abort();
  free(buf);
  int32_t ms;
  memcpy(&ms, data, sizeof ms);
  buf = (char *)malloc(FMTMILLIS_SIZE);
  fmtmillis(buf, ms);
  free(buf);
}

}  // namespace

// The "no room" lines of addext would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size);
  text = text.c_str();  // up to the first NUL, as the program sees a line
  splitAll(text, nextarg, true);
  splitAll(text, nextword, false);
  checkNumbers(text.c_str());
  checkNames(text);
  checkFormat(data, size);
  return 0;
}
