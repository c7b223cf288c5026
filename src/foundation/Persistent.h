// Persistent: the settings file, read and written one key at a time as text.
// The module knows nothing of the keys: every value is a string, and an
// absent or empty value means that the caller's own default applies.
#pragma once
#include "foundation/folders.h"

struct Mutex;

struct Persistent {
  void *owner;
  char path[PATH_SIZE];  // "%s\%s.ini" of the folder and the name; empty when that would not fit
  Mutex *saveLock; // "PersistentSave": one read-edit-replace of the file at a time
  int32_t lockRefusalTold;  // the user was told that the file's lock could not be had
};

// A settings path that would not fit in 260 characters is never cut (a cut
// path names some other file): it is refused with a line on the console, and
// the record then reads every key as empty and refuses every save.
Persistent *makePersistent(void *owner, const char *folder, const char *name);
void freePersistent(Persistent *persistent);

// One key of a batch: a NULL value deletes the key.
struct PersistentKey {
  const char *key;
  const char *value;
};

// Copies the key's value (at most size - 1 characters and a NUL) into buffer.
// An absent file, section or key gives the empty text. Returns the number of
// characters copied, or -2 for a missing argument (the buffer then is left
// untouched).
int getPersistent(Persistent *persistent, const char *section, const char *key, char *buffer, int size);

// A value that names a file or folder (a map, the elevation or icon folder,
// the GPX template). As getPersistent, except that a value that does not fit
// in size - 1 characters is refused rather than cut, since a cut path names
// some other file: the buffer then holds the empty text (so the caller's
// default applies), a console line names the section and key, and the
// result is PERSISTENT_TOO_LONG.
enum { PERSISTENT_TOO_LONG = -3 };
int getPersistentPath(Persistent *persistent, const char *section, const char *key, char *buffer, int size);

// Writes the value for the key; a NULL value deletes the key. Returns 0, -1
// when the platform refuses, the file's lock cannot be had, or the text would
// not stay one key (a line break
// anywhere, '=' in the key, ']' in the section, a key that starts with '['),
// or -2 for a missing record, section or key. The settings file is replaced
// whole through the atomic file writer, so a failed save leaves the old file
// as it was; saves take turns under a lock of the file (makeFileLock) held
// from reading to replacing, so no save of any thread or process sharing the
// file loses another's key. A save that cannot have the lock (something else
// at the lock file's name, another copy of the program hanging while it
// saves) fails, and the first such failure of the record tells the user with
// a warning box (showSysOrgWarning); later ones print a line under diag.
int savePersistent(Persistent *persistent, const char *section, const char *key, const char *value);

// Writes several keys of one section with one replacement of the file: the
// values are applied in order (a key given twice keeps its last value), and a
// reader sees either the old file or every key of the batch. Returns as
// savePersistent; a key that would not stay one key refuses the whole batch,
// and nothing is written then. A count of 0 writes nothing and returns 0.
int savePersistentKeys(Persistent *persistent, const char *section, const PersistentKey *keys, int count);
