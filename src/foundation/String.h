// String: an immutable counted text in one heap block. Operations that change
// text consume their argument and return either it (nothing changed) or a new
// String (the argument freed); callers replace their reference by the result.
// Text a person reads or types is UTF-8 (foundation/widetext.h); file names
// are in the system's code page. The operations work on bytes, and a blank is
// one of space, tab, CR and LF, so they serve both.
#pragma once
#include <stdint.h>

struct String {
  void *owner;     // set by makeString only
  char *text;      // the inline characters below; never NULL in a valid String
  int32_t length;  // the length the String was made for (room reserved)
  char chars[1];   // length + 1 bytes, NUL-terminated
};

String *makeString(void *owner, const char *chars, int32_t n);
String *makeStringc(const char *chars);
String *makeStringf(const char *format, ...) __attribute__((format(printf, 1, 2)));
String *makeStringd(double x);
String *makeStringTime(void);
String *copyString(const String *s);
void freeString(String *s);

// Consuming operations.
String *changeString(String *s, const char *pattern, const char *replacement);
String *concatString(String *s, const char *chars);
String *stripwString(String *s);
// ISO 8859-1 bytes to UTF-8 and back (the two-byte forms of U+0080 to U+00FF
// only): conversions for single-byte data, not the program's text, which
// is UTF-8 already.
String *UTFfromString(String *s);
String *UTFtoString(String *s);

// Queries.
int countString(const String *s, const char *pattern);
double getStringNumber(const String *s);
int isStringEmpty(const String *s);
int wordsString(const String *s);
String *wordString(const String *s, int n);

// Exercises the text operations on fixed texts; prints a line per failing case
// (and, in test mode with quiet 0, per passing group). -1 when any failed.
int testStringOperations(int quiet);
