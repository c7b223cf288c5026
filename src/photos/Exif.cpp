#include "photos/Exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "imaging/JPEGSegment.h"
#include "photos/Meta.h"
#include "photos/ViewGeometry.h"

namespace {

enum { IFD0 = EXIF_IFD_0, IFDX = EXIF_IFD_EXIF, IFDG = EXIF_IFD_GPS };

// Tags this layer names that libexif's enumeration may not.
const int TAG_GPS_VERSION = 0x0000;
const int TAG_GPS_LAT_REF = 0x0001, TAG_GPS_LAT = 0x0002, TAG_GPS_LON_REF = 0x0003, TAG_GPS_LON = 0x0004;
const int TAG_GPS_ALT_REF = 0x0005, TAG_GPS_ALT = 0x0006, TAG_GPS_TIME = 0x0007;
const int TAG_GPS_DIR_REF = 0x0010, TAG_GPS_DIR = 0x0011, TAG_GPS_DATUM = 0x0012, TAG_GPS_DATE = 0x001D;
const int TAG_CAMERA_ELEVATION = 0x9405;
const int TAG_LENS_SPEC = 0xA432;
const int TAG_EXIF_VERSION = 0x9000;

ExifByteOrder order(const Exif *exif)
{
  return exif->bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
}

ExifEntry *findEntry(const Exif *exif, int ifd, int tag)
{
  if (!exif || !exif->data || !exif->data->ifd[ifd]) return NULL;
  ExifEntry *e = exif_content_get_entry(exif->data->ifd[ifd], (ExifTag)tag);
  if (e && !e->data) return NULL;
  return e;
}

void removeEntry(Exif *exif, int ifd, int tag)
{
  ExifEntry *e = exif && exif->data ? exif_content_get_entry(exif->data->ifd[ifd], (ExifTag)tag) : NULL;
  if (e) exif_content_remove_entry(exif->data->ifd[ifd], e);
}

// A new entry of the format and component count, zero-filled, added to the
// directory. NULL on allocation failure.
ExifEntry *addEntry(Exif *exif, int ifd, int tag, ExifFormat format, unsigned long components)
{
  ExifMem *mem = exif_mem_new_default();
  if (!mem) return NULL;
  ExifEntry *e = exif_entry_new_mem(mem);
  if (!e) {
    exif_mem_unref(mem);
    return NULL;
  }
  unsigned int size = exif_format_get_size(format) * (unsigned int)components;
  e->data = (unsigned char *)exif_mem_alloc(mem, size ? size : 1);
  if (!e->data) {
    exif_entry_unref(e);
    exif_mem_unref(mem);
    return NULL;
  }
  memset(e->data, 0, size ? size : 1);
  e->tag = (ExifTag)tag;
  e->format = format;
  e->components = components;
  e->size = size;
  exif_content_add_entry(exif->data->ifd[ifd], e);
  // Refused (the tag is there already, or no memory): the entry is gone with
  // our reference.
  bool added = e->parent == exif->data->ifd[ifd];
  exif_entry_unref(e);
  exif_mem_unref(mem);
  return added ? e : NULL;
}

// The entry of a tag with exactly this format and component count: an entry
// that already has them is reused; any other is replaced by a zeroed one.
// (An entry of the right size but another format would keep its old type on
// disk while holding our bytes, so it is replaced too.)
ExifEntry *needExifEntry(Exif *exif, int ifd, int tag, ExifFormat format, unsigned long components)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (e && e->format == format && e->components == components &&
      e->size == components * exif_format_get_size(format))
    return e;
  removeEntry(exif, ifd, tag);
  return addEntry(exif, ifd, tag, format, components);
}

// A tag's entry with libexif's default format and value, when it has none.
ExifEntry *initialisedEntry(Exif *exif, int ifd, int tag)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (e) return e;
  removeEntry(exif, ifd, tag);  // one without data
  e = exif_entry_new();
  if (!e) return NULL;
  // The directory refuses, without a word, an entry whose tag it holds
  // already; a new entry's tag is 0 until initialised, and a block read from
  // a file may hold an entry of tag 0. The tag is ours before it goes in.
  e->tag = (ExifTag)tag;
  exif_content_add_entry(exif->data->ifd[ifd], e);
  if (e->parent != exif->data->ifd[ifd]) {
    exif_entry_unref(e);
    return NULL;
  }
  exif_entry_initialize(e, (ExifTag)tag);
  exif_entry_unref(e);
  if (e->format == EXIF_FORMAT_UNDEFINED || !e->data) {
    printf("Exif tagentry: unknown or unsupported tag=%d\n", tag);
    printf("  [EXIF_FORMAT_UNDEFINED]\n");
    printf("  [entry->data would have been NULL ...]\n");
    exif_content_remove_entry(exif->data->ifd[ifd], e);
    return NULL;
  }
  return e;
}

// Reading entries --------------------------------------------------------

double getExifShort(const Exif *exif, int ifd, int tag)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (!e || e->components < 1) return NAN;
  switch (e->format) {
  case EXIF_FORMAT_SHORT:
    if (e->size < 2) return NAN;
    return exif_get_short(e->data, order(exif));
  case EXIF_FORMAT_LONG:
    if (e->size < 4) return NAN;
    return exif_get_long(e->data, order(exif));
  case EXIF_FORMAT_BYTE:
    if (e->size < 1) return NAN;
    return e->data[0];
  default:
    return NAN;
  }
}

// Element k of a rational entry that must have exactly `count` components:
// an entry of another shape is not what the tag means and reads as absent.
double getExifRational(const Exif *exif, int ifd, int tag, int k, unsigned long count)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components != count || e->size < 8 * count) return NAN;
  ExifRational r = exif_get_rational(e->data + 8 * k, order(exif));
  if (r.denominator == 0) return INFINITY;
  return (double)r.numerator / r.denominator;
}

double getExifSRational(const Exif *exif, int ifd, int tag, int k, unsigned long count)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (!e || e->format != EXIF_FORMAT_SRATIONAL || e->components != count || e->size < 8 * count) return NAN;
  ExifSRational r = exif_get_srational(e->data + 8 * k, order(exif));
  if (r.denominator == 0) return NAN;
  return (double)r.numerator / r.denominator;
}

String *getExifEntryText(const Exif *exif, int ifd, int tag)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (!e) return NULL;
  size_t n = strnlen((const char *)e->data, e->size);
  return stripwString(makeString(exif->owner, (const char *)e->data, (int32_t)n));
}

// First character of a text entry, or the fallback when absent or empty.
char getExifChar(const Exif *exif, int ifd, int tag, char fallback)
{
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (!e || e->size < 1 || e->format != EXIF_FORMAT_ASCII || !e->data[0]) return fallback;
  return (char)e->data[0];
}

double getExifDegrees(const Exif *exif, int ifd, int tag, char ref)
{
  double d = getExifRational(exif, ifd, tag, 0, 3);
  double m = getExifRational(exif, ifd, tag, 1, 3);
  double s = getExifRational(exif, ifd, tag, 2, 3);
  if (isnan(d) || isnan(m) || isnan(s)) return NAN;
  double v = d * 3600 + m * 60 + s;
  return ref == 'S' || ref == 'W' || ref == '-' ? -v : v;
}

double rnd(double v)
{
  return round(v);  // halves away from zero
}

