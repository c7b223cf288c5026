#include <windows.h>
#include <shellapi.h>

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
  auto execute = (decltype(&ShellExecuteA))getLateProc("shell32.dll", "ShellExecuteA");
  if (!execute) return -1;
  HINSTANCE rc = execute(NULL, "open", path, NULL, NULL, SW_SHOWNORMAL);
  return (INT_PTR)rc > 32 ? 0 : -1;
}

const char *getMapCommandLastOpen(void)
{
  return lastOpen;
}
