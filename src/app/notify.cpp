/*
 * Formats a notification's text into a fixed buffer, drops any text that does not fit, and shows
 * the rest in a system-modal box; notify and notifyWarning are variadic front ends to vnotify.
 */
#include "app/notify.h"

#include <stdio.h>

#include "foundation/startlock.h"

int formatNotification(char *text, const char *format, va_list arguments)
{
  text[0] = 0;
  if (!format) return -1;
  int n = vsnprintf(text, NOTIFY_TEXT_SIZE, format, arguments);
  // vsnprintf returns the length the whole text needs, so NOTIFY_TEXT_SIZE or more means it was
  // cut; it is dropped rather than shown partly.
  if (n < 0 || n >= NOTIFY_TEXT_SIZE) {
    text[0] = 0;
    return -1;
  }
  // A text of exactly 1,000 characters fills every byte and is still shown; the 1 lets vnotify
  // print a console line about it.
  return n == NOTIFY_TEXT_SIZE - 1 ? 1 : 0;
}

int vnotify(HWND window, unsigned type, const char *format, va_list arguments)
{
  char text[NOTIFY_TEXT_SIZE];
  int rc = formatNotification(text, format, arguments);
  if (rc < 0) {
    printf("Notification message vsnprintf error\n");
    return 0;
  }
  if (rc == 1) printf("Notification message truncated\n");
  char caption[50];
  snprintf(caption, sizeof caption, "%s notification", "Orbelund");
  // A box waits for the user: a second start must not wait with it.
  releaseStartLock();
  return showNotificationBox(window, text, caption, type | NOTIFY_SYSTEM_MODAL);
}

int notify(HWND window, unsigned type, const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  int rc = vnotify(window, type, format, arguments);
  va_end(arguments);
  return rc;
}

int notifyWarning(HWND window, const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  int rc = vnotify(window, NOTIFY_WARNING, format, arguments);
  va_end(arguments);
  return rc;
}
