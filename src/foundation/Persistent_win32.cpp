#include <windows.h>
#include <stdio.h>

#include "foundation/Persistent.h"

int readPlatformProfile(const char *path, const char *section, const char *key, char *buffer, int size)
{
  return (int)GetPrivateProfileStringA(section, key, "", buffer, (DWORD)size, path);
}

// The profile functions rewrite the file in place. To keep the old file whole
// when a write fails part way, the change is made to a copy beside it, which
// is flushed and then moved over the file. Each copy gets a new name: the
// profile functions may cache a file by its name and time.
int writePlatformProfile(const char *path, const char *section, const char *key, const char *value)
{
  static unsigned counter;
  bool exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  if (!exists && !value) return 0;  // nothing to delete: no file is made
  char temp[MAX_PATH + 40];
  int n = snprintf(temp, sizeof temp, "%s.%lu-%u.orbtmp", path, (unsigned long)GetCurrentProcessId(), ++counter);
  if (n < 0 || n >= (int)sizeof temp) return -1;
  if (exists && !CopyFileA(path, temp, FALSE)) return -1;
  bool ok = WritePrivateProfileStringA(section, key, value, temp) != 0;
  if (ok) {
    HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ok = h != INVALID_HANDLE_VALUE;
    if (ok) {
      ok = FlushFileBuffers(h) != 0;
      ok = CloseHandle(h) != 0 && ok;
    }
  }
  ok = ok && MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    DeleteFileA(temp);
    return -1;
  }
  return 0;
}
