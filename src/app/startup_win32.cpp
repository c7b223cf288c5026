/*
 * Supplies the Windows side of startup: full paths come from GetFullPathNameA, and the front
 * window comes from running findStartFront over the running copy's listed windows with the
 * system's own window queries.
 */
#include <windows.h>

#include "app/startup.h"
#include "imaging/Window_win32.h"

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

namespace {

int windowEnabled(void *, HWND window)
{
  return IsWindowEnabled(window) ? 1 : 0;
}

int windowVisible(void *, HWND window)
{
  return IsWindowVisible(window) ? 1 : 0;
}

HWND windowOwner(void *, HWND window)
{
  return GetWindow(window, GW_OWNER);
}

}  // namespace

HWND getStartFront(HWND window)
{
  HWND windows[START_FRONT_WINDOWS];
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // When the window's process cannot be read, process stays 0 and the list stays empty, so
  // findStartFront returns the window itself.
  int count = process ? listProgramWindows(process, windows, START_FRONT_WINDOWS) : 0;
  StartWindowLook look = {windowEnabled, windowVisible, windowOwner, NULL};
  return findStartFront(window, windows, count, &look);
}
