/*
 * Checks the Mutex wrapper: name cutting, nested locking by one holder, reports of a release by a
 * non-holder, no-lock mode, testMode alerts for deep nesting, negative counts and long waits or
 * holds, and takeover after a holder thread ended. The fixture makes one mutex named "Canvas" per
 * test and, in teardown, frees it and compares kqxmalloced with its value at construction to catch
 * leaks.
 */
#include "foundation/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "foundation/memory.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

using orbtest::captureOutput;

void sleepMs(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class MutexTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  Mutex *m = NULL;
  void SetUp() override
  {
    m = makeMutex(this, "Canvas");
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override
  {
    testMode = 0;
    freeMutex(m);
    EXPECT_EQ(kqxmalloced(), before) << "Mutex leaked";
  }
};

TEST_F(MutexTest, NamesAreCutTo25Characters)
{
  EXPECT_EQ(m->owner, this);
  EXPECT_STREQ(getMutexName(m), "Canvas");
  Mutex *n = makeMutex(NULL, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(getMutexName(n), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  setMutexName(n, "MapFileIO Alps and Dolomites");
  EXPECT_STREQ(getMutexName(n), "MapFileIO Alps and Dolomi");
  setMutexName(n, "OBMapCache");
  EXPECT_STREQ(getMutexName(n), "OBMapCache");
  freeMutex(n);
  freeMutex(NULL);
}

TEST_F(MutexTest, TheHolderMayTakeItAgainAndReleasesAsOften)
{
  ORB_REQUIRE_THREADS();
  std::string out = captureOutput([&] {
    lockMutex(m);
    lockMutex(m);
    unlockMutex(m);
    unlockMutex(m);
  });
  EXPECT_EQ(out, "");
  // Both locks are already released, so this third unlock comes from a thread that holds nothing.
  EXPECT_EQ(captureOutput([&] { unlockMutex(m); }), "Mutex is not owned by current thread\n");
  // Fully released: another thread takes it at once.
  std::thread other([&] {
    lockMutex(m);
    unlockMutex(m);
  });
  // Join returns only if the other thread could lock, which shows the release was full; a hang
  // here is the failure.
  other.join();
}

TEST_F(MutexTest, OnlyOneThreadHoldsItAtATime)
{
  ORB_REQUIRE_THREADS();
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 500; i++) {
      lockMutex(m);
      lockMutex(m);  // nested, as the tile cache does
      // The counter reaches 1000 only if no other thread runs between this read and the write
      // below.
      long seen = counter;
      std::this_thread::yield();  // invites the other thread in, were it not locked out
      counter = seen + 1;
      unlockMutex(m);
      unlockMutex(m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 1000);
}

// A release by a thread that does not hold the lock is reported and changes
// nothing: the holder keeps it and releases it normally.
TEST_F(MutexTest, AReleaseByAnotherThreadIsReportedAndIgnored)
{
  ORB_REQUIRE_THREADS();
  for (int mode : {0, 1}) {
    testMode = (unsigned char)mode;
    std::atomic<int> stage{0};
    std::atomic<bool> otherGotIt{false};
    std::thread holder([&] {
      lockMutex(m);
      // Stages: 1 means the holder has the lock, 2 that the taker has started, 3 that the holder
      // lets go after 50 ms in which the taker must block.
      stage = 1;
      while (stage != 2) sleepMs(1);
      sleepMs(50);
      stage = 3;
      unlockMutex(m);
    });
    while (stage != 1) sleepMs(1);
    std::string out = captureOutput([&] { unlockMutex(m); });
    EXPECT_EQ(out, "Mutex is not owned by current thread\n");
    std::thread taker([&] {
      lockMutex(m);
      // Had the foreign release freed the lock, the taker would get in during those 50 ms and see
      // stage 2.
      otherGotIt = stage == 3;  // only after the holder let go
      unlockMutex(m);
    });
    stage = 2;
    holder.join();
    taker.join();
    EXPECT_TRUE(otherGotIt) << mode;
    // The ignored release did not change the count: it is back to zero once both threads are done.
    EXPECT_EQ(m->waitcount, 0) << mode;
  }
}

TEST_F(MutexTest, NoLockMakesLockingDoNothing)
{
  ORB_REQUIRE_THREADS();
  // Under no-lock, locks and unlocks do nothing and unbalanced unlocks go unreported.
  setMutexNoLock(m);
  std::string out = captureOutput([&] {
    lockMutex(m);
    std::thread other([&] {
      lockMutex(m);  // would block if the lock were taken
      unlockMutex(m);
    });
    other.join();
    unlockMutex(m);
    unlockMutex(m);
  });
  EXPECT_EQ(out, "");
  clearMutexNoLock(m);
  EXPECT_EQ(captureOutput([&] { unlockMutex(m); }), "Mutex is not owned by current thread\n");
  lockMutex(NULL);
  unlockMutex(NULL);
}

TEST_F(MutexTest, TestModeReportsDeepNesting)
{
  testMode = 1;
  std::string out = captureOutput([&] {
    for (int i = 0; i < 12; i++) lockMutex(m);
    for (int i = 0; i < 12; i++) unlockMutex(m);
  });
  std::string want;
  // Twelve nested locks give exactly seven lines, for counts 4 to 10 in order; counts 1 to 3, 11
  // and 12 give none.
  for (int n = 4; n <= 10; n++) want += "Mutex 'Canvas' alert: waitcount=" + std::to_string(n) + "\n";
  EXPECT_EQ(out, want);
  EXPECT_EQ(m->waitcount, 0);
}

TEST_F(MutexTest, TestModeResetsANegativeCount)
{
  testMode = 1;
  // With a corrupted count, the next lock reports it, starts again from zero and counts itself to
  // 1.
  m->waitcount = -2;
  std::string out = captureOutput([&] { lockMutex(m); });
  EXPECT_EQ(out, "Mutex 'Canvas' alert: negative wait count\n");
  EXPECT_EQ(m->waitcount, 1);
  unlockMutex(m);
}

// The holder keeps the lock for holdMs; the main thread waits for it.
// Returns the waiter's and the holder's console lines.
std::string contend(Mutex *m, int holdMs)
{
  // Waiting on held makes the main thread's lock truly contended.
  std::atomic<bool> held{false};
  return captureOutput([&] {
    std::thread holder([&] {
      lockMutex(m);
      held = true;
      sleepMs(holdMs);
      unlockMutex(m);
    });
    while (!held) sleepMs(1);
    lockMutex(m);
    unlockMutex(m);
    holder.join();
  });
}

TEST_F(MutexTest, TestModeReportsLongWaitsAndHolds)
{
  ORB_REQUIRE_THREADS();
  testMode = 1;
  std::string out = contend(m, 900);
  // With a 900 ms hold the waiter reports passing 333 ms, then a wait of 0.5 to 0.999 s; the
  // holder's line may print before or after that, so the next check only requires it once.
  EXPECT_TRUE(std::regex_match(out, std::regex("Mutex 'Canvas' alert: wait > 333ms\n"
                                               "(Mutex 'Canvas' alert: lock was (0\\.9|1\\.[0-9])s\n)?"
                                               "Mutex 'Canvas' alert: wait was 0\\.[5-9][0-9]{2}s\n"
                                               "(Mutex 'Canvas' alert: lock was (0\\.9|1\\.[0-9])s\n)?")))
      << out;
  EXPECT_NE(out.find("lock was"), std::string::npos) << out;
  // A short hold and wait report nothing.
  EXPECT_EQ(contend(m, 100), "");
  EXPECT_EQ(m->waitcount, 0);
}

TEST_F(MutexTest, OutsideTestModeContentionIsSilent)
{
  ORB_REQUIRE_THREADS();
  // 400 ms passes the 333 ms wait mark, yet nothing prints outside testMode.
  EXPECT_EQ(contend(m, 400), "");
}

// A holder thread that ends while holding the lock leaves it abandoned: the
// next taker is told, holds it once, and everything works on.
TEST_F(MutexTest, AnAbandonedLockIsReportedAndStaysUsable)
{
  ORB_REQUIRE_THREADS();
#if defined(__SANITIZE_THREAD__)
  ORB_SKIP() << "ThreadSanitizer does not model a lock taken over from a thread that ended holding it";
#endif
  for (int mode : {0, 1}) {
    testMode = (unsigned char)mode;
    std::thread quitter([&] {
      lockMutex(m);
      // Locked twice and never released, so the thread ends at depth 2.
      lockMutex(m);
    });
    quitter.join();
    std::string out = captureOutput([&] { lockMutex(m); });
    EXPECT_EQ(out, "Mutex 'Canvas' alert: its holder ended without releasing it\n") << mode;
    // The new taker holds it once, not at depth 3: the ended holder's nesting is dropped.
    EXPECT_EQ(m->depth, 1);
    if (mode) {
      EXPECT_EQ(m->waitcount, 1);
    }
    // One unlock fully releases it, as another thread then locks with no report.
    out = captureOutput([&] { unlockMutex(m); });
    EXPECT_EQ(out, "");
    out = captureOutput([&] {
      std::thread other([&] {
        lockMutex(m);
        unlockMutex(m);
      });
      other.join();
    });
    EXPECT_EQ(out, "") << mode;
  }
}

}  // namespace
