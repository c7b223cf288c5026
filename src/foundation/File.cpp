#include "foundation/File.h"

#include <stdio.h>
#include <string.h>

#include "foundation/String.h"
#include "foundation/folders.h"
#include "foundation/memory.h"

namespace {

const uint32_t errorHandleEof = 38;
const uint32_t errorFileExists = 80;
const uint32_t errorAlreadyExists = 183;
const uint32_t errorDiskFull = 112;

// Temporary names taken in a row before a save gives up: each one taken means
// a stale temporary or a planted name, never a reason to open it.
const int atomicNameTries = 100;

// Makes the temporary names of one process unique between its threads' writes.
uint32_t atomicCounter;

// Room left on the simulated full disk; negative when not simulating.
int64_t diskRoom = -1;

const char *errorText(uint32_t code, char *buffer, size_t size)
{
  switch (code) {
  case 2: return "file not found";
  case 3: return "path not found";
  case 5: return "access denied";
  case 15: return "invalid drive";
  case 19: return "write protect";
  case 32: return "sharing violation";
  }
  snprintf(buffer, size, "error code %d", (int)code);
  return buffer;
}

// Closes the handle as freeFile does: files opened for writing are flushed
// first. Returns 0, or -1 after printing the failing step.
int closeFileHandle(File *file)
{
  if (file->handle == fileInvalidHandle) return 0;
  int rc = 0;
  if (file->access == FILE_CODE_CREATE || file->access == FILE_CODE_APPEND || file->access == FILE_CODE_CREATE_NEW) {
    if (flushPlatformFile(file->handle) != 0) {
      printFileError("flushing", file->path->text);
      rc = -1;
    }
  }
  if (closePlatformFile(file->handle) != 0) {
    printFileError("closing", file->path->text);
    rc = -1;
  }
  file->handle = fileInvalidHandle;
  return rc;
}

File *allocFile(void *owner, const char *path, uint32_t access)
{
  String *name = makeStringc(path);
  if (!name) return NULL;
  File *file = (File *)allocRecord(sizeof(File), "Could not malloc for File");
  if (!file) {
    freeString(name);
    return NULL;
  }
  file->owner = owner;
  file->path = name;
  file->access = access;
  file->handle = fileInvalidHandle;
  return file;
}

void releaseFile(File *file)
{
  freeString(file->path);
  freeString(file->target);
  kqxfree(file);
}

}  // namespace

void setFileDiskRoom(int64_t bytes)
{
  diskRoom = bytes;
}

File *makeFile(void *owner, const char *path, uint32_t access)
{
  if (!path) return NULL;
  if (access > FILE_CODE_CREATE_NEW) printf("makeFile bad access code %d for '%s'\n", (int)access, path);
  File *file = allocFile(owner, path, access);
  if (!file) return NULL;
  file->handle = openPlatformFile(path, access);
  if (file->handle == fileInvalidHandle) {
    if (access != FILE_CODE_READ_EXISTING) printFileError("creating", path);
    releaseFile(file);
    return NULL;
  }
  if (access == FILE_CODE_APPEND && seekPlatformFile(file->handle, 0, 1) != 0) {
    printFileError("positioning", path);
    closeFileHandle(file);
    releaseFile(file);
    return NULL;
  }
  return file;
}

File *makeAtomicFile(void *owner, const char *path)
{
  if (!path) return NULL;
  // The temporary name lies in the target's own folder, so that the final
  // rename never crosses a volume. It is created new: opening a name that is
  // already there would write through whatever it is (a link, another
  // writer's temporary).
  for (int i = 0; i < atomicNameTries; i++) {
    uint32_t serial = __atomic_add_fetch(&atomicCounter, 1, __ATOMIC_RELAXED);
    String *temp = makeStringf("%s.%u-%u-%u.orbtmp", path, processid(), threadid(), serial);
    if (!temp) return NULL;
    File *file = allocFile(owner, temp->text, FILE_CODE_CREATE_NEW);
    freeString(temp);
    if (!file) return NULL;
    file->handle = openPlatformFile(file->path->text, FILE_CODE_CREATE_NEW);
    if (file->handle == fileInvalidHandle) {
      uint32_t error = getPlatformFileError();
      if (error == errorFileExists || error == errorAlreadyExists) {
        releaseFile(file);
        continue;
      }
      printFileError("creating", file->path->text);
      releaseFile(file);
      return NULL;
    }
    file->target = makeStringc(path);
    if (!file->target) {
      // Not yet marked as uncommitted, so freeFile would leave the new
      // temporary behind: it is removed here.
      closeFileHandle(file);
      deletePlatformFile(file->path->text);
      releaseFile(file);
      return NULL;
    }
    return file;
  }
  printf("Error [no free temporary name] creating file '%s'\n", path);
  return NULL;
}

