#include "foundation/memory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/File.h"
#include "foundation/Mutex.h"
#include "foundation/Persistent.h"
#include "foundation/Transient.h"
#include "foundation/XML.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

struct TestModeOn {
  TestModeOn() { testMode = 1; }
  ~TestModeOn() { testMode = 0; }
};

TEST(Allocator, ZeroBytesGiveAUsableBlockAndCountNothing)
{
  uint64_t before = kqxmalloced();
  void *p = kqxmalloc(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kqxmalloced(), before);
  kqxfree(p);
  EXPECT_EQ(kqxmalloced(), before);
}

TEST(Allocator, TotalFollowsLiveBlocks)
{
  uint64_t before = kqxmalloced();
  void *a = kqxmalloc(10);
  void *b = kqxmalloc(20);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(kqxmalloced(), before + 30);
  kqxfree(a);
  EXPECT_EQ(kqxmalloced(), before + 20);
  kqxfree(b);
  EXPECT_EQ(kqxmalloced(), before);
  kqxfree(nullptr);
  EXPECT_EQ(kqxmalloced(), before);
}

TEST(Allocator, GuardWordSitsDirectlyBehindTheUserBytes)
{
  for (uint64_t n : {0, 1, 7, 8, 13, 64}) {
    unsigned char *p = (unsigned char *)kqxmalloc(n);
    ASSERT_NE(p, nullptr);
    const unsigned char want[4] = {0x5A, 0xA5, 0x5A, 0xA5};
    EXPECT_EQ(memcmp(p + n, want, 4), 0) << n;
    uint64_t header;
    memcpy(&header, p - 8, 8);
    EXPECT_EQ(header, n);
    kqxfree(p);
  }
}

TEST(Allocator, ZeroedBlockIsClearedCountedAndGuardedEvenWhereDirtyMemoryWasFreed)
{
  // Each size first leaves a block of ones behind, which the C library is
  // likely to hand out again: a zeroed block must not show any of it.
  for (uint64_t n : {0, 1, 13, 4096, 3 << 20}) {
    unsigned char *dirty = (unsigned char *)kqxmalloc(n);
    ASSERT_NE(dirty, nullptr);
    memset(dirty, 0xFF, (size_t)n);
    kqxfree(dirty);
    uint64_t before = kqxmalloced();
    unsigned char *p = (unsigned char *)kqxmalloczero(n);
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(kqxmalloced(), before + n);
    uint64_t nonZero = 0;
    for (uint64_t i = 0; i < n; i++) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u) << n;
    const unsigned char want[4] = {0x5A, 0xA5, 0x5A, 0xA5};
    EXPECT_EQ(memcmp(p + n, want, 4), 0) << n;
    kqxfree(p);
    EXPECT_EQ(kqxmalloced(), before);
  }
}

TEST(Allocator, RefusesRequestsThatCannotBeMet)
{
  uint64_t before = kqxmalloced();
  const uint64_t refused[] = {
      UINT64_MAX,
      UINT64_MAX - 15,         // n + 16 would wrap to 0
      (uint64_t)SIZE_MAX - 15,  // n + 16 would wrap size_t (the 32-bit build's case)
  };
  for (uint64_t n : refused) {
    EXPECT_EQ(kqxmalloc(n), nullptr) << n;
    EXPECT_EQ(kqxmalloced(), before);
  }
}

TEST(Allocator, TestModeReportsAnOverrunAndStillFrees)
{
  TestModeOn on;
  uint64_t before = kqxmalloced();
  unsigned char *p = (unsigned char *)kqxmalloc(5);
  ASSERT_NE(p, nullptr);
  p[5] = 0x11;  // one byte past the caller's bytes
  std::string out = orbtest::captureOutput([&] { kqxfree(p); });
  EXPECT_EQ(out, "*=* malloc overrun? 11a55aa5 [s/b 5aa55aa5]\n");
  EXPECT_EQ(kqxmalloced(), before);
}

TEST(Allocator, TestModeIsQuietForIntactBlocksMadeInEitherMode)
{
  unsigned char *plain = (unsigned char *)kqxmalloc(9);
  TestModeOn on;
  unsigned char *tested = (unsigned char *)kqxmalloc(9);
  memset(plain, 0xFF, 9);
  memset(tested, 0xFF, 9);
  std::string out = orbtest::captureOutput([&] {
    kqxfree(plain);
    kqxfree(tested);
  });
  EXPECT_EQ(out, "");
}

