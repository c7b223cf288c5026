/*
 * The POSIX side of the transient folder's platform seam: each call turns the program's path into
 * a native one with toPosixPath and does nothing, or reports missing, when that fails. lstat and
 * O_NOFOLLOW keep a link at the given path from being followed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Transient.h"
#include "foundation/posixpaths.h"

int getTransientKind(const char *path)
{
  char name[PATH_MAX];
  struct stat st;
  // lstat reports a link at the path as TRANSIENT_LINK rather than as the kind of its target.
  if (!toPosixPath(path, name, sizeof name) || lstat(name, &st) != 0) return TRANSIENT_MISSING;
  if (S_ISLNK(st.st_mode)) return TRANSIENT_LINK;
  return S_ISDIR(st.st_mode) ? TRANSIENT_FOLDER : TRANSIENT_FILE;
}

void listTransientFolder(const char *folder, void (*fn)(void *context, const char *name, int kind), void *context)
{
  char name[PATH_MAX];
  if (!toPosixPath(folder, name, sizeof name)) return;
  // A link put where the folder was is not listed through.
  int fd = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (struct dirent *e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // As the Windows listing reports it: a link to a folder counts as a folder.
    struct stat st;
    // Flag 0 follows links, so a link to a folder counts as a folder; a failed fstatat counts as a
    // file.
    bool isFolder = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    fn(context, e->d_name, isFolder ? TRANSIENT_FOLDER : TRANSIENT_FILE);
  }
  // closedir also closes fd, which fdopendir took over.
  closedir(dir);
}

void deleteTransientFile(const char *path)
{
  char name[PATH_MAX];
  struct stat st;
  // lstat sees a link as itself, so a link is unlinked while a real folder is left.
  if (!toPosixPath(path, name, sizeof name) || lstat(name, &st) != 0 || S_ISDIR(st.st_mode)) return;
  unlink(name);
}

void removeTransientLink(const char *path)
{
  char name[PATH_MAX];
  struct stat st;
  if (toPosixPath(path, name, sizeof name) && lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) unlink(name);
}

void removeTransientFolder(const char *path)
{
  char name[PATH_MAX];
  if (toPosixPath(path, name, sizeof name)) rmdir(name);
}

void makeTransientFolder(const char *path)
{
  char name[PATH_MAX];
  if (toPosixPath(path, name, sizeof name)) mkdir(name, 0777);
}

// Linux keeps no association of programs with extensions.
int findTransientProgram(const char *file, char *out, int size)
{
  return -1;
}
