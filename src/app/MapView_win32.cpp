/*
 * Shows the view's cursor with the system's cursors and hands unhandled messages to the default
 * window procedure. setMapViewCursor remembers every request for getMapViewStandInCursor, then
 * maps it to a system cursor, with the arrow for any value it does not list. The crosshair uses
 * the window's own cursor when there is one, and falls back to the arrow when there is not.
 */
#include "app/MapView.h"

#include <windows.h>

#include "imaging/Window.h"

namespace {
int lastCursor = 0;
}

void setMapViewCursor(MapView *view, int cursor)
{
  lastCursor = cursor;
  LPCSTR name = IDC_ARROW;
  switch (cursor) {
  case MAPVIEW_CURSOR_CROSS: name = IDC_CROSS; break;
  case MAPVIEW_CURSOR_HAND: name = IDC_HAND; break;
  case MAPVIEW_CURSOR_SIZEALL: name = IDC_SIZEALL; break;
  case MAPVIEW_CURSOR_SIZENS: name = IDC_SIZENS; break;
  case MAPVIEW_CURSOR_SIZEWE: name = IDC_SIZEWE; break;
  case MAPVIEW_CURSOR_SIZENESW: name = IDC_SIZENESW; break;
  case MAPVIEW_CURSOR_SIZENWSE: name = IDC_SIZENWSE; break;
  case MAPVIEW_CURSOR_CROSSHAIR: {
    HCURSOR own = view ? (HCURSOR)getWindowCrosshair(view->window) : NULL;
    if (own) {
      SetCursor(own);
      return;
    }
    break;
  }
  default: break;
  }
  SetCursor(LoadCursorA(NULL, name));
}

int getMapViewStandInCursor(void)
{
  return lastCursor;
}

intptr_t passMapViewMessage(HWND window, uint32_t message, uintptr_t first, intptr_t second)
{
  return DefWindowProcA(window, message, first, second);
}
