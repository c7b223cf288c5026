#include "maps/OBMap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "foundation/File.h"
#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/clocks.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "maps/MapDisk.h"
#include "maps/MapTile.h"
#include "maps/OBMapFile.h"
#include "maps/OBMapFormat.h"
#include "maps/TiledMap.h"

namespace {

// A name that, joined to the map folder, stays one folder inside it. POSIX
// folder names may hold '\' or ':', which the program's paths read as
// separators ("..\x_3" would be a level outside the map); without them, only
// "." and ".." themselves lead elsewhere ("My..Map_3" is a folder like any).
bool isPlainFolderName(const char *name)
{
  return *name && !strpbrk(name, "\\/:") && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void lockIO(OBMap *m)
{
  if (m->tiledMap) lockMutex(getTiledMapFileLock(m->tiledMap));
}

void unlockIO(OBMap *m)
{
  if (m->tiledMap) unlockMutex(getTiledMapFileLock(m->tiledMap));
}

// Reads "cache.conf" of a folder: 0 with the count and (when asked for) the
// copyright, or -1005.
int readConf(const char *folder, OBMap *m, int *tiles, String **copyright)
{
  char path[PATH_SIZE];
  if (joinpath(path, sizeof path, folder, "cache.conf")) return -1005;
  if (m) lockIO(m);
  File *file = makeFile(m, path, FILE_CODE_READ_EXISTING);
  int rc = -1005;
  String *text = NULL;
  if (file) {
    uint64_t size = getFileSize(file);
    if (size < 1 || size > fileMaxCount) printf("Bad file size for: '%s'\n", path);
    else if (readFileString(file, &text, 0, size) != 0) printf("Could not read file '%s'\n", path);
    freeFile(file);
  }
  if (m) unlockIO(m);
  if (text) {
    if (readOBMapConfTiles(text->text, tiles) == 0) {
      rc = 0;
      if (copyright) {
        const char *start;
        int n = readOBMapConfCopyright(text->text, &start);
        *copyright = n > 0 ? makeString(NULL, start, n) : NULL;
      }
    }
    freeString(text);
  }
  return rc;
}

}  // namespace

int isOBMAP(const char *folder)
{
  int tiles;
  return folder && readConf(folder, NULL, &tiles, NULL) == 0;
}

OBMap *makeOBMap(TiledMap *tiledMap, const char *folder)
{
  if (diag) printf("makeOBMap '%s' ...\n", folder ? folder : "");
  OBMap *m = (OBMap *)allocRecord(sizeof(OBMap), "Could not malloc for OBMap");
  if (!m) return NULL;
  m->owner = tiledMap;
  m->tiledMap = tiledMap;
  m->cacheLock = makeMutex(m, "OBMapCache");
  if (!m->cacheLock) {
    printf("Could not malloc for OBMap mutexcache\n");
    kqxfree(m);
    return NULL;
  }
  size_t n = folder ? strlen(folder) : 0;
  if (n == 0 || folder[n - 1] == '\\' || folder[n - 1] == '/' || folder[n - 1] == ':' || n >= sizeof m->folder) {
    printf("Cannot make a map at disk root or unnamed directory\n");
    freeOBMap(m);
    return NULL;
  }
  kqxstrncpy(m->folder, folder, sizeof m->folder);
  const char *last = getfilename(folder);
  snprintf(m->stub, sizeof m->stub, "%s_", last);
  if (diag) printf("OBMap default stub: %s\n", m->stub);
  kqxstrncpy(m->name, last, sizeof m->name);
  for (char *p = m->name; *p; p++)
    if (*p == '_') *p = ' ';
  if (isdirempty(folder)) {
    if (diag) printf("makeOBMap creating: %s\n", folder);
    char path[PATH_SIZE];
    File *file = joinpath(path, sizeof path, folder, "cache.conf") ? NULL : makeAtomicFile(m, path);
    if (!file) {
      printf("makeOBMap makeFile failed for: %s\n", path);
      freeOBMap(m);
      return NULL;
    }
    int rc = writeFileData(file, newOBMapConf, strlen(newOBMapConf));
    if (rc == 0) rc = commitFile(file);
    freeFile(file);
    if (rc) {
      printf("makeOBMap writeFile failed rc=%d for: %s\n", rc, path);
      freeOBMap(m);
      return NULL;
    }
  } else {
    printf("Loading OBMap: %s\n", folder);
  }
  if (readConf(folder, m, &m->tilesPerFile, &m->copyright) != 0 || getOBMapShape(m->tilesPerFile, &m->A, &m->D)) {
    printf("OBMap error reading %s file, rc=%d\n", "cache.conf", -1005);
    freeOBMap(m);
    return NULL;
  }
  return m;
}

void freeOBMap(OBMap *m)
{
  if (!m) return;
  if (m->cacheLock) emptyOBMapCache(m);
  freeString(m->copyright);
  freeMutex(m->cacheLock);
  kqxfree(m);
}

void emptyOBMapCache(OBMap *m)
{
  lockMutex(m->cacheLock);
  OBMapFile *f = m->newest;
  m->newest = m->oldest = NULL;
  __atomic_store_n(&m->cacheCount, 0, __ATOMIC_RELAXED);
  unlockMutex(m->cacheLock);
  while (f) {
    OBMapFile *next = f->older;
    f->newer = f->older = NULL;
    freeOBMapFile(f);
    f = next;
  }
}

int getOBMapLevelFolder(OBMap *m, int level, char *out, int size)
{
  char name[PATH_SIZE + 16];
  lockMutex(m->cacheLock);  // an analysis on another thread may set the stub
  int n = snprintf(name, sizeof name, "%s%d", m->stub, level);
  unlockMutex(m->cacheLock);
  if (n < 0 || n >= (int)sizeof name || !isPlainFolderName(name)) {
    if (size > 0) out[0] = 0;
    return -1;
  }
  if (joinpath(out, size, m->folder, name)) return -1;
  // A link in the level's place would lead reads, writes and deletes out of
  // the map; the level then has no folder at all.
  if (isMapPathLink(out)) return -2;
  return 0;
}

namespace {

struct LevelScan {
  OBMap *map;
  char stub[PATH_SIZE];
  int stubSet;
  int stop;
  unsigned char present[21];
};

int visitLevel(void *context, const MapDiskEntry *e)
{
  LevelScan *s = (LevelScan *)context;
  if (!e->isFolder || e->name[0] == '.') return 0;
  if (!isPlainFolderName(e->name)) {
    printf("OBMap directory ignored (not a level name): %s\n", e->name);
    return 0;
  }
  if (e->isLink) {
    printf("OBMap directory ignored (a link): %s\n", e->name);
    return 0;
  }
  if (!s->stubSet) {
    const char *u = strrchr(e->name, '_');
    if (!u) {
      printf("OBMap directory with no '_' found: %s\n", e->name);
      return 1;
    }
    size_t n = (size_t)(u - e->name) + 1;
    if (n >= sizeof s->stub) return 1;
    memcpy(s->stub, e->name, n);
    s->stub[n] = 0;
    s->stubSet = 1;
    if (diag) printf("analyseOBMap new stub: %s\n", s->stub);
  }
  int level = parseOBMapLevelName(e->name, s->stub);
  if (level == -1) {
    printf("OBMap directory ignored (stub mismatch): %s\n", e->name);
    return 0;
  }
  if (level < 0) {
    printf("OBMap directory has invalid level: %s\n", e->name);
    return 1;
  }
  s->present[level] = 1;  // confirmed by its bytes below
  return 0;
}

struct ByteCount {
  int64_t bytes;
};

int visitBytes(void *context, const MapDiskEntry *e)
{
  int fx, fy;
  if (!e->isFolder && parseOBMapFileName(e->name, &fx, &fy)) ((ByteCount *)context)->bytes += (uint32_t)e->size;
  return 0;
}

}  // namespace

int64_t getOBMapLevelBytes(OBMap *m, int level)
{
  if (!m || level < 0 || level > 20) return -2;
  if (!m->stub[0]) return -1;
  char folder[PATH_SIZE];
  if (getOBMapLevelFolder(m, level, folder, sizeof folder)) return 0;
  ByteCount count = {0};
  listMapFolder(folder, visitBytes, &count);
  return count.bytes;
}

int analyseOBMap(OBMap *m)
{
  if (!m) return -2;
  emptyOBMapCache(m);
  LevelScan scan;
  memset(&scan, 0, sizeof scan);
  scan.map = m;
  if (listMapFolder(m->folder, visitLevel, &scan) != 0) {
    printf("OBMap: no files found in: %s\\*\n", m->folder);
    return -4;
  }
  // The level tables are built aside and swapped in under the cache lock, so
  // a reader on another thread never sees a half-written table.
  char stub[PATH_SIZE];
  kqxstrncpy(stub, scan.stubSet ? scan.stub : m->stub, sizeof stub);
  lockMutex(m->cacheLock);
  kqxstrncpy(m->stub, stub, sizeof m->stub);
  unlockMutex(m->cacheLock);
  unsigned char present[21] = {0};
  int lo = -1, hi = -1, count = 0;
  for (int z = 0; z <= 20; z++)
    if (scan.present[z] && getOBMapLevelBytes(m, z) > 0) {
      present[z] = 1;
      if (lo < 0) lo = z;
      hi = z;
      count++;
    }
  lockMutex(m->cacheLock);
  memcpy(m->present, present, sizeof present);
  memset(m->boundsKnown, 0, sizeof m->boundsKnown);
  memset(m->bounds, 0, sizeof m->bounds);
  m->analysed = count > 0;
  unlockMutex(m->cacheLock);
  if (count == 0) {
    if (diag) printf("OBMap found no data directories in: %s\\*\n", m->folder);
    return 1005;
  }
  printf("Analysed '%s': levels %d-%d [%d]\n", m->name, lo, hi, count);
  return 0;
}

void markOBMapUnanalysed(OBMap *m)
{
  if (!m) return;
  lockMutex(m->cacheLock);
  m->analysed = 0;
  unlockMutex(m->cacheLock);
}

namespace {

bool ensureAnalysed(OBMap *m)
{
  if (!m) return false;
  lockMutex(m->cacheLock);
  bool done = m->analysed;
  unlockMutex(m->cacheLock);
  return done || analyseOBMap(m) == 0;
}

int levelEnd(OBMap *m, bool highest)
{
  if (!ensureAnalysed(m)) return 0;
  lockMutex(m->cacheLock);
  int found = 0;
  for (int z = 0; z <= 20; z++)
    if (m->present[z]) {
      found = z;
      if (!highest) break;
    }
  unlockMutex(m->cacheLock);
  return found;
}

}  // namespace

int getOBMapMinZoom(OBMap *m)
{
  return levelEnd(m, false);
}

int getOBMapMaxZoom(OBMap *m)
{
  return levelEnd(m, true);
}

int hasOBMapZoom(OBMap *m, int level)
{
  if (level < 0 || level > 20 || !ensureAnalysed(m)) return 0;
  lockMutex(m->cacheLock);
  int has = m->present[level];
  unlockMutex(m->cacheLock);
  return has;
}

int getOBMapPrimeZoom(OBMap *m)
{
  if (!ensureAnalysed(m)) return -1011;
  int lo = getOBMapMinZoom(m), hi = getOBMapMaxZoom(m), best = -1;
  int64_t most = 0;
  for (int z = lo; z <= hi; z++) {
    if (!hasOBMapZoom(m, z)) continue;
    int64_t bytes = getOBMapLevelBytes(m, z);
    if (bytes > 0 && bytes >= most) {
      most = bytes;
      best = z;
    }
  }
  if (diag) printf("getOBMapPrimeZoom: %d [of %d]\n", best, hi);
  return best < 0 ? -1011 : best;
}

namespace {

// A level's file and, once looked at, its tile bounds: the four edge passes
// meet the same files, and a file's bounds cost a decode of all its tiles.
struct FileXY {
  int fx, fy;
  int state;  // 0 not looked at, 1 bounds known, 2 no tile
  RegionBounds bounds;
};

struct FileList {
  FileXY *items;
  int count, room;
  int maxFx, maxFy;
  int failed;
};

int visitFiles(void *context, const MapDiskEntry *e)
{
  FileList *l = (FileList *)context;
  int fx, fy;
  if (e->isFolder || !parseOBMapFileName(e->name, &fx, &fy) || fx > l->maxFx || fy > l->maxFy) return 0;
  if (l->count == l->room) {
    int room = l->room ? l->room * 2 : 64;
    FileXY *more = (FileXY *)kqxmalloc(sizeof(FileXY) * (uint64_t)room);
    if (!more) {
      l->failed = 1;
      return 1;
    }
    if (l->count) memcpy(more, l->items, sizeof(FileXY) * (size_t)l->count);
    kqxfree(l->items);
    l->items = more;
    l->room = room;
  }
  l->items[l->count++] = {fx, fy, 0, {}};
  return 0;
}

// One bound from the files in the order given: files are taken until one
// gives tile bounds and no later file can lie further out (files with the same
// key are all looked at, so an empty or partly filled edge file does not
// decide the bound alone).
int boundFrom(OBMap *m, int level, FileXY *files, int count, int which, RegionBounds *out, bool *found)
{
  *found = false;
  int key = 0;
  for (int i = 0; i < count; i++) {
    int k = which < 2 ? files[i].fx : files[i].fy;
    if (*found && k != key) break;
    if (files[i].state == 0) {
      OBMapFile *f = makeOBMapFile(m, files[i].fx, files[i].fy, level);
      if (!f) {
        printf("OBMap findFileBounds rc=%d in ix, iy, zoom: %d %d_%d\n", -3, files[i].fx, files[i].fy, level);
        return -3;
      }
      files[i].state = getOBMapFileBoundsKeeping(f, &files[i].bounds, false) == 0 ? 1 : 2;
      freeOBMapFile(f);
    }
    if (files[i].state != 1) continue;  // a file without a tile says nothing about the bounds
    RegionBounds b = files[i].bounds;
    if (!*found) {
      *out = b;
      key = k;
      *found = true;
    } else {
      if (which == 0 && b.W < out->W) out->W = b.W;
      if (which == 1 && b.E > out->E) out->E = b.E;
      if (which == 2 && b.N > out->N) out->N = b.N;
      if (which == 3 && b.S < out->S) out->S = b.S;
    }
  }
  return 0;
}

}  // namespace

int findFileBounds(OBMap *m, int z)
{
  if (!m || z < 0 || z > 20) return 1004;
  lockMutex(m->cacheLock);
  bool known = m->boundsKnown[z];
  unlockMutex(m->cacheLock);
  if (known) return 0;
  if (!hasOBMapZoom(m, z)) return 1004;
  char folder[PATH_SIZE];
  if (getOBMapLevelFolder(m, z, folder, sizeof folder)) return 1004;
  FileList list;
  memset(&list, 0, sizeof list);
  list.maxFx = (1 << z) / m->A;
  list.maxFy = (1 << z) / m->D;
  lockIO(m);
  listMapFolder(folder, visitFiles, &list);
  unlockIO(m);
  if (list.failed) {
    kqxfree(list.items);
    return -3;
  }
  if (list.count == 0) {
    printf("OBMap findFileBounds no good files in zoom: %d\n", z);
    kqxfree(list.items);
    return 1004;
  }
  // Every file of the level, in a stable order whatever the platform's listing.
  FileXY *v = list.items;
  RegionBounds west, east, north, south;
  bool fw, fe, fn, fs;
  std::sort(v, v + list.count, [](const FileXY &a, const FileXY &b) { return a.fx != b.fx ? a.fx < b.fx : a.fy < b.fy; });
  int rc = boundFrom(m, z, v, list.count, 0, &west, &fw);
  std::sort(v, v + list.count, [](const FileXY &a, const FileXY &b) { return a.fx != b.fx ? a.fx > b.fx : a.fy < b.fy; });
  if (rc == 0) rc = boundFrom(m, z, v, list.count, 1, &east, &fe);
  std::sort(v, v + list.count, [](const FileXY &a, const FileXY &b) { return a.fy != b.fy ? a.fy < b.fy : a.fx < b.fx; });
  if (rc == 0) rc = boundFrom(m, z, v, list.count, 2, &north, &fn);
  std::sort(v, v + list.count, [](const FileXY &a, const FileXY &b) { return a.fy != b.fy ? a.fy > b.fy : a.fx < b.fx; });
  if (rc == 0) rc = boundFrom(m, z, v, list.count, 3, &south, &fs);
  kqxfree(list.items);
  if (rc) return rc;
  if (!fw || !fe || !fn || !fs) {
    printf("OBMap findFileBounds no good files in zoom: %d\n", z);
    emptyOBMapCache(m);
    return 1004;
  }
  int64_t last = ((int64_t)256 << z) - 1;
  RegionBounds b = {z, (int)std::min<int64_t>(north.N, last), (int)std::min<int64_t>(east.E, last),
                    std::max(south.S, 0), std::max(west.W, 0)};
  lockMutex(m->cacheLock);
  m->bounds[z] = b;
  m->boundsKnown[z] = 1;
  unlockMutex(m->cacheLock);
  emptyOBMapCache(m);  // the edge files were decoded whole
  return 0;
}

int getOBMapLevelBounds(OBMap *m, int level, RegionBounds *out)
{
  if (!out) return -2;
  memset(out, 0, sizeof *out);
  int rc = findFileBounds(m, level);
  if (rc) return rc;
  lockMutex(m->cacheLock);
  *out = m->bounds[level];
  unlockMutex(m->cacheLock);
  return 0;
}

Region *getOBMapFileRegion(OBMap *m, int fx, int fy, int zoom)
{
  if (!m) return NULL;
  // In 64 bits, then limited: file numbers come from file names.
  int64_t world = (int64_t)256 << (zoom < 0 ? 0 : zoom > 30 ? 30 : zoom);
  int64_t rows = world / 256;
  int64_t N = (rows - (int64_t)fy * m->D) * 256 - 1;
  int64_t E = ((int64_t)fx * m->A + m->A) * 256 - 1;
  int64_t S = (rows - (int64_t)fy * m->D - m->D) * 256;
  int64_t W = (int64_t)fx * m->A * 256;
  auto fit = [](int64_t v) { return (int)(v < -2147483647LL ? -2147483647LL : v > 2147483647LL ? 2147483647LL : v); };
  return makeRegion(m, {zoom, fit(N), fit(E), fit(S), fit(W)});
}

namespace {

// Puts f first in the cache list and unlinks what the limit and the age rule
// drop; the caller holds the cache lock and releases the dropped files (linked
// by newer) once it is let go.
OBMapFile *insertCached(OBMap *m, OBMapFile *f)
{
  f->older = m->newest;
  f->newer = NULL;
  if (m->newest) m->newest->newer = f;
  m->newest = f;
  if (!m->oldest) m->oldest = f;
  __atomic_fetch_add(&m->cacheCount, 1, __ATOMIC_RELAXED);
  double now = perfseconds();
  OBMapFile *evicted = NULL;
  while (m->oldest && (m->cacheCount > getOBMapCacheLimit() || now - m->oldest->created > 120.0)) {
    OBMapFile *old = m->oldest;
    m->oldest = old->newer;
    if (m->oldest) m->oldest->older = NULL;
    else m->newest = NULL;
    __atomic_fetch_sub(&m->cacheCount, 1, __ATOMIC_RELAXED);
    old->newer = evicted;
    old->older = NULL;
    evicted = old;
  }
  return evicted;
}

void releaseEvicted(OBMapFile *evicted)
{
  while (evicted) {
    OBMapFile *next = evicted->newer;
    evicted->newer = NULL;
    freeOBMapFile(evicted);
    evicted = next;
  }
}

// The cached object of a file, with a reference for the caller; NULL when the
// cache has none. The caller holds the cache lock.
OBMapFile *findCached(OBMap *m, int fx, int fy, int zoom)
{
  for (OBMapFile *f = m->newest; f; f = f->older)
    if (f->fx == fx && f->fy == fy && f->zoom == zoom) return addOBMapFileRef(f);
  return NULL;
}

// Caches f unless another thread cached an object of the same file while f
// was being read: then f is released and that one is handed back, so that
// every caller sees one object per file and a tile saved into it is never
// hidden behind a second copy. Returns the object with a reference for the
// caller.
OBMapFile *cacheOrFind(OBMap *m, OBMapFile *f)
{
  lockMutex(m->cacheLock);
  OBMapFile *cached = findCached(m, f->fx, f->fy, f->zoom);
  OBMapFile *evicted = NULL;
  if (!cached) {
    addOBMapFileRef(f);  // the caller's; the cache keeps the first
    evicted = insertCached(m, f);
  }
  unlockMutex(m->cacheLock);
  releaseEvicted(evicted);
  if (cached) freeOBMapFile(f);
  return cached ? cached : f;
}

}  // namespace

void cacheOBMapFile(OBMap *m, OBMapFile *f)
{
  if (!m || !f) return;
  lockMutex(m->cacheLock);
  OBMapFile *evicted = insertCached(m, f);
  unlockMutex(m->cacheLock);
  releaseEvicted(evicted);
}

namespace {

// The counters are for diagnostics, but both threads change them.
void bump(int *counter)
{
  __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

int peek(const int *counter)
{
  return __atomic_load_n(counter, __ATOMIC_RELAXED);
}

}  // namespace

OBMapFile *makeOBMapFile(OBMap *m, int fx, int fy, int zoom)
{
  int rc;
  return findOBMapFile(m, fx, fy, zoom, &rc);
}

OBMapFile *findOBMapFile(OBMap *m, int fx, int fy, int zoom, int *result)
{
  *result = -2;
  if (!m) return NULL;
  lockMutex(m->cacheLock);
  OBMapFile *hit = findCached(m, fx, fy, zoom);
  unlockMutex(m->cacheLock);
  if (hit) {
    bump(&m->hits);
    *result = 0;
    return hit;
  }
  OBMapFile *f = makeEmptyOBMapFile(m, fx, fy, zoom);
  int rc = f ? readOBMapFile(f) : -3;
  *result = rc;
  if (rc) {
    freeOBMapFile(f);
    if (rc != -12 && diag) printf("makeOBMapFile readOBMF rc=%d\n", rc);
    bump(&m->misses);
    return NULL;
  }
  bump(&m->filesRead);
  return cacheOrFind(m, f);
}

MapTile *getOBMapMapTile(OBMap *m, int x, int y, int zoom)
{
  if (!m || x < 0 || y < 0) return NULL;
  OBMapFile *f = makeOBMapFile(m, x / m->A, y / m->D, zoom);
  if (!f) return NULL;
  MapTile *t = getOBMapFileMapTile(f, x, y, zoom);
  freeOBMapFile(f);
  return t;
}

int saveOBMapMapTile(OBMap *m, MapTile *tile)
{
  if (!m) {
    freeMapTile(tile);
    return -2;
  }
  if (!tile || tile->x < 0 || tile->y < 0) {
    freeMapTile(tile);
    return -2;
  }
  int fx = tile->x / m->A, fy = tile->y / m->D, found;
  OBMapFile *f = findOBMapFile(m, fx, fy, tile->zoom, &found);
  if (!f && found != -12) {
    // A file that is there but cannot be read is never replaced by an empty
    // object, which a later write would put over it.
    freeMapTile(tile);
    return found;
  }
  if (!f) {
    // No file yet: a new empty object, unless another thread made one first.
    f = makeEmptyOBMapFile(m, fx, fy, tile->zoom);
    if (!f) {
      freeMapTile(tile);
      return -3;
    }
    f = cacheOrFind(m, f);
  }
  lockMutex(m->cacheLock);
  lockIO(m);
  int rc = saveOBMapFileMadeUpTile(f, tile);
  unlockIO(m);
  unlockMutex(m->cacheLock);
  freeOBMapFile(f);
  return rc;
}

int getOBMapValue(OBMap *m, int id)
{
  if (!m) return 0;
  switch (id) {
  case 0: return peek(&m->cacheCount);
  case 1: return peek(&m->hits);
  case 2: return peek(&m->filesRead);
  case 3: return peek(&m->misses);
  default: printf("getOBMapValue: Unknown value id: %d\n", id); return 0;
  }
}

const char *getOBMapCopyright(OBMap *m)
{
  return m && m->copyright ? m->copyright->text : "";
}

const char *getOBMapName(OBMap *m)
{
  return m ? m->name : "";
}
