#include "maps/MapDisk.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"

namespace {

std::atomic<int64_t> writeLimit{-1};
std::atomic<int> tempCounter{0};

}  // namespace

void setMapDiskWriteLimit(int64_t bytes)
{
  writeLimit.store(bytes);
}

int joinMapPath(char *out, int size, const char *folder, const char *name)
{
  if (!out || size <= 0) return -21;
  out[0] = 0;
  if (!folder || !name) return -21;
  size_t f = strlen(folder);
  bool hasSep = f > 0 && (folder[f - 1] == '\\' || folder[f - 1] == '/');
  char sep[2] = {hasSep ? (char)0 : MAP_SEP, 0};
  int n = snprintf(out, (size_t)size, "%s%s%s", folder, sep, name);
  if (n < 0 || n >= size) {
    out[0] = 0;
    return -21;
  }
  return 0;
}

int readMapFileWhole(const char *path, uint32_t maxBytes, unsigned char **bytes, uint32_t *length,
                     uint64_t *fileTime)
{
  *bytes = NULL;
  *length = 0;
  MapDiskFile *file = NULL;
  int rc = openReadMapDiskFile(path, &file);
  if (rc) return rc;
  uint64_t size = 0, time = 0;
  rc = getMapDiskFileInfo(file, &size, &time);
  if (rc == 0 && (size < 1 || size > maxBytes)) rc = -11;
  if (rc) {
    closeMapDiskFile(file, 0);
    return rc;
  }
  unsigned char *b = (unsigned char *)kqxmalloc(size);
  if (!b) {
    closeMapDiskFile(file, 0);
    return -3;
  }
  if (readMapDiskFile(file, b, (uint32_t)size) != 0) {
    closeMapDiskFile(file, 0);
    kqxfree(b);
    return -14;
  }
  closeMapDiskFile(file, 0);
  *bytes = b;
  *length = (uint32_t)size;
  if (fileTime) *fileTime = time;
  return 0;
}

int writeMapFileAtomic(const char *path, const MapDiskPart *parts, int count)
{
  char temp[300];
  int n = snprintf(temp, sizeof temp, "%s.~%ld-%d", path, getMapDiskProcessId(), ++tempCounter);
  if (n < 0 || n >= (int)sizeof temp) return -10;
  MapDiskFile *file = createMapDiskFile(temp);
  if (!file) return -10;
  int rc = 0;
  for (int i = 0; i < count && rc == 0; i++) {
    int64_t limit = writeLimit.load();
    if (limit >= 0) {
      if ((int64_t)parts[i].length > limit) {
        writeLimit.store(0);
        rc = -15;
        break;
      }
      writeLimit.store(limit - parts[i].length);
    }
    if (parts[i].length && writeMapDiskFile(file, parts[i].bytes, parts[i].length) != 0) rc = -15;
  }
  if (closeMapDiskFile(file, 1) != 0) rc = -15;
  if (rc == 0 && renameMapDiskFile(temp, path) != 0) rc = -15;
  if (rc) deleteMapFile(temp);
  return rc;
}
