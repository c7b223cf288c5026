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

// An X symbol of one size and colour, kept while a caller draws many points
// (a route's) so that each is not made and filled afresh; its stamp visits
// only the pels of the X when it is put down (NULL: drawn as an image).
struct WayptSymbol {
  Image *image;
  CanvasStamp *stamp;
  int size, width;
  uint32_t fill, rim;
};

// The symbols one drawing holds: a list's points are put down band by band
// after all are worked out, so every colour met stays until then. Few
// colours are the rule; past SYMBOLS_HELD the points so far are drawn and
// the symbols let go.
enum { SYMBOLS_HELD = 32 };
struct WayptSymbols {
  WayptSymbol held[SYMBOLS_HELD];
  int count, last;
};

static void freeWayptSymbols(WayptSymbols *symbols)
{
  for (int i = 0; i < symbols->count; i++) {
    freeImage(symbols->held[i].image);
    freeCanvasStamp(symbols->held[i].stamp);
  }
  symbols->count = symbols->last = 0;
}

// One point's draw, worked out before anything is put down: an icon, or the
// symbol (stamp when it could be made), with its bottom-left on the canvas.
struct WayptDraw {
  const Image *image;
  const CanvasStamp *stamp;
  Marker *temporary;  // a marker made for this draw, freed once it is drawn
  Waypt *point;
  int32_t x, y, height;
  int opacity;
};

// The held symbol of this size and colours, made when missing; NULL with
// *rc 0 when the symbols are full, or with *rc set when it cannot be made.
static WayptSymbol *findSymbol(WayptSymbols *symbols, int size, int width, uint32_t fill, uint32_t rim, int *rc)
{
  *rc = 0;
  for (int k = 0; k < symbols->count; k++) {
    int i = (symbols->last + k) % symbols->count;
    const WayptSymbol &h = symbols->held[i];
    if (h.size == size && h.width == width && h.fill == fill && h.rim == rim) {
      symbols->last = i;
      return &symbols->held[i];
    }
  }
  if (symbols->count == SYMBOLS_HELD) return NULL;
  int s = getWayptSymbolSide(size, width);
  int made = 0;
  Image *im = makeImage(NULL, &made, 1, (uint32_t)s, (uint32_t)s);
  if (!im) {
    *rc = MARK_DRAW_NOMEM;
    return NULL;
  }
  fillImage(im, 0xFF000000u);
  drawImageCross(im, s / 2, s / 2, width, size, fill, rim);
  symbols->last = symbols->count;
  symbols->held[symbols->count] = WayptSymbol{im, makeCanvasStamp(im), size, width, fill, rim};
  return &symbols->held[symbols->count++];
}

static int drawItem(const WayptDraw *item, Canvas *canvas, int32_t bottom, int32_t top)
{
  int rc = item->stamp ? drawCanvasStampRows(canvas, item->stamp, item->x, item->y, item->opacity, item->point, bottom, top)
                       : drawCanImRows(canvas, item->image, item->x, item->y, item->opacity, item->point, bottom, top);
  if (rc < 0 && diag) printf("drawWaypt: X drawCanvasImage rc=%d\n", rc);
  return rc;
}

