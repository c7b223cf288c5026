#include "imaging/Window.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/Log.h"
#include "foundation/Mutex.h"
#include "foundation/Persistent.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"

namespace {

const char SECTION[] = "Window";

// Both counts and the canvas swap are guarded by one lock, made with the
// first window open and freed with the last, so nothing stays allocated
// between runs of the message loop.
Mutex *windowsLock;
int windowsOpen;
int windowsMade;  // never decreases: it hands out the ids

char className[WINDOW_CLASS_SIZE];

// A whole number of the section within min..max; anything else (missing,
// junk, out of range) reads as 0, as a key never saved does.
int readKeyNumber(Persistent *settings, const char *key, int min, int max)
{
  char buffer[24];
  buffer[0] = 0;
  getPersistent(settings, SECTION, key, buffer, sizeof buffer);
  int64_t value;
  return readInteger(buffer, min, max, &value) == 0 ? (int)value : 0;
}

int readKeyFlag(Persistent *settings, const char *key)
{
  char buffer[12];
  buffer[0] = 0;
  getPersistent(settings, SECTION, key, buffer, sizeof buffer);
  return buffer[0] == '1';
}

}  // namespace

// ---- Class name ----

char *makeWindowClassName(const char *path, char *name)
{
  char lowered[260];
  size_t n = 0;
  if (path)
    for (; path[n] && n < sizeof lowered - 1; n++) lowered[n] = (char)tolower((unsigned char)path[n]);
  lowered[n] = 0;
  uint32_t h = 987654321u;
  for (size_t i = 0; i < n; i++) h = h * 11u + (uint32_t)(int32_t)(signed char)lowered[i];
  const char *leaf = strrchr(lowered, '\\');
  leaf = leaf ? leaf + 1 : lowered;
  snprintf(name, WINDOW_CLASS_SIZE, "%s_%08x", leaf, (unsigned)h);
  return name;
}

const char *getWindowClassName(void)
{
  if (!className[0]) {
    char path[262];
    if (getWindowModulePath(path, sizeof path) != 0) path[0] = 0;
    makeWindowClassName(path, className);
    if (testMode) printf("getWindowClassName: %s\n", className);
  }
  return className;
}

// ---- Settings and placement ----

WindowKeys readWindowKeys(Persistent *settings)
{
  WindowKeys keys;
  memset(&keys, 0, sizeof keys);
  if (!settings) return keys;
  keys.left = readKeyNumber(settings, "Left", -WINDOW_COORDINATE_LIMIT, WINDOW_COORDINATE_LIMIT);
  keys.top = readKeyNumber(settings, "Top", -WINDOW_COORDINATE_LIMIT, WINDOW_COORDINATE_LIMIT);
  keys.width = readKeyNumber(settings, "Width", 0, WINDOW_COORDINATE_LIMIT);
  keys.depth = readKeyNumber(settings, "Depth", 0, WINDOW_COORDINATE_LIMIT);
  keys.state = readKeyNumber(settings, "State", WINDOW_NORMAL, WINDOW_FULL_SCREEN);
  if (keys.state < WINDOW_NORMAL || keys.state > WINDOW_FULL_SCREEN) keys.state = WINDOW_NORMAL;
  // Leaving full screen returns to the last state: a saved 3 there would
  // leave Esc nowhere to go, so only the states outside full screen count.
  keys.lastState = readKeyNumber(settings, "StateLast", WINDOW_NORMAL, WINDOW_FULL_SCREEN);
  if (keys.lastState < WINDOW_NORMAL || keys.lastState > WINDOW_MAXIMISED) keys.lastState = WINDOW_NORMAL;
  keys.hideMenu = (unsigned char)readKeyFlag(settings, "HideMenu");
  keys.hideTitle = (unsigned char)readKeyFlag(settings, "HideTitle");
  return keys;
}

int saveWindowKeys(Persistent *settings, const WindowKeys *keys, int fullScreen)
{
  if (!settings || !keys) return -1;
  // One batch, one replacement of the settings file: a move of the window
  // saves all of these, and a reader never sees half a placement.
  const char *names[] = {"Left", "Top", "Width", "Depth", "State", "StateLast", "HideMenu", "HideTitle"};
  int values[] = {keys->left,  keys->top,       keys->width,          keys->depth,
                  keys->state, keys->lastState, keys->hideMenu ? 1 : 0, keys->hideTitle ? 1 : 0};
  int count = fullScreen ? 6 : 8;  // full screen leaves the hide flags as they were
  char texts[8][16];
  PersistentKey batch[8];
  for (int i = 0; i < count; i++) {
    snprintf(texts[i], sizeof texts[i], "%i", values[i]);
    batch[i].key = names[i];
    batch[i].value = texts[i];
  }
  return savePersistentKeys(settings, SECTION, batch, count) == 0 ? 0 : -1;
}

