/*
 * Reference-counted map tiles that hold 256 x 256 four-byte images, and the pel work that builds a
 * tile at another zoom. combineMapTiles shrinks four tiles of one zoom into one tile of the next
 * coarser level. copyMapTile2 magnifies one quarter of a tile into a tile of the next finer level.
 * Image rows are stored bottom-up, so row 0 is the south edge. A tile and its image are freed
 * together, and only by the freeMapTile call that finds the count at zero.
 */
#include "maps/MapTile.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foundation/clocks.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Image.h"
#include "maps/Region.h"

MapTile *makeMapTile(void *source, int x, int y, int zoom, Image *image)
{
  MapTile *t = (MapTile *)allocRecord(sizeof(MapTile), "Could not malloc for map tile");
  if (!t) return NULL;
  t->source = source;
  t->x = x;
  t->y = y;
  t->zoom = zoom;
  t->time = perfseconds();
  t->image = image;
  return t;
}

// refs counts the holders beyond the first, because freeMapTile frees only when the count it finds
// is 0 or below.
MapTile *addMapTileRef(MapTile *tile)
{
  if (tile) __atomic_fetch_add(&tile->refs, 1, __ATOMIC_ACQ_REL);
  return tile;
}

void freeMapTile(MapTile *tile)
{
  if (!tile) return;
  // The holder that finds the count at 0 is the last one.
  if (__atomic_fetch_sub(&tile->refs, 1, __ATOMIC_ACQ_REL) > 0) return;
  freeImage(tile->image);
  kqxfree(tile);
}

// The image gets no reference of its own, so it lives only as long as the tile does.
Image *getMapTileImage(const MapTile *tile)
{
  if (!tile) return NULL;
  if (!tile->image && testMode) printf("getMapTileImage NULL image\n");
  return tile->image;
}

// Makes a new image and a new tile at the same place and zoom. It returns NULL if either cannot be
// made, and frees the image copy when only the tile fails.
MapTile *copyMapTile(const MapTile *tile)
{
  if (!tile) return NULL;
  Image *image = copyImage(tile->image);
  if (!image) {
    printf("copyMapTile error trying to copy image\n");
    return NULL;
  }
  MapTile *t = makeMapTile(tile->source, tile->x, tile->y, tile->zoom, image);
  if (!t) {
    printf("copyMapTile could not make MapTile\n");
    freeImage(image);
  }
  return t;
}

