#include "app/MapWindow.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/Boxes.h"
#include "app/LoadBatch.h"
#include "app/MapCommands.h"
#include "app/MapView.h"
#include "app/handover.h"
#include "app/notify.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

// ---- Key table ----

MapWindowKey getMapWindowKey(int ch, int lastKey, int controlDown, int test)
{
  struct Row {
    int ch, action, command;
  };
  static const Row rows[] = {
      {15, MWK_POST, MWC_MAP_BASE},   {'m', MWK_POST, MWC_MAP_BASE},     {19, MWK_POST, MWC_SAVE_GPX},
      {27, MWK_FULL_SCREEN, 0},       {' ', MWK_POST, MWC_HIDE_STATUS},  {'+', MWK_OPACITY_UP, 0},
      {'-', MWK_OPACITY_DOWN, 0},     {'[', MWK_NONE, 0},                {'a', MWK_POST, MWC_AREA_NEW},
      {'c', MWK_POST, MWC_GO_CENTRE}, {'g', MWK_POST, MWC_GOTO},         {'i', MWK_SEND, MWC_ZOOM_IN},
      {'l', MWK_POST, MWC_LOAD_GPX},  {'o', MWK_SEND, MWC_ZOOM_OUT},     {'r', MWK_POST, MWC_ROUTE_NEW},
      {'s', MWK_POST, MWC_SAVE_VIEW}, {'t', MWK_POST, MWC_TRANSPA},      {'v', MWK_POST, MWC_NEW_VIEW},
      {'w', MWK_POST, MWC_WAYPT_NEW},
  };
  MapWindowKey key = {MWK_UNKNOWN, 0};
  if (ch == 17 || ch == 'q') {
    // Exit only with Control held: a stray "q" never closes every window.
    if (controlDown) key = MapWindowKey{MWK_POST, MWC_EXIT};
    return key;
  }
  if (ch == ']') {
    if (lastKey == '[') key = MapWindowKey{MWK_POST, MWC_TEST};
    return key;
  }
  if (ch == '#') return test ? MapWindowKey{MWK_SEND, MWC_SHOW_MESSAGES} : key;
  if (ch == '?') return test ? MapWindowKey{MWK_PRINT_MEMORY, 0} : key;
  if (ch == 'x') return test ? MapWindowKey{MWK_PRINT_TIME, 0} : key;
  for (const Row &r : rows)
    if (r.ch == ch) return MapWindowKey{r.action, r.command};
  return key;
}

int getMapWindowArrowStep(int key, int *dx, int *dy)
{
  int x = 0, y = 0;
  switch (key) {
  case MW_VK_LEFT: x = -10; break;
  case MW_VK_UP: y = 10; break;
  case MW_VK_RIGHT: x = 10; break;
  case MW_VK_DOWN: y = -10; break;
  default: return 0;
  }
  *dx = x;
  *dy = y;
  return 1;
}

// ---- Mouse arithmetic ----

int takeMapWindowWheel(Mouse *mouse)
{
  if (!mouse) return MWC_REDRAW;
  // One event of several notches still zooms one step: the total is reset.
  if (mouse->wheelTotal > 119) {
    mouse->wheelTotal = 0;
    return MWC_ZOOM_IN_POINTER;
  }
  if (mouse->wheelTotal < -119) {
    mouse->wheelTotal = 0;
    return MWC_ZOOM_OUT_POINTER;
  }
  return MWC_REDRAW;
}

void getMapWindowPanCentre(int pressX, int pressY, int savedX, int savedY, int x, int y, int *gx, int *gy)
{
  *gx = (int)((int64_t)pressX + savedX - x);
  *gy = (int)((int64_t)pressY + savedY - y);
}

void getMapWindowZoomInCentre(int dx, int dy, int cx, int cy, int *gx, int *gy)
{
  *gx = (int)((int64_t)dx + 2 * (int64_t)cx + 1);
  *gy = (int)((int64_t)dy + 2 * (int64_t)cy + 1);
}

void getMapWindowZoomOutCentre(int dx, int dy, int cx, int cy, int *gx, int *gy)
{
  *gx = (int)(((int64_t)dx + cx) / 2 - dx);
  *gy = (int)(((int64_t)dy + cy) / 2 - dy);
}

// ---- Aspect ratio ----

