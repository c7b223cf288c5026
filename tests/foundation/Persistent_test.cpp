#include "foundation/Persistent.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/File.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

using orbtest::captureOutput;
using orbtest::readFile;
using orbtest::writeFile;

using orbtest::hostPath;

class PersistentTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  std::string dir;
  Persistent *p = NULL;
  std::string file;
  void SetUp() override
  {
    dir = orbtest::scratchDir(std::string("Persistent_") +
                              testing::UnitTest::GetInstance()->current_test_info()->name());
    p = makePersistent(NULL, dir.c_str(), "Orbelund");
    ASSERT_NE(p, nullptr);
    file = hostPath(p->path);
  }
  void TearDown() override
  {
    freePersistent(p);
    diag = 0;
    EXPECT_EQ(kqxmalloced(), before) << "Persistent leaked";
  }
  std::string get(const char *section, const char *key, int size = 300)
  {
    char buffer[300];
    memset(buffer, 'x', sizeof buffer);
    int n = getPersistent(p, section, key, buffer, size);
    EXPECT_EQ(n, (int)strlen(buffer));
    return buffer;
  }
  // Files in the folder other than the settings file (temporaries left behind).
  // The native build's lock file of the saves stays beside the settings file.
  int strayFiles()
  {
    int n = 0;
    for (auto &e : std::filesystem::directory_iterator(hostPath(dir)))
      if (e.path().filename() != "Orbelund.ini" && e.path().filename() != "Orbelund.ini.lock") n++;
    return n;
  }
};

