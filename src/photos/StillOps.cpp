// Still operations that no command of the application reaches: resizing,
// turning, the initial view from the camera pose, turning a panorama about
// its vertical axis, extending a partial sphere with a filled pole, and the
// angles of one pel. Rows are stored bottom-up: row 0 is the lowest, and a
// spherical picture shorter than half its width covers the sphere from the
// nadir upward.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/clocks.h"
#include "foundation/numbers.h"
#include "foundation/switches.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Image.h"
#include "imaging/ImageLoad.h"
#include "imaging/ImageProcess.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"
#include "photos/XMP.h"

namespace {

bool hasPicture(const Still *s)
{
  return s && s->image && s->image->pels && s->image->width > 0 && s->image->height > 0;
}

double limit(double v, double lo, double hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// One turn added or taken away; exactly 360 is 0.
double turnBearing(double b)
{
  if (b < 0)
    b += 360;
  else if (b > 360)
    b -= 360;
  if (b == 360) b = 0;
  return b;
}

// A new Still of a new picture with the Exif block of the source (kept whole
// where it came from a file); the eleven numbers are copied. 0 and *out, or a
// negative code (the image is freed).
int makeDerivedStill(Still *source, Image *image, Still **out, const char *initFailure)
{
  Exif *exif = makeExifCopy(source->owner, source->exif, (int32_t)image->width, (int32_t)image->height);
  if (!exif) {
    freeImage(image);
    return -3;
  }
  Still *still = makeStill(source->owner);
  if (!still) {
    printf("sizeStill makeStill failed\n");
    freeImage(image);
    freeExif(exif);
    return -3;
  }
  int rc = initStillFromImage(still, image, exif, NULL);
  if (rc < 0) {
    printf("%s\n", initFailure);
    freeStill(still);
    return rc;
  }
  copyStillNumbers(still, source);
  still->changed = 1;
  *out = still;
  return 0;
}

uint8_t *pelAt(Image *image, uint32_t x, uint32_t y)
{
  return image->pels + ((uint64_t)y * image->width + x) * 4;
}

}  // namespace

int loadStillFromFile(Still *still, const char *path, int useSRGB, double *progress)
{
  if (!still || !path) return -2;
  if (still->image) {
    printf("loadStillFromFile called after Still initialised\n");
    return -1;
  }
  double started = perfseconds();
  Image *image = NULL;
  int rc = loadImageFromFile(&image, path, useSRGB, progress);
  if (diag) printf("loadImageFromFile took %0.2fs\n", perfseconds() - started);
  if (rc != 0 || !image) {
    printf("loadStillFromFile could not load image for Still [rc=%d]: %s\n", rc, path);
    freeImage(image);
    return rc ? rc : -1;
  }
  if (!image->pels || !image->width || !image->height || !image->bytesPerPel) {
    printf("loadStillFromFile: Bad image data found\n");
    freeImage(image);
    return -41;
  }
  if (diag) printf("loadStillFromFile good; %dx%d:\n %s\n", (int)image->width, (int)image->height, path);
  Exif *exif = makeExifFromFile(still->owner, path, (int32_t)image->width, (int32_t)image->height);
  if (exif && image->sRGB) setExifNumber(exif, MID_COLOUR_SPACE, 1);
  XMP *xmp = readXMPFromFile(still->owner, path);
  rc = initStillFromImage(still, image, exif, xmp);
  if (rc) printf("loadStillFromFile initSFI rc=%d", rc);
  return rc;
}

int sizeStill(Still *still, int32_t width, int32_t height, Still **out, double *progress)
{
  if (out) *out = NULL;
  if (!out || !hasPicture(still) || width <= 0 || height <= 0) return -2;
  if ((uint32_t)width == still->image->width && (uint32_t)height == still->image->height) {
    *out = holdStill(still);
    return 0;
  }
  Image *image = sizeImage(still->image, (uint32_t)width, (uint32_t)height, progress);
  if (!image) return -3;
  int rc = makeDerivedStill(still, image, out, "sizeStill initStill failed");
  return rc == -2 ? -3 : rc;
}

int transformStill(Still *still, double rotation, int mirrorX, int mirrorY)
{
  if (!still) return -2;
  if (rotation == 0 && !mirrorX && !mirrorY) return 0;
  if (!still->image) return -2;
  Image *turned = transformImage(still->image, rotation, mirrorX, mirrorY);
  if (!turned) return -1;
  if (diag) printf("transformStill good new image\n");
  // The Meta viewed the old picture's bytes, and the cached angles its shape.
  carryStillSegments(still);
  freeMeta(still->meta);
  still->meta = NULL;
  freeImage(still->image);
  still->image = turned;
  setExifPictureSize(still->exif, (int32_t)turned->width, (int32_t)turned->height);
  still->dpp = 0;
  still->changed = 1;
  return 0;
}

int updateSDFS(Still *still, const Stance *stance)
{
  if (!still || !stance) return -2;
  if (testMode) printf(": updateSDFS tilt/horz=%g stancePitch=%g\n", still->tilt, stance->pitch);
  int rc = isnan(still->bear) || isnan(still->tilt) || isnan(still->roll) ? 1 : 0;
  double bear = isnan(still->bear) ? 0 : still->bear;
  double tilt = isnan(still->tilt) ? 0 : still->tilt;
  double roll = isnan(still->roll) ? 0 : still->roll;
  still->initBear = turnBearing(bear + stance->heading);
  still->initTilt = limit(tilt + stance->pitch, -90, 90);
  still->initRoll = limit(roll + stance->roll, -180, 180);
  still->initPower = isnan(stance->power) ? 0 : limit(stance->power, -2, 2);
  return rc;
}

int unyawStill(Still *still, double *yaw, Still **out)
{
  if (out) *out = NULL;
  if (!out || !yaw || !hasPicture(still) || !isStillXWrap(still)) return -2;
  double y = *yaw;
  if (!(y >= -180 && y <= 180)) return -2;
  if (y == 0) {
    *out = holdStill(still);
    return 0;
  }
  uint32_t W = still->image->width;
  double d = 360.0 / W;
  double a = (180 + y) / d;
  double c = trunc(a);
  double r = (a - c) * d;
  if (diag) {
    printf("unyawStillImage yaw=%g dpp=%g\n", y, d);
    printf("unyawStillImage adjust=%g midx=%d fracpel=%g fracdeg=%g\n", a, (int)c, a - c, r);
  }
  // A turn of +180 reaches column W, which is column 0 again.
  int32_t column = (int32_t)fmod(c, W);
  Image *shifted = shiftImage(still->image, column);
  if (!shifted) {
    printf("unyawStillImage could not apply shiftImage\n");
    return -3;
  }
  if (diag) printf("unyawStillImage good newimage\n");
  Still *turned;
  int rc = makeDerivedStill(still, shifted, &turned, "sizeStill initStill failed");
  if (rc < 0) return rc;
  // The turned picture is the same panorama: it keeps its projection even
  // where the statistics of the new edges would say otherwise.
  turned->proj = still->proj;
  turned->dpp = 0;
  if (testMode) printf("unyawStill yaw=%g fracdeg=%g actyaw=%g\n", y, r, y - r);
  if (!isnan(turned->bear)) {
    double old = turned->bear;
    turned->bear = turnBearing(y - r + turned->bear);
    if (testMode) printf("unyawStill oldbear=%g newbear=%g\n", old, turned->bear);
  }
  if (!isnan(turned->initBear)) turned->initBear = turnBearing(y - r + turned->initBear);
  if (testMode) printf("unyawStill new restill bear=%g initbear=%g\n", turned->bear, turned->initBear);
  rc = updateStillExif(turned);
  if (rc && diag) printf("unyawStill updateStillExif rc=%d\n", rc);
  *yaw = r;
  *out = turned;
  return 0;
}

namespace {

// The source picture at the bottom of a new picture of even width, as high as
// the source (nadir fill) or half the new width (zenith fill).
int copyStillSphere(Still *still, int zenith, Still **out)
{
  Image *source = still->image;
  uint32_t W = source->width, H = source->height;
  uint32_t W2 = W + (W & 1);
  uint32_t H2 = zenith ? W2 / 2 : H;
  int rc;
  Image *image = makeImage(source->owner, &rc, 1, W2, H2);  // transparent white
  if (!image) return -3;
  if (diag) printf("copyStillSphere; %s X: %d -> %d [newy=%d]\n", W & 1 ? "odd" : "even", W, W2, H2);
  for (uint32_t y = 0; y < H; y++) {
    memcpy(pelAt(image, 0, y), pelAt(source, 0, y), (size_t)W * 4);
    if (W & 1) {
      const uint8_t *first = pelAt(source, 0, y), *last = pelAt(source, W - 1, y);
      uint8_t *added = pelAt(image, W, y);
      for (int b = 0; b < 4; b++) added[b] = (uint8_t)((first[b] + last[b] + 1) / 2);
    }
  }
  // The copy is made before the new Still looks at its picture, and it is a
  // sphere by construction, whatever the white rows do to the statistics.
  rc = makeDerivedStill(still, image, out, "copyStillSphere initStill failed");
  if (rc < 0) return rc;
  (*out)->proj = PROJ_SPHERICAL;
  (*out)->dpp = 0;
  return 0;
}

struct RGB {
  int r, g, b;
};

void setPel(uint8_t *p, RGB c)
{
  p[0] = 0;
  p[1] = (uint8_t)c.r;
  p[2] = (uint8_t)c.g;
  p[3] = (uint8_t)c.b;
}

int fillStillImagePole(Still *still, int32_t s, int zenith)
{
  if (!isStillSphere(still)) {
    printf("fillStillImagePole can only be used on a spherical Still\n");
    return -2;
  }
  Image *image = still->image;
  int32_t X = (int32_t)image->width, Y = (int32_t)image->height;
  int32_t F = (X + 1) / 2;
  if (s > Y) {
    printf("fillStillImagePole bad ystart value: %d [Y=%d]\n", s, Y);
    return -2;
  }
  if (s <= 0 || s >= Y - 1) return 0;
  if (!zenith && X < 2 * Y) {
    printf("fillStillImagePole nadir fill [%d] on still with X,Y=%d,%d\n", s, X, Y);
    return -2;
  }
  if (zenith && 2 * Y != X) {
    printf("fillStillImagePole zenith fill on partial still [ystart=%d]\n", s);
    return -2;
  }
  double started = perfseconds();
  double U = s * 180.0 / F - 90;
  int rc;
  Image *ring = makeImage(image->owner, &rc, 1, (uint32_t)X, 1);
  if (!ring) {
    printf("fillStillImagePole could not allocate poledata Image\n");
    return -3;
  }
  int32_t n = zenith ? Y - 1 - s : s;
  int32_t c = (23 * n + 50) / 100;
  if (c < 1) c = 1;
  int32_t m = n - c;
  int32_t k = (4 * F + 50) / 100 - 1;
  if (k < 0) k = 0;
  int64_t sum[3] = {0, 0, 0};
  for (int32_t x = 0; x < X; x++)
    for (int b = 0; b < 3; b++) sum[b] += pelAt(image, (uint32_t)x, (uint32_t)s)[1 + b];
  RGB mean = {(int)((sum[0] + X / 2) / X), (int)((sum[1] + X / 2) / X), (int)((sum[2] + X / 2) / X)};
  double range = limit(fabs(U) * 45 / 90 + 45, 0, 180);
  int32_t e = (int32_t)(X * range / 720);
  if (testMode) printf("actual polerange=%g%c polespread=%d imgx=%d\n", range, (char)0xF8, e, X);

  // Ring: the start row smoothed along itself, the columns wrapping round.
  for (int32_t x = 0; x < X; x++) {
    int64_t t[3] = {e, e, e};
    for (int32_t j = x - e; j <= x + e; j++) {
      int32_t col = ((j % X) + X) % X;
      for (int b = 0; b < 3; b++) t[b] += pelAt(image, (uint32_t)col, (uint32_t)s)[1 + b];
    }
    setPel(pelAt(ring, (uint32_t)x, 0), {(int)(t[0] / (2 * e + 1)), (int)(t[1] / (2 * e + 1)), (int)(t[2] / (2 * e + 1))});
  }
  memcpy(pelAt(image, 0, (uint32_t)s), ring->pels, (size_t)X * 4);
  dropImageCaches(image);

  // Cap: the pole row and the rows next to it take the mean colour.
  for (int32_t i = 0; i < c; i++) {
    int32_t row = zenith ? Y - 1 - i : i;
    for (int32_t x = 0; x < X; x++) setPel(pelAt(image, (uint32_t)x, (uint32_t)row), mean);
  }
  // Blend zone: from the ring towards the mean colour.
  for (int32_t i = 1; i <= m; i++) {
    int32_t row = zenith ? s + i : s - i;
    double t = contrastcurve((double)i / (m + 1), 0.27);
    for (int32_t x = 0; x < X; x++) {
      const uint8_t *r = pelAt(ring, (uint32_t)x, 0);
      setPel(pelAt(image, (uint32_t)x, (uint32_t)row),
             {(int)(r[1] * (1 - t) + mean.r * t), (int)(r[2] * (1 - t) + mean.g * t), (int)(r[3] * (1 - t) + mean.b * t)});
    }
  }
  // Back zone: the picture's own rows on the other side of the start row ease
  // into the ring; only rows that exist are touched.
  for (int32_t i = 1; i <= k; i++) {
    int32_t row = zenith ? s - i : s + i;
    if (row < 0 || row >= Y) break;
    double t = contrastcurve((double)i / (k + 1), 0.17);
    for (int32_t x = 0; x < X; x++) {
      uint8_t *p = pelAt(image, (uint32_t)x, (uint32_t)row);
      const uint8_t *r = pelAt(ring, (uint32_t)x, 0);
      setPel(p, {(int)(p[1] * t + r[1] * (1 - t)), (int)(p[2] * t + r[2] * (1 - t)), (int)(p[3] * t + r[3] * (1 - t))});
    }
  }
  if (diag) printf("fillStillPole took %0.2fs\n", perfseconds() - started);
  freeImage(ring);
  still->changed = 1;
  return 0;
}

}  // namespace

int fillStillSphere(Still *still, double latitude, Still **out)
{
  if (out) *out = NULL;
  if (!out || !hasPicture(still)) return -2;
  uint32_t W = still->image->width, H = still->image->height;
  if (W < 100 || !(latitude >= -90 && latitude <= 90)) {
    printf("fillStillSphere latitude out of range or image too narrow\n");
    return -2;
  }
  if (!isStillSphere(still) || W < 2 * H) {
    printf("fillStillSphere can only be used on a spherical Still\n");
    return -2;
  }
  double aovY;
  getStillRAVs(still, NULL, NULL, &aovY);
  double lat = latitude + 90 < aovY ? latitude + 90 : aovY;
  int32_t s = (int32_t)(lat * H / aovY + 0.5);
  if (s > (int32_t)H - 1) s = (int32_t)H - 1;
  if (W == 2 * H && (s == 0 || s == (int32_t)H - 1)) {
    *out = holdStill(still);
    return 0;
  }
  int zenith = s < (int32_t)((W + 1) / 4) ? 0 : 1;
  if (diag) printf("copyStillSphere STS req=%d\n", zenith);
  Still *copy;
  int rc = copyStillSphere(still, zenith, &copy);
  if (rc < 0) {
    printf("fillStillSphere could not copyStillSphere; X,Y: %d,%d, request=%d rc=%d\n", W, H, zenith, rc);
    return rc;
  }
  rc = fillStillImagePole(copy, s, zenith);
  if (rc < 0) {
    if (diag) printf("fillStillPole image rc=%d\n", rc);
    freeStill(copy);
    return rc;
  }
  *out = copy;
  return 0;
}

int getStillXYAngles(Still *still, int32_t x, int32_t y, double *azimuth, double *elevation)
{
  if (!hasPicture(still) || !azimuth || !elevation) return -2;
  double w = still->image->width, h = still->image->height;
  if (x < 0 || x > w || y < 0 || y > h) {
    printf("getStillXYAngles X=%d or Y=%d out of range\n", x, y);
    return -5;
  }
  double d, ax, ay;
  getStillRAVs(still, &d, &ax, &ay);
  double bear = isnan(still->bear) ? 0 : still->bear;
  double tilt = isnan(still->tilt) ? 0 : still->tilt;
  int rc = 0;
  double az, el;
  switch (still->proj) {
  case PROJ_DEFAULT_LENS:
  case PROJ_CYLINDRICAL:
  case PROJ_SPHERICAL:
    az = x * ax / w - ax / 2 + bear;
    el = y * ay / h - ay / 2 + tilt;
    if (still->proj == PROJ_DEFAULT_LENS) rc = 1;
    if (still->proj == PROJ_SPHERICAL) {
      if (h < w / 2) el -= (180 - ay) / 2;
      if (tilt != 0) printf("getStillXYangles STJ_XWRAP stilltilt=%g (s/b 0)\n", tilt);
    }
    break;
  case PROJ_EXIF_LENS: {
    const double rad = VIEW_PI / 180;
    double t = tilt * rad;
    double u = (x * ax / w - ax / 2) * rad, v = (y * ay / h - ay / 2) * rad;
    double q = sqrt(u * u + v * v + 1);
    el = asind((v * cos(t) + sin(t)) / q);
    az = atan2d(u, cos(t) - v * sin(t)) + bear;
    break;
  }
  default:
    printf("getStillXYangles unknown/NYI projection=%d\n", still->proj);
    *azimuth = *elevation = 0;
    return -1;
  }
  *azimuth = wrapLongitude(az);
  *elevation = foldLatitude(el);
  return rc;
}