int getMapWindowRatioPlace(const MapWindowRatio *in, MapWindowPlace *out)
{
  if (!in || !out) return MW_RATIO_BAD;
  // A ratio of 0, one beyond 1000:1 either way, or a degenerate window would
  // divide by zero or make a window of no or absurd size.
  if (in->ratioX <= 0 || in->ratioY <= 0 || in->ratioX > 65535 || in->ratioY > 65535) return MW_RATIO_BAD;
  if ((int64_t)in->ratioX > RATI_MAX_SPREAD * (int64_t)in->ratioY ||
      (int64_t)in->ratioY > RATI_MAX_SPREAD * (int64_t)in->ratioX)
    return MW_RATIO_BAD;
  if (in->canvasWidth <= 0 || in->canvasHeight <= 0 || in->frameWidth < 0 || in->frameHeight < 0) return MW_RATIO_BAD;
  double roomW = (double)in->screenWidth - in->frameWidth - 4, roomH = (double)in->screenHeight - in->frameHeight - 4;
  if (roomW < 1 || roomH < 1) return MW_RATIO_BAD;
  // The canvas takes the exact ratio (whole multiples of its lowest terms) at
  // about the same area, so that a view saved from it has that shape.
  int g = getgcd(in->ratioX, in->ratioY), nw = 0, nh = 0;
  int rx = in->ratioX / g, ry = in->ratioY / g;
  fitRatiCanvas(in->canvasWidth, in->canvasHeight, rx, ry, (int)roomW, (int)roomH, &nw, &nh);
  if (nw > roomW || nh > roomH) {
    // Not even one multiple fits the screen: the nearest shape that does.
    double X = in->ratioX, Y = in->ratioY, W = in->canvasWidth, H = in->canvasHeight;
    double w = sqrt(X * W * H / Y), h = sqrt(W * H * Y / X);
    double f = w / roomW > h / roomH ? w / roomW : h / roomH;
    if (f > 1) {
      w /= f;
      h /= f;
    }
    if (!(w >= 1)) w = 1;
    if (!(h >= 1)) h = 1;
    nw = (int)w;
    nh = (int)((h * nw + 0.5) / nw);
    if (nh < 1) nh = 1;
  }
  if (nw == in->canvasWidth && nh == in->canvasHeight) return MW_RATIO_SAME;
  int64_t maxLeft = (int64_t)in->screenWidth - 2 - in->frameWidth - nw;
  int64_t maxTop = (int64_t)in->screenHeight - 2 - in->frameHeight - nh;
  int64_t left = in->left, top = in->top;
  // Compared as unsigned numbers: a negative edge takes the bound.
  if ((uint64_t)left > (uint64_t)(maxLeft < 0 ? 0 : maxLeft)) left = maxLeft < 0 ? 0 : maxLeft;
  if ((uint64_t)top > (uint64_t)(maxTop < 0 ? 0 : maxTop)) top = maxTop < 0 ? 0 : maxTop;
  out->left = (int)left;
  out->top = (int)top;
  out->width = nw + in->frameWidth;
  out->height = nh + in->frameHeight;
  return MW_RATIO_OK;
}

// ---- A window held by a box ----

int isMapWindowUserInput(uint32_t message, uintptr_t first)
{
  // The system's command for opening the menu bar by a key or a click.
  const uintptr_t SC_KEYMENU_ = 0xF100, SC_MOUSEMENU_ = 0xF090;
  switch (message) {
  case MW_KEYDOWN:
  case 0x0101:  // WM_KEYUP
  case MW_CHAR:
  case 0x0103:  // WM_DEADCHAR
  case 0x0104:  // WM_SYSKEYDOWN (Alt, F10: the menu bar; Alt-F4)
  case 0x0105:  // WM_SYSKEYUP
  case 0x0106:  // WM_SYSCHAR
  case 0x0107:  // WM_SYSDEADCHAR
  case 0x0109:  // WM_UNICHAR
  case 0x00A1:  // WM_NCLBUTTONDOWN (the caption, the frame, the menu bar)
  case 0x00A3:  // WM_NCLBUTTONDBLCLK
  case 0x00A4:  // WM_NCRBUTTONDOWN
  case 0x00A6:  // WM_NCRBUTTONDBLCLK
  case 0x00A7:  // WM_NCMBUTTONDOWN
  case 0x00A9:  // WM_NCMBUTTONDBLCLK
  case 0x00AB:  // WM_NCXBUTTONDOWN
  case 0x00AD:  // WM_NCXBUTTONDBLCLK
  case MW_LBUTTONDOWN:
  case 0x0203:  // WM_LBUTTONDBLCLK
  case MW_RBUTTONDOWN:
  case 0x0206:  // WM_RBUTTONDBLCLK
  case MW_MBUTTONDOWN:
  case 0x0209:  // WM_MBUTTONDBLCLK
  case MW_MOUSEWHEEL:
  case 0x020B:  // WM_XBUTTONDOWN
  case 0x020D:  // WM_XBUTTONDBLCLK
  case 0x020E:  // WM_MOUSEHWHEEL
    return 1;
  case 0x0112: {  // WM_SYSCOMMAND: its low four bits are the system's own
    uintptr_t command = first & 0xFFF0;
    return command == SC_KEYMENU_ || command == SC_MOUSEMENU_;
  }
  default: return 0;
  }
}

