// Natively the current folder is the process's; the result is written in the
// program's form, '\' between the parts.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "app/startup.h"
#include "foundation/memory.h"

int getStartFullPath(const char *name, char *out)
{
  out[0] = 0;
  char path[PATH_MAX + PATH_SIZE];
  if (name[0] == '/' || name[0] == '\\') {
    snprintf(path, sizeof path, "%s", name);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    snprintf(path, sizeof path, "%s/%s", cwd, name);
  }
  if (strlen(path) >= PATH_SIZE) return -1;
  for (char *p = path; *p; p++)
    if (*p == '/') *p = '\\';
  kqxstrncpy(out, path, PATH_SIZE);
  return 0;
}
