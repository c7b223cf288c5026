// The native stand-in has no browser or mail program: it says what it would
// open, so tests see which links get through.
#include <stdio.h>

#include "marks/GPXtext.h"

int openPlatformLink(const char *href)
{
  printf("openPlatformLink '%s'\n", href);
  return 0;
}
