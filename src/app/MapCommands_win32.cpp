/*
 * Opens a path with the shell, recording each non-null path for getMapCommandLastOpen first, even
 * when opening then fails.
 */
#include <windows.h>

#include "app/MapCommands.h"
#include "foundation/folders.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"

namespace {
char lastOpen[PATH_SIZE * 2];
}

int openMapCommandPath(const char *path)
{
  if (!path) return -1;
  kqxstrncpy(lastOpen, path, sizeof lastOpen);
  // Only a shell result above 32 counts as opened.
  return openWithShell(path) > 32 ? 0 : -1;
}

const char *getMapCommandLastOpen(void)
{
  return lastOpen;
}
