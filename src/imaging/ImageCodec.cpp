#include "imaging/ImageCodec.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <lodepng.h>

#include "foundation/File.h"
#include "foundation/filename.h"
#include "foundation/numbers.h"
#include "foundation/texts.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

// libjpeg's error exit must not return: ours prints the library's message and
// jumps back to the operation that started the library call.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
  (*cinfo->err->output_message)(cinfo);
  longjmp(((JpegError *)cinfo->err)->jump, 1);
}

// Copies a library's buffer into an allocator block; the library's goes back
// to the C library.
unsigned char *adoptLibraryBuffer(unsigned char *buffer, uint64_t length)
{
  unsigned char *block = (unsigned char *)kqxmalloc(length);
  if (block) memcpy(block, buffer, (size_t)length);
  rawfree(buffer);
  return block;
}

const int rowBatch = 16;  // scanlines handed to the library per call

// A progressive JPEG may repeat scans without end, each one a pass over the
// whole picture: a small file could then keep the decoder busy for minutes.
// Real files have about ten scans; far more than that is refused.
const int maxJpegScans = 1000;

void jpegScanLimit(j_common_ptr cinfo)
{
  j_decompress_ptr d = (j_decompress_ptr)cinfo;
  if (d->input_scan_number <= maxJpegScans) return;
  printf("JPG has more than %d scans\n", maxJpegScans);
  longjmp(((JpegError *)cinfo->err)->jump, 1);
}

}  // namespace

int getImagePackType(const unsigned char *bytes, uint64_t length)
{
  if (!bytes || length < 10) return 0;
  if (bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47 && bytes[7] == 0x0A) return PACK_PNG;
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return PACK_JPG;
  return 0;
}

unsigned char *getImageJPG(Image *image, uint32_t *length)
{
  if (length) *length = 0;
  if (!image || image->format != 1) return NULL;
  if (image->jpegBytes) {
    if (length) *length = (uint32_t)image->jpegLength;
    return image->jpegBytes;
  }
  if (testMode) printf("getImageJPG NULL jpgbytes; constructing...\n");
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char *volatile out = NULL;
  volatile unsigned long outSize = 0;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    if (diag) printf("getImageJPG failed -- jpeglib problem\n");
    if (out) rawfree(out);
    printf("JPG encode/write failed\n");
    return NULL;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, (unsigned char **)&out, (unsigned long *)&outSize);
  cinfo.image_width = image->width;
  cinfo.image_height = image->height;
  // The pels go to the library in place: XRGB input drops T and converts the
  // same as an RGB buffer would, without a copy of the whole picture.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_XRGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  size_t stride = (size_t)image->width * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[rowBatch];
    JDIMENSION n = 0;
    for (; n < (JDIMENSION)rowBatch && cinfo.next_scanline + n < cinfo.image_height; n++)
      rows[n] = image->pels + (uint64_t)(image->height - 1 - (cinfo.next_scanline + n)) * stride;
    // The rows are taken top first, that is downwards in memory, where the
    // processor's own prefetching helps little: ask for the next rows early.
    for (JDIMENSION i = 0; i < n; i++) {
      uint64_t below = image->height - 1 - (cinfo.next_scanline + i);
      if (below < (uint64_t)rowBatch) break;
      const unsigned char *next = image->pels + (below - rowBatch) * stride;
      for (size_t at = 0; at < stride; at += 64) __builtin_prefetch(next + at);
    }
    jpeg_write_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (outSize > 0x7FFFFFFFul) {  // the packed length is a 32-bit count
    rawfree(out);
    printf("JPG encode/write failed\n");
    return NULL;
  }
  unsigned char *bytes = adoptLibraryBuffer(out, outSize);
  if (!bytes) {
    printf("JPG encode/write failed\n");
    return NULL;
  }
  image->jpegBytes = bytes;
  image->jpegLength = (int64_t)outSize;
  if (length) *length = (uint32_t)outSize;
  return bytes;
}

