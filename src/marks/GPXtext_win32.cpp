#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

#include "marks/GPXtext.h"

int openPlatformLink(const char *href)
{
  // ShellExecute answers a value above 32 on success.
  HINSTANCE rc = ShellExecuteA(NULL, "open", href, NULL, NULL, SW_SHOWNORMAL);
  if ((INT_PTR)rc <= 32) {
    printf("openPlatformLink failed (%d) for '%s'\n", (int)(INT_PTR)rc, href);
    return -1;
  }
  return 0;
}
