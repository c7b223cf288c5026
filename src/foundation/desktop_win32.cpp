#include <string.h>
#include <windows.h>

#include "foundation/desktop.h"
#include "foundation/memory.h"
#include "foundation/results.h"
#include "foundation/widetext.h"

int setcliptext(const char *text)
{
  if (!text) return -1;
  // As 16-bit text, so that what is pasted elsewhere is the characters shown
  // (the system gives 8-bit readers their own form of it).
  uint16_t *wide = makeWideText(text);
  if (!wide) return -1;
  size_t n = (wcslen((const wchar_t *)wide) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!block) {
    kqxfree(wide);
    return -1;
  }
  void *p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    kqxfree(wide);
    return -1;
  }
  memcpy(p, wide, n);
  GlobalUnlock(block);
  kqxfree(wide);
  if (!OpenClipboard(NULL)) {
    GlobalFree(block);
    return -1;
  }
  EmptyClipboard();
  // Once handed over the block is the clipboard's; only a refusal leaves it ours.
  int rc = 0;
  if (!SetClipboardData(CF_UNICODETEXT, block)) {
    GlobalFree(block);
    rc = -1;
  }
  CloseClipboard();
  return rc;
}

int screenwidth(void)
{
  return GetSystemMetrics(SM_CXSCREEN);
}

int screenheight(void)
{
  return GetSystemMetrics(SM_CYSCREEN);
}

int setwinprop(HWND window, const char *name, void *pointer)
{
  if (!name) return -4;
  // 8 bytes whatever the pointer width, as every build agrees.
  HGLOBAL cell = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
  if (!cell) return RESULT_NO_MEMORY;
  void **p = (void **)GlobalLock(cell);
  if (!p) {
    GlobalFree(cell);
    return RESULT_NO_MEMORY;
  }
  *p = pointer;
  GlobalUnlock(cell);
  HANDLE old = GetPropA(window, name);
  if (!SetPropA(window, name, cell)) {
    GlobalFree(cell);
    return -4;
  }
  // Setting a name again replaces the value; the earlier cell would leak.
  if (old) GlobalFree(old);
  return 0;
}

void *getwinprop(HWND window, const char *name)
{
  if (!name) return NULL;
  HANDLE cell = GetPropA(window, name);
  if (!cell) return NULL;
  void **p = (void **)GlobalLock(cell);
  if (!p) return NULL;
  void *pointer = *p;
  GlobalUnlock(cell);
  return pointer;
}

void dropwinprop(HWND window, const char *name)
{
  if (!name) return;
  HANDLE cell = RemovePropA(window, name);
  if (cell) GlobalFree(cell);
}
