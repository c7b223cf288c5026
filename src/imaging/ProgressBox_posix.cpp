// The native build's ProgressBox: the record without a dialog, so that map
// tasks report and cancel as on Windows. At most one is open at a time.
#include <stdio.h>

#include "foundation/Mutex.h"
#include "imaging/ProgressBox.h"

namespace {

ProgressBox *openBox = NULL;  // the one open box, swapped atomically

}  // namespace

ProgressBox *makeProgressBox(AppBase *app, Window *window, const char *title, int cancellable)
{
  (void)cancellable;
  ProgressBox *expected = NULL;
  ProgressBox *box = makeProgressBoxRecord(app, window, title);
  if (!box) return NULL;
  if (!__atomic_compare_exchange_n(&openBox, &expected, box, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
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
  ProgressBox *expected = box;
  __atomic_compare_exchange_n(&openBox, &expected, (ProgressBox *)NULL, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  freeProgressBoxRecord(box);
}
