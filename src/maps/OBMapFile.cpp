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
    f->slots[i].madeUp = 0;
  }
}

// A tile of the file's own: from its bytes or given to it, never made up.
bool slotHoldsTile(const OBMapSlot &s)
{
  return (s.tile && !s.madeUp) || s.position != 0;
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
  int rc = getOBMapLevelFolder(map, zoom, level, sizeof level);
  if (rc == -2) {
    // Drawing asks for every file of a view: said in diagnostics only.
    if (diag) printf("OBMapFile level folder is a link, not used: %s\n", level);
    return NULL;
  }
  if (rc || joinpath(path, sizeof path, level, name)) {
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

namespace {

// The slot's tile, decoded from the file's bytes on first need (and kept in
// the slot). realOnly passes over a made-up tile to the file's own bytes; a
// tile decoded then is not kept, so that the made-up one stays shown; keep
// false keeps no decoded tile at all (a task reads each tile once).
// *undecodable (when given) is set for bytes that gave no tile.
MapTile *slotTile(OBMapFile *f, int c, int r, bool realOnly, bool keep, bool *undecodable)
{
  if (undecodable) *undecodable = false;
  if (!f || c < 0 || r < 0 || c >= f->A || r >= f->D) return NULL;
  lockIO(f->tiledMap);
  OBMapSlot &s = f->slots[c + r * f->A];
  MapTile *result = NULL;
  if (s.tile && !(realOnly && s.madeUp)) {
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
          } else if (s.tile || !keep) {
            result = t;  // the made-up tile keeps the slot
          } else {
            s.tile = t;
            result = addMapTileRef(t);
          }
        }
      }
    }
    if (!result && undecodable) *undecodable = true;
  }
  unlockIO(f->tiledMap);
  return result;
}

// For compressing: the pels of the slot's own tile as slotTile(realOnly, no
// keep) gives them, but a JPEG's bytes decoded into scratch, a buffer reused
// for every tile, rather than into a new tile. The tile behind the pels is
// referenced in *held when the pels are a tile's (the caller frees it).
const Image *slotPels(OBMapFile *f, int c, int r, Image *scratch, MapTile **held, bool *undecodable)
{
  *held = NULL;
  *undecodable = false;
  lockIO(f->tiledMap);
  const OBMapSlot &s = f->slots[c + r * f->A];
  const unsigned char *b = f->bytes ? f->bytes + s.position : NULL;
  bool jpeg = !(s.tile && !s.madeUp) && s.length > 0 && s.position > 0 && b &&
              getImagePackType(b, (uint64_t)s.length) == PACK_JPG;
  if (!jpeg) {
    unlockIO(f->tiledMap);
    *held = slotTile(f, c, r, true, false, undecodable);
    return *held ? (*held)->image : NULL;
  }
  uint32_t w = 0, h = 0;
  bool ok = false;
  if (getPackedPictureSize(b, (uint32_t)s.length, &w, &h) != 0) {
    if (testMode) printf("OBMapFile could not make image from filebytes\n");
  } else if (w != 256 || h != 256) {
    printf("OBMapFile get: bad tilesize (%dx%d)\n", (int)w, (int)h);
  } else if (decodeJPGInto(scratch, b, (uint64_t)s.length) != IMAGE_OK) {
    if (testMode) printf("OBMapFile could not make image from filebytes\n");
  } else {
    ok = true;
  }
  unlockIO(f->tiledMap);
  *undecodable = !ok;
  return ok ? scratch : NULL;
}

int putSlotTile(OBMapFile *f, MapTile *tile, bool madeUp)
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
  if (madeUp && ((s.tile && !s.madeUp) || s.position != 0)) {
    // Drawing made this up while the slot was empty; a real tile has come
    // since (a task's), and it wins.
    unlockIO(f->tiledMap);
    freeMapTile(tile);
    return 0;
  }
  MapTile *old = s.tile;
  s.tile = tile;
  s.madeUp = madeUp;
  // A real tile replaces what the file held there; a made-up one only fills
  // an empty slot, so the slot's bytes (none) stay as they are.
  if (!madeUp) {
    s.position = 0;
    s.length = 0;
  }
  unlockIO(f->tiledMap);
  freeMapTile(old);
  return 0;
}

}  // namespace

