// Whole-picture operations: resize, quarter turns and mirrors, the overlay
// effects that make a scanned map lie over the map, and the statistics that
// tell a panorama (edges that join, uniform poles) and a white drawing.
#pragma once
#include <stdint.h>

#include "imaging/Image.h"

enum ImageStat {
  IMAGESTAT_WIDTH = 0,
  IMAGESTAT_HEIGHT = 1,
  IMAGESTAT_ASPECT = 2,
  IMAGESTAT_SIZEMB = 3,
  IMAGESTAT_WHITE = 4,
  IMAGESTAT_BRIGHTNESS = 5,
  IMAGESTAT_WRAPX = 6,
  IMAGESTAT_TOPBOTTOM = 7,
  IMAGESTAT_POLEN = 8,
  IMAGESTAT_POLES = 9,
};

enum ImageEffect {
  EFFECT_AUTOMATIC = 0,
  EFFECT_COLOUR = 1,
  EFFECT_GRAPHIC = 2,
  EFFECT_INVERTED = 3,
  EFFECT_NONE = 4,
};

// A new image of width by height, or NULL; progress (optional) runs 0 to 1.
Image *sizeImage(const Image *image, uint32_t width, uint32_t height, double *progress);
// Clockwise quarter turns (rotate a multiple of 90 in -360..360), then mirrors.
Image *transformImage(const Image *image, double rotate, int mirrorX, int mirrorY);
// Recolours in place; 0, or -2 for a NULL image or an unknown effect.
int effectImage(Image *image, int effect, uint32_t colour);
double getImageStat(Image *image, int request);

// Luminance by the BT.709 weights, truncated.
static inline int getLuminance(int r, int g, int b)
{
  return (2126 * r + 7152 * g + 722 * b) / 10000;
}