TEST_F(PersistentTest, PathIsFolderAndNameWithIni)
{
  EXPECT_EQ(std::string(p->path), dir + "\\Orbelund.ini");
  int owner;
  // A path that does not fit is refused, never cut: a cut path names some
  // other file. Such a record reads nothing and saves nothing.
  for (size_t length : {251u, 252u, 300u}) {
    if (dir.size() + 2 > length) continue;  // the scratch folder alone is longer
    std::string longFolder = dir + "\\" + std::string(length - dir.size() - 1, 'a');
    Persistent *q = NULL;
    std::string out = captureOutput([&] { q = makePersistent(&owner, longFolder.c_str(), "Orbelund"); });
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->owner, &owner);
    if (length + strlen("\\Orbelund.ini") <= 260) {
      EXPECT_EQ(std::string(q->path), longFolder + "\\Orbelund.ini");
      EXPECT_EQ(out, "");
      freePersistent(q);
      continue;
    }
    EXPECT_STREQ(q->path, "");
    EXPECT_NE(out.find("Settings path refused"), std::string::npos) << out;
    EXPECT_EQ(savePersistent(q, "AppBase", "A", "1"), -1);
    char buffer[8] = "x";
    EXPECT_EQ(getPersistent(q, "AppBase", "A", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    freePersistent(q);
  }
  freePersistent(NULL);
}

TEST_F(PersistentTest, SavesFromTwoThreadsLoseNoKey)
{
  ORB_REQUIRE_THREADS();
  int failed[2] = {0, 0};
  auto saver = [&](int w) {
    for (int i = 0; i < 200; i++) {
      std::string key = std::string(w ? "B" : "A") + std::to_string(i);
      if (savePersistent(p, "Keys", key.c_str(), std::to_string(i * 7 + w).c_str()) != 0) failed[w]++;
    }
  };
  std::thread a(saver, 0), b(saver, 1);
  a.join();
  b.join();
  EXPECT_EQ(failed[0] + failed[1], 0);
  int lost = 0;
  for (int w = 0; w < 2; w++)
    for (int i = 0; i < 200; i++) {
      std::string key = std::string(w ? "B" : "A") + std::to_string(i);
      if (get("Keys", key.c_str()) != std::to_string(i * 7 + w)) lost++;
    }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(strayFiles(), 0);
}

TEST_F(PersistentTest, AbsentFileSectionOrKeyReadsEmpty)
{
  EXPECT_EQ(get("AppBase", "Metric"), "");
  EXPECT_FALSE(orbtest::fileExists(file));  // reading makes no file
  ASSERT_EQ(savePersistent(p, "AppBase", "Metric", "1"), 0);
  EXPECT_EQ(get("MapView", "Metric"), "");
  EXPECT_EQ(get("AppBase", "Statute"), "");
}

TEST_F(PersistentTest, RoundTripsIgnoreLetterCaseOfNames)
{
  ASSERT_EQ(savePersistent(p, "AppBase", "LastFolder", "C:\\maps\\Alps"), 0);
  ASSERT_EQ(savePersistent(p, "MapView", "Zoom", "12"), 0);
  EXPECT_EQ(get("appbase", "LASTFOLDER"), "C:\\maps\\Alps");
  EXPECT_EQ(get("MAPVIEW", "zoom"), "12");
  // A second record of the same path sees every write at once.
  Persistent *q = makePersistent(NULL, dir.c_str(), "Orbelund");
  ASSERT_EQ(savePersistent(q, "mapview", "ZOOM", "13"), 0);
  freePersistent(q);
  EXPECT_EQ(get("MapView", "Zoom"), "13");
  EXPECT_EQ(strayFiles(), 0);
}

struct ValueCase {
  const char *written;
  const char *read;
};

TEST_F(PersistentTest, ValuesReadWithoutOuterBlanksAndQuotes)
{
  const ValueCase cases[] = {
      {"  padded  ", "padded"}, {"\"quoted\"", "quoted"}, {"'single'", "single"},
      {"\"open", "\"open"},      {"\"mixed'", "\"mixed'"}, {"in ner", "in ner"},
      {"a=b", "a=b"},            {"", ""},
  };
  for (const ValueCase &c : cases) {
    ASSERT_EQ(savePersistent(p, "Product", "Key", c.written), 0) << c.written;
    EXPECT_EQ(get("Product", "Key"), c.read) << c.written;
  }
}

TEST_F(PersistentTest, ASmallBufferGetsTheStartOfTheValue)
{
  ASSERT_EQ(savePersistent(p, "AppBase", "Ten", "0123456789"), 0);
  EXPECT_EQ(get("AppBase", "Ten", 5), "0123");
  EXPECT_EQ(get("AppBase", "Ten", 1), "");
}

TEST_F(PersistentTest, NullValueDeletesOnlyThatKey)
{
  ASSERT_EQ(savePersistent(p, "AppBase", "A", "1"), 0);
  ASSERT_EQ(savePersistent(p, "AppBase", "B", "2"), 0);
  ASSERT_EQ(savePersistent(p, "Window", "A", "3"), 0);
  ASSERT_EQ(savePersistent(p, "AppBase", "A", NULL), 0);
  EXPECT_EQ(get("AppBase", "A"), "");
  EXPECT_EQ(get("AppBase", "B"), "2");
  EXPECT_EQ(get("Window", "A"), "3");
  EXPECT_EQ(readFile(file).find("A=1"), std::string::npos);
  // Deleting what is not there is no error.
  EXPECT_EQ(savePersistent(p, "AppBase", "Gone", NULL), 0);
  EXPECT_EQ(savePersistent(p, "Nowhere", "Gone", NULL), 0);
  EXPECT_EQ(get("AppBase", "B"), "2");
}

TEST_F(PersistentTest, DeletingFromAnAbsentFileMakesNoFile)
{
  EXPECT_EQ(savePersistent(p, "AppBase", "A", NULL), 0);
  EXPECT_FALSE(orbtest::fileExists(file));
}

TEST_F(PersistentTest, WritesChangeOnlyTheLineConcerned)
{
  ASSERT_TRUE(writeFile(file,
                        "[Orbelund]\r\nVersion=2.47\r\n\r\n[AppBase]\r\nMetric=1\r\nStatute=0\r\n\r\n"
                        "[Window]\r\nLeft=10\r\n"));
  ASSERT_EQ(savePersistent(p, "appbase", "metric", "2"), 0);
  ASSERT_EQ(savePersistent(p, "AppBase", "Nautical", "3"), 0);
  ASSERT_EQ(savePersistent(p, "Console", "ConLeft", "5"), 0);
  std::string text = readFile(file);
  EXPECT_NE(text.find("Metric=2\r\n"), std::string::npos) << text;  // the key keeps its spelling
  EXPECT_EQ(text.find("Metric=1"), std::string::npos) << text;
  // The new key joins its own section, before the next one.
  size_t nautical = text.find("Nautical=3"), window = text.find("[Window]");
  EXPECT_TRUE(nautical != std::string::npos && nautical < window) << text;
  EXPECT_GT(nautical, text.find("[AppBase]"));
  EXPECT_EQ(get("Orbelund", "Version"), "2.47");
  EXPECT_EQ(get("AppBase", "Statute"), "0");
  EXPECT_EQ(get("Window", "Left"), "10");
  EXPECT_EQ(get("Console", "ConLeft"), "5");
  EXPECT_EQ(strayFiles(), 0);
}

struct HostileCase {
  const char *section;
  const char *key;
  const char *value;
};

// Nothing written may turn into other keys or sections on the next read.
TEST_F(PersistentTest, LineBreaksAndSeparatorsAreRefused)
{
  ASSERT_EQ(savePersistent(p, "AppBase", "Name", "old"), 0);
  const HostileCase cases[] = {
      {"AppBase", "Name", "x\r\n[Evil]\r\nInjected=1"},
      {"AppBase", "Name", "x\nInjected=1"},
      {"AppBase", "Name", "x\rInjected=1"},
      {"AppBase", "Name\r\nInjected", "1"},
      {"AppBase", "Injected=1\r\nName", "1"},
      {"AppBase", "Injected=1", "x"},
      {"AppBase", "[Evil", "x"},
      {"AppBase", "  [Evil", "x"},
      {"Evil]\r\n[AppBase", "Injected", "1"},
      {"Evil]x", "Injected", "1"},
  };
  for (const HostileCase &c : cases) {
    EXPECT_EQ(savePersistent(p, c.section, c.key, c.value), -1) << c.key;
    EXPECT_EQ(get("AppBase", "Name"), "old");
    EXPECT_EQ(get("AppBase", "Injected"), "");
    EXPECT_EQ(get("Evil", "Injected"), "");
  }
  EXPECT_EQ(strayFiles(), 0);
}

TEST_F(PersistentTest, MissingArgumentsAreRefusedAndNeverDeleteASection)
{
  ASSERT_EQ(savePersistent(p, "AppBase", "A", "1"), 0);
  EXPECT_EQ(savePersistent(p, "AppBase", NULL, NULL), -2);
  EXPECT_EQ(savePersistent(p, "AppBase", NULL, "x"), -2);
  EXPECT_EQ(savePersistent(p, NULL, "A", "x"), -2);
  EXPECT_EQ(savePersistent(NULL, "AppBase", "A", "x"), -2);
  EXPECT_EQ(get("AppBase", "A"), "1");
  char buffer[4] = "abc";
  EXPECT_EQ(getPersistent(NULL, "AppBase", "A", buffer, 4), -2);
  EXPECT_EQ(getPersistent(p, "AppBase", NULL, buffer, 4), -2);
  EXPECT_EQ(getPersistent(p, NULL, "A", buffer, 4), -2);
  EXPECT_EQ(getPersistent(p, "AppBase", "A", buffer, 0), -2);
  EXPECT_STREQ(buffer, "abc");  // untouched
}

TEST_F(PersistentTest, LongValuesAreReportedUnderDiagAndWrittenWhole)
{
  std::string value(261, 'v');
  diag = 1;
  std::string out = captureOutput([&] { EXPECT_EQ(savePersistent(p, "AppBase", "Long", value.c_str()), 0); });
  EXPECT_EQ(out, "savePersistent: value length is 261\n");
  char buffer[400];
  EXPECT_EQ(getPersistent(p, "AppBase", "Long", buffer, sizeof buffer), 261);
  diag = 0;
  out = captureOutput([&] { EXPECT_EQ(savePersistent(p, "AppBase", "Long", value.c_str()), 0); });
  EXPECT_EQ(out, "");
}

// Found by fuzzing the text reader: a NUL byte inside a value.
TEST_F(PersistentTest, ANulByteEndsTheValueAndTheCount)
{
  const char text[] = "[AppBase]\r\nKey=ab\0cd\r\nNext=1\r\n";
  ASSERT_TRUE(writeFile(file, std::string(text, sizeof text - 1)));
  char buffer[20];
  int n = getPersistent(p, "AppBase", "Key", buffer, sizeof buffer);
  EXPECT_EQ(n, (int)strlen(buffer));
  EXPECT_EQ(std::string(buffer), "ab");
  EXPECT_EQ(get("AppBase", "Next"), "1");
}

TEST_F(PersistentTest, AnUnwritableFileIsRefusedAndLeftAlone)
{
  // The settings path is a folder: the save fails and changes nothing.
  std::filesystem::create_directories(file);
  EXPECT_EQ(savePersistent(p, "AppBase", "A", "1"), -1);
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_EQ(strayFiles(), 0);
  EXPECT_EQ(get("AppBase", "A"), "");
}

// The placement of a window is eight keys saved together: a reader of the
// file must see the batch whole or not at all, which only one replacement of
// the file per batch gives.
TEST_F(PersistentTest, ABatchIsOneReplacementOfTheFile)
{
  ORB_REQUIRE_THREADS();
  ASSERT_EQ(savePersistent(p, "Other", "Kept", "yes"), 0);
  const char *names[] = {"Left", "Top", "Width", "Depth", "State", "StateLast", "HideMenu", "HideTitle"};
  std::atomic<bool> done{false};
  int mixed = 0, seen = 0;
  std::thread reader([&] {
    while (!done) {
      std::string text = readFile(file);
      if (text.empty()) continue;  // a platform may refuse a read during the replacement
      seen++;
      // Every key of the batch holds the same number, or none is there yet.
      std::string first;
      int found = 0;
      for (const char *name : names) {
        size_t at = text.find(std::string("\n") + name + "=");
        if (at == std::string::npos) continue;
        at += strlen(name) + 2;
        std::string value = text.substr(at, text.find_first_of("\r\n", at) - at);
        if (found++ == 0) first = value;
        else if (value != first) mixed++;
      }
      if (found != 0 && found != 8) mixed++;
      if (text.find("Kept=yes") == std::string::npos) mixed++;
      // A reader that reopens the file without pause would keep a Windows
      // replacement refused for as long as it runs; real readers pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int failed = 0;
  for (int i = 1; i <= 150; i++) {
    std::string v = std::to_string(i);
    PersistentKey batch[8];
    for (int k = 0; k < 8; k++) batch[k] = {names[k], v.c_str()};
    if (savePersistentKeys(p, "Window", batch, 8) != 0) failed++;
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(mixed, 0) << "of " << seen << " reads";
  for (const char *name : names) EXPECT_EQ(get("Window", name), "150") << name;
  EXPECT_EQ(get("Other", "Kept"), "yes");
  EXPECT_EQ(strayFiles(), 0);
}

// Saving what the file already says must not replace it; any change must.
TEST_F(PersistentTest, ASaveThatChangesNothingLeavesTheFileAlone)
{
  ASSERT_EQ(savePersistent(p, "Window", "Left", "10"), 0);
  ASSERT_EQ(savePersistent(p, "Window", "Top", "20"), 0);
  const std::string text = readFile(file);
  const PersistentKey same[] = {{"Left", "10"}, {"Top", "20"}, {"Gone", NULL}};
  const PersistentKey changed[] = {{"Left", "10"}, {"Top", "21"}};
  struct Case {
    const char *what;
    const PersistentKey *keys;
    int count;
    bool replaced;
  } cases[] = {
      {"the same value", same, 1, false},
      {"a batch of the same values and the deletion of an absent key", same, 3, false},
      {"one changed value in a batch", changed, 2, true},
  };
  for (const Case &c : cases) {
    writeFile(file, text);
    auto old = std::filesystem::last_write_time(file) - std::chrono::hours(1);
    std::filesystem::last_write_time(file, old);
    ASSERT_EQ(savePersistentKeys(p, "Window", c.keys, c.count), 0) << c.what;
    EXPECT_EQ(std::filesystem::last_write_time(file) != old, c.replaced) << c.what;
    EXPECT_EQ(readFile(file) != text, c.replaced) << c.what;
  }
  EXPECT_EQ(get("Window", "Top"), "21");
  EXPECT_EQ(strayFiles(), 0);
}

TEST_F(PersistentTest, ABatchAppliesItsKeysInOrder)
{
  ASSERT_EQ(savePersistent(p, "Window", "Gone", "1"), 0);
  ASSERT_EQ(savePersistent(p, "Window", "Left", "1"), 0);
  PersistentKey batch[] = {{"Left", "2"}, {"Top", "5"}, {"Gone", NULL}, {"left", "3"}};
  EXPECT_EQ(savePersistentKeys(p, "Window", batch, 4), 0);
  EXPECT_EQ(get("Window", "Left"), "3");  // a key given twice keeps its last value
  EXPECT_EQ(get("Window", "Top"), "5");
  EXPECT_EQ(get("Window", "Gone"), "");
  EXPECT_EQ(savePersistentKeys(p, "Window", batch, 0), 0);
  // Only deletions on an absent file make no file.
  std::filesystem::remove(file);
  PersistentKey deletions[] = {{"Left", NULL}, {"Top", NULL}};
  EXPECT_EQ(savePersistentKeys(p, "Window", deletions, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PersistentTest, ABatchWithOneBadKeyWritesNone)
{
  ASSERT_EQ(savePersistent(p, "Window", "Left", "old"), 0);
  const std::string before = readFile(file);
  struct Case {
    PersistentKey second;
    int want;
  } cases[] = {
      {{"Top", "x\r\n[Evil]\r\nInjected=1"}, -1},
      {{"Injected=1", "x"}, -1},
      {{"[Evil", "x"}, -1},
      {{NULL, "x"}, -2},
  };
  for (const Case &c : cases) {
    PersistentKey batch[] = {{"Left", "new"}, c.second, {"Width", "9"}};
    EXPECT_EQ(savePersistentKeys(p, "Window", batch, 3), c.want) << (c.second.key ? c.second.key : "NULL");
    EXPECT_EQ(readFile(file), before);
  }
  PersistentKey one[] = {{"Left", "new"}};
  EXPECT_EQ(savePersistentKeys(NULL, "Window", one, 1), -2);
  EXPECT_EQ(savePersistentKeys(p, NULL, one, 1), -2);
  EXPECT_EQ(savePersistentKeys(p, "Window", NULL, 1), -2);
  EXPECT_EQ(savePersistentKeys(p, "Evil]x", one, 1), -1);
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(strayFiles(), 0);
}

// Memory refused at each step of a batch save in turn: the save fails and the
// file stays the old text whole, or the save succeeds with every key.
TEST_F(PersistentTest, AFailedBatchLeavesTheOldFileWhole)
{
  ASSERT_EQ(savePersistent(p, "Window", "Left", "1"), 0);
  ASSERT_EQ(savePersistent(p, "MapView", "ViewZoom", "4"), 0);
  const std::string before = readFile(file);
  PersistentKey batch[] = {{"Left", "2"}, {"Top", "3"}, {"Width", "4"}, {"Depth", "5"}};
  bool reachedEnd = false;
  for (uint64_t n = 1; n < 200 && !reachedEnd; n++) {
    int rc = 0;
    setMemoryFailAfter(n);
    std::string out = captureOutput([&] { rc = savePersistentKeys(p, "Window", batch, 4); });
    reachedEnd = memoryFailPending();  // the save never reached the failing allocation
    clearMemoryFailAfter();
    // No memory for the lock's record is not a lock the platform refused:
    // the user is not told the file could not be locked.
    EXPECT_EQ(out.find("Could not lock"), std::string::npos) << "failing allocation " << n << ": " << out;
    if (reachedEnd) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_EQ(rc, -1) << "failing allocation " << n;
    EXPECT_EQ(readFile(file), before) << "failing allocation " << n;
    EXPECT_EQ(strayFiles(), 0) << "failing allocation " << n;
  }
  EXPECT_TRUE(reachedEnd);
  EXPECT_EQ(get("Window", "Left"), "2");
  EXPECT_EQ(get("Window", "Depth"), "5");
  EXPECT_EQ(get("MapView", "ViewZoom"), "4");
}

// Two copies of the program sharing one data folder each have their own
// record of the settings file; every window move saves. Threads with a
// record each stand in for the copies here: each saves keys of its own, all
// at once, and no key may be lost.
TEST_F(PersistentTest, SavesThroughSeparateRecordsLoseNoKey)
{
  ORB_REQUIRE_THREADS();
  const int copies = 6, keys = 30;
  std::atomic<int> failed{0};
  auto copy = [&](int c) {
    Persistent *own = makePersistent(NULL, dir.c_str(), "Orbelund");
    if (!own) {
      failed++;
      return;
    }
    for (int i = 0; i < keys; i++) {
      std::string key = "C" + std::to_string(c) + "K" + std::to_string(i);
      if (savePersistent(own, "Window", key.c_str(), std::to_string(c * 1000 + i).c_str()) != 0) failed++;
    }
    freePersistent(own);
  };
  std::vector<std::thread> threads;
  for (int c = 0; c < copies; c++) threads.emplace_back(copy, c);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  int lost = 0;
  for (int c = 0; c < copies; c++)
    for (int i = 0; i < keys; i++) {
      std::string key = "C" + std::to_string(c) + "K" + std::to_string(i);
      if (get("Window", key.c_str()) != std::to_string(c * 1000 + i)) lost++;
    }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(strayFiles(), 0);
}

// Values that name files: one that does not fit is refused, never cut.
TEST_F(PersistentTest, APathTooLongForItsBufferIsRefusedNotCut)
{
  const std::string folder = "C:\\maps\\";
  auto pathOf = [&](size_t length) { return folder + std::string(length - folder.size(), 'm'); };
  struct Case {
    std::string written;
    int size;
    int result;  // the characters given, or PERSISTENT_TOO_LONG
  } cases[] = {
      {pathOf(259), 261, 259},
      {pathOf(260), 261, 260},
      {pathOf(261), 261, PERSISTENT_TOO_LONG},
      {pathOf(400), 261, PERSISTENT_TOO_LONG},
      {"\"" + pathOf(260) + "\"", 261, 260},  // the quotes are no part of the path
      {"  " + pathOf(260) + "  ", 261, 260},
      {"C:\\a", 5, 4},
      {"C:\\ab", 5, PERSISTENT_TOO_LONG},
      {"", 261, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(savePersistent(p, "MapView", "MapID", c.written.c_str()), 0);
    char buffer[300];
    memset(buffer, 'x', sizeof buffer);
    int n = 0;
    std::string out = captureOutput([&] { n = getPersistentPath(p, "MapView", "MapID", buffer, c.size); });
    EXPECT_EQ(n, c.result) << c.written.size();
    if (c.result == PERSISTENT_TOO_LONG) {
      EXPECT_STREQ(buffer, "");
      EXPECT_EQ(out, "Setting [MapView] MapID refused: the path is longer than " + std::to_string(c.size - 1) +
                         " characters\n");
    } else {
      EXPECT_EQ((int)strlen(buffer), c.result);
      EXPECT_EQ(out, "");
    }
  }
  char buffer[8] = "x";
  EXPECT_EQ(getPersistentPath(p, "MapView", "Missing", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(getPersistentPath(NULL, "MapView", "MapID", buffer, sizeof buffer), -2);
}

#ifndef _WIN32
// How often the user was told that the settings could not be locked.
size_t lockRefusals(const std::string &out, const std::string &path)
{
  const std::string line = "Orbelund: Could not lock the settings file '" + path + "' so settings were not saved\n";
  size_t n = 0;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) n++;
  EXPECT_EQ(out.size(), n * line.size()) << out;
  return n;
}

// (Native only: on Windows the warning is a box, which would wait for a
// click, and the lock is a named mutex, which nothing can be planted at.)
// Something at the lock file's name that is no lock file, a folder or a link
// someone planted, makes every save fail: the user is told so once, not at
// every save, the link is not followed, and saves work again once it is gone.
TEST_F(PersistentTest, ASaveThatCannotLockTheFileFailsAndTheUserIsToldOnce)
{
  const std::string lock = file + ".lock", elsewhere = hostPath(dir) + "/elsewhere";
  for (const char *planted : {"folder", "link"}) {
    freePersistent(p);
    p = makePersistent(NULL, dir.c_str(), "Orbelund");
    std::filesystem::remove(file);
    std::filesystem::remove(lock);
    ASSERT_EQ(savePersistent(p, "Window", "Left", planted), 0);
    std::filesystem::remove(lock);
    if (std::string(planted) == "folder") std::filesystem::create_directory(lock);
    else std::filesystem::create_symlink(elsewhere, lock);
    std::string out = captureOutput([&] {
      for (int i = 0; i < 3; i++) EXPECT_EQ(savePersistent(p, "Window", "Top", "7"), -1) << planted;
    });
    EXPECT_EQ(lockRefusals(out, p->path), 1u) << planted;
    EXPECT_EQ(get("Window", "Left"), planted);
    EXPECT_EQ(get("Window", "Top"), "");
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << planted;
    std::filesystem::remove(lock);
    EXPECT_EQ(savePersistent(p, "Window", "Top", "7"), 0) << planted;
    EXPECT_EQ(get("Window", "Top"), "7");
  }
}

// Another copy of the program holds the lock and hangs (natively every taker
// opens the lock file afresh, as a process does): saves from two threads each
// give up after the wait instead of queueing behind it for ever, the user is
// told once, and the next save once it is let go works.
TEST_F(PersistentTest, SavesGiveUpOnALockHeldByAStuckCopy)
{
  ORB_REQUIRE_THREADS();
  // The stuck copy lets go when told, or after 5 s: saves that wait for
  // ever are had then, and the test ends.
  std::atomic<bool> held{false}, letGo{false};
  std::thread stuck([&] {
    FileLock *lock = makeFileLock(p->path);
    held = lock != NULL;
    for (int i = 0; i < 500 && !letGo; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    freeFileLock(lock);
  });
  for (int i = 0; i < 500 && !held; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  uint32_t wait = setFileLockWait(200);
  int rc[2] = {0, 0};
  auto start = std::chrono::steady_clock::now();
  std::string out = captureOutput([&] {
    std::thread a([&] { rc[0] = savePersistent(p, "Window", "Left", "1"); });
    std::thread b([&] { rc[1] = savePersistent(p, "Window", "Top", "2"); });
    a.join();
    b.join();
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  setFileLockWait(wait);
  letGo = true;
  stuck.join();
  EXPECT_TRUE(held.load());
  EXPECT_EQ(rc[0], -1);
  EXPECT_EQ(rc[1], -1);
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(lockRefusals(out, p->path), 1u);
  EXPECT_EQ(savePersistent(p, "Window", "Left", "1"), 0);
  EXPECT_EQ(get("Window", "Left"), "1");
}
#endif

}  // namespace
