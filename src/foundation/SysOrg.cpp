/*
 * Builds the record that ties the program to the platform. It settles the program and data
 * folders, then the settings file, the console window, the transient folder and the application
 * timer. makeSysOrg or makeSysOrgIn must run first and setupSysOrg after it; on failure each frees
 * the record itself. The console keeps its window placement in the settings record's Console
 * section. A linked list tracks open dialog windows, at most one per type, and the record's
 * messages can be checked against it.
 */
#include "foundation/SysOrg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/Log.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/Transient.h"
#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Window.h"

// Used both as the settings file's name and as the name of the data subfolder under the user's
// application data folder.
const char SYSORG_PRODUCT[] = "Orbelund";

namespace {

// Section of the settings file that holds the console window's four placement keys.
const char CONSOLE_SECTION[] = "Console";

// The longest name the program keeps directly in the data folder: a data
// folder that cannot hold it would have its log or settings path cut.
const char LONGEST_DATA_FILE[] = "Orbelund-log.txt";

// One tick callback shared by the whole program, not held per record; it stays NULL until set, and
// timerSysOrg then does nothing.
void (*timerTick)(void);

// 1 when a file of the longest name fits in the folder.
int holdsDataFiles(const char *folder)
{
  char path[PATH_SIZE];
  // joinpath fails when the joined name would not fit PATH_SIZE, so a folder that passes can hold
  // every shorter data file too.
  return joinpath(path, sizeof path, folder, LONGEST_DATA_FILE) == 0;
}

void printDialogList(SysOrg *sysorg)
{
  if (!sysorg->dialogs) {
    printf("  showSysOrgDialogs: diallist is empty\n");
    return;
  }
  printf("  showSysOrgDialogs 0: head32=%d\n", (int)(intptr_t)sysorg->dialogs);
  int n = 1;
  for (Dialog *d = sysorg->dialogs; d; d = d->next, n++)
    printf("  showSysOrgDialogs %d: type=%d addr32=%d, handle32=%d\n", n, d->type, (int)(intptr_t)sysorg->dialogs,
           (int)(intptr_t)d->window);
  printf("showSysOrgDialogs done\n");
}

int readConsoleKey(Persistent *settings, const char *key)
{
  // Twelve bytes hold any int as text, such as "-2147483648" plus its NUL. An absent key leaves
  // the buffer empty, and atoi then gives 0.
  char buffer[12];
  buffer[0] = 0;
  getPersistent(settings, CONSOLE_SECTION, key, buffer, sizeof buffer);
  return atoi(buffer);
}

int saveConsoleKey(Persistent *settings, const char *key, int value)
{
  char text[16];
  // Sixteen bytes are ample for any int written with %i.
  snprintf(text, sizeof text, "%i", value);
  return savePersistent(settings, CONSOLE_SECTION, key, text);
}

}  // namespace

// ---- Making and freeing ----

SysOrg *makeSysOrgIn(void *owner, const char *commandLine, const char *programFolder, int *status)
{
  int ignored;
  // status is optional; a local stands in so the code below can always store through it.
  if (!status) status = &ignored;
  *status = SYSORG_OK;
  SysOrg *sysorg = (SysOrg *)kqxmalloc(sizeof(SysOrg));
  if (!sysorg) {
    *status = SYSORG_NO_MEMORY;
    return NULL;
  }
  // Zeroing first lets freeSysOrg run on a half-built record: NULL members and a zero timer are
  // skipped there.
  memset(sysorg, 0, sizeof *sysorg);
  sysorg->owner = owner;
  if (commandLine) {
    sysorg->commandLine = makeStringc(commandLine);
    if (!sysorg->commandLine) {
      kqxfree(sysorg);
      *status = SYSORG_NO_MEMORY;
      return NULL;
    }
  }
  // A length equal to the buffer size would leave no room for the NUL, so it is refused as well.
  if (!programFolder || strlen(programFolder) >= sizeof sysorg->programFolder) {
    showSysOrgWarning("The program's folder path is longer than 260 characters; "
                      "please move Orbelund to a folder with a shorter path");
    freeSysOrg(sysorg);
    *status = SYSORG_PATH_TOO_LONG;
    return NULL;
  }
  kqxstrncpy(sysorg->programFolder, programFolder, sizeof sysorg->programFolder);
  kqxstrncpy(sysorg->dataFolder, programFolder, sizeof sysorg->dataFolder);
  // A writable program folder that can hold the data files is used for the data too, and the
  // record is done.
  if (holdsDataFiles(sysorg->programFolder) && isdirwrite(sysorg->programFolder)) return sysorg;

  char appData[PATH_SIZE];
  char data[PATH_SIZE];
  // When the application data folder cannot be had or joined, dataFolder keeps the program folder
  // and is checked again below.
  if (getSysOrgAppDataFolder(appData) == 0 && joinpath(data, sizeof data, appData, SYSORG_PRODUCT) == 0)
    kqxstrncpy(sysorg->dataFolder, data, sizeof sysorg->dataFolder);
  if (!holdsDataFiles(sysorg->dataFolder)) {
    // Neither place can hold the settings and log under their full names:
    // refused rather than writing them under cut names somewhere else.
    showSysOrgWarning("The folder for Orbelund's settings and log has a path longer than 260 characters; "
                      "please move Orbelund to a folder with a shorter path");
    freeSysOrg(sysorg);
    *status = SYSORG_PATH_TOO_LONG;
    return NULL;
  }
  // A folder that cannot be made only warns: the record is still returned, and saves to it fail
  // later.
  if (!isdirwrite(sysorg->dataFolder) && makeSysOrgFolder(sysorg->dataFolder) != 0)
    showSysOrgWarning("Could not create directory for AppData so settings will not be saved");
  return sysorg;
}

