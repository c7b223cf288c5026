// The native build has no dialogs: the tests set the answer the next
// selector gives. Names are taken as ISO 8859-1 here.
#include <string.h>

#include "foundation/memory.h"
#include "imaging/Selector.h"

namespace {
char standIn[SELECTOR_PATH_SIZE];
int hasStandIn;
void (*during)(void *);
void *duringContext;
}  // namespace

void setSelectorStandInDuring(void (*fn)(void *context), void *context)
{
  during = fn;
  duringContext = context;
}

void setSelectorStandIn(const char *answer)
{
  hasStandIn = answer != NULL;
  if (answer) kqxstrncpy(standIn, answer, sizeof standIn);
}

int selector(HWND owner, int type, char *path, const char *defaultName, const char *title, const char *prompt,
             int fileRequired, int save)
{
  if (during) during(duringContext);
  if (!hasStandIn) return SELECTOR_NONE;
  hasStandIn = 0;
  if (takeSelectorName(standIn, path, SELECTOR_PATH_SIZE) != 0) return SELECTOR_NONE;
  if (fileRequired && addSelectorExtension(type, path, SELECTOR_PATH_SIZE) != 0) return SELECTOR_FAILED;
  return SELECTOR_CHOSEN;
}

int narrowSelectorName(const uint16_t *wide, int units, char *out, int size)
{
  if (!wide || !out || units < 0 || units > SELECTOR_PATH_SIZE - 1 || units + 1 > size) return -1;
  for (int i = 0; i < units; i++) {
    if (wide[i] == 0 || wide[i] > 0xFF) return -1;
    out[i] = (char)wide[i];
  }
  out[units] = 0;
  return units;
}

int widenSelectorName(const char *name, uint16_t *out, int size)
{
  if (!name || !out) return -1;
  int n = (int)strlen(name);
  if (n > SELECTOR_PATH_SIZE - 1 || n + 1 > size) return -1;
  for (int i = 0; i <= n; i++) out[i] = (unsigned char)name[i];
  return n;
}
