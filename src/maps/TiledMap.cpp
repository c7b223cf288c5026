/*
 * Wraps one map folder behind a format-neutral handle. makeTiledMap builds the handle with its
 * path, its own file lock, its OBMap reader and its web tile source. Every query first passes
 * known(), which lets through only a map of type "OBMap" that has an OBMap, and then forwards to
 * the matching OBMap call. openTiledMap and releaseTiledMap share one list of open maps, matched
 * by canonical folder and type and counted by holders, under a lock made on first open.
 * closeTiledMapList frees that lock only once the list is empty.
 */
#include "maps/TiledMap.h"

#include <stdio.h>
#include <string.h>

#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/results.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Image.h"
#include "maps/MapDisk.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/Web.h"

namespace {

bool isOBMapType(const char *type)
{
  // Six bytes take in the terminator, so only the exact name "OBMap" matches, not a longer name
  // that begins with it.
  return memcmp(type, "OBMap", 6) == 0;
}

// Gate for every forwarding call: false for a NULL map, and a message naming the operation for any
// other type or a missing OBMap.
bool known(const TiledMap *map, const char *operation)
{
  if (!map) return false;
  if (isOBMapType(map->type) && map->obmap) return true;
  printf("%s: Unknown map type: %s\n", operation, map->type);
  return false;
}

}  // namespace

TiledMap *makeTiledMap(void *owner, const char *folder, const char *type)
{
  if (!folder || !folder[0] || !type || !type[0]) {
    printf("Bad arg to makeTiledMap\n");
    return NULL;
  }
  TiledMap *m = (TiledMap *)allocRecord(sizeof(TiledMap), "Could not malloc for TiledMap");
  if (!m) return NULL;
  m->owner = owner;
  m->path = makeStringc(folder);
  if (!m->path) {
    printf("Could not malloc for TiledMap maplocate\n");
    freeTiledMap(m);
    return NULL;
  }
  kqxstrncpy(m->type, type, 31);
  m->tileSize = 256;
  m->fileLock = makeMutex(m, "MapFileIO");
  if (!m->fileLock) {
    printf("Could not malloc for TiledMap mutexio\n");
    freeTiledMap(m);
    return NULL;
  }
  if (!isOBMapType(m->type)) {
    printf("makeTiledMap: Unknown map type: %s\n", m->type);
    freeTiledMap(m);
    return NULL;
  }
  m->obmap = makeOBMap(m, folder);
  if (!m->obmap) {
    printf("TiledMap could not make OBMap\n");
    freeTiledMap(m);
    return NULL;
  }
  // When the folder has no canonical key, the folder text as given serves as the key.
  if (getMapFolderKey(folder, m->key, sizeof m->key)) kqxstrncpy(m->key, folder, sizeof m->key);
  char name[64];
  // The lock is renamed only now because its name comes from the OBMap; e.g. a map named Alps
  // gives "MapFileIO:Alps", cut to 63 characters.
  snprintf(name, sizeof name, "%s:%s", "MapFileIO", getTiledMapName(m));
  setMutexName(m->fileLock, name);
  m->webSource = makeMapSource(m);
  if (diag) printf("TiledMap loaded; %s [type=%s]\n", getTiledMapName(m), m->type);
  return m;
}

void freeTiledMap(TiledMap *m)
{
  if (!m) return;
  // The OBMap is freed only for the OBMap type; for any other type the message appears only when
  // the handle already has a lock.
  if (isOBMapType(m->type)) freeOBMap(m->obmap);
  else if (m->fileLock) printf("freeTiledMap: Unknown map type: %s\n", m->type);
  freeMapSource(m->webSource);
  freeString(m->path);
  freeMutex(m->fileLock);
  kqxfree(m);
}

namespace {

// The maps open through openTiledMap, guarded by their own lock (made on first
// use by the one thread that opens maps, the user-interface thread).
TiledMap *openMaps = NULL;
Mutex *openMapsLock = NULL;

}  // namespace