unsigned char *getImagePNG(Image *image, uint32_t *length)
{
  if (length) *length = 0;
  if (!image || image->format != 1) return NULL;
  if (image->pngBytes) {
    if (length) *length = (uint32_t)image->pngLength;
    return image->pngBytes;
  }
  // LodePNG sizes its buffers in 32 bits: refuse what it cannot hold.
  uint64_t bytes = getImagePelBytes(image->width, image->height);
  if (bytes >= ((uint64_t)1 << 31)) {
    printf("Bad PNG encode/write, rc=%d: %s\n", -1, "image too large for PNG encoder");
    return NULL;
  }
  unsigned char *rgba = (unsigned char *)kqxmalloc(bytes);
  if (!rgba) return NULL;
  size_t stride = (size_t)image->width * 4;
  for (uint32_t y = 0; y < image->height; y++) {
    const unsigned char *src = image->pels + (uint64_t)y * stride;
    unsigned char *dst = rgba + (uint64_t)(image->height - 1 - y) * stride;
    for (uint32_t x = 0; x < image->width; x++, src += 4, dst += 4) {
      dst[0] = src[1];
      dst[1] = src[2];
      dst[2] = src[3];
      dst[3] = (unsigned char)(255 - src[0]);
    }
  }
  unsigned char *out = NULL;
  size_t outSize = 0;
  unsigned rc = lodepng_encode32(&out, &outSize, rgba, image->width, image->height);
  kqxfree(rgba);
  if (rc) {
    printf("Bad PNG encode/write, rc=%u: %s\n", rc, lodepng_error_text(rc));
    if (out) rawfree(out);
    return NULL;
  }
  if (outSize > 0x7FFFFFFFu) {
    rawfree(out);
    printf("Bad PNG encode/write, rc=%d: %s\n", -1, "encoded PNG too large");
    return NULL;
  }
  unsigned char *packed = adoptLibraryBuffer(out, outSize);
  if (!packed) return NULL;
  image->pngBytes = packed;
  image->pngLength = (int64_t)outSize;
  if (length) *length = (uint32_t)outSize;
  return packed;
}

unsigned char *getImagePacked(Image *image, uint32_t *length, int packType)
{
  switch (packType) {
  case PACK_ANY:
    if (image && image->pngBytes) return getImagePNG(image, length);
    return getImageJPG(image, length);
  case PACK_PNG:
    return getImagePNG(image, length);
  case PACK_JPG:
    return getImageJPG(image, length);
  default:
    if (length) *length = 0;
    printf("getImagePacked -- unexpected Image type=%d\n", packType);
    return NULL;
  }
}

String *getImagePackedHex(Image *image, uint32_t *length)
{
  if (length) *length = 0;
  const unsigned char *bytes = NULL;
  int64_t n = 0;
  if (image && image->pngBytes) {
    bytes = image->pngBytes;
    n = image->pngLength;
  } else if (image && image->jpegBytes) {
    bytes = image->jpegBytes;
    n = image->jpegLength;
  }
  if (!bytes) {
    printf("getImagePackedHex -- no packed image available\n");
    printf(" .. use getImageJPG/PNG instead?\n");
    return NULL;
  }
  String *s = n <= INT32_MAX / 2 ? makeString(image, NULL, (int32_t)(n * 2)) : NULL;
  if (!s) {
    printf("getImagePackedHex -- could not make String\n");
    return NULL;
  }
  for (int64_t i = 0; i < n; i++) bytetohex(bytes[i], s->text + 2 * i, 1);
  s->text[2 * n] = 0;
  if (length) *length = (uint32_t)(n * 2);
  return s;
}

