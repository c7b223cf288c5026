// Notification boxes: how every part of the program tells the user something
// or asks a Yes/No question. The text is formatted into 1,001 bytes; a text
// that does not fit is not shown (a console line says so) and the answer is
// 0, which every caller takes as "not Yes".
#pragma once
#include <stdarg.h>

#include "foundation/desktop.h"

// Message-box types and answers the callers use (the platform's values).
enum {
  NOTIFY_OK = 0x0,
  NOTIFY_YES_NO = 0x4,
  NOTIFY_ICON_ERROR = 0x10,
  NOTIFY_ICON_EXCLAMATION = 0x30,
  NOTIFY_DEFAULT_SECOND = 0x100,
  NOTIFY_QUESTION = 0x134,  // Yes/No, exclamation icon, No the default
  NOTIFY_WARNING = 0x30,    // OK with the exclamation icon
  NOTIFY_SYSTEM_MODAL = 0x1000,
  NOTIFY_ANSWER_OK = 1,
  NOTIFY_ANSWER_YES = 6,
  NOTIFY_ANSWER_NO = 7,
};

// Room for a notification text and its NUL.
enum { NOTIFY_TEXT_SIZE = 1001 };

// Shows a box of the type owned by window (none for NULL); the button chosen,
// or 0 when no box was shown.
int notify(HWND window, unsigned type, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The warning box: OK with the exclamation icon.
int notifyWarning(HWND window, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vnotify(HWND window, unsigned type, const char *format, va_list arguments);

// Formats the text into text (NOTIFY_TEXT_SIZE bytes): 0; 1 for a text of
// exactly 1,000 characters (shown, with a console line); -1 when it does
// not fit or cannot be formatted (not shown).
int formatNotification(char *text, const char *format, va_list arguments);

// Platform seam: the message box with caption and type as given; its answer
// or 0 when it could not be shown.
int showNotificationBox(HWND window, const char *text, const char *caption, unsigned type);
