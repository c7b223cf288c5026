// Helpers for the Canvas and Font tests: reading canvas pels as 0x00RRGGBB
// and making small images of known pels.
#pragma once
#include <stdint.h>
#include <string.h>

#include "imaging/Canvas.h"
#include "imaging/Image.h"

namespace canvastest {

inline uint32_t pelAt(const Canvas *c, int x, int y)
{
  const unsigned char *p = c->pels + ((size_t)y * c->width + x) * 4;
  return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

inline unsigned char fourthByteAt(const Canvas *c, int x, int y)
{
  return c->pels[((size_t)y * c->width + x) * 4 + 3];
}

inline void setCanvasPel(Canvas *c, int x, int y, uint32_t rgb, unsigned char fourth = 0)
{
  unsigned char *p = c->pels + ((size_t)y * c->width + x) * 4;
  p[0] = (unsigned char)rgb;
  p[1] = (unsigned char)(rgb >> 8);
  p[2] = (unsigned char)(rgb >> 16);
  p[3] = fourth;
}

// An image filled with 0xTTRRGGBB.
inline Image *solidImage(uint32_t w, uint32_t h, uint32_t trgb)
{
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, w, h);
  if (im && im->pels) {
    for (uint64_t i = 0; i < (uint64_t)w * h; i++) {
      im->pels[i * 4] = (unsigned char)(trgb >> 24);
      im->pels[i * 4 + 1] = (unsigned char)(trgb >> 16);
      im->pels[i * 4 + 2] = (unsigned char)(trgb >> 8);
      im->pels[i * 4 + 3] = (unsigned char)trgb;
    }
  }
  return im;
}

// Opaque pels whose colour names their place: red = column, green = row.
inline Image *coordinateImage(uint32_t w, uint32_t h)
{
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, w, h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      unsigned char *p = im->pels + ((size_t)y * w + x) * 4;
      p[0] = 0;
      p[1] = (unsigned char)x;
      p[2] = (unsigned char)y;
      p[3] = 7;
    }
  return im;
}

}  // namespace canvastest
