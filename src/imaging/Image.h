// Image: the one in-memory picture. Pels are 4 bytes, T R G B (T = 0 opaque,
// 255 clear), rows stored bottom-up: pel (x, y) lies at byte (y*width + x)*4.
// The record also caches the packed JPEG/PNG bytes it came from and its
// statistics; every change of pels drops those caches (dropImageCaches).
#pragma once
#include <stdint.h>

#include "foundation/results.h"

struct Image {
  void *owner;           // stored and passed on, never dereferenced
  int format;            // always 1 (4-byte pels)
  uint32_t width;        // 0 .. IMAGE_MAX_SIDE
  uint32_t height;       // 0 .. IMAGE_MAX_SIDE
  int bytesPerPel;       // always 4
  unsigned char *pels;   // width*height*4 bytes, NULL when width*height is 0
  int64_t fileSize;      // set by the platform loader route only
  unsigned char sRGB;    // read from a JPEG whose ICC profile names sRGB
  unsigned char edgeStatsDone;
  double wrap, topBottomDiff, northUniformity, southUniformity;
  unsigned char whiteStatsDone;
  double whitePercent, brightnessPercent;
  unsigned char *jpegBytes;  // allocator block, or NULL
  int64_t jpegLength;
  unsigned char *pngBytes;   // allocator block, or NULL
  int64_t pngLength;
};

enum {
  IMAGE_MAX_SIDE = 8388608,  // 2^23 pels a side, itself allowed
  JPEG_MAX_SIDE = 65535,
};

// Result codes shared by the image operations.
enum {
  IMAGE_OK = 0,
  IMAGE_PLATFORM = -1,      // platform loader failed or gave no 32-bit bitmap
  IMAGE_BADARG = RESULT_BAD_ARGUMENT,
  IMAGE_NOMEM = RESULT_NO_MEMORY,
  IMAGE_DECODE = -4,        // library decode error, or missing/empty resource
  IMAGE_BADHEX = -6,
  IMAGE_NOFILE = RESULT_NO_FILE,
  IMAGE_OPEN = RESULT_CANNOT_OPEN,
  IMAGE_READ = RESULT_READ_FAILED,
  IMAGE_PACKTYPE = -20,
  IMAGE_LONGPATH = -21,
  IMAGE_EXTENSION = -25,
  IMAGE_FORMAT = -40,
  IMAGE_JPEGSIDE = -42,
  IMAGE_SIZE = -43,
  IMAGE_NOIMAGE = -44,
};

struct ImageRect {
  int32_t x, y, width, height;
};

// Makers: a new Image the caller owns, or NULL.
Image *makeImage(void *owner, int *rc, int format, uint32_t width, uint32_t height);
Image *copyImage(const Image *image);
Image *cropImage(const Image *image, ImageRect rect);
Image *shiftImage(const Image *image, int32_t x);
void freeImage(Image *image);
void dropImageCaches(Image *image);

// Pel buffer size width*height*4, formed in 64 bits; 0 when either side is 0.
uint64_t getImagePelBytes(uint32_t width, uint32_t height);
// Whether a pel buffer of width by height may be allocated by the size rules
// (sides, the 32-bit build's limit, the allocator's memory rule); 0 or -43.
int checkImageSize(uint32_t width, uint32_t height);

// Drawing: colour 0xTTRRGGBB. Each clips to the image and answers 0 when at
// least one pel was written, 1 when none was.
int fillImage(Image *image, uint32_t colour);
int setImagePel(Image *image, int32_t x, int32_t y, uint32_t colour);
int drawImageLine(Image *image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
int drawImageThickLine(Image *image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                       uint32_t colour, uint32_t rimColour);
int fillImageRect(Image *image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
int drawImageCross(Image *image, int32_t x, int32_t y, int32_t strokeWidth, int32_t halfSize,
                   uint32_t fillColour, uint32_t rimColour);

// A plane of one-byte cells, each the index of a colour in a palette its
// user keeps: a picture drawn in few colours at a quarter of an Image's
// bytes (a mark's lines before they are put on a canvas). Rows bottom-up
// like an Image's; the caller owns the cells.
struct ImagePlane {
  uint32_t width, height;
  unsigned char *cells;  // width*height, cell (x, y) at y*width + x
};
// drawImageThickLine on a plane: the cells it sets are exactly the pels
// drawImageThickLine sets in an Image of the same size, and a cell that
// already holds index is kept where the Image keeps a pel of the colour; so
// with one index per distinct colour the plane holds, index for colour, the
// picture the Image would. 0 when a cell was set, 1 when none was.
int drawPlaneThickLine(ImagePlane *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                       unsigned char index, unsigned char rimIndex);

// A pen that draws a chain of thick lines into a plane, each exactly as
// drawPlaneThickLine draws it after the ones before, but gathering the
// rows of consecutive lines of one width and colours while they join into
// one run on every row, so that a path of many short lines (a track at a
// low zoom) fills each row once rather than once per line. What is gathered
// is in the plane once the pen is flushed (or freed, or draws a line it
// cannot gather). NULL when out of memory.
struct PlanePen;
PlanePen *makePlanePen(ImagePlane *plane);
void drawPlanePenLine(PlanePen *pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                      unsigned char index, unsigned char rimIndex);
void flushPlanePen(PlanePen *pen);
void freePlanePen(PlanePen *pen);

// True when every pel has exactly the red, green and blue of 0x00RRGGBB.
bool isImageColour(const Image *image, uint32_t colour);
