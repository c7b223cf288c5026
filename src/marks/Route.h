// Route: a planned way of route points (Waypt records whose parent is the
// Route) joined by great-circle legs. Each leg's path is cached as a list of
// Spots hanging off its first point; about 200 Spots are shared among the
// legs in proportion to their length, at least 3 a leg.
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"
#include "marks/Sprite.h"

struct Properties;
struct Waypt;
struct DrawContext;
struct MapView;
struct String;

struct Spot {
  Waypt *point;   // the leg's first point, which owns the list
  Spot *next;
  double lat, lon;
  double ele;     // NaN
  double mercator;  // LatToMercator(lat), taken once: drawing needs it every time
};

struct Route {
  Sprite sprite;
  Properties *properties;
  int32_t pointCount;
  Waypt *firstPoint;
  Waypt *statsFirst, *statsLast;
  unsigned char statsValid;
  unsigned char pathsValid;
  double length;                           // metres
  double maxLat, maxLon, minLat, minLon;
  unsigned char spotsHeld;                 // some point may hold Spots (else freeing them is skipped)
};

enum {
  ROUTE_STAT_LENGTH = 101,
  ROUTE_STAT_MAXLAT = 111,
  ROUTE_STAT_MAXLON = 112,
  ROUTE_STAT_MINLAT = 113,
  ROUTE_STAT_MINLON = 114,
  ROUTE_STAT_FIRSTLAT = 115,
  ROUTE_STAT_FIRSTLON = 116,
  ROUTE_STAT_CENTRELAT = 117,
  ROUTE_STAT_CENTRELON = 118,
};

// The Spots shared among a route's legs, and the least a leg gets.
enum { ROUTE_SPOTS = 200, ROUTE_LEG_MIN_SPOTS = 3 };

Route *makeRoute(AppBase *app);
void freeRoute(Route *route);
Route *castRoute(Sprite *sprite);
String *getRouteName(const Route *route);
Waypt *addRouteWaypt(Route *route, LatLon p);
Waypt *insertRouteWaypt(Route *route, Waypt *after, LatLon p);
void dropRouteWaypt(Route *route, Waypt *point);
void moveRouteWaypt(Route *route, Waypt *point, LatLon p);
int buildroutepaths(Route *route);  // 0, or -1 when a Spot cannot be made
double getRouteStat(Route *route, int code);
Waypt *getRouteWaypt(Route *route, int code);
double getRouteBearing(Route *route, LatLon p);
int drawRoute(Route *route, const DrawContext *dc, MapView *view);
// The Spot count of a leg of legMetres on a route of routeMetres.
int getRouteLegSpots(double legMetres, double routeMetres);

Spot *makeSpot(Waypt *point, LatLon p);
void freeSpots(Spot *first);
void freeSpot(Spot *spot);
