/*
 * Tests SysOrg, the record that chooses the program and data folders and keeps the command line.
 * Once setupSysOrg runs, it also owns the settings file, the transient folder, a timer and an
 * optional console. The data folder is the program folder when files can be written there with
 * room for the log name, and otherwise a folder under the application-data folder. The same record
 * keeps a list of open dialogs, and placeConsole computes the console's place from saved keys.
 * Each test makes its SysOrg in its own scratch folder, and the fixture frees it and checks that
 * no bytes remain allocated.
 */
#include "foundation/SysOrg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/Persistent.h"
#include "foundation/Transient.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

using orbtest::captureOutput;

class SysOrgTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  std::string dir;
  SysOrg *sysorg = NULL;
  // Each test gets a folder named after itself, so what one test leaves behind cannot affect
  // another.
  void SetUp() override
  {
    dir = orbtest::scratchDir(std::string("SysOrg_") + testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override
  {
    // Freeing may print, so its output is swallowed; sysorg is NULL here when a test made none or
    // freed it itself.
    captureOutput([&] { freeSysOrg(sysorg); });
    // diag and testMode are globals that some tests set; clearing them keeps the next test's
    // output unchanged.
    diag = testMode = 0;
    EXPECT_EQ(kqxmalloced(), before) << "SysOrg leaked";
  }
  // Distinct non-zero handle values, one per n, compared by value in the dialog list tests.
  HWND fakeWindow(int n) { return (HWND)(uintptr_t)(0x1000 + n); }
};

TEST_F(SysOrgTest, AWritableProgramFolderHoldsTheDataAndTheCommandLineIsKept)
{
  int status = -99;
  // status starts at -99 so the check below proves that makeSysOrgIn wrote it; the command line is
  // kept as given, quotes included.
  sysorg = makeSysOrgIn(NULL, "-diag \"a b.gpx\"", dir.c_str(), &status);
  ASSERT_NE(sysorg, nullptr);
  EXPECT_EQ(status, SYSORG_OK);
  EXPECT_EQ(std::string(sysorg->programFolder), dir);
  EXPECT_EQ(std::string(sysorg->dataFolder), dir);
  ASSERT_NE(sysorg->commandLine, nullptr);
  EXPECT_STREQ(sysorg->commandLine->text, "-diag \"a b.gpx\"");
  // The status argument may be left out, and a NULL command line leaves commandLine NULL.
  SysOrg *none = makeSysOrgIn(NULL, NULL, dir.c_str());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->commandLine, nullptr);
  freeSysOrg(none);
}

TEST_F(SysOrgTest, SetUpMakesSettingsTransientFolderAndTimerAndFreeTakesThemAllDown)
{
  sysorg = makeSysOrgIn(NULL, NULL, dir.c_str());
  ASSERT_NE(sysorg, nullptr);
  ASSERT_EQ(setupSysOrg(sysorg), SYSORG_OK);
  ASSERT_NE(sysorg->settings, nullptr);
  // The settings file lives in the data folder, which here is the program folder.
  EXPECT_EQ(std::string(sysorg->settings->path), dir + "\\Orbelund.ini");
  ASSERT_NE(sysorg->transient, nullptr);
  EXPECT_NE(sysorg->timerId, 0u);
  EXPECT_GT(sysorg->processors, 0);
  EXPECT_EQ(sysorg->console, nullptr);  // no diagnostic switch asked for it
  std::string transient = sysorg->transient->folder;
  EXPECT_TRUE(isdir(transient.c_str()));
  freeSysOrg(sysorg);
  sysorg = NULL;
  // Freeing the SysOrg also removes the transient folder it made.
  EXPECT_FALSE(isdir(transient.c_str()));
}

