// The loaded GPX files and their marks.
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/filename.h"
#include "foundation/switches.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"

// Templates replaced while the application runs. A save may still hold the
// template it fetched, so a replaced one is kept (templates are few and
// small) until the application's marks are freed.
static GPX *retiredTemplates = NULL;

static void retireTemplate(GPX *old)
{
  old->next = retiredTemplates;
  retiredTemplates = old;
}

static bool isListed(AppBase *app, const GPX *gpx)
{
  for (GPX *g = app->gpxFirst; g; g = g->next)
    if (g == gpx) return true;
  return false;
}

// Marks made by a read that then failed keep no pointer into the document
// about to be freed: they become marks of no file, with unsaved changes.
static void orphanMarks(AppBase *app, const GPX *gpx)
{
  for (Sprite *s = app->markFirst; s; s = s->next) {
    Properties *p = getSpriteProperties(s);
    if (!p || !p->source || getGPXofItem(p->source) != gpx) continue;
    p->source = NULL;
    p->linkElement = NULL;
    setPropertiesChanged(p);
  }
}

int addAppGPX(AppBase *app, const char *fileName, GPX **out, String **message)
{
  if (out) *out = NULL;
  GPX *gpx = app ? makeGPX(app) : NULL;
  if (!gpx) {
    if (message) *message = makeStringc("GPX memory allocation failed");
    return GPX_NO_MEMORY;
  }
  // Numbered with the marks: a question that counted up to a serial number
  // knows a file loaded after it, marks or not.
  gpx->joined = ++app->markSerial;
  int rc = readGPXfile(gpx, fileName);
  if (message) *message = gpx->message ? copyString(gpx->message) : makeStringc("");
  if (rc < 0) {
    orphanMarks(app, gpx);
    freeGPX(gpx);
    return rc;
  }
  if (gpx->templateTag) {
    if (app->gpxTemplate) retireTemplate(app->gpxTemplate);
    app->gpxTemplate = gpx;
  } else {
    gpx->next = NULL;
    if (app->gpxLast)
      app->gpxLast->next = gpx;
    else
      app->gpxFirst = gpx;
    app->gpxLast = gpx;
    if (diag) {
      printf("=> filespec:  %s\n", fileName ? fileName : "");
      printf("=> GPXsource: %s\n", getGPXsource(gpx));
    }
    if (fileName && getfilename(fileName)[0] != '_') saveAppGPXLastLoad(app, fileName);
  }
  if (out) *out = gpx;
  return rc;
}

void dropAppGPX(AppBase *app, GPX *gpx)
{
  if (!app || !gpx) return;
  // A record in neither place was dropped before (or never added): touching
  // it again would free it twice.
  if (gpx == app->gpxTemplate) {
    app->gpxTemplate = NULL;
    retireTemplate(gpx);
    return;
  }
  if (!isListed(app, gpx)) return;
  GPX *before = NULL;
  for (GPX *g = app->gpxFirst; g != gpx; g = g->next) before = g;
  if (before)
    before->next = gpx->next;
  else
    app->gpxFirst = gpx->next;
  if (app->gpxLast == gpx) app->gpxLast = before;
  gpx->next = NULL;
  for (Sprite *s = app->markFirst; s;) {
    Sprite *next = s->next;
    Properties *p = getSpriteProperties(s);
    if (p && p->source && getGPXofItem(p->source) == gpx) dropAppSpriteListed(app, s);
    s = next;
  }
  freeGPX(gpx);
}

// 1 when a listed mark after the serial number was read from the file.
static bool holdsMarkAfter(AppBase *app, const GPX *gpx, uint32_t serial)
{
  if (serial >= app->markSerial) return false;
  for (Sprite *s = app->markFirst; s; s = s->next) {
    Properties *p = s->serial > serial ? getSpriteProperties(s) : NULL;
    if (p && p->source && getGPXofItem(p->source) == gpx) return true;
  }
  return false;
}

// The first mark of the ring (every mark but the Background) up to the
// serial number, or NULL.
static Sprite *firstMarkUpTo(AppBase *app, uint32_t serial)
{
  for (Sprite *s = app->markFirst; s; s = s->next)
    if (s->type != SPRITE_BACKGROUND && s->serial <= serial) return s;
  return NULL;
}

int dropAppMarks(AppBase *app)
{
  return app ? dropAppMarksUpTo(app, app->markSerial) : 0;
}

int dropAppMarksUpTo(AppBase *app, uint32_t serial)
{
  if (!app) return 0;
  for (GPX *g = app->gpxFirst, *next; g; g = next) {
    next = g->next;
    if (g->joined <= serial && !holdsMarkAfter(app, g, serial)) dropAppGPX(app, g);
  }
  // Looked up afresh after each drop: a drop may close a dialog, and that
  // may change the list.
  for (Sprite *s; (s = firstMarkUpTo(app, serial)) != NULL;) {
    int rc = dropAppSpriteListed(app, s);
    if (rc != 0) return rc;
  }
  return 0;
}

void freeAppGPXTemplate(AppBase *app)
{
  if (!app) return;
  if (app->gpxTemplate && app->settings && app->settingsRead)
    savePersistent(app->settings, "AppBase", "GPXTemplate", getGPXsource(app->gpxTemplate));
  if (app->gpxTemplate) retireTemplate(app->gpxTemplate);
  app->gpxTemplate = NULL;
  GPX **link = &retiredTemplates;
  while (*link) {
    GPX *g = *link;
    if (g->app == app) {
      *link = g->next;
      freeGPX(g);
    } else {
      link = &g->next;
    }
  }
}
