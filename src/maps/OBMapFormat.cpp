/*
 * Holds the byte layout of a packed tile file and the names and conf keys around it. getOBMapShape
 * and getOBMapDataStart fix the size of the slot table. readOBMapIndex checks a read file against
 * that table and writeOBMapIndex fills it. getPackedPictureSize reads a tile's JPEG or PNG header,
 * and the parsers accept only canonical names and pull two keys from cache.conf text. No routine
 * keeps state between calls.
 */
#include "maps/OBMapFormat.h"

#include <string.h>

#include "foundation/scan.h"
#include "imaging/JPEGSegment.h"

// Its tiles_per_file of 64 gives an 8 x 8 shape through getOBMapShape.
const char newOBMapConf[] = "version=3\r\ntiles_per_file=64\r\nhash_size=1";

int getOBMapShape(int n, int *A, int *D)
{
  if (n < 1 || n > OBMF_MAX_SLOTS) return -1;
  // k ends as floor(log2 n). For n = 32 the loop stops at k = 5, because 2<<5 = 64 > 32, giving A
  // = 8 and D = 4. A count that is not a power of two rounds down, so 100 gives 8 x 8 = 64 slots.
  int k = 0;
  while ((2 << k) <= n) k++;
  *A = 1 << (k - k / 2);
  *D = 1 << (k / 2);
  return 0;
}

uint32_t getOBMapDataStart(int A, int D)
{
  // Two count bytes, then one 6-byte entry per slot: an 8 x 8 file's tiles start at byte 386.
  return 2u + 6u * (uint32_t)A * (uint32_t)D;
}

