#include "foundation/Persistent.h"

#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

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

}  // namespace

Persistent *makePersistent(void *owner, const char *folder, const char *name)
{
  Persistent *p = (Persistent *)allocRecord(sizeof(Persistent), "Could not malloc for Persistent structure");
  if (!p) return NULL;
  p->owner = owner;
  snprintf(p->path, sizeof p->path, "%s\\%s.ini", folder ? folder : "", name ? name : "");
  return p;
}

void freePersistent(Persistent *persistent)
{
  kqxfree(persistent);
}

int getPersistent(Persistent *persistent, const char *section, const char *key, char *buffer, int size)
{
  if (!persistent || !section || !key || !buffer || size <= 0) return -2;
  buffer[0] = 0;
  return readPlatformProfile(persistent->path, section, key, buffer, size);
}

int savePersistent(Persistent *persistent, const char *section, const char *key, const char *value)
{
  // A missing key would delete the whole section on the platform; no caller
  // means that, so it is refused like a missing record.
  if (!persistent || !section || !key) return -2;
  if (diag && value && strlen(value) > 260) printf("savePersistent: value length is %d\n", (int)strlen(value));
  if (breaksFormat(section, key, value)) {
    if (diag) printf("savePersistent: refused [%s] key with a line break or separator\n", section);
    return -1;
  }
  return writePlatformProfile(persistent->path, section, key, value);
}
