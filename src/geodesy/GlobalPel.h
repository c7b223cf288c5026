// The one integer grid every map, view, tile and mark lives on: global pels
// of the spherical Web-Mercator projection. At zoom z the world is
// W = 256 * 2^z pels square; GX counts east from longitude -180, GY counts
// NORTH from the projection's south edge, tile rows TY count from the north.
// Pure functions: no state, no allocation, safe on any thread.
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"

// The latitude where the square Mercator world ends.
#define MERCATOR_LIMIT 85.05112878

// A global pel position with its zoom in one record.
struct GXYZ {
  int32_t gx;
  int32_t gy;
  int32_t zoom;
};

int LonToGX(double lon, int zoom);
int LatToGY(double lat, int zoom);
// LatToGY in two steps, for a caller that keeps the first for many draws:
// the latitude's northward share of the world (0 south edge, 1 north edge;
// NaN for NaN), and the pel of a share at a zoom. MercatorToGY(
// LatToMercator(lat), zoom) is LatToGY(lat, zoom) exactly.
double LatToMercator(double lat);
int MercatorToGY(double mercator, int zoom);
int LatLonToGXY(LatLon p, int zoom, int *gx, int *gy);  // returns the GY
double GXToLon(int gx, int zoom);
double GYToLat(int gy, int zoom);
LatLon *GXYToLatLon(LatLon *out, int gx, int gy, int zoom);
LatLon *GXYZToLatLon(LatLon *out, GXYZ pel);

int GXToTX(int gx, int zoom);
int GYToTY(int gy, int zoom);
int TXToGX(int tx, int zoom);
int TYToGY(int ty, int zoom);
int zoomGXY(int value, int toZoom, int fromZoom);

// Ground size in metres of the pel at p, north-south and east-west.
double getPelGroundHeight(LatLon p, int zoom);
double getPelGroundWidth(LatLon p, int zoom);
