#include "foundation/memory.h"

#include <atomic>
#include <thread>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/switches.h"

namespace {

const uint32_t guardWord = 0xA55AA55Au;
const uint64_t blockExtra = 16;  // 8-byte length header, guard word, caller word

// The running total is changed from the user-interface thread and the map-task
// thread at once. It is kept in parts, one per thread (the first 64 threads;
// any later ones share one atomic part): a thread changes only its own part,
// with plain loads and stores and no locked instruction, and kqxmalloced adds
// the parts up. A block freed on another thread than the one that made it is
// taken off the freeing thread's part, so a part may pass below zero (it
// wraps); the sum is right. Atomics need no initialisation, so all of it is
// ready before any thread can exist.
struct alignas(64) ThreadPart {
  std::atomic<uint64_t> held{0};
  uint64_t budget = 0;      // bytes this thread may still grant without asking
  uint64_t generation = 0;  // the memory status answer the budget came from
};
const int threadParts = 64;
ThreadPart parts[threadParts];
std::atomic<int> partsTaken{0};
std::atomic<uint64_t> sharedHeld{0};
thread_local int threadPart = 0;  // 0 not chosen yet, k > 0 parts[k - 1], -1 the shared part

inline ThreadPart *partOfThisThread()
{
  int k = threadPart;
  if (k == 0) {
    int i = partsTaken.fetch_add(1);
    k = i < threadParts ? i + 1 : -1;
    threadPart = k;
  }
  return k > 0 ? &parts[k - 1] : NULL;
}

inline void addHeld(ThreadPart *part, uint64_t n)
{
  if (part) part->held.store(part->held.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  else sharedHeld.fetch_add(n);
}

inline void takeHeld(ThreadPart *part, uint64_t n)
{
  if (part) part->held.store(part->held.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
  else sharedHeld.fetch_sub(n);
}

// Asking the platform for the memory status costs a system call, many times
// the allocation itself, and files of many small records allocate per item.
// So each answer opens a pool of half the limit it gave, and small requests
// are granted from the pool without asking; a large request, or one the pool
// can no longer cover, asks afresh, which renews the pool. Free memory falls
// by about what we take from the pool, so a small request granted from it
// also fits the limit a fresh answer would give; the other half absorbs what
// other programs take meanwhile. Every refusal comes from a fresh answer.
// Threads take the pool in chunks into a budget of their own, so that most
// requests touch no shared memory at all; a new answer voids every budget.
const uint64_t largeRequest = (uint64_t)1 << 20;
const uint64_t largestChunk = (uint64_t)256 << 10;
std::atomic<int64_t> grantPool{0};
std::atomic<uint64_t> poolChunk{0};
std::atomic<uint64_t> answerGeneration{1};
std::atomic<bool> renewing{false};  // one thread renews the pool at a time
std::atomic<uint64_t (*)(void)> statusSource{nullptr};
std::atomic<uint64_t> statusQueries{0};

// A fresh limit from the platform; it renews the pool unless another thread
// is renewing it at this moment.
uint64_t askMemoryLimit()
{
  bool renew = !renewing.exchange(true);
  uint64_t (*source)(void) = statusSource.load();
  uint64_t limit = (source ? source() : getAvailablePhysicalMemory()) * 9 / 10;
  statusQueries.fetch_add(1, std::memory_order_relaxed);
  if (renew) {
    uint64_t half = limit / 2;
    poolChunk.store(limit / 256 < largestChunk ? limit / 256 : largestChunk);
    grantPool.store(half > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)half);
    answerGeneration.fetch_add(1);  // after the pool: a budget is never older than its label
    renewing.store(false);
  }
  return limit;
}

// n bytes from the thread's budget or the pool, without asking.
inline bool grantFromPool(ThreadPart *part, uint64_t n)
{
  if (part) {
    uint64_t generation = answerGeneration.load(std::memory_order_relaxed);
    if (part->generation != generation) {
      part->budget = 0;
      part->generation = generation;
    }
    if (part->budget >= n) {
      part->budget -= n;
      return true;
    }
  }
  uint64_t chunk = part && poolChunk.load(std::memory_order_relaxed) > n ? poolChunk.load() : n;
  if (grantPool.fetch_sub((int64_t)chunk) < (int64_t)chunk) {
    grantPool.fetch_add((int64_t)chunk);
    return false;
  }
  if (part) part->budget += chunk - n;
  return true;
}

// True when another thread was renewing the pool, once it has done so. A small
// request the pool could not cover waits for that renewal rather than asking
// itself: the renewing thread may be put aside by a busy machine for a whole
// time slice, and every other thread would ask once per block meanwhile.
bool waitedForRenewal()
{
  if (!renewing.load()) return false;
  while (renewing.load()) std::this_thread::yield();
  return true;
}

// The rule (refuse a request above nine tenths of the free memory); a granted
// request is added to the running total here.
bool grantBytes(ThreadPart *part, uint64_t n)
{
  bool small = n < largeRequest;
  if (!small || !grantFromPool(part, n)) {
    if (small && waitedForRenewal() && grantFromPool(part, n)) {
      addHeld(part, n);
      return true;
    }
    if (n > askMemoryLimit()) return false;
    grantPool.fetch_sub((int64_t)n);  // counted against the answer it was granted on
  }
  addHeld(part, n);
  return true;
}

// Calls left until the armed test failure; 0 (or below) is off.
std::atomic<int64_t> failCountdown{0};

// True when this call is the one the test hook was armed to fail.
inline bool failThisCall()
{
  if (failCountdown.load(std::memory_order_relaxed) <= 0) return false;
  return failCountdown.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void putLE32(unsigned char *p, uint32_t v)
{
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

}  // namespace

namespace {

// The one body of both makers: zero asks the C library for a cleared block,
// which it can hand over from fresh pages without touching them.
inline void *takeBlock(uint64_t n, bool zero, void *caller)
{
  // n + 16 must fit in size_t; in the 32-bit build that bounds n at 4 GiB - 17.
  if (failThisCall()) return NULL;
  if (n > (uint64_t)SIZE_MAX - blockExtra) return NULL;
  ThreadPart *part = partOfThisThread();
  if (!grantBytes(part, n)) return NULL;
  size_t size = (size_t)(n + blockExtra);
  unsigned char *block = (unsigned char *)(zero ? calloc(1, size) : malloc(size));
  if (!block) {
    takeHeld(part, n);
    return NULL;
  }
  memcpy(block, &n, 8);
  unsigned char *user = block + 8;
  putLE32(user + n, guardWord);
  if (testMode) putLE32(user + n + 4, (uint32_t)(uintptr_t)caller);
  return user;
}

}  // namespace

// Not inlined, so that the return address names the caller's call site.
__attribute__((noinline)) void *kqxmalloc(uint64_t n)
{
  return takeBlock(n, false, __builtin_return_address(0));
}

__attribute__((noinline)) void *kqxmalloczero(uint64_t n)
{
  return takeBlock(n, true, __builtin_return_address(0));
}

void kqxfree(void *p)
{
  if (!p) return;
  unsigned char *user = (unsigned char *)p;
  unsigned char *block = user - 8;
  uint64_t n;
  memcpy(&n, block, 8);
  takeHeld(partOfThisThread(), n);
  if (testMode) {
    const unsigned char *g = user + n;
    if (g[0] != 0x5a || g[1] != 0xa5 || g[2] != 0x5a || g[3] != 0xa5)
      printf("*=* malloc overrun? %02x%02x%02x%02x [s/b %02x%02x%02x%02x]\n", g[0], g[1], g[2], g[3],
             0x5a, 0xa5, 0x5a, 0xa5);
    memset(user, 0, (size_t)n);
  }
  free(block);
}

int memoryRuleAllows(uint64_t n)
{
  return n <= askMemoryLimit();
}

uint64_t kqxmalloced(void)
{
  uint64_t total = sharedHeld.load();
  int used = partsTaken.load();
  for (int i = 0; i < used && i < threadParts; i++) total += parts[i].held.load(std::memory_order_relaxed);
  return total;
}

char *kqxstrncpy(char *dest, const char *source, size_t size)
{
  if (size == 0) {
    if (testMode) printf("[kqx]strncpy nom is 0\n");
    return dest;
  }
  if (!source) {
    dest[0] = 0;
    if (testMode) printf("[kqx]strncpy source is NULL\n");
    return dest;
  }
  strncpy(dest, source, size);
  dest[size - 1] = 0;
  return dest;
}

void rawfree(void *p)
{
  free(p);
}

void rawfree2(void *p)
{
  free(p);
}

void setMemoryFailAfter(uint64_t n)
{
  failCountdown.store(n > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)n, std::memory_order_relaxed);
}

void clearMemoryFailAfter(void)
{
  failCountdown.store(0, std::memory_order_relaxed);
}

int memoryFailPending(void)
{
  return failCountdown.load(std::memory_order_relaxed) > 0;
}

void setMemoryStatusSource(uint64_t (*source)(void))
{
  statusSource.store(source);
  grantPool.store(0);
  answerGeneration.fetch_add(1);
}

uint64_t memoryStatusQueries(void)
{
  return statusQueries.load(std::memory_order_relaxed);
}
