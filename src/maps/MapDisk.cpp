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
  // Opening a pipe for reading waits for a writer, and a device may never end:
  // only a regular file is opened.
  switch (getMapPathKind(path)) {
  case MAP_PATH_MISSING: return -12;
  case MAP_PATH_OTHER: return -13;
  default: break;
  }
  File *file = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  if (!file) {
    uint32_t e = getPlatformFileError();
    if (e == 2 || e == 3) return -12;  // file or path not found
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