// ---- Payloads ----

namespace {

// Pending payloads: posts and their handling both happen on the
// user-interface thread, so the table needs no lock. It grows with the
// payloads waiting (a drop or a command line of thousands of files posts a
// load for each) and goes when the last is taken.
struct Payload {
  intptr_t key;
  String *text;
};
Payload *payloads;
int payloadRoom, payloadCount;
uint32_t payloadSerial;

enum { PAYLOAD_FIRST_ROOM = 64 };

int growPayloads(void)
{
  if (payloadRoom > INT32_MAX / 2 / (int)sizeof(Payload)) return -1;
  int room = payloadRoom ? payloadRoom * 2 : PAYLOAD_FIRST_ROOM;
  Payload *table = (Payload *)kqxmalloc((size_t)room * sizeof(Payload));
  if (!table) return -1;
  memset(table, 0, (size_t)room * sizeof(Payload));
  if (payloadRoom) memcpy(table, payloads, (size_t)payloadRoom * sizeof(Payload));
  kqxfree(payloads);
  payloads = table;
  payloadRoom = room;
  return 0;
}

int isPayloadKey(intptr_t key)
{
  for (int i = 0; i < payloadRoom; i++)
    if (payloads[i].key == key) return 1;
  return 0;
}

void dropPayloadTable(void)
{
  kqxfree(payloads);
  payloads = NULL;
  payloadRoom = payloadCount = 0;
}

}  // namespace

intptr_t addMapWindowPayload(String *payload)
{
  if (!payload) return 0;
  if (payloadCount == payloadRoom && growPayloads() != 0) return 0;
  intptr_t key;
  do {
    payloadSerial = payloadSerial % 0x3FFFFFFu + 1;
    // A tag in the high bits keeps small numbers another process may post
    // (and pointers, which are aligned) from ever matching a key.
    key = (intptr_t)(0x50000000u | (payloadSerial << 2) | 1u);
  } while (isPayloadKey(key));
  for (int i = 0; i < payloadRoom; i++) {
    if (payloads[i].key) continue;
    payloads[i].key = key;
    payloads[i].text = payload;
    payloadCount++;
    return key;
  }
  return 0;
}

String *takeMapWindowPayload(intptr_t key)
{
  if (!key) return NULL;
  for (int i = 0; i < payloadRoom; i++) {
    if (payloads[i].key != key) continue;
    String *s = payloads[i].text;
    payloads[i].key = 0;
    payloads[i].text = NULL;
    if (--payloadCount == 0) dropPayloadTable();
    return s;
  }
  return NULL;
}

void freeMapWindowPayloads(void)
{
  for (int i = 0; i < payloadRoom; i++)
    if (payloads[i].key) freeString(payloads[i].text);
  dropPayloadTable();
}

int countMapWindowPayloads(void)
{
  return payloadCount;
}

int postMapWindowString(Window *window, int command, String *payload)
{
  if (!payload) return -1;
  intptr_t key = addMapWindowPayload(payload);
  if (!key) {
    freeString(payload);
    return -1;
  }
  if (postWindowMessage(window, WINDOW_MSG_COMMAND, (uintptr_t)command, key) != 0) {
    freeString(takeMapWindowPayload(key));
    return -1;
  }
  return 0;
}

// ---- Texts from outside ----

String *takeMapWindowCopyData(uintptr_t id, const void *bytes, uint32_t length, int *notTaken)
{
  if (notTaken) *notTaken = 0;
  if (id != MW_COPYDATA_ID || !bytes || length == 0) return NULL;
  const char *text = (const char *)bytes;
  const char *nul = (const char *)memchr(text, 0, length);
  uint32_t n = nul ? (uint32_t)(nul - text) : length;
  if (n == 0) return NULL;
  if (n <= MW_COPYDATA_MAX) return makeString(NULL, text, (int32_t)n);
  // Too long to take whole: the words that end within the limit are taken,
  // never a word cut at the limit (it could name another file); the names
  // after them are counted so that the user hears of them.
  const char *end = text + n, *keep = text, *p = text;
  int dropped = 0;
  HandoverWord word;
  while ((p = scanHandoverWord(p, end, &word)) != NULL) {
    if (p - text <= MW_COPYDATA_MAX)
      keep = p;
    else if (word.text[0] && !word.isSwitch)
      dropped++;
  }
  if (notTaken) *notTaken = dropped;
  return makeString(NULL, text, (int32_t)(keep - text));
}

int splitMapWindowCommandLine(const char *line, void (*take)(void *data, const char *word, int problem), void *data)
{
  if (!line || !take) return 0;
  int taken = 0;
  const char *p = line, *end = line + strlen(line);
  HandoverWord word;
  while ((p = scanHandoverWord(p, end, &word)) != NULL) {
    // An empty word (a quoted "") is passed over; the list goes on.
    if (!word.text[0] || word.isSwitch) continue;
    take(data, word.text, word.problem);
    taken++;
  }
  return taken;
}

