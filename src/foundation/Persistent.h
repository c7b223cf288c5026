// Persistent: the settings file, read and written one key at a time as text.
// The module knows nothing of the keys: every value is a string, and an
// absent or empty value means that the caller's own default applies.
#pragma once

struct Persistent {
  void *owner;
  char path[261];  // "%s\%s.ini" of the folder and the name, at most 260 characters
};

Persistent *makePersistent(void *owner, const char *folder, const char *name);
void freePersistent(Persistent *persistent);

// Copies the key's value (at most size - 1 characters and a NUL) into buffer.
// An absent file, section or key gives the empty text. Returns the number of
// characters copied, or -2 for a missing argument (the buffer then is left
// untouched).
int getPersistent(Persistent *persistent, const char *section, const char *key, char *buffer, int size);

// Writes the value for the key; a NULL value deletes the key. Returns 0, -1
// when the platform refuses or the text would not stay one key (a line break
// anywhere, '=' in the key, ']' in the section, a key that starts with '['),
// or -2 for a missing record, section or key. The settings file is replaced
// whole, so a failed save leaves the old file as it was.
int savePersistent(Persistent *persistent, const char *section, const char *key, const char *value);

// Platform seam: one read or write of the settings file at path.
int readPlatformProfile(const char *path, const char *section, const char *key, char *buffer, int size);
int writePlatformProfile(const char *path, const char *section, const char *key, const char *value);
