// The native build's map window platform: no real window, so the default
// processing only closes a window asked to close, and the menus and boxes
// are recorded for the tests.
#include <stdio.h>

#include "app/MapView.h"
#include "app/MapWindow.h"
#include "foundation/memory.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"

namespace {
int controlDown;
char lastPopup[32];
// The windows a box holds now (the tests hold a few at most).
HWND disabled[16];
}  // namespace

intptr_t passMapWindowMessage(HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  if (message == MW_CLOSE) destroyWindow(getWindowFromHandle(handle));
  return 0;
}

int isMapWindowControlDown(void)
{
  return controlDown;
}

void setMapWindowControlDown(int down)
{
  controlDown = down;
}

int isMapWindowEnabled(HWND handle)
{
  for (HWND h : disabled)
    if (h && h == handle) return 0;
  return 1;
}

void setMapWindowEnabled(HWND handle, int enabled)
{
  for (HWND &h : disabled)
    if (h == handle) h = NULL;
  if (enabled || !handle) return;
  for (HWND &h : disabled)
    if (!h) {
      h = handle;
      return;
    }
}

void takeMapWindowDrop(MapView *view, uintptr_t drop)
{
}

void showMapWindowPopup(MapView *view, const char *name)
{
  kqxstrncpy(lastPopup, name ? name : "", sizeof lastPopup);
}

const char *getMapWindowLastPopup(void)
{
  return lastPopup;
}

int getMapWindowOuter(MapView *view, int *left, int *top, int *width, int *height)
{
  Canvas *canvas = view && view->window ? view->window->canvas : NULL;
  if (!canvas) return -1;
  *left = 0;
  *top = 0;
  *width = canvas->width;
  *height = canvas->height;
  return 0;
}

void moveMapWindow(MapView *view, int left, int top, int width, int height)
{
  if (view && view->window) sizeWindow(view->window, WINDOW_SIZE_RESTORED, width, height);
}

void releaseMapWindowDecor(MapView *view)
{
}

void showMapWindowAbout(MapView *view)
{
  printf("Orbelund  2.47  [%d-bit]\n", (int)(sizeof(void *) * 8));
}

void bringMapWindowForward(MapView *view)
{
}

void updateMapWindowMenuBar(MapView *view)
{
}

void postMapWindowRati(HWND rati)
{
}
