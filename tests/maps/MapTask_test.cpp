#include "maps/MapTask.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/File.h"
#include "foundation/memory.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "maps/MapDraw.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/OBMapFile.h"
#include "maps/OBMapFormat.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "maptest.h"

namespace {

namespace fs = std::filesystem;
using testmaps::join;

// A progress sink that keeps every report and stops the task after a number
// of per-file reports (the first report, 0 % before the work, is not counted).
struct Recorder {
  std::vector<std::pair<double, std::string>> reports;
  int cancelAfter = -1;
  int fileReports = 0;
  std::function<void()> onFileReport;
  MapTaskProgress sink()
  {
    MapTaskProgress p;
    p.context = this;
    p.report = [](void *c, double percent, const char *text) {
      Recorder *r = (Recorder *)c;
      r->reports.push_back({percent, text});
      if (strstr(text, "files processed")) {
        r->fileReports++;
        if (r->onFileReport) r->onFileReport();
      }
    };
    p.cancelled = [](void *c) {
      Recorder *r = (Recorder *)c;
      return r->cancelAfter >= 0 && r->fileReports + 1 >= r->cancelAfter ? 1 : 0;
    };
    return p;
  }
};

// Pattern maps of 4 x 4 tiles per file: zoom 3 has 2 x 2 files, zoom 4 has
// 4 x 4, so each zoom-3 file receives four zoom-4 files when compressed.
class MapTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    testmaps::PatternMapLayout spec;
    spec.zoomLo = 3;
    spec.zoomHi = 4;
    spec.tilesPerFile = 16;
    master = maptest::patternMap("maptask_master", "Source", spec);
  }
  void SetUp() override
  {
    scratch = orbtest::scratchDir("maptask");
    sourceFolder = join(scratch, "Source");
    fs::copy(master, sourceFolder, fs::copy_options::recursive);
    source = makeTiledMap(nullptr, sourceFolder.c_str(), "OBMap");
    ASSERT_NE(source, nullptr);
  }
  void TearDown() override
  {
    setMapTaskShuffle(0);
    setFileDiskRoom(-1);
    freeTiledMap(target);
    freeTiledMap(source);
  }
  // A new, empty map beside the source (16 tiles per file unless asked).
  TiledMap *newTarget(const std::string &name, int tilesPerFile = 16)
  {
    freeTiledMap(target);
    targetFolder = join(scratch, name);
    target = testmaps::openNewMap(targetFolder, tilesPerFile);
    return target;
  }
  static Region *region(int zoom, int N, int E, int S, int W) { return makeRegion(nullptr, {zoom, N, E, S, W}); }
  static Region *world(int zoom)
  {
    int last = (256 << zoom) - 1;
    return region(zoom, last, last, 0, 0);
  }
  int run(TiledMap *from, TiledMap *to, int kind, Region *r, Recorder *rec = nullptr, MapTaskReport *report = nullptr,
          std::string *out = nullptr)
  {
    MapTaskProgress p;
    if (rec) p = rec->sink();
    int rc = 0;
    std::string text = orbtest::captureOutput([&] { rc = doTiledMapTask(from, to, kind, r, rec ? &p : nullptr, report); });
    if (out) *out = text;
    freeRegion(r);
    return rc;
  }
  static std::string file(const std::string &map, const std::string &stub, int zoom, int fx, int fy)
  {
    return join(maptest::levelFolder(map, stub, zoom), std::to_string(fx) + "_" + std::to_string(fy) + ".obm");
  }
  static std::vector<std::string> names(const std::string &folder)
  {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The tiles of one packed tile file on disk, decoded: slot -> pels.
  static std::map<int, std::string> tilePels(TiledMap *map, int fx, int fy, int zoom)
  {
    std::map<int, std::string> out;
    OBMapFile *f = makeEmptyOBMapFile(map->obmap, fx, fy, zoom);
    if (readOBMapFile(f) == 0)
      for (int r = 0; r < f->D; r++)
        for (int c = 0; c < f->A; c++) {
          MapTile *t = getOBMapFileSlotTile(f, c, r);
          if (t) out[c + r * f->A] = std::string((char *)t->image->pels, 256 * 256 * 4);
          freeMapTile(t);
        }
    freeOBMapFile(f);
    return out;
  }
  static std::string master;
  std::string scratch, sourceFolder, targetFolder;
  TiledMap *source = nullptr, *target = nullptr;
};

