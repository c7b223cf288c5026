/*
 * Starts one map tool job on its own worker thread and tears it down when the job ends.
 * makeMapToolTask takes over the Region and ProgressBox and takes a reference to each map. It
 * starts the worker only when every check passes; on any failure it undoes what it took. The
 * worker, doMapToolTask, runs the map task with the box as its progress sink and asks the views to
 * redraw. It then shows the outcome, gives back the references, closes the box and frees the task.
 * A shared counter, raised before each worker starts and lowered as each one's last step, reports
 * how many workers have not yet ended.
 */
#include "app/MapToolTask.h"

#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/notify.h"
#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/ProgressBox.h"
#include "imaging/Window.h"
#include "maps/MapTask.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

namespace {

int running = 0;  // changed atomically

void reportToBox(void *context, double percent, const char *text)
{
  setProgressBoxStatus((ProgressBox *)context, percent, text);
}

int askBox(void *context)
{
  return isProgressBoxCancelled((ProgressBox *)context);
}

void releaseMaps(MapToolTask *task)
{
  // Only references recorded in the flags are given back; clearing the flags makes a second call
  // give back nothing.
  if (task->sourceHeld) releaseAppMap(task->mapsOwner, task->source);
  if (task->targetHeld) releaseAppMap(task->mapsOwner, task->target);
  task->sourceHeld = task->targetHeld = 0;
}

// Every view shows the task's result without any user action: the worker
// only posts the request; the user-interface thread draws.
void askForRedraw(MapToolTask *task)
{
  // A box with a window gets the request. Otherwise the first view's window does, read under
  // viewsLock because the worker is not the thread that owns the view list.
  Window *window = task->progress ? task->progress->window : NULL;
  if (!window) {
    lockMutex(task->app->viewsLock);
    if (task->app->views) window = task->app->views->window;
    if (window) postWindowMessage(window, WINDOW_MSG_COMMAND, APP_CMD_REDRAW, 0);
    unlockMutex(task->app->viewsLock);
    return;
  }
  postWindowMessage(window, WINDOW_MSG_COMMAND, APP_CMD_REDRAW, 0);
}

void showResult(MapToolTask *task, int rc, const MapTaskReport *report)
{
  char operation[100];
  kqxstrncpy(operation, task->progress ? task->progress->title->text : "Operation", sizeof operation);
  HWND owner = task->progress ? (HWND)task->progress->dialog : NULL;
  const char *from = getTiledMapName(task->source), *to = task->target ? getTiledMapName(task->target) : "";
  char text[NOTIFY_TEXT_SIZE];
  formatMapTaskResult(text, sizeof text, operation, rc, from, to, report);
  // Every outcome is shown to the user; only results other than done, cancelled or no data are
  // also printed to the console.
  if (rc != MAPTASK_DONE && rc != MAPTASK_CANCELLED && rc != MAPTASK_NO_DATA)
    printf("%s failed: rc=%d\n['%s' to '%s'.]\n", operation, rc, from, to);
  notifyWarning(owner, "%s", text);
}

}  // namespace

int countMapToolTasks(void)
{
  return __atomic_load_n(&running, __ATOMIC_ACQUIRE);
}

