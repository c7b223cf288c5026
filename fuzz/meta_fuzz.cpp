// The JPEG segment walker on any bytes: it never reads outside the data,
// every segment it reports lies inside it, and a walk always ends.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "photos/Meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 1 << 20) return 0;
  // An exact-size copy so that the sanitizer sees any read past the end.
  uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
  memcpy(copy, data, size);
  Meta *meta = makeMeta(NULL, copy, (int32_t)size);
  int32_t offset = 0;
  for (int steps = 0; steps <= (int)size; steps++) {
    const uint8_t *start = NULL;
    int32_t length = -1;
    int kind = getMetaSegment(meta, offset, &start, &length);
    if (kind == SEG_BAD || kind == SEG_SOS) break;
    if (kind < SEG_SOI || kind > SEG_OTHER) abort();
    if (start != copy + offset) abort();
    int32_t n = kind == SEG_SOI || kind == SEG_EOI || kind == SEG_RST ? 2 : length + 2;
    if (n < 2 || (int64_t)offset + n > (int64_t)size) abort();
    if (kind == SEG_XMP && length < 2 + XMP_APP1_ID_LENGTH) abort();
    offset += n;
  }
  // Every offset, not only segment starts.
  for (int32_t o = 0; o < (int32_t)size && o < 4096; o++) {
    int32_t length = 0;
    int kind = getMetaSegment(meta, o, NULL, &length);
    if (kind >= SEG_JFIF && kind != SEG_RST && (int64_t)o + length + 2 > (int64_t)size) abort();
  }
  freeMeta(meta);
  free(copy);
  return 0;
}