std::string MapTaskTest::master;

TEST_F(MapTaskTest, RefusalsGiveTheirCodesAndLines)
{
  ASSERT_NE(newTarget("Target"), nullptr);
  TiledMap *other = testmaps::openNewMap(join(scratch, "Wide"), 64);
  ASSERT_NE(other, nullptr);
  struct Case {
    const char *what;
    TiledMap *from, *to;
    int kind;
    Region *region;
    int rc;
    const char *line;
  } cases[] = {
      {"no Region", source, target, MAPTASK_COPY_LEVEL, nullptr, -2, ""},
      {"no target", source, nullptr, MAPTASK_COPY_LEVEL, world(3), -2, ""},
      {"N = S", source, target, MAPTASK_COPY_LEVEL, region(3, 100, 500, 100, 0), -2,
       "writeOBMapData bad Region: NESW 100 500 100 0\n"},
      {"E = W", source, target, MAPTASK_COPY_LEVEL, region(3, 500, 7, 0, 7), -2, "writeOBMapData bad Region"},
      {"compress at zoom 0", source, source, MAPTASK_COMPRESS, world(0), -2, ""},
      {"delete into another map", source, target, MAPTASK_DELETE, world(3), -2, ""},
      {"copy into itself", source, source, MAPTASK_COPY_LEVEL, world(3), -2, "into itself"},
      {"copy all into itself", source, source, MAPTASK_COPY_ALL, world(3), -2, "into itself"},
      {"unknown kind", source, target, 4, world(3), -2, ""},
      {"tiles per file differ", source, other, MAPTASK_COPY_LEVEL, world(3), -1008,
       "OBMap target map 'Wide' is incompatible with source map 'Source'\n  (64 tiles per file instead of 16)\n"},
      {"no level at the Region's zoom", source, target, MAPTASK_COPY_LEVEL, world(5), 1005, ""},
  };
  for (Case &k : cases) {
    std::string out;
    EXPECT_EQ(run(k.from, k.to, k.kind, k.region, nullptr, nullptr, &out), k.rc) << k.what;
    EXPECT_NE(out.find(k.line), std::string::npos) << k.what << ": " << out;
  }
  // A map made inside the source's folder (after the source was analysed:
  // a folder without a level name there stops a new analysis).
  TiledMap *inside = testmaps::openNewMap(join(sourceFolder, "Inner"), 16);
  ASSERT_NE(inside, nullptr);
  std::string out;
  EXPECT_EQ(run(source, inside, MAPTASK_COPY_LEVEL, world(3), nullptr, nullptr, &out), -2);
  EXPECT_NE(out.find("inside the source map"), std::string::npos) << out;
  // Nothing was written by any refusal: the target holds only its cache.conf.
  EXPECT_EQ(names(targetFolder), std::vector<std::string>{"cache.conf"});
  std::string type = source->type;
  strcpy(source->type, "Web");
  EXPECT_EQ(run(source, target, MAPTASK_COPY_LEVEL, world(3)), -1003);
  strcpy(source->type, type.c_str());
  freeTiledMap(inside);
  freeTiledMap(other);
}

