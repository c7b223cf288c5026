/*
 * Maps the portable mutex calls onto Win32 mutex handles. A mutex is made unowned and unnamed, a
 * wait with a negative time waits without limit, and each wait result becomes one of the MUTEX_
 * codes. The clock gives seconds since 1970 as a double.
 */
#include <windows.h>

#include "foundation/Mutex.h"

void *createPlatformMutex(uint32_t *error)
{
  HANDLE h = CreateMutexA(NULL, FALSE, NULL);
  if (!h) *error = GetLastError();
  return h;
}

void closePlatformMutex(void *handle)
{
  if (handle) CloseHandle((HANDLE)handle);
}

int waitPlatformMutex(void *handle, int milliseconds)
{
  DWORD rc = WaitForSingleObject((HANDLE)handle, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
  switch (rc) {
  case WAIT_OBJECT_0: return MUTEX_TAKEN;
  case WAIT_ABANDONED: return MUTEX_ABANDONED;
  case WAIT_TIMEOUT: return MUTEX_TIMEOUT;
  default: return MUTEX_FAILED;
  }
}

int releasePlatformMutex(void *handle)
{
  return ReleaseMutex((HANDLE)handle) ? 0 : -1;
}

uint64_t getPlatformThread(void)
{
  return GetCurrentThreadId();
}

double getMutexClock(void)
{
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100 ns ticks since 1601 to milliseconds since 1970.
  unsigned long long ms = t.QuadPart / 10000 - 11644473600000ULL;
  // Whole seconds and the millisecond remainder are converted apart, so ms = 1500 gives 1 + 0.5 =
  // 1.5 seconds.
  return (double)(ms / 1000) + (double)(ms % 1000) / 1000;
}