TEST_F(SysOrgTest, DataPathsAreRefusedNotCut)
{
  sysorg = makeSysOrgIn(NULL, NULL, dir.c_str());
  ASSERT_NE(sysorg, nullptr);
  char path[PATH_SIZE];
  EXPECT_EQ(getSysOrgDataPath(sysorg, "Orbelund-log.txt", path), 0);
  EXPECT_EQ(std::string(path), dir + "\\Orbelund-log.txt");
  std::string longName(PATH_SIZE, 'n');
  // A name of PATH_SIZE characters cannot fit after the folder, so the call fails and leaves path
  // empty rather than holding a truncated path.
  EXPECT_EQ(getSysOrgDataPath(sysorg, longName.c_str(), path), SYSORG_PATH_TOO_LONG);
  EXPECT_STREQ(path, "");
}

#ifndef _WIN32
// On Windows the refusal is a message box, which would wait for a click.
TEST_F(SysOrgTest, AProgramFolderPathOver260CharactersIsRefusedWithAMessage)
{
  // Longer than 300 characters whatever dir is, so the program folder itself is refused.
  std::string folder = dir + "\\" + std::string(300, 'f');
  int status = 0;
  std::string out = captureOutput([&] { EXPECT_EQ(makeSysOrgIn(NULL, "x", folder.c_str(), &status), nullptr); });
  EXPECT_EQ(status, SYSORG_PATH_TOO_LONG);
  EXPECT_NE(out.find("longer than 260"), std::string::npos) << out;
}

// The application-data folder of the native stand-in is chosen with
// ORB_APPDATA; on Windows it is the user's own and is not changed by tests.
class SysOrgAppData : public SysOrgTest {
protected:
  std::string appData;
  void SetUp() override
  {
    SysOrgTest::SetUp();
    appData = dir + "/appdata";
    // The final 1 overwrites any value already in the environment.
    setenv("ORB_APPDATA", appData.c_str(), 1);
  }
  void TearDown() override
  {
    // Removed before the base TearDown so later tests do not inherit it.
    unsetenv("ORB_APPDATA");
    SysOrgTest::TearDown();
  }
};

TEST_F(SysOrgAppData, AProgramFolderThatTakesNoFilesSendsTheDataToAppDataOrbelund)
{
  std::string missing = dir + "\\not here";
  // A folder that does not exist cannot take files, so the data goes elsewhere while programFolder
  // still records what was given.
  sysorg = makeSysOrgIn(NULL, NULL, missing.c_str());
  ASSERT_NE(sysorg, nullptr);
  EXPECT_EQ(std::string(sysorg->programFolder), missing);
  std::string data = sysorg->dataFolder;
  // The last 9 characters are a separator and the folder name created under the application-data
  // folder.
  EXPECT_EQ(data.substr(data.size() - 9), "\\Orbelund");
  EXPECT_TRUE(isdir(data.c_str()));
  ASSERT_EQ(setupSysOrg(sysorg), SYSORG_OK);
  // Saving a key creates the settings file in the chosen data folder.
  ASSERT_EQ(savePersistent(sysorg->settings, "Window", "Left", "5"), 0);
  EXPECT_TRUE(isfile((data + "\\Orbelund.ini").c_str()));
}

TEST_F(SysOrgAppData, AProgramFolderTooLongForTheLogNameAlsoSendsTheDataToAppData)
{
  // The folder itself fits in 260 characters, its log file would not.
  if (dir.size() > 240) GTEST_SKIP() << "the scratch folder's path is too long for this case";
  // The folder is dir.size() + 1 + (250 - dir.size()) = 251 characters; adding a separator and the
  // 16-character log name gives 268, over 260.
  std::string deep = dir + "\\" + std::string(250 - dir.size(), 'd');
  ASSERT_LE(deep.size(), (size_t)MAX_PATH_CHARS);
  sysorg = makeSysOrgIn(NULL, NULL, deep.c_str());
  ASSERT_NE(sysorg, nullptr);
  EXPECT_EQ(std::string(sysorg->programFolder), deep);
  // The log does not fit beside the program, so another data folder is chosen, and the log path
  // there is accepted.
  EXPECT_NE(std::string(sysorg->dataFolder), deep);
  char log[PATH_SIZE];
  EXPECT_EQ(getSysOrgDataPath(sysorg, "Orbelund-log.txt", log), 0);
}
#endif