TEST(Allocator, TotalIsRightUnderTwoThreads)
{
  ORB_REQUIRE_THREADS();
  uint64_t before = kqxmalloced();
  auto work = [](int seed) {
    void *held[16] = {};
    for (int i = 0; i < 20000; i++) {
      int slot = (i * 7 + seed) & 15;
      kqxfree(held[slot]);
      held[slot] = kqxmalloc((uint64_t)((i + seed) % 97));
    }
    for (void *p : held) kqxfree(p);
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
  EXPECT_EQ(kqxmalloced(), before);
}

// Disarms the failure hook however the test ends.
struct FailHookOff {
  ~FailHookOff() { clearMemoryFailAfter(); }
};

TEST(AllocatorFailHook, FailsExactlyTheNthAllocationFromNow)
{
  FailHookOff off;
  for (uint64_t n : {1, 2, 7}) {
    uint64_t before = kqxmalloced();
    setMemoryFailAfter(n);
    EXPECT_TRUE(memoryFailPending());
    void *got[10] = {};
    for (uint64_t i = 0; i < 10; i++) {
      got[i] = kqxmalloc(3);
      if (i + 1 == n) {
        EXPECT_EQ(got[i], nullptr) << "call " << i + 1 << " of n=" << n;
        EXPECT_FALSE(memoryFailPending());
      } else {
        EXPECT_NE(got[i], nullptr) << "call " << i + 1 << " of n=" << n;
      }
      EXPECT_EQ(memoryFailPending() != 0, i + 1 < n);
    }
    for (void *p : got) kqxfree(p);
    EXPECT_EQ(kqxmalloced(), before);
  }
}

TEST(AllocatorFailHook, ZeroedBlocksCountAsCallsAndCanBeFailed)
{
  FailHookOff off;
  uint64_t before = kqxmalloced();
  setMemoryFailAfter(2);
  void *first = kqxmalloczero(64);
  void *second = kqxmalloczero(64);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  kqxfree(first);
  EXPECT_EQ(kqxmalloced(), before);
}

TEST(AllocatorFailHook, ClearedOrZeroMeansOff)
{
  FailHookOff off;
  setMemoryFailAfter(2);
  clearMemoryFailAfter();
  EXPECT_FALSE(memoryFailPending());
  setMemoryFailAfter(0);
  EXPECT_FALSE(memoryFailPending());
  for (int i = 0; i < 5; i++) {
    void *p = kqxmalloc(1);
    EXPECT_NE(p, nullptr) << i;
    kqxfree(p);
  }
}

TEST(AllocatorFailHook, OneFailureAmongManyThreads)
{
  ORB_REQUIRE_THREADS();
  FailHookOff off;
  std::atomic<int> failures{0};
  setMemoryFailAfter(777);
  auto work = [&failures] {
    for (int i = 0; i < 500; i++) {
      void *p = kqxmalloc(8);
      if (!p) failures++;
      kqxfree(p);
    }
  };
  std::thread t[8];
  for (std::thread &th : t) th = std::thread(work);
  for (std::thread &th : t) th.join();
  EXPECT_EQ(failures.load(), 1);
  EXPECT_FALSE(memoryFailPending());
}

// A pretend machine for the memory-status tests: freeAtStart bytes were free
// when the test began, and only our own allocations take from them.
std::atomic<uint64_t> freeAtStart{0};
std::atomic<uint64_t> heldAtStart{0};
// How long one pretend system call takes: on a loaded machine the thread that
// asks may be put aside for a while (one at a time here) while the other
// threads go on.
std::atomic<int> answerMicros{0};
std::atomic<bool> answerWaiting{false};

uint64_t pretendFreeMemory(void)
{
  if (int us = answerMicros.load()) {
    if (!answerWaiting.exchange(true)) {
      std::this_thread::sleep_for(std::chrono::microseconds(us));
      answerWaiting = false;
    }
  }
  uint64_t held = kqxmalloced() - heldAtStart.load();
  return held < freeAtStart.load() ? freeAtStart.load() - held : 0;
}

struct PretendMachine {
  explicit PretendMachine(uint64_t freeBytes)
  {
    freeAtStart = freeBytes;
    heldAtStart = kqxmalloced();
    setMemoryStatusSource(pretendFreeMemory);
  }
  ~PretendMachine()
  {
    setMemoryStatusSource(NULL);
    answerMicros = 0;
  }
};

// The nine-tenths rule at its edge, on a pretend machine: the free memory of
// the real one moves while other programs run, and a request measured against
// it a moment earlier may fit by the time it is made.
TEST(AllocatorStatus, RequestsAboveNineTenthsOfTheFreeMemoryAreRefused)
{
  const uint64_t available = (uint64_t)64 << 20;
  PretendMachine machine(available);
  uint64_t before = kqxmalloced();
  for (uint64_t n : {available, available / 10 * 9 + 10}) {
    EXPECT_EQ(kqxmalloc(n), nullptr) << n;
    EXPECT_EQ(kqxmalloced(), before);
  }
  void *p = kqxmalloc(available / 10 * 9 - 4096);
  EXPECT_NE(p, nullptr);
  kqxfree(p);
}

TEST(AllocatorStatus, SmallRequestsReuseTheAnswerLargeOnesAsk)
{
  PretendMachine machine((uint64_t)1 << 30);
  uint64_t asked = memoryStatusQueries();
  for (int i = 0; i < 100000; i++) kqxfree(kqxmalloc(64 + i % 1000));
  EXPECT_LE(memoryStatusQueries() - asked, 2u);
  asked = memoryStatusQueries();
  for (int i = 0; i < 5; i++) kqxfree(kqxmalloc((uint64_t)2 << 20));
  EXPECT_EQ(memoryStatusQueries() - asked, 5u);
}

// Each worker takes 4 KiB blocks, keeping them, until one is refused. The rule
// must hold for the last block as for the first: nothing granted beyond what
// was free, and no refusal while a block still fitted nine tenths of it. A
// status answer cannot see blocks granted on other threads in the same instant
// and not yet allocated (asking on every call has the same gap), so each
// worker may overshoot by the one block it has in flight; the kept answer
// must add nothing to that.
void fillPretendMachine(int threads)
{
  const uint64_t freeBytes = (uint64_t)16 << 20, block = 4096;
  PretendMachine machine(freeBytes);
  uint64_t asked = memoryStatusQueries();
  std::atomic<uint64_t> granted{0};
  auto work = [&](std::vector<void *> *mine) {
    for (;;) {
      void *p = kqxmalloc(block);
      if (!p) return;
      mine->push_back(p);
      granted += block;
    }
  };
  std::vector<std::vector<void *>> held(threads);
  // One worker is this thread itself: the emulated 32-bit run, where threads
  // are not reliable, runs that case too (a thread started there once broke
  // a later test's file call inside the emulator).
  if (threads == 1) {
    work(&held[0]);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) pool.emplace_back(work, &held[t]);
    for (std::thread &th : pool) th.join();
  }
  uint64_t queries = memoryStatusQueries() - asked;
  EXPECT_LE(granted.load(), freeBytes + (threads - 1) * block) << threads;
  EXPECT_GE(granted.load(), freeBytes - (block * 10 / 9 + 1) - block) << threads;
  EXPECT_LT(queries, granted.load() / block / 4) << threads;
  for (auto &mine : held)
    for (void *p : mine) kqxfree(p);
}

