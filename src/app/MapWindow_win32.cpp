// The map window's platform part: default processing, key state, dropped
// files, pop-up menus, placement and the About box.
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <shellapi.h>

#include "app/AppBase.h"
#include "app/LoadBatch.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "app/MenuState.h"
#include "app/notify.h"
#include "foundation/String.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "foundation/startlock.h"
#include "foundation/switches.h"
#include "foundation/widetext_win32.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"
#include "maps/Web.h"

namespace {

// Holds the name of the last pop-up asked for. The name is copied before any check and cut to 31
// characters, so a menu that is never shown is still reported.
char lastPopup[32];

// Gives NULL when the view or its window is missing, and every caller passes that value on.
HWND handleOf(MapView *view)
{
  return view && view->window ? getWindowHandle(view->window) : NULL;
}

// A refused name for its message: a character the code page cannot hold is
// kept, to be shown as itself.
void shownName(const wchar_t *wide, char *out, int size)
{
  // If conversion fails the name is left empty, and the refusal is still counted, just without a
  // name.
  if (narrowFileNameKeepingLost((const uint16_t *)wide, out, size) < 0) out[0] = 0;
}

// Removes the item by its command number, not by its position, so the order of removals doesn't
// shift other items.
void removeItem(HMENU menu, UINT id)
{
  DeleteMenu(menu, id, MF_BYCOMMAND);
}

}  // namespace

intptr_t passMapWindowMessage(HWND handle, uint32_t message, uintptr_t first, intptr_t second)
{
  // Messages that the map window doesn't handle itself get the system's default processing.
  return DefWindowProcA(handle, message, first, second);
}

