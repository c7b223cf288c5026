// Libraries that only some commands need (picture loading, the colour
// chooser, downloads) are loaded on first use rather than when the program
// starts, so that starting does not pay for them. Used by platform files.
#pragma once
#include <stdint.h>

// The address of the function name in the system library (a file name such
// as "urlmon.dll", always taken from the system folder, never from the
// program's or the current folder), loading the library on first use; NULL
// after printing and logging which library or function is missing. Keeps no
// state of its own: the system counts the library's loads.
void *getLateProc(const char *library, const char *name);

// Hands target (a file or a folder, named in the code page) to the shell's
// "open", loading the shell's library on first use: the shell's answer,
// above 32 on success; 0 when the library or the call is missing (already
// reported).
intptr_t openWithShell(const char *target);
// The same for a link that is the program's text (a mark's link, which may
// hold characters of any script).
intptr_t openLinkWithShell(const char *link);
