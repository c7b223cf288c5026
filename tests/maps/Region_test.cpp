/*
 * Checks pixel regions given as zoom, N, E, S, W with inclusive bounds where N and E are the
 * larger coordinates. Regions are clamped to the world at their zoom, aligned outward to a grid,
 * copied with their owner, compared after both are brought to the higher zoom, and tested against
 * a latitude and longitude.
 */
#include "maps/Region.h"

#include <gtest/gtest.h>

#include "geodesy/LatLon.h"

namespace {

struct MakeCase {
  RegionBounds in;
  RegionBounds out;
};

TEST(Region, MakeClampsEachBoundToTheWorld)
{
  // The world spans 0 to 256 << zoom, which is 268435456 at zoom 20; at zoom 25 it exceeds
  // INT_MAX, so no int bound is clamped there.
  const MakeCase cases[] = {
      {{0, -1, 300, -5, 10}, {0, 0, 256, 0, 10}},  // above the world: exactly 256 at zoom 0
      {{3, 700, 100, 600, 0}, {3, 700, 100, 600, 0}},
      {{20, 0x7fffffff, 5, 1, -2147483647 - 1}, {20, 268435456, 5, 1, 0}},
      {{25, 0x7fffffff, 0, 0, 0}, {25, 0x7fffffff, 0, 0, 0}},  // the world is wider than an int
  };
  for (const MakeCase &c : cases) {
    Region *r = makeRegion(nullptr, c.in);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->zoom, c.out.zoom);
    EXPECT_EQ(r->N, c.out.N);
    EXPECT_EQ(r->E, c.out.E);
    EXPECT_EQ(r->S, c.out.S);
    EXPECT_EQ(r->W, c.out.W);
    freeRegion(r);
  }
}

struct AlignCase {
  RegionBounds in;
  int step;
  bool made;
  RegionBounds out;
};

TEST(Region, AlignGrowsOutwardToTheGrid)
{
  // N and E rise to the next multiple of step minus 1 and S and W fall to a multiple, so 700 with
  // step 512 becomes 1023 and 600 becomes 512; the zoom 20 case shows the result may pass the
  // world edge.
  const AlignCase cases[] = {
      {{3, 700, 100, 600, 0}, 512, true, {3, 1023, 511, 512, 0}},
      {{3, 511, 512, 512, 511}, 512, true, {3, 511, 1023, 512, 0}},  // 511 stays, 512 moves up
      {{0, 255, 255, 0, 0}, 256, true, {0, 255, 255, 0, 0}},
      {{0, 10, 10, 0, 0}, 257, false, {}},  // larger than the world at zoom 0
      {{3, 10, 10, 0, 0}, 0, false, {}},
      {{3, 10, 10, 0, 0}, -512, false, {}},
      {{20, 268435456, 268435456, 0, 0}, 512, true, {20, 268435967, 268435967, 0, 0}},
  };
  for (const AlignCase &c : cases) {
    Region *in = makeRegion((void *)&cases, c.in);
    Region *r = alignRegion(in, c.step);
    EXPECT_EQ(r != nullptr, c.made) << c.step;
    if (r) {
      EXPECT_EQ(r->owner, &cases);
      EXPECT_EQ(r->zoom, c.out.zoom);
      EXPECT_EQ(r->N, c.out.N);
      EXPECT_EQ(r->E, c.out.E);
      EXPECT_EQ(r->S, c.out.S);
      EXPECT_EQ(r->W, c.out.W);
      EXPECT_TRUE(r->N >= in->N && r->E >= in->E && r->S <= in->S && r->W <= in->W);
    }
    freeRegion(r);
    freeRegion(in);
  }
  EXPECT_EQ(alignRegion(nullptr, 512), nullptr);
}

TEST(Region, CopyAndPrint)
{
  Region *a = makeRegion(&a, {5, 40, 30, 20, 10});
  Region *b = copyRegion(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->owner, &a);
  char text[64];
  EXPECT_STREQ(printRegion(b, text, sizeof text), "Z=5; N=40 E=30 S=20 W=10");
  freeRegion(a);
  freeRegion(b);
  freeRegion(nullptr);
  EXPECT_EQ(copyRegion(nullptr), nullptr);
}

struct CompareCase {
  RegionBounds a, b;
  int inside, disjoint;
};

TEST(Region, ComparedAtTheHigherZoom)
{
  const CompareCase cases[] = {
      // zoom 3 {10,10,5,5} becomes {42,42,22,22} at zoom 5
      {{3, 10, 10, 5, 5}, {5, 43, 43, 20, 20}, 1, 0},
      {{3, 10, 10, 5, 5}, {5, 43, 43, 23, 20}, 0, 0},
      {{3, 10, 10, 5, 5}, {5, 42, 42, 22, 22}, 1, 0},
      {{3, 10, 10, 5, 5}, {5, 21, 21, 0, 0}, 0, 1},
      {{5, 10, 10, 0, 0}, {5, 20, 20, 10, 10}, 0, 0},  // one shared corner pixel
      {{5, 10, 10, 0, 0}, {5, 20, 20, 11, 0}, 0, 1},
      {{5, 20, 20, 0, 10}, {5, 20, 9, 0, 0}, 0, 1},
      {{5, 20, 20, 0, 10}, {5, 20, 10, 0, 0}, 0, 0},  // one shared pixel column
  };
  for (const CompareCase &c : cases) {
    Region *a = makeRegion(nullptr, c.a), *b = makeRegion(nullptr, c.b);
    // isRegionInside asks whether a lies within b and is not symmetric; a single shared pixel is
    // enough to keep two regions from being disjoint.
    EXPECT_EQ(isRegionInside(a, b), c.inside) << c.a.N << " " << c.b.S;
    EXPECT_EQ(isRegionDisjoint(a, b), c.disjoint) << c.a.N << " " << c.b.S;
    EXPECT_EQ(isRegionDisjoint(b, a), c.disjoint) << "symmetric";
    freeRegion(a);
    freeRegion(b);
  }
}

TEST(Region, ContainsAPosition)
{
  // Zoom 1: the north-east quarter of the world is x 256..511, y 256..511.
  Region *r = makeRegion(nullptr, {1, 511, 511, 256, 256});
  // LatLon is latitude then longitude, so 45, 90 lies in the north-east quarter, and flipping
  // either sign moves it out.
  EXPECT_EQ(hasRegionLatLon(r, LatLon{45, 90}), 1);
  EXPECT_EQ(hasRegionLatLon(r, LatLon{45, -90}), 0);
  EXPECT_EQ(hasRegionLatLon(r, LatLon{-45, 90}), 0);
  EXPECT_EQ(hasRegionLatLon(r, LatLon{0.0, 0.0}), 1);  // y rounds to 256, x floors to 256
  EXPECT_EQ(hasRegionLatLon(nullptr, LatLon{45, 90}), 0);
  freeRegion(r);
}

}  // namespace
