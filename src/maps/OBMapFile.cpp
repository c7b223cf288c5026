#include "maps/OBMapFile.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/Mutex.h"
#include "foundation/clocks.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "maps/MapDisk.h"
#include "maps/MapTile.h"
#include "maps/OBMap.h"
#include "maps/OBMapFormat.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

namespace {

void lockIO(TiledMap *t)
{
  if (t) lockMutex(getTiledMapFileLock(t));
}

void unlockIO(TiledMap *t)
{
  if (t) unlockMutex(getTiledMapFileLock(t));
}

void releaseSlots(OBMapFile *f)
{
  for (int i = 0; i < f->A * f->D; i++) {
    freeMapTile(f->slots[i].tile);
    f->slots[i].tile = NULL;
    f->slots[i].position = 0;
    f->slots[i].length = 0;
  }
}

bool slotHoldsTile(const OBMapSlot &s)
{
  return s.tile || s.position != 0;
}

}  // namespace

int getOBMapCacheLimit(void)
{
  return sizeof(void *) == 8 ? 47 : 23;
}

OBMapFile *makeOBMapFileAt(TiledMap *tiledMap, const char *path, int A, int D, int fx, int fy, int zoom)
{
  if (A < 1 || D < 1 || A * D > OBMF_MAX_SLOTS) return NULL;
  size_t size = sizeof(OBMapFile) + sizeof(OBMapSlot) * (size_t)(A * D - 1);
  OBMapFile *f = (OBMapFile *)allocRecord(size, "Could not malloc for OBMapFile");
  if (!f) return NULL;
  f->created = perfseconds();
  f->tiledMap = tiledMap;
  f->fx = fx;
  f->fy = fy;
  f->zoom = zoom;
  f->A = A;
  f->D = D;
  kqxstrncpy(f->path, path ? path : "", sizeof f->path);
  return f;
}

OBMapFile *makeEmptyOBMapFile(OBMap *map, int fx, int fy, int zoom)
{
  if (!map) return NULL;
  char level[PATH_SIZE], path[PATH_SIZE], name[40];
  snprintf(name, sizeof name, "%d_%d.obm", fx, fy);
  if (getOBMapLevelFolder(map, zoom, level, sizeof level) || joinpath(path, sizeof path, level, name)) {
    printf("OBMapFile path too long in: %s\n", map->folder);
    return NULL;
  }
  OBMapFile *f = makeOBMapFileAt(map->tiledMap, path, map->A, map->D, fx, fy, zoom);
  if (f) f->map = map;
  return f;
}

int readOBMapFile(OBMapFile *f)
{
  if (!f) return -2;
  lockIO(f->tiledMap);
  releaseSlots(f);
  kqxfree(f->bytes);
  f->bytes = NULL;
  f->length = 0;
  unsigned char *bytes;
  uint32_t length;
  uint64_t time;
  int rc = readMapFileWhole(f->path, OBMF_MAX_BYTES, &bytes, &length, &time);
  unlockIO(f->tiledMap);
  switch (rc) {
  case 0: break;
  case -12: return -12;  // a missing file is normal
  case -13: printf("Could not open file '%s'\n", f->path); return -13;
  case -11: printf("Bad file size for: '%s'\n", f->path); return -11;
  case -24: printf("Bad file time for: '%s'\n", f->path); return -24;
  case -3: printf("readOBMapFile could not malloc for OBMapFile filebytes\n"); return -3;
  default: printf("Could not read file '%s'\n", f->path); return -14;
  }
  OBMapSlotSpan spans[OBMF_MAX_SLOTS];
  const char *why;
  rc = readOBMapIndex(bytes, length, f->A, f->D, spans, &why);
  if (rc == OBMF_TOO_MANY_TILES) {
    printf("tilecount>slots [%d>%d] in: %s\n", (bytes[0] << 8) | bytes[1], f->A * f->D, f->path);
  } else if (rc) {
    printf("bad tile index (%s) in: %s\n", why, f->path);
  }
  if (rc) {
    kqxfree(bytes);
    return rc;
  }
  lockIO(f->tiledMap);
  for (int i = 0; i < f->A * f->D; i++) {
    f->slots[i].position = spans[i].position;
    f->slots[i].length = spans[i].length;
  }
  f->bytes = bytes;
  f->length = length;
  f->fileTime = time;
  unlockIO(f->tiledMap);
  return 0;
}

