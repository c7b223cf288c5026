// The native build has no message boxes: the box's lines go to the console
// and the answer is the one the tests set (No until set).
#include <stdio.h>

#include "app/notify.h"
#include "app/notifyStandIn.h"
#include "foundation/memory.h"

namespace {

int answer = NOTIFY_ANSWER_NO;
int shown;
char lastText[NOTIFY_TEXT_SIZE];
unsigned lastType;
NotifyStandInHook hook;
void *hookData;
int inHook;

}  // namespace

int showNotificationBox(HWND window, const char *text, const char *caption, unsigned type)
{
  printf("%s: %s\n", caption, text);
  kqxstrncpy(lastText, text, sizeof lastText);
  lastType = type;
  shown++;
  if (hook && !inHook) {
    inHook = 1;
    hook(hookData, text, type);
    inHook = 0;
  }
  return (type & 0xF) == NOTIFY_OK ? NOTIFY_ANSWER_OK : answer;
}

void setNotifyHook(NotifyStandInHook newHook, void *data)
{
  hook = newHook;
  hookData = data;
}

void setNotifyAnswer(int button)
{
  answer = button;
}

int countNotifications(void)
{
  return shown;
}

const char *getLastNotification(unsigned *type)
{
  if (type) *type = lastType;
  return lastText;
}

