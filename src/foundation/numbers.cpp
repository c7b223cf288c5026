#include "foundation/numbers.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/scan.h"

namespace {

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

int countDigits(const char *p)
{
  int n = 0;
  while (isDigit(p[n])) n++;
  return n;
}

const char *skipSign(const char *p)
{
  return (*p == '+' || *p == '-') ? p + 1 : p;
}

// Reads a part of 1 or 2 digits within 0..max through the scanner; returns
// the byte behind it, or NULL.
const char *scanPart(const char *p, int64_t max, int64_t *value)
{
  int n = countDigits(p);
  if (n < 1 || n > 2) return NULL;
  return scanInteger(p, 0, 0, max, value);
}

int hexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes trailing zeros and then a trailing '.' from a plain decimal text.
void stripZeros(char *text)
{
  if (!strchr(text, '.')) return;
  char *end = text + strlen(text);
  while (end > text && end[-1] == '0') *--end = 0;
  if (end > text && end[-1] == '.') *--end = 0;
}

// 10^e, exact for |e| <= 22 (10^22 is the largest power of ten a double
// holds exactly), so that 0.001 and 1000 come out as the literals do.
double powerOfTen(int e)
{
  if (e < -22 || e > 22) return pow(10.0, e);
  double p = 1;
  for (int i = 0; i < (e < 0 ? -e : e); i++) p *= 10;
  return e < 0 ? 1 / p : p;
}

}  // namespace

int parseint(const char *text)
{
  if (!text) return BAD_NUMBER;
  const char *digits = skipSign(text);
  int n = countDigits(digits);
  if (n < 1 || n > 9 || digits[n]) return BAD_NUMBER;
  int64_t v;
  const char *end = scanInteger(text, 1, -999999999, 999999999, &v);
  if (!end || *end) return BAD_NUMBER;
  return (int)v;
}

int parsemilli(const char *text)
{
  if (!text) return BAD_NUMBER;
  if (strcmp(text, ".") == 0) return 0;
  const char *p = skipSign(text);
  bool negative = *text == '-';
  int wholeDigits = countDigits(p);
  if (wholeDigits > 6) return BAD_NUMBER;
  int64_t whole = 0;
  if (wholeDigits > 0) {
    p = scanInteger(p, 0, 0, 999999, &whole);
    if (!p) return BAD_NUMBER;
  }
  int fractionDigits = 0;
  int64_t fraction = 0;
  if (*p == '.') {
    p++;
    fractionDigits = countDigits(p);
    if (fractionDigits > 3) return BAD_NUMBER;
    if (fractionDigits > 0) {
      p = scanInteger(p, 0, 0, 999, &fraction);
      if (!p) return BAD_NUMBER;
    }
  }
  if (*p || wholeDigits + fractionDigits == 0) return BAD_NUMBER;
  for (int i = fractionDigits; i < 3; i++) fraction *= 10;
  int64_t v = whole * 1000 + fraction;
  return (int)(negative ? -v : v);
}

int parsehms(const char *text)
{
  if (!text) return BAD_NUMBER;
  bool negative = *text == '-';
  int64_t hours, minutes = 0, seconds = 0;
  const char *p = scanPart(skipSign(text), 99, &hours);
  if (!p) return BAD_NUMBER;
  if (*p == ':') {
    p = scanPart(p + 1, 59, &minutes);
    if (!p) return BAD_NUMBER;
    if (*p == ':') {
      p = scanPart(p + 1, 59, &seconds);
      if (!p) return BAD_NUMBER;
    }
  }
  if (*p) return BAD_NUMBER;
  int64_t total = hours * 3600 + minutes * 60 + seconds;
  if (total > 86400) return BAD_NUMBER;
  return (int)(negative ? -total : total);
}

int hextobyte(const char *text, int *error)
{
  int high = text ? hexDigit(text[0]) : -1;
  // The second digit is looked at only when the first was one, so a text
  // that ends early is never read past its NUL.
  int low = high >= 0 ? hexDigit(text[1]) : -1;
  if (high < 0 || low < 0) {
    if (error) *error = 1;
    return 0;
  }
  return high * 16 + low;
}

void bytetohex(unsigned char byte, char *out, int upper)
{
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out[0] = digits[byte >> 4];
  out[1] = digits[byte & 15];
}

