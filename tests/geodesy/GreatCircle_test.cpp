/*
 * Tests the great-circle functions on a sphere. Distances, bearings, central angles and points
 * along the way are checked against a table of GeodSolve results read from
 * geodesy/greatcircle_table.txt. Fixed cases then cover coincident and antipodal points,
 * destinations, cross-track distances, compass points, bearing differences and rounding. Latitude,
 * longitude, bearing and elevation normalisers are checked too, including NaN and infinite input.
 * The table test prints the worst differences it saw, so drift shows even while within tolerance.
 */
#include "geodesy/GreatCircle.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "geodesy/GlobalPel.h"
#include "geodesy_support.h"

namespace {

const double PI = 3.141592653589793;

// Parses a table cell; a cell that is not a number gives 0 rather than failing.
double num(const std::string &s)
{
  return strtod(s.c_str(), NULL);
}

// The shortest difference of two longitudes, in degrees.
double lonDifference(double a, double b)
{
  // fmod keeps the sign of a - b, so the result lies in (-360, 360) and is folded into [-180,
  // 180]; for 179 and -179 the difference 358 becomes -2, giving 2.
  double d = fmod(a - b, 360);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return fabs(d);
}

// Distances, bearings and points along the way against GeodSolve on a sphere
// of the same radius.
TEST(GreatCircle, AgreesWithGeodSolveOnTheSphere)
{
  auto rows = geotest::readTable("geodesy/greatcircle_table.txt");
  ASSERT_GE(rows.size(), 30u);
  double worstDistance = 0, worstBearing = 0, worstPoint = 0;
  for (const auto &r : rows) {
    // Each row holds a, b, the bearing, the distance in metres, then three groups of fraction,
    // latitude and longitude for points along the way.
    ASSERT_EQ(r.size(), 15u);
    LatLon a = {num(r[0]), num(r[1])}, b = {num(r[2]), num(r[3])};
    double bearing = num(r[4]), km = num(r[5]) / 1000;
    SCOPED_TRACE(r[0] + " " + r[1] + " " + r[2] + " " + r[3]);
    double d = getLatLonDistance(a, b);
    // The tolerance is relative with a tiny absolute floor, so a zero-length row need not match
    // exactly.
    EXPECT_NEAR(d, km, km * 1e-9 + 1e-12);
    worstDistance = fmax(worstDistance, fabs(d - km) / km);
    // A negative reference bearing is moved into the 0 to 360 range of the result.
    if (bearing < 0) bearing += 360;
    double t = getLatLonBearing(a, b);
    // The gap is taken the short way round the circle, so 359.9 against 0.1 counts as 0.2.
    double bd = fmin(fabs(t - bearing), 360 - fabs(t - bearing));
    // Relative to the bearing, and never finer than the points' own digits.
    EXPECT_LE(bd, 1e-9 * fmax(bearing, 1) + (km < 0.01 ? 1e-6 : 0)) << t << " " << bearing;
    // Legs under 10 m get an extra microdegree, since their bearing rests on the points' last
    // digits, and they are left out of the worst bearing reported.
    if (km >= 0.01) worstBearing = fmax(worstBearing, bd);
    // The central angle is the distance over EARTH_RADIUS_KM, turned from radians into degrees.
    EXPECT_NEAR(getLatLonAngle(a, b), km / EARTH_RADIUS_KM * 180 / PI, 1e-9);
    for (int k = 0; k < 3; k++) {
      double f = num(r[6 + 3 * k]);
      LatLon want = {num(r[7 + 3 * k]), num(r[8 + 3 * k])};
      LatLon got = {NAN, NAN};
      // The return value is the whole distance from a to b whatever the fraction; the point at
      // that fraction is written into got.
      EXPECT_NEAR(interpolateLatLon(a, b, f, &got), km, km * 1e-9 + 1e-12);
      // The longitude error is scaled by the cosine of the latitude, so both errors are measured
      // as arc on the ground.
      double off = fmax(fabs(got.lat - want.lat), lonDifference(got.lon, want.lon) * cos(want.lat * PI / 180));
      EXPECT_LE(off, 1e-9) << f << ": " << got.lat << " " << got.lon;
      worstPoint = fmax(worstPoint, off);
    }
  }
  printf("largest differences from GeodSolve: distance %.3g relative, bearing %.3g deg, point %.3g deg\n",
         worstDistance, worstBearing, worstPoint);
}

TEST(GreatCircle, DistanceAndBearingCases)
{
  // One degree of longitude on the equator is 6378.137 km times pi/180, about 111.32 km.
  EXPECT_NEAR(getLatLonDistance({0, 0}, {0, 1}), 6378.137 * PI / 180, 1e-9);
  EXPECT_EQ(getLatLonBearing({0, 0}, {1, 0}), 0);
  EXPECT_EQ(getLatLonBearing({0, 0}, {0, 1}), 90);
  EXPECT_EQ(getLatLonBearing({0, 0}, {0, -1}), 270);
  // Due north, east and west come out exact; due south is only checked to within 1e-12.
  EXPECT_NEAR(getLatLonBearing({0, 0}, {-1, 0}), 180, 1e-12);
  // Equal and nearly equal points: 0, never NaN.
  const LatLon same[] = {{0, 0}, {45.123456789, -120.5}, {90, 0}, {-90, 180}, {89.9999999999, 179.9999999999}};
  for (LatLon p : same) {
    // q takes the next representable longitude above p's, the closest a distinct point can get.
    LatLon q = {p.lat, nextafter(p.lon, 1000)};
    for (LatLon o : {p, q}) {
      EXPECT_EQ(getLatLonDistance(p, p), 0);
      double d = getLatLonDistance(p, o), t = getLatLonBearing(p, o);
      EXPECT_TRUE(d >= 0 && d < 1e-9) << d;
      EXPECT_TRUE(t >= 0 && t < 360) << t;
      LatLon out = {NAN, NAN};
      EXPECT_TRUE(interpolateLatLon(p, o, 0.5, &out) < 1e-9);
      EXPECT_TRUE(isfinite(out.lat) && isfinite(out.lon));
      EXPECT_NEAR(out.lat, p.lat, 1e-9);
    }
  }
  EXPECT_EQ(getLatLonBearing({10, 10}, {10, 10}), 0);
  // Antipodes: half the circumference, no NaN.
  EXPECT_NEAR(getLatLonDistance({0, 0}, {0, 180}), 6378.137 * PI, 1e-9);
  // Pole to pole along a meridian is also half the circumference.
  EXPECT_NEAR(getLatLonDistance({90, 0}, {-90, 0}), 6378.137 * PI, 1e-9);
}

TEST(GreatCircle, InterpolationEndsAndNearAntipodes)
{
  LatLon a = {30, 10}, b = {-30, -170}, out;
  // Nearly antipodal: the far end is nudged to (-29.986, -169.986) first.
  double d = interpolateLatLon(a, b, 1, &out);
  EXPECT_NEAR(out.lat, -29.986, 1e-9);
  EXPECT_NEAR(out.lon, -169.986, 1e-9);
  // The returned distance is to the nudged end, not to b as given.
  EXPECT_NEAR(d, getLatLonDistance(a, {-29.986, -169.986}), 1e-6);
  LatLon c = {12.5, -7.25}, e = {-40, 100};
  double full = getLatLonDistance(c, e);
  // For each fraction the return value is the full length, while the point's distance from c is
  // that fraction of it.
  for (double f : {0.0, 0.3, 1.0}) {
    EXPECT_NEAR(interpolateLatLon(c, e, f, &out), full, 1e-9);
    EXPECT_NEAR(getLatLonDistance(c, out), full * f, 1e-7) << f;
  }
  interpolateLatLon(c, e, 0, &out);
  EXPECT_NEAR(out.lat, c.lat, 1e-12);
  EXPECT_NEAR(out.lon, c.lon, 1e-12);
  interpolateLatLon(c, e, 1, &out);
  EXPECT_NEAR(out.lat, e.lat, 1e-12);
  EXPECT_NEAR(out.lon, e.lon, 1e-12);
}

TEST(GreatCircle, DestinationAndCrossTrack)
{
  LatLon out;
  getLatLonDestination(&out, {0, 0}, 90, 6378.137 * PI / 180);
  EXPECT_NEAR(out.lat, 0, 1e-12);
  EXPECT_NEAR(out.lon, 1, 1e-12);
  getLatLonDestination(&out, {0, 179.5}, 90, 6378.137 * PI / 180);
  // One degree of arc east from 179.5 would pass 180, so the result wraps to -179.5.
  EXPECT_NEAR(out.lon, -179.5, 1e-9);  // across the antimeridian, back in range
  // A point one degree north of an eastbound course along the equator lies
  // one degree of arc to its left.
  double arc = 6378.137 * PI / 180;
  EXPECT_NEAR(getCrossTrackDistance({0, 0}, {1, 10}, 90), -arc, 1e-9);
  EXPECT_NEAR(getCrossTrackDistance({0, 0}, {-1, 10}, 90), arc, 1e-9);
  // A course of -270 acts as 90, but courses of 361 or NaN give 0 instead of a distance.
  EXPECT_NEAR(getCrossTrackDistance({0, 0}, {1, 10}, -270), -arc, 1e-9);
  EXPECT_EQ(getCrossTrackDistance({0, 0}, {1, 10}, 361), 0);
  EXPECT_EQ(getCrossTrackDistance({0, 0}, {1, 10}, NAN), 0);
}

TEST(GreatCircle, CompassPointsAndBearings)
{
  const struct {
    double bearing;
    const char *name;
  } points[] = {{0, "N"},     {11.24, "N"}, {11.25, "NNE"}, {90, "E"},    {191.25, "SSW"}, {348.74, "NNW"},
                {348.75, "N"}, {359, "N"},  {360, "N"},     {-1, NULL},   {360.5, NULL},   {NAN, NULL}};
  // Each point spans 22.5 degrees, so N ends just below 11.25 and starts again at 348.75; bearings
  // below 0, above 360 or NaN give null, while 360 itself is N.
  for (const auto &p : points) {
    const char *got = getCompassPoint(p.bearing);
    if (!p.name)
      EXPECT_EQ(got, nullptr) << p.bearing;
    else
      EXPECT_STREQ(got, p.name) << p.bearing;
  }
  const struct {
    double a, b, want;
  } differences[] = {{10, 350, 20}, {350, 10, 20}, {0, 180, 180}, {90, 90, 0}, {720, 0, 0}, {10, -350, 0}};
  // The difference is the smaller angle between the bearings, so 10 and 350 differ by 20, and 720
  // against 0 or 10 against -350 differ by 0.
  for (const auto &d : differences) EXPECT_EQ(getBearingDifference(d.a, d.b), d.want) << d.a << " " << d.b;
  const struct {
    double bearing, step, want;
  } rounding[] = {{44, 22.5, 45}, {10, 7, 0},    {10, 0.0005, 0}, {359, 90, 360}, {33, 0.001, 33},
                  {-1, 10, 0},    {361, 10, 0},  {100, 360, 0},   {100, 0, 0},    {NAN, 10, 0}};
  // 44 with step 22.5 gives 45 and 359 with step 90 gives 360; bearings outside 0 to 360, NaN, and
  // steps of 7, 0.0005, 0 or 360 give 0.
  for (const auto &r : rounding)
    EXPECT_NEAR(roundBearing(r.bearing, r.step), r.want, 1e-9) << r.bearing << " " << r.step;
}

TEST(GreatCircle, NormalisersStayInRange)
{
  const struct {
    double in, fold, foldMap, wrap, bearing;
  } cases[] = {
      {95, 85, 85, 95, 95},
      {-95, -85, -85, -95, 265},
      {89, 89, MERCATOR_LIMIT, 89, 89},
      {180, 0, 0, -180, 180},
      {540, -90, -MERCATOR_LIMIT, -180, 180},  // folds to -360, clamped
      {-181, 1, 1, 179, 179},
      {360, -90, -MERCATOR_LIMIT, 0, 0},
      {-1e-20, -1e-20, -1e-20, -1e-20, 0},  // a bearing a hair below 0 is 0, not 360
      {NAN, -90, -MERCATOR_LIMIT, -180, 0},
      {INFINITY, -90, -MERCATOR_LIMIT, -180, 0},
      {-INFINITY, -90, -MERCATOR_LIMIT, -180, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    // Latitudes are reflected over the poles, so 95 becomes 85, and 540 folds to -360 and is
    // clamped to -90; the map variant clamps to MERCATOR_LIMIT instead, and non-finite input falls
    // to the south end.
    EXPECT_NEAR(foldLatitude(c.in), c.fold, 1e-12);
    EXPECT_NEAR(foldMapLatitude(c.in), c.foldMap, 1e-12);
    EXPECT_NEAR(wrapLongitude(c.in), c.wrap, 1e-12);
    EXPECT_EQ(wrapMapLongitude(c.in), wrapLongitude(c.in));
    // Bearings land in [0, 360), so -95 becomes 265 and NaN or infinity become 0.
    double b = normaliseBearing(c.in);
    EXPECT_NEAR(b, c.bearing, 1e-12);
    EXPECT_TRUE(b >= 0 && b < 360);
  }
  // Huge longitudes end in range at once (adding 360 at a time never would).
  for (double v : {1e300, -1e300, 3.6e15 + 45}) {
    double w = wrapLongitude(v);
    EXPECT_TRUE(w >= -180 && w < 180) << v;
  }
  // 3.6e12 + 45 is ten billion turns plus 45 degrees; 1e-3 allows for the precision lost at that
  // size.
  EXPECT_NEAR(wrapLongitude(3.6e12 + 45), 45, 1e-3);
  const struct {
    double in, want;
  } elevations[] = {{0, 0}, {-21000000, -21000000}, {-21000001, -21000000}, {1.3e9, 1.3e9}, {2e9, 1.3e9},
                    {NAN, -21000000}, {INFINITY, 1.3e9}, {-INFINITY, -21000000}};
  // Elevations are clamped to -21000000 and 1.3e9; NaN takes the lower bound and each infinity the
  // bound on its side.
  for (const auto &e : elevations) EXPECT_EQ(clampElevation(e.in), e.want) << e.in;
}

}  // namespace
