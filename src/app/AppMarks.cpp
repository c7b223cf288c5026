/*
 * Keeps the AppBase's marks: makes, counts, links, activates, finds and drops them, and hands out
 * the clamped mark settings and view values that mark drawing reads. Every mark sits in the doubly
 * linked list markFirst..markLast, and every mark but the Background also sits in the circular
 * ring through ringNext and ringPrev. addAppSprite counts a new mark, gives it the next markSerial
 * and links it into both; dropAppSpriteListed undoes each of these steps before freeing by type.
 * forgetAppSprite must run before a free so that the drop hook, hitGeneration and the active mark
 * and point no longer reach the mark.
 */
#include "app/AppMarks.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/MapView.h"
#include "foundation/switches.h"
#include "geodesy/GreatCircle.h"
#include "marks/Area.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

// Called by forgetAppSprite before each mark is dropped; NULL calls nothing. One hook serves the
// whole program.
static AppSpriteDropHook dropHook = NULL;

void setAppSpriteDropHook(AppSpriteDropHook hook)
{
  dropHook = hook;
}

// The index in AppBase::counts of a counted type, or -1.
static int countIndex(int type)
{
  // The Background has no count, so it gets -1 and callers test for it on its own.
  switch (type) {
    case SPRITE_AREA: return APP_COUNT_AREA;
    case SPRITE_IMAGE: return APP_COUNT_IMAGE;
    case SPRITE_ROUTE: return APP_COUNT_ROUTE;
    case SPRITE_SCALE: return APP_COUNT_SCALE;
    case SPRITE_TRACK: return APP_COUNT_TRACK;
    case SPRITE_WAYPOINT: return APP_COUNT_WAYPOINT;
    default: return -1;
  }
}

static Sprite *makeMark(AppBase *app, int type)
{
  // Area and Image share makeArea, which is given the type; any other type gives NULL.
  switch (type) {
    case SPRITE_AREA:
    case SPRITE_IMAGE: return (Sprite *)makeArea(app, type);
    case SPRITE_ROUTE: return (Sprite *)makeRoute(app);
    case SPRITE_SCALE: return (Sprite *)makeScale(app);
    case SPRITE_TRACK: return (Sprite *)makeTrack(app);
    case SPRITE_WAYPOINT: return (Sprite *)makeWaypt(app, NULL);
    case SPRITE_BACKGROUND: return (Sprite *)makeBackground(app);
    default: return NULL;
  }
}

static void appendToList(AppBase *app, Sprite *s)
{
  // The old links of s are overwritten, so s must not still be linked into the list; callers
  // unlink it first.
  s->next = NULL;
  s->prev = app->markLast;
  if (app->markLast)
    app->markLast->next = s;
  else
    app->markFirst = s;
  app->markLast = s;
}

static void unlinkFromList(AppBase *app, Sprite *s)
{
  // A mark without prev that is not markFirst leaves the head alone, and the same holds for the
  // tail. The links are cleared at the end, so a mark unlinked once does not disturb the list
  // again.
  if (s->prev)
    s->prev->next = s->next;
  else if (app->markFirst == s)
    app->markFirst = s->next;
  if (s->next)
    s->next->prev = s->prev;
  else if (app->markLast == s)
    app->markLast = s->prev;
  s->next = s->prev = NULL;
}

static void joinRing(AppBase *app, Sprite *s)
{
  // The first member forms a ring of one that points to itself.
  if (!app->ring) {
    app->ring = s->ringNext = s->ringPrev = s;
    return;
  }
  // The new mark goes just before the entry, at the ring's far end. For example, with ring A, B,
  // adding C gives A, B, C and back to A.
  Sprite *entry = app->ring, *last = entry->ringPrev;
  s->ringNext = entry;
  s->ringPrev = last;
  last->ringNext = s;
  entry->ringPrev = s;
}

