/*
 * Tests map tiles built from 256 x 256 images with four bytes per pel. It covers reference
 * counting, merging four tiles into one at the next lower zoom, magnifying one quarter of a tile
 * into the next higher zoom, and testing a tile against a region. The helpers fill and read pels
 * by byte offset, and each test releases its tiles through freeMapTile alone.
 */
#include "maps/MapTile.h"

#include <gtest/gtest.h>
#include <string.h>

#include "imaging/Image.h"
#include "maps/Region.h"

namespace {

// A tile whose every pel is {t, r, g, b} = {v, v, v, v}, or filled by f(row, col, byte).
template <typename F>
MapTile *tileOf(int x, int y, int zoom, F f)
{
  int rc;
  Image *im = makeImage(nullptr, &rc, 1, 256, 256);
  for (int row = 0; row < 256; row++)
    for (int col = 0; col < 256; col++)
      for (int k = 0; k < 4; k++) im->pels[(row * 256 + col) * 4 + k] = (unsigned char)f(row, col, k);
  return makeMapTile(nullptr, x, y, zoom, im);
}

MapTile *flat(int x, int y, int zoom, int v)
{
  return tileOf(x, y, zoom, [=](int, int, int) { return v; });
}

int pelAt(const MapTile *t, int row, int col, int k)
{
  return t->image->pels[(row * 256 + col) * 4 + k];
}

TEST(MapTile, ReferencesAreCounted)
{
  MapTile *t = flat(1, 2, 3, 9);
  ASSERT_NE(t, nullptr);
  // A new tile holds no references, so after two adds and one free the count is 1. The free on the
  // next line brings it to 0, and the free after that releases the tile.
  EXPECT_EQ(t->refs, 0);
  addMapTileRef(t);
  addMapTileRef(t);
  EXPECT_EQ(t->refs, 2);
  freeMapTile(t);
  EXPECT_EQ(t->refs, 1);
  EXPECT_EQ(getMapTileImage(t)->width, 256u);
  freeMapTile(t);
  freeMapTile(t);  // the last holder frees it (ASan reports a leak otherwise)
  // A null tile is accepted and ignored.
  freeMapTile(nullptr);
}

TEST(MapTile, CombineAveragesBlocksWithRounding)
{
  // One byte of the north-west tile has the 2x2 pattern {0,1,1,1} or {0,0,1,1}.
  struct {
    int a, b, c, d, expect;
  } cases[] = {{0, 1, 1, 1, 1}, {0, 0, 1, 1, 1}, {0, 0, 0, 1, 0}, {255, 255, 255, 254, 255}, {7, 7, 7, 7, 7}};
  for (const auto &c : cases) {
    MapTile *nw = tileOf(4, 6, 5, [&](int row, int col, int k) {
      if (k != 2) return 100;
      int v[2][2] = {{c.a, c.b}, {c.c, c.d}};
      return v[row % 2][col % 2];
    });
    // The order is north-west, south-west, north-east, south-east. The parent's coordinates are
    // the halves, (4/2, 6/2) = (2, 3), one zoom lower.
    MapTile *four[4] = {nw, flat(4, 7, 5, 10), flat(5, 6, 5, 20), flat(5, 7, 5, 30)};
    MapTile *t = combineMapTiles(four);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 2);
    EXPECT_EQ(t->y, 3);
    EXPECT_EQ(t->zoom, 4);
    EXPECT_EQ(pelAt(t, 200, 10, 2), c.expect);  // north-west quarter: rows 128.., columns 0..127
    EXPECT_EQ(pelAt(t, 200, 10, 0), 100);
    EXPECT_EQ(pelAt(t, 10, 10, 1), 10);    // south-west
    EXPECT_EQ(pelAt(t, 200, 200, 3), 20);  // north-east
    EXPECT_EQ(pelAt(t, 10, 200, 0), 30);   // south-east
    freeMapTile(t);
    for (MapTile *m : four) freeMapTile(m);
  }
}

