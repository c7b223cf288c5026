// The map folders' disk work on Windows: ANSI file and folder functions.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "maps/MapDisk.h"

struct MapDiskFile {
  HANDLE handle;
};

int listMapFolder(const char *folder, MapDiskVisit visit, void *context)
{
  char pattern[300];
  if (joinMapPath(pattern, sizeof pattern, folder, "*")) return -4;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return -4;
  do {
    if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
    int isFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    MapDiskEntry entry = {fd.cFileName, isFolder,
                          isFolder ? 0 : (((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow)};
    if (visit(context, &entry)) break;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return 0;
}

int getMapPathKind(const char *path)
{
  if (!path) return 0;
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

MapDiskFile *createMapDiskFile(const char *path)
{
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (h == INVALID_HANDLE_VALUE) return NULL;
  MapDiskFile *f = (MapDiskFile *)malloc(sizeof(MapDiskFile));
  if (!f) {
    CloseHandle(h);
    return NULL;
  }
  f->handle = h;
  return f;
}

int writeMapDiskFile(MapDiskFile *f, const void *bytes, uint32_t length)
{
  DWORD written = 0;
  if (!WriteFile(f->handle, bytes, length, &written, NULL) || written != length) return -1;
  return 0;
}

int closeMapDiskFile(MapDiskFile *f, int flush)
{
  if (!f) return -1;
  int rc = 0;
  if (flush && !FlushFileBuffers(f->handle)) rc = -1;
  if (!CloseHandle(f->handle)) rc = -1;
  free(f);
  return rc;
}

int renameMapDiskFile(const char *from, const char *to)
{
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int openReadMapDiskFile(const char *path, MapDiskFile **file)
{
  *file = NULL;
  HANDLE h = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // Only a file that is not there is missing; a locked or refused file is
    // unreadable, so that nobody treats it as absent and writes over it.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return -12;
    return -13;
  }
  MapDiskFile *f = (MapDiskFile *)malloc(sizeof(MapDiskFile));
  if (!f) {
    CloseHandle(h);
    return -3;
  }
  f->handle = h;
  *file = f;
  return 0;
}

int getMapDiskFileInfo(MapDiskFile *f, uint64_t *size, uint64_t *fileTime)
{
  DWORD high = 0;
  DWORD low = GetFileSize(f->handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -11;
  *size = ((uint64_t)high << 32) | low;
  FILETIME t;
  if (!GetFileTime(f->handle, NULL, NULL, &t)) return -24;
  *fileTime = ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
  return 0;
}

int readMapDiskFile(MapDiskFile *f, void *bytes, uint32_t length)
{
  DWORD got = 0;
  if (!ReadFile(f->handle, bytes, length, &got, NULL) || got != length) return -1;
  return 0;
}

long getMapDiskProcessId(void)
{
  return (long)GetCurrentProcessId();
}

int deleteMapFile(const char *path)
{
  return DeleteFileA(path) ? 0 : -30;
}

int makeMapFolder(const char *path)
{
  if (CreateDirectoryA(path, NULL)) return 0;
  return getMapPathKind(path) == 2 ? 0 : -1007;
}

int removeMapFolder(const char *path)
{
  return RemoveDirectoryA(path) ? 0 : -1;
}
