// The program's entry: the switches, the hand-off to a copy that already
// runs, or the process built in order (SysOrg, log, AppBase), the message
// loop, and the tear-down in the reverse order.
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <commctrl.h>

#include "app/AppBase.h"
#include "app/MapWindow.h"
#include "app/handover.h"
#include "app/notify.h"
#include "app/startup.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "foundation/startlock.h"
#include "foundation/switches.h"
#include "foundation/widetext_win32.h"
#include "imaging/Window.h"


namespace {

// The data code of a command line handed over with WM_COPYDATA.
const ULONG_PTR HANDOFF_DATA = 101;
// How long a second start waits for a first copy that is starting up, and
// for a running copy to take the command line: a hung copy must not hang
// the start that wants to reach it.
const DWORD START_LOCK_WAIT_MS = 20000;
const UINT HANDOFF_WAIT_MS = 10000;

void fatal(const char *text)
{
  releaseStartLock();
  showTextBox(NULL, text, "doom", MB_OK | MB_ICONERROR);
}

void readSwitches(const char *commandLine, int *logMsgWanted)
{
  StartSwitches s = readStartSwitches(commandLine);
  diag = s.diag;
  diagMsg = s.diagMsg;
  logExtra = s.logExtra;
  testMode = s.testMode;
  *logMsgWanted = s.logMsg;
}

// The start lock (foundation/startlock.h) is named after the window class.
int takeClassStartLock(void)
{
  char name[WINDOW_CLASS_SIZE + 32];
  snprintf(name, sizeof name, "Local\\%s.start", getWindowClassName());
  return takeStartLock(name, START_LOCK_WAIT_MS);
}

// One piece of the command line to the running copy, within a bounded time:
// its answer says whether it queued the names (HANDOFF_PIECE_).
int sendHandOffPiece(void *data, const char *piece)
{
  COPYDATASTRUCT copy;
  copy.dwData = HANDOFF_DATA;
  copy.cbData = (DWORD)strlen(piece) + 1;
  copy.lpData = (void *)piece;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA((HWND)data, WM_COPYDATA, 0, (LPARAM)&copy, SMTO_ABORTIFHUNG | SMTO_BLOCK, HANDOFF_WAIT_MS,
                           &result))
    return HANDOFF_PIECE_UNANSWERED;
  return result ? HANDOFF_PIECE_TAKEN : HANDOFF_PIECE_REFUSED;
}

// Hands the command line to a running copy: 1 when one was found (whether
// it took the line or not), 0 when this is the only copy. Every call that
// reaches the running copy returns within a bounded time, even when that
// copy hangs: it is restored by a request that does not wait for it.
int handOffToRunningCopy(const char *commandLine)
{
  HWND running = FindWindowA(getWindowClassName(), NULL);
  if (!running) return 0;
  if (IsIconic(running)) ShowWindowAsync(running, SW_RESTORE);
  // What takes the copy's input comes forward: the box open over its
  // window, not the window the box holds.
  SetForegroundWindow(getStartFront(running));
  HandoverTally tally;
  int sent = handOffCommandLine(commandLine, MW_COPYDATA_MAX, sendHandOffPiece, running, &tally);
  char text[NOTIFY_TEXT_SIZE];
  if (sent == HANDOFF_NO_MEMORY)
    notifyWarning(NULL, "Orbelund is already running, but there was not enough memory to hand the files to it");
  else if (sent == 0 && getHandoverRefused(&tally) == 0)
    notifyWarning(NULL, "Orbelund is already running but does not answer");
  else if (formatHandoverTally(&tally, text, sizeof text) > 0)
    notifyWarning(NULL, "%s", text);
  return 1;
}

// Steps 6 and 7 of the start: the log named in the data folder, and its
// start line when a log switch is on. 0, or -1 when the name does not fit.
int startLog(SysOrg *sysorg, int logMsgWanted)
{
  char name[PATH_SIZE];
  char leaf[64];
  snprintf(leaf, sizeof leaf, "%s-log.txt", SYSORG_PRODUCT);
  if (getSysOrgDataPath(sysorg, leaf, name) != 0) return -1;
  if (diag) printf("logfile: '%s'\n", name);
  wlog(name);  // naming: the text is the file name itself, not a format
  if (logMsgWanted || logExtra) {
    String *now = makeStringTime();
    if (now)
      wlog("----- log start %s -----", now->text);
    else
      wlog("----- log start -----");
    freeString(now);
    if (logMsgWanted) logMsg = 1;
    if (logExtra) wlog("winmain setupSysOrg ...");
  }
  return 0;
}

