#include "marks/Waypt.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"

Waypt *makeWaypt(AppBase *app, Sprite *parent)
{
  Waypt *w = (Waypt *)kqxmalloc(sizeof(Waypt));
  if (!w) {
    printf("Could not malloc for Waypt\n");
    return NULL;
  }
  memset(w, 0, sizeof *w);
  w->sprite.app = app;
  w->sprite.type = SPRITE_WAYPOINT;
  w->sprite.defaultColour = WAYPT_COLOUR;
  w->sprite.parent = parent;
  w->sprite.markers = getAppMarkers(app);
  w->mercatorLat = w->mercator = w->legMetres = NAN;
  w->properties = makeProperties(&w->sprite);
  if (!w->properties) {
    printf("Could not malloc for Waypt\n");
    kqxfree(w);
    return NULL;
  }
  return w;
}

void freeWaypt(Waypt *point)
{
  if (!point) return;
  freeProperties(point->properties);
  freeSpots(point->spots);
  kqxfree(point);
}

void freeWaypts(Waypt *first)
{
  while (first) {
    Waypt *next = first->next;
    freeWaypt(first);
    first = next;
  }
}

Waypt *castWaypt(Sprite *sprite)
{
  checkSpriteType(sprite, "castWaypt", SPRITE_WAYPOINT, SPRITE_WAYPOINT, 1);
  return (Waypt *)sprite;
}

String *getWayptName(const Waypt *point)
{
  return point && point->properties ? point->properties->name : NULL;
}

LatLon *getWayptLatLon(LatLon *out, const Waypt *point)
{
  out->lat = point->properties->lat;
  out->lon = point->properties->lon;
  return out;
}

static void keepWayptMercator(Waypt *point, double lat);

void setWayptLatLon(Waypt *point, LatLon p)
{
  Properties *pr = point->properties;
  if (isnan(pr->lat)) {
    pr->lat = p.lat;
    pr->lon = p.lon;
    keepWayptMercator(point, p.lat);
    return;
  }
  if (pr->lat == p.lat && pr->lon == p.lon) return;
  pr->lat = p.lat;
  pr->lon = p.lon;
  keepWayptMercator(point, p.lat);
  setPropertiesChanged(pr);
}

double getWayptStat(Waypt *point, int code)
{
  Properties *p = point->properties;
  if (!point->statsValid) {
    point->maxLat = point->minLat = p->lat;
    point->maxLon = point->minLon = p->lon;
    point->statsValid = 1;
  }
  switch (code) {
    case WAYPT_STAT_MAXLAT: return point->maxLat;
    case WAYPT_STAT_MAXLON: return point->maxLon;
    case WAYPT_STAT_MINLAT: return point->minLat;
    case WAYPT_STAT_MINLON: return point->minLon;
    case WAYPT_STAT_LAT: return p->lat;
    case WAYPT_STAT_LON: return p->lon;
    case WAYPT_STAT_CENTRELAT: return (point->minLat + point->maxLat) / 2;
    case WAYPT_STAT_CENTRELON: return (point->minLon + point->maxLon) / 2;
    default:
      printf("Unknown WayptStat requested: %d\n", code);
      return 0;
  }
}

