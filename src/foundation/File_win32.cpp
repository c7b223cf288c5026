#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foundation/File.h"

namespace {

// The file's identity: its volume and its index on the volume. false when
// it cannot be opened (missing, or refused).
bool identifyFile(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
  // No access asked and all sharing granted: a file another program holds
  // open is still identified, and a folder too (backup semantics).
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  BOOL ok = GetFileInformationByHandle(h, info);
  CloseHandle(h);
  return ok != 0;
}

// The full path of path with "." and ".." steps and doubled separators gone
// and short names made long (for a name not there yet, those of its folder).
bool fullPath(const char *path, char *out, DWORD size)
{
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path, sizeof full, full, NULL);
  if (n == 0 || n >= sizeof full) return false;
  n = GetLongPathNameA(full, out, size);
  if (n > 0 && n < size) return true;
  char *leaf = strrchr(full, '\\');
  if (!leaf) return false;
  *leaf++ = 0;
  char folder[MAX_PATH * 4];
  // "C:" alone is the drive's current folder, not its root.
  snprintf(folder, sizeof folder, "%s%s", full, strchr(full, '\\') ? "" : "\\");
  n = GetLongPathNameA(folder, out, size);
  if (n == 0 || n >= size) return false;
  size_t used = strlen(out);
  int k = snprintf(out + used, size - used, "%s%s", used && out[used - 1] == '\\' ? "" : "\\", leaf);
  return k > 0 && (size_t)k < size - used;
}

}  // namespace

void *const fileInvalidHandle = INVALID_HANDLE_VALUE;

void *openPlatformFile(const char *path, uint32_t access)
{
  DWORD rights, share, disposition;
  switch (access) {
  case FILE_CODE_READ:
    rights = GENERIC_READ, share = FILE_SHARE_READ, disposition = OPEN_ALWAYS;
    break;
  case FILE_CODE_CREATE:
    rights = GENERIC_READ | GENERIC_WRITE, share = 0, disposition = CREATE_ALWAYS;
    break;
  case FILE_CODE_APPEND:
    rights = GENERIC_READ | GENERIC_WRITE, share = 0, disposition = OPEN_ALWAYS;
    break;
  case FILE_CODE_CREATE_NEW:
    // CREATE_NEW fails on any name that is there, a link too.
    rights = GENERIC_READ | GENERIC_WRITE, share = 0, disposition = CREATE_NEW;
    break;
  case FILE_CODE_READ_EXISTING:
    rights = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
    break;
  default:
    rights = GENERIC_READ, share = 0, disposition = OPEN_ALWAYS;
    break;
  }
  HANDLE h = CreateFileA(path, rights, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                         NULL);
  if (h == INVALID_HANDLE_VALUE) return h;
  // A device name ("CON", "NUL.gpx" in any folder) or a pipe opens like a
  // file, but reading it may wait for ever: only a file on a disk is kept. A
  // folder does not open without backup semantics.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    SetLastError(fileErrorNotRegular);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

int seekPlatformFile(void *handle, int64_t offset, int fromEnd)
{
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx((HANDLE)handle, to, NULL, fromEnd ? FILE_END : FILE_BEGIN) ? 0 : -1;
}

int readPlatformFile(void *handle, void *buffer, uint32_t count, uint32_t *got)
{
  DWORD n = 0;
  BOOL ok = ReadFile((HANDLE)handle, buffer, count, &n, NULL);
  *got = n;
  return ok ? 0 : -1;
}

int writePlatformFile(void *handle, const void *buffer, uint32_t count, uint32_t *put)
{
  DWORD n = 0;
  BOOL ok = WriteFile((HANDLE)handle, buffer, count, &n, NULL);
  *put = n;
  return ok ? 0 : -1;
}

int flushPlatformFile(void *handle)
{
  return FlushFileBuffers((HANDLE)handle) ? 0 : -1;
}

int closePlatformFile(void *handle)
{
  return CloseHandle((HANDLE)handle) ? 0 : -1;
}

int sizePlatformFile(void *handle, uint64_t *size)
{
  LARGE_INTEGER n;
  if (!GetFileSizeEx((HANDLE)handle, &n)) return -1;
  *size = (uint64_t)n.QuadPart;
  return 0;
}

int renamePlatformFile(const char *from, const char *to)
{
  // While another program or thread has the target open (a reader, another
  // writer's rename, a virus scanner), replacing it is refused for a moment:
  // tried again for up to about a second before the save counts as failed,
  // since a busy reader can hold the file for most of a short window.
  for (int attempt = 0;; attempt++) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    DWORD e = GetLastError();
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || attempt == 100) return -1;
    Sleep(attempt < 10 ? 1 : 10);
    SetLastError(e);
  }
}

int deletePlatformFile(const char *path)
{
  return DeleteFileA(path) ? 0 : -1;
}

uint32_t getPlatformFileError(void)
{
  return GetLastError();
}

void setPlatformFileError(uint32_t code)
{
  SetLastError(code);
}

int isSamePlatformFile(const char *a, const char *b)
{
  DWORD saved = GetLastError();
  BY_HANDLE_FILE_INFORMATION ia, ib;
  int same;
  if (identifyFile(a, &ia) && identifyFile(b, &ib)) {
    same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  } else {
    char fa[MAX_PATH * 4], fb[MAX_PATH * 4];
    // Windows file names ignore letter case.
    if (fullPath(a, fa, sizeof fa) && fullPath(b, fb, sizeof fb))
      same = lstrcmpiA(fa, fb) == 0;
    else
      same = lstrcmpiA(a, b) == 0;
  }
  SetLastError(saved);
  return same;
}

void *lockPlatformPath(const char *path, uint32_t waitMs)
{
  // The mutex is named after the full path in lower case, so that every
  // spelling of one settings file names one lock. The name holds no '\'.
  char full[MAX_PATH * 4];
  if (!fullPath(path, full, sizeof full)) {
    DWORD n = GetFullPathNameA(path, sizeof full, full, NULL);
    if (n == 0 || n >= sizeof full) {
      if (n) SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return fileInvalidHandle;
    }
  }
  uint64_t h = 14695981039346656037ull;
  for (const char *p = full; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + 32);
    h = (h ^ c) * 1099511628211ull;
  }
  char name[64];
  snprintf(name, sizeof name, "OrbelundFileLock_%016llx", (unsigned long long)h);
  HANDLE m = CreateMutexA(NULL, FALSE, name);
  if (!m) return fileInvalidHandle;
  // A copy that ended while holding it left it abandoned: it is ours now.
  // A copy of the program that holds it longer than the wait hangs: this
  // one then goes on without it rather than hang as well.
  DWORD w = WaitForSingleObject(m, waitMs);
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
    DWORD e = w == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    CloseHandle(m);
    SetLastError(e);
    return fileInvalidHandle;
  }
  return m;
}

void unlockPlatformPath(void *lock)
{
  ReleaseMutex((HANDLE)lock);
  CloseHandle((HANDLE)lock);
}
