#include "marks/Route.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

Route *makeRoute(AppBase *app)
{
  Route *r = (Route *)kqxmalloc(sizeof(Route));
  if (!r) {
    printf("Could not malloc for Route\n");
    return NULL;
  }
  memset(r, 0, sizeof *r);
  r->sprite.app = app;
  r->sprite.type = SPRITE_ROUTE;
  r->sprite.defaultColour = ROUTE_COLOUR;
  r->properties = makeProperties(&r->sprite);
  if (!r->properties) {
    printf("Could not malloc for Route\n");
    kqxfree(r);
    return NULL;
  }
  return r;
}

void freeRoute(Route *route)
{
  if (!route) return;
  freeProperties(route->properties);
  freeWaypts(route->firstPoint);
  kqxfree(route);
}

Route *castRoute(Sprite *sprite)
{
  checkSpriteType(sprite, "castRoute", SPRITE_ROUTE, SPRITE_ROUTE, 0);
  return (Route *)sprite;
}

String *getRouteName(const Route *route)
{
  return route && route->properties ? route->properties->name : NULL;
}

Spot *makeSpot(Waypt *point, LatLon p)
{
  Spot *s = (Spot *)kqxmalloc(sizeof(Spot));
  if (!s) {
    printf("Could not malloc for Spot\n");
    return NULL;
  }
  s->point = point;
  s->next = NULL;
  s->lat = p.lat;
  s->lon = p.lon;
  s->ele = NAN;
  s->mercator = LatToMercator(p.lat);
  return s;
}

void freeSpot(Spot *spot)
{
  kqxfree(spot);
}

void freeSpots(Spot *first)
{
  while (first) {
    Spot *next = first->next;
    kqxfree(first);
    first = next;
  }
}

// Frees the Spots of every point. A route being read holds none, and the walk
// is skipped, so that reading a route stays linear in its points.
static void dropPaths(Route *route)
{
  if (route->spotsHeld)
    for (Waypt *w = route->firstPoint; w; w = w->next) {
      freeSpots(w->spots);
      w->spots = NULL;
    }
  route->spotsHeld = 0;
  route->pathsValid = 0;
  route->statsValid = 0;
}

// An edit that changed only the legs starting at a and at b (either may be
// NULL): their Spots go, the others' stay for the next build to keep where
// their count still fits the route's new length.
static void endLegEdit(Route *route, Waypt *a, Waypt *b)
{
  Waypt *legs[2] = {a, b};
  for (Waypt *w : legs)
    if (w) {
      freeSpots(w->spots);
      w->spots = NULL;
      w->legMetres = NAN;
    }
  route->pathsValid = 0;
  route->statsValid = 0;
  setPropertiesChanged(route->properties);
}

static LatLon pointLatLon(const Waypt *w)
{
  return LatLon{w->properties->lat, w->properties->lon};
}

// The leg from w to the next point in metres, measured once until an edit
// of its ends.
static double legMetres(Waypt *w)
{
  if (isnan(w->legMetres)) w->legMetres = getLatLonDistance(pointLatLon(w), pointLatLon(w->next)) * 1000;
  return w->legMetres;
}

static void statsWalk(Route *route)
{
  if (route->statsValid) return;
  for (Waypt *w = route->firstPoint; w; w = w->next) {
    const Properties *p = w->properties;
    if (w == route->firstPoint) {
      route->length = 0;
      route->statsFirst = w;
      route->statsValid = 1;
      route->maxLat = route->minLat = p->lat;
      route->maxLon = route->minLon = p->lon;
    }
    if (p->lat > route->maxLat) route->maxLat = p->lat;
    if (p->lat < route->minLat) route->minLat = p->lat;
    if (p->lon > route->maxLon) route->maxLon = p->lon;
    if (p->lon < route->minLon) route->minLon = p->lon;
    route->statsLast = w;
    if (w->next) route->length += legMetres(w);
  }
}

