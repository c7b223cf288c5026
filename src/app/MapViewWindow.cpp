// The map window's own handling, as far as the view needs it: the redraw
// commands, the command line, closing and resizing.
#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/String.h"
#include "imaging/Window.h"

namespace {

// Message numbers of the platform that this callback acts on.
const uint32_t MSG_SIZE = 0x0005;

}  // namespace

void onMapViewCommand(MapView *view, int command, intptr_t param)
{
  AppBase *app = view ? view->app : NULL;
  switch (command) {
  case APP_CMD_REDRAW:
  case APP_CMD_REDRAW_SETTINGS:
    setAppPendingView(app, view);
    break;
  case APP_CMD_DRAW:
    if (app) drawAppMapViews(app, view);
    break;
  case APP_CMD_COMMAND_LINE:
    // The command line belongs to this handler.
    freeString((String *)param);
    break;
  default:
    break;
  }
}

void onMapViewClose(MapView *view)
{
  if (!view) return;
  Window *window = view->window;
  removeAppView(view->app, view);
  destroyWindow(window);
}

void onMapViewSize(MapView *view, int kind)
{
  if (!view || !view->app) return;
  if (kind == WINDOW_SIZE_RESTORED || kind == WINDOW_SIZE_MAXIMISED) drawAppMapViews(view->app, view);
}

intptr_t handleMapViewMessage(HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  MapView *view = getWindowView(getWindowFromHandle(handle));
  if (!view) return passMapViewMessage(handle, message, first, second);
  switch (message) {
  case WINDOW_MSG_COMMAND:
    onMapViewCommand(view, (int)(first & 0xFFFF), second);
    return 0;
  case WINDOW_MSG_CLOSE:
    onMapViewClose(view);
    return 0;
  case MSG_SIZE:
    onMapViewSize(view, (int)first);
    return 0;
  default:
    return passMapViewMessage(handle, message, first, second);
  }
}
