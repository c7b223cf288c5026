// The Exif reader: a JPEG file of any bytes read with makeExifFromFile, then
// every value read, copied into a fresh block and serialised again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "photos/Exif.h"
#include "photos/Meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 1 << 18) return 0;
  static std::string path = "/tmp/orb_exif_fuzz_" + std::to_string(getpid()) + ".jpg";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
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
