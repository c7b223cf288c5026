// The settings file's text format, read and edited by the program itself on
// every build: "[section]" lines open sections, "key=value" lines hold keys;
// names match without regard to ASCII letter case; a value is read without
// its leading and trailing blanks and without one pair of enclosing quotes.
#pragma once
#include <stddef.h>

// Copies the value of key in section from text (length bytes, need not end in
// NUL) into buffer: at most size - 1 characters and a NUL. Returns the number
// of characters copied; 0 when the section or key is absent.
int findProfileValue(const char *text, size_t length, const char *section, const char *key, char *buffer,
                     int size);
// The number of characters findProfileValue would copy given room enough
// (the value without its blanks and quotes, up to a NUL byte); 0 when the
// section or key is absent.
size_t findProfileValueLength(const char *text, size_t length, const char *section, const char *key);

// Returns a new text (kqxmalloc; *newLength set) with the key set to value,
// or deleted when value is NULL; only the line concerned changes. A missing
// key is added at the end of its section, a missing section at the end of the
// text. NULL when memory is refused.
char *editProfileText(const char *text, size_t length, const char *section, const char *key, const char *value,
                      size_t *newLength);
