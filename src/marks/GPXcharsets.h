// Single-byte character sets a GPX file may be declared in: the character of
// each byte from 0x80 to 0xFF (the bytes below are ASCII in all of them).
// The table is data, made by tools/gpx_charsets.sh.
#pragma once
#include <stdint.h>

struct GPXcharset {
  const char *name;     // lower case, as a declaration names it
  uint16_t high[128];   // 0 where the set has no character for the byte
};

extern const GPXcharset gpxCharsets[];
extern const int gpxCharsetCount;
