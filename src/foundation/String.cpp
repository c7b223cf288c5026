/*
 * Makes, edits and queries String records, each one heap block holding its own characters.
 * Constructors size the block through allocString, which rejects lengths outside 0..INT32_MAX
 * before any allocation. Editing operations take ownership of their argument: they return it
 * unchanged when there is nothing to do, or else a new String with the argument freed. They also
 * free it when the new block cannot be made. Queries only read, and a self-test runs each
 * operation on fixed texts.
 */
#include "foundation/String.h"

#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"

namespace {

// Makes an empty String with room for n characters. n arrives in 64 bits so
// that sums of lengths are checked here, not wrapped by the caller.
String *allocString(int64_t n)
{
  // A negative or over-large n can arrive from a sum of lengths computed in 64 bits, so it is
  // refused here rather than wrapped into a small allocation.
  if (n < 0 || n > INT32_MAX) {
    printf("Bad length for String: %lld\n", (long long)n);
    return NULL;
  }
  // The header up to chars, then n characters and one NUL: n = 3 asks for offsetof(String, chars)
  // + 4 bytes.
  String *s = (String *)kqxmalloc(offsetof(String, chars) + (uint64_t)n + 1);
  if (!s) {
    printf("Could not malloc for String\n");
    return NULL;
  }
  // text points into the same block, so one kqxfree releases everything; length records the room
  // reserved, which can exceed the text actually copied.
  s->owner = NULL;
  s->text = s->chars;
  s->length = (int32_t)n;
  s->chars[0] = 0;
  return s;
}

bool hasHighByte(const char *t)
{
  for (; *t; t++)
    if ((unsigned char)*t >= 0x80) return true;
  return false;
}

}  // namespace

String *makeString(void *owner, const char *chars, int32_t n)
{
  String *s = allocString(n);
  if (!s) return NULL;
  s->owner = owner;
  if (chars) {
    // strnlen stops at the first NUL within n, so a shorter chars gives a shorter text in a block
    // still sized for n. A NULL chars leaves the text empty with room for n.
    size_t len = strnlen(chars, (size_t)n);
    memcpy(s->text, chars, len);
    s->text[len] = 0;
  }
  return s;
}

String *makeStringc(const char *chars)
{
  if (!chars) {
    if (diag) printf("makeStringc called with NULL chars\n");
    return allocString(0);
  }
  size_t len = strlen(chars);
  // A length too big for the length field goes to allocString only so that it prints the bad
  // length and returns NULL.
  if (len > INT32_MAX) return allocString((int64_t)len);  // reports the bad length
  return makeString(NULL, chars, (int32_t)len);
}

static String *vmakeStringf(const char *format, va_list args)
{
  va_list measure;
  va_copy(measure, args);
  // The first pass with a NULL buffer only measures; it works on a copy because a va_list is used
  // up by reading.
  int n = vsnprintf(NULL, 0, format, measure);
  va_end(measure);
  if (n < 0) {
    printf("Bad length for String: %d\n", n);
    return NULL;
  }
  String *s = allocString(n);
  if (!s) return NULL;
  // Room was made for exactly n characters, so n + 1 lets the NUL fit as well.
  vsnprintf(s->text, (size_t)n + 1, format, args);
  return s;
}

String *makeStringf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  String *s = vmakeStringf(format, args);
  va_end(args);
  return s;
}

String *makeStringd(double x)
{
  char buffer[25];
  // %g gives at most six significant digits plus sign and exponent, which fits easily in 25 bytes.
  snprintf(buffer, sizeof buffer, "%g", x);
  return makeStringc(buffer);
}

String *makeStringTime(void)
{
  time_t now = time(NULL);
  // The tm is copied at once, because localtime and gmtime may share one static result that the
  // next call overwrites.
  struct tm local = *localtime(&now);
  // The offset of local standard time from GMT: read the UTC calendar time
  // back as local standard time and compare.
  struct tm utc = *gmtime(&now);
  utc.tm_isdst = 0;
  // mktime reads the UTC fields as local standard time. At two hours east, 10:00 UTC read as local
  // lies 7200 s before now, so the offset is +7200 and the text shows "GMT +2:00".
  long offset = (long)difftime(now, mktime(&utc));
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return makeStringf("%d-%02d-%02d %02d:%02d:%02d [GMT %c%ld:%02ld]", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 3600,
                     (offset % 3600) / 60);
}