// The focal length in 35 mm terms, from the tags a camera may have written.
double getFocal35(const Exif *exif)
{
  double f = getExifRational(exif, IFDX, EXIF_TAG_FOCAL_LENGTH, 0, 1);
  double t = getExifShort(exif, IFDX, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM);
  if (!isnan(t) && t != 0) {
    if (isnan(f)) return t;
    if (t == rnd(f) || t == 65535) return f;
    if (t == rnd(2 * f)) return 2 * f;
    return t;
  }
  if (isnan(f)) return NAN;
  String *model = getExifEntryText(exif, IFD0, EXIF_TAG_MODEL);
  bool fourThirds = model && strlen(model->text) > 4 && strncmp(model->text, "E-M", 3) == 0;
  freeString(model);
  if (fourThirds) return 2 * f;
  double xr = getExifRational(exif, IFDX, EXIF_TAG_FOCAL_PLANE_X_RESOLUTION, 0, 1);
  double yr = getExifRational(exif, IFDX, EXIF_TAG_FOCAL_PLANE_Y_RESOLUTION, 0, 1);
  double unit = getExifShort(exif, IFDX, EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT);
  if (isfinite(xr) && isfinite(yr) && xr > 0 && yr > 0 && !isnan(unit)) {
    double mm;
    if (unit == 2)
      mm = 25.4;
    else if (unit == 3)
      mm = 10;
    else
      return trunc(f + 0.5);
    double w = exif->width / (xr / mm), h = exif->height / (yr / mm);
    double d = sqrt(w * w + h * h);
    if (d > 0) {
      double c = FRAME35_DIAGONAL / d;
      if (c > 0.95 && c < 1.05) c = 1;
      return trunc(c * f + 0.5);
    }
  }
  return trunc(f + 0.5);
}

}  // namespace

// Writing entries -----------------------------------------------------------

namespace {

const double kMaxMagnitude = 1000000000.0;

int setExifShort(Exif *exif, int ifd, int tag, double x)
{
  if (isnan(x)) {
    removeEntry(exif, ifd, tag);
    return 0;
  }
  // A short holds 0..65535; anything else would wrap into another value.
  if (x < 0 || !isfinite(x) || x > 65535) return -2;
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || e->size < 2) {
    removeEntry(exif, ifd, tag);
    e = initialisedEntry(exif, ifd, tag);
    if (!e) return -3;
    if (e->format != EXIF_FORMAT_SHORT || e->components != 1 || e->size != 2) e = needExifEntry(exif, ifd, tag, EXIF_FORMAT_SHORT, 1);
    if (!e) return -3;
  }
  exif_set_short(e->data, order(exif), (ExifShort)x);
  return 0;
}

int setRationalAt(Exif *exif, ExifEntry *e, int k, double x)
{
  int32_t n;
  uint32_t d;
  if (makeExifRational(x, &n, &d) != 0) return -2;
  ExifRational r = {(ExifLong)n, d};
  exif_set_rational(e->data + 8 * k, order(exif), r);
  return 0;
}

int setExifRational(Exif *exif, int ifd, int tag, double x)
{
  if (isnan(x)) {
    removeEntry(exif, ifd, tag);
    return 0;
  }
  if (x < 0 || !isfinite(x) || x > kMaxMagnitude) return -2;
  ExifEntry *e = needExifEntry(exif, ifd, tag, EXIF_FORMAT_RATIONAL, 1);
  if (!e) return -3;
  return setRationalAt(exif, e, 0, x);
}

int setExifSRational(Exif *exif, int ifd, int tag, double x)
{
  if (isnan(x)) {
    removeEntry(exif, ifd, tag);
    return 0;
  }
  if (!isfinite(x) || fabs(x) > kMaxMagnitude) return -2;
  ExifEntry *e = needExifEntry(exif, ifd, tag, EXIF_FORMAT_SRATIONAL, 1);
  if (!e) return -3;
  int32_t n;
  uint32_t d;
  if (makeExifRational(x, &n, &d) != 0) return -2;
  ExifSRational r = {n, (ExifSLong)d};
  exif_set_srational(e->data, order(exif), r);
  return 0;
}

// Three unsigned rationals n/d each.
int setExifTriple(Exif *exif, int ifd, int tag, const uint32_t n[3], const uint32_t d[3])
{
  ExifEntry *e = needExifEntry(exif, ifd, tag, EXIF_FORMAT_RATIONAL, 3);
  if (!e) return -3;
  for (int k = 0; k < 3; k++) {
    ExifRational r = {n[k], d[k]};
    exif_set_rational(e->data + 8 * k, order(exif), r);
  }
  return 0;
}

int setExifEntryText(Exif *exif, int ifd, int tag, const char *text)
{
  if (!text) {
    removeEntry(exif, ifd, tag);
    return 0;
  }
  size_t n = strlen(text);
  ExifEntry *e = findEntry(exif, ifd, tag);
  if (e && e->format == EXIF_FORMAT_ASCII && e->components == n + 1 && e->size == n + 1) {
    if (memcmp(e->data, text, n + 1) != 0) memcpy(e->data, text, n + 1);
    return 0;
  }
  removeEntry(exif, ifd, tag);
  e = addEntry(exif, ifd, tag, EXIF_FORMAT_ASCII, n + 1);
  if (!e) return -3;
  memcpy(e->data, text, n + 1);
  return 0;
}

// The version is four characters without a NUL. A new entry takes the
// format the standard gives the tag (undefined), which readers expect.
int setExifVersionText(Exif *exif, const char *text)
{
  if (!text) {
    removeEntry(exif, IFDX, TAG_EXIF_VERSION);
    return 0;
  }
  size_t n = strlen(text);
  ExifEntry *e = findEntry(exif, IFDX, TAG_EXIF_VERSION);
  if (!e || e->size != n) {
    removeEntry(exif, IFDX, TAG_EXIF_VERSION);
    e = addEntry(exif, IFDX, TAG_EXIF_VERSION, EXIF_FORMAT_UNDEFINED, n);
    if (!e) return -3;
  }
  memcpy(e->data, text, n);
  return 0;
}

// A block that carries a tag must state an Exif version that defines it.
void requireExifVersion(Exif *exif, const char *version)
{
  ExifEntry *e = findEntry(exif, IFDX, TAG_EXIF_VERSION);
  if (e && e->size == 4 && memcmp(e->data, version, 4) >= 0) return;
  setExifVersionText(exif, version);
}

int ensureGPSVersion(Exif *exif)
{
  ExifEntry *e = needExifEntry(exif, IFDG, TAG_GPS_VERSION, EXIF_FORMAT_BYTE, 4);
  if (!e) return -3;
  if (e->data[0] == 0) {
    e->data[0] = 2;
    e->data[1] = 3;
    e->data[2] = 0;
    e->data[3] = 0;
  }
  return 0;
}

struct TextCarrier {
  int id, ifd, tag;
};
const TextCarrier textCarriers[] = {
    {MID_ARTIST, IFD0, EXIF_TAG_ARTIST},
    {MID_COPYRIGHT, IFD0, EXIF_TAG_COPYRIGHT},
    {MID_DESCRIPTION, IFD0, EXIF_TAG_IMAGE_DESCRIPTION},
    {MID_EXIF_VERSION, IFDX, TAG_EXIF_VERSION},
    {MID_GPS_DATE, IFDG, TAG_GPS_DATE},
    {MID_GPS_DATUM, IFDG, TAG_GPS_DATUM},
    {MID_LENS_MAKE, IFDX, 0xA433},
    {MID_LENS_MODEL, IFDX, 0xA434},
    {MID_MAKE, IFD0, EXIF_TAG_MAKE},
    {MID_MODEL, IFD0, EXIF_TAG_MODEL},
    {MID_SOFTWARE, IFD0, EXIF_TAG_SOFTWARE},
    {MID_ORIGINAL_TIME, IFDX, EXIF_TAG_DATE_TIME_ORIGINAL},
    {MID_ORIGINAL_SUBSEC, IFDX, EXIF_TAG_SUB_SEC_TIME_ORIGINAL},
};

const TextCarrier *textCarrier(int id)
{
  for (const TextCarrier &c : textCarriers)
    if (c.id == id) return &c;
  return NULL;
}

int writeTextCarrier(Exif *exif, const TextCarrier *c, const char *text)
{
  if (c->ifd == IFDG) {
    int rc = ensureGPSVersion(exif);
    if (rc) return rc;
  }
  if (c->id == MID_EXIF_VERSION) return setExifVersionText(exif, text);
  int rc = setExifEntryText(exif, c->ifd, c->tag, text);
  if (rc == 0 && text && (c->id == MID_LENS_MAKE || c->id == MID_LENS_MODEL)) requireExifVersion(exif, "0230");
  return rc;
}

