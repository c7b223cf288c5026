// The web on Windows: the system's connected state, the shell's "open" for
// the browser and the URL moniker's download. The internet and shell
// libraries are loaded on first use: most runs never touch the web, and
// loading them (and what they pull in) would lengthen every start.
#include <windows.h>
#include <urlmon.h>
#include <wininet.h>

#include "foundation/lateload.h"
#include "maps/Web.h"

int getPlatformWebConnected(void)
{
  auto connected = (decltype(&InternetGetConnectedState))getLateProc("wininet.dll", "InternetGetConnectedState");
  if (!connected) return 0;  // no library to ask: reported, and taken as not connected
  DWORD flags = 0;
  return connected(&flags, 0) ? 1 : 0;
}

int openPlatformWebURL(const char *url)
{
  intptr_t rc = openWithShell(url);
  return rc > 32 ? 0 : (int)(rc == 0 ? -1 : rc);
}

long downloadPlatformWebFile(const char *url, const char *path)
{
  auto download = (decltype(&URLDownloadToFileA))getLateProc("urlmon.dll", "URLDownloadToFileA");
  if (!download) return (long)HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  return (long)download(NULL, url, path, 0, NULL);
}
