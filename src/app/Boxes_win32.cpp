// The modeless boxes: one maker and one set of shared message handling for
// all of them; each box's procedure hands its own messages to named
// functions. Decisions are taken by the portable functions of Boxes.cpp.
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/Boxes.h"
#include "app/Boxes_win32.h"
#include "app/LoadBatch.h"
#include "app/MapView.h"
#include "app/StatisticsBox.h"
#include "app/notify.h"
#include "foundation/Log.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/widetext.h"
#include "foundation/widetext_win32.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

// The record bound to a Go to dialog through GOTO_PROP. location holds the last text that parsed;
// locationGood says whether the edit's current text does. name is set only when nameGiven is set,
// and freed by gotoNameChanged and freeGotoRecord.
struct GotoBox {
  BoxHead head;
  Window *window;
  LatLon location;
  unsigned char locationGood;
  unsigned char nameGiven;
  String *name;
};

// initialX : initialY is the canvas ratio when the box opened, and Reset returns to it. x and y
// are the entered values, NaN when not a number. Apply commands go to mapWindow.
struct RatiBox {
  BoxHead head;
  Window *window;
  HWND mapWindow;
  int initialX, initialY;
  double x, y;
};

// mark and routePoint are the ones the box was opened for; freeStatRecord frees neither.
struct StatisticsBox {
  BoxHead head;
  Sprite *mark;
  Waypt *routePoint;
  Window *window;
};

// Opacities are read from and written to view directly, so each slider move takes effect on the
// view at once.
struct TranspaBox {
  BoxHead head;
  Window *window;
  MapView *view;
};

void traceBoxMessage(UINT message, WPARAM first, LPARAM second)
{
  // Nothing is formatted unless a switch is on. second goes through uintptr_t so that a
  // pointer-sized LPARAM is widened without sign extension.
  if (!diagMsg && !logMsg) return;
  char line[BOX_TRACE_SIZE];
  formatBoxTrace(line, message, (uint64_t)first, (uint64_t)(uintptr_t)second);
  if (diagMsg) printf("%s\n", line);
  if (logMsg) wlog("%s", line);
}

void clipBoxBar(BoxHead *head, HWND bar)
{
  // Repeated scroll messages from the same bar skip the re-clip. clippedBar is recorded even if
  // ClipCursor fails, so releaseBoxClip still calls ClipCursor(NULL) later.
  if (head->clippedBar == bar) return;
  RECT r;
  GetWindowRect(bar, &r);
  head->clippedBar = bar;
  if (!ClipCursor(&r) && diag) printf("ClipCursor=%d failed\n", (int)GetLastError());
}

void releaseBoxClip(BoxHead *head)
{
  // Only a box that recorded a clip releases it, so closing one box does not free a confinement
  // set elsewhere.
  if (head->clippedBar) {
    head->clippedBar = NULL;
    ClipCursor(NULL);
  }
}

// The record's end: the pointer released, the brush deleted, the property
// and the list entry dropped. The caller frees what its record owns beyond
// the head, then the record.
void endBox(BoxHead *head, HWND dialog)
{
  releaseBoxClip(head);
  if (head->brush) DeleteObject(head->brush);
  head->brush = NULL;
  // The property is dropped before the list entry. A message arriving after this finds no record
  // and falls through the procedure's NULL check.
  dropwinprop(dialog, head->prop);
  if (head->app && head->app->sysorg) dropSysOrgDialog(head->app->sysorg, dialog);
}

// The shared maker: creates the dialog from its template, binds the record,
// lists it and sets the caption and icon. Any failure destroys the dialog
// again and returns NULL, and the caller frees its record: no window lives on
// without its record or its list entry.
HWND makeBox(BoxHead *head, AppBase *app, HWND parent, const char *templ, DLGPROC proc, const char *prop, int type,
             const char *what, const char *purpose)
{
  head->app = app;
  head->prop = prop;
  // A dialog of 16-bit text, so that its edits take typed characters of
  // any script (an 8-bit dialog's edits get the code page's form of them).
  wchar_t name[64];
  HWND dialog = widenText(templ, (uint16_t *)name, 64) >= 0
                    ? CreateDialogParamW(GetModuleHandleW(NULL), name, parent, proc, 0)
                    : NULL;
  if (!dialog) {
    printf("Could not create %s dialog, err=%d\n", what, (int)GetLastError());
    return NULL;
  }
  // Until this property is set, the procedures find no record and only answer WM_INITDIALOG with
  // TRUE. Every message sent during CreateDialogParamW therefore skips the handlers.
  if (setwinprop(dialog, prop, head) != 0) {
    printf("Could not create dialog property\n");
    dropwinprop(dialog, prop);
    DestroyWindow(dialog);
    return NULL;
  }
  // An application without a sysorg counts as a failed listing (-1).
  int rc = app->sysorg ? addSysOrgDialog(app->sysorg, dialog, type) : -1;
  if (rc != 0) {
    printf("addAppDialog failed; rc=%d\n", rc);
    // Unbound first, so the destruction does not free the caller's record.
    dropwinprop(dialog, prop);
    DestroyWindow(dialog);
    return NULL;
  }
  head->dialog = dialog;
  // Deleted in endBox; colourBoxEdit returns it to paint each edit's background.
  head->brush = CreateSolidBrush(BOX_BACKGROUND);
  char caption[120];
  snprintf(caption, sizeof caption, "%s - %s", SYSORG_PRODUCT, purpose);
  putWindowText(dialog, caption);
  HICON icon = LoadIconA(GetModuleHandleA(NULL), "icon");
  if (icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)icon);
  return dialog;
}

