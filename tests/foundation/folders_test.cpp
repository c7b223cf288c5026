#include "foundation/folders.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/File.h"
#include "foundation/switches.h"
#include "support/testsupport.h"


namespace fs = std::filesystem;

namespace {

// The separator of the paths the test makes its fixtures with; the routines
// take '\\' as well on every build.
std::string sep()
{
#ifdef _WIN32
  return "\\";
#else
  return "/";
#endif
}

std::vector<std::string> listFolder(const std::string &dir)
{
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Folders, ExistenceSizeAndEmptiness)
{
  std::string dir = orbtest::scratchDir("folders-exist");
  std::string file = dir + sep() + "a.bin", empty = dir + sep() + "empty.txt";
  std::string sub = dir + sep() + "sub", emptySub = dir + sep() + "emptysub";
  ASSERT_TRUE(orbtest::writeFile(file, std::string(1234, 'x')));
  ASSERT_TRUE(orbtest::writeFile(empty, ""));
  fs::create_directory(sub);
  fs::create_directory(emptySub);
  ASSERT_TRUE(orbtest::writeFile(sub + sep() + "inner", "x"));
  std::string missing = dir + sep() + "missing";
  // A folder whose only entry is an empty folder is not empty.
  std::string onlySub = dir + sep() + "onlysub";
  fs::create_directories(onlySub + sep() + "inner");

  struct Case {
    std::string path;
    int dir, file, empty;
    uint64_t size;
  } cases[] = {
      {dir, 1, 0, 0, 0},    {file, 0, 1, 0, 1234}, {empty, 0, 1, 0, 0},   {sub, 1, 0, 0, 0},
      {emptySub, 1, 0, 1, 0}, {missing, 0, 0, 0, 0}, {"", 0, 0, 0, 0},
      {emptySub + sep(), 1, 0, 1, 0}, {onlySub, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isdir(c.path.c_str()), c.dir) << c.path;
    EXPECT_EQ(isfile(c.path.c_str()), c.file) << c.path;
    EXPECT_EQ(isdirempty(c.path.c_str()) != 0, c.empty != 0) << c.path;
    EXPECT_EQ(pathfilesize(c.path.c_str()), c.size) << c.path;
  }
  EXPECT_EQ(isdir(nullptr), 0);
  EXPECT_EQ(isfile(nullptr), 0);
  EXPECT_EQ(isdirempty(nullptr), 0);
  EXPECT_EQ(pathfilesize(nullptr), 0u);
}

TEST(Folders, ProgramPathsWithBackslashesWorkOnEveryBuild)
{
  std::string dir = orbtest::scratchDir("folders-backslash");
  ASSERT_TRUE(orbtest::writeFile(dir + sep() + "a.bin", "12345"));
  fs::create_directory(dir + sep() + "sub");
  EXPECT_EQ(isfile((dir + "\\a.bin").c_str()), 1);
  EXPECT_EQ(pathfilesize((dir + "\\a.bin").c_str()), 5u);
  EXPECT_EQ(isdir((dir + "\\sub").c_str()), 1);
  EXPECT_NE(isdirempty((dir + "\\sub").c_str()), 0);
  EXPECT_EQ(isdirwrite((dir + "\\sub").c_str()), 1);
  EXPECT_EQ(putfile((dir + "\\sub\\b.txt").c_str(), "xy", 2), 0);
  EXPECT_EQ(orbtest::readFile(dir + sep() + "sub" + sep() + "b.txt"), "xy");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"a.bin", "sub"}));
}

TEST(Folders, FileSizeBeyondFourGigabytes)
{
  // A sparse file: its size needs the high half of the platform's two words.
  std::string dir = orbtest::scratchDir("folders-big");
  std::string file = dir + sep() + "big.bin";
  std::error_code ec;
  ASSERT_TRUE(orbtest::writeFile(file, "x"));
  fs::resize_file(file, (5ull << 30) + 7, ec);
  if (ec) ORB_SKIP() << "this file system cannot hold a sparse 5 GiB file: " << ec.message();
  EXPECT_EQ(pathfilesize(file.c_str()), (5ull << 30) + 7);
  fs::remove(file, ec);
}

