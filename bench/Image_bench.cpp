// Image codecs against libjpeg-turbo itself: decoding 1,000 real-looking
// 256x256 map tiles into Images against the library decoding the same bytes
// straight into an RGB buffer, and encoding a 4,000x3,000 picture against the
// library encoding the same pels from an RGB buffer (quality 90, baseline).
#include <benchmark/benchmark.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "foundation/memory.h"
#include "imaging/ImageCodec.h"
#include "support/bench_support.h"

namespace {

// Loads the tile set once and keeps it in the static list; a call that finds the list empty tries
// again. The file is read whole, its first 8 bytes are skipped, and then each record is a 4-byte
// little-endian length followed by that many tile bytes. For example, bytes 0x10 0x27 0x00 0x00 at
// offset 8 give a length of 10000: the tile is bytes 12 to 10011, and the next record starts at
// 10012.
const std::vector<std::string> &tiles()
{
  static std::vector<std::string> list;
  if (!list.empty()) return list;
  std::string path = std::string(ORB_BINARY_DIR) + "/bench-tiles-1000.bin";
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    // The file is made by the ImageTiles tool on first use; if the tool fails, the empty list
    // makes both decode benchmarks skip.
    if (orbbench::runProgram({std::string(ORB_BINARY_DIR) + "/bin/ImageTiles", path, "1000"}) != 0) return list;
    f = fopen(path.c_str(), "rb");
    if (!f) return list;
  }
  std::string all;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
  fclose(f);
  // The loop stops once fewer than four bytes remain; substr clamps a last record whose length
  // runs past the end.
  for (size_t at = 8; at + 4 <= all.size();) {
    // The top byte is widened to uint32_t before the 24-bit shift so that a byte of 0x80 or more
    // cannot reach the sign bit of an int.
    uint32_t len = (unsigned char)all[at] | (unsigned char)all[at + 1] << 8 | (unsigned char)all[at + 2] << 16 |
                   (uint32_t)(unsigned char)all[at + 3] << 24;
    list.push_back(all.substr(at + 4, len));
    at += 4 + len;
  }
  return list;
}

void tileDecodeOurs(benchmark::State &state)
{
  const std::vector<std::string> &list = tiles();
  // Exactly 1000 tiles are required, so a short or partly written file skips the benchmark instead
  // of timing fewer tiles.
  if (list.size() != 1000) {
    state.SkipWithError("no tiles (tools/ImageTiles)");
    return;
  }
  uint64_t peak = 0;
  for (auto _ : state) {
    for (const std::string &tile : list) {
      // The counter difference, taken after the decode and before freeImage, is what one tile
      // holds at once, including its input block.
      uint64_t before = kqxmalloced();
      // The packed-tile reader hands the decoder an allocator block it owns.
      unsigned char *bytes = (unsigned char *)kqxmalloc(tile.size());
      memcpy(bytes, tile.data(), tile.size());
      int rc;
      Image *image = makeImageFromPacked(nullptr, &rc, bytes, tile.size(), nullptr);
      if (!image) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(image->pels);
      // Only the largest holding over all tiles is kept, reported as peak_bytes_per_tile.
      uint64_t held = kqxmalloced() - before;
      if (held > peak) peak = held;
      freeImage(image);
    }
  }
  state.counters["peak_bytes_per_tile"] = (double)peak;
}
BENCHMARK(tileDecodeOurs)->Name("tile_decode_vs_libjpeg/ours")->Unit(benchmark::kMillisecond);

void tileDecodeReference(benchmark::State &state)
{
  const std::vector<std::string> &list = tiles();
  if (list.size() != 1000) {
    state.SkipWithError("no tiles (tools/ImageTiles)");
    return;
  }
  // Sized for one 256x256 RGB tile and grown only if a tile is larger; its final size is the
  // reference's per-tile memory figure.
  std::vector<unsigned char> rgb(256 * 256 * 3);
  for (auto _ : state) {
    for (const std::string &tile : list) {
      jpeg_decompress_struct cinfo;
      jpeg_error_mgr err;
      cinfo.err = jpeg_std_error(&err);
      jpeg_create_decompress(&cinfo);
      jpeg_mem_src(&cinfo, (const unsigned char *)tile.data(), (unsigned long)tile.size());
      jpeg_read_header(&cinfo, TRUE);
      // RGB output gives three bytes per pel, the layout the stride below assumes.
      cinfo.out_color_space = JCS_RGB;
      jpeg_start_decompress(&cinfo);
      size_t stride = (size_t)cinfo.output_width * 3;
      if (rgb.size() < stride * cinfo.output_height) rgb.resize(stride * cinfo.output_height);
      // Up to 16 row pointers are offered per call; since jpeg_read_scanlines may return fewer,
      // each pass rebuilds them from output_scanline.
      while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        JDIMENSION n = 0;
        for (; n < 16 && cinfo.output_scanline + n < cinfo.output_height; n++)
          rows[n] = &rgb[(cinfo.output_scanline + n) * stride];
        jpeg_read_scanlines(&cinfo, rows, n);
      }
      jpeg_finish_decompress(&cinfo);
      jpeg_destroy_decompress(&cinfo);
      benchmark::DoNotOptimize(rgb.data());
    }
  }
  state.counters["peak_bytes_per_tile"] = (double)rgb.size();
}
BENCHMARK(tileDecodeReference)->Name("tile_decode_vs_libjpeg/reference")->Unit(benchmark::kMillisecond);

