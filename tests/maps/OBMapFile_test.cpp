/*
 * Tests packed tile files, each holding a 4 x 4 block of tile slots in one byte buffer. A pattern
 * map with zooms 3..4 is built once per suite, and each test opens its own recursive copy as a
 * TiledMap. The tests cover reading whole files and decoding tiles on demand, error codes for
 * damaged, missing or unreadable files, and writes that keep untouched slots intact and leave the
 * old file whole when they fail. They also cover copying, compressing from the next zoom up, and
 * computing bounds. Every OBMapFile made in a test is freed before TearDown frees the map.
 */
#include "maps/OBMapFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/File.h"
#include "foundation/memory.h"
#include "imaging/ImageCodec.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/TiledMap.h"
#include "maptest.h"

namespace {

class PackedFile : public ::testing::Test {
 protected:
  // One pattern map for the suite; each test works on a copy of its own.
  static void SetUpTestSuite()
  {
    testmaps::PatternMapLayout spec;
    spec.zoomLo = 3;
    spec.zoomHi = 4;
    spec.tilesPerFile = 16;  // 4 x 4
    master = maptest::patternMap("packedfile_master", "Pattern", spec);
  }
  void SetUp() override
  {
    folder = testmaps::join(orbtest::scratchDir("packedfile"), "Pattern");
    // Copying per test keeps one test's writes and damaged files out of every other test's map.
    std::filesystem::copy(master, folder, std::filesystem::copy_options::recursive);
    map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
    ASSERT_NE(map, nullptr);
  }
  void TearDown() override { freeTiledMap(map); }
  // The file is returned even when reading fails, so the caller must free it either way; the
  // status comes back through rc.
  OBMapFile *read(int fx, int fy, int zoom, int *rc)
  {
    OBMapFile *f = makeEmptyOBMapFile(map->obmap, fx, fy, zoom);
    *rc = readOBMapFile(f);
    return f;
  }
  // The file's path as the test's own file calls take it.
  std::string diskPath(int fx, int fy, int zoom)
  {
    return testmaps::join(maptest::levelFolder(folder, "Pattern_", zoom), std::to_string(fx) + "_" + std::to_string(fy) + ".obm");
  }
  static std::string master;
  std::string folder;
  TiledMap *map = nullptr;
};

std::string PackedFile::master;

TEST_F(PackedFile, ReadsWholeAndDecodesOnDemand)
{
  int rc;
  // File (1, 0) holds tile columns 4..7 and rows 0..3. Tile (6, 3) is therefore slot column 2, row
  // 3, at index 2 + 3 * 4 = 14.
  OBMapFile *f = read(1, 0, 3, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(countOBMapFileTiles(f), 16);
  // Reading loads only the packed bytes; a tile is decoded the first time it is asked for.
  EXPECT_EQ(f->slots[0].tile, nullptr);  // nothing decoded yet
  MapTile *t = getOBMapFileMapTile(f, 6, 3, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->x, 6);
  EXPECT_EQ(t->y, 3);
  EXPECT_EQ(t->source, f);
  EXPECT_EQ(f->slots[2 + 3 * 4].tile, t);  // kept in its slot, one reference for us
  EXPECT_EQ(t->refs, 1);
  // Slot coordinates are relative to the file. The same decoded object comes back with a reference
  // for the caller, which the next line drops.
  MapTile *again = getOBMapFileSlotTile(f, 2, 3);
  EXPECT_EQ(again, t);
  freeMapTile(again);
  EXPECT_EQ(getOBMapFileMapTile(f, 6, 3, 4), nullptr);  // other zoom
  EXPECT_EQ(getOBMapFileMapTile(f, 2, 3, 3), nullptr);  // another file's tile
  // Slot columns run 0..3, so 4 is out of range.
  EXPECT_EQ(getOBMapFileSlotTile(f, 4, 0), nullptr);
  freeMapTile(t);
  freeOBMapFile(f);
}

TEST_F(PackedFile, EveryReadErrorOnDamagedCopies)
{
  struct {
    const char *kind;
    int rc;
  } cases[] = {{"truncated", -23}, {"badindex", -23}, {"toomany", -22}, {"decreasing", -23}, {"pastend", -23}};
  for (const auto &c : cases) {
    std::string damaged = testmaps::join(orbtest::scratchDir(std::string("damaged_") + c.kind), "Pattern");
    ASSERT_EQ(testmaps::damageCopy(folder, damaged, c.kind, 3, 16), 0) << c.kind;
    TiledMap *m = makeTiledMap(nullptr, damaged.c_str(), "OBMap");
    ASSERT_NE(m, nullptr);
    OBMapFile *f = makeEmptyOBMapFile(m->obmap, 0, 0, 3);
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(readOBMapFile(f), c.rc) << c.kind; });
    // After any failed read no bytes are kept and no tiles are counted.
    EXPECT_EQ(f->bytes, nullptr) << c.kind;
    EXPECT_EQ(countOBMapFileTiles(f), 0) << c.kind;
    if (c.rc == -22) {
      EXPECT_NE(out.find("tilecount>slots [65535>16]"), std::string::npos) << out;
    }
    freeOBMapFile(f);
    freeTiledMap(m);
  }
  int rc;
  OBMapFile *f = read(5, 5, 3, &rc);
  EXPECT_EQ(rc, -12);  // absent
  freeOBMapFile(f);
  std::string level = maptest::levelFolder(folder, "Pattern_", 3);
  std::filesystem::create_directory(testmaps::join(level, "3_3.obm"));
  f = read(3, 3, 3, &rc);
  // The three path cases give distinct codes: no file gives -12, a directory in its place gives
  // -13, and an empty file gives -11.
  EXPECT_EQ(rc, -13);  // there, but not readable: never taken for absent
  freeOBMapFile(f);
  testmaps::writeAll(testmaps::join(level, "0_1.obm"), "");
  f = read(0, 1, 3, &rc);
  EXPECT_EQ(rc, -11);
  freeOBMapFile(f);
}

