#include "foundation/Persistent.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/Mutex.h"
#include "foundation/SysOrg.h"
#include "foundation/memory.h"
#include "foundation/profiletext.h"
#include "foundation/switches.h"

namespace {

const uint32_t errorFileNotFound = 2;
const uint32_t errorPathNotFound = 3;

bool hasLineBreak(const char *text)
{
  return strpbrk(text, "\r\n") != NULL;
}

// A name or value that the file's line format cannot hold as one key: it
// would make other keys or sections on the next read.
bool breaksFormat(const char *section, const char *key, const char *value)
{
  if (hasLineBreak(section) || hasLineBreak(key) || (value && hasLineBreak(value))) return true;
  if (strchr(section, ']') || strchr(key, '=')) return true;
  const char *k = key + strspn(key, " \t");
  return *k == '[';
}

// The whole settings text (kqxmalloc) in *text and its length, *text NULL for
// a missing file; or -1 when the file is there but cannot be read: a save must
// then leave it alone rather than replace it with only the new key.
int readSettingsText(const char *path, char **text, size_t *length)
{
  *text = NULL;
  *length = 0;
  // Only the platform's own "not found" means an absent file: a record the
  // allocator refused leaves the error as it was, and a stale "not found"
  // from some earlier call would make the save write a file of only the new
  // keys, losing every other key.
  setPlatformFileError(0);
  File *file = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  if (!file) {
    uint32_t e = getPlatformFileError();
    return e == errorFileNotFound || e == errorPathNotFound ? 0 : -1;
  }
  uint64_t size = getFileSize(file);
  int rc = size > fileMaxCount ? -1 : 0;
  char *bytes = rc == 0 ? (char *)kqxmalloc(size + 1) : NULL;
  if (!bytes) rc = -1;
  uint64_t got = 0;
  if (rc == 0 && size > 0 && readFileData(file, bytes, 0, size, &got) != 0) rc = -1;
  freeFile(file);
  if (rc != 0) {
    kqxfree(bytes);
    return -1;
  }
  bytes[got] = 0;
  *text = bytes;
  *length = (size_t)got;
  return 0;
}

// While the lock cannot be had every save fails: the user is told once, at
// the first, rather than at every save. The box is shown after the save lock
// is let go, since it lets other messages (and their saves) run meanwhile.
void tellLockRefused(Persistent *persistent)
{
  if (__atomic_exchange_n(&persistent->lockRefusalTold, 1, __ATOMIC_ACQ_REL)) return;
  char text[PATH_SIZE + 100];
  snprintf(text, sizeof text, "Could not lock the settings file '%s' so settings were not saved", persistent->path);
  showSysOrgWarning(text);
}

int writeSettingsText(const char *path, const char *text, size_t length)
{
  File *file = makeAtomicFile(NULL, path);
  if (!file) return -1;
  int rc = writeFileData(file, text, length);
  if (rc == 0) rc = commitFile(file);
  freeFile(file);
  return rc == 0 ? 0 : -1;
}

}  // namespace

Persistent *makePersistent(void *owner, const char *folder, const char *name)
{
  Persistent *p = (Persistent *)allocRecord(sizeof(Persistent), "Could not malloc for Persistent structure");
  if (!p) return NULL;
  p->owner = owner;
  p->saveLock = makeMutex(p, "PersistentSave");
  if (!p->saveLock) {
    printf("Could not malloc for Persistent structure\n");
    kqxfree(p);
    return NULL;
  }
  char file[PATH_SIZE];
  int n = snprintf(file, sizeof file, "%s.ini", name ? name : "");
  if (n < 0 || n >= (int)sizeof file || joinpath(p->path, sizeof p->path, folder ? folder : "", file) != 0) {
    p->path[0] = 0;
    printf("Settings path refused (longer than %d characters): '%s\\%s.ini'\n", MAX_PATH_CHARS,
           folder ? folder : "", name ? name : "");
  }
  return p;
}

void freePersistent(Persistent *persistent)
{
  if (!persistent) return;
  freeMutex(persistent->saveLock);
  kqxfree(persistent);
}

