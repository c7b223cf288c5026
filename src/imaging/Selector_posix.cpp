// The native build has no dialogs: the tests set the answer the next
// selector gives.
#include <string.h>

#include "foundation/memory.h"
#include "imaging/Selector.h"

namespace {
// The answer for the next selector call only; hasStandIn says whether one is waiting.
char standIn[SELECTOR_PATH_SIZE];
int hasStandIn;
// Called at the start of every selector call, whether or not an answer is waiting.
void (*during)(void *);
void *duringContext;
char standInDefault[SELECTOR_PATH_SIZE];
}  // namespace

void setSelectorStandInDuring(void (*fn)(void *context), void *context)
{
  during = fn;
  duringContext = context;
}

const char *getSelectorStandInDefault(void)
{
  return standInDefault;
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
  // Cleared first, so a later call without a new answer gives SELECTOR_NONE.
  hasStandIn = 0;
  kqxstrncpy(standInDefault, defaultName ? defaultName : "", sizeof standInDefault);
  if (takeSelectorName(standIn, path, SELECTOR_PATH_SIZE) != 0) return SELECTOR_NONE;
  // File types get their default extension here; -1 from addSelectorExtension becomes
  // SELECTOR_FAILED.
  if (fileRequired && addSelectorExtension(type, path, SELECTOR_PATH_SIZE, save) != 0) return SELECTOR_FAILED;
  return SELECTOR_CHOSEN;
}
