// Makes real-looking JPEG map tiles for the image benchmarks: a photo-like
// landscape (several octaves of smooth noise coloured as water, fields,
// forest and rock, with fine grain) cut into 256 by 256 tiles and encoded at
// quality 85 by libjpeg-turbo. Output: "ORBTILES", then per tile a 32-bit
// little-endian length and the JPEG bytes.
//   ImageTiles OUTPUT [COUNT]   (COUNT defaults to 1000)
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include <vector>

namespace {

double lattice(int64_t x, int64_t y, uint32_t seed)
{
  uint32_t h = (uint32_t)(x * 374761393 + y * 668265263) ^ (seed * 2246822519u);
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

double smoothNoise(double x, double y, uint32_t seed)
{
  int64_t xi = (int64_t)floor(x), yi = (int64_t)floor(y);
  double fx = x - xi, fy = y - yi;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
  double c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

double terrain(double x, double y)
{
  double v = 0, amp = 0.5, f = 1.0 / 512;
  for (int o = 0; o < 6; o++, amp *= 0.5, f *= 2) v += amp * smoothNoise(x * f, y * f, (uint32_t)o + 1);
  return v;
}

void colourAt(int64_t gx, int64_t gy, unsigned char *rgb)
{
  double h = terrain((double)gx, (double)gy);
  double grain = lattice(gx, gy, 99) * 24 - 12;
  double r, g, b;
  if (h < 0.42) {
    r = 40 + h * 60, g = 80 + h * 90, b = 150 + h * 80;
  } else if (h < 0.55) {
    r = 110 + h * 80, g = 150 + h * 60, b = 70;
  } else if (h < 0.68) {
    r = 50 + h * 40, g = 100 + h * 50, b = 45;
  } else {
    r = g = b = 120 + h * 110;
  }
  // Roads: thin lines every so often, as on a map or an aerial photo.
  if (gx % 397 < 2 || (gx + 2 * gy) % 811 < 3) r = 235, g = 225, b = 200;
  double c[3] = {r + grain, g + grain, b + grain};
  for (int i = 0; i < 3; i++) rgb[i] = (unsigned char)(c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i]);
}

bool encodeTile(int tx, int ty, std::vector<unsigned char> *out)
{
  std::vector<unsigned char> rgb(256 * 256 * 3);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) colourAt((int64_t)tx * 256 + x, (int64_t)ty * 256 + y, &rgb[(y * 256 + x) * 3]);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char *buffer = NULL;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 256;
  cinfo.image_height = 256;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < 256) {
    JSAMPROW row = &rgb[cinfo.next_scanline * 256 * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out->assign(buffer, buffer + size);
  free(buffer);
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2) {
    fprintf(stderr, "usage: ImageTiles OUTPUT [COUNT]\n");
    return 2;
  }
  int count = argc > 2 ? atoi(argv[2]) : 1000;
  if (count <= 0 || count > 100000) count = 1000;
  FILE *f = fopen(argv[1], "wb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fwrite("ORBTILES", 1, 8, f);
  const int columns = 40;
  std::vector<unsigned char> jpeg;
  for (int i = 0; i < count; i++) {
    encodeTile(i % columns, i / columns, &jpeg);
    uint32_t n = (uint32_t)jpeg.size();
    unsigned char len[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16), (unsigned char)(n >> 24)};
    fwrite(len, 1, 4, f);
    fwrite(jpeg.data(), 1, n, f);
  }
  if (fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
