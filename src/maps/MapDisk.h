// The disk work of tile-folder maps beyond what File offers: listing a folder
// with sizes, a file's last-write time, reading a whole file while telling a
// missing file from one that cannot be opened, and making and removing level
// folders. MapDisk_win32.cpp holds the real calls, MapDisk_posix.cpp the
// stand-in of the native build.
#pragma once
#include <stdint.h>

struct MapDiskEntry {
  const char *name;  // valid during the visit only
  int isFolder;      // it is, or leads to, a folder
  uint64_t size;
  int isLink;        // a link that leads elsewhere (see isMapPathLink)
};

// Called for each entry other than "." and ".."; a nonzero answer ends the
// listing. Entries come in the platform's order.
typedef int (*MapDiskVisit)(void *context, const MapDiskEntry *entry);

// 0, or -4 when the folder cannot be listed.
int listMapFolder(const char *folder, MapDiskVisit visit, void *context);

// Reads a whole file of 1 to maxBytes bytes into a new allocator block.
// 0; -12 no such file; -13 the file exists but cannot be opened (locked, no
// access, a folder, a pipe or a device: anything but a regular file, which is
// refused unread); -11 bad size; -24 no file time; -3 no
// memory; -14 read failed. A file that is there but unreadable is never
// reported as missing, so that nobody takes it for absent and writes over it.
int readMapFileWhole(const char *path, uint32_t maxBytes, unsigned char **bytes, uint32_t *length,
                     uint64_t *fileTime);

// 0 made or already there as a folder; -1007 otherwise.
int makeMapFolder(const char *path);
// Removes an empty folder; 0 or -1.
int removeMapFolder(const char *path);

// The canonical form of a folder path, so that two spellings of one folder
// (relative or absolute, a trailing separator, letter case on Windows) give
// the same text: 0, or -1 when it does not fit.
int getMapFolderKey(const char *folder, char *out, int size);

// 1 when path itself is a link that leads to another name (natively a
// symbolic link; on Windows a symbolic link, a junction or another name-
// surrogate reparse point, not a cloud-file placeholder); 0 for anything else,
// a missing name too. A map's level folder is used only when it is a real
// folder: through a link, a map unpacked from elsewhere would have its tasks
// delete or write files of another map, or of anything at all.
int isMapPathLink(const char *path);

// Platform seam: the last-write time of a file (0, or -1).
int getMapFileTime(const char *path, uint64_t *fileTime);
