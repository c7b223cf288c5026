// The map windows' platform side: the one window class, its window
// procedure, and the placement, style, menu and caption calls.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "foundation/Log.h"
#include "foundation/Mutex.h"
#include "foundation/clocks.h"
#include "foundation/desktop.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/startlock.h"
#include "foundation/switches.h"
#include "foundation/widetext_win32.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "imaging/Window_win32.h"

struct WindowSystem {
  HWND handle;
  HCURSOR crosshair;
  ATOM classAtom;
};

namespace {

const char PROP_WS[] = "PROP_WS";
const char MENU_MAIN[] = "menumain";

HINSTANCE instance(void)
{
  return GetModuleHandleA(NULL);
}

void printMessageLine(const char *format, UINT message, WPARAM first, LPARAM second, double took)
{
  char name[MESSAGE_NAME_SIZE];
  getMessageName(message, name);
  if (diagMsg) {
    printf(format, name, (unsigned)first, (unsigned)second, took);
    printf("\n");
  }
  if (logMsg) wlog(format, name, (unsigned)first, (unsigned)second, took);
}

// The module's own boxes (no owner: the window is being made or resized).
void windowBox(const char *text, const char *caption, UINT type)
{
  releaseStartLock();
  showTextBox(NULL, text, caption, type);
}

// WM_CREATE: binds the record and makes the canvas. A failure fails the
// window's creation (-1), so no window lives unbound or without a canvas.
LRESULT onCreate(HWND handle, LPARAM second)
{
  CREATESTRUCTA *cs = (CREATESTRUCTA *)second;
  Window *window = (Window *)cs->lpCreateParams;
  int rc = setwinprop(handle, PROP_WS, window);
  if (rc == -3) {
    windowBox("WM_CREATE could not create window property; restart?", "doom", MB_OK | MB_ICONERROR);
    return -1;
  }
  if (rc != 0) {
    windowBox("WM_CREATE could not set window property; restart?", "doom", MB_OK | MB_ICONERROR);
    return -1;
  }
  window->system->handle = handle;
  RECT client;
  GetClientRect(handle, &client);
  if (createWindowCanvas(window, client.right - client.left, client.bottom - client.top) != 0) {
    windowBox("WM_CREATE could not create window canvas -- exit recommended", "Warning from application",
                MB_OK | MB_ICONWARNING);
    // Unbound first: the destruction that follows a refused creation must
    // not free the record, which makeWindow still owns.
    dropwinprop(handle, PROP_WS);
    window->system->handle = NULL;
    return -1;
  }
  HDC dc = (HDC)getCanvasDC(window->canvas);
  if (dc) {
    window->screenWidth = GetDeviceCaps(dc, HORZRES);
    window->screenHeight = GetDeviceCaps(dc, VERTRES);
  }
  return 0;
}

void onDestroy(Window *window, HWND handle)
{
  dropwinprop(handle, PROP_WS);
  if (releaseWindow(window)) quitWindowLoop();
}

void onSize(Window *window, WPARAM first, LPARAM second)
{
  if (sizeWindow(window, (int)first, LOWORD(second), HIWORD(second)) != 0)
    windowBox("Could not create shadow canvas -- exit recommended", "Warning from application",
                MB_OK | MB_ICONWARNING);
}

void onPaint(Window *window, HWND handle)
{
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(handle, &ps);
  Canvas *canvas = window->canvas;
  if (dc && canvas) {
    lockMutex(canvas->lock);
    RECT r = ps.rcPaint;
    if (!BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, (HDC)getCanvasDC(canvas), r.left, r.top,
                SRCCOPY))
      printf("Could not BitBlit to screen, GLE=%ld\n", (long)GetLastError());
    unlockMutex(canvas->lock);
  }
  EndPaint(handle, &ps);
}

int canvasHeight(Window *window)
{
  return window->canvas ? window->canvas->height : 0;
}

