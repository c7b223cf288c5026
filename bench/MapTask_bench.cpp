// Map tasks on a level of 64 x 64 tiles (64 packed tile files of 8 x 8):
// compressing it into the level above against a plain libjpeg-turbo pipeline
// that reads each source file once, decodes, averages, encodes and writes
// each target file once with one fsync; copying it against "cp -r" and a
// sync of the copied files. ORB_BENCH_DIR picks the disk (default: the build
// folder; a tmpfs such as /dev/shm gives the other figure).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../tools/testmaps.h"
#include "maps/MapTask.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "support/bench_support.h"

namespace {

// 64 tiles per side with 8 per file side gives 8 x 8 = 64 packed source files at zoom 6.
const int zoom = 6, side = 64, perSide = 8;

std::string benchDir()
{
  const char *d = getenv("ORB_BENCH_DIR");
  // An empty ORB_BENCH_DIR counts as unset; ORB_BINARY_DIR "/benchdata" relies on adjacent string
  // literals joining.
  return std::string(d && d[0] ? d : ORB_BINARY_DIR "/benchdata") + "/maptask";
}

struct Level {
  std::string folder;
  TiledMap *map = nullptr;
  Level()
  {
    folder = benchDir() + "/Source";
    // The level is rebuilt whenever it does not have exactly 64 files; any partial folder is
    // removed first.
    if (testmaps::levelFiles(folder, zoom).size() != (size_t)(side / perSide) * (side / perSide)) {
      std::filesystem::remove_all(folder);
      testmaps::PatternMapLayout spec;
      // Only zoom 6 is written.
      spec.zoomLo = spec.zoomHi = zoom;
      testmaps::writePatternMap(folder, spec);
    }
    map = makeTiledMap(NULL, folder.c_str(), "OBMap");
  }
};

// Built on the first call; each benchmark calls this before timing starts.
Level &level()
{
  static Level l;
  return l;
}

std::string sourceFile(int fx, int fy)
{
  // The path has the shape Source/Source_6/fx_fy.obm.
  return level().folder + "/Source_" + std::to_string(zoom) + "/" + std::to_string(fx) + "_" + std::to_string(fy) + ".obm";
}

void runTask(benchmark::State &state, int kind)
{
  Level &l = level();
  std::string target = benchDir() + "/Target";
  int64_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    TiledMap *t = makeTiledMap(NULL, target.c_str(), "OBMap");
    // 16383 is the last pel of a 64-tile side (64*256 - 1), so the region spans the whole level.
    Region *r = makeRegion(NULL, {zoom, side * 256 - 1, side * 256 - 1, 0, 0});
    state.ResumeTiming();
    MapTaskReport report;
    // Only the task itself is timed; preparing and freeing the target folder are paused.
    int rc = doTiledMapTask(l.map, t, kind, r, NULL, &report);
    if (rc) state.SkipWithError("task failed");
    files = report.filesDone;
    state.PauseTiming();
    freeRegion(r);
    freeTiledMap(t);
    state.ResumeTiming();
  }
  state.counters["files"] = (double)files;
}

struct Tile {
  std::vector<unsigned char> rgb;
};

// The index of a packed tile file: slot -> (start, end) of its bytes.
void readIndex(const std::vector<unsigned char> &b, std::vector<std::pair<uint32_t, uint32_t>> &spans)
{
  spans.assign(perSide * perSide, {0, 0});
  int n = (b[0] << 8) | b[1];
  uint32_t previous = 2 + 6 * perSide * perSide;
  for (int k = 0; k < n; k++) {
    const unsigned char *e = b.data() + 2 + 6 * k;
    uint32_t end = ((uint32_t)e[2] << 24) | ((uint32_t)e[3] << 16) | ((uint32_t)e[4] << 8) | e[5];
    spans[e[0] + e[1] * perSide] = {previous, end};
    previous = end;
  }
}

void decode(const unsigned char *bytes, uint32_t length, unsigned char *rgb)
{
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes, length);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb + (size_t)cinfo.output_scanline * 256 * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// Encodes one 256x256 RGB tile at quality 90 with baseline tables, copies the bytes into out and
// frees libjpeg's buffer.
void encode(const unsigned char *rgb, std::vector<unsigned char> &out)
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *mem = NULL;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = cinfo.image_height = 256;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < 256) {
    JSAMPROW row = (JSAMPROW)rgb + (size_t)cinfo.next_scanline * 256 * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out.assign(mem, mem + size);
  free(mem);
  jpeg_destroy_compress(&cinfo);
}

std::vector<unsigned char> readWhole(const std::string &path)
{
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  // A short read gives an empty vector, the same result as a missing file.
  off_t size = lseek(fd, 0, SEEK_END);
  std::vector<unsigned char> b((size_t)size);
  if (pread(fd, b.data(), (size_t)size, 0) != size) b.clear();
  close(fd);
  return b;
}

// Both sides must write the same level: the task's files are compared with
// the reference's once both have run, and a note says whether they match.
void compareOutputs()
{
  // The note is written once, and only if our task's output exists.
  static bool said = false;
  // Compressing zoom 6 writes level 5, into Target_5.
  std::string ours = benchDir() + "/Target/Target_" + std::to_string(zoom - 1), plain = benchDir() + "/Plain";
  if (said || !std::filesystem::is_directory(ours)) return;
  said = true;
  int files = 0, differ = 0;
  for (auto &e : std::filesystem::directory_iterator(plain)) {
    files++;
    std::string name = e.path().filename().string();
    // A file missing on our side reads as empty and counts as differing.
    if (readWhole(e.path().string()) != readWhole(ours + "/" + name)) differ++;
  }
  char line[160];
  snprintf(line, sizeof line, "  compress_level_vs_libjpeg: %d of %d target files differ between the two sides", differ,
           files);
  orbbench::notes().push_back(line);
}