namespace {

// Picks the output form libjpeg-turbo should deliver for this colour space:
// extended XRGB where it converts to RGB itself (YCbCr, RGB, greyscale), CMYK
// for CMYK and YCCK (converted here), the raw components otherwise.
J_COLOR_SPACE chooseJpegOutput(const jpeg_decompress_struct &cinfo)
{
  switch (cinfo.jpeg_color_space) {
  case JCS_GRAYSCALE:
  case JCS_YCbCr:
  case JCS_RGB:
    return JCS_EXT_XRGB;
  case JCS_CMYK:
  case JCS_YCCK:
    return JCS_CMYK;
  default:
    return cinfo.out_color_space;
  }
}

// One scanline of samples that the library could not give as XRGB, into T R G B.
void convertJpegRow(const unsigned char *src, unsigned char *dst, JDIMENSION width, int components,
                    J_COLOR_SPACE space, bool adobeInverted)
{
  for (JDIMENSION x = 0; x < width; x++, src += components, dst += 4) {
    dst[0] = 0;
    if (space == JCS_CMYK && components == 4) {
      // Adobe writes CMYK inverted (255 = no ink); others write it plain.
      unsigned c = src[0], m = src[1], y = src[2], k = src[3];
      if (!adobeInverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      dst[1] = (unsigned char)((c * k + 127) / 255);
      dst[2] = (unsigned char)((m * k + 127) / 255);
      dst[3] = (unsigned char)((y * k + 127) / 255);
    } else if (components >= 3) {
      dst[1] = src[0];
      dst[2] = src[1];
      dst[3] = src[2];
    } else {
      dst[1] = dst[2] = dst[3] = src[0];
    }
  }
}

// T = 0 in each pel of a row the library filled as X R G B (X = 255). Done
// while the row is still in the cache, sixteen pels (a cache line) per step
// with a mask where the byte order lets one do it: every decoded pel passes
// through here, and a pel or two at a time cost a tenth of a tile's decode.
void clearTransparency(unsigned char *row, JDIMENSION width)
{
  const uint32_t probe = 1;
  if (*(const unsigned char *)&probe != 1) {
    for (JDIMENSION x = 0; x < width; x++) row[4 * x] = 0;
    return;
  }
  // Four pels as one value; the compiler keeps it in a vector register where
  // the processor has them.
  typedef uint32_t FourPels __attribute__((vector_size(16)));
  const uint32_t rgb = 0xFFFFFF00u;
  const FourPels mask = {rgb, rgb, rgb, rgb};
  const size_t size = sizeof(FourPels);
  unsigned char *p = row, *end = row + (size_t)4 * (width - width % 16);
  for (; p < end; p += 4 * size) {
    FourPels a, b, c, d;
    memcpy(&a, p, size);
    memcpy(&b, p + size, size);
    memcpy(&c, p + 2 * size, size);
    memcpy(&d, p + 3 * size, size);
    a &= mask, b &= mask, c &= mask, d &= mask;
    memcpy(p, &a, size);
    memcpy(p + size, &b, size);
    memcpy(p + 2 * size, &c, size);
    memcpy(p + 3 * size, &d, size);
  }
  for (; p < row + (size_t)4 * width; p += 4) *p = 0;
}

// Bytes of the coefficient planes the library keeps for a file read in more
// than one scan (0 for a single-scan file, decoded a row of blocks at a
// time): per component its blocks, rounded up to whole MCUs, of 64 two-byte
// coefficients each. Valid once the header is read.
uint64_t getJpegCoefficientBytes(j_decompress_ptr cinfo)
{
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  uint64_t bytes = 0;
  for (int i = 0; i < cinfo->num_components; i++) {
    const jpeg_component_info *c = &cinfo->comp_info[i];
    uint64_t w = c->width_in_blocks, h = c->height_in_blocks;
    uint64_t hs = c->h_samp_factor > 0 ? c->h_samp_factor : 1, vs = c->v_samp_factor > 0 ? c->v_samp_factor : 1;
    bytes += (w + hs - 1) / hs * hs * ((h + vs - 1) / vs * vs) * sizeof(JBLOCK);
  }
  return bytes;
}

// The decoder behind initImageFromJPG and decodeJPGInto: reuse decodes over
// the image's own pels (the picture must have its size) and attaches nothing.
int decodeJpeg(Image *image, const unsigned char *bytes, uint64_t length, double *progress, bool reuse)
{
  if (length > 0xFFFFFFFFu) return IMAGE_READ;  // the library's length is an unsigned long
  jpeg_decompress_struct cinfo;
  JpegError err;
  unsigned char *volatile row = NULL;
  unsigned char *volatile pels = NULL;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    kqxfree(row);
    if (!reuse) kqxfree(pels);
    printf("JPG decode failed in library\n");
    return IMAGE_DECODE;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_progress_mgr monitor;
  monitor.progress_monitor = jpegScanLimit;
  cinfo.progress = &monitor;
  jpeg_mem_src(&cinfo, bytes, (unsigned long)length);
  jpeg_read_header(&cinfo, TRUE);
  // The header's sides are checked before the library or we allocate for
  // them: a small file may announce a picture no memory can hold.
  if (cinfo.image_width > JPEG_MAX_SIDE || cinfo.image_height > JPEG_MAX_SIDE) {
    printf("JPG source image bad X or Y (x=%u, y=%u)\n", (unsigned)cinfo.image_width, (unsigned)cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_JPEGSIDE;
  }
  if (reuse && (cinfo.image_width != image->width || cinfo.image_height != image->height)) {
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_SIZE;
  }
  uint64_t pelBytes = getImagePelBytes(cinfo.image_width, cinfo.image_height);
  if (sizeof(void *) == 4 && pelBytes > 2147483647u) {
    printf("JPG source image is too big (x=%u y=%u pels, x*y=%u MB)\n", (unsigned)cinfo.image_width,
           (unsigned)cinfo.image_height, (unsigned)(pelBytes >> 20));
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_SIZE;
  }
  if (checkImageSize(cinfo.image_width, cinfo.image_height) != IMAGE_OK) {
    printf("JPG source image is too big (x=%u y=%u pels, x*y=%u MB)\n", (unsigned)cinfo.image_width,
           (unsigned)cinfo.image_height, (unsigned)(pelBytes >> 20));
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_SIZE;
  }
  // A progressive or multi-scan file makes the library hold every
  // component's whole plane of coefficients until the last scan, on top of
  // the picture: a small file announcing a large progressive picture would
  // otherwise pass the picture's check and take both.
  uint64_t coefficientBytes = getJpegCoefficientBytes(&cinfo);
  if (coefficientBytes && !memoryRuleAllows(pelBytes + coefficientBytes)) {
    printf("JPG source image is too big (x=%u y=%u pels, x*y=%u MB)\n", (unsigned)cinfo.image_width,
           (unsigned)cinfo.image_height, (unsigned)((pelBytes + coefficientBytes) >> 20));
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_SIZE;
  }
  cinfo.out_color_space = chooseJpegOutput(cinfo);
  cinfo.mem->max_memory_to_use = 0;
  jpeg_start_decompress(&cinfo);
  JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
  int components = cinfo.output_components;
  bool direct = cinfo.out_color_space == JCS_EXT_XRGB;
  if (!direct) {
    row = (unsigned char *)kqxmalloc((uint64_t)width * components);
    if (!row) {
      printf("JPG decode source row malloc failed\n");
      jpeg_destroy_decompress(&cinfo);
      return IMAGE_NOMEM;
    }
  }
  pelBytes = getImagePelBytes(width, height);
  pels = reuse ? image->pels : pelBytes ? (unsigned char *)kqxmalloc(pelBytes) : NULL;
  if (!pels) {
    printf("JPG decode target buffer malloc failed, size=%g Gbytes\n", (double)pelBytes / (1 << 30));
    jpeg_destroy_decompress(&cinfo);
    kqxfree(row);
    return IMAGE_NOMEM;
  }
  unsigned char *target = pels;
  size_t stride = (size_t)width * 4;
  bool adobe = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < height) {
    JDIMENSION k = cinfo.output_scanline;
    if (progress) *progress = height > 1 ? (double)k / (double)(height - 1) : 0.0;
    if (direct) {
      // Straight into the rows' bottom-up places; only T needs setting.
      JSAMPROW rows[rowBatch];
      JDIMENSION n = 0;
      for (; n < (JDIMENSION)rowBatch && k + n < height; n++) rows[n] = target + (uint64_t)(height - 1 - k - n) * stride;
      JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, n);
      for (JDIMENSION i = 0; i < got; i++) clearTransparency(rows[i], width);
    } else {
      JSAMPROW rows[1] = {row};
      if (jpeg_read_scanlines(&cinfo, rows, 1) == 1)
        convertJpegRow(row, target + (uint64_t)(height - 1 - k) * stride, width, components, cinfo.out_color_space,
                       adobe);
    }
  }
  if (progress) *progress = 1.0;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  kqxfree(row);
  if (reuse) return IMAGE_OK;
  image->width = width;
  image->height = height;
  image->pels = pels;
  image->jpegBytes = (unsigned char *)bytes;
  image->jpegLength = (int64_t)length;
  return IMAGE_OK;
}

}  // namespace

