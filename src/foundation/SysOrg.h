// SysOrg: the process-level object. WinMain makes it first and frees it
// last. It knows the program folder and the data folder, owns the settings
// file, the transient folder, the diagnostic console and the list of open
// modeless dialogs, and runs the application timer that drives the redraw
// gate. No global points to it: the rest of the program reaches it as the
// owner of the AppBase.
//
// Everything here runs on the user-interface thread; the dialog list has no
// lock for that reason.
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"
#include "foundation/folders.h"

struct Persistent;
struct String;
struct Transient;
struct Window;
struct SysOrg;

// The product's name: the settings file, log file, data folder and captions.
extern const char SYSORG_PRODUCT[];  // "Orbelund"

// Results of makeSysOrg (through its status argument) and setupSysOrg.
enum {
  SYSORG_OK = 0,
  SYSORG_NO_TIMER = -1,      // the application timer could not be created
  SYSORG_NO_MEMORY = -3,     // a record could not be allocated
  SYSORG_PATH_TOO_LONG = -21 // a folder (or a file in it) would not fit PATH_SIZE
};

// Dialog type codes: at most one dialog of each type is listed at a time. In
// the queries DIALOG_ANY stands for any type.
enum {
  DIALOG_ANY = 0,
  DIALOG_GOTO = 3,
  DIALOG_PROGRESS = 5,
  DIALOG_PROPERTIES = 7,
  DIALOG_RATI = 8,
  DIALOG_STATISTICS = 11,
  DIALOG_TRANSPA = 12,
};

// One node of the list of open modeless dialogs.
struct Dialog {
  SysOrg *owner;
  Dialog *next;
  int32_t type;   // a DIALOG_ code
  HWND window;    // the dialog's window
};

// The diagnostic console window.
struct Console {
  SysOrg *owner;
  Persistent *settings;  // where its placement is read and saved; may be NULL
  HWND window;
};

struct SysOrg {
  void *owner;                    // the maker's owner argument (WinMain passes none)
  String *commandLine;            // the whole command line as received; NULL when none
  char programFolder[PATH_SIZE];  // the executable's folder
  char dataFolder[PATH_SIZE];     // settings, log and transient folder live here
  Console *console;               // the open console or NULL
  Persistent *settings;           // "<data folder>\Orbelund.ini"
  Transient *transient;           // NULL when making it failed
  Dialog *dialogs;                // open modeless dialogs, newest first
  uintptr_t timerId;              // the application timer's id; 0 when none
  int32_t processors;             // processors, read at set-up
};

// Makes the SysOrg for the running executable: NULL (silently) when memory is
// refused, or, with a message box, when the program's folder does not fit in
// PATH_SIZE with room for the files kept there. status, when given, receives
// SYSORG_OK, SYSORG_NO_MEMORY or SYSORG_PATH_TOO_LONG.
SysOrg *makeSysOrg(void *owner, const char *commandLine, int *status = NULL);
// The same with the program folder given (the native tests, and makeSysOrg
// itself once it knows the executable's folder). The data folder is the
// program folder when files can be created there, else the user's
// application-data folder with "\Orbelund" appended (made when missing).
SysOrg *makeSysOrgIn(void *owner, const char *commandLine, const char *programFolder, int *status = NULL);

// Settings file, console (when a diagnostic switch asks), transient folder and
// application timer: SYSORG_OK, SYSORG_NO_MEMORY or SYSORG_NO_TIMER. On a
// failure the whole SysOrg is already freed and must not be used again.
int setupSysOrg(SysOrg *sysorg);
// Closes open dialogs, kills the timer, saves the console's placement and
// frees everything (NULL is ignored).
void freeSysOrg(SysOrg *sysorg);

// Opens (on != 0) or closes the console; nothing when it is already so.
void setSysOrgConsole(SysOrg *sysorg, int on);