int isBoxOpen(AppBase *app, int type)
{
  return app && app->sysorg && isSysOrgDialog(app->sysorg, type);
}

// WM_CTLCOLOREDIT's first parameter is the edit's device context. A bad edit gets dark red text;
// every edit gets the pale yellow background and brush.
LRESULT colourBoxEdit(BoxHead *head, WPARAM first, int bad)
{
  HDC dc = (HDC)first;
  SetTextColor(dc, bad ? BOX_TEXT_BAD : BOX_TEXT_GOOD);
  SetBkColor(dc, BOX_BACKGROUND);
  return (LRESULT)head->brush;
}

// The edit's whole text when it fits size; else -1 (never a cut text).
int readBoxEdit(HWND dialog, int id, char *out, int size)
{
  // out is emptied first, so a missing edit or a failed read yields "" and 0, as an empty edit
  // does. A 30-byte text with size 24 returns -1 and leaves out as "".
  out[0] = 0;
  HWND edit = GetDlgItem(dialog, id);
  String *text = edit ? readWindowText(edit) : NULL;
  if (!text) return 0;
  int n = (int)strlen(text->text);
  if (n < size) memcpy(out, text->text, (size_t)n + 1);
  freeString(text);
  return n < size ? n : -1;
}

namespace {

// Every setting these boxes read or store lives in this section.
const char SECTION[] = "AppBase";
// One property name per box type binds its dialog window to its record.
const char GOTO_PROP[] = "Goto_DD";
const char RATI_PROP[] = "Rati_DD";
const char TRANSPA_PROP[] = "Opacity_DD";
const char STAT_PROP[] = "Stat_DD";
// The TranspaBox's own command: show the view's opacities again.
enum { TRANSPA_REFRESH = 93 };

// ---- Go to location ----

void gotoGuide(GotoBox *box)
{
  HWND d = box->head.dialog;
  GotoGuidance g = getGotoGuidance(box->locationGood, box->nameGiven);
  if (g.line11) putItemText(d, 11, g.line11);
  if (g.line12) putItemText(d, 12, g.line12);
  putItemText(d, 13, g.line13);
  // The control that runs gotoDone is enabled only while the location parses.
  EnableWindow(GetDlgItem(d, 91), box->locationGood);
}

void gotoLocationChanged(GotoBox *box)
{
  char text[GOTO_TEXT_SIZE];
  // Runs on every EN_UPDATE. Since the location edit has no length limit, a text beyond
  // GOTO_TEXT_SIZE reads as -1 and becomes GOTO_TOO_LONG without being parsed.
  int rc = readBoxEdit(box->head.dialog, 22, text, sizeof text);
  rc = rc < 0 ? GOTO_TOO_LONG : parseGotoLocation(text, &box->location);
  box->locationGood = rc == 0;
  if (diag) printf("GOID edit len %d, rc=%d\n", (int)strlen(text), rc);
  putItemText(box->head.dialog, 11, getGotoPrompt(rc));
  putItemText(box->head.dialog, 12, getGotoError(rc));
  // Each good text is stored at once as GotoLast, so the next box opens with it even if this one
  // is cancelled.
  if (box->locationGood) savePersistent(box->head.app->settings, SECTION, "GotoLast", text);
  // The repaint makes WM_CTLCOLOREDIT pick the new good or bad colour.
  InvalidateRect(GetDlgItem(box->head.dialog, 22), NULL, TRUE);
  gotoGuide(box);
}

void gotoNameChanged(GotoBox *box)
{
  // The old name is freed first, so a name that became blank leaves no stale copy. The read text's
  // ownership passes to the box only when it holds more than blanks.
  box->nameGiven = 0;
  freeString(box->name);
  box->name = NULL;
  // The whole name, however many bytes its characters take.
  String *text = readWindowText(GetDlgItem(box->head.dialog, 32));
  if (text && isGotoName(text->text)) {
    box->name = text;
    box->nameGiven = 1;
    if (testMode) printf("GOID_NAME new name: '%s'\n", text->text);
  } else {
    freeString(text);
  }
  gotoGuide(box);
}

void gotoInit(GotoBox *box)
{
  // Starts empty so a missing GotoLast setting parses as GOTO_EMPTY.
  char text[GOTO_TEXT_SIZE] = "";
  HWND d = box->head.dialog;
  // The location edit takes all that is typed or pasted (0: the largest
  // limit): an edit that cut a pasted text could turn a bad text into a good
  // position. A text too long to parse is refused whole.
  SendDlgItemMessageA(d, 22, EM_LIMITTEXT, 0, 0);
  SendDlgItemMessageA(d, 32, EM_LIMITTEXT, GOTO_EDIT_LIMIT, 0);
  char examples[GOTO_EXAMPLES_SIZE];
  putItemText(d, 23, formatGotoExamples(examples, sizeof examples));
  getPersistent(box->head.app->settings, SECTION, "GotoLast", text, sizeof text);
  // The stored text is parsed before it is put in the edit, so a bad stored value never reaches
  // it.
  box->locationGood = parseGotoLocation(text, &box->location) == 0;
  if (box->locationGood) {
    putItemText(d, 22, text);  // runs the parse again
    // Selected, so that what is typed replaces the old position.
    SendDlgItemMessageA(d, 22, EM_SETSEL, 0, -1);
  }
  // With a good text, putItemText has already run the parse, and this only clears the prompt.
  // Otherwise the empty prompt shows and the error line is cleared.
  putItemText(box->head.dialog, 11, box->locationGood ? "" : getGotoPrompt(GOTO_EMPTY));
  if (!box->locationGood) putItemText(box->head.dialog, 12, "");
  gotoGuide(box);
}

void gotoDone(GotoBox *box)
{
  if (diag) printf("Goto Done ...\n");
  MapView *view = box->window ? box->window->view : NULL;
  // Nothing happens without a good location, a view and a base map. The bounds check at the
  // current zoom comes before moving the view, so a refused place leaves the view where it was.
  if (!box->locationGood || !view || !view->maps[0]) return;
  if (!hasTiledMapLatLon(view->maps[0], view->zoom, box->location)) {
    notify(box->head.dialog, MB_ICONEXCLAMATION | MB_OK,
           "The coordinates specified are outside the bounds of the map at this zoom.\n\n"
           "Please try again (perhaps click on the map and zoom out first).");
    return;
  }
  int rc = setMapViewLatLon(view, box->location, view->zoom);
  if (rc < 0) {
    printf("Goto setMapViewLatLon rc=%d\n", rc);
    return;
  }
  // The waypoint is made only after the view moved. It is given box->name through copyString, an
  // empty icon name and the location.
  if (box->nameGiven) {
    Sprite *mark = addAppSpriteUnsaved(box->head.app, SPRITE_WAYPOINT);
    Waypt *point = mark ? castWaypt(mark) : NULL;
    if (point && point->properties) {
      Properties *p = point->properties;
      freeString(p->name);
      p->name = copyString(box->name);
      freeString(p->iconName);
      p->iconName = makeStringc("");
      setWayptLatLon(point, box->location);
    }
    if (testMode) printf("GotoBox setMapViewLatLon and new Waypoint\n");
  } else if (testMode) {
    printf("GotoBox setMapViewLatLon done\n");
  }
  setAppPendingView(box->head.app, view);
  // Posted, so the dialog is destroyed, and its record freed, only after this handler has
  // returned.
  PostMessageA(box->head.dialog, WM_CLOSE, 0, 0);
}

LRESULT gotoCommand(GotoBox *box, WPARAM first)
{
  // Only EN_UPDATE reaches the edits' handlers; their other notifications are ignored.
  int id = LOWORD(first), code = HIWORD(first);
  switch (id) {
  case 22: if (code == EN_UPDATE) gotoLocationChanged(box); break;
  case 32: if (code == EN_UPDATE) gotoNameChanged(box); break;
  case 91: gotoDone(box); break;
  case IDCANCEL:  // Escape
  case 92: PostMessageA(box->head.dialog, WM_CLOSE, 0, 0); break;
  default: break;
  }
  return 0;
}

void freeGotoRecord(GotoBox *box, HWND dialog)
{
  // endBox runs while the record still exists; the name and the record are freed after it.
  endBox(&box->head, dialog);
  freeString(box->name);
  kqxfree(box);
}

INT_PTR handleGotoBox(GotoBox *box, HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  switch (message) {
  // The record is freed on WM_DESTROY, so any way the dialog ends frees it once. WM_CLOSE returns
  // 1 so the default handling is skipped.
  case WM_DESTROY: freeGotoRecord(box, dialog); return 0;
  case WM_CLOSE: DestroyWindow(dialog); return 1;
  case WM_COMMAND: return gotoCommand(box, first);
  case WM_CTLCOLOREDIT:
    // Only the location edit is ever coloured bad.
    return colourBoxEdit(&box->head, first, (HWND)second == GetDlgItem(dialog, 22) && !box->locationGood);
  default: return 0;
  }
}

INT_PTR CALLBACK proxGotoBox(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  traceBoxMessage(message, first, second);
  GotoBox *box = (GotoBox *)getwinprop(dialog, GOTO_PROP);
  // TRUE for WM_INITDIALOG lets the system set the default focus during creation.
  if (!box) return message == WM_INITDIALOG;
  // Its question (a place outside the map) lets other messages run: a
  // batch's load that comes meanwhile waits until it is answered.
  holdBatchLoads();
  // Every handled message is bracketed, not only the one that asks, and each hold is matched by a
  // release.
  INT_PTR result = handleGotoBox(box, dialog, message, first, second);
  releaseBatchLoads();
  return result;
}

// ---- Window aspect ratio ----

void ratiCurrent(RatiBox *box, int *cx, int *cy)
{
  *cx = 3;
  *cy = 2;
  // 3 : 2 stands when the box has no window or canvas; otherwise getCanvasRatio overwrites both.
  if (box->window && box->window->canvas) getCanvasRatio(box->window->canvas, cx, cy);
}

void ratiButtons(RatiBox *box)
{
  int cx, cy;
  ratiCurrent(box, &cx, &cy);
  // Recomputed from the live canvas each time, so a resize reported through refreshRatiBox updates
  // the buttons.
  RatiButtons b = getRatiButtons(box->x, box->y, cx, cy, box->initialX, box->initialY);
  HWND d = box->head.dialog;
  // Controls 81 to 84 take reset, apply, save and done in that order.
  EnableWindow(GetDlgItem(d, 81), b.reset);
  EnableWindow(GetDlgItem(d, 82), b.apply);
  EnableWindow(GetDlgItem(d, 83), b.save);
  EnableWindow(GetDlgItem(d, 84), b.done);
}

void ratiTexts(RatiBox *box)
{
  int cx, cy;
  char line[120];
  ratiCurrent(box, &cx, &cy);
  formatRatiCurrent(line, sizeof line, cx, cy, box->initialX, box->initialY);
  putItemText(box->head.dialog, 11, line);
  ratiButtons(box);
}

void ratiShowValues(RatiBox *box)
{
  char text[RATI_TEXT_SIZE];
  // Setting an edit runs its update, which reads the value back.
  putItemText(box->head.dialog, 22, formatRatiValue(text, box->x));
  putItemText(box->head.dialog, 32, formatRatiValue(text, box->y));
}

void ratiRefresh(RatiBox *box)
{
  ratiTexts(box);
  // The prompt is written before the values. Setting the edits runs ratiEdited, whose verdict
  // replaces the prompt unless both edits are empty.
  putItemText(box->head.dialog, 12, RATI_PROMPT);
  ratiShowValues(box);
}

void ratiEdited(RatiBox *box, int id)
{
  char text[RATI_TEXT_SIZE];
  // A text too long for the buffer counts as not a number, like any unreadable text.
  double v = readBoxEdit(box->head.dialog, id, text, sizeof text) < 0 ? NAN : readRatiValue(text);
  if (id == 22) box->x = v;
  else box->y = v;
  int good = 0;
  // The prompt stays until either edit holds text, so an empty box shows no error.
  int entered = GetWindowTextLengthA(GetDlgItem(box->head.dialog, 22)) > 0 ||
                GetWindowTextLengthA(GetDlgItem(box->head.dialog, 32)) > 0;
  putItemText(box->head.dialog, 12, getRatiMessage(box->x, box->y, entered, &good));
  if (good) {
    char value[RATI_TEXT_SIZE];
    // Good values are stored on every valid edit, not only on Apply, and makeRatiBox reads them
    // back at the next opening.
    savePersistent(box->head.app->settings, SECTION, "RatioX", formatRatiValue(value, box->x));
    savePersistent(box->head.app->settings, SECTION, "RatioY", formatRatiValue(value, box->y));
  }
  InvalidateRect(GetDlgItem(box->head.dialog, id), NULL, TRUE);
  ratiButtons(box);
}

void ratiApply(RatiBox *box, int done)
{
  int rx, ry;
  if (getRatiApply(box->x, box->y, &rx, &ry) != 0) {
    printf("Bad X or Y value for RAID_APPLY/DONE\n");
    return;
  }
  // rx goes in the high 16 bits and ry in the low, so 16 : 9 travels as 0x00100009. Both fit
  // because neither exceeds RATI_MAX. SendMessageA returns after the map window has handled each
  // command, so ratiRefresh reads the ratio as it was left.
  SendMessageA(box->mapWindow, WM_COMMAND, 906, (LPARAM)(((uint32_t)rx << 16) | (uint32_t)ry));
  SendMessageA(box->mapWindow, WM_COMMAND, APP_CMD_REDRAW_SETTINGS, 0);
  ratiRefresh(box);
  if (done) PostMessageA(box->head.dialog, WM_CLOSE, 0, 0);
}

LRESULT ratiCommand(RatiBox *box, WPARAM first)
{
  int id = LOWORD(first), code = HIWORD(first);
  switch (id) {
  case 22:
  case 32:
    if (code == EN_UPDATE) ratiEdited(box, id);
    break;
  // Swaps the values as they stand, NaN included, and ratiRefresh rewrites both edits.
  case 41: {
    double t = box->x;
    box->x = box->y;
    box->y = t;
    ratiRefresh(box);
    break;
  }
  // The values return to the opening ratio, which is applied only if the canvas has moved from it.
  // The reset control is then disabled.
  case 81: {
    int cx, cy;
    box->x = box->initialX;
    box->y = box->initialY;
    ratiRefresh(box);
    ratiCurrent(box, &cx, &cy);
    if (cx != box->initialX || cy != box->initialY) ratiApply(box, 0);
    EnableWindow(GetDlgItem(box->head.dialog, 81), FALSE);
    break;
  }
  case 82: ratiApply(box, 0); break;
  case 84: ratiApply(box, 1); break;
  // The box only forwards this command to the map window; it stores nothing itself.
  case 83: SendMessageA(box->mapWindow, WM_COMMAND, 973, 0); break;
  case IDCANCEL: PostMessageA(box->head.dialog, WM_CLOSE, 0, 0); break;  // Escape
  case 91: ratiRefresh(box); break;
  // Sent by refreshRatiBox after a resize. It updates the current-ratio line and buttons but
  // leaves the typed values alone.
  case 93: ratiTexts(box); break;
  default: break;
  }
  return 0;
}

void freeRatiRecord(RatiBox *box, HWND dialog)
{
  endBox(&box->head, dialog);
  kqxfree(box);
}

INT_PTR CALLBACK proxRatiBox(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  traceBoxMessage(message, first, second);
  RatiBox *box = (RatiBox *)getwinprop(dialog, RATI_PROP);
  if (!box) return message == WM_INITDIALOG;
  switch (message) {
  case WM_DESTROY: freeRatiRecord(box, dialog); return 0;
  case WM_CLOSE: DestroyWindow(dialog); return 1;
  case WM_COMMAND: return ratiCommand(box, first);
  case WM_CTLCOLOREDIT: {
    HWND edit = (HWND)second;
    // Each edit is coloured by its own value, so a NaN or non-whole X colours only the X edit.
    int bad = (edit == GetDlgItem(dialog, 22) && !isRatiWhole(box->x)) ||
              (edit == GetDlgItem(dialog, 32) && !isRatiWhole(box->y));
    return colourBoxEdit(&box->head, first, bad);
  }
  default: return 0;
  }
}

// ---- Transparencies ----

void transpaShow(TranspaBox *box)
{
  char label[TRANSPA_LABEL_SIZE];
  for (int i = 0; i < TRANSPA_SLIDERS; i++) {
    // Both the bar position and the label use 100 - opacity. A control missing from the template
    // is skipped.
    int opacity = getTranspaOpacity(box->view, i);
    HWND bar = GetDlgItem(box->head.dialog, transpaSliders[i].bar);
    if (bar) SetScrollPos(bar, SB_CTL, 100 - opacity, TRUE);
    HWND text = GetDlgItem(box->head.dialog, transpaSliders[i].label);
    if (text) putWindowText(text, formatTranspaLabel(label, opacity));
  }
}

void transpaReset(TranspaBox *box)
{
  if (diag) printf("Opacities reset ...\n");
  // The clip is released before the values jump to their defaults, then the view is handed to
  // setAppPendingView.
  releaseBoxClip(&box->head);
  resetTranspaOpacities(box->view);
  transpaShow(box);
  setAppPendingView(box->head.app, box->view);
}

LRESULT transpaScroll(TranspaBox *box, WPARAM first, LPARAM second)
{
  HWND bar = (HWND)second;
  // Only a scroll bar control sends its window here; a NULL handle or an unknown control number
  // gives -1 and is ignored.
  int index = bar ? findTranspaSlider(GetDlgCtrlID(bar)) : -1;
  if (index < 0) {
    printf("Unexpected opacity slider: %d\n", bar ? GetDlgCtrlID(bar) : 0);
    return 0;
  }
  int code = LOWORD(first);
  if (code == SB_ENDSCROLL) {
    releaseBoxClip(&box->head);
    return 1;
  }
  // Each code other than SB_ENDSCROLL confines the pointer to the bar while it is used. HIWORD is
  // read as a short thumb position.
  clipBoxBar(&box->head, bar);
  int opacity = getTranspaOpacity(box->view, index);
  // A code that changes nothing returns 0 before the view is touched.
  if (!scrollTranspa(&opacity, code, (short)HIWORD(first))) return 0;
  setTranspaOpacity(box->view, index, opacity);
  transpaShow(box);
  setAppPendingView(box->head.app, box->view);
  return 1;
}

void freeTranspaRecord(TranspaBox *box, HWND dialog)
{
  endBox(&box->head, dialog);
  kqxfree(box);
}

INT_PTR CALLBACK proxTranspaBox(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  traceBoxMessage(message, first, second);
  TranspaBox *box = (TranspaBox *)getwinprop(dialog, TRANSPA_PROP);
  if (!box) return message == WM_INITDIALOG;
  switch (message) {
  case WM_DESTROY: freeTranspaRecord(box, dialog); return 0;
  case WM_CLOSE: DestroyWindow(dialog); return 1;
  case WM_COMMAND:
    switch (LOWORD(first)) {
    case 91: transpaReset(box); break;
    case TRANSPA_REFRESH: transpaShow(box); break;
    case IDCANCEL:  // Escape: the opacities are already in place, as with Done
    case 92: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
    default: break;
    }
    return 0;
  // Each pointer move over the box hands the view to setAppPendingView.
  case WM_MOUSEMOVE: setAppPendingView(box->head.app, box->view); return 0;
  case WM_HSCROLL: return transpaScroll(box, first, second);
  // The confinement ends with the pointer's capture, whatever ends it.
  case WM_CAPTURECHANGED:
  case WM_CANCELMODE:
  case WM_ACTIVATE:
    // WM_ACTIVATE releases only when the box is being deactivated.
    if (message != WM_ACTIVATE || LOWORD(first) == WA_INACTIVE) releaseBoxClip(&box->head);
    return 0;
  default: return 0;
  }
}


// ---- Statistics ----

// Copies the line's whole text to the clipboard; only a button click gets here.
void statCopy(StatisticsBox *box, int button)
{
  // getStatCopyText maps the button to its text's id; a negative id copies nothing. An empty text
  // never reaches setcliptext, so the clipboard keeps what it held.
  int id = getStatCopyText(button);
  HWND control = id < 0 ? NULL : GetDlgItem(box->head.dialog, id);
  if (!control) return;
  String *text = readWindowText(control);
  if (!text) {
    printf("Could not malloc for the clipboard text\n");
    return;
  }
  if (!text->text[0]) {
    freeString(text);
    return;
  }
  if (setcliptext(text->text) != 0) printf("Could not put the text on the clipboard\n");
  else if (diag) printf("Clip: %.200s\n", text->text);
  freeString(text);
}

LRESULT statCommand(StatisticsBox *box, WPARAM first)
{
  int id = LOWORD(first);
  // 999 gets the focus when the box opens, and it and Escape both close the box.
  if (id == 999 || id == IDCANCEL) {
    PostMessageA(box->head.dialog, WM_CLOSE, 0, 0);
    return 0;
  }
  // Only a click copies: the read-only texts' own notifications (focus,
  // changes) carry other codes and never reach the clipboard.
  if (HIWORD(first) == BN_CLICKED) statCopy(box, id);
  return 0;
}

void freeStatRecord(StatisticsBox *box, HWND dialog)
{
  endBox(&box->head, dialog);
  kqxfree(box);
}

INT_PTR CALLBACK proxStatisticsBox(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  traceBoxMessage(message, first, second);
  StatisticsBox *box = (StatisticsBox *)getwinprop(dialog, STAT_PROP);
  if (!box) return message == WM_INITDIALOG;
  switch (message) {
  case WM_DESTROY: freeStatRecord(box, dialog); return 0;
  case WM_CLOSE: DestroyWindow(dialog); return 1;
  case WM_COMMAND: return statCommand(box, first);
  default: return 0;
  }
}

}  // namespace

