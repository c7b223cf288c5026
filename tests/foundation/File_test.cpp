#include "foundation/File.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "support/testsupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using orbtest::captureOutput;
using orbtest::fileExists;
using orbtest::readFile;
using orbtest::writeFile;

#ifdef _WIN32
const char sep[] = "\\";
#else
const char sep[] = "/";
#endif

// The names in a folder other than the ones expected: temporaries left behind.
std::vector<std::string> othersIn(const std::string &dir, const std::vector<std::string> &expected)
{
  std::vector<std::string> others;
  for (auto &e : std::filesystem::directory_iterator(orbtest::hostPath(dir))) {
    std::string name = e.path().filename().string();
    bool known = false;
    for (const std::string &x : expected) known = known || x == name;
    if (!known) others.push_back(name);
  }
  return others;
}

// A link at link to the file target: 0, or the reason it cannot be made here.
std::string linkTo(const std::string &target, const std::string &link)
{
#ifdef _WIN32
  if (CreateSymbolicLinkA(link.c_str(), target.c_str(), 0)) return "";
  return "CreateSymbolicLinkA error " + std::to_string(GetLastError());
#else
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return ec ? ec.message() : "";
#endif
}

// The serial number in an atomic file's temporary name "PATH.P-T-N.orbtmp".
unsigned serialOf(const std::string &temp)
{
  size_t end = temp.rfind(".orbtmp"), dash = temp.rfind('-');
  return (unsigned)std::stoul(temp.substr(dash + 1, end - dash - 1));
}

class FileTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  std::string dir;
  void SetUp() override { dir = orbtest::scratchDir(std::string("File_") + testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override
  {
    setFileDiskRoom(-1);
    EXPECT_EQ(kqxmalloced(), before) << "File leaked";
  }
  std::string path(const char *name) { return dir + sep + name; }
};

struct OpenCase {
  uint32_t access;
  bool existing;      // a file "old" (3 bytes) is there before the open
  bool opens;
  const char *after;  // the file's bytes after open and free; NULL: no file
  bool printsLine;
};

TEST_F(FileTest, AccessCodesOpenAsTheTableSays)
{
  const OpenCase cases[] = {
      {FILE_CODE_READ, true, true, "old", false},
      {FILE_CODE_READ, false, true, "", false},  // a missing file is created empty
      {FILE_CODE_CREATE, true, true, "", false},  // emptied
      {FILE_CODE_CREATE, false, true, "", false},
      {FILE_CODE_APPEND, true, true, "old", false},
      {FILE_CODE_APPEND, false, true, "", false},
      {FILE_CODE_READ_EXISTING, true, true, "old", false},
      {FILE_CODE_READ_EXISTING, false, false, NULL, false},  // fails and leaves nothing behind
      {7, true, true, "old", true},
      {7, false, true, "", true},
  };
  int i = 0;
  for (const OpenCase &c : cases) {
    std::string p = path(("f" + std::to_string(i++)).c_str());
    if (c.existing) {
      ASSERT_TRUE(writeFile(p, "old"));
    }
    File *f = NULL;
    std::string out = captureOutput([&] { f = makeFile(NULL, p.c_str(), c.access); });
    EXPECT_EQ(f != NULL, c.opens) << i;
    if (f) {
      EXPECT_EQ(f->access, c.access);
      EXPECT_STREQ(f->path->text, p.c_str());
    }
    freeFile(f);
    EXPECT_EQ(fileExists(p), c.after != NULL) << i;
    if (c.after) {
      EXPECT_EQ(readFile(p), c.after) << i;
    }
    if (c.printsLine) EXPECT_EQ(out, "makeFile bad access code 7 for '" + p + "'\n");
    else EXPECT_EQ(out, "") << i;
  }
}

TEST_F(FileTest, AppendWritesBehindTheOldBytes)
{
  std::string p = path("log.bin");
  ASSERT_TRUE(writeFile(p, "abc"));
  File *f = makeFile(NULL, p.c_str(), FILE_CODE_APPEND);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writeFileData(f, "de", 2), 0);
  EXPECT_EQ(getFileSize(f), 5u);
  freeFile(f);
  EXPECT_EQ(readFile(p), "abcde");
}

