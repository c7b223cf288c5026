#include "photos/Exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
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
  exif_entry_unref(e);
  exif_mem_unref(mem);
  return e;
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
  exif_content_add_entry(exif->data->ifd[ifd], e);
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
  double S = fabs(x) * 3600;
  double d = trunc(S / 3600);
  double m = fmod(trunc((S - 3600 * d) / 60), 60);
  double s = trunc(100 * (S - 3600 * d - 60 * m));
  if (s < 0) s = 0;
  const uint32_t n[3] = {(uint32_t)d, (uint32_t)m, (uint32_t)s};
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
  exif_data_set_option(exif->data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_data_type(exif->data, EXIF_DATA_TYPE_COMPRESSED);
  exif_data_set_byte_order(exif->data, EXIF_BYTE_ORDER_MOTOROLA);
  exif_data_fix(exif->data);
  exif->bigEndian = exif_data_get_byte_order(exif->data) == EXIF_BYTE_ORDER_MOTOROLA;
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

Exif *makeExifFromFile(void *owner, const char *path, int32_t width, int32_t height)
{
  if (!path) return NULL;
  Exif *exif = allocExif(owner, width, height);
  if (!exif) return NULL;
  exif->data = exif_data_new_from_file(path);
  if (!exif->data) {
    printf("No Exif data found in '%s'\n", path);
    kqxfree(exif);
    return NULL;
  }
  exif->bigEndian = exif_data_get_byte_order(exif->data) == EXIF_BYTE_ORDER_MOTOROLA;
  if (testMode) printf("makeExifFromFile '%d x %d'\n", width, height);
  return exif;
}

void freeExif(Exif *exif)
{
  if (!exif) return;
  if (testMode) printf("freeExif '%d x %d'\n", exif->width, exif->height);
  if (exif->data) exif_data_unref(exif->data);
  kqxfree(exif);
}

int makeExifSegment(const Exif *exif, uint8_t **bytes, uint32_t *length)
{
  if (!exif || !exif->data || !bytes || !length) return -2;
  *bytes = NULL;
  *length = 0;
  unsigned char *buffer = NULL;
  unsigned int n = 0;
  exif_data_save_data(exif->data, &buffer, &n);
  if (n == 0 || !buffer) {
    printf("writeExifMetaFile could not make save_data\n");
    if (buffer) rawfree(buffer);
    return -3;
  }
  if (n + 2 > 65535) {
    rawfree(buffer);
    return -4;
  }
  uint8_t *segment = (uint8_t *)kqxmalloc(n + 4);
  if (!segment) {
    rawfree(buffer);
    return -3;
  }
  segment[0] = 0xFF;
  segment[1] = 0xE1;
  segment[2] = (uint8_t)((n + 2) >> 8);
  segment[3] = (uint8_t)((n + 2) & 0xFF);
  memcpy(segment + 4, buffer, n);
  rawfree(buffer);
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
