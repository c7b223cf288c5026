#include <windows.h>

#include "app/MapView.h"
#include "app/MenuState.h"
#include "foundation/memory.h"
#include "imaging/Window.h"

void updateMapViewMenu(HMENU menu, MapView *view)
{
  if (!menu || !view || !view->window) return;
  MenuState *state = (MenuState *)kqxmalloc(sizeof(MenuState));
  if (!state) return;
  MenuFacts facts = getMenuFacts(view);
  int menuBar = GetMenu(getWindowHandle(view->window)) == menu;
  getMenuState(view, &facts, menuBar, state);
  for (int i = 0; i < state->count; i++) {
    const MenuItemState &item = state->items[i];
    if (item.text[0]) ModifyMenuA(menu, item.id, MF_BYCOMMAND | MF_STRING, item.id, item.text);
    if (item.enable >= 0) EnableMenuItem(menu, item.id, MF_BYCOMMAND | (item.enable ? MF_ENABLED : MF_GRAYED));
    if (item.check >= 0) CheckMenuItem(menu, item.id, MF_BYCOMMAND | (item.check ? MF_CHECKED : MF_UNCHECKED));
  }
  kqxfree(state);
}
