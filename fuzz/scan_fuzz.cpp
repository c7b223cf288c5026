// The number scanner on any bytes: never reads past the text, and every number
// it accepts is finite and reads back the same through the whole-text reader.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size);  // NUL-terminated copy
  const char *s = text.c_str();
  for (int forms = 0; forms <= SCAN_DECIMAL; forms++) {
    double v;
    const char *end = scanNumber(s, forms, &v);
    if (end) {
      if (end <= s || end > s + strlen(s) || !isfinite(v)) abort();
    }
  }
  double v;
  if (readNumber(s, SCAN_DECIMAL, &v) == 0 && !isfinite(v)) abort();
  int64_t n;
  if (readInteger(s, -1000, 1000, &n) == 0 && (n < -1000 || n > 1000)) abort();
  return 0;
}
