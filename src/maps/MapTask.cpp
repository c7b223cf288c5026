#include "maps/MapTask.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/clocks.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "maps/MapDisk.h"
#include "maps/OBMap.h"
#include "maps/OBMapFile.h"
#include "maps/OBMapFormat.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

namespace {

unsigned shuffleSeed = 0;

struct Candidate {
  int fx, fy;
  uint64_t size;
  int order;  // in the listing
};

struct Listing {
  OBMap *map;
  int zoom;
  const Region *region;
  Candidate *items;
  int count, room;
  int failed;
};

struct Task {
  OBMap *source, *target;
  int kind;
  const Region *region;
  MapTaskProgress *progress;
  MapTaskReport *report;
  bool cancelled;
  // Compress: the target file receiving the current source files (up to
  // four, one quarter each). It is written once, when they are done, rather
  // than once for each of them.
  OBMapFile *pending;
  bool pendingChanged;
  int64_t pendingFiles, pendingBytes;  // counted as done; undone if the write fails
  OBMapCompressWork *work;             // compress: the tile buffers of the whole task
};

void lockIO(OBMap *m)
{
  if (m->tiledMap) lockMutex(getTiledMapFileLock(m->tiledMap));
}

void unlockIO(OBMap *m)
{
  if (m->tiledMap) unlockMutex(getTiledMapFileLock(m->tiledMap));
}

// A share of the work for the progress bar: never outside 0 .. 100, and 0
// when there was nothing to share (no bytes to process gives NaN).
double clampPercent(double percent)
{
  if (!(percent >= 0)) return 0;
  return percent > 100 ? 100 : percent;
}

void tell(Task &t, double percent, const char *text)
{
  if (t.progress && t.progress->report) t.progress->report(t.progress->context, clampPercent(percent), text);
}

int analyseIfNeeded(OBMap *m)
{
  lockMutex(m->cacheLock);
  bool done = m->analysed;
  unlockMutex(m->cacheLock);
  return done ? 0 : analyseOBMap(m);
}

bool hasStub(OBMap *m)
{
  lockMutex(m->cacheLock);
  bool has = m->stub[0] != 0;
  unlockMutex(m->cacheLock);
  return has;
}

// A target folder inside the source's folder would be found again as one of
// the source's level folders while the source is being read.
bool isFolderInside(const char *inner, const char *outer)
{
  char a[PATH_SIZE], b[PATH_SIZE];
  if (getMapFolderKey(inner, a, sizeof a) || getMapFolderKey(outer, b, sizeof b)) return false;
  size_t n = strlen(b);
  if (n == 0 || strncmp(a, b, n) != 0) return false;
  if (b[n - 1] == '/' || b[n - 1] == '\\') return a[n] != 0;
  return a[n] == '/' || a[n] == '\\';
}

const char *platformErrorText(uint32_t e, char *buffer, int size)
{
  switch (e) {
  case 2: return "File not found error";
  case 3: return "Path not found error";
  case 5: return "Access denied error";
  case 32: return "Sharing violation error";
  default: snprintf(buffer, (size_t)size, "Error %u", (unsigned)e); return buffer;
  }
}

// The source's "cache.conf" over the target's, written atomically so that a
// failure leaves the target's own whole.
int copyConf(OBMap *source, OBMap *target)
{
  char from[PATH_SIZE], to[PATH_SIZE];
  if (joinpath(from, sizeof from, source->folder, "cache.conf") || joinpath(to, sizeof to, target->folder, "cache.conf"))
    return MAPTASK_CONF_FAILED;
  lockIO(source);
  lockIO(target);
  int rc = -1;
  char *bytes = NULL;
  uint64_t size = 0, got = 0;
  File *in = makeFile(NULL, from, FILE_CODE_READ_EXISTING);
  if (in) {
    size = getFileSize(in);
    bytes = size > 0 && size <= 65536 ? (char *)kqxmalloc(size) : NULL;
    if (bytes && readFileData(in, bytes, 0, size, &got) == 0 && got == size) rc = 0;
    freeFile(in);
  }
  uint32_t error = getPlatformFileError();
  if (rc == 0) {
    File *out = makeAtomicFile(NULL, to);
    rc = out && writeFileData(out, bytes, size) == 0 && commitFile(out) == 0 ? 0 : -1;
    if (rc) error = getPlatformFileError();
    freeFile(out);
  }
  unlockIO(target);
  unlockIO(source);
  kqxfree(bytes);
  if (rc == 0) return 0;
  char buffer[40];
  printf("OBMap %s trying to copy: %s\n", platformErrorText(error, buffer, sizeof buffer), from);
  printf("  to: %s\n", to);
  return MAPTASK_CONF_FAILED;
}

int visitCandidate(void *context, const MapDiskEntry *e)
{
  Listing *l = (Listing *)context;
  int fx, fy;
  if (e->isFolder || !parseOBMapFileName(e->name, &fx, &fy)) return 0;
  Region *area = getOBMapFileRegion(l->map, fx, fy, l->zoom);
  bool meets = area && !isRegionDisjoint(area, l->region);
  freeRegion(area);
  if (!meets) return 0;
  if (l->count == l->room) {
    int room = l->room ? l->room * 2 : 64;
    Candidate *more = (Candidate *)kqxmalloc(sizeof(Candidate) * (uint64_t)room);
    if (!more) {
      l->failed = 1;
      return 1;
    }
    if (l->count) memcpy(more, l->items, sizeof(Candidate) * (size_t)l->count);
    kqxfree(l->items);
    l->items = more;
    l->room = room;
  }
  l->items[l->count] = {fx, fy, e->size, l->count};
  l->count++;
  return 0;
}

void shuffle(Candidate *items, int count, unsigned seed)
{
  uint32_t x = seed;
  for (int i = count - 1; i > 0; i--) {
    x = x * 1103515245u + 12345u;
    int j = (int)((x >> 8) % (uint32_t)(i + 1));
    Candidate c = items[i];
    items[i] = items[j];
    items[j] = c;
  }
}

int targetOrder(const void *a, const void *b)
{
  const Candidate *x = (const Candidate *)a, *y = (const Candidate *)b;
  if (x->fy / 2 != y->fy / 2) return x->fy / 2 < y->fy / 2 ? -1 : 1;
  if (x->fx / 2 != y->fx / 2) return x->fx / 2 < y->fx / 2 ? -1 : 1;
  return x->order < y->order ? -1 : x->order > y->order;
}

// Compress: the source files of one target file next to each other (in
// listing order among themselves), so that each target is written once.
void groupByTarget(Candidate *items, int count)
{
  for (int i = 0; i < count; i++) items[i].order = i;
  if (count > 1) qsort(items, (size_t)count, sizeof *items, targetOrder);
}

// The target's object for a file, shared with drawing through the cache: the
// cached one, else the file read, else (only for a file that is not there) a
// new empty one put into the cache. A file that is there but cannot be read
// gives its code and no object, so it is never written over.
OBMapFile *takeTargetFile(OBMap *m, int fx, int fy, int zoom, int *result)
{
  OBMapFile *f = findOBMapFile(m, fx, fy, zoom, result);
  if (f || *result != -12) return f;
  lockMutex(m->cacheLock);
  for (OBMapFile *c = m->newest; c && !f; c = c->older)
    if (c->fx == fx && c->fy == fy && c->zoom == zoom) f = addOBMapFileRef(c);
  if (!f) {
    f = makeEmptyOBMapFile(m, fx, fy, zoom);
    if (f) {
      addOBMapFileRef(f);
      cacheOBMapFile(m, f);  // the cache lock is recursive
    }
  }
  unlockMutex(m->cacheLock);
  *result = f ? 0 : MAPTASK_NO_MEMORY;
  return f;
}

int prepareTargetFolder(Task &t, int level)
{
  char folder[PATH_SIZE];
  int rc = getOBMapLevelFolder(t.target, level, folder, sizeof folder);
  if (rc == -2) {
    printf("OBMap level folder is a link, not used: %s\n", folder);
    return MAPTASK_FOLDER_FAILED;
  }
  if (rc) {
    printf("OBMap could not create: %s\n", t.target->folder);
    return MAPTASK_FOLDER_FAILED;
  }
  if (isdir(folder)) return 0;
  if (t.kind == MAPTASK_DELETE) printf("*** Create targetdir for delete?\n");
  if (makeMapFolder(folder) != 0) {
    printf("OBMap could not create: %s\n", folder);
    return MAPTASK_FOLDER_FAILED;
  }
  if (diag) printf("OBMap created: %s\n", folder);
  return 0;
}

int deleteOne(Task &t, const char *levelFolder, const Candidate &c)
{
  char name[40], path[PATH_SIZE];
  snprintf(name, sizeof name, "%d_%d.obm", c.fx, c.fy);
  if (joinpath(path, sizeof path, levelFolder, name)) return -1;
  lockIO(t.target);
  int rc = deletePlatformFile(path);
  unlockIO(t.target);
  if (rc == 0) {
    if (diag) printf("Deleted file: %s\n", path);
    t.report->filesDone++;
    t.report->bytesDone += (int64_t)c.size;
  } else {
    printf("Delete file failed: %s\n", path);
    t.report->failedDeletes++;
  }
  return 0;
}

// Writes the target file that compressing gathered tiles into, if any were
// stored. 0 or the write's code; the files that fed it then count as not done.
int flushPending(Task &t)
{
  OBMapFile *dst = t.pending;
  if (!dst) return 0;
  int rc = t.pendingChanged && countOBMapFileTiles(dst) > 0 ? writeOBMapFile(dst) : 0;
  if (rc) {
    printf("Error processing OBMap tile files [rc=%d]\n", rc);
    printf("  [compress=1 single=1]\n");
    printf("  Target: %s\n", dst->path);
    t.report->filesDone -= t.pendingFiles;
    t.report->bytesDone -= t.pendingBytes;
  }
  t.pending = NULL;
  t.pendingChanged = false;
  t.pendingFiles = t.pendingBytes = 0;
  freeOBMapFile(dst);
  return rc;
}

// One source file copied into its target file and written, or compressed
// into its target file's object (written by flushPending once the target's
// other source files are in too).
int processOne(Task &t, int zoom, const Region *aligned, const Candidate &c)
{
  bool compress = t.kind == MAPTASK_COMPRESS;
  int rc;
  OBMapFile *src = findOBMapFile(t.source, c.fx, c.fy, zoom, &rc);
  if (!src) {
    printf("OBMap could not read source file %d_%d at zoom %d [rc=%d]\n", c.fx, c.fy, zoom, rc);
    return MAPTASK_READ_FAILED;
  }
  int tfx = compress ? c.fx / 2 : c.fx, tfy = compress ? c.fy / 2 : c.fy, tz = compress ? zoom - 1 : zoom;
  OBMapFile *dst = t.pending;
  if (dst && (dst->fx != tfx || dst->fy != tfy || dst->zoom != tz)) {
    dst = NULL;
    if ((rc = flushPending(t)) != 0) {
      freeOBMapFile(src);
      return rc;
    }
  }
  if (!dst) dst = takeTargetFile(t.target, tfx, tfy, tz, &rc);
  if (!dst) {
    if (rc != MAPTASK_NO_MEMORY)
      printf("OBMap target file is there but cannot be read; it is left as it is [rc=%d]: %d_%d at zoom %d\n", rc,
             tfx, tfy, tz);
    freeOBMapFile(src);
    return rc;
  }
  OBMapCompressCounts counts = {0, 0};
  rc = compress ? compressOBMapFileWith(dst, src, aligned, &counts, t.work) : copyOBMapFile(dst, src, aligned);
  t.report->undecodable += counts.undecodable;
  t.report->skippedBlocks += counts.skippedBlocks;
  if (compress) {
    t.pending = dst;  // the reference now held until flushPending
    if (rc == 0) {
      t.pendingChanged = true;
      t.pendingFiles++;
      t.pendingBytes += (int64_t)c.size;
    }
  } else if (rc == 0 && countOBMapFileTiles(dst) > 0) {
    rc = writeOBMapFile(dst);
  }
  if (rc == 0) {
    t.report->filesDone++;
    t.report->bytesDone += (int64_t)c.size;
  } else if (rc != 1001) {
    printf("Error processing OBMap tile files [rc=%d]\n", rc);
    printf("  [compress=%d single=%d]\n", compress ? 1 : 0, t.kind != MAPTASK_COPY_ALL ? 1 : 0);
    printf("  Source: %s\n", src->path);
    printf("  Target: %s\n", dst->path);
  }
  if (!compress) freeOBMapFile(dst);
  freeOBMapFile(src);
  return rc == 1001 ? 0 : rc;
}

void tellFiles(Task &t, int64_t totalFiles, int64_t totalBytes)
{
  if (!t.progress) return;
  if (t.progress->cancelled && t.progress->cancelled(t.progress->context)) t.cancelled = true;
  double percent = clampPercent((double)t.report->bytesDone * 100.0 / (double)totalBytes);
  char text[61];
  snprintf(text, sizeof text, "%lld of %lld files processed (%0.1f%% of data) ...", (long long)t.report->filesDone,
           (long long)totalFiles, percent);
  // A box takes 100 % as the end of the task: after the last file a target
  // may still wait to be written, and the target map to be analysed again.
  tell(t, percent < MAPTASK_FILES_PERCENT ? percent : MAPTASK_FILES_PERCENT, text);
}

// One pass over the processed levels: pass 1 counts what meets the Region,
// pass 2 does the work. 0 or an error code.
int runPass(Task &t, int pass, int64_t *totalFiles, int64_t *totalBytes)
{
  int lo = getOBMapMinZoom(t.source), hi = getOBMapMaxZoom(t.source);
  // At zoom 0 the world is one 256-pel tile: the grid can be no coarser.
  long long world = getRegionWorldSize(t.region->zoom);
  int step = world < 512 ? (int)world : 512;
  for (int z = lo; z <= hi && !t.cancelled; z++) {
    if (!hasOBMapZoom(t.source, z) || (z != t.region->zoom && t.kind != MAPTASK_COPY_ALL)) continue;
    int targetLevel = t.kind == MAPTASK_COMPRESS ? z - 1 : z;
    if (pass == 2) {
      int rc = prepareTargetFolder(t, targetLevel);
      if (rc) return rc;
    }
    Region *aligned = alignRegion(t.region, step);
    if (!aligned) continue;
    if (testMode && !isRegionInside(t.region, aligned)) printf("!!! doOBMapTask: bad alignRegion result\n");
    char folder[PATH_SIZE];
    Listing l;
    memset(&l, 0, sizeof l);
    l.map = t.source;
    l.zoom = z;
    l.region = t.region;
    if (getOBMapLevelFolder(t.source, z, folder, sizeof folder) == 0) {
      lockIO(t.source);
      listMapFolder(folder, visitCandidate, &l);
      unlockIO(t.source);
    }
    if (l.failed) {
      kqxfree(l.items);
      freeRegion(aligned);
      return MAPTASK_NO_MEMORY;
    }
    if (shuffleSeed) shuffle(l.items, l.count, shuffleSeed);
    if (t.kind == MAPTASK_COMPRESS) groupByTarget(l.items, l.count);
    int rc = 0;
    for (int i = 0; i < l.count && rc == 0 && !t.cancelled; i++) {
      if (pass == 1) {
        *totalFiles += 1;
        *totalBytes += (int64_t)l.items[i].size;
        continue;
      }
      rc = t.kind == MAPTASK_DELETE ? deleteOne(t, folder, l.items[i]) : processOne(t, z, aligned, l.items[i]);
      if (rc == 0) tellFiles(t, *totalFiles, *totalBytes);
    }
    // Also when stopped by a cancel or a failure: what the files before it
    // gave is kept, as each of them was done.
    int flushed = flushPending(t);
    if (rc == 0) rc = flushed;
    kqxfree(l.items);
    freeRegion(aligned);
    if (rc) return rc;
    if (pass == 2 && t.kind == MAPTASK_DELETE) removeMapFolder(folder);  // only an empty one goes
  }
  return 0;
}

int checkTask(OBMap *source, OBMap *target, int kind, const Region *region)
{
  if (!source || !target || !region) return MAPTASK_BAD_ARGUMENT;
  if (region->N <= region->S || region->E <= region->W) {
    printf("writeOBMapData bad Region: NESW %d %d %d %d\n", region->N, region->E, region->S, region->W);
    return MAPTASK_BAD_ARGUMENT;
  }
  int rc = analyseIfNeeded(source);
  if (rc) return rc;
  rc = analyseIfNeeded(target);
  if (rc != 0 && rc != 1005) return rc;
  printf("doOBMapTask start %s -> %s\n", getOBMapName(source), getOBMapName(target));
  if (kind < MAPTASK_COMPRESS || kind > MAPTASK_COPY_ALL) {
    printf("doOBMapTask unknown task: %d\n", kind);
    return MAPTASK_BAD_ARGUMENT;
  }
  if (kind == MAPTASK_COMPRESS && region->zoom <= 0) {
    printf("doOBMapTask cannot compress zoom %d\n", region->zoom);
    return MAPTASK_BAD_ARGUMENT;
  }
  if (!hasStub(target)) {
    printf("doOBMapTask target has no level folder name: %s\n", target->folder);
    return MAPTASK_BAD_ARGUMENT;
  }
  if (kind == MAPTASK_DELETE && target != source) {
    printf("doOBMapTask deletes only within one map\n");
    return MAPTASK_BAD_ARGUMENT;
  }
  // One map opened once is one object, whatever spelling named its folder.
  if ((kind == MAPTASK_COPY_LEVEL || kind == MAPTASK_COPY_ALL) && target == source) {
    printf("doOBMapTask cannot copy map '%s' into itself\n", getOBMapName(source));
    return MAPTASK_BAD_ARGUMENT;
  }
  if (target != source && isFolderInside(target->folder, source->folder)) {
    printf("doOBMapTask target folder is inside the source map: %s\n", target->folder);
    return MAPTASK_BAD_ARGUMENT;
  }
  if (target->tilesPerFile != source->tilesPerFile) {
    printf("OBMap target map '%s' is incompatible with source map '%s'\n", getOBMapName(target), getOBMapName(source));
    printf("  (%d tiles per file instead of %d)\n", target->tilesPerFile, source->tilesPerFile);
    return MAPTASK_INCOMPATIBLE;
  }
  return 0;
}

}  // namespace

