// Region: a rectangle of the world in global pixels at one zoom level, bounds
// inclusive (y grows north). Maps report their data bounds as Regions, marks
// and views describe what they cover with them, and map tasks are given one.
#pragma once

struct RegionBounds {
  int zoom;
  int N, E, S, W;
};

struct Region {
  void *owner;  // whoever made it; never used by the Region itself
  int zoom;
  int N;  // largest global pixel y inside
  int E;  // largest global pixel x inside
  int S;  // smallest y inside
  int W;  // smallest x inside
};

// The world's size in pixels at a zoom (one more than the last pixel index),
// formed in 64 bits so that no zoom can overflow it.
long long getRegionWorldSize(int zoom);

// Each bound is clamped to 0 .. 256*2^zoom; the zoom is kept as given.
Region *makeRegion(void *owner, RegionBounds bounds);
Region *copyRegion(const Region *region);
// Grown outward to a grid of step pixels; NULL for a NULL Region or a step
// that is not 1 .. 256*2^zoom.
Region *alignRegion(const Region *region, int step);
void freeRegion(Region *region);

// "Z=%d; N=%d E=%d S=%d W=%d" into a caller's buffer.
char *printRegion(const Region *region, char *buffer, int size);

struct LatLon;

// 1 when the position (global pixels at the Region's zoom: x floored, y
// rounded) lies inside; 0 for a NULL Region.
int hasRegionLatLon(const Region *region, LatLon position);
// Both Regions are brought to the higher of their zooms (each bound of the
// coarser one to the centre of the block it covers) before comparing.
int isRegionInside(const Region *a, const Region *b);
int isRegionDisjoint(const Region *a, const Region *b);
