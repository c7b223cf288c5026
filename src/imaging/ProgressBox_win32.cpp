// The ProgressBox dialog: made from the "PBOXDLG" template (or "PBOXDLGN"
// without its Cancel button), listed in the SysOrg's dialog list, fed by a
// timer on the user-interface thread from what the worker left in the record.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

#include "app/AppBase.h"
#include "foundation/Log.h"
#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/clocks.h"
#include "foundation/desktop.h"
#include "foundation/lateload.h"
#include "foundation/messages.h"
#include "foundation/switches.h"
#include "imaging/ProgressBox.h"
#include "imaging/Window.h"

// Declared ahead because makeProgressBox passes both to the dialog and timer calls above their
// definitions.
INT_PTR CALLBACK proxProgressBox(HWND dialog, UINT message, WPARAM first, LPARAM second);
void CALLBACK tickProgressBox(HWND dialog, UINT message, UINT_PTR id, DWORD time);

namespace {

// Window property linking the dialog to its record; the procedure and the timer find the box only
// through it.
const char *const boxProperty = "Pbox_DD";
const UINT_PTR timerId = 501;
// Control ids of the dialog templates; the bar's range is set to 0..1000 to match
// ProgressTick.barPosition.
enum { STATUS_TEXT = 11, PROGRESS_BAR = 12, TIME_TEXT = 13, CANCEL_BUTTON = 91 };

SysOrg *sysOrgOf(ProgressBox *box)
{
  return box && box->app ? box->app->sysorg : NULL;
}

// Undoes what makeProgressBox made, each thing once.
void unmake(ProgressBox *box, HWND dialog, bool listed, bool property)
{
  // The property is dropped before DestroyWindow, so WM_DESTROY finds no box and the record is
  // freed exactly once, below.
  if (dialog) {
    KillTimer(dialog, timerId);
    if (listed) dropSysOrgDialog(sysOrgOf(box), dialog);
    if (property) dropwinprop(dialog, boxProperty);
    DestroyWindow(dialog);  // without the property its procedure frees nothing
  }
  releaseProgressBoxSlot(box);
  freeProgressBoxRecord(box);
}

INT_PTR onCloseRequest(HWND dialog, ProgressBox *box)
{
  // While the task runs the box stays (the task is cancelled); only the
  // task's end takes it away.
  if (onProgressBoxCloseRequest(box)) DestroyWindow(dialog);
  // TRUE marks the close as handled, so the dialog stays while the task runs.
  return TRUE;
}

INT_PTR onDestroy(HWND dialog, ProgressBox *box)
{
  KillTimer(dialog, timerId);
  SysOrg *sysorg = sysOrgOf(box);
  if (sysorg) dropSysOrgDialog(sysorg, dialog);
  dropwinprop(dialog, boxProperty);
  // Frees the record only when the task already ended; otherwise closeProgressBox frees it later,
  // finding dialog NULL.
  if (onProgressBoxDestroyed(box)) freeProgressBoxRecord(box);
  return TRUE;
}

INT_PTR onCommand(HWND dialog, ProgressBox *box, WPARAM first)
{
  // Cancel, and Escape (IDCANCEL), stop the task; the box stays until its end.
  if (LOWORD(first) == CANCEL_BUTTON || LOWORD(first) == IDCANCEL) {
    cancelProgressBox(box);
    return TRUE;
  }
  return FALSE;
}

void traceMessage(UINT message, WPARAM first, LPARAM second)
{
  if (!diagMsg && !logMsg) return;
  char name[64], line[120];
  snprintf(line, sizeof line, "MsgD %s [%08x %08x]", getMessageName(message, name), (unsigned)first,
           (unsigned)second);
  if (diagMsg) printf("%s\n", line);
  if (logMsg) wlog("%s\n", line);
}

}  // namespace

