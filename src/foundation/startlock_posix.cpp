// The native stand-in: an exclusive lock on a file in the temporary folder,
// named after the lock, which another open of the same file (in this process
// or another) cannot take while it is held.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "foundation/startlock.h"

namespace {

int held = -1;

// The lock's file: its name's characters that a file name cannot hold become '_'.
void lockPath(const char *name, char *out, size_t size)
{
  const char *dir = getenv("TMPDIR");
  int n = snprintf(out, size, "%s/", dir && dir[0] ? dir : "/tmp");
  for (const char *p = name; *p && n + 6 < (int)size; p++) out[n++] = (*p == '/' || *p == '\\') ? '_' : *p;
  snprintf(out + n, size - n, ".lock");
}

}  // namespace

int takeStartLock(const char *name, unsigned waitMs)
{
  releaseStartLock();
  char path[512];
  lockPath(name, path, sizeof path);
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return START_LOCK_NONE;
  struct timespec step = {0, 10 * 1000 * 1000};
  for (unsigned waited = 0;; waited += 10) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = fd;
      return START_LOCK_TAKEN;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return START_LOCK_NONE;
    }
    if (waited >= waitMs) break;
    nanosleep(&step, NULL);
  }
  close(fd);
  return START_LOCK_BUSY;
}

void releaseStartLock(void)
{
  if (held < 0) return;
  flock(held, LOCK_UN);
  close(held);
  held = -1;
}

int isStartLockHeld(void)
{
  return held >= 0;
}

int probeStartLock(const char *name)
{
  char path[512];
  lockPath(name, path, sizeof path);
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  int free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) flock(fd, LOCK_UN);
  close(fd);
  return free;
}
