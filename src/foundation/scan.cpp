#include "foundation/scan.h"

#include <charconv>
#include <math.h>

namespace {

inline bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

const char *skipDigits(const char *s)
{
  while (isDigit(*s)) s++;
  return s;
}

const char *skipBlanks(const char *s)
{
  while (isBlank(*s)) s++;
  return s;
}

}  // namespace

const char *scanNumber(const char *s, int forms, double *value)
{
  if (!s) return NULL;
  const char *p = s;
  if ((*p == '+' || *p == '-') && (forms & SCAN_SIGN)) p++;
  const char *intStart = p;
  p = skipDigits(p);
  bool digits = p > intStart;
  if (*p == '.' && (forms & SCAN_FRACTION)) {
    const char *frac = skipDigits(p + 1);
    if (frac > p + 1 || digits) {
      digits = true;
      p = frac;
    }
  }
  if (!digits) return NULL;
  if ((*p == 'e' || *p == 'E') && (forms & SCAN_EXPONENT)) {
    const char *e = p + 1;
    if (*e == '+' || *e == '-') e++;
    const char *expEnd = skipDigits(e);
    if (expEnd > e) p = expEnd;  // "5e" is the number 5 followed by 'e'
  }
  // The syntax is checked above; from_chars converts with correct rounding
  // and no locale. It does not take a leading '+'.
  const char *first = (*s == '+') ? s + 1 : s;
  double v = 0;
  std::from_chars_result r = std::from_chars(first, p, v, std::chars_format::general);
  // Out of range (overflow, or underflow to zero) is refused rather than
  // rounded to infinity or zero behind the caller's back.
  if (r.ec != std::errc() || r.ptr != p || !isfinite(v)) return NULL;
  *value = v;
  return p;
}

const char *scanInteger(const char *s, int allowSign, int64_t min, int64_t max, int64_t *value)
{
  if (!s) return NULL;
  const char *p = s;
  bool negative = false;
  if (allowSign && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    p++;
  }
  if (!isDigit(*p)) return NULL;
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t v = 0;
  for (; isDigit(*p); p++) {
    int d = *p - '0';
    if (v < (INT64_MIN + d) / 10) return NULL;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == INT64_MIN) return NULL;
    v = -v;
  }
  if (v < min || v > max) return NULL;
  *value = v;
  return p;
}

int readNumber(const char *text, int forms, double *value)
{
  if (!text) return -1;
  double v;
  const char *end = scanNumber(skipBlanks(text), forms, &v);
  if (!end || *skipBlanks(end)) return -1;
  *value = v;
  return 0;
}

int readInteger(const char *text, int64_t min, int64_t max, int64_t *value)
{
  if (!text) return -1;
  int64_t v;
  const char *end = scanInteger(skipBlanks(text), 1, min, max, &v);
  if (!end || *skipBlanks(end)) return -1;
  *value = v;
  return 0;
}
