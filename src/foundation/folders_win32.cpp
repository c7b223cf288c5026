#include <windows.h>
#include <shlwapi.h>

#include "foundation/folders.h"

int isdir(const char *path)
{
  if (!path || !*path) return 0;
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int isfile(const char *path)
{
  if (!path || !*path) return 0;
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int isdirempty(const char *path)
{
  if (!path || !*path) return 0;
  return PathIsDirectoryEmptyA(path) ? 1 : 0;
}

uint64_t pathfilesize(const char *path)
{
  if (!path || !*path) return 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

FILE *openpathfile(const char *path, const char *mode)
{
  return fopen(path, mode);
}

int removepathfile(const char *path)
{
  return DeleteFileA(path) ? 0 : -1;
}

unsigned processid(void)
{
  return (unsigned)GetCurrentProcessId();
}

unsigned threadid(void)
{
  return (unsigned)GetCurrentThreadId();
}
