/*
 * Tests the map disk layer against a scratch folder: reading a whole tile file, listing a level
 * folder, telling links from folders, and making and removing folders. Each test builds its own
 * files or links first, then checks the return codes and output of the disk calls. The read tests
 * separate a missing path (-12) from one that is there but cannot be read as a regular file (-13)
 * and from a file of bad size (-11). A test skips when the platform cannot make a pipe or a folder
 * link.
 */
#include "maps/MapDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/memory.h"
#include "maptest.h"
#include "support/testsupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using testmaps::join;

TEST(MapDisk, MissingAndUnreadableAreDifferent)
{
  std::string dir = orbtest::scratchDir("mapdisk_read");
  unsigned char *bytes = nullptr;
  uint32_t length = 7;
  uint64_t time = 0;
  // Nothing exists at this path yet, so the read reports the file as missing.
  EXPECT_EQ(readMapFileWhole(join(dir, "1_1.obm").c_str(), 100, &bytes, &length, &time), -12);
  std::filesystem::create_directory(join(dir, "2_2.obm"));  // there, but no file to open
  EXPECT_EQ(readMapFileWhole(join(dir, "2_2.obm").c_str(), 100, &bytes, &length, &time), -13);
  ASSERT_TRUE(orbtest::writeFile(join(dir, "empty.obm"), ""));
  EXPECT_EQ(readMapFileWhole(join(dir, "empty.obm").c_str(), 100, &bytes, &length, &time), -11);
  // One byte over the limit of 100 is refused, just as an empty file is.
  ASSERT_TRUE(orbtest::writeFile(join(dir, "big.obm"), std::string(101, 'x')));
  EXPECT_EQ(readMapFileWhole(join(dir, "big.obm").c_str(), 100, &bytes, &length, &time), -11);
  // Exactly 100 bytes is accepted, so the size limit includes its bound.
  ASSERT_TRUE(orbtest::writeFile(join(dir, "ok.obm"), std::string(100, 'y')));
  ASSERT_EQ(readMapFileWhole(join(dir, "ok.obm").c_str(), 100, &bytes, &length, &time), 0);
  EXPECT_EQ(length, 100u);
  // On success the call also sets the time, so it must no longer be the 0 it started as.
  EXPECT_NE(time, 0u);
  EXPECT_EQ(std::string((char *)bytes, length), std::string(100, 'y'));
  // The caller owns the returned buffer and frees it with kqxfree.
  kqxfree(bytes);
}

TEST(MapDisk, OnlyRegularFilesAreOpened)
{
  // A pipe would block the reader until some writer came; a device may never
  // end. Both are there, so never missing, and both are refused unread.
  std::string dir = orbtest::scratchDir("mapdisk_kinds");
  std::string pipe = join(dir, "0_0.obm");
  std::string why = orbtest::makePipe(pipe);
  // Without a pipe there is nothing to test, so the test is skipped rather than failed.
  if (!why.empty()) ORB_SKIP() << why;
  unsigned char *bytes = nullptr;
  uint32_t length = 0;
  int rc = 0;
  // The reader is given 10 seconds: if it opened the pipe, it would wait for a writer and this
  // check would fail.
  EXPECT_TRUE(orbtest::returnsWithin(10, pipe, [&] {
    orbtest::captureOutput([&] { rc = readMapFileWhole(pipe.c_str(), 100, &bytes, &length, nullptr); });
  }));
  EXPECT_EQ(rc, -13);
  // A refused file leaves the buffer pointer null, with nothing to free.
  EXPECT_EQ(bytes, nullptr);
#ifdef _WIN32
  const char *device = "NUL";
#else
  const char *device = "/dev/zero";
#endif
  std::string out = orbtest::captureOutput([&] { rc = readMapFileWhole(device, 100, &bytes, &length, nullptr); });
  EXPECT_EQ(rc, -13);
  EXPECT_EQ(bytes, nullptr);
  // The refusal prints one error line that names the path, and the test checks that line exactly.
  EXPECT_EQ(out, std::string("Error [not a regular file] opening file '") + device + "'\n");
#ifndef _WIN32
  // A link to a regular file reads as that file.
  ASSERT_TRUE(orbtest::writeFile(join(dir, "real.obm"), "bytes"));
  std::filesystem::create_symlink(join(dir, "real.obm"), join(dir, "2_0.obm"));
  ASSERT_EQ(readMapFileWhole(join(dir, "2_0.obm").c_str(), 100, &bytes, &length, nullptr), 0);
  EXPECT_EQ(std::string((char *)bytes, length), "bytes");
  kqxfree(bytes);
#endif
}

TEST(MapDisk, LinksAreToldFromFolders)
{
  // A level folder must be a folder of the map itself: the listing and the
  // path check both tell a link (a symbolic link, a junction) from a folder.
  std::string dir = orbtest::scratchDir("mapdisk_links");
  std::filesystem::create_directory(join(dir, "real_3"));
  std::filesystem::create_directory(join(dir, "elsewhere"));
  std::string why = orbtest::makeFolderLink(join(dir, "elsewhere"), join(dir, "link_3"));
  if (!why.empty()) ORB_SKIP() << why;
  ASSERT_TRUE(orbtest::writeFile(join(dir, "a.obm"), "12345"));
  std::vector<std::string> seen;
  // Each entry is written as its name, then "/" for a folder and "@" for a link, so a linked
  // folder shows as "link_3/@".
  auto visit = [](void *ctx, const MapDiskEntry *e) {
    ((std::vector<std::string> *)ctx)->push_back(std::string(e->name) + (e->isFolder ? "/" : "") + (e->isLink ? "@" : ""));
    return 0;
  };
  ASSERT_EQ(listMapFolder(dir.c_str(), visit, &seen), 0);
  // The listing order is not fixed, so the names are sorted before they are compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a.obm", "elsewhere/", "link_3/@", "real_3/"}));
  const struct {
    std::string path;
    int link;
  } cases[] = {
      {join(dir, "link_3"), 1},
      {join(dir, "link_3") + join("", ""), 1},  // a trailing separator names the link too
      {join(dir, "real_3"), 0},
      {join(dir, "a.obm"), 0},
      {join(dir, "none_3"), 0},
      {join(join(dir, "link_3"), "x"), 0},  // inside it: no link itself
  };
  // Only the link's own path counts as a link, so a path inside it gives 0.
  for (const auto &c : cases) EXPECT_EQ(isMapPathLink(c.path.c_str()), c.link) << c.path;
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
  // Listing a folder that does not exist returns -4.
  EXPECT_EQ(listMapFolder(join(dir, "none").c_str(), visit, &seen), -4);
  EXPECT_EQ(makeMapFolder(join(dir, "map_4").c_str()), 0);
  EXPECT_EQ(makeMapFolder(join(dir, "map_4").c_str()), 0);  // already there
  // A file already at the path blocks the folder and gives -1007.
  EXPECT_EQ(makeMapFolder(join(dir, "a.obm").c_str()), -1007);
  EXPECT_EQ(removeMapFolder(join(dir, "map_4").c_str()), 0);
}

}  // namespace