SysOrg *makeSysOrg(void *owner, const char *commandLine, int *status)
{
  char folder[PATH_SIZE];
  if (getSysOrgModuleFolder(folder) != 0) {
    showSysOrgWarning("The program's folder path is longer than 260 characters; "
                      "please move Orbelund to a folder with a shorter path");
    if (status) *status = SYSORG_PATH_TOO_LONG;
    return NULL;
  }
  return makeSysOrgIn(owner, commandLine, folder, status);
}

// out must hold PATH_SIZE bytes; missing arguments leave it empty and return SYSORG_PATH_TOO_LONG.
int getSysOrgDataPath(const SysOrg *sysorg, const char *name, char *out)
{
  if (!sysorg || !name) {
    out[0] = 0;
    return SYSORG_PATH_TOO_LONG;
  }
  return joinpath(out, PATH_SIZE, sysorg->dataFolder, name) == 0 ? 0 : SYSORG_PATH_TOO_LONG;
}

// On any failure here the record has already been freed, so the caller must neither use it nor
// free it again.
int setupSysOrg(SysOrg *sysorg)
{
  if (!sysorg) return SYSORG_NO_MEMORY;
  if (logExtra) wlog("setupSysOrg get cores ...");
  sysorg->processors = getSysOrgProcessors();
  if (logExtra) wlog("setupSysOrg makePersistent ...");
  // Settings come before the console, because makeConsole reads the saved placement through
  // sysorg->settings.
  sysorg->settings = makePersistent(sysorg, sysorg->dataFolder, SYSORG_PRODUCT);
  if (!sysorg->settings) {
    if (logExtra) wlog("setupSysOrg could not makePersistent");
    freeSysOrg(sysorg);
    return SYSORG_NO_MEMORY;
  }
  int wanted = diag || diagMsg || testMode;
  if (logExtra) wlog("setupSysOrg console con=%d ...", wanted);
  setSysOrgConsole(sysorg, wanted);
  if (logExtra) wlog("setupSysOrg makeTransient ...");
  // A missing transient folder is only reported; setup goes on without it.
  sysorg->transient = makeTransient(sysorg, sysorg->dataFolder, "Orbelund_transient");
  if (!sysorg->transient) {
    if (logExtra) wlog("setupSysOrg could not makeTransient");
    printf("Error trying to make Transient folder for SysOrg\n");
    printf("Some things (e.g., show location) may not work\n");
  }
  if (logExtra) wlog("setupSysOrg SetTimer ...");
  // A zero id is the failure case, and it also tells freeSysOrg that no timer needs stopping.
  sysorg->timerId = startSysOrgTimer();
  if (!sysorg->timerId) {
    if (logExtra) wlog("setupSysOrg could not SetTimer");
    printf("Could not create application timer\n");
    freeSysOrg(sysorg);
    return SYSORG_NO_TIMER;
  }
  return SYSORG_OK;
}

