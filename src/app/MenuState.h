// Menu state: the texts, greying and check marks of a map window's menus,
// decided from the view, the AppBase, the window, the open dialogs and the
// active mark. The decision is portable (getMenuState fills a list of item
// changes); updateMapViewMenu applies it to a platform menu. An item a menu
// does not hold is simply not affected.
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"

struct MapView;
struct Sprite;

// The platform's menu handle, without the platform's headers.
struct HMENU__;
typedef struct HMENU__ *HMENU;

enum { MENU_TEXT_SIZE = 101, MENU_ITEMS_MAX = 200 };

// One item's state; -1 in enable or check leaves that part alone, an empty
// text leaves the text alone.
struct MenuItemState {
  int id;
  signed char enable;  // 1 enabled, 0 greyed
  signed char check;   // 1 checked, 0 cleared
  char text[MENU_TEXT_SIZE];
};
struct MenuState {
  int count;
  MenuItemState items[MENU_ITEMS_MAX];
};

// The open dialogs and the connection, as the menu rules read them.
struct MenuFacts {
  unsigned char online;
  unsigned char anyDialog;        // any modeless dialog open
  unsigned char progressAny;      // a ProgressBox open in any window
  unsigned char transpaHere;      // a TranspaBox open for this window
  unsigned char gotoOpen, ratiOpen, propertiesOpen, statisticsOpen;
  // The marks the open properties and details boxes are about (a route
  // point's box: its Route). Their own items stay enabled and bring the open
  // box to the front, since it may lie hidden.
  const Sprite *propertiesMark, *statisticsMark;
};

// The state of every item the rules touch; menuBar 1 for the window's own
// menu bar. Later rules override earlier ones item by item.
void getMenuState(MapView *view, const MenuFacts *facts, int menuBar, MenuState *out);
// The item's entry, or NULL when the rules leave it alone.
const MenuItemState *findMenuItemState(const MenuState *state, int id);

// Asks the dialogs and the web agent for the facts of this view's window.
MenuFacts getMenuFacts(MapView *view);

// Applies the state to a platform menu (natively: nothing).
void updateMapViewMenu(HMENU menu, MapView *view);
