#include "geodesy/UTM.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/scan.h"
#include "foundation/switches.h"

namespace {

const double A = 6378137;
const double E2 = 0.00669438;
const double EP2 = 0.006739496752268451;
const double K0 = 0.9996;
const double RAD = 0.017453292519943295;
const double DEG = 57.29577951308232;
// About 1.1 m of latitude: more than the half metre that rounding to whole metres moves
// a position, far less than any real mistake in a typed reference.
const double EDGE_SLACK = 1e-5;

int zoneOf(double lat, double lon, double *centralMeridian)
{
  int zone = (int)floor((180 + lon) / 6) + 1;
  if (zone > 60) zone = 60;  // longitude 180 is the east edge of zone 60
  if (lat >= 56 && lat < 64 && lon >= 3 && lon < 12) zone = 32;
  if (lat >= 72 && lat < 84 && lon >= 0) {
    if (lon < 9)
      zone = 31;
    else if (lon < 21)
      zone = 33;
    else if (lon < 33)
      zone = 35;
    else if (lon < 42)
      zone = 37;
  }
  *centralMeridian = 6.0 * zone - 183;
  return zone;
}

bool isBandLetter(char c)
{
  return c && strchr(UTM_BANDS, c) != NULL;
}

// A whole-metre field from a parsed value: integer part, or false when it
// does not fit.
bool toMetres(double v, int32_t *out)
{
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = (int32_t)v;
  return true;
}

// Words of a text split at blanks, each NUL-terminated in a bounded copy.
struct Words {
  char buffer[256];
  const char *word[5];
  int count;
};

// Splits the built-in references (short texts) into at most 5 words.
void splitWords(const char *text, Words *w)
{
  w->count = 0;
  if (strlen(text) >= sizeof w->buffer) {
    w->count = 5;
    return;
  }
  strcpy(w->buffer, text);
  char *p = w->buffer;
  while (*p) {
    while (isBlank(*p)) p++;
    if (!*p) break;
    if (w->count == 5) {
      w->count = 6;
      return;
    }
    w->word[w->count++] = p;
    while (*p && !isBlank(*p)) p++;
    if (*p) *p++ = 0;
  }
}

}  // namespace

char getUTMBand(double lat)
{
  int index = (int)((lat + 80) * 0.125);
  if (!(lat + 80 >= 0)) index = 0;
  if (index > 19) index = 19;  // 80..84 is the tall band X; never past the table
  return UTM_BANDS[index];
}

int LatLonToUTM(LatLon p, UTM *out)
{
  if (!out) return POS_NULL;
  double lat = p.lat, lon = p.lon;
  if (!(lat >= -90 && lat <= 90)) return POS_LAT_FORMAT;
  if (!(lon >= -180 && lon <= 180)) return POS_LON_FORMAT;
  if (lat < -80 || lat > 84) return UTM_NORTHING_RANGE;
  double lon0;
  int zone = zoneOf(lat, lon, &lon0);
  double phi = lat * RAD;
  double s = sin(phi), c = cos(phi), t = tan(phi);
  double N = A / sqrt(1 - E2 * s * s);
  double T = t * t;
  double C = EP2 * c * c;
  double a = (lon - lon0) * RAD * c;
  double M = A * (0.9983242984503243 * phi - 0.002514607064228144 * sin(2 * phi) +
                  2.6390466021299826e-6 * sin(4 * phi) - 3.418046101696858e-9 * sin(6 * phi));
  double a2 = a * a, a3 = a2 * a, a4 = a3 * a, a5 = a4 * a, a6 = a5 * a;
  double easting =
      K0 * N * (a + (1 - T + C) * a3 / 6 + (5 - 18 * T + T * T + 72 * C - 0.39089081163157013) * a5 / 120) +
      500000;
  double northing = K0 * (M + N * t *
                                  (a2 / 2 + (5 - T + 9 * C + 4 * C * C) * a4 / 24 +
                                   (61 - 58 * T + T * T + 600 * C - 2.2240339282485886) * a6 / 720));
  if (lat < 0) northing += 10000000;
  out->zone = zone;
  out->band = getUTMBand(lat);
  out->easting = (int32_t)(easting + 0.5);
  out->northing = (int32_t)(northing + 0.5);
  return POS_OK;
}