TEST(Folders, AddProcessAndThreadIds)
{
  char text[64] = "Temp";
  ASSERT_EQ(addptidn(text, sizeof text), 0);
  std::smatch m;
  std::string s = text;
  ASSERT_TRUE(std::regex_match(s, m, std::regex("Temp_([0-9]+)-([0-9]+)"))) << s;
  EXPECT_EQ(std::stoul(m[1]), processid());
  EXPECT_EQ(std::stoul(m[2]), threadid());

  // Another thread: the same process id, its own thread id. Not in the
  // emulated 32-bit run: once any thread has been started there, the next
  // signal Wine sends the main thread (as in a later test's volume query)
  // crashes the emulated program.
  if (!orbtest::threadsUnreliable()) {
    std::string other;
    std::thread([&] {
      char t[64] = "";
      addptidn(t, sizeof t);
      other = t;
    }).join();
    EXPECT_EQ(other.substr(0, other.find('-')), "_" + m[1].str());
    EXPECT_NE(other, s.substr(4));
  }

  // Room: the suffix and the NUL must fit.
  size_t suffix = s.size() - 4;
  for (size_t size : {suffix + 3, suffix + 4, suffix + 5}) {
    std::vector<char> buf(size + 1, 'Z');
    strcpy(buf.data(), "abc");
    int rc = 0;
    std::string out = orbtest::captureOutput([&] { rc = addptidn(buf.data(), (int)size); });
    bool fits = 3 + suffix < size;
    EXPECT_EQ(rc, fits ? 0 : -1) << size;
    EXPECT_EQ(buf[size], 'Z');
    EXPECT_STREQ(buf.data(), fits ? ("abc" + s.substr(4)).c_str() : "abc");
    EXPECT_EQ(out, fits ? "" : "addptidn: no room to add PID & TID '" + s.substr(4) + "'\n");
  }
}

