// The program's paths are Windows paths ('\' separates folders). The POSIX
// stand-ins take them as they are and turn each '\' into '/' before asking
// the system, so that the portable code forms paths one way on every build.
#pragma once
#include <string.h>

// Copies path into out (size bytes) with '\' turned into '/'. Returns out,
// or NULL when the path does not fit.
static inline char *toPosixPath(const char *path, char *out, size_t size)
{
  size_t n = strlen(path);
  if (n >= size) return NULL;
  for (size_t i = 0; i <= n; i++) out[i] = path[i] == '\\' ? '/' : path[i];
  return out;
}
