// The statistics box's texts; see StatisticsBox.h.
#include "app/StatisticsBox.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/String.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/Position.h"
#include "geodesy/Units.h"
#include "maps/Elevations.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

// SPRITE_AREA and SPRITE_IMAGE get different templates, although fillStatTexts fills both with the
// same lines.
const char *getStatTemplate(int type)
{
  switch (type) {
  case SPRITE_AREA: return "statdlgar";
  case SPRITE_BACKGROUND: return "statdlgba";
  case SPRITE_IMAGE: return "statdlgim";
  case SPRITE_ROUTE: return "statdlgro";
  case SPRITE_SCALE: return "statdlgsc";
  case SPRITE_TRACK: return "statdlgtr";
  case SPRITE_WAYPOINT: return "statdlgpo";
  default: return NULL;
  }
}

// The control a button copies is the id after it: button 12 copies control 13, the length line of
// tracks and routes. An id outside the list, such as 11, gives -1.
int getStatCopyText(int button)
{
  static const int buttons[] = {10, 12, 20, 22, 24, 26, 28, 30, 32, 33, 34, 40, 42,
                                44, 46, 48, 50, 52, 60, 62, 64, 70, 72, 80, 82};
  for (int b : buttons)
    if (b == button) return button + 1;
  return -1;
}

// When the position text fails the result is NULL; without a time, or with an empty one, the
// position is returned alone. Otherwise it is freed, and the caller owns only the joined text,
// NULL when that cannot be made.
String *formatStatPositionTime(AppBase *app, LatLon position, const String *time)
{
  String *where = formatAppLatLon(app, position);
  if (!where || !time || !time->text[0]) return where;
  String *s = makeStringf("%s at %s", where->text, time->text);
  if (s) {
    // "2015-06-01T10:00:00Z": the date's "T" lies 14 places after the
    // position text's end (" at " and the ten characters of the date).
    int32_t at = where->length + 14;
    if ((int32_t)strlen(s->text) > at && s->text[at] == 'T') s->text[at] = ' ';
  }
  freeString(where);
  return s;
}

// codes is indexed by app->DegreesDec: an index above 7 or an entry of 0 gives NULL, which put
// refuses, so the area's fill stops there.
String *formatStatEdge(AppBase *app, double value, int latitude)
{
  static const int codes[8] = {GEO_DMS, GEO_DM, GEO_DEG6, 0, 0, GEO_DEG5, GEO_DEG6, GEO_DEG7};
  if (!app || app->DegreesDec > 7 || !codes[app->DegreesDec]) return NULL;
  // The edge is formatted as a whole point with the other coordinate 0 and split at the first
  // blank: a latitude keeps what lies before it, a longitude what follows it. A text without a
  // blank gives NULL.
  LatLon p = {latitude ? value : 0.0, latitude ? 0.0 : value};
  String *both = geography(p, (unsigned)codes[app->DegreesDec]);
  if (!both) return NULL;
  const char *blank = strchr(both->text, ' ');
  String *half = NULL;
  if (blank) half = latitude ? makeString(NULL, both->text, (int32_t)(blank - both->text)) : makeStringc(blank + 1);
  freeString(both);
  return half;
}