void setMapTaskShuffle(unsigned seed)
{
  shuffleSeed = seed;
}

int doOBMapTask(OBMap *source, OBMap *target, int kind, const Region *region, MapTaskProgress *progress,
                MapTaskReport *report)
{
  MapTaskReport local;
  if (!report) report = &local;
  memset(report, 0, sizeof *report);
  int rc = checkTask(source, target, kind, region);
  if (rc) return rc;
  if (diag) printf("doOBMapTask to: %s, stub: %s [%d]\n", target->folder, target->stub, kind);
  double start = perfseconds();
  if (source != target && (rc = copyConf(source, target)) != 0) return rc;
  Task t = {source, target, kind, region, progress, report, false, NULL, false, 0, 0, NULL};
  tell(t, 0, "Checking files ..");
  int64_t totalFiles = 0, totalBytes = 0;
  rc = runPass(t, 1, &totalFiles, &totalBytes);
  if (rc) return rc;
  report->filesMet = totalFiles;
  report->bytesMet = totalBytes;
  if (totalFiles == 0) {
    if (diag) printf("OBMap found no valid .obm files in: %s\n", source->folder);
    return MAPTASK_NO_DATA;
  }
  if (kind == MAPTASK_COMPRESS && (t.work = makeOBMapCompressWork()) == NULL) return MAPTASK_NO_MEMORY;
  rc = runPass(t, 2, &totalFiles, &totalBytes);
  freeOBMapCompressWork(t.work);
  report->seconds = perfseconds() - start;
  // Whatever was written or deleted, the target's levels, bounds and cached
  // objects are found again (a failed write may have left tiles in a cached
  // object that are not on disk).
  if (report->filesDone > 0 || rc != 0 || report->failedDeletes > 0) markOBMapUnanalysed(target);
  if (rc) return rc;
  if (report->filesDone == 1) printf("One OBMap data file processed [%0.3fs]\n", report->seconds);
  else printf("%lld OBMap data files processed [%0.3fs]\n", (long long)report->filesDone, report->seconds);
  rc = analyseIfNeeded(target);
  if (rc < 0) return rc;
  // Only now is every file on disk and the target's levels known again.
  if (!t.cancelled) tell(t, 100, "Operation complete.");
  if (t.cancelled) return MAPTASK_CANCELLED;
  if (report->failedDeletes > 0) return MAPTASK_DELETE_FAILED;
  // Files were met but none gave anything to store: nothing was done.
  if (report->filesDone == 0) return MAPTASK_NO_DATA;
  return MAPTASK_DONE;
}

