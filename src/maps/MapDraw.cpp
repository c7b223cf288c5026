/*
 * Finds a 256-pel tile for each grid position of a drawing and draws it onto the canvas, or a
 * coloured placeholder where none can be had. For each position the map's own stored tile is tried
 * first. Then comes one combined from four finer tiles (acquiredetailtile, which stores what it
 * combines), then a coarser tile magnified (enlargeTiledMapTile), then a fallback map through
 * acquireTiledMapTile. Every tile returned is owned by the caller and freed after drawing, and a
 * tile whose image fails isUsableTile is treated as missing.
 */
#include "maps/MapDraw.h"

#include <stdio.h>

#include "foundation/results.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "maps/MapTile.h"
#include "maps/TiledMap.h"

namespace {

const int TILE = 256;
const int MAX_ZOOM = 20;

int64_t worldSize(int zoom)
{
  // Pels across the world at a zoom: zoom 3 gives 256 << 3 = 2048.
  return (int64_t)TILE << zoom;
}

// A tile whose pels may be read as a map tile: present, 4-byte pels, 256 by 256.
bool isUsableTile(MapTile *tile)
{
  if (!tile) return false;
  const Image *image = getMapTileImage(tile);
  return image && image->format == 1 && image->bytesPerPel == 4 && image->width == (uint32_t)TILE &&
         image->height == (uint32_t)TILE && image->pels;
}

// The map's own tile at the position; a blank tile counts as none.
// *rc gets getTiledMapMapTile's code.
MapTile *getOwnTile(TiledMap *map, GXYZ position, int *rc)
{
  MapTile *tile = NULL;
  *rc = getTiledMapMapTile(map, position, &tile);
  if (*rc != 0) return NULL;
  if (!isUsableTile(tile)) {
    freeMapTile(tile);
    *rc = 1001;
    return NULL;
  }
  return tile;
}

// Steps 2 to 4 of the search after the map's own tile: finer levels first
// (combined tiles are stored), then a magnified coarser tile.
MapTile *buildMapTile(TiledMap *map, GXYZ position, bool magnify)
{
  int z = position.zoom;
  int min = getTiledMapMinZoom(map), max = getTiledMapMaxZoom(map);
  MapTile *tile = NULL;
  // Just below the map's least zoom the tile is combined from two levels finer, capped at the
  // greatest zoom: with min 10 and max 15, zoom 8 combines from zoom 10. Otherwise it is combined
  // from one level finer, and only when the map holds that level.
  if (min - 2 <= z && z < min) tile = acquiredetailtile(map, position, z + 2 < max ? z + 2 : max);
  if (!tile && z < max && hasTiledMapZoom(map, z + 1)) tile = acquiredetailtile(map, position, z + 1);
  // Magnifying comes last and only above the least zoom, where a coarser level can exist.
  if (!tile && magnify && z > min) tile = enlargeTiledMapTile(map, position);
  return tile;
}

struct Placeholders {
  TiledMap *owner;
  Image *image;   // made on first need, reused for every placeholder of the call
  Image *corner;  // test mode only
};

void drawPlaceholder(Placeholders *p, const DrawContext *dc, int32_t x, int32_t y, uint32_t fill, uint32_t frame,
                     int opacity)
{
  if (!p->image) {
    int rc = 0;
    // The image is made once per drawing; if making it fails, the placeholder is simply not drawn.
    p->image = makeImage(p->owner, &rc, 1, TILE, TILE);
    if (!p->image) return;
  }
  Image *im = p->image;
  // Fill and frame are masked to their low 24 bits, clearing the top byte.
  fillImage(im, fill & 0x00FFFFFFu);
  frame &= 0x00FFFFFFu;
  // The four lines outline the square along pels 0 and 255 on each side.
  drawImageLine(im, 0, 0, 0, 255, frame);
  drawImageLine(im, 0, 0, 255, 0, frame);
  drawImageLine(im, 255, 1, 255, 255, frame);
  drawImageLine(im, 1, 255, 255, 255, frame);
  drawCanIm(dc->canvas, im, x, y, opacity, NULL);
}

Image *makeCornerMark(TiledMap *owner)
{
  int rc = 0;
  Image *corner = makeImage(owner, &rc, 1, 42, 42);  // transparent white
  if (!corner) return NULL;
  // Two lines along row 0 and column 0 mark the corner of each tile position.
  drawImageLine(corner, 0, 0, 0, 42, CORNER_MARK_COLOUR);
  drawImageLine(corner, 0, 0, 42, 0, CORNER_MARK_COLOUR);
  return corner;
}

}  // namespace