void freeSysOrg(SysOrg *sysorg)
{
  if (!sysorg) return;
  // Each dialog drops itself from the list as its window is destroyed; one
  // that did not is unlinked here, so every listed window is asked to close.
  while (sysorg->dialogs) {
    Dialog *head = sysorg->dialogs;
    closeSysOrgDialogWindow(head->window);
    // If the close has already unlinked head, the list head has changed and it is not freed again
    // here. Otherwise it is unlinked and freed, so the loop always ends.
    if (sysorg->dialogs == head) {
      sysorg->dialogs = head->next;
      freeDialog(head);
    }
  }
  freeString(sysorg->commandLine);
  if (sysorg->timerId) stopSysOrgTimer(sysorg->timerId);
  // The console is freed while settings still exist, because freeConsole saves its placement
  // through them.
  freeConsole(sysorg->console);
  freePersistent(sysorg->settings);
  freeTransient(sysorg->transient);
  kqxfree(sysorg);
}

void setSysOrgTimerTick(void (*tick)(void))
{
  timerTick = tick;
}

void timerSysOrg(void)
{
  if (timerTick) timerTick();
}

// ---- Console ----

void setSysOrgConsole(SysOrg *sysorg, int on)
{
  if (!sysorg) return;
  // Already in the wanted state, so nothing is made or freed.
  if ((sysorg->console != NULL) == (on != 0)) return;
  if (on) {
    char title[101];
    snprintf(title, sizeof title, "%s console window", SYSORG_PRODUCT);
    sysorg->console = makeConsole(sysorg, sysorg->settings, title);
  } else {
    freeConsole(sysorg->console);
    sysorg->console = NULL;
  }
}

ConsolePlace placeConsole(int desktopWidth, int desktopHeight, const ConsolePlace *saved)
{
  int W = desktopWidth, H = desktopHeight;
  // Default place: W = 1920 and H = 1080 give a left of (11570 / 100) / 2 = 57 and a top of (2 *
  // 65) / 3 = 43, with a size of half the desktop, 960 by 540.
  ConsolePlace place = {((6 * W + 50) / 100) / 2, (2 * ((6 * H + 50) / 100)) / 3, W / 2, H / 2};
  if (!saved) return place;
  // A saved size larger than the desktop is clipped to it first.
  int width = saved->width < W ? saved->width : W;
  int depth = saved->depth < H ? saved->depth : H;
  // Both clipped sides over 99 keep the saved place as it is.
  if (width > 99 && depth > 99) {
    ConsolePlace p = {saved->left, saved->top, width, depth};
    return p;
  }
  // A saved size too small to use keeps its position but takes half the desktop. Both sides zero,
  // as when no keys were saved, falls through to the default place.
  if (width != 0 || depth != 0) {
    ConsolePlace p = {saved->left, saved->top, W / 2, H / 2};
    return p;
  }
  return place;
}

ConsolePlace readConsolePlace(Persistent *settings)
{
  ConsolePlace p = {0, 0, 0, 0};
  if (!settings) return p;
  p.left = readConsoleKey(settings, "ConLeft");
  p.top = readConsoleKey(settings, "ConTop");
  p.width = readConsoleKey(settings, "ConWidth");
  p.depth = readConsoleKey(settings, "ConDepth");
  return p;
}

int saveConsolePlace(Persistent *settings, const ConsolePlace *place)
{
  if (!settings || !place) return -1;
  int rc = 0;
  // Each key is its own save and file replacement, so a failure part way keeps the keys saved
  // before it. Any nonzero code gives -1.
  rc |= saveConsoleKey(settings, "ConLeft", place->left);
  rc |= saveConsoleKey(settings, "ConTop", place->top);
  rc |= saveConsoleKey(settings, "ConWidth", place->width);
  rc |= saveConsoleKey(settings, "ConDepth", place->depth);
  return rc ? -1 : 0;
}

Console *makeConsole(SysOrg *sysorg, Persistent *settings, const char *title)
{
  Console *console = (Console *)kqxmalloc(sizeof(Console));
  if (!console) {
    printf("Could not malloc for Console\n");
    return NULL;
  }
  memset(console, 0, sizeof *console);
  console->owner = sysorg;
  console->settings = settings;
  console->window = openSysOrgConsole(title ? title : "");
  int W = 0, H = 0;
  getSysOrgDesktopSize(&W, &H);
  ConsolePlace saved = readConsolePlace(settings);
  // Without settings there is nothing saved, so the default place is used.
  ConsolePlace place = placeConsole(W, H, settings ? &saved : NULL);
  if (setSysOrgConsolePlace(console->window, &place) != 0) printf("makeConsole SetWindowPlacement failed ***\n");
  if (diag) printf("Console is ready\n");
  return console;
}