MapToolTask *makeMapToolTask(AppBase *app, TiledMap *source, TiledMap *target, int kind, Region *region,
                             ProgressBox *progress, int *result)
{
  int local;
  // Points at a local when the caller passes NULL, so every later write to *result has a target.
  if (!result) result = &local;
  *result = MAPTOOLTASK_STARTED;
  MapToolTask *task = (MapToolTask *)kqxmalloc(sizeof(MapToolTask));
  if (!task) {
    printf("Could not malloc for MapToolTask\n");
    // The Region and box were taken over on entry, so even this early failure frees and closes
    // them.
    freeRegion(region);
    closeProgressBox(progress);
    *result = MAPTOOLTASK_NO_MEMORY;
    return NULL;
  }
  memset(task, 0, sizeof *task);
  task->app = task->mapsOwner = app;
  task->source = source;
  task->target = target;
  task->kind = kind;
  task->region = region;
  task->progress = progress;
  // A task never runs unguarded: without its box nobody could cancel it or
  // see its end, and without its references a map could be freed under it.
  const char *why = NULL;
  if (!app || !source || !region) {
    why = "makeMapToolTask has nothing to run";
    *result = MAPTOOLTASK_NOTHING;
  } else if (!progress) {
    why = "makeMapToolTask has no ProgressBox";
    *result = MAPTOOLTASK_NO_BOX;
  }
  if (!why) {
    TiledMap *held = addAppMap(app, "OBMap", getTiledMapPath(source));
    // A reference counts only if addAppMap hands back this very map, not merely one opened from
    // the same path.
    task->sourceHeld = held == source;
    // Another map opened from the same folder is not the one to work on.
    if (held && !task->sourceHeld) releaseAppMap(app, held);
    if (!task->sourceHeld) {
      why = "makeMapToolTask register source failed";
      *result = MAPTOOLTASK_NO_SOURCE;
    }
  }
  if (!why && target) {
    TiledMap *held = addAppMap(app, "OBMap", getTiledMapPath(target));
    task->targetHeld = held == target;
    if (held && !task->targetHeld) releaseAppMap(app, held);
    if (!task->targetHeld) {
      why = "makeMapToolTask register target failed";
      *result = MAPTOOLTASK_NO_TARGET;
    }
  }
  uint32_t threadId = 0;
  if (!why) {
    // The counter is raised before the thread exists, so the worker's decrement can never run
    // first and take it below the number of live workers; a failed start lowers it again.
    __atomic_fetch_add(&running, 1, __ATOMIC_ACQ_REL);
    if (startMapToolTaskThread(task, &threadId) != 0) {
      __atomic_fetch_sub(&running, 1, __ATOMIC_ACQ_REL);
      why = "Could not start doMapToolTask thread";
      *result = MAPTOOLTASK_NO_THREAD;
    }
  }
  if (why) {
    printf("%s\n", why);
    // Each failure path gives back whatever references were taken, closes the box, and frees the
    // Region through freeMapToolTask.
    releaseMaps(task);
    closeProgressBox(task->progress);
    task->progress = NULL;
    freeMapToolTask(task);
    return NULL;
  }
  // The id was taken before the worker could run (and free the task).
  if (diag) printf("Started doMapToolTask thread [%u]\n", (unsigned)threadId);
  return task;
}

uint32_t doMapToolTask(MapToolTask *task)
{
  if (task->kind < MAPTASK_COMPRESS || task->kind > MAPTASK_COPY_ALL) {
    printf("Unknown MapToolTaskRequest: %d\n", task->kind);
  } else {
    MapTaskProgress sink = {task->progress, reportToBox, askBox};
    MapTaskReport report;
    // The progress sink is passed only when a box exists; its context is the box itself, which
    // reportToBox and askBox cast back.
    int rc = doTiledMapTask(task->source, task->target, task->kind, task->region, task->progress ? &sink : NULL,
                            &report);
    // The redraw is requested before the result is shown, and both come before the references are
    // given back.
    askForRedraw(task);
    showResult(task, rc, &report);
  }
  releaseMaps(task);
  closeProgressBox(task->progress);
  task->progress = NULL;
  freeMapToolTask(task);
  // Lowered only after the task is freed, so a count of zero means no worker still uses any task
  // memory.
  __atomic_fetch_sub(&running, 1, __ATOMIC_ACQ_REL);
  return 0;
}

void freeMapToolTask(MapToolTask *task)
{
  // Frees the Region and thread handle only. Map references and the box must already have been
  // given back and closed, as both callers do.
  if (!task) return;
  freeRegion(task->region);
  closeMapToolTaskThread(task->thread);
  kqxfree(task);
}