MapTile *getOBMapFileSlotTile(OBMapFile *f, int c, int r)
{
  if (!f || c < 0 || r < 0 || c >= f->A || r >= f->D) return NULL;
  lockIO(f->tiledMap);
  OBMapSlot &s = f->slots[c + r * f->A];
  MapTile *result = NULL;
  if (s.tile) {
    result = addMapTileRef(s.tile);
  } else if (s.length > 0 && s.position > 0 && f->bytes) {
    const unsigned char *b = f->bytes + s.position;
    uint32_t w = 0, h = 0;
    // Refused before decoding: a header that announces another size would
    // cost a decode (and its memory) only to be thrown away.
    if (getPackedPictureSize(b, (uint32_t)s.length, &w, &h) != 0) {
      if (testMode) printf("OBMapFile could not make image from filebytes\n");
    } else if (w != 256 || h != 256) {
      printf("OBMapFile get: bad tilesize (%dx%d)\n", (int)w, (int)h);
    } else {
      unsigned char *copy = (unsigned char *)kqxmalloc((uint64_t)s.length);
      if (copy) {
        memcpy(copy, b, (size_t)s.length);
        int rc;
        Image *image = makeImageFromPacked(f, &rc, copy, (uint64_t)s.length, NULL);
        if (!image) {
          if (testMode) printf("OBMapFile could not make image from filebytes\n");
        } else if (image->width != 256 || image->height != 256) {
          printf("OBMapFile get: bad tilesize (%dx%d)\n", (int)image->width, (int)image->height);
          freeImage(image);
        } else {
          MapTile *t = makeMapTile(f, f->fx * f->A + c, f->fy * f->D + r, f->zoom, image);
          if (!t) {
            printf("OBMapFile: could not make MapTile from filebytes\n");
            freeImage(image);
          } else {
            s.tile = t;
            result = addMapTileRef(t);
          }
        }
      }
    }
  }
  unlockIO(f->tiledMap);
  return result;
}

MapTile *getOBMapFileMapTile(OBMapFile *f, int x, int y, int zoom)
{
  if (!f || zoom != f->zoom || x < 0 || y < 0) return NULL;
  if (x / f->A != f->fx || y / f->D != f->fy) return NULL;
  return getOBMapFileSlotTile(f, x % f->A, y % f->D);
}

int saveOBMapFileMapTile(OBMapFile *f, MapTile *tile)
{
  if (!f) {
    printf("saveOBMapFileMapTile obmapfile==NULL\n");
    freeMapTile(tile);
    return -2;
  }
  if (!tile) {
    printf("saveOBMapFileMapTile tile==NULL\n");
    return -2;
  }
  if (tile->x < 0 || tile->y < 0 || tile->x / f->A != f->fx || tile->y / f->D != f->fy) {
    if (testMode) printf("saveOBMapFileMapTile ix/iy mismatch\n");
    freeMapTile(tile);
    return -2;
  }
  lockIO(f->tiledMap);
  OBMapSlot &s = f->slots[tile->x % f->A + (tile->y % f->D) * f->A];
  MapTile *old = s.tile;
  s.tile = tile;
  unlockIO(f->tiledMap);
  freeMapTile(old);
  return 0;
}

namespace {

struct Collected {
  int n;
  unsigned char cols[OBMF_MAX_SLOTS], rows[OBMF_MAX_SLOTS];
  uint32_t ends[OBMF_MAX_SLOTS];
  const unsigned char *bytes[OBMF_MAX_SLOTS];
  uint32_t lengths[OBMF_MAX_SLOTS];
};

int writeCollected(OBMapFile *f, const Collected &k)
{
  uint32_t start = getOBMapDataStart(f->A, f->D);
  unsigned char header[2 + 6 * OBMF_MAX_SLOTS];
  writeOBMapIndex(header, f->A, f->D, k.n, k.cols, k.rows, k.ends);
  File *file = makeAtomicFile(f, f->path);
  if (!file) {
    if (diag) printf("writeOBMapFile could not create: %s\n", f->path);
    return -10;
  }
  const char *stage = NULL;
  if (writeFileData(file, header, 2) != 0) stage = "A code=%ld] writing count";
  else if (writeFileData(file, header + 2, 6 * (uint64_t)k.n) != 0) stage = "B code=%ld] writing index";
  else if (writeFileData(file, header + 2 + 6 * k.n, start - 2 - 6 * (uint64_t)k.n) != 0)
    stage = "C code=%ld] writing index fill";
  for (int i = 0; i < k.n && !stage; i++)
    if (writeFileData(file, k.bytes[i], k.lengths[i]) != 0) stage = "D code=%ld] writing data";
  if (stage) {
    char format[120];
    snprintf(format, sizeof format, "OBMapFile write error [%s for file '%%s'\n", stage);
    printf(format, (long)getPlatformFileError(), f->path);
    freeFile(file);  // an uncommitted atomic file takes its temporary file with it
    return -15;
  }
  if (commitFile(file) != 0) {
    printf("OBMapFile write error [E code=%ld] committing file '%s'\n", (long)getPlatformFileError(), f->path);
    freeFile(file);
    return -15;
  }
  freeFile(file);
  return 0;
}

}  // namespace

