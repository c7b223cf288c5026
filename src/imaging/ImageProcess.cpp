/*
 * Resizes, turns, mirrors and recolours images of 4-byte pels, and measures them. sizeImage first
 * halves the image by 2-by-2 means while both sides stay even and at least twice the target. It
 * then area-averages the rest in separable passes: X into an intermediate image when both sides
 * change, then Y into the result. effectImage rewrites pels in place. getImageStat fills the edge
 * and white statistics lazily and marks each set done on the image, so later requests only read
 * the stored fields. In every pel, bytes 1 to 3 are read as red, green and blue.
 */
#include "imaging/ImageProcess.h"

#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

double seconds()
{
  return (double)clock() / CLOCKS_PER_SEC;
}

// One 2-by-2 halving with rounded means of all four bytes.
Image *halveImage(const Image *src)
{
  int rc;
  // Odd sizes would lose their last column or row here; sizeImage only halves images whose sides
  // are both even.
  uint32_t w = src->width / 2, h = src->height / 2;
  Image *half = makeImage(src->owner, &rc, src->format, w, h);
  if (!half) return NULL;
  size_t srcStride = (size_t)src->width * 4;
  for (uint32_t j = 0; j < h; j++) {
    // Source rows 2j and 2j+1 feed output row j; each step below consumes two source pels (8
    // bytes) from each of them and writes one pel.
    const unsigned char *lo = src->pels + (uint64_t)(2 * j) * srcStride;
    const unsigned char *hi = lo + srcStride;
    unsigned char *dst = half->pels + (uint64_t)j * w * 4;
    // Each byte is the mean of its four neighbours, rounded half up: bytes 10, 11, 12 and 13 give
    // (46 + 2) >> 2 = 12.
    for (uint32_t i = 0; i < w; i++, lo += 8, hi += 8, dst += 4)
      for (int c = 0; c < 4; c++) dst[c] = (unsigned char)((lo[c] + lo[c + 4] + hi[c] + hi[c + 4] + 2) >> 2);
  }
  return half;
}

// The span of input pels that output pel i covers, with R = in / out.
struct Span {
  // start is the real input position where the span begins and ratio its length; s and e are the
  // whole pels holding its start and end, truncated.
  double start, ratio;
  uint32_t s, e;
};

// For ratio 2.5 and i = 1: start 2.5, s = 2, e = 5, so the span covers half of pel 2 and all of
// pels 3 and 4.
inline Span spanOf(uint32_t i, double ratio)
{
  Span sp;
  sp.start = i * ratio;
  sp.ratio = ratio;
  sp.s = (uint32_t)sp.start;
  sp.e = (uint32_t)(sp.start + ratio);
  return sp;
}

// Area average of one span. at(k, c) gives byte c of input pel k along the axis.
template <typename At>
inline void averageSpan(const Span &sp, uint32_t count, At at, unsigned char *out)
{
  // A span inside one input pel, possible only when ratio < 1 (enlarging), copies that pel.
  if (sp.s == sp.e) {
    for (int c = 0; c < 4; c++) out[c] = at(sp.s, c);
    return;
  }
  for (int c = 0; c < 4; c++) {
    // Continuing ratio 2.5, i = 1: pel 2 gets weight 1 - 0.5 = 0.5, pels 3 and 4 weight 1 each,
    // and pel 5 weight 2.5 + 2.5 - 5 = 0, a total of 2.5 that the division below removes.
    double sum = at(sp.s, c) * (1.0 - (sp.start - sp.s));
    for (uint32_t k = sp.s + 1; k < sp.e; k++) sum += at(k, c);
    // When e equals count the span ends on the input's far edge, so there is no partial last pel
    // to read.
    if (sp.e < count) sum += at(sp.e, c) * (sp.start + sp.ratio - sp.e);
    // The cast truncates, so a mean of 127.9 stores 127.
    out[c] = (unsigned char)(sum / sp.ratio);
  }
}

// e may equal count (the last span ends on the edge) but not exceed it; a failing span makes
// sizeImage abandon the whole resize.
bool spanFits(const Span &sp, uint32_t count)
{
  return sp.s < count && sp.e <= count;
}

}  // namespace