namespace {

// put owns text from here: it is stored, or freed when all STAT_LINES slots are taken. A NULL text
// from a failed formatter stores nothing. Both refusals return -1, every fill then returns -1 at
// once, and the lines already stored stay for freeStatTexts.
int put(StatTexts *out, int id, String *text)
{
  if (!text) return -1;
  if (out->count >= STAT_LINES) {
    freeString(text);
    return -1;
  }
  out->lines[out->count].id = id;
  out->lines[out->count].text = text;
  out->count++;
  return 0;
}

// A mark without properties or without a name gets an empty line, not a failure.
String *nameOf(const Properties *p)
{
  return makeStringc(p && p->name ? p->name->text : "");
}

String *quantity(AppBase *app, double metres, int kind)
{
  return formatUnitsString(app->units, metres, kind);
}

String *elevationOf(AppBase *app, double metres)
{
  return isnan(metres) ? makeStringc("[unknown]") : quantity(app, metres, QUANTITY_ELEVATION);
}

String *headingOf(double heading)
{
  // NaN is a heading not known. Others are rounded by adding 0.5 and truncating: 89.6 shows as 90,
  // but -0.7 shows as 0, since the cast truncates toward zero.
  return isnan(heading) ? makeStringc("[unknown]") : makeStringf("%d", (int)(heading + 0.5));
}

String *pointPosition(AppBase *app, const Waypt *point)
{
  LatLon p;
  getWayptLatLon(&p, point);
  const Properties *q = point->properties;
  return formatStatPositionTime(app, p, q ? q->time : NULL);
}

// The name, the size at the view's zoom (0 without a view), then the south-west corner with its
// two edges and the north-east corner with its two.
int fillArea(AppBase *app, MapView *view, Area *area, StatTexts *out)
{
  int32_t w = 0, h = 0;
  if (put(out, 11, nameOf(area->properties))) return -1;
  // A failed size ends the fill with only the name stored.
  if (getAreaSize(area, &w, &h, view ? view->zoom : 0) != 0) {
    printf("AreaStats bad sprite\n");
    return -1;
  }
  if (put(out, 41, makeStringf("%d x %d", (int)w, (int)h))) return -1;
  LatLon sw = {area->south, area->west}, ne = {area->north, area->east};
  if (put(out, 51, formatAppLatLon(app, sw))) return -1;
  if (put(out, 47, formatStatEdge(app, area->south, 1))) return -1;
  if (put(out, 49, formatStatEdge(app, area->west, 0))) return -1;
  if (put(out, 53, formatAppLatLon(app, ne))) return -1;
  if (put(out, 43, formatStatEdge(app, area->north, 1))) return -1;
  return put(out, 45, formatStatEdge(app, area->east, 0));
}

int fillWaypt(AppBase *app, Waypt *point, StatTexts *out)
{
  const Properties *p = point->properties;
  if (put(out, 11, nameOf(p))) return -1;
  if (put(out, 27, pointPosition(app, point))) return -1;
  if (put(out, 31, elevationOf(app, p ? p->ele : NAN))) return -1;
  return put(out, 33, headingOf(p ? p->heading : NAN));
}

int fillTrack(AppBase *app, Track *track, LatLon mouse, StatTexts *out)
{
  if (put(out, 11, nameOf(track->properties))) return -1;
  if (put(out, 13, quantity(app, getTrackStat(track, TRACK_STAT_DISTANCE), QUANTITY_DISTANCE))) return -1;
  Waypt *first = getTrackWaypt(track, MARK_FIRST_POINT), *last = getTrackWaypt(track, MARK_LAST_POINT);
  // A track without a first or last point stops after its name and length.
  if (!first || !last) return -1;
  if (put(out, 23, pointPosition(app, first))) return -1;
  if (put(out, 25, pointPosition(app, last))) return -1;
  // Without a moving time (no times, times that do not advance, a track at
  // rest) there is no average speed: a figure there would be made up.
  double moving = getTrackStat(track, TRACK_STAT_MOVING);
  String *speed = moving > 0 ? quantity(app, getTrackStat(track, TRACK_STAT_SPEED), QUANTITY_SPEED)
                             : makeStringc("[unknown]");
  if (put(out, 65, speed)) return -1;
  if (put(out, 61, formatAppDuration(app, getTrackStat(track, TRACK_STAT_ELAPSED)))) return -1;
  if (put(out, 63, formatAppDuration(app, moving))) return -1;
  Waypt *near = findTrackWaypt(track, mouse);
  if (!near) return -1;
  if (put(out, 27, pointPosition(app, near))) return -1;
  if (near->legSpeed > 0 && put(out, 29, quantity(app, near->legSpeed, QUANTITY_SPEED))) return -1;
  const Properties *p = near->properties;
  if (put(out, 31, elevationOf(app, p ? p->ele : NAN))) return -1;
  return put(out, 33, headingOf(p ? p->heading : NAN));
}

int fillRoute(AppBase *app, Route *route, Waypt *point, LatLon press, StatTexts *out)
{
  if (put(out, 11, nameOf(route->properties))) return -1;
  if (put(out, 13, quantity(app, getRouteStat(route, ROUTE_STAT_LENGTH), QUANTITY_DISTANCE))) return -1;
  Waypt *first = getRouteWaypt(route, MARK_FIRST_POINT), *last = getRouteWaypt(route, MARK_LAST_POINT);
  if (!first || !last) return -1;
  if (put(out, 23, pointPosition(app, first))) return -1;
  if (put(out, 25, pointPosition(app, last))) return -1;
  // A pressed waypoint ends the lines with its name and position; otherwise a placeholder name and
  // the press position end them.
  if (point) {
    if (put(out, 21, nameOf(point->properties))) return -1;
    return put(out, 27, pointPosition(app, point));
  }
  if (put(out, 21, makeStringc("[between waypoints]"))) return -1;
  return put(out, 27, formatAppLatLon(app, press));
}

int fillBackground(AppBase *app, MapView *view, LatLon press, StatTexts *out)
{
  if (put(out, 27, formatAppLatLon(app, press))) return -1;
  double metres = NAN;
  // 1001 (no cell there) leaves 0 in metres: that is no elevation, not sea level.
  int rc = app->elevations ? getElevation(app->elevations, press, &metres) : -2;
  if (rc < 0 && diag) printf("getElevation rc=%d\n", rc);
  if (rc != 0) metres = NAN;
  if (put(out, 31, elevationOf(app, metres))) return -1;
  TiledMap *map = view ? view->maps[0] : NULL;
  // Without a map only the position and elevation are shown, and that counts as success; so does a
  // map without a prime zoom or without bounds at it.
  if (!map) return 0;
  if (put(out, 11, makeStringc(getTiledMapName(map)))) return -1;
  if (put(out, 71, makeStringf("%d through %d", getTiledMapMinZoom(map), getTiledMapMaxZoom(map)))) return -1;
  if (put(out, 73, makeStringf("%d", (int)view->zoom))) return -1;
  int prime = getTiledMapPrimeZoom(map);
  if (prime < 0) return 0;
  Region *r = getTiledMapBounds(map, prime);
  if (!r) return 0;
  // The bounds hold the last column and row: their far edges, one pel on,
  // are the data's north-east corner.
  LatLon sw, ne;
  GXYToLatLon(&sw, r->W, r->S, prime);
  GXYToLatLon(&ne, r->E + 1, r->N + 1, prime);
  freeRegion(r);
  if (put(out, 34, formatAppLatLon(app, sw))) return -1;
  return put(out, 35, formatAppLatLon(app, ne));
}

}  // namespace

