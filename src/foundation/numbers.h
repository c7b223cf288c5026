// Small number routines: strict parsers of short texts (through the one
// number scanner), bounded formatting, rounded steps and a day count.
#pragma once
#include <stdint.h>

// What the parsers answer for bad input: the smallest signed 32-bit number.
#define BAD_NUMBER ((int)INT32_MIN)

// Buffer sizes the formatters fill (NUL included).
enum { FMTDOUBLE_SIZE = 25, FMTMILLIS_SIZE = 15 };

// An optional sign and 1 to 9 decimal digits, nothing else; else BAD_NUMBER.
int parseint(const char *text);
// A signed decimal with at most 6 digits before and 3 after the point, in
// thousandths ("1.5" 1500, ".5" 500, "." 0); else BAD_NUMBER.
int parsemilli(const char *text);
// A signed "h", "h:m" or "h:m:s" (each part 1 or 2 digits, minutes and
// seconds below 60, total at most 86,400) in seconds; else BAD_NUMBER.
int parsehms(const char *text);

// The two hexadecimal digits at the start of text; a bad (or missing) digit
// sets *error to 1 and gives 0.
int hextobyte(const char *text, int *error);
// The byte as two hexadecimal digits into out[0] and out[1] (no NUL).
void bytetohex(unsigned char byte, char *out, int upper);

// "%1.*f" into buffer (FMTDOUBLE_SIZE bytes); with decimals, trailing zeros
// and then a trailing '.' go; "-0" becomes "0". A value too long for the
// buffer is written in the shortest exponent form that fits, never cut.
char *fmtdouble(char *buffer, double value, int decimals);
// Milliseconds as seconds "%li.%03li" ("-" and the magnitude when negative)
// into buffer (FMTMILLIS_SIZE bytes), trailing zeros and '.' removed.
char *fmtmillis(char *buffer, int32_t milliseconds);

// Greatest common divisor for a > 0 and b >= 0 (gcd(a, 0) = a); else 0.
int getgcd(int a, int b);
// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten not below |x|,
// with the sign of x; x itself when it is such a power; 0 for 0.
double nicenumber(double x);
// The first of 0.1, 0.25, 0.5, 1, 3, 5, 15, 30, 45, 90, 180 not below |x|,
// else 360, with the sign of x; 0 for 0.
double nicestep(double x);
// Moves *percent to the next multiple of |step| strictly above (step > 0) or
// below (step < 0) it, kept within 0..100; step 0 leaves it. Stores and
// returns the new value.
int steppercent(int *percent, int step);
// x limited to -1..1, with |x| < 0.001 set to 0.
double clampunit(double x);
// x + 0.5 truncated; 256 gives -1 (0xFFFFFFFF).
int floattobyte(double x);
// An S-shaped contrast curve of a in 0..1 with strength b in -1..1.
double contrastcurve(double a, double b);
// seed = seed * 1664525 + 1 (wrapping); the result is (seed / 8) mod n
// (0 when n is not positive).
int lcgnext(int n, uint32_t *seed);
// Days since 1 January of year 1 (day 0) in the proleptic Gregorian
// calendar; BAD_NUMBER for a month outside 1..12 or a result out of range.
int daynumber(int year, int month, int day);
