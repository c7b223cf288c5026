// Packed picture bytes: JPEG through libjpeg-turbo and PNG through LodePNG,
// both in memory, recognised by their signature. A decoded image keeps the
// bytes it came from; an image asked for its packed form encodes once and
// keeps the result, so an unchanged picture is written back byte for byte.
#pragma once
#include <stdint.h>

#include "imaging/Image.h"

struct String;

enum {
  PACK_ANY = 1,  // the held PNG bytes, else JPEG (held or encoded now)
  PACK_PNG = 2,
  PACK_JPG = 3,
};

// 2 PNG, 3 JPEG, 0 neither (fewer than 10 bytes are never recognised).
int getImagePackType(const unsigned char *bytes, uint64_t length);

// Packed forms. The bytes stay the image's: the caller must not free them.
unsigned char *getImageJPG(Image *image, uint32_t *length);
unsigned char *getImagePNG(Image *image, uint32_t *length);
unsigned char *getImagePacked(Image *image, uint32_t *length, int packType);
// The held bytes (PNG preferred) as upper-case hexadecimal, owner the image.
String *getImagePackedHex(Image *image, uint32_t *length);

// Decoding into an empty image (format 1, no pels). On success the bytes (an
// allocator block) become the image's; on failure the caller still owns them.
int initImageFromPacked(Image *image, unsigned char *bytes, uint64_t length, double *progress);
int initImageFromJPG(Image *image, unsigned char *bytes, uint64_t length, double *progress);
// Decodes a JPEG over the pels of an image that has them (one buffer reused
// for picture after picture): the pels initImageFromJPG would give. The
// bytes stay the caller's and the image's held packed forms are dropped.
// IMAGE_SIZE when the picture's size is not the image's (the pels are then
// untouched); any other failure leaves the pels undefined.
int decodeJPGInto(Image *image, const unsigned char *bytes, uint64_t length);
int initImageFromPNG(Image *image, unsigned char *bytes, uint64_t length);
// Takes the bytes over in every case.
Image *makeImageFromPacked(void *owner, int *rc, unsigned char *bytes, uint64_t length, double *progress);

// A picture from its hexadecimal text (pictures embedded in GPX files).
int loadImageHS(Image **image, const String *text, const char *name, double *progress);

// Writes the PNG or JPEG form to path (replacing any file there whole).
int writeImageFile(Image *image, int packType, const char *path);
