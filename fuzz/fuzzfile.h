// Shared by the fuzz targets whose code under test reads a file: the input
// is written to a file of this process's own in /tmp.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace fuzzfile {

// A path that stays the same for the whole run of this process, so one file
// is rewritten rather than one left behind per input.
inline std::string processPath(const char *stem, const char *extension)
{
  return std::string("/tmp/") + stem + "_" + std::to_string(getpid()) + extension;
}

inline bool writeBytes(const char *path, const uint8_t *data, size_t size)
{
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace fuzzfile
