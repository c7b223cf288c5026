/*
 * Loads pictures into Image objects from a file path or from a named program resource.
 * loadImageFromFile chooses a route by extension and, for JPEGs, by the embedded colour profile:
 * PNGs, and JPEGs that the profile check does not send elsewhere, are read whole by
 * loadImagePartFile and decoded by initImageFromPacked. Every other picture goes through the
 * platform bitmap loader, whose 32-bit rows are converted into the image's pels. loadImageR copies
 * a resource's bytes and hands them to makeImageFromPacked. Each public entry point sets *out to
 * NULL before any other failure can return, so a caller sees NULL whenever the result is not
 * IMAGE_OK.
 */
#include "imaging/ImageLoad.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/texts.h"
#include "imaging/ICCL.h"
#include "imaging/ImageCodec.h"

int loadImagePartFile(Image **out, const char *path, double *progress)
{
  if (!out) return IMAGE_BADARG;
  *out = NULL;
  if (!path) return IMAGE_BADARG;
  size_t pathLength = strlen(path);
  if (pathLength > 260) {
    printf("loadImagePartFile name too long (%d)\n", (int)pathLength);
    return IMAGE_LONGPATH;
  }
  File *file = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  if (!file) {
    printf("loadImagePartFile could not open file '%s'\n", path);
    return IMAGE_OPEN;
  }
  uint64_t size = getFileSize(file);
  if (size == 0) {
    printf("loadImagePartFile bad file size for: '%s'\n", path);
    freeFile(file);
    return IMAGE_OPEN;
  }
  // Offsets go to readFileData as int32_t, so the file must stay below 2^31 bytes for every offset
  // to fit.
  if (size >= ((uint64_t)1 << 31)) {
    printf("loadImagePartFile bad length request for: '%s'\n", path);
    freeFile(file);
    return IMAGE_READ;
  }
  unsigned char *bytes = (unsigned char *)kqxmalloc(size);
  if (!bytes) {
    printf("loadImagePartFile cannot alloc memory to read '%s'\n", path);
    freeFile(file);
    return IMAGE_NOMEM;
  }
  // One File read moves at most fileMaxCount bytes: a larger file takes a few.
  uint64_t done = 0;
  while (done < size) {
    uint64_t want = size - done < fileMaxCount ? size - done : fileMaxCount;
    uint64_t got = 0;
    // A failed read or a zero-byte read ends the loop; the size check below then reports the short
    // read as IMAGE_READ.
    if (readFileData(file, bytes + done, (int32_t)done, want, &got) != 0 || got == 0) break;
    done += got;
  }
  freeFile(file);
  if (done != size) {
    printf("loadImagePartFile could not read file '%s'\n", path);
    kqxfree(bytes);
    return IMAGE_READ;
  }
  int rc;
  // An empty image of format 1 with no pels, which is the state initImageFromPacked expects.
  Image *image = makeImage(NULL, &rc, 1, 0, 0);
  if (!image) {
    if (diag) printf("loadImagePartFile makeImage mrc=%d\n", rc);
    kqxfree(bytes);
    return rc;
  }
  rc = initImageFromPacked(image, bytes, size, progress);
  if (rc != IMAGE_OK) {
    if (diag) printf("initImageFromPacked failed, initIFP rc=%d\n", rc);
    // On a failed decode the caller still owns the bytes, so they are freed here along with the
    // empty image.
    kqxfree(bytes);
    freeImage(image);
    return rc;
  }
  *out = image;
  return IMAGE_OK;
}

namespace {

int loadOwnRoute(Image **out, const char *path, bool isSRGB, double *progress)
{
  if (testMode) printf("loadImageFromFile uselib; calling loadImagePartFile\n");
  int rc = loadImagePartFile(out, path, progress);
  if (testMode) printf("loadImageFromFile uselib; loadImagePartFile rc=%d\n", rc);
  // The flag is set only when an image was made. For PNGs isSRGB stays false, because only JPEG
  // profiles are read.
  if (*out) (*out)->sRGB = isSRGB ? 1 : 0;
  return rc;
}

}  // namespace

