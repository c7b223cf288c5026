// The desktop conveniences of the user-interface thread: clipboard text,
// the screen's size, and record pointers kept as window properties.
#pragma once

// The platform's window handle, without the platform's headers.
struct HWND__;
typedef struct HWND__ *HWND;

// Puts a copy of the text (the program's text) on the clipboard as plain
// text of the characters it holds: 0, or -1 when the clipboard could not
// take it (then nothing changes).
int setcliptext(const char *text);

// The primary screen's size in pels (0 where there is no screen).
int screenwidth(void);
int screenheight(void);

// A record pointer kept as the window's property name: 0; -3 when the cell
// that holds it cannot be had; -4 when the property cannot be set.
int setwinprop(HWND window, const char *name, void *pointer);
// The pointer, or NULL when the property is absent or unreadable.
void *getwinprop(HWND window, const char *name);
// Frees the property's cell (when there is one) and removes the property.
void dropwinprop(HWND window, const char *name);