// The full path of a file in the data folder into out (PATH_SIZE bytes): 0,
// or SYSORG_PATH_TOO_LONG with out empty when it would not fit. Paths are
// refused, never cut.
int getSysOrgDataPath(const SysOrg *sysorg, const char *name, char *out);

// Dialog list: 0; -1 for a type already listed (or DIALOG_ANY while the list
// is not empty); -3 when the node cannot be allocated.
int addSysOrgDialog(SysOrg *sysorg, HWND window, int type);
void dropSysOrgDialog(SysOrg *sysorg, HWND window);
// 1 when a dialog of the type (any type for DIALOG_ANY) is listed, else 0.
int isSysOrgDialog(SysOrg *sysorg, int type);
// The first listed node of the type, or NULL.
Dialog *findSysOrgDialog(SysOrg *sysorg, int type);
// 1 when a listed dialog of the type has the program window as its parent.
int isSysOrgDialogFor(SysOrg *sysorg, Window *window, int type);
// 1 when an open dialog took the queued message (a platform MSG*).
int isSysOrgDialogMessage(SysOrg *sysorg, void *message);
// Prints the dialog list.
void showSysOrgDialogs(SysOrg *sysorg);
// Prints the current call stack.
void printSysOrgStack(void);

Dialog *makeDialog(SysOrg *sysorg, HWND window, int type);
void freeDialog(Dialog *dialog);
void freeDialogList(Dialog *first);

Console *makeConsole(SysOrg *sysorg, Persistent *settings, const char *title);
void freeConsole(Console *console);

// Where the console goes on a desktop of width by height pels, from the
// settings' saved placement (all 0 when nothing is saved).
struct ConsolePlace {
  int left, top, width, depth;
};
ConsolePlace placeConsole(int desktopWidth, int desktopHeight, const ConsolePlace *saved);
// Reads ConLeft, ConTop, ConWidth and ConDepth (missing keys read as 0).
ConsolePlace readConsolePlace(Persistent *settings);
// Saves the four keys; 0, or -1 when any save failed.
int saveConsolePlace(Persistent *settings, const ConsolePlace *place);

// The application timer's procedure: each tick calls the tick routine set
// with setSysOrgTimerTick (the AppBase's redraw gate) and nothing else.
void timerSysOrg(void);
// The foundation knows nothing of the AppBase: the application hands its
// redraw hook in before set-up. NULL makes the ticks do nothing.
void setSysOrgTimerTick(void (*tick)(void));

// Platform seam (SysOrg_win32.cpp, SysOrg_posix.cpp).
// The executable's folder into out (PATH_SIZE bytes): 0, or
// SYSORG_PATH_TOO_LONG when the full path did not fit (nothing is cut).
int getSysOrgModuleFolder(char *out);
// The user's application-data folder (made when missing) into out: 0 or -1.
int getSysOrgAppDataFolder(char *out);
// Makes the folder: 0 when it exists afterwards, else -1.
int makeSysOrgFolder(const char *path);
int getSysOrgProcessors(void);
// The warning box of this module: caption "Orbelund", exclamation icon.
void showSysOrgWarning(const char *text);
// Starts the 27 ms application timer: its id, or 0 when it could not.
uintptr_t startSysOrgTimer(void);
void stopSysOrgTimer(uintptr_t id);
// Asks the dialog window to close and waits until it has.
void closeSysOrgDialogWindow(HWND window);
// The parent window of a dialog window (NULL when none).
HWND getSysOrgDialogParent(HWND window);
// 1 when the dialog window took the message.
int takeSysOrgDialogMessage(HWND window, void *message);
// Console: attach a new one, route stdout and stderr to it, title it; its
// window or NULL. Placement: read the normal rectangle (0, or -1) or set it.
HWND openSysOrgConsole(const char *title);
void closeSysOrgConsole(HWND window);
int getSysOrgConsolePlace(HWND window, ConsolePlace *place);
int setSysOrgConsolePlace(HWND window, const ConsolePlace *place);
void getSysOrgDesktopSize(int *width, int *height);
