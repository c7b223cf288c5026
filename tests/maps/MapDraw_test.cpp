#include "support/reference.h"
#include "maps/MapDraw.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../../tools/testmaps.h"
#include "drawtest.h"
#include "imaging/ImageCodec.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "maps/MapTile.h"
#include "maps/TiledMap.h"

using drawtest::makeTestMap;
using drawtest::pelAt;
using drawtest::quarterImage;
using drawtest::solidTileImage;
using drawtest::TileSpec;
using drawtest::tileColour;

namespace {

const uint32_t WHITE = 0xFFFFFF;

int64_t floorMod(int64_t v, int64_t m)
{
  return ((v % m) + m) % m;
}

// The colour a placeholder shows at a global pel.
uint32_t placeholderAt(int64_t gx, int64_t gy, uint32_t fill, uint32_t frame)
{
  int64_t px = floorMod(gx, 256), py = floorMod(gy, 256);
  return (px == 0 || py == 0 || px == 255 || py == 255) ? frame : fill;
}

std::vector<TileSpec> fullLevel(int zoom)
{
  std::vector<TileSpec> tiles;
  for (int y = 0; y < (1 << zoom); y++)
    for (int x = 0; x < (1 << zoom); x++) tiles.push_back({zoom, x, y, solidTileImage(tileColour(zoom, x, y))});
  return tiles;
}

TiledMap *openMap(const std::string &folder)
{
  TiledMap *map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  EXPECT_NE(map, nullptr) << folder;
  return map;
}

// A DrawContext whose canvas shows exactly tile (x, y) at zoom z.
DrawContext tileView(Canvas *canvas, int zoom, int x, int y)
{
  int64_t world = (int64_t)256 << zoom;
  return DrawContext{canvas, x * 256, (int32_t)(world - (int64_t)(y + 1) * 256), zoom};
}

// Canvas pel of the centre of a quarter of a one-tile view.
uint32_t quarterPel(const Canvas *c, bool east, bool south)
{
  return pelAt(c, east ? 192 : 64, south ? 64 : 192);
}

TEST(MapDraw, TilePlacesFollowTheLeftAndBottomRemaindersAndTheWorldsEdges)
{
  std::string folder = makeTestMap("draw-place", fullLevel(1));
  TiledMap *map = openMap(folder);
  ASSERT_NE(map, nullptr);
  struct Case {
    int32_t left, bottom;
  } cases[] = {
      {0, 0},          {100, 50},   {-100, -50},       {-300, 300},           {212, 312},
      {-256, -256},    {255, 1},    {-1, 255},         {INT32_MIN, INT32_MIN}, {INT32_MAX - 100, 0},
      {0, INT32_MAX},  {511, 511},
  };
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, 300, 200);
    DrawContext dc = {c, k.left, k.bottom, 1};
    EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 300; x++) {
        int64_t gx = (int64_t)k.left + x, gy = (int64_t)k.bottom + y;
        uint32_t want;
        if (gx >= 0 && gx < 512 && gy >= 0 && gy < 512)
          want = tileColour(1, (int)(gx / 256), (int)((511 - gy) / 256));
        else
          want = placeholderAt(gx, gy, PLACE_OUTSIDE_FILL, PLACE_OUTSIDE_FRAME);
        ASSERT_EQ(pelAt(c, x, y), want) << k.left << "," << k.bottom << " at " << x << "," << y;
      }
    freeCanvas(c);
  }
  freeTiledMap(map);
}

TEST(MapDraw, AZoomOutsideTheRangeDrawsRedPlaceholdersAndFails)
{
  TiledMap *map = openMap(makeTestMap("draw-badzoom", fullLevel(1)));
  for (int zoom : {21, -1, 1000}) {
    Canvas *c = makeCanvas(nullptr, 300, 300);
    DrawContext dc = {c, -10, 20, zoom};
    EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), -2) << zoom;
    for (int y = 0; y < 300; y += 7)
      for (int x = 0; x < 300; x += 7)
        ASSERT_EQ(pelAt(c, x, y), placeholderAt(x - 10, y + 20, PLACE_BAD_ZOOM_FILL, PLACE_BAD_ZOOM_FRAME))
            << zoom << " " << x << "," << y;
    freeCanvas(c);
  }
  freeTiledMap(map);
}