void freeConsole(Console *console)
{
  if (!console) return;
  ConsolePlace place;
  // The placement is saved only when there are settings and the window's placement could be read.
  if (console->settings && getSysOrgConsolePlace(console->window, &place) == 0) {
    if (diag)
      printf("Console save position: %ld,%ld %ld,%ld\n", (long)place.left, (long)place.top,
             (long)(place.left + place.width), (long)(place.top + place.depth));
    saveConsolePlace(console->settings, &place);
  }
  closeSysOrgConsole(console->window);
  kqxfree(console);
}

// ---- Dialog list ----

Dialog *makeDialog(SysOrg *sysorg, HWND window, int type)
{
  printf("makeDialog '%d'\n", type);
  Dialog *d = (Dialog *)kqxmalloc(sizeof(Dialog));
  if (!d) {
    printf("Could not malloc for Dialog\n");
    return NULL;
  }
  d->owner = sysorg;
  d->next = NULL;
  d->type = type;
  d->window = window;
  return d;
}

void freeDialog(Dialog *dialog)
{
  if (!dialog) return;
  printf("freeDialog '%d'\n", dialog->type);
  kqxfree(dialog);
}

void freeDialogList(Dialog *first)
{
  if (diag) printf("freeDialogList start\n");
  while (first) {
    Dialog *next = first->next;
    freeDialog(first);
    first = next;
  }
  if (diag) printf("freeDialogList end\n");
}

int addSysOrgDialog(SysOrg *sysorg, HWND window, int type)
{
  if (!sysorg) return -1;
  if (sysorg->dialogs) {
    // With a dialog already open, DIALOG_ANY or a second dialog of the same type is refused. An
    // empty list accepts any type.
    if (type == DIALOG_ANY) return -1;
    if (isSysOrgDialog(sysorg, type)) return -1;
  }
  Dialog *d = makeDialog(sysorg, window, type);
  if (!d) return -3;
  if (testMode) {
    printf("addSysOrgDialog diallist pre:\n");
    printDialogList(sysorg);
  }
  // New dialogs go at the head of the list, so searches find the newest first.
  d->next = sysorg->dialogs;
  sysorg->dialogs = d;
  if (testMode) {
    printf("addSysOrgDialog diallist post:\n");
    printDialogList(sysorg);
  }
  return 0;
}

void dropSysOrgDialog(SysOrg *sysorg, HWND window)
{
  if (!sysorg) return;
  if (diag) printf("dropSysOrgDialog start\n");
  // Walking a pointer to the link lets the head and an inner node be unlinked the same way.
  Dialog **link = &sysorg->dialogs;
  while (*link && (*link)->window != window) link = &(*link)->next;
  // An unknown window is reported, and the list is left unchanged.
  if (!*link) {
    printf("dropSysOrgDialog, dial unfound\n");
    return;
  }
  Dialog *d = *link;
  *link = d->next;
  freeDialog(d);
  if (testMode) {
    printf("dropSysOrgDialog diallist post:\n");
    printDialogList(sysorg);
  }
}

int isSysOrgDialog(SysOrg *sysorg, int type)
{
  if (!sysorg || !sysorg->dialogs) return 0;
  if (type == DIALOG_ANY) return 1;
  return findSysOrgDialog(sysorg, type) != NULL;
}

Dialog *findSysOrgDialog(SysOrg *sysorg, int type)
{
  if (!sysorg) return NULL;
  for (Dialog *d = sysorg->dialogs; d; d = d->next)
    if (d->type == type) return d;
  return NULL;
}

int isSysOrgDialogFor(SysOrg *sysorg, Window *window, int type)
{
  if (!sysorg || !window) return 0;
  HWND handle = getWindowHandle(window);
  if (!handle) return 0;
  for (Dialog *d = sysorg->dialogs; d; d = d->next)
    if (d->type == type && getSysOrgDialogParent(d->window) == handle) return 1;
  return 0;
}

int isSysOrgDialogMessage(SysOrg *sysorg, void *message)
{
  if (!sysorg) return 0;
  for (Dialog *d = sysorg->dialogs; d; d = d->next)
    if (takeSysOrgDialogMessage(d->window, message)) return 1;
  return 0;
}

void showSysOrgDialogs(SysOrg *sysorg)
{
  if (sysorg) printDialogList(sysorg);
}
