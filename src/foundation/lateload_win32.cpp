#include "foundation/lateload.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <shellapi.h>

#include "foundation/Log.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/widetext.h"

namespace {

void reportMissing(const char *library, const char *name, unsigned long error)
{
  if (name)
    printf("Orbelund could not find %s in the system library %s (error %lu); the command that needs it cannot run\n",
           name, library, error);
  else
    printf("Orbelund could not load the system library %s (error %lu); the command that needs it cannot run\n",
           library, error);
  // Only into a log the start has named: before that, wlog would take this
  // line for the log's file name.
  if (logExtra) wlog("missing system library function: %s %s (error %lu)", library, name ? name : "", error);
}

}  // namespace

void *getLateProc(const char *library, const char *name)
{
  if (!library || !name || !*library || strpbrk(library, "\\/:")) return NULL;
  // Already loaded (by the system or an earlier call): no search at all.
  HMODULE module = GetModuleHandleA(library);
  if (!module) {
    // Searched in the system folder alone: a library of the same name
    // planted beside the program or in the current folder is never picked
    // up. Given by name, the program's manifest still chooses which version
    // of a side-by-side library (the common controls) that is.
    module = LoadLibraryExA(library, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A system that does not know the flag refuses it: the full system path.
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
      char system[PATH_SIZE], path[PATH_SIZE];
      UINT n = GetSystemDirectoryA(system, sizeof system);
      if (n == 0 || n >= sizeof system || joinpath(path, sizeof path, system, library) != 0) {
        reportMissing(library, NULL, (unsigned long)GetLastError());
        return NULL;
      }
      module = LoadLibraryA(path);
    }
    if (!module) {
      reportMissing(library, NULL, (unsigned long)GetLastError());
      return NULL;
    }
  }
  FARPROC proc = GetProcAddress(module, name);
  if (!proc) {
    reportMissing(library, name, (unsigned long)GetLastError());
    return NULL;
  }
  return (void *)proc;
}

intptr_t openWithShell(const char *target)
{
  auto execute = (decltype(&ShellExecuteA))getLateProc("shell32.dll", "ShellExecuteA");
  if (!execute) return 0;
  return (intptr_t)execute(NULL, "open", target, NULL, NULL, SW_SHOWNORMAL);
}

intptr_t openLinkWithShell(const char *link)
{
  auto execute = (decltype(&ShellExecuteW))getLateProc("shell32.dll", "ShellExecuteW");
  uint16_t *wide = execute ? makeWideText(link) : NULL;
  if (!wide) return 0;
  intptr_t rc = (intptr_t)execute(NULL, L"open", (const wchar_t *)wide, NULL, NULL, SW_SHOWNORMAL);
  kqxfree(wide);
  return rc;
}
