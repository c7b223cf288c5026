#include "geodesy/GlobalPel.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "foundation/switches.h"
#include "geodesy/GreatCircle.h"

namespace {

const double PI = 3.141592653589793;
const double TWO_PI = 6.283185307179586;
const double DEGREES_PER_RADIAN = 57.29577951308232;
const double RADIANS_PER_DEGREE = 0.017453292519943295;

// The tile arithmetic shifts by the zoom; beyond 30 the world no longer fits
// an int32 pel count, so such a zoom is refused like a negative one.
const int MAX_SHIFT_ZOOM = 30;

// 2^(z+8), the world's size in pels, as a double so no zoom overflows it.
double worldPels(int zoom)
{
  // Every usual zoom by a shift, which is exact and much cheaper than
  // ldexp on the path of every point drawn.
  if (zoom >= -8 && zoom <= 54) return (double)((uint64_t)1 << (zoom + 8));
  return ldexp(1.0, zoom + 8);
}

// A pel coordinate from a double: NaN is 0 and anything beyond int32 is
// clamped, so no input reaches an undefined conversion.
int toPel(double v)
{
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return (int)v;
}

bool badTileZoom(int zoom, const char *what)
{
  if (zoom >= 0 && zoom <= MAX_SHIFT_ZOOM) return false;
  if (testMode) printf("MapTile bad zoom=%d %s\n", zoom, what);
  return true;
}

double clampPel(int g, int zoom)
{
  double w = worldPels(zoom);
  double v = g;
  if (v < 0) v = 0;
  if (v > w) v = w;
  return v;
}

}  // namespace

int LonToGX(double lon, int zoom)
{
  // wrapLongitude is total: a NaN, infinite or huge longitude ends at the
  // west edge or in range, never in an endless loop.
  lon = wrapLongitude(lon);
  double w = worldPels(zoom);
  double gx = floor((lon + 180) / 360 * w);
  // A longitude a hair below 180 rounds to the full turn; its pel is the
  // last column, not one past the east edge.
  if (gx >= w) gx = w - 1;
  return toPel(gx);
}

double LatToMercator(double lat)
{
  if (lat != lat) return lat;
  if (lat < -90) lat = -lat - 180;
  if (lat > 90) lat = 180 - lat;
  double L;
  if (lat < -MERCATOR_LIMIT)
    L = log(23.140692633684758);
  else if (lat > MERCATOR_LIMIT)
    L = log(0.04321391826208121);
  else {
    double r = lat * RADIANS_PER_DEGREE;
    L = log(1 / cos(r) - tan(r));
  }
  return (1 - L / PI) * 0.5;
}

int MercatorToGY(double mercator, int zoom)
{
  // The world's side is a power of two, so the product is exact and the pel
  // the same as LatToGY's at every zoom.
  return toPel(floor(mercator * worldPels(zoom) + 0.5));
}

int LatToGY(double lat, int zoom)
{
  if (lat != lat) return 0;  // NaN: the south edge, like every other bad latitude
  return MercatorToGY(LatToMercator(lat), zoom);
}

int LatLonToGXY(LatLon p, int zoom, int *gx, int *gy)
{
  int x = LonToGX(p.lon, zoom);
  int y = LatToGY(p.lat, zoom);
  if (gx) *gx = x;
  if (gy) *gy = y;
  return y;
}

double GXToLon(int gx, int zoom)
{
  return clampPel(gx, zoom) / worldPels(zoom) * 360 - 180;
}

double GYToLat(int gy, int zoom)
{
  double x = PI - clampPel(gy, zoom) * TWO_PI / worldPels(zoom);
  return -atan((exp(x) - exp(-x)) / 2) * DEGREES_PER_RADIAN;
}

LatLon *GXYToLatLon(LatLon *out, int gx, int gy, int zoom)
{
  if (!out) return NULL;
  out->lat = GYToLat(gy, zoom);
  out->lon = GXToLon(gx, zoom);
  return out;
}

LatLon *GXYZToLatLon(LatLon *out, GXYZ pel)
{
  return GXYToLatLon(out, pel.gx, pel.gy, pel.zoom);
}

int GXToTX(int gx, int zoom)
{
  if (badTileZoom(zoom, "GX")) return 0;
  return gx / 256;
}

int GYToTY(int gy, int zoom)
{
  if (badTileZoom(zoom, "GY")) return 0;
  return (int)(((int64_t)1 << zoom) - 1 - gy / 256);
}

int TXToGX(int tx, int zoom)
{
  if (badTileZoom(zoom, "TX")) return 0;
  return (int)((int64_t)tx * 256);
}

int TYToGY(int ty, int zoom)
{
  if (badTileZoom(zoom, "TY")) return 0;
  return (int)((((int64_t)1 << zoom) - ty - 1) * 256);
}

int zoomGXY(int value, int toZoom, int fromZoom)
{
  if (toZoom == fromZoom) return value;
  if (toZoom < fromZoom) {
    int64_t d = (int64_t)fromZoom - toZoom;
    if (d > 31) return 0;  // every int32 value divides down to 0
    return (int)(value / ((int64_t)1 << d));
  }
  int64_t d = (int64_t)toZoom - fromZoom;
  if (d > 31) d = 31;  // far beyond any map; keeps the shift defined
  int64_t k = (int64_t)1 << d;
  int64_t v = (int64_t)value * k + k / 2;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int)v;
}

double getPelGroundHeight(LatLon p, int zoom)
{
  int gx = LonToGX(p.lon, zoom);
  int gy = LatToGY(p.lat, zoom);
  int other = gy > 0 ? gy - 1 : 1;
  LatLon a = {GYToLat(gy, zoom), GXToLon(gx, zoom)};
  LatLon b = {GYToLat(other, zoom), a.lon};
  return getLatLonDistance(a, b) * 1000;
}

double getPelGroundWidth(LatLon p, int zoom)
{
  int gx = LonToGX(p.lon, zoom);
  int gy = LatToGY(p.lat, zoom);
  int other = gx > 0 ? gx - 1 : 1;
  double lat = GYToLat(gy, zoom);
  LatLon a = {lat, GXToLon(gx, zoom)};
  LatLon b = {lat, GXToLon(other, zoom)};
  return getLatLonDistance(a, b) * 1000;
}