// Returns NULL for unsupported images, zero targets, sides over IMAGE_MAX_SIDE or a failed
// allocation, freeing every image it made on the way.
Image *sizeImage(const Image *image, uint32_t tw, uint32_t th, double *progress)
{
  if (!image || image->format != 1 || image->bytesPerPel != 4 || tw == 0 || th == 0) return NULL;
  if (image->width > IMAGE_MAX_SIDE || image->height > IMAGE_MAX_SIDE || tw > IMAGE_MAX_SIDE || th > IMAGE_MAX_SIDE)
    return NULL;
  if (!image->pels) return NULL;
  // Same size needs no averaging: a copy is returned and progress is left untouched.
  if (image->width == tw && image->height == th) return copyImage(image);
  double t0 = seconds();
  const Image *cur = image;
  Image *level = NULL;  // the presized level we own, when any
  if (diag) printf("presizeImage to %d %d ...\n", (int)tw, (int)th);
  // Example: 1000x800 to 300x200 halves once, to 500x400, since 250 < 300 stops a second halving.
  while (cur->width / 2 >= tw && cur->height / 2 >= th && cur->width % 2 == 0 && cur->height % 2 == 0) {
    Image *half = halveImage(cur);
    if (!half) break;
    if (diag) printf("presizeImage: X %d->%d, Y %d->%d\n", (int)cur->width, (int)half->width, (int)cur->height,
                     (int)half->height);
    // Only the newest level is kept; the caller's image is never freed, since level starts NULL.
    freeImage(level);
    level = half;
    cur = half;
  }
  // level cannot be NULL here: the equal-size case returned earlier, so a match means at least one
  // halving happened.
  if (cur->width == tw && cur->height == th) {
    if (progress) *progress = 1.0;
    return level;
  }
  double t1 = seconds();
  if (diag) printf("sizeImage prescale took %0.2fs\n", t1 - t0);
  int rc;
  Image *dest = makeImage(image->owner, &rc, image->format, tw, th);
  if (!dest) {
    freeImage(level);
    return NULL;
  }
  uint32_t cw = cur->width, ch = cur->height;
  // Each pass runs only when its side changes; when only one side changes, that pass writes dest
  // directly.
  bool changeX = cw != tw, changeY = ch != th;
  Image *mid = NULL;
  if (changeX && changeY) {
    mid = makeImage(image->owner, &rc, image->format, tw, ch);
    if (!mid) {
      freeImage(dest);
      freeImage(level);
      return NULL;
    }
    if (diag) printf("sizeImage intermediate image made, %dx%d\n", (int)tw, (int)ch);
  }
  if (diag) printf("sizeImage: X %d->%d, Y %d->%d\n", (int)cw, (int)tw, (int)ch, (int)th);
  // Progress counts output pels of both passes: for 500x400 to 300x200, 300*400 from X plus
  // 300*200 from Y gives 180000.
  uint64_t total = (changeX ? (uint64_t)tw * ch : 0) + (changeY ? (uint64_t)tw * th : 0);
  uint64_t done = 0;
  if (progress) *progress = 0;
  if (diag && progress) printf("sizeImage totalpels=%d\n", (int)total);
  bool failed = false;
  const Image *ySource = cur;
  if (changeX) {
    if (diag) printf("sizeImage scale X from %d to %d\n", (int)cw, (int)tw);
    Image *xTarget = mid ? mid : dest;
    // Input pels per output pel, 500/300 ≈ 1.667 in the example; below 1 when enlarging.
    double ratio = (double)cw / tw;
    for (uint32_t j = 0; j < ch && !failed; j++) {
      const unsigned char *in = cur->pels + (uint64_t)j * cw * 4;
      unsigned char *out = xTarget->pels + (uint64_t)j * tw * 4;
      for (uint32_t i = 0; i < tw; i++) {
        Span sp = spanOf(i, ratio);
        if (!spanFits(sp, cw)) {
          printf("*** sizeImage X dimension overrun -- abandon\n");
          printf("    Change image X: ti: %dx%d i=%d j=%d\n", (int)tw, (int)ch, (int)i, (int)j);
          failed = true;
          break;
        }
        averageSpan(sp, cw, [&](uint32_t k, int c) { return in[(size_t)k * 4 + c]; }, out + (size_t)i * 4);
      }
      done += tw;
      if (progress) *progress = (double)done / total;
    }
    // Y reads X's output when X ran, else cur directly, whose width then already equals tw.
    ySource = xTarget;
    if (diag) printf("sizeImage X took %0.2fs\n", seconds() - t1);
  }
  if (changeY && !failed) {
    double t2 = seconds();
    if (diag) printf("sizeImage scale Y from %d to %d\n", (int)ch, (int)th);
    // Row by row (the same sums as column by column, in the same order), so
    // that the input is read along memory.
    double ratio = (double)ch / th;
    // After X, rows in both ySource and dest are tw pels wide.
    size_t stride = (size_t)tw * 4;
    // Output row j averages input rows s..e of its span, one byte column at a time.
    for (uint32_t j = 0; j < th; j++) {
      Span sp = spanOf(j, ratio);
      if (!spanFits(sp, ch)) {
        printf("*** sizeImage Y dimension overrun -- abandon\n");
        printf("    Change image Y: ti: %dx%d i=%d j=%d\n", (int)tw, (int)th, 0, (int)j);
        failed = true;
        break;
      }
      unsigned char *out = dest->pels + (uint64_t)j * stride;
      const unsigned char *base = ySource->pels;
      for (size_t b = 0; b < stride; b += 4)
        averageSpan(sp, ch, [&](uint32_t k, int c) { return base[(uint64_t)k * stride + b + c]; }, out + b);
      done += tw;
      if (progress) *progress = (double)done / total;
    }
    if (diag) printf("sizeImage Y took %0.2fs\n", seconds() - t2);
  }
  // Both intermediate images are freed on success and failure alike; dest is kept only when no
  // span overran.
  freeImage(mid);
  freeImage(level);
  if (failed) {
    freeImage(dest);
    return NULL;
  }
  if (progress) *progress = 1.0;
  if (diag)
    printf("sizeImage complete: %d,%d -> %d,%d took %0.2fs total\n", (int)image->width, (int)image->height, (int)tw,
           (int)th, seconds() - t0);
  if (progress || testMode || done != total)
    printf("sizeImage totalpels=%d progpels=%d\n", (int)total, (int)done);
  return dest;
}