// Works out how point is drawn: 0 with *item filled, 1 when nothing is to be
// drawn (no position, or too far off the canvas), 2 when the symbols are
// full and must be let go first, or a MARK_DRAW error.
static int placePoint(Waypt *point, const DrawContext *dc, MapView *view, WayptSymbols *symbols, WayptDraw *item)
{
  if (!point || !dc || !dc->canvas) return MARK_DRAW_BADARG;
  if (diagMsg) printf("Waypt draw ...\n");
  AppBase *app = point->sprite.app;
  Sprite *top = getSpriteTop(&point->sprite);
  bool active = top == getAppSpriteActive(app);
  Properties *p = point->properties;
  // Positions far outside the world (or NaN) give no pel; 64 bits keep the
  // subtraction from wrapping.
  if (isnan(p->lat) || isnan(p->lon)) return 1;
  int64_t x = (int64_t)LonToGX(p->lon, dc->zoom) - dc->left;
  int64_t y = (int64_t)getWayptGY(point, dc->zoom) - dc->bottom;
  if (isWayptOutside(x, y, dc->canvas->width, dc->canvas->height)) return 1;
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
      int32_t ix = im ? (int32_t)(x - (((int64_t)im->width + 1) >> 1) + 1) : 0, iy = (int32_t)(y - 1);
      // A picture the canvas would not show (refused, or without pels)
      // gives way to the symbol: the point never goes unseen.
      if (canDrawCanIm(im, opacity)) {
        // A shared icon is put down through its stamp, which visits only
        // its pels that change the canvas.
        const CanvasStamp *stamp = getMarkerStamp(marker, im != marker->image);
        *item = WayptDraw{im, stamp, temporary, point, ix, iy, (int32_t)im->height, opacity};
        return 0;
      }
      freeMarker(temporary);
      if (diag) printf("drawWaypt: drawCanvasImage %d,%d rc=%d\n", ix, iy, MARK_DRAW_BADARG);
    }
  }
  int size = getAppMarkSize(app), width = getAppMarkWidth(app);
  int s = getWayptSymbolSide(size, width);
  uint32_t fill = p->colour;
  if (fill == MARK_DEFAULT_COLOUR) fill = p->marker ? getMarkerColour(p->marker) : WAYPT_COLOUR;
  uint32_t rim = getDarkerColour(fill);
  if (!active) {
    fill = getLighterColour(fill);
    rim = getLighterColour(rim);
  }
  int rc = 0;
  WayptSymbol *symbol = findSymbol(symbols, size, width, fill, rim, &rc);
  if (!symbol) return rc ? rc : 2;
  *item = WayptDraw{symbol->image, symbol->stamp, NULL, point, (int32_t)(x - s / 2), (int32_t)(y - s / 2), s, opacity};
  return 0;
}

int drawWaypt(Waypt *point, const DrawContext *dc, MapView *view)
{
  WayptSymbols symbols = {};
  WayptDraw item;
  int rc = placePoint(point, dc, view, &symbols, &item);
  if (rc == 0) {
    drawItem(&item, dc->canvas, INT32_MIN, INT32_MAX);
    freeMarker(item.temporary);
  }
  freeWayptSymbols(&symbols);
  return rc == 1 ? MARK_DRAW_OK : rc;
}

int drawWayptList(Waypt *first, Waypt *onTop, const DrawContext *dc, MapView *view)
{
  return drawWayptListOver(first, onTop, dc, view, NULL);
}