Sprite *getStatisticsBoxMark(AppBase *app)
{
  // Found through the sysorg list and the window property, so this is NULL unless a details box is
  // listed and bound.
  Dialog *d = app && app->sysorg ? findSysOrgDialog(app->sysorg, DIALOG_STATISTICS) : NULL;
  StatisticsBox *box = d ? (StatisticsBox *)getwinprop(d->window, STAT_PROP) : NULL;
  return box ? box->mark : NULL;
}

StatisticsBox *makeStatisticsBox(AppBase *app, MapView *view, Sprite *mark, Waypt *point)
{
  // Only one details box is open at a time, and a mark type without a template gets none. The
  // record is zeroed so every field not set below reads as NULL.
  if (!app || !view || !view->window || !mark || isBoxOpen(app, DIALOG_STATISTICS)) return NULL;
  const char *templ = getStatTemplate(mark->type);
  if (!templ) return NULL;
  StatisticsBox *box = (StatisticsBox *)kqxmalloc(sizeof(StatisticsBox));
  if (!box) {
    printf("Could not malloc for StatisticsBox\n");
    return NULL;
  }
  memset(box, 0, sizeof *box);
  if (diag) printf("Adding StatisticsBox ...\n");
  box->mark = mark;
  box->routePoint = point;
  box->window = view->window;
  char purpose[60];
  snprintf(purpose, sizeof purpose, "%s details",
           mark->type == SPRITE_BACKGROUND ? "Map" : getSpriteTypeName(mark->type));
  if (!makeBox(&box->head, app, getWindowHandle(view->window), templ, proxStatisticsBox, STAT_PROP,
               DIALOG_STATISTICS, "StatisticsBox", purpose)) {
    kqxfree(box);
    return NULL;
  }
  Mouse *mouse = view->window->mouse;
  // Without a mouse, the press position is the pair NaN, NaN for fillStatTexts.
  LatLon press = mouse ? getMapViewLatLonAt(view, mouse->pressX, mouse->pressY) : LatLon{NAN, NAN};
  LatLon now = getMapViewLatLonMouse(view);
  StatTexts texts;
  fillStatTexts(app, view, mark, point, press, now, &texts);
  for (int i = 0; i < texts.count; i++) {
    // A button may share its id with a text; the text comes first in the
    // template and is the one found.
    HWND control = GetDlgItem(box->head.dialog, texts.lines[i].id);
    if (control) putWindowText(control, texts.lines[i].text->text);
  }
  // The texts were written into their controls above, so they are freed here once shown.
  freeStatTexts(&texts);
  SetFocus(GetDlgItem(box->head.dialog, 999));
  ShowWindow(box->head.dialog, SW_SHOW);
  return box;
}

