/*
 * Answers Windows questions about paths and the running process: whether a path is a folder, a
 * file or an empty folder, a file's size, opening and deleting a file, and the process and thread
 * numbers. Each path check gives 0 for a NULL or empty path, or when the system cannot read its
 * attributes.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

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
  // Listed here rather than asked of the shell's light library, which the
  // program would otherwise load (with what it pulls in) at every start.
  size_t n = strlen(path);
  // A path already ending in '\' or '/' gets no second separator, so "C:\a\" and "C:\a" both
  // become "C:\a\*".
  const char *separator = path[n - 1] == '\\' || path[n - 1] == '/' ? "" : "\\";
  char pattern[PATH_SIZE];
  int k = snprintf(pattern, sizeof pattern, "%s%s*", path, separator);
  // A pattern that would be cut is answered as not empty, never by listing a shorter path.
  if (k < 0 || k >= (int)sizeof pattern) return 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;  // no folder there (or not listable)
  int empty = 1;
  do {
    // The "." and ".." entries are not counted as contents.
    if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) {
      empty = 0;
      break;
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return empty;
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
