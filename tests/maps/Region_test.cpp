#include "maps/Region.h"

#include <gtest/gtest.h>

namespace {

struct MakeCase {
  RegionBounds in;
  RegionBounds out;
};

TEST(Region, MakeClampsEachBoundToTheWorld)
{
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

}  // namespace