int getRouteLegSpots(double legMetres, double routeMetres)
{
  // A route of length 0 (all its points on one spot) has no share to give:
  // every leg gets the least count.
  if (!(routeMetres > 0) || !(legMetres >= 0) || isinf(routeMetres)) return ROUTE_LEG_MIN_SPOTS;
  double share = legMetres * ROUTE_SPOTS / routeMetres + 0.5;
  int n = (share < ROUTE_SPOTS + 1 ? (int)share : ROUTE_SPOTS + 1) + 1;
  return n < ROUTE_LEG_MIN_SPOTS ? ROUTE_LEG_MIN_SPOTS : n;
}

int buildroutepaths(Route *route)
{
  if (!route) return -1;
  route->pathsValid = 0;
  statsWalk(route);
  // Every edit dropped the Spots of the legs it changed; a leg that still
  // holds Spots keeps them while its count fits the route's length, being
  // the same interpolation made again.
  for (Waypt *w = route->firstPoint; w; w = w->next) {
    if (!w->next) {
      freeSpots(w->spots);
      w->spots = NULL;
      break;
    }
    LatLon a = pointLatLon(w), b = pointLatLon(w->next);
    int n = getRouteLegSpots(legMetres(w), route->length);
    if (w->spots) {
      int held = 0;
      for (Spot *s = w->spots; s; s = s->next) held++;
      if (held == n) continue;
      freeSpots(w->spots);
      w->spots = NULL;
    }
    Spot **tail = &w->spots;
    route->spotsHeld = 1;
    for (int i = 0; i < n; i++) {
      LatLon at = a;
      interpolateLatLon(a, b, (double)i / (n - 1), &at);
      Spot *s = makeSpot(w, at);
      if (!s) {
        // The route itself is unchanged: only its cached paths are dropped,
        // and the change flags stay as they were.
        dropPaths(route);
        return -1;
      }
      *tail = s;
      tail = &s->next;
    }
  }
  route->pathsValid = 1;
  return 0;
}

double getRouteStat(Route *route, int code)
{
  if (!route) return 0;
  statsWalk(route);
  bool ok = route->firstPoint != NULL;
  switch (code) {
    case ROUTE_STAT_LENGTH: return ok ? route->length : 0;
    case ROUTE_STAT_MAXLAT: return ok ? route->maxLat : 0;
    case ROUTE_STAT_MAXLON: return ok ? route->maxLon : 0;
    case ROUTE_STAT_MINLAT: return ok ? route->minLat : 0;
    case ROUTE_STAT_MINLON: return ok ? route->minLon : 0;
    case ROUTE_STAT_FIRSTLAT: return ok ? route->firstPoint->properties->lat : 0;
    case ROUTE_STAT_FIRSTLON: return ok ? route->firstPoint->properties->lon : 0;
    case ROUTE_STAT_CENTRELAT: return ok ? (route->minLat + route->maxLat) / 2 : 0;
    case ROUTE_STAT_CENTRELON: return ok ? (route->minLon + route->maxLon) / 2 : 0;
    default:
      printf("Unknown RouteStat requested: %d\n", code);
      return 0;
  }
}

Waypt *getRouteWaypt(Route *route, int code)
{
  if (code != MARK_FIRST_POINT && code != MARK_LAST_POINT) {
    printf("Unknown RouteWaypt requested: %d\n", code);
    return NULL;
  }
  if (!route || !route->firstPoint) return NULL;
  statsWalk(route);
  return code == MARK_FIRST_POINT ? route->statsFirst : route->statsLast;
}

Waypt *insertRouteWaypt(Route *route, Waypt *after, LatLon p)
{
  if (!route) return NULL;
  Waypt *w = makeWaypt(route->sprite.app, &route->sprite);
  if (!w) return NULL;
  setWayptLatLon(w, p);
  if (after) {
    w->next = after->next;
    after->next = w;
  } else {
    w->next = route->firstPoint;
    route->firstPoint = w;
  }
  route->pointCount++;
  endLegEdit(route, after, NULL);
  return w;
}