double textNumber(const char *text)
{
  double v;
  if (!text || readNumber(text, SCAN_DECIMAL, &v) != 0) return NAN;
  return v;
}

// GPSLatitude or GPSLongitude with its reference letter; never one without the other.
int setExifLatLon(Exif *exif, int refTag, int tag, double x, const char *negative, const char *positive)
{
  if (isnan(x)) {
    removeEntry(exif, IFDG, refTag);
    removeEntry(exif, IFDG, tag);
    return 0;
  }
  if (!isfinite(x) || fabs(x) > kMaxMagnitude) return -2;
  int rc = setExifEntryText(exif, IFDG, refTag, x < 0 ? negative : positive);
  if (rc) return rc;
  // Rounded once, in hundredths of a second, and then split: 33.3 is 33 18 0,
  // never 33 17 59.99 from a product that falls just below a whole minute.
  int64_t H = (int64_t)rnd(fabs(x) * 360000);
  const uint32_t n[3] = {(uint32_t)(H / 360000), (uint32_t)(H / 6000 % 60), (uint32_t)(H % 6000)};
  const uint32_t den[3] = {1, 1, 100};
  rc = setExifTriple(exif, IFDG, tag, n, den);
  if (rc) removeEntry(exif, IFDG, refTag);
  return rc;
}

int setExifAltitude(Exif *exif, double x)
{
  if (isnan(x)) {
    removeEntry(exif, IFDG, TAG_GPS_ALT_REF);
    removeEntry(exif, IFDG, TAG_GPS_ALT);
    return 0;
  }
  if (!isfinite(x) || fabs(x) > kMaxMagnitude) return -2;
  ExifEntry *ref = needExifEntry(exif, IFDG, TAG_GPS_ALT_REF, EXIF_FORMAT_BYTE, 1);
  if (!ref) return -3;
  ref->data[0] = x < 0 ? 1 : 0;
  int rc = setExifRational(exif, IFDG, TAG_GPS_ALT, fabs(x));
  if (rc) removeEntry(exif, IFDG, TAG_GPS_ALT_REF);
  return rc;
}

int setExifLensElement(Exif *exif, int k, double x)
{
  if (isnan(x)) {
    removeEntry(exif, IFDX, TAG_LENS_SPEC);
    return 0;
  }
  if (x < 0 || !isfinite(x) || x > kMaxMagnitude) return -2;
  ExifEntry *e = findEntry(exif, IFDX, TAG_LENS_SPEC);
  if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components != 4 || e->size != 32)
    e = needExifEntry(exif, IFDX, TAG_LENS_SPEC, EXIF_FORMAT_RATIONAL, 4);
  if (!e) return -3;
  int rc = setRationalAt(exif, e, k, x);
  if (rc == 0) requireExifVersion(exif, "0230");
  return rc;
}

}  // namespace

int makeExifRational(double x, int32_t *numerator, uint32_t *denominator)
{
  if (isnan(x)) return -2;
  if (isinf(x)) {
    *numerator = 0;
    *denominator = 0;
    return 0;
  }
  if (fabs(x) > kMaxMagnitude) return -2;
  // Six decimals when they fit the 32-bit numerator; a larger number takes a
  // coarser denominator instead of wrapping.
  uint32_t d = 1000000;
  double n = rnd(x * d);
  while (fabs(n) > INT32_MAX && d > 1) {
    d /= 10;
    n = rnd(x * d);
  }
  int64_t ni = (int64_t)n;
  for (int i = 0; i < 6 && d > 1 && ni % 10 == 0; i++) {
    ni /= 10;
    d /= 10;
  }
  if (ni == 0) d = 1;
  *numerator = (int32_t)ni;
  *denominator = d;
  return 0;
}

double getExifNumber(const Exif *exif, int id)
{
  if (!exif || !exif->data) return NAN;
  switch (id) {
  case MID_APERTURE: return getExifRational(exif, IFDX, EXIF_TAG_FNUMBER, 0, 1);
  case MID_FOCAL: return getExifRational(exif, IFDX, EXIF_TAG_FOCAL_LENGTH, 0, 1);
  case MID_GAMMA: return getExifRational(exif, IFDX, EXIF_TAG_GAMMA, 0, 1);
  case MID_X_RESOLUTION: return getExifRational(exif, IFD0, EXIF_TAG_X_RESOLUTION, 0, 1);
  case MID_Y_RESOLUTION: return getExifRational(exif, IFD0, EXIF_TAG_Y_RESOLUTION, 0, 1);
  case MID_SHUTTER: return getExifRational(exif, IFDX, EXIF_TAG_EXPOSURE_TIME, 0, 1);
  case MID_BEARING: return getExifRational(exif, IFDG, TAG_GPS_DIR, 0, 1);
  case MID_BEARING_TRUE: return getExifChar(exif, IFDG, TAG_GPS_DIR_REF, 0) == 'T' ? 1 : 0;
  case MID_COLOUR_SPACE: {
    double v = getExifShort(exif, IFDX, EXIF_TAG_COLOR_SPACE);
    return isnan(v) ? 65535 : v;
  }
  case MID_EV_BIAS: return getExifSRational(exif, IFDX, EXIF_TAG_EXPOSURE_BIAS_VALUE, 0, 1);
  case MID_TILT: return getExifSRational(exif, IFDX, TAG_CAMERA_ELEVATION, 0, 1);
  case MID_EXPOSURE_PROGRAM: return getExifShort(exif, IFDX, EXIF_TAG_EXPOSURE_PROGRAM);
  case MID_ISO: return getExifShort(exif, IFDX, EXIF_TAG_ISO_SPEED_RATINGS);
  case MID_METERING: return getExifShort(exif, IFDX, EXIF_TAG_METERING_MODE);
  case MID_ORIENTATION: return getExifShort(exif, IFD0, EXIF_TAG_ORIENTATION);
  case MID_RESOLUTION_UNIT: return getExifShort(exif, IFD0, EXIF_TAG_RESOLUTION_UNIT);
  case MID_WHITE_BALANCE: return getExifShort(exif, IFDX, EXIF_TAG_WHITE_BALANCE);
  case MID_FLASH: {
    double v = getExifShort(exif, IFDX, EXIF_TAG_FLASH);
    return isnan(v) ? v : (double)((unsigned)v & 1);
  }
  case MID_FOCAL35: return getFocal35(exif);
  case MID_ALTITUDE: {
    double a = getExifRational(exif, IFDG, TAG_GPS_ALT, 0, 1);
    ExifEntry *ref = findEntry(exif, IFDG, TAG_GPS_ALT_REF);
    if (ref && ref->size >= 1 && ref->data[0] == 1) a = -a;
    return a;
  }
  case MID_GPS_TIME: return getExifDegrees(exif, IFDG, TAG_GPS_TIME, 0);
  case MID_LATITUDE:
    return getExifDegrees(exif, IFDG, TAG_GPS_LAT, getExifChar(exif, IFDG, TAG_GPS_LAT_REF, 'N')) / 3600;
  case MID_LONGITUDE:
    return getExifDegrees(exif, IFDG, TAG_GPS_LON, getExifChar(exif, IFDG, TAG_GPS_LON_REF, 'E')) / 3600;
  case MID_LENS_F_MAX_FOCAL: return getExifRational(exif, IFDX, TAG_LENS_SPEC, 3, 4);
  case MID_LENS_F_MIN_FOCAL: return getExifRational(exif, IFDX, TAG_LENS_SPEC, 2, 4);
  case MID_LENS_MAX_FOCAL: return getExifRational(exif, IFDX, TAG_LENS_SPEC, 1, 4);
  case MID_LENS_MIN_FOCAL: return getExifRational(exif, IFDX, TAG_LENS_SPEC, 0, 4);
  default: return NAN;
  }
}

