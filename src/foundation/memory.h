// The accounted allocator: every record and buffer of the program's own comes
// from kqxmalloc and goes back through kqxfree, so the running total is true.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

void *kqxmalloc(uint64_t n);
// kqxmalloc with every byte zero. For large blocks that are mostly left
// untouched (a per-pel table): the cleared pages come from the system as
// they are first used rather than all being written at once.
void *kqxmalloczero(uint64_t n);
void kqxfree(void *p);
uint64_t kqxmalloced(void);
char *kqxstrncpy(char *dest, const char *source, size_t size);

// The prologue of every record maker: a zero-filled block of size bytes, or
// NULL after printing the maker's own failure line (given without its line
// end). Always inlined, so that the caller word of a test-mode block names
// the maker rather than this helper.
__attribute__((always_inline)) inline void *allocRecord(uint64_t size, const char *failLine)
{
  void *p = kqxmalloc(size);
  if (!p) {
    printf("%s\n", failLine);
    return NULL;
  }
  memset(p, 0, (size_t)size);
  return p;
}

// Memory that a library allocated and handed over goes back to the C library.
void rawfree(void *p);
void rawfree2(void *p);

// Platform seam: bytes of physical memory free for new allocations now.
uint64_t getAvailablePhysicalMemory(void);

// The allocator's rule asked afresh: 1 when a request of n bytes would be
// granted now. Work that will allocate about n bytes in several pieces (a
// decoder's planes and its picture) asks before it starts.
int memoryRuleAllows(uint64_t n);

// Test only: the n-th kqxmalloc from now (counting every thread's calls)
// returns NULL, once; the calls before and after it are served as usual.
// n = 0 or clearMemoryFailAfter disarms it. memoryFailPending says whether an
// armed failure has yet to happen, so a test can step n up until an operation
// runs through without reaching it. Off, the check is one relaxed load.
void setMemoryFailAfter(uint64_t n);
void clearMemoryFailAfter(void);
int memoryFailPending(void);

// Test only: where the allocator's memory status comes from (NULL: the
// platform), and how many times it has been asked. Setting a source forgets
// the kept answer.
void setMemoryStatusSource(uint64_t (*source)(void));
uint64_t memoryStatusQueries(void);