// ---- The procedure ----

namespace {

unsigned char firstCreate = 1;  // the dialog look-up lock is made at the first creation

Canvas *canvasOf(MapView *view)
{
  return view && view->window ? view->window->canvas : NULL;
}

Mouse *mouseOf(MapView *view)
{
  return view && view->window ? view->window->mouse : NULL;
}

SysOrg *sysorgOf(MapView *view)
{
  return view && view->app ? view->app->sysorg : NULL;
}

void sendCommand(MapView *view, int command, intptr_t second = 0)
{
  if (view && view->window) sendWindowMessage(view->window, WINDOW_MSG_COMMAND, (uintptr_t)command, second);
}

void postCommand(MapView *view, int command)
{
  if (view && view->window) postWindowMessage(view->window, WINDOW_MSG_COMMAND, (uintptr_t)command, 0);
}

void setCentre(MapView *view, int gx, int gy, const char *label)
{
  LatLon p;
  GXYToLatLon(&p, gx, gy, view->zoom);
  int rc = setMapViewLatLon(view, p, view->zoom);
  if (rc < 0 && diag) printf("%s rc=%d\n", label, rc);
}

// The canvas pel (x, y) as a position.
LatLon positionAt(MapView *view, int x, int y)
{
  return getMapViewLatLonAt(view, x, y);
}

// Names of handed-over lines that were not taken, told with the next line.
int copyDataNotTaken;

// Queues the load of one name in the batch, or counts it refused.
void takeWord(void *data, const char *word, int problem)
{
  LoadBatch *batch = (LoadBatch *)data;
  int reason = getHandoverWordReason(problem);
  if (reason >= 0) {
    if (diag) printf("Command line file refused: %s\n", word);
    countLoadBatchRefused(batch, reason, 1, word);
    return;
  }
  // A log line only when a log switch asked for one.
  if (logExtra || logMsg) wlog("Command line file: %s", word);
  if (diag) printf("Command line file: %s\n", word);
  addLoadBatchName(batch, word);
}

}  // namespace

void onMapWindowCommandLine(MapView *view, intptr_t key, int handover)
{
  String *line = takeMapWindowPayload(key);
  if (!line) return;  // not a payload this program posted
  // The files are loaded one after another, and what became of them (and of
  // the names refused here) is told in one box after the last.
  LoadBatch *batch = openLoadBatch(view->window, handover);
  if (!batch) {
    notifyWarning(view->window ? getWindowHandle(view->window) : NULL,
                  "There is not enough memory to load the files of the command line.");
    freeString(line);
    return;
  }
  countLoadBatchRefused(batch, HANDOVER_REFUSED_NOT_TAKEN, copyDataNotTaken, NULL);
  copyDataNotTaken = 0;
  if (line->text[0]) {
    if (diag) printf("Commandline: %s\n", line->text);
    if (logExtra) wlog("Commandline: %s", line->text);
    splitMapWindowCommandLine(line->text, takeWord, batch);
  }
  freeString(line);
  runLoadBatch(batch);
}

void onMapWindowFirstShow(MapView *view)
{
  if (!view->window) {
    if (diag) printf("ID_FIRSTSHOW winmajors NULL view->window\n");
    return;
  }
  if (diag) printf("ID_FIRSTSHOW winmajors\n");
  if (logExtra) wlog("ID_FIRSTSHOW setting state, etc.");
  setWindowState(view->window, getWindowState(view->window));
  if (hasWindowMenu(view->window)) updateMapWindowMenuBar(view);
  bringMapWindowForward(view);
}

void onMapWindowRatio(MapView *view, intptr_t ratio)
{
  Window *window = view->window;
  if (!window) return;
  if (getWindowState(window) != WINDOW_NORMAL) {
    printf("SETASPECT can only be used in a Restored window\n");
    return;
  }
  Canvas *canvas = window->canvas;
  int left = 0, top = 0, width = 0, height = 0;
  if (!canvas || getMapWindowOuter(view, &left, &top, &width, &height) != 0) return;
  MapWindowRatio in;
  in.ratioX = (int)(((uintptr_t)ratio >> 16) & 0xFFFF);
  in.ratioY = (int)((uintptr_t)ratio & 0xFFFF);
  in.canvasWidth = canvas->width;
  in.canvasHeight = canvas->height;
  in.frameWidth = width - canvas->width;
  in.frameHeight = height - canvas->height;
  in.screenWidth = window->screenWidth;
  in.screenHeight = window->screenHeight;
  in.left = left;
  in.top = top;
  MapWindowPlace place;
  int rc = getMapWindowRatioPlace(&in, &place);
  if (rc == MW_RATIO_BAD) {
    printf("SETASPECT ratio %d:%d refused\n", in.ratioX, in.ratioY);
    return;
  }
  if (rc == MW_RATIO_SAME) return;
  moveMapWindow(view, place.left, place.top, place.width, place.height);
  // The box shows the new ratio at once, and whether the view may be saved.
  refreshRatiBox(view->app);
}

