// The GPX template of the AppBase: the file whose template element frames
// every GPX file the program writes.
#include <stdio.h>

#include "app/AppBase.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/switches.h"

GPX *getAppGPXTemplate(AppBase *app)
{
  if (!app) return NULL;
  if (app->gpxTemplate) return app->gpxTemplate;
  char name[PATH_SIZE] = "";
  if (app->settings) getPersistent(app->settings, "AppBase", "GPXTemplate", name, sizeof name);
  if (!name[0] && snprintf(name, sizeof name, "%s\\%sTemplate.gpx", app->programFolder, app->productName) >=
                      (int)sizeof name) {
    printf("GPX template path too long\n");
    return NULL;
  }
  if (diag) printf("Loading template '%s' ...\n", name);
  GPX *gpx = NULL;
  String *message = NULL;
  int rc = addAppGPX(app, name, &gpx, &message);
  if (rc) {
    if (diag) printf("getAppGPXTemplate addAppGPX rc=%d\n", rc);
    if (message && message->text[0]) printf("GPX loaded: %s\n", message->text);
  }
  freeString(message);
  if (!gpx) return NULL;
  if (gpx == app->gpxTemplate) return gpx;
  // An ordinary GPX file is no template: its marks must not stay.
  dropAppGPX(app, gpx);
  return NULL;
}

