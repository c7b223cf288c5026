// Byte builders for packed tile files and picture headers used by the maps tests.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace maptest {

struct Entry {
  int c, r;
  std::string bytes;
};

inline void putBE32(std::string &s, size_t at, uint32_t v)
{
  s[at] = (char)(v >> 24);
  s[at + 1] = (char)(v >> 16);
  s[at + 2] = (char)(v >> 8);
  s[at + 3] = (char)v;
}

// A packed tile file of A x D slots holding the entries in the given order.
inline std::string packFile(int A, int D, const std::vector<Entry> &entries)
{
  size_t start = 2 + 6 * (size_t)A * D;
  std::string s(start, '\0');
  s[0] = (char)(entries.size() >> 8);
  s[1] = (char)entries.size();
  uint32_t end = (uint32_t)start;
  for (size_t k = 0; k < entries.size(); k++) {
    end += (uint32_t)entries[k].bytes.size();
    s[2 + 6 * k] = (char)entries[k].c;
    s[3 + 6 * k] = (char)entries[k].r;
    putBE32(s, 4 + 6 * k, end);
  }
  for (const Entry &e : entries) s += e.bytes;
  return s;
}

// The start of a baseline JPEG announcing a picture of w x h (no scan).
inline std::string jpegHeader(int w, int h)
{
  std::string s = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  s += (char)(h >> 8);
  s += (char)h;
  s += (char)(w >> 8);
  s += (char)w;
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return s;
}

inline std::string pngHeader(uint32_t w, uint32_t h)
{
  std::string s("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
  s += std::string(8, '\0');
  putBE32(s, 16, w);
  putBE32(s, 20, h);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  return s;
}

}  // namespace maptest