String *copyString(const String *s)
{
  if (!s) return NULL;
  // Copying through text makes the copy's room equal to its text length, not the source's reserved
  // room.
  return makeStringc(s->text);
}

void freeString(String *s)
{
  kqxfree(s);
}

String *changeString(String *s, const char *pattern, const char *replacement)
{
  if (!s || !pattern || !replacement) return NULL;
  // An empty text or an empty pattern gives back s itself, the same pointer.
  if (!s->text[0] || !pattern[0]) return s;
  int count = countString(s, pattern);
  if (count == 0) return s;
  int64_t patLen = (int64_t)strlen(pattern);
  int64_t repLen = (int64_t)strlen(replacement);
  int64_t oldLen = (int64_t)strlen(s->text);
  // The count matches the loop below, because both take non-overlapping matches from the left.
  // "fooless sssbar ssss etc." (24) with "ss" to "ttt" has 4 matches, giving 24 + 1 * 4 = 28.
  String *result = allocString(oldLen + (repLen - patLen) * count);
  if (!result) {
    // s is consumed even when the result cannot be made, so the caller's reference is gone and it
    // gets NULL.
    freeString(s);
    return NULL;
  }
  char *out = result->text;
  const char *in = s->text;
  // Each search restarts just past the last match, so "sss" yields one replacement and keeps its
  // last "s".
  for (const char *hit; (hit = strstr(in, pattern)) != NULL; in = hit + patLen) {
    memcpy(out, in, (size_t)(hit - in));
    out += hit - in;
    memcpy(out, replacement, (size_t)repLen);
    out += repLen;
  }
  strcpy(out, in);
  freeString(s);
  return result;
}

String *concatString(String *s, const char *chars)
{
  if (!s) return NULL;
  // A NULL chars still consumes s, keeping the rule that the argument is gone after the call.
  if (!chars) {
    freeString(s);
    return NULL;
  }
  // Appending nothing returns the same pointer; self-test case 2 relies on this.
  if (!chars[0]) return s;
  size_t a = strlen(s->text), b = strlen(chars);
  String *result = allocString((int64_t)a + (int64_t)b);
  if (result) {
    memcpy(result->text, s->text, a);
    memcpy(result->text + a, chars, b + 1);
  }
  freeString(s);
  return result;
}

String *stripwString(String *s)
{
  if (!s) return NULL;
  const char *t = s->text;
  size_t len = strlen(t);
  if (len == 0) return s;
  // When neither end is blank there is nothing to trim, and s comes back unchanged.
  if (!isBlank(t[0]) && !isBlank(t[len - 1])) return s;
  const char *start = t;
  while (isBlank(*start)) start++;
  const char *end = t + len;
  while (end > start && isBlank(end[-1])) end--;
  // An all-blank text leaves end equal to start, giving an empty String.
  String *result = allocString(end - start);
  if (result) {
    memcpy(result->text, start, (size_t)(end - start));
    result->text[end - start] = 0;
  }
  freeString(s);
  return result;
}

String *UTFfromString(String *s)
{
  if (!s) return NULL;
  if (!hasHighByte(s->text)) return s;
  // Each byte becomes at most two bytes, so twice the length is an upper bound on the room needed.
  String *result = allocString(2 * (int64_t)strlen(s->text));
  if (result) {
    unsigned char *out = (unsigned char *)result->text;
    for (const unsigned char *in = (const unsigned char *)s->text; *in; in++) {
      // A byte b of 0x80 or more becomes 0xC0 | b >> 6 followed by 0x80 | (b & 0x3F): 0xF3 becomes
      // 0xC3 0xB3.
      if (*in < 0x80) {
        *out++ = *in;
      } else {
        *out++ = (unsigned char)(0xC0 | (*in >> 6));
        *out++ = (unsigned char)(0x80 | (*in & 0x3F));
      }
    }
    *out = 0;
  }
  freeString(s);
  return result;
}

