// The accounted allocator: every record and buffer of the program's own comes
// from kqxmalloc and goes back through kqxfree, so the running total is true.
#pragma once
#include <stddef.h>
#include <stdint.h>

void *kqxmalloc(uint64_t n);
void kqxfree(void *p);
uint64_t kqxmalloced(void);
char *kqxstrncpy(char *dest, const char *source, size_t size);

// Memory that a library allocated and handed over goes back to the C library.
void rawfree(void *p);
void rawfree2(void *p);

// Platform seam: bytes of physical memory free for new allocations now.
uint64_t getAvailablePhysicalMemory(void);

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