int commitFile(File *file)
{
  if (!file || !file->target) return -2;
  int rc = closeFileHandle(file);
  if (rc == 0 && renamePlatformFile(file->path->text, file->target->text) != 0) {
    printFileError("writing", file->target->text);
    rc = -1;
  }
  if (rc != 0) {
    deletePlatformFile(file->path->text);
    return FILE_WRITE_FAILED;
  }
  freeString(file->target);
  file->target = NULL;
  return 0;
}

void freeFile(File *file)
{
  if (!file) return;
  closeFileHandle(file);
  if (file->target) deletePlatformFile(file->path->text);  // never committed
  releaseFile(file);
}

uint64_t getFileSize(File *file)
{
  uint64_t size = 0;
  if (!file || sizePlatformFile(file->handle, &size) != 0) return 0;
  return size;
}

int readFileData(File *file, void *buffer, int32_t offset, uint64_t count, uint64_t *read)
{
  if (count > fileMaxCount) return FILE_TOO_MUCH;
  if (seekPlatformFile(file->handle, offset, 0) != 0) {
    printFileError("positioning", file->path->text);
    return FILE_SEEK_FAILED;
  }
  uint32_t got = 0;
  int rc = readPlatformFile(file->handle, buffer, (uint32_t)count, &got);
  if (rc == 0 && got == 0) setPlatformFileError(errorHandleEof);  // the same text on every platform
  if (rc != 0 || got == 0) {
    printFileError("reading", file->path->text);
    return FILE_READ_FAILED;
  }
  if (read) *read = got;
  return 0;
}

int readFileString(File *file, String **string, int32_t offset, uint64_t count)
{
  if (count > fileMaxCount) return FILE_TOO_MUCH;
  *string = NULL;
  String *s = makeString(NULL, NULL, (int32_t)count);
  if (!s) return FILE_NO_MEMORY;
  uint64_t got = 0;
  int rc = readFileData(file, s->text, offset, count, &got);
  if (rc != 0) {
    freeString(s);
    return rc;
  }
  s->text[got] = 0;
  *string = s;
  return 0;
}

int writeFileData(File *file, const void *buffer, uint64_t count)
{
  if (count > fileMaxCount) return FILE_TOO_MUCH;
  uint32_t want = (uint32_t)count;
  bool full = diskRoom >= 0 && (int64_t)count > diskRoom;
  if (full) want = (uint32_t)diskRoom;
  uint32_t put = 0;
  int rc = want ? writePlatformFile(file->handle, buffer, want, &put) : 0;
  if (diskRoom >= 0) diskRoom -= put;
  if (full && rc == 0) setPlatformFileError(errorDiskFull);
  if (rc != 0 || put < count) {
    printFileError("writing", file->path->text);
    return FILE_WRITE_FAILED;
  }
  return 0;
}

void printFileError(const char *operation, const char *path)
{
  char buffer[100];
  const char *text = errorText(getPlatformFileError(), buffer, sizeof buffer);
  printf("Error [%s] %s file '%s'\n", text, operation, path ? path : "");
}

int isSameFile(const char *a, const char *b)
{
  return a && b && isSamePlatformFile(a, b);
}

struct FileLock {
  void *handle;
};

FileLock *makeFileLock(const char *path)
{
  if (!path || !path[0]) return NULL;
  FileLock *lock = (FileLock *)allocRecord(sizeof(FileLock), "Could not malloc for FileLock");
  if (!lock) return NULL;
  lock->handle = lockPlatformPath(path);
  if (lock->handle == fileInvalidHandle) {
    kqxfree(lock);
    return NULL;
  }
  return lock;
}

void freeFileLock(FileLock *lock)
{
  if (!lock) return;
  unlockPlatformPath(lock->handle);
  kqxfree(lock);
}
