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
