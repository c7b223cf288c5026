// The one number scanner: strict, locale-independent decimal forms only.
// Everything that reads a number from text (settings, user input, files) goes
// through here, so "--5", "nan", "inf", hex and trailing junk are refused the
// same way everywhere.
#pragma once
#include <stdint.h>

// Which forms a number may take. A sign is '+' or '-', once, at the start.
enum {
  SCAN_SIGN = 1,      // a leading sign
  SCAN_FRACTION = 2,  // a decimal point with digits on at least one side: "1.5", ".5", "5."
  SCAN_EXPONENT = 4,  // "e" or "E", an optional sign and digits
  SCAN_DECIMAL = SCAN_SIGN | SCAN_FRACTION | SCAN_EXPONENT,
};

// Reads one number at s (no blanks skipped). Returns the first byte behind it,
// or NULL when s does not start with a number of the allowed forms or the
// value is out of the double range; *value is set only on success.
const char *scanNumber(const char *s, int forms, double *value);

// Reads a whole number (digits, optionally a sign) at s into min..max.
// Returns the first byte behind it, or NULL (also when out of range).
const char *scanInteger(const char *s, int allowSign, int64_t min, int64_t max, int64_t *value);

// The whole text must be one number, optionally with blanks (space, tab,
// CR, LF) around it. Return 0 and set *value, or -1.
int readNumber(const char *text, int forms, double *value);
int readInteger(const char *text, int64_t min, int64_t max, int64_t *value);

// Blank as the program means it everywhere: space, tab, carriage return, line feed.
static inline int isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