TiledMap *openTiledMap(void *owner, const char *folder, const char *type)
{
  char key[261];
  // A NULL folder, or one without a canonical key, bypasses the shared list: the caller gets an
  // unshared map straight from makeTiledMap, which rejects a NULL folder.
  if (!folder || getMapFolderKey(folder, key, sizeof key)) return makeTiledMap(owner, folder, type);
  if (!openMapsLock) openMapsLock = makeMutex(NULL, "OpenMaps");
  lockMutex(openMapsLock);
  // A match needs the same canonical key and the same type; a NULL type never matches and goes on
  // to makeTiledMap, which rejects it.
  for (TiledMap *m = openMaps; m; m = m->next)
    if (!strcmp(m->key, key) && type && !strcmp(m->type, type)) {
      m->refs++;
      unlockMutex(openMapsLock);
      return m;
    }
  TiledMap *m = makeTiledMap(owner, folder, type);
  if (m) {
    m->refs = 1;
    // The list key is the one computed here, overwriting what makeTiledMap stored, so later
    // lookups compare keys made the same way.
    kqxstrncpy(m->key, key, sizeof m->key);
    m->next = openMaps;
    openMaps = m;
  }
  unlockMutex(openMapsLock);
  return m;
}

void releaseTiledMap(TiledMap *map)
{
  if (!map) return;
  // Without the list lock nothing has gone through openTiledMap, so the call returns without
  // freeing anything.
  if (!openMapsLock) return;
  lockMutex(openMapsLock);
  // The count drops and the map leaves the list under the lock, but it is freed only after
  // unlocking, so freeTiledMap never runs while the list is held.
  bool last = --map->refs <= 0;
  if (last)
    for (TiledMap **p = &openMaps; *p; p = &(*p)->next)
      if (*p == map) {
        *p = map->next;
        break;
      }
  unlockMutex(openMapsLock);
  if (last) freeTiledMap(map);
}

int closeTiledMapList(void)
{
  if (openMaps) return 1;
  freeMutex(openMapsLock);
  openMapsLock = NULL;
  return 0;
}

Mutex *getTiledMapFileLock(TiledMap *map)
{
  return map ? map->fileLock : NULL;
}

const char *getTiledMapPath(const TiledMap *map)
{
  return map && map->path ? map->path->text : "";
}

const char *getTiledMapType(const TiledMap *map)
{
  return map ? map->type : "";
}

const char *getTiledMapName(const TiledMap *map)
{
  // Any failure, or an empty OBMap name, gives the placeholder "[innominate]", so callers always
  // get printable text.
  if (!map || !isOBMapType(map->type) || !map->obmap) return "[innominate]";
  const char *name = getOBMapName(map->obmap);
  return name[0] ? name : "[innominate]";
}

const char *getTiledMapCopyright(const TiledMap *map)
{
  if (!known(map, "getTiledMapCopyright")) return "";
  return getOBMapCopyright(map->obmap);
}

int getTiledMapMinZoom(const TiledMap *map)
{
  return known(map, "getTiledMapMinZoom") ? getOBMapMinZoom(map->obmap) : 0;
}

int getTiledMapMaxZoom(const TiledMap *map)
{
  return known(map, "getTiledMapMaxZoom") ? getOBMapMaxZoom(map->obmap) : 0;
}

int getTiledMapPrimeZoom(const TiledMap *map)
{
  // -1003 marks an unusable map; hasTiledMapData treats any negative prime zoom, this one
  // included, as no data.
  return known(map, "getTiledMapPrimeZoom") ? getOBMapPrimeZoom(map->obmap) : -1003;
}

int hasTiledMapData(const TiledMap *map)
{
  return known(map, "getTiledMapPrimeZoom") && getOBMapPrimeZoom(map->obmap) >= 0;
}

int hasTiledMapZoom(const TiledMap *map, int zoom)
{
  return known(map, "hasTiledMapZoom") ? hasOBMapZoom(map->obmap, zoom) : 0;
}

int getTiledMapValue(const TiledMap *map, int id)
{
  return known(map, "getTiledMapValue") ? getOBMapValue(map->obmap, id) : 0;
}

