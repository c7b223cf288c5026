// The native stand-ins of the process object's platform parts: the
// executable's folder from /proc, an application-data folder under the
// user's home (ORB_APPDATA overrides it), a timer that never ticks by
// itself, and a console and dialogs that exist only as records.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/SysOrg.h"
#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/startlock.h"

namespace {

int consoleCell;  // its address stands for the console's window
ConsolePlace consolePlace;

// A native path in the program's form: '\' between the parts.
void toProgramPath(char *path)
{
  for (; *path; path++)
    if (*path == '/') *path = '\\';
}

}  // namespace

int getSysOrgModuleFolder(char *out)
{
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  out[0] = 0;
  if (n <= 0 || n > MAX_PATH_CHARS) return SYSORG_PATH_TOO_LONG;
  path[n] = 0;
  toProgramPath(path);
  cutfilename(path);
  kqxstrncpy(out, path, PATH_SIZE);
  return 0;
}

int getSysOrgAppDataFolder(char *out)
{
  out[0] = 0;
  const char *dir = getenv("ORB_APPDATA");
  char path[PATH_MAX];
  if (dir && *dir) {
    snprintf(path, sizeof path, "%s", dir);
  } else {
    const char *home = getenv("HOME");
    if (!home || !*home) return -1;
    snprintf(path, sizeof path, "%s/.local/share", home);
  }
  if (strlen(path) > MAX_PATH_CHARS) return -1;
  makeSysOrgFolder(path);
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  toProgramPath(path);
  kqxstrncpy(out, path, PATH_SIZE);
  return 0;
}

int makeSysOrgFolder(const char *path)
{
  char native[PATH_MAX];
  snprintf(native, sizeof native, "%s", path);
  for (char *p = native; *p; p++)
    if (*p == '\\') *p = '/';
  mkdir(native, 0777);
  struct stat st;
  return stat(native, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int getSysOrgProcessors(void)
{
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

void showSysOrgWarning(const char *text)
{
  releaseStartLock();
  printf("Orbelund: %s\n", text);
}

uintptr_t startSysOrgTimer(void)
{
  return 980;
}

void stopSysOrgTimer(uintptr_t id)
{
}

void closeSysOrgDialogWindow(HWND window)
{
}

HWND getSysOrgDialogParent(HWND window)
{
  return NULL;
}

int takeSysOrgDialogMessage(HWND window, void *message)
{
  return 0;
}

HWND openSysOrgConsole(const char *title)
{
  return (HWND)&consoleCell;
}

void closeSysOrgConsole(HWND window)
{
}

int getSysOrgConsolePlace(HWND window, ConsolePlace *place)
{
  if (!window) return -1;
  *place = consolePlace;
  return 0;
}

int setSysOrgConsolePlace(HWND window, const ConsolePlace *place)
{
  if (!window) return -1;
  consolePlace = *place;
  return 0;
}

void getSysOrgDesktopSize(int *width, int *height)
{
  *width = 1920;
  *height = 1080;
}

void printSysOrgStack(void)
{
  printf("  printSysOrgStack: not available in this build\n");
}