TEST(MapDraw, OpacityZeroAndMissingContextDrawNothing)
{
  TiledMap *map = openMap(makeTestMap("draw-zero", fullLevel(1)));
  Canvas *c = makeCanvas(nullptr, 64, 64);
  for (int zoom : {1, 21}) {
    DrawContext dc = {c, 0, 0, zoom};
    EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 0, 0), 0);
  }
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) ASSERT_EQ(pelAt(c, x, y), WHITE);
  DrawContext none = {nullptr, 0, 0, 1};
  EXPECT_EQ(drawTiledMap(map, nullptr, &none, 0, 100), -2);
  EXPECT_EQ(drawTiledMap(map, nullptr, nullptr, 0, 100), -2);
  freeCanvas(c);
  freeTiledMap(map);
}

// Map: only tile (0, 0) at zoom 1. Fallback: all but (1, 1).
TEST(MapDraw, TheFallbackFillsOnlyWhatTheUpperMapLacks)
{
  std::vector<TileSpec> upper = {{1, 0, 0, solidTileImage(0x102030)}};
  std::vector<TileSpec> lower = {{1, 0, 0, solidTileImage(0x405060)},
                                 {1, 1, 0, solidTileImage(0x708090)},
                                 {1, 0, 1, solidTileImage(0xA0B0C0)}};
  TiledMap *map = openMap(makeTestMap("draw-upper", upper));
  TiledMap *fallback = openMap(makeTestMap("draw-fallback", lower));
  struct Case {
    const char *what;
    TiledMap *fallback;
    int noFallback;
    uint32_t nw, ne, sw, se;  // centre of each tile place: colour, or 1 for a grey placeholder
  } cases[] = {
      {"overlay with a fallback", fallback, 0, 0x102030, 0x708090, 0xA0B0C0, 1},
      {"overlay without a fallback", nullptr, 0, 0x102030, 1, 1, 1},
      {"base layer", fallback, 1, 0x102030, WHITE, WHITE, WHITE},
  };
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, 512, 512);
    DrawContext dc = {c, 0, 0, 1};
    EXPECT_EQ(drawTiledMap(map, k.fallback, &dc, k.noFallback, 100), 0) << k.what;
    const uint32_t grey = PLACE_NO_TILE_FILL;
    auto want = [&](uint32_t v) { return v == 1 ? grey : v; };
    EXPECT_EQ(pelAt(c, 128, 384), want(k.nw)) << k.what;
    EXPECT_EQ(pelAt(c, 384, 384), want(k.ne)) << k.what;
    EXPECT_EQ(pelAt(c, 128, 128), want(k.sw)) << k.what;
    EXPECT_EQ(pelAt(c, 384, 128), want(k.se)) << k.what;
    if (k.se == 1) {
      EXPECT_EQ(pelAt(c, 256, 10), PLACE_NO_TILE_FRAME) << k.what;
      EXPECT_EQ(pelAt(c, 511, 10), PLACE_NO_TILE_FRAME) << k.what;
      EXPECT_EQ(pelAt(c, 300, 0), PLACE_NO_TILE_FRAME) << k.what;
      EXPECT_EQ(pelAt(c, 300, 255), PLACE_NO_TILE_FRAME) << k.what;
    }
    freeCanvas(c);
  }
  freeTiledMap(fallback);
  freeTiledMap(map);
}

TEST(MapDraw, FallbackTileCodes)
{
  TiledMap *map = openMap(makeTestMap("draw-codes", {{2, 1, 1, solidTileImage(0x203040)}}));
  MapTile *tile = nullptr;
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{300, 700, 21}, &tile), -2);
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{300, 700, -1}, &tile), -2);
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{-1, 700, 2}, &tile), 1003);
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{300, 1024, 2}, &tile), 1003);
  EXPECT_EQ(tile, nullptr);
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{0, 0, 2}, &tile), 1001);
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{300, 700, 2}, &tile), 0);  // tile (1, 1): gy 512..767
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->x, 1);
  EXPECT_EQ(tile->y, 1);
  freeMapTile(tile);
  // Tile (0, 0) at zoom 1 would need four tiles of zoom 2; the map has one.
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{150, 350, 1}, &tile), 1001);
  EXPECT_EQ(acquireTiledMapTile(map, GXYZ{600, 1400, 3}, &tile), 0);  // (2, 2) magnified from (1, 1)
  freeMapTile(tile);
  freeTiledMap(map);
}