Image *transformImage(const Image *image, double rotate, int mirrorX, int mirrorY)
{
  if (!image) return NULL;
  // The quotient is formed only for finite angles in range: anything else has
  // no whole number of quarter turns.
  if (!(rotate >= -360.0 && rotate <= 360.0)) return NULL;
  // q counts quarter turns, truncated toward zero; the test below rejects angles that are not
  // exact multiples of 90, such as 45 (q = 0, and 0 != 45).
  int q = (int)(rotate / 90);
  if (q * 90.0 != rotate || q < -4 || q > 4) return NULL;
  // Negative turns map to their positive equivalent and a full turn to none: -90 gives k = 3, as
  // 270 does; 360 and -360 give 0.
  int k = q < 0 ? q + 4 : q;
  if (k == 4) k = 0;
  printf("transformImage rotate=%g [%d] mirrorx=%d mirrory=%d\n", rotate, k, mirrorX, mirrorY);
  if (rotate == 0 && !mirrorX && !mirrorY) return copyImage(image);
  uint32_t W = image->width, H = image->height;
  // Odd quarter turns swap the sides: a 4x3 image turned once becomes 3x4.
  uint32_t rw = (k % 2) ? H : W, rh = (k % 2) ? W : H;
  int rc;
  Image *result = makeImage(image->owner, &rc, image->format, rw, rh);
  if (!result) {
    printf("transformImage could not makeImage\n");
    return NULL;
  }
  if (!result->pels || !image->pels) return result;
  for (uint32_t i = 0; i < rh; i++) {
    // Mirrors act on the result's coordinates, before those are mapped back to the source.
    uint32_t ii = mirrorY ? rh - 1 - i : i;
    unsigned char *dst = result->pels + (uint64_t)i * rw * 4;
    for (uint32_t j = 0; j < rw; j++, dst += 4) {
      uint32_t jj = mirrorX ? rw - 1 - j : j;
      uint32_t sx, sy;
      // Each case maps result position (jj, ii) to its source pel; for k = 1 and a 4x3 source,
      // result pel (0, 0) reads source pel (3, 0).
      switch (k) {
      case 0: sx = jj; sy = ii; break;
      case 1: sx = W - 1 - ii; sy = jj; break;
      case 2: sx = W - 1 - jj; sy = H - 1 - ii; break;
      default: sx = ii; sy = H - 1 - jj; break;
      }
      memcpy(dst, image->pels + ((uint64_t)sy * W + sx) * 4, 4);
    }
  }
  return result;
}