namespace {

bool overlaps(const WindowRect &a, const WindowRect &b)
{
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

WindowRect placeWindowRect(const WindowKeys *keys, int screenWidth, int screenHeight, int laterWindow,
                           const WindowRect *screens, int screenCount)
{
  int d6 = (6 * screenHeight + 50) / 100;
  // In 64 bits: the keys may hold any int, and an edge formed from them
  // must neither wrap nor lie on the wrong side of its opposite edge.
  int64_t left = keys->left, top = keys->top;
  if (laterWindow) {
    left += d6 / 3;
    top += d6 / 3;
  }
  int64_t width = keys->width < screenWidth ? keys->width : screenWidth;
  int64_t depth = keys->depth < screenHeight ? keys->depth : screenHeight;
  if (diag) printf("placeWindow KEY x,y,w,d %lld %lld %lld %lld\n", (long long)left, (long long)top, (long long)width,
                   (long long)depth);
  bool fresh = width == 0 && depth == 0;
  if (width < 100 || depth < 100 || left == 0 || top == 0) {
    if (fresh) {
      left = (6 * screenWidth + 50) / 100;
      top = d6;
    }
    width = 4 * screenWidth / 5;
    depth = 4 * screenHeight / 5;
  }
  int64_t right = left + width - 1, bottom = top + depth - 1;
  // A window off every screen could not be reached to move it back: it goes
  // where a window goes when nothing was saved.
  WindowRect primary = {0, 0, screenWidth - 1, screenHeight - 1};
  if (!screens || screenCount <= 0) {
    screens = &primary;
    screenCount = 1;
  }
  bool shown = left >= -WINDOW_COORDINATE_LIMIT && bottom <= WINDOW_COORDINATE_LIMIT && top >= -WINDOW_COORDINATE_LIMIT &&
               right <= WINDOW_COORDINATE_LIMIT;
  if (shown) {
    WindowRect r = {(int)left, (int)top, (int)right, (int)bottom};
    shown = false;
    for (int i = 0; i < screenCount && !shown; i++) shown = overlaps(r, screens[i]);
  }
  if (!shown) {
    left = (6 * screenWidth + 50) / 100;
    top = d6;
    right = left + 4 * screenWidth / 5 - 1;
    bottom = top + 4 * screenHeight / 5 - 1;
  }
  WindowRect r = {(int)left, (int)top, (int)right, (int)bottom};
  return r;
}

int windowStateForSize(int current, int kind)
{
  switch (kind) {
  case WINDOW_SIZE_MINIMISED:
    return WINDOW_MINIMISED;
  case WINDOW_SIZE_MAXIMISED:
    return current == WINDOW_FULL_SCREEN ? WINDOW_FULL_SCREEN : WINDOW_MAXIMISED;
  case WINDOW_SIZE_RESTORED:
    return WINDOW_NORMAL;
  default:
    if (diag) printf("WM_SIZE act unhandled=%d\n", kind);
    return current;
  }
}

int toggledWindowState(int state, int lastState)
{
  if (state != WINDOW_FULL_SCREEN) return WINDOW_FULL_SCREEN;
  // A last state of full screen (never set here, but a record may be
  // changed from outside) must still lead out of full screen.
  return lastState >= WINDOW_NORMAL && lastState < WINDOW_FULL_SCREEN ? lastState : WINDOW_NORMAL;
}

namespace {

// The saved keys of the settings and where they put the next window.
WindowRect nextWindowRect(Persistent *settings, WindowKeys *keys)
{
  *keys = readWindowKeys(settings);
  int sw = 0, sh = 0;
  getWindowScreenSize(&sw, &sh);
  WindowRect screens[WINDOW_SCREENS_HELD];
  int count = getWindowScreens(screens, WINDOW_SCREENS_HELD);
  return placeWindowRect(keys, sw, sh, windowsMade > 0, screens, count);
}

}  // namespace

int placeWindow(Window *window)
{
  if (!window) return -1;
  if (diag) printf("placeWindow ...\n");
  WindowKeys keys;
  WindowRect r = nextWindowRect(window->settings, &keys);
  window->state = keys.state;
  window->lastState = keys.lastState;
  window->hideMenu = keys.hideMenu;
  window->hideTitle = keys.hideTitle;
  window->placing = 1;
  if (logExtra) wlog("placeWindow SetWindowPlacement ...");
  if (setWindowPlacement(window, &r, window->state) != 0) printf("makeWindow SetWindowPlacement *** failed ***\n");
  window->placing = 0;
  window->placed = 1;
  saveWindowData(window);
  return 0;
}

void saveWindowData(Window *window)
{
  if (!window || !window->settings || !window->placed) return;
  WindowRect r;
  if (getWindowPlacement(window, &r) != 0) return;
  WindowKeys keys;
  keys.left = r.left;
  keys.top = r.top;
  keys.width = r.right - r.left + 1;
  keys.depth = r.bottom - r.top + 1;
  keys.state = window->state;
  keys.lastState = window->lastState;
  keys.hideMenu = window->hideMenu;
  keys.hideTitle = window->hideTitle;
  saveWindowKeys(window->settings, &keys, window->state == WINDOW_FULL_SCREEN);
}

// ---- Making and freeing ----

Mouse *makeMouse(Window *window)
{
  Mouse *mouse = (Mouse *)kqxmalloc(sizeof(Mouse));
  if (!mouse) {
    printf("makeMouse could not malloc for Mouse\n");
    return NULL;
  }
  memset(mouse, 0, sizeof *mouse);
  mouse->owner = window;
  return mouse;
}

void freeMouse(Mouse *mouse)
{
  kqxfree(mouse);
}

Window *makeWindow(MapView *view, Persistent *settings, WindowCallback callback, const char *title)
{
  Window *window = (Window *)kqxmalloc(sizeof(Window));
  if (!window) {
    printf("makeWindow could not malloc for Window\n");
    return NULL;
  }
  memset(window, 0, sizeof *window);
  window->owner = view;
  window->view = view;
  window->settings = settings;
  window->callback = callback;
  if (!windowsLock) {
    windowsLock = makeMutex(NULL, "Windows");
    if (!windowsLock) {
      kqxfree(window);
      return NULL;
    }
  }
  window->mouse = makeMouse(window);
  if (!window->mouse) {
    printf("makeWindow could not create Mouse status\n");
    kqxfree(window);
    if (windowsOpen == 0) {
      freeMutex(windowsLock);
      windowsLock = NULL;
    }
    return NULL;
  }
  if (diag) printf("makeWindow Create Window: '%s' ...\n", title ? title : "");
  if (logExtra) wlog("makeWindow CreateWindow ...");
  // The platform window's creation makes the canvas; a window that cannot
  // have one is not created at all, so no window lives without a canvas.
  // A window that will be shown in its normal state is created where it
  // will be placed, so that its first canvas already has its size and the
  // placement does not make a second one.
  WindowKeys keys;
  WindowRect place = nextWindowRect(settings, &keys);
  if (makeWindowSystem(window, title ? title : "", keys.state == WINDOW_NORMAL ? &place : NULL) != 0) {
    freeMouse(window->mouse);
    kqxfree(window);
    if (windowsOpen == 0) {
      freeMutex(windowsLock);
      windowsLock = NULL;
    }
    return NULL;
  }
  if (testMode) printf("makeWindow Created Window: '%s'\n", title ? title : "");
  if (logExtra) wlog("makeWindow placeWindow ...");
  int rc = placeWindow(window);
  if (rc < 0) printf("makeWindow bad placeWindow; rc=%d\n", rc);
  lockMutex(windowsLock);
  windowsOpen++;
  windowsMade++;
  window->id = windowsMade;
  unlockMutex(windowsLock);
  if (logExtra) wlog("makeWindow done, id=%d", window->id);
  return window;
}

int createWindowCanvas(Window *window, int width, int height)
{
  if (!window) return -1;
  // A client area of no size (a window made minimised) still gets a canvas;
  // the first real size replaces it.
  Canvas *canvas = makeCanvas(window, width > 0 ? width : 1, height > 0 ? height : 1);
  if (!canvas) return -1;
  window->canvas = canvas;
  int sw = 0, sh = 0;
  getWindowScreenSize(&sw, &sh);
  window->screenWidth = sw;
  window->screenHeight = sh;
  return 0;
}

int releaseWindow(Window *window)
{
  if (!window) return 0;
  freeCanvas(window->canvas);
  freeMouse(window->mouse);
  freeWindowSystem(window);
  // Only windows counted as open by makeWindow are uncounted: one that
  // failed during creation was never counted.
  int counted = window->id > 0;
  kqxfree(window);
  if (!counted || !windowsLock) return 0;
  lockMutex(windowsLock);
  int left = --windowsOpen;
  unlockMutex(windowsLock);
  if (left > 0) return 0;
  freeMutex(windowsLock);
  windowsLock = NULL;
  return 1;
}

int countOpenWindows(void)
{
  return windowsOpen;
}

// ---- State ----

void showWindow(Window *window)
{
  if (!window || !getWindowHandle(window)) return;
  int full = window->state == WINDOW_FULL_SCREEN;
  window->placing = 1;
  showWindowSystem(window, !(window->hideTitle || full), !(window->hideMenu || full));
  window->placing = 0;
}

void showWindowMenu(Window *window, int show)
{
  if (!window) return;
  window->hideMenu = show ? 0 : 1;
  showWindow(window);
}

void showWindowTitle(Window *window, int show)
{
  if (!window) return;
  window->hideTitle = show ? 0 : 1;
  showWindow(window);
}

void setWindowState(Window *window, int state)
{
  if (!window) {
    printf("setWindowState: bad call -- window is NULL\n");
    return;
  }
  if (!getWindowHandle(window)) return;
  if (testMode) printf("setWindowState: state=%d\n", state);
  if (window->state != WINDOW_FULL_SCREEN) {
    window->lastState = window->state;
    if (testMode)
      printf("setWindowState: save last state=%d hidetitle=%d hidemenu=%d\n", window->lastState, window->hideTitle,
             window->hideMenu);
  }
  window->state = state >= WINDOW_NORMAL && state <= WINDOW_FULL_SCREEN ? state : WINDOW_NORMAL;
  saveWindowData(window);
  showWindow(window);
  if (testMode) printf("setWindowState: done; state=%d\n", window->state);
}

int toggleWindowState(Window *window)
{
  if (!window || !getWindowHandle(window)) return 0;
  setWindowState(window, toggledWindowState(window->state, window->lastState));
  if (testMode) printf("toggleWindowState new winstate=%d\n", window->state);
  return window->state;
}

int sizeWindow(Window *window, int kind, int width, int height)
{
  if (!window) return -1;
  if (window->placing) {
    if (logExtra) wlog("proxWindow WM_SIZE state change status quo");
  } else {
    int state = windowStateForSize(window->state, kind);
    if (state != window->state) {
      if (diag) printf("WM_SIZE state change win=%d -> new=%d\n", window->state, state);
      setWindowState(window, state);
      saveWindowData(window);
    }
  }
  Canvas *old = window->canvas;
  if (width <= 0 || height <= 0) return 0;
  if (old && old->width == width && old->height == height) return 0;
  if (logExtra && old) wlog("proxWindow WM_SIZE oldx,y: %d %d", old->width, old->height);
  Canvas *canvas = makeCanvas(window, width, height);
  if (!canvas) return -1;
  if (old && old->hits && addCanvasHitArray(canvas) != 0)
    printf("Window could not add hitarray for resized canvas [%d]\n", window->id);
  if (windowsLock) lockMutex(windowsLock);
  window->canvas = canvas;
  if (windowsLock) unlockMutex(windowsLock);
  freeCanvas(old);
  saveWindowData(window);
  if (logExtra) wlog("proxWindow WM_SIZE newx,y: %d %d", width, height);
  return 0;
}

int adjustWindowCanvas(Window *window, int x, int y)
{
  if (!window || x <= 0 || y <= 0 || !window->placed || !window->canvas) return -1;
  if (diag) printf("adjustWindowCanvas ...\n");
  WindowRect r;
  if (getWindowPlacement(window, &r) != 0) return -1;
  r.right += x - window->canvas->width;
  r.bottom += y - window->canvas->height;
  int sw = 0, sh = 0;
  getWindowScreenSize(&sw, &sh);
  if (r.right + 1 > sw || r.bottom + 1 > sh) {
    if (diag) printf("adjustWC adjusted does not fit\n");
    return -1;
  }
  window->placing = 1;
  int rc = setWindowPlacement(window, &r, window->state);
  window->placing = 0;
  if (rc != 0) printf("adjustWC SetWindowPlacement *** failed ***\n");
  return 0;
}

// ---- Captions and getters ----

void setWindowTitle(Window *window, const char *text)
{
  if (!window) {
    printf("Bad setWindowTitle call: window is NULL\n");
    return;
  }
  char caption[300];
  snprintf(caption, sizeof caption, "%s - %s", "Orbelund", text ? text : "[NULL]");
  setWindowSystemTitle(window, caption);
}

void invalidateWindow(Window *window)
{
  if (window) invalidateWindowSystem(window);
}

void invalidateWindowView(Window *window)
{
  if (!window) {
    printf("invalidateWindowView NULL window\n");
    return;
  }
  window->view = NULL;
}

MapView *getWindowView(Window *window)
{
  return window ? window->view : NULL;
}

int getWindowState(Window *window)
{
  return window ? window->state : 0;
}

int hasWindowMenu(Window *window)
{
  return window && !window->hideMenu;
}

int hasWindowTitle(Window *window)
{
  return window && !window->hideTitle;
}

int isWindowFullScreen(Window *window)
{
  return window && window->state == WINDOW_FULL_SCREEN;
}

int isWindowMaximised(Window *window)
{
  return window && window->state == WINDOW_MAXIMISED;
}

// ---- Mouse ----

int canvasRowOfClientY(int canvasHeight, int clientY)
{
  return canvasHeight - 1 - (int)(int16_t)(uint16_t)clientY;
}

static int startTracking(Mouse *mouse)
{
  if (mouse->tracking) return 0;
  mouse->tracking = 1;
  return 1;
}

int mouseMove(Mouse *mouse, int x, int y)
{
  if (!mouse) return 0;
  mouse->x = x;
  mouse->y = y;
  if (diag && (x < 0 || y < 0)) printf("Window: weird MouseMove %d %d \n", x, y);
  int start = startTracking(mouse);
  mouse->lastX = x;
  mouse->lastY = y;
  return start;
}

int mouseButton(Mouse *mouse, int button, int down, int x, int y)
{
  if (!mouse) return 0;
  unsigned char *flag = button == MOUSE_LEFT ? &mouse->left : button == MOUSE_MIDDLE ? &mouse->middle : &mouse->right;
  if (down) {
    mouse->x = x;
    mouse->y = y;
    *flag = 1;
    mouse->pressX = x;
    mouse->pressY = y;
  } else {
    *flag = 0;
  }
  return startTracking(mouse);
}

void mouseWheel(Mouse *mouse, int x, int y, int delta)
{
  if (!mouse) return;
  mouse->x = x;
  mouse->y = y;
  mouse->wheelTotal += delta;
}

void mouseLeave(Mouse *mouse)
{
  if (!mouse) return;
  mouse->left = mouse->middle = mouse->right = 0;
  mouse->wheelTotal = 0;
  mouse->tracking = 0;
}

// Whether the window at index i is owned by the one at index owner,
// directly or through a chain of owners (followed at most n steps, so that a
// list whose owners loop ends all the same).
static int isOwnedBy(const StackedWindow *list, int n, int i, int owner)
{
  for (int step = 0, at = list[i].owner; step < n && at >= 0 && at < n; step++, at = list[at].owner)
    if (at == owner) return 1;
  return 0;
}

// Whether the window at index i is one of the boxes the restack puts back.
static int isRestacked(const StackedWindow *list, int n, int map, int i)
{
  const StackedWindow &w = list[i];
  return i != map && w.visible && w.box && (w.topmost || isOwnedBy(list, n, i, map));
}

// Whether box a goes up before box b: used longer ago, or, used at the same
// time (never), lower in the list.
static int isRaisedBefore(const StackedWindow *list, int a, int b)
{
  if (list[a].used != list[b].used) return list[a].used < list[b].used;
  return a > b;
}

// The box raised next after the box at index after (-1: the first), or -1.
static int nextRestacked(const StackedWindow *list, int n, int map, int after)
{
  int next = -1;
  for (int i = 0; i < n; i++) {
    if (!isRestacked(list, n, map, i) || (after >= 0 && !isRaisedBefore(list, after, i))) continue;
    if (next < 0 || isRaisedBefore(list, i, next)) next = i;
  }
  return next;
}

int planWindowRestack(const StackedWindow *list, int n, int map, RestackStep *out, int room)
{
  if (!list || !out || map < 0 || map >= n) return 0;
  int count = 0;
  for (int i = nextRestacked(list, n, map, -1); i >= 0; i = nextRestacked(list, n, map, i)) {
    int owned = 0;
    for (int j = 0; j < n; j++) owned += list[j].visible && isOwnedBy(list, n, j, i);
    if (count + 2 * owned + 1 > room) break;
    for (int j = 0; j < n; j++)
      if (list[j].visible && isOwnedBy(list, n, j, i)) out[count++] = RestackStep{j, RESTACK_HIDE};
    out[count++] = RestackStep{i, RESTACK_RAISE};
    for (int j = n - 1; j >= 0; j--)
      if (list[j].visible && isOwnedBy(list, n, j, i)) out[count++] = RestackStep{j, RESTACK_SHOW};
  }
  return count;
}
