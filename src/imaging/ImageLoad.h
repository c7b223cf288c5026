// Pictures from files and from the program's resources. PNG and JPEG files
// are read whole and decoded by our codecs; other pictures, and JPEGs whose
// colour profile is not sRGB, go to the platform's colour-managed loader.
#pragma once
#include <stdint.h>

#include "imaging/Image.h"

// A 32-bit bitmap made by the platform loader (opaque outside ImageLoad).
struct PlatformBitmap;

int loadImagePartFile(Image **image, const char *path, double *progress);
int loadImageFromFile(Image **image, const char *path, int useSRGB, double *progress);
int loadImageGDIFile(PlatformBitmap **bitmap, const char *path);
int loadImageR(Image **image, const char *name, double *progress);

// Platform seam. The bitmap's rows, each width*4 bytes B G R A; bottomUp
// tells whether the first stored row is the picture's bottom one.
struct PlatformBitmapInfo {
  uint32_t width, height;
  int bitsPerPel;
  int bottomUp;
  const unsigned char *bits;
  uint64_t stride;
};
int getPlatformBitmapInfo(PlatformBitmap *bitmap, PlatformBitmapInfo *info);
void freePlatformBitmap(PlatformBitmap *bitmap);
// The bytes of the program's resource of type "IMAGE" with this name:
// 0; -1 not found, -2 not loadable, -3 empty.
int findImageResource(const char *name, const unsigned char **bytes, uint32_t *length);
