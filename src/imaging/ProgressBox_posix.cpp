// The native build's ProgressBox: the record without a dialog, so that map
// tasks report and cancel as on Windows.
#include <stddef.h>

#include "foundation/Mutex.h"
#include "imaging/ProgressBox.h"

ProgressBox *makeProgressBox(AppBase *app, Window *window, const char *title, int cancellable)
{
  (void)cancellable;
  ProgressBox *box = makeProgressBoxRecord(app, window, title);
  if (!box) return NULL;
  if (claimProgressBoxSlot(box) != 0) {
    freeProgressBoxRecord(box);
    return NULL;
  }
  return box;
}

void closeProgressBox(ProgressBox *box)
{
  if (!box) return;
  lockMutex(box->lock);
  box->closing = 1;
  unlockMutex(box->lock);
  releaseProgressBoxSlot(box);
  freeProgressBoxRecord(box);
}