TEST(Folders, JoinPathNeverCuts)
{
  char out[8];
  EXPECT_EQ(joinpath(out, 8, "abc", "def"), 0);  // 7 characters and the NUL
  EXPECT_STREQ(out, "abc\\def");
  EXPECT_EQ(joinpath(out, 8, "abc", "defg"), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(joinpath(out, 8, nullptr, "x"), -1);
  EXPECT_EQ(joinpath(out, 0, "a", "b"), -1);
}

TEST(Folders, IsDirWriteProbesAndCleansUp)
{
  std::string dir = orbtest::scratchDir("folders-write");
  EXPECT_EQ(isdirwrite(dir.c_str()), 1);
  EXPECT_TRUE(listFolder(dir).empty()) << "the probe file was left behind";
  EXPECT_EQ(isdirwrite((dir + sep() + "missing").c_str()), 0);
  EXPECT_TRUE(listFolder(dir).empty());

  std::string out = orbtest::captureOutput([] { EXPECT_EQ(isdirwrite(nullptr), 0); });
  EXPECT_EQ(out, "");
  diag = 1;
  out = orbtest::captureOutput([] { EXPECT_EQ(isdirwrite(nullptr), 0); });
  diag = 0;
  EXPECT_EQ(out, "isdirwrite called with NULL path!\n");
}

TEST(Folders, IsDirWriteNeverProbesACutPath)
{
  // A folder name of exactly 260 characters that does not exist: cut to 260
  // characters, the probe's path would be the folder's own path, a file in
  // the writable parent, and the answer would wrongly be yes.
  std::string dir = orbtest::scratchDir("folders-long");
  if (dir.size() + 13 > MAX_PATH_CHARS)
    ORB_SKIP() << "the scratch folder's path (" << dir.size() << " characters) leaves no room for the long names";
  std::string folder = dir + sep() + std::string(MAX_PATH_CHARS - dir.size() - 1, 'x');
  ASSERT_EQ(folder.size(), (size_t)MAX_PATH_CHARS);
  EXPECT_EQ(isdirwrite(folder.c_str()), 0);
  EXPECT_TRUE(listFolder(dir).empty()) << "a probe was written outside the folder";

  // An existing folder whose probe path would be too long is refused too.
  std::string deep = dir + sep() + std::string(MAX_PATH_CHARS - dir.size() - 12, 'y');
  std::error_code ec;
  fs::create_directory(deep, ec);
  if (ec) ORB_SKIP() << "cannot make a folder of " << deep.size() << " characters here: " << ec.message();
  EXPECT_EQ(isdirwrite(deep.c_str()), 0);
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST(Folders, PutFileWritesWholeAndReplaces)
{
  std::string dir = orbtest::scratchDir("folders-put");
  std::string path = dir + sep() + "ReadMe.txt";
  const char text[] = "first version, rather long\r\n";
  EXPECT_EQ(putfile(path.c_str(), text, (int64_t)strlen(text)), 0);
  EXPECT_EQ(orbtest::readFile(path), text);
  EXPECT_EQ(putfile(path.c_str(), "short", 5), 0);
  EXPECT_EQ(orbtest::readFile(path), "short");
  EXPECT_EQ(putfile(path.c_str(), "", 0), 0);
  EXPECT_TRUE(orbtest::fileExists(path));
  EXPECT_EQ(orbtest::readFile(path), "");
  std::string binary("a\0b\xff", 4);
  EXPECT_EQ(putfile(path.c_str(), binary.data(), 4), 0);
  EXPECT_EQ(orbtest::readFile(path), binary);
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"ReadMe.txt"}) << "a temporary file was left";
}

TEST(Folders, PutFileRefusalsLeaveNothingBehind)
{
  std::string dir = orbtest::scratchDir("folders-putbad");
  std::string path = dir + sep() + "x.txt";
  ASSERT_TRUE(orbtest::writeFile(path, "old"));
  EXPECT_EQ(putfile(path.c_str(), "new", -1), -1);
  EXPECT_EQ(putfile(path.c_str(), nullptr, 3), -1);
  EXPECT_EQ(putfile(nullptr, "new", 3), -1);
  EXPECT_EQ(putfile((dir + sep() + "no" + sep() + "x.txt").c_str(), "new", 3), -1);
  // The target is a folder: the bytes cannot replace it.
  fs::create_directory(dir + sep() + "afolder");
  EXPECT_NE(putfile((dir + sep() + "afolder").c_str(), "new", 3), 0);
  EXPECT_TRUE(isdir((dir + sep() + "afolder").c_str()));
  EXPECT_EQ(orbtest::readFile(path), "old");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"afolder", "x.txt"}));
}

TEST(Folders, PutFileThatFailsHalfwayKeepsTheOldFile)
{
  std::string dir = orbtest::scratchDir("folders-full");
  std::string path = dir + sep() + "track.gpx";
  ASSERT_TRUE(orbtest::writeFile(path, "the old, whole file"));
  std::string big(200000, 'n');
  setFileDiskRoom(10000);  // the disk fills up after 10,000 more bytes
  int64_t rc = 0;
  std::string out = orbtest::captureOutput([&] { rc = putfile(path.c_str(), big.data(), (int64_t)big.size()); });
  setFileDiskRoom(-1);
  EXPECT_GT(rc, 0) << "a short write is reported as bytes missing";
  EXPECT_LE(rc, (int64_t)big.size());
  EXPECT_NE(out.find("writing"), std::string::npos) << out;
  EXPECT_EQ(orbtest::readFile(path), "the old, whole file");
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"track.gpx"});
}

}  // namespace
