// The Exif reader: a JPEG file of any bytes read with makeExifFromFile, then
// every value read, copied into a fresh block and serialised again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "fuzzfile.h"
#include "photos/Exif.h"
#include "photos/Meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 1 << 18) return 0;
  static std::string path = fuzzfile::processPath("orb_exif_fuzz", ".jpg");
  if (!fuzzfile::writeBytes(path.c_str(), data, size)) return 0;
  Exif *exif = makeExifFromFile(NULL, path.c_str(), 640, 480);
  if (!exif) return 0;
  for (int id = 0; id < MID_COUNT; id++) {
    getExifNumber(exif, id);
    getExifValue(exif, id);
    freeString(getExifText(exif, id));
  }
  hasExifLatLon(exif);
  Exif *copy = makeExif(NULL, 640, 480, exif);
  if (copy) {
    uint8_t *segment;
    uint32_t length;
    if (makeExifSegment(copy, &segment, &length) == 0) kqxfree(segment);
    freeExif(copy);
  }
  freeExif(exif);
  return 0;
}
