// The map folders' disk work on Windows: ANSI file and folder functions.
#include <windows.h>
#include <string.h>

#include "foundation/folders.h"
#include "maps/MapDisk.h"

namespace {

// A name with the reparse-point attribute stands for another name when its
// tag is a name surrogate: symbolic links and junctions. Other reparse points
// (cloud-file placeholders, deduplicated files) are the files themselves. A
// tag that cannot be read counts as a link: Wine shows a host's symbolic link
// as a reparse point with no tag to read.
bool isLinkAt(const char *path, DWORD attributes)
{
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) return true;
  FILE_ATTRIBUTE_TAG_INFO info;
  DWORD tag = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ? info.ReparseTag : 0;
  CloseHandle(h);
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
    // The listing's own tag field is not to be trusted (Wine leaves it
    // unset): a reparse point is looked at by its path.
    char path[PATH_SIZE];
    int isLink = 0;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      isLink = joinpath(path, sizeof path, folder, fd.cFileName) || isLinkAt(path, fd.dwFileAttributes) ? 1 : 0;
    MapDiskEntry entry = {fd.cFileName, isFolder,
                          isFolder ? 0 : (((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow), isLink};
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
  if (!path || !*path) return 0;
  char name[PATH_SIZE];
  size_t n = strlen(path);
  if (n >= sizeof name) return 0;
  memcpy(name, path, n + 1);
  // With a separator at its end the name is what a link leads to.
  while (n > 1 && (name[n - 1] == '\\' || name[n - 1] == '/')) name[--n] = 0;
  DWORD a = GetFileAttributesA(name);
  return a != INVALID_FILE_ATTRIBUTES && isLinkAt(name, a) ? 1 : 0;
}