// ---- Dialog list ----

TEST_F(SysOrgTest, OneDialogOfEachTypeAndTypeZeroOnlyIntoAnEmptyList)
{
  sysorg = makeSysOrgIn(NULL, NULL, dir.c_str());
  ASSERT_NE(sysorg, nullptr);
  // An empty list holds no dialog of any type, DIALOG_ANY included.
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_ANY), 0);
  captureOutput([&] {
    EXPECT_EQ(addSysOrgDialog(sysorg, fakeWindow(1), DIALOG_GOTO), 0);
    uint64_t held = kqxmalloced();
    // A second dialog of a type already listed is refused, and DIALOG_ANY is refused once the list
    // holds anything.
    EXPECT_EQ(addSysOrgDialog(sysorg, fakeWindow(2), DIALOG_GOTO), -1);
    EXPECT_EQ(addSysOrgDialog(sysorg, fakeWindow(3), DIALOG_ANY), -1);
    EXPECT_EQ(kqxmalloced(), held);  // a refusal allocates nothing
    EXPECT_EQ(addSysOrgDialog(sysorg, fakeWindow(4), DIALOG_PROGRESS), 0);
  });
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_ANY), 1);
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_GOTO), 1);
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_RATI), 0);
  ASSERT_NE(findSysOrgDialog(sysorg, DIALOG_PROGRESS), nullptr);
  EXPECT_EQ(findSysOrgDialog(sysorg, DIALOG_PROGRESS)->window, fakeWindow(4));
  // New dialogs go at the head of the list.
  EXPECT_EQ(sysorg->dialogs->type, DIALOG_PROGRESS);  // newest first

  // An unknown window prints a message and leaves the list as it was.
  std::string out = captureOutput([&] { dropSysOrgDialog(sysorg, fakeWindow(9)); });
  EXPECT_NE(out.find("dropSysOrgDialog, dial unfound"), std::string::npos);
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_PROGRESS), 1);
  captureOutput([&] { dropSysOrgDialog(sysorg, fakeWindow(4)); });
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_PROGRESS), 0);
  EXPECT_EQ(isSysOrgDialog(sysorg, DIALOG_GOTO), 1);
  // The remaining dialog is freed with the SysOrg (TearDown checks the bytes).
}

TEST_F(SysOrgTest, TypeZeroIsAcceptedByAnEmptyListAndTheListPrints)
{
  sysorg = makeSysOrgIn(NULL, NULL, dir.c_str());
  ASSERT_NE(sysorg, nullptr);
  std::string out = captureOutput([&] {
    showSysOrgDialogs(sysorg);
    // An empty list accepts DIALOG_ANY, and the printed lines name it as type 0.
    EXPECT_EQ(addSysOrgDialog(sysorg, fakeWindow(1), DIALOG_ANY), 0);
    showSysOrgDialogs(sysorg);
  });
  EXPECT_NE(out.find("diallist is empty"), std::string::npos);
  EXPECT_NE(out.find("makeDialog '0'"), std::string::npos);
  EXPECT_NE(out.find("showSysOrgDialogs 1: type=0"), std::string::npos);
  EXPECT_NE(out.find("showSysOrgDialogs done"), std::string::npos);
}

// ---- Console ----