// The picture is built once and shared by both encode benchmarks. Byte 0 of each 4-byte pel is
// zero, and the other three carry gradients plus grain from a linear congruential step.
Image *bigPicture()
{
  static Image *image = nullptr;
  if (image) return image;
  int rc;
  image = makeImage(nullptr, &rc, 1, 4000, 3000);
  if (!image) return nullptr;
  uint32_t state = 12345;
  for (uint32_t y = 0; y < 3000; y++)
    for (uint32_t x = 0; x < 4000; x++) {
      state = state * 1664525u + 1013904223u;
      unsigned char *p = image->pels + ((uint64_t)y * 4000 + x) * 4;
      // Grain is the top four bits less 8, so it runs from -8 to 7; a state whose top bits are 3
      // gives -5.
      int grain = (int)(state >> 28) - 8;
      p[0] = 0;
      // The column is mapped onto 0..255: x = 2000 gives 2000*255/3999 = 127.
      p[1] = (unsigned char)((x * 255 / 3999 + grain) & 255);
      // Adds a stripe pattern: every 50 columns the offset steps by 9 through seven values (0 to
      // 54), then repeats.
      p[2] = (unsigned char)((y * 255 / 2999 + (x / 50) % 7 * 9) & 255);
      p[3] = (unsigned char)(((x + y) / 11 + grain) & 255);
    }
  return image;
}

void encodeOurs(benchmark::State &state)
{
  Image *image = bigPicture();
  uint64_t extra = 0;
  for (auto _ : state) {
    // Done before each encode and once after the loop, so the counter difference below counts only
    // what this encode leaves held.
    dropImageCaches(image);
    uint64_t before = kqxmalloced();
    uint32_t n = 0;
    unsigned char *bytes = getImageJPG(image, &n);
    if (!bytes) {
      state.SkipWithError("encode failed");
      return;
    }
    extra = kqxmalloced() - before;  // the held JPEG; no copy of the pels is made
    benchmark::DoNotOptimize(bytes);
  }
  dropImageCaches(image);
  state.counters["extra_bytes_beside_pels"] = (double)extra;
}
BENCHMARK(encodeOurs)->Name("jpeg_encode_vs_libjpeg/ours")->Unit(benchmark::kMillisecond);

void encodeReference(benchmark::State &state)
{
  Image *image = bigPicture();
  // Builds the reference's input outside the timed loop. Output row 0 takes picture row 2999, so
  // rows are flipped, and bytes 1 to 3 of each pel are kept while byte 0 is dropped.
  std::vector<unsigned char> rgb((size_t)4000 * 3000 * 3);
  for (uint32_t row = 0; row < 3000; row++) {
    const unsigned char *src = image->pels + (uint64_t)(2999 - row) * 4000 * 4;
    unsigned char *dst = &rgb[(size_t)row * 4000 * 3];
    for (uint32_t x = 0; x < 4000; x++) memcpy(dst + x * 3, src + x * 4 + 1, 3);
  }
  unsigned long lastSize = 0;
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output with malloc and grows it as needed; the free below
    // releases it.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 4000;
    cinfo.image_height = 3000;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline-compatible quantisation tables at quality 90.
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW rows[16];
      JDIMENSION n = 0;
      for (; n < 16 && cinfo.next_scanline + n < cinfo.image_height; n++)
        rows[n] = &rgb[(size_t)(cinfo.next_scanline + n) * 4000 * 3];
      jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    lastSize = size;
    benchmark::DoNotOptimize(out);
    free(out);
  }
  // The RGB copy plus the last JPEG are what the reference holds besides the pels.
  state.counters["extra_bytes_beside_pels"] = (double)(rgb.size() + lastSize);
}
BENCHMARK(encodeReference)->Name("jpeg_encode_vs_libjpeg/reference")->Unit(benchmark::kMillisecond);

}  // namespace
