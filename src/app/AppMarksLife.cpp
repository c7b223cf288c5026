// The marks side of making and freeing the AppBase.
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/Persistent.h"
#include "foundation/folders.h"
#include "marks/Marker.h"
#include "marks/Scale.h"

int makeAppMarks(AppBase *app)
{
  if (!app) return -1;
  // A program folder too long for "icons" has no icons folder (joinpath
  // leaves the path empty, and the marker folders then look nowhere there).
  char folder[PATH_SIZE] = "", user[PATH_SIZE] = "";
  if (joinpath(folder, sizeof folder, app->programFolder, "icons") != 0)
    printf("makeAppMarks: the icons folder's path is too long\n");
  if (app->settings) getPersistentPath(app->settings, "AppBase", "Icons", user, sizeof user);
  app->icons = makeMarkers(app, folder, user);
  if (!app->icons) return -1;
  if (!addAppSprite(app, SPRITE_BACKGROUND)) return -1;
  if (!addAppDefaultScale(app)) return -1;
  return 0;
}

void freeAppMarks(AppBase *app)
{
  if (!app) return;
  if (app->icons && app->settings && app->settingsRead)
    savePersistent(app->settings, "AppBase", "Icons", app->icons->userFolder);
  dropAppMarks(app);
  while (app->markFirst) {
    if (dropAppSprite(app, app->markFirst) != APP_DROP_OK) break;
  }
  freeAppGPXTemplate(app);
  freeMarkers(app->icons);
  app->icons = NULL;
  freeMarkLayer(app);
}
