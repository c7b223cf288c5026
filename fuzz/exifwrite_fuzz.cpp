// The Exif writer over a camera's block: a JPEG file of any bytes read with
// makeExifFromFile, our values set, and the block written over the source's
// own directories; what comes out must read back with the tilt we set.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/memory.h"
#include "fuzzfile.h"
#include "photos/Exif.h"
#include "photos/Meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 1 << 18) return 0;
  static std::string path = fuzzfile::processPath("orb_exifwrite_fuzz", ".jpg");
  if (!fuzzfile::writeBytes(path.c_str(), data, size)) return 0;
  Exif *exif = makeExifFromFile(NULL, path.c_str(), 640, 480);
  if (!exif) return 0;
  setExifNumber(exif, MID_LATITUDE, -33.8568);
  setExifNumber(exif, MID_LONGITUDE, 151.2153);
  setExifNumber(exif, MID_ALTITUDE, 58.25);
  setExifNumber(exif, MID_TILT, -7.5);
  setExifText(exif, MID_SOFTWARE, "Orbelund 2.47");
  setExifNumber(exif, MID_MAKE, NAN);
  setExifPictureSize(exif, 480, 640);
  uint8_t *segment;
  uint32_t length;
  if (makeExifSegment(exif, &segment, &length) == 0) {
    Exif *back = makeExifFromSegment(NULL, segment + 4, length - 4, 480, 640);
    if (!back || getExifNumber(back, MID_TILT) != -7.5) abort();
    freeExif(back);
    kqxfree(segment);
  }
  freeExif(exif);
  return 0;
}