ProgressBox *makeProgressBox(AppBase *app, Window *window, const char *title, int cancellable)
{
  SysOrg *sysorg = app ? app->sysorg : NULL;
  // A progress dialog already listed with the SysOrg blocks a second one, as the slot does below.
  if (sysorg && isSysOrgDialog(sysorg, DIALOG_PROGRESS)) return NULL;
  ProgressBox *box = makeProgressBoxRecord(app, window, title);
  if (!box) return NULL;
  if (claimProgressBoxSlot(box) != 0) {
    freeProgressBoxRecord(box);
    return NULL;
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  // InitCommonControlsEx is looked up at run time; when it is not found the dialog is still made.
  auto initControls = (decltype(&InitCommonControlsEx))getLateProc("comctl32.dll", "InitCommonControlsEx");
  if (initControls) initControls(&controls);
  HWND owner = window ? getWindowHandle(window) : NULL;
  // The property is set only after creation, so WM_INITDIALOG arrives before any box is linked;
  // proxProgressBox answers it without looking one up.
  HWND dialog = CreateDialogParamA(GetModuleHandleA(NULL), cancellable ? "PBOXDLG" : "PBOXDLGN", owner,
                                   proxProgressBox, 0);
  if (!dialog) {
    printf("Could not create ProgressBox dialog, err=%d\n", (int)GetLastError());
    // Each failure passes what has been made so far, so unmake undoes only that.
    unmake(box, NULL, false, false);
    return NULL;
  }
  box->dialog = dialog;
  if (setwinprop(dialog, boxProperty, box) != 0) {
    printf("Could not create dialog property\n");
    unmake(box, dialog, false, false);
    return NULL;
  }
  if (sysorg) {
    int rc = addSysOrgDialog(sysorg, dialog, DIALOG_PROGRESS);
    if (rc != 0) {
      printf("addSysOrgDialog failed; rc=%d\n", rc);
      unmake(box, dialog, false, true);
      return NULL;
    }
  }
  char caption[200];
  snprintf(caption, sizeof caption, "%s - %s", "Orbelund", box->title->text);
  SetWindowTextA(dialog, caption);
  SendDlgItemMessageA(dialog, PROGRESS_BAR, PBM_SETRANGE32, 0, 1000);
  SendDlgItemMessageA(dialog, PROGRESS_BAR, PBM_SETBARCOLOR, 0, RGB(144, 94, 60));
  SendDlgItemMessageA(dialog, PROGRESS_BAR, PBM_SETBKCOLOR, 0, RGB(192, 192, 192));
  ShowWindow(dialog, SW_SHOW);
  // Ticks about every 255 ms on the user-interface thread through tickProgressBox.
  box->timerId = SetTimer(dialog, timerId, 255, tickProgressBox);
  if (!box->timerId) {
    printf("Could not create ProgressBox timer\n");
    unmake(box, dialog, sysorg != NULL, true);
    return NULL;
  }
  return box;
}

void closeProgressBox(ProgressBox *box)
{
  if (!box) return;
  lockMutex(box->lock);
  box->closing = 1;
  HWND dialog = (HWND)box->dialog;
  unlockMutex(box->lock);
  // The slot is free before the dialog goes, so a new box can be claimed at once.
  releaseProgressBoxSlot(box);
  // The dialog frees the record on the user-interface thread while this
  // thread waits; a dialog already gone (destroyed with its owner) left the
  // record to be freed here.
  if (dialog) SendMessageA(dialog, WM_CLOSE, 0, 0);
  else freeProgressBoxRecord(box);
}

void CALLBACK tickProgressBox(HWND dialog, UINT message, UINT_PTR id, DWORD time)
{
  ProgressBox *box = (ProgressBox *)getwinprop(dialog, boxProperty);
  ProgressTick tick;
  if (!box || !tickProgressBoxState(box, perfseconds(), &tick)) return;
  SetDlgItemTextA(dialog, STATUS_TEXT, tick.status);
  // Redraw is held while the bar and the time text change, then the whole dialog is repainted in
  // one go.
  SendMessageA(dialog, WM_SETREDRAW, FALSE, 0);
  SendDlgItemMessageA(dialog, PROGRESS_BAR, PBM_SETPOS, (WPARAM)tick.barPosition, 0);
  SetDlgItemTextA(dialog, TIME_TEXT, tick.timeText);
  SendMessageA(dialog, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(dialog, NULL, NULL, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  // Once the final text is shown the Cancel button is greyed, and later ticks change nothing.
  if (tick.finished) EnableWindow(GetDlgItem(dialog, CANCEL_BUTTON), FALSE);
}

INT_PTR CALLBACK proxProgressBox(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  traceMessage(message, first, second);
  if (message == WM_INITDIALOG) {
    if (diag) printf("Progress dialog Init\n");
    return TRUE;
  }
  // Messages arriving with no linked box, before the property is set or after it is dropped, get
  // default handling.
  ProgressBox *box = (ProgressBox *)getwinprop(dialog, boxProperty);
  if (!box) return FALSE;
  switch (message) {
  case WM_CLOSE: return onCloseRequest(dialog, box);
  case WM_DESTROY: return onDestroy(dialog, box);
  case WM_COMMAND: return onCommand(dialog, box, first);
  default: return FALSE;
  }
}
