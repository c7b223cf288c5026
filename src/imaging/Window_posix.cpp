// The native stand-in for the platform window: a record that keeps the
// placement, caption, style and posted messages, and plays the size messages
// a real window would get when it is placed or shown, so the portable logic
// runs the same in the native tests.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "foundation/memory.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "imaging/WindowStandIn.h"

// A thread's queue takes 10,000 posted messages on Windows by default.
enum { POST_ROOM = 10000 };

struct WindowSystem {
  Window *window;
  WindowRect normal;
  int shownState;
  int showTitle, showMenu;
  int repaints;
  const Canvas *createdCanvas;
  char caption[300];
  StandInPost posts[POST_ROOM];
  int firstPost, postCount;
};

namespace {

int screenWidth = 1920, screenHeight = 1080;
int createWidth = 640, createHeight = 480;
// Set by quitWindowLoop and cleared only by takeStandInQuit.
int quitPosted;

// The client size a window of the state shows on the stand-in screen
// (no frame is drawn, so the client area is the window).
void clientSize(const WindowSystem *s, int state, int *width, int *height)
{
  // A minimised window reports 0 by 0, and maximised or full screen takes the whole screen. Normal
  // uses the inclusive rectangle, so left 10 and right 649 give a width of 640.
  if (state == WINDOW_MINIMISED) {
    *width = *height = 0;
  } else if (state == WINDOW_MAXIMISED || state == WINDOW_FULL_SCREEN) {
    *width = screenWidth;
    *height = screenHeight;
  } else {
    *width = s->normal.right - s->normal.left + 1;
    *height = s->normal.bottom - s->normal.top + 1;
  }
}

int sizeKind(int state)
{
  // Any state other than minimised or normal, full screen included, reports as maximised.
  return state == WINDOW_MINIMISED ? WINDOW_SIZE_MINIMISED
         : state == WINDOW_NORMAL  ? WINDOW_SIZE_RESTORED
                                   : WINDOW_SIZE_MAXIMISED;
}

void show(Window *window, int state)
{
  // Records the state for getStandInShownState, then plays the size message through sizeWindow, so
  // the portable resize logic runs as it would on a real window.
  WindowSystem *s = window->system;
  s->shownState = state;
  int w, h;
  clientSize(s, state, &w, &h);
  sizeWindow(window, sizeKind(state), w, h);
}

}  // namespace

void setStandInScreen(int width, int height)
{
  screenWidth = width;
  screenHeight = height;
}

void setStandInCreateSize(int width, int height)
{
  createWidth = width;
  createHeight = height;
}

int getWindowModulePath(char *out, int size)
{
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte of path is kept back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // Refuses a path that would not fit with its terminator: size 10 and n 10 fail, leaving out
  // empty.
  if (n <= 0 || n >= size) {
    if (size > 0) out[0] = 0;
    return -1;
  }
  path[n] = 0;
  // The program's paths are Windows paths: the class name takes the part
  // after the last '\'.
  for (ssize_t i = 0; i < n; i++) out[i] = path[i] == '/' ? '\\' : path[i];
  out[n] = 0;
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
  s->window = window;
  s->showTitle = s->showMenu = 1;
  // Passing the title through "%s" keeps it from being read as a format and cuts it to 299
  // characters.
  snprintf(s->caption, sizeof s->caption, "%s", title);
  // Bound before the canvas is made, since createWindowCanvas is handed the window that now
  // carries this record.
  window->system = s;
  // Made where it will be placed, its client area is that rectangle (the
  // stand-in draws no frame); otherwise the platform's default size.
  int width = place ? place->right - place->left + 1 : createWidth;
  // Inclusive rectangle: a place of 0,0 to 639,479 gives 640 by 480.
  int height = place ? place->bottom - place->top + 1 : createHeight;
  if (createWindowCanvas(window, width, height) != 0) {
    printf("WM_CREATE could not create window canvas -- exit recommended\n");
    // On failure the window is unbound and the record freed, so no window keeps a record without a
    // canvas.
    window->system = NULL;
    kqxfree(s);
    return -1;
  }
  s->createdCanvas = window->canvas;
  return 0;
}

void freeWindowSystem(Window *window)
{
  if (!window || !window->system) return;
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
  // The handle is the record's own address; getWindowFromHandle casts it back to reach the window.
  return (HWND)window->system;
}