// Compressing zoom 4 into zoom 3: every target tile is the combination of its
// four source tiles, and the files come out the same whatever order the
// level's files are listed in.
TEST_F(MapTaskTest, CompressFourFilesIntoOneWhateverTheListingOrder)
{
  std::map<std::string, std::string> first;
  for (unsigned seed : {0u, 7u, 123457u}) {
    setMapTaskShuffle(seed);
    ASSERT_NE(newTarget("Compressed" + std::to_string(seed)), nullptr);
    Recorder rec;
    MapTaskReport report;
    ASSERT_EQ(run(source, target, MAPTASK_COMPRESS, world(4), &rec, &report), 0);
    EXPECT_EQ(report.filesMet, 16);
    EXPECT_EQ(report.filesDone, 16);
    EXPECT_EQ(report.skippedBlocks, 0);
    EXPECT_EQ(report.bytesDone, getOBMapLevelBytes(source->obmap, 4));
    ASSERT_GE(rec.reports.size(), 18u);
    EXPECT_EQ(rec.reports.front(), std::make_pair(0.0, std::string("Checking files ..")));
    EXPECT_EQ(rec.reports.back(), std::make_pair(100.0, std::string("Operation complete.")));
    EXPECT_EQ(rec.reports[1].second.substr(0, 27), "1 of 16 files processed (6.") << rec.reports[1].second;
    for (size_t i = 1; i < rec.reports.size(); i++) EXPECT_GE(rec.reports[i].first, rec.reports[i - 1].first);
    for (int fy = 0; fy < 2; fy++)
      for (int fx = 0; fx < 2; fx++) {
        std::string bytes = testmaps::readAll(file(targetFolder, "Compressed" + std::to_string(seed) + "_", 3, fx, fy));
        if (seed == 0) first[std::to_string(fx) + "," + std::to_string(fy)] = bytes;
        else EXPECT_EQ(bytes, first[std::to_string(fx) + "," + std::to_string(fy)]) << seed;
      }
  }
  // Pel-equal to combineMapTiles of the four source tiles (after the same
  // encoding the file stores).
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      MapTile *four[4] = {getOBMapMapTile(source->obmap, 2 * x, 2 * y, 4), getOBMapMapTile(source->obmap, 2 * x, 2 * y + 1, 4),
                          getOBMapMapTile(source->obmap, 2 * x + 1, 2 * y, 4),
                          getOBMapMapTile(source->obmap, 2 * x + 1, 2 * y + 1, 4)};
      MapTile *expected = combineMapTiles(four);
      ASSERT_NE(expected, nullptr);
      uint32_t length;
      unsigned char *packed = getImagePacked(expected->image, &length, 1);
      ASSERT_NE(packed, nullptr);
      unsigned char *copy = (unsigned char *)kqxmalloc(length);
      memcpy(copy, packed, length);
      int rc;
      Image *decoded = makeImageFromPacked(nullptr, &rc, copy, length, nullptr);
      ASSERT_NE(decoded, nullptr);
      MapTile *got = getOBMapMapTile(target->obmap, x, y, 3);
      ASSERT_NE(got, nullptr) << x << "," << y;
      EXPECT_EQ(memcmp(got->image->pels, decoded->pels, 256 * 256 * 4), 0) << x << "," << y;
      freeMapTile(got);
      freeImage(decoded);
      freeMapTile(expected);
      for (MapTile *t : four) freeMapTile(t);
    }
}

// Four source files feed each target file. A compress stopped part way (a
// cancel, a full disk) still keeps what every file counted as done gave, and
// counts nothing that did not reach the disk.
TEST_F(MapTaskTest, ACompressStoppedPartWayKeepsWhatItsDoneFilesGave)
{
  ASSERT_NE(newTarget("Whole"), nullptr);
  ASSERT_EQ(run(source, target, MAPTASK_COMPRESS, world(4)), 0);
  std::map<std::string, std::string> whole;
  for (const std::string &f : testmaps::levelFiles(targetFolder, 3)) whole[fs::path(f).filename().string()] = testmaps::readAll(f);
  ASSERT_EQ(whole.size(), 4u);
  std::map<std::string, std::map<int, std::string>> wholePels;
  for (int fy = 0; fy < 2; fy++)
    for (int fx = 0; fx < 2; fx++) wholePels[std::to_string(fx) + "_" + std::to_string(fy)] = tilePels(target, fx, fy, 3);

  // Cancelled after 1, 6 and 9 source files: 4 tiles stored per file done,
  // each the tile the whole run stored.
  for (int k : {1, 6, 9}) {
    ASSERT_NE(newTarget("Stopped" + std::to_string(k)), nullptr);
    Recorder rec;
    rec.cancelAfter = k;
    MapTaskReport report;
    EXPECT_EQ(run(source, target, MAPTASK_COMPRESS, world(4), &rec, &report), MAPTASK_CANCELLED) << k;
    EXPECT_EQ(report.filesDone, k);
    size_t tiles = 0;
    for (auto &w : wholePels) {
      int fx = w.first[0] - '0', fy = w.first[2] - '0';
      for (auto &t : tilePels(target, fx, fy, 3)) {
        tiles++;
        EXPECT_EQ(t.second, w.second[t.first]) << k << ": " << w.first << " slot " << t.first;
      }
    }
    EXPECT_EQ(tiles, 4u * k);
  }

  // The disk fills part way: the files written are those of the whole run,
  // no temporary is left, and only the source files whose target reached the
  // disk count as done.
  int64_t all = 0;
  for (auto &w : whole) all += (int64_t)w.second.size();
  ASSERT_NE(newTarget("Full"), nullptr);
  setFileDiskRoom(all / 2);
  MapTaskReport report;
  int rc = run(source, target, MAPTASK_COMPRESS, world(4), nullptr, &report);
  setFileDiskRoom(-1);
  EXPECT_EQ(rc, -15);
  std::vector<std::string> written = names(maptest::levelFolder(targetFolder, "Full_", 3));
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), 4u);
  for (const std::string &name : written) EXPECT_EQ(testmaps::readAll(file(targetFolder, "Full_", 3, name[0] - '0', name[2] - '0')), whole[name]) << name;
  EXPECT_EQ(report.filesDone, 4 * (int64_t)written.size());
}