int initImageFromJPG(Image *image, unsigned char *bytes, uint64_t length, double *progress)
{
  if (!image || image->format != 1 || image->pels || !bytes) return IMAGE_BADARG;
  return decodeJpeg(image, bytes, length, progress, false);
}

int decodeJPGInto(Image *image, const unsigned char *bytes, uint64_t length)
{
  if (!image || image->format != 1 || !image->pels || !bytes) return IMAGE_BADARG;
  dropImageCaches(image);  // its packed forms would show the old pels
  return decodeJpeg(image, bytes, length, NULL, true);
}

int initImageFromPNG(Image *image, unsigned char *bytes, uint64_t length)
{
  if (!image || image->format != 1 || image->pels || !bytes) return IMAGE_BADARG;
  // The header is read first: a small file may announce a picture no memory
  // can hold, and LodePNG would allocate for it before finding the data short.
  unsigned w = 0, h = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned rc = lodepng_inspect(&w, &h, &state, bytes, (size_t)length);
  lodepng_state_cleanup(&state);
  if (rc) {
    printf("Bad PNG decode, rc=%u: %s\n", rc, lodepng_error_text(rc));
    return IMAGE_DECODE;
  }
  if (checkImageSize(w, h) != IMAGE_OK) {
    printf("PNG image is too large (x=%u, y=%u)\n", w, h);
    return IMAGE_SIZE;
  }
  unsigned char *rgba = NULL;
  rc = lodepng_decode32(&rgba, &w, &h, bytes, (size_t)length);
  if (rc) {
    printf("Bad PNG decode, rc=%u: %s\n", rc, lodepng_error_text(rc));
    if (rgba) rawfree(rgba);
    return IMAGE_DECODE;
  }
  uint64_t pelBytes = getImagePelBytes(w, h);
  unsigned char *pels = pelBytes ? (unsigned char *)kqxmalloc(pelBytes) : NULL;
  if (pelBytes && !pels) {
    rawfree(rgba);
    return IMAGE_NOMEM;
  }
  size_t stride = (size_t)w * 4;
  for (uint32_t i = 0; i < h; i++) {
    const unsigned char *src = rgba + (uint64_t)i * stride;
    unsigned char *dst = pels + (uint64_t)(h - 1 - i) * stride;
    for (uint32_t x = 0; x < w; x++, src += 4, dst += 4) {
      dst[0] = (unsigned char)(255 - src[3]);
      dst[1] = src[0];
      dst[2] = src[1];
      dst[3] = src[2];
    }
  }
  rawfree(rgba);
  image->width = w;
  image->height = h;
  image->pels = pels;
  image->pngBytes = bytes;
  image->pngLength = (int64_t)length;
  return IMAGE_OK;
}

