#include "foundation/memory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>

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

TEST(Allocator, RefusesRequestsThatCannotBeMet)
{
  uint64_t before = kqxmalloced();
  uint64_t available = getAvailablePhysicalMemory();
  const uint64_t refused[] = {
      UINT64_MAX,
      UINT64_MAX - 15,         // n + 16 would wrap to 0
      (uint64_t)SIZE_MAX - 15,  // n + 16 would wrap size_t (the 32-bit build's case)
      available,                // more than nine tenths of what is free
      available / 10 * 9 + 10,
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
