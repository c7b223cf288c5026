#include "maps/MapDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "support/testsupport.h"

namespace {

std::string join(const std::string &a, const std::string &b)
{
  char out[600];
  EXPECT_EQ(joinMapPath(out, sizeof out, a.c_str(), b.c_str()), 0);
  return out;
}

TEST(MapDisk, AtomicWriteReplacesWholeOrNotAtAll)
{
  std::string dir = orbtest::scratchDir("mapdisk_atomic");
  std::string path = join(dir, "cache.conf");
  ASSERT_TRUE(orbtest::writeFile(path, "old contents"));
  const char a[] = "tiles_per_file=", b[] = "64";
  MapDiskPart parts[] = {{a, 15}, {b, 2}};
  struct {
    int64_t limit;
    int rc;
    const char *after;
  } cases[] = {{-1, 0, "tiles_per_file=64"}, {16, -15, "tiles_per_file=64"}, {0, -15, "tiles_per_file=64"}};
  for (const auto &c : cases) {
    setMapDiskWriteLimit(c.limit);
    EXPECT_EQ(writeMapFileAtomic(path.c_str(), parts, 2), c.rc) << c.limit;
    setMapDiskWriteLimit(-1);
    EXPECT_EQ(orbtest::readFile(path), c.after) << c.limit;
  }
  // No temporary file is left behind by the failed writes.
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    files++;
  }
  EXPECT_EQ(files, 1);
  std::string nowhere = join(join(dir, "no_such_folder"), "x.obm");
  EXPECT_EQ(writeMapFileAtomic(nowhere.c_str(), parts, 2), -10);
}

TEST(MapDisk, MissingAndUnreadableAreDifferent)
{
  std::string dir = orbtest::scratchDir("mapdisk_read");
  unsigned char *bytes = nullptr;
  uint32_t length = 7;
  uint64_t time = 0;
  EXPECT_EQ(readMapFileWhole(join(dir, "1_1.obm").c_str(), 100, &bytes, &length, &time), -12);
  std::filesystem::create_directory(join(dir, "2_2.obm"));  // there, but no file to open
  EXPECT_EQ(readMapFileWhole(join(dir, "2_2.obm").c_str(), 100, &bytes, &length, &time), -13);
  ASSERT_TRUE(orbtest::writeFile(join(dir, "empty.obm"), ""));
  EXPECT_EQ(readMapFileWhole(join(dir, "empty.obm").c_str(), 100, &bytes, &length, &time), -11);
  ASSERT_TRUE(orbtest::writeFile(join(dir, "big.obm"), std::string(101, 'x')));
  EXPECT_EQ(readMapFileWhole(join(dir, "big.obm").c_str(), 100, &bytes, &length, &time), -11);
  ASSERT_TRUE(orbtest::writeFile(join(dir, "ok.obm"), std::string(100, 'y')));
  ASSERT_EQ(readMapFileWhole(join(dir, "ok.obm").c_str(), 100, &bytes, &length, &time), 0);
  EXPECT_EQ(length, 100u);
  EXPECT_NE(time, 0u);
  EXPECT_EQ(std::string((char *)bytes, length), std::string(100, 'y'));
  kqxfree(bytes);
}

TEST(MapDisk, ListingFoldersAndPaths)
{
  std::string dir = orbtest::scratchDir("mapdisk_list");
  std::filesystem::create_directory(join(dir, "map_3"));
  ASSERT_TRUE(orbtest::writeFile(join(dir, "a.obm"), "12345"));
  std::vector<std::string> seen;
  auto visit = [](void *ctx, const MapDiskEntry *e) {
    ((std::vector<std::string> *)ctx)->push_back(std::string(e->name) + (e->isFolder ? "/" : ":" + std::to_string(e->size)));
    return 0;
  };
  ASSERT_EQ(listMapFolder(dir.c_str(), visit, &seen), 0);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a.obm:5", "map_3/"}));
  EXPECT_EQ(listMapFolder(join(dir, "none").c_str(), visit, &seen), -4);
  EXPECT_EQ(getMapPathKind(join(dir, "map_3").c_str()), 2);
  EXPECT_EQ(getMapPathKind(join(dir, "a.obm").c_str()), 1);
  EXPECT_EQ(getMapPathKind(join(dir, "none").c_str()), 0);
  EXPECT_EQ(makeMapFolder(join(dir, "map_4").c_str()), 0);
  EXPECT_EQ(makeMapFolder(join(dir, "map_4").c_str()), 0);  // already there
  EXPECT_EQ(makeMapFolder(join(dir, "a.obm").c_str()), -1007);
  EXPECT_EQ(removeMapFolder(join(dir, "map_4").c_str()), 0);
  EXPECT_EQ(deleteMapFile(join(dir, "a.obm").c_str()), 0);
  EXPECT_EQ(deleteMapFile(join(dir, "a.obm").c_str()), -30);
  char small[8];
  EXPECT_EQ(joinMapPath(small, sizeof small, "folder", "name"), -21);
  EXPECT_STREQ(small, "");
  std::string trailing = dir + std::string(1, MAP_SEP);
  EXPECT_EQ(join(trailing, "x"), join(dir, "x"));
}

}  // namespace
