// A map folder from elsewhere (an unpacked archive) may hold a link in place
// of a level folder, leading into another map or anywhere at all. Such a
// level is no level of the map: nothing is drawn from it, and no task deletes,
// writes or compresses through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "geodesy/GlobalPel.h"
#include "maps/MapDisk.h"
#include "maps/MapTask.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "maptest.h"

namespace {

namespace fs = std::filesystem;
using testmaps::join;

// Every file under a folder, by path relative to it, with its bytes.
std::map<std::string, std::string> contents(const std::string &folder)
{
  std::map<std::string, std::string> out;
  for (auto &e : fs::recursive_directory_iterator(orbtest::hostPath(folder)))
    if (e.is_regular_file())
      out[fs::relative(e.path(), orbtest::hostPath(folder)).string()] = testmaps::readAll(e.path().string());
  return out;
}

// Victim: a map with level 3. Evil: a map with a real level 4 and, as its
// level 3, a link to Victim's level 3 folder. Other: a map with level 3 whose
// tiles are stored differently (PNG), so that a copy through the link would
// change Victim's files.
class LevelLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    testmaps::PatternMapLayout spec;
    spec.zoomLo = spec.zoomHi = 3;
    spec.tilesPerFile = 16;
    victimMaster = maptest::patternMap("levellink_victim", "Victim", spec);
    spec.png = true;
    otherMaster = maptest::patternMap("levellink_other", "Other", spec);
    spec.png = false;
    spec.zoomLo = spec.zoomHi = 4;
    evilMaster = maptest::patternMap("levellink_evil", "Evil", spec);
  }
  void SetUp() override
  {
    scratch = orbtest::scratchDir("levellink");
    victim = join(scratch, "Victim");
    evil = join(scratch, "Evil");
    other = join(scratch, "Other");
    fs::copy(victimMaster, victim, fs::copy_options::recursive);
    fs::copy(evilMaster, evil, fs::copy_options::recursive);
    fs::copy(otherMaster, other, fs::copy_options::recursive);
    std::string why = orbtest::makeFolderLink(join(victim, "Victim_3"), join(evil, "Evil_3"));
    if (!why.empty()) ORB_SKIP() << why;
    linked = true;
    before = contents(victim);
    ASSERT_EQ(before.size(), 5u);  // cache.conf and 2 x 2 files
  }
  void TearDown() override
  {
    freeTiledMap(evilMap);
    freeTiledMap(otherMap);
  }
  TiledMap *open(const std::string &folder)
  {
    TiledMap *m = nullptr;
    orbtest::captureOutput([&] { m = makeTiledMap(nullptr, folder.c_str(), "OBMap"); });
    return m;
  }
  static std::string victimMaster, evilMaster, otherMaster;
  std::string scratch, victim, evil, other;
  std::map<std::string, std::string> before;
  bool linked = false;
  TiledMap *evilMap = nullptr, *otherMap = nullptr;
};

std::string LevelLinkTest::victimMaster, LevelLinkTest::evilMaster, LevelLinkTest::otherMaster;

TEST_F(LevelLinkTest, ALinkedLevelIsNoLevelAndGivesNoTile)
{
  if (!linked) return;
  evilMap = open(evil);
  ASSERT_NE(evilMap, nullptr);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(analyseOBMap(evilMap->obmap), 0); });
  EXPECT_NE(out.find("OBMap directory ignored (a link): Evil_3"), std::string::npos) << out;
  EXPECT_EQ(hasTiledMapZoom(evilMap, 3), 0);
  EXPECT_EQ(getTiledMapMinZoom(evilMap), 4);
  EXPECT_EQ(getOBMapLevelBytes(evilMap->obmap, 3), 0);
  char folder[PATH_SIZE];
  EXPECT_EQ(getOBMapLevelFolder(evilMap->obmap, 3, folder, sizeof folder), -2);
  EXPECT_EQ(getOBMapLevelFolder(evilMap->obmap, 4, folder, sizeof folder), 0);
  // Drawing asks for tiles at its zoom whether or not the level has data:
  // Victim's tile (1, 2) at zoom 3 is not Evil's.
  MapTile *tile = nullptr;
  EXPECT_EQ(getTiledMapMapTile(evilMap, {256 + 10, 512 + 10, 3}, &tile), 1001);
  EXPECT_EQ(tile, nullptr);
  freeMapTile(tile);
  EXPECT_EQ(getOBMapMapTile(evilMap->obmap, 1, 2, 3), nullptr);
  // Evil's own level is there.
  EXPECT_EQ(getTiledMapMapTile(evilMap, {10, 10, 4}, &tile), 0);
  freeMapTile(tile);
}

TEST_F(LevelLinkTest, NoTaskDeletesWritesOrCompressesThroughTheLink)
{
  if (!linked) return;
  struct Case {
    const char *what;
    bool fromOther;
    int kind, zoom, rc;
  } cases[] = {
      // Level 3 of Evil has no data: nothing to delete.
      {"delete layer 3", false, MAPTASK_DELETE, 3, MAPTASK_NO_DATA},
      {"copy layer 3 into Evil", true, MAPTASK_COPY_LEVEL, 3, MAPTASK_FOLDER_FAILED},
      {"copy all layers into Evil", true, MAPTASK_COPY_ALL, 3, MAPTASK_FOLDER_FAILED},
      {"compress layer 4 into 3", false, MAPTASK_COMPRESS, 4, MAPTASK_FOLDER_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    freeTiledMap(evilMap);
    freeTiledMap(otherMap);
    otherMap = nullptr;
    evilMap = open(evil);
    ASSERT_NE(evilMap, nullptr);
    if (c.fromOther) {
      otherMap = open(other);
      ASSERT_NE(otherMap, nullptr);
    }
    int last = (256 << c.zoom) - 1;
    Region *r = makeRegion(nullptr, {c.zoom, last, last, 0, 0});
    int rc = 0;
    std::string out = orbtest::captureOutput(
        [&] { rc = doTiledMapTask(c.fromOther ? otherMap : evilMap, evilMap, c.kind, r, nullptr, nullptr); });
    freeRegion(r);
    EXPECT_EQ(rc, c.rc) << out;
    if (c.rc == MAPTASK_FOLDER_FAILED) {
      EXPECT_NE(out.find("OBMap level folder is a link, not used: " + evil + "\\Evil_3"), std::string::npos) << out;
    }
    EXPECT_EQ(contents(victim), before) << "Victim's files changed";
    EXPECT_TRUE(isMapPathLink(join(evil, "Evil_3").c_str())) << "the link itself stays";
  }
}

}  // namespace