TEST_F(FileTest, CreateThenWriteThenReadBack)
{
  std::string p = path("data.bin");
  File *f = makeFile(NULL, p.c_str(), FILE_CODE_CREATE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(getFileSize(f), 0u);
  const char bytes[] = "one\0two";
  EXPECT_EQ(writeFileData(f, bytes, 7), 0);
  EXPECT_EQ(writeFileData(f, "", 0), 0);
  freeFile(f);
  EXPECT_EQ(readFile(p), std::string(bytes, 7));

  f = makeFile(NULL, p.c_str(), FILE_CODE_READ_EXISTING);
  ASSERT_NE(f, nullptr);
  char buffer[16];
  uint64_t got = 99;
  EXPECT_EQ(readFileData(f, buffer, 4, 16, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buffer, 3), "two");
  // A String of bytes with a NUL in them ends at the first NUL.
  String *s = NULL;
  EXPECT_EQ(readFileString(f, &s, 0, 7), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text, "one");
  freeString(s);
  freeFile(f);
}

struct ReadCase {
  int32_t offset;
  uint64_t count;
  int rc;
  const char *text;       // the String's text on success
  const char *operation;  // the operation named on the console, or "" for none
};

TEST_F(FileTest, ReadFileStringOfATenByteFile)
{
  std::string p = path("ten.txt");
  ASSERT_TRUE(writeFile(p, "0123456789"));
  const ReadCase cases[] = {
      {0, 10, 0, "0123456789", ""},
      {0, 20, 0, "0123456789", ""},  // a short read is success
      {3, 4, 0, "3456", ""},
      {9, 5, 0, "9", ""},
      {10, 1, FILE_READ_FAILED, NULL, "reading"},  // at the end: nothing read
      {50, 1, FILE_READ_FAILED, NULL, "reading"},
      {0, 0, FILE_READ_FAILED, NULL, "reading"},
      {-1, 1, FILE_SEEK_FAILED, NULL, "positioning"},
      {0, 1000000000, FILE_TOO_MUCH, NULL, ""},
  };
  File *f = makeFile(NULL, p.c_str(), FILE_CODE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(getFileSize(f), 10u);
  for (const ReadCase &c : cases) {
    String *s = (String *)&c;  // must be overwritten with NULL or a String
    int rc = 1;
    std::string out = captureOutput([&] { rc = readFileString(f, &s, c.offset, c.count); });
    EXPECT_EQ(rc, c.rc) << c.offset << " " << c.count;
    if (c.rc == FILE_TOO_MUCH) {
      EXPECT_EQ(s, (String *)&c);  // the limit is tested before anything else
    } else if (c.text) {
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s->text, c.text);
      freeString(s);
    } else {
      EXPECT_EQ(s, nullptr);
    }
    if (*c.operation) {
      EXPECT_EQ(out.rfind("Error [", 0), 0u) << out;
      EXPECT_NE(out.find(std::string("] ") + c.operation + " file '" + p + "'\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
  freeFile(f);
}

TEST_F(FileTest, OneTransferMovesAtMostTheLimit)
{
  std::string p = path("small.txt");
  ASSERT_TRUE(writeFile(p, "abc"));
  File *f = makeFile(NULL, p.c_str(), FILE_CODE_APPEND);
  ASSERT_NE(f, nullptr);
  char buffer[4];
  uint64_t got = 0;
  std::string out = captureOutput([&] {
    EXPECT_EQ(readFileData(f, buffer, 0, fileMaxCount + 1, &got), FILE_TOO_MUCH);
    EXPECT_EQ(writeFileData(f, buffer, fileMaxCount + 1), FILE_TOO_MUCH);
  });
  EXPECT_EQ(out, "");
  // Exactly the limit passes the limit test: the read is tried, and at the
  // file's end it finds nothing to read. (The platform may check the whole
  // buffer, so it must really be that large.)
  // (A 32-bit process may have no room for it; then only the refusals above
  // are checked.)
  char *big = (char *)malloc(fileMaxCount);
  if (big) {
    out = captureOutput([&] { EXPECT_EQ(readFileData(f, big, 3, fileMaxCount, &got), FILE_READ_FAILED); });
    free(big);
    EXPECT_EQ(out, "Error [error code 38] reading file '" + p + "'\n");
  }
  freeFile(f);
  EXPECT_EQ(readFile(p), "abc");
}

TEST_F(FileTest, ErrorTextsForPlatformCodes)
{
  const struct {
    uint32_t code;
    const char *text;
  } cases[] = {
      {2, "file not found"}, {3, "path not found"},    {5, "access denied"},     {15, "invalid drive"},
      {19, "write protect"}, {32, "sharing violation"}, {1224, "error code 1224"}, {0, "error code 0"},
  };
  for (const auto &c : cases) {
    std::string out = captureOutput([&] {
      setPlatformFileError(c.code);
      printFileError("creating", "C:\\data\\a.txt");
    });
    EXPECT_EQ(out, std::string("Error [") + c.text + "] creating file 'C:\\data\\a.txt'\n");
  }
}

TEST_F(FileTest, OpenFailuresNameTheCause)
{
  std::string missing = path("nofolder") + sep + "x.txt";
  File *f = (File *)1;
  std::string out = captureOutput([&] { f = makeFile(NULL, missing.c_str(), FILE_CODE_CREATE); });
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(out, "Error [path not found] creating file '" + missing + "'\n");
  // A folder is not a file.
  out = captureOutput([&] { f = makeFile(NULL, dir.c_str(), FILE_CODE_READ); });
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(out, "Error [access denied] creating file '" + dir + "'\n");
  // Reading a missing file as outside data is silent and creates nothing.
  std::string absent = path("absent.gpx");
  out = captureOutput([&] { f = makeFile(NULL, absent.c_str(), FILE_CODE_READ_EXISTING); });
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fileExists(absent));
}

TEST_F(FileTest, AtomicFileReplacesOnlyOnCommit)
{
  std::string p = path("cache.conf");
  ASSERT_TRUE(writeFile(p, "old contents"));
  File *f = makeAtomicFile(NULL, p.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writeFileData(f, "new", 3), 0);
  EXPECT_EQ(readFile(p), "old contents");  // nothing changes before the commit
  EXPECT_EQ(commitFile(f), 0);
  freeFile(f);
  EXPECT_EQ(readFile(p), "new");
  EXPECT_EQ(othersIn(dir, {"cache.conf"}), std::vector<std::string>{});

  // A new file is made by the commit too.
  std::string q = path("fresh.bin");
  f = makeAtomicFile(NULL, q.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(fileExists(q));
  EXPECT_EQ(commitFile(f), 0);
  freeFile(f);
  EXPECT_EQ(readFile(q), "");
}

TEST_F(FileTest, AFullDiskLeavesTheOldFileWhole)
{
  std::string p = path("tiles.obm");
  ASSERT_TRUE(writeFile(p, "the old file"));
  File *f = makeAtomicFile(NULL, p.c_str());
  ASSERT_NE(f, nullptr);
  setFileDiskRoom(5);
  EXPECT_EQ(writeFileData(f, "abc", 3), 0);
  std::string out = captureOutput([&] { EXPECT_EQ(writeFileData(f, "defgh", 5), FILE_WRITE_FAILED); });
  EXPECT_EQ(out, "Error [error code 112] writing file '" + std::string(f->path->text) + "'\n");
  setFileDiskRoom(-1);
  freeFile(f);  // the save is abandoned
  EXPECT_EQ(readFile(p), "the old file");
  EXPECT_EQ(othersIn(dir, {"tiles.obm"}), std::vector<std::string>{});
}

TEST_F(FileTest, AFailedCommitLeavesTheOldFileWhole)
{
  // The target is a folder: the rename over it fails.
  std::string p = path("target");
  orbtest::scratchDir(std::string("File_AFailedCommitLeavesTheOldFileWhole/target"));
  File *f = makeAtomicFile(NULL, p.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writeFileData(f, "abc", 3), 0);
  int rc = 0;
  std::string out = captureOutput([&] { rc = commitFile(f); });
  EXPECT_EQ(rc, FILE_WRITE_FAILED);
  EXPECT_NE(out.find("writing file '" + p + "'"), std::string::npos) << out;
  EXPECT_EQ(othersIn(dir, {"target"}), std::vector<std::string>{});
  freeFile(f);
  EXPECT_EQ(commitFile(NULL), -2);
}

TEST_F(FileTest, AtomicTemporaryIsNewAndUniqueToTheWrite)
{
  std::string p = path("settings.ini");
  File *f = makeAtomicFile(NULL, p.c_str());
  ASSERT_NE(f, nullptr);
  std::string first = f->path->text;
  EXPECT_EQ(first.compare(0, p.size() + 1, p + "."), 0) << first;  // beside the target
  freeFile(f);
  EXPECT_EQ(othersIn(dir, {}), std::vector<std::string>{});

  // The next names this thread would take: a stale temporary, and a link to a
  // file outside planted by someone else. Neither is opened or reused.
  std::string stem = first.substr(0, first.rfind('-') + 1);
  unsigned next = serialOf(first) + 1;
  std::string stale = stem + std::to_string(next) + ".orbtmp";
  std::string planted = stem + std::to_string(next + 1) + ".orbtmp";
  std::string victimDir = orbtest::scratchDir("File_victim");
  std::string victim = victimDir + sep + "victim.txt";
  ASSERT_TRUE(writeFile(stale, "stale"));
  ASSERT_TRUE(writeFile(victim, "victim"));
  std::string why = linkTo(orbtest::hostPath(victim), orbtest::hostPath(planted));
  // (Some Wine versions report success without making the link.)
  bool linked = why.empty() && fileExists(planted);
  if (why.empty() && !linked) why = "the link call made no link";

  f = makeAtomicFile(NULL, p.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_NE(std::string(f->path->text), stale);
  if (linked) {
    EXPECT_NE(std::string(f->path->text), planted);
  }
  EXPECT_EQ(writeFileData(f, "whole", 5), 0);
  EXPECT_EQ(commitFile(f), 0);
  freeFile(f);
  EXPECT_EQ(readFile(p), "whole");
  EXPECT_EQ(readFile(victim), "victim");
  EXPECT_EQ(readFile(stale), "stale");
  if (linked) {
    EXPECT_TRUE(std::filesystem::is_symlink(orbtest::hostPath(planted)));
  }
  if (!linked) ORB_SKIP() << "no link could be planted here (" << why << "); the stale name was checked";
}

TEST_F(FileTest, TwoWritersOfOneFileEachPublishAWholeFile)
{
  ORB_REQUIRE_THREADS();
  std::string p = path("shared.bin");
  const std::string texts[2] = {std::string(20000, 'a'), std::string(30000, 'b')};
  int failures[2] = {0, 0}, torn[2] = {0, 0};
  size_t tornSizes[2] = {0, 0};
  auto writer = [&](int w) {
    for (int i = 0; i < 100; i++) {
      File *f = makeAtomicFile(NULL, p.c_str());
      int rc = f ? writeFileData(f, texts[w].data(), texts[w].size()) : -1;
      if (rc == 0) rc = commitFile(f);
      freeFile(f);
      if (rc != 0) {
        failures[w]++;
        continue;
      }
      // Windows may refuse the open for a moment while the other writer's
      // rename replaces the file; a whole file is never empty.
      std::string now;
      for (int k = 0; k < 100 && now.empty(); k++) {
        if (k) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = readFile(p);
      }
      if (now != texts[0] && now != texts[1]) {
        torn[w]++;
        tornSizes[w] = now.size();
      }
    }
  };
  std::string out = captureOutput([&] {
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
  });
  EXPECT_EQ(failures[0] + failures[1], 0) << out;
  EXPECT_EQ(torn[0] + torn[1], 0) << "sizes read " << tornSizes[0] << " " << tornSizes[1];
  std::string last = readFile(p);
  EXPECT_TRUE(last == texts[0] || last == texts[1]);
  EXPECT_EQ(othersIn(dir, {"shared.bin"}), std::vector<std::string>{});
}

TEST_F(FileTest, NullArgumentsAreHarmless)
{
  freeFile(NULL);
  EXPECT_EQ(getFileSize(NULL), 0u);
  EXPECT_EQ(makeFile(NULL, NULL, FILE_CODE_READ), nullptr);
  EXPECT_EQ(makeAtomicFile(NULL, NULL), nullptr);
}

// ---- One file under many spellings ----

TEST_F(FileTest, SpellingsOfOneFileAreOneFile)
{
  // The program's own form ('\'), as the save command is given a path.
  const std::string d = dir + "\\";
  ASSERT_TRUE(writeFile(path("Template.gpx"), "t"));
  ASSERT_TRUE(writeFile(path("other.gpx"), "o"));
  std::filesystem::create_directories(orbtest::hostPath(d + "sub"));
  const std::string file = d + "Template.gpx";
  struct Case {
    std::string a, b;
    int same;
  } cases[] = {
      {file, file, 1},
      {file, d + ".\\Template.gpx", 1},
      {file, d + "sub\\..\\Template.gpx", 1},
      {file, dir + "\\\\Template.gpx", 1},
      {file, dir + "/Template.gpx", 1},
      {d + "sub\\..\\.\\Template.gpx", d + ".\\Template.gpx", 1},
      {file, d + "other.gpx", 0},
      {file, d + "missing.gpx", 0},
      {file, d + "sub", 0},
      // Names not there yet: the same full path or not.
      {d + "new.gpx", d + ".\\new.gpx", 1},
      {d + "new.gpx", d + "sub\\..\\new.gpx", 1},
      {d + "new.gpx", d + "sub\\new.gpx", 0},
#ifdef _WIN32
      {file, d + "TEMPLATE.GPX", 1},  // Windows file names ignore letter case
      {d + "new.gpx", d + "NEW.GPX", 1},
#else
      {file, d + "TEMPLATE.GPX", 0},
#endif
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isSameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(isSameFile(c.b.c_str(), c.a.c_str()), c.same) << c.b << " | " << c.a;
  }
  EXPECT_EQ(isSameFile(NULL, file.c_str()), 0);
  EXPECT_EQ(isSameFile(file.c_str(), NULL), 0);
  // A hard link is the file itself; so is the target of a symbolic link.
  std::error_code ec;
  std::filesystem::create_hard_link(orbtest::hostPath(file), orbtest::hostPath(d + "hard.gpx"), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(isSameFile(file.c_str(), (d + "hard.gpx").c_str()), 1);
  // (Where links can be made and are followed: Wine makes them but cannot
  // open a file through one.)
  std::string why = linkTo(orbtest::hostPath(file), orbtest::hostPath(d + "soft.gpx"));
  if (why.empty() && readFile(orbtest::hostPath(d + "soft.gpx")) == "t") {
    EXPECT_EQ(isSameFile(file.c_str(), (d + "soft.gpx").c_str()), 1);
  }
}

#ifdef _WIN32
TEST_F(FileTest, AShortNameIsTheFileItself)
{
  std::string file = dir + "\\A long template name.gpx";
  ASSERT_TRUE(writeFile(file, "t"));
  char shortName[MAX_PATH];
  DWORD n = GetShortPathNameA(file.c_str(), shortName, sizeof shortName);
  if (n == 0 || n >= sizeof shortName || file == shortName)
    GTEST_SKIP() << "the volume gives this file no short name";
  EXPECT_EQ(isSameFile(file.c_str(), shortName), 1) << shortName;
  // A new name in a folder spelt short is the same as in the folder spelt long.
  std::string folder = dir + "\\A long folder name";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
  char shortFolder[MAX_PATH];
  n = GetShortPathNameA(folder.c_str(), shortFolder, sizeof shortFolder);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(isSameFile((folder + "\\new.gpx").c_str(), (std::string(shortFolder) + "\\new.gpx").c_str()), 1);
}
#endif

// The read-edit-replace of a settings file shared by two copies of the
// program: a holder of the lock keeps every other holder out, whichever
// thread or process it is (each taker here opens the lock afresh, as a
// second process would).
TEST_F(FileTest, AFileLockKeepsOtherTakersOut)
{
  ORB_REQUIRE_THREADS();
  const std::string p = dir + "\\shared.ini";
  ASSERT_TRUE(writeFile(orbtest::hostPath(p), "0"));
  const int takers = 8, rounds = 50;
  std::atomic<int> inside{0}, overlaps{0}, failed{0};
  auto taker = [&] {
    for (int i = 0; i < rounds; i++) {
      FileLock *lock = makeFileLock(p.c_str());
      if (!lock) {
        failed++;
        continue;
      }
      if (inside.fetch_add(1) != 0) overlaps++;
      std::this_thread::yield();
      inside.fetch_sub(1);
      freeFileLock(lock);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < takers; t++) threads.emplace_back(taker);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  // The file itself is left as it was: the lock is never the file.
  EXPECT_EQ(readFile(orbtest::hostPath(p)), "0");
  EXPECT_EQ(makeFileLock(NULL), nullptr);
  freeFileLock(NULL);
}

}  // namespace
