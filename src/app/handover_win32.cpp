#include <windows.h>

#include "app/handover.h"
#include "foundation/String.h"

namespace {

// One character (one or two UTF-16 units) into out: its byte count, 0 when
// the code page cannot hold it exactly.
int narrowOne(const wchar_t *w, int units, char *out, int size)
{
  UINT page = GetACP();
  if (page == CP_UTF8) {
    // Only a lone surrogate has no form: refused rather than replaced.
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, units, out, size, NULL, NULL);
    return n > 0 ? n : 0;
  }
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, units, out, size, NULL, &lost);
  return n > 0 && !lost ? n : 0;
}

}  // namespace

int narrowHandoverText(const wchar_t *wide, char *out, int size)
{
  if (!wide || !out || size <= 0) return -1;
  int n = 0;
  for (const wchar_t *w = wide; *w;) {
    int units = IS_HIGH_SURROGATE(w[0]) && IS_LOW_SURROGATE(w[1]) ? 2 : 1;
    char bytes[8];
    int k = *w == (wchar_t)HANDOVER_LOST_CHAR ? 0 : narrowOne(w, units, bytes, sizeof bytes);
    if (k == 0) {
      bytes[0] = (char)HANDOVER_LOST_CHAR;
      k = 1;
    }
    if (n + k >= size) {
      out[0] = 0;
      return -1;
    }
    memcpy(out + n, bytes, (size_t)k);
    n += k;
    w += units;
  }
  out[n] = 0;
  return n;
}

String *getHandoverCommandLine(void)
{
  return makeHandoverCommandLine(GetCommandLineW());
}
