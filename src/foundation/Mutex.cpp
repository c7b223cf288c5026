/*
 * Builds a recursive, named lock on top of a platform mutex. The holding thread records its own id
 * and nesting depth, so unlockMutex can turn away any other thread before it touches the depth or
 * the platform mutex. lockMutex waits on the platform mutex and then hands over to noteTaken,
 * which sets the holder and depth. In test mode, lockMutex first waits a bounded 333 ms and prints
 * alerts about the wait count, slow waits and long holds. Setting nolock turns both lockMutex and
 * unlockMutex into no-ops.
 */
#include "foundation/Mutex.h"

#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

const int alertWaitMs = 333;
const double alertHoldSeconds = 0.567;
const size_t nameChars = 25;

// The holder and the wait count are read by threads that do not hold the
// lock (the release check, the wait-count alert); they go through atomics.
uint64_t loadHolder(Mutex *m)
{
  return __atomic_load_n(&m->holder, __ATOMIC_ACQUIRE);
}

int32_t loadWaitcount(Mutex *m)
{
  return __atomic_load_n(&m->waitcount, __ATOMIC_RELAXED);
}

void storeWaitcount(Mutex *m, int32_t n)
{
  __atomic_store_n(&m->waitcount, n, __ATOMIC_RELAXED);
}

void copyName(Mutex *m, const char *name)
{
  // strnlen caps the copy at 25 characters, which fits in name[32] with its terminator; a NULL
  // name leaves an empty string.
  size_t n = name ? strnlen(name, nameChars) : 0;
  memcpy(m->name, name ? name : "", n);
  m->name[n] = 0;
}

// The calling thread has just taken the lock.
void noteTaken(Mutex *m, int rc)
{
  uint64_t self = getPlatformThread();
  if (rc == MUTEX_ABANDONED) {
    // The thread that held it is gone, and so are its holds: the lock is
    // now ours once, as the platform counts it.
    printf("Mutex '%s' alert: its holder ended without releasing it\n", m->name);
    m->depth = 0;
    if (testMode) storeWaitcount(m, 0);
  }
  // Another thread (or 0) in holder means this is a first take, so depth starts again at 0. A take
  // by the holder itself only adds one: three nested takes give depth 3.
  if (loadHolder(m) != self) m->depth = 0;
  m->depth++;
  __atomic_store_n(&m->holder, self, __ATOMIC_RELEASE);
  if (testMode) {
    // locktime is rewritten on every take, nested ones too, so the hold time in unlockMutex counts
    // from the latest take.
    m->locktime = getMutexClock();
    storeWaitcount(m, loadWaitcount(m) + 1);
  }
}

bool taken(int rc)
{
  return rc == MUTEX_TAKEN || rc == MUTEX_ABANDONED;
}

}  // namespace

Mutex *makeMutex(void *owner, const char *name)
{
  Mutex *m = (Mutex *)allocRecord(sizeof(Mutex), "Could not malloc for Mutex");
  if (!m) return NULL;
  m->owner = owner;
  copyName(m, name);
  uint32_t error = 0;
  m->handle = createPlatformMutex(&error);
  if (!m->handle) {
    printf("Error %lxx trying to create Mutex\n", (unsigned long)error);
    kqxfree(m);
    return NULL;
  }
  return m;
}

void freeMutex(Mutex *mutex)
{
  if (!mutex) return;
  closePlatformMutex(mutex->handle);
  kqxfree(mutex);
}

void lockMutex(Mutex *m)
{
  // The same flag also skips unlockMutex, so lock and release are skipped together.
  if (!m || m->nolock) return;
  if (!testMode) {
    int rc = waitPlatformMutex(m->handle, -1);
    if (taken(rc)) noteTaken(m, rc);
    else printf("Mutex wait failed (rc=%d)\n", rc);
    return;
  }
  // A negative count is reset to 0. Counts from 4 through 10 are reported, and larger counts are
  // not.
  int32_t count = loadWaitcount(m);
  if (count < 0) {
    printf("Mutex '%s' alert: negative wait count\n", m->name);
    storeWaitcount(m, 0);
  } else if (count >= 4 && count <= 10) {
    printf("Mutex '%s' alert: waitcount=%d\n", m->name, count);
  }
  double t0 = getMutexClock();
  // The bounded first wait exists only to report a slow wait; the wait below then goes on without
  // a time-out.
  int rc = waitPlatformMutex(m->handle, alertWaitMs);
  if (taken(rc)) {
    noteTaken(m, rc);
    return;
  }
  if (rc == MUTEX_TIMEOUT) printf("Mutex '%s' alert: wait > %dms\n", m->name, alertWaitMs);
  else printf("Mutex '%s' alert: short wait rc=%d\n", m->name, rc);
  rc = waitPlatformMutex(m->handle, -1);
  if (!taken(rc)) {
    printf("Mutex wait failed (rc=%d)\n", rc);
    return;
  }
  printf("Mutex '%s' alert: wait was %0.3fs\n", m->name, getMutexClock() - t0);
  noteTaken(m, rc);
}

void unlockMutex(Mutex *m)
{
  if (!m || m->nolock) return;
  // This check runs before depth changes, so a release by the wrong thread leaves the holder's
  // state untouched.
  if (loadHolder(m) != getPlatformThread()) {
    printf("Mutex is not owned by current thread\n");
    return;
  }
  if (testMode) {
    double held = getMutexClock() - m->locktime;
    if (held > alertHoldSeconds) printf("Mutex '%s' alert: lock was %0.1fs\n", m->name, held);
    storeWaitcount(m, loadWaitcount(m) - 1);
  }
  // Clearing the holder at depth 0 makes any further release by the former holder fail the check
  // above.
  if (--m->depth == 0) __atomic_store_n(&m->holder, (uint64_t)0, __ATOMIC_RELEASE);
  if (releasePlatformMutex(m->handle) != 0) printf("Mutex is not owned by current thread\n");
}

const char *getMutexName(Mutex *mutex)
{
  return mutex ? mutex->name : "";
}

void setMutexName(Mutex *mutex, const char *name)
{
  if (mutex) copyName(mutex, name);
}

void setMutexNoLock(Mutex *mutex)
{
  if (mutex) mutex->nolock = 1;
}

void clearMutexNoLock(Mutex *mutex)
{
  if (mutex) mutex->nolock = 0;
}
