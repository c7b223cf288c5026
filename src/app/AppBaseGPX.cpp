// The GPX template of the AppBase: the file whose template element frames
// every GPX file the program writes.
#include <stdio.h>

#include "app/AppBase.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/switches.h"
#include "marks/GPX.h"

GPX *getAppGPXTemplate(AppBase *app)
{
  if (!app) return NULL;
  if (app->gpxTemplate) return app->gpxTemplate;
  // A GPXTemplate too long to hold is refused (with its line), and the
  // default template applies as for an empty one.
  char name[PATH_SIZE] = "";
  if (app->settings) getPersistentPath(app->settings, "AppBase", "GPXTemplate", name, sizeof name);
  if (!name[0] && snprintf(name, sizeof name, "%s\\%sTemplate.gpx", app->programFolder, app->productName) >=
                      (int)sizeof name) {
    printf("GPX template path too long\n");
    return NULL;
  }
  if (diag) printf("Loading template '%s' ...\n", name);
  // Read as a template only: an ordinary GPX file named here makes no marks
  // (its Scale would take the default one's place) and is not remembered as
  // the last file loaded.
  GPX *gpx = makeGPX(app);
  if (!gpx) return NULL;
  int rc = readGPXtemplate(gpx, name);
  if (rc != 0) {
    if (diag) printf("getAppGPXTemplate addAppGPX rc=%d\n", rc);
    if (gpx->message && gpx->message->text[0]) printf("GPX loaded: %s\n", gpx->message->text);
    freeGPX(gpx);
    return NULL;
  }
  app->gpxTemplate = gpx;
  return gpx;
}
