/*
 * Checks the packed tile file helpers against fixed bytes built by packFile. It covers a file's
 * shape from its tiles-per-file count and the index: a 2-byte header and one 6-byte entry per
 * slot. It also checks the per-slot spans the reader derives, the writer that makes the index,
 * picture sizes read from image headers, and the file names and cache.conf keys that mark a map.
 */
#include "maps/OBMapFormat.h"

#include <gtest/gtest.h>
#include <string.h>

#include "mapbytes.h"

using maptest::Entry;
using maptest::packFile;

namespace {

TEST(OBMapFormat, TilesPerFileGiveColumnsAndRows)
{
  // Each row is tiles per file, columns, rows: the count is cut to the largest power of two not
  // above it, split into equal columns and rows or twice as many columns, so 100 gives 64, that is
  // 8 x 8, and 128 gives 16 x 8.
  const int table[][3] = {{1, 1, 1},  {2, 2, 1},   {3, 2, 1},   {4, 2, 2},   {7, 2, 2},   {8, 4, 2},
                          {15, 4, 2}, {16, 4, 4},  {31, 4, 4},  {32, 8, 4},  {63, 8, 4},  {64, 8, 8},
                          {100, 8, 8}, {127, 8, 8}, {128, 16, 8}, {255, 16, 8}, {256, 16, 16}};
  for (const auto &t : table) {
    int A = 0, D = 0;
    ASSERT_EQ(getOBMapShape(t[0], &A, &D), 0) << t[0];
    EXPECT_EQ(A, t[1]) << t[0];
    EXPECT_EQ(D, t[2]) << t[0];
  }
  // Counts outside 1..256 return -1 and leave both outputs as they were, which the -7 markers
  // show.
  int A = -7, D = -7;
  EXPECT_EQ(getOBMapShape(0, &A, &D), -1);
  EXPECT_EQ(getOBMapShape(257, &A, &D), -1);
  EXPECT_EQ(A, -7);
  // Data follows the 2-byte header and one 6-byte entry for every slot: 2 + 6 * 64 = 386 for 8 x
  // 8.
  EXPECT_EQ(getOBMapDataStart(8, 8), 386u);
}

struct IndexCase {
  const char *name;
  std::string bytes;
  int A, D;
  int result;
};

// Overwrites the 4-byte big-endian end of an entry, which follows that entry's column and row
// bytes at 2 + 6 * entry + 2.
std::string withEnd(std::string s, int entry, uint32_t end)
{
  maptest::putBE32(s, 4 + 6 * entry, end);
  return s;
}

TEST(OBMapFormat, IndexIsCheckedAgainstTheBytes)
{
  // Its three entries end at 30, 32 and 33 after the data start of 26, so the whole file is 33
  // bytes.
  std::string good = packFile(2, 2, {{0, 0, "aaaa"}, {1, 1, "bb"}, {0, 1, "c"}});
  std::string shortIndex = good.substr(0, 20);  // data start is 26
  std::string tooMany = packFile(2, 2, {});
  // Byte 1 of the header carries the tile count, here 5 against 4 slots.
  tooMany[1] = 5;
  std::string colOut = packFile(2, 2, {{2, 0, "x"}});
  std::string rowOut = packFile(2, 2, {{0, 2, "x"}});
  const IndexCase cases[] = {
      {"good", good, 2, 2, 0},
      {"empty file with full index", packFile(2, 2, {}), 2, 2, 0},
      {"count above slots", tooMany, 2, 2, OBMF_TOO_MANY_TILES},
      {"65 in 64 slots", [] { std::string s = packFile(8, 8, {}); s[1] = 65; return s; }(), 8, 8, OBMF_TOO_MANY_TILES},
      {"column >= A", colOut, 2, 2, OBMF_BAD_INDEX},
      {"row >= D", rowOut, 2, 2, OBMF_BAD_INDEX},
      {"end decreases", withEnd(good, 1, 27), 2, 2, OBMF_BAD_INDEX},
      {"end before data start", withEnd(good, 0, 25), 2, 2, OBMF_BAD_INDEX},
      {"end past the file", withEnd(good, 2, (uint32_t)good.size() + 1), 2, 2, OBMF_BAD_INDEX},
      {"end far past the file", withEnd(good, 0, 0xFFFFFFFFu), 2, 2, OBMF_BAD_INDEX},
      {"shorter than index", shortIndex, 2, 2, OBMF_BAD_INDEX},
      {"one byte", std::string(1, '\0'), 1, 1, OBMF_BAD_INDEX},
      {"read with a wider map", good, 4, 4, OBMF_BAD_INDEX},
  };
  for (const IndexCase &c : cases) {
    OBMapSlotSpan spans[OBMF_MAX_SLOTS];
    // Filling the spans with 0x55 first shows that a failing read zeroes every slot itself.
    memset(spans, 0x55, sizeof spans);
    const char *why = nullptr;
    int rc = readOBMapIndex((const unsigned char *)c.bytes.data(), (uint32_t)c.bytes.size(), c.A, c.D, spans, &why);
    EXPECT_EQ(rc, c.result) << c.name;
    if (rc != 0) {
      EXPECT_TRUE(why && *why) << c.name;
      for (int i = 0; i < c.A * c.D; i++) EXPECT_EQ(spans[i].position, 0) << c.name;
    }
  }
}

TEST(OBMapFormat, SpansFollowTheIndexAndLaterEntriesWin)
{
  // The ends are 30, 32, 35 and 35 and a slot is column + row * A, so slot 1 ends up with the
  // third entry's 32..35 and slot 3, never named, keeps position 0.
  std::string f = packFile(2, 2, {{1, 0, "aaaa"}, {0, 1, "bb"}, {1, 0, "ccc"}, {0, 0, ""}});
  OBMapSlotSpan spans[4];
  ASSERT_EQ(readOBMapIndex((const unsigned char *)f.data(), (uint32_t)f.size(), 2, 2, spans, nullptr), 0);
  EXPECT_EQ(spans[1].position, 26 + 6);  // (1,0) replaced by the third entry
  EXPECT_EQ(spans[1].length, 3);
  EXPECT_EQ(spans[2].position, 26 + 4);  // (0,1) = index 0 + 1*2
  EXPECT_EQ(spans[2].length, 2);
  EXPECT_EQ(spans[0].length, 0);  // an entry with the previous end is empty
  EXPECT_EQ(spans[3].position, 0);
}

TEST(OBMapFormat, IndexWriterMatchesTheReader)
{
  unsigned char out[26];
  const unsigned char cols[] = {0, 1}, rows[] = {1, 1};
  const uint32_t ends[] = {30, 40};
  // Writes a count of 2 and entries for slots 2 and 3 ending at 30 and 40; the 14 bytes appended
  // next make the file end exactly at 40.
  writeOBMapIndex(out, 2, 2, 2, cols, rows, ends);
  std::string bytes((const char *)out, 26);
  bytes += std::string(14, 'z');
  OBMapSlotSpan spans[4];
  ASSERT_EQ(readOBMapIndex((const unsigned char *)bytes.data(), (uint32_t)bytes.size(), 2, 2, spans, nullptr), 0);
  EXPECT_EQ(spans[2].position, 26);
  EXPECT_EQ(spans[2].length, 4);
  EXPECT_EQ(spans[3].position, 30);
  EXPECT_EQ(spans[3].length, 10);
  for (int i = 2 + 12; i < 26; i++) EXPECT_EQ(out[i], 0) << i;  // the index fill
}

TEST(OBMapFormat, PictureSizeFromTheHeaderAlone)
{
  uint32_t w = 0, h = 0;
  std::string j = maptest::jpegHeader(256, 256);
  EXPECT_EQ(getPackedPictureSize((const unsigned char *)j.data(), (uint32_t)j.size(), &w, &h), 0);
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 256u);
  j = maptest::jpegHeader(512, 300);
  EXPECT_EQ(getPackedPictureSize((const unsigned char *)j.data(), (uint32_t)j.size(), &w, &h), 0);
  EXPECT_EQ(w, 512u);
  EXPECT_EQ(h, 300u);
  std::string p = maptest::pngHeader(256, 70000);
  EXPECT_EQ(getPackedPictureSize((const unsigned char *)p.data(), (uint32_t)p.size(), &w, &h), 0);
  EXPECT_EQ(h, 70000u);
  // Rejected: a JPEG header cut to 27 bytes, a PNG cut inside the IHDR height field, a JPEG
  // reaching a scan marker before any frame header, one with a segment length of 1, and plain
  // text; each gives -40.
  const std::string bad[] = {j.substr(0, 27), p.substr(0, 20), std::string("\xFF\xD8\xFF\xDA\x00\x02zzzzzz", 12),
                             std::string("\xFF\xD8\xFF\xE0\x00\x01zzzzzz", 12), "not a picture at all"};
  for (const std::string &b : bad)
    EXPECT_EQ(getPackedPictureSize((const unsigned char *)b.data(), (uint32_t)b.size(), &w, &h), -40) << b.size();
}

