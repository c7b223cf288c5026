/*
 * Folds ASCII letters through one upper helper for comparing, hashing and prefix tests, so isequal
 * and hashequal match the same texts. isimagename builds on isequal, and endashes rewrites a
 * String in two passes, counting first so the copy is sized exactly.
 */
#include "foundation/texts.h"

#include <stdint.h>
#include <string.h>

#include "foundation/String.h"

namespace {

char upper(char c)
{
  return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

}  // namespace

int isequal(const char *a, const char *b)
{
  if (!a || !b) return a == b;
  for (; *a && *b; a++, b++)
    if (upper(*a) != upper(*b)) return 0;
  // Equal only when both texts end together: "ab" against "abc" stops with *b at 'c' and gives 0.
  return *a == *b;
}

uint32_t hashequal(const char *text)
{
  if (!text) return 0;
  uint32_t h = 2166136261u;  // FNV-1a
  for (; *text; text++) h = (h ^ (unsigned char)upper(*text)) * 16777619u;
  return h;
}

int isprefix(const char *prefix, const char *text)
{
  if (!prefix || !text) return 0;
  for (; *prefix; prefix++, text++)
    if (!*text || upper(*prefix) != upper(*text)) return 0;
  return 1;
}

int isimagename(const char *name)
{
  if (!name) return 0;
  const char *dot = strrchr(name, '.');
  if (!dot) return 0;
  static const char *const extensions[] = {"jpg", "gif", "png", "svg", "bmp", "ico", "tif", "tiff", "jpeg"};
  for (const char *e : extensions)
    if (isequal(dot + 1, e)) return 1;
  return 0;
}

String *endashes(String *s)
{
  if (!s) return NULL;
  int64_t dashes = 0, length = 0;
  for (const char *p = s->text; *p; p++, length++)
    if (*p == '-' && p[1] >= '0' && p[1] <= '9') dashes++;
  if (dashes == 0) return s;
  static const char EN_DASH[] = "\xE2\x80\x93";
  // Each en dash takes three bytes in place of one, so "-5" (length 2, one dash) needs 4; a length
  // past INT32_MAX is treated as no memory.
  String *out = length + 2 * dashes <= INT32_MAX ? makeString(NULL, NULL, (int32_t)(length + 2 * dashes)) : NULL;
  if (out) {
    char *o = out->text;
    for (const char *p = s->text; *p; p++) {
      if (*p == '-' && p[1] >= '0' && p[1] <= '9') {
        memcpy(o, EN_DASH, 3);
        o += 3;
      } else {
        *o++ = *p;
      }
    }
    *o = 0;
  }
  freeString(s);
  return out;
}