// Level 2 holds tile (1, 1) with four coloured quarters; deeper zooms
// magnify the matching quarter, a quarter of a quarter, and so on.
TEST(MapDraw, ACoarserTileIsMagnifiedForDeeperZooms)
{
  const uint32_t NW = 0x3070B0, SW = 0x60A020, NE = 0xC02050, SE = 0x204060;
  TiledMap *map = openMap(makeTestMap("draw-enlarge", {{2, 1, 1, quarterImage(NW, SW, NE, SE)}}));
  struct Case {
    int zoom, x, y;
    uint32_t centre;
  } cases[] = {
      {3, 2, 2, NW}, {3, 3, 2, NE}, {3, 2, 3, SW}, {3, 3, 3, SE},
      {5, 8, 8, NW}, {5, 15, 15, SE}, {6, 16, 31, SW}, {20, 262144, 262144, NW},
  };
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, 256, 256);
    DrawContext dc = tileView(c, k.zoom, k.x, k.y);
    EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
    EXPECT_EQ(pelAt(c, 128, 128), k.centre) << k.zoom << " " << k.x << "," << k.y;
    freeCanvas(c);
  }
  // Exactly the magnifier's pels, through one missing level.
  MapTile *parent = nullptr;
  ASSERT_EQ(getTiledMapMapTile(map, GXYZ{256, 600, 2}, &parent), 0);
  MapTile *three = copyMapTile2(parent, 1, 0);  // north-east quarter: (3, 2) at 3
  MapTile *four = copyMapTile2(three, 0, 1);    // its south-west quarter: (6, 5) at 4
  MapTile *made = enlargeTiledMapTile(map, GXYZ{6 * 256, 2600, 4});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->x, 6);
  EXPECT_EQ(made->y, 5);
  EXPECT_EQ(memcmp(getMapTileImage(made)->pels, getMapTileImage(four)->pels, 256 * 256 * 4), 0);
  EXPECT_EQ(enlargeTiledMapTile(map, GXYZ{0, 0, 1}), nullptr);  // below the lowest level
  freeMapTile(made);
  freeMapTile(four);
  freeMapTile(three);
  freeMapTile(parent);
  freeTiledMap(map);
}

// Level 3 complete: zoom 2 and zoom 1 (two levels up) are built from it,
// and what was combined is kept in the map for the next drawing.
TEST(MapDraw, FinerTilesAreCombinedAndStored)
{
  TiledMap *map = openMap(makeTestMap("draw-combine", fullLevel(3)));
  Canvas *c = makeCanvas(nullptr, 256, 256);
  DrawContext dc = tileView(c, 2, 1, 1);
  EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
  EXPECT_EQ(quarterPel(c, false, false), tileColour(3, 2, 2));
  EXPECT_EQ(quarterPel(c, false, true), tileColour(3, 2, 3));
  EXPECT_EQ(quarterPel(c, true, false), tileColour(3, 3, 2));
  EXPECT_EQ(quarterPel(c, true, true), tileColour(3, 3, 3));
  MapTile *stored = nullptr;
  EXPECT_EQ(getTiledMapMapTile(map, GXYZ{256 + 5, 1024 - 256 - 5, 2}, &stored), 0);
  freeMapTile(stored);

  dc = tileView(c, 1, 0, 0);
  EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(pelAt(c, i * 64 + 32, 255 - (j * 64 + 32)), tileColour(3, i, j)) << i << "," << j;
  // Zoom 0 is three levels above the lowest: no tile, nothing drawn.
  fillCanvas(c, WHITE);
  dc = tileView(c, 0, 0, 0);
  EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
  EXPECT_EQ(pelAt(c, 128, 128), WHITE);
  freeCanvas(c);
  freeTiledMap(map);
}