static void leaveRing(AppBase *app, Sprite *s)
{
  // A NULL ringNext means the mark is not in the ring (the Background, or a mark that already
  // left), so the call does nothing.
  if (!s->ringNext) return;
  // When the entry leaves, its successor becomes the entry; a ring of one becomes empty.
  if (app->ring == s) app->ring = s->ringNext == s ? NULL : s->ringNext;
  s->ringPrev->ringNext = s->ringNext;
  s->ringNext->ringPrev = s->ringPrev;
  s->ringNext = s->ringPrev = NULL;
}

Sprite *addAppSprite(AppBase *app, int type)
{
  if (!app) return NULL;
  // Only counted types and the Background are accepted.
  if (countIndex(type) < 0 && type != SPRITE_BACKGROUND) {
    printf("Unexpected sprite type %d for addAppSprite\n", type);
    return NULL;
  }
  Sprite *s = makeMark(app, type);
  if (!s) {
    printf("Could not make sprite type=%d ...\n", type);
    return NULL;
  }
  if (type == SPRITE_BACKGROUND || type == SPRITE_SCALE) s->draggable = 1;
  if (countIndex(type) >= 0) app->counts[countIndex(type)]++;
  if (type == SPRITE_SCALE) {
    // A new Scale replaces the start-up one while that is unchanged; only
    // the first Scale of the list is looked at.
    Sprite *first = app->markFirst;
    while (first && first->type != SPRITE_SCALE) first = first->next;
    if (first) {
      Scale *old = (Scale *)first;
      // The old Scale is dropped before the new mark is appended, so the search never finds the
      // new mark itself, and the count rises by one and falls by one.
      if (old->isDefault && !old->properties->changed && !old->properties->unsaved) dropAppSprite(app, first);
    }
  }
  // A run never makes 2^32 marks and loads, so a serial number is never
  // handed out twice.
  s->serial = ++app->markSerial;
  appendToList(app, s);
  app->markCount++;
  if (type != SPRITE_BACKGROUND) joinRing(app, s);
  return s;
}

Sprite *addAppSpriteUnsaved(AppBase *app, int type)
{
  Sprite *s = addAppSprite(app, type);
  // The new mark is set changed at once.
  setPropertiesChanged(getSpriteProperties(s));
  return s;
}

Scale *addAppDefaultScale(AppBase *app)
{
  Scale *s = (Scale *)addAppSprite(app, SPRITE_SCALE);
  // isDefault lets the next Scale added replace this one while it is neither changed nor unsaved.
  if (s) s->isDefault = 1;
  return s;
}

int isAppSpriteListed(AppBase *app, const Sprite *mark)
{
  if (!app || !mark) return 0;
  // From both ends at once: the marks dropped one by one are mostly near an
  // end (the first of the list, the oldest of the ring, the one just made),
  // and are found in a few steps however long the list.
  for (const Sprite *a = app->markFirst, *b = app->markLast; a && b; a = a->next, b = b->prev) {
    if (a == mark || b == mark) return 1;
    // a == b ends a list of odd length, and a->next == b ends one of even length. For marks 1 to
    // 4, the pairs (1,4) and then (2,3) are checked, and 2->next == 3 stops the loop with all four
    // seen.
    if (a == b || a->next == b) return 0;  // met in the middle
  }
  return 0;
}

Sprite *findAppSprite(AppBase *app, uint32_t serial)
{
  // Serial numbers come from a pre-increment, and a serial of 0 is refused here.
  if (!app || !serial) return NULL;
  for (Sprite *s = app->markFirst; s; s = s->next)
    if (s->serial == serial) return s;
  return NULL;
}

void forgetAppSprite(AppBase *app, Sprite *mark)
{
  if (!app || !mark) return;
  // A dialog bound to the mark closes first, and no hit array drawn before
  // may hand the mark out again (as invalidateAppHits does).
  if (dropHook) dropHook(app, mark);
  app->hitGeneration++;
  // The mark is also forgotten when it holds the active point (getSpriteTop), so dropping a route
  // or track clears its active point as well.
  Sprite *point = app->activePoint ? &app->activePoint->sprite : NULL;
  if (app->activeMark == mark || point == mark || (point && getSpriteTop(point) == mark)) {
    app->activeMark = NULL;
    app->activePoint = NULL;
  }
}

