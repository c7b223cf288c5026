#include "maps/OBMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/clocks.h"
#include "maps/MapTile.h"
#include "maps/OBMapFile.h"
#include "maps/OBMapFormat.h"
#include "maps/TiledMap.h"
#include "maptest.h"

namespace {

using testmaps::join;

TEST(OBMap, NewMapInAnEmptyFolder)
{
  std::string folder = join(orbtest::scratchDir("obmap_new"), "New_Map");
  std::filesystem::create_directory(folder);
  OBMap *m = makeOBMap(nullptr, folder.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(testmaps::readAll(join(folder, "cache.conf")), "version=3\r\ntiles_per_file=64\r\nhash_size=1");
  EXPECT_STREQ(m->stub, "New_Map_");
  EXPECT_STREQ(getOBMapName(m), "New Map");
  EXPECT_EQ(m->A, 8);
  EXPECT_EQ(m->D, 8);
  EXPECT_EQ(getOBMapMinZoom(m), 0);
  EXPECT_EQ(getOBMapMaxZoom(m), 0);
  EXPECT_EQ(getOBMapPrimeZoom(m), -1011);
  EXPECT_EQ(isOBMAP(folder.c_str()), 1);
  freeOBMap(m);
  std::string root = folder + "\\";
  EXPECT_EQ(makeOBMap(nullptr, root.c_str()), nullptr);
}

TEST(OBMap, CacheConfDecidesWhetherTheFolderIsAMap)
{
  struct {
    const char *conf;
    int ok, A, D;
    const char *copyright;
  } cases[] = {
      {"tiles_per_file=64", 1, 8, 8, ""},
      {"tiles_per_file=32\r\ncopyright=(c) Test Makers\r\n", 1, 8, 4, "(c) Test Makers"},
      {"tiles_per_file=100\ncopyright=\n", 1, 8, 8, ""},
      {"tiles_per_file=256", 1, 16, 16, ""},
      {"tiles_per_file=0", 0, 0, 0, ""},
      {"tiles_per_file=257", 0, 0, 0, ""},
      {"tiles_per_file=abc", 0, 0, 0, ""},
      {"tiles_per_fi", 0, 0, 0, ""},
      {"", 0, 0, 0, ""},
  };
  std::string dir = orbtest::scratchDir("obmap_conf");
  int i = 0;
  for (const auto &c : cases) {
    std::string folder = join(dir, "map" + std::to_string(i++));
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(join(folder, "map_3"));  // not empty: the conf is read, not made
    testmaps::writeAll(join(folder, "cache.conf"), c.conf);
    EXPECT_EQ(isOBMAP(folder.c_str()), c.ok) << c.conf;
    OBMap *m = makeOBMap(nullptr, folder.c_str());
    EXPECT_EQ(m != nullptr, c.ok == 1) << c.conf;
    if (m) {
      EXPECT_EQ(m->A, c.A);
      EXPECT_EQ(m->D, c.D);
      EXPECT_STREQ(getOBMapCopyright(m), c.copyright);
    }
    freeOBMap(m);
  }
  EXPECT_EQ(isOBMAP(join(dir, "none").c_str()), 0);
}

TEST(OBMap, ACacheConfThatIsNoFileMakesNoMapAndNeverWaits)
{
  // A map whose cache.conf is a pipe is restored at every start: reading it
  // must neither wait for a writer nor take the map.
  std::string folder = join(orbtest::scratchDir("obmap_conf_pipe"), "Piped");
  std::filesystem::create_directories(join(folder, "Piped_3"));  // not empty: the conf is read, not made
  std::string conf = join(folder, "cache.conf");
  std::string why = orbtest::makePipe(conf);
  if (!why.empty()) ORB_SKIP() << why;
  int is = -1;
  OBMap *m = (OBMap *)1;
  std::string out;
  EXPECT_TRUE(orbtest::returnsWithin(10, conf, [&] {
    out = orbtest::captureOutput([&] {
      is = isOBMAP(folder.c_str());
      m = makeOBMap(nullptr, folder.c_str());
    });
  }));
  EXPECT_EQ(is, 0);
  EXPECT_EQ(m, nullptr);
  if (m && m != (OBMap *)1) freeOBMap(m);
  // The program names the file with its own separator.
  EXPECT_NE(out.find("Error [not a regular file] opening file '" + folder + "\\cache.conf'"), std::string::npos) << out;
  EXPECT_NE(out.find("OBMap error reading cache.conf file, rc=-1005"), std::string::npos) << out;
}

// A level folder holding one packed tile file of the given size (its count 0,
// so it holds no tile), or named files.
void putFile(const std::string &folder, const std::string &level, const std::string &name, size_t size)
{
  std::filesystem::create_directories(join(folder, level));
  std::string bytes(size, '\0');
  testmaps::writeAll(join(join(folder, level), name), bytes);
}

TEST(OBMap, LevelsBytesAndPrimeZoom)
{
  std::string folder = join(orbtest::scratchDir("obmap_levels"), "Levels");
  std::filesystem::create_directory(folder);
  testmaps::writeAll(join(folder, "cache.conf"), "tiles_per_file=64");
  putFile(folder, "lv_3", "0_0.obm", 5000);
  putFile(folder, "lv_4", "1_0.obm", 5000);
  putFile(folder, "lv_4", "00_1.obm", 90000);  // not canonical: never counted
  putFile(folder, "lv_4", "2_0.OBM", 90000);
  putFile(folder, "lv_5", "readme.txt", 90000);  // no packed tile file: not a level
  putFile(folder, "lv_6", "0_0.obm", 0);         // no bytes: not a level
  std::filesystem::create_directory(join(folder, ".hidden"));
  OBMap *m = makeOBMap(nullptr, folder.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(analyseOBMap(m), 0);
  EXPECT_STREQ(m->stub, "lv_");
  EXPECT_EQ(getOBMapMinZoom(m), 3);
  EXPECT_EQ(getOBMapMaxZoom(m), 4);
  EXPECT_EQ(hasOBMapZoom(m, 5), 0);
  EXPECT_EQ(hasOBMapZoom(m, 6), 0);
  EXPECT_EQ(getOBMapLevelBytes(m, 4), 5000);
  EXPECT_EQ(getOBMapLevelBytes(m, 21), -2);
  EXPECT_EQ(getOBMapPrimeZoom(m), 4);  // equal bytes: the higher level
  // Files written later are seen once the map is marked for a new analysis.
  putFile(folder, "lv_7", "0_0.obm", 100);
  EXPECT_EQ(getOBMapMaxZoom(m), 4);
  markOBMapUnanalysed(m);
  EXPECT_EQ(getOBMapMaxZoom(m), 7);
  freeOBMap(m);
}

TEST(OBMap, FolderNamesThatLeadOutOfTheMapAreNoLevels)
{
#ifdef _WIN32
  ORB_SKIP() << "Windows folder names cannot hold a separator";
#else
  // Beside the map, a folder with data; inside it, a folder whose name read
  // as a program path ("..\\out_3") leads there.
  std::string scratch = orbtest::scratchDir("obmap_escape");
  std::string folder = join(scratch, "Levels");
  std::filesystem::create_directory(folder);
  testmaps::writeAll(join(folder, "cache.conf"), "tiles_per_file=64");
  putFile(scratch, "out_3", "0_0.obm", 5000);
  std::filesystem::create_directory(join(folder, "..\\out_3"));
  std::filesystem::create_directory(join(folder, "a\\..\\..\\out_3"));
  OBMap *m = makeOBMap(nullptr, folder.c_str());
  ASSERT_NE(m, nullptr);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(analyseOBMap(m), 1005); });
  // ("..\\out_3" begins with '.' and is passed over as hidden.)
  EXPECT_NE(out.find("OBMap directory ignored (not a level name): a\\..\\..\\out_3"), std::string::npos) << out;
  EXPECT_EQ(hasOBMapZoom(m, 3), 0);
  EXPECT_STREQ(m->stub, "Levels_");
  // A real level beside them still counts.
  putFile(folder, "Levels_4", "0_0.obm", 100);
  orbtest::captureOutput([&] { EXPECT_EQ(analyseOBMap(m), 0); });
  EXPECT_EQ(getOBMapMinZoom(m), 4);
  EXPECT_EQ(getOBMapMaxZoom(m), 4);
  freeOBMap(m);
#endif
}

TEST(OBMap, FileRegionAndValues)
{
  std::string folder = join(orbtest::scratchDir("obmap_region"), "R");
  std::filesystem::create_directory(folder);
  OBMap *m = makeOBMap(nullptr, folder.c_str());
  Region *r = getOBMapFileRegion(m, 1, 0, 4);  // tiles 8..15 x 0..7 at zoom 4
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->W, 2048);
  EXPECT_EQ(r->E, 4095);
  EXPECT_EQ(r->N, 4095);
  EXPECT_EQ(r->S, 2048);
  freeRegion(r);
  r = getOBMapFileRegion(m, 999999999, 999999999, 20);  // numbers from a file name never overflow
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->W, 268435456);
  EXPECT_EQ(r->S, 0);
  freeRegion(r);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(getOBMapValue(m, 9), 0); });
  EXPECT_EQ(out, "getOBMapValue: Unknown value id: 9\n");
  freeOBMap(m);
}

class MapOnDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    testmaps::PatternMapLayout spec;
    spec.zoomLo = 3;
    spec.zoomHi = 5;
    spec.x0 = 2, spec.y0 = 1, spec.x1 = 5, spec.y1 = 3;  // at zoom 3
    spec.tilesPerFile = 4;                                // 2 x 2 per file
    master = maptest::patternMap("obmap_master", "Area", spec);
  }
  void SetUp() override
  {
    folder = join(orbtest::scratchDir("obmap_disk"), "Area");
    std::filesystem::copy(master, folder, std::filesystem::copy_options::recursive);
    map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
    ASSERT_NE(map, nullptr);
    m = map->obmap;
  }
  void TearDown() override { freeTiledMap(map); }
  static std::string master;
  std::string folder;
  TiledMap *map = nullptr;
  OBMap *m = nullptr;
};

std::string MapOnDisk::master;

TEST_F(MapOnDisk, BoundsOfEachLevel)
{
  for (int z = 3; z <= 5; z++) {
    RegionBounds b;
    ASSERT_EQ(getOBMapLevelBounds(m, z, &b), 0) << z;
    int k = 1 << (z - 3), rows = 1 << z;
    EXPECT_EQ(b.W, 2 * k * 256) << z;
    EXPECT_EQ(b.E, 6 * k * 256 - 1) << z;
    EXPECT_EQ(b.N, (rows - 1 * k) * 256 - 1) << z;
    EXPECT_EQ(b.S, (rows - 4 * k) * 256) << z;
  }
  RegionBounds b;
  EXPECT_EQ(getOBMapLevelBounds(m, 6, &b), 1004);
  EXPECT_EQ(b.N, 0);
}

