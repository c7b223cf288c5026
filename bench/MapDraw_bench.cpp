// Drawing a 1920 x 1080 view of a map against the work it cannot avoid:
// cold, the packed tile files are in the page cache but no tile is decoded,
// against reading those files and decoding exactly the tiles the view needs
// with libjpeg-turbo; warm, every tile decoded, against copying the bytes
// the draw must write.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "maps/MapDisk.h"
#include "maps/MapDraw.h"
#include "maps/MapTile.h"
#include "maps/OBMapFile.h"
#include "maps/OBMapFormat.h"
#include "maps/TiledMap.h"
#include "support/bench_support.h"

namespace {

const int VIEW_W = 1920, VIEW_H = 1080;
const int VIEW_ZOOM = 10, LOW_ZOOM = 3;  // eight levels, 3 to 10
const double VIEW_LAT = 48.2, VIEW_LON = 11.6;
const char *NAME = "drawbench";

// Ordered by column, then row, so that a std::set removes duplicates and gives a fixed visiting
// order.
struct TileXY {
  int x, y;
  bool operator<(const TileXY &o) const { return x != o.x ? x < o.x : y < o.y; }
};

// The tiles (column, row from the north) of a VIEW_W x VIEW_H view at a zoom.
std::vector<TileXY> viewTiles(int zoom, int margin, int *left, int *bottom)
{
  // The view centre in global pel coordinates; left and bottom are the view corner, 960 and 540
  // pels away from it.
  int cx = LonToGX(VIEW_LON, zoom), cy = LatToGY(VIEW_LAT, zoom);
  *left = cx - VIEW_W / 2;
  *bottom = cy - VIEW_H / 2;
  // The world width in pels: 256 << 10 = 262144 at zoom 10.
  int64_t world = (int64_t)256 << zoom;
  std::vector<TileXY> tiles;
  // Steps of 256 from the corner; the extra 256 on each bound reaches the tile that holds the far
  // edge. With left = 1000 and margin 0, gx runs 1000, 1256, ..., 3048, which gives columns 3 to
  // 11 and covers pels 1000 to 2919.
  for (int64_t gy = *bottom - margin * 256; gy < *bottom + VIEW_H + margin * 256 + 256; gy += 256)
    for (int64_t gx = *left - margin * 256; gx < *left + VIEW_W + margin * 256 + 256; gx += 256) {
      if (gx < 0 || gy < 0 || gx >= world || gy >= world) continue;
      // gy counts up from the south and the row counts down from the north: at zoom 10, gy = 0
      // gives row (262143 - 0) / 256 = 1023.
      TileXY t = {(int)(gx / 256), (int)((world - 1 - gy) / 256)};
      tiles.push_back(t);
    }
  // Only the places the draw visits: the tile under each 256-step from the edges.
  std::set<TileXY> unique(tiles.begin(), tiles.end());
  return std::vector<TileXY>(unique.begin(), unique.end());
}

// The seed depends only on the tile and zoom, so a rebuilt folder gets the same pels.
Image *patternTile(int zoom, int tx, int ty)
{
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, 256, 256);
  uint32_t seed = (uint32_t)(tx * 7919 + ty * 104729 + zoom);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      seed = seed * 1664525u + 1013904223u;
      unsigned char *p = im->pels + ((size_t)y * 256 + x) * 4;
      p[0] = 0;
      p[1] = (unsigned char)(x * 3 + tx * 17 + ((x ^ y) & 8) * 4);
      p[2] = (unsigned char)(y * 2 + ((x * y) >> 7) + ty * 5);
      p[3] = (unsigned char)(100 + ((seed >> 24) & 31) + zoom * 9);
    }
  return im;
}

std::string pathJoin(const std::string &a, const std::string &b)
{
  return a + "/" + b;
}