// Compressing one source file again into a target that holds the whole level:
// its quarter is replaced and the other three stay as they were.
TEST_F(MapTaskTest, CompressingAgainKeepsTheTargetFilesOtherTiles)
{
  ASSERT_NE(newTarget("Again"), nullptr);
  ASSERT_EQ(run(source, target, MAPTASK_COMPRESS, world(4)), 0);
  std::string path = file(targetFolder, "Again_", 3, 0, 0);
  std::string before = testmaps::readAll(path);
  std::map<int, std::string> pels = tilePels(target, 0, 0, 3);
  ASSERT_EQ(pels.size(), 16u);
  // Source file (0, 0) of zoom 4: tile columns and rows 0 .. 3.
  MapTaskReport report;
  ASSERT_EQ(run(source, target, MAPTASK_COMPRESS, region(4, 4095, 1023, 3072, 0), nullptr, &report), 0);
  EXPECT_EQ(report.filesDone, 1);
  EXPECT_EQ(tilePels(target, 0, 0, 3), pels);
  EXPECT_EQ(testmaps::readAll(path), before);
}

TEST_F(MapTaskTest, CopyFastTakesWholeFilesAndSlowTakesSlotBytes)
{
  ASSERT_NE(newTarget("Whole"), nullptr);
  ASSERT_EQ(run(source, target, MAPTASK_COPY_LEVEL, world(4)), 0);
  for (int fy = 0; fy < 4; fy++)
    for (int fx = 0; fx < 4; fx++)
      EXPECT_EQ(testmaps::readAll(file(targetFolder, "Whole_", 4, fx, fy)), testmaps::readAll(file(sourceFolder, "Source_", 4, fx, fy)));
  EXPECT_EQ(testmaps::readAll(join(targetFolder, "cache.conf")), testmaps::readAll(join(sourceFolder, "cache.conf")));

  // One tile column (x = 5 at zoom 4) of files (1, *): those four tiles only,
  // each with the source's own bytes.
  ASSERT_NE(newTarget("Part"), nullptr);
  MapTaskReport report;
  ASSERT_EQ(run(source, target, MAPTASK_COPY_LEVEL, region(4, 4095, 5 * 256 + 255, 0, 5 * 256), nullptr, &report), 0);
  EXPECT_EQ(report.filesDone, 4);
  for (int fy = 0; fy < 4; fy++) {
    OBMapFile *s = makeEmptyOBMapFile(source->obmap, 1, fy, 4), *t = makeEmptyOBMapFile(target->obmap, 1, fy, 4);
    ASSERT_EQ(readOBMapFile(s), 0);
    ASSERT_EQ(readOBMapFile(t), 0);
    // The Region is aligned to 512 pels: columns 4 and 5 (slots 0 and 1).
    EXPECT_EQ(countOBMapFileTiles(t), 8);
    for (int i = 0; i < 16; i++) {
      bool wanted = i % 4 < 2;
      ASSERT_EQ(t->slots[i].length != 0, wanted) << i;
      if (wanted) {
        EXPECT_EQ(memcmp(t->bytes + t->slots[i].position, s->bytes + s->slots[i].position, (size_t)s->slots[i].length), 0);
      }
    }
    freeOBMapFile(s);
    freeOBMapFile(t);
  }
  EXPECT_FALSE(fs::exists(file(targetFolder, "Part_", 4, 0, 0)));
}