char *fmtdouble(char *buffer, double value, int decimals)
{
  int n = snprintf(buffer, FMTDOUBLE_SIZE, "%1.*f", decimals, value);
  if (n < 0 || n >= FMTDOUBLE_SIZE) {
    // A cut number would be a wrong number. "%.17g" is at most 24 characters
    // ("-1.2345678901234567e-308"), so this always fits.
    snprintf(buffer, FMTDOUBLE_SIZE, "%.17g", value);
    return buffer;
  }
  if (decimals != 0) stripZeros(buffer);
  if (strcmp(buffer, "-0") == 0) strcpy(buffer, "0");
  return buffer;
}

char *fmtmillis(char *buffer, int32_t milliseconds)
{
  // The magnitude in 64 bits: -2147483648 has none in 32.
  int64_t m = milliseconds;
  const char *sign = "";
  if (m < 0) {
    sign = "-";
    m = -m;
  }
  // At most "-2147483.648": 12 characters.
  snprintf(buffer, FMTMILLIS_SIZE, "%s%lld.%03lld", sign, (long long)(m / 1000), (long long)(m % 1000));
  stripZeros(buffer);
  return buffer;
}

int getgcd(int a, int b)
{
  if (a <= 0 || b < 0) return 0;
  while (b) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

double nicenumber(double x)
{
  if (x == 0 || !isfinite(x)) return x;
  double ax = fabs(x);
  // The logarithm only guesses the power; the loops settle it exactly, so a
  // logarithm a hair off on one C library gives the same answer.
  int e = (int)floor(log10(ax));
  double p = powerOfTen(e);
  while (p > ax && p > 0) p = powerOfTen(--e);
  while (p * 10 <= ax && isfinite(p * 10)) p = powerOfTen(++e);
  if (!(p > 0)) return x;  // below the smallest normal power of ten
  double m = ax / p;
  if (ax == p) return x;
  double step = m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10;
  double v = step * p;
  if (!isfinite(v)) return x;
  return x < 0 ? -v : v;
}

double nicestep(double x)
{
  if (x == 0 || isnan(x)) return x;
  static const double steps[] = {0.1, 0.25, 0.5, 1, 3, 5, 15, 30, 45, 90, 180};
  double ax = fabs(x);
  double v = 360;
  for (double s : steps)
    if (s >= ax) {
      v = s;
      break;
    }
  return x < 0 ? -v : v;
}

int steppercent(int *percent, int step)
{
  if (!percent) return 0;
  if (step == 0) return *percent;
  // 64 bits: |INT32_MIN| and a percent near the limits must not wrap.
  int64_t s = step < 0 ? -(int64_t)step : step;
  int64_t p = *percent;
  int64_t below = p >= 0 ? p / s * s : -((-p + s - 1) / s * s);  // the multiple at or below p
  int64_t v = step > 0 ? below + s : (below == p ? p - s : below);
  if (v > 100) v = 100;
  if (v < 0) v = 0;
  *percent = (int)v;
  return *percent;
}

double clampunit(double x)
{
  if (x > 1) return 1;
  if (x < -1) return -1;
  if (x > -0.001 && x < 0.001) return 0;
  return x;
}

int floattobyte(double x)
{
  double v = x + 0.5;
  // Beyond the int range (or NaN) the conversion would be undefined.
  if (isnan(v)) return 0;
  if (v >= 2147483648.0) return INT32_MAX;
  if (v <= -2147483649.0) return INT32_MIN;
  int n = (int)v;
  return n == 256 ? -1 : n;
}

double contrastcurve(double a, double b)
{
  if (a <= 0) return 0;
  if (a >= 1) return 1;
  if (b >= 1) return a < 0.5 ? 0 : 1;
  if (b <= -1) return 0.5;
  if (fabs(b) < 0.001) return a;
  double k = (b + 1) / 2;
  return 1 / (1 + pow(a / (1 - a), -k / (1 - k)));
}

int lcgnext(int n, uint32_t *seed)
{
  if (!seed) return 0;
  *seed = *seed * 1664525u + 1u;
  if (n <= 0) return 0;  // no range to fall into; the seed still moves
  return (int)((*seed / 8) % (uint32_t)n);
}

int daynumber(int year, int month, int day)
{
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // A month read from a file may be anything; it indexes the table.
  if (month < 1 || month > 12) return BAD_NUMBER;
  int64_t y = (int64_t)year - 1;
  int64_t d = 365 * y + y / 4 - y / 100 + y / 400 + before[month - 1] + (int64_t)day - 1;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (leap && month > 2) d++;
  if (d <= INT32_MIN || d > INT32_MAX) return BAD_NUMBER;
  return (int)d;
}