namespace {

// The words of a UTM reference; each one a String of its own.
struct UTMWords {
  String *word[4];
  int count;
};

void freeUTMWords(UTMWords *w)
{
  for (int i = 0; i < w->count; i++) freeString(w->word[i]);
  w->count = 0;
}

int parseUTMWords(const UTMWords *w, UTM *out)
{
  // The zone: leading zeros skipped, then a plain number; nothing readable
  // counts as zone 0.
  const char *z = w->word[0]->text;
  while (*z == '0') z++;
  double zone = 0;
  const char *afterZone = scanNumber(z, SCAN_SIGN | SCAN_FRACTION, &zone);
  if (!afterZone) afterZone = z;
  if (zone < 0 || zone != floor(zone)) {
    printf("UTMFromString: UTM zone [%f] is not a non-negative Int\n", zone);
    return UTM_BAD_ZONE;
  }
  if (zone < 1 || zone > 60) {
    printf("UTMFromString: UTM zone=%.0f is out of range\n", zone);
    return UTM_BAD_ZONE;
  }

  char band;
  if (w->count == 3) {
    if (strlen(afterZone) != 1) {
      printf("UTMFromString: UTM unexpected word1 band='%s'\n", afterZone);
      return UTM_BAD_BAND;
    }
    band = afterZone[0];
  } else {
    const char *second = w->word[1]->text;
    if (*afterZone || strlen(second) != 1) {
      printf("UTMFromString: UTM bad word 2='%s'\n", *afterZone ? afterZone : second);
      return UTM_BAD_BAND;
    }
    band = second[0];
  }
  band = (char)toupper((unsigned char)band);
  if (!isBandLetter(band)) {
    printf("UTMFromString: UTM band bad letter='%c'\n", band);
    return UTM_BAD_BAND;
  }

  const char *eastText = w->word[w->count - 2]->text;
  const char *northText = w->word[w->count - 1]->text;
  double e, n;
  int32_t easting, northing;
  if (readNumber(eastText, SCAN_DECIMAL, &e) != 0 || !toMetres(e, &easting)) {
    printf("UTMFromString: UTM easting bad: %s\n", eastText);
    return UTM_BAD_EASTING;
  }
  if (readNumber(northText, SCAN_DECIMAL, &n) != 0 || !toMetres(n, &northing)) {
    printf("UTMFromString: UTM northing bad: %s\n", northText);
    return UTM_BAD_NORTHING;
  }
  out->zone = (int32_t)zone;
  out->band = band;
  out->easting = easting;
  out->northing = northing;
  return POS_OK;
}

}  // namespace

int UTMFromString(const String *text, UTM *out)
{
  if (!text || !out) return POS_NULL;
  if (strchr(text->text, ',')) return UTM_NOT_UTM;
  UTMWords w = {};
  int count = wordsString(text);
  if (count != 3 && count != 4) return UTM_NOT_UTM;
  for (int i = 0; i < count; i++) {
    w.word[i] = wordString(text, i + 1);
    if (!w.word[i]) {
      freeUTMWords(&w);
      return POS_NO_MEMORY;
    }
    w.count = i + 1;
  }
  int result = parseUTMWords(&w, out);
  freeUTMWords(&w);
  return result;
}

