// Comparing and editing short texts. Letter case is ignored the same way on
// every build: ASCII letters compare by their upper-case forms, every other
// byte as it is (no locale).
#pragma once
#include <stdint.h>

struct String;

// 1 when the texts are equal without regard to letter case, else 0.
// NULL equals only NULL.
int isequal(const char *a, const char *b);
// A hash of the text by the same rule: texts that isequal finds equal have
// the same hash, so that many texts are told apart without comparing each
// pair. 0 for NULL.
uint32_t hashequal(const char *text);

// 1 when text begins with prefix without regard to letter case (the empty
// prefix always), else 0; 0 for NULL.
int isprefix(const char *prefix, const char *text);

// 1 when the text after the last '.' is a picture extension (jpg, gif, png,
// svg, bmp, ico, tif, tiff, jpeg, any case); else 0, also for NULL or no '.'.
int isimagename(const char *name);

// Every '-' directly before a digit becomes the en dash U+2013 (three bytes
// in the program's UTF-8 text), so negative numbers in status texts show
// one. Consumes s as String's operations do: s itself when it holds no such
// '-', else a new String; NULL for NULL or without memory (s freed).
String *endashes(String *s);
