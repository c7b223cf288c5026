#include "geodesy/Position.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/scan.h"
#include "foundation/widetext.h"

namespace {

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

const char *skipBlanks(const char *p)
{
  while (isBlank(*p)) p++;
  return p;
}

// The length of the degree sign at p, or 0: ':', 'o', or one of the
// characters U+00B0, U+00BA and U+00F8 (which the 8-bit code pages have as
// degree signs) in the program's text.
int degreeSignAt(const char *p)
{
  if (*p == ':' || *p == 'o') return 1;
  if ((unsigned char)*p < 0x80) return 0;
  uint32_t c;
  int n = readTextChar(p, (int64_t)strnlen(p, 4), &c);
  return c == 0xB0 || c == 0xBA || c == 0xF8 ? n : 0;
}

// The letters that give one coordinate its sign, as prefix or suffix.
struct Hemisphere {
  char positive;  // 'N' or 'E'
  char negative;  // 'S' or 'W'
};

const Hemisphere LATITUDE = {'N', 'S'};
const Hemisphere LONGITUDE = {'E', 'W'};

// +1, -1, or 0 when c gives no sign for this coordinate.
int signOf(char c, Hemisphere h)
{
  if (c == '+' || c == h.positive || c == h.positive + ('a' - 'A')) return 1;
  if (c == '-' || c == h.negative || c == h.negative + ('a' - 'A')) return -1;
  return 0;
}

// A number of degrees, minutes or seconds: digits with an optional decimal
// point, through the strict scanner (no sign, no exponent: "e" and "E" are a
// hemisphere here, and "nan", "inf" and hex are no numbers).
const char *scanPart(const char *p, double *value, bool *hadPoint)
{
  const char *end = scanNumber(p, SCAN_FRACTION, value);
  if (end) *hadPoint = memchr(p, '.', (size_t)(end - p)) != NULL;
  return end;
}

bool isHemisphereLetter(char c)
{
  return c == 'N' || c == 'S' || c == 'E' || c == 'W' || c == 'n' || c == 's' || c == 'e' || c == 'w';
}

// The start of the next part of a coordinate: right here, or, where the
// coordinate's parts may stand apart, after blanks.
const char *nextPart(const char *p, bool spaced)
{
  const char *q = spaced ? skipBlanks(p) : p;
  return isDigit(*q) ? q : p;
}

// Reads one coordinate at *pp: a sign prefix or a digit, degrees with an
// optional degree sign, optional minutes and seconds, an optional
// hemisphere suffix. With spaced, whole degrees (and whole minutes) may be
// followed by their minutes (and seconds) after blanks, as in "N43 30.5".
// False on a format error.
bool readCoordinate(const char **pp, Hemisphere h, bool spaced, double *value)
{
  const char *p = *pp;
  int prefix = signOf(*p, h);
  if (prefix) {
    p = skipBlanks(p + 1);
  } else if (!isDigit(*p)) {
    return false;
  }
  double degrees, minutes = 0, seconds = 0;
  bool point;
  p = scanPart(p, &degrees, &point);
  if (!p) return false;
  p += degreeSignAt(p);
  // A blank after decimal degrees ends the coordinate: "N43.5 3.6" is a
  // latitude and a longitude.
  if (!point) p = nextPart(p, spaced);
  if (isDigit(*p)) {
    if (point) return false;  // minutes after decimal degrees
    p = scanPart(p, &minutes, &point);
    if (!p || minutes >= 60) return false;
    if (*p == ':' || *p == '\'') p++;
    if (!point) p = nextPart(p, spaced);
    if (isDigit(*p)) {
      if (point) return false;
      p = scanPart(p, &seconds, &point);
      if (!p || seconds >= 60) return false;
      if (*p == ':' || *p == '"') p++;
    }
  }
  double v = degrees + minutes / 60 + seconds / 3600;
  int suffix = signOf(*p, h);
  if (suffix) {
    if (prefix) return false;
    p++;
  }
  if (suffix < 0 || (!suffix && prefix < 0)) v = -v;
  *value = v;
  *pp = p;
  return true;
}

// 1 when a word after the first begins with a longitude's hemisphere letter.
bool hasLongitudeLetter(const char *p)
{
  for (; *p; p++)
    if (isBlank(*p) || *p == ',') {
      const char *word = skipBlanks(p + 1);
      if (*word == ',') word = skipBlanks(word + 1);
      if (signOf(*word, LONGITUDE) && isHemisphereLetter(*word)) return true;
    }
  return false;
}

int degreesFromString(const char *text, LatLon *out)
{
  const char *p = skipBlanks(text);
  if (!*p) return POS_EMPTY;
  double lat, lon;
  // Parts that stand apart ("N43 30.5 W3 36") are read where both
  // coordinates carry their hemisphere letters in front, so that nothing
  // else can be meant: "N43 3" stays a latitude and a longitude.
  bool spaced = isHemisphereLetter(*p) && hasLongitudeLetter(p);
  if (!readCoordinate(&p, LATITUDE, spaced, &lat)) return POS_LAT_FORMAT;
  if (!(lat >= -90 && lat <= 90)) return POS_LAT_RANGE;
  const char *gap = p;
  p = skipBlanks(p);
  if (*p == ',') p = skipBlanks(p + 1);
  if (!*p) return POS_LAT_ONLY;
  if (p == gap) return POS_LAT_FORMAT;
  if (!readCoordinate(&p, LONGITUDE, spaced, &lon)) return POS_LON_FORMAT;
  if (!(lon >= -180 && lon <= 180)) return POS_LON_RANGE;
  gap = p;
  p = skipBlanks(p);
  if (*p) return p > gap ? POS_TRAILING : POS_LON_FORMAT;
  out->lat = lat;
  out->lon = lon;
  return POS_OK;
}

// The three single-value readers share one shape and differ in codes and range.
int valueFromString(const String *text, double *out, int notNumber, int outside, double min, double max)
{
  if (!text || !out) return POS_NULL;
  const char *p = skipBlanks(text->text);
  if (!*p) return POS_EMPTY;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p++;
  } else if (!isDigit(*p) && *p != '.') {
    return notNumber;
  }
  double v;
  p = scanNumber(p, SCAN_FRACTION | SCAN_EXPONENT, &v);
  if (!p) return notNumber;
  if (*skipBlanks(p)) return POS_TRAILING;
  if (negative) v = -v;
  if (!(v >= min && v <= max)) return outside;
  *out = v;
  return POS_OK;
}

