// The part of the modeless boxes that every box's dialog shares (Windows
// builds only): the head each box record starts with, the one maker that
// creates, binds and lists a dialog, and the shared message handling.
#pragma once
#include <windows.h>

struct AppBase;

// What every box record starts with: the shared maker and the shared
// destruction work on it alone.
struct BoxHead {
  AppBase *app;
  HWND dialog;
  HBRUSH brush;      // the edits' background, made once per dialog
  HWND clippedBar;   // the scroll bar the pointer is confined to, or NULL
  const char *prop;  // the window property the record is bound as
};

// "MsgD ..." on the console and in the log, as the switches ask.
void traceBoxMessage(UINT message, WPARAM first, LPARAM second);
// Confines the pointer to the scroll bar (once per bar) and frees it again.
void clipBoxBar(BoxHead *head, HWND bar);
void releaseBoxClip(BoxHead *head);
// The record's end: the pointer released, the brush deleted, the property
// and the list entry dropped. The caller frees what its record owns beyond
// the head, then the record.
void endBox(BoxHead *head, HWND dialog);
// Creates the dialog from its template, binds the record, lists it and sets
// the caption "<product> - <purpose>" and the icon. Any failure destroys the
// dialog again and returns NULL, and the caller frees its record: no window
// lives on without its record or its list entry.
HWND makeBox(BoxHead *head, AppBase *app, HWND parent, const char *templ, DLGPROC proc, const char *prop, int type,
             const char *what, const char *purpose);
int isBoxOpen(AppBase *app, int type);
// The colours of a checked edit (bad: the dark red text).
LRESULT colourBoxEdit(BoxHead *head, WPARAM first, int bad);
// The edit's whole text when it fits size; else -1 (never a cut text).
int readBoxEdit(HWND dialog, int id, char *out, int size);