TEST_F(PackedFile, WrongSizedTileIsRefusedBeforeDecoding)
{
  std::string damaged = testmaps::join(orbtest::scratchDir("damaged_wrongsize"), "Pattern");
  ASSERT_EQ(testmaps::damageCopy(folder, damaged, "wrongsize", 3, 16), 0);
  TiledMap *m = makeTiledMap(nullptr, damaged.c_str(), "OBMap");
  OBMapFile *f = makeEmptyOBMapFile(m->obmap, 0, 0, 3);
  // Tile sizes are checked only at decode, so the read succeeds. The bad slot then yields null,
  // stays undecoded and does not stop its neighbours from decoding.
  ASSERT_EQ(readOBMapFile(f), 0);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(getOBMapFileSlotTile(f, 0, 0), nullptr); });
  EXPECT_NE(out.find("OBMapFile get: bad tilesize (512x512)"), std::string::npos) << out;
  EXPECT_EQ(f->slots[0].tile, nullptr);
  MapTile *t = getOBMapFileSlotTile(f, 1, 0);  // the others still decode
  EXPECT_NE(t, nullptr);
  freeMapTile(t);
  freeOBMapFile(f);
  freeTiledMap(m);
}

TEST_F(PackedFile, WriteKeepsUnchangedTilesByteForByte)
{
  int rc;
  OBMapFile *f = read(0, 0, 3, &rc);
  ASSERT_EQ(rc, 0);
  std::string before = testmaps::readAll(diskPath(0, 0, 3));
  // The slot spans are kept so that old tile bytes can be compared after the rewrite.
  OBMapSlot spans[16];
  memcpy(spans, f->slots, sizeof spans);
  // Replace slot (1, 2) by a tile of its own.
  Image *im = testmaps::makePatternImage(9, 9, 9, false);
  MapTile *mine = makeMapTile(nullptr, 1, 2, 3, im);
  // The file gets its own reference, so the test's reference to mine survives until the final
  // freeMapTile. Tile (1, 2) in file (0, 0) is slot 1 + 2 * 4 = 9.
  ASSERT_EQ(saveOBMapFileMapTile(f, addMapTileRef(mine)), 0);
  ASSERT_EQ(writeOBMapFile(f), 0);
  // The object now holds what it wrote, and no decoded tile.
  EXPECT_EQ(std::string((const char *)f->bytes, f->length), testmaps::readAll(diskPath(0, 0, 3)));
  for (int i = 0; i < 16; i++) EXPECT_EQ(f->slots[i].tile, nullptr) << i;
  OBMapFile *g = read(0, 0, 3, &rc);
  ASSERT_EQ(rc, 0);
  uint32_t length;
  // The replaced slot must hold exactly the JPEG encoding of the new image.
  unsigned char *jpeg = getImageJPG(im, &length);
  for (int i = 0; i < 16; i++) {
    std::string old(before.data() + spans[i].position, (size_t)spans[i].length);
    std::string now((const char *)g->bytes + g->slots[i].position, (size_t)g->slots[i].length);
    if (i == 1 + 2 * 4) {
      EXPECT_EQ(now, std::string((const char *)jpeg, length));
    } else {
      EXPECT_EQ(now, old) << i;
    }
  }
  freeOBMapFile(g);
  freeOBMapFile(f);
  freeMapTile(mine);
}