int isMapWindowControlDown(void)
{
  // The high bit of the key state is set while the key is held down.
  return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

// Does nothing, because the real key state is always read from the system.
void setMapWindowControlDown(int down)
{
}

int isMapWindowEnabled(HWND handle)
{
  return IsWindowEnabled(handle) ? 1 : 0;
}

void setMapWindowEnabled(HWND handle, int enabled)
{
  EnableWindow(handle, enabled ? TRUE : FALSE);
}

void takeMapWindowDrop(MapView *view, uintptr_t drop)
{
  HDROP d = (HDROP)drop;
  Window *window = view->window;
  HWND owner = handleOf(view);
  // The window takes drops through its style alone; the shell's library is
  // loaded by the first drop, not by the start.
  auto query = (decltype(&DragQueryFileW))getLateProc("shell32.dll", "DragQueryFileW");
  auto finish = (decltype(&DragFinish))getLateProc("shell32.dll", "DragFinish");
  // If the shell functions can't be loaded, the drop handle is not released, because DragFinish is
  // not available either.
  if (!query || !finish) {
    notifyWarning(owner, "The dropped files cannot be opened: the system library shell32.dll is missing.");
    return;
  }
  // The files are loaded one after another, and what became of them all,
  // with the names refused here, is told in one box after the last.
  LoadBatch *batch = openLoadBatch(window, 0);
  if (!batch) {
    // The drop handle is released before the warning, even though nothing is loaded.
    finish(d);
    notifyWarning(owner, "There is not enough memory to load the dropped files.");
    return;
  }
  // An index of 0xFFFFFFFF asks the shell for the number of dropped files, not for a name.
  UINT count = query(d, 0xFFFFFFFF, NULL, 0);
  for (UINT i = 0; i < count; i++) {
    // With a NULL buffer the call returns the name's length in characters, without the terminator;
    // 0 means the name can't be read.
    UINT length = query(d, i, NULL, 0);
    if (length == 0) continue;
    wchar_t wide[MW_NAME_MAX + 1];
    // Leaves room for up to four narrow bytes per wide character, plus the terminator.
    char name[MW_NAME_MAX * 4 + 4];
    if (length > MW_NAME_MAX) {
      // Reads only the first MW_NAME_MAX characters, which are enough to name the file in the
      // refusal message.
      query(d, i, wide, MW_NAME_MAX + 1);
      shownName(wide, name, sizeof name);
      countLoadBatchRefused(batch, HANDOVER_REFUSED_TOO_LONG, 1, name);
      continue;
    }
    // A name that changed between the two questions is not read in full.
    if (query(d, i, wide, MW_NAME_MAX + 1) != length) continue;
    // A character the code page cannot hold would open another file.
    int n = narrowFileName((const uint16_t *)wide, name, sizeof name);
    // A negative n means the conversion failed; a lost-character mark means some character could
    // not be converted.
    if (n < 0 || memchr(name, HANDOVER_LOST_CHAR, (size_t)n)) {
      shownName(wide, name, sizeof name);
      countLoadBatchRefused(batch, HANDOVER_REFUSED_LOST, 1, name);
      continue;
    }
    // The narrow form can be longer in bytes than the wide name is in characters, so it is checked
    // again here.
    if (n > MW_NAME_MAX) {
      countLoadBatchRefused(batch, HANDOVER_REFUSED_TOO_LONG, 1, name);
      continue;
    }
    if (testMode) printf("WM_DROPFILES got: '%s'\n", name);
    addLoadBatchName(batch, name);
  }
  // The drop handle is released only after every name has been read; runLoadBatch then loads the
  // files and reports on them all.
  finish(d);
  runLoadBatch(batch);
}

void showMapWindowPopup(MapView *view, const char *name)
{
  kqxstrncpy(lastPopup, name ? name : "", sizeof lastPopup);
  if (!view || !view->window || !view->window->canvas || !name) return;
  HWND handle = handleOf(view);
  Mouse *mouse = view->window->mouse;
  // The window's mouse y counts up from the bottom of the canvas, so it is flipped to client
  // coordinates. For example, with height 600 and y 0 the point is at client y 599.
  POINT at = {mouse ? mouse->x : 0, view->window->canvas->height - (mouse ? mouse->y : 0) - 1};
  ClientToScreen(handle, &at);
  HMENU loaded = LoadMenuA(GetModuleHandleA(NULL), name);
  if (!loaded) return;
  // The pop-up is the resource's first sub-menu. Its items are removed before the shared rules
  // run.
  HMENU sub = GetSubMenu(loaded, 0);
  if (!sub) {
    DestroyMenu(loaded);
    return;
  }
  Sprite *mark = getAppSpriteActive(view->app);
  if (!lstrcmpiA(name, "menuback") || !lstrcmpiA(name, "menutest")) {
    // A window in any state other than normal loses item 901 and keeps item 904. A normal window
    // loses 904 instead.
    removeItem(sub, getWindowState(view->window) != WINDOW_NORMAL ? 901 : 904);
    if (hasWindowMenu(view->window)) removeItem(sub, 932);
    if (hasWindowTitle(view->window)) removeItem(sub, 931);
  } else {
    static const struct {
      const char *name;
      UINT link, reset;
    } rows[] = {{"menuarea", 219, 224},  {"menuimage", 219, 224}, {"menuroute", 232, 237},
                {"menuscale", 253, 256}, {"menutrack", 274, 276}, {"menuwaypt", 282, 287}};
    for (const auto &row : rows) {
      if (lstrcmpiA(name, row.name)) continue;
      Properties *p = mark ? getSpriteProperties(mark) : NULL;
      if (!p) {
        // If the active mark has no properties, the menu is not shown at all.
        DestroyMenu(loaded);
        return;
      }
      // The link item is removed when there is no link text, and the reset item when there is no
      // source.
      if (!p->linkHref || !p->linkHref->text[0]) removeItem(sub, row.link);
      if (!p->source) removeItem(sub, row.reset);
      if (!lstrcmpiA(name, "menuwaypt") && !(view->app->web && isWebConnected(view->app->web) > 0))
        EnableMenuItem(sub, 288, MF_BYCOMMAND | MF_GRAYED);
    }
  }
  updateMapViewMenu(sub, view);
  // The owner is brought to the front before tracking, so the menu closes when the user clicks
  // outside it.
  SetForegroundWindow(handle);
  // The menu opens 4 pixels above and to the left of the pointer. A chosen command comes back to
  // the owner window as WM_COMMAND.
  TrackPopupMenu(sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x - 4, at.y - 4, 0, handle, NULL);
  // Destroying the loaded menu also frees its sub-menu.
  DestroyMenu(loaded);
}

const char *getMapWindowLastPopup(void)
{
  return lastPopup;
}

int getMapWindowOuter(MapView *view, int *left, int *top, int *width, int *height)
{
  RECT r;
  // Gives the outer rectangle in screen coordinates, frame included; it fails and returns -1 when
  // there is no handle.
  if (!GetWindowRect(handleOf(view), &r)) return -1;
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return 0;
}

void moveMapWindow(MapView *view, int left, int top, int width, int height)
{
  HWND handle = handleOf(view);
  MoveWindow(handle, left, top, width, height, TRUE);
  // The window is shown after the move, so a hidden window appears at its new place.
  ShowWindow(handle, SW_SHOW);
}

void releaseMapWindowDecor(MapView *view)
{
  HWND handle = handleOf(view);
  // Destroys the big icon and then the menu. The menu is detached from the window first, so the
  // window holds no destroyed menu.
  HICON icon = (HICON)SendMessageA(handle, WM_GETICON, ICON_BIG, 0);
  if (icon) DestroyIcon(icon);
  HMENU menu = GetMenu(handle);
  if (menu) {
    SetMenu(handle, NULL);
    DestroyMenu(menu);
  }
}

void showMapWindowAbout(MapView *view)
{
  char caption[100], text[999] = "";
  snprintf(caption, sizeof caption, "%s  %s  [%d-bit]", "Orbelund", "2.47", (int)(sizeof(void *) * 8));
  // Uses string 992 from the program's resources when it is there; otherwise it uses the built-in
  // text.
  if (!LoadStringA(GetModuleHandleA(NULL), 992, text, sizeof text))
    kqxstrncpy(text,
               "Orbelund is a map and GPS/GPX viewer.\n\nPlease see the Orbelund help pages [press F1] for "
               "details.\n",
               sizeof text);
  releaseStartLock();
  showTextBox(handleOf(view), text, caption, MB_OK | MB_ICONINFORMATION);
}

void bringMapWindowForward(MapView *view)
{
  SetForegroundWindow(handleOf(view));
}

void updateMapWindowMenuBar(MapView *view)
{
  HMENU menu = GetMenu(handleOf(view));
  // A window without a menu bar gets no update.
  if (menu) updateMapViewMenu(menu, view);
}

void postMapWindowRati(HWND rati)
{
  // Posted rather than sent, so the call returns without waiting for the RatiBox to handle it.
  PostMessageA(rati, WM_COMMAND, MWC_RATI_RESIZED, 0);
}
