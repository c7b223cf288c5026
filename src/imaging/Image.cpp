#include "imaging/Image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/switches.h"

uint64_t getImagePelBytes(uint32_t width, uint32_t height)
{
  return (uint64_t)width * (uint64_t)height * 4;
}

int checkImageSize(uint32_t width, uint32_t height)
{
  if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) return IMAGE_SIZE;
  uint64_t bytes = getImagePelBytes(width, height);
  if (sizeof(void *) == 4 && bytes >= ((uint64_t)1 << 32)) return IMAGE_SIZE;
  // The allocator refuses more than nine tenths of the free memory; asking
  // first keeps a hostile header from starting work that can only fail.
  // Small pictures (every map tile) skip the question: their own allocation
  // applies the same rule at no cost worth avoiding.
  if (bytes > ((uint64_t)64 << 20) && !memoryRuleAllows(bytes)) return IMAGE_SIZE;
  return IMAGE_OK;
}

Image *makeImage(void *owner, int *rc, int format, uint32_t width, uint32_t height)
{
  int dummy;
  if (!rc) rc = &dummy;
  if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
    printf("makeimage x=%d or y=%d is too large\n", (int)width, (int)height);
    *rc = IMAGE_SIZE;
    return NULL;
  }
  if (format != 1) {
    printf("makeImage format not known: %d\n", format);
    *rc = IMAGE_FORMAT;
    return NULL;
  }
  uint64_t bytes = getImagePelBytes(width, height);
  if (sizeof(void *) == 4 && bytes >= ((uint64_t)1 << 32)) {
    printf("Image is too large for 32-bit allocate [%dx%dx%d]\n", (int)width, (int)height, 4);
    *rc = IMAGE_NOMEM;
    return NULL;
  }
  Image *image = (Image *)allocRecord(sizeof(Image), "Could not malloc for Image");
  if (!image) {
    *rc = IMAGE_NOMEM;
    return NULL;
  }
  image->owner = owner;
  image->format = format;
  image->bytesPerPel = 4;
  if (bytes > 0) {
    image->pels = (unsigned char *)kqxmalloc(bytes);
    if (!image->pels) {
      printf("Image is too large to allocate [%dx%dx%d]\n", (int)width, (int)height, 4);
      kqxfree(image);
      *rc = IMAGE_NOMEM;
      return NULL;
    }
    memset(image->pels, 0xFF, (size_t)bytes);
  }
  image->width = width;
  image->height = height;
  *rc = IMAGE_OK;
  return image;
}

Image *copyImage(const Image *image)
{
  if (!image) return NULL;
  int rc;
  Image *copy = makeImage(image->owner, &rc, image->format, image->width, image->height);
  if (!copy) return NULL;
  if (copy->pels && image->pels) memcpy(copy->pels, image->pels, (size_t)getImagePelBytes(image->width, image->height));
  return copy;
}

Image *cropImage(const Image *image, ImageRect r)
{
  if (!image) return NULL;
  // Sums in 64 bits: extreme arguments must give NULL, not wrap into range.
  if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) return NULL;
  if ((int64_t)r.x + r.width > (int64_t)image->width) return NULL;
  if ((int64_t)r.y + r.height > (int64_t)image->height) return NULL;
  if (r.x == 0 && r.y == 0 && (uint32_t)r.width == image->width && (uint32_t)r.height == image->height)
    return copyImage(image);
  int rc;
  Image *crop = makeImage(image->owner, &rc, image->format, (uint32_t)r.width, (uint32_t)r.height);
  if (!crop) return NULL;
  if (!crop->pels) return crop;
  size_t rowBytes = (size_t)r.width * 4;
  for (int32_t i = 0; i < r.height; i++) {
    const unsigned char *src = image->pels + (((uint64_t)(r.y + i) * image->width + (uint64_t)r.x) * 4);
    memcpy(crop->pels + (uint64_t)i * rowBytes, src, rowBytes);
  }
  return crop;
}

