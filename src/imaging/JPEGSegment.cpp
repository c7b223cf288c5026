#include "imaging/JPEGSegment.h"

#include <string.h>

#include "foundation/File.h"
#include "foundation/memory.h"

namespace {

// A segment reaches at most 2 + 65535 bytes from its 0xFF.
const uint32_t kWindow = 65537;

// True when the segment at p, of length field L, carries the signature sig of
// n bytes right after its length field, inside the segment itself.
bool hasSignature(const uint8_t *p, int32_t L, const char *sig, int n)
{
  return L - 2 >= n && memcmp(p + 4, sig, (size_t)n) == 0;
}

}  // namespace

int getJPEGSegment(const uint8_t *bytes, int64_t length, int64_t offset, const uint8_t **start,
                   int32_t *segmentLength)
{
  if (!bytes || offset < 0 || offset >= length) return SEG_BAD;
  int64_t remaining = length - offset;
  if (remaining < 2) return SEG_BAD;
  const uint8_t *p = bytes + offset;
  if (p[0] != 0xFF) return SEG_BAD;
  if (start) *start = p;
  if (segmentLength) *segmentLength = 0;
  uint8_t m = p[1];
  if (m == 0xD8) return SEG_SOI;
  if (m == 0xDA) return SEG_SOS;
  if (m == 0xD9) return SEG_EOI;
  if (m >= 0xD0 && m <= 0xD7) return SEG_RST;
  if (remaining <= 3) return SEG_BAD;
  int32_t L = (p[2] << 8) | p[3];
  // The length counts its own two bytes: 0 and 1 cannot be, and the whole
  // segment must lie inside the data.
  if (L < 2 || L + 2 > remaining) return SEG_BAD;
  if (segmentLength) *segmentLength = L;
  // A signature counts only when it lies inside the segment (so also within
  // the data): remaining >= L + 2 holds here.
  switch (m) {
  case 0xE0:
    if (remaining <= 8) return SEG_OTHER;
    return hasSignature(p, L, "JFIF", 5) ? SEG_JFIF : SEG_OTHER;
  case 0xE1:
    if (remaining <= 8) return SEG_OTHER;
    if (hasSignature(p, L, "Exif", 5)) return SEG_EXIF;
    if (remaining <= 32) return SEG_OTHER;
    return hasSignature(p, L, XMP_APP1_ID, XMP_APP1_ID_LENGTH) ? SEG_XMP : SEG_OTHER;
  case 0xE2:
    if (remaining <= 15) return SEG_OTHER;
    return hasSignature(p, L, "ICC_PROFILE", 12) ? SEG_ICC : SEG_OTHER;
  default:
    return SEG_OTHER;
  }
}

int32_t getJPEGSegmentSize(int kind, int32_t segmentLength)
{
  return kind == SEG_SOI || kind == SEG_SOS || kind == SEG_EOI || kind == SEG_RST ? 2 : segmentLength + 2;
}

bool isJPEGHeaderSegment(int kind)
{
  return kind == SEG_JFIF || kind == SEG_EXIF || kind == SEG_XMP || kind == SEG_ICC || kind == SEG_OTHER;
}

int startJPEGWalk(JPEGWalk *walk, File *file, const uint8_t *bytes, uint64_t length)
{
  memset(walk, 0, sizeof *walk);
  walk->file = file;
  walk->bytes = bytes;
  walk->length = length;
  if (file) {
    walk->window = (uint8_t *)kqxmalloc(kWindow);
    if (!walk->window) return -3;
  }
  return 0;
}

void endJPEGWalk(JPEGWalk *walk)
{
  kqxfree(walk->window);
  walk->window = NULL;
}

int getJPEGWalkSegment(JPEGWalk *walk, uint64_t offset, const uint8_t **start, int32_t *segmentLength)
{
  if (!walk->file) {
    if (offset > INT64_MAX) return SEG_BAD;
    return getJPEGSegment(walk->bytes, (int64_t)walk->length, (int64_t)offset, start, segmentLength);
  }
  // The window ends where the file does or one whole segment on, so the
  // walker judges every segment as it would over the whole file.
  if (!walk->window || offset >= walk->length || offset > INT32_MAX) return SEG_BAD;
  uint64_t want = walk->length - offset < kWindow ? walk->length - offset : kWindow;
  uint64_t got = 0;
  if (readFileData(walk->file, walk->window, (int32_t)offset, (uint32_t)want, &got) != 0 || got != want)
    return SEG_BAD;
  return getJPEGSegment(walk->window, (int64_t)got, 0, start, segmentLength);
}
