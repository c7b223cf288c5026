/*
 * Tests for tiled maps on disk: making a map object from a folder and a type name, sharing one
 * open map per folder through reference counts, the list lock that open maps keep alive, the zoom
 * range and bounds of a pattern map, tile reads including blank tiles, the blank-tile rule, and
 * reads that race writes of the same map's packed files. maptest::patternMap writes the pattern
 * maps into scratch folders before each map is made. makeTiledMap returns an object that the
 * caller frees with freeTiledMap. openTiledMap returns a shared one, and each holder gives it back
 * with releaseTiledMap.
 */
#include "maps/TiledMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/Mutex.h"
#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Image.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/OBMapFile.h"
#include "maptest.h"

namespace {

using testmaps::join;

TEST(TiledMap, MakingChecksItsArguments)
{
  // The map folder is created empty, so makeTiledMap gets a real path but finds no tiles.
  std::string folder = join(orbtest::scratchDir("tiledmap_args"), "Globe");
  std::filesystem::create_directory(folder);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(makeTiledMap(nullptr, folder.c_str(), "OBMaps"), nullptr); });
  EXPECT_NE(out.find("makeTiledMap: Unknown map type: OBMaps"), std::string::npos);
  out = orbtest::captureOutput([&] { EXPECT_EQ(makeTiledMap(nullptr, "", "OBMap"), nullptr); });
  EXPECT_NE(out.find("Bad arg to makeTiledMap"), std::string::npos);
  // The type match is case-sensitive: "obmap" is refused although it differs from "OBMap" only in
  // case.
  EXPECT_EQ(makeTiledMap(nullptr, folder.c_str(), "obmap"), nullptr);
  TiledMap *m = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  ASSERT_NE(m, nullptr);
  // The name is the folder's last component, and the file lock's mutex name is "MapFileIO:"
  // followed by that name.
  EXPECT_STREQ(getTiledMapName(m), "Globe");
  EXPECT_STREQ(getMutexName(getTiledMapFileLock(m)), "MapFileIO:Globe");
  EXPECT_STREQ(getTiledMapType(m), "OBMap");
  EXPECT_EQ(getTiledMapPath(m), folder);
  EXPECT_NE(m->webSource, nullptr);
  // An empty folder gives a map with no data.
  EXPECT_EQ(hasTiledMapData(m), 0);
  freeTiledMap(m);
  freeTiledMap(nullptr);
}

TEST(TiledMap, OneMapPerFolderHoweverSpelled)
{
  std::string folder = join(orbtest::scratchDir("tiledmap_once"), "Shared");
  std::filesystem::create_directory(folder);
  TiledMap *a = openTiledMap(nullptr, folder.c_str(), "OBMap");
  ASSERT_NE(a, nullptr);
  std::string other = folder + "\\";  // a trailing separator
  TiledMap *b = openTiledMap(nullptr, other.c_str(), "OBMap");
  // "<scratch>/Shared/../Shared" names the same folder through a parent step.
  std::string dotted = join(join(folder, ".."), "Shared");
  TiledMap *c = openTiledMap(nullptr, dotted.c_str(), "OBMap");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  // Three opens of one folder give one object, with one reference per open.
  EXPECT_EQ(a->refs, 3);
#ifdef _WIN32
  std::string upper = folder;
  for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
  TiledMap *d = openTiledMap(nullptr, upper.c_str(), "OBMap");
  EXPECT_EQ(a, d);
  releaseTiledMap(d);
#endif
  // Each release drops a reference, and the map is freed only when the last one goes.
  releaseTiledMap(c);
  releaseTiledMap(b);
  EXPECT_EQ(a->refs, 1);
  releaseTiledMap(a);  // the last holder frees it (ASan reports a leak otherwise)
  // After the last release the folder opens again as a fresh map, counting from 1.
  TiledMap *e = openTiledMap(nullptr, folder.c_str(), "OBMap");
  EXPECT_EQ(e->refs, 1);
  releaseTiledMap(e);
}

