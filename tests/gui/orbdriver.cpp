// The GUI tests' driver: finds a map window by its class name and does to
// it what the system or another program would: posts commands, hands over a
// command line, reads the caption, the placement and the menu bar. One
// action per run; the result goes to standard output, failures to standard
// error with exit code 1.
//
//   orbdriver class EXEPATH              the class name for an executable path
//   orbdriver wait CLASS SECONDS         wait until a window of the class exists: "present"
//   orbdriver gone CLASS SECONDS         wait until no window of the class exists: "absent"
//   orbdriver count CLASS                top-level windows of the class
//   orbdriver title CLASS                the caption
//   orbdriver placement CLASS            "STATE LEFT TOP RIGHT BOTTOM" of the normal placement
//   orbdriver client CLASS               "WIDTH HEIGHT" of the client area
//   orbdriver menu CLASS EXEPATH         the window has a menu bar; one line per item of the
//                                        executable's "menumain": "POPUP<TAB>ID<TAB>TEXT"
//   orbdriver command CLASS ID           posts WM_COMMAND ID
//   orbdriver close CLASS                posts WM_CLOSE
//   orbdriver copydata CLASS TEXT        sends WM_COPYDATA 101 with TEXT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "imaging/Window.h"

namespace {

int fail(const char *what)
{
  // Standard error does not come back through the desktop's explorer.
  printf("orbdriver: %s\n", what);
  return 1;
}

HWND findWindow(const char *className)
{
  return FindWindowA(className, NULL);
}

struct Count {
  const char *className;
  int n;
};

BOOL CALLBACK countWindow(HWND window, LPARAM data)
{
  Count *c = (Count *)data;
  char name[300];
  if (GetClassNameA(window, name, sizeof name) && strcmp(name, c->className) == 0) c->n++;
  return TRUE;
}

int countWindows(const char *className)
{
  Count c = {className, 0};
  EnumWindows(countWindow, (LPARAM)&c);
  return c.n;
}

int waitFor(const char *className, double seconds, bool present)
{
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
  for (;;) {
    bool there = findWindow(className) != NULL;
    if (there == present) {
      // The exit code does not come back through the desktop's explorer.
      printf("%s\n", present ? "present" : "absent");
      return 0;
    }
    if ((LONG)(GetTickCount() - end) > 0) return fail(present ? "no window appeared" : "the window stayed");
    Sleep(100);
  }
}

void printMenu(HMENU menu, const char *popup)
{
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    char text[256] = "";
    MENUITEMINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text - 1;
    if (!GetMenuItemInfoA(menu, i, TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) continue;
    if (info.hSubMenu) {
      printf("%s\t-\t%s\n", popup, text);
      printMenu(info.hSubMenu, text);
    } else {
      printf("%s\t%u\t%s\n", popup, (unsigned)info.wID, text);
    }
  }
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 3) return fail("usage: orbdriver ACTION ARGUMENTS");
  const char *action = argv[1];
  if (strcmp(action, "class") == 0) {
    char name[WINDOW_CLASS_SIZE];
    printf("%s\n", makeWindowClassName(argv[2], name));
    return 0;
  }
  const char *className = argv[2];
  if (strcmp(action, "wait") == 0 || strcmp(action, "gone") == 0)
    return waitFor(className, argc > 3 ? atof(argv[3]) : 30, strcmp(action, "wait") == 0);
  if (strcmp(action, "count") == 0) {
    printf("%d\n", countWindows(className));
    return 0;
  }
  HWND window = findWindow(className);
  if (!window) return fail("no window of that class");
  if (strcmp(action, "title") == 0) {
    char text[512];
    GetWindowTextA(window, text, sizeof text);
    printf("%s\n", text);
    return 0;
  }
  if (strcmp(action, "placement") == 0) {
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof wp);
    wp.length = sizeof wp;
    if (!GetWindowPlacement(window, &wp)) return fail("GetWindowPlacement failed");
    printf("%u %ld %ld %ld %ld\n", (unsigned)wp.showCmd, (long)wp.rcNormalPosition.left,
           (long)wp.rcNormalPosition.top, (long)wp.rcNormalPosition.right, (long)wp.rcNormalPosition.bottom);
    return 0;
  }
  if (strcmp(action, "client") == 0) {
    RECT r;
    GetClientRect(window, &r);
    printf("%ld %ld\n", (long)(r.right - r.left), (long)(r.bottom - r.top));
    return 0;
  }
  if (strcmp(action, "menu") == 0 && argc > 3) {
    if (!GetMenu(window)) return fail("the window has no menu bar");
    // Another process's menu items cannot be read under Wine, where menus
    // live in their process: the items are read from the menu resource the
    // window loads, in the executable given.
    HMODULE exe = LoadLibraryExA(argv[3], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!exe) return fail("cannot read the executable's resources");
    HMENU menu = LoadMenuA(exe, "menumain");
    if (!menu) return fail("the executable has no menu \"menumain\"");
    printMenu(menu, "-");
    DestroyMenu(menu);
    FreeLibrary(exe);
    return 0;
  }
  if (strcmp(action, "command") == 0 && argc > 3) {
    if (!PostMessageA(window, WM_COMMAND, (WPARAM)atoi(argv[3]), 0)) return fail("PostMessage failed");
    return 0;
  }
  if (strcmp(action, "close") == 0) {
    if (!PostMessageA(window, WM_CLOSE, 0, 0)) return fail("PostMessage failed");
    return 0;
  }
  if (strcmp(action, "copydata") == 0 && argc > 3) {
    COPYDATASTRUCT data;
    data.dwData = 101;
    data.cbData = (DWORD)strlen(argv[3]) + 1;
    data.lpData = argv[3];
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&data, SMTO_ABORTIFHUNG, 10000, &result))
      return fail("WM_COPYDATA was not taken");
    return 0;
  }
  return fail("unknown action");
}
