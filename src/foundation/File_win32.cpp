#include <windows.h>

#include "foundation/File.h"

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
