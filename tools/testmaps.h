// Test maps made through the program's own writer: test-pattern maps (each
// tile shows its zoom, column and row), maps cut from an equirectangular
// picture (the Globe map), and damaged copies for the failure tests. Shared by
// the mapmaker tool and the maps tests; header-only so both build it alike.
#pragma once
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "maps/MapDisk.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/OBMapFile.h"
#include "maps/OBMapFormat.h"
#include "maps/TiledMap.h"

namespace testmaps {

// How a test-pattern map is laid out: its zooms and area, tiles per file,
// tile format, and the flaws to plant for the failure tests.
struct PatternMapLayout {
  int zoomLo = 0, zoomHi = 2;
  // Tiles at zoomLo (inclusive, rows from the north); the same area at finer zooms.
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // x1 < 0: the whole world
  int tilesPerFile = 64;
  bool png = false;
  std::set<int> skipLevels;  // levels left out (missing levels)
  int holeEvery = 0;         // every n-th tile left out (holes); 0 none
  std::set<int> blankLevels; // levels whose tiles are all white (blank tiles)
};

// Paths as the test's own file calls take them; the program takes either form.
inline std::string join(const std::string &a, const std::string &b)
{
#ifdef _WIN32
  return a + "\\" + b;
#else
  return a + "/" + b;
#endif
}

// 3 x 5 digit glyphs, one row of three bits each, top row first.
inline const unsigned char *glyph(int d)
{
  static const unsigned char g[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                         {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                         {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
  return g[d % 10];
}

// Draws a number with its top-left corner at (x, top) counted from the top.
inline void drawNumber(Image *im, int x, int top, int value, int scale, uint32_t colour)
{
  std::string s = std::to_string(value);
  for (char ch : s) {
    const unsigned char *g = glyph(ch - '0');
    for (int r = 0; r < 5; r++)
      for (int c = 0; c < 3; c++)
        if (g[r] & (4 >> c)) fillImageRect(im, x + c * scale, 255 - (top + (r + 1) * scale - 1), scale, scale, colour);
    x += 4 * scale;
  }
}

// The pattern tile of (zoom, x, y): a colour of its own, a frame, and its
// zoom, column and row written in three lines.
inline Image *makePatternImage(int zoom, int x, int y, bool blank)
{
  int rc;
  Image *im = makeImage(NULL, &rc, 1, 256, 256);
  if (!im) return NULL;
  if (blank) {
    fillImage(im, 0x00FFFFFF);
    return im;
  }
  uint32_t h = (uint32_t)(zoom * 73856093u) ^ (uint32_t)(x * 19349663u) ^ (uint32_t)(y * 83492791u);
  uint32_t colour = 0x00808080u | (h & 0x007F7F7Fu);
  fillImage(im, colour);
  fillImageRect(im, 0, 0, 256, 2, 0x00000000);
  fillImageRect(im, 0, 0, 2, 256, 0x00000000);
  drawNumber(im, 16, 20, zoom, 8, 0x00000000);
  drawNumber(im, 16, 80, x, 8, 0x00000000);
  drawNumber(im, 16, 140, y, 8, 0x00000000);
  return im;
}

// Writes cache.conf for a tiles-per-file count and opens the map.
inline TiledMap *openNewMap(const std::string &folder, int tilesPerFile)
{
  std::filesystem::create_directories(folder);
  if (tilesPerFile != 64) {
    std::string conf = "version=3\r\ntiles_per_file=" + std::to_string(tilesPerFile) + "\r\nhash_size=1";
    std::ofstream(join(folder, "cache.conf"), std::ios::binary) << conf;
  }
  return makeTiledMap(NULL, folder.c_str(), "OBMap");
}

// Tile images come from make(zoom, x, y) (NULL: leave the tile out); every
// file is written with writeOBMapFile. Returns 0 or the first failure.
template <typename Make>
int writeLevel(TiledMap *map, int zoom, int x0, int y0, int x1, int y1, Make make)
{
  OBMap *m = map->obmap;
  char folder[PATH_SIZE];
  if (getOBMapLevelFolder(m, zoom, folder, sizeof folder) || makeMapFolder(folder)) return -1007;
  for (int fy = y0 / m->D; fy <= y1 / m->D; fy++)
    for (int fx = x0 / m->A; fx <= x1 / m->A; fx++) {
      OBMapFile *f = makeEmptyOBMapFile(m, fx, fy, zoom);
      if (!f) return -3;
      for (int r = 0; r < m->D; r++)
        for (int c = 0; c < m->A; c++) {
          int x = fx * m->A + c, y = fy * m->D + r;
          if (x < x0 || x > x1 || y < y0 || y > y1) continue;
          Image *im = make(zoom, x, y);
          if (!im) continue;
          MapTile *t = makeMapTile(f, x, y, zoom, im);
          if (!t || saveOBMapFileMapTile(f, t)) {
            freeOBMapFile(f);
            return -3;
          }
        }
      int rc = isOBMapFileEmpty(f) ? 0 : writeOBMapFile(f);
      freeOBMapFile(f);
      if (rc) return rc;
    }
  return 0;
}

inline int writePatternMap(const std::string &folder, const PatternMapLayout &spec)
{
  TiledMap *map = openNewMap(folder, spec.tilesPerFile);
  if (!map) return -1;
  int rc = 0, counter = 0;
  for (int z = spec.zoomLo; z <= spec.zoomHi && rc == 0; z++) {
    if (spec.skipLevels.count(z)) continue;
    int k = z - spec.zoomLo, n = 1 << z;
    int x0 = spec.x1 < 0 ? 0 : spec.x0 << k, y0 = spec.x1 < 0 ? 0 : spec.y0 << k;
    int x1 = spec.x1 < 0 ? n - 1 : ((spec.x1 + 1) << k) - 1, y1 = spec.x1 < 0 ? n - 1 : ((spec.y1 + 1) << k) - 1;
    bool blank = spec.blankLevels.count(z) > 0;
    rc = writeLevel(map, z, x0, y0, x1, y1, [&](int zoom, int x, int y) -> Image * {
      if (spec.holeEvery > 0 && ++counter % spec.holeEvery == 0) return NULL;
      Image *im = makePatternImage(zoom, x, y, blank);
      uint32_t length;
      if (im && spec.png && !getImagePNG(im, &length)) {
        freeImage(im);
        return NULL;
      }
      return im;
    });
  }
  freeTiledMap(map);
  return rc;
}

// A map cut from an equirectangular picture of the whole world (longitude
// -180 at the left edge, latitude 90 at the top), sampled at each tile pel's
// centre.
inline int writePictureMap(const std::string &folder, const Image *world, int zoomLo, int zoomHi)
{
  TiledMap *map = openNewMap(folder, 64);
  if (!map) return -1;
  int rc = 0;
  for (int z = zoomLo; z <= zoomHi && rc == 0; z++) {
    int n = 1 << z;
    rc = writeLevel(map, z, 0, 0, n - 1, n - 1, [&](int zoom, int x, int y) -> Image * {
      int mrc;
      Image *im = makeImage(NULL, &mrc, 1, 256, 256);
      if (!im) return NULL;
      int gx0 = TXToGX(x, zoom), gy0 = TYToGY(y, zoom);
      for (int row = 0; row < 256; row++) {
        double lat = (GYToLat(gy0 + row, zoom) + GYToLat(gy0 + row + 1, zoom)) / 2;
        double v = (90 - lat) / 180 * world->height;
        int sy = std::min((int)world->height - 1, std::max(0, (int)v));
        for (int col = 0; col < 256; col++) {
          double lon = (GXToLon(gx0 + col, zoom) + GXToLon(gx0 + col + 1, zoom)) / 2;
          int sx = std::min((int)world->width - 1, std::max(0, (int)((lon + 180) / 360 * world->width)));
          // Picture rows are stored bottom-up.
          const unsigned char *s = world->pels + ((size_t)(world->height - 1 - sy) * world->width + sx) * 4;
          memcpy(im->pels + ((size_t)row * 256 + col) * 4, s, 4);
        }
      }
      return im;
    });
  }
  freeTiledMap(map);
  return rc;
}

inline std::string readAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeAll(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The packed tile files of a map folder's level, sorted by name.
inline std::vector<std::string> levelFiles(const std::string &folder, int level)
{
  std::vector<std::string> out;
  std::error_code ec;
  for (auto &d : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = d.path().filename().string();
    if (!d.is_directory() || name.size() < 2) continue;
    size_t u = name.rfind('_');
    if (u == std::string::npos || name.substr(u + 1) != std::to_string(level)) continue;
    for (auto &f : std::filesystem::directory_iterator(d.path(), ec))
      if (f.path().extension() == ".obm") out.push_back(f.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Damaged copies of a map: the map is copied to target and one thing in it is
// broken. Kinds: "truncated" (the first file of the level cut in half),
// "badindex" (its first entry's column set to 255), "toomany" (its count above
// its slots), "decreasing" (its second end offset below the first), "pastend"
// (its last end offset beyond the file), "wrongsize" (its first tile replaced
// by a 512 x 512 picture), "shortconf" (cache.conf cut to 12 bytes).
inline int damageCopy(const std::string &source, const std::string &target, const std::string &kind, int level,
                      int tilesPerFile = 64)
{
  std::error_code ec;
  std::filesystem::remove_all(target, ec);
  std::filesystem::copy(source, target, std::filesystem::copy_options::recursive, ec);
  if (ec) return -1;
  if (kind == "shortconf") {
    std::string conf = readAll(join(target, "cache.conf"));
    writeAll(join(target, "cache.conf"), conf.substr(0, 12));
    return 0;
  }
  std::vector<std::string> files = levelFiles(target, level);
  if (files.empty()) return -1;
  std::string bytes = readAll(files[0]);
  if (bytes.size() < 8) return -1;
  int n = ((unsigned char)bytes[0] << 8) | (unsigned char)bytes[1];
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + i] = (char)(v >> (24 - 8 * i));
  };
  auto get32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = (v << 8) | (unsigned char)bytes[at + i];
    return v;
  };
  if (kind == "truncated") bytes.resize(bytes.size() / 2);
  else if (kind == "badindex") bytes[2] = (char)255;
  else if (kind == "toomany") {
    bytes[0] = (char)0xFF;
    bytes[1] = (char)0xFF;
  } else if (kind == "decreasing" && n >= 2) put32(4 + 6, get32(4) - 1);
  else if (kind == "pastend" && n >= 1) put32(4 + 6 * (n - 1), (uint32_t)bytes.size() + 100);
  else if (kind == "wrongsize" && n >= 1) {
    int rc;
    Image *big = makeImage(NULL, &rc, 1, 512, 512);
    uint32_t length = 0;
    unsigned char *jpeg = big ? getImageJPG(big, &length) : NULL;
    if (!jpeg) {
      freeImage(big);
      return -1;
    }
    // Rebuild the file with the first tile's bytes replaced.
    int A, D;
    if (getOBMapShape(tilesPerFile, &A, &D)) return -1;
    uint32_t start = getOBMapDataStart(A, D);
    uint32_t end0 = get32(4);
    std::string rebuilt = bytes.substr(0, start) + std::string((char *)jpeg, length) + bytes.substr(end0);
    int32_t delta = (int32_t)length - (int32_t)(end0 - start);
    bytes = rebuilt;
    for (int k = 0; k < n; k++) put32(4 + 6 * k, get32(4 + 6 * k) + delta);
    freeImage(big);
  } else return -1;
  writeAll(files[0], bytes);
  return 0;
}

}  // namespace testmaps
