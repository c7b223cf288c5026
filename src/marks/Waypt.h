// Waypt: one position on the map. The same record is a free-standing
// waypoint mark (no parent), a route point (parent its Route) and a track
// point (parent its TrackSeg); all have the type SPRITE_WAYPOINT.
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"
#include "marks/Sprite.h"

struct Properties;
struct Spot;
struct String;
struct DrawContext;
struct MapView;

struct Waypt {
  Sprite sprite;
  Waypt *next;              // the next point of its Route or TrackSeg
  Properties *properties;
  double maxLat, maxLon, minLat, minLon;  // taken at the first statistics request
  double legSpeed;          // track points: m/s of the leg to the next point
  unsigned char statsValid;
  unsigned char removed;    // track points: trimmed away
  // LatToMercator of the latitude mercatorLat, taken by setWayptLatLon so
  // that a redraw does not take a logarithm and two tangents per point; a
  // latitude that no longer matches is taken afresh by each draw. Odd
  // mercatorSeq: being rewritten (see getWayptGY).
  uint32_t mercatorSeq;
  Spot *spots;              // route points: the path of the leg to the next point
  double mercatorLat, mercator;
  // Route points: metres of the leg to the next point, NaN until taken and
  // again after an edit of either end, so that a move of one point does not
  // measure every leg of the route afresh.
  double legMetres;
};

// Statistic codes of getWayptStat.
enum {
  WAYPT_STAT_MAXLAT = 102,
  WAYPT_STAT_MAXLON = 103,
  WAYPT_STAT_MINLAT = 104,
  WAYPT_STAT_MINLON = 105,
  WAYPT_STAT_LAT = 106,
  WAYPT_STAT_LON = 107,
  WAYPT_STAT_CENTRELAT = 108,
  WAYPT_STAT_CENTRELON = 109,
};

// Display settings of the marker drawing (the application's MarkStyle).
enum { MARK_STYLE_MIXED = 0, MARK_STYLE_ICONS = 1, MARK_STYLE_DRAWN = 2 };

Waypt *makeWaypt(AppBase *app, Sprite *parent);
void freeWaypt(Waypt *point);
void freeWaypts(Waypt *first);
Waypt *castWaypt(Sprite *sprite);
String *getWayptName(const Waypt *point);
LatLon *getWayptLatLon(LatLon *out, const Waypt *point);
// A new point (latitude still NaN) takes the position silently; a move sets
// both change flags; the same position again changes nothing.
void setWayptLatLon(Waypt *point, LatLon p);
double getWayptStat(Waypt *point, int code);
// LatToGY of the point's latitude at the zoom, from the kept Mercator share.
int getWayptGY(Waypt *point, int zoom);
int drawWaypt(Waypt *point, const DrawContext *dc, MapView *view);
// Draws every point of the list from first on, onTop (when the list holds it)
// after the others; one drawn symbol serves all points of one colour.
int drawWayptList(Waypt *first, Waypt *onTop, const DrawContext *dc, MapView *view);
// What lies under a list's points (a route's line layer), put band by band
// of canvas rows just before the points over that band, while the band is
// still in the cache: put is called once for each band, bottom..top, from
// the canvas's bottom row up, every row in exactly one band.
struct WayptUnder {
  void (*put)(void *context, int32_t bottom, int32_t top);
  void *context;
};
// drawWayptList over what under puts (NULL: nothing). The pels and hits are
// those of putting all of it first and then drawing the points in order.
int drawWayptListOver(Waypt *first, Waypt *onTop, const DrawContext *dc, MapView *view, const WayptUnder *under);

// Side in pels of the drawn X or dot image: (size + (width + 1)/2)*2 + 1.
int getWayptSymbolSide(int markSize, int markWidth);
// 1 when a point at canvas (x, y) lies too far outside a width x height
// canvas to show any of its symbol (more than 50 pels beyond an edge).
int isWayptOutside(int64_t x, int64_t y, int32_t width, int32_t height);
