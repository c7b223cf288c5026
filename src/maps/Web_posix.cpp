// The native build's stand-in for the web: no network and no browser. It
// answers offline unless a test says otherwise, records the URL it was asked
// to open, and fails downloads with the result a test gave it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "foundation/posixpaths.h"

#include "foundation/memory.h"
#include "maps/Web.h"

namespace {

int online = 0;
long downloadResult = (long)(int32_t)0x800C0005u;
char opened[1024];

}  // namespace

void setWebStandIn(int isOnline, long result)
{
  online = isOnline;
  downloadResult = result;
  opened[0] = 0;
}

const char *getWebStandInOpened(void)
{
  return opened;
}

int getPlatformWebConnected(void)
{
  return online;
}

int openPlatformWebURL(const char *url)
{
  kqxstrncpy(opened, url, sizeof opened);
  return 0;
}

namespace {

std::string downloadBytes;
char downloadPath[1024];

}  // namespace

void setWebStandInDownload(const void *bytes, int length)
{
  downloadBytes.assign((const char *)bytes, (size_t)length);
}

const char *getWebStandInDownloadPath(void)
{
  return downloadPath;
}

long downloadPlatformWebFile(const char *url, const char *path)
{
  kqxstrncpy(downloadPath, path, sizeof downloadPath);
  if (downloadResult != 0) return downloadResult;
  char p[1024];
  FILE *f = toPosixPath(path, p, sizeof p) ? fopen(p, "wb") : NULL;
  if (!f) return (long)(int32_t)0x800C0008u;
  fwrite(downloadBytes.data(), 1, downloadBytes.size(), f);
  fclose(f);
  return 0;
}
