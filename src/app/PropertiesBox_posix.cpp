// Natively there are no dialogs: the maker refuses.
#include "app/PropertiesBox.h"

#include <stddef.h>

PropertiesBox *makePropertiesBox(AppBase *, MapView *, Properties **)
{
  return NULL;
}

Sprite *getPropertiesBoxMark(AppBase *)
{
  return NULL;
}
