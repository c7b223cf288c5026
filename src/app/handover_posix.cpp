// The native stand-in takes ISO 8859-1 for the code page: a character up to
// U+00FF is its byte, any other one is lost.
#include <wchar.h>

#include "app/handover.h"
#include "foundation/String.h"

int narrowHandoverText(const wchar_t *wide, char *out, int size)
{
  if (!wide || !out || size <= 0) return -1;
  int n = 0;
  for (const wchar_t *w = wide; *w; w++) {
    if (n + 1 >= size) {
      out[0] = 0;
      return -1;
    }
    out[n++] = (unsigned long)*w <= 0xFF && *w != (wchar_t)HANDOVER_LOST_CHAR ? (char)*w : (char)HANDOVER_LOST_CHAR;
  }
  out[n] = 0;
  return n;
}

String *getHandoverCommandLine(void)
{
  return makeStringc("");
}
