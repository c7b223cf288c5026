// The program's text in the system's windows (Windows builds only): what a
// window, a control or a message box shows goes in and out as 16-bit text,
// so a name in any script shows as it is (see widetext.h).
#pragma once
#include <windows.h>

struct String;

// Sets the text of a window or control (NULL: the empty text): non-zero on
// success.
BOOL putWindowText(HWND window, const char *text);
BOOL putItemText(HWND dialog, int id, const char *text);
// The whole text of a window or control, however long; NULL for no window
// or without memory.
String *readWindowText(HWND window);
// A message box: the button chosen, or 0 when none was shown.
int showTextBox(HWND owner, const char *text, const char *caption, UINT type);
