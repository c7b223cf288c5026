// A whole map folder made from any bytes, then opened and read as the map
// view reads it: levels found by their folder names, bounds, packed tile
// files read and their tiles decoded. The input is
//   byte 0  tiles per file, from a small table
//   byte 1  the level whose first packed tile file the bytes become
//   byte 2  n, the length of the name that follows
//   n bytes the name of one more folder in the map folder (a would-be level;
//           '/' and NUL become '_', since the file system cannot hold them),
//           holding a copy of the packed tile file
//   rest    the packed tile file
// Whatever the bytes, nothing crashes, leaks or reads outside its buffers,
// and every tile handed back is a 256 x 256 picture.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Image.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/OBMapFile.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

namespace {

void writeBytes(const std::string &path, const uint8_t *data, size_t size)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char *)data, (std::streamsize)size);
}

void checkTile(MapTile *tile)
{
  if (!tile) return;
  if (!tile->image || tile->image->width != 256 || tile->image->height != 256) abort();
  freeMapTile(tile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const int tiles[] = {1, 2, 4, 8, 16, 64, 100, 256};
  if (size < 3 || size > 1 << 20) return 0;
  int tilesPerFile = tiles[data[0] % 8];
  int level = data[1] % 21;
  size_t nameLength = data[2];
  if (3 + nameLength > size) return 0;
  std::string extra((const char *)data + 3, nameLength);
  for (char &c : extra)
    if (c == '/' || c == 0) c = '_';
  const uint8_t *file = data + 3 + nameLength;
  size_t fileSize = size - 3 - nameLength;

  static const std::string top =
      (std::filesystem::temp_directory_path() / ("mapfolder_fuzz." + std::to_string(getpid()))).string();
  const std::string folder = top + "/Fz";
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
  std::filesystem::create_directories(folder, ec);
  std::string conf = "version=3\r\ntiles_per_file=" + std::to_string(tilesPerFile) + "\r\nhash_size=1";
  writeBytes(folder + "/cache.conf", (const uint8_t *)conf.data(), conf.size());

  uint64_t before = kqxmalloced();
  TiledMap *map = makeTiledMap(NULL, folder.c_str(), "OBMap");
  if (!map) return 0;
  OBMap *m = map->obmap;
  // The first packed tile file of the level, where the program looks for it.
  OBMapFile *first = makeEmptyOBMapFile(m, 0, 0, level);
  if (first) {
    std::string path = first->path;
    for (char &c : path)
      if (c == '\\') c = '/';
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    writeBytes(path, file, fileSize);
    freeOBMapFile(first);
  }
  if (!extra.empty() && extra != "." && extra != "..") {
    std::string other = folder + "/" + extra;
    if (std::filesystem::create_directories(other, ec)) writeBytes(other + "/0_0.obm", file, fileSize);
  }
  markOBMapUnanalysed(m);

  int lo = getTiledMapMinZoom(map), hi = getTiledMapMaxZoom(map);
  if (hasTiledMapData(map) && (lo < 0 || hi > 20 || lo > hi)) abort();
  for (int z = lo >= 0 ? lo : 0; z <= hi && z <= 20; z++) {
    freeRegion(getTiledMapBounds(map, z));
    // The corners of the first file and one tile inside it.
    const int xs[] = {0, m->A - 1, m->A / 2}, ys[] = {0, m->D - 1, m->D / 2};
    for (int i = 0; i < 3; i++) {
      int n = 1 << z;
      if (xs[i] >= n || ys[i] >= n) continue;
      checkTile(getOBMapMapTile(m, xs[i], ys[i], z));
      MapTile *tile = NULL;
      GXYZ at = {TXToGX(xs[i], z) + 128, TYToGY(ys[i], z) + 128, z};
      if (getTiledMapMapTile(map, at, &tile) == 0) checkTile(tile);
      else if (tile) abort();
    }
  }
  freeTiledMap(map);
  if (kqxmalloced() != before) abort();
  return 0;
}
