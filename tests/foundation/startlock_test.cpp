#include "foundation/startlock.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <thread>

#include "foundation/SysOrg.h"
#include "support/testsupport.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A name of this run's own: tests running at once must not meet.
std::string lockName(const char *test)
{
#ifdef _WIN32
  unsigned id = (unsigned)GetCurrentProcessId();
#else
  unsigned id = (unsigned)getpid();
#endif
  char name[120];
  snprintf(name, sizeof name, "Local\\orbtests.%s.%u", test, id);
  return name;
}

// Whether another thread could take the lock now.
bool freeForOthers(const std::string &name)
{
  int free = 0;
  std::thread probe([&] { free = probeStartLock(name.c_str()); });
  probe.join();
  return free != 0;
}

TEST(StartLock, HeldUntilReleasedAndOnlyOnce)
{
  ORB_REQUIRE_THREADS();
  std::string name = lockName("held");
  ASSERT_TRUE(freeForOthers(name));
  ASSERT_EQ(takeStartLock(name.c_str(), 0), START_LOCK_TAKEN);
  EXPECT_TRUE(isStartLockHeld());
  EXPECT_FALSE(freeForOthers(name));
  releaseStartLock();
  EXPECT_FALSE(isStartLockHeld());
  EXPECT_TRUE(freeForOthers(name));
  releaseStartLock();  // nothing held: nothing happens
  EXPECT_TRUE(freeForOthers(name));
}

#ifndef _WIN32
// (On Windows the warning is a message box that waits for a click; the
// notification boxes are tested for the same under Wine.)
TEST(StartLock, AStartUpWarningLetsItGo)
{
  std::string name = lockName("warning");
  ASSERT_EQ(takeStartLock(name.c_str(), 0), START_LOCK_TAKEN);
  std::string folder = orbtest::scratchDir("StartLockWarning") + "\\" + std::string(300, 'f');
  int status = 0;
  orbtest::captureOutput([&] { EXPECT_EQ(makeSysOrgIn(NULL, NULL, folder.c_str(), &status), nullptr); });
  EXPECT_EQ(status, SYSORG_PATH_TOO_LONG);
  EXPECT_FALSE(isStartLockHeld());
  EXPECT_TRUE(freeForOthers(name));
}
#endif

}  // namespace