TEST_F(MapTaskTest, CopyAllLevelsAlsoFromARegionAtZoomZero)
{
  ASSERT_NE(newTarget("All"), nullptr);
  MapTaskReport report;
  ASSERT_EQ(run(source, target, MAPTASK_COPY_ALL, world(0), nullptr, &report), 0);
  EXPECT_EQ(report.filesDone, 4 + 16);
  EXPECT_EQ(testmaps::levelFiles(targetFolder, 3).size(), 4u);
  EXPECT_EQ(testmaps::levelFiles(targetFolder, 4).size(), 16u);
  EXPECT_EQ(getTiledMapMinZoom(target), 3);
  EXPECT_EQ(getTiledMapMaxZoom(target), 4);
}

TEST_F(MapTaskTest, DeleteTakesWholeFilesAndAnEmptyLevelFolder)
{
  // A Region over one tile of file (1, 0) at zoom 3 deletes the whole file.
  MapTaskReport report;
  ASSERT_EQ(run(source, source, MAPTASK_DELETE, region(3, 2047, 1024 + 10, 2047 - 10, 1024), nullptr, &report), 0);
  EXPECT_EQ(report.filesDone, 1);
  EXPECT_FALSE(fs::exists(file(sourceFolder, "Source_", 3, 1, 0)));
  EXPECT_TRUE(fs::exists(file(sourceFolder, "Source_", 3, 0, 0)));
  ASSERT_EQ(run(source, source, MAPTASK_DELETE, world(3)), 0);
  EXPECT_FALSE(fs::exists(maptest::levelFolder(sourceFolder, "Source_", 3)));
  EXPECT_EQ(getTiledMapMinZoom(source), 4);
}

// A delete that fails is a failure, never "completed successfully".
TEST_F(MapTaskTest, AFailedDeleteIsReportedAsAFailure)
{
  std::string level = maptest::levelFolder(sourceFolder, "Source_", 4);
  Recorder rec;
  // After the first file is gone, every remaining file becomes a folder that
  // cannot be deleted as a file.
  rec.onFileReport = [&] {
    if (rec.fileReports != 1) return;
    for (const std::string &f : testmaps::levelFiles(sourceFolder, 4)) {
      fs::remove(f);
      fs::create_directories(join(f, "held"));
    }
  };
  MapTaskReport report;
  int rc = run(source, source, MAPTASK_DELETE, world(4), &rec, &report);
  EXPECT_EQ(rc, MAPTASK_DELETE_FAILED);
  EXPECT_EQ(report.filesDone, 1);
  EXPECT_EQ(report.failedDeletes, 15);
  char text[400];
  formatMapTaskResult(text, sizeof text, "Delete layer", rc, "Source", "Source", &report);
  EXPECT_STREQ(text, "Delete layer failed: rc=-30\n['Source' to 'Source'.]\nFor more detail, please start Console and try "
                     "again.\n15 files could not be deleted.");
  EXPECT_TRUE(fs::is_directory(level));
}

// A progress box finishes at the first report of 100 %: that report is the
// task's last, says "Operation complete." and comes only once every target
// file is on disk (compress writes each target after its last source file).
TEST_F(MapTaskTest, OneHundredPercentIsTheLastReportAndFollowsTheLastWrite)
{
  struct Case {
    const char *name;
    int kind, level;
  } cases[] = {{"Compressed", MAPTASK_COMPRESS, 3}, {"Copied", MAPTASK_COPY_LEVEL, 4}, {"Deleted", MAPTASK_DELETE, 4}};
  for (const Case &c : cases) {
    TiledMap *to = c.kind == MAPTASK_DELETE ? source : newTarget(c.name);
    ASSERT_NE(to, nullptr);
    std::string folder = c.kind == MAPTASK_DELETE ? sourceFolder : targetFolder;
    // Each file of the level by its name: its size and a hash of its bytes.
    auto disk = [&] {
      std::map<std::string, std::pair<size_t, size_t>> files;
      for (const std::string &f : testmaps::levelFiles(folder, c.level)) {
        std::string bytes = testmaps::readAll(f);
        files[fs::path(f).filename().string()] = {bytes.size(), std::hash<std::string>()(bytes)};
      }
      return files;
    };
    using Disk = std::map<std::string, std::pair<size_t, size_t>>;
    std::vector<std::pair<double, std::string>> reports;
    Disk atHundred;
    MapTaskProgress p;
    struct Context {
      std::vector<std::pair<double, std::string>> *reports;
      Disk *atHundred;
      std::function<Disk()> disk;
    } context = {&reports, &atHundred, disk};
    p.context = &context;
    p.report = [](void *x, double percent, const char *text) {
      Context *k = (Context *)x;
      if (percent >= 100 && k->atHundred->empty()) *k->atHundred = k->disk();
      k->reports->push_back({percent, text});
    };
    p.cancelled = nullptr;
    Region *r = world(4);
    int rc = 0;
    orbtest::captureOutput([&] { rc = doTiledMapTask(source, to, c.kind, r, &p, nullptr); });
    freeRegion(r);
    ASSERT_EQ(rc, 0) << c.name;
    ASSERT_GE(reports.size(), 3u) << c.name;
    EXPECT_EQ(reports.back(), std::make_pair(100.0, std::string("Operation complete."))) << c.name;
    for (size_t i = 0; i + 1 < reports.size(); i++) EXPECT_LT(reports[i].first, 100) << c.name << " " << reports[i].second;
    // The files' reports still say that all the data was processed.
    EXPECT_NE(reports[reports.size() - 2].second.find("(100.0% of data)"), std::string::npos) << c.name;
    Disk end = disk();
    EXPECT_EQ(atHundred, end) << c.name;
    EXPECT_EQ(end.size(), c.kind == MAPTASK_DELETE ? 0u : c.kind == MAPTASK_COMPRESS ? 4u : 16u) << c.name;
  }
}

