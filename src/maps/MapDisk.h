// The disk work of tile-folder maps that goes beyond whole-file reads and
// writes: listing a folder with sizes, a file's last-write time, telling a
// missing file from one that cannot be opened, replacing a file atomically,
// deleting files and making folders. MapDisk_win32.cpp holds the real calls,
// MapDisk_posix.cpp the stand-in of the native build.
#pragma once
#include <stdint.h>

#ifdef _WIN32
const char MAP_SEP = '\\';
#else
const char MAP_SEP = '/';
#endif

struct MapDiskEntry {
  const char *name;  // valid during the visit only
  int isFolder;
  uint64_t size;
};

// Called for each entry other than "." and ".."; a nonzero answer ends the
// listing. Entries come in the platform's order.
typedef int (*MapDiskVisit)(void *context, const MapDiskEntry *entry);

// 0, or -4 when the folder cannot be listed.
int listMapFolder(const char *folder, MapDiskVisit visit, void *context);

// 1 a file, 2 a folder, 0 nothing there (or not reachable).
int getMapPathKind(const char *path);

// Reads a whole file of 1 to maxBytes bytes into a new allocator block.
// 0; -12 no such file; -13 the file exists but cannot be opened (locked, no
// access); -11 bad size; -24 no file time; -3 no memory; -14 read failed.
int readMapFileWhole(const char *path, uint32_t maxBytes, unsigned char **bytes, uint32_t *length,
                     uint64_t *fileTime);

struct MapDiskPart {
  const void *bytes;
  uint32_t length;
};

// Writes the parts one after the other to a temporary file in the target's
// folder, flushes and closes it with errors checked, then renames it over the
// target, so that a failed write leaves the old file whole. 0; -10 the
// temporary file cannot be created; -15 a write, flush, close or the rename
// failed (the temporary file is removed).
int writeMapFileAtomic(const char *path, const MapDiskPart *parts, int count);

// 0, or -30 when the file cannot be deleted.
int deleteMapFile(const char *path);
// 0 made or already there as a folder; -1007 otherwise.
int makeMapFolder(const char *path);
// Removes an empty folder; 0 or -1.
int removeMapFolder(const char *path);

// Joins folder and name with the platform's separator into out (size bytes).
// Returns 0, or -21 when the result would not fit (out is then empty), so
// that no cut path ever names another file.
int joinMapPath(char *out, int size, const char *folder, const char *name);

// Test hook: writes through writeMapFileAtomic fail once this many more bytes
// have been written (a full disk); a negative limit turns it off.
void setMapDiskWriteLimit(int64_t bytes);

// Platform primitives behind the portable routines above.
struct MapDiskFile;
MapDiskFile *createMapDiskFile(const char *path);  // create or replace, unshared
int writeMapDiskFile(MapDiskFile *file, const void *bytes, uint32_t length);  // 0 or -1
int closeMapDiskFile(MapDiskFile *file, int flush);  // 0, or -1 when flush or close failed
int renameMapDiskFile(const char *from, const char *to);  // replaces the target; 0 or -1
int openReadMapDiskFile(const char *path, MapDiskFile **file);  // 0, -12 missing, -13 not openable
int getMapDiskFileInfo(MapDiskFile *file, uint64_t *size, uint64_t *fileTime);  // 0, -11 size, -24 time
int readMapDiskFile(MapDiskFile *file, void *bytes, uint32_t length);  // 0 whole, -1 failed or short
long getMapDiskProcessId(void);