TEST(MapTile, CombineRefusesBadSets)
{
  // Zoom 0 has no lower zoom, so these tiles cannot be merged. A set with mixed zooms or a null
  // entry is also refused.
  MapTile *z0[4] = {flat(0, 0, 0, 1), flat(0, 0, 0, 1), flat(0, 0, 0, 1), flat(0, 0, 0, 1)};
  EXPECT_EQ(combineMapTiles(z0), nullptr);
  MapTile *mixed[4] = {flat(0, 0, 3, 1), flat(0, 1, 3, 1), flat(1, 0, 4, 1), flat(1, 1, 3, 1)};
  EXPECT_EQ(combineMapTiles(mixed), nullptr);
  // This set reuses three of the mixed tiles, so only z0 and mixed are freed.
  MapTile *missing[4] = {mixed[0], nullptr, mixed[2], mixed[3]};
  EXPECT_EQ(combineMapTiles(missing), nullptr);
  for (MapTile *m : z0) freeMapTile(m);
  for (MapTile *m : mixed) freeMapTile(m);
}

TEST(MapTile, MagnifyAQuarter)
{
  MapTile *t = tileOf(5, 7, 3, [](int row, int col, int k) { return (row + col) % 256; });
  // Quarter (1, 1) lands at (2 * 5 + 1, 2 * 7 + 1) = (11, 15) at zoom 4. An even output pel (r, c)
  // copies source (r / 2, 128 + c / 2), so (10, 20) copies (5, 138).
  MapTile *m = copyMapTile2(t, 1, 1);  // eastern, southern
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->x, 11);
  EXPECT_EQ(m->y, 15);
  EXPECT_EQ(m->zoom, 4);
  // Even rows and columns copy the quarter; odd columns are means.
  EXPECT_EQ(pelAt(m, 0, 0, 1), pelAt(t, 0, 128, 1));
  EXPECT_EQ(pelAt(m, 10, 20, 1), pelAt(t, 5, 138, 1));
  EXPECT_EQ(pelAt(m, 10, 21, 1), (pelAt(t, 5, 138, 1) + pelAt(t, 5, 139, 1)) >> 1);
  EXPECT_EQ(pelAt(m, 11, 20, 1), (pelAt(m, 10, 20, 1) + pelAt(m, 12, 20, 1)) >> 1);
  // The southern half's top row reaches into the source row just north of it.
  EXPECT_EQ(pelAt(m, 255, 20, 1), (pelAt(m, 254, 20, 1) + pelAt(t, 128, 138, 1)) >> 1);
  freeMapTile(m);
  freeMapTile(t);
  EXPECT_EQ(copyMapTile2(nullptr, 0, 0), nullptr);
}

TEST(MapTile, MagnifiedEastEdgeIsExtrapolated)
{
  struct {
    int before, last, expect;
  } cases[] = {{100, 200, 250}, {255, 0, 0}, {0, 255, 255}, {10, 10, 10}};
  for (const auto &c : cases) {
    MapTile *t = tileOf(0, 0, 1, [&](int, int col, int) { return col == 255 ? c.last : col == 254 ? c.before : 50; });
    MapTile *m = copyMapTile2(t, 1, 0);
    ASSERT_NE(m, nullptr);
    // Output column 255 has no source column to its east, so it is extrapolated from source
    // columns 254 and 255.
    EXPECT_EQ(pelAt(m, 0, 255, 2), c.expect) << c.before << " " << c.last;
    EXPECT_EQ(m->y, 0);
    freeMapTile(m);
    freeMapTile(t);
  }
  MapTile *t = flat(0, 0, 1, 5);
  // Quarter indices above 1 are refused, and so is a source image that is not 256 wide.
  EXPECT_EQ(copyMapTile2(t, 2, 0), nullptr);
  freeMapTile(t);
  int rc;
  Image *narrow = makeImage(nullptr, &rc, 1, 255, 256);
  MapTile *n = makeMapTile(nullptr, 0, 0, 1, narrow);
  EXPECT_EQ(copyMapTile2(n, 0, 0), nullptr);
  freeMapTile(n);
}

TEST(MapTile, InRegion)
{
  MapTile *t = flat(2, 1, 2, 0);  // zoom 2: columns 512..767, rows (4-1-1)*256 = 512..767
  struct {
    RegionBounds r;
    int in;
  } cases[] = {{{2, 767, 767, 512, 512}, 1}, {{2, 511, 1023, 0, 0}, 0}, {{2, 1023, 511, 0, 0}, 0},
               {{2, 512, 512, 512, 512}, 1}, {{1, 383, 383, 256, 256}, 1}, {{3, 1023, 1023, 1023, 1023}, 0}};
  for (const auto &c : cases) {
    Region *r = makeRegion(nullptr, c.r);
    EXPECT_EQ(isMapTileInRegion(t, r), c.in) << c.r.zoom << " " << c.r.N;
    freeRegion(r);
  }
  freeMapTile(t);
}

}  // namespace