namespace {

uint32_t getBE32(const unsigned char *p)
{
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void putBE32(unsigned char *p, uint32_t v)
{
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

int refuse(OBMapSlotSpan *spans, int slots, const char **why, const char *text, int code)
{
  // Clears the spans again so a refused file never leaves some slots filled.
  memset(spans, 0, sizeof(OBMapSlotSpan) * (size_t)slots);
  if (why) *why = text;
  return code;
}

}  // namespace

int readOBMapIndex(const unsigned char *bytes, uint32_t length, int A, int D, OBMapSlotSpan *spans,
                   const char **why)
{
  if (why) *why = "";
  int slots = A * D;
  memset(spans, 0, sizeof(OBMapSlotSpan) * (size_t)slots);
  uint32_t start = getOBMapDataStart(A, D);
  if (!bytes || length < start || length > OBMF_MAX_BYTES)
    return refuse(spans, slots, why, "file shorter than its index", OBMF_BAD_INDEX);
  int n = (bytes[0] << 8) | bytes[1];
  if (n > slots) return refuse(spans, slots, why, "tile count above the slots", OBMF_TOO_MANY_TILES);
  // Each entry's bytes run from the previous entry's end to its own, and the first starts right
  // after the index. Entries must therefore come in file order, and an end equal to the previous
  // one gives a slot of length 0.
  uint32_t previous = start;
  for (int k = 0; k < n; k++) {
    const unsigned char *e = bytes + 2 + 6 * k;
    int c = e[0], r = e[1];
    uint32_t end = getBE32(e + 2);
    // c and r are single bytes, so only the upper bounds need checking.
    if (c >= A || r >= D) return refuse(spans, slots, why, "index entry outside the slot table", OBMF_BAD_INDEX);
    if (end < previous) return refuse(spans, slots, why, "end offset decreases or points into the index", OBMF_BAD_INDEX);
    if (end > length) return refuse(spans, slots, why, "end offset past the end of the file", OBMF_BAD_INDEX);
    // A repeated slot simply overwrites its earlier span.
    spans[c + r * A].position = (int)previous;
    spans[c + r * A].length = (int)(end - previous);
    previous = end;
  }
  return 0;
}

void writeOBMapIndex(unsigned char *out, int A, int D, int n, const unsigned char *cols, const unsigned char *rows,
                     const uint32_t *ends)
{
  out[0] = (unsigned char)(n >> 8);
  out[1] = (unsigned char)n;
  // The entries past n are zeroed so the full A*D table is always written; n must not exceed A*D.
  memset(out + 2, 0, 6 * (size_t)A * (size_t)D);
  for (int k = 0; k < n; k++) {
    unsigned char *e = out + 2 + 6 * k;
    e[0] = cols[k];
    e[1] = rows[k];
    putBE32(e + 2, ends[k]);
  }
}

int getPackedPictureSize(const unsigned char *b, uint32_t length, uint32_t *width, uint32_t *height)
{
  if (!b || length < 10) return -40;
  // PNG: signature, then the IHDR chunk whose first 8 data bytes are the size.
  if (b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47 && b[7] == 0x0A) {
    if (length < 24 || memcmp(b + 12, "IHDR", 4) != 0) return -40;
    *width = getBE32(b + 16);
    *height = getBE32(b + 20);
    return 0;
  }
  if (b[0] != 0xFF || b[1] != 0xD8) return -40;
  // JPEG: walk the marker segments up to the first start-of-frame.
  uint32_t p = 2;
  // Needs the marker and both length bytes inside the buffer before reading the segment.
  while (p + 4 <= length) {
    int marker = b[p + 1];
    if (b[p] == 0xFF && marker == 0xFF) {  // fill byte
      p++;
      continue;
    }
    if (b[p] == 0xFF && marker == 0x01) {  // TEM, without a length
      p += 2;
      continue;
    }
    const uint8_t *start;
    int32_t segment;
    int kind = getJPEGSegment(b, length, p, &start, &segment);
    if (kind == SEG_BAD || kind == SEG_SOS || kind == SEG_EOI) return -40;  // no frame before the scan
    // The start-of-frame markers C0 to CF, leaving out C4, C8 and CC, which are not frames.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (segment < 7) return -40;
      *height = ((uint32_t)b[p + 5] << 8) | b[p + 6];
      *width = ((uint32_t)b[p + 7] << 8) | b[p + 8];
      return 0;
    }
    p += (uint32_t)getJPEGSegmentSize(kind, segment);
  }
  return -40;
}

namespace {

// Canonical decimal of at most 9 digits at s: no sign, no leading zero unless
// the number is 0. Returns the byte behind it, or NULL.
const char *canonicalNumber(const char *s, int *value)
{
  int digits = 0;
  while (s[digits] >= '0' && s[digits] <= '9') digits++;
  if (digits == 0 || digits > 9 || (digits > 1 && s[0] == '0')) return NULL;
  int64_t v;
  const char *end = scanInteger(s, 0, 0, 999999999, &v);
  if (end != s + digits) return NULL;
  *value = (int)v;
  return end;
}

}  // namespace

int parseOBMapFileName(const char *name, int *fx, int *fy)
{
  // "12_5.obm" yields 12 and 5, while "012_5.obm" and "12_5.OBM" yield 0.
  if (!name) return 0;
  int x, y;
  const char *p = canonicalNumber(name, &x);
  if (!p || *p != '_') return 0;
  p = canonicalNumber(p + 1, &y);
  if (!p || strcmp(p, ".obm") != 0) return 0;
  *fx = x;
  *fy = y;
  return 1;
}

int parseOBMapLevelName(const char *name, const char *stub)
{
  if (!name || !stub) return -1;
  size_t n = strlen(stub);
  for (size_t i = 0; i < n; i++) {
    char a = name[i], b = stub[i];
    // Folds only ASCII letters. With stub "L", the name "l12" gives 12, and both "L021" and "L21"
    // give -2.
    if (a >= 'a' && a <= 'z') a = (char)(a - 32);
    if (b >= 'a' && b <= 'z') b = (char)(b - 32);
    if (a != b || a == 0) return -1;
  }
  int level;
  const char *end = canonicalNumber(name + n, &level);
  if (!end || *end != 0 || level > 20) return -2;
  return level;
}

int readOBMapConfTiles(const char *text, int *tilesPerFile)
{
  if (!text) return -1005;
  // strstr takes the first match anywhere, even inside another key's value.
  const char *key = strstr(text, "tiles_per_file=");
  if (!key) return -1005;
  const char *p = key + strlen("tiles_per_file=");
  while (*p == ' ' || *p == '\t') p++;
  int64_t v;
  const char *end = scanInteger(p, 1, 1, OBMF_MAX_SLOTS, &v);
  if (!end || (*end != 0 && !isBlank(*end))) return -1005;
  *tilesPerFile = (int)v;
  return 0;
}

int readOBMapConfCopyright(const char *text, const char **start)
{
  *start = "";
  if (!text) return 0;
  const char *key = strstr(text, "copyright=");
  if (!key) return 0;
  const char *p = key + strlen("copyright=");
  size_t n = strcspn(p, "\r\n");
  *start = p;
  return (int)n;
}