int effectImage(Image *image, int effect, uint32_t colour)
{
  if (!image) return IMAGE_BADARG;
  if (effect == EFFECT_NONE) return 0;
  // Automatic applies the graphic effect only when at least 60 percent of pels count as white;
  // otherwise the image is left unchanged and 0 returned.
  if (effect == EFFECT_AUTOMATIC) {
    if (getImageStat(image, IMAGESTAT_WHITE) < 60) return 0;
    effect = EFFECT_GRAPHIC;
  }
  // Values outside 0..4 are rejected before any cache or pel is touched.
  if (effect < 0 || effect > 4) {
    if (diag) printf("effectImage unknown effect: %d\n", effect);
    return IMAGE_BADARG;
  }
  // Caches are dropped before the pels change, and even when there are no pels.
  dropImageCaches(image);
  if (!image->pels) return 0;
  unsigned char cr = (unsigned char)(colour >> 16), cg = (unsigned char)(colour >> 8), cb = (unsigned char)colour;
  uint64_t n = (uint64_t)image->width * image->height;
  unsigned char *p = image->pels;
  for (uint64_t i = 0; i < n; i++, p += 4) {
    int r = p[1], g = p[2], b = p[3];
    // Near-white pels (every channel above 211) become 255 in all four bytes and skip the effect.
    if (r > 211 && g > 211 && b > 211) {
      p[0] = p[1] = p[2] = p[3] = 255;
      continue;
    }
    // Channels all above 37 are compressed toward 37 by a factor of 5: 200 becomes (200 - 37) / 5
    // + 37 = 69; darker pels keep their values.
    if (r > 37 && g > 37 && b > 37) {
      r = (r - 37) / 5 + 37;
      g = (g - 37) / 5 + 37;
      b = (b - 37) / 5 + 37;
    }
    // Byte 0 takes the integer mean of the compressed channels, before any inversion or colour
    // replacement.
    p[0] = (unsigned char)((r + g + b) / 3);
    // Graphic keeps the compressed channels; inverted stores 255 minus each; colour replaces them
    // with the bytes of colour read as 0xRRGGBB.
    if (effect == EFFECT_INVERTED) {
      r = 255 - r;
      g = 255 - g;
      b = 255 - b;
    } else if (effect == EFFECT_COLOUR) {
      r = cr;
      g = cg;
      b = cb;
    }
    p[1] = (unsigned char)r;
    p[2] = (unsigned char)g;
    p[3] = (unsigned char)b;
  }
  return 0;
}