// Zoom 2 holds a blank tile (1, 1); level 3 its four children (or three of
// them); level 1 the coloured parent.
TEST(MapDraw, ABlankTileIsReplacedByFinerTilesOrElseByItsMagnifiedParent)
{
  const uint32_t NW = 0x3070B0, SW = 0x60A020, NE = 0xC02050, SE = 0x204060;
  for (int children : {4, 3}) {
    std::vector<TileSpec> tiles = {{1, 0, 0, quarterImage(NW, SW, NE, SE)}, {2, 1, 1, solidTileImage(0xFAFAFA)}};
    const int xs[4] = {2, 2, 3, 3}, ys[4] = {2, 3, 2, 3};
    for (int i = 0; i < children; i++) tiles.push_back({3, xs[i], ys[i], solidTileImage(tileColour(3, xs[i], ys[i]))});
    TiledMap *map = openMap(makeTestMap("draw-blank" + std::to_string(children), tiles));
    Canvas *c = makeCanvas(nullptr, 256, 256);
    DrawContext dc = tileView(c, 2, 1, 1);
    EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
    if (children == 4) {
      EXPECT_EQ(quarterPel(c, false, false), tileColour(3, 2, 2));
      EXPECT_EQ(quarterPel(c, true, true), tileColour(3, 3, 3));
    } else {
      EXPECT_EQ(pelAt(c, 128, 128), SE);  // tile (1, 1) is the south-east quarter of (0, 0)
    }
    freeCanvas(c);
    freeTiledMap(map);
  }
}

// One of the four finer tiles is a damaged file: nothing is combined, and
// the place shows the grey placeholder (or nothing, for a base layer).
TEST(MapDraw, AnUnreadableFinerTileGivesAPlaceholderNotACombinedTile)
{
  std::vector<TileSpec> tiles;
  const int xs[3] = {2, 2, 3}, ys[3] = {2, 3, 2};
  for (int i = 0; i < 3; i++) tiles.push_back({3, xs[i], ys[i], solidTileImage(tileColour(3, xs[i], ys[i]))});
  std::string folder = makeTestMap("draw-damaged", tiles);
  orbtest::writeFile(drawtest::tilePath(folder, "draw-damaged", 3, 3, 3), std::string("OBM\x01garbage", 11));
  TiledMap *map = openMap(folder);
  for (int noFallback : {1, 0}) {
    Canvas *c = makeCanvas(nullptr, 256, 256);
    DrawContext dc = tileView(c, 2, 1, 1);
    EXPECT_EQ(drawTiledMap(map, nullptr, &dc, noFallback, 100), 0);
    EXPECT_EQ(pelAt(c, 128, 128), noFallback ? WHITE : PLACE_NO_TILE_FILL);
    freeCanvas(c);
  }
  freeTiledMap(map);
}

TEST(MapDraw, TestModeMarksTheCornerOfEveryTilePlace)
{
  TiledMap *map = openMap(makeTestMap("draw-corner", fullLevel(1)));
  Canvas *c = makeCanvas(nullptr, 400, 300);
  DrawContext dc = {c, 100, 150, 1};  // places start at canvas (-100, -150)
  testMode = 1;
  EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 100), 0);
  testMode = 0;
  struct Probe {
    int x, y;
    bool green;
  } probes[] = {
      {156, 106, true},  {156, 147, true}, {197, 106, true}, {157, 107, false},
      {156, 148, false}, {198, 106, false}, {0, 106, false}, {156, 0, false},
      {156, 105, false},
  };
  for (const Probe &p : probes) {
    int64_t gx = 100 + p.x, gy = 150 + p.y;
    uint32_t tile = tileColour(1, (int)(gx / 256), (int)((511 - gy) / 256));
    EXPECT_EQ(pelAt(c, p.x, p.y), p.green ? (uint32_t)CORNER_MARK_COLOUR : tile) << p.x << "," << p.y;
  }
  freeCanvas(c);
  freeTiledMap(map);
}

TEST(MapDraw, LayersBlendAtTheirOpacity)
{
  TiledMap *map = openMap(makeTestMap("draw-opacity", {{0, 0, 0, solidTileImage(0x000000)}}));
  Canvas *c = makeCanvas(nullptr, 256, 256);
  DrawContext dc = {c, 0, 0, 0};
  EXPECT_EQ(drawTiledMap(map, nullptr, &dc, 1, 50), 0);
  EXPECT_EQ(pelAt(c, 100, 100), 0x7F7F7Fu);
  freeCanvas(c);
  freeTiledMap(map);
}

