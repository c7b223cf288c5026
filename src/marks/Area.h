// Area: a rectangle on the map between two latitudes and two longitudes; with
// type SPRITE_IMAGE the same record shows a picture stretched over it, with
// an optional caption band and border. The rectangle is kept in degrees and
// turned into global pels at the zoom of each use.
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"
#include "marks/Sprite.h"

struct Properties;
struct Region;
struct Mutex;
struct Image;
struct DrawContext;
struct MapView;
struct String;

struct Area {
  Sprite sprite;
  Properties *properties;
  double north, east, south, west;  // degrees; north > south, east > west
  int32_t dragEdges;                // AREA_EDGE_ bits, or AREA_WHOLE
  int32_t captionHeight;            // pels of the caption band at the last draw
  Mutex *cacheLock;                 // "AreaCache", guards cachedPicture
  Image *cachedPicture;             // the picture pre-sized for the last zoom
  double dragAnchorLat, dragAnchorLon;
};

enum { AREA_EDGE_NORTH = 1, AREA_EDGE_EAST = 2, AREA_EDGE_SOUTH = 4, AREA_EDGE_WEST = 8, AREA_WHOLE = 16 };
enum {
  AREA_STAT_NORTH = 0,
  AREA_STAT_EAST = 1,
  AREA_STAT_SOUTH = 2,
  AREA_STAT_WEST = 3,
  AREA_STAT_SOUTH2 = 4,
  AREA_STAT_WEST2 = 5,
  AREA_STAT_CENTRELAT = 6,
  AREA_STAT_CENTRELON = 7,
  AREA_STAT_ASPECTX = 8,
  AREA_STAT_ASPECTY = 9,
};
// The least side of an area in pels when dragged.
enum { AREA_MIN_SIDE = 13 };
// Results of the bounds setters.
enum { AREA_BOUNDS_SAME = 0, AREA_BOUNDS_FOLDED = 1, AREA_BOUNDS_BAD = -2, AREA_NO_REGION = -3 };

Area *makeArea(AppBase *app, int type);
void freeArea(Area *area);
Area *castArea(Sprite *sprite);
String *getAreaName(const Area *area);
int setAreaType(Area *area, int type);
int setAreaImageEffect(Area *area, int effect);
Region *getAreaRegion(const Area *area, int zoom);
int getAreaSize(const Area *area, int32_t *width, int32_t *height, int zoom);
double getAreaStat(const Area *area, int code);
int setAreaBounds(Area *area, LatLon sw, LatLon ne);
int setAreaBoundsRegion(Area *area, const Region *r);
int moveArea(Area *area, int32_t x, int32_t y, int zoom);
int moveAreaBounds(Area *area, int mask, int32_t x, int32_t y, int zoom);
int applyAA(Area *area, int zoom);
int drawArea(Area *area, const DrawContext *dc, MapView *view);

// The part of a picture of sw x sh pels that an area of width x height pels
// at canvas (left, bottom) shows in the visible canvas columns vx0..vx1 and
// rows vy0..vy1: formed in 64 bits, at least one pel each way, inside the
// picture.
struct AreaCrop {
  int32_t x, y, width, height;
};
AreaCrop getAreaCrop(int64_t sw, int64_t sh, int64_t left, int64_t bottom, int64_t width, int64_t height,
                     int64_t vx0, int64_t vy0, int64_t vx1, int64_t vy1);
