// The GPX reader on any bytes: read into marks of a windowless application,
// ask every mark for its statistics, save everything through the template,
// read the saved file again, then drop it all. Nothing may crash, hang or
// leak, and a file we wrote must read back.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app/AppBase.h"
#include "foundation/memory.h"
#include "fuzzfile.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/Route.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

char inPath[64], outPath[64], templatePath[64];

using fuzzfile::writeBytes;

void statistics(Sprite *s)
{
  switch (s->type) {
  case SPRITE_WAYPOINT:
    for (int code = WAYPT_STAT_MAXLAT; code <= WAYPT_STAT_CENTRELON; code++) getWayptStat((Waypt *)s, code);
    break;
  case SPRITE_TRACK:
    for (int code = TRACK_STAT_DISTANCE; code <= TRACK_STAT_SPEED; code++) getTrackStat((Track *)s, code);
    break;
  case SPRITE_ROUTE:
    for (int code = ROUTE_STAT_MAXLAT; code <= ROUTE_STAT_CENTRELON; code++) getRouteStat((Route *)s, code);
    break;
  case SPRITE_AREA:
  case SPRITE_IMAGE:
    for (int code = AREA_STAT_NORTH; code <= AREA_STAT_ASPECTY; code++) getAreaStat((Area *)s, code);
    break;
  }
}

void dropAll(AppBase *app)
{
  while (app->markFirst) dropAppSprite(app, app->markFirst);
  while (app->gpxFirst) {
    GPX *next = app->gpxFirst->next;
    freeGPX(app->gpxFirst);
    app->gpxFirst = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (!inPath[0]) {
    snprintf(inPath, sizeof inPath, "/tmp/gpxfuzz-%d-in.gpx", (int)getpid());
    snprintf(outPath, sizeof outPath, "/tmp/gpxfuzz-%d-out.gpx", (int)getpid());
    snprintf(templatePath, sizeof templatePath, "/tmp/gpxfuzz-%d-template.gpx", (int)getpid());
    const char *t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx version=\"1.1\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n  <orbelund:template/>\r\n</gpx>\r\n";
    if (!writeBytes(templatePath, (const uint8_t *)t, strlen(t))) abort();
  }
  if (!writeBytes(inPath, data, size)) return 0;
  uint64_t before = kqxmalloced();
  AppBase *app = (AppBase *)calloc(1, sizeof(AppBase));
  GPX *templ = makeGPX(app);
  if (readGPXfile(templ, templatePath) != 0 || !templ->templateTag) abort();
  GPX *gpx = makeGPX(app);
  int rc = readGPXfile(gpx, inPath);
  app->gpxFirst = gpx;
  if (rc == 0 || rc == GPX_READ_WITH_ERRORS) {
    for (Sprite *s = app->markFirst; s; s = s->next) statistics(s);
    if (saveGPXfile(app, templ, outPath, NULL) != 0) abort();
    // What we wrote reads back, with as many waypoints and tracks.
    int waypoints = gpx->waypoints, tracks = gpx->tracks;
    dropAll(app);
    GPX *again = makeGPX(app);
    app->gpxFirst = again;
    int rc2 = readGPXfile(again, outPath);
    if (rc2 != 0 && rc2 != GPX_READ_WITH_ERRORS) abort();
    if (again->waypoints != waypoints || again->tracks != tracks) abort();
  }
  dropAll(app);
  freeGPX(templ);
  free(app);
  if (kqxmalloced() != before) abort();
  return 0;
}