// Small renders of the Globe map (cut from xplanet's world picture, levels 0
// to 3) at zooms 0 to 5, and of a test-pattern map with holes over the Globe,
// against reference pictures. JPEG decoding and the picture cutting may
// differ by a little between builds, so the comparison has a tolerance; a
// misplaced tile, a wrong quarter or a missing placeholder fails it.
// ORB_WRITE_DRAW_REFERENCES=1 rewrites the references from this build.
struct RenderCase {
  const char *name;
  bool pattern;  // the pattern map over the Globe; else the Globe alone
  int zoom;
};

const RenderCase renderCases[] = {
    {"globe-z0", false, 0}, {"globe-z1", false, 1}, {"globe-z2", false, 2},   {"globe-z3", false, 3},
    {"globe-z4", false, 4}, {"globe-z5", false, 5}, {"pattern-z3", true, 3}, {"pattern-z5", true, 5},
};

const char *earthPicture = "/usr/share/xplanet/images/earth.jpg";

struct RenderMaps {
  std::string globe, pattern;
};

const RenderMaps *renderMaps()
{
  static RenderMaps maps;
  static bool made = false;
  if (made) return maps.globe.empty() ? nullptr : &maps;
  made = true;
  std::string bytes = testmaps::readAll(orbtest::nativePath(earthPicture));
  if (bytes.empty()) return nullptr;
  unsigned char *copy = (unsigned char *)kqxmalloc(bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  int rc = 0;
  Image *world = makeImageFromPacked(nullptr, &rc, copy, bytes.size(), nullptr);
  if (!world) return nullptr;
  std::string dir = orbtest::scratchDir("draw-renders");
  maps.globe = testmaps::join(dir, "Globe");
  maps.pattern = testmaps::join(dir, "Pattern");
  rc = testmaps::writePictureMap(maps.globe, world, 0, 3);
  freeImage(world);
  testmaps::PatternMapLayout spec;
  spec.zoomLo = 2;
  spec.zoomHi = 4;
  spec.x0 = 1;
  spec.y0 = 0;
  spec.x1 = 3;
  spec.y1 = 2;
  spec.holeEvery = 5;
  if (rc == 0) rc = testmaps::writePatternMap(maps.pattern, spec);
  if (rc != 0) {
    ADD_FAILURE() << "render maps not made, rc=" << rc;
    maps.globe.clear();
    return nullptr;
  }
  return &maps;
}

Image *renderCase(const RenderMaps *maps, const RenderCase &k)
{
  TiledMap *globe = openMap(maps->globe);
  TiledMap *pattern = k.pattern ? openMap(maps->pattern) : nullptr;
  Canvas *c = makeCanvas(nullptr, 80, 50);
  int zoom = k.zoom;
  // The Globe around 30 N 10 E; the pattern map around the corner that four
  // differently made places share at zoom 3: an own tile (3, 3), a hole the
  // fallback fills (4, 3), a tile built from zoom 4 (3, 4) and an own tile (4, 4).
  int cx = LonToGX(10, zoom), cy = LatToGY(30, zoom);
  if (k.pattern) cx = cy = zoom >= 3 ? 1024 << (zoom - 3) : 1024 >> (3 - zoom);
  DrawContext dc = {c, cx - 40, cy - 25, zoom};
  EXPECT_EQ(drawTiledMap(k.pattern ? pattern : globe, k.pattern ? globe : nullptr, &dc, 0, 100), 0) << k.name;
  Image *im = makeImageFromCanvas(c);
  freeCanvas(c);
  freeTiledMap(pattern);
  freeTiledMap(globe);
  return im;
}

TEST(MapDraw, RendersMatchTheirReferencePictures)
{
  const RenderMaps *maps = renderMaps();
  if (!maps) ORB_SKIP() << "no world picture at " << earthPicture << " (package xplanet-images)";
  const char *write = getenv("ORB_WRITE_DRAW_REFERENCES");
  for (const RenderCase &k : renderCases) {
    Image *got = renderCase(maps, k);
    ASSERT_NE(got, nullptr) << k.name;
    std::string path = orbtest::fixture(std::string("maps/draw-") + k.name + ".png");
    if (write && *write == '1') {
      EXPECT_EQ(writeImageFile(got, PACK_PNG, path.c_str()), 0) << path;
      freeImage(got);
      continue;
    }
    orbtest::expectLikeReference(got, path, k.name);
    freeImage(got);
  }
}

}  // namespace
