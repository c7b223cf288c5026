// The native build opens nothing: it records what would have been opened.
#include "app/MapCommands.h"
#include "foundation/memory.h"
#include "foundation/folders.h"

namespace {
char lastOpen[PATH_SIZE * 2];
}

int openMapCommandPath(const char *path)
{
  kqxstrncpy(lastOpen, path ? path : "", sizeof lastOpen);
  return 0;
}

const char *getMapCommandLastOpen(void)
{
  return lastOpen;
}