String *UTFtoString(String *s)
{
  if (!s) return NULL;
  // Decoding never lengthens the text, so the input length is enough room.
  String *result = allocString((int64_t)strlen(s->text));
  if (result) {
    unsigned char *out = (unsigned char *)result->text;
    const unsigned char *in = (const unsigned char *)s->text;
    // A lead byte at the end, such as the trailing 0xC3 in the self-test, meets the NUL as its
    // second byte. That fails the continuation test, so the byte is copied as it is, and nothing
    // past the NUL is read.
    while (*in) {
      // Only the two-byte forms of U+0000..U+00FF are decoded; everything
      // else passes unchanged, byte by byte.
      if ((in[0] & 0xFC) == 0xC0 && (in[1] & 0xC0) == 0x80) {
        *out++ = (unsigned char)(((in[0] & 0x03) << 6) | (in[1] & 0x3F));
        in += 2;
      } else {
        *out++ = *in++;
      }
    }
    *out = 0;
  }
  freeString(s);
  return result;
}

int countString(const String *s, const char *pattern)
{
  if (!s || !pattern || !s->text[0] || !pattern[0]) return 0;
  size_t patLen = strlen(pattern);
  int count = 0;
  // Matches do not overlap: "ssss" counts 2 and "sss" counts 1, so " feckless sss ssss" gives 1 +
  // 1 + 2 = 4.
  for (const char *hit = s->text; (hit = strstr(hit, pattern)) != NULL; hit += patLen) count++;
  return count;
}

double getStringNumber(const String *s)
{
  double v;
  // Both a missing String and text that readNumber rejects give NAN, which the caller can test
  // with isnan.
  if (!s || readNumber(s->text, SCAN_DECIMAL, &v) != 0) return NAN;
  return v;
}

int isStringEmpty(const String *s)
{
  // A missing String, a missing text, or one made only of blanks all count as empty.
  if (!s || !s->text) return 1;
  for (const char *t = s->text; *t; t++)
    if (!isBlank(*t)) return 0;
  return 1;
}

// Finds the n-th word (from 1); returns its start and sets *len, or NULL.
static const char *findWord(const char *t, int n, size_t *len)
{
  int index = 0;
  while (*t) {
    while (isBlank(*t)) t++;
    if (!*t) break;
    const char *start = t;
    while (*t && !isBlank(*t)) t++;
    // Words are counted from 1 as each ends, so n of 0 or less never matches and NULL is returned.
    if (++index == n) {
      *len = (size_t)(t - start);
      return start;
    }
  }
  return NULL;
}

int wordsString(const String *s)
{
  if (!s) return 0;
  int count = 0;
  const char *t = s->text;
  while (*t) {
    while (isBlank(*t)) t++;
    if (!*t) break;
    count++;
    while (*t && !isBlank(*t)) t++;
  }
  return count;
}

String *wordString(const String *s, int n)
{
  if (!s || n < 1) return NULL;
  size_t len;
  const char *word = findWord(s->text, n, &len);
  if (!word) return NULL;
  // A word lies inside a String's text, so its length fits in 32 bits.
  return makeString(NULL, word, (int32_t)len);
}

// --- Self-test -------------------------------------------------------------

namespace {

// groupFailed marks a failure in the current group and is cleared by endGroup; failed stays set
// once any group has failed.
struct SelfTest {
  int quiet;
  int failed;
  int groupFailed;
};

// Takes ownership of got and frees it, so each call gets a freshly made result.
void checkText(SelfTest *t, const char *name, int index, String *got, const char *want)
{
  if (!got || strcmp(got->text, want) != 0) {
    printf("%s %d bad %s\n", name, index, got ? got->text : "(NULL)");
    t->groupFailed = 1;
  }
  freeString(got);
}

void checkNumber(SelfTest *t, const char *name, int index, int got, int want)
{
  if (got != want) {
    printf("%s fail %d\n", name, index);
    t->groupFailed = 1;
  }
}

void endGroup(SelfTest *t, const char *name)
{
  if (t->groupFailed) t->failed = 1;
  else if (testMode && !t->quiet) printf("%s OK\n", name);
  t->groupFailed = 0;
}

}  // namespace