TEST_F(MapTaskTest, CancelStopsAfterTheCurrentFile)
{
  for (int k : {1, 5}) {
    ASSERT_NE(newTarget("Cancelled" + std::to_string(k)), nullptr);
    Recorder rec;
    rec.cancelAfter = k;
    MapTaskReport report;
    EXPECT_EQ(run(source, target, MAPTASK_COPY_LEVEL, world(4), &rec, &report), MAPTASK_CANCELLED);
    EXPECT_EQ(report.filesDone, k);
    EXPECT_EQ(testmaps::levelFiles(targetFolder, 4).size(), (size_t)k);
    EXPECT_NE(rec.reports.back().second, "Operation complete.");
  }
}

// The disk fills while files are written: the task ends with the write's
// code, every file written before is whole, and no temporary file is left.
TEST_F(MapTaskTest, AFailedWriteLeavesEarlierFilesWholeAndNoTemporaries)
{
  ASSERT_NE(newTarget("Full"), nullptr);
  int64_t level = getOBMapLevelBytes(source->obmap, 4);
  setFileDiskRoom(level / 2);
  int rc = run(source, target, MAPTASK_COPY_LEVEL, world(4));
  setFileDiskRoom(-1);
  EXPECT_EQ(rc, -15);
  std::vector<std::string> written = names(maptest::levelFolder(targetFolder, "Full_", 4));
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), 16u);
  for (const std::string &name : written) {
    int fx, fy;
    ASSERT_TRUE(parseOBMapFileName(name.c_str(), &fx, &fy)) << name;  // no temporaries
    EXPECT_EQ(testmaps::readAll(file(targetFolder, "Full_", 4, fx, fy)), testmaps::readAll(file(sourceFolder, "Source_", 4, fx, fy)));
  }
}

// Only a missing target file is started empty: a damaged or unreadable one
// ends the task and stays as it is.
TEST_F(MapTaskTest, ADamagedOrUnreadableTargetFileIsNeverOverwritten)
{
  ASSERT_NE(newTarget("Kept"), nullptr);
  std::string level = maptest::levelFolder(targetFolder, "Kept_", 3);
  fs::create_directories(level);
  std::string damaged = file(targetFolder, "Kept_", 3, 0, 0);
  testmaps::writeAll(damaged, "garbage that is not a packed tile file");
  int rc = run(source, target, MAPTASK_COPY_LEVEL, world(3));
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, MAPTASK_NO_DATA);
  EXPECT_EQ(testmaps::readAll(damaged), "garbage that is not a packed tile file");
  fs::remove(damaged);
  fs::create_directories(join(damaged, "x"));  // there, but cannot be opened as a file
  rc = run(source, target, MAPTASK_COPY_LEVEL, world(3));
  EXPECT_EQ(rc, -13);
  EXPECT_TRUE(fs::is_directory(damaged));
}

