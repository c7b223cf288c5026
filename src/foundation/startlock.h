// The start lock: two starts of the program at the same moment must end as
// one process. The look-up for a running copy and the making of the first
// window happen under one lock named after the window class (so per
// executable path and desktop session).
//
// A box waits for the user, for as long as the user likes: a second start
// must never wait for that. Every modal box of the program lets the lock go
// first (releaseStartLock), so a file opened meanwhile is handed over (or
// starts a copy of its own) rather than being turned away.
#pragma once

enum {
  START_LOCK_TAKEN = 0,  // this process holds the lock
  START_LOCK_NONE = 1,   // no lock could be made: go on as the only copy
  START_LOCK_BUSY = -1,  // another start held it for the whole wait
};

// Takes the lock of that name, waiting at most waitMs milliseconds.
int takeStartLock(const char *name, unsigned waitMs);
// Lets the lock go; nothing when this process does not hold it. Safe to
// call any number of times, from the user-interface thread.
void releaseStartLock(void);
// 1 while this process holds the lock.
int isStartLockHeld(void);
// Tries the lock of that name once, without waiting, from a handle of its
// own, and lets it go again: 1 when it could be had. A thread may take again
// what it holds, so only from another thread does it tell whether the lock
// is held (the tests ask it).
int probeStartLock(const char *name);