// The first point of the leg whose path passes nearest p; NULL when the
// paths cannot be built or hold no Spot.
static Waypt *findRouteLeg(Route *route, LatLon p)
{
  if (!route->pathsValid) {
    int rc = buildroutepaths(route);
    if (rc != 0) {
      printf("buildroutepaths for findroutesegment failed, rc=%d\n", rc);
      return NULL;
    }
  }
  Waypt *best = NULL;
  double bestKm = 1000000;
  for (Waypt *w = route->firstPoint; w; w = w->next)
    for (Spot *s = w->spots; s; s = s->next) {
      double d = getLatLonDistance(p, LatLon{s->lat, s->lon});
      if (d < bestKm) {
        bestKm = d;
        best = w;
      }
    }
  return best;
}

Waypt *addRouteWaypt(Route *route, LatLon p)
{
  if (!route) return NULL;
  if (route->pointCount < 2 || !route->firstPoint || !route->firstPoint->next)
    return insertRouteWaypt(route, route->firstPoint, p);
  if (!route->firstPoint->next->next) return insertRouteWaypt(route, route->firstPoint, p);
  Waypt *leg = findRouteLeg(route, p);
  if (!leg) return NULL;
  return insertRouteWaypt(route, leg, p);
}

void dropRouteWaypt(Route *route, Waypt *point)
{
  if (!route || !point || route->pointCount < 3) return;
  Waypt *before = NULL, *w = route->firstPoint;
  while (w && w != point) {
    before = w;
    w = w->next;
  }
  if (!w) return;
  forgetAppSprite(route->sprite.app, &point->sprite);
  if (before)
    before->next = point->next;
  else
    route->firstPoint = point->next;
  freeWaypt(point);
  route->pointCount--;
  endLegEdit(route, before, NULL);
}

void moveRouteWaypt(Route *route, Waypt *point, LatLon p)
{
  if (!route || !point) return;
  if (point->properties->lat == p.lat && point->properties->lon == p.lon) return;
  Waypt *before = NULL, *w = route->firstPoint;
  for (; w && w != point; w = w->next) before = w;
  setWayptLatLon(point, p);
  if (w) {
    endLegEdit(route, before, point);
  } else {
    dropPaths(route);
    setPropertiesChanged(route->properties);
  }
}

double getRouteBearing(Route *route, LatLon p)
{
  if (!route || !route->firstPoint || !route->firstPoint->next) return NAN;
  Waypt *leg = route->firstPoint;
  if (leg->next->next) {
    leg = findRouteLeg(route, p);
    if (!leg || !leg->next) return NAN;
  }
  return getLatLonBearing(pointLatLon(leg), pointLatLon(leg->next));
}