const char *getMapWindowPopupName(int type, int test)
{
  switch (type) {
  case SPRITE_AREA: return "menuarea";
  case SPRITE_BACKGROUND: return test ? "menutest" : "menuback";
  case SPRITE_IMAGE: return "menuimage";
  case SPRITE_ROUTE: return "menuroute";
  case SPRITE_SCALE: return "menuscale";
  case SPRITE_TRACK: return "menutrack";
  case SPRITE_WAYPOINT: return "menuwaypt";
  default: return NULL;
  }
}

intptr_t onMapWindowCreate(MapView *view, HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  // The RatiBox look-up runs on this thread only; the flag is kept for the
  // log line that says the first window was made.
  if (firstCreate) firstCreate = 0;
  if (diag) printf("WM_CREATE winmajors\n");
  // The view learns its window only once creation has returned: the first
  // show is posted to the window bound to the handle.
  postWindowMessage(getWindowFromHandle(handle), WINDOW_MSG_COMMAND, MWC_FIRST_SHOW, 0);
  return passMapWindowMessage(handle, message, first, second);
}

intptr_t onMapWindowSize(MapView *view, HWND handle, uintptr_t first, intptr_t second)
{
  int kind = (int)first;
  if (kind != WINDOW_SIZE_RESTORED && kind != WINDOW_SIZE_MAXIMISED)
    return passMapWindowMessage(handle, MW_SIZE, first, second);
  if (view->window) {
    // A resized window is drawn at once, whatever the redraw gate says.
    int rc = view->app ? drawAppMapViews(view->app, view) : 0;
    if (rc && diag) printf("WM_SIZE drawAppMapViews1 rc=%d\n", rc);
  }
  SysOrg *sysorg = sysorgOf(view);
  Dialog *rati = sysorg ? findSysOrgDialog(sysorg, DIALOG_RATI) : NULL;
  HWND ratiWindow = rati ? rati->window : NULL;
  if (ratiWindow) postMapWindowRati(ratiWindow);
  return 0;
}

intptr_t onMapWindowClose(MapView *view, HWND handle, uintptr_t first, intptr_t second)
{
  AppBase *app = view->app;
  Window *window = view->window;
  SysOrg *sysorg = sysorgOf(view);
  if (sysorg && window && isSysOrgDialogFor(sysorg, window, DIALOG_PROGRESS)) {
    notifyWarning(handle,
                  "A background task is running for this window and therefore it cannot be closed.  Please cancel "
                  "the task (or wait for it to end) and then try again.");
    return 0;
  }
  if (isAppOnlyView(app, view)) {
    int unsaved = getAppUnsaved(app);
    if (unsaved) {
      char head[200];
      formatAppUnsavedHead(unsaved, head, sizeof head);
      int answer = notify(handle, NOTIFY_QUESTION,
                          "%s\nDo you want to exit without saving the changes?\n\nChoose Yes to exit, or No to "
                          "return to Orbelund.",
                          head);
      if (answer != NOTIFY_ANSWER_YES) return 0;
      // The question let other messages run: the view may have gone meanwhile.
      if (!isAppView(app, view) || getWindowView(getWindowFromHandle(handle)) != view) return 0;
    }
  }
  int last = isAppOnlyView(app, view);
  releaseMapWindowDecor(view);
  // Loads queued for the window go with it.
  dropLoadBatches(window);
  removeAppView(app, view);
  // Commands still queued die with the last window: their payloads go now.
  if (last) freeMapWindowPayloads();
  if (diag) printf("WM_CLOSE done\n");
  return passMapWindowMessage(handle, MW_CLOSE, first, second);
}

intptr_t onMapWindowCopyData(MapView *view, HWND handle, uintptr_t first, intptr_t second)
{
  // A second start waits for the answer: whether its line was taken.
  const MapViewCopyData *data = (const MapViewCopyData *)second;
  if (data && data->code == MW_COPYDATA_ID) return onMapViewCopyData(view, data);
  return passMapWindowMessage(handle, MW_COPYDATA, first, second);
}

intptr_t onMapWindowKeyDown(MapView *view, int key)
{
  Mouse *mouse = mouseOf(view);
  if (mouse && mouse->left) return 0;
  int dx = 0, dy = 0;
  if (!getMapWindowArrowStep(key, &dx, &dy) || !view->maps[0]) return 0;
  setCentre(view, view->centreX + dx, view->centreY + dy, "setMapViewLL1");
  sendCommand(view, MWC_REDRAW);
  return 0;
}