namespace {

// Pels are packed row after row, 4 bytes each, with no row padding; the offset is computed in 64
// bits.
inline const unsigned char *pel(const Image *image, uint32_t x, uint32_t y)
{
  return image->pels + ((uint64_t)y * image->width + x) * 4;
}

inline int lum(const unsigned char *p)
{
  return getLuminance(p[1], p[2], p[3]);
}

struct Reference {
  int r, g, b;
  bool matches(const unsigned char *p) const
  {
    // Each channel may differ from the reference by up to 11.
    return abs(p[1] - r) <= 11 && abs(p[2] - g) <= 11 && abs(p[3] - b) <= 11;
  }
};

bool columnUniform(const Image *image, const Reference &ref, uint32_t x)
{
  for (uint32_t y = 0; y < image->height; y++)
    if (!ref.matches(pel(image, x, y))) return false;
  return true;
}

bool rowUniform(const Image *image, const Reference &ref, uint32_t y)
{
  for (uint32_t x = 0; x < image->width; x++)
    if (!ref.matches(pel(image, x, y))) return false;
  return true;
}

// The first non-uniform line from the low edge among the first n/5, and from
// the high edge no further than n - n/5 + 1.
template <typename Uniform>
void findEdges(uint32_t n, Uniform uniform, uint32_t *low, uint32_t *high)
{
  uint32_t fifth = n / 5;
  *low = 0;
  for (uint32_t c = 0; c < fifth; c++) {
    *low = c;
    if (!uniform(c)) break;
  }
  *high = n - 1;
  for (int64_t c = (int64_t)n - 1; c >= (int64_t)n - fifth + 1; c--) {
    *high = (uint32_t)c;
    if (!uniform((uint32_t)c)) break;
  }
}

double poleUniformity(const Image *image, uint32_t y, uint32_t left, uint32_t right, double *sigmaPercent)
{
  double sum = 0, sum2 = 0;
  uint32_t count = right - left + 1;
  for (uint32_t x = left; x <= right; x++) {
    double v = lum(pel(image, x, y));
    sum += v;
    sum2 += v * v;
  }
  double mean = sum / count;
  // Population variance as mean of squares minus squared mean; rounding can make it slightly
  // negative, hence the guard before sqrt.
  double var = sum2 / count - mean * mean;
  double sigma = var > 0 ? sqrt(var) : 0;
  *sigmaPercent = sigma / 255 * 100;
  return 100 - *sigmaPercent;
}

void computeEdgeStats(Image *image)
{
  // Fields are zeroed and marked done first, so an image without pels or with too small an
  // interior reports zeros and is not scanned again.
  image->wrap = image->topBottomDiff = image->northUniformity = image->southUniformity = 0;
  image->edgeStatsDone = 1;
  uint32_t W = image->width, H = image->height;
  if (!image->pels || W == 0 || H == 0) return;
  const unsigned char *origin = pel(image, 0, 0);
  // The corner pel (0, 0) is taken as the border colour that findEdges trims from all four sides.
  Reference ref{origin[1], origin[2], origin[3]};
  uint32_t left, right, bottom, top;
  findEdges(W, [&](uint32_t x) { return columnUniform(image, ref, x); }, &left, &right);
  findEdges(H, [&](uint32_t y) { return rowUniform(image, ref, y); }, &bottom, &top);
  // An interior of fewer than three columns or rows leaves all four statistics at zero.
  if ((int64_t)right - left <= 1 || (int64_t)top - bottom <= 1) return;
  int lo = 255, hi = 0;
  for (uint32_t y = bottom; y <= top; y++) {
    int a = lum(pel(image, left, y)), b = lum(pel(image, right, y));
    if (a < lo) lo = a;
    if (b < lo) lo = b;
    if (a > hi) hi = a;
    if (b > hi) hi = b;
  }
  // Stretches the edge columns' luminance range over 0..255: lo 100 and hi 150 give scale 255 / 51
  // = 5.
  double scale = 255.0 / (hi - lo + 1);
  uint32_t mismatches = 0;
  for (uint32_t y = bottom; y <= top; y++) {
    const unsigned char *a = pel(image, left, y), *b = pel(image, right, y);
    double dr = a[1] - b[1], dg = a[2] - b[2], db = a[3] - b[3];
    // A row mismatches when the colour distance between its left and right edge pels, stretched by
    // scale, exceeds 55.
    if (sqrt(dr * dr + dg * dg + db * db) * scale > 55) mismatches++;
  }
  // wrap is the percentage of rows whose edges match: 10 mismatches over 200 rows give 95.
  image->wrap = 100 - mismatches * 100.0 / (top - bottom + 1);
  if (testMode) printf("wrapX calc: %f\n", image->wrap);
  double sq = 0;
  for (uint32_t x = left; x <= right; x++) {
    double d = lum(pel(image, x, top)) - lum(pel(image, x, bottom));
    sq += d * d;
  }
  // Minus the root-mean-square luminance difference between the top and bottom rows, in percent of
  // 255; 0 means identical rows.
  image->topBottomDiff = 0 - sqrt(sq / (right - left + 1)) / 255 * 100;
  double sigma;
  // North is the row at the higher y (top), south the one at the lower y (bottom).
  image->northUniformity = poleUniformity(image, top, left, right, &sigma);
  if (testMode) printf("poleN calc: %f [sum=%g] ymax=%d\n", image->northUniformity, sigma, (int)top);
  image->southUniformity = poleUniformity(image, bottom, left, right, &sigma);
  if (testMode) printf("poleS calc: %f [sum=%g] ymin=%d\n", image->southUniformity, sigma, (int)bottom);
}

void computeWhiteStats(Image *image)
{
  image->whitePercent = image->brightnessPercent = 0;
  image->whiteStatsDone = 1;
  uint64_t n = (uint64_t)image->width * image->height;
  if (!image->pels || n == 0) return;
  uint64_t white = 0;
  double bright = 0;
  const unsigned char *p = image->pels;
  for (uint64_t i = 0; i < n; i++, p += 4) {
    if (p[1] > 211 && p[2] > 211 && p[3] > 211) white++;
    // Brightness is each pel's channel sum over 765 (3 x 255), averaged over all pels and given in
    // percent.
    bright += (p[1] + p[2] + p[3]) / 765.0;
  }
  image->whitePercent = white * 100.0 / n;
  image->brightnessPercent = bright * 100 / n;
  if (testMode) printf("analysewhite done white %%: %g\n", image->whitePercent);
}

}  // namespace