TEST(ConsolePlacement, FromTheSavedKeysOnA1920By1080Desktop)
{
  struct Case {
    const char *what;
    ConsolePlace saved;
    ConsolePlace want;
  } cases[] = {
      {"nothing saved", {0, 0, 0, 0}, {57, 43, 960, 540}},
      {"a small width keeps the saved corner", {30, 40, 50, 400}, {30, 40, 960, 540}},
      {"a saved place", {30, 40, 800, 300}, {30, 40, 800, 300}},
      {"larger than the desktop", {30, 40, 5000, 3000}, {30, 40, 1920, 1080}},
      {"only a depth", {30, 40, 0, 300}, {30, 40, 960, 540}},
  };
  for (const Case &c : cases) {
    // Each case starts from the saved place: a missing or too small width falls back to the
    // default size but keeps the saved corner, and a size larger than the desktop is cut to it, so
    // 5000 by 3000 becomes 1920 by 1080.
    ConsolePlace p = placeConsole(1920, 1080, &c.saved);
    EXPECT_EQ(p.left, c.want.left) << c.what;
    EXPECT_EQ(p.top, c.want.top) << c.what;
    EXPECT_EQ(p.width, c.want.width) << c.what;
    EXPECT_EQ(p.depth, c.want.depth) << c.what;
  }
  // With no saved keys at all, the default corner is used, the same as in the all-zero case.
  ConsolePlace d = placeConsole(1920, 1080, NULL);
  EXPECT_EQ(d.left, 57);
  EXPECT_EQ(d.top, 43);
}

TEST_F(SysOrgTest, ConsoleKeysRoundTrip)
{
  Persistent *settings = makePersistent(NULL, dir.c_str(), "Orbelund");
  ASSERT_NE(settings, nullptr);
  // A width of 0 shows that no keys were saved yet.
  ConsolePlace none = readConsolePlace(settings);
  EXPECT_EQ(none.width, 0);
  ConsolePlace p = {12, 34, 567, 890};
  ASSERT_EQ(saveConsolePlace(settings, &p), 0);
  ConsolePlace back = readConsolePlace(settings);
  // The bytewise comparison checks that all four fields come back as saved.
  EXPECT_EQ(memcmp(&p, &back, sizeof p), 0);
  freePersistent(settings);
}

#ifndef _WIN32
TEST_F(SysOrgTest, AConsoleClosedAndOpenedAgainComesBackAtTheSamePlace)
{
  sysorg = makeSysOrgIn(NULL, NULL, dir.c_str());
  ASSERT_NE(sysorg, nullptr);
  ASSERT_EQ(setupSysOrg(sysorg), SYSORG_OK);
  setSysOrgConsole(sysorg, 1);
  ASSERT_NE(sysorg->console, nullptr);
  ConsolePlace first;
  ASSERT_EQ(getSysOrgConsolePlace(sysorg->console->window, &first), 0);
  EXPECT_EQ(first.width, 960);  // the default on the stand-in desktop
  ConsolePlace moved = {100, 200, 700, 400};
  ASSERT_EQ(setSysOrgConsolePlace(sysorg->console->window, &moved), 0);
  setSysOrgConsole(sysorg, 1);  // already open: nothing happens
  // Closing releases the console and clears the pointer.
  setSysOrgConsole(sysorg, 0);
  EXPECT_EQ(sysorg->console, nullptr);
  // The stand-in console keeps no place of its own once closed: what comes
  // back is what the settings kept.
  ConsolePlace reset = {0, 0, 0, 0};
  setSysOrgConsolePlace((HWND)1, &reset);
  setSysOrgConsole(sysorg, 1);
  ConsolePlace again;
  ASSERT_EQ(getSysOrgConsolePlace(sysorg->console->window, &again), 0);
  // Reopening puts the console where it was moved before it was closed.
  EXPECT_EQ(memcmp(&again, &moved, sizeof again), 0);
}
#endif

// ---- Timer ----

int ticks;
// Counts calls so the test can see how often the hook ran.
void countTick(void)
{
  ticks++;
}

TEST(SysOrgTimer, EachTickCallsTheApplicationsHookAndNothingWithoutOne)
{
  ticks = 0;
  // The hook is process-wide; setting it back to NULL below checks that a tick then does nothing,
  // and it leaves no hook for other tests.
  setSysOrgTimerTick(countTick);
  timerSysOrg();
  timerSysOrg();
  EXPECT_EQ(ticks, 2);
  setSysOrgTimerTick(NULL);
  timerSysOrg();
  EXPECT_EQ(ticks, 2);
}

}  // namespace
