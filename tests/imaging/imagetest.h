// Helpers for the imaging tests: small pictures from pel tables, pel access,
// and the oracle programs of the native build.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "imaging/Image.h"

namespace imagetest {

struct ImageDeleter {
  void operator()(Image *image) const { freeImage(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

inline ImagePtr newImage(uint32_t w, uint32_t h)
{
  int rc;
  return ImagePtr(makeImage(nullptr, &rc, 1, w, h));
}

// The pel at (x, y), y from the bottom row, as 0xTTRRGGBB.
inline uint32_t pelOf(const Image *image, uint32_t x, uint32_t y)
{
  const unsigned char *p = image->pels + ((uint64_t)y * image->width + x) * 4;
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline void putPel(Image *image, uint32_t x, uint32_t y, uint32_t colour)
{
  unsigned char *p = image->pels + ((uint64_t)y * image->width + x) * 4;
  p[0] = (unsigned char)(colour >> 24);
  p[1] = (unsigned char)(colour >> 16);
  p[2] = (unsigned char)(colour >> 8);
  p[3] = (unsigned char)colour;
}

// A picture whose pel (x, y) is f(x, y).
template <typename F>
ImagePtr imageOf(uint32_t w, uint32_t h, F f)
{
  ImagePtr image = newImage(w, h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) putPel(image.get(), x, y, f(x, y));
  return image;
}

// A photo-like picture: smooth gradients, a few shapes and fine noise, so
// that JPEG has real work and a resize has something to average.
inline ImagePtr photoLike(uint32_t w, uint32_t h, uint32_t seed = 1)
{
  uint32_t state = seed * 2654435761u + 1;
  return imageOf(w, h, [&](uint32_t x, uint32_t y) {
    state = state * 1664525u + 1013904223u;
    int noise = (int)(state >> 28) - 8;
    int r = (int)(x * 255 / (w ? w : 1)), g = (int)(y * 255 / (h ? h : 1)), b = (int)((x + y) * 97 % 256);
    if (((x / 37) + (y / 23)) % 5 == 0) r = 255 - r;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return ((uint32_t)clamp(r + noise) << 16) | ((uint32_t)clamp(g + noise) << 8) | (uint32_t)clamp(b - noise);
  });
}

// Bytes copied into an allocator block (the codecs take such blocks over).
inline unsigned char *allocatorCopy(const std::string &bytes)
{
  unsigned char *p = (unsigned char *)kqxmalloc(bytes.size());
  if (p) memcpy(p, bytes.data(), bytes.size());
  return p;
}

#ifndef _WIN32
// Runs a shell command, returning its standard output; ok is false when it failed.
inline std::string runCommand(const std::string &command, bool *ok = nullptr)
{
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int status = pclose(p);
  if (ok) *ok = status == 0;
  return out;
}

// Parses a binary PPM (P6) or PGM (P5) of 8-bit samples into RGB triples.
inline bool parsePNM(const std::string &data, uint32_t *w, uint32_t *h, std::vector<unsigned char> *rgb)
{
  if (data.size() < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
  int channels = data[1] == '6' ? 3 : 1;
  size_t pos = 2;
  unsigned values[3];
  for (int i = 0; i < 3; i++) {
    while (pos < data.size() && (isspace((unsigned char)data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#')
        while (pos < data.size() && data[pos] != '\n') pos++;
      else
        pos++;
    }
    unsigned v = 0;
    while (pos < data.size() && isdigit((unsigned char)data[pos])) v = v * 10 + (unsigned)(data[pos++] - '0');
    values[i] = v;
  }
  pos++;  // the one blank after the maximum
  *w = values[0];
  *h = values[1];
  size_t n = (size_t)*w * *h;
  if (values[2] != 255 || data.size() < pos + n * channels) return false;
  rgb->resize(n * 3);
  for (size_t i = 0; i < n; i++)
    for (int c = 0; c < 3; c++) (*rgb)[i * 3 + c] = (unsigned char)data[pos + i * channels + (channels == 3 ? c : 0)];
  return true;
}
#endif

}  // namespace imagetest