TEST(OBMapFormat, FileNamesAreAcceptedOnlyInCanonicalForm)
{
  // Only a plain decimal column, one '_', a plain decimal row and a lowercase '.obm' ending pass:
  // no sign, leading zero, space, extra underscore, trailing text or number above nine digits.
  struct {
    const char *name;
    int ok, fx, fy;
  } cases[] = {
      {"0_0.obm", 1, 0, 0},        {"12_345.obm", 1, 12, 345},   {"999999999_1.obm", 1, 999999999, 1},
      {"012_3.obm", 0, 0, 0},      {"+1_3.obm", 0, 0, 0},        {"-1_3.obm", 0, 0, 0},
      {"1_3.OBM", 0, 0, 0},        {"1_3.obm.bak", 0, 0, 0},     {"1000000000_1.obm", 0, 0, 0},
      {"_1_3.obm", 0, 0, 0},       {"1__3.obm", 0, 0, 0},        {"1_.obm", 0, 0, 0},
      {"1 _3.obm", 0, 0, 0},       {"1_3.ob", 0, 0, 0},          {"", 0, 0, 0},
  };
  for (const auto &c : cases) {
    int fx = -1, fy = -1;
    EXPECT_EQ(parseOBMapFileName(c.name, &fx, &fy), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(fx, c.fx) << c.name;
      EXPECT_EQ(fy, c.fy) << c.name;
    }
  }
  // The prefix matches regardless of case and the level must be 0..20 with no leading zero; a
  // wrong or too-short prefix gives -1, a bad number -2.
  EXPECT_EQ(parseOBMapLevelName("Map_12", "map_"), 12);
  EXPECT_EQ(parseOBMapLevelName("map_0", "map_"), 0);
  EXPECT_EQ(parseOBMapLevelName("map_21", "map_"), -2);
  EXPECT_EQ(parseOBMapLevelName("map_05", "map_"), -2);
  EXPECT_EQ(parseOBMapLevelName("map_", "map_"), -2);
  EXPECT_EQ(parseOBMapLevelName("mop_5", "map_"), -1);
  EXPECT_EQ(parseOBMapLevelName("ma", "map_"), -1);
}

