/*
 * Holds the part of a ProgressBox shared by both platforms. One box at a time is open, through an
 * atomic compare-and-swap on openBox. The worker's percentage and status are stored under the
 * record's mutex, and the cancel flag is set and read atomically. A tick turns a snapshot of these
 * into what the controls show. The closing flag, read under the same mutex, decides whether the
 * dialog's destruction or closeProgressBox frees the record.
 */
#include "imaging/ProgressBox.h"

#include <stdio.h>
#include <string.h>

#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/clocks.h"
#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

// Set by the application at start and read on ticks without a lock.
ProgressDurationFormat durationFormat = NULL;
ProgressBox *openBox = NULL;  // the one open box, swapped atomically

// The worker may report any number: the bar takes 0 .. 100, and a share of
// nothing (NaN) shows as 0.
double clampPercent(double percent)
{
  if (!(percent >= 0)) return 0;
  return percent > 100 ? 100 : percent;
}

}  // namespace

int claimProgressBoxSlot(ProgressBox *box)
{
  ProgressBox *expected = NULL;
  // Succeeds only while no box holds the slot; a second claim returns -1 and leaves the first box
  // in place.
  return __atomic_compare_exchange_n(&openBox, &expected, box, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ? 0 : -1;
}

void releaseProgressBoxSlot(ProgressBox *box)
{
  ProgressBox *expected = box;
  // Clears the slot only when this box holds it, so releasing a box that never claimed it cannot
  // free another box's place.
  __atomic_compare_exchange_n(&openBox, &expected, (ProgressBox *)NULL, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

int isProgressBoxOpen(void)
{
  return __atomic_load_n(&openBox, __ATOMIC_ACQUIRE) != NULL;
}

void setProgressBoxDurationFormat(ProgressDurationFormat format)
{
  durationFormat = format;
}

ProgressBox *makeProgressBoxRecord(AppBase *app, Window *window, const char *title)
{
  ProgressBox *box = (ProgressBox *)kqxmalloc(sizeof(ProgressBox));
  if (!box) {
    printf("Could not malloc for ProgressBox\n");
    return NULL;
  }
  // Zeroing first starts the flags, percentage and status at 0 and leaves parts not yet made NULL
  // for freeProgressBoxRecord.
  memset(box, 0, sizeof *box);
  box->app = app;
  box->window = window;
  box->title = makeStringc(title && title[0] ? title : "progress");
  box->lock = makeMutex(box, "ProgressSnap");
  if (!box->title || !box->lock) {
    if (!box->lock) printf("Error trying to make Mutex for ProgressBox\n");
    freeProgressBoxRecord(box);
    return NULL;
  }
  box->startTime = perfseconds();
  if (diag) printf("Adding ProgressBox ...\n");
  return box;
}

void freeProgressBoxRecord(ProgressBox *box)
{
  if (!box) return;
  freeString(box->title);
  freeMutex(box->lock);
  kqxfree(box);
}

void setProgressBoxStatus(ProgressBox *box, double percent, const char *text)
{
  if (!box) return;
  lockMutex(box->lock);
  box->percent = clampPercent(percent);
  // Compares the raw value, so a negative percentage shows as 0 but does not restart the clock.
  if (percent == 0) box->startTime = perfseconds();
  kqxstrncpy(box->status, text ? text : "", sizeof box->status);
  unlockMutex(box->lock);
}

int isProgressBoxCancelled(ProgressBox *box)
{
  return box ? __atomic_load_n(&box->cancelled, __ATOMIC_ACQUIRE) : 1;
}

void cancelProgressBox(ProgressBox *box)
{
  if (!box) return;
  if (diag) printf("Progress dialog Cancel\n");
  __atomic_store_n(&box->cancelled, 1, __ATOMIC_RELEASE);
}

int onProgressBoxCloseRequest(ProgressBox *box)
{
  if (!box) return 1;
  lockMutex(box->lock);
  bool ended = box->closing;
  unlockMutex(box->lock);
  if (!ended) cancelProgressBox(box);
  return ended ? 1 : 0;
}

int onProgressBoxDestroyed(ProgressBox *box)
{
  if (!box) return 0;
  lockMutex(box->lock);
  bool ended = box->closing;
  box->dialog = NULL;
  unlockMutex(box->lock);
  if (!ended) cancelProgressBox(box);
  return ended ? 1 : 0;
}

int tickProgressBoxState(ProgressBox *box, double now, ProgressTick *out)
{
  // finished is read and written only by ticks, without the lock.
  if (!box || !out || box->finished) return 0;
  memset(out, 0, sizeof *out);
  lockMutex(box->lock);
  double percent = box->percent, start = box->startTime;
  memcpy(out->status, box->status, sizeof out->status);
  unlockMutex(box->lock);
  box->ticks++;
  // Cancellation wins over completion: a task cancelled at 100 percent shows the cancelled text.
  if (isProgressBoxCancelled(box)) {
    snprintf(out->timeText, sizeof out->timeText, "(Operation cancelled.)");
    box->finished = 1;
  } else if (percent == 100) {
    // Half a second is added: with the default format, 12.3 s measured shows as 12.8 s.
    double seconds = now - start + 0.5;
    String *d = durationFormat ? durationFormat(box->app, seconds) : makeStringf("%0.1f s", seconds);
    snprintf(out->timeText, sizeof out->timeText, "Elapsed time: %s", d ? d->text : "");
    freeString(d);
    box->finished = 1;
  }
  // Percent to the bar's 0..1000 range, rounded: 42.37 gives 424.
  out->barPosition = (int)(percent * 1000 / 100 + 0.5);
  out->finished = box->finished;
  return 1;
}
