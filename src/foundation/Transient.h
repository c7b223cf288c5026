// Transient: a private scratch folder in the data folder for files that live
// only while the program runs. It is emptied and removed when it is made and
// again at exit, and it hands out unique file names inside it.
#pragma once
#include <stdint.h>

#include "foundation/folders.h"

struct Mutex;
struct String;

struct Transient {
  void *owner;
  char folder[PATH_SIZE];  // "%s\%s%d" of the data folder, the name and the pointer width
  uint32_t created;    // seconds since 1970 when made (low 32 bits)
  Mutex *counterLock;  // "TransientCounter": guards counter
  int32_t counter;     // unique names handed out so far
  char leaf[PATH_SIZE];  // the folder's own name; nothing is emptied under any other
};

Transient *makeTransient(void *owner, const char *folder, const char *name);
void freeTransient(Transient *transient);
void emptyTransient(Transient *transient);
// A unique path in the folder for a file called name, keeping its extension:
// NULL when that path would be longer than 260 characters (never cut, which
// could change the extension) or for a missing argument.
String *newTransientName(Transient *transient, const char *name);
String *makeTransientName(Transient *transient, const char *name);
int isTransientFile(Transient *transient, const char *path);
String *findTransientExecutable(Transient *transient, const char *extension);

// Platform seam. Nothing here follows a link: a link is an entry of its own.
enum {
  TRANSIENT_MISSING = -1,
  TRANSIENT_FILE = 0,
  TRANSIENT_FOLDER = 1,       // a folder, or a link to one (never entered)
  TRANSIENT_LINK = 2,         // the path itself is a link (symbolic link or junction)
};
int getTransientKind(const char *path);  // TRANSIENT_LINK only for the path given, not for entries
// Calls fn for each entry directly inside folder ("." and ".." left out) with
// TRANSIENT_FILE (files and links to files) or TRANSIENT_FOLDER.
void listTransientFolder(const char *folder, void (*fn)(void *context, const char *name, int kind), void *context);
void deleteTransientFile(const char *path);  // a file, or a link to a file (the link itself)
void removeTransientLink(const char *path);  // the link itself, never what it points to
void removeTransientFolder(const char *path);  // an empty folder
void makeTransientFolder(const char *path);
// The program associated with the file: 0 and its path in out, or -1.
int findTransientProgram(const char *file, char *out, int size);
