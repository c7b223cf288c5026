/*
 * Records each requested cursor without showing one, so the last choice can be read back; other
 * messages get 0.
 */
#include "app/MapView.h"

namespace {
int lastCursor = 0;
}

void setMapViewCursor(MapView *view, int cursor)
{
  lastCursor = cursor;
}

int getMapViewStandInCursor(void)
{
  return lastCursor;
}

intptr_t passMapViewMessage(HWND window, uint32_t message, uintptr_t first, intptr_t second)
{
  return 0;
}
