/*
 * Converts between the program's UTF-8 text, the system's UTF-16 and the code page that file names
 * use. readTextChar adds the code page fallback to readUtf8Sequence, and putWide uses it to count
 * or fill UTF-16 for widenText and makeWideText. narrowName turns UTF-16 into code page bytes,
 * marking what cannot be held with TEXT_LOST_CHAR, and makeFileNameFromText refuses any result
 * that holds the marker. Code page names go back to UTF-8 through widenFileName and
 * makeTextFromWide.
 */
#include "foundation/widetext.h"

#include <string.h>

#include "foundation/String.h"
#include "foundation/memory.h"

int readUtf8Sequence(const unsigned char *p, int64_t available, uint32_t *code)
{
  // A lone byte is never a sequence here: ASCII is read by the caller, and a lead byte at the very
  // end of the text falls back to the code page.
  if (!p || available < 2) return 0;
  unsigned char c = p[0];
  int n;
  uint32_t v, least;
  // 0xC0 and 0xC1 can only lead overlong two-byte forms, and 0xF5 upward only values past
  // U+10FFFF, so they are refused at once.
  if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F, least = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, least = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, least = 0x10000;
  else return 0;
  if (available < n) return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  if (code) *code = v;
  return n;
}

int readTextChar(const char *text, int64_t available, uint32_t *code)
{
  const unsigned char *p = (const unsigned char *)text;
  if (p[0] < 0x80) {
    *code = p[0];
    return 1;
  }
  // When no valid sequence starts here, only this one byte is taken, as a code page character, so
  // the bytes behind it are read again as characters of their own.
  int n = readUtf8Sequence(p, available, code);
  if (n) return n;
  *code = getCodePageChar(p[0]);
  return 1;
}

int writeUtf8(uint32_t v, char *out)
{
  unsigned char *o = (unsigned char *)out;
  if (v < 0x80) {
    o[0] = (unsigned char)v;
    return 1;
  }
  if (v < 0x800) {
    o[0] = (unsigned char)(0xC0 | (v >> 6));
    o[1] = (unsigned char)(0x80 | (v & 0x3F));
    return 2;
  }
  if (v < 0x10000) {
    o[0] = (unsigned char)(0xE0 | (v >> 12));
    o[1] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
    o[2] = (unsigned char)(0x80 | (v & 0x3F));
    return 3;
  }
  o[0] = (unsigned char)(0xF0 | (v >> 18));
  o[1] = (unsigned char)(0x80 | ((v >> 12) & 0x3F));
  o[2] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
  o[3] = (unsigned char)(0x80 | (v & 0x3F));
  return 4;
}

namespace {

// Walks the text's characters as 16-bit units: out may be NULL to count.
int64_t putWide(const char *text, uint16_t *out, int64_t size)
{
  int64_t length = (int64_t)strlen(text), units = 0;
  for (int64_t i = 0; i < length;) {
    uint32_t v;
    i += readTextChar(text + i, length - i, &v);
    int need = v >= 0x10000 ? 2 : 1;
    if (out) {
      // One unit stays free for the NUL: with size 3, "ab" fits in 2 units, but "abc" fails at its
      // third character.
      if (units + need >= size) return -1;
      // Beyond U+FFFF a character takes a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
      // gives 0xD800 + 0x3D and 0xDC00 + 0x200.
      if (need == 2) {
        out[units] = (uint16_t)(0xD800 + ((v - 0x10000) >> 10));
        out[units + 1] = (uint16_t)(0xDC00 + ((v - 0x10000) & 0x3FF));
      } else {
        out[units] = (uint16_t)v;
      }
    }
    units += need;
  }
  if (out) out[units] = 0;
  return units;
}

}  // namespace

int widenText(const char *text, uint16_t *out, int size)
{
  if (!out || size <= 0) return -1;
  int64_t n = text ? putWide(text, out, size) : (out[0] = 0, 0);
  if (n < 0) {
    out[0] = 0;
    return -1;
  }
  return (int)n;
}

uint16_t *makeWideText(const char *text)
{
  if (!text) return NULL;
  // A counting pass sizes the block, so the filling pass has exactly units + 1 of room and cannot
  // run out.
  int64_t units = putWide(text, NULL, 0);
  uint16_t *wide = (uint16_t *)kqxmalloc((uint64_t)(units + 1) * sizeof(uint16_t));
  if (wide) putWide(text, wide, units + 1);
  return wide;
}