int UTMToLatLon(UTM u, LatLon *out)
{
  if (!out) return POS_NULL;
  double y = u.band > 'M' ? u.northing : u.northing - 10000000.0;
  double mu = y / K0 / 6367449.145945056;
  double phi1 = mu + 0.002518826588112575 * sin(2 * mu) + 3.7009490465577744e-6 * sin(4 * mu) +
                7.447813800519332e-9 * sin(6 * mu);
  double s = sin(phi1), c = cos(phi1), t = tan(phi1);
  double w = 1 - E2 * s * s;
  double N1 = A / sqrt(w);
  double T1 = t * t;
  double C1 = EP2 * c * c;
  double R1 = 6335439.32722994 / pow(w, 1.5);
  double D = (u.easting - 500000.0) / (K0 * N1);
  double D2 = D * D, D3 = D2 * D, D4 = D3 * D, D5 = D4 * D, D6 = D5 * D;
  double lat = (phi1 - (N1 * t / R1) *
                           (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 0.06065547077041606) * D4 / 24 +
                            (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 1.6983531815716497 - 3 * C1 * C1) * D6 / 720)) *
               DEG;
  // Written so that NaN from a wild reference fails the checks too. A
  // reference in whole metres of a point on the limit may lie a hair beyond
  // it; such a reference is the program's own output and is taken as the
  // limit itself.
  if (!(lat >= -80 - EDGE_SLACK && lat <= 84 + EDGE_SLACK)) return UTM_NORTHING_RANGE;
  lat = lat < -80 ? -80 : lat > 84 ? 84 : lat;
  double lon = 6.0 * u.zone - 183 +
               (D - (1 + 2 * T1 + C1) * D3 / 6 +
                (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 0.05391597401814761 + 24 * T1 * T1) * D5 / 120) /
                   c * DEG;
  // Beside the antimeridian the slack must also hold the half metre that
  // whole-metre output rounds away in easting and in northing: near the
  // poles a metre is many times EDGE_SLACK in longitude. One metre, taken
  // at this latitude, covers both.
  double lonSlack = EDGE_SLACK + 1.0 / (A * RAD * cos(lat * RAD));
  if (!(lon >= -180 - lonSlack && lon <= 180 + lonSlack)) return UTM_EASTING_RANGE;
  lon = lon < -180 ? -180 : lon > 180 ? 180 : lon;
  char band = getUTMBand(lat);
  // Likewise on a band's edge: the neighbouring band within the slack counts.
  if (band != u.band && (getUTMBand(lat - EDGE_SLACK) == u.band || getUTMBand(lat + EDGE_SLACK) == u.band))
    band = u.band;
  if (band != u.band) {
    if (testMode) printf("UTMToLatLon: input band '%c' does not match lat=%.8g ('%c')\n", u.band, lat, band);
    return UTM_BAND_MISMATCH;
  }
  out->lat = lat;
  out->lon = lon;
  return POS_OK;
}

namespace {

const char *const utmReferences[] = {
    "21H 367566 6168688", "48N 372323 142548",      "50J 390335 6466346",       "54S 386537 3949633",
    "35V 385819 6671651", "32U 447779 5538911",     "34H 261131 6242727",       "10T 560771 5273874",
    "30T 453312 4797966", " 32u 447779  5538911 ", "10t  560771     5273874", "30 T 453312 4797966",
    " 30  t  453300 4798000 ",
};

void printSeparator(void)
{
  printf("- - - - - - - - - - -\n");
}

// One reference there and back; 0 when it prints as its canonical text.
int checkUTMReference(int index, const char *reference)
{
  Words w;
  splitWords(reference, &w);
  if (w.count < 3) {
    printf("UTMTests bad input string or alloc\n");
    return -1;
  }
  char canon[300];
  if (w.count == 3)
    snprintf(canon, sizeof canon, "%s %s %s", w.word[0], w.word[1], w.word[2]);
  else
    snprintf(canon, sizeof canon, "%s%s %s %s", w.word[0], w.word[1], w.word[2], w.word[3]);
  for (char *p = canon; *p; p++) *p = (char)toupper((unsigned char)*p);

  String *text = makeStringc(reference);
  if (!text) {
    printf("UTMTests bad input string or alloc\n");
    return POS_NO_MEMORY;
  }
  UTM a = {}, c = {};
  LatLon p = {};
  int result = UTMFromString(text, &a);
  freeString(text);
  if (result == 0) result = UTMToLatLon(a, &p);
  if (result == 0) result = LatLonToUTM(p, &c);
  if (result != 0) return result;
  char printed[64];
  snprintf(printed, sizeof printed, "%d%c %d %d", c.zone, c.band, c.easting, c.northing);
  if (strcmp(printed, canon) == 0) return 0;
  printSeparator();
  printf("UTMTests%d: canon='%s'\n", index, canon);
  printf("UTMTestsA: Z=%d B=%c east=%d, north=%d [%d]\n", a.zone, a.band, a.easting, a.northing, 0);
  printf("UTMTestsB: lat=%f lon=%f [%d]\n", p.lat, p.lon, 0);
  printf("UTMTestsC: Z=%d B=%c east=%d, north=%d [%d]\n", c.zone, c.band, c.easting, c.northing, 0);
  printf("UTMTestsD: res='%s']\n", printed);
  printSeparator();
  printf("UTMTests unexpected result:");
  printf("    utmstr: '%s'\n", printed);
  printf("  expected: '%s'\n", canon);
  return -1;
}

}  // namespace

int UTMTests(void)
{
  for (size_t i = 0; i < sizeof utmReferences / sizeof utmReferences[0]; i++) {
    int result = checkUTMReference((int)i + 1, utmReferences[i]);
    if (result != 0) return result;
  }
  return 0;
}