int testStringOperations(int quiet)
{
  SelfTest t = {quiet, 0, 0};

  checkText(&t, "changeString", 1, changeString(makeStringc("fooless sssbar ssss etc."), "ss", "ttt"),
            "foolettt tttsbar tttttt etc.");
  checkText(&t, "changeString", 2, changeString(makeStringc("fooless sssbar ssss etc."), "ss", "t"),
            "foolet tsbar tt etc.");
  checkText(&t, "changeString", 3, changeString(makeStringc("fooless sssbar ssss etcss"), "ss", ""),
            "foole sbar  etc");
  String *same = makeStringc("A string without any lowercase Zeds.");
  String *after = changeString(same, "z", "y");
  // The text holds only an uppercase Z, so "z" never matches and the same pointer must come back.
  if (after != same) printf("changeString 4 bad %s\n", after ? after->text : "(NULL)"), t.groupFailed = 1;
  freeString(after);
  endGroup(&t, "changeString");

  checkText(&t, "concatString", 1, concatString(makeStringc("foo"), "bar"), "foobar");
  String *foo = makeStringc("foo");
  String *foo2 = concatString(foo, "");
  checkNumber(&t, "concatString", 2, foo2 == foo, 1);
  freeString(foo2);
  endGroup(&t, "concatString");

  String *c = makeStringc(" feckless sss ssss");
  checkNumber(&t, "countString", 1, countString(c, "ss"), 4);
  checkNumber(&t, "countString", 2, countString(c, "bar"), 0);
  freeString(c);
  endGroup(&t, "countString");

  // Each expected result is stored as one digit character and turned into a number with - '0'.
  const char *emptyCases[][2] = {{" ", "1"}, {"\t\r\n", "1"}, {"", "1"}, {" \tx ", "0"}};
  for (int i = 0; i < 4; i++) {
    String *e = makeStringc(emptyCases[i][0]);
    checkNumber(&t, "isStringEmpty", i + 1, isStringEmpty(e), emptyCases[i][1][0] - '0');
    freeString(e);
  }
  endGroup(&t, "isStringEmpty");

  checkText(&t, "stripwString", 1, stripwString(makeStringc(" foo\t bar\n\n")), "foo\t bar");
  checkText(&t, "stripwString", 2, stripwString(makeStringc(" 13")), "13");
  checkText(&t, "stripwString", 3, stripwString(makeStringc(" \t ")), "");
  endGroup(&t, "stripwString");

  checkText(&t, "UTFfromString", 1, UTFfromString(makeStringc("a\xF3z")), "a\xC3\xB3z");
  checkText(&t, "UTFfromString", 2, UTFfromString(makeStringc("Hello world!")), "Hello world!");
  endGroup(&t, "UTFfromString");

  checkText(&t, "UTFtoString", 1, UTFtoString(makeStringc(" foo \xC3\xB3 bar \xC3")), " foo \xF3 bar \xC3");
  endGroup(&t, "UTFtoString");

  const char *wordCases[][2] = {{"1 2 3", "3"}, {"word", "1"}, {"\t \n\r", "0"}, {"a\tb c\rd\ne \t f  g", "7"}};
  for (int i = 0; i < 4; i++) {
    String *w = makeStringc(wordCases[i][0]);
    checkNumber(&t, "wordsString", i + 1, wordsString(w), wordCases[i][1][0] - '0');
    freeString(w);
  }
  endGroup(&t, "wordsString");

  String *words = makeStringc(" foo\t bar\n\n");
  checkText(&t, "wordString", 1, wordString(words, 1), "foo");
  checkText(&t, "wordString", 2, wordString(words, 2), "bar");
  // Only two words exist, so asking for the third must give NULL.
  String *none = wordString(words, 3);
  checkNumber(&t, "wordString", 3, none == NULL, 1);
  freeString(none);
  freeString(words);
  endGroup(&t, "wordString");

  return t.failed ? -1 : 0;
}
