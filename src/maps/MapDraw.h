// Drawing one map layer into a canvas, tile place by tile place. Where the
// map has no tile of its own at the view's zoom one is built from the four
// tiles of the next finer level or magnified from a quarter of a coarser
// one; where that fails too, an upper layer shows the fallback map, and else
// a framed, coloured placeholder says why there is nothing.
#pragma once
#include "geodesy/GlobalPel.h"
#include "imaging/DrawContext.h"

struct TiledMap;
struct MapTile;

// Placeholder colours: fill and frame (0x00RRGGBB).
enum : uint32_t {
  PLACE_BAD_ZOOM_FILL = 0xFF0000,
  PLACE_BAD_ZOOM_FRAME = 0xD60000,
  PLACE_OUTSIDE_FILL = 0x000080,
  PLACE_OUTSIDE_FRAME = 0x00006B,
  PLACE_NO_TILE_FILL = 0xD0D0D0,
  PLACE_NO_TILE_FRAME = 0xAEAEAE,
  PLACE_DRAW_FAILED_FILL = 0x800000,
  PLACE_DRAW_FAILED_FRAME = 0x6B0000,
  CORNER_MARK_COLOUR = 0x008000,
};

// Draws the map at the opacity (0 to 100; 0 draws nothing). A place without
// a tile shows nothing when noFallback is set, else the fallback map's tile
// or a placeholder. 0, or the first negative code met.
int drawTiledMap(TiledMap *map, TiledMap *fallback, const DrawContext *dc, int noFallback, int opacity);

// A tile for the position built from finer levels down to targetZoom, or NULL.
MapTile *acquiredetailtile(TiledMap *map, GXYZ position, int targetZoom);
// A tile for the position magnified from the nearest coarser usable tile, or NULL.
MapTile *enlargeTiledMapTile(TiledMap *map, GXYZ position);
// The fallback map's tile: 0 with a tile, 1001 none, 1003 outside the world,
// -2 a zoom outside 0 to 20.
int acquireTiledMapTile(TiledMap *map, GXYZ position, MapTile **tile);
