// OBMap: one tile-folder map on disk: "cache.conf", one folder per zoom level
// named by a shared stub and the level, and packed tile files in each. It
// finds the levels with data, their bounds and the prime zoom, and keeps the
// cache of packed tile file objects through which every file is read.
#pragma once
#include <stdint.h>

#include "foundation/folders.h"
#include "maps/Region.h"

struct TiledMap;
struct OBMapFile;
struct MapTile;
struct Mutex;
struct String;

struct OBMap {
  TiledMap *owner;
  TiledMap *tiledMap;  // its "MapFileIO" guards the folder's disk access
  unsigned char analysed;
  char folder[PATH_SIZE];
  char name[PATH_SIZE];  // last folder component, "_" shown as a blank
  int tilesPerFile;
  int A, D;
  String *copyright;
  char stub[PATH_SIZE];
  unsigned char present[21];
  unsigned char boundsKnown[21];
  RegionBounds bounds[21];
  Mutex *cacheLock;    // "OBMapCache": the cache list, its count, the level tables
  OBMapFile *newest, *oldest;
  int cacheCount;
  int hits, filesRead, misses;
};

OBMap *makeOBMap(TiledMap *tiledMap, const char *folder);
void freeOBMap(OBMap *map);
int isOBMAP(const char *folder);

int analyseOBMap(OBMap *map);
// Marks the map for a new analysis at its next query (after a task wrote
// files into it): levels, bounds and cache are found again.
void markOBMapUnanalysed(OBMap *map);
int getOBMapMinZoom(OBMap *map);
int getOBMapMaxZoom(OBMap *map);
int hasOBMapZoom(OBMap *map, int level);
int getOBMapPrimeZoom(OBMap *map);
int64_t getOBMapLevelBytes(OBMap *map, int level);
int findFileBounds(OBMap *map, int level);
int getOBMapLevelBounds(OBMap *map, int level, RegionBounds *out);
Region *getOBMapFileRegion(OBMap *map, int fx, int fy, int zoom);

OBMapFile *makeOBMapFile(OBMap *map, int fx, int fy, int zoom);
// As makeOBMapFile, with the reason for a NULL: -12 the file does not exist,
// any other code from readOBMapFile for a file that is there but unusable.
OBMapFile *findOBMapFile(OBMap *map, int fx, int fy, int zoom, int *result);
void cacheOBMapFile(OBMap *map, OBMapFile *file);
// Releases every cached file and empties the cache.
void emptyOBMapCache(OBMap *map);
MapTile *getOBMapMapTile(OBMap *map, int x, int y, int zoom);
// Stores a tile drawing made up (combined or magnified) in the cache, for
// drawing only: it is never written into the map (see saveOBMapFileMadeUpTile).
int saveOBMapMapTile(OBMap *map, MapTile *tile);
int getOBMapValue(OBMap *map, int id);
const char *getOBMapCopyright(OBMap *map);
const char *getOBMapName(OBMap *map);
// The level folder's path for a level: 0; -1 when it would not fit; -2 when
// the name is a link (a symbolic link or junction), never used as a level
// folder (out then holds its path, for messages only). A folder that is not
// there yet gives 0.
int getOBMapLevelFolder(OBMap *map, int level, char *out, int size);
