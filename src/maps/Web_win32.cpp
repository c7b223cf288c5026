// The web on Windows: the system's connected state, the shell's "open" for
// the browser and the URL moniker's download.
#include <windows.h>
#include <shellapi.h>
#include <urlmon.h>
#include <wininet.h>

#include "maps/Web.h"

int getPlatformWebConnected(void)
{
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) ? 1 : 0;
}

int openPlatformWebURL(const char *url)
{
  HINSTANCE h = ShellExecuteA(NULL, "open", url, NULL, NULL, SW_SHOWNORMAL);
  INT_PTR rc = (INT_PTR)h;
  return rc > 32 ? 0 : (int)(rc == 0 ? -1 : rc);
}

long downloadPlatformWebFile(const char *url, const char *path)
{
  return (long)URLDownloadToFileA(NULL, url, path, 0, NULL);
}