TEST(AllocatorStatus, KeptAnswerNeverGrantsPastFreeMemory)
{
  fillPretendMachine(1);
}

TEST(AllocatorStatus, KeptAnswerHoldsUnderManyThreads)
{
  ORB_REQUIRE_THREADS();
  fillPretendMachine(8);
}

// While one thread waits for its answer (put aside by a busy machine), the
// others wait for the pool that answer renews rather than each asking again
// for every block.
TEST(AllocatorStatus, KeptAnswerHoldsWhileAnAnswerIsSlow)
{
  ORB_REQUIRE_THREADS();
  answerMicros = 10000;
  fillPretendMachine(8);
}

TEST(AllocatorRecord, ZeroFilledOrNullWithTheMakersLine)
{
  FailHookOff off;
  // A block freed outside test mode keeps its bytes; the next one of the same
  // size usually reuses it, so stale bytes would show.
  unsigned char *dirty = (unsigned char *)kqxmalloc(40);
  memset(dirty, 0xEE, 40);
  kqxfree(dirty);
  unsigned char *p = (unsigned char *)allocRecord(40, "unused");
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; i++) EXPECT_EQ(p[i], 0) << i;
  kqxfree(p);
  setMemoryFailAfter(1);
  void *q = &q;
  EXPECT_EQ(orbtest::captureOutput([&] { q = allocRecord(40, "Could not malloc for Thing"); }),
            "Could not malloc for Thing\n");
  EXPECT_EQ(q, nullptr);
}