Window *getWindowFromHandle(HWND handle)
{
  return handle ? ((WindowSystem *)handle)->window : NULL;
}

void *getWindowCrosshair(Window *window)
{
  return NULL;
}

void getWindowScreenSize(int *width, int *height)
{
  *width = screenWidth;
  *height = screenHeight;
}

int getWindowScreens(WindowRect *screens, int room)
{
  if (room < 1) return 0;
  // One screen, with inclusive right and bottom: a width of 1920 gives right 1919.
  screens[0] = WindowRect{0, 0, screenWidth - 1, screenHeight - 1};
  return 1;
}

int getWindowPlacement(Window *window, WindowRect *normal)
{
  if (!window || !window->system) return -1;
  *normal = window->system->normal;
  return 0;
}

int setWindowPlacement(Window *window, const WindowRect *normal, int state)
{
  if (!window || !window->system) return -1;
  window->system->normal = *normal;
  // Full screen is shown as maximised, so the shown state reads back as WINDOW_MAXIMISED and the
  // size played is the whole screen.
  show(window, state == WINDOW_FULL_SCREEN ? WINDOW_MAXIMISED : state);
  return 0;
}

void showWindowSystem(Window *window, int showTitle, int showMenu)
{
  WindowSystem *s = window->system;
  s->showTitle = showTitle;
  s->showMenu = showMenu;
  // No frame is drawn, so the flags are only recorded and the current state's size message is
  // replayed.
  show(window, window->state);
}

void setWindowSystemTitle(Window *window, const char *caption)
{
  if (window->system) snprintf(window->system->caption, sizeof window->system->caption, "%s", caption);
}

void invalidateWindowSystem(Window *window)
{
  if (window->system) window->system->repaints++;
}

void startMouseTracking(Window *window)
{
}

void quitWindowLoop(void)
{
  quitPosted = 1;
}

int postWindowMessage(Window *window, uint32_t message, uintptr_t first, intptr_t second)
{
  if (!window || !window->system) return -1;
  WindowSystem *s = window->system;
  // A full ring refuses the message and returns -1 rather than overwrite the oldest.
  if (s->postCount == POST_ROOM) return -1;
  // The slot after the newest: with firstPost 9998 and 3 queued it is (9998 + 3) % 10000 = 1.
  StandInPost *p = &s->posts[(s->firstPost + s->postCount) % POST_ROOM];
  p->message = message;
  p->first = first;
  p->second = second;
  s->postCount++;
  return 0;
}

intptr_t sendWindowMessage(Window *window, uint32_t message, uintptr_t first, intptr_t second)
{
  // Calls the callback at once on the caller's thread, returning 0 when there is no window, record
  // or callback.
  if (!window || !window->system || !window->callback) return 0;
  return window->callback((HWND)window->system, message, first, second);
}

void destroyWindow(Window *window)
{
  if (!window) return;
  // Asks the loop to end only when releaseWindow returns nonzero.
  if (releaseWindow(window)) quitWindowLoop();
}

const char *getStandInCaption(Window *window)
{
  return window && window->system ? window->system->caption : "";
}

int getStandInShowsTitle(Window *window)
{
  return window && window->system && window->system->showTitle;
}

int getStandInShowsMenu(Window *window)
{
  return window && window->system && window->system->showMenu;
}

int getStandInShownState(Window *window)
{
  return window && window->system ? window->system->shownState : -1;
}

const Canvas *getStandInCreatedCanvas(Window *window)
{
  return window && window->system ? window->system->createdCanvas : NULL;
}

int getStandInRepaints(Window *window)
{
  return window && window->system ? window->system->repaints : 0;
}

int takeStandInPost(Window *window, StandInPost *post)
{
  if (!window || !window->system || window->system->postCount == 0) return 0;
  WindowSystem *s = window->system;
  *post = s->posts[s->firstPost];
  // Advances past the taken message, wrapping from 9999 to 0.
  s->firstPost = (s->firstPost + 1) % POST_ROOM;
  s->postCount--;
  return 1;
}

int countStandInPosts(Window *window)
{
  return window && window->system ? window->system->postCount : 0;
}

int takeStandInQuit(void)
{
  // Reading clears the flag, so each quit is reported once.
  int q = quitPosted;
  quitPosted = 0;
  return q;
}