MapTile *acquiredetailtile(TiledMap *map, GXYZ position, int targetZoom)
{
  int z = position.zoom;
  if (!map || targetZoom < z || z < 0 || z > MAX_ZOOM) return NULL;
  int max = getTiledMapMaxZoom(map);
  if (max < z) {
    if (diag) printf("acquiredetailtile: zoom %d >= maxzoom %d so no data for %s\n", z, max, getTiledMapName(map));
    return NULL;
  }
  int rc = 0;
  MapTile *tile = getOwnTile(map, position, &rc);
  if (tile) return tile;
  // A negative code is an error and ends the search; at the target zoom or zoom 20 there is
  // nothing finer to combine from.
  if (rc < 0 || targetZoom == z || z == MAX_ZOOM) return NULL;
  int X = GXToTX(position.gx, z), Y = GYToTY(position.gy, z);
  // North-west, south-west, north-east, south-east (rows from the north).
  MapTile *four[4] = {NULL, NULL, NULL, NULL};
  int found = 0;
  for (int column = 0; column < 2; column++)
    for (int row = 0; row < 2; row++) {
      // Tile (X, Y) has four children one zoom finer: tile (3, 5) at zoom 4 covers (6, 10), (6,
      // 11), (7, 10) and (7, 11) at zoom 5.
      GXYZ child = {TXToGX(2 * X + column, z + 1), TYToGY(2 * Y + row, z + 1), z + 1};
      MapTile *t = acquiredetailtile(map, child, targetZoom);
      // A tile whose pels cannot be read as a whole tile counts as missing.
      if (t && !isUsableTile(t)) {
        freeMapTile(t);
        t = NULL;
      }
      // The break leaves only the inner loop; combining needs all four, so any miss means no
      // combined tile.
      if (!t) break;  // a missing tile ends this column's search
      four[column * 2 + row] = t;
      found++;
    }
  MapTile *combined = NULL;
  if (found == 4) combined = combineMapTiles(four);
  // The four children are freed in every case once combining has been tried.
  for (int i = 0; i < 4; i++) freeMapTile(four[i]);
  if (!combined) return NULL;
  if (!isUsableTile(combined)) {
    freeMapTile(combined);
    return NULL;
  }
  // Stored so that the next drawing finds it as the map's own tile.
  saveTiledMapMapTile(map, combined);
  return combined;
}

MapTile *enlargeTiledMapTile(TiledMap *map, GXYZ position)
{
  int z = position.zoom;
  if (!map || z <= 0 || z > MAX_ZOOM || z < getTiledMapMinZoom(map)) return NULL;
  int X = GXToTX(position.gx, z), Y = GYToTY(position.gy, z);
  // The parent is tile (X/2, Y/2) one zoom coarser and X%2, Y%2 pick its quarter: tile (5, 2) at
  // zoom 3 is quarter (1, 0) of tile (2, 1) at zoom 2.
  GXYZ parentAt = {TXToGX(X / 2, z - 1), TYToGY(Y / 2, z - 1), z - 1};
  int rc = 0;
  MapTile *parent = getOwnTile(map, parentAt, &rc);
  if (!parent && rc < 0) return NULL;
  // A missing parent is itself magnified from further up, until the map's least zoom stops the
  // recursion.
  if (!parent) parent = enlargeTiledMapTile(map, parentAt);
  if (!parent) return NULL;
  MapTile *tile = isUsableTile(parent) ? copyMapTile2(parent, X % 2, Y % 2) : NULL;
  freeMapTile(parent);
  if (tile && !isUsableTile(tile)) {
    freeMapTile(tile);
    tile = NULL;
  }
  return tile;
}

int acquireTiledMapTile(TiledMap *map, GXYZ position, MapTile **tile)
{
  if (tile) *tile = NULL;
  int z = position.zoom;
  if (!tile || z < 0 || z > MAX_ZOOM) return RESULT_BAD_ARGUMENT;
  // A position outside the world at that zoom gives 1003 before the map is consulted; no tile
  // found gives 1001.
  if (position.gx < 0 || position.gy < 0 || position.gx >= worldSize(z) || position.gy >= worldSize(z)) return 1003;
  if (!map) return 1001;
  int rc = 0;
  MapTile *t = getOwnTile(map, position, &rc);
  if (!t) t = buildMapTile(map, position, false);
  if (!t && z > getTiledMapMinZoom(map)) t = enlargeTiledMapTile(map, position);
  *tile = t;
  return t ? 0 : 1001;
}

