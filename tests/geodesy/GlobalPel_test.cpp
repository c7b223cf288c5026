#include "geodesy/GlobalPel.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

const double PI = 3.141592653589793;

int world(int zoom)
{
  return 256 << zoom;
}

TEST(GlobalPel, EdgesOfTheGrid)
{
  for (int z : {0, 1, 12, 20}) {
    SCOPED_TRACE(z);
    int W = world(z);
    EXPECT_EQ(LonToGX(-180, z), 0);
    EXPECT_EQ(LonToGX(180, z), 0);  // the antimeridian is the west edge again
    EXPECT_EQ(LonToGX(179.9999999, z), W - 1);
    EXPECT_EQ(LonToGX(nextafter(180.0, 0), z), W - 1);  // never one past the east edge
    EXPECT_EQ(LonToGX(0, z), W / 2);
    EXPECT_EQ(LonToGX(540, z), 0);
    EXPECT_EQ(LonToGX(-181, z), LonToGX(179, z));
    EXPECT_EQ(LatToGY(0, z), W / 2);
    EXPECT_EQ(LatToGY(MERCATOR_LIMIT, z), W);
    EXPECT_EQ(LatToGY(-MERCATOR_LIMIT, z), 0);
    EXPECT_EQ(LatToGY(89, z), W);
    EXPECT_EQ(LatToGY(-89, z), 0);
    EXPECT_EQ(LatToGY(100, z), LatToGY(80, z));  // folded over the pole
    EXPECT_EQ(LatToGY(-100, z), LatToGY(-80, z));
    EXPECT_NEAR(GYToLat(W, z), MERCATOR_LIMIT, 1e-8);
    EXPECT_NEAR(GYToLat(0, z), -MERCATOR_LIMIT, 1e-8);
    EXPECT_EQ(GYToLat(-5, z), GYToLat(0, z));
    EXPECT_EQ(GYToLat(W + 5, z), GYToLat(W, z));
    EXPECT_EQ(GXToLon(W + 10, z), 180);
    EXPECT_EQ(GXToLon(-10, z), -180);
    EXPECT_NEAR(GYToLat(W / 2, z), 0, 1e-12);
  }
}

TEST(GlobalPel, PelsAndPositionsRoundTrip)
{
  for (int z : {0, 1, 12, 20}) {
    SCOPED_TRACE(z);
    int W = world(z);
    // Every pel corner converts to a position that converts back to that pel.
    for (int g : {0, 1, W / 4, W / 2 - 1, W / 2, W / 2 + 1, W - 1}) {
      EXPECT_EQ(LonToGX(GXToLon(g, z), z), g) << g;
      EXPECT_EQ(LatToGY(GYToLat(g, z), z), g) << g;
      LatLon p;
      GXYToLatLon(&p, g, W - g, z);
      int gx = -1, gy = -1;
      EXPECT_EQ(LatLonToGXY(p, z, &gx, &gy), W - g);
      EXPECT_EQ(gx, g);
      EXPECT_EQ(gy, W - g);
      LatLon q;
      GXYZToLatLon(&q, GXYZ{g, W - g, z});
      EXPECT_EQ(q.lat, p.lat);
      EXPECT_EQ(q.lon, p.lon);
    }
    // A position lies in the pel whose corner is at or west of it.
    for (double lon : {-179.99, -90.123456, 0.000001, 33.3, 179.99}) {
      int g = LonToGX(lon, z);
      EXPECT_LE(GXToLon(g, z), lon);
      EXPECT_GT(GXToLon(g + 1, z), lon);
    }
    // Tiles: columns count from the west, rows from the north.
    for (int t : {0, 1, (1 << z) - 1}) {
      if (t >= (1 << z)) continue;
      EXPECT_EQ(GXToTX(TXToGX(t, z), z), t);
      EXPECT_EQ(GYToTY(TYToGY(t, z), z), t);
      EXPECT_EQ(GYToTY(TYToGY(t, z) + 255, z), t);
    }
    EXPECT_EQ(GYToTY(W - 1, z), 0);  // the northern row is row 0
    EXPECT_EQ(GYToTY(0, z), (1 << z) - 1);
    EXPECT_EQ(TYToGY(0, z), W - 256);
  }
  EXPECT_EQ(GYToTY(0, 0), 0);
  EXPECT_EQ(GYToTY(255, 0), 0);
  EXPECT_EQ(GYToTY(255, 1), 1);
  EXPECT_EQ(GYToTY(256, 1), 0);
  EXPECT_EQ(TYToGY(0, 1), 256);
  EXPECT_EQ(TXToGX(3, 7), 768);
}