// Per target file: its four source files read once, every block of four
// tiles decoded and averaged, the 64 tiles encoded, the file written once.
void compressReference(benchmark::State &state)
{
  // Makes sure the source exists before the untimed setup and the timed loop.
  level();
  std::string target = benchDir() + "/Plain";
  std::vector<unsigned char> four[4];
  std::vector<std::pair<uint32_t, uint32_t>> spans[4];
  std::vector<unsigned char> tiles(4 * 256 * 256 * 3), out(256 * 256 * 3), jpeg;
  int64_t fsyncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    state.ResumeTiming();
    fsyncs = 0;
    // 64 / 8 / 2 = 4, so 4 x 4 = 16 target files, each covering 2 x 2 source files.
    const int targets = side / perSide / 2;
    for (int ty = 0; ty < targets; ty++)
      for (int tx = 0; tx < targets; tx++) {
        for (int q = 0; q < 4; q++) {
          // q = 0..3 takes source files (2tx, 2ty), (2tx+1, 2ty), (2tx, 2ty+1) and (2tx+1, 2ty+1).
          four[q] = readWhole(sourceFile(2 * tx + q % 2, 2 * ty + q / 2));
          readIndex(four[q], spans[q]);
        }
        std::vector<unsigned char> data, index(2 + 6 * perSide * perSide, 0);
        int n = 0;
        uint32_t at = (uint32_t)index.size();
        for (int r = 0; r < perSide; r++)
          for (int c = 0; c < perSide; c++) {
            // Target slot (c, r) comes from source file quarter q, block (sc, sr).
            int q = (c >= perSide / 2 ? 1 : 0) + (r >= perSide / 2 ? 2 : 0);
            // For example, c = 5, r = 2 gives q = 1, sc = 2 and sr = 4.
            int sc = (c % (perSide / 2)) * 2, sr = (r % (perSide / 2)) * 2;
            // k % 2 is the column offset within the 2 x 2 block and k / 2 the row offset.
            for (int k = 0; k < 4; k++) {
              auto span = spans[q][(sc + k % 2) + (sr + k / 2) * perSide];
              decode(four[q].data() + span.first, span.second - span.first, tiles.data() + (size_t)k * 256 * 256 * 3);
            }
            for (int y = 0; y < 256; y++)
              for (int x = 0; x < 256; x++) {
                // Each quarter of the output tile comes from one source tile, and each output pel
                // averages a 2 x 2 block.
                int k = (x >= 128 ? 1 : 0) + (y >= 128 ? 2 : 0);
                const unsigned char *t = tiles.data() + (size_t)k * 256 * 256 * 3;
                int px = (x % 128) * 2, py = (y % 128) * 2;
                for (int ch = 0; ch < 3; ch++) {
                  int s = t[(py * 256 + px) * 3 + ch] + t[(py * 256 + px + 1) * 3 + ch] + t[((py + 1) * 256 + px) * 3 + ch] +
                          t[((py + 1) * 256 + px + 1) * 3 + ch];
                  // Adding 2 before the shift rounds to nearest: a sum of 6 gives 2, and a sum of
                  // 5 gives 1.
                  out[(y * 256 + x) * 3 + ch] = (unsigned char)((s + 2) >> 2);
                }
              }
            encode(out.data(), jpeg);
            data.insert(data.end(), jpeg.begin(), jpeg.end());
            // at is the end offset of this tile, the same convention readIndex reads.
            at += (uint32_t)jpeg.size();
            unsigned char *e = index.data() + 2 + 6 * n++;
            e[0] = (unsigned char)c;
            e[1] = (unsigned char)r;
            e[2] = (unsigned char)(at >> 24);
            e[3] = (unsigned char)(at >> 16);
            e[4] = (unsigned char)(at >> 8);
            e[5] = (unsigned char)at;
          }
        index[0] = (unsigned char)(n >> 8);
        index[1] = (unsigned char)n;
        std::string path = target + "/" + std::to_string(tx) + "_" + std::to_string(ty) + ".obm";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(fd, index.data(), index.size()) < 0 || write(fd, data.data(), data.size()) < 0) state.SkipWithError("write");
        // One fsync for each of the 16 target files.
        fsync(fd);
        fsyncs++;
        close(fd);
      }
  }
  state.counters["fsyncs"] = (double)fsyncs;
  // Registration puts compressOurs first, so its Target_5 exists when this comparison runs.
  compareOutputs();
}

void compressOurs(benchmark::State &state)
{
  runTask(state, MAPTASK_COMPRESS);
}

void copyOurs(benchmark::State &state)
{
  runTask(state, MAPTASK_COPY_LEVEL);
}

void copyReference(benchmark::State &state)
{
  level();
  std::string target = benchDir() + "/PlainCopy";
  std::string source = level().folder + "/Source_" + std::to_string(zoom);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(target);
    state.ResumeTiming();
    // cp -r, then sync of each copied file, run without a shell.
    if (orbbench::runProgram({"cp", "-r", source, target}) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    std::vector<std::string> sync = {"sync"};
    // With file arguments, sync flushes just the copied files.
    for (auto &e : std::filesystem::directory_iterator(target)) sync.push_back(e.path().string());
    if (orbbench::runProgram(sync) != 0) {
      state.SkipWithError("sync failed");
      break;
    }
  }
}

BENCHMARK(compressOurs)->Name("compress_level_vs_libjpeg/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(compressReference)->Name("compress_level_vs_libjpeg/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(copyOurs)->Name("copy_level_vs_cp/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(copyReference)->Name("copy_level_vs_cp/reference")->Unit(benchmark::kMillisecond);

}  // namespace
