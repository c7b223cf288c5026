// The native build has no menus; the tests read getMenuState directly.
#include "app/MenuState.h"

void updateMapViewMenu(HMENU menu, MapView *view)
{
}
