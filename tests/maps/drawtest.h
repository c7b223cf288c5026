// Small tile-folder maps for the drawing tests, written through the map's own
// packed-file writer: one tile per file, every tile stored as PNG so that the
// drawn colours are exact.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/memory.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "maps/MapDisk.h"
#include "maps/MapTile.h"
#include "maps/OBMapFile.h"
#include "maps/TiledMap.h"
#include "support/testsupport.h"

namespace drawtest {

#ifdef _WIN32
const char SEP = '\\';
#else
const char SEP = '/';
#endif

// A 256 x 256 image whose four quarters are opaque in the given colours
// (0x00RRGGBB): north-west, south-west, north-east, south-east.
inline Image *quarterImage(uint32_t nw, uint32_t sw, uint32_t ne, uint32_t se)
{
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, 256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      uint32_t c = y >= 128 ? (x < 128 ? nw : ne) : (x < 128 ? sw : se);
      unsigned char *p = im->pels + ((size_t)y * 256 + x) * 4;
      p[0] = 0;
      p[1] = (unsigned char)(c >> 16);
      p[2] = (unsigned char)(c >> 8);
      p[3] = (unsigned char)c;
    }
  return im;
}

inline Image *solidTileImage(uint32_t colour)
{
  return quarterImage(colour, colour, colour, colour);
}

struct TileSpec {
  int zoom, x, y;  // tile column and row (rows from the north)
  Image *image;    // taken over
};

// A distinct, never blank colour for a tile position.
inline uint32_t tileColour(int zoom, int x, int y)
{
  return (uint32_t)((x * 37 + 11) & 0xFF) << 16 | (uint32_t)((y * 53 + 7) & 0xFF) << 8 | (uint32_t)((zoom * 29 + 3) & 0x7F);
}

inline std::string levelFolder(const std::string &map, const std::string &name, int zoom)
{
  return map + SEP + name + "_" + std::to_string(zoom);
}

inline std::string tilePath(const std::string &map, const std::string &name, int zoom, int x, int y)
{
  return levelFolder(map, name, zoom) + SEP + std::to_string(x) + "_" + std::to_string(y) + ".obm";
}

// Makes the map folder scratch/<name> with the given tiles; returns its path.
inline std::string makeTestMap(const std::string &name, const std::vector<TileSpec> &tiles)
{
  std::string folder = orbtest::scratchDir(name);
  orbtest::writeFile(folder + SEP + "cache.conf", "version=3\r\ntiles_per_file=1\r\nhash_size=1");
  TiledMap *writer = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  for (const TileSpec &t : tiles) {
    makeMapFolder(levelFolder(folder, name, t.zoom).c_str());
    uint32_t length = 0;
    getImagePNG(t.image, &length);  // held PNG bytes are what gets written
    std::string path = tilePath(folder, name, t.zoom, t.x, t.y);
    OBMapFile *file = makeOBMapFileAt(writer, path.c_str(), 1, 1, t.x, t.y, t.zoom);
    saveOBMapFileMapTile(file, makeMapTile(nullptr, t.x, t.y, t.zoom, t.image));
    writeOBMapFile(file);
    freeOBMapFile(file);
  }
  freeTiledMap(writer);
  return folder;
}

// Canvas pel as 0x00RRGGBB.
inline uint32_t pelAt(const Canvas *c, int x, int y)
{
  const unsigned char *p = c->pels + ((size_t)y * c->width + x) * 4;
  return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

}  // namespace drawtest