// Views may be drawn on other threads than the one that moves a point: the
// kept share is rewritten under a sequence count (odd while it changes), and
// a reader uses it only when the count was even and unchanged around its
// reads and the latitude is its own; otherwise it takes the share afresh.
static void keepWayptMercator(Waypt *point, double lat)
{
  uint32_t seq = __atomic_load_n(&point->mercatorSeq, __ATOMIC_RELAXED);
  __atomic_store_n(&point->mercatorSeq, seq + 1, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  double share = LatToMercator(lat);
  __atomic_store(&point->mercator, &share, __ATOMIC_RELAXED);
  __atomic_store(&point->mercatorLat, &lat, __ATOMIC_RELAXED);
  __atomic_store_n(&point->mercatorSeq, seq + 2, __ATOMIC_RELEASE);
}

int getWayptGY(Waypt *point, int zoom)
{
  double lat;
  __atomic_load(&point->properties->lat, &lat, __ATOMIC_RELAXED);
  uint32_t before = __atomic_load_n(&point->mercatorSeq, __ATOMIC_ACQUIRE);
  if (!(before & 1)) {
    double keptLat, share;
    __atomic_load(&point->mercatorLat, &keptLat, __ATOMIC_RELAXED);
    __atomic_load(&point->mercator, &share, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (__atomic_load_n(&point->mercatorSeq, __ATOMIC_RELAXED) == before && keptLat == lat)
      return MercatorToGY(share, zoom);
  }
  return LatToGY(lat, zoom);
}

int getWayptSymbolSide(int markSize, int markWidth)
{
  return (markSize + (markWidth + 1) / 2) * 2 + 1;
}

int isWayptOutside(int64_t x, int64_t y, int32_t width, int32_t height)
{
  return y < -50 || x < -50 || x > (int64_t)width + 50 || y > (int64_t)height + 50;
}

// The X symbol drawn last, kept by a caller that draws many points (a
// route's) so that each is not made and filled afresh; its stamp visits
// only the pels of the X when it is put down (NULL: drawn as an image).
struct WayptSymbol {
  Image *image;
  CanvasStamp *stamp;
  int size, width;
  uint32_t fill, rim;
};

static void freeWayptSymbol(WayptSymbol *kept)
{
  freeImage(kept->image);
  freeCanvasStamp(kept->stamp);
  *kept = WayptSymbol{};
}

static int drawSymbol(Waypt *point, const DrawContext *dc, int64_t x, int64_t y, int opacity, bool active,
                      WayptSymbol *kept)
{
  AppBase *app = point->sprite.app;
  int size = getAppMarkSize(app), width = getAppMarkWidth(app);
  int s = getWayptSymbolSide(size, width);
  Properties *p = point->properties;
  uint32_t fill = p->colour;
  if (fill == MARK_DEFAULT_COLOUR) fill = p->marker ? getMarkerColour(p->marker) : WAYPT_COLOUR;
  uint32_t rim = getDarkerColour(fill);
  if (!active) {
    fill = getLighterColour(fill);
    rim = getLighterColour(rim);
  }
  Image *im = kept->image;
  if (!im || kept->size != size || kept->width != width || kept->fill != fill || kept->rim != rim) {
    freeWayptSymbol(kept);
    int rc = 0;
    im = makeImage(NULL, &rc, 1, (uint32_t)s, (uint32_t)s);
    if (!im) return MARK_DRAW_NOMEM;
    fillImage(im, 0xFF000000u);
    drawImageCross(im, s / 2, s / 2, width, size, fill, rim);
    *kept = WayptSymbol{im, makeCanvasStamp(im), size, width, fill, rim};
  }
  int32_t at = (int32_t)(x - s / 2), bottom = (int32_t)(y - s / 2);
  int rc = kept->stamp ? drawCanvasStamp(dc->canvas, kept->stamp, at, bottom, opacity, point)
                       : drawCanIm(dc->canvas, im, at, bottom, opacity, point);
  if (rc < 0 && diag) printf("drawWaypt: X drawCanvasImage rc=%d\n", rc);
  return MARK_DRAW_OK;
}

static int drawPoint(Waypt *point, const DrawContext *dc, MapView *view, WayptSymbol *kept);

int drawWaypt(Waypt *point, const DrawContext *dc, MapView *view)
{
  WayptSymbol kept = {};
  int rc = drawPoint(point, dc, view, &kept);
  freeWayptSymbol(&kept);
  return rc;
}

int drawWayptList(Waypt *first, Waypt *onTop, const DrawContext *dc, MapView *view)
{
  WayptSymbol kept = {};
  bool holdsTop = false;
  for (Waypt *w = first; w; w = w->next) {
    if (w == onTop) {
      holdsTop = true;
      continue;
    }
    int rc = drawPoint(w, dc, view, &kept);
    if (rc != 0) printf("drawRoute: drawWaypt rc=%d\n", rc);
  }
  if (holdsTop) {
    int rc = drawPoint(onTop, dc, view, &kept);
    if (rc != 0) printf("drawRoute: drawWaypt rc=%d\n", rc);
  }
  freeWayptSymbol(&kept);
  return MARK_DRAW_OK;
}

static int drawPoint(Waypt *point, const DrawContext *dc, MapView *view, WayptSymbol *kept)
{
  if (!point || !dc || !dc->canvas) return MARK_DRAW_BADARG;
  if (diagMsg) printf("Waypt draw ...\n");
  AppBase *app = point->sprite.app;
  Sprite *top = getSpriteTop(&point->sprite);
  bool active = top == getAppSpriteActive(app);
  Properties *p = point->properties;
  // Positions far outside the world (or NaN) give no pel; 64 bits keep the
  // subtraction from wrapping.
  if (isnan(p->lat) || isnan(p->lon)) return 0;
  int64_t x = (int64_t)LonToGX(p->lon, dc->zoom) - dc->left;
  int64_t y = (int64_t)getWayptGY(point, dc->zoom) - dc->bottom;
  if (isWayptOutside(x, y, dc->canvas->width, dc->canvas->height)) return 0;
  int opacity = getMapViewMarksOpacity(view);
  if (top->type == SPRITE_ROUTE)
    opacity = getMarkOpacity(opacity, ((Route *)top)->properties->colour);
  else if (top->type != SPRITE_WAYPOINT) {
    printf("Unexpected drawWaypt toptype: %d\n", top->type);
    return MARK_DRAW_OWNER;
  }
  opacity = getMarkOpacity(opacity, p->colour);
  int style = getAppMarkStyle(app);
  if (style != MARK_STYLE_DRAWN) {
    Marker *marker = getPropertiesMarker(p);
    Marker *temporary = NULL;
    if (!marker && style == MARK_STYLE_ICONS) {
      marker = temporary = findMarker(getSpriteMarkers(&point->sprite), NULL);
      if (temporary && p->colour != MARK_DEFAULT_COLOUR && getMarkerColour(temporary) != (p->colour & 0xFFFFFF)) {
        int rc = setMarkerColour(temporary, p->colour & 0xFFFFFF);
        if (rc != 0) printf("drawWaypt: setMarkerColour rc=%d\n", rc);
      }
    }
    if (marker) {
      // An inactive mark is drawn from a lightened copy kept beside the
      // picture; the picture itself (and so a many-coloured icon) is never
      // changed by drawing.
      const Image *im = active ? marker->image : getMarkerLightImage(marker);
      if (!im) im = marker->image;
      int32_t ix = (int32_t)(x - (((int64_t)im->width + 1) >> 1) + 1), iy = (int32_t)(y - 1);
      int rc = drawCanIm(dc->canvas, im, ix, iy, opacity, point);
      freeMarker(temporary);
      if (rc >= 0) return MARK_DRAW_OK;
      if (diag) printf("drawWaypt: drawCanvasImage %d,%d rc=%d\n", ix, iy, rc);
    }
  }
  return drawSymbol(point, dc, x, y, opacity, active, kept);
}