intptr_t onMapWindowChar(MapView *view, int ch)
{
  Mouse *mouse = mouseOf(view);
  if (mouse && mouse->left) return 0;
  AppBase *app = view->app;
  MapWindowKey key = getMapWindowKey(ch, app->lastKey, isMapWindowControlDown(), testMode);
  switch (key.action) {
  case MWK_POST: postCommand(view, key.command); break;
  case MWK_SEND: sendCommand(view, key.command); break;
  case MWK_FULL_SCREEN: toggleWindowState(view->window); break;
  case MWK_OPACITY_UP:
  case MWK_OPACITY_DOWN:
    if (view->maps[0]) {
      stepMapViewOpacity(view, key.action == MWK_OPACITY_UP ? 5 : -5);
      refreshTranspaBox(app);
      sendCommand(view, MWC_REDRAW);
    }
    break;
  case MWK_PRINT_MEMORY:
    printf("kqxmalloced: %0.1fMB\n", (double)kqxmalloced() / 1048576.0);
    if (view->window) printf("screen: %d x %d\n", view->window->screenWidth, view->window->screenHeight);
    break;
  case MWK_PRINT_TIME: printf("'x' pressed ...\n"); break;
  case MWK_UNKNOWN:
    if (diag) printf("WM_CHAR 0x%02x '%c' %d\n", ch & 0xFF, ch > 31 && ch < 127 ? ch : '?', ch);
    break;
  default: break;
  }
  app->lastKey = (unsigned char)ch;
  return 0;
}

intptr_t onMapWindowMouseMove(MapView *view, HWND handle, uintptr_t first, intptr_t second)
{
  if (!view->dragging) {
    sendCommand(view, MWC_REDRAW);
    return 0;
  }
  AppBase *app = view->app;
  Sprite *mark = getAppSpriteActive(app);
  if (!mark) mark = getAppBackground(app);
  if (!mark) return 0;
  if (!isSpriteDraggable(mark)) return passMapWindowMessage(handle, MW_MOUSEMOVE, first, second);
  Mouse *mouse = mouseOf(view);
  Canvas *canvas = canvasOf(view);
  if (!mouse || !canvas) return 0;
  int zoom = view->zoom;
  switch (getSpriteType(mark)) {
  case SPRITE_AREA:
  case SPRITE_IMAGE: {
    Area *area = castArea(mark);
    if (!area) break;
    if (area->dragEdges == AREA_WHOLE) {
      int x = (int)((int64_t)LonToGX(area->dragAnchorLon, zoom) + mouse->x - mouse->pressX);
      int y = (int)((int64_t)LatToGY(area->dragAnchorLat, zoom) + mouse->y - mouse->pressY);
      int rc = moveArea(area, x, y, zoom);
      if (rc > 0 && diag) printf("moveArea warning, rc=%d\n", rc);
      if (rc < 0) printf("moveArea failed, rc=%d\n", rc);
    } else {
      int x = (int)((int64_t)view->centreX + mouse->x - canvas->width / 2);
      int y = (int)((int64_t)view->centreY + mouse->y - canvas->height / 2);
      if (area->dragEdges & AREA_EDGE_SOUTH) y += area->captionHeight;
      int rc = moveAreaBounds(area, area->dragEdges, x, y, zoom);
      if (rc < 0) printf("moveAreaBounds failed, rc=%d\n", rc);
    }
    break;
  }
  case SPRITE_BACKGROUND: {
    if (!view->maps[0]) return 0;
    int gx = 0, gy = 0;
    getMapWindowPanCentre(mouse->pressX, mouse->pressY, view->dragX, view->dragY, mouse->x, mouse->y, &gx, &gy);
    setCentre(view, gx, gy, "setMapViewLL0");
    break;
  }
  case SPRITE_ROUTE: {
    Route *route = castRoute(mark);
    Waypt *point = getAppWayptActive(app);
    if (route && point) moveRouteWaypt(route, point, positionAt(view, mouse->x - mouse->grabX, mouse->y - mouse->grabY));
    break;
  }
  case SPRITE_SCALE: {
    Scale *scale = castScale(mark);
    if (scale) moveScale(scale, mouse->x - mouse->pressX, mouse->y - mouse->pressY);
    break;
  }
  case SPRITE_TRACK: break;
  case SPRITE_WAYPOINT: {
    Waypt *point = castWaypt(mark);
    if (point) setWayptLatLon(point, positionAt(view, mouse->x - mouse->grabX, mouse->y - mouse->grabY));
    break;
  }
  default: printf("MouseMove: bad sprite type hit: %d\n", getSpriteType(mark)); break;
  }
  sendCommand(view, MWC_REDRAW);
  return 0;
}

