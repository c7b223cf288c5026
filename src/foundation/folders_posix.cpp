#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/folders.h"

int isdir(const char *path)
{
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int isfile(const char *path)
{
  struct stat st;
  return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int isdirempty(const char *path)
{
  if (!path || !*path) return 0;
  DIR *d = opendir(path);
  if (!d) return 0;
  int empty = 1;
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
  if (!path || !*path || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return (uint64_t)st.st_size;
}

char pathseparator(void)
{
  return '/';
}

unsigned processid(void)
{
  return (unsigned)getpid();
}

unsigned threadid(void)
{
  return (unsigned)syscall(SYS_gettid);
}

int replacefile(const char *from, const char *to)
{
  return rename(from, to) == 0 ? 0 : -1;
}
