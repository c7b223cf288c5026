#include <windows.h>

#include "app/notify.h"

int showNotificationBox(HWND window, const char *text, const char *caption, unsigned type)
{
  return MessageBoxA(window, text, caption, type);
}
