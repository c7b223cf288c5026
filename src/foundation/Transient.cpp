#include "foundation/Transient.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "foundation/Mutex.h"
#include "foundation/folders.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

const char readMeText[] =
    "This folder contains transient files for Orbelund and will be deleted \r\n"
    "(with its contents) when Orbelund is closed. \r\n\r\n"
    "Please do not place your own data in this folder.";

bool isSeparator(char c)
{
  return c == '\\' || c == '/';
}

char upper(char c)
{
  return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

bool holdsPathCharacters(const char *name)
{
  return strpbrk(name, ":\\/") != NULL;
}

// The folder path must end in a separator and the transient folder's own
// name; anything else (a cut or damaged path) is never emptied.
bool isOwnFolder(const Transient *t)
{
  size_t n = strlen(t->folder), k = strlen(t->leaf);
  if (k == 0 || n <= k || n > 260) return false;
  return isSeparator(t->folder[n - k - 1]) && strcmp(t->folder + n - k, t->leaf) == 0;
}

struct EmptyWalk {
  const char *folder;
};

void deleteEntry(void *context, const char *name, int kind)
{
  EmptyWalk *walk = (EmptyWalk *)context;
  if (kind != TRANSIENT_FILE) return;  // sub-folders are not entered
  char path[261];
  int n = snprintf(path, sizeof path, "%s\\%s", walk->folder, name);
  if (n < 0 || n >= (int)sizeof path) return;  // a cut path could name another file
  deleteTransientFile(path);
}

}  // namespace

Transient *makeTransient(void *owner, const char *folder, const char *name)
{
  Transient *t = (Transient *)allocRecord(sizeof(Transient), "Could not malloc for Transient structure");
  if (!t) return NULL;
  t->owner = owner;
  t->counterLock = makeMutex(t, "TransientCounter");
  if (!t->counterLock) {
    printf("Error trying to make mutexcounter for Transient\n");
    kqxfree(t);
    return NULL;
  }
  t->created = (uint32_t)time(NULL);
  // A name that is not a plain folder name, or a path that would be cut,
  // could name some other folder, which would then be emptied: refused.
  int bits = (int)sizeof(void *) * 8;
  int k = snprintf(t->leaf, sizeof t->leaf, "%s%d", name ? name : "", bits);
  int n = snprintf(t->folder, 261, "%s\\%s", folder ? folder : "", t->leaf);
  if (!name || !*name || holdsPathCharacters(name) || k >= (int)sizeof t->leaf || n < 0 || n > 260) {
    printf("Transient folder refused for '%s' in '%s'\n", name ? name : "", folder ? folder : "");
    freeMutex(t->counterLock);
    kqxfree(t);
    return NULL;
  }
  if (diag) printf("Transient dirname is '%s'\n", t->folder);
  emptyTransient(t);
  makeTransientFolder(t->folder);
  String *readMe = newTransientName(t, "ReadMe.txt");
  if (readMe && putfile(readMe->text, readMeText, (int64_t)strlen(readMeText)) != 0)
    printf("Could not write transient ReadMe file '%s'\n", readMe->text);
  freeString(readMe);
  return t;
}

void freeTransient(Transient *transient)
{
  if (!transient) return;
  emptyTransient(transient);
  freeMutex(transient->counterLock);
  kqxfree(transient);
}

void emptyTransient(Transient *t)
{
  if (!t) return;
  if (!isOwnFolder(t)) {
    printf("Transient folder not emptied: '%s'\n", t->folder);
    return;
  }
  switch (getTransientKind(t->folder)) {
  case TRANSIENT_FOLDER: break;
  case TRANSIENT_LINK:
    // Something put a link where the folder belongs: remove the link alone,
    // so that nothing it points to is touched.
    removeTransientLink(t->folder);
    return;
  default: return;  // missing, or a file that is not ours to delete
  }
  EmptyWalk walk = {t->folder};
  listTransientFolder(t->folder, deleteEntry, &walk);
  removeTransientFolder(t->folder);
}

String *newTransientName(Transient *t, const char *name)
{
  if (!t || !name) return NULL;
  lockMutex(t->counterLock);
  int n = ++t->counter;
  unlockMutex(t->counterLock);
  char copy[261];
  kqxstrncpy(copy, name, sizeof copy);
  char *dot = strrchr(copy, '.');
  const char *extension = "";
  if (dot) {
    *dot = 0;
    extension = dot + 1;
  }
  return makeStringf("%s\\_%s_%u_%d.%s", t->folder, copy, t->created % 1000000u, n, extension);
}

String *makeTransientName(Transient *t, const char *name)
{
  if (!t || !name || holdsPathCharacters(name)) return NULL;
  return newTransientName(t, name);
}

int isTransientFile(Transient *t, const char *path)
{
  if (!t || !path) return 0;
  size_t n = strlen(t->folder);
  for (size_t i = 0; i < n; i++)
    if (upper(path[i]) != upper(t->folder[i])) return 0;  // also stops at the path's end
  if (!isSeparator(path[n]) || !path[n + 1]) return 0;
  const char *entry = path + n + 1;
  if (holdsPathCharacters(entry)) return 0;
  // "." and ".." name the folder itself and its parent, not entries in it.
  if (!strcmp(entry, ".") || !strcmp(entry, "..")) return 0;
  return 1;
}

String *findTransientExecutable(Transient *t, const char *extension)
{
  if (!t || !extension) return NULL;
  char name[261];
  int k = snprintf(name, sizeof name, "testfile.%s", extension);
  if (k < 0 || k >= (int)sizeof name || holdsPathCharacters(name)) return NULL;
  String *path = newTransientName(t, name);
  if (!path) return NULL;
  char text[300];
  snprintf(text, sizeof text, "Test file with extension '%s'", extension);
  int64_t rc = putfile(path->text, text, (int64_t)strlen(text));
  if (rc != 0) {
    if (rc < 0) {
      printf("Transient could not open file '%s'\n", path->text);
    } else {
      printf("Transient could not write file '%s'\n", path->text);
      deleteTransientFile(path->text);
    }
    freeString(path);
    return NULL;
  }
  char program[261];
  String *found = NULL;
  if (findTransientProgram(path->text, program, sizeof program) == 0) found = makeStringc(program);
  deleteTransientFile(path->text);
  freeString(path);
  return found;
}