// Tiles drawing made up (stored in a map's cache) are never written: not from
// the target's cached object, not copied from the source's, not compressed.
TEST_F(MapTaskTest, MadeUpTilesAreNeverWrittenIntoAMap)
{
  ASSERT_NE(newTarget("Clean"), nullptr);
  // While the task copies tile columns 0 and 1 into files (0, 0..3) at zoom
  // 4, drawing makes up tile column 3 of each and stores it in the target's
  // cache; it keeps each file's object.
  Recorder rec;
  std::vector<OBMapFile *> held;
  rec.onFileReport = [&] {
    if (rec.fileReports != 1) return;
    for (int fy = 0; fy < 4; fy++) {
      for (int r = 0; r < 4; r++)
        saveOBMapMapTile(target->obmap, makeMapTile(nullptr, 3, fy * 4 + r, 4, testmaps::makePatternImage(4, 3, r, false)));
      int rc;
      held.push_back(findOBMapFile(target->obmap, 0, fy, 4, &rc));
    }
  };
  ASSERT_EQ(run(source, target, MAPTASK_COPY_LEVEL, region(4, 4095, 255, 0, 0), &rec), 0);
  for (int fy = 0; fy < 4; fy++) {
    std::map<int, std::string> got = tilePels(target, 0, fy, 4);
    EXPECT_EQ(got.size(), 8u) << fy;  // columns 0 and 1 (aligned to 512 pels)
    for (int r = 0; r < 4; r++) EXPECT_EQ(got.count(3 + r * 4), 0u) << fy;
    // The task wrote through drawing's object: one object for the file.
    ASSERT_NE(held[fy], nullptr);
    EXPECT_EQ(countOBMapFileTiles(held[fy]), 8) << fy;
    freeOBMapFile(held[fy]);
  }

  // A source file with a hole whose place drawing filled: the hole is copied
  // as a hole, and compress leaves the block out and counts it.
  std::string holed = join(scratch, "Holed");
  testmaps::PatternMapLayout spec;
  spec.zoomLo = spec.zoomHi = 4;
  spec.tilesPerFile = 16;
  spec.holeEvery = 5;
  ASSERT_EQ(testmaps::writePatternMap(holed, spec), 0);
  TiledMap *h = makeTiledMap(nullptr, holed.c_str(), "OBMap");
  std::map<int, std::string> before = tilePels(h, 0, 0, 4);
  ASSERT_LT(before.size(), 16u);
  int hole = 0;
  while (before.count(hole)) hole++;
  ASSERT_EQ(saveOBMapMapTile(h->obmap, makeMapTile(nullptr, hole % 4, hole / 4, 4, testmaps::makePatternImage(4, 0, 0, false))), 0);
  ASSERT_NE(newTarget("FromHoled"), nullptr);
  ASSERT_EQ(run(h, target, MAPTASK_COPY_LEVEL, world(4)), 0);
  EXPECT_EQ(tilePels(target, 0, 0, 4).size(), before.size());
  ASSERT_EQ(saveOBMapMapTile(h->obmap, makeMapTile(nullptr, hole % 4, hole / 4, 4, testmaps::makePatternImage(4, 0, 0, false))), 0);
  MapTaskReport report;
  ASSERT_EQ(run(h, h, MAPTASK_COMPRESS, world(4), nullptr, &report), 0);
  EXPECT_GT(report.skippedBlocks, 0);
  EXPECT_EQ(tilePels(h, 0, 0, 3).count((hole % 4) / 2 + (hole / 4) / 2 * 4), 0u);
  freeTiledMap(h);
}

// What compress leaves out is said: undecodable tiles and incomplete blocks;
// a compress that met files but stored nothing is "no data", not success.
TEST_F(MapTaskTest, CompressCountsWhatItLeftOutAndNothingStoredIsNoData)
{
  std::string path = file(sourceFolder, "Source_", 4, 0, 0);
  std::string bytes = testmaps::readAll(path);
  uint32_t start = getOBMapDataStart(4, 4);
  memset(&bytes[start], 0, 8);  // the first tile is no picture any more
  testmaps::writeAll(path, bytes);
  ASSERT_NE(newTarget("Lossy"), nullptr);
  MapTaskReport report;
  int rc = run(source, target, MAPTASK_COMPRESS, world(4), nullptr, &report);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(report.undecodable, 1);
  EXPECT_EQ(report.skippedBlocks, 1);
  char text[400];
  formatMapTaskResult(text, sizeof text, "Compress layer", rc, "Source", "Lossy", &report);
  EXPECT_STREQ(text, "Compress layer completed successfully.\n['Source' to 'Lossy'.]\n\n1 tiles could not be decoded and "
                     "were left out.\n1 blocks of 2 x 2 tiles at the level's edge were incomplete and left out.");

  // One tile per file: no file has a block of four to combine.
  std::string single = join(scratch, "Single");
  testmaps::PatternMapLayout spec;
  spec.zoomLo = spec.zoomHi = 2;
  spec.tilesPerFile = 1;
  ASSERT_EQ(testmaps::writePatternMap(single, spec), 0);
  TiledMap *s = makeTiledMap(nullptr, single.c_str(), "OBMap");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(run(s, s, MAPTASK_COMPRESS, world(2)), MAPTASK_NO_DATA);
  EXPECT_FALSE(hasTiledMapZoom(s, 1));
  freeTiledMap(s);
}