String *makeTextFromWide(const uint16_t *wide, int units)
{
  if (!wide) return NULL;
  int64_t n = 0;
  if (units < 0)
    while (wide[n]) n++;
  else
    n = units;
  // Each unit takes at most three bytes (a pair of units, four).
  if (n > (INT32_MAX - 1) / 3) return NULL;
  String *s = makeString(NULL, NULL, (int32_t)(n * 3));
  if (!s) return NULL;
  char *out = s->text;
  for (int64_t i = 0; i < n; i++) {
    uint32_t v = wide[i];
    // A high half combines only with a low half directly behind it within the units; any other
    // half of either kind becomes TEXT_REPLACEMENT.
    if (v >= 0xD800 && v <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      v = 0x10000 + ((v - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    } else if (v >= 0xD800 && v <= 0xDFFF) {
      v = TEXT_REPLACEMENT;
    }
    out += writeUtf8(v, out);
  }
  *out = 0;
  return s;
}

namespace {

// keepLost: a lost character is followed by its UTF-8 bytes.
int narrowName(const uint16_t *wide, char *out, int size, bool keepLost)
{
  if (!wide || !out || size <= 0) return -1;
  int n = 0;
  for (const uint16_t *w = wide; *w;) {
    int units = w[0] >= 0xD800 && w[0] <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF ? 2 : 1;
    char bytes[8];
    // Because U+0001 bypasses the code page, every TEXT_LOST_CHAR byte in the result marks a loss
    // and never a character that was there.
    int k = *w == TEXT_LOST_CHAR ? 0 : narrowCodePageChar(w, units, bytes);
    if (k == 0) {
      bytes[0] = (char)TEXT_LOST_CHAR;
      k = 1;
      if (keepLost && *w != TEXT_LOST_CHAR) {
        uint32_t v = units == 2 ? 0x10000 + ((uint32_t)(w[0] - 0xD800) << 10) + (uint32_t)(w[1] - 0xDC00) : w[0];
        if (v >= 0xD800 && v <= 0xDFFF) v = TEXT_REPLACEMENT;  // half a pair
        k += writeUtf8(v, bytes + 1);
      }
    }
    // The same room rule as putWide applies: a lost character together with its UTF-8 bytes must
    // fit whole, with the NUL behind it.
    if (n + k >= size) {
      out[0] = 0;
      return -1;
    }
    memcpy(out + n, bytes, (size_t)k);
    n += k;
    w += units;
  }
  out[n] = 0;
  return n;
}

}  // namespace

int narrowFileName(const uint16_t *wide, char *out, int size)
{
  return narrowName(wide, out, size, false);
}

int narrowFileNameKeepingLost(const uint16_t *wide, char *out, int size)
{
  return narrowName(wide, out, size, true);
}

String *makeTextFromNarrowedName(const char *name)
{
  if (!name) return NULL;
  size_t n = strlen(name);
  char *run = (char *)kqxmalloc(n + 1);
  if (!run) return NULL;
  String *text = makeStringc("");
  for (size_t i = 0; text && i < n;) {
    if (name[i] == (char)TEXT_LOST_CHAR) {
      // The character the code page could not hold, or U+FFFD.
      char shown[5] = "\xEF\xBF\xBD";
      // A marker followed by a valid sequence shows that character and skips its bytes; otherwise
      // U+FFFD is shown and only the marker is consumed.
      int k = readUtf8Sequence((const unsigned char *)name + i + 1, (int64_t)(n - i - 1), NULL);
      if (k) {
        memcpy(shown, name + i + 1, (size_t)k);
        shown[k] = 0;
      }
      text = concatString(text, shown);
      i += 1 + (size_t)k;
      continue;
    }
    // A run of the code page's characters, up to the next lost one.
    size_t to = i;
    while (to < n && name[to] != (char)TEXT_LOST_CHAR) to++;
    // run has room for the whole name, so each stretch between markers fits and is converted on
    // its own through the code page.
    memcpy(run, name + i, to - i);
    run[to - i] = 0;
    String *chars = makeTextFromFileName(run);
    if (!chars) {
      freeString(text);
      text = NULL;
      break;
    }
    text = concatString(text, chars->text);
    freeString(chars);
    i = to;
  }
  kqxfree(run);
  return text;
}

String *makeTextFromFileName(const char *name)
{
  if (!name) return NULL;
  size_t n = strlen(name);
  // A byte gives at most one unit in every code page the system uses.
  if (n > (size_t)INT32_MAX / 4) return NULL;
  uint16_t *wide = (uint16_t *)kqxmalloc((n + 1) * sizeof(uint16_t));
  if (!wide) return NULL;
  String *text = widenFileName(name, wide, (int)n + 1) >= 0 ? makeTextFromWide(wide, -1) : makeStringc(name);
  kqxfree(wide);
  return text;
}

int makeFileNameFromText(const char *text, char *out, int size)
{
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!text) return -1;
  uint16_t *wide = makeWideText(text);
  if (!wide) return -1;
  int n = narrowFileName(wide, out, size);
  kqxfree(wide);
  // A marker anywhere means a character the code page lacks, so the whole name is refused.
  if (n < 0 || memchr(out, TEXT_LOST_CHAR, (size_t)n)) {
    out[0] = 0;
    return -1;
  }
  return 0;
}
