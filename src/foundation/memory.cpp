#include "foundation/memory.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/switches.h"

namespace {

const uint32_t guardWord = 0xA55AA55Au;
const uint64_t blockExtra = 16;  // 8-byte length header, guard word, caller word

// The running total is changed from the user-interface thread and the map-task
// thread at once. An atomic needs no initialisation, so it is ready before any
// thread can exist.
std::atomic<uint64_t> totalBytes{0};

// Asking the platform for the memory status costs a system call, many times
// the allocation itself, and files of many small records allocate per item.
// So the answer is kept and asked for again only when it could give another
// verdict: for a large request, or once the running total has grown by half
// the limit the answer gave. Free memory falls by about what we add to the
// total, so a small request inside that half also fits the limit a fresh
// answer would give; the other half absorbs what other programs take
// meanwhile. Every refusal comes from a fresh answer. The total and the
// ceiling are one add and one load, the cost the total alone had.
const uint64_t largeRequest = (uint64_t)1 << 20;
std::atomic<uint64_t> grantCeiling{0};  // total up to which small requests need no answer
std::atomic_flag refreshing = ATOMIC_FLAG_INIT;  // one thread renews the ceiling at a time
std::atomic<uint64_t (*)(void)> statusSource{nullptr};
std::atomic<uint64_t> statusQueries{0};

// A fresh limit from the platform; it sets the ceiling unless another thread
// is renewing it at this moment.
uint64_t askMemoryLimit()
{
  bool renew = !refreshing.test_and_set();
  // Read before the question: what is granted while it is asked counts
  // against the new answer (at worst twice, which errs towards asking).
  uint64_t held = totalBytes.load();
  uint64_t (*source)(void) = statusSource.load();
  uint64_t limit = (source ? source() : getAvailablePhysicalMemory()) * 9 / 10;
  statusQueries.fetch_add(1, std::memory_order_relaxed);
  if (renew) {
    grantCeiling.store(held + limit / 2);
    refreshing.clear();
  }
  return limit;
}

// The rule (refuse a request above nine tenths of the free memory); a granted
// request is added to the running total here.
bool grantBytes(uint64_t n)
{
  if (n < largeRequest) {
    uint64_t total = totalBytes.fetch_add(n) + n;
    if (total <= grantCeiling.load()) return true;
    totalBytes.fetch_sub(n);
  }
  if (n > askMemoryLimit()) return false;
  totalBytes.fetch_add(n);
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

// Not inlined, so that the return address names the caller's call site.
__attribute__((noinline)) void *kqxmalloc(uint64_t n)
{
  // n + 16 must fit in size_t; in the 32-bit build that bounds n at 4 GiB - 17.
  if (failThisCall()) return NULL;
  if (n > (uint64_t)SIZE_MAX - blockExtra) return NULL;
  if (!grantBytes(n)) return NULL;
  unsigned char *block = (unsigned char *)malloc((size_t)(n + blockExtra));
  if (!block) {
    totalBytes.fetch_sub(n);
    return NULL;
  }
  memcpy(block, &n, 8);
  unsigned char *user = block + 8;
  putLE32(user + n, guardWord);
  if (testMode) putLE32(user + n + 4, (uint32_t)(uintptr_t)__builtin_return_address(0));
  return user;
}

void kqxfree(void *p)
{
  if (!p) return;
  unsigned char *user = (unsigned char *)p;
  unsigned char *block = user - 8;
  uint64_t n;
  memcpy(&n, block, 8);
  totalBytes.fetch_sub(n, std::memory_order_relaxed);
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
  return totalBytes.load(std::memory_order_relaxed);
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
  grantCeiling.store(0);
}

uint64_t memoryStatusQueries(void)
{
  return statusQueries.load(std::memory_order_relaxed);
}