int drawTiledMap(TiledMap *map, TiledMap *fallback, const DrawContext *dc, int noFallback, int opacity)
{
  if (opacity == 0) return 0;
  if (!dc || !dc->canvas) return RESULT_BAD_ARGUMENT;
  Canvas *canvas = dc->canvas;
  const int z = dc->zoom;
  const bool zoomOk = z >= 0 && z <= MAX_ZOOM;
  const int64_t world = zoomOk ? worldSize(z) : 0;
  // Global positions are carried in 64 bits, so no place beyond the world's
  // edge can wrap around into it.
  const int64_t L = dc->left, B = dc->bottom;
  // The offset of the first tile column at or left of the canvas edge. L = 300 gives 300 % 256 =
  // 44, so x0 = -44. L = -10 gives ((-10 % 256) + 256) % 256 = 246, so x0 = -246, keeping the grid
  // on multiples of 256 for negative positions too.
  const int64_t x0 = -(((L % TILE) + TILE) % TILE), y0 = -(((B % TILE) + TILE) % TILE);
  Placeholders p = {map ? map : fallback, NULL, NULL};
  if (testMode) p.corner = makeCornerMark(p.owner);
  // result keeps the first error met; later errors do not replace it.
  int result = 0;
  for (int64_t y = y0; y < canvas->height; y += TILE) {
    const int64_t gy = B + (y - y0);
    for (int64_t x = x0; x < canvas->width; x += TILE) {
      const int64_t gx = L + (x - x0);
      if (!zoomOk) {
        drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_BAD_ZOOM_FILL, PLACE_BAD_ZOOM_FRAME, opacity);
        if (result == 0) result = -2;
      } else if (gx < 0 || gx >= world || gy < 0 || gy >= world) {
        drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_OUTSIDE_FILL, PLACE_OUTSIDE_FRAME, opacity);
      } else {
        GXYZ position = {(int32_t)gx, (int32_t)gy, z};
        int rc = 0;
        MapTile *tile = map ? getOwnTile(map, position, &rc) : NULL;
        if (!tile && map) tile = buildMapTile(map, position, true);
        // With noFallback a missing tile leaves the canvas untouched there; the continue also
        // skips the test-mode corner mark.
        if (!tile && noFallback) continue;
        if (!tile && fallback) {
          rc = acquireTiledMapTile(fallback, position, &tile);
          // A negative fallback code is drawn with the bad-zoom colours and kept as the result if
          // it is the first error.
          if (rc < 0) {
            drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_BAD_ZOOM_FILL, PLACE_BAD_ZOOM_FRAME, opacity);
            if (result == 0) result = rc;
          } else if (rc == 1001) {
            drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_NO_TILE_FILL, PLACE_NO_TILE_FRAME, opacity);
          } else if (rc == 1003) {
            drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_OUTSIDE_FILL, PLACE_OUTSIDE_FRAME, opacity);
          } else if (rc != 0) {
            printf("drawTiledMap acquire tile unexpected rc=%d\n", rc);
          }
        } else if (!tile) {
          drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_NO_TILE_FILL, PLACE_NO_TILE_FRAME, opacity);
        }
        if (tile) {
          // The tile is freed as soon as it is drawn, whether or not drawing succeeded.
          int drc = drawCanIm(canvas, getMapTileImage(tile), (int32_t)x, (int32_t)y, opacity, NULL);
          freeMapTile(tile);
          if (drc != 0) {
            if (diag) printf("drawTiledMap: drawCanvasImage @ %d,%d rc=%d\n", (int)x, (int)y, drc);
            drawPlaceholder(&p, dc, (int32_t)x, (int32_t)y, PLACE_DRAW_FAILED_FILL, PLACE_DRAW_FAILED_FRAME, opacity);
            // A failed draw always gets a placeholder, but only a negative code becomes the
            // result.
            if (drc < 0 && result == 0) result = drc;
          }
        }
      }
      // In test mode the mark goes over whatever was drawn at each position, tile or placeholder.
      if (p.corner) drawCanIm(canvas, p.corner, (int32_t)x, (int32_t)y, opacity, NULL);
    }
  }
  // The shared placeholder and corner images live only for this call.
  freeImage(p.image);
  freeImage(p.corner);
  return result;
}
