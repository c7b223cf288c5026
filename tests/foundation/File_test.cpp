#include "foundation/File.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "foundation/folders.h"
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

// The longest path Windows opens without long-path support (MAX_PATH with
// its NUL), which a temporary name must not pass where its target does not.
const size_t openLimit = 259;

// A new folder in dir whose files of the name leaf have paths of length
// characters: its path, and the target's.
std::pair<std::string, std::string> folderFor(const std::string &dir, size_t length, const std::string &leaf)
{
  std::string folder = dir + sep + std::string(length - dir.size() - 2 - leaf.size(), 'f');
  std::filesystem::create_directories(orbtest::hostPath(folder));
  return {folder, folder + sep + leaf};
}

// A target near the 260-character limit saves like any other: its temporary
// file lies in its own folder with a path no longer than Windows opens (or
// than the target's own), and a target too near the limit for any temporary
// name is refused before anything is made.
TEST_F(FileTest, AtomicTemporaryStaysWithinThePathLimit)
{
  struct Case {
    size_t length;
    const char *leaf;
    bool saves;
  } cases[] = {
      {200, "notes.gpx", true},  // the long name "...notes.gpx.P-T-N.orbtmp" fits
      {240, "notes.gpx", true},  // it would not
      {259, "Orbelund.ini", true},
      {260, "Orbelund.ini", true},
      {260, "a.gpx", true},
      {260, "abcde", true},  // '~' and four
      {260, "abcd", false},  // no room for '~' and four
      {259, "abcd", false},
  };
  if (dir.size() > 180) ORB_SKIP() << "the scratch folder's path is too long for these cases";
  int i = 0;
  for (const Case &c : cases) {
    auto [folder, target] = folderFor(dir + sep + std::to_string(i++), c.length, c.leaf);
    ASSERT_EQ(target.size(), c.length);
    File *f = NULL;
    uint32_t error = 0;
    std::string out = captureOutput([&] {
      setPlatformFileError(0);
      f = makeAtomicFile(NULL, target.c_str());
      error = getPlatformFileError();
    });
    if (!c.saves) {
      EXPECT_EQ(f, nullptr) << c.length << " " << c.leaf;
      EXPECT_EQ(out, "File path refused (no room for its temporary file within " + std::to_string(c.length) +
                         " characters): '" + target + "'\n");
      EXPECT_EQ(error, 206u);
      EXPECT_EQ(othersIn(folder, {}), std::vector<std::string>{});
      freeFile(f);
      continue;
    }
    ASSERT_NE(f, nullptr) << c.length << " " << c.leaf << ": " << out;
    std::string temp = f->path->text;
    EXPECT_LE(temp.size(), std::max(openLimit, target.size())) << temp;
    EXPECT_EQ(temp.substr(0, folder.size() + 1), folder + sep) << temp;  // in the target's folder
    EXPECT_EQ(temp.find_first_of("\\/", folder.size() + 1), std::string::npos) << temp;
    EXPECT_NE(temp, target);
    if (c.length == 200) {
      EXPECT_EQ(temp.compare(0, target.size() + 1, target + "."), 0) << temp;  // beside the target, named after it
    }
    EXPECT_EQ(writeFileData(f, c.leaf, strlen(c.leaf)), 0);
    EXPECT_EQ(commitFile(f), 0) << c.length << " " << c.leaf;
    freeFile(f);
    EXPECT_EQ(readFile(target), c.leaf) << c.length;
    EXPECT_EQ(othersIn(folder, {c.leaf}), std::vector<std::string>{}) << c.length;
  }
}

// Many threads save at once into one folder at the limit, each a file of
// its own and all one shared file: no short temporary name serves two
// writes, so every save publishes a whole file and none is left behind.
TEST_F(FileTest, ShortTemporaryNamesStayUniqueUnderManyWriters)
{
  ORB_REQUIRE_THREADS();
  if (dir.size() > 180) ORB_SKIP() << "the scratch folder's path is too long for this case";
  const int threads = 8, rounds = 25;
  const std::string folder = folderFor(dir, 260, "shared.txt").first;
  std::vector<std::string> names = {"shared.txt"};
  for (int k = 0; k < threads; k++) names.push_back("own" + std::to_string(k) + ".txt");
  std::atomic<int> failures{0};
  auto writer = [&](int k) {
    for (int i = 0; i < rounds; i++) {
      std::string own = std::to_string(k) + "-" + std::to_string(i);
      std::string whole(1000 + k, (char)('a' + k));
      if (putfile((folder + sep + names[k + 1]).c_str(), own.data(), (int64_t)own.size()) != 0) failures++;
      if (putfile((folder + sep + "shared.txt").c_str(), whole.data(), (int64_t)whole.size()) != 0) failures++;
    }
  };
  std::string out = captureOutput([&] {
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; k++) pool.emplace_back(writer, k);
    for (std::thread &t : pool) t.join();
  });
  EXPECT_EQ(failures.load(), 0) << out;
  for (int k = 0; k < threads; k++) {
    EXPECT_EQ(readFile(folder + sep + names[k + 1]), std::to_string(k) + "-" + std::to_string(rounds - 1));
  }
  std::string shared = readFile(folder + sep + "shared.txt");
  ASSERT_FALSE(shared.empty());
  EXPECT_EQ(shared, std::string(1000 + (shared[0] - 'a'), shared[0]));
  EXPECT_EQ(othersIn(folder, names), std::vector<std::string>{});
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

