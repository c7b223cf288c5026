#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "foundation/File.h"
#include "foundation/posixpaths.h"

namespace {

thread_local uint32_t lastError;

// errno onto the Windows error codes that mean the same.
void noteErrno(void)
{
  switch (errno) {
  case ENOENT: lastError = 2; break;
  case ENOTDIR: lastError = 3; break;
  case EACCES:
  case EPERM:
  case EISDIR: lastError = 5; break;
  case EROFS: lastError = 19; break;
  case EBUSY: lastError = 32; break;
  case ENOSPC: lastError = 112; break;
  case EINVAL: lastError = 87; break;
  case EBADF: lastError = 6; break;
  case ENAMETOOLONG: lastError = 206; break;
  case EEXIST: lastError = 80; break;
  default: lastError = 1000 + (uint32_t)errno; break;
  }
}

bool parentExists(const char *name)
{
  char parent[PATH_MAX];
  snprintf(parent, sizeof parent, "%s", name);
  char *slash = strrchr(parent, '/');
  if (!slash) return true;
  if (slash == parent) return true;
  *slash = 0;
  struct stat st;
  return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

int fdOf(void *handle)
{
  return (int)(intptr_t)handle;
}

// The full path of name (PATH_MAX bytes) with every link, "." and ".."
// resolved; a name not there yet is resolved through its folder.
bool fullPath(const char *name, char *out)
{
  if (realpath(name, out)) return true;
  const char *slash = strrchr(name, '/');
  const char *leaf = slash ? slash + 1 : name;
  if (!*leaf || strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0) return false;
  char folder[PATH_MAX], resolved[PATH_MAX];
  size_t n = slash ? (size_t)(slash - name) : 0;
  if (!slash) snprintf(folder, sizeof folder, ".");
  else if (n == 0) snprintf(folder, sizeof folder, "/");
  else snprintf(folder, sizeof folder, "%.*s", (int)n, name);
  if (!realpath(folder, resolved)) return false;
  int k = snprintf(out, PATH_MAX, "%s/%s", strcmp(resolved, "/") == 0 ? "" : resolved, leaf);
  return k > 0 && k < PATH_MAX;
}

}  // namespace

void *const fileInvalidHandle = (void *)(intptr_t)-1;

void *openPlatformFile(const char *path, uint32_t access)
{
  char name[PATH_MAX];
  if (!toPosixPath(path, name, sizeof name)) {
    lastError = 206;
    return fileInvalidHandle;
  }
  int flags;
  switch (access) {
  case FILE_CODE_READ: flags = O_RDONLY | O_CREAT; break;
  case FILE_CODE_CREATE: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  case FILE_CODE_APPEND: flags = O_RDWR | O_CREAT; break;
  case FILE_CODE_READ_EXISTING: flags = O_RDONLY; break;
  // O_EXCL refuses any name that is there, a dangling link too.
  case FILE_CODE_CREATE_NEW: flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
  default: flags = O_RDONLY | O_CREAT; break;
  }
  // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if
  // none comes; the open file is checked below and the flag cleared again.
  int fd = open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    noteErrno();
    if (errno == ENOENT && !parentExists(name)) lastError = 3;  // Windows: path not found
    return fileInvalidHandle;
  }
  struct stat st;
  int mode = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || mode < 0 || (S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0)) {
    noteErrno();
    close(fd);
    return fileInvalidHandle;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    // Windows opens no folders as files and says "access denied"; a pipe or
    // a device it would open, and the check of the handle refuses it.
    lastError = S_ISDIR(st.st_mode) ? 5 : fileErrorNotRegular;
    return fileInvalidHandle;
  }
  return (void *)(intptr_t)fd;
}

int seekPlatformFile(void *handle, int64_t offset, int fromEnd)
{
  if (lseek(fdOf(handle), (off_t)offset, fromEnd ? SEEK_END : SEEK_SET) < 0) {
    // Windows names a seek before the start "negative seek".
    if (errno == EINVAL) lastError = 131;
    else noteErrno();
    return -1;
  }
  return 0;
}

