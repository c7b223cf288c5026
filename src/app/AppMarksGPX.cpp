// The loaded GPX files and their marks. (Filled in once the GPX record exists.)
#include "app/AppMarks.h"
#include "marks/Sprite.h"

int dropAppMarks(AppBase *app)
{
  if (!app) return 0;
  int rc = 0;
  while (app->ring && rc == 0) rc = dropAppSprite(app, app->ring);
  return rc;
}

void freeAppGPXTemplate(AppBase *app)
{
  (void)app;
}
