// The native build has no platform picture loader: that route always fails
// (-1), so only JPEG and PNG files load. Resources are the byte arrays linked
// into the program (ImageResources_posix.cpp).
#include <string.h>

#include "imaging/ImageLoad.h"

struct PlatformBitmap {
  int unused;
};

int loadImageGDIFile(PlatformBitmap **out, const char *path)
{
  if (out) *out = NULL;
  return -1;
}

int getPlatformBitmapInfo(PlatformBitmap *bitmap, PlatformBitmapInfo *info)
{
  memset(info, 0, sizeof(*info));
  return -1;
}

void freePlatformBitmap(PlatformBitmap *bitmap) {}

struct LinkedResource {
  const char *name;
  const unsigned char *bytes;
  uint32_t length;
};
extern const LinkedResource linkedImageResources[];

int findImageResource(const char *name, const unsigned char **bytes, uint32_t *length)
{
  for (const LinkedResource *r = linkedImageResources; r->name; r++) {
    if (strcmp(r->name, name) != 0) continue;
    if (r->length == 0) return -3;
    *bytes = r->bytes;
    *length = r->length;
    return 0;
  }
  return -1;
}