Image *shiftImage(const Image *image, int32_t x)
{
  if (!image || !image->pels || x < 0 || (uint32_t)x >= image->width) return NULL;
  if (diag) printf("shiftImage x=%d\n", x);
  uint32_t width = image->width;
  uint32_t half = width / 2;
  uint32_t s = (uint32_t)x + half;
  if (s > width) s -= width;
  s %= width;
  // x = width/2 is a plain copy for even widths; for odd ones the same rule
  // as every other x keeps column x landing on column width - width/2.
  if (s == 0) return copyImage(image);
  int rc;
  Image *shifted = makeImage(image->owner, &rc, image->format, width, image->height);
  if (!shifted) {
    printf("shiftImage could not makeImage; mrc=%d\n", rc);
    return NULL;
  }
  // Result column j takes source column (j + s) mod width: two block copies per row.
  size_t rowBytes = (size_t)width * 4;
  size_t tail = (size_t)(width - s) * 4;
  for (uint32_t y = 0; y < image->height; y++) {
    const unsigned char *src = image->pels + (uint64_t)y * rowBytes;
    unsigned char *dst = shifted->pels + (uint64_t)y * rowBytes;
    memcpy(dst, src + (size_t)s * 4, tail);
    memcpy(dst + tail, src, rowBytes - tail);
  }
  return shifted;
}

void freeImage(Image *image)
{
  if (!image) return;
  kqxfree(image->jpegBytes);
  kqxfree(image->pngBytes);
  kqxfree(image->pels);
  kqxfree(image);
}

void dropImageCaches(Image *image)
{
  if (!image) return;
  image->edgeStatsDone = 0;
  image->whiteStatsDone = 0;
  kqxfree(image->jpegBytes);
  image->jpegBytes = NULL;
  kqxfree(image->pngBytes);
  image->pngBytes = NULL;
}

namespace {

inline void putPel(unsigned char *p, uint32_t colour)
{
  p[0] = (unsigned char)(colour >> 24);
  p[1] = (unsigned char)(colour >> 16);
  p[2] = (unsigned char)(colour >> 8);
  p[3] = (unsigned char)colour;
}

inline bool pelIs(const unsigned char *p, uint32_t colour)
{
  return p[0] == (unsigned char)(colour >> 24) && p[1] == (unsigned char)(colour >> 16) &&
         p[2] == (unsigned char)(colour >> 8) && p[3] == (unsigned char)colour;
}

inline bool inside(const Image *image, int64_t x, int64_t y)
{
  return x >= 0 && y >= 0 && x < (int64_t)image->width && y < (int64_t)image->height;
}

inline unsigned char *pelAt(Image *image, int64_t x, int64_t y)
{
  return image->pels + ((uint64_t)y * image->width + (uint64_t)x) * 4;
}

// floor((a*b + c) / d) and its remainder, with a*b up to 2^66: the product is
// formed in 128 bits from 32-bit halves (no 128-bit type in the 32-bit build).
uint64_t mulAddDiv(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t *remainder)
{
  uint64_t aL = a & 0xFFFFFFFFu, aH = a >> 32, bL = b & 0xFFFFFFFFu, bH = b >> 32;
  uint64_t ll = aL * bL, lh = aL * bH, hl = aH * bL, hh = aH * bH;
  uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  uint64_t lo = (ll & 0xFFFFFFFFu) | (mid << 32);
  uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  lo += c;
  if (lo < c) hi++;
  if (hi == 0) {  // the usual case, and the machine divides it at once
    *remainder = lo % d;
    return lo / d;
  }
  uint64_t q = 0, r = 0;
  for (int bit = 127; bit >= 0; bit--) {
    r = (r << 1) | (bit >= 64 ? (hi >> (bit - 64)) & 1 : (lo >> bit) & 1);
    q <<= 1;
    if (r >= d) {
      r -= d;
      q |= 1;
    }
  }
  *remainder = r;
  return q;
}

// The integer Bresenham walk from (x1, y1) to (x2, y2), both ends included,
// visiting only the points whose major coordinate lies in lo..hi: the walk
// starts at the first of them with the state the full walk would have there,
// so that a line from far outside costs only the pels near the picture.
template <typename Visit>
void walkLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t loX, int64_t hiX, int64_t loY, int64_t hiY,
              Visit visit)
{
  int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  int64_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
  int64_t sx = x2 >= x1 ? 1 : -1;
  int64_t sy = y2 >= y1 ? 1 : -1;
  bool xMajor = dx >= dy;
  int64_t major = xMajor ? dx : dy;
  int64_t minor = xMajor ? dy : dx;
  int64_t start = xMajor ? x1 : y1, step = xMajor ? sx : sy;
  int64_t lo = xMajor ? loX : loY, hi = xMajor ? hiX : hiY;
  int64_t first = step > 0 ? lo - start : start - hi;
  int64_t last = step > 0 ? hi - start : start - lo;
  if (first < 0) first = 0;
  if (last > major) last = major;
  if (first > last) return;
  if (major == 0) {
    visit(x1, y1);
    return;
  }
  // Before point i the minor coordinate has stepped k = floor((2im + M) / 2M)
  // times and the error is 2m - 2M + the remainder of that division.
  uint64_t rem = (uint64_t)major;  // from the first point: no step yet, no division
  int64_t k = first == 0 ? 0
                         : (int64_t)mulAddDiv(2 * (uint64_t)first, (uint64_t)minor, (uint64_t)major,
                                              2 * (uint64_t)major, &rem);
  int64_t error = 2 * minor - 2 * major + (int64_t)rem;
  int64_t x = x1 + sx * (xMajor ? first : k);
  int64_t y = y1 + sy * (xMajor ? k : first);
  for (int64_t i = first; i <= last; i++) {
    visit(x, y);
    while (error >= 0) {
      if (xMajor)
        y += sy;
      else
        x += sx;
      error -= 2 * major;
    }
    error += 2 * minor;
    if (xMajor)
      x += sx;
    else
      y += sy;
  }
}


}  // namespace

