// Pictures for the Still tests: their shape and content decide the projection.
#pragma once
#include <math.h>
#include <string.h>

#include <string>

#include "foundation/memory.h"
#include "imaging/Image.h"
#include "photos/ViewGeometry.h"

namespace phototest {

enum Picture {
  PICTURE_SPHERE,      // rows of one grey each: edges join, the bottom row is uniform
  PICTURE_CYLINDER,    // edges join, the bottom row varies strongly
  PICTURE_FLAT,        // a left-to-right gradient: the edges do not join
};

inline Image *makePicture(Picture kind, uint32_t w, uint32_t h)
{
  int rc;
  Image *image = makeImage(NULL, &rc, 1, w, h);
  if (!image) return NULL;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      double g;
      switch (kind) {
      case PICTURE_SPHERE: g = 30 + 200.0 * y / h; break;
      case PICTURE_CYLINDER: g = 10 + 80.0 * y / h + 80 * (1 - cos(2 * VIEW_PI * x / w)); break;
      default: g = 20 + 200.0 * x / w; break;
      }
      unsigned char *p = image->pels + ((uint64_t)y * w + x) * 4;
      p[0] = 0;
      p[1] = p[2] = p[3] = (unsigned char)g;
    }
  return image;
}

// Replaces the packed JPEG bytes an image holds (as if it had been decoded from them).
inline void setPackedJPEG(Image *image, const std::string &bytes)
{
  kqxfree(image->jpegBytes);
  image->jpegBytes = (unsigned char *)kqxmalloc(bytes.size() ? bytes.size() : 1);
  memcpy(image->jpegBytes, bytes.data(), bytes.size());
  image->jpegLength = (int64_t)bytes.size();
}

}  // namespace phototest