TEST_F(PackedFile, FailedOrEmptyWritesLeaveTheOldFileWhole)
{
  int rc;
  OBMapFile *f = read(0, 0, 3, &rc);
  std::string before = testmaps::readAll(diskPath(0, 0, 3));
  Image *im = testmaps::makePatternImage(1, 1, 1, false);
  saveOBMapFileMapTile(f, makeMapTile(nullptr, 0, 0, 3, im));
  for (int64_t room : {0, 10, 200, 5000}) {
    // Each disk-room limit from 0 to 5000 bytes must make the write fail with -15. The limit is
    // lifted before the file is read back for comparison.
    setFileDiskRoom(room);
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(writeOBMapFile(f), -15) << room; });
    setFileDiskRoom(-1);
    EXPECT_NE(out.find("OBMapFile write error ["), std::string::npos) << out;
    EXPECT_EQ(testmaps::readAll(diskPath(0, 0, 3)), before) << room;
  }
  OBMapFile *empty = makeEmptyOBMapFile(map->obmap, 0, 0, 3);
  // A file with nothing loaded is refused with -22 and does not touch the file on disk.
  EXPECT_EQ(writeOBMapFile(empty), -22);
  EXPECT_EQ(testmaps::readAll(diskPath(0, 0, 3)), before);
  freeOBMapFile(empty);
  freeOBMapFile(f);
  // Nothing but the packed tile files is left in the level folder.
  for (auto &e : std::filesystem::directory_iterator(maptest::levelFolder(folder, "Pattern_", 3)))
    EXPECT_EQ(e.path().extension(), ".obm") << e.path();
}

TEST_F(PackedFile, CopyFastAndSlow)
{
  int rc;
  OBMapFile *source = read(1, 1, 3, &rc);
  ASSERT_EQ(rc, 0);
  OBMapFile *target = makeEmptyOBMapFile(map->obmap, 1, 1, 3);
  // An empty target with no region takes the whole packed file.
  ASSERT_EQ(copyOBMapFile(target, source, nullptr), 0);  // whole file into an empty target
  EXPECT_EQ(target->length, source->length);
  EXPECT_EQ(countOBMapFileTiles(target), 16);
  MapTile *t = getOBMapFileSlotTile(source, 0, 0);
  // The decoded tile stays in source slot 0 after the test's reference is dropped, so the next
  // copy can share it.
  freeMapTile(t);
  freeOBMapFile(target);
  target = makeEmptyOBMapFile(map->obmap, 1, 1, 3);
  ASSERT_EQ(copyOBMapFile(target, source, nullptr), 0);
  EXPECT_EQ(target->slots[0].tile, source->slots[0].tile);  // decoded tiles are shared
  freeOBMapFile(target);
  // A Region covering only tile column 4 (x 1024..1279 at zoom 3) takes the slow path.
  Region *r = makeRegion(nullptr, {3, 2047, 1279, 0, 1024});
  target = makeEmptyOBMapFile(map->obmap, 1, 1, 3);
  ASSERT_EQ(copyOBMapFile(target, source, r), 0);
  EXPECT_EQ(countOBMapFileTiles(target), 4);
  // The slow path takes each slot's packed bytes as they are: nothing is
  // decoded, and each copied tile's bytes are the source's.
  for (int row = 0; row < 4; row++) {
    const OBMapSlot &t = target->slots[row * 4], &s = source->slots[row * 4];
    EXPECT_EQ(t.tile, nullptr);
    ASSERT_EQ(t.length, s.length);
    EXPECT_EQ(memcmp(target->bytes + t.position, source->bytes + s.position, (size_t)s.length), 0);
  }
  freeOBMapFile(target);
  freeRegion(r);
  OBMapFile *other = makeOBMapFileAt(nullptr, "x", 8, 8, 1, 1, 3);
  // A target at a different place is refused with -17, and a null target with -2.
  EXPECT_EQ(copyOBMapFile(other, source, nullptr), -17);
  EXPECT_EQ(copyOBMapFile(nullptr, source, nullptr), -2);
  freeOBMapFile(other);
  freeOBMapFile(source);
}

