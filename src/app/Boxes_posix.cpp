// Natively there are no dialogs: the makers refuse.
#include "app/Boxes.h"

#include <stddef.h>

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