void closeLogLines(void)
{
  if (!logMsg && !logExtra) return;
  String *now = makeStringTime();
  if (now)
    wlog("----- log close %s -----", now->text);
  else
    wlog("----- log close -----");
  freeString(now);
  logMsg = 0;
  logExtra = 0;
}

// The messages are taken as 16-bit text, so that a character typed in a box
// arrives as itself whatever the code page (the map window's own procedure,
// an 8-bit one, gets its keys as before).
void runMessageLoop(SysOrg *sysorg)
{
  MSG msg;
  for (;;) {
    BOOL rc = GetMessageW(&msg, NULL, 0, 0);
    if (rc == -1) {
      printf("GetMessage error; rc=%d\n", (int)rc);
      return;
    }
    if (rc == 0) break;
    if (isSysOrgDialogMessage(sysorg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  int code = (int)msg.wParam;
  if (code != 0) {
    printf("Message loop done; exit code=%d\n", code);
    if (logExtra) wlog("winmain message loop done; exit code=%d", code);
  } else if (logExtra) {
    wlog("winmain message loop done");
  }
}


}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
  isVista = LOBYTE(LOWORD(GetVersion())) > 5;
  // The names come from the wide command line: the narrow one the system
  // hands WinMain replaces a character its code page lacks by a look-alike.
  String *line = getHandoverCommandLine();
  if (!line) {
    fatal("Could not create application SysOrg module; restart?");
    return 0;
  }
  int logMsgWanted = 0;
  readSwitches(line->text, &logMsgWanted);

  if (takeClassStartLock() == START_LOCK_BUSY) {
    notifyWarning(NULL, "Orbelund is still starting in another window; please try again in a moment");
    freeString(line);
    return 0;
  }
  if (handOffToRunningCopy(line->text)) {
    releaseStartLock();
    freeString(line);
    return 0;
  }

  int status = SYSORG_OK;
  SysOrg *sysorg = makeSysOrg(NULL, line->text[0] ? line->text : NULL, &status);
  freeString(line);
  if (!sysorg) {
    // A path that does not fit was already reported in its own box.
    if (status != SYSORG_PATH_TOO_LONG) fatal("Could not create application SysOrg module; restart?");
    releaseStartLock();
    return 0;
  }
  setvbuf(stdout, NULL, _IONBF, 0);
  setvbuf(stderr, NULL, _IONBF, 0);
  if (startLog(sysorg, logMsgWanted) != 0) {
    notifyWarning(NULL, "The path of Orbelund's log file in %s would be longer than 260 characters", sysorg->dataFolder);
    releaseStartLock();
    return 0;
  }

  // The timer's ticks drive the AppBase's redraw gate.
  setSysOrgTimerTick(postAppRedraw);
  if (setupSysOrg(sysorg) < 0) {
    fatal("Could not set up SysOrg module; restart?");
    releaseStartLock();
    return 0;
  }

  if (logExtra) wlog("winmain makeAppBase ...");
  AppBase *app = makeAppBase(sysorg);
  // The first window exists now: a second start may find it.
  releaseStartLock();
  if (!app) {
    fatal("Could not create application base module; restart?");
    return 0;
  }
  if (logExtra) wlog("winmain first view drawn");

  // The common controls are loaded here, once the first view is drawn and
  // before any box can be opened, rather than with the program.
  if (logExtra) wlog("winmain initialise Common controls");
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS;
  auto initControls = (decltype(&InitCommonControlsEx))getLateProc("comctl32.dll", "InitCommonControlsEx");
  if (!initControls || !initControls(&controls)) {
    fatal("Could not initialize common controls");
    return 0;
  }

  if (testMode) {
    unsigned address = (unsigned)(uintptr_t)&WinMain;
    printf("WinMain addr=%08x (%d)\n", address, (int)address);
  }
  if (diag) printf("WinMain starting message loop ...\n");
  if (logExtra) wlog("winmain starting message loop ...");
  runMessageLoop(sysorg);

  closeLogLines();
  freeAppBase(app);
  freeSysOrg(sysorg);
  if (testMode && kqxmalloced() > 0) notifyWarning(NULL, "Bytes unfreed: %d", (int)kqxmalloced());
  wlog(NULL);
  return 0;
}