TEST_F(MapOnDisk, BoundsLookAtEveryEdgeFile)
{
  // An empty packed tile file west of the data: the western edge comes from
  // the files that hold tiles, not from the first file listed.
  std::string level = join(folder, "Area_4");
  std::string empty(2 + 6 * 4, '\0');
  testmaps::writeAll(join(level, "0_1.obm"), empty);
  testmaps::writeAll(join(level, "0_3.obm"), empty);
  testmaps::writeAll(join(level, "1_9.obm"), empty);  // far south: also empty
  testmaps::writeAll(join(level, "99999_1.obm"), empty);  // beyond the world: not looked at
  analyseOBMap(m);
  RegionBounds b;
  ASSERT_EQ(getOBMapLevelBounds(m, 4, &b), 0);
  EXPECT_EQ(b.W, 4 * 256);
  EXPECT_EQ(b.E, 12 * 256 - 1);
  EXPECT_EQ(b.S, (16 - 8) * 256);
}

TEST_F(MapOnDisk, CacheKeepsAtMostItsLimitAndDropsOldFiles)
{
  int limit = getOBMapCacheLimit();
  EXPECT_EQ(limit, sizeof(void *) == 8 ? 47 : 23);
  OBMapFile *first = makeEmptyOBMapFile(m, 100, 100, 5);
  addOBMapFileRef(first);  // a drawing still holds it
  cacheOBMapFile(m, first);
  for (int i = 1; i < limit; i++) cacheOBMapFile(m, makeEmptyOBMapFile(m, 100 + i, 100, 5));
  EXPECT_EQ(getOBMapValue(m, 0), limit);
  cacheOBMapFile(m, makeEmptyOBMapFile(m, 300, 100, 5));
  EXPECT_EQ(getOBMapValue(m, 0), limit);
  EXPECT_EQ(m->oldest->fx, 101);
  EXPECT_EQ(first->fx, 100);  // evicted, and still usable by its holder
  EXPECT_EQ(first->refs, 0);
  freeOBMapFile(first);
  // A file made more than 120 s ago goes at the next insert, room or not.
  emptyOBMapCache(m);
  OBMapFile *old = makeEmptyOBMapFile(m, 1, 1, 5);
  old->created = perfseconds() - 121;
  cacheOBMapFile(m, old);
  cacheOBMapFile(m, makeEmptyOBMapFile(m, 2, 1, 5));
  EXPECT_EQ(getOBMapValue(m, 0), 1);
  EXPECT_EQ(m->oldest->fx, 2);
}