int initImageFromPacked(Image *image, unsigned char *bytes, uint64_t length, double *progress)
{
  if (!image || image->format != 1 || image->pels) return IMAGE_BADARG;
  if (!bytes || length < 10) return IMAGE_FORMAT;
  int rc;
  switch (getImagePackType(bytes, length)) {
  case PACK_PNG:
    rc = initImageFromPNG(image, bytes, length);
    if (rc == IMAGE_BADARG) printf("initImageFromPNG BAD_ARG\n");
    if (rc == IMAGE_NOMEM) printf("initImageFromPNG MEMORY\n");
    return rc;
  case PACK_JPG:
    rc = initImageFromJPG(image, bytes, length, progress);
    if (rc == IMAGE_SIZE) printf("initImageFromJPG IMAGE SIZE\n");
    if (rc == IMAGE_BADARG) printf("initImageFromJPG BAD_ARG\n");
    if (rc == IMAGE_NOMEM) printf("initImageFromJPG MEMORY\n");
    return rc;
  default:
    if (diag)
      printf("getImagePackType data: %02x%02x%02x%02x %02x%02x\n", bytes[0], bytes[1], bytes[2], bytes[3], bytes[6],
             bytes[7]);
    return IMAGE_FORMAT;
  }
}

Image *makeImageFromPacked(void *owner, int *rc, unsigned char *bytes, uint64_t length, double *progress)
{
  int dummy;
  if (!rc) rc = &dummy;
  Image *image = (Image *)allocRecord(sizeof(Image), "Could not malloc for Image");
  if (!image) {
    kqxfree(bytes);
    *rc = IMAGE_NOMEM;
    return NULL;
  }
  image->owner = owner;
  image->format = 1;
  image->bytesPerPel = 4;
  *rc = initImageFromPacked(image, bytes, length, progress);
  if (*rc != IMAGE_OK) {
    if (testMode) printf("makeImageFromPacked failed, initIFP rc=%d\n", *rc);
    kqxfree(bytes);
    image->jpegBytes = image->pngBytes = NULL;  // a failed decode attached nothing
    freeImage(image);
    return NULL;
  }
  return image;
}