namespace {

// Canvas rows per band: the band's pels, hits and a layer's rows stay in the
// cache from the layer being put to the last point drawn over it.
const int32_t BAND_ROWS = 16;
// Points worked out before they are drawn, at most.
const int POINTS_HELD = 8192;

struct PointBatch {
  const DrawContext *dc;
  const WayptUnder *under;  // still to put when not NULL
  WayptDraw *items;
  int count, room;
};

// Puts whatever is still under the points and draws the points held, band
// by band of canvas rows, each band's points in their order; then lets the
// points go.
void drawBatch(PointBatch *batch)
{
  Canvas *canvas = batch->dc ? batch->dc->canvas : NULL;
  if (!canvas) return;  // no point is placed without a canvas
  int32_t height = canvas->height;
  int32_t bands = (int32_t)(((int64_t)height + BAND_ROWS - 1) / BAND_ROWS);
  // Each band's points, in order: counted, then placed.
  uint32_t *firstOf = (uint32_t *)kqxmalloc(((uint64_t)bands + 1) * sizeof(uint32_t));
  uint32_t *order = NULL;
  uint64_t total = 0;
  auto bandsOf = [&](const WayptDraw &d, int32_t *b0, int32_t *b1) {
    int64_t lo = d.y, hi = (int64_t)d.y + d.height - 1;
    if (lo < 0) lo = 0;
    if (hi > height - 1) hi = height - 1;
    *b0 = (int32_t)(lo / BAND_ROWS);
    *b1 = (int32_t)(hi / BAND_ROWS);
    return lo <= hi;
  };
  if (firstOf) {
    memset(firstOf, 0, ((size_t)bands + 1) * sizeof(uint32_t));
    for (int i = 0; i < batch->count; i++) {
      int32_t b0, b1;
      if (!bandsOf(batch->items[i], &b0, &b1)) continue;
      for (int32_t b = b0; b <= b1; b++) firstOf[b + 1]++;
      total += (uint64_t)(b1 - b0 + 1);
    }
    order = (uint32_t *)kqxmalloc(total ? total * sizeof(uint32_t) : 1);
  }
  if (!order) {
    // No room for the bands: everything under, then each point whole, which
    // gives the same pels.
    kqxfree(firstOf);
    if (batch->under) batch->under->put(batch->under->context, 0, height - 1);
    batch->under = NULL;
    for (int i = 0; i < batch->count; i++) drawItem(&batch->items[i], canvas, INT32_MIN, INT32_MAX);
  } else {
    for (int32_t b = 0; b < bands; b++) firstOf[b + 1] += firstOf[b];
    uint32_t *next = (uint32_t *)kqxmalloc(((uint64_t)bands + 1) * sizeof(uint32_t));
    if (next) memcpy(next, firstOf, ((size_t)bands + 1) * sizeof(uint32_t));
    for (int i = 0; next && i < batch->count; i++) {
      int32_t b0, b1;
      if (!bandsOf(batch->items[i], &b0, &b1)) continue;
      for (int32_t b = b0; b <= b1; b++) order[next[b]++] = (uint32_t)i;
    }
    for (int32_t b = 0; b < bands; b++) {
      int32_t bottom = b * BAND_ROWS, top = bottom + BAND_ROWS - 1 < height - 1 ? bottom + BAND_ROWS - 1 : height - 1;
      if (batch->under) batch->under->put(batch->under->context, bottom, top);
      if (!next) continue;
      for (uint32_t k = firstOf[b]; k < firstOf[b + 1]; k++) drawItem(&batch->items[order[k]], canvas, bottom, top);
    }
    batch->under = NULL;
    if (!next)  // no room to sort them into bands: each point whole
      for (int i = 0; i < batch->count; i++) drawItem(&batch->items[i], canvas, INT32_MIN, INT32_MAX);
    kqxfree(next);
    kqxfree(order);
    kqxfree(firstOf);
  }
  for (int i = 0; i < batch->count; i++) freeMarker(batch->items[i].temporary);
  batch->count = 0;
}

}  // namespace

int drawWayptListOver(Waypt *first, Waypt *onTop, const DrawContext *dc, MapView *view, const WayptUnder *under)
{
  WayptSymbols symbols = {};
  PointBatch batch = {dc, under, NULL, 0, 0};
  for (Waypt *w = first; w && batch.room < POINTS_HELD; w = w->next) batch.room++;
  batch.items = batch.room ? (WayptDraw *)kqxmalloc((uint64_t)batch.room * sizeof(WayptDraw)) : NULL;
  bool holdsTop = false;
  Waypt *w = first;
  for (;;) {
    Waypt *point = w;
    if (w == onTop && w) {
      holdsTop = true;
      w = w->next;
      continue;
    }
    if (!w) {
      if (!holdsTop) break;
      point = onTop;
      holdsTop = false;
    } else {
      w = w->next;
    }
    WayptDraw item;
    int rc = placePoint(point, dc, view, &symbols, &item);
    if (rc == 2) {  // the symbols are full: the points held are drawn and the symbols let go
      drawBatch(&batch);
      freeWayptSymbols(&symbols);
      rc = placePoint(point, dc, view, &symbols, &item);
    }
    if (rc == 1) continue;
    if (rc != 0) {
      printf("drawRoute: drawWaypt rc=%d\n", rc);
      continue;
    }
    if (!batch.items) {  // no room to hold points: each drawn as it comes
      drawBatch(&batch);
      drawItem(&item, dc->canvas, INT32_MIN, INT32_MAX);
      freeMarker(item.temporary);
      continue;
    }
    batch.items[batch.count++] = item;
    if (batch.count == batch.room) drawBatch(&batch);
  }
  drawBatch(&batch);
  kqxfree(batch.items);
  freeWayptSymbols(&symbols);
  return MARK_DRAW_OK;
}