int dropAppSprite(AppBase *app, Sprite *mark)
{
  if (!app || !mark) return APP_DROP_NULL;
  // A mark of no list (dropped before, or another application's) is refused.
  // A caller that let other messages run since it took the pointer finds its
  // mark again by serial number first (findAppSprite): the memory of a mark
  // dropped meanwhile may hold a new, listed mark by then.
  if (!isAppSpriteListed(app, mark)) return APP_DROP_NOT_LISTED;
  return dropAppSpriteListed(app, mark);
}

int dropAppSpriteListed(AppBase *app, Sprite *mark)
{
  if (!app || !mark) return APP_DROP_NULL;
  // The type is read before the free, because the count and the switch need it afterwards.
  int type = mark->type;
  if (type != SPRITE_BACKGROUND && countIndex(type) < 0) {
    printf("Unknown sprite type %d for drop\n", type);
    return APP_DROP_TYPE;
  }
  // The mark is forgotten while it is still whole, then taken out of the ring and the list, and
  // only then freed.
  forgetAppSprite(app, mark);
  app->markCount--;
  leaveRing(app, mark);
  unlinkFromList(app, mark);
  if (countIndex(type) >= 0) app->counts[countIndex(type)]--;
  switch (type) {
    case SPRITE_AREA:
    case SPRITE_IMAGE: freeArea((Area *)mark); break;
    case SPRITE_ROUTE: freeRoute((Route *)mark); break;
    case SPRITE_SCALE: freeScale((Scale *)mark); break;
    case SPRITE_TRACK: freeTrack((Track *)mark); break;
    case SPRITE_WAYPOINT: freeWaypt((Waypt *)mark); break;
    case SPRITE_BACKGROUND: freeBackground((Background *)mark); break;
  }
  return APP_DROP_OK;
}

Sprite *getAppSpriteActive(AppBase *app)
{
  if (!app) {
    printf("getAppSpriteActive got NULL app");
    return NULL;
  }
  // Without an active mark the Background answers, or NULL when there is none.
  return app->activeMark ? app->activeMark : getAppBackground(app);
}

Waypt *getAppWayptActive(AppBase *app)
{
  return app ? app->activePoint : NULL;
}

void setAppSpriteActive(AppBase *app, Sprite *mark, Waypt *point)
{
  if (!app) return;
  app->activeMark = mark;
  app->activePoint = point;
  // A listed mark that is not the Background moves to the end of the list. An unlisted mark is
  // recorded as active but is not linked in.
  if (mark && mark->type != SPRITE_BACKGROUND && isAppSpriteListed(app, mark) && app->markLast != mark) {
    unlinkFromList(app, mark);
    appendToList(app, mark);
  }
}

static Sprite *firstOfType(AppBase *app, int type)
{
  if (!app) return NULL;
  for (Sprite *s = app->markFirst; s; s = s->next)
    if (s->type == type) return s;
  return NULL;
}

Sprite *getAppBackground(AppBase *app)
{
  return firstOfType(app, SPRITE_BACKGROUND);
}

Sprite *getAppSpriteLast(AppBase *app)
{
  return app ? app->markLast : NULL;
}

Sprite *getAppScale(AppBase *app)
{
  return firstOfType(app, SPRITE_SCALE);
}

int hasAppMarks(AppBase *app)
{
  if (!app) return 0;
  // The sum is taken over 64 bits. The Background is not counted, so a list that holds only the
  // Background answers 0.
  int64_t sum = 0;
  for (int i = 0; i < 6; i++) sum += app->counts[i];
  return sum > 0;
}

// 1 when the type has a centre (Area, Image, Route, Track, Waypoint).
static bool hasCentre(int type)
{
  return type == SPRITE_AREA || type == SPRITE_IMAGE || type == SPRITE_ROUTE || type == SPRITE_TRACK ||
         type == SPRITE_WAYPOINT;
}