int readPlatformFile(void *handle, void *buffer, uint32_t count, uint32_t *got)
{
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(fdOf(handle), (char *)buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      noteErrno();
      *got = done;
      return -1;
    }
    if (n == 0) break;
    done += (uint32_t)n;
  }
  *got = done;
  return 0;
}

int writePlatformFile(void *handle, const void *buffer, uint32_t count, uint32_t *put)
{
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fdOf(handle), (const char *)buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      noteErrno();
      *put = done;
      return -1;
    }
    done += (uint32_t)n;
  }
  *put = done;
  return 0;
}

int flushPlatformFile(void *handle)
{
  if (fsync(fdOf(handle)) != 0) {
    noteErrno();
    return -1;
  }
  return 0;
}

int closePlatformFile(void *handle)
{
  if (close(fdOf(handle)) != 0) {
    noteErrno();
    return -1;
  }
  return 0;
}

int sizePlatformFile(void *handle, uint64_t *size)
{
  struct stat st;
  if (fstat(fdOf(handle), &st) != 0) {
    noteErrno();
    return -1;
  }
  *size = (uint64_t)st.st_size;
  return 0;
}

int renamePlatformFile(const char *from, const char *to)
{
  char a[PATH_MAX], b[PATH_MAX];
  if (!toPosixPath(from, a, sizeof a) || !toPosixPath(to, b, sizeof b)) {
    lastError = 206;
    return -1;
  }
  if (rename(a, b) != 0) {
    noteErrno();
    return -1;
  }
  return 0;
}

int deletePlatformFile(const char *path)
{
  char name[PATH_MAX];
  if (!toPosixPath(path, name, sizeof name)) {
    lastError = 206;
    return -1;
  }
  if (unlink(name) != 0) {
    noteErrno();
    return -1;
  }
  return 0;
}

uint32_t getPlatformFileError(void)
{
  return lastError;
}

void setPlatformFileError(uint32_t code)
{
  lastError = code;
}

int isSamePlatformFile(const char *a, const char *b)
{
  char na[PATH_MAX], nb[PATH_MAX];
  if (!toPosixPath(a, na, sizeof na) || !toPosixPath(b, nb, sizeof nb)) return 0;
  struct stat sa, sb;
  if (stat(na, &sa) == 0 && stat(nb, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  char fa[PATH_MAX], fb[PATH_MAX];
  if (!fullPath(na, fa) || !fullPath(nb, fb)) return strcmp(na, nb) == 0;
  return strcmp(fa, fb) == 0;
}

namespace {

uint64_t monotonicMs(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

}  // namespace

void *lockPlatformPath(const char *path, uint32_t waitMs)
{
  char name[PATH_MAX];
  if (!toPosixPath(path, name, sizeof name - 5)) {
    lastError = 206;
    return fileInvalidHandle;
  }
  strcat(name, ".lock");
  // Each lock opens the lock file afresh: flock holds between open files,
  // so two threads of one process exclude each other as two processes do.
  int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    noteErrno();
    return fileInvalidHandle;
  }
  // flock has no time-out of its own: the lock is tried and tried again,
  // with pauses growing to 50 ms, until the wait is over.
  uint64_t start = monotonicMs();
  uint32_t pause = 1;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      noteErrno();
      close(fd);
      return fileInvalidHandle;
    }
    uint64_t waited = monotonicMs() - start;
    if (waited >= waitMs) {
      lastError = 1460;  // Windows: ERROR_TIMEOUT
      close(fd);
      return fileInvalidHandle;
    }
    uint64_t left = waitMs - waited;
    usleep((useconds_t)(left < pause ? left : pause) * 1000);
    if (pause < 50) pause *= 2;
  }
  return (void *)(intptr_t)fd;
}

void unlockPlatformPath(void *lock)
{
  // Closing the lock file's last descriptor lets the lock go.
  close(fdOf(lock));
}