namespace {

bool isTileImage(const Image *im)
{
  // Only images of this shape are combined or magnified, because pel() and pelw() assume rows of
  // 256 pels of 4 bytes each.
  return im && im->pels && im->format == 1 && im->bytesPerPel == 4 && im->width == 256 && im->height == 256;
}

inline const unsigned char *pel(const Image *im, int row, int col)
{
  return im->pels + ((size_t)row * 256 + (size_t)col) * 4;
}

inline unsigned char *pelw(Image *im, int row, int col)
{
  return im->pels + ((size_t)row * 256 + (size_t)col) * 4;
}

// (3a - b) / 2 truncated toward zero, limited to a byte.
inline unsigned char extrapolate(int a, int b)
{
  // Extends the line from b through a by half a step: a = 100 and b = 90 give 105, and a = 250 and
  // b = 100 give 325, which is limited to 255.
  int v = (3 * a - b) / 2;
  return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

Image *makeTileImage(void)
{
  int rc;
  Image *image = makeImage(NULL, &rc, 1, 0, 0);
  // The pels are allocated separately and are not initialised, so the caller must write every pel.
  unsigned char *pels = image ? (unsigned char *)kqxmalloc(getImagePelBytes(256, 256)) : NULL;
  if (!pels) {
    freeImage(image);
    return NULL;
  }
  image->pels = pels;
  image->width = image->height = 256;
  return image;
}

int combineTileImages(const Image *const four[4], Image *out)
{
  if (!four || !isTileImage(out)) return -2;
  for (int i = 0; i < 4; i++)
    if (!isTileImage(four[i])) return -2;
  dropImageCaches(out);  // its packed forms would show the old pels
  // Quarters by output rows (bottom-up) and columns: NW top-left, SW
  // bottom-left, NE top-right, SE bottom-right.
  const int row0[4] = {128, 0, 128, 0}, col0[4] = {0, 0, 128, 128};
  // Each output pel is the rounded mean of a 2 x 2 block: 10, 11, 12 and 13 give (46 + 2) >> 2 =
  // 12.
  for (int q = 0; q < 4; q++) {
    const Image *t = four[q];
    for (int i = 0; i < 128; i++) {
      const unsigned char *lo = pel(t, 2 * i, 0), *hi = pel(t, 2 * i + 1, 0);
      unsigned char *o = pelw(out, row0[q] + i, col0[q]);
      for (int j = 0; j < 128; j++, lo += 8, hi += 8, o += 4)
        for (int k = 0; k < 4; k++) o[k] = (unsigned char)((lo[k] + lo[k + 4] + hi[k] + hi[k + 4] + 2) >> 2);
    }
  }
  return 0;
}

MapTile *combineMapTiles(MapTile *const tiles[4])
{
  if (!tiles) return NULL;
  for (int i = 0; i < 4; i++)
    if (!tiles[i] || !isTileImage(tiles[i]->image)) return NULL;
  int zoom = tiles[0]->zoom;
  if (zoom <= 0) return NULL;
  for (int i = 1; i < 4; i++)
    if (tiles[i]->zoom != zoom) return NULL;
  // Every pel is written below: no need to paint the new image first.
  Image *out = makeTileImage();
  if (!out) return NULL;
  const Image *four[4] = {tiles[0]->image, tiles[1]->image, tiles[2]->image, tiles[3]->image};
  // Its checks were all passed above, so its result is not needed.
  combineTileImages(four, out);
  // The new place comes from tiles[0] alone, halved: x 7 gives 3. The other three tiles' places
  // are not compared with it.
  MapTile *t = makeMapTile(NULL, tiles[0]->x / 2, tiles[0]->y / 2, zoom - 1, out);
  if (!t) freeImage(out);
  return t;
}

MapTile *copyMapTile2(const MapTile *tile, int eastHalf, int southHalf)
{
  if (!tile || !tile->image || (eastHalf != 0 && eastHalf != 1) || !isTileImage(tile->image)) return NULL;
  const Image *P = tile->image;
  int rc;
  Image *out = makeImage(P->owner, &rc, P->format, 256, 256);
  if (!out) {
    printf("copyMapTile2 error trying to copy image\n");
    return NULL;
  }
  // Rows are bottom-up, so the south half is rows 0 to 127. qc and qr are the quarter's first
  // column and first row.
  int qc = 128 * eastHalf, qr = southHalf ? 0 : 128;
  for (int r = 0; r < 128; r++) {
    unsigned char *o = pelw(out, 2 * r, 0);
    // Even output columns copy the source pel, and odd columns average it with its east neighbour.
    // At the last column, a west quarter uses source column 128 just beyond it. An east quarter
    // has no column beyond 255, so it extrapolates from columns 255 and 254.
    for (int c = 0; c < 128; c++) {
      const unsigned char *q = pel(P, qr + r, qc + c);
      memcpy(o + 8 * c, q, 4);
      unsigned char *odd = o + 8 * c + 4;
      if (c < 127) {
        const unsigned char *q1 = pel(P, qr + r, qc + c + 1);
        for (int k = 0; k < 4; k++) odd[k] = (unsigned char)((q[k] + q1[k]) >> 1);
      } else if (eastHalf == 0) {
        const unsigned char *east = pel(P, qr + r, 128);
        for (int k = 0; k < 4; k++) odd[k] = (unsigned char)((q[k] + east[k]) >> 1);
      } else {
        const unsigned char *q0 = pel(P, qr + r, qc + 126);
        for (int k = 0; k < 4; k++) odd[k] = extrapolate(q[k], q0[k]);
      }
    }
  }
  // Each odd row averages the even rows on either side. Row 255 has no row above it and is filled
  // below.
  for (int row = 1; row <= 253; row += 2) {
    const unsigned char *below = pel(out, row - 1, 0), *above = pel(out, row + 1, 0);
    unsigned char *o = pelw(out, row, 0);
    for (int b = 0; b < 256 * 4; b++) o[b] = (unsigned char)((below[b] + above[b]) >> 1);
  }
  // A south quarter averages row 254 with source row 128 just north of it, and a north quarter
  // extrapolates from rows 254 and 252. The odd columns then come from the even ones, and column
  // 255 is extrapolated.
  unsigned char *top = pelw(out, 255, 0);
  const unsigned char *r254 = pel(out, 254, 0), *r252 = pel(out, 252, 0);
  for (int c = 0; c < 128; c++)
    for (int k = 0; k < 4; k++) {
      int b = 8 * c + k;
      if (southHalf) top[b] = (unsigned char)((r254[b] + pel(P, 128, qc + c)[k]) >> 1);
      else top[b] = extrapolate(r254[b], r252[b]);
    }
  for (int c = 0; c < 127; c++)
    for (int k = 0; k < 4; k++) top[8 * c + 4 + k] = (unsigned char)((top[8 * c + k] + top[8 * c + 8 + k]) >> 1);
  for (int k = 0; k < 4; k++) top[255 * 4 + k] = extrapolate(top[254 * 4 + k], top[252 * 4 + k]);
  // For example, x 3 and y 5 with the east and south half give x 7, y 11 at zoom + 1.
  MapTile *t = makeMapTile(tile->source, 2 * tile->x + eastHalf, 2 * tile->y + (southHalf ? 1 : 0), tile->zoom + 1, out);
  if (!t) {
    printf("copyMapTile2 could not make MapTile\n");
    freeImage(out);
  }
  return t;
}

int isMapTileInRegion(const MapTile *tile, const Region *region)
{
  if (!tile || !region) return 0;
  int64_t gx0 = TXToGX(tile->x, tile->zoom), gy0 = TYToGY(tile->y, tile->zoom);
  int W = zoomGXY(region->W, tile->zoom, region->zoom), E = zoomGXY(region->E, tile->zoom, region->zoom);
  int S = zoomGXY(region->S, tile->zoom, region->zoom), N = zoomGXY(region->N, tile->zoom, region->zoom);
  // The tile spans 256 global pels from its corner. The region's edges, scaled to the tile's zoom,
  // are compared inclusively, so a tile that only touches an edge counts as inside.
  return gx0 + 255 >= W && gx0 <= E && gy0 + 255 >= S && gy0 <= N;
}
