/*
 * Shows notification boxes on Windows by handing every argument straight to showTextBox.
 */
#include <windows.h>

#include "app/notify.h"
#include "foundation/widetext_win32.h"

int showNotificationBox(HWND window, const char *text, const char *caption, unsigned type)
{
  return showTextBox(window, text, caption, type);
}