// The list's lock is the last thing the open maps leave behind: it goes
// once no map is open, and comes back with the next one.
TEST(TiledMap, ClosingTheListFreesItsLockOnceNoMapIsOpen)
{
  std::string folder = join(orbtest::scratchDir("tiledmap_close"), "Shared");
  std::filesystem::create_directory(folder);
  // Starting with no open map means the kqxmalloced baseline is taken while no list lock exists.
  ASSERT_EQ(closeTiledMapList(), 0);
  uint64_t before = kqxmalloced();
  TiledMap *a = openTiledMap(nullptr, folder.c_str(), "OBMap");
  ASSERT_NE(a, nullptr);
  // closeTiledMapList returns the number of maps still open.
  EXPECT_EQ(closeTiledMapList(), 1);  // still open: the lock stays
  releaseTiledMap(a);
  EXPECT_EQ(closeTiledMapList(), 0);
  // The count matching the baseline shows that the map and the list lock were both freed.
  EXPECT_EQ(kqxmalloced(), before);
  TiledMap *b = openTiledMap(nullptr, folder.c_str(), "OBMap");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->refs, 1);
  releaseTiledMap(b);
  EXPECT_EQ(closeTiledMapList(), 0);
}

class LevelsThreeToFive : public ::testing::Test {
 protected:
  // The pattern map is written once for the whole suite: levels 3 to 5, tiles x 2..3 and y 1..2 at
  // level 3, 16 tiles per packed file, and level 4 written blank.
  static void SetUpTestSuite()
  {
    testmaps::PatternMapLayout spec;
    spec.zoomLo = 3;
    spec.zoomHi = 5;
    spec.x0 = 2, spec.y0 = 1, spec.x1 = 3, spec.y1 = 2;
    spec.tilesPerFile = 16;
    spec.blankLevels = {4};
    master = maptest::patternMap("tiledmap_master", "Three", spec);
  }
  void SetUp() override
  {
    // Each test makes its own map object over the shared folder, and TearDown frees it.
    map = makeTiledMap(nullptr, master.c_str(), "OBMap");
    ASSERT_NE(map, nullptr);
  }
  void TearDown() override { freeTiledMap(map); }
  static std::string master;
  TiledMap *map = nullptr;
};

std::string LevelsThreeToFive::master;

TEST_F(LevelsThreeToFive, ZoomRangeAndBounds)
{
  EXPECT_EQ(getTiledMapMinZoom(map), 3);
  EXPECT_EQ(getTiledMapMaxZoom(map), 5);
  // Level 4 counts as present even though its tiles are blank.
  EXPECT_EQ(hasTiledMapZoom(map, 4), 1);
  EXPECT_EQ(hasTiledMapZoom(map, 6), 0);
  EXPECT_EQ(hasTiledMapData(map), 1);
  // Level 3 holds tiles 2..3 x 1..2: x 512..1023, y (8-3)*256 = 1280 .. 1791.
  struct {
    int zoom;
    bool made;
    int N, E, S, W;
  } cases[] = {
      {0, false, 0, 0, 0, 0},
      {1, true, 1791 / 4, 1023 / 4, 1280 / 4, 512 / 4},
      {3, true, 1791, 1023, 1280, 512},
      {5, true, 1791 * 4 + 3, 1023 * 4 + 3, 1280 * 4, 512 * 4},
      {8, true, (1791 * 4 + 3) * 8 + 4, (1023 * 4 + 3) * 8 + 4, 1280 * 4 * 8 + 4, 512 * 4 * 8 + 4},
      {9, false, 0, 0, 0, 0},
      {-1, false, 0, 0, 0, 0},
  };
  // Each expected box comes from the level-3 one. Zoom 1 divides by 4, so 1791/4 = 447. Zoom 5
  // multiplies by 4 and adds 3 to N and E, so 1791*4+3 = 7167. Zoom 8 lies beyond the map's levels
  // and scales the zoom-5 box by 8, adding 4 on every side. Zoom 0, 9 and -1 give no region.
  for (const auto &c : cases) {
    Region *r = getTiledMapBounds(map, c.zoom);
    EXPECT_EQ(r != nullptr, c.made) << c.zoom;
    if (r) {
      EXPECT_EQ(r->zoom, c.zoom);
      EXPECT_EQ(r->N, c.N) << c.zoom;
      EXPECT_EQ(r->E, c.E) << c.zoom;
      EXPECT_EQ(r->S, c.S) << c.zoom;
      EXPECT_EQ(r->W, c.W) << c.zoom;
    }
    // freeRegion is also called when no region was made.
    freeRegion(r);
  }
  LatLon inside, outside;
  // The pel (700, 1500) lies within x 512..1023 and y 1280..1791, while x 100 lies west of the
  // box.
  GXYToLatLon(&inside, 700, 1500, 3);
  GXYToLatLon(&outside, 100, 1500, 3);
  EXPECT_EQ(hasTiledMapLatLon(map, 3, inside), 1);
  EXPECT_EQ(hasTiledMapLatLon(map, 3, outside), 0);
}

