#include "geodesy/GreatCircle.h"

#include <math.h>

#include "geodesy/GlobalPel.h"

namespace {

const double RAD = 0.017453292519943295;  // radians per degree
const double DEG = 57.29577951308232;     // degrees per radian
const double PI = 3.141592653589793;

double clampUnit(double x)
{
  return x < -1 ? -1 : x > 1 ? 1 : x;
}

// The haversine term of two points, kept inside 0..1 so that equal, nearly
// equal and antipodal points never reach a square root of a negative.
double haversine(LatLon a, LatLon b)
{
  double sLat = sin((b.lat - a.lat) * RAD / 2);
  double sLon = sin((b.lon - a.lon) * RAD / 2);
  double h = sLat * sLat + cos(a.lat * RAD) * cos(b.lat * RAD) * sLon * sLon;
  if (!(h > 0)) return 0;
  return h > 1 ? 1 : h;
}

double centralAngle(LatLon a, LatLon b)
{
  double h = haversine(a, b);
  return 2 * atan2(sqrt(h), sqrt(1 - h));
}

double foldPoles(double x)
{
  if (x < -90) x = -x - 180;
  if (x > 90) x = 180 - x;
  return x;
}

}  // namespace

double getLatLonDistance(LatLon a, LatLon b)
{
  return centralAngle(a, b) * EARTH_RADIUS_KM;
}

double getLatLonAngle(LatLon a, LatLon b)
{
  return centralAngle(a, b) * DEG;
}

double getLatLonBearing(LatLon from, LatLon to)
{
  double p1 = from.lat * RAD, p2 = to.lat * RAD, dl = (to.lon - from.lon) * RAD;
  double t = atan2(sin(dl) * cos(p2), cos(p1) * sin(p2) - sin(p1) * cos(p2) * cos(dl)) * DEG + 360;
  if (t >= 360) t -= 360;
  return t == t ? t : 0;
}

double getBearingDifference(double a, double b)
{
  // Reduced into 0..360 first, so bearings out of range still answer 0..180.
  double d = fmod(a - b, 360);
  if (d != d) return 0;
  if (d < 0) d += 360;
  return d > 180 ? 360 - d : d;
}

double interpolateLatLon(LatLon a, LatLon b, double f, LatLon *out)
{
  // Nearly antipodal points have no one great circle; nudge the far end.
  if (b.lat == -a.lat && fabs(trunc(a.lon - b.lon)) == 180) {
    b.lat += 0.014;
    b.lon += 0.014;
  }
  double pa = a.lat * RAD, la = a.lon * RAD, pb = b.lat * RAD, lb = b.lon * RAD;
  // The central angle by the haversine form: the arc cosine of the cosine
  // law loses most digits on short legs (a 1 m leg came out 1.4% short).
  double d = centralAngle(a, b);
  if (!out) return EARTH_RADIUS_KM * d;
  double sd = sin(d);
  if (!(sd > 0)) {
    // Equal points (or no usable circle): the path is the point itself.
    *out = a;
    return EARTH_RADIUS_KM * (d == d ? d : 0);
  }
  double A = sin((1 - f) * d) / sd, B = sin(f * d) / sd;
  double x = A * cos(pa) * cos(la) + B * cos(pb) * cos(lb);
  double y = A * cos(pa) * sin(la) + B * cos(pb) * sin(lb);
  double z = A * sin(pa) + B * sin(pb);
  out->lat = atan2(z, sqrt(x * x + y * y)) * DEG;
  out->lon = atan2(y, x) * DEG;
  return EARTH_RADIUS_KM * d;
}

const char *getCompassPoint(double bearing)
{
  static const char *const names[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                        "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  if (!(bearing >= 0 && bearing <= 360)) return NULL;
  int index = (int)((bearing + 11.25) / 22.5);
  if (index >= 16) index = 0;
  return names[index];
}

LatLon *getLatLonDestination(LatLon *out, LatLon start, double bearing, double km)
{
  if (!out) return NULL;
  double d = km / EARTH_RADIUS_KM, t = bearing * RAD;
  double p1 = start.lat * RAD, l1 = start.lon * RAD;
  double p2 = asin(clampUnit(sin(p1) * cos(d) + cos(p1) * sin(d) * cos(t)));
  double l2 = l1 + atan2(sin(t) * sin(d) * cos(p1), cos(d) - sin(p1) * sin(p2));
  l2 += PI;
  l2 -= 2 * PI * floor(l2 / (2 * PI));
  l2 -= PI;
  out->lat = p2 * DEG;
  out->lon = l2 * DEG;
  return out;
}

double getCrossTrackDistance(LatLon a, LatLon b, double bearing)
{
  if (!(bearing >= -360 && bearing <= 360)) return 0;
  double d = centralAngle(a, b);
  double tab = getLatLonBearing(a, b);
  if (bearing < 0) bearing += 360;
  return asin(clampUnit(sin(d) * sin((tab - bearing) * RAD))) * EARTH_RADIUS_KM;
}

double foldLatitude(double lat)
{
  if (lat != lat) return -90;  // like clampElevation: NaN takes the low bound
  lat = foldPoles(lat);
  return lat < -90 ? -90 : lat > 90 ? 90 : lat;
}

double foldMapLatitude(double lat)
{
  if (lat != lat) return -MERCATOR_LIMIT;
  lat = foldPoles(lat);
  return lat < -MERCATOR_LIMIT ? -MERCATOR_LIMIT : lat > MERCATOR_LIMIT ? MERCATOR_LIMIT : lat;
}

double wrapLongitude(double lon)
{
  // Adding or subtracting 360 one turn at a time never ends on an infinite
  // longitude and takes ages on a huge one; fmod is exact and bounded.
  if (!isfinite(lon)) return -180;
  if (lon >= -180 && lon < 180) return lon;
  lon = fmod(lon + 180, 360);
  if (lon < 0) lon += 360;
  lon -= 180;
  if (lon >= 180) lon -= 360;  // -tiny + 360 rounds to 360
  if (lon < -180) lon = -180;
  return lon;
}

double wrapMapLongitude(double lon)
{
  return wrapLongitude(lon);
}

double clampElevation(double metres)
{
  if (metres > 1300000000.0) return 1300000000.0;
  if (metres >= -21000000.0) return metres;
  return -21000000.0;  // below, and NaN
}

double normaliseBearing(double degrees)
{
  if (!isfinite(degrees)) return 0;
  if (degrees >= 0 && degrees < 360) return degrees;
  double b = wrapLongitude(degrees);
  if (b < 0) b += 360;
  if (b >= 360) b = 0;
  return b;
}

double roundBearing(double bearing, double step)
{
  if (!(bearing >= 0 && bearing <= 360)) return 0;
  if (!(step > 0 && step < 360)) return 0;
  double thousandths = step * 1000;
  double whole = floor(thousandths + 0.5);
  // The step must divide the circle in whole thousandths of a degree.
  if (whole < 1 || fabs(thousandths - whole) > 1e-6 || fmod(360000, whole) != 0) return 0;
  return trunc((bearing + step / 2) / step) * step;
}