void onMouse(Window *window, UINT message, WPARAM first, LPARAM second)
{
  Mouse *mouse = window->mouse;
  int x = (short)LOWORD(second);
  int y = canvasRowOfClientY(canvasHeight(window), HIWORD(second));
  int track = 0;
  switch (message) {
  case WM_MOUSEMOVE:
    track = mouseMove(mouse, x, y);
    break;
  case WM_LBUTTONDOWN:
    track = mouseButton(mouse, MOUSE_LEFT, 1, x, y);
    break;
  case WM_MBUTTONDOWN:
    track = mouseButton(mouse, MOUSE_MIDDLE, 1, x, y);
    break;
  case WM_RBUTTONDOWN:
    track = mouseButton(mouse, MOUSE_RIGHT, 1, x, y);
    break;
  case WM_LBUTTONUP:
    track = mouseButton(mouse, MOUSE_LEFT, 0, x, y);
    break;
  case WM_MBUTTONUP:
    track = mouseButton(mouse, MOUSE_MIDDLE, 0, x, y);
    break;
  case WM_RBUTTONUP:
    track = mouseButton(mouse, MOUSE_RIGHT, 0, x, y);
    break;
  }
  if (track) startMouseTracking(window);
}

void onWheel(Window *window, HWND handle, WPARAM first, LPARAM second)
{
  POINT p = {(short)LOWORD(second), (short)HIWORD(second)};
  ScreenToClient(handle, &p);
  mouseWheel(window->mouse, p.x, canvasHeight(window) - p.y - 1, (short)HIWORD(first));
}

enum { LISTED_MAX = 128 };  // the program's windows restacked at most
struct ProgramWindows {
  DWORD process;
  HWND *handles;
  int n, room;
};

BOOL CALLBACK listProgramWindow(HWND window, LPARAM data)
{
  ProgramWindows *list = (ProgramWindows *)data;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == list->process && list->n < list->room) list->handles[list->n++] = window;
  return TRUE;
}