String *getExifText(const Exif *exif, int id)
{
  if (!exif || !exif->data) return NULL;
  const TextCarrier *c = textCarrier(id);
  if (c) {
    String *s = getExifEntryText(exif, c->ifd, c->tag);
    if (s) return s;
  }
  double v = getExifNumber(exif, id);
  if (isnan(v)) return NULL;
  return makeStringd(v);
}

double getExifValue(const Exif *exif, int id)
{
  double v = getExifNumber(exif, id);
  if (!isnan(v)) return v;
  String *s = getExifText(exif, id);
  v = getStringNumber(s);
  freeString(s);
  return v;
}

int setExifNumeric(Exif *exif, int id, double x)
{
  if (!exif || !exif->data) return -2;
  if (isinf(x)) return -2;
  switch (id) {
  case MID_APERTURE: return setExifRational(exif, IFDX, EXIF_TAG_FNUMBER, x);
  case MID_FOCAL: return setExifRational(exif, IFDX, EXIF_TAG_FOCAL_LENGTH, x);
  case MID_GAMMA: return setExifRational(exif, IFDX, EXIF_TAG_GAMMA, x);
  case MID_X_RESOLUTION: return setExifRational(exif, IFD0, EXIF_TAG_X_RESOLUTION, x);
  case MID_Y_RESOLUTION: return setExifRational(exif, IFD0, EXIF_TAG_Y_RESOLUTION, x);
  case MID_BEARING: {
    if (ensureGPSVersion(exif)) return -3;
    if (isnan(x)) {
      removeEntry(exif, IFDG, TAG_GPS_DIR);
      return 0;
    }
    double n = rnd(100 * x);
    if (x < 0 || n > UINT32_MAX) return -2;
    ExifEntry *e = needExifEntry(exif, IFDG, TAG_GPS_DIR, EXIF_FORMAT_RATIONAL, 1);
    if (!e) return -3;
    ExifRational r = {(ExifLong)n, 100};
    exif_set_rational(e->data, order(exif), r);
    return 0;
  }
  case MID_BEARING_TRUE:
    if (ensureGPSVersion(exif)) return -3;
    if (isnan(x)) {
      removeEntry(exif, IFDG, TAG_GPS_DIR_REF);
      return 0;
    }
    return setExifEntryText(exif, IFDG, TAG_GPS_DIR_REF, x != 0 ? "T" : "M");
  case MID_COLOUR_SPACE: return setExifShort(exif, IFDX, EXIF_TAG_COLOR_SPACE, x);
  case MID_EXPOSURE_PROGRAM: return setExifShort(exif, IFDX, EXIF_TAG_EXPOSURE_PROGRAM, x);
  case MID_FLASH: return setExifShort(exif, IFDX, EXIF_TAG_FLASH, x);
  case MID_METERING: return setExifShort(exif, IFDX, EXIF_TAG_METERING_MODE, x);
  case MID_ORIENTATION: return setExifShort(exif, IFD0, EXIF_TAG_ORIENTATION, x);
  case MID_RESOLUTION_UNIT: return setExifShort(exif, IFD0, EXIF_TAG_RESOLUTION_UNIT, x);
  case MID_WHITE_BALANCE: return setExifShort(exif, IFDX, EXIF_TAG_WHITE_BALANCE, x);
  case MID_EV_BIAS: return setExifSRational(exif, IFDX, EXIF_TAG_EXPOSURE_BIAS_VALUE, x);
  case MID_TILT: {
    int rc = setExifSRational(exif, IFDX, TAG_CAMERA_ELEVATION, x);
    if (rc == 0 && !isnan(x)) requireExifVersion(exif, "0231");  // the tag is new in 2.31
    return rc;
  }
  case MID_FOCAL35: return setExifShort(exif, IFDX, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, isnan(x) ? x : rnd(x));
  case MID_ISO: return setExifShort(exif, IFDX, EXIF_TAG_ISO_SPEED_RATINGS, isnan(x) ? x : rnd(x));
  case MID_ALTITUDE:
    if (ensureGPSVersion(exif)) return -3;
    return setExifAltitude(exif, x);
  case MID_GPS_TIME: {
    if (ensureGPSVersion(exif)) return -3;
    if (isnan(x)) {
      removeEntry(exif, IFDG, TAG_GPS_TIME);
      return 0;
    }
    if (x < 0 || x > kMaxMagnitude) return -2;
    uint32_t s = (uint32_t)trunc(x);
    const uint32_t n[3] = {s / 3600, (s / 60) % 60, s % 60};
    const uint32_t d[3] = {1, 1, 1};
    return setExifTriple(exif, IFDG, TAG_GPS_TIME, n, d);
  }
  case MID_LATITUDE:
    if (ensureGPSVersion(exif)) return -3;
    return setExifLatLon(exif, TAG_GPS_LAT_REF, TAG_GPS_LAT, x, "S", "N");
  case MID_LONGITUDE:
    if (ensureGPSVersion(exif)) return -3;
    return setExifLatLon(exif, TAG_GPS_LON_REF, TAG_GPS_LON, x, "W", "E");
  case MID_LENS_F_MAX_FOCAL: return setExifLensElement(exif, 3, x);
  case MID_LENS_F_MIN_FOCAL: return setExifLensElement(exif, 2, x);
  case MID_LENS_MAX_FOCAL: return setExifLensElement(exif, 1, x);
  case MID_LENS_MIN_FOCAL: return setExifLensElement(exif, 0, x);
  case MID_SHUTTER: {
    if (isnan(x)) {
      removeEntry(exif, IFDX, EXIF_TAG_EXPOSURE_TIME);
      return 0;
    }
    // No exposure lasts zero or negative seconds.
    if (x <= 0 || x > kMaxMagnitude) return -2;
    ExifRational r;
    if (x >= 1) {
      double n = rnd(1000 * x);
      if (n > UINT32_MAX) return -2;
      r.numerator = (ExifLong)n;
      r.denominator = 1000;
    } else {
      double d = rnd(1000 / x);
      if (d > UINT32_MAX) return -2;
      r.numerator = 1000;
      r.denominator = (ExifLong)d;
    }
    ExifEntry *e = needExifEntry(exif, IFDX, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, 1);
    if (!e) return -3;
    exif_set_rational(e->data, order(exif), r);
    return 0;
  }
  default: return -2;
  }
}

int setExifNumber(Exif *exif, int id, double x)
{
  if (!exif || !exif->data) return -2;
  // An unchanged value is not written again. The bearing reference and the
  // colour space read a default when absent: that default is not stored, so
  // it must still be written (a bearing without its reference is taken as
  // true north by readers).
  bool defaulted = (id == MID_BEARING_TRUE && !findEntry(exif, IFDG, TAG_GPS_DIR_REF)) ||
                   (id == MID_COLOUR_SPACE && !findEntry(exif, IFDX, EXIF_TAG_COLOR_SPACE));
  if (!isnan(x) && !defaulted && x == getExifNumber(exif, id)) return 0;
  const TextCarrier *c = textCarrier(id);
  if (c) {
    if (isnan(x)) return writeTextCarrier(exif, c, NULL);
    String *s = makeStringd(x);
    if (!s) return -3;
    int rc = writeTextCarrier(exif, c, s->text);
    freeString(s);
    return rc;
  }
  // A numeric carrier whose write fails has no text carrier to fall back to.
  return setExifNumeric(exif, id, x) < 0 ? -2 : 0;
}

int setExifText(Exif *exif, int id, const char *text)
{
  if (!exif || !exif->data) return -2;
  const TextCarrier *c = textCarrier(id);
  if (c && writeTextCarrier(exif, c, text) == 0) return 0;
  return setExifNumeric(exif, id, textNumber(text));
}

