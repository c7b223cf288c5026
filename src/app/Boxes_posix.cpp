// Natively there are no dialogs: the makers refuse, and a box asked to come
// to the front is only recorded.
#include "app/Boxes.h"

#include <stddef.h>

namespace {
int lastRaised;
}

int raiseBox(AppBase *, int type)
{
  lastRaised = type;
  return 0;
}

int getLastRaisedBox(void)
{
  return lastRaised;
}

Sprite *getStatisticsBoxMark(AppBase *)
{
  return NULL;
}

GotoBox *makeGotoBox(AppBase *, MapView *)
{
  return NULL;
}

RatiBox *makeRatiBox(AppBase *, Window *)
{
  return NULL;
}

TranspaBox *makeTranspaBox(AppBase *, MapView *)
{
  return NULL;
}

void refreshRatiBox(AppBase *) {}

void refreshTranspaBox(AppBase *) {}

StatisticsBox *makeStatisticsBox(AppBase *, MapView *, Sprite *, Waypt *)
{
  return NULL;
}
