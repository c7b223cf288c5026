#include <windows.h>

#include "app/startup.h"

int getStartFullPath(const char *name, char *out)
{
  out[0] = 0;
  DWORD n = GetFullPathNameA(name, PATH_SIZE, out, NULL);
  // A result of PATH_SIZE or more is the room it would need: nothing is cut.
  if (n == 0 || n >= PATH_SIZE) {
    out[0] = 0;
    return -1;
  }
  return 0;
}