GotoBox *makeGotoBox(AppBase *app, MapView *view)
{
  if (!app || !view || !view->window || isBoxOpen(app, DIALOG_GOTO)) return NULL;
  GotoBox *box = (GotoBox *)kqxmalloc(sizeof(GotoBox));
  if (!box) {
    printf("Could not malloc for GotoBox\n");
    return NULL;
  }
  memset(box, 0, sizeof *box);
  box->window = view->window;
  if (!makeBox(&box->head, app, getWindowHandle(view->window), "gotodlgname", proxGotoBox, GOTO_PROP, DIALOG_GOTO,
               "GotoBox", "Go to location")) {
    kqxfree(box);
    return NULL;
  }
  // gotoInit needs the dialog, so it runs after makeBox. ShowWindow comes last so the box first
  // appears filled.
  gotoInit(box);
  ShowWindow(box->head.dialog, SW_SHOW);
  return box;
}

RatiBox *makeRatiBox(AppBase *app, Window *window)
{
  if (!app || !window || !window->canvas || isBoxOpen(app, DIALOG_RATI)) return NULL;
  RatiBox *box = (RatiBox *)kqxmalloc(sizeof(RatiBox));
  if (!box) {
    printf("Could not malloc for RatiBox\n");
    return NULL;
  }
  memset(box, 0, sizeof *box);
  box->window = window;
  box->mapWindow = getWindowHandle(window);
  // The opening ratio is taken once, here. The stored values become x and y, or NaN when missing
  // or outside 1..RATI_MAX.
  getCanvasRatio(window->canvas, &box->initialX, &box->initialY);
  char text[260] = "";
  getPersistent(app->settings, SECTION, "RatioX", text, sizeof text);
  box->x = readRatiSetting(text);
  // The buffer is emptied again so RatioY's read starts from an empty text.
  text[0] = 0;
  getPersistent(app->settings, SECTION, "RatioY", text, sizeof text);
  box->y = readRatiSetting(text);
  if (!makeBox(&box->head, app, box->mapWindow, "ratidlg", proxRatiBox, RATI_PROP, DIALOG_RATI, "RatiBox",
               "Set window aspect ratio")) {
    kqxfree(box);
    return NULL;
  }
  ratiRefresh(box);
  ShowWindow(box->head.dialog, SW_SHOW);
  return box;
}

