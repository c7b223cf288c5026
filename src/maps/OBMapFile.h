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
  // The tile was made up by drawing (combined or magnified): it is shown
  // from the cache but never written, copied or compressed into a map.
  unsigned char madeUp;
};

// What compressing one file met beside the blocks it combined.
struct OBMapCompressCounts {
  int undecodable;    // tiles whose bytes could not be decoded
  int skippedBlocks;  // 2 x 2 blocks with some but not all four tiles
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
// As saveOBMapFileMapTile for a tile drawing made up; it never replaces a
// tile the file holds or was given by a task (the made-up one is then
// dropped and 0 returned).
int saveOBMapFileMadeUpTile(OBMapFile *file, MapTile *tile);
// 0; -22 nothing to write; -10 not creatable; -15 write failed, or a tile
// whose bytes could not be had (the old file then stays as it was).
int writeOBMapFile(OBMapFile *file);
// Copies the source's tiles that the Region (NULL: all) meets into the
// target: a whole file into an empty target by sharing its bytes, else slot
// by slot, taking each tile's packed bytes as they are (nothing is decoded).
// Made-up tiles are not copied. 0; -2; -17 different shapes; -3 no memory.
int copyOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region);
// Combines the source's 2 x 2 blocks into one quarter of the target, one zoom
// coarser: 0 when a tile was stored; 1001 nothing to store; -2; -16 no
// source file. Only tiles of the file itself are used, never made-up ones.
int compressOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region);
// As compressOBMapFile, adding what was left out to counts (may be NULL).
int compressOBMapFileCounting(OBMapFile *target, OBMapFile *source, const Region *region,
                              OBMapCompressCounts *counts);
int getOBMapFileBounds(OBMapFile *file, RegionBounds *bounds);
// The same bounds; with keep false the tiles decoded for them are let go at
// once (for a file object that is itself about to be freed, keeping a whole
// file of decoded tiles only costs fresh memory).
int getOBMapFileBoundsKeeping(OBMapFile *file, RegionBounds *bounds, bool keep);
int isOBMapFileEmpty(OBMapFile *file);
int countOBMapFileTiles(OBMapFile *file);
int deleteOBMapFile(OBMapFile *file);
OBMapFile *addOBMapFileRef(OBMapFile *file);
void freeOBMapFile(OBMapFile *file);

// The cache limit: at most this many files stay cached after an insert.
int getOBMapCacheLimit(void);