double getImageStat(Image *image, int request)
{
  // The range is checked before the image, so an unknown request is reported even without an
  // image.
  if (request < 0 || request > 9) {
    printf("Unknown ImageStat requested: %d\n", request);
    return 0;
  }
  if (!image) return 0;
  switch (request) {
  case IMAGESTAT_WIDTH:
    return image->width;
  case IMAGESTAT_HEIGHT:
    return image->height;
  case IMAGESTAT_ASPECT:
    return image->height ? (double)image->width / image->height : 0;
  case IMAGESTAT_SIZEMB: {
    double bytes;
    if (image->fileSize > 0) {
      bytes = (double)image->fileSize;
    } else {
      int64_t held = 0;
      if (image->jpegBytes && image->jpegLength > 0) held = image->jpegLength;
      // Without a file size the smaller held JPEG or PNG encoding counts, else the raw pel bytes:
      // 2000x1000 at 4 bytes gives 8000000 / 1048576 ≈ 7.63 MB.
      if (image->pngBytes && image->pngLength > 0 && (held == 0 || image->pngLength < held)) held = image->pngLength;
      bytes = held ? (double)held : (double)image->width * image->height * image->bytesPerPel;
    }
    return bytes / 1048576.0;
  }
  default:
    break;
  }
  // The remaining statistics are computed only for 4-byte pels, lazily: any of them fills the edge
  // statistics first, and only white or brightness also scan for white. Other images return
  // whatever the fields hold.
  if (image->bytesPerPel == 4) {
    if (!image->edgeStatsDone) computeEdgeStats(image);
    if ((request == IMAGESTAT_WHITE || request == IMAGESTAT_BRIGHTNESS) && !image->whiteStatsDone)
      computeWhiteStats(image);
  }
  switch (request) {
  case IMAGESTAT_WHITE: return image->whitePercent;
  case IMAGESTAT_BRIGHTNESS: return image->brightnessPercent;
  case IMAGESTAT_WRAPX: return image->wrap;
  case IMAGESTAT_TOPBOTTOM: return image->topBottomDiff;
  case IMAGESTAT_POLEN: return image->northUniformity;
  // Only IMAGESTAT_POLES (9) reaches the default.
  default: return image->southUniformity;
  }
}