int fillStatTexts(AppBase *app, MapView *view, Sprite *mark, Waypt *point, LatLon press, LatLon mouse, StatTexts *out)
{
  // count is reset without freeing, so lines of an earlier fill must be freed with freeStatTexts
  // first. A NULL app or mark leaves no lines and returns -1.
  out->count = 0;
  if (!app || !mark) return -1;
  switch (mark->type) {
  case SPRITE_AREA:
  case SPRITE_IMAGE: return fillArea(app, view, castArea(mark), out);
  case SPRITE_WAYPOINT: return fillWaypt(app, castWaypt(mark), out);
  case SPRITE_TRACK: return fillTrack(app, castTrack(mark), mouse, out);
  case SPRITE_ROUTE: return fillRoute(app, castRoute(mark), point, press, out);
  case SPRITE_BACKGROUND: return fillBackground(app, view, press, out);
  case SPRITE_SCALE: {
    Properties *p = getSpriteProperties(mark);
    if (put(out, 11, nameOf(p))) return -1;
    // A scale without properties shows "0, 0" and "0%".
    if (put(out, 81, makeStringf("%d, %d", p ? (int)p->offsetX : 0, p ? (int)p->offsetY : 0))) return -1;
    return put(out, 83, makeStringf("%d%%", p ? (int)p->target : 0));
  }
  default: return -1;
  }
}

void freeStatTexts(StatTexts *texts)
{
  for (int i = 0; i < texts->count; i++) freeString(texts->lines[i].text);
  texts->count = 0;
}

const char *findStatText(const StatTexts *texts, int id)
{
  // The first line with the id is taken; an id never put gives NULL.
  for (int i = 0; i < texts->count; i++)
    if (texts->lines[i].id == id) return texts->lines[i].text->text;
  return NULL;
}
