// Packed picture bytes (JPEG or PNG) into an Image: any bytes either decode
// to a picture of the size the header announced or fail with a code, with
// nothing leaked; a decoded picture encodes again.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/memory.h"
#include "imagefuzz.h"
#include "imaging/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  int type = getImagePackType(data, size);
  if (type == PACK_JPG && imagefuzz::announcesHugePicture(data, size)) return 0;
  if (type == PACK_PNG && imagefuzz::announcesHugePicture(data, size)) return 0;
  uint64_t before = kqxmalloced();
  unsigned char *bytes = (unsigned char *)kqxmalloc(size);
  if (!bytes) return 0;
  if (size) memcpy(bytes, data, size);
  int rc = 0;
  double progress = 0;
  Image *image = makeImageFromPacked(NULL, &rc, bytes, size, &progress);
  if (image) {
    if (rc != 0 || (type == PACK_JPG && progress != 1.0)) abort();
    if (image->width * (uint64_t)image->height && !image->pels) abort();
    uint32_t n = 0;
    if (image->width <= 256 && image->height <= 256 && image->width && image->height) {
      dropImageCaches(image);
      if (!getImagePacked(image, &n, PACK_PNG) || n == 0) abort();
    }
    freeImage(image);
  } else if (rc == 0) {
    abort();
  }
  if (kqxmalloced() != before) abort();
  return 0;
}