// Truncates |v| to whole units of 1/perDegree degree and splits it into
// degrees, sixtieths and the rest; truncation never shows 60. The value is
// first nudged up by a relative hair: a decimal value such as 0.0215 is
// held a little below itself in binary, and its 1' 17.4" would otherwise show
// as 17.3". The nudge, a million millionth, is far below what the texts show.
void splitSexagesimal(double v, long long perDegree, long long perSixtieth, long long *d, long long *m,
                      long long *rest)
{
  long long t = (long long)(fabs(v) * (double)perDegree * (1 + 1e-12));
  *d = t / perDegree;
  *m = t % perDegree / perSixtieth;
  *rest = t % perSixtieth;
}

}  // namespace

String *geography(LatLon p, unsigned int type)
{
  if (!(p.lat >= -90 && p.lat <= 90) || !(p.lon >= -180 && p.lon <= 180)) return NULL;
  char h = p.lat >= 0 ? 'N' : 'S';
  char k = p.lon >= 0 ? 'E' : 'W';
  long long d1, m1, r1, d2, m2, r2;
  switch (type) {
  case GEO_DMS:
    // Tenths of a second: 36000 per degree, 600 per minute.
    splitSexagesimal(p.lat, 36000, 600, &d1, &m1, &r1);
    splitSexagesimal(p.lon, 36000, 600, &d2, &m2, &r2);
    return makeStringf("%c%lld%s%02lld'%02lld.%lld\" %c%lld%s%02lld'%02lld.%lld\"", h, d1, DEGREE_SIGN, m1,
                       r1 / 10, r1 % 10, k, d2, DEGREE_SIGN, m2, r2 / 10, r2 % 10);
  case GEO_DM:
    // Thousandths of a minute.
    splitSexagesimal(p.lat, 60000, 60000, &d1, &m1, &r1);
    splitSexagesimal(p.lon, 60000, 60000, &d2, &m2, &r2);
    return makeStringf("%c%lld%s%02lld.%03lld %c%lld%s%02lld.%03lld", h, d1, DEGREE_SIGN, r1 / 1000, r1 % 1000, k,
                       d2, DEGREE_SIGN, r2 / 1000, r2 % 1000);
  case GEO_UTM: {
    UTM u;
    if (LatLonToUTM(p, &u) != 0) return makeStringc("UTM undefined");
    return UTMToString(u);
  }
  case GEO_DEG5:
  case GEO_DEG6:
  case GEO_DEG7: {
    char format[32];
    snprintf(format, sizeof format, "%%0.%df %%0.%df", type - 998, type - 998);
    return makeStringf(format, p.lat, p.lon);
  }
  default:
    printf("geography: Unknown LatLon formatting type: %d\n", (int)type);
    return NULL;
  }
}

// A first word that no UTM reference begins with: a zone is a whole number,
// so a word that holds a decimal point can only be degrees.
static bool cannotBeUTM(const char *text)
{
  for (const char *p = skipBlanks(text); *p && !isBlank(*p); p++)
    if (*p == '.') return true;
  return false;
}

int LatLonFromString(const String *text, LatLon *out)
{
  if (!text || !out) return POS_NULL;
  // A hemisphere letter in front is degrees in any number of words: the
  // form receivers and cache listings write ("N 47 22.123 E 008 32.456")
  // takes six. Every other text is held to the four words of a UTM reference.
  if (isHemisphereLetter(*skipBlanks(text->text))) return degreesFromString(text->text, out);
  if (wordsString(text) > 4) return POS_TRAILING;
  if (cannotBeUTM(text->text)) return degreesFromString(text->text, out);
  UTM u;
  int result = UTMFromString(text, &u);
  if (result == 0) return UTMToLatLon(u, out);
  if (result != UTM_NOT_UTM) return result;
  return degreesFromString(text->text, out);
}

int BearingFromString(const String *text, double *out)
{
  double b;
  int result = valueFromString(text, &b, POS_BEARING_NAN, POS_BEARING_RANGE, -360, 360);
  if (result != 0) return result;
  if (b < 0) b += 360;
  if (b >= 360 || b == 0) b = 0;  // also turns -0 into 0
  *out = b;
  return 0;
}

int ElevationFromString(const String *text, double *out)
{
  return valueFromString(text, out, POS_ELEVATION_NAN, POS_ELEVATION_RANGE, -21000000.0, 1300000000.0);
}

int Angle90FromString(const String *text, double *out)
{
  return valueFromString(text, out, POS_ANGLE_NAN, POS_ANGLE_RANGE, -90, 90);
}

String *UTMToString(UTM u)
{
  return makeStringf("%d%c %d %d", u.zone, u.band, u.easting, u.northing);
}
