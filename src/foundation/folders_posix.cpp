/*
 * Answers the disk questions of folders.h on POSIX systems. Every path is first turned into a
 * system path by toPosixPath, and stat, opendir, fopen and unlink run on that; ids come from
 * getpid and the gettid system call.
 */
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/folders.h"
#include "foundation/posixpaths.h"

namespace {

// The path as the system takes it, or false when it is too long for it.
struct SystemPath {
  char name[PATH_MAX];
  bool ok;
  // A NULL or empty path, or one toPosixPath cannot fit in PATH_MAX, is not ok, and every caller
  // then answers as for a missing file.
  explicit SystemPath(const char *path) : ok(path && *path && toPosixPath(path, name, sizeof name)) {}
};

bool statPath(const char *path, struct stat *st)
{
  SystemPath p(path);
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return p.ok && stat(p.name, st) == 0;
}

}  // namespace

int isdir(const char *path)
{
  struct stat st;
  return statPath(path, &st) && S_ISDIR(st.st_mode);
}

int isfile(const char *path)
{
  struct stat st;
  // Anything that is not a folder counts, devices and pipes included.
  return statPath(path, &st) && !S_ISDIR(st.st_mode);
}

int isdirempty(const char *path)
{
  SystemPath p(path);
  if (!p.ok) return 0;
  DIR *d = opendir(p.name);
  if (!d) return 0;
  int empty = 1;
  // Stops at the first entry other than "." and ".."; a folder that cannot be opened is reported
  // as not empty.
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      empty = 0;
      break;
    }
  }
  closedir(d);
  return empty;
}

// Windows reports no size for a folder; neither does the stand-in.
uint64_t pathfilesize(const char *path)
{
  struct stat st;
  if (!statPath(path, &st) || S_ISDIR(st.st_mode)) return 0;
  return (uint64_t)st.st_size;
}

FILE *openpathfile(const char *path, const char *mode)
{
  SystemPath p(path);
  return p.ok ? fopen(p.name, mode) : NULL;
}

int removepathfile(const char *path)
{
  SystemPath p(path);
  return p.ok && unlink(p.name) == 0 ? 0 : -1;
}

unsigned processid(void)
{
  return (unsigned)getpid();
}

unsigned threadid(void)
{
  // The kernel's thread id, which differs between threads of one process, unlike getpid.
  return (unsigned)syscall(SYS_gettid);
}
