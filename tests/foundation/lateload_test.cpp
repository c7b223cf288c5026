#include "foundation/lateload.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/Log.h"
#include "support/testsupport.h"

#ifdef _WIN32
#include <windows.h>
#include <strings.h>
#endif

namespace {

TEST(LateLoad, FindsSystemFunctionsAndNamesWhatIsMissing)
{
#ifndef _WIN32
  ORB_SKIP() << "libraries are loaded late only in the Windows build";
#else
  struct Case {
    const char *library, *name;
    bool found;
    const char *said;  // in the printed line when nothing is found ("" for a silent refusal)
  } cases[] = {
      {"kernel32.dll", "GetTickCount", true, ""},
      {"gdiplus.dll", "GdiplusStartup", true, ""},  // not loaded before: loaded now
      {"kernel32.dll", "NoSuchFunctionHere", false, "NoSuchFunctionHere"},
      {"nosuchlibraryhere.dll", "Anything", false, "nosuchlibraryhere.dll"},
      // Only a plain file name of the system folder: never a path.
      {"..\\system32\\kernel32.dll", "GetTickCount", false, ""},
      {"C:\\windows\\system32\\kernel32.dll", "GetTickCount", false, ""},
      {"./kernel32.dll", "GetTickCount", false, ""},
      {"", "GetTickCount", false, ""},
      {NULL, "GetTickCount", false, ""},
      {"kernel32.dll", NULL, false, ""},
  };
  for (const Case &c : cases) {
    void *proc = (void *)1;
    std::string out = orbtest::captureOutput([&] { proc = getLateProc(c.library, c.name); });
    const char *library = c.library ? c.library : "(null)";
    EXPECT_EQ(proc != NULL, c.found) << library;
    if (c.said[0]) {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
    if (c.found) {
      EXPECT_EQ(out, "") << library;
    }
  }
  // With no log started, a report must not be taken for the log's name: the
  // log a start names afterwards gets its lines.
  std::string log = orbtest::scratchDir("LateLoadLog") + "\\orbelund-log.txt";
  wlog(log.c_str());  // naming: the text is the file name itself
  wlog("first line");
  wlog(NULL);
  EXPECT_NE(orbtest::readFile(log).find("first line"), std::string::npos);
#endif
}

TEST(LateLoad, TheShellsOpenAnswersAFailureAsOne)
{
#ifndef _WIN32
  ORB_SKIP() << "the shell is asked only in the Windows build";
#else
  // The shell is reached (its library loaded on demand) and a missing file
  // is its error, never the "opened" answer above 32.
  std::string missing = orbtest::scratchDir("ShellOpen") + "\\no such file.orbx";
  intptr_t rc = openWithShell(missing.c_str());
  EXPECT_GT(rc, 0);
  EXPECT_LE(rc, 32);
#endif
}

TEST(LateLoad, LoadsFromTheSystemFolderOnly)
{
#ifndef _WIN32
  ORB_SKIP() << "libraries are loaded late only in the Windows build";
#else
  // Loaded by its full system path, whatever the current folder holds.
  ASSERT_NE(getLateProc("comdlg32.dll", "ChooseColorA"), nullptr);
  HMODULE module = GetModuleHandleA("comdlg32.dll");
  ASSERT_NE(module, nullptr);
  char file[MAX_PATH], system[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(module, file, sizeof file), 0u);
  UINT n = GetSystemDirectoryA(system, sizeof system);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(strncasecmp(file, system, n), 0) << file;
#endif
}

}  // namespace