TEST(MapTaskResult, TextsOfEachOutcome)
{
  struct Case {
    int rc;
    const char *text;
  } cases[] = {
      {0, "Copy layer completed successfully.\n['A' to 'B'.]\n"},
      {1006, "Copy layer to 'B' was cancelled\nNote that the target map may well be incomplete."},
      {1005, "Copy layer had no data in 'A' to process, so no changes have been made\n"},
      {-1008, "Copy layer failed: rc=-1008\n['A' to 'B'.]\nFor more detail, please start Console and try again."},
  };
  MapTaskReport none = {};
  for (const Case &k : cases) {
    char text[300];
    formatMapTaskResult(text, sizeof text, "Copy layer", k.rc, "A", "B", &none);
    EXPECT_STREQ(text, k.text);
  }
  char small[12];
  EXPECT_EQ(formatMapTaskResult(small, sizeof small, nullptr, 0, "A", "B", nullptr), 11);
  EXPECT_STREQ(small, "Operation c");
}

// A map compressed into itself while other threads draw it at both zooms
// (drawing combines the finer tiles into the very files the task writes, and
// stores what it made up in the cache): the files come out byte for byte as
// the task alone writes them.
TEST(MapTaskThreads, TaskAgainstDrawingOnAnotherThread)
{
  ORB_REQUIRE_THREADS();
  testmaps::PatternMapLayout spec;
  spec.zoomLo = spec.zoomHi = 4;
  spec.tilesPerFile = 16;
  auto compress = [](TiledMap *map) {
    Region *r = makeRegion(nullptr, {4, 4095, 4095, 0, 0});
    int rc = 0;
    orbtest::captureOutput([&] { rc = doTiledMapTask(map, map, MAPTASK_COMPRESS, r, nullptr, nullptr); });
    freeRegion(r);
    return rc;
  };
  std::string aloneFolder = maptest::patternMap("maptask_alone", "Solo", spec);
  TiledMap *alone = makeTiledMap(nullptr, aloneFolder.c_str(), "OBMap");
  ASSERT_EQ(compress(alone), 0);
  freeTiledMap(alone);

  std::string sharedFolder = maptest::patternMap("maptask_shared", "Solo", spec);
  TiledMap *shared = makeTiledMap(nullptr, sharedFolder.c_str(), "OBMap");
  std::atomic<bool> done{false};
  std::vector<std::thread> drawers;
  for (int d = 0; d < 4; d++)
    drawers.emplace_back([&, d] {
      Canvas *c = makeCanvas(nullptr, 512, 512);
      for (int i = d; !done.load(); i++) {
        int zoom = 3 + i % 2;
        DrawContext dc = {c, (i * 97) % ((256 << zoom) - 512), (i * 61) % ((256 << zoom) - 512), zoom};
        drawTiledMap(shared, nullptr, &dc, 1, 100);
        MapTile *tile = nullptr;
        if (getTiledMapMapTile(shared, GXYZ{(i * 37) % 2048, (i * 53) % 2048, 3}, &tile) == 0) freeMapTile(tile);
      }
      freeCanvas(c);
    });
  int rc = compress(shared);
  done = true;
  for (std::thread &t : drawers) t.join();
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 4; i++) {
    std::string name = std::to_string(i % 2) + "_" + std::to_string(i / 2) + ".obm";
    EXPECT_EQ(testmaps::readAll(join(maptest::levelFolder(sharedFolder, "Solo_", 3), name)),
              testmaps::readAll(join(maptest::levelFolder(aloneFolder, "Solo_", 3), name)))
        << name;
  }
  freeTiledMap(shared);
}

}  // namespace
