#include "maps/MapDisk.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/folders.h"
#include "foundation/memory.h"

int readMapFileWhole(const char *path, uint32_t maxBytes, unsigned char **bytes, uint32_t *length,
                     uint64_t *fileTime)
{
  *bytes = NULL;
  *length = 0;
  // makeFile opens regular files only: a pipe, a device or a folder in the
  // file's place is there, so never missing, and refused unread.
  File *file = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  if (!file) {
    uint32_t e = getPlatformFileError();
    if (e == 2 || e == 3) return -12;  // file or path not found
    if (e == fileErrorNotRegular) return -13;
    return isdir(path) || isfile(path) ? -13 : -12;
  }
  uint64_t size = getFileSize(file);
  if (size < 1 || size > maxBytes || size > fileMaxCount) {
    freeFile(file);
    return -11;
  }
  uint64_t time = 0;
  if (getMapFileTime(path, &time) != 0) {
    freeFile(file);
    return -24;
  }
  unsigned char *b = (unsigned char *)kqxmalloc(size);
  if (!b) {
    freeFile(file);
    return -3;
  }
  uint64_t got = 0;
  int rc = readFileData(file, b, 0, size, &got);
  freeFile(file);
  if (rc != 0 || got != size) {
    kqxfree(b);
    return -14;
  }
  *bytes = b;
  *length = (uint32_t)size;
  if (fileTime) *fileTime = time;
  return 0;
}
