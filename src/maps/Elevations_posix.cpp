// The native build opens cell files by the program's backslash paths.
#include <stdio.h>

#include "foundation/posixpaths.h"
#include "maps/Elevations.h"

FILE *openElevationFile(const char *path)
{
  char p[1024];
  if (!path || !toPosixPath(path, p, sizeof p)) return NULL;
  return fopen(p, "rb");
}
