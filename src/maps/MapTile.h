// MapTile: one 256 x 256 tile of a map at one zoom, held as a decoded Image
// and shared by reference count between the packed tile file that decoded it
// and whoever draws it. A tile's image never changes once the tile exists.
#pragma once

struct Image;
struct Region;

struct MapTile {
  void *source;  // the object that produced it; never dereferenced here
  int refs;      // holders beyond the first; changed atomically
  int x, y;      // tile column and row (rows from the north)
  int zoom;
  double time;   // perfseconds when made
  Image *image;  // owned
};

// Takes over the Image (on failure it stays the caller's).
MapTile *makeMapTile(void *source, int x, int y, int zoom, Image *image);
MapTile *addMapTileRef(MapTile *tile);
// Releases one reference; the last frees the image and the record.
void freeMapTile(MapTile *tile);
Image *getMapTileImage(const MapTile *tile);
MapTile *copyMapTile(const MapTile *tile);

// The tile one zoom coarser made of four tiles given north-west, south-west,
// north-east, south-east: each 2 x 2 block of pels averaged with rounding.
MapTile *combineMapTiles(MapTile *const tiles[4]);
// A 256 x 256 image whose pels are left as allocated (for a caller that
// writes every pel before reading any), or NULL.
Image *makeTileImage(void);
// The same averaging into an existing 256 x 256 image, whose held packed
// forms are dropped: 0, or -2 when out or one of the four is not a whole
// tile image (nothing is written then).
int combineTileImages(const Image *const four[4], Image *out);
// The tile one zoom finer that shows one quarter of the tile magnified
// twice: east half 0 west / 1 east, south half nonzero for the south.
MapTile *copyMapTile2(const MapTile *tile, int eastHalf, int southHalf);

// 1 when the tile's square meets the Region.
int isMapTileInRegion(const MapTile *tile, const Region *region);