// Makers through the shared prologue: refused, each prints its own line and
// leaves nothing allocated; served, each makes its record.
TEST(AllocatorRecord, MakersReportTheirOwnLine)
{
  FailHookOff off;
  const struct {
    const char *line;
    uint64_t failAt;  // the maker's allocation that is refused
    std::function<bool()> make;  // makes and frees; true when made
  } cases[] = {
      {"Could not malloc for Mutex\n", 1, [] { Mutex *m = makeMutex(NULL, "m"); freeMutex(m); return m != NULL; }},
      {"Could not malloc for File\n", 2, [] {
         File *f = makeFile(NULL, orbtest::fixture("geodesy/utm_table.txt").c_str(), FILE_CODE_READ_EXISTING);
         freeFile(f);
         return f != NULL;
       }},
      {"XML could not malloc for XML structure\n", 1, [] { XML *x = makeXML(NULL); freeXML(x); return x != NULL; }},
      {"Could not malloc for Persistent structure\n", 1,
       [] { Persistent *p = makePersistent(NULL, "f", "n"); freePersistent(p); return p != NULL; }},
      {"Could not malloc for Transient structure\n", 1,
       [] { Transient *t = makeTransient(NULL, "f", "n"); freeTransient(t); return t != NULL; }},
  };
  for (const auto &c : cases) {
    uint64_t before = kqxmalloced();
    setMemoryFailAfter(c.failAt);
    bool made = true;
    std::string out = orbtest::captureOutput([&] { made = c.make(); });
    EXPECT_FALSE(made) << c.line;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(kqxmalloced(), before) << c.line;
    clearMemoryFailAfter();
    orbtest::captureOutput([&] { made = c.make(); });
    EXPECT_TRUE(made) << c.line;
    EXPECT_EQ(kqxmalloced(), before) << c.line;
  }
}

// Blocks freed on another thread than the one that made them, by many
// threads at once, and by more threads than the allocator keeps parts of the
// total for: the total is right after each phase.
TEST(Allocator, TotalIsRightWhenThreadsFreeEachOthersBlocks)
{
  ORB_REQUIRE_THREADS();
  const int threads = 8, blocks = 2000;
  uint64_t before = kqxmalloced();
  std::vector<std::vector<void *>> made(threads, std::vector<void *>(blocks));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&made, t] {
      for (int i = 0; i < blocks; i++) made[t][i] = kqxmalloc((uint64_t)(i % 50 + 1));
    });
  for (std::thread &th : pool) th.join();
  uint64_t each = 0;
  for (int i = 0; i < blocks; i++) each += (uint64_t)(i % 50 + 1);
  EXPECT_EQ(kqxmalloced(), before + threads * each);
  pool.clear();
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&made, t] {
      for (void *p : made[(t + 1) % threads]) kqxfree(p);
    });
  for (std::thread &th : pool) th.join();
  EXPECT_EQ(kqxmalloced(), before);

  // Seventy threads one after another, each leaving a block for this one.
  std::vector<void *> left(70);
  for (int t = 0; t < 70; t++) std::thread([&left, t] { left[t] = kqxmalloc(100); }).join();
  EXPECT_EQ(kqxmalloced(), before + 7000);
  for (void *p : left) kqxfree(p);
  EXPECT_EQ(kqxmalloced(), before);
}

struct CopyCase {
  const char *source;
  size_t size;
  const char *want;  // NULL: destination untouched
};

TEST(Allocator, BoundedCopy)
{
  const CopyCase cases[] = {
      {"abcdef", 4, "abc"}, {"abcdef", 1, ""},     {"abcdef", 0, NULL},
      {NULL, 5, ""},        {"abc", 10, "abc"},    {"abcdef", 7, "abcdef"},
  };
  for (const CopyCase &c : cases) {
    char dest[16];
    memset(dest, 'x', sizeof dest);
    dest[15] = 0;
    EXPECT_EQ(kqxstrncpy(dest, c.source, c.size), dest);
    if (c.want) EXPECT_STREQ(dest, c.want) << c.source << " " << c.size;
    else EXPECT_STREQ(dest, "xxxxxxxxxxxxxxx");
  }
}

TEST(Allocator, BoundedCopyTestModeLines)
{
  TestModeOn on;
  char dest[4] = "abc";
  EXPECT_EQ(orbtest::captureOutput([&] { kqxstrncpy(dest, "x", 0); }), "[kqx]strncpy nom is 0\n");
  EXPECT_EQ(orbtest::captureOutput([&] { kqxstrncpy(dest, NULL, 4); }), "[kqx]strncpy source is NULL\n");
}

}  // namespace
