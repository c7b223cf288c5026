/*
 * Classifies and changes paths through the Windows ANSI file calls, with each function standing
 * alone and sharing no state. Links are kept apart from the files and folders they point to, so
 * that a link is removed without touching its target. The program lookup loads shell32 only when
 * it is called.
 */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "foundation/Transient.h"
#include "foundation/lateload.h"

int getTransientKind(const char *path)
{
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return TRANSIENT_MISSING;
  // The reparse check comes before the folder check, since a junction also carries the folder bit;
  // it is reported as a link, not a folder.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return TRANSIENT_LINK;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? TRANSIENT_FOLDER : TRANSIENT_FILE;
}

void listTransientFolder(const char *folder, void (*fn)(void *context, const char *name, int kind), void *context)
{
  char pattern[MAX_PATH + 4];
  int n = snprintf(pattern, sizeof pattern, "%s\\*", folder);
  // A folder name too long for MAX_PATH gives a negative or truncated result, and then nothing is
  // listed.
  if (n < 0 || n >= (int)sizeof pattern) return;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const char *name = found.cFileName;
    if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
    // A junction or a link to a folder carries the folder attribute too.
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    fn(context, name, isFolder ? TRANSIENT_FOLDER : TRANSIENT_FILE);
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

void deleteTransientFile(const char *path)
{
  DWORD a = GetFileAttributesA(path);
  // Folders, including folder links, are refused here; removeTransientLink handles those.
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return;
  DeleteFileA(path);  // a link to a file: the link itself goes
}

void removeTransientLink(const char *path)
{
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  // Removing a junction or a folder link removes the link, not its target.
  if (a & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryA(path);
  else DeleteFileA(path);
}

void removeTransientFolder(const char *path)
{
  RemoveDirectoryA(path);
}

void makeTransientFolder(const char *path)
{
  CreateDirectoryA(path, NULL);
}

int findTransientProgram(const char *file, char *out, int size)
{
  char program[MAX_PATH] = "";
  auto find = (decltype(&FindExecutableA))getLateProc("shell32.dll", "FindExecutableA");
  if (!find) return -1;
  INT_PTR rc = (INT_PTR)find(file, NULL, program);
  // FindExecutableA reports success with a value above 32. The program path and its NUL must fit
  // in size bytes, so a size of 10 takes at most 9 characters.
  if (rc <= 32 || (int)strlen(program) >= size) return -1;
  strcpy(out, program);
  return 0;
}