int doTiledMapTask(TiledMap *source, TiledMap *target, int kind, const Region *region, MapTaskProgress *progress,
                   MapTaskReport *report)
{
  if (report) memset(report, 0, sizeof *report);
  if (!source) return MAPTASK_BAD_ARGUMENT;
  if (strcmp(getTiledMapType(source), "OBMap") != 0) {
    printf("doTiledMapTask got unknown map type: %s\n", getTiledMapType(source));
    return MAPTASK_UNKNOWN_TYPE;
  }
  return doOBMapTask(source->obmap, target ? target->obmap : NULL, kind, region, progress, report);
}

int formatMapTaskResult(char *out, int size, const char *operation, int rc, const char *sourceName,
                        const char *targetName, const MapTaskReport *report)
{
  if (!out || size <= 0) return 0;
  out[0] = 0;
  const char *op = operation && operation[0] ? operation : "Operation";
  const char *from = sourceName ? sourceName : "", *to = targetName ? targetName : "";
  int n;
  switch (rc) {
  case MAPTASK_DONE: n = snprintf(out, (size_t)size, "%s completed successfully.\n['%s' to '%s'.]\n", op, from, to); break;
  case MAPTASK_CANCELLED:
    n = snprintf(out, (size_t)size, "%s to '%s' was cancelled\n%s", op, to,
                 "Note that the target map may well be incomplete.");
    break;
  case MAPTASK_NO_DATA:
    n = snprintf(out, (size_t)size, "%s had no data in '%s' to process, so no changes have been made\n", op, from);
    break;
  default:
    n = snprintf(out, (size_t)size, "%s failed: rc=%d\n['%s' to '%s'.]\n%s", op, rc, from, to,
                 "For more detail, please start Console and try again.");
  }
  if (n < 0) n = 0;
  if (n >= size) return size - 1;
  if (!report) return n;
  // What was left out is said even when the task succeeded.
  int more = 0;
  if (report->undecodable > 0)
    more = snprintf(out + n, (size_t)(size - n), "\n%d tiles could not be decoded and were left out.", report->undecodable);
  if (more > 0) n = n + more >= size ? size - 1 : n + more;
  more = 0;
  if (report->skippedBlocks > 0)
    more = snprintf(out + n, (size_t)(size - n), "\n%d blocks of 2 x 2 tiles at the level's edge were incomplete and left out.",
                    report->skippedBlocks);
  if (more > 0) n = n + more >= size ? size - 1 : n + more;
  more = 0;
  if (report->failedDeletes > 0)
    more = snprintf(out + n, (size_t)(size - n), "\n%d files could not be deleted.", report->failedDeletes);
  if (more > 0) n = n + more >= size ? size - 1 : n + more;
  return n;
}