int writeOBMapFile(OBMapFile *f)
{
  if (!f) return -2;
  lockIO(f->tiledMap);
  Collected *k = (Collected *)kqxmalloc(sizeof(Collected));
  if (!k) {
    unlockIO(f->tiledMap);
    return -3;
  }
  k->n = 0;
  uint64_t end = getOBMapDataStart(f->A, f->D);
  int rc = 0;
  for (int r = 0; r < f->D && rc == 0; r++)
    for (int c = 0; c < f->A && rc == 0; c++) {
      const OBMapSlot &s = f->slots[c + r * f->A];
      const unsigned char *bytes = NULL;
      uint32_t length = 0;
      if (s.tile) {
        bytes = getImagePacked(s.tile->image, &length, 1 /* PACK_ANY */);
        if (!bytes || length == 0) {
          // A tile that cannot be stored fails the whole write: leaving it
          // out would report success for a file that lost a tile.
          printf("getOBMapFileEntryBytes error getting packed MapTile in '%s'\n", f->path);
          rc = -15;
        }
      } else if (s.position != 0 && f->bytes) {
        bytes = f->bytes + s.position;
        length = (uint32_t)s.length;
      }
      if (!bytes || rc) continue;
      end += length;
      if (end > OBMF_MAX_BYTES) {
        printf("OBMapFile too large to write: %s\n", f->path);
        rc = -15;
        continue;
      }
      k->cols[k->n] = (unsigned char)c;
      k->rows[k->n] = (unsigned char)r;
      k->ends[k->n] = (uint32_t)end;
      k->bytes[k->n] = bytes;
      k->lengths[k->n] = length;
      k->n++;
    }
  if (rc == 0 && k->n == 0) {
    if (diag) printf("writeOBMapFile no tiles to write to: %s\n", f->path);
    rc = -22;
  }
  if (rc == 0) rc = writeCollected(f, *k);
  kqxfree(k);
  unlockIO(f->tiledMap);
  return rc;
}

int isOBMapFileEmpty(OBMapFile *f)
{
  return countOBMapFileTiles(f) == 0;
}

int countOBMapFileTiles(OBMapFile *f)
{
  if (!f) return 0;
  lockIO(f->tiledMap);
  int n = 0;
  for (int i = 0; i < f->A * f->D; i++)
    if (slotHoldsTile(f->slots[i])) n++;
  unlockIO(f->tiledMap);
  return n;
}

int copyOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region)
{
  static int fastSaid = 0, slowSaid = 0;
  if (!target || !source) return -2;
  if (target->A != source->A || target->D != source->D) return -17;
  if (isOBMapFileEmpty(source)) {
    if (testMode) printf("*** copyOBMapFile source Empty\n");
    return 0;
  }
  bool whole = !region;
  if (region && source->map) {
    Region *area = getOBMapFileRegion(source->map, source->fx, source->fy, source->zoom);
    whole = area && isRegionInside(area, region);
    freeRegion(area);
  }
  if (whole && isOBMapFileEmpty(target)) {
    lockIO(source->tiledMap);
    unsigned char *copy = source->bytes ? (unsigned char *)kqxmalloc(source->length) : NULL;
    bool ok = !source->bytes || copy;
    if (ok) {
      if (copy) memcpy(copy, source->bytes, source->length);
      MapTile *shared[OBMF_MAX_SLOTS];
      OBMapSlot spans[OBMF_MAX_SLOTS];
      for (int i = 0; i < source->A * source->D; i++) {
        spans[i] = source->slots[i];
        shared[i] = addMapTileRef(source->slots[i].tile);
      }
      uint32_t length = source->length;
      uint64_t time = source->fileTime;
      unlockIO(source->tiledMap);
      lockIO(target->tiledMap);
      if (target->bytes && testMode) printf("*** copyOBMapFile target filebytes non-NULL\n");
      kqxfree(target->bytes);
      target->bytes = copy;
      target->length = length;
      target->fileTime = time;
      for (int i = 0; i < target->A * target->D; i++) {
        freeMapTile(target->slots[i].tile);
        target->slots[i].tile = shared[i];
        target->slots[i].position = spans[i].position;
        target->slots[i].length = spans[i].length;
      }
      unlockIO(target->tiledMap);
      if (testMode && !fastSaid++) printf("copyOBMapFile fastpath from %s\n", source->path);
      return 0;
    }
    unlockIO(source->tiledMap);
  }
  if (testMode && !slowSaid++) printf("copyOBMapFile slowpath from %s\n", source->path);
  for (int r = 0; r < source->D; r++)
    for (int c = 0; c < source->A; c++) {
      if (region) {
        MapTile probe = {};
        probe.x = source->fx * source->A + c;
        probe.y = source->fy * source->D + r;
        probe.zoom = source->zoom;
        if (!isMapTileInRegion(&probe, region)) continue;
      }
      MapTile *t = getOBMapFileSlotTile(source, c, r);
      if (!t) continue;
      if (t->x / target->A != target->fx || t->y / target->D != target->fy) {
        if (testMode) printf("saveOBMapFileMapTile ix/iy mismatch\n");
        freeMapTile(t);
        return -2;
      }
      saveOBMapFileMapTile(target, t);
    }
  return 0;
}

int compressOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region)
{
  if (!target || !source || source->zoom != target->zoom + 1) return -2;
  if (!isfile(source->path)) {
    if (diag) printf("compressOBMapFile %s source not found\n", source->path);
    return -16;
  }
  // Blocks of 2 x 2 need even columns and rows; files of 1 to 3 tiles have
  // nothing to combine within themselves.
  if (source->A < 2 || source->D < 2 || target->A != source->A || target->D != source->D) return 1001;
  int colOffset = (target->A / 2) * (source->fx % 2), rowOffset = (target->D / 2) * (source->fy % 2);
  int stored = 0;
  for (int r = 0; r + 1 < source->D; r += 2)
    for (int c = 0; c + 1 < source->A; c += 2) {
      if (region) {
        MapTile probe = {};
        probe.x = source->fx * source->A + c;
        probe.y = source->fy * source->D + r;
        probe.zoom = source->zoom;
        if (!isMapTileInRegion(&probe, region)) continue;
      }
      MapTile *four[4] = {getOBMapFileSlotTile(source, c, r), getOBMapFileSlotTile(source, c, r + 1),
                          getOBMapFileSlotTile(source, c + 1, r), getOBMapFileSlotTile(source, c + 1, r + 1)};
      MapTile *t = NULL;
      if (four[0] && four[1] && four[2] && four[3]) t = combineMapTiles(four);
      for (MapTile *m : four) freeMapTile(m);
      if (!t) continue;
      int tc = c / 2 + colOffset, tr = r / 2 + rowOffset;
      t->x = target->fx * target->A + tc;
      t->y = target->fy * target->D + tr;
      t->source = target;
      if (saveOBMapFileMapTile(target, t) == 0) stored++;
    }
  return stored ? 0 : 1001;
}

int getOBMapFileBounds(OBMapFile *f, RegionBounds *bounds)
{
  if (!f || !bounds || f->A <= 0) return -11;
  int minC = 1 << 30, maxC = -1, minR = 1 << 30, maxR = -1;
  for (int c = 0; c < f->A; c++)
    for (int r = 0; r < f->D; r++) {
      MapTile *t = getOBMapFileSlotTile(f, c, r);
      if (!t) continue;
      freeMapTile(t);
      if (c < minC) minC = c;
      if (c > maxC) maxC = c;
      if (r < minR) minR = r;
      if (r > maxR) maxR = r;
    }
  if (maxC < 0) return -11;
  // In 64 bits: file numbers come from file names, and at zoom 20 the
  // products reach past what an int holds before they are limited.
  int64_t z = f->zoom < 0 ? 0 : f->zoom > 30 ? 30 : f->zoom;
  int64_t rows = (int64_t)1 << z;
  int64_t N = (rows - (int64_t)f->fy * f->D - minR) * 256 - 1;
  int64_t E = ((int64_t)f->fx * f->A + maxC + 1) * 256 - 1;
  int64_t S = (rows - (int64_t)f->fy * f->D - maxR - 1) * 256;
  int64_t W = ((int64_t)f->fx * f->A + minC) * 256;
  auto fit = [](int64_t v) { return (int)(v < -2147483647LL ? -2147483647LL : v > 2147483647LL ? 2147483647LL : v); };
  bounds->zoom = f->zoom;
  bounds->N = fit(N);
  bounds->E = fit(E);
  bounds->S = fit(S);
  bounds->W = fit(W);
  return 0;
}

int deleteOBMapFile(OBMapFile *f)
{
  if (!f) return -2;
  lockIO(f->tiledMap);
  int rc = deletePlatformFile(f->path) == 0 ? 0 : -30;
  unlockIO(f->tiledMap);
  return rc;
}

OBMapFile *addOBMapFileRef(OBMapFile *f)
{
  if (f) __atomic_fetch_add(&f->refs, 1, __ATOMIC_ACQ_REL);
  return f;
}

void freeOBMapFile(OBMapFile *f)
{
  if (!f) return;
  if (__atomic_fetch_sub(&f->refs, 1, __ATOMIC_ACQ_REL) > 0) return;
  releaseSlots(f);
  kqxfree(f->bytes);
  kqxfree(f);
}