TEST_F(MapOnDisk, LookupsHitTheCache)
{
  MapTile *t = getOBMapMapTile(m, 4, 2, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->x, 4);
  freeMapTile(t);
  t = getOBMapMapTile(m, 5, 2, 3);  // same file
  freeMapTile(t);
  EXPECT_EQ(getOBMapValue(m, 1), 1);  // hits
  EXPECT_EQ(getOBMapValue(m, 2), 1);  // files read
  EXPECT_EQ(getOBMapMapTile(m, 0, 0, 3), nullptr);
  EXPECT_EQ(getOBMapValue(m, 3), 1);  // misses
}

TEST(OBMapCache, EightThreadsMissingTogetherShareOneObjectAndKeepEveryTile)
{
  ORB_REQUIRE_THREADS();
  // One packed tile file of 8 x 8 tiles at zoom 3, on disk with some tiles.
  testmaps::PatternMapLayout spec;
  spec.zoomLo = spec.zoomHi = 3;
  spec.x0 = 0, spec.y0 = 0, spec.x1 = 3, spec.y1 = 3;
  spec.tilesPerFile = 64;
  for (int round = 0; round < 2; round++) {
    // Round 0: the file is there and every thread reads it; round 1: no file
    // yet and every thread makes the empty object.
    std::string folder = maptest::patternMap("obmap_threads", "Busy", spec);
    if (round == 1) std::filesystem::remove(join(join(folder, "Busy_3"), "0_0.obm"));
    TiledMap *map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
    ASSERT_NE(map, nullptr);
    OBMap *m = map->obmap;
    Image *images[8][8];
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) images[y][x] = testmaps::makePatternImage(3, x, y, false);
    std::atomic<int> ready(0);
    int failed[8] = {0};
    auto worker = [&](int row) {
      ready++;
      while (ready < 8) std::this_thread::yield();  // all miss together
      MapTile *t = getOBMapMapTile(m, row, row, 3);
      freeMapTile(t);
      for (int x = 0; x < 8; x++)
        if (saveOBMapMapTile(m, makeMapTile(nullptr, x, row, 3, images[row][x])) != 0) failed[row]++;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++) threads.emplace_back(worker, i);
    for (std::thread &t : threads) t.join();
    int objects = 0;
    for (OBMapFile *f = m->newest; f; f = f->older)
      if (f->fx == 0 && f->fy == 0 && f->zoom == 3) objects++;
    EXPECT_EQ(objects, 1) << "round " << round;
    EXPECT_EQ(getOBMapValue(m, 0), 1) << "round " << round;
    int lost = 0;
    for (int y = 0; y < 8; y++) {
      EXPECT_EQ(failed[y], 0) << "round " << round << " row " << y;
      for (int x = 0; x < 8; x++) {
        // Drawing's saves are made-up tiles: where the file already holds a
        // real tile (round 0, the pattern's 4 x 4), the real one is kept.
        bool real = round == 0 && x <= spec.x1 && y <= spec.y1;
        MapTile *t = getOBMapMapTile(m, x, y, 3);
        if (!t || (!real && t->image != images[y][x])) lost++;
        freeMapTile(t);
      }
    }
    EXPECT_EQ(lost, 0) << "round " << round;
    freeTiledMap(map);
  }
}

TEST_F(MapOnDisk, SavedTilesGoToTheCacheButNeverOverAnUnreadableFile)
{
  Image *im = testmaps::makePatternImage(3, 0, 0, false);
  ASSERT_EQ(saveOBMapMapTile(m, makeMapTile(nullptr, 0, 0, 3, im)), 0);  // no file there yet
  MapTile *t = getOBMapMapTile(m, 0, 0, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->image, im);
  freeMapTile(t);
  // A damaged file stays as it is on disk and takes no tile.
  std::string path = join(join(folder, "Area_3"), "2_1.obm");
  testmaps::writeAll(path, "garbage");
  emptyOBMapCache(m);
  Image *im2 = testmaps::makePatternImage(3, 4, 2, false);
  EXPECT_LT(saveOBMapMapTile(m, makeMapTile(nullptr, 4, 2, 3, im2)), 0);
  EXPECT_EQ(getOBMapValue(m, 0), 0);
  EXPECT_EQ(testmaps::readAll(path), "garbage");
}

}  // namespace
