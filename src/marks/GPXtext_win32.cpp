/*
 * Hands an already checked link to the platform's shell: 0 when it succeeds, -1 when it fails.
 */
#include <stdint.h>
#include <stdio.h>

#include "foundation/lateload.h"
#include "marks/GPXtext.h"

int openPlatformLink(const char *href)
{
  intptr_t rc = openLinkWithShell(href);
  // A result of 32 or less counts as failure and is printed with the link.
  if (rc <= 32) {
    printf("openPlatformLink failed (%d) for '%s'\n", (int)rc, href);
    return -1;
  }
  return 0;
}
