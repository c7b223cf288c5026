// The map window's own handling, as far as the view needs it: the redraw
// commands, the command line, closing and resizing.
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/cmdline.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Window.h"

namespace {

// Message numbers of the platform that this callback acts on.
const uint32_t MSG_SIZE = 0x0005;

// The words of a command line that name files (switches begin with '-').
void takeCommandLineFiles(MapView *view, const String *line)
{
  if (!line) return;
  char *rest = (char *)kqxmalloc((uint64_t)line->length + 1);
  if (!rest) return;
  memcpy(rest, line->text, (size_t)line->length + 1);
  char word[ARG_WORD_SIZE];
  for (;;) {
    nextarg(rest, word);
    if (!word[0] && !rest[0]) break;
    if (!word[0] || word[0] == '-') continue;
    // A log line only when a log switch asked for one: otherwise the last
    // run's log stays as it was.
    if (logExtra || logMsg) wlog("Command line file: %s", word);
    if (diag) printf("Command line file: %s\n", word);
  }
  kqxfree(rest);
}

}  // namespace

int onMapViewCopyData(MapView *view, const MapViewCopyData *data)
{
  if (!view || !data || data->code != MAPVIEW_COPYDATA_COMMAND_LINE) return 0;
  const char *bytes = (const char *)data->bytes;
  int32_t length = 0;
  while (bytes && length < (int32_t)data->length && length < INT32_MAX - 1 && bytes[length]) length++;
  String *line = makeString(NULL, bytes ? bytes : "", length);
  if (!line) return 1;
  // The sender waits for this message: the files are taken after it returns.
  if (postWindowMessage(view->window, WINDOW_MSG_COMMAND, APP_CMD_COMMAND_LINE, (intptr_t)line)) freeString(line);
  return 1;
}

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
    takeCommandLineFiles(view, (String *)param);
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
  // The first size message comes while the window is being made.
  if (!view || !view->app || !view->window) return;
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
  case WINDOW_MSG_COPYDATA:
    return onMapViewCopyData(view, (const MapViewCopyData *)second);
  default:
    return passMapViewMessage(handle, message, first, second);
  }
}
