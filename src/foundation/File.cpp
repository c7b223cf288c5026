#include "foundation/File.h"

#include <stdio.h>
#include <string.h>

#include "foundation/String.h"
#include "foundation/folders.h"
#include "foundation/memory.h"

namespace {

const uint32_t errorFileNotFound = 2;
const uint32_t errorPathNotFound = 3;
const uint32_t errorHandleEof = 38;
const uint32_t errorFileExists = 80;
const uint32_t errorAlreadyExists = 183;
const uint32_t errorDiskFull = 112;
const uint32_t errorFilenameTooLong = 206;

// Temporary names taken in a row before a save gives up: each one taken means
// a stale temporary or a planted name, never a reason to open it.
const int atomicNameTries = 100;

// Makes the temporary names of one process unique between its threads' writes.
uint32_t atomicCounter;

// The longest path Windows opens without long-path support: MAX_PATH counts
// the NUL. A temporary name longer than its target and this fails where the
// target itself would not.
const size_t tempPathLimit = MAX_PATH_CHARS - 1;
// The fewest characters a short temporary name has: '~' and four letters or
// digits, 1.7 million names for the writers of one folder at one moment.
const size_t shortTempLeast = 5;
const size_t shortTempMost = 13;

// Room left on the simulated full disk; negative when not simulating.
int64_t diskRoom = -1;

// How long makeFileLock waits (tests shorten it).
uint32_t lockWait = fileLockWaitMs;

const char *errorText(uint32_t code, char *buffer, size_t size)
{
  switch (code) {
  case 2: return "file not found";
  case 3: return "path not found";
  case 5: return "access denied";
  case 15: return "invalid drive";
  case 19: return "write protect";
  case 32: return "sharing violation";
  case fileErrorNotRegular: return "not a regular file";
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
    // Reading outside data, only a missing file goes unsaid: the caller
    // tells that case itself, and any other refusal (a pipe, a device, a
    // folder, a locked file) is named here.
    uint32_t error = getPlatformFileError();
    if (access != FILE_CODE_READ_EXISTING) printFileError("creating", path);
    else if (error != errorFileNotFound && error != errorPathNotFound) printFileError("opening", path);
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

namespace {

// The length of the folder part of path, its last separator included.
size_t folderLength(const char *path)
{
  size_t n = strlen(path);
  while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/' && path[n - 1] != ':') n--;
  return n;
}

// The temporary name of one try at an atomic write of path: the target's
// name with the process, the thread and the try's serial number behind it,
// or, where that would pass the path limit, '~' and up to twelve letters and
// digits drawn from the same three in the same folder, no longer than the
// limit allows. NULL when out of memory.
String *makeTempName(const char *path, size_t limit, uint32_t serial)
{
  String *temp = makeStringf("%s.%u-%u-%u.orbtmp", path, processid(), threadid(), serial);
  if (!temp || strlen(temp->text) <= limit) return temp;
  freeString(temp);
  size_t folder = folderLength(path), room = limit - folder;
  size_t length = room < shortTempMost ? room : shortTempMost;
  // Every bit of the three spread over the letters: writers of other
  // processes and threads draw other names. A name that is taken all the
  // same is passed over for the next serial number.
  uint64_t x = ((uint64_t)processid() << 32 ^ threadid()) ^ (uint64_t)serial * 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  char leaf[shortTempMost + 1];
  leaf[0] = '~';
  for (size_t i = 1; i < length; i++, x /= 36) leaf[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
  leaf[length] = 0;
  return makeStringf("%.*s%s", (int)folder, path, leaf);
}

}  // namespace

File *makeAtomicFile(void *owner, const char *path)
{
  if (!path) return NULL;
  // Windows opens a path no longer than tempPathLimit (or than the target,
  // where the platform took a longer one): the temporary name stays within
  // it, so a target near the limit saves like any other. One too near it
  // for even a short name in its folder is refused before anything is made.
  size_t limit = strlen(path) > tempPathLimit ? strlen(path) : tempPathLimit;
  if (limit - folderLength(path) < shortTempLeast) {
    printf("File path refused (no room for its temporary file within %d characters): '%s'\n", (int)limit, path);
    setPlatformFileError(errorFilenameTooLong);
    return NULL;
  }
  // The temporary name lies in the target's own folder, so that the final
  // rename never crosses a volume. It is created new: opening a name that is
  // already there would write through whatever it is (a link, another
  // writer's temporary).
  for (int i = 0; i < atomicNameTries; i++) {
    uint32_t serial = __atomic_add_fetch(&atomicCounter, 1, __ATOMIC_RELAXED);
    String *temp = makeTempName(path, limit, serial);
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
  lock->handle = lockPlatformPath(path, __atomic_load_n(&lockWait, __ATOMIC_RELAXED));
  if (lock->handle == fileInvalidHandle) {
    kqxfree(lock);
    return NULL;
  }
  return lock;
}

uint32_t setFileLockWait(uint32_t milliseconds)
{
  return __atomic_exchange_n(&lockWait, milliseconds, __ATOMIC_RELAXED);
}

void freeFileLock(FileLock *lock)
{
  if (!lock) return;
  unlockPlatformPath(lock->handle);
  kqxfree(lock);
}
