#include "maps/Region.h"

#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"

long long getRegionWorldSize(int zoom)
{
  if (zoom < 0) return 256;  // a bad zoom never shifts by a negative amount
  if (zoom > 40) zoom = 40;
  return 256LL << zoom;
}

namespace {

int clampBound(int v, long long world)
{
  if (v < 0) return 0;
  if ((long long)v > world) return (int)(world > 0x7fffffffLL ? 0x7fffffff : world);
  return v;
}

Region *newRegion(void *owner, int zoom, int N, int E, int S, int W, const char *what)
{
  Region *r = (Region *)kqxmalloc(sizeof(Region));
  if (!r) {
    printf("Could not malloc for %s\n", what);
    return NULL;
  }
  memset(r, 0, sizeof(Region));
  r->owner = owner;
  r->zoom = zoom;
  r->N = N;
  r->E = E;
  r->S = S;
  r->W = W;
  return r;
}

// Upper bound moved up to the last pixel of its grid cell, in 64 bits: at
// zoom 23 and above the last cell can end past what an int holds.
int alignUp(int v, long long step)
{
  long long u = step * ((long long)v / step + 1) - 1;
  return u > 0x7fffffffLL ? 0x7fffffff : (int)u;
}

int alignDown(int v, long long step)
{
  return (int)(step * ((long long)v / step));
}

}  // namespace

Region *makeRegion(void *owner, RegionBounds b)
{
  long long world = getRegionWorldSize(b.zoom);
  return newRegion(owner, b.zoom, clampBound(b.N, world), clampBound(b.E, world), clampBound(b.S, world),
                   clampBound(b.W, world), "Region");
}

Region *copyRegion(const Region *region)
{
  if (!region) return NULL;
  return newRegion(region->owner, region->zoom, region->N, region->E, region->S, region->W, "copyRegion");
}

Region *alignRegion(const Region *region, int step)
{
  if (!region || step <= 0 || (long long)step > getRegionWorldSize(region->zoom)) return NULL;
  // Bounds are never negative in a Region made by makeRegion; a hand-made one
  // with a negative bound is aligned from 0 so that division stays downward.
  int S = region->S < 0 ? 0 : region->S, W = region->W < 0 ? 0 : region->W;
  int N = region->N < 0 ? 0 : region->N, E = region->E < 0 ? 0 : region->E;
  return newRegion(region->owner, region->zoom, alignUp(N, step), alignUp(E, step), alignDown(S, step),
                   alignDown(W, step), "copyRegion");
}

void freeRegion(Region *region)
{
  kqxfree(region);
}

char *printRegion(const Region *r, char *buffer, int size)
{
  if (!buffer || size <= 0) return buffer;
  if (!r) snprintf(buffer, (size_t)size, "Z=-; (no Region)");
  else snprintf(buffer, (size_t)size, "Z=%d; N=%d E=%d S=%d W=%d", r->zoom, r->N, r->E, r->S, r->W);
  return buffer;
}

namespace {

struct Bounds4 {
  int N, E, S, W;
};

Bounds4 atZoom(const Region *r, int zoom)
{
  return {zoomGXY(r->N, zoom, r->zoom), zoomGXY(r->E, zoom, r->zoom), zoomGXY(r->S, zoom, r->zoom),
          zoomGXY(r->W, zoom, r->zoom)};
}

}  // namespace

int hasRegionLatLon(const Region *region, LatLon position)
{
  if (!region) return 0;
  int x, y;
  LatLonToGXY(position, region->zoom, &x, &y);
  return region->W <= x && x <= region->E && region->S <= y && y <= region->N;
}

int isRegionInside(const Region *a, const Region *b)
{
  if (!a || !b) return 0;
  int z = a->zoom > b->zoom ? a->zoom : b->zoom;
  Bounds4 p = atZoom(a, z), q = atZoom(b, z);
  return p.E <= q.E && p.W >= q.W && p.N <= q.N && p.S >= q.S;
}

int isRegionDisjoint(const Region *a, const Region *b)
{
  if (!a || !b) return 1;
  int z = a->zoom > b->zoom ? a->zoom : b->zoom;
  Bounds4 p = atZoom(a, z), q = atZoom(b, z);
  return p.E < q.W || q.E < p.W || q.N < p.S || p.N < q.S;
}
