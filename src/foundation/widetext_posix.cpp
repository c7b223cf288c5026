// The native stand-in's code page is windows-1252, the one a Western Windows
// has (and the Windows builds' tests run in); a test may ask for UTF-8
// (65001) instead. Windows' table of 1252 gives the five bytes that have no
// character the C1 controls of their own value, both ways; so does this one.
#include "foundation/widetext.h"

namespace {

unsigned standInPage;

// The characters of 0x80 to 0x9F; 0xA0 to 0xFF are U+00A0 to U+00FF.
const uint16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isUtf8Page()
{
  return standInPage == 65001;
}

// The 1252 byte of a character, or -1.
int byteOf1252(uint32_t v)
{
  if (v < 0x80 || (v >= 0xA0 && v <= 0xFF)) return (int)v;
  for (int i = 0; i < 32; i++)
    if (windows1252[i] == v) return 0x80 + i;
  return -1;
}

}  // namespace

void setCodePageStandIn(unsigned page)
{
  standInPage = page;
}

uint32_t getCodePageChar(unsigned char byte)
{
  if (byte < 0x80) return byte;
  if (isUtf8Page()) return TEXT_REPLACEMENT;
  return byte < 0xA0 ? windows1252[byte - 0x80] : byte;
}

int narrowCodePageChar(const uint16_t *wide, int units, char *out)
{
  uint32_t v = wide[0];
  if (units == 2) v = 0x10000 + ((v - 0xD800) << 10) + (wide[1] - 0xDC00);
  if (v >= 0xD800 && v <= 0xDFFF) return 0;  // half a pair has no form
  if (isUtf8Page()) return writeUtf8(v, out);
  int b = byteOf1252(v);
  out[0] = (char)b;
  return b < 0 ? 0 : 1;
}

int widenFileName(const char *name, uint16_t *out, int size)
{
  if (!name || !out || size <= 0) return -1;
  int n = 0;
  const unsigned char *p = (const unsigned char *)name;
  while (*p) {
    uint32_t v = *p;
    int k = 1;
    if (v >= 0x80 && isUtf8Page()) {
      k = readUtf8Sequence(p, 4, &v);
      if (!k) break;
    } else if (v >= 0x80) {
      v = getCodePageChar(*p);
    }
    int units = v >= 0x10000 ? 2 : 1;
    if (n + units >= size) break;
    if (units == 2) {
      out[n++] = (uint16_t)(0xD800 + ((v - 0x10000) >> 10));
      out[n++] = (uint16_t)(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      out[n++] = (uint16_t)v;
    }
    p += k;
  }
  if (*p) {
    out[0] = 0;
    return -1;
  }
  out[n] = 0;
  return n;
}
