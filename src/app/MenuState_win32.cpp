#include <windows.h>

#include "app/MapView.h"
#include "app/MenuState.h"
#include "foundation/memory.h"
#include "imaging/Window.h"

namespace {

// The state goes to every place that holds the item: a menu may hold one
// command twice (the menu bar has "Save view as map ..." under File and
// under Map), and a change by command number reaches only the first.
void applyMenuState(HMENU menu, const MenuState *state)
{
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub) {
      applyMenuState(sub, state);
      continue;
    }
    UINT id = GetMenuItemID(menu, i);
    const MenuItemState *item = id == (UINT)-1 ? NULL : findMenuItemState(state, (int)id);
    if (!item) continue;
    UINT at = (UINT)i;
    if (item->text[0]) ModifyMenuA(menu, at, MF_BYPOSITION | MF_STRING, id, item->text);
    if (item->enable >= 0) EnableMenuItem(menu, at, MF_BYPOSITION | (item->enable ? MF_ENABLED : MF_GRAYED));
    if (item->check >= 0) CheckMenuItem(menu, at, MF_BYPOSITION | (item->check ? MF_CHECKED : MF_UNCHECKED));
  }
}

}  // namespace

void updateMapViewMenu(HMENU menu, MapView *view)
{
  if (!menu || !view || !view->window) return;
  MenuState *state = (MenuState *)kqxmalloc(sizeof(MenuState));
  if (!state) return;
  MenuFacts facts = getMenuFacts(view);
  int menuBar = GetMenu(getWindowHandle(view->window)) == menu;
  getMenuState(view, &facts, menuBar, state);
  applyMenuState(menu, state);
  kqxfree(state);
}