MapTile *getOBMapFileSlotTile(OBMapFile *f, int c, int r)
{
  return slotTile(f, c, r, false, true, NULL);
}

MapTile *getOBMapFileMapTile(OBMapFile *f, int x, int y, int zoom)
{
  if (!f || zoom != f->zoom || x < 0 || y < 0) return NULL;
  if (x / f->A != f->fx || y / f->D != f->fy) return NULL;
  return getOBMapFileSlotTile(f, x % f->A, y % f->D);
}

int saveOBMapFileMapTile(OBMapFile *f, MapTile *tile)
{
  return putSlotTile(f, tile, false);
}

int saveOBMapFileMadeUpTile(OBMapFile *f, MapTile *tile)
{
  return putSlotTile(f, tile, true);
}

namespace {

struct Collected {
  int n;
  unsigned char cols[OBMF_MAX_SLOTS], rows[OBMF_MAX_SLOTS];
  uint32_t ends[OBMF_MAX_SLOTS];
  const unsigned char *bytes[OBMF_MAX_SLOTS];
  uint32_t lengths[OBMF_MAX_SLOTS];
};

// Writes the file from one block holding the index and every tile's bytes;
// on success the block is handed back (*written) for the object to keep.
int writeCollected(OBMapFile *f, const Collected &k, uint64_t size, unsigned char **written)
{
  *written = NULL;
  uint32_t start = getOBMapDataStart(f->A, f->D);
  unsigned char *block = (unsigned char *)kqxmalloc(size);
  if (!block) return -3;
  memset(block, 0, start);
  writeOBMapIndex(block, f->A, f->D, k.n, k.cols, k.rows, k.ends);
  uint64_t at = start;
  for (int i = 0; i < k.n; i++) {
    memcpy(block + at, k.bytes[i], k.lengths[i]);
    at += k.lengths[i];
  }
  File *file = makeAtomicFile(f, f->path);
  if (!file) {
    if (diag) printf("writeOBMapFile could not create: %s\n", f->path);
    kqxfree(block);
    return -10;
  }
  if (writeFileData(file, block, size) != 0) {
    printf("OBMapFile write error [D code=%ld] writing data for file '%s'\n", (long)getPlatformFileError(), f->path);
    freeFile(file);  // an uncommitted atomic file takes its temporary file with it
    kqxfree(block);
    return -15;
  }
  if (commitFile(file) != 0) {
    printf("OBMapFile write error [E code=%ld] committing file '%s'\n", (long)getPlatformFileError(), f->path);
    freeFile(file);
    kqxfree(block);
    return -15;
  }
  freeFile(file);
  *written = block;
  return 0;
}

// After a write the object holds what the file holds: the written bytes, its
// decoded tiles let go (they are decoded again when asked for), so an object
// that received a whole level's tiles does not keep them all in memory.
// Made-up tiles stay for drawing.
void adoptWritten(OBMapFile *f, const Collected &k, unsigned char *block, uint64_t size)
{
  MapTile *old[OBMF_MAX_SLOTS];
  int n = 0;
  for (int i = 0; i < f->A * f->D; i++) {
    OBMapSlot &s = f->slots[i];
    s.position = 0;
    s.length = 0;
    if (s.tile && !s.madeUp) {
      old[n++] = s.tile;
      s.tile = NULL;
    }
  }
  uint32_t at = getOBMapDataStart(f->A, f->D);
  for (int i = 0; i < k.n; i++) {
    OBMapSlot &s = f->slots[k.cols[i] + k.rows[i] * f->A];
    s.position = (int)at;
    s.length = (int)k.lengths[i];
    at += k.lengths[i];
  }
  kqxfree(f->bytes);
  f->bytes = block;
  f->length = (uint32_t)size;
  for (int i = 0; i < n; i++) freeMapTile(old[i]);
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
      if (s.position != 0 && f->bytes) {
        bytes = f->bytes + s.position;  // a slot's bytes are always its current tile
        length = (uint32_t)s.length;
      } else if (s.tile && !s.madeUp) {
        bytes = getImagePacked(s.tile->image, &length, 1 /* PACK_ANY */);
        if (!bytes || length == 0) {
          // A tile that cannot be stored fails the whole write: leaving it
          // out would report success for a file that lost a tile.
          printf("getOBMapFileEntryBytes error getting packed MapTile in '%s'\n", f->path);
          rc = -15;
        }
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
  unsigned char *block = NULL;
  if (rc == 0) rc = writeCollected(f, *k, end, &block);
  if (rc == 0) adoptWritten(f, *k, block, end);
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

namespace {

bool slotInRegion(const OBMapFile *f, int c, int r, const Region *region)
{
  if (!region) return true;
  MapTile probe = {};
  probe.x = f->fx * f->A + c;
  probe.y = f->fy * f->D + r;
  probe.zoom = f->zoom;
  return isMapTileInRegion(&probe, region);
}

// The whole source into an empty target: its bytes copied once, its real
// tiles shared.
int copyWholeFile(OBMapFile *target, OBMapFile *source)
{
  static int said = 0;
  lockIO(source->tiledMap);
  unsigned char *copy = source->bytes ? (unsigned char *)kqxmalloc(source->length) : NULL;
  if (source->bytes && !copy) {
    unlockIO(source->tiledMap);
    return -3;
  }
  if (copy) memcpy(copy, source->bytes, source->length);
  MapTile *shared[OBMF_MAX_SLOTS];
  OBMapSlot spans[OBMF_MAX_SLOTS];
  for (int i = 0; i < source->A * source->D; i++) {
    spans[i] = source->slots[i];
    shared[i] = source->slots[i].madeUp ? NULL : addMapTileRef(source->slots[i].tile);
  }
  uint32_t length = source->length;
  uint64_t time = source->fileTime;
  unlockIO(source->tiledMap);
  MapTile *old[OBMF_MAX_SLOTS];
  lockIO(target->tiledMap);
  if (target->bytes && testMode) printf("*** copyOBMapFile target filebytes non-NULL\n");
  kqxfree(target->bytes);
  target->bytes = copy;
  target->length = length;
  target->fileTime = time;
  for (int i = 0; i < target->A * target->D; i++) {
    old[i] = target->slots[i].tile;
    target->slots[i].tile = shared[i];
    target->slots[i].position = copy ? spans[i].position : 0;
    target->slots[i].length = copy ? spans[i].length : 0;
    target->slots[i].madeUp = 0;
  }
  unlockIO(target->tiledMap);
  for (int i = 0; i < target->A * target->D; i++) freeMapTile(old[i]);
  if (testMode && !said++) printf("copyOBMapFile fastpath from %s\n", source->path);
  return 0;
}

// What one slot of a target receives: packed bytes (copied into the
// target's new byte block) or a tile without bytes (a reference taken over).
struct Taken {
  MapTile *tile;
  const unsigned char *bytes;
  uint32_t length;  // 0: no bytes
  bool wanted;
};

// Puts the wanted slots into the target: one new byte block holds the slots
// the target keeps, then the received bytes, placed as a file would hold
// them (after the index). The tiles the slots held are let go. 0 or -3
// (the target unchanged).
int mergeTakenSlots(OBMapFile *target, Taken *taken)
{
  const int n = target->A * target->D;
  int rc = 0;
  MapTile **old = (MapTile **)kqxmalloc(sizeof(MapTile *) * (uint64_t)n);
  lockIO(target->tiledMap);
  uint64_t start = getOBMapDataStart(target->A, target->D), size = start;
  bool any = target->bytes != NULL;
  for (int i = 0; i < n; i++) {
    const OBMapSlot &s = target->slots[i];
    if (taken[i].wanted) {
      size += taken[i].length;
      if (taken[i].length) any = true;
    } else if (s.position > 0 && s.length > 0 && target->bytes) {
      size += (uint64_t)s.length;
    }
  }
  unsigned char *block = old && any ? (unsigned char *)kqxmalloc(size) : NULL;
  if (!old || (any && !block)) {
    rc = -3;
  } else {
    uint64_t at = start;
    if (block) memset(block, 0, start);
    for (int i = 0; i < n; i++) {
      OBMapSlot &s = target->slots[i];
      old[i] = NULL;
      if (taken[i].wanted) {
        old[i] = s.tile;
        s.tile = taken[i].tile;
        taken[i].tile = NULL;
        s.madeUp = 0;
        s.position = 0;
        s.length = 0;
        if (taken[i].length) {
          memcpy(block + at, taken[i].bytes, taken[i].length);
          s.position = (int)at;
          s.length = (int)taken[i].length;
          at += taken[i].length;
        }
      } else if (s.position > 0 && s.length > 0 && target->bytes) {
        memcpy(block + at, target->bytes + s.position, (size_t)s.length);
        s.position = (int)at;
        at += (uint64_t)s.length;
      } else {
        s.position = 0;
        s.length = 0;
      }
    }
    kqxfree(target->bytes);
    target->bytes = block;
    target->length = (uint32_t)(block ? size : 0);
  }
  unlockIO(target->tiledMap);
  if (old && rc == 0)
    for (int i = 0; i < n; i++) freeMapTile(old[i]);
  kqxfree(old);
  return rc;
}

// Slot by slot: the source's packed bytes of each slot the Region meets go
// into a new byte block of the target beside the bytes it keeps, so no tile
// is decoded and re-encoded. A real tile without bytes (given to the source
// and not yet read back) is shared instead.
int copySlots(OBMapFile *target, OBMapFile *source, const Region *region)
{
  static int said = 0;
  if (testMode && !said++) printf("copyOBMapFile slowpath from %s\n", source->path);
  const int n = source->A * source->D;
  Taken *taken = (Taken *)kqxmalloc(sizeof(Taken) * (uint64_t)n);
  uint32_t *at = (uint32_t *)kqxmalloc(sizeof(uint32_t) * (uint64_t)n);
  if (!taken || !at) {
    kqxfree(taken);
    kqxfree(at);
    return -3;
  }
  memset(taken, 0, sizeof(Taken) * (size_t)n);
  lockIO(source->tiledMap);
  uint64_t total = 0;
  for (int i = 0; i < n; i++) {
    const OBMapSlot &s = source->slots[i];
    if (!slotInRegion(source, i % source->A, i / source->A, region)) continue;
    if (s.position > 0 && s.length > 0 && source->bytes) {
      at[i] = (uint32_t)total;
      taken[i].length = (uint32_t)s.length;
      taken[i].wanted = true;
      total += (uint64_t)s.length;
    } else if (s.tile && !s.madeUp) {
      taken[i].tile = addMapTileRef(s.tile);
      taken[i].wanted = true;
    }
  }
  unsigned char *bytes = total ? (unsigned char *)kqxmalloc(total) : NULL;
  if (total && !bytes) {
    unlockIO(source->tiledMap);
    for (int i = 0; i < n; i++) freeMapTile(taken[i].tile);
    kqxfree(taken);
    kqxfree(at);
    return -3;
  }
  for (int i = 0; i < n; i++)
    if (taken[i].length) {
      memcpy(bytes + at[i], source->bytes + source->slots[i].position, taken[i].length);
      taken[i].bytes = bytes + at[i];
    }
  unlockIO(source->tiledMap);

  int rc = mergeTakenSlots(target, taken);
  for (int i = 0; i < n; i++) freeMapTile(taken[i].tile);
  kqxfree(at);
  kqxfree(taken);
  kqxfree(bytes);
  return rc;
}

}  // namespace

int copyOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region)
{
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
  if (whole && isOBMapFileEmpty(target)) return copyWholeFile(target, source);
  return copySlots(target, source, region);
}

struct OBMapCompressWork {
  Image *decoded[4];  // a block's four tiles
  Image *combined;
};

OBMapCompressWork *makeOBMapCompressWork(void)
{
  OBMapCompressWork *w = (OBMapCompressWork *)allocRecord(sizeof(OBMapCompressWork), "Could not malloc for compress work");
  if (!w) return NULL;
  // Every pel of these is written (decoded or combined) before it is read.
  bool ok = (w->combined = makeTileImage()) != NULL;
  for (Image *&i : w->decoded) ok = ok && (i = makeTileImage()) != NULL;
  if (ok) return w;
  freeOBMapCompressWork(w);
  return NULL;
}

void freeOBMapCompressWork(OBMapCompressWork *w)
{
  if (!w) return;
  for (Image *i : w->decoded) freeImage(i);
  freeImage(w->combined);
  kqxfree(w);
}

int compressOBMapFile(OBMapFile *target, OBMapFile *source, const Region *region)
{
  return compressOBMapFileCounting(target, source, region, NULL);
}

int compressOBMapFileCounting(OBMapFile *target, OBMapFile *source, const Region *region, OBMapCompressCounts *counts)
{
  return compressOBMapFileWith(target, source, region, counts, NULL);
}

int compressOBMapFileWith(OBMapFile *target, OBMapFile *source, const Region *region, OBMapCompressCounts *counts,
                          OBMapCompressWork *work)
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
  const int n = target->A * target->D;
  // Each combined tile is averaged into one image kept for the whole run
  // and packed at once; the target receives the packed bytes, as it would
  // hold them after being written, and no decoded tile.
  OBMapCompressWork *own = work ? NULL : makeOBMapCompressWork();
  if (!work) work = own;
  Taken *taken = work ? (Taken *)kqxmalloc(sizeof(Taken) * (uint64_t)n) : NULL;
  if (!taken) {
    freeOBMapCompressWork(own);
    return -3;
  }
  Image *combined = work->combined;
  memset(taken, 0, sizeof(Taken) * (size_t)n);
  int stored = 0, rc = 0;
  for (int r = 0; r + 1 < source->D && rc == 0; r += 2)
    for (int c = 0; c + 1 < source->A && rc == 0; c += 2) {
      if (!slotInRegion(source, c, r, region)) continue;
      const int cs[4] = {c, c, c + 1, c + 1}, rs[4] = {r, r + 1, r, r + 1};
      MapTile *held[4];
      const Image *images[4];
      int present = 0;
      for (int q = 0; q < 4; q++) {
        bool bad;
        images[q] = slotPels(source, cs[q], rs[q], work->decoded[q], &held[q], &bad);
        if (images[q]) present++;
        if (bad && counts) counts->undecodable++;
      }
      bool made = false;
      if (present == 4) made = combineTileImages(images, combined) == 0;
      else if (present > 0 && counts) counts->skippedBlocks++;
      for (MapTile *m : held) freeMapTile(m);
      if (!made) continue;
      uint32_t length = 0;
      unsigned char *packed = getImageJPG(combined, &length);
      if (!packed || length == 0) {
        // Storing the block without its bytes would lose it from the file.
        printf("compressOBMapFile could not pack a combined tile for '%s'\n", target->path);
        rc = -15;
        continue;
      }
      // The packed bytes leave the image, which is reused for the next block.
      combined->jpegBytes = NULL;
      combined->jpegLength = 0;
      Taken &t = taken[(c / 2 + colOffset) + (r / 2 + rowOffset) * target->A];
      kqxfree((void *)t.bytes);
      t.bytes = packed;
      t.length = length;
      t.wanted = true;
      stored++;
    }
  if (rc == 0 && stored) rc = mergeTakenSlots(target, taken);
  for (int i = 0; i < n; i++) kqxfree((void *)taken[i].bytes);
  kqxfree(taken);
  freeOBMapCompressWork(own);
  if (rc) return rc;
  return stored ? 0 : 1001;
}

int getOBMapFileBounds(OBMapFile *f, RegionBounds *bounds)
{
  return getOBMapFileBoundsKeeping(f, bounds, true);
}

int getOBMapFileBoundsKeeping(OBMapFile *f, RegionBounds *bounds, bool keep)
{
  if (!f || !bounds || f->A <= 0) return -11;
  int minC = 1 << 30, maxC = -1, minR = 1 << 30, maxR = -1;
  for (int c = 0; c < f->A; c++)
    for (int r = 0; r < f->D; r++) {
      MapTile *t = slotTile(f, c, r, false, keep, NULL);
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