Region *getTiledMapBounds(const TiledMap *map, int zoom)
{
  int lo = getTiledMapMinZoom(map), hi = getTiledMapMaxZoom(map);
  if (!known(map, "getTiledMapBounds")) return NULL;
  // Accepted zooms run from two below the lowest level to three above the highest, and never past
  // 20; e.g. levels 10..15 allow zooms 8..18.
  if (zoom < 0 || zoom < lo - 2 || zoom > hi + 3 || zoom > 20) return NULL;
  RegionBounds b;
  // A level with its own bounds answers directly; a negative result stops the whole lookup, while
  // a positive one falls through to scaling.
  if (hasOBMapZoom(map->obmap, zoom)) {
    int rc = getOBMapLevelBounds(map->obmap, zoom, &b);
    if (rc < 0) return NULL;
    if (rc == 0) return makeRegion((void *)map, b);
  }
  // Another level's bounds, scaled: the lowest level for a zoom below it,
  // else the highest level at or below the zoom whose bounds are known.
  int level = -1;
  // E.g. with levels 10..15, zoom 8 tries only level 10, zoom 17 tries 15 down to 10, and zoom 12
  // tries 12 down to 10.
  int from = zoom < lo ? lo : zoom > hi ? hi : zoom;
  for (int z = from; z >= lo && level < 0; z--) {
    if (!hasOBMapZoom(map->obmap, z)) continue;
    int rc = getOBMapLevelBounds(map->obmap, z, &b);
    if (rc < 0) return NULL;
    if (rc == 0) level = z;
  }
  if (level < 0) return NULL;
  // Each bound is rescaled from the level found to the requested zoom with zoomGXY, then clamped
  // by makeRegion.
  RegionBounds r = {zoom, zoomGXY(b.N, zoom, level), zoomGXY(b.E, zoom, level), zoomGXY(b.S, zoom, level),
                    zoomGXY(b.W, zoom, level)};
  return makeRegion((void *)map, r);
}

int hasTiledMapLatLon(const TiledMap *map, int zoom, LatLon position)
{
  // The Region lives only for this test and is freed before returning.
  Region *r = getTiledMapBounds(map, zoom);
  if (!r) return 0;
  int has = hasRegionLatLon(r, position);
  freeRegion(r);
  if (diag) printf("hasTiledMapLatLon zoom=%d has=%d\n", zoom, has);
  return has;
}

int isMapTileBlank(const MapTile *tile)
{
  const Image *im = tile ? tile->image : NULL;
  if (!im || !im->pels || im->width == 0 || im->height == 0) return 0;
  const unsigned char *p = im->pels;
  // Bytes 1 to 3 of the first pel must each be above 244 before the whole image is scanned, so a
  // dark tile costs one look; e.g. 250, 250, 250 packs to 0xFAFAFA.
  if (p[1] <= 244 || p[2] <= 244 || p[3] <= 244) return 0;
  return isImageColour(im, ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]) ? 1 : 0;
}

int getTiledMapMapTile(const TiledMap *map, GXYZ position, MapTile **tile)
{
  if (!tile) return RESULT_BAD_ARGUMENT;
  *tile = NULL;
  if (!known(map, "getTiledMapMapTile")) return -1003;
  // Global pixels become tile indices at the position's own zoom before the OBMap lookup.
  int x = GXToTX(position.gx, position.zoom), y = GYToTY(position.gy, position.zoom);
  MapTile *t = getOBMapMapTile(map->obmap, x, y, position.zoom);
  if (!t) return 1001;
  // Only four-byte pels pass, which isMapTileBlank's reading of bytes 1 to 3 depends on.
  if (!t->image || t->image->bytesPerPel != 4) {
    printf("getTiledMapMapTile: Bad Pel size: %d", t->image ? t->image->bytesPerPel : 0);
    freeMapTile(t);
    return -1003;
  }
  // A blank tile is freed here, so a caller given 1007 has nothing to release.
  if (isMapTileBlank(t)) {
    freeMapTile(t);
    return 1007;
  }
  *tile = t;
  return 0;
}

int saveTiledMapMapTile(const TiledMap *map, MapTile *tile)
{
  if (!tile) return -3;
  if (!known(map, "saveTiledMapMapTile")) return -1003;
  // The OBMap's save result is returned unchanged.
  return saveOBMapMapTile(map->obmap, addMapTileRef(tile));
}
