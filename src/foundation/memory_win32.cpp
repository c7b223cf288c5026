/*
 * Free physical memory for the allocator's rule; 0 when the query fails.
 */
#include <windows.h>

#include "foundation/memory.h"

uint64_t getAvailablePhysicalMemory(void)
{
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;  // 64 bytes
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}