int loadImageFromFile(Image **out, const char *path, int useSRGB, double *progress)
{
  if (!out) return IMAGE_BADARG;
  *out = NULL;
  if (!path || !isfile(path)) return IMAGE_NOFILE;
  const char *ext = getfileext(path);
  if (!*ext) return IMAGE_EXTENSION;
  bool jpeg = isequal(ext, "jpg") || isequal(ext, "jpeg");
  bool png = isequal(ext, "png");
  bool hasICC = false, isSRGB = false;
  if (jpeg) {
    ICCL *icc = makeICCLFromFile(NULL, path);
    hasICC = icc != NULL;
    isSRGB = isICCLsRGB(icc);
    freeICCL(icc);
    if (diag) printf("loadImageFromFile hasICC=%d issrgb=%d use_sRGB=%d\n", hasICC, isSRGB, useSRGB);
  }
  // The platform route is chosen only for a JPEG with a profile that is not sRGB, or any profiled
  // JPEG when useSRGB is set. For example, an sRGB-profiled JPEG with useSRGB 0 takes the codec
  // route. Extensions other than PNG and JPEG also fall through to the platform loader below.
  bool byProfile = jpeg && hasICC && (!isSRGB || useSRGB);
  if (png || (jpeg && !byProfile)) return loadOwnRoute(out, path, isSRGB, progress);

  if (testMode) printf("LoadImageFile calling loadImageGDIFile\n");
  PlatformBitmap *bitmap = NULL;
  int rc = loadImageGDIFile(&bitmap, path);
  if (rc != 0 || !bitmap) {
    printf("loadImageFromFile GDI read failed: %s [rc=%d]\n", path, rc);
    // Only a profiled JPEG has a fallback: it retries with the codec and gives up the
    // colour-managed decode. Any other extension fails here.
    if (!byProfile) return IMAGE_PLATFORM;
    printf("  (trying loadImagePartFile anyway ...)\n");
    return loadOwnRoute(out, path, isSRGB, progress);
  }
  PlatformBitmapInfo info;
  // Only 32-bit bitmaps whose bits are reachable are accepted; info is zeroed on failure, so the
  // message prints zeros.
  if (getPlatformBitmapInfo(bitmap, &info) != 0 || info.bitsPerPel != 32 || !info.bits) {
    printf("loadImageFromFile Non-32 bitmap %dx%d [x%d]\n", (int)info.width, (int)info.height, info.bitsPerPel);
    freePlatformBitmap(bitmap);
    return IMAGE_PLATFORM;
  }
  Image *image = makeImage(NULL, &rc, 1, info.width, info.height);
  if (!image) {
    printf("loadImageFromFile could not allocate %dx%d Image\n", (int)info.width, (int)info.height);
    freePlatformBitmap(bitmap);
    return IMAGE_NOMEM;
  }
  image->sRGB = isSRGB ? 1 : 0;
  image->fileSize = (int64_t)pathfilesize(path);
  // Rows go in bottom-up order whichever way the platform stored them, so
  // that the picture is never upside down.
  for (uint32_t r = 0; r < info.height; r++) {
    // For example, with height 3 and top-down storage, stored row 0 lands at y 2.
    uint32_t y = info.bottomUp ? r : info.height - 1 - r;
    // Rows are addressed by stride, not width*4, because stored rows may carry padding.
    const unsigned char *src = info.bits + r * info.stride;
    unsigned char *dst = image->pels + (uint64_t)y * info.width * 4;
    for (uint32_t x = 0; x < info.width; x++, src += 4, dst += 4) {
      // B G R A becomes inverted alpha, R, G, B; an opaque pel (A 255) gets 0 in the first byte.
      dst[0] = (unsigned char)(255 - src[3]);
      dst[1] = src[2];
      dst[2] = src[1];
      dst[3] = src[0];
    }
  }
  freePlatformBitmap(bitmap);
  *out = image;
  return IMAGE_OK;
}

int loadImageR(Image **out, const char *name, double *progress)
{
  if (!out) return IMAGE_BADARG;
  *out = NULL;
  // A null name is reported as a decode failure, not as a bad argument.
  if (!name) return IMAGE_DECODE;
  const unsigned char *bytes = NULL;
  uint32_t length = 0;
  switch (findImageResource(name, &bytes, &length)) {
  case 0:
    break;
  case -1:
    printf("loadImageR cannot find resource image %s\n", name);
    return IMAGE_DECODE;
  case -2:
    printf("Cannot load resource image %s\n", name);
    return IMAGE_DECODE;
  // Covers -3, an empty resource.
  default:
    printf("loadImageR size 0 for resource image '%s'\n", name);
    return IMAGE_DECODE;
  }
  // The copy is an allocator block because makeImageFromPacked takes the bytes over in every case.
  // Resource memory cannot be handed over that way.
  unsigned char *copy = (unsigned char *)kqxmalloc(length);
  if (!copy) {
    printf("loadImageR cannot malloc memory for resource image '%s'\n", name);
    return IMAGE_NOMEM;
  }
  memcpy(copy, bytes, length);
  int rc;
  Image *image = makeImageFromPacked(NULL, &rc, copy, length, progress);
  // Any failure code from makeImageFromPacked is reported as IMAGE_NOIMAGE.
  if (!image) return IMAGE_NOIMAGE;
  *out = image;
  return IMAGE_OK;
}
