// The stand-in for a Windows mutex: recursive, robust (a holder thread that
// ends while holding it leaves it abandoned, not locked for ever) and checked
// (only the holder may release it).
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "foundation/Mutex.h"
#include "foundation/memory.h"

void *createPlatformMutex(uint32_t *error)
{
  pthread_mutex_t *m = (pthread_mutex_t *)kqxmalloc(sizeof(pthread_mutex_t));
  if (!m) {
    *error = 8;  // Windows: not enough memory
    return NULL;
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    *error = (uint32_t)rc;
    kqxfree(m);
    return NULL;
  }
  return m;
}

void closePlatformMutex(void *handle)
{
  if (!handle) return;
  pthread_mutex_destroy((pthread_mutex_t *)handle);
  kqxfree(handle);
}

int waitPlatformMutex(void *handle, int milliseconds)
{
  pthread_mutex_t *m = (pthread_mutex_t *)handle;
  int rc;
  if (milliseconds < 0) {
    rc = pthread_mutex_lock(m);
  } else {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += (long)(milliseconds % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec++;
      until.tv_nsec -= 1000000000;
    }
    rc = pthread_mutex_timedlock(m, &until);
  }
  switch (rc) {
  case 0: return MUTEX_TAKEN;
  case EOWNERDEAD: pthread_mutex_consistent(m); return MUTEX_ABANDONED;
  case ETIMEDOUT: return MUTEX_TIMEOUT;
  default: return MUTEX_FAILED;
  }
}

int releasePlatformMutex(void *handle)
{
  return pthread_mutex_unlock((pthread_mutex_t *)handle) == 0 ? 0 : -1;
}

uint64_t getPlatformThread(void)
{
  // Asked on every lock and release: a system call each time made locking
  // (a canvas draw takes its lock once per picture) cost more than the draw.
  static thread_local uint64_t self = (uint64_t)gettid();
  return self;
}

double getMutexClock(void)
{
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)(t.tv_nsec / 1000000) / 1000;
}