TEST_F(PackedFile, CompressFillsOneQuarter)
{
  // Zoom 4 file (3, 1) of 4 x 4 slots goes into zoom 3 file (1, 0): columns
  // 2..3, rows 2..3 of the target.
  int rc;
  // Zoom 4 file (3, 1) spans tiles 12..15 by 4..7. Halved, these are 6..7 by 2..3, which sit in
  // zoom 3 file (1, 0) at slot columns and rows 2..3.
  OBMapFile *source = read(3, 1, 4, &rc);
  ASSERT_EQ(rc, 0);
  OBMapFile *target = makeEmptyOBMapFile(map->obmap, 1, 0, 3);
  ASSERT_EQ(compressOBMapFile(target, source, nullptr), 0);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(target->slots[c + 4 * r].tile != nullptr, c >= 2 && r >= 2) << c << "," << r;
  MapTile *t = target->slots[2 + 4 * 2].tile;
  EXPECT_EQ(t->x, 6);
  EXPECT_EQ(t->y, 2);
  EXPECT_EQ(t->zoom, 3);
  freeOBMapFile(target);
  target = makeEmptyOBMapFile(map->obmap, 1, 0, 2);
  EXPECT_EQ(compressOBMapFile(target, source, nullptr), -2);  // not one zoom apart
  freeOBMapFile(target);
  freeOBMapFile(source);
  OBMapFile *missing = makeEmptyOBMapFile(map->obmap, 7, 7, 4);
  target = makeEmptyOBMapFile(map->obmap, 3, 3, 3);
  // A source file that does not exist on disk gives -16.
  EXPECT_EQ(compressOBMapFile(target, missing, nullptr), -16);
  freeOBMapFile(target);
  freeOBMapFile(missing);
}

TEST_F(PackedFile, BoundsOfOneFile)
{
  int rc;
  OBMapFile *f = read(1, 1, 3, &rc);
  RegionBounds b, letGo;
  // Bounds found without keeping the decoded tiles are the same bounds.
  ASSERT_EQ(getOBMapFileBoundsKeeping(f, &letGo, false), 0);
  ASSERT_EQ(getOBMapFileBounds(f, &b), 0);
  EXPECT_EQ(memcmp(&b, &letGo, sizeof b), 0);
  // Tiles 4..7 x 4..7 at zoom 3: rows from the north, so y runs 0..1023.
  EXPECT_EQ(b.zoom, 3);
  // Columns 4..7 span x 4 * 256 = 1024 to 8 * 256 - 1 = 2047. Zoom 3 has 8 rows, so row 4 maps to
  // (8 - 1 - 4) * 256 = 768..1023 and row 7 to 0..255.
  EXPECT_EQ(b.W, 1024);
  EXPECT_EQ(b.E, 2047);
  EXPECT_EQ(b.N, 1023);
  EXPECT_EQ(b.S, 0);
  freeOBMapFile(f);
  OBMapFile *empty = makeEmptyOBMapFile(map->obmap, 1, 1, 3);
  // A file with nothing read has no bounds and gives -11 whether or not tiles are kept.
  EXPECT_EQ(getOBMapFileBounds(empty, &b), -11);
  EXPECT_EQ(getOBMapFileBoundsKeeping(empty, &b, false), -11);
  EXPECT_EQ(isOBMapFileEmpty(empty), 1);
  freeOBMapFile(empty);
}

}  // namespace
