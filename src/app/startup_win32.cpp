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

namespace {

int windowEnabled(void *, void *window)
{
  return IsWindowEnabled((HWND)window) ? 1 : 0;
}

int windowVisible(void *, void *window)
{
  return IsWindowVisible((HWND)window) ? 1 : 0;
}

void *windowOwner(void *, void *window)
{
  return GetWindow((HWND)window, GW_OWNER);
}

struct ThreadWindows {
  void *found[START_FRONT_WINDOWS];
  int count;
};

BOOL CALLBACK listThreadWindow(HWND window, LPARAM data)
{
  ThreadWindows *list = (ThreadWindows *)data;
  list->found[list->count++] = window;
  return list->count < START_FRONT_WINDOWS;
}

}  // namespace

HWND getStartFront(HWND window)
{
  // The system lists a thread's top-level windows from the top down.
  ThreadWindows list;
  list.count = 0;
  DWORD thread = GetWindowThreadProcessId(window, NULL);
  if (thread) EnumThreadWindows(thread, listThreadWindow, (LPARAM)&list);
  StartWindowLook look = {windowEnabled, windowVisible, windowOwner, NULL};
  return (HWND)findStartFront(window, list.found, list.count, &look);
}