int loadImageHS(Image **out, const String *text, const char *name, double *progress)
{
  if (!out || !text) return IMAGE_BADARG;
  int64_t n = (int64_t)strlen(text->text);
  if (n % 2 != 0) return IMAGE_BADARG;
  unsigned char *bytes = (unsigned char *)kqxmalloc((uint64_t)(n / 2));
  if (!bytes) {
    printf("loadImageHS cannot malloc memory for image hex conversion\n");
    return IMAGE_NOMEM;
  }
  for (int64_t i = 0; i < n; i += 2) {
    int bad = 0;
    int byte = hextobyte(text->text + i, &bad);
    if (bad) {
      printf("loadImageHS bad hexadecimal character in '%c%c' from '%s'\n", text->text[i], text->text[i + 1],
             name ? name : "");
      kqxfree(bytes);
      return IMAGE_BADHEX;
    }
    bytes[i / 2] = (unsigned char)byte;
  }
  int rc;
  Image *image = makeImageFromPacked(NULL, &rc, bytes, (uint64_t)(n / 2), progress);
  if (!image) return IMAGE_NOIMAGE;
  *out = image;
  return IMAGE_OK;
}

int writeImageFile(Image *image, int packType, const char *path)
{
  if (!image || !path) return IMAGE_BADARG;
  const char *ext = getfileext(path);
  unsigned char *bytes;
  uint32_t length = 0;
  if (packType == PACK_PNG) {
    if (!isequal(ext, "png")) return IMAGE_EXTENSION;
    bytes = getImagePNG(image, &length);
  } else if (packType == PACK_JPG) {
    if (!isequal(ext, "jpg") && !isequal(ext, "jpeg")) return IMAGE_EXTENSION;
    bytes = getImageJPG(image, &length);
  } else {
    printf("writeImageFile -- unexpected Image packtype=%d\n", packType);
    return IMAGE_PACKTYPE;
  }
  if (!bytes) return IMAGE_NOMEM;
  // Written beside the target and renamed over it: a failed save leaves the
  // old picture whole.
  File *file = makeAtomicFile(image, path);
  if (!file) return IMAGE_OPEN;
  int rc = writeFileData(file, bytes, length);
  if (rc == 0) rc = commitFile(file);
  if (rc != 0) printf("writeImageFile writeFile rc=%d\n", rc);
  freeFile(file);
  return rc;
}
