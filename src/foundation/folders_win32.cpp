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

char pathseparator(void)
{
  return '\\';
}

unsigned processid(void)
{
  return (unsigned)GetCurrentProcessId();
}

unsigned threadid(void)
{
  return (unsigned)GetCurrentThreadId();
}

int replacefile(const char *from, const char *to)
{
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}
