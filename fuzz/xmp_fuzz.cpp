// The XMP reader: bytes that start like a JPEG go through the segment search
// of readXMPFromFile; any other bytes are parsed as packet text. Every GPano
// value and the toolkit version are then read.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "foundation/String.h"
#include "fuzzfile.h"
#include "photos/Meta.h"
#include "photos/XMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 1 << 18) return 0;
  XMP *xmp;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    static std::string path = fuzzfile::processPath("orb_xmp_fuzz", ".jpg");
    if (!fuzzfile::writeBytes(path.c_str(), data, size)) return 0;
    xmp = readXMPFromFile(NULL, path.c_str());
  } else {
    xmp = makeXMPFromString(NULL, makeString(NULL, (const char *)data, (int32_t)size), "fuzz");
  }
  if (!xmp) return 0;
  for (int id = 0; id < MID_COUNT; id++) {
    getXMPNumber(xmp, id);
    freeString(getXMPText(xmp, id));
  }
  getXMPToolkitVersion(xmp);
  freeXMP(xmp);
  return 0;
}
