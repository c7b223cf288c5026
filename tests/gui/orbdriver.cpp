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
//   orbdriver key CLASS VK [N]           sends WM_KEYDOWN of the virtual key (N times)
//   orbdriver char CLASS TEXT            sends WM_CHAR for each character of TEXT
//   orbdriver wheel CLASS DELTA          sends WM_MOUSEWHEEL with the delta at the window's centre
//   orbdriver hostile CLASS              what another program might send: commands whose data
//                                        is no payload of the program's, copy data without a NUL
//   orbdriver sweep CLASS EXEPATH SKIP   sends every command of every menu of the executable
//                                        once, but those listed in SKIP (comma-separated)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "imaging/Window.h"

namespace {

// The command numbers of a menu and its sub-menus.
void collectItems(HMENU menu, int *ids, int *n, int room)
{
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count && *n < room; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub) {
      collectItems(sub, ids, n, room);
      continue;
    }
    UINT id = GetMenuItemID(menu, i);
    if (id != 0 && id != (UINT)-1) ids[(*n)++] = (int)id;
  }
}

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
  if (strcmp(action, "key") == 0 && argc > 3) {
    int n = argc > 4 ? atoi(argv[4]) : 1;
    for (int i = 0; i < n; i++) SendMessageA(window, WM_KEYDOWN, (WPARAM)atoi(argv[3]), 1);
    return 0;
  }
  if (strcmp(action, "char") == 0 && argc > 3) {
    for (const char *c = argv[3]; *c; c++) SendMessageA(window, WM_CHAR, (WPARAM)(unsigned char)*c, 1);
    return 0;
  }
  if (strcmp(action, "wheel") == 0 && argc > 3) {
    RECT r;
    GetClientRect(window, &r);
    POINT p = {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
    ClientToScreen(window, &p);
    WPARAM first = MAKEWPARAM(0, (WORD)(short)atoi(argv[3]));
    SendMessageA(window, WM_MOUSEWHEEL, first, MAKELPARAM(p.x, p.y));
    return 0;
  }
  if (strcmp(action, "hostile") == 0) {
    // Numbers and addresses of this process: none is the program's own payload.
    static char text[] = "C:\\evil.gpx";
    const LPARAM params[] = {1, 0x1234, (LPARAM)text, (LPARAM)-8, (LPARAM)0x7FFE0000};
    for (int command : {965, 966, 967, 146, 906})
      for (LPARAM p : params) PostMessageA(window, WM_COMMAND, (WPARAM)command, p);
    char bytes[5] = {'a', '.', 'g', 'p', 'x'};
    COPYDATASTRUCT data = {101, sizeof bytes, bytes};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&data, SMTO_ABORTIFHUNG, 10000, &result);
    COPYDATASTRUCT none = {101, 0, NULL};
    SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&none, SMTO_ABORTIFHUNG, 10000, &result);
    COPYDATASTRUCT other = {7, sizeof bytes, bytes};
    SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&other, SMTO_ABORTIFHUNG, 10000, &result);
    return 0;
  }
  if (strcmp(action, "sweep") == 0 && argc > 4) {
    HMODULE exe = LoadLibraryExA(argv[3], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!exe) return fail("cannot read the executable's resources");
    static const char *const menus[] = {"menumain",  "menuback",  "menutest",  "menuarea", "menuimage",
                                        "menuroute", "menuscale", "menutrack", "menuwaypt"};
    int sent = 0;
    for (const char *name : menus) {
      HMENU menu = LoadMenuA(exe, name);
      if (!menu) {
        printf("no menu %s\n", name);
        continue;
      }
      int ids[400], n = 0;
      collectItems(menu, ids, &n, 400);
      DestroyMenu(menu);
      for (int i = 0; i < n; i++) {
        char key[16];
        snprintf(key, sizeof key, ",%d,", ids[i]);
        std::string skip = std::string(",") + argv[4] + ",";
        if (skip.find(key) != std::string::npos) continue;
        DWORD_PTR result = 0;
        // Sent, not posted: each command has run before the next is sent.
        if (!SendMessageTimeoutA(window, WM_COMMAND, (WPARAM)ids[i], 0, SMTO_ABORTIFHUNG, 20000, &result)) {
          printf("command %d did not return\n", ids[i]);
          FreeLibrary(exe);
          return 1;
        }
        if (!IsWindow(window)) {
          printf("the window went away after command %d\n", ids[i]);
          FreeLibrary(exe);
          return 1;
        }
        sent++;
      }
    }
    FreeLibrary(exe);
    printf("sent %d\n", sent);
    return 0;
  }
  return fail("unknown action");
}