// The map folder, made once per build folder and reused.
const std::string &benchMap()
{
  static std::string folder;
  if (!folder.empty()) return folder;
  // The "made" marker is written only after every level is written, so a build that stops partway
  // is redone on the next run.
  folder = std::string(ORB_BINARY_DIR) + "/benchdata/" + NAME;
  std::string done = pathJoin(folder, "made");
  FILE *f = fopen(done.c_str(), "rb");
  if (f) {
    fclose(f);
    return folder;
  }
  makeMapFolder((std::string(ORB_BINARY_DIR) + "/benchdata").c_str());
  makeMapFolder(folder.c_str());
  f = fopen(pathJoin(folder, "cache.conf").c_str(), "wb");
  // tiles_per_file=64 matches the 8 x 8 packed files written below.
  fputs("version=3\r\ntiles_per_file=64\r\nhash_size=1", f);
  fclose(f);
  TiledMap *writer = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  for (int z = LOW_ZOOM; z <= VIEW_ZOOM; z++) {
    std::string level = pathJoin(folder, std::string(NAME) + "_" + std::to_string(z));
    makeMapFolder(level.c_str());
    int left, bottom;
    // A margin of one tile on each side at every level, so the stored tiles reach past the view.
    std::vector<TileXY> tiles = viewTiles(z, 1, &left, &bottom);
    std::set<TileXY> files;
    // A tile's file is its column and row divided by 8: tile (83, 41) is in file (10, 5).
    for (const TileXY &t : tiles) files.insert({t.x / 8, t.y / 8});
    for (const TileXY &fxy : files) {
      std::string path = pathJoin(level, std::to_string(fxy.x) + "_" + std::to_string(fxy.y) + ".obm");
      OBMapFile *file = makeOBMapFileAt(writer, path.c_str(), 8, 8, fxy.x, fxy.y, z);
      for (const TileXY &t : tiles)
        if (t.x / 8 == fxy.x && t.y / 8 == fxy.y)
          saveOBMapFileMapTile(file, makeMapTile(nullptr, t.x, t.y, z, patternTile(z, t.x, t.y)));
      if (writeOBMapFile(file) != 0) fprintf(stderr, "could not write %s\n", path.c_str());
      freeOBMapFile(file);
    }
  }
  freeTiledMap(writer);
  f = fopen(done.c_str(), "wb");
  if (f) fclose(f);
  return folder;
}

TiledMap *openAnalysed()
{
  TiledMap *map = makeTiledMap(nullptr, benchMap().c_str(), "OBMap");
  if (map) getTiledMapMaxZoom(map);  // the folder listing is not drawing
  return map;
}

DrawContext viewContext(Canvas *canvas)
{
  int left, bottom;
  // Only the corner is used; the tile list is discarded.
  viewTiles(VIEW_ZOOM, 0, &left, &bottom);
  return DrawContext{canvas, left, bottom, VIEW_ZOOM};
}

void coldOurs(benchmark::State &state)
{
  Canvas *canvas = makeCanvas(nullptr, VIEW_W, VIEW_H);
  DrawContext dc = viewContext(canvas);
  for (auto _ : state) {
    // Opening and freeing are untimed, so each timed draw starts from a freshly opened map with no
    // tile decoded.
    state.PauseTiming();
    TiledMap *map = openAnalysed();
    state.ResumeTiming();
    // As in threeOurs, the fourth argument is true for the first layer and the fifth is the
    // opacity value.
    int rc = drawTiledMap(map, nullptr, &dc, 1, 100);
    benchmark::DoNotOptimize(rc);
    state.PauseTiming();
    freeTiledMap(map);
    state.ResumeTiming();
  }
  freeCanvas(canvas);
}
BENCHMARK(coldOurs)->Name("view_draw_cold_vs_decode/ours")->Unit(benchmark::kMillisecond);

