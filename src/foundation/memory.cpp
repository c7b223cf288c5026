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
  uint64_t limit = getAvailablePhysicalMemory() * 9 / 10;
  if (n > limit) return NULL;
  unsigned char *block = (unsigned char *)malloc((size_t)(n + blockExtra));
  if (!block) return NULL;
  memcpy(block, &n, 8);
  totalBytes.fetch_add(n, std::memory_order_relaxed);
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
