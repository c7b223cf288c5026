// OBMapFile: one packed tile file (".obm") of a tile-folder map in memory. It
// reads the whole file at once and checks its index, decodes each tile only
// when first asked for, takes new tiles into its slots and writes itself back
// atomically, copying unchanged tiles from the bytes it read.
#pragma once
#include <stdint.h>

struct OBMap;
struct TiledMap;
struct MapTile;
struct Region;
struct RegionBounds;

struct OBMapSlot {
  MapTile *tile;  // a reference owned by the slot, or none
  int position;   // of the tile's bytes within the bytes read; 0 none
  int length;
};

struct OBMapFile {
  OBMapFile *newer, *older;  // links in the map's cache list
  OBMap *map;
  int refs;                  // holders beyond the first; changed atomically
  double created;            // perfseconds when made; the cache's age rule
  TiledMap *tiledMap;        // whose "MapFileIO" guards this object
  int fx, fy, zoom;
  int A, D;
  char path[261];
  unsigned char *bytes;      // the whole file as read, or none
  uint32_t length;
  uint64_t fileTime;
  OBMapSlot slots[1];        // A*D of them; slot (c, r) at c + r*A
};

OBMapFile *makeEmptyOBMapFile(OBMap *map, int fx, int fy, int zoom);
// For tools and tests: an object for a file path and shape of its own.
OBMapFile *makeOBMapFileAt(TiledMap *tiledMap, const char *path, int A, int D, int fx, int fy, int zoom);

// 0; -12 no such file; -13 the file is there but cannot be opened; -11 bad
// size; -24 no file time; -3 no memory; -14 read failed; -22 more tiles than
// slots; -23 a bad index (see OBMapFormat.h).
int readOBMapFile(OBMapFile *file);

MapTile *getOBMapFileSlotTile(OBMapFile *file, int c, int r);
MapTile *getOBMapFileMapTile(OBMapFile *file, int x, int y, int zoom);
// Takes over the caller's reference: 0 or -2.
int saveOBMapFileMapTile(OBMapFile *file, MapTile *tile);
// 0; -22 nothing to write; -10 not creatable; -15 write failed, or a tile
// whose bytes could not be had (the old file then stays as it was).
int writeOBMapFile(OBMapFile *file);
int copyOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region);
int compressOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region);
int getOBMapFileBounds(OBMapFile *file, RegionBounds *bounds);
int isOBMapFileEmpty(OBMapFile *file);
int countOBMapFileTiles(OBMapFile *file);
int deleteOBMapFile(OBMapFile *file);
OBMapFile *addOBMapFileRef(OBMapFile *file);
void freeOBMapFile(OBMapFile *file);

// The cache limit: at most this many files stay cached after an insert.
int getOBMapCacheLimit(void);
