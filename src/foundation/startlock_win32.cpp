/*
 * Keeps the start lock as a named mutex whose handle stays in held until releaseStartLock lets it
 * go; probeStartLock tries the same name once from a handle of its own.
 */
#include <windows.h>

#include "foundation/startlock.h"

namespace {
HANDLE held;
}  // namespace

int takeStartLock(const char *name, unsigned waitMs)
{
  releaseStartLock();
  HANDLE lock = CreateMutexA(NULL, FALSE, name);
  if (!lock) return START_LOCK_NONE;
  DWORD rc = WaitForSingleObject(lock, waitMs);
  // WAIT_ABANDONED means a holder ended without letting go, and it still gives this process the
  // lock.
  if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
    held = lock;
    return START_LOCK_TAKEN;
  }
  CloseHandle(lock);
  return START_LOCK_BUSY;
}

void releaseStartLock(void)
{
  if (!held) return;
  ReleaseMutex(held);
  CloseHandle(held);
  held = NULL;
}

int isStartLockHeld(void)
{
  return held != NULL;
}

int probeStartLock(const char *name)
{
  HANDLE lock = CreateMutexA(NULL, FALSE, name);
  if (!lock) return 0;
  DWORD rc = WaitForSingleObject(lock, 0);
  int free = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  if (free) ReleaseMutex(lock);
  CloseHandle(lock);
  return free;
}