// Puts a window at the top of its band (topmost or not), its X window too.
// Wine moves a window's X window only for a move that changes the window
// order, and a box already listed first is not moved by HWND_TOP, however
// low its X window lies: passing through the other band first makes both
// moves real, and leaves the window where HWND_TOP would.
void raiseOnScreen(HWND window, int topmost)
{
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  SetWindowPos(window, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, flags);
  SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

// When each window of this thread was last activated; when the table is
// full, the one activated longest ago is forgotten. Wine may list a new box
// below an older one in the window order while it shows it above, and the
// boxes would go back above their map window in that order: their own order
// is kept here instead, from the activations the system announces to the
// thread's hook. A box is activated when it opens, when it is clicked and
// when it is brought to the front.
enum { USES_MAX = LISTED_MAX };
struct WindowUse {
  HWND window;
  uint32_t when;
};
thread_local WindowUse uses[USES_MAX];
thread_local uint32_t useClock;
thread_local HHOOK useHook;

void noteWindowUse(HWND window)
{
  int slot = 0;
  for (int i = 0; i < USES_MAX; i++) {
    if (uses[i].window == window) {
      slot = i;
      break;
    }
    if (uses[i].when < uses[slot].when) slot = i;
  }
  uses[slot] = WindowUse{window, ++useClock};
}

void forgetWindowUse(HWND window)
{
  for (WindowUse &use : uses)
    if (use.window == window) use = WindowUse{NULL, 0};
}

uint32_t getWindowUse(HWND window)
{
  for (const WindowUse &use : uses)
    if (use.window == window) return use.when;
  return 0;
}

LRESULT CALLBACK watchWindowUse(int code, WPARAM first, LPARAM second)
{
  if (code == HCBT_ACTIVATE) noteWindowUse((HWND)first);
  else if (code == HCBT_DESTROYWND) forgetWindowUse((HWND)first);
  return CallNextHookEx(NULL, code, first, second);
}

// Once per thread that makes windows; the hook ends with the thread.
void watchWindowUses(void)
{
  if (!useHook) useHook = SetWindowsHookExA(WH_CBT, watchWindowUse, NULL, GetCurrentThreadId());
}

// A map window that takes the focus is raised on the screen by Wine, above
// the boxes it owns (a virtual desktop has no window manager to keep owned
// windows above their owner), and the window order then follows what the
// screen shows. Its boxes, and the topmost ones, go back above it at once,
// so both orders keep them where Windows does.
void raiseWindowBoxes(HWND handle)
{
  HWND handles[LISTED_MAX];
  int listed = listProgramWindows(GetCurrentProcessId(), handles, LISTED_MAX);
  StackedWindow stack[LISTED_MAX];
  int map = -1;
  for (int i = 0; i < listed; i++) {
    HWND w = handles[i];
    HWND owner = GetWindow(w, GW_OWNER);
    char name[16] = "";
    GetClassNameA(w, name, sizeof name);
    stack[i].owner = -1;
    for (int j = 0; owner && j < listed; j++)
      if (handles[j] == owner) stack[i].owner = j;
    stack[i].visible = IsWindowVisible(w) != 0;
    stack[i].topmost = (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    stack[i].box = strcmp(name, "#32770") == 0;  // the dialog class
    stack[i].used = getWindowUse(w);
    if (w == handle) map = i;
  }
  RestackStep steps[LISTED_MAX * 2];
  int n = planWindowRestack(stack, listed, map, steps, LISTED_MAX * 2);
  // Hidden and shown where they are, never activated (SetWindowPos, not
  // ShowWindow, which would activate another window).
  const UINT still = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  for (int i = 0; i < n; i++) {
    HWND w = handles[steps[i].window];
    if (steps[i].action == RESTACK_HIDE) SetWindowPos(w, NULL, 0, 0, 0, 0, still | SWP_HIDEWINDOW);
    else if (steps[i].action == RESTACK_SHOW) SetWindowPos(w, NULL, 0, 0, 0, 0, still | SWP_SHOWWINDOW);
    else raiseOnScreen(w, stack[steps[i].window].topmost);
  }
}

LRESULT callApplication(Window *window, HWND handle, UINT message, WPARAM first, LPARAM second)
{
  if (!window->callback) return DefWindowProcA(handle, message, first, second);
  if (!testMode) return window->callback(handle, message, first, second);
  double start = timeseconds();
  LRESULT result = window->callback(handle, message, first, second);
  double took = timeseconds() - start;
  if (took > 0.1) printMessageLine("msg: %s [%08x %08x] took %0.1fs", message, first, second, took);
  return result;
}

LRESULT CALLBACK proxWindow(HWND handle, UINT message, WPARAM first, LPARAM second)
{
  Window *window = (Window *)getwinprop(handle, PROP_WS);
  if (!window && message != WM_CREATE) return DefWindowProcA(handle, message, first, second);
  if (diagMsg || logMsg) printMessageLine("msg: %s [%08x %08x]", message, first, second, 0.0);
  switch (message) {
  case WM_CREATE: {
    LRESULT rc = onCreate(handle, second);
    if (rc != 0) return rc;
    window = (Window *)getwinprop(handle, PROP_WS);
    break;
  }
  case WM_DESTROY:
    onDestroy(window, handle);
    return DefWindowProcA(handle, message, first, second);
  case WM_SIZE:
    onSize(window, first, second);
    break;
  case WM_MOVE:
  case WM_CLOSE:
    saveWindowData(window);
    break;
  case WM_ACTIVATE:
    if (LOWORD(first) != WA_INACTIVE) {
      if (testMode) printf("WM_ACTIVATE saveWindowData ...\n");
      saveWindowData(window);
    }
    break;
  case WM_SETFOCUS:
    // Wine has just raised the window on the screen, above its boxes.
    raiseWindowBoxes(handle);
    break;
  case WM_PAINT:
    onPaint(window, handle);
    break;
  case WM_ERASEBKGND:
    return 1;
  case WM_MOUSEMOVE:
  case WM_LBUTTONDOWN:
  case WM_MBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_MBUTTONUP:
  case WM_RBUTTONUP:
    onMouse(window, message, first, second);
    break;
  case WM_MOUSEWHEEL:
    onWheel(window, handle, first, second);
    break;
  case WM_MOUSELEAVE:
    mouseLeave(window->mouse);
    break;
  }
  return callApplication(window, handle, message, first, second);
}

ATOM registerWindowClass(void)
{
  WNDCLASSEXA wc;
  memset(&wc, 0, sizeof wc);
  wc.cbSize = sizeof wc;
  // No CS_DBLCLKS: map windows take two clicks as two clicks.
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_SAVEBITS;
  wc.lpfnWndProc = proxWindow;
  wc.hInstance = instance();
  wc.lpszClassName = getWindowClassName();
  ATOM atom = RegisterClassExA(&wc);
  if (!atom && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    printf("makeWindow could not RegisterClassEx, GLE=%li\n", (long)GetLastError());
  return atom;
}

}  // namespace

int listProgramWindows(DWORD process, HWND *handles, int room)
{
  ProgramWindows list = {process, handles, 0, room};
  EnumWindows(listProgramWindow, (LPARAM)&list);
  return list.n;
}

int getWindowModulePath(char *out, int size)
{
  DWORD n = GetModuleFileNameA(NULL, out, (DWORD)size);
  if (n == 0 || (int)n >= size) {
    if (size > 0) out[0] = 0;
    return -1;
  }
  return 0;
}

int makeWindowSystem(Window *window, const char *title, const WindowRect *place)
{
  WindowSystem *s = (WindowSystem *)kqxmalloc(sizeof(WindowSystem));
  if (!s) {
    printf("makeWindow could not malloc for Window private data\n");
    return -1;
  }
  memset(s, 0, sizeof *s);
  window->system = s;
  watchWindowUses();
  s->classAtom = registerWindowClass();
  HMENU menu = LoadMenuA(instance(), MENU_MAIN);
  if (!menu) printf("makeWindow could not LoadMenu main, GLE=%li\n", (long)GetLastError());
  // Dropped files are taken through the style: the shell's DragAcceptFiles
  // only sets it, and calling it would load the shell's libraries at start.
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  if (place) {
    // Made at the placed size, so that WM_CREATE's canvas is the one kept;
    // the placement that follows still sets the place (in work-area terms).
    x = place->left;
    y = place->top;
    width = place->right - place->left;
    height = place->bottom - place->top;
  }
  HWND handle = CreateWindowExA(WS_EX_ACCEPTFILES, getWindowClassName(), title, WS_OVERLAPPEDWINDOW, x, y, width,
                                height, NULL, menu, instance(), window);
  if (!handle) {
    printf("makeWindow could not CreateWindow, GLE=%li\n", (long)GetLastError());
    if (menu) DestroyMenu(menu);
    window->system = NULL;
    kqxfree(s);
    return -1;
  }
  s->handle = handle;
  HICON icon = LoadIconA(instance(), "icon");
  if (icon) SendMessageA(handle, WM_SETICON, ICON_BIG, (LPARAM)icon);
  SetCursor(LoadCursorA(NULL, (LPCSTR)IDC_ARROW));
  s->crosshair = LoadCursorA(instance(), "crosshair");
  if (!s->crosshair) printf("makeWindow bad crosshair load\n");
  return 0;
}

void freeWindowSystem(Window *window)
{
  if (!window || !window->system) return;
  // Cursors loaded from resources are shared and never destroyed.
  kqxfree(window->system);
  window->system = NULL;
}

HWND getWindowHandle(Window *window)
{
  if (!window) {
    printf("getWindowHandle NULL window\n");
    return NULL;
  }
  if (!window->system) {
    printf("getWindowHandle NULL window->system\n");
    return NULL;
  }
  return window->system->handle;
}

Window *getWindowFromHandle(HWND handle)
{
  return handle ? (Window *)getwinprop(handle, PROP_WS) : NULL;
}

void *getWindowCrosshair(Window *window)
{
  return window && window->system ? (void *)window->system->crosshair : NULL;
}

void getWindowScreenSize(int *width, int *height)
{
  RECT r;
  if (!GetWindowRect(GetDesktopWindow(), &r)) {
    *width = *height = 0;
    return;
  }
  *width = r.right;
  *height = r.bottom;
}

namespace {

struct ScreenList {
  WindowRect *screens;
  int room, count;
};

BOOL CALLBACK addScreen(HMONITOR, HDC, LPRECT r, LPARAM data)
{
  ScreenList *list = (ScreenList *)data;
  if (list->count < list->room) list->screens[list->count++] = WindowRect{r->left, r->top, r->right - 1, r->bottom - 1};
  return TRUE;
}

}  // namespace

int getWindowScreens(WindowRect *screens, int room)
{
  ScreenList list = {screens, room, 0};
  if (room < 1 || !EnumDisplayMonitors(NULL, NULL, addScreen, (LPARAM)&list)) return 0;
  return list.count;
}

int getWindowPlacement(Window *window, WindowRect *normal)
{
  HWND handle = window && window->system ? window->system->handle : NULL;
  if (!handle) return -1;
  WINDOWPLACEMENT wp;
  memset(&wp, 0, sizeof wp);
  wp.length = sizeof wp;
  if (!GetWindowPlacement(handle, &wp)) return -1;
  normal->left = wp.rcNormalPosition.left;
  normal->top = wp.rcNormalPosition.top;
  normal->right = wp.rcNormalPosition.right;
  normal->bottom = wp.rcNormalPosition.bottom;
  return 0;
}

int setWindowPlacement(Window *window, const WindowRect *normal, int state)
{
  HWND handle = window && window->system ? window->system->handle : NULL;
  if (!handle) return -1;
  WINDOWPLACEMENT wp;
  memset(&wp, 0, sizeof wp);
  wp.length = sizeof wp;
  wp.showCmd = state == WINDOW_MINIMISED                                      ? SW_SHOWMINIMIZED
               : state == WINDOW_MAXIMISED || state == WINDOW_FULL_SCREEN ? SW_SHOWMAXIMIZED
                                                                              : SW_SHOWNORMAL;
  wp.rcNormalPosition.left = normal->left;
  wp.rcNormalPosition.top = normal->top;
  wp.rcNormalPosition.right = normal->right;
  wp.rcNormalPosition.bottom = normal->bottom;
  return SetWindowPlacement(handle, &wp) ? 0 : -1;
}

void showWindowSystem(Window *window, int showTitle, int showMenu)
{
  HWND handle = window->system->handle;
  int state = window->state;
  if (state == WINDOW_MAXIMISED || state == WINDOW_FULL_SCREEN) ShowWindow(handle, SW_HIDE);
  LONG style = GetWindowLongA(handle, GWL_STYLE);
  if (showTitle)
    style |= WS_CAPTION | WS_THICKFRAME;
  else
    style &= ~(WS_CAPTION | WS_THICKFRAME);
  SetWindowLongA(handle, GWL_STYLE, style);
  HMENU menu = GetMenu(handle);
  if (!showMenu) {
    if (menu) {
      SetMenu(handle, NULL);
      DestroyMenu(menu);
    }
  } else if (!menu) {
    SetMenu(handle, LoadMenuA(instance(), MENU_MAIN));
  }
  DrawMenuBar(handle);
  SetWindowPos(handle, NULL, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  switch (state) {
  case WINDOW_MINIMISED:
    ShowWindow(handle, SW_MINIMIZE);
    break;
  case WINDOW_MAXIMISED:
  case WINDOW_FULL_SCREEN:
    ShowWindow(handle, SW_MAXIMIZE);
    break;
  case WINDOW_NORMAL:
    ShowWindow(handle, SW_RESTORE);
    break;
  default:
    if (diag) printf("showWindow unexpected winstate=%d\n", state);
    ShowWindow(handle, SW_RESTORE);
  }
}

void setWindowSystemTitle(Window *window, const char *caption)
{
  if (window->system && window->system->handle) SetWindowTextA(window->system->handle, caption);
}

void invalidateWindowSystem(Window *window)
{
  if (window->system && window->system->handle) InvalidateRect(window->system->handle, NULL, FALSE);
}

void startMouseTracking(Window *window)
{
  TRACKMOUSEEVENT tme;
  memset(&tme, 0, sizeof tme);
  tme.cbSize = sizeof tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = window->system->handle;
  TrackMouseEvent(&tme);
  SetCursor(LoadCursorA(NULL, (LPCSTR)IDC_ARROW));
}

void quitWindowLoop(void)
{
  PostQuitMessage(0);
}

int postWindowMessage(Window *window, uint32_t message, uintptr_t first, intptr_t second)
{
  HWND handle = window && window->system ? window->system->handle : NULL;
  if (!handle) return -1;
  return PostMessageA(handle, message, (WPARAM)first, (LPARAM)second) ? 0 : -1;
}

intptr_t sendWindowMessage(Window *window, uint32_t message, uintptr_t first, intptr_t second)
{
  HWND handle = window && window->system ? window->system->handle : NULL;
  if (!handle) return 0;
  return (intptr_t)SendMessageA(handle, message, (WPARAM)first, (LPARAM)second);
}

void destroyWindow(Window *window)
{
  HWND handle = window && window->system ? window->system->handle : NULL;
  if (handle) DestroyWindow(handle);
}
