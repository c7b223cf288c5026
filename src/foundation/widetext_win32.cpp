#include <string.h>
#include <windows.h>

#include "foundation/widetext.h"
#include "foundation/widetext_win32.h"
#include "foundation/memory.h"

namespace {

unsigned standInPage;

UINT codePage()
{
  return standInPage ? standInPage : GetACP();
}

// One character (one or two units) into out: its byte count, 0 when the
// code page cannot hold it exactly.
int narrowOne(UINT page, const wchar_t *w, int units, char *out, int size)
{
  if (page == CP_UTF8) {
    // UTF-8 takes neither the best-fit flag nor the question whether a
    // default was used (the call fails with them); only a lone surrogate has
    // no form, and it is refused rather than replaced.
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, units, out, size, NULL, NULL);
    return n > 0 ? n : 0;
  }
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, w, units, out, size, NULL, &lost);
  return n > 0 && !lost ? n : 0;
}

}  // namespace

void setCodePageStandIn(unsigned page)
{
  standInPage = page;
}

uint32_t getCodePageChar(unsigned char byte)
{
  char c = (char)byte;
  wchar_t w[2];
  int n = MultiByteToWideChar(codePage(), MB_ERR_INVALID_CHARS, &c, 1, w, 2);
  return n == 1 ? (uint32_t)w[0] : (uint32_t)TEXT_REPLACEMENT;
}

int narrowCodePageChar(const uint16_t *wide, int units, char *out)
{
  return narrowOne(codePage(), (const wchar_t *)wide, units, out, 8);
}

int widenFileName(const char *name, uint16_t *out, int size)
{
  if (!name || !out || size <= 0) return -1;
  int n = MultiByteToWideChar(codePage(), MB_ERR_INVALID_CHARS, name, -1, (wchar_t *)out, size);
  if (n <= 0) {
    out[0] = 0;
    return -1;
  }
  return n - 1;
}

BOOL putWindowText(HWND window, const char *text)
{
  uint16_t *wide = makeWideText(text ? text : "");
  BOOL ok = wide && SetWindowTextW(window, (const wchar_t *)wide);
  kqxfree(wide);
  return ok;
}

BOOL putItemText(HWND dialog, int id, const char *text)
{
  HWND item = GetDlgItem(dialog, id);
  return item ? putWindowText(item, text) : FALSE;
}

String *readWindowText(HWND window)
{
  if (!window) return NULL;
  int n = GetWindowTextLengthW(window);
  if (n < 0) n = 0;
  wchar_t *wide = (wchar_t *)kqxmalloc(((uint64_t)n + 1) * sizeof(wchar_t));
  if (!wide) return NULL;
  // The length asked first is an upper bound; the copy says how much there is.
  int got = n > 0 ? GetWindowTextW(window, wide, n + 1) : 0;
  String *text = makeTextFromWide((const uint16_t *)wide, got > 0 ? got : 0);
  kqxfree(wide);
  return text;
}

int showTextBox(HWND owner, const char *text, const char *caption, UINT type)
{
  uint16_t *wideText = makeWideText(text ? text : "");
  uint16_t *wideCaption = makeWideText(caption ? caption : "");
  int answer = wideText && wideCaption
                   ? MessageBoxW(owner, (const wchar_t *)wideText, (const wchar_t *)wideCaption, type)
                   : 0;
  kqxfree(wideText);
  kqxfree(wideCaption);
  return answer;
}
