// Mutex: the lock between the user-interface thread and the map-task worker.
// A named, recursive lock over an unnamed platform mutex: the holding thread
// may take it again and releases it as often. In test mode it reports long
// waits, long holds and suspicious nesting on the console.
#pragma once
#include <stdint.h>

struct Mutex {
  void *owner;
  char name[32];       // diagnostic name, at most 25 characters
  double locktime;     // test mode: wall-clock seconds of the latest acquisition
  int32_t waitcount;   // test mode: holds not yet released
  void *handle;        // the platform mutex
  unsigned char nolock;
  // Which thread holds the lock and how often, kept by the holder itself, so
  // that a release by a thread that does not hold it is caught on every
  // platform before it can disturb the holder's state.
  uint64_t holder;     // 0 when no thread holds it
  int32_t depth;
};

Mutex *makeMutex(void *owner, const char *name);
void freeMutex(Mutex *mutex);
void lockMutex(Mutex *mutex);
void unlockMutex(Mutex *mutex);
const char *getMutexName(Mutex *mutex);
void setMutexName(Mutex *mutex, const char *name);
void setMutexNoLock(Mutex *mutex);
void clearMutexNoLock(Mutex *mutex);

// Platform seam. Wait results are the Windows ones.
enum {
  MUTEX_TAKEN = 0,
  MUTEX_ABANDONED = 0x80,  // taken, but its previous holder thread ended while holding it
  MUTEX_TIMEOUT = 0x102,
  MUTEX_FAILED = -1,
};
void *createPlatformMutex(uint32_t *error);  // NULL on failure, with the platform's error code
void closePlatformMutex(void *handle);
int waitPlatformMutex(void *handle, int milliseconds);  // milliseconds < 0: no time-out
int releasePlatformMutex(void *handle);  // 0, or -1 when the calling thread does not hold it
uint64_t getPlatformThread(void);  // never 0
double getMutexClock(void);  // wall-clock seconds since 1970, millisecond resolution