namespace {

// One key's value. A path must come whole: one longer than the buffer is
// refused rather than cut, since a cut path names another file.
int readPersistentValue(Persistent *persistent, const char *section, const char *key, char *buffer, int size,
                        bool whole)
{
  if (!persistent || !section || !key || !buffer || size <= 0) return -2;
  buffer[0] = 0;
  if (!persistent->path[0]) return 0;
  char *text;
  size_t length;
  if (readSettingsText(persistent->path, &text, &length) != 0 || !text) return 0;
  int n = 0;
  if (whole && findProfileValueLength(text, length, section, key) > (size_t)size - 1) {
    printf("Setting [%s] %s refused: the path is longer than %d characters\n", section, key, size - 1);
    n = PERSISTENT_TOO_LONG;
  } else {
    n = findProfileValue(text, length, section, key, buffer, size);
  }
  kqxfree(text);
  return n;
}

}  // namespace

int getPersistent(Persistent *persistent, const char *section, const char *key, char *buffer, int size)
{
  return readPersistentValue(persistent, section, key, buffer, size, false);
}

int getPersistentPath(Persistent *persistent, const char *section, const char *key, char *buffer, int size)
{
  return readPersistentValue(persistent, section, key, buffer, size, true);
}

namespace {

// Checks every key first, so that a batch with one bad key writes none of them.
int checkKeys(Persistent *persistent, const char *section, const PersistentKey *keys, int count)
{
  // A missing key would delete the whole section on the platform; no caller
  // means that, so it is refused like a missing record.
  if (!persistent || !section || !keys || count < 0) return -2;
  for (int i = 0; i < count; i++)
    if (!keys[i].key) return -2;
  for (int i = 0; i < count; i++) {
    const char *value = keys[i].value;
    if (diag && value && strlen(value) > 260) printf("savePersistent: value length is %d\n", (int)strlen(value));
    if (breaksFormat(section, keys[i].key, value)) {
      if (diag) printf("savePersistent: refused [%s] key with a line break or separator\n", section);
      return -1;
    }
  }
  return persistent->path[0] ? 0 : -1;
}

}  // namespace

int savePersistentKeys(Persistent *persistent, const char *section, const PersistentKey *keys, int count)
{
  int rc = checkKeys(persistent, section, keys, count);
  if (rc != 0 || count == 0) return rc;
  // Read, edit and replace as one step: two threads saving at once would
  // otherwise each publish a text without the other's key.
  lockMutex(persistent->saveLock);
  // Other copies of the program (another install, one data folder) save to
  // the same file: the lock is held across processes too. A save that cannot
  // have it fails rather than risk another's key.
  setPlatformFileError(0);
  FileLock *fileLock = makeFileLock(persistent->path);
  if (!fileLock) {
    // The platform's refusal, not a record the allocator refused.
    bool refused = getPlatformFileError() != 0;
    if (diag) printf("savePersistent: the settings file could not be locked\n");
    unlockMutex(persistent->saveLock);
    if (refused) tellLockRefused(persistent);
    return -1;
  }
  char *text;
  size_t length;
  rc = readSettingsText(persistent->path, &text, &length);
  bool writes = text != NULL;
  for (int i = 0; i < count; i++)
    if (keys[i].value) writes = true;
  if (rc == 0 && writes) {  // deleting from an absent file makes no file
    char *edited = NULL;
    size_t n = length;
    for (int i = 0; i < count && rc == 0; i++) {
      const char *current = edited ? edited : text ? text : "";
      char *next = editProfileText(current, n, section, keys[i].key, keys[i].value, &n);
      kqxfree(edited);
      edited = next;
      if (!edited) rc = -1;
    }
    // One replacement of the file for the whole batch: a reader sees either
    // none of its keys or all of them. A batch that changes nothing (a window
    // placed where it was saved) leaves the file as it is: a replacement is
    // a flushed write, which every start would otherwise pay for.
    bool same = rc == 0 && text && n == length && memcmp(edited, text, n) == 0;
    if (rc == 0 && !same) rc = writeSettingsText(persistent->path, edited, n);
    kqxfree(edited);
  }
  kqxfree(text);
  freeFileLock(fileLock);
  unlockMutex(persistent->saveLock);
  return rc;
}

int savePersistent(Persistent *persistent, const char *section, const char *key, const char *value)
{
  if (!key) return -2;
  PersistentKey one = {key, value};
  return savePersistentKeys(persistent, section, &one, 1);
}