// Reads each needed packed tile file whole and decodes each needed tile with
// libjpeg-turbo straight into one RGB buffer.
void coldReference(benchmark::State &state)
{
  // Only the zoom-10 level is read, the one the view draws.
  std::string level = pathJoin(benchMap(), std::string(NAME) + "_" + std::to_string(VIEW_ZOOM));
  int left, bottom;
  std::vector<TileXY> tiles = viewTiles(VIEW_ZOOM, 0, &left, &bottom);
  std::set<TileXY> files;
  for (const TileXY &t : tiles) files.insert({t.x / 8, t.y / 8});
  std::vector<unsigned char> rgb(256 * 256 * 3);
  OBMapSlotSpan spans[64];
  size_t decoded = 0;
  for (auto _ : state) {
    decoded = 0;
    for (const TileXY &fxy : files) {
      std::string path = pathJoin(level, std::to_string(fxy.x) + "_" + std::to_string(fxy.y) + ".obm");
      FILE *f = fopen(path.c_str(), "rb");
      // Each file is read whole, not only the slots the view needs.
      fseek(f, 0, SEEK_END);
      long n = ftell(f);
      fseek(f, 0, SEEK_SET);
      std::vector<unsigned char> bytes((size_t)n);
      size_t got = fread(bytes.data(), 1, (size_t)n, f);
      fclose(f);
      if (readOBMapIndex(bytes.data(), (uint32_t)got, 8, 8, spans, nullptr) != 0) abort();
      for (const TileXY &t : tiles) {
        if (t.x / 8 != fxy.x || t.y / 8 != fxy.y) continue;
        // The slot is column mod 8 plus 8 times row mod 8: tile (83, 41) uses slot 3 + 1*8 = 11.
        const OBMapSlotSpan &s = spans[(t.x % 8) + (t.y % 8) * 8];
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data() + s.position, (unsigned long)s.length);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
          // Every tile is decoded into the same buffer, so only reading and decoding are timed,
          // not placing tiles in a view.
          JSAMPROW row = rgb.data() + (size_t)cinfo.output_scanline * 256 * 3;
          jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        decoded++;
      }
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  // The count from the last round: the tiles the view needed.
  state.counters["tiles"] = (double)decoded;
}
BENCHMARK(coldReference)->Name("view_draw_cold_vs_decode/reference")->Unit(benchmark::kMillisecond);

void warmOurs(benchmark::State &state)
{
  TiledMap *map = openAnalysed();
  Canvas *canvas = makeCanvas(nullptr, VIEW_W, VIEW_H);
  DrawContext dc = viewContext(canvas);
  // One untimed draw first, so the timed draws find every tile already decoded.
  drawTiledMap(map, nullptr, &dc, 1, 100);
  for (auto _ : state) {
    int rc = drawTiledMap(map, nullptr, &dc, 1, 100);
    benchmark::DoNotOptimize(rc);
  }
  freeCanvas(canvas);
  freeTiledMap(map);
}
BENCHMARK(warmOurs)->Name("view_draw_warm_vs_memcpy/ours")->Unit(benchmark::kMillisecond);

void memcpyLayers(benchmark::State &state, int layers)
{
  // One layer is 1920*1080*4 = 8294400 bytes.
  size_t n = (size_t)VIEW_W * VIEW_H * 4;  // the map draw records no hits
  std::vector<unsigned char> from(n, 7), to(n, 0);
  for (auto _ : state) {
    for (int i = 0; i < layers; i++) memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
    // ClobberMemory keeps the copies from being dropped as dead stores.
    benchmark::ClobberMemory();
  }
}

void warmReference(benchmark::State &state)
{
  memcpyLayers(state, 1);
}
BENCHMARK(warmReference)->Name("view_draw_warm_vs_memcpy/reference")->Unit(benchmark::kMillisecond);

void threeOurs(benchmark::State &state)
{
  // Three maps opened separately on the same folder.
  TiledMap *maps[3] = {openAnalysed(), openAnalysed(), openAnalysed()};
  const int opacity[3] = {100, 60, 30};
  Canvas *canvas = makeCanvas(nullptr, VIEW_W, VIEW_H);
  DrawContext dc = viewContext(canvas);
  // Warm-up draws of all three layers, untimed, with the first layer flag on the bottom layer
  // only.
  for (int i = 0; i < 3; i++) drawTiledMap(maps[i], nullptr, &dc, i == 0, opacity[i]);
  for (auto _ : state) {
    for (int i = 0; i < 3; i++) {
      int rc = drawTiledMap(maps[i], nullptr, &dc, i == 0, opacity[i]);
      benchmark::DoNotOptimize(rc);
    }
  }
  freeCanvas(canvas);
  for (TiledMap *m : maps) freeTiledMap(m);
}
BENCHMARK(threeOurs)->Name("view_draw_3layers_vs_memcpy/ours")->Unit(benchmark::kMillisecond);

void threeReference(benchmark::State &state)
{
  memcpyLayers(state, 3);
}
BENCHMARK(threeReference)->Name("view_draw_3layers_vs_memcpy/reference")->Unit(benchmark::kMillisecond);

}  // namespace
