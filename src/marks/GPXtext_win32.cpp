#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

#include "foundation/lateload.h"
#include "marks/GPXtext.h"

int openPlatformLink(const char *href)
{
  auto execute = (decltype(&ShellExecuteA))getLateProc("shell32.dll", "ShellExecuteA");
  if (!execute) return -1;
  // ShellExecute answers a value above 32 on success.
  HINSTANCE rc = execute(NULL, "open", href, NULL, NULL, SW_SHOWNORMAL);
  if ((INT_PTR)rc <= 32) {
    printf("openPlatformLink failed (%d) for '%s'\n", (int)(INT_PTR)rc, href);
    return -1;
  }
  return 0;
}
