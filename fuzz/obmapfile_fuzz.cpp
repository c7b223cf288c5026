// The packed tile file reader on any bytes: the first byte picks the map's
// tiles per file from a small table, the rest is the file. Every span it
// accepts must lie inside the bytes after the index, and every picture
// header it peeks at must be read within its slot.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "maps/OBMapFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const int tiles[] = {1, 2, 4, 8, 16, 32, 64, 100, 128, 256};
  if (size < 1) return 0;
  int A, D;
  if (getOBMapShape(tiles[data[0] % 10], &A, &D) != 0) abort();
  // A copy of exactly the file's bytes, so that any over-read is caught.
  std::vector<unsigned char> file(data + 1, data + size);
  OBMapSlotSpan spans[OBMF_MAX_SLOTS];
  const char *why;
  int rc = readOBMapIndex(file.empty() ? NULL : file.data(), (uint32_t)file.size(), A, D, spans, &why);
  if (rc != 0 && rc != OBMF_TOO_MANY_TILES && rc != OBMF_BAD_INDEX) abort();
  uint32_t start = getOBMapDataStart(A, D);
  for (int i = 0; i < A * D; i++) {
    if (rc != 0 && spans[i].position != 0) abort();
    if (spans[i].position == 0) continue;
    uint64_t end = (uint64_t)spans[i].position + (uint64_t)spans[i].length;
    if ((uint32_t)spans[i].position < start || spans[i].length < 0 || end > file.size()) abort();
    std::vector<unsigned char> tile(file.begin() + spans[i].position, file.begin() + (long)end);
    uint32_t w, h;
    getPackedPictureSize(tile.empty() ? NULL : tile.data(), (uint32_t)tile.size(), &w, &h);
  }
  return 0;
}