// What stands at a name in place of a file, and the text its refusal gives.
struct NotAFile {
  std::string what, path;
  std::string text;
  std::vector<uint32_t> codes;
};

TEST_F(FileTest, OnlyRegularFilesOpenAndNoOpenWaits)
{
  // A pipe with no writer would hold a reader for ever (a map's cache.conf
  // restored at every start, a GPX file named on the command line), a device
  // may never end, and a folder is no file. Each is refused at once, with a
  // line, whatever the access code, and is left as it was.
  const std::vector<uint32_t> all = {FILE_CODE_READ_EXISTING, FILE_CODE_READ, FILE_CODE_CREATE, FILE_CODE_APPEND};
  std::vector<NotAFile> cases;
  std::string pipe = path("pipe.gpx");
  std::string why = orbtest::makePipe(pipe);
  if (why.empty()) cases.push_back({"pipe", pipe, "not a regular file", all});
  else printf("(no named pipe in a folder here: %s)\n", why.c_str());
#ifdef _WIN32
  cases.push_back({"device", "NUL", "not a regular file", all});
  // A pipe of the system's own: each open is a client taking the one
  // instance made for it.
  std::string named = "\\\\.\\pipe\\orbtest-file-" + std::to_string(GetCurrentProcessId());
  cases.push_back({"system pipe", named, "not a regular file", {FILE_CODE_READ_EXISTING}});
#else
  cases.push_back({"device", "/dev/null", "not a regular file", all});
#endif
  cases.push_back({"folder", dir, "access denied", all});
  for (const NotAFile &c : cases)
    for (uint32_t code : c.codes) {
#ifdef _WIN32
      HANDLE server = c.what == "system pipe" ? CreateNamedPipeA(c.path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                                                 512, 512, 0, NULL)
                                              : INVALID_HANDLE_VALUE;
#endif
      File *f = (File *)1;
      std::string out;
      bool inTime = orbtest::returnsWithin(10, c.what == "pipe" ? c.path : "", [&] {
        out = captureOutput([&] { f = makeFile(NULL, c.path.c_str(), code); });
      });
#ifdef _WIN32
      if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
#endif
      EXPECT_TRUE(inTime) << c.what << " code " << code << ": the open waited";
      EXPECT_EQ(f, nullptr) << c.what << " code " << code;
      if (f && f != (File *)1) freeFile(f);
      std::string operation = code == FILE_CODE_READ_EXISTING ? "opening" : "creating";
      EXPECT_EQ(out, "Error [" + c.text + "] " + operation + " file '" + c.path + "'\n") << c.what << " code " << code;
    }
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_fifo(pipe)) << "the pipe is left a pipe";
#endif
  // The check is of the open file: a regular file behind a link still opens.
  std::string real = path("real.txt"), link = path("link.txt");
  ASSERT_TRUE(writeFile(real, "bytes"));
  std::string noLink = linkTo(real, link);
  if (noLink.empty() && fileExists(link)) {
    File *f = makeFile(NULL, link.c_str(), FILE_CODE_READ_EXISTING);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(getFileSize(f), 5u);
    freeFile(f);
  }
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

// A lock held elsewhere for longer than a save takes (a copy of the program
// that hangs while it saves) is given up on after the wait rather than
// waited for for ever; once it is let go it is had again at once.
TEST_F(FileTest, AFileLockHeldElsewhereIsGivenUpAfterTheWait)
{
  ORB_REQUIRE_THREADS();
  const std::string p = dir + "\\stuck.ini";
  std::atomic<bool> held{false}, letGo{false};
  std::thread holder([&] {
    FileLock *lock = makeFileLock(p.c_str());
    held = lock != NULL;
    // Let go when told, or after 5 s: a taker that waits for ever gets the
    // lock then, and the test ends.
    for (int i = 0; i < 500 && !letGo; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    freeFileLock(lock);
  });
  for (int i = 0; i < 500 && !held; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(held.load());
  uint32_t wait = setFileLockWait(300);
  EXPECT_EQ(wait, fileLockWaitMs);
  auto start = std::chrono::steady_clock::now();
  FileLock *second = makeFileLock(p.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  letGo = true;
  holder.join();
  EXPECT_EQ(second, nullptr) << "had while held elsewhere";
  EXPECT_GE(seconds, 0.25) << "given up before the wait was over";
  EXPECT_LT(seconds, 3.0) << "waited past the wait";
  freeFileLock(second);
  second = makeFileLock(p.c_str());
  EXPECT_NE(second, nullptr) << "not had once let go";
  freeFileLock(second);
  setFileLockWait(wait);
}

}  // namespace
