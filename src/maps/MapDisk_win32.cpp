// The map folders' disk work on Windows: ANSI file and folder functions.
#include <windows.h>
#include <string.h>

#include "foundation/folders.h"
#include "maps/MapDisk.h"

namespace {

// A reparse point that stands for another name: symbolic links and junctions
// (name surrogates). Wine shows a POSIX symbolic link as a reparse point with
// no tag, which is taken as a link too. Other reparse points (cloud-file
// placeholders, deduplicated files) are the files themselves.
bool isLinkAttributes(DWORD attributes, DWORD tag)
{
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return tag == 0 || IsReparseTagNameSurrogate(tag);
}

}  // namespace

int listMapFolder(const char *folder, MapDiskVisit visit, void *context)
{
  char pattern[PATH_SIZE];
  if (!folder || joinpath(pattern, sizeof pattern, folder, "*")) return -4;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return -4;
  do {
    if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
    int isFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    MapDiskEntry entry = {fd.cFileName, isFolder,
                          isFolder ? 0 : (((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow),
                          isLinkAttributes(fd.dwFileAttributes, fd.dwReserved0) ? 1 : 0};
    if (visit(context, &entry)) break;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return 0;
}

int getMapFileTime(const char *path, uint64_t *fileTime)
{
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return -1;
  *fileTime = ((uint64_t)a.ftLastWriteTime.dwHighDateTime << 32) | a.ftLastWriteTime.dwLowDateTime;
  return 0;
}

int makeMapFolder(const char *path)
{
  if (!path) return -1007;
  if (CreateDirectoryA(path, NULL)) return 0;
  return isdir(path) ? 0 : -1007;
}

int removeMapFolder(const char *path)
{
  return path && RemoveDirectoryA(path) ? 0 : -1;
}

int getMapFolderKey(const char *folder, char *out, int size)
{
  if (!folder || !out || size <= 0) return -1;
  char full[MAX_PATH + 1];
  DWORD n = GetFullPathNameA(folder, sizeof full, full, NULL);
  if (n == 0 || n >= sizeof full) return -1;
  for (char *p = full; *p; p++) {
    if (*p == '/') *p = '\\';
    else if (*p >= 'A' && *p <= 'Z') *p = (char)(*p + 32);
  }
  while (n > 3 && full[n - 1] == '\\') full[--n] = 0;  // "c:\" keeps its separator
  if ((int)n >= size) return -1;
  memcpy(out, full, n + 1);
  return 0;
}

int isMapPathLink(const char *path)
{
  if (!path || !*path || strpbrk(path, "*?")) return 0;
  char name[PATH_SIZE];
  size_t n = strlen(path);
  if (n >= sizeof name) return 0;
  memcpy(name, path, n + 1);
  while (n > 1 && (name[n - 1] == '\\' || name[n - 1] == '/')) name[--n] = 0;
  // Listing the name itself gives its attributes and its reparse tag.
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(name, &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return isLinkAttributes(fd.dwFileAttributes, fd.dwReserved0) ? 1 : 0;
}
