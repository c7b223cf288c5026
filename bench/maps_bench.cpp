// Reading packed tile files and decoding every tile, against plain read() and
// libjpeg-turbo decoding the same tile bytes straight into an RGB buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../tools/testmaps.h"
#include "foundation/memory.h"
#include "imaging/ImageCodec.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/OBMapFile.h"
#include "maps/TiledMap.h"
#include "support/bench_support.h"

namespace {

// Twenty columns by ten rows of files; both benchmarks and the file names use i % 20 and i / 20.
const int fileCount = 200;

// 200 packed tile files of 8 x 8 JPEG tiles cut from the world picture (or
// the pattern when it is not installed), in one level folder.
struct Files {
  std::string folder;
  TiledMap *map = nullptr;
  std::vector<std::string> paths;

  // Both folders are removed first, so every run rebuilds them from the installed picture or,
  // failing that, the pattern.
  Files()
  {
    folder = std::string(ORB_BINARY_DIR) + "/benchdata/Bench";
    std::filesystem::remove_all(folder);
    std::string source = std::string(ORB_BINARY_DIR) + "/benchdata/Source";
    std::filesystem::remove_all(source);
    std::string earth = "/usr/share/xplanet/images/earth.jpg";
    std::string bytes = testmaps::readAll(earth);
    bool made = false;
    if (!bytes.empty()) {
      unsigned char *copy = (unsigned char *)kqxmalloc(bytes.size());
      memcpy(copy, bytes.data(), bytes.size());
      int rc;
      Image *world = makeImageFromPacked(NULL, &rc, copy, bytes.size(), NULL);
      if (world) made = testmaps::writePictureMap(source, world, 3, 3) == 0;
      freeImage(world);
    }
    if (!made) {
      testmaps::PatternMapLayout spec;
      // Only zoom 3 is written, the one level the benchmarks read.
      spec.zoomLo = spec.zoomHi = 3;
      testmaps::writePatternMap(source, spec);
    }
    // The first level-3 file of the source is copied 200 times, so every timed file has the same
    // bytes and the same decode cost; at(0) throws if the level is empty.
    std::string one = testmaps::levelFiles(source, 3).at(0);
    std::filesystem::create_directories(folder + "/Bench_3");
    // 64 tiles per file, matching the 8 by 8 slots read below.
    testmaps::writeAll(folder + "/cache.conf", "tiles_per_file=64");
    for (int i = 0; i < fileCount; i++) {
      // For example, i = 57 gives "17_2.obm".
      std::string path = folder + "/Bench_3/" + std::to_string(i % 20) + "_" + std::to_string(i / 20) + ".obm";
      std::filesystem::copy_file(one, path);
      paths.push_back(path);
    }
    map = makeTiledMap(NULL, folder.c_str(), "OBMap");
  }
};

Files &files()
{
  // Built once on first use and shared by both benchmarks, which keeps the setup out of the
  // timing.
  static Files f;
  return f;
}

void readDecodeOurs(benchmark::State &state)
{
  Files &f = files();
  int64_t tiles = 0;
  for (auto _ : state) {
    for (int i = 0; i < fileCount; i++) {
      OBMapFile *file = makeEmptyOBMapFile(f.map->obmap, i % 20, i / 20, 3);
      if (readOBMapFile(file) != 0) state.SkipWithError("read failed");
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
          // Only slots that return a tile are counted.
          MapTile *t = getOBMapFileSlotTile(file, c, r);
          if (t) tiles++;
          freeMapTile(t);
        }
      freeOBMapFile(file);
    }
  }
  // Tiles per iteration: 12,800 when all 200 files yield 64 tiles.
  state.counters["tiles"] = (double)tiles / (double)state.iterations();
}
BENCHMARK(readDecodeOurs)->Name("obm_read_decode_vs_libjpeg/ours")->Unit(benchmark::kMillisecond);

void readDecodeReference(benchmark::State &state)
{
  Files &f = files();
  // Every tile decodes into the same 256 by 256 RGB buffer.
  std::vector<unsigned char> buffer, rgb(256 * 256 * 3);
  int64_t tiles = 0;
  for (auto _ : state) {
    for (const std::string &path : f.paths) {
      int fd = open(path.c_str(), O_RDONLY);
      off_t size = lseek(fd, 0, SEEK_END);
      buffer.resize((size_t)size);
      pread(fd, buffer.data(), (size_t)size, 0);
      close(fd);
      const unsigned char *b = buffer.data();
      // The reference reads the file layout itself: a big-endian tile count in two bytes, then 64
      // six-byte entries whose last four bytes are the big-endian end offset of that tile's data.
      // The data begins after 2 + 6 * 64 = 386 bytes, and each tile runs from the previous end to
      // its own.
      int n = (b[0] << 8) | b[1];
      uint32_t previous = 2 + 6 * 64;
      for (int k = 0; k < n; k++) {
        const unsigned char *e = b + 2 + 6 * k;
        uint32_t end = ((uint32_t)e[2] << 24) | ((uint32_t)e[3] << 16) | ((uint32_t)e[4] << 8) | e[5];
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, b + previous, end - previous);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
          JSAMPROW row = rgb.data() + (size_t)cinfo.output_scanline * cinfo.output_width * 3;
          jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        // The next tile starts where this one ended.
        previous = end;
        tiles++;
      }
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  state.counters["tiles"] = (double)tiles / (double)state.iterations();
}
BENCHMARK(readDecodeReference)->Name("obm_read_decode_vs_libjpeg/reference")->Unit(benchmark::kMillisecond);

}  // namespace