int fillImage(Image *image, uint32_t colour)
{
  if (!image) return 1;
  dropImageCaches(image);
  if (!image->pels) return 1;
  uint64_t n = (uint64_t)image->width * image->height;
  unsigned char *p = image->pels;
  for (uint64_t i = 0; i < n; i++, p += 4) putPel(p, colour);
  return 0;
}

int setImagePel(Image *image, int32_t x, int32_t y, uint32_t colour)
{
  if (!image || !image->pels || !inside(image, x, y)) return 1;
  dropImageCaches(image);
  putPel(pelAt(image, x, y), colour);
  return 0;
}

namespace {

// The cells the line bodies draw on: an Image's 4-byte pels, or an
// ImagePlane's 1-byte indexes. A cell is loaded, compared and stored whole.
template <typename Cell>
struct Cells {
  unsigned char *base;
  int64_t width, height;
  unsigned char *at(int64_t x, int64_t y) const { return base + ((uint64_t)y * (uint64_t)width + (uint64_t)x) * sizeof(Cell); }
  static Cell load(const unsigned char *p)
  {
    Cell v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(unsigned char *p, Cell v) { memcpy(p, &v, sizeof v); }
};

// The line and thick-line bodies take 64-bit ends, so that the cross's arms
// (centre plus or minus the half size) keep their true slope at any argument.
template <typename Cell>
int drawLineCells(const Cells<Cell> &cells, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Cell value)
{
  int drawn = 1;
  const int64_t W = cells.width, H = cells.height;
  walkLine(x1, y1, x2, y2, 0, W - 1, 0, H - 1, [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    Cells<Cell>::store(cells.at(x, y), value);
    drawn = 0;
  });
  return drawn;
}

// The disc of every point of the walk, one pel at a time: any width.
template <typename Cell>
int drawThickLineDiscs(const Cells<Cell> &cells, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t r,
                       int64_t inner2, int64_t limit2, Cell inPel, Cell rimPel)
{
  int drawn = 1;
  const int64_t W = cells.width, H = cells.height;
  walkLine(x1, y1, x2, y2, -r, W - 1 + r, -r, H - 1 + r, [&](int64_t cx, int64_t cy) {
    if (cx + r < 0 || cy + r < 0 || cx - r >= W || cy - r >= H) return;
    int64_t dyFrom = -cy > -r ? -cy : -r, dyTo = H - 1 - cy < r ? H - 1 - cy : r;
    for (int64_t dy = dyFrom; dy <= dyTo; dy++) {
      int64_t dxFrom = -cx > -r ? -cx : -r, dxTo = W - 1 - cx < r ? W - 1 - cx : r;
      if (dxFrom > dxTo) continue;
      unsigned char *p = cells.at(cx + dxFrom, cy + dy);
      for (int64_t dx = dxFrom; dx <= dxTo; dx++, p += sizeof(Cell)) {
        int64_t d2 = dx * dx + dy * dy;
        if (d2 > limit2) continue;
        drawn = 0;
        if (Cells<Cell>::load(p) == inPel) continue;  // the inner part of an earlier disc stays
        Cells<Cell>::store(p, d2 > inner2 ? rimPel : inPel);
      }
    }
  });
  return drawn;
}

// The same pels for a usual width, a row at a time. The discs of a straight
// walk cover one unbroken run of each row (the centres meeting a row are
// consecutive and at most one column apart), and so do their inner parts;
// so each row's outer and inner runs are gathered from the walk first and
// then filled once, instead of every disc pel being visited by every disc.
// A pel the inner run covers, or that already held the inner colour, ends
// in the inner colour, the rest of the outer run in the rim colour: what
// the disc-by-disc drawing gives in any order.
const int THICK_MAX_RADIUS = 16;
const int THICK_ROWS = 512;  // rows gathered per pass over the walk

// Each row's half-widths of a disc of radius r and of its inner part (-1:
// none), for every radius the rows take, worked out once.
struct DiscReach {
  int32_t reach[THICK_MAX_RADIUS + 1][2 * THICK_MAX_RADIUS + 1];
  int32_t inner[THICK_MAX_RADIUS + 1][2 * THICK_MAX_RADIUS + 1];
  DiscReach()
  {
    for (int64_t r = 1; r <= THICK_MAX_RADIUS; r++) {
      int64_t rim = 2 * r + 1 >= 27 ? 2 : 1;  // as drawThickLine64 chooses it
      int64_t limit2 = r * r + 2, inner2 = (r - rim) * (r - rim);
      for (int64_t dy = -r; dy <= r; dy++) {
        int64_t h = r;
        while (h > 0 && h * h + dy * dy > limit2) h--;
        reach[r][dy + r] = h * h + dy * dy > limit2 ? -1 : (int32_t)h;
        h = r;
        while (h > 0 && h * h + dy * dy > inner2) h--;
        inner[r][dy + r] = h * h + dy * dy > inner2 ? -1 : (int32_t)h;
      }
    }
  }
};

const DiscReach &discReach()
{
  static const DiscReach table;
  return table;
}

// One row's outer and inner runs of a thick line (lo > hi: none).
struct ThickRuns {
  int32_t lo, hi, innerLo, innerHi;
};

// Widens the runs of the rows a segment a..b of centres on row y reaches,
// rows[0] being row base, only rows base..top.
inline void gatherSegment(ThickRuns *rows, int64_t base, int64_t top, int64_t y, int64_t a, int64_t b, int64_t r,
                          const int32_t *reach, const int32_t *innerReach)
{
  int64_t dyFrom = base - y > -r ? base - y : -r, dyTo = top - y < r ? top - y : r;
  ThickRuns *run = &rows[y + dyFrom - base];
  for (int64_t dy = dyFrom; dy <= dyTo; dy++, run++) {
    int32_t h = reach[dy + r], g = innerReach[dy + r];
    if (h < 0) continue;
    if (a - h < run->lo) run->lo = (int32_t)(a - h);
    if (b + h > run->hi) run->hi = (int32_t)(b + h);
    if (g < 0) continue;
    if (a - g < run->innerLo) run->innerLo = (int32_t)(a - g);
    if (b + g > run->innerHi) run->innerHi = (int32_t)(b + g);
  }
}

// Fills rows base..top from their runs (clipped to the picture): the inner
// run in the inner colour, the rest of the outer run in the rim colour but
// for cells already of the inner colour. 0 when a cell was set, else 1.
template <typename Cell>
int fillThickRuns(const Cells<Cell> &cells, const ThickRuns *rows, int64_t base, int64_t top, Cell inPel, Cell rimPel)
{
  const int64_t W = cells.width;
  int drawn = 1;
  for (int64_t y = base; y <= top; y++) {
    const ThickRuns &run = rows[y - base];
    int64_t lo = run.lo < 0 ? 0 : run.lo, hi = run.hi > W - 1 ? W - 1 : run.hi;
    if (lo > hi) continue;
    drawn = 0;
    int64_t innerLo = run.innerLo < lo ? lo : run.innerLo, innerHi = run.innerHi > hi ? hi : run.innerHi;
    if (innerLo > innerHi) {  // no inner pel on this row: all rim
      innerLo = hi + 1;
      innerHi = hi;
    }
    unsigned char *row = cells.at(0, y);
    auto rimRun = [&](int64_t from, int64_t to) {
      for (int64_t x = from; x <= to; x++) {
        unsigned char *p = row + x * (int64_t)sizeof(Cell);
        Cell was = Cells<Cell>::load(p);
        Cells<Cell>::store(p, was == inPel ? inPel : rimPel);
      }
    };
    rimRun(lo, innerLo - 1);
    for (int64_t x = innerLo; x <= innerHi; x++) Cells<Cell>::store(row + x * (int64_t)sizeof(Cell), inPel);
    rimRun(innerHi + 1, hi);
  }
  return drawn;
}

// drawThickLineRows for a line whose discs all lie inside the picture and
// whose rows fit one pass, the usual leg of a track: the plain walk with no
// clipping, each row's centres gathered as one segment.
// The runs of the rows base..top of a line whose discs all lie inside the
// picture: the plain walk with no clipping, each row's centres gathered as
// one segment. runs[0] is row base = min(y1, y2) - r.
void gatherInside(ThickRuns *runs, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t r)
{
  const int32_t *reach = discReach().reach[r], *innerReach = discReach().inner[r];
  int64_t base = (y1 < y2 ? y1 : y2) - r, top = (y1 > y2 ? y1 : y2) + r;
  for (int64_t i = 0; i <= top - base; i++) runs[i] = ThickRuns{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2, dy = y2 > y1 ? y2 - y1 : y1 - y2;
  int64_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  // The walk of walkLine: the minor coordinate steps at most once per point.
  if (dx >= dy) {
    int64_t error = 2 * dy - dx, x = x1, y = y1, a = x1;
    for (int64_t i = 0; i < dx; i++) {
      if (error >= 0) {
        gatherSegment(runs, base, top, y, a < x ? a : x, a < x ? x : a, r, reach, innerReach);
        y += sy;
        error -= 2 * dx;
        a = x + sx;
      }
      error += 2 * dy;
      x += sx;
    }
    gatherSegment(runs, base, top, y, a < x ? a : x, a < x ? x : a, r, reach, innerReach);
  } else {
    int64_t error = 2 * dx - dy, x = x1, y = y1;
    for (int64_t i = 0; i <= dy; i++) {
      gatherSegment(runs, base, top, y, x, x, r, reach, innerReach);
      if (error >= 0) {
        x += sx;
        error -= 2 * dy;
      }
      error += 2 * dx;
      y += sy;
    }
  }
}

// Whether a line's discs all lie inside a picture of width by height and
// its rows fit one pass of the gathering.
bool isLineInside(int64_t width, int64_t height, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t r)
{
  int64_t minX = x1 < x2 ? x1 : x2, maxX = x1 > x2 ? x1 : x2, minY = y1 < y2 ? y1 : y2, maxY = y1 > y2 ? y1 : y2;
  return minX - r >= 0 && maxX + r < width && minY - r >= 0 && maxY + r < height && maxY - minY + 2 * r < THICK_ROWS;
}

template <typename Cell>
int drawThickLineRows(const Cells<Cell> &cells, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t r, Cell inPel,
                      Cell rimPel)
{
  const int64_t W = cells.width, H = cells.height;
  int64_t minY = y1 < y2 ? y1 : y2, maxY = y1 > y2 ? y1 : y2;
  if (isLineInside(W, H, x1, y1, x2, y2, r)) {
    ThickRuns runs[THICK_ROWS];
    gatherInside(runs, x1, y1, x2, y2, r);
    return fillThickRuns(cells, runs, minY - r, maxY + r, inPel, rimPel);
  }
  const int32_t *reach = discReach().reach[r], *innerReach = discReach().inner[r];
  int64_t rowLo = minY - r, rowHi = maxY + r;
  if (rowLo < 0) rowLo = 0;
  if (rowHi > H - 1) rowHi = H - 1;
  ThickRuns runs[THICK_ROWS];
  int drawn = 1;
  for (int64_t base = rowLo; base <= rowHi; base += THICK_ROWS) {
    int64_t top = base + THICK_ROWS - 1 < rowHi ? base + THICK_ROWS - 1 : rowHi;
    for (int64_t i = 0; i <= top - base; i++) runs[i] = ThickRuns{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    // The centres of one row met one after another form a segment a..b;
    // its discs reach each row as far as its two end discs do, so a
    // segment is gathered once rather than centre by centre.
    int64_t segY = INT64_MIN, segA = 0, segB = 0;
    walkLine(x1, y1, x2, y2, -r, W - 1 + r, base - r, top + r, [&](int64_t cx, int64_t cy) {
      if (cx + r < 0 || cx - r >= W || cy + r < base || cy - r > top) return;
      if (cy == segY && (cx == segB + 1 || cx == segA - 1)) {
        if (cx > segB) segB = cx;
        else segA = cx;
        return;
      }
      if (segY != INT64_MIN) gatherSegment(runs, base, top, segY, segA, segB, r, reach, innerReach);
      segY = cy;
      segA = segB = cx;
    });
    if (segY != INT64_MIN) gatherSegment(runs, base, top, segY, segA, segB, r, reach, innerReach);
    if (fillThickRuns(cells, runs, base, top, inPel, rimPel) == 0) drawn = 0;
  }
  return drawn;
}

// True when nothing of a line grown by r on every side can touch a picture
// of width by height.
bool lineMisses(int64_t width, int64_t height, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t r)
{
  int64_t maxX = x1 > x2 ? x1 : x2, minX = x1 < x2 ? x1 : x2;
  int64_t maxY = y1 > y2 ? y1 : y2, minY = y1 < y2 ? y1 : y2;
  return maxX + r < 0 || maxY + r < 0 || minX - r >= width || minY - r >= height;
}

template <typename Cell>
int drawThickLineCells(const Cells<Cell> &cells, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t width,
                       Cell inPel, Cell rimPel)
{
  if (width < 2) {
    if (lineMisses(cells.width, cells.height, x1, y1, x2, y2, 0)) return 1;
    return drawLineCells(cells, x1, y1, x2, y2, inPel);
  }
  int64_t r = width / 2;
  int64_t oddWidth = (width % 2 == 0) ? (int64_t)width + 1 : width;
  int64_t rim = oddWidth >= 27 ? 2 : 1;
  int64_t inner = r - rim;
  if (lineMisses(cells.width, cells.height, x1, y1, x2, y2, r)) return 1;
  if (r <= THICK_MAX_RADIUS) return drawThickLineRows(cells, x1, y1, x2, y2, r, inPel, rimPel);
  return drawThickLineDiscs(cells, x1, y1, x2, y2, r, inner * inner, r * r + 2, inPel, rimPel);
}

// The colour as its four bytes lie in a pel, compared and stored whole.
uint32_t pelWord(uint32_t colour)
{
  unsigned char bytes[4];
  putPel(bytes, colour);
  uint32_t word;
  memcpy(&word, bytes, 4);
  return word;
}

int drawLine64(Image *image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour)
{
  if (!image || !image->pels) return 1;
  if (lineMisses(image->width, image->height, x1, y1, x2, y2, 0)) return 1;
  dropImageCaches(image);
  return drawLineCells(Cells<uint32_t>{image->pels, image->width, image->height}, x1, y1, x2, y2, pelWord(colour));
}

int drawThickLine64(Image *image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t width, uint32_t colour,
                    uint32_t rimColour)
{
  if (width < 2) return drawLine64(image, x1, y1, x2, y2, colour);
  if (!image || !image->pels) return 1;
  if (lineMisses(image->width, image->height, x1, y1, x2, y2, width / 2)) return 1;
  dropImageCaches(image);
  return drawThickLineCells(Cells<uint32_t>{image->pels, image->width, image->height}, x1, y1, x2, y2, width,
                            pelWord(colour), pelWord(rimColour));
}

}  // namespace

int drawImageLine(Image *image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
  return drawLine64(image, x1, y1, x2, y2, colour);
}

int drawImageThickLine(Image *image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                       uint32_t colour, uint32_t rimColour)
{
  return drawThickLine64(image, x1, y1, x2, y2, width, colour, rimColour);
}

int drawPlaneThickLine(ImagePlane *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                       unsigned char index, unsigned char rimIndex)
{
  if (!plane || !plane->cells) return 1;
  return drawThickLineCells(Cells<unsigned char>{plane->cells, plane->width, plane->height}, x1, y1, x2, y2, width,
                            index, rimIndex);
}

// The rows a pen gathers: the first line's rows with room for the window of
// at most THICK_ROWS rows to move that far either way.
const int64_t PEN_ROWS = 3 * THICK_ROWS;

struct PlanePen {
  ImagePlane *plane;
  int64_t r;
  unsigned char in, rim;
  int64_t origin;     // the row of runs[0]
  int64_t base, top;  // the rows gathered; none when base > top
  ThickRuns runs[PEN_ROWS];
  ThickRuns line[THICK_ROWS];  // one line's, before it joins
};

namespace {

// Whether two runs together are one unbroken run (or either is empty).
inline bool joins(int32_t lo, int32_t hi, int32_t otherLo, int32_t otherHi)
{
  return lo > hi || otherLo > otherHi || ((int64_t)otherLo <= (int64_t)hi + 1 && (int64_t)lo <= (int64_t)otherHi + 1);
}

}  // namespace

PlanePen *makePlanePen(ImagePlane *plane)
{
  PlanePen *pen = (PlanePen *)kqxmalloc(sizeof(PlanePen));
  if (!pen) return NULL;
  pen->plane = plane;
  pen->base = 1;
  pen->top = 0;
  return pen;
}

void flushPlanePen(PlanePen *pen)
{
  if (!pen || pen->base > pen->top) return;
  fillThickRuns(Cells<unsigned char>{pen->plane->cells, pen->plane->width, pen->plane->height},
                pen->runs + (pen->base - pen->origin), pen->base, pen->top, pen->in, pen->rim);
  pen->base = 1;
  pen->top = 0;
}

void freePlanePen(PlanePen *pen)
{
  flushPlanePen(pen);
  kqxfree(pen);
}

void drawPlanePenLine(PlanePen *pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                      unsigned char index, unsigned char rimIndex)
{
  if (!pen) return;
  ImagePlane *plane = pen->plane;
  if (!plane || !plane->cells) return;
  int64_t r = width / 2;
  if (width < 2 || r > THICK_MAX_RADIUS || !isLineInside(plane->width, plane->height, x1, y1, x2, y2, r)) {
    // Drawn at once, after what was gathered, as it would have been drawn.
    flushPlanePen(pen);
    drawPlaneThickLine(plane, x1, y1, x2, y2, width, index, rimIndex);
    return;
  }
  int64_t lineBase = (y1 < y2 ? y1 : y2) - r, lineTop = (y1 > y2 ? y1 : y2) + r;
  gatherInside(pen->line, x1, y1, x2, y2, r);
  // Lines of one width and colours whose runs join on every row they share
  // fill the same cells together as one after the other: a cell ends inner
  // when any of them covers it with its inner part (or it already was),
  // rim when any covers it otherwise. So they are gathered and filled once.
  bool gathering = pen->base <= pen->top;
  if (gathering && (pen->r != r || pen->in != index || pen->rim != rimIndex)) gathering = false;
  if (gathering) {
    int64_t base = lineBase < pen->base ? lineBase : pen->base, top = lineTop > pen->top ? lineTop : pen->top;
    if (top - base >= THICK_ROWS || base < pen->origin || top >= pen->origin + PEN_ROWS) gathering = false;
    int64_t from = lineBase > pen->base ? lineBase : pen->base, to = lineTop < pen->top ? lineTop : pen->top;
    for (int64_t y = from; gathering && y <= to; y++) {
      const ThickRuns &a = pen->runs[y - pen->origin], &b = pen->line[y - lineBase];
      if (!joins(a.lo, a.hi, b.lo, b.hi) || !joins(a.innerLo, a.innerHi, b.innerLo, b.innerHi)) gathering = false;
    }
  }
  if (!gathering) {
    flushPlanePen(pen);
    pen->r = r;
    pen->in = index;
    pen->rim = rimIndex;
    pen->origin = lineBase - THICK_ROWS;
    pen->base = lineBase;
    pen->top = lineTop;
    for (int64_t y = lineBase; y <= lineTop; y++) pen->runs[y - pen->origin] = pen->line[y - lineBase];
    return;
  }
  for (int64_t y = lineBase; y < pen->base; y++) pen->runs[y - pen->origin] = ThickRuns{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (int64_t y = pen->top + 1; y <= lineTop; y++) pen->runs[y - pen->origin] = ThickRuns{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  if (lineBase < pen->base) pen->base = lineBase;
  if (lineTop > pen->top) pen->top = lineTop;
  for (int64_t y = lineBase; y <= lineTop; y++) {
    ThickRuns &a = pen->runs[y - pen->origin];
    const ThickRuns &b = pen->line[y - lineBase];
    if (b.lo < a.lo) a.lo = b.lo;
    if (b.hi > a.hi) a.hi = b.hi;
    if (b.innerLo < a.innerLo) a.innerLo = b.innerLo;
    if (b.innerHi > a.innerHi) a.innerHi = b.innerHi;
  }
}

int fillImageRect(Image *image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
  if (!image || height <= 0 || width <= 0 || !image->pels) return 1;
  int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = (int64_t)x + width, y1 = (int64_t)y + height;
  if (x1 > (int64_t)image->width) x1 = image->width;
  if (y1 > (int64_t)image->height) y1 = image->height;
  if (x0 >= x1 || y0 >= y1) return 1;
  dropImageCaches(image);
  for (int64_t py = y0; py < y1; py++) {
    unsigned char *p = pelAt(image, x0, py);
    for (int64_t px = x0; px < x1; px++, p += 4) putPel(p, colour);
  }
  return 0;
}

int drawImageCross(Image *image, int32_t x, int32_t y, int32_t strokeWidth, int32_t halfSize,
                   uint32_t fillColour, uint32_t rimColour)
{
  if (!image) return 1;
  int32_t s = strokeWidth;
  if (s % 2 == 0 && s < INT32_MAX) s++;
  int64_t left = (int64_t)x - halfSize, right = (int64_t)x + halfSize;
  int64_t bottom = (int64_t)y - halfSize, top = (int64_t)y + halfSize;
  int drawn = 1;
  if (s > 2) {
    if (drawThickLine64(image, left, bottom, right, top, s, rimColour, rimColour) == 0) drawn = 0;
    if (drawThickLine64(image, left, top, right, bottom, s, rimColour, rimColour) == 0) drawn = 0;
    if (drawThickLine64(image, left, bottom, right, top, s - 2, fillColour, fillColour) == 0) drawn = 0;
    if (drawThickLine64(image, left, top, right, bottom, s - 2, fillColour, fillColour) == 0) drawn = 0;
    if (setImagePel(image, x, y, rimColour) == 0) drawn = 0;
  } else {
    if (drawThickLine64(image, left, bottom, right, top, s, rimColour, rimColour) == 0) drawn = 0;
    if (drawThickLine64(image, left, top, right, bottom, s, rimColour, rimColour) == 0) drawn = 0;
  }
  return drawn;
}

bool isImageColour(const Image *image, uint32_t colour)
{
  if (!image || image->bytesPerPel != 4) return false;
  if (!image->pels) return true;
  unsigned char r = (unsigned char)(colour >> 16), g = (unsigned char)(colour >> 8), b = (unsigned char)colour;
  uint64_t n = (uint64_t)image->width * image->height;
  const unsigned char *p = image->pels;
  for (uint64_t i = 0; i < n; i++, p += 4)
    if (p[1] != r || p[2] != g || p[3] != b) return false;
  return true;
}