TEST_F(LevelsThreeToFive, TilesAndBlankTiles)
{
  MapTile *t = nullptr;
  // A pel 10 in from the origin of tile (2,1) at level 3 returns the whole tile, carrying its own
  // column and row.
  GXYZ p = {TXToGX(2, 3) + 10, TYToGY(1, 3) + 10, 3};
  ASSERT_EQ(getTiledMapMapTile(map, p, &t), 0);
  EXPECT_EQ(t->x, 2);
  EXPECT_EQ(t->y, 1);
  freeMapTile(t);
  // Tile (4,2) at level 4 is where level-3 tile (2,1) lands after doubling. Because the level is
  // blank, the lookup returns 1007 and no tile.
  GXYZ blank = {TXToGX(4, 4), TYToGY(2, 4), 4};
  EXPECT_EQ(getTiledMapMapTile(map, blank, &t), 1007);
  EXPECT_EQ(t, nullptr);
  // Pel (0,0) lies outside every tile of level 3, and the lookup returns 1001.
  GXYZ none = {0, 0, 3};
  EXPECT_EQ(getTiledMapMapTile(map, none, &t), 1001);
  EXPECT_EQ(saveTiledMapMapTile(map, nullptr), -3);
}

TEST(TiledMap, BlankRule)
{
  struct {
    uint32_t colour;
    int darkPel;
    bool varyT;
    int blank;
  } cases[] = {{0x00F5F5F5, 0, false, 1}, {0x00F4F4F4, 0, false, 0}, {0x00FFFFFF, 0, true, 1},
               {0x00FFFFFF, 1, false, 0}, {0x00FFF5FF, 0, false, 1}, {0x00FFF4FF, 0, false, 0}};
  // In these cases an even colour with every byte at F5 or above is blank, and a single byte at F4
  // makes it not blank. One pel with byte 2 set to 10 also makes it not blank. Varying the first
  // byte of every seventh pel does not.
  for (const auto &c : cases) {
    int rc;
    Image *im = makeImage(nullptr, &rc, 1, 256, 256);
    fillImage(im, c.colour);
    if (c.darkPel) im->pels[(100 * 256 + 100) * 4 + 2] = 10;
    if (c.varyT)
      for (int i = 0; i < 256 * 256; i += 7) im->pels[i * 4] = (unsigned char)i;
    MapTile *t = makeMapTile(nullptr, 0, 0, 1, im);
    EXPECT_EQ(isMapTileBlank(t), c.blank) << std::hex << c.colour;
    freeMapTile(t);
  }
}

// One thread reads tiles while another writes packed tile files of the same
// map, under the map's locks; run under ThreadSanitizer in a build of its own.
TEST(TiledMap, ReadingWhileAnotherThreadWrites)
{
  // The test is skipped where threads are not available.
  ORB_REQUIRE_THREADS();
  testmaps::PatternMapLayout spec;
  spec.zoomLo = 2;
  spec.zoomHi = 3;
  spec.tilesPerFile = 4;
  std::string folder = maptest::patternMap("tiledmap_threads", "Busy", spec);
  TiledMap *map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  ASSERT_NE(map, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0}, failed{0};
  std::thread writer([&] {
    for (int round = 0; round < 6; round++)
      for (int fx = 0; fx < 4; fx++) {
        // Each round rewrites the level-3 packed files at column fx and row fx % 4.
        OBMapFile *f = makeOBMapFile(map->obmap, fx, fx % 4, 3);
        if (!f) continue;
        MapTile *t = getOBMapFileSlotTile(f, 0, 0);
        if (t) {
          saveOBMapFileMapTile(f, t);  // the same tile again: the write changes nothing
          // The writer counts each file that writes back and each that fails.
          if (writeOBMapFile(f) == 0) written++;
          else failed++;
        }
        freeOBMapFile(f);
      }
    stop = true;
  });
  int reads = 0;
  // The loop runs until the writer has stopped and at least 64 reads (one full 8 x 8 pass of level
  // 3) are done.
  while (!stop || reads < 64) {
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        MapTile *t = nullptr;
        GXYZ p = {TXToGX(x, 3), TYToGY(y, 3), 3};
        int rc = getTiledMapMapTile(map, p, &t);
        // Every read must succeed, even while the packed file holding that tile is being
        // rewritten.
        EXPECT_EQ(rc, 0);
        if (t) {
          EXPECT_EQ(t->x, x);
          freeMapTile(t);
        }
        reads++;
      }
    // The reads are capped at just over 20000, and join then waits for the writer to finish.
    if (reads > 20000) break;
  }
  writer.join();
  EXPECT_GT(written.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  freeTiledMap(map);
}

}  // namespace
