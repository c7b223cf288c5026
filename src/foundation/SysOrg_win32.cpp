#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <shlobj.h>

#include "foundation/SysOrg.h"
#include "foundation/filename.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "foundation/startlock.h"
#include "foundation/widetext_win32.h"

namespace {

void CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD)
{
  timerSysOrg();
}

}  // namespace

int getSysOrgModuleFolder(char *out)
{
  char path[PATH_SIZE + 1];
  out[0] = 0;
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  // A full buffer means the name was cut: the folder would be some other one.
  if (n == 0 || n > MAX_PATH_CHARS) return SYSORG_PATH_TOO_LONG;
  path[n] = 0;
  cutfilename(path);
  kqxstrncpy(out, path, PATH_SIZE);
  return 0;
}

int getSysOrgAppDataFolder(char *out)
{
  char path[MAX_PATH + 1];
  out[0] = 0;
  // Asked only when the program's own folder cannot hold the data, so the
  // shell's libraries are loaded here rather than by every start.
  auto folderPath = (decltype(&SHGetFolderPathA))getLateProc("shell32.dll", "SHGetFolderPathA");
  if (!folderPath) return -1;
  if (folderPath(NULL, CSIDL_APPDATA | CSIDL_FLAG_CREATE, NULL, 0, path) != S_OK) return -1;
  if (strlen(path) > MAX_PATH_CHARS) return -1;
  kqxstrncpy(out, path, PATH_SIZE);
  return 0;
}

int makeSysOrgFolder(const char *path)
{
  CreateDirectoryA(path, NULL);
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : -1;
}

int getSysOrgProcessors(void)
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return (int)info.dwNumberOfProcessors;
}

void showSysOrgWarning(const char *text)
{
  releaseStartLock();
  showTextBox(NULL, text, SYSORG_PRODUCT, MB_OK | MB_ICONEXCLAMATION);
}

uintptr_t startSysOrgTimer(void)
{
  return (uintptr_t)SetTimer(NULL, 980, 27, timerProc);
}

void stopSysOrgTimer(uintptr_t id)
{
  KillTimer(NULL, (UINT_PTR)id);
}

void closeSysOrgDialogWindow(HWND window)
{
  if (window) SendMessageA(window, WM_CLOSE, 0, 0);
}

HWND getSysOrgDialogParent(HWND window)
{
  return window ? GetParent(window) : NULL;
}

int takeSysOrgDialogMessage(HWND window, void *message)
{
  // The program's messages are 16-bit text (runMessageLoop takes them so):
  // a character typed in a box reaches it whole.
  return window && IsDialogMessageW(window, (MSG *)message) ? 1 : 0;
}

HWND openSysOrgConsole(const char *title)
{
  AllocConsole();
  // The new console's output and error take the place of the C library's,
  // unbuffered, so that every later line appears in it at once.
  if (freopen("CONOUT$", "w", stdout)) setvbuf(stdout, NULL, _IONBF, 0);
  if (freopen("CONOUT$", "w", stderr)) setvbuf(stderr, NULL, _IONBF, 0);
  HWND window = GetConsoleWindow();
  if (!window) return NULL;
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  SetConsoleTitleA(title);
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
  return window;
}

void closeSysOrgConsole(HWND window)
{
  FreeConsole();
}

int getSysOrgConsolePlace(HWND window, ConsolePlace *place)
{
  if (!window) return -1;
  WINDOWPLACEMENT wp;
  memset(&wp, 0, sizeof wp);
  wp.length = sizeof wp;
  if (!GetWindowPlacement(window, &wp)) return -1;
  place->left = wp.rcNormalPosition.left;
  place->top = wp.rcNormalPosition.top;
  place->width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
  place->depth = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
  return 0;
}

int setSysOrgConsolePlace(HWND window, const ConsolePlace *place)
{
  if (!window) return -1;
  WINDOWPLACEMENT wp;
  memset(&wp, 0, sizeof wp);
  wp.length = sizeof wp;
  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition.left = place->left;
  wp.rcNormalPosition.top = place->top;
  wp.rcNormalPosition.right = place->left + place->width;
  wp.rcNormalPosition.bottom = place->top + place->depth;
  int rc = SetWindowPlacement(window, &wp) ? 0 : -1;
  ShowWindow(window, SW_RESTORE);
  return rc;
}

void getSysOrgDesktopSize(int *width, int *height)
{
  RECT r;
  if (!GetWindowRect(GetDesktopWindow(), &r)) {
    *width = *height = 0;
    return;
  }
  *width = r.right;
  *height = r.bottom;
}

void printSysOrgStack(void)
{
  void *frames[50];
  int n = RtlCaptureStackBackTrace(0, 50, frames, NULL);
  for (int i = n - 1; i >= 0; i--) {
    uint64_t a = (uint64_t)(uintptr_t)frames[i];
    if (sizeof(void *) == 8)
      printf("  printSysOrgStack %3d: 0x%08x%08x\n", i, (unsigned)(a >> 32), (unsigned)a);
    else
      printf("  printSysOrgStack %3d: 0x%08x\n", i, (unsigned)a);
  }
}
