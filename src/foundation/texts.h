// Comparing and editing short texts. Letter case is ignored the same way on
// every build: ASCII letters compare by their upper-case forms, every other
// byte as it is (no locale).
#pragma once

// 1 when the texts are equal without regard to letter case, else 0.
// NULL equals only NULL.
int isequal(const char *a, const char *b);

// 1 when text begins with prefix without regard to letter case (the empty
// prefix always), else 0; 0 for NULL.
int isprefix(const char *prefix, const char *text);

// 1 when the text after the last '.' is a picture extension (jpg, gif, png,
// svg, bmp, ico, tif, tiff, jpeg, any case); else 0, also for NULL or no '.'.
int isimagename(const char *name);

// In place: every '-' directly before a digit becomes the en dash 0x96 of
// the Windows-1252 code page, so negative numbers in status texts show one.
void endashes(char *text);