struct PathPen {
  PlanePen *pen;
  const DrawContext *dc;
  int width;
  unsigned char line, rim;  // the layer's indexes of the two colours
  // The layer pels the pieces drawn so far may touch (a piece beyond 32 bits
  // lands wherever its cut value falls: all of it).
  int64_t x0, y0, x1, y1;
  // The end of the piece drawn last: a piece that neither starts nor ends
  // anywhere else is that end's disc again, which changes no pel.
  int64_t lastX, lastY;
  bool drawnOne;
  void touch(int64_t x, int64_t y)
  {
    if (x != (int32_t)x || y != (int32_t)y) {
      x0 = y0 = -((int64_t)1 << 40);
      x1 = y1 = (int64_t)1 << 40;
    }
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
};

static void drawPiece(PathPen &pen, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
  if (pen.drawnOne && x0 == x1 && y0 == y1 && x1 == pen.lastX && y1 == pen.lastY) return;
  pen.drawnOne = true;
  pen.lastX = x1;
  pen.lastY = y1;
  int64_t left = pen.dc->left, bottom = pen.dc->bottom;
  pen.touch(x0 - left, y0 - bottom);
  pen.touch(x1 - left, y1 - bottom);
  drawPlanePenLine(pen.pen, (int32_t)(x0 - left), (int32_t)(y0 - bottom), (int32_t)(x1 - left),
                     (int32_t)(y1 - bottom), pen.width, pen.line, pen.rim);
}

static void drawLeg(PathPen &pen, Waypt *w)
{
  int zoom = pen.dc->zoom;
  int64_t world = (int64_t)256 << zoom;
  int64_t ux = LonToGX(w->properties->lon, zoom), uy = getWayptGY(w, zoom);
  for (const Spot *s = w->spots; s; s = s->next) {
    int64_t sx = LonToGX(s->lon, zoom), sy = MercatorToGY(s->mercator, zoom);
    // The leg crosses the antimeridian: run to the world's edge on this side
    // and go on from the opposite edge, never across the whole map. The test
    // is on pels (a jump of more than 200 degrees' worth), not on longitudes:
    // a Spot at exactly 180 degrees shows no longitude jump but lies on the
    // west edge, and the next one must not count as a second crossing.
    if (llabs(sx - ux) > world * 200 / 360) {
      int64_t edge = ux >= world / 2 ? world : 0;
      drawPiece(pen, ux, uy, edge, sy);
      ux = world - edge;
      uy = sy;
    }
    drawPiece(pen, ux, uy, sx, sy);
    ux = sx;
    uy = sy;
  }
}

// The route's line layer, put under its points band by band.
struct LayerUnder {
  MarkLayer *layer;
  Canvas *canvas;
  int64_t x0, y0, x1, y1;
  int opacity;
  void *owner;
  int rc;
};

static void putLayerBand(void *context, int32_t bottom, int32_t top)
{
  LayerUnder *u = (LayerUnder *)context;
  putMarkLayerBand(u->layer, u->canvas, u->x0, u->y0, u->x1, u->y1, u->opacity, u->owner, bottom, top, &u->rc);
}

int drawRoute(Route *route, const DrawContext *dc, MapView *view)
{
  if (!route || !dc || !dc->canvas) return MARK_DRAW_BADARG;
  if (diagMsg) printf("Route draw ...\n");
  if (!route->firstPoint) return 1;
  AppBase *app = route->sprite.app;
  uint32_t c = getSpriteColour(&route->sprite, route->properties->colour);
  uint32_t line = c, rim = getDarkerColour(c);
  if (&route->sprite != getAppSpriteActive(app)) {
    line = getLighterColour(line);
    rim = getLighterColour(rim);
  }
  if (route->firstPoint->next) {
    if (!route->pathsValid) {
      int rc = buildroutepaths(route);
      if (rc != 0) {
        printf("buildroutepaths for drawRoute failed, rc=%d\n", rc);
        return -1;
      }
    }
    MarkLayer *layer = takeMarkLayer(app, (uint32_t)dc->canvas->width, (uint32_t)dc->canvas->height);
    if (!layer) return MARK_DRAW_NOMEM;
    unsigned char lineIndex = getMarkLayerIndex(layer, line), rimIndex = getMarkLayerIndex(layer, rim);
    PathPen pen = {layer->pen, dc, getAppMarkWidth(app), lineIndex, rimIndex, INT64_MAX, INT64_MAX, INT64_MIN,
                   INT64_MIN, 0, 0, false};
    for (Waypt *w = route->firstPoint; w; w = w->next) drawLeg(pen, w);
    int opacity = getMarkOpacity(getMapViewMarksOpacity(view), route->properties->colour);
    int64_t pad = pen.width / 2 + 3;
    LayerUnder under = {layer, dc->canvas, pen.x0 - pad, pen.y0 - pad, pen.x1 + pad, pen.y1 + pad, opacity,
                        route, 1};
    WayptUnder put = {putLayerBand, &under};
    drawWayptListOver(route->firstPoint, getAppWayptActive(app), dc, view, &put);
    giveMarkLayer(app, layer, 0, 0, -1, -1);
    if (under.rc != 0 && diag) printf("drawRoute: drawCanvasImage rc=%d\n", under.rc);
    return MARK_DRAW_OK;
  }
  drawWayptList(route->firstPoint, getAppWayptActive(app), dc, view);
  return MARK_DRAW_OK;
}