int copyExifValues(Exif *target, const Exif *source)
{
  if (!target || !target->data) return -2;
  if (!source || !source->data) return 0;
  // Every value that can be copied is copied; the first failure is reported.
  int first = 0;
  for (int id = 0; id < MID_COUNT; id++) {
    double x = getExifNumber(source, id);
    if (!isnan(x) && setExifNumeric(target, id, x) == 0) continue;
    const TextCarrier *c = textCarrier(id);
    String *text = c ? getExifEntryText(source, c->ifd, c->tag) : isnan(x) ? NULL : makeStringd(x);
    if (!text) continue;
    if (c && writeTextCarrier(target, c, text->text) == 0) {
      freeString(text);
      continue;
    }
    int rc = setExifNumeric(target, id, textNumber(text->text));
    if (rc < 0) {
      printf("copyExifValues String '%s' id=%d rc=%d\n", text->text, id, rc);
      if (!first) first = rc;
    }
    freeString(text);
  }
  return first;
}

int setExifPictureSize(Exif *exif, int32_t width, int32_t height)
{
  if (!exif || !exif->data) return 0;
  exif->width = width;
  exif->height = height;
  const int tags[2] = {EXIF_TAG_PIXEL_X_DIMENSION, EXIF_TAG_PIXEL_Y_DIMENSION};
  const int32_t sizes[2] = {width, height};
  for (int i = 0; i < 2; i++) {
    ExifEntry *e = findEntry(exif, IFDX, tags[i]);
    if (!e) continue;
    ExifLong v = (ExifLong)(sizes[i] > 0 ? sizes[i] : 0);
    if (e->format == EXIF_FORMAT_SHORT && e->size == 2 && v <= 65535) {
      exif_set_short(e->data, order(exif), (ExifShort)v);
      continue;
    }
    e = needExifEntry(exif, IFDX, tags[i], EXIF_FORMAT_LONG, 1);
    if (!e) return -3;
    exif_set_long(e->data, order(exif), v);
  }
  return 0;
}

int hasExifLatLon(const Exif *exif)
{
  return !isnan(getExifNumber(exif, MID_LATITUDE)) && !isnan(getExifNumber(exif, MID_LONGITUDE));
}

void printExifValues(const Exif *exif)
{
  int any = 0;
  for (int id = 0; id < MID_COUNT; id++) {
    String *s = getExifText(exif, id);
    if (!s) continue;
    printf("  %s: %s\n", getMetaIDName(id), s->text);
    freeString(s);
    any = 1;
  }
  if (!any) printf("  [No known Exif values found]\n");
}

// Making, reading and writing blocks -------------------------------------------

static Exif *allocExif(void *owner, int32_t width, int32_t height)
{
  Exif *exif = (Exif *)allocRecord(sizeof(Exif), "Could not malloc for Exif structure");
  if (!exif) return NULL;
  exif->owner = owner;
  exif->width = width;
  exif->height = height;
  return exif;
}

// What the format itself requires of the Exif directory of a JPEG's block
// (the version, the YCbCr component order, the Flashpix version), where the
// directory lacks it.
static void addFormatEntries(Exif *exif)
{
  const struct {
    int tag;
    const char *value;
  } required[] = {{TAG_EXIF_VERSION, "0230"},
                  {EXIF_TAG_COMPONENTS_CONFIGURATION, "\1\2\3"},  // Y Cb Cr, and a 0
                  {EXIF_TAG_FLASH_PIX_VERSION, "0100"}};
  for (const auto &r : required) {
    if (findEntry(exif, IFDX, r.tag)) continue;
    ExifEntry *e = addEntry(exif, IFDX, r.tag, EXIF_FORMAT_UNDEFINED, 4);
    if (e) memcpy(e->data, r.value, 4);
  }
}

int completeExifDirectory(Exif *exif)
{
  if (!exif || !exif->data || !exif->source || !exif->original) return 0;
  const ExifContent *was = exif->original->ifd[IFDX], *now = exif->data->ifd[IFDX];
  if ((was && was->count) || !now || !now->count) return 0;
  addFormatEntries(exif);
  // The colour space no one stated is not claimed: uncalibrated.
  if (!findEntry(exif, IFDX, EXIF_TAG_COLOR_SPACE) && setExifShort(exif, IFDX, EXIF_TAG_COLOR_SPACE, 0xFFFF) != 0)
    return -3;
  const int tags[2] = {EXIF_TAG_PIXEL_X_DIMENSION, EXIF_TAG_PIXEL_Y_DIMENSION};
  const int32_t sizes[2] = {exif->width, exif->height};
  for (int i = 0; i < 2; i++) {
    if (findEntry(exif, IFDX, tags[i])) continue;
    ExifEntry *e = needExifEntry(exif, IFDX, tags[i], EXIF_FORMAT_LONG, 1);
    if (!e) return -3;
    exif_set_long(e->data, order(exif), (ExifLong)(sizes[i] > 0 ? sizes[i] : 0));
  }
  return 0;
}

