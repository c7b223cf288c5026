// TiledMap: the application's handle on one open map. It hides the storage
// format behind one set of operations and dispatches on the type name; the
// only format is the tile-folder map, "OBMap".
#pragma once

#include "maps/Region.h"

struct LatLon;
struct GXYZ;
struct MapTile;
struct MapSource;
struct Mutex;
struct OBMap;
struct String;

struct TiledMap {
  void *owner;        // the application
  char type[32];
  int tileSize;       // 256
  TiledMap *next;     // in the application's list of open maps
  String *path;       // the folder as passed in
  MapSource *webSource;
  int refs;           // holders, kept by whoever shares the map
  OBMap *obmap;
  Mutex *fileLock;    // "MapFileIO"
  char key[261];      // the folder in its canonical form (see isSameMapFolder)
};

TiledMap *makeTiledMap(void *owner, const char *folder, const char *type);
void freeTiledMap(TiledMap *map);

// One map per folder: a folder already open (under any spelling that names
// the same folder) gives that map with one more holder; else a new one with
// one holder. releaseTiledMap drops a holder and frees the map with the last.
TiledMap *openTiledMap(void *owner, const char *folder, const char *type);
void releaseTiledMap(TiledMap *map);
// At the program's end, once no other thread opens or releases maps: frees
// the list's own lock when no map is open (0); 1, and nothing freed, while a
// map is still open. A later openTiledMap makes the lock again.
int closeTiledMapList(void);

Mutex *getTiledMapFileLock(TiledMap *map);
const char *getTiledMapPath(const TiledMap *map);
const char *getTiledMapType(const TiledMap *map);
const char *getTiledMapName(const TiledMap *map);
const char *getTiledMapCopyright(const TiledMap *map);
int getTiledMapMinZoom(const TiledMap *map);
int getTiledMapMaxZoom(const TiledMap *map);
int getTiledMapPrimeZoom(const TiledMap *map);
int hasTiledMapData(const TiledMap *map);
int hasTiledMapZoom(const TiledMap *map, int zoom);
int getTiledMapValue(const TiledMap *map, int id);
Region *getTiledMapBounds(const TiledMap *map, int zoom);
int hasTiledMapLatLon(const TiledMap *map, int zoom, LatLon position);
// 0 with a tile; 1001 none; 1007 a blank tile; -1003 a bad tile or map type.
int getTiledMapMapTile(const TiledMap *map, GXYZ position, MapTile **tile);
int saveTiledMapMapTile(const TiledMap *map, MapTile *tile);
// 1 when the tile is blank: its first pel has red, green and blue above 244
// and every pel has that same colour.
int isMapTileBlank(const MapTile *tile);