namespace {
int lastRaised;
}

int raiseBox(AppBase *app, int type)
{
  // Recorded before any lookup, so the request is known even when no box of that type is open.
  lastRaised = type;
  Dialog *d = app && app->sysorg ? findSysOrgDialog(app->sysorg, type) : NULL;
  if (!d || !d->window) return 0;
  HWND owner = GetWindow(d->window, GW_OWNER);
  BoxSight sight = {(unsigned char)(owner && IsIconic(owner)), (unsigned char)(IsIconic(d->window) != 0),
                    (unsigned char)(IsWindowVisible(d->window) != 0)};
  // The owner is found through GW_OWNER, and the planned steps run in ascending order, so the
  // owner is restored before the box.
  int steps = planBoxRaise(sight);
  // As the user restores it: the window's boxes hidden with it come back too.
  if (steps & BOX_RESTORE_OWNER) SendMessageA(owner, WM_SYSCOMMAND, SC_RESTORE, 0);
  if (steps & BOX_RESTORE_BOX) ShowWindow(d->window, SW_RESTORE);
  if (steps & BOX_SHOW) ShowWindow(d->window, SW_SHOW);
  // Activated, so that it comes above its map window and takes the keys
  // (Escape closes it rather than reaching the map).
  SetForegroundWindow(d->window);
  // Brought to the top of the order without moving or resizing.
  SetWindowPos(d->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return 1;
}

int getLastRaisedBox(void)
{
  return lastRaised;
}

void refreshRatiBox(AppBase *app)
{
  Dialog *d = app && app->sysorg ? findSysOrgDialog(app->sysorg, DIALOG_RATI) : NULL;
  // ratiCommand handles 93 with ratiTexts.
  if (d) SendMessageA(d->window, WM_COMMAND, 93, 0);
}

void refreshTranspaBox(AppBase *app)
{
  Dialog *d = app && app->sysorg ? findSysOrgDialog(app->sysorg, DIALOG_TRANSPA) : NULL;
  // proxTranspaBox handles this command with transpaShow.
  if (d) SendMessageA(d->window, WM_COMMAND, TRANSPA_REFRESH, 0);
}

TranspaBox *makeTranspaBox(AppBase *app, MapView *view)
{
  // Each failure is printed before NULL is returned; the record is allocated only after both
  // checks.
  if (!app || !view || !view->window) {
    printf("makeTranspaBox bad (NULL) arg\n");
    return NULL;
  }
  if (isBoxOpen(app, DIALOG_TRANSPA)) {
    printf("makeTranspaBox already exists\n");
    return NULL;
  }
  TranspaBox *box = (TranspaBox *)kqxmalloc(sizeof(TranspaBox));
  if (!box) {
    printf("Could not malloc for TranspaBox\n");
    return NULL;
  }
  memset(box, 0, sizeof *box);
  box->window = view->window;
  box->view = view;
  if (!makeBox(&box->head, app, getWindowHandle(view->window), getTranspaTemplate(view), proxTranspaBox,
               TRANSPA_PROP, DIALOG_TRANSPA, "TranspaBox", "Adjust transparencies")) {
    kqxfree(box);
    return NULL;
  }
  putItemText(box->head.dialog, 11,
                  "Please adjust transparencies as required; press Reset to reset to defaults and Done when "
                  "finished adjusting.");
  for (int i = 0; i < TRANSPA_SLIDERS; i++) {
    HWND bar = GetDlgItem(box->head.dialog, transpaSliders[i].bar);
    // Every bar gets the range 0..100, without a repaint, before transpaShow sets the positions.
    if (bar) SetScrollRange(bar, SB_CTL, 0, 100, FALSE);
  }
  transpaShow(box);
  ShowWindow(box->head.dialog, SW_SHOW);
  return box;
}