intptr_t onMapWindowLeftDown(MapView *view)
{
  AppBase *app = view->app;
  if (diag) {
    LatLon p = getMapViewLatLonMouse(view);
    printf("Mouse latlon: %.8g %.8g\n", p.lat, p.lon);
  }
  updateMapViewCursor(view);
  Sprite *mark = getAppSpriteActive(app);
  if (!mark) mark = getAppBackground(app);
  if (!mark) return 0;
  view->dragX = view->centreX;
  view->dragY = view->centreY;
  switch (getSpriteType(mark)) {
  case SPRITE_AREA:
  case SPRITE_IMAGE: {
    Area *area = castArea(mark);
    if (area) {
      area->dragAnchorLat = getAreaStat(area, AREA_STAT_SOUTH);
      area->dragAnchorLon = getAreaStat(area, AREA_STAT_WEST);
    }
    break;
  }
  case SPRITE_BACKGROUND:
  case SPRITE_WAYPOINT: break;
  case SPRITE_ROUTE:
    // A press on the route's line adds a point there, which the drag moves.
    if (!getAppWayptActive(app)) sendCommand(view, MWC_ROUTE_ADD_POINT);
    break;
  case SPRITE_SCALE: {
    Scale *scale = castScale(mark);
    if (scale && scale->properties) {
      scale->dragAnchorX = scale->properties->offsetX;
      scale->dragAnchorY = scale->properties->offsetY;
    }
    break;
  }
  default: return 0;
  }
  view->dragging = 1;
  return 0;
}

intptr_t onMapWindowLeftUp(MapView *view)
{
  view->dragging = 0;
  updateMapViewCursor(view);
  return 0;
}

intptr_t onMapWindowRightDown(MapView *view)
{
  view->dragging = 0;
  updateMapViewCursor(view);
  AppBase *app = view->app;
  Sprite *mark = getAppSpriteActive(app);
  if (!mark) mark = getAppBackground(app);
  int type = getSpriteType(mark);
  const char *name = getMapWindowPopupName(type, testMode);
  if (!name) {
    if (diag) printf("unexpected RBUTT sptype=%d\n", type);
    return 0;
  }
  postMapWindowString(view->window, MWC_POPUP, makeStringc(name));
  return 0;
}

intptr_t onMapWindowMiddleDown(MapView *view)
{
  view->dragging = 0;
  return 0;
}

intptr_t onMapWindowWheel(MapView *view, HWND handle, uintptr_t first, intptr_t second)
{
  int command = takeMapWindowWheel(mouseOf(view));
  sendCommand(view, command);
  if (command == MWC_REDRAW) return 0;
  return passMapWindowMessage(handle, MW_MOUSEWHEEL, first, second);
}

intptr_t onMapWindowLeave(MapView *view)
{
  view->dragging = 0;
  setMapViewCursor(view, MAPVIEW_CURSOR_ARROW);
  sendCommand(view, MWC_REDRAW);
  return 0;
}

intptr_t onMapWindowDropFiles(MapView *view, uintptr_t drop)
{
  takeMapWindowDrop(view, drop);
  return 0;
}

intptr_t onMapWindowAbout(MapView *view)
{
  showMapWindowAbout(view);
  return 0;
}

intptr_t onMapWindowCommand(MapView *view, HWND handle, uintptr_t first, intptr_t second)
{
  int command = (int)(first & 0xFFFF);
  AppBase *app = view->app;
  switch (command) {
  case MWC_REDRAW:
  case MWC_REDRAW_SETTINGS: setAppPendingView(app, view); return 0;
  case MWC_DRAW: {
    int rc = drawAppMapViews(app, view);
    if (rc && diag) printf("WM_SIZE drawAppMapViews1 rc=%d\n", rc);
    return 0;
  }
  case MWC_FIRST_SHOW: onMapWindowFirstShow(view); return 0;
  case MWC_COPYDATA_LINE:
  case MWC_COMMAND_LINE: onMapWindowCommandLine(view, second, command == MWC_COPYDATA_LINE); return 0;
  case MWC_POPUP: {
    String *name = takeMapWindowPayload(second);
    if (name) showMapWindowPopup(view, name->text);
    freeString(name);
    return 0;
  }
  case MWC_RATIO: onMapWindowRatio(view, second); return 0;
  default: break;
  }
  if (command < 102 || command > 993) return passMapWindowMessage(handle, MW_COMMAND, first, second);
  if (runMapCommand(view, command, second) == MAPCOMMAND_DEFAULT)
    return passMapWindowMessage(handle, MW_COMMAND, first, second);
  return 0;
}