void getAppSpriteCentre(LatLon *out, AppBase *app, Sprite *mark)
{
  if (!out) return;
  // Zeroed first, so a type with no centre, such as Scale or Background, answers 0, 0.
  out->lat = out->lon = 0;
  switch (getSpriteType(mark)) {
    case SPRITE_AREA:
    case SPRITE_IMAGE:
      out->lat = getAreaStat(castArea(mark), AREA_STAT_CENTRELAT);
      out->lon = getAreaStat(castArea(mark), AREA_STAT_CENTRELON);
      break;
    case SPRITE_ROUTE:
      out->lat = getRouteStat(castRoute(mark), ROUTE_STAT_CENTRELAT);
      out->lon = getRouteStat(castRoute(mark), ROUTE_STAT_CENTRELON);
      break;
    case SPRITE_TRACK:
      out->lat = getTrackStat(castTrack(mark), TRACK_STAT_CENTRELAT);
      out->lon = getTrackStat(castTrack(mark), TRACK_STAT_CENTRELON);
      break;
    case SPRITE_WAYPOINT:
      out->lat = getWayptStat(castWaypt(mark), WAYPT_STAT_CENTRELAT);
      out->lon = getWayptStat(castWaypt(mark), WAYPT_STAT_CENTRELON);
      break;
  }
}

Sprite *findAppSpriteNearest(AppBase *app, LatLon position, int type)
{
  if (!hasAppMarks(app) || !app->markFirst) return NULL;
  Sprite *best = NULL;
  // Because the test is <=, a later mark at the same distance replaces an earlier one. Only marks
  // within APP_NEAREST_START can win.
  double bestMetres = APP_NEAREST_START;
  for (Sprite *s = app->markFirst; s; s = s->next) {
    if (s->type == SPRITE_SCALE || !hasCentre(s->type)) continue;
    if (type != SPRITE_UNDETERMINED && s->type != type) continue;
    LatLon c;
    getAppSpriteCentre(&c, app, s);
    // A mark without a position never wins (the distance function would
    // answer a number for it).
    if (isnan(c.lat) || isnan(c.lon)) continue;
    // The distance is scaled by 1000 so that it compares with bestMetres.
    double d = getLatLonDistance(position, c) * 1000;
    if (d <= bestMetres) {
      bestMetres = d;
      best = s;
    }
  }
  return best;
}

Sprite *getAppSpriteNext(AppBase *app, Sprite *mark, int direction)
{
  // A mark outside the ring, such as the Background, gives NULL. So does a direction other than 1
  // or -1.
  if (!app || !mark || !mark->ringNext || (direction != 1 && direction != -1)) return NULL;
  // The walk stops at the latest when it returns to the mark, so a mark alone of its type answers
  // itself. For example, with ring A (track), B (route), C (track), starting at A with direction 1
  // skips B and returns C.
  for (Sprite *s = direction == 1 ? mark->ringNext : mark->ringPrev;; s = direction == 1 ? s->ringNext : s->ringPrev)
    if (s == mark || s->type == mark->type) return s;
}

int getAppUnsaved(AppBase *app)
{
  if (!app) return SPRITE_NONE;
  // The answer is SPRITE_NONE when no mark is unsaved, the type of the one unsaved mark, or
  // SPRITE_MULTIPLE as soon as a second one is found.
  int found = SPRITE_NONE;
  bool one = false;
  for (Sprite *s = app->markFirst; s; s = s->next) {
    Properties *p = getSpriteProperties(s);
    if (!p || !p->unsaved) continue;
    if (one) return SPRITE_MULTIPLE;
    one = true;
    found = s->type;
  }
  return found;
}

void formatAppUnsavedHead(int unsaved, char *head, size_t size)
{
  // snprintf cuts the head to fit size.
  if (unsaved == SPRITE_MULTIPLE)
    snprintf(head, size, "Multiple marks have been changed but not saved.\n");
  else
    snprintf(head, size, "One %s mark has been changed but not saved.\n", getSpriteTypeName(unsaved));
}

void moveAppSpriteFirst(AppBase *app, Sprite *mark)
{
  if (!app || !mark || mark->type == SPRITE_BACKGROUND || !isAppSpriteListed(app, mark)) return;
  unlinkFromList(app, mark);
  // The mark is linked in at the head. When the list held only the mark, it becomes the tail as
  // well.
  mark->prev = NULL;
  mark->next = app->markFirst;
  if (app->markFirst)
    app->markFirst->prev = mark;
  else
    app->markLast = mark;
  app->markFirst = mark;
}