TEST(OBMapFormat, CacheConfKeys)
{
  // After 'tiles_per_file=' spaces and one '+' may come first and trailing whitespace ends the
  // value; a wrong key, other text, or a value outside 1..256 or too long to fit gives -1005.
  struct {
    const char *text;
    int rc, tiles;
  } cases[] = {
      {"version=3\r\ntiles_per_file=64\r\nhash_size=1", 0, 64},
      {"tiles_per_file=32", 0, 32},
      {"tiles_per_file= +100\n", 0, 100},
      {"tiles_per_file=256", 0, 256},
      {"tiles_per_file=1 ", 0, 1},
      {"tiles_per_file=0", -1005, 0},
      {"tiles_per_file=257", -1005, 0},
      {"tiles_per_file=abc", -1005, 0},
      {"tiles_per_file=64abc", -1005, 0},
      {"tiles_per_file=--64", -1005, 0},
      {"tiles_per_file=0x40", -1005, 0},
      {"tiles_per_file=", -1005, 0},
      {"tiles_per_file=99999999999999999999999", -1005, 0},
      {"tiles-per-file=64", -1005, 0},
      {"", -1005, 0},
  };
  for (const auto &c : cases) {
    int tiles = -1;
    EXPECT_EQ(readOBMapConfTiles(c.text, &tiles), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(tiles, c.tiles) << c.text;
    }
  }
  const char *start;
  EXPECT_EQ(readOBMapConfCopyright("tiles_per_file=4\ncopyright=\r\nx", &start), 0);
  int n = readOBMapConfCopyright("copyright=(c) Someone 2020\r\nversion=3", &start);
  EXPECT_EQ(std::string(start, n), "(c) Someone 2020");
  n = readOBMapConfCopyright("a\ncopyright=at the end", &start);
  EXPECT_EQ(std::string(start, n), "at the end");
  EXPECT_EQ(readOBMapConfCopyright("none here", &start), 0);
  EXPECT_EQ(strlen(newOBMapConf), 41u);
}

}  // namespace