namespace {

intptr_t dispatchMapWindowMessage(MapView *view, HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  switch (message) {
  case MW_CREATE: return onMapWindowCreate(view, handle, message, first, second);
  case MW_SIZE: return onMapWindowSize(view, handle, first, second);
  case MW_PAINT:
  case MW_RBUTTONUP:
  case MW_MBUTTONUP: return 0;
  case MW_CLOSE: return onMapWindowClose(view, handle, first, second);
  case MW_COPYDATA: return onMapWindowCopyData(view, handle, first, second);
  case MW_HELP: postCommand(view, MWC_HELP); return 0;
  case MW_KEYDOWN: return onMapWindowKeyDown(view, (int)first);
  case MW_CHAR: return onMapWindowChar(view, (int)first);
  case MW_COMMAND: return onMapWindowCommand(view, handle, first, second);
  case MW_INITMENUPOPUP:
    updateMapWindowMenuBar(view);
    return passMapWindowMessage(handle, message, first, second);
  case MW_MOUSEMOVE: return onMapWindowMouseMove(view, handle, first, second);
  case MW_LBUTTONDOWN: return onMapWindowLeftDown(view);
  case MW_LBUTTONUP: return onMapWindowLeftUp(view);
  case MW_RBUTTONDOWN: return onMapWindowRightDown(view);
  case MW_MBUTTONDOWN: return onMapWindowMiddleDown(view);
  case MW_MOUSEWHEEL: return onMapWindowWheel(view, handle, first, second);
  case MW_DROPFILES: return onMapWindowDropFiles(view, first);
  case MW_MOUSELEAVE: return onMapWindowLeave(view);
  case MW_PRINT_LINE: printf("Orbelund map window: test line received\n"); return 0;
  case MW_ABOUT: return onMapWindowAbout(view);
  default: return passMapWindowMessage(handle, message, first, second);
  }
}

}  // namespace

intptr_t winclient(HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  Window *window = getWindowFromHandle(handle);
  if (!window) {
    if (diag) printf("winclient window NULL\n");
    notify(handle, NOTIFY_ICON_ERROR, "Window is NULL at winclient");
    return 0;
  }
  MapView *view = getWindowView(window);
  if (!view || (!view->window && message != MW_CREATE)) return passMapWindowMessage(handle, message, first, second);
  if (!view->app) {
    printf("App is NULL at winclient [doom]\n");
    return passMapWindowMessage(handle, message, first, second);
  }
  // A handler that waits for the user (a box, a question, a file dialog, a
  // menu) lets other messages run, and its answer acts on what it counted:
  // a batch's load that comes meanwhile, for any window, waits until the
  // handler has returned. Looked at before this message holds the loads.
  if (message == MW_COMMAND && (first & 0xFFFF) == MWC_LOAD_GPX && parkLoadBatchLoad(second)) return 0;
  // A box that holds the window has the user's input, even where the window
  // was made the active one behind it.
  if (isMapWindowUserInput(message, first) && !isMapWindowEnabled(handle)) {
    if (logExtra) wlog("winclient: input 0x%04x to a window a box holds is not taken", (unsigned)message);
    // Nor is a part turn of the wheel kept, to zoom with the next turn.
    Mouse *mouse = mouseOf(view);
    if (message == MW_MOUSEWHEEL && mouse) mouse->wheelTotal = 0;
    return 0;
  }
  holdBatchLoads();
  intptr_t result = dispatchMapWindowMessage(view, handle, message, first, second);
  releaseBatchLoads();
  return result;
}

// ---- The view's entry points, kept for the callers that already use them ----

intptr_t handleMapViewMessage(HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  return winclient(handle, message, first, second);
}

int onMapViewCopyData(MapView *view, const MapViewCopyData *data)
{
  if (!view || !data || data->code != MW_COPYDATA_ID) return 0;
  // A line without words only brought the window to the front.
  const char *text = (const char *)data->bytes;
  if (!text || data->length == 0 || !text[0]) return 1;
  int notTaken = 0;
  String *line = takeMapWindowCopyData(data->code, data->bytes, data->length, &notTaken);
  // Not queued: the answer 0 has the sender tell the user of every name.
  if (!line || postMapWindowString(view->window, MWC_COPYDATA_LINE, line) != 0) return 0;
  // The sender waits for this message: the files are taken, and the names
  // beyond the room (only a sender other than ours sends them) are told
  // with the line, after it returns.
  copyDataNotTaken += notTaken;
  return 1;
}

void onMapViewCommand(MapView *view, int command, intptr_t param)
{
  if (!view || !view->window) return;
  onMapWindowCommand(view, getWindowHandle(view->window), (uintptr_t)command, param);
}

void onMapViewClose(MapView *view)
{
  if (!view) return;
  Window *window = view->window;
  dropLoadBatches(window);
  removeAppView(view->app, view);
  destroyWindow(window);
}

void onMapViewSize(MapView *view, int kind)
{
  if (!view || !view->app) return;
  if (kind == WINDOW_SIZE_RESTORED || kind == WINDOW_SIZE_MAXIMISED) drawAppMapViews(view->app, view);
}