void moveAppSpriteLast(AppBase *app, Sprite *mark)
{
  if (!app || !mark || mark->type == SPRITE_BACKGROUND || !isAppSpriteListed(app, mark)) return;
  unlinkFromList(app, mark);
  appendToList(app, mark);
}

void printAppSprites(AppBase *app)
{
  if (!app || !app->markFirst) {
    printf("AppBase: no sprites\n");
    return;
  }
  for (Sprite *s = app->markFirst; s; s = s->next) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    printf("AppBase %s sprite: 0x%016llx\n", getSpriteTypeName(s->type), (unsigned long long)(uintptr_t)s);
#else
    printf("AppBase %s sprite %08x\n", getSpriteTypeName(s->type), (unsigned)(uintptr_t)s);
#endif
  }
}

int drawAppSprite(AppBase *app, Sprite *mark, const DrawContext *dc, MapView *view)
{
  int rc;
  switch (getSpriteType(mark)) {
    case SPRITE_AREA:
    case SPRITE_IMAGE: rc = drawArea(castArea(mark), dc, view); break;
    case SPRITE_BACKGROUND: rc = drawBackground((Background *)mark, dc, view); break;
    case SPRITE_ROUTE: rc = drawRoute(castRoute(mark), dc, view); break;
    case SPRITE_SCALE: rc = drawScale(castScale(mark), dc, view); break;
    case SPRITE_TRACK: rc = drawTrack(castTrack(mark), dc, view); break;
    case SPRITE_WAYPOINT: rc = drawWaypt(castWaypt(mark), dc, view); break;
    // A mark of unknown type gives 1 and is not drawn.
    default: return 1;
  }
  // The Background's result is the maps' own: their places show
  // placeholders where tiles fail, and the caller decides on the rest.
  if (mark->type == SPRITE_BACKGROUND) return rc;
  // The failure of any other mark is printed and 0 is returned.
  if (rc < 0) printf("drawAppSprite: %s draw rc=%d, mark left out\n", getSpriteTypeName(mark->type), rc);
  return 0;
}

int getAppMarkStyle(const AppBase *app)
{
  // A NULL app gives the defaults 0, 8 and 5. A MarkStyle above 2 falls back to 0, MarkSize is
  // capped at 16, and MarkWidth is held within 1..7.
  return app && app->MarkStyle <= 2 ? (int)app->MarkStyle : 0;
}

int getAppMarkSize(const AppBase *app)
{
  return app ? (int)(app->MarkSize > 16 ? 16 : app->MarkSize) : 8;
}

int getAppMarkWidth(const AppBase *app)
{
  if (!app) return 5;
  return app->MarkWidth < 1 ? 1 : app->MarkWidth > 7 ? 7 : app->MarkWidth;
}

Markers *getAppMarkers(const AppBase *app)
{
  return app ? app->icons : NULL;
}

Units *getAppUnits(const AppBase *app)
{
  return app ? app->units : NULL;
}

TiledMap *getAppFallbackMapOf(AppBase *app)
{
  return getAppFallbackMap(app);
}

int getMapViewMarksOpacity(const MapView *view)
{
  // With no view, the opacities are 100 for marks and 80 for the status box.
  return view ? view->opacityMarks : 100;
}

int getMapViewStatusOpacity(const MapView *view)
{
  return view ? view->opacityStatus : 80;
}

TiledMap *getMapViewSlotMap(const MapView *view, int slot)
{
  // A slot outside 0..MAPVIEW_SLOTS-1, or a NULL view, gives NULL here and 0 for the opacity
  // below.
  return view && slot >= 0 && slot < MAPVIEW_SLOTS ? view->maps[slot] : NULL;
}

int getMapViewSlotOpacity(const MapView *view, int slot)
{
  return view && slot >= 0 && slot < MAPVIEW_SLOTS ? (int)view->opacityMap[slot] : 0;
}
