// The native build's stand-in for the map folders' disk work: POSIX calls on
// the program's Windows-style paths, each '\' taken as '/'.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/posixpaths.h"
#include "maps/MapDisk.h"

int listMapFolder(const char *folder, MapDiskVisit visit, void *context)
{
  char dir[1024], path[1100];
  if (!folder || !toPosixPath(folder, dir, sizeof dir)) return -4;
  DIR *d = opendir(dir);
  if (!d) return -4;
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // A name whose joined path would not fit is skipped, never looked at through a cut path.
    int n = snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    if (n < 0 || n >= (int)sizeof path) continue;
    struct stat st;
    // lstat tells whether the entry itself is a link; a link is then followed with stat, so
    // isFolder and size describe what it leads to, and a link leading nowhere is skipped.
    if (lstat(path, &st) != 0) continue;
    int isLink = S_ISLNK(st.st_mode) ? 1 : 0;
    if (isLink && stat(path, &st) != 0) continue;  // what it leads to, or nothing
    int isFolder = S_ISDIR(st.st_mode) ? 1 : 0;
    MapDiskEntry entry = {e->d_name, isFolder, isFolder ? 0 : (uint64_t)st.st_size, isLink};
    if (visit(context, &entry)) break;
  }
  closedir(d);
  return 0;
}

int getMapFileTime(const char *path, uint64_t *fileTime)
{
  char p[1024];
  struct stat st;
  // The result counts 100-nanosecond steps: 2 s and 500 ns give 2 × 10000000 + 5 + 1 = 20000006.
  // The added 1 means a success never gives 0.
  if (!path || !toPosixPath(path, p, sizeof p) || stat(p, &st) != 0) return -1;
  *fileTime = (uint64_t)st.st_mtim.tv_sec * 10000000u + (uint64_t)st.st_mtim.tv_nsec / 100u + 1;
  return 0;
}

int makeMapFolder(const char *path)
{
  char p[1024];
  struct stat st;
  if (!path || !toPosixPath(path, p, sizeof p)) return -1007;
  if (mkdir(p, 0755) == 0) return 0;
  // mkdir failing on a name that is already a folder still counts as made; a file of that name
  // gives -1007.
  return stat(p, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1007;
}

int removeMapFolder(const char *path)
{
  char p[1024];
  if (!path || !toPosixPath(path, p, sizeof p)) return -1;
  return rmdir(p) == 0 ? 0 : -1;
}

int getMapFolderKey(const char *folder, char *out, int size)
{
  char p[1024], real[4096];
  if (!folder || !out || size <= 0 || !toPosixPath(folder, p, sizeof p)) return -1;
  // Trailing slashes go first, so "a/b/" and "a/b" key alike even when realpath fails, as for a
  // missing folder; a lone "/" is kept.
  size_t n = strlen(p);
  while (n > 1 && p[n - 1] == '/') p[--n] = 0;
  // realpath makes a relative path absolute and resolves links in it; on failure the trimmed text
  // itself is the key.
  const char *key = realpath(p, real) ? real : p;
  if (strlen(key) >= (size_t)size) return -1;
  strcpy(out, key);
  return 0;
}

int isMapPathLink(const char *path)
{
  char p[1024];
  struct stat st;
  if (!path || !toPosixPath(path, p, sizeof p)) return 0;
  size_t n = strlen(p);
  while (n > 1 && p[n - 1] == '/') p[--n] = 0;  // "link/" would be what it leads to
  // lstat rather than stat, so the name itself is examined and not what it leads to; a missing
  // name gives 0.
  return lstat(p, &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
}
