// The program's entry: the switches, the hand-off to a copy that already
// runs, or the process built in order (SysOrg, log, AppBase), the message
// loop, and the tear-down in the reverse order.
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <commctrl.h>

#include "app/AppBase.h"
#include "app/notify.h"
#include "app/startup.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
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
  MessageBoxA(NULL, text, "doom", MB_OK | MB_ICONERROR);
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

// Two starts at the same moment must end as one process: the look-up for a
// running copy and the making of the first window happen under one lock
// named after the window class (so per executable path and desktop session).
HANDLE takeStartLock(int *timedOut)
{
  char name[WINDOW_CLASS_SIZE + 32];
  snprintf(name, sizeof name, "Local\\%s.start", getWindowClassName());
  *timedOut = 0;
  HANDLE lock = CreateMutexA(NULL, FALSE, name);
  if (!lock) return NULL;  // no lock to be had: go on as the only copy
  DWORD rc = WaitForSingleObject(lock, START_LOCK_WAIT_MS);
  if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) return lock;
  *timedOut = 1;
  CloseHandle(lock);
  return NULL;
}

void releaseStartLock(HANDLE *lock)
{
  if (!*lock) return;
  ReleaseMutex(*lock);
  CloseHandle(*lock);
  *lock = NULL;
}

// Hands the command line to a running copy: 1 when one was found (whether
// it took the line or not), 0 when this is the only copy.
int handOffToRunningCopy(const char *commandLine)
{
  HWND running = FindWindowA(getWindowClassName(), NULL);
  if (!running) return 0;
  if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
  SetForegroundWindow(running);
  // The running copy has its own current folder: names go over as full paths.
  int status = HANDOFF_OK;
  char refused[PATH_SIZE];
  String *line = makeHandOffLine(commandLine, &status, refused);
  if (!line) {
    if (status == HANDOFF_PATH_TOO_LONG)
      notifyWarning(NULL, "This file name makes a path longer than 260 characters, so it cannot be opened:\n\n%s",
                    refused);
    return 1;
  }
  COPYDATASTRUCT data;
  data.dwData = HANDOFF_DATA;
  data.cbData = (DWORD)strlen(line->text) + 1;
  data.lpData = line->text;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(running, WM_COPYDATA, 0, (LPARAM)&data, SMTO_ABORTIFHUNG | SMTO_BLOCK, HANDOFF_WAIT_MS,
                           &result))
    notifyWarning(NULL, "Orbelund is already running but does not answer; the files were not handed to it");
  freeString(line);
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

void runMessageLoop(SysOrg *sysorg)
{
  MSG msg;
  for (;;) {
    BOOL rc = GetMessageA(&msg, NULL, 0, 0);
    if (rc == -1) {
      printf("GetMessage error; rc=%d\n", (int)rc);
      return;
    }
    if (rc == 0) break;
    if (isSysOrgDialogMessage(sysorg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
  isVista = LOBYTE(LOWORD(GetVersion())) > 5;
  int logMsgWanted = 0;
  readSwitches(commandLine, &logMsgWanted);

  int timedOut = 0;
  HANDLE startLock = takeStartLock(&timedOut);
  if (timedOut) {
    notifyWarning(NULL, "Orbelund is still starting in another window; please try again in a moment");
    return 0;
  }
  if (handOffToRunningCopy(commandLine)) {
    releaseStartLock(&startLock);
    return 0;
  }

  int status = SYSORG_OK;
  SysOrg *sysorg = makeSysOrg(NULL, commandLine && *commandLine ? commandLine : NULL, &status);
  if (!sysorg) {
    // A path that does not fit was already reported in its own box.
    if (status != SYSORG_PATH_TOO_LONG) fatal("Could not create application SysOrg module; restart?");
    releaseStartLock(&startLock);
    return 0;
  }
  setvbuf(stdout, NULL, _IONBF, 0);
  setvbuf(stderr, NULL, _IONBF, 0);
  if (startLog(sysorg, logMsgWanted) != 0) {
    notifyWarning(NULL, "The path of Orbelund's log file in %s would be longer than 260 characters", sysorg->dataFolder);
    releaseStartLock(&startLock);
    return 0;
  }

  // The timer's ticks drive the AppBase's redraw gate.
  setSysOrgTimerTick(postAppRedraw);
  if (setupSysOrg(sysorg) < 0) {
    fatal("Could not set up SysOrg module; restart?");
    releaseStartLock(&startLock);
    return 0;
  }

  if (logExtra) wlog("winmain makeAppBase ...");
  AppBase *app = makeAppBase(sysorg);
  // The first window exists now: a second start may find it.
  releaseStartLock(&startLock);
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
