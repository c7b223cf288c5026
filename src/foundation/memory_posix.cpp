#include <sys/sysinfo.h>

#include "foundation/memory.h"

// The nearest Linux figure to Windows' available physical memory that one
// cheap system call gives: free pages plus buffers.
uint64_t getAvailablePhysicalMemory(void)
{
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  return ((uint64_t)info.freeram + info.bufferram) * info.mem_unit;
}
