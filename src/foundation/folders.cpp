#include "foundation/folders.h"

#include <stdio.h>
#include <string.h>

#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/switches.h"

int addptidn(char *text, int size)
{
  if (!text || size <= 0) return -1;
  char suffix[32];
  snprintf(suffix, sizeof suffix, "_%u-%u", processid(), threadid());
  size_t len = strlen(text);
  if (len + strlen(suffix) >= (size_t)size) {
    printf("addptidn: no room to add PID & TID '%s'\n", suffix);
    return -1;
  }
  memcpy(text + len, suffix, strlen(suffix) + 1);
  return 0;
}

int joinpath(char *out, int size, const char *folder, const char *name)
{
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!folder || !name) return -1;
  int n = snprintf(out, (size_t)size, "%s%c%s", folder, pathseparator(), name);
  if (n < 0 || n >= size) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

int isdirwrite(const char *folder)
{
  if (!folder) {
    if (diag) printf("isdirwrite called with NULL path!\n");
    return 0;
  }
  char name[64] = "Temp";
  if (addptidn(name, sizeof name) != 0 || addext(name, "$$$", sizeof name) < 0) return 0;
  // A cut path would probe some other folder (or another file) and answer
  // for the wrong place.
  char path[PATH_SIZE];
  if (joinpath(path, sizeof path, folder, name) != 0) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  fclose(f);
  remove(path);
  return 1;
}

int64_t putfile(const char *path, const void *data, int64_t length)
{
  if (!path || length < 0 || (length > 0 && !data)) return -1;
  if ((uint64_t)length > SIZE_MAX) return -1;
  // The temporary name: the target's own name with the process and thread
  // ids and ".$$$", so two writers of the same file never share it.
  size_t size = strlen(path) + 40;
  char *temp = (char *)kqxmalloc(size);
  if (!temp) return -1;
  strcpy(temp, path);
  if (addptidn(temp, (int)size) != 0) {
    kqxfree(temp);
    return -1;
  }
  strcat(temp, ".$$$");
  FILE *f = fopen(temp, "wb");
  if (!f) {
    kqxfree(temp);
    return -1;
  }
  size_t written = length > 0 ? fwrite(data, 1, (size_t)length, f) : 0;
  bool flushed = fflush(f) == 0;
  bool closed = fclose(f) == 0;
  int64_t result;
  if ((int64_t)written != length)
    result = length - (int64_t)written;
  else if (!flushed || !closed || replacefile(temp, path) != 0)
    result = -1;
  else
    result = 0;
  if (result != 0) remove(temp);
  kqxfree(temp);
  return result;
}
