// The native build's stand-in for the map folders' disk work: POSIX calls
// that behave as the Windows ones do for what the tests use.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maps/MapDisk.h"

struct MapDiskFile {
  int fd;
};

int listMapFolder(const char *folder, MapDiskVisit visit, void *context)
{
  DIR *d = opendir(folder);
  if (!d) return -4;
  struct dirent *e;
  char path[1024];
  while ((e = readdir(d)) != NULL) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    if (joinMapPath(path, sizeof path, folder, e->d_name)) continue;
    struct stat st;
    if (stat(path, &st) != 0) continue;
    MapDiskEntry entry = {e->d_name, S_ISDIR(st.st_mode) ? 1 : 0, S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size};
    if (visit(context, &entry)) break;
  }
  closedir(d);
  return 0;
}

int getMapPathKind(const char *path)
{
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

MapDiskFile *createMapDiskFile(const char *path)
{
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return NULL;
  MapDiskFile *f = (MapDiskFile *)malloc(sizeof(MapDiskFile));
  if (!f) {
    close(fd);
    return NULL;
  }
  f->fd = fd;
  return f;
}

int writeMapDiskFile(MapDiskFile *f, const void *bytes, uint32_t length)
{
  const char *p = (const char *)bytes;
  while (length > 0) {
    ssize_t n = write(f->fd, p, length);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
    p += n;
    length -= (uint32_t)n;
  }
  return 0;
}

int closeMapDiskFile(MapDiskFile *f, int flush)
{
  if (!f) return -1;
  int rc = 0;
  if (flush && fsync(f->fd) != 0) rc = -1;
  if (close(f->fd) != 0) rc = -1;
  free(f);
  return rc;
}

int renameMapDiskFile(const char *from, const char *to)
{
  return rename(from, to) == 0 ? 0 : -1;
}

int openReadMapDiskFile(const char *path, MapDiskFile **file)
{
  *file = NULL;
  struct stat st;
  if (stat(path, &st) != 0) return -12;
  if (S_ISDIR(st.st_mode)) return -13;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -13;
  MapDiskFile *f = (MapDiskFile *)malloc(sizeof(MapDiskFile));
  if (!f) {
    close(fd);
    return -3;
  }
  f->fd = fd;
  *file = f;
  return 0;
}

int getMapDiskFileInfo(MapDiskFile *f, uint64_t *size, uint64_t *fileTime)
{
  struct stat st;
  if (fstat(f->fd, &st) != 0) return -11;
  *size = (uint64_t)st.st_size;
  *fileTime = (uint64_t)st.st_mtim.tv_sec * 10000000u + (uint64_t)st.st_mtim.tv_nsec / 100u;
  return 0;
}

int readMapDiskFile(MapDiskFile *f, void *bytes, uint32_t length)
{
  char *p = (char *)bytes;
  while (length > 0) {
    ssize_t n = read(f->fd, p, length);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
    p += n;
    length -= (uint32_t)n;
  }
  return 0;
}

long getMapDiskProcessId(void)
{
  return (long)getpid();
}

int deleteMapFile(const char *path)
{
  return unlink(path) == 0 ? 0 : -30;
}

int makeMapFolder(const char *path)
{
  if (mkdir(path, 0755) == 0) return 0;
  return getMapPathKind(path) == 2 ? 0 : -1007;
}

int removeMapFolder(const char *path)
{
  return rmdir(path) == 0 ? 0 : -1;
}
