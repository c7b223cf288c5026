// "cache.conf" keys on any text: a count it accepts is 1 to 256 and maps to
// a slot table of at most 256; the copyright lies within the text and holds
// no line end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "maps/OBMapFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size);
  const char *s = text.c_str();
  int tiles = -1;
  if (readOBMapConfTiles(s, &tiles) == 0) {
    int A, D;
    if (tiles < 1 || tiles > 256 || getOBMapShape(tiles, &A, &D) != 0 || A * D > tiles || A * D * 2 <= tiles) abort();
  }
  const char *start;
  int n = readOBMapConfCopyright(s, &start);
  if (n < 0) abort();
  if (n > 0) {
    if (start < s || start + n > s + strlen(s)) abort();
    if (memchr(start, '\r', (size_t)n) || memchr(start, '\n', (size_t)n)) abort();
  }
  return 0;
}
