#include "foundation/texts.h"

#include <string.h>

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
  return *a == *b;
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

void endashes(char *text)
{
  if (!text) return;
  for (char *p = text; *p; p++)
    if (*p == '-' && p[1] >= '0' && p[1] <= '9') *p = (char)0x96;
}
