/*
 * Opens a cell file for binary reading by its path as given; a null path gives NULL.
 */
#include <stdio.h>

#include "maps/Elevations.h"

FILE *openElevationFile(const char *path)
{
  return path ? fopen(path, "rb") : NULL;
}