Exif *makeExif(void *owner, int32_t width, int32_t height, const Exif *copyFrom)
{
  Exif *exif = allocExif(owner, width, height);
  if (!exif) return NULL;
  exif->data = exif_data_new();
  if (!exif->data) {
    printf("Could not create new ExifData\n");
    kqxfree(exif);
    return NULL;
  }
  // Only the entries this program means to write: no invented defaults
  // (a resolution of 72, a positioning, versions) that would claim things
  // about a picture nobody measured.
  exif_data_unset_option(exif->data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(exif->data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_set_data_type(exif->data, EXIF_DATA_TYPE_COMPRESSED);
  exif_data_set_byte_order(exif->data, EXIF_BYTE_ORDER_MOTOROLA);
  exif->bigEndian = exif_data_get_byte_order(exif->data) == EXIF_BYTE_ORDER_MOTOROLA;
  // What the format itself requires of an Exif block in a JPEG (the version,
  // the YCbCr component order and siting, the Flashpix version) is true of
  // every picture we encode and is written; a claim about the picture is not.
  setExifShort(exif, IFD0, EXIF_TAG_YCBCR_POSITIONING, 1);
  addFormatEntries(exif);
  ExifEntry *x = needExifEntry(exif, IFDX, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1);
  ExifEntry *y = needExifEntry(exif, IFDX, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, 1);
  if (!x || !y || setExifShort(exif, IFDX, EXIF_TAG_COLOR_SPACE, 1) != 0) {
    // Without these three the block does not describe its picture.
    printf("Could not create new ExifData\n");
    exif_data_unref(exif->data);
    kqxfree(exif);
    return NULL;
  }
  exif_set_long(x->data, order(exif), (ExifLong)(width > 0 ? width : 0));
  exif_set_long(y->data, order(exif), (ExifLong)(height > 0 ? height : 0));
  if (copyFrom) copyExifValues(exif, copyFrom);
  if (testMode) printf("makeExif '%d x %d'\n", width, height);
  return exif;
}

Exif *makeExifCopy(void *owner, const Exif *from, int32_t width, int32_t height)
{
  if (!from || !from->source || !from->original) return makeExif(owner, width, height, from);
  uint8_t *segment;
  uint32_t length;
  int rc = makeExifSegment(from, &segment, &length);
  if (rc) return rc == -3 ? NULL : makeExif(owner, width, height, from);
  Exif *exif = makeExifFromSegment(owner, segment + 4, length - 4, width, height);
  kqxfree(segment);
  if (exif && setExifPictureSize(exif, width, height) != 0) {
    freeExif(exif);
    return NULL;
  }
  return exif;
}

// A block as read: unknown tags (the camera tilt among them) are kept, nothing
// is added or removed to follow the standard, and the maker note is left as
// it stands.
static ExifData *loadExifData(const uint8_t *payload, uint32_t length)
{
  ExifData *data = exif_data_new();
  if (!data) return NULL;
  exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(data, payload, length);
  return data;
}

Exif *makeExifFromSegment(void *owner, const uint8_t *payload, uint32_t length, int32_t width, int32_t height)
{
  // "Exif", two NULs and at least a TIFF header.
  if (!payload || length < 6 + 8 || memcmp(payload, "Exif\0\0", 6) != 0) return NULL;
  Exif *exif = allocExif(owner, width, height);
  if (!exif) return NULL;
  exif->data = loadExifData(payload, length);
  exif->original = loadExifData(payload, length);
  exif->sourceLength = length - 6;
  exif->source = (uint8_t *)kqxmalloc(exif->sourceLength);
  if (!exif->data || !exif->original || !exif->source) {
    freeExif(exif);
    return NULL;
  }
  memcpy(exif->source, payload + 6, exif->sourceLength);
  exif->bigEndian = exif_data_get_byte_order(exif->data) == EXIF_BYTE_ORDER_MOTOROLA;
  return exif;
}

// The payload of the first Exif APP1 among the segments before the first scan
// (a comment or a table may stand in front of it); 0, 1 when there is none,
// or a negative code.
static int findExifPayload(const char *path, uint8_t **payload, uint32_t *length)
{
  *payload = NULL;
  *length = 0;
  File *file = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  if (!file) return -13;
  uint64_t size = getFileSize(file);
  JPEGWalk walk;
  int rc = size < 4 || size > fileMaxCount ? -22 : startJPEGWalk(&walk, file, NULL, size);
  if (rc) {
    freeFile(file);
    return rc;
  }
  const uint8_t *seg;
  int32_t L;
  rc = getJPEGWalkSegment(&walk, 0, &seg, &L) == SEG_SOI ? 1 : -22;
  for (uint64_t offset = 2; rc == 1;) {
    int kind = getJPEGWalkSegment(&walk, offset, &seg, &L);
    if (!isJPEGHeaderSegment(kind)) break;
    if (kind == SEG_EXIF) {
      *payload = (uint8_t *)kqxmalloc((uint64_t)L - 2);
      if (!*payload) {
        rc = -3;
        break;
      }
      memcpy(*payload, seg + 4, (size_t)L - 2);
      *length = (uint32_t)L - 2;
      rc = 0;
    }
    offset += (uint64_t)L + 2;
  }
  endJPEGWalk(&walk);
  freeFile(file);
  return rc;
}

Exif *makeExifFromFile(void *owner, const char *path, int32_t width, int32_t height)
{
  if (!path) return NULL;
  uint8_t *payload;
  uint32_t length;
  Exif *exif = NULL;
  if (findExifPayload(path, &payload, &length) == 0) {
    exif = makeExifFromSegment(owner, payload, length, width, height);
    kqxfree(payload);
  }
  if (!exif) {
    printf("No Exif data found in '%s'\n", path);
    return NULL;
  }
  if (testMode) printf("makeExifFromFile '%d x %d'\n", width, height);
  return exif;
}

void freeExif(Exif *exif)
{
  if (!exif) return;
  if (testMode) printf("freeExif '%d x %d'\n", exif->width, exif->height);
  if (exif->data) exif_data_unref(exif->data);
  if (exif->original) exif_data_unref(exif->original);
  kqxfree(exif->source);
  kqxfree(exif);
}

// Writing over the source block -------------------------------------------------
//
// A camera's block holds offsets that only its own layout explains (maker
// notes count from the block's start or from their own, previews sit behind
// the directories). So the source block is written byte for byte and only the
// directories whose entries changed are written anew behind it: each keeps the
// source's own 12-byte entries, takes ours for the tags we changed, and the
// pointers to moved directories are replaced. The old directories stay as
// unused bytes; every value they pointed at is still where it was.

namespace {

const int TAG_EXIF_IFD = 0x8769, TAG_GPS_IFD = 0x8825;

struct TiffBlock {
  const uint8_t *b;
  uint32_t n;
  ExifByteOrder order;

  bool has(uint64_t offset, uint64_t count) const { return offset + count <= n; }
  uint32_t u16(uint32_t p) const { return exif_get_short(b + p, order); }
  uint32_t u32(uint32_t p) const { return exif_get_long(b + p, order); }
  // The number of entries of the directory at p, or -1 when it does not fit.
  int count(uint32_t p) const
  {
    if (p < 8 || !has(p, 2)) return -1;
    uint32_t c = u16(p);
    return has(p, 2 + 12ull * c + 4) ? (int)c : -1;
  }
  // The value of a pointer entry (a LONG) of the directory at p, or 0.
  uint32_t pointer(uint32_t p, int tag) const
  {
    int c = count(p);
    for (int i = 0; i < c; i++) {
      const uint32_t e = p + 2 + 12 * i;
      if ((int)u16(e) == tag) return u32(e + 8);
    }
    return 0;
  }
};

// The most a TIFF block may take in one APP1 segment: the length field's
// 65,535 less itself and the "Exif" header.
const uint32_t kMaxTiff = 65535 - 2 - 6;

// A run of the source's bytes that the new layout may reuse.
struct Slot {
  uint32_t start, end;
};

// The output: the source and what is appended behind it; in a compact layout
// the slots of the directories that new ones replace are filled first.
struct Out {
  uint8_t *b;
  uint32_t n, cap;
  ExifByteOrder order;
  bool failed;
  Slot slots[3];
  int slotCount;

  uint32_t reserve(uint32_t count)  // the offset of count new zero bytes, even
  {
    if (failed) return 0;
    // The smallest slot that takes them.
    int best = -1;
    for (int i = 0; i < slotCount; i++) {
      uint32_t at = slots[i].start + (slots[i].start & 1);
      if ((uint64_t)at + count <= slots[i].end && (best < 0 || slots[i].end - slots[i].start < slots[best].end - slots[best].start))
        best = i;
    }
    if (best >= 0) {
      uint32_t at = slots[best].start + (slots[best].start & 1);
      memset(b + at, 0, count);
      slots[best].start = at + count;
      return at;
    }
    uint32_t at = n + (n & 1);
    if ((uint64_t)at + count > cap) {
      failed = true;
      return 0;
    }
    memset(b + n, 0, at + count - n);
    n = at + count;
    return at;
  }
};

bool sameEntry(const ExifEntry *a, const ExifEntry *b)
{
  return a && b && a->format == b->format && a->components == b->components && a->size == b->size &&
         (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

// Tags of the directory whose entries differ between the two sets (changed,
// added or removed), in a list of at most max; the count.
int changedTags(ExifContent *now, ExifContent *was, int *tags, int max)
{
  int k = 0;
  for (unsigned i = 0; now && i < now->count && k < max; i++) {
    ExifEntry *e = now->entries[i];
    if (!sameEntry(e, was ? exif_content_get_entry(was, e->tag) : NULL)) tags[k++] = e->tag;
  }
  for (unsigned i = 0; was && i < was->count && k < max; i++)
    if (!exif_content_get_entry(now, was->entries[i]->tag)) tags[k++] = was->entries[i]->tag;
  return k;
}

bool listed(const int *tags, int k, int tag)
{
  for (int i = 0; i < k; i++)
    if (tags[i] == tag) return true;
  return false;
}

struct Record {
  uint8_t bytes[12];
  uint32_t tag;
};

int byTag(const void *a, const void *b)
{
  uint32_t x = ((const Record *)a)->tag, y = ((const Record *)b)->tag;
  return x < y ? -1 : x > y;
}

// Writes a new directory behind the block: the source directory's entries at
// src (0 for none) but those of the changed tags, our entries of those tags,
// and the two pointers given (tag 0 for none). Answers its offset, 0 on failure.
uint32_t writeDirectory(Out &out, const TiffBlock &in, uint32_t src, ExifContent *now, const int *tags, int k,
                        const int ptrTag[2], const uint32_t ptrValue[2], uint32_t next)
{
  int c = src ? in.count(src) : 0;
  if (c < 0) return 0;
  Record *records = (Record *)kqxmalloc(sizeof(Record) * ((size_t)c + (now ? now->count : 0) + 2));
  if (!records) return 0;
  int m = 0;
  for (int i = 0; i < c; i++) {
    const uint8_t *e = in.b + src + 2 + 12 * i;
    int tag = (int)exif_get_short(e, in.order);
    if (listed(tags, k, tag) || (ptrTag[0] && tag == ptrTag[0]) || (ptrTag[1] && tag == ptrTag[1])) continue;
    // A pointer that leads out of the block points at nothing, and readers
    // stop at it and lose the entries behind it (ours among them).
    bool pointer = tag == TAG_EXIF_IFD || tag == TAG_GPS_IFD || tag == 0xA005 || tag == 0x0201 || tag == 0x0202;
    if (pointer && exif_get_long(e + 8, in.order) >= in.n) continue;
    memcpy(records[m].bytes, e, 12);
    records[m++].tag = (uint32_t)tag;
  }
  for (int j = 0; j < 2; j++) {
    if (!ptrTag[j]) continue;
    uint8_t *e = records[m].bytes;
    exif_set_short(e, out.order, (ExifShort)ptrTag[j]);
    exif_set_short(e + 2, out.order, EXIF_FORMAT_LONG);
    exif_set_long(e + 4, out.order, 1);
    exif_set_long(e + 8, out.order, ptrValue[j]);
    records[m++].tag = (uint32_t)ptrTag[j];
  }
  // Our entries; values longer than four bytes go behind the directory.
  uint32_t values = 0, ours = 0;
  for (unsigned i = 0; now && i < now->count; i++) {
    ExifEntry *e = now->entries[i];
    if (!listed(tags, k, e->tag)) continue;
    ours++;
    if (e->size > 4) values += e->size + (e->size & 1);
  }
  uint32_t at = out.reserve(2 + 12 * ((uint32_t)m + ours) + 4);
  uint32_t value = values ? out.reserve(values) : 0;
  if (out.failed) {
    kqxfree(records);
    return 0;
  }
  for (unsigned i = 0; now && i < now->count; i++) {
    ExifEntry *e = now->entries[i];
    if (!listed(tags, k, e->tag)) continue;
    uint8_t *r = records[m].bytes;
    memset(r, 0, 12);
    exif_set_short(r, out.order, (ExifShort)e->tag);
    exif_set_short(r + 2, out.order, (ExifShort)e->format);
    exif_set_long(r + 4, out.order, (ExifLong)e->components);
    if (e->size <= 4) {
      if (e->size) memcpy(r + 8, e->data, e->size);
    } else {
      memcpy(out.b + value, e->data, e->size);
      exif_set_long(r + 8, out.order, value);
      value += e->size + (e->size & 1);
    }
    records[m++].tag = e->tag;
  }
  // Readers expect the entries in ascending order of tag.
  qsort(records, (size_t)m, sizeof(Record), byTag);
  exif_set_short(out.b + at, out.order, (ExifShort)m);
  for (int i = 0; i < m; i++) memcpy(out.b + at + 2 + 12 * i, records[i].bytes, 12);
  exif_set_long(out.b + at + 2 + 12 * m, out.order, next);
  kqxfree(records);
  return at;
}

// What a write changes in a source block: its directories and, for each of
// the Exif, GPS and first directory, the tags whose entries changed.
struct Patch {
  uint32_t ifd0, exifIFD, gpsIFD;
  int tags[3][258], k[3];
};

// The slot of the directory at p of the source (its count, entries and next
// pointer), to be reused when a new directory replaces it.
void addSlot(Out &out, const TiffBlock &in, uint32_t p)
{
  int c = in.count(p);
  if (c < 0) return;
  Slot s = {p, p + 2 + 12 * (uint32_t)c + 4};
  for (int i = 0; i < out.slotCount; i++)
    if (s.start < out.slots[i].end && out.slots[i].start < s.end) return;  // overlapping directories: neither is free
  out.slots[out.slotCount++] = s;
}

// One layout of the patched block: the new directories appended behind the
// source, or (compact) first laid into the slots of the old directories they
// replace, which no pointer reaches any more. 0, -3, or -4 when the block
// does not fit one segment.
int layoutExifBlock(const Exif *exif, const TiffBlock &in, Patch p, bool compact, uint8_t **bytes, uint32_t *length)
{
  bool moveExif = p.k[0] > 0, moveGPS = p.k[1] > 0;
  Out out = {(uint8_t *)kqxmalloc(kMaxTiff), in.n, kMaxTiff, in.order, false, {}, 0};
  if (!out.b) return -3;
  memcpy(out.b, in.b, in.n);
  if (compact) {
    addSlot(out, in, p.ifd0);
    if (moveExif && p.exifIFD) addSlot(out, in, p.exifIFD);
    if (moveGPS && p.gpsIFD) addSlot(out, in, p.gpsIFD);
  }
  const int none[2] = {0, 0};
  const uint32_t zero[2] = {0, 0};
  int ptrTag[2] = {0, 0};
  uint32_t ptrValue[2] = {0, 0};
  if (moveExif) {
    ptrTag[0] = TAG_EXIF_IFD;
    ptrValue[0] = writeDirectory(out, in, p.exifIFD, exif->data->ifd[IFDX], p.tags[0], p.k[0], none, zero, 0);
  }
  if (moveGPS) {
    ptrTag[1] = TAG_GPS_IFD;
    ptrValue[1] = writeDirectory(out, in, p.gpsIFD, exif->data->ifd[IFDG], p.tags[1], p.k[1], none, zero, 0);
    // A directory left without entries is not pointed at.
    if (!out.failed && exif_get_short(out.b + ptrValue[1], out.order) == 0) ptrValue[1] = 0;
  }
  // An emptied Exif or GPS directory loses its pointer.
  for (int j = 0; j < 2; j++)
    if (ptrTag[j] && !ptrValue[j] && !out.failed) p.tags[2][p.k[2]++] = ptrTag[j], ptrTag[j] = 0;
  uint32_t at = out.failed ? 0
                           : writeDirectory(out, in, p.ifd0, exif->data->ifd[IFD0], p.tags[2], p.k[2], ptrTag,
                                            ptrValue, in.u32(p.ifd0 + 2 + 12 * in.count(p.ifd0)));
  if (out.failed || !at) {
    kqxfree(out.b);
    return out.failed ? -4 : -3;
  }
  exif_set_long(out.b + 4, out.order, at);
  *bytes = out.b;
  *length = out.n;
  return 0;
}

// The TIFF block of a source-read Exif with our changes; 0, 1 when the source
// cannot be kept (its layout is not one we can follow), -3, or -4 when even
// the compact layout does not fit one segment.
int patchExifBlock(const Exif *exif, uint8_t **bytes, uint32_t *length)
{
  TiffBlock in = {exif->source, exif->sourceLength, order(exif)};
  if (!in.has(0, 8)) return 1;
  bool le = memcmp(in.b, "II*\0", 4) == 0, be = memcmp(in.b, "MM\0*", 4) == 0;
  if (!(le && !exif->bigEndian) && !(be && exif->bigEndian)) return 1;
  Patch *p = (Patch *)kqxmalloc(sizeof(Patch));
  if (!p) return -3;
  p->ifd0 = in.u32(4);
  p->exifIFD = in.count(p->ifd0) < 0 ? 0 : in.pointer(p->ifd0, TAG_EXIF_IFD);
  p->gpsIFD = in.count(p->ifd0) < 0 ? 0 : in.pointer(p->ifd0, TAG_GPS_IFD);
  int rc = 0;
  if (in.count(p->ifd0) < 0 || (p->exifIFD && in.count(p->exifIFD) < 0) || (p->gpsIFD && in.count(p->gpsIFD) < 0) ||
      in.n > kMaxTiff)
    rc = 1;
  const int dirs[3] = {IFDX, IFDG, IFD0};
  for (int d = 0; d < 3 && !rc; d++) {
    p->k[d] = changedTags(exif->data->ifd[dirs[d]], exif->original->ifd[dirs[d]], p->tags[d], 256);
    if (p->k[d] == 256) rc = 1;
  }
  if (!rc && !p->k[0] && !p->k[1] && !p->k[2]) {
    *bytes = (uint8_t *)kqxmalloc(in.n);
    if (*bytes) memcpy(*bytes, in.b, in.n);
    *length = in.n;
    rc = *bytes ? 0 : -3;
  } else if (!rc) {
    // The old directories stay as unused bytes while the block fits; only a
    // block that would not fit reuses their room.
    rc = layoutExifBlock(exif, in, *p, false, bytes, length);
    if (rc == -4) rc = layoutExifBlock(exif, in, *p, true, bytes, length);
    if (rc == -4)
      printf("writeExifMetaFile: the Exif block with the new entries is longer than one JPEG segment holds "
             "(%u bytes), even laid out compactly\n",
             kMaxTiff + 6);
  }
  kqxfree(p);
  return rc;
}

}  // namespace

// Offsets into the bytes behind the image ----------------------------------------

namespace {

// Makes whose maker note is a directory in the block's byte order at the
// note's start, holding a preview offset counted from the TIFF header: their
// cameras may store the preview behind the image's end.
struct TrailerNote {
  const char *make;  // a prefix of the IFD0 make, any case
  int startTag;
};
const TrailerNote trailerNotes[] = {
    {"KONICA MINOLTA", 0x0088},
    {"MINOLTA", 0x0088},
};

bool hasPrefix(const uint8_t *s, uint32_t n, const char *prefix)
{
  for (uint32_t i = 0; prefix[i]; i++)
    if (i >= n || toupper(s[i]) != toupper((unsigned char)prefix[i])) return false;
  return true;
}

// Moves the elements (SHORT or LONG) of the entry at e whose values lie in
// [from, to) by delta; an element that would leave its type's range stays.
int moveEntryOffsets(uint8_t *b, const TiffBlock &in, uint32_t e, uint32_t from, uint32_t to, int64_t delta)
{
  uint32_t type = in.u16(e + 2), count = in.u32(e + 4);
  uint32_t size = type == EXIF_FORMAT_SHORT ? 2 : type == EXIF_FORMAT_LONG ? 4 : 0;
  uint64_t bytes = (uint64_t)size * count;
  if (!bytes) return 0;
  uint32_t at = bytes <= 4 ? e + 8 : in.u32(e + 8);
  if (!in.has(at, bytes)) return 0;
  int moved = 0;
  for (uint32_t k = 0; k < count; k++) {
    uint32_t p = at + size * k;
    uint32_t v = size == 2 ? in.u16(p) : in.u32(p);
    int64_t w = (int64_t)v + delta;
    if (v < from || v >= to || w < 0 || w > (size == 2 ? 0xFFFF : 0xFFFFFFFFll)) continue;
    if (size == 2)
      exif_set_short(b + p, in.order, (ExifShort)w);
    else
      exif_set_long(b + p, in.order, (ExifLong)w);
    moved++;
  }
  return moved;
}

// The entries of the directory at d with the tag, moved as above.
int moveTagOffsets(uint8_t *b, const TiffBlock &in, uint32_t d, int tag, uint32_t from, uint32_t to, int64_t delta)
{
  int c = in.count(d), moved = 0;
  for (int i = 0; i < c; i++)
    if ((int)in.u16(d + 2 + 12 * i) == tag) moved += moveEntryOffsets(b, in, d + 2 + 12 * i, from, to, delta);
  return moved;
}

}  // namespace

int moveExifTrailerOffsets(uint8_t *tiff, uint32_t length, uint32_t from, uint32_t to, int64_t delta)
{
  if (!tiff || length < 8 || delta == 0 || from >= to) return 0;
  TiffBlock in = {tiff, length, EXIF_BYTE_ORDER_INTEL};
  if (memcmp(tiff, "MM\0*", 4) == 0)
    in.order = EXIF_BYTE_ORDER_MOTOROLA;
  else if (memcmp(tiff, "II*\0", 4) != 0)
    return 0;
  uint32_t ifd0 = in.u32(4);
  int c0 = in.count(ifd0);
  if (c0 < 0) return 0;
  // Strips and the JPEG interchange format of IFD0 and IFD1.
  uint32_t ifd1 = in.u32(ifd0 + 2 + 12 * c0);
  int moved = 0;
  const uint32_t dirs[2] = {ifd0, ifd1 != ifd0 ? ifd1 : 0u};
  for (uint32_t d : dirs) {
    if (in.count(d) < 0) continue;
    moved += moveTagOffsets(tiff, in, d, 0x0111, from, to, delta);
    moved += moveTagOffsets(tiff, in, d, 0x0201, from, to, delta);
  }
  // The maker note's preview, for the makes that put it there.
  uint32_t exifIFD = in.pointer(ifd0, TAG_EXIF_IFD);
  uint32_t note = in.count(exifIFD) < 0 ? 0 : in.pointer(exifIFD, 0x927C);
  for (int i = 0; note && i < c0; i++) {
    uint32_t e = ifd0 + 2 + 12 * i;
    if (in.u16(e) != EXIF_TAG_MAKE || in.u16(e + 2) != EXIF_FORMAT_ASCII) continue;
    uint32_t n = in.u32(e + 4), at = n <= 4 ? e + 8 : in.u32(e + 8);
    if (!in.has(at, n)) break;
    for (const TrailerNote &t : trailerNotes)
      if (hasPrefix(tiff + at, n, t.make)) {
        moved += moveTagOffsets(tiff, in, note, t.startTag, from, to, delta);
        break;
      }
    break;
  }
  return moved;
}

int makeExifSegment(const Exif *exif, uint8_t **bytes, uint32_t *length)
{
  if (!exif || !exif->data || !bytes || !length) return -2;
  *bytes = NULL;
  *length = 0;
  unsigned char *buffer = NULL;
  unsigned int n = 0;
  bool ours = false;  // buffer from our allocator (a kept block) or libexif's
  if (exif->source && exif->original) {
    uint8_t *tiff;
    uint32_t tiffLength;
    int rc = patchExifBlock(exif, &tiff, &tiffLength);
    if (rc < 0) return rc;
    if (rc == 0) {
      buffer = (unsigned char *)kqxmalloc((uint64_t)tiffLength + 6);
      if (buffer) {
        memcpy(buffer, "Exif\0\0", 6);
        memcpy(buffer + 6, tiff, tiffLength);
        n = tiffLength + 6;
      }
      kqxfree(tiff);
      if (!buffer) return -3;
      ours = true;
    }
  }
  if (!ours) exif_data_save_data(exif->data, &buffer, &n);
  if (n == 0 || !buffer) {
    printf("writeExifMetaFile could not make save_data\n");
    if (buffer) rawfree(buffer);
    return -3;
  }
  if (n + 2 > 65535) {
    if (ours) kqxfree(buffer); else rawfree(buffer);
    return -4;
  }
  uint8_t *segment = (uint8_t *)kqxmalloc(n + 4);
  if (!segment) {
    if (ours) kqxfree(buffer); else rawfree(buffer);
    return -3;
  }
  segment[0] = 0xFF;
  segment[1] = 0xE1;
  segment[2] = (uint8_t)((n + 2) >> 8);
  segment[3] = (uint8_t)((n + 2) & 0xFF);
  memcpy(segment + 4, buffer, n);
  if (ours) kqxfree(buffer); else rawfree(buffer);
  *bytes = segment;
  *length = n + 4;
  return 0;
}

int writeExifMetaFile(const Exif *exif, File *file)
{
  if (!exif || !file) return -2;
  uint8_t *segment;
  uint32_t length;
  int rc = makeExifSegment(exif, &segment, &length);
  if (rc) return rc;
  rc = writeFileData(file, segment, length);
  if (rc) printf("writeExifMetaFile writeFile rc=%d\n", rc);
  kqxfree(segment);
  return rc;
}