// Longitudes that once looped for ever or gave an undefined conversion.
TEST(GlobalPel, WildInputStaysOnTheGrid)
{
  const double wild[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 1e17, 3.6e10 + 90};
  for (double v : wild) {
    SCOPED_TRACE(v);
    for (int z : {0, 20}) {
      int gx = LonToGX(v, z);
      EXPECT_GE(gx, 0);
      EXPECT_LT(gx, world(z));
      int gy = LatToGY(v, z);
      EXPECT_GE(gy, 0);
      EXPECT_LE(gy, world(z));
      EXPECT_TRUE(isfinite(getPelGroundWidth({v, v}, z)));
      EXPECT_TRUE(isfinite(getPelGroundHeight({v, v}, z)));
    }
  }
  EXPECT_EQ(LonToGX(NAN, 3), 0);  // bad longitudes take the west edge
  EXPECT_EQ(LatToGY(NAN, 3), 0);  // bad latitudes the south edge
  EXPECT_EQ(LonToGX(3.6e10 + 90, 0), LonToGX(90, 0));
}

TEST(GlobalPel, BadZoomForTilesGivesZeroAndALine)
{
  struct Case {
    int (*op)(int, int);
    const char *line;
  } cases[] = {{GXToTX, "MapTile bad zoom=-1 GX\n"},
               {GYToTY, "MapTile bad zoom=-1 GY\n"},
               {TXToGX, "MapTile bad zoom=-1 TX\n"},
               {TYToGY, "MapTile bad zoom=-1 TY\n"}};
  for (const Case &c : cases) {
    testMode = 1;
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(c.op(512, -1), 0); });
    EXPECT_EQ(out, c.line);
    testMode = 0;
    out = orbtest::captureOutput([&] { EXPECT_EQ(c.op(512, -1), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(c.op(512, 64), 0);  // a shift beyond the word is refused too
  }
}

TEST(GlobalPel, ZoomingAPelCoordinate)
{
  const struct {
    int value, to, from, want;
  } cases[] = {
      {5, 3, 3, 5},       {1000, 2, 4, 250},  {1001, 2, 4, 250},  {3, 5, 3, 14},
      {0, 1, 0, 1},       {255, 0, 8, 0},     {-1000, 2, 4, -250}, {1, 40, 0, INT32_MAX},
      {123456, -5, 20, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zoomGXY(c.value, c.to, c.from), c.want) << c.value << " " << c.to << " " << c.from;
}

TEST(GlobalPel, GroundSizeOfAPel)
{
  // At the equator a pel at zoom 0 spans 360/256 degrees of the sphere.
  const double equator0 = 6378137.0 * 2 * PI / 256;
  for (int z : {0, 1, 12, 20}) {
    SCOPED_TRACE(z);
    double w = equator0 / (1 << z);
    EXPECT_NEAR(getPelGroundWidth({0.0001, 10}, z), w, w * 1e-6);
    // Mercator keeps shapes: a pel is as tall as it is wide, and both shrink
    // with the cosine of the latitude.
    for (double lat : {-60.0, 30.0, 75.0}) {
      double width = getPelGroundWidth({lat, 20}, z), height = getPelGroundHeight({lat, 20}, z);
      double tolerance = z <= 1 ? 0.05 : 0.002;  // coarse pels span degrees
      EXPECT_NEAR(width / (w * cos(lat * PI / 180)), 1, tolerance) << lat;
      EXPECT_NEAR(height / width, 1, tolerance) << lat;
    }
  }
  // At the west and south edges the neighbour is the next pel in, not -1.
  EXPECT_GT(getPelGroundWidth({0, -180}, 3), 0);
  EXPECT_GT(getPelGroundHeight({-89, 0}, 3), 0);
}

}  // namespace
