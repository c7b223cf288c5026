// MapToolTask: one run of a map tool (compress, copy or delete a layer, write
// an area or the view as a map) on a worker thread while the map windows stay
// usable. The worker runs the map task, asks every view to redraw, shows the
// result over its ProgressBox, gives back its map references and closes the
// box; it touches no marks, views or redraw state.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct AppBase;
struct ProgressBox;
struct Region;
struct TiledMap;

// The request codes are the map task's kinds (MAPTASK_COMPRESS .. MAPTASK_COPY_ALL).
struct MapToolTask {
  AppBase *app;
  AppBase *mapsOwner;       // through which the references are taken and given back
  void *thread;             // the worker's handle, stored before the worker runs
  TiledMap *source;
  TiledMap *target;         // the source itself for deleting; may be NULL
  int kind;
  Region *region;           // owned
  ProgressBox *progress;    // owned: closed at the task's end
  unsigned char sourceHeld, targetHeld;  // the task holds a reference to each
};

// Why a task did not start (makeMapToolTask's result).
enum {
  MAPTOOLTASK_STARTED = 0,
  MAPTOOLTASK_NOTHING = -2,     // no application, source map or Region
  MAPTOOLTASK_NO_MEMORY = -3,
  MAPTOOLTASK_NO_BOX = -51,     // no ProgressBox to show it and to cancel it
  MAPTOOLTASK_NO_SOURCE = -52,  // no reference to the source map could be taken
  MAPTOOLTASK_NO_TARGET = -53,  // nor to the target map
  MAPTOOLTASK_NO_THREAD = -54,  // the worker thread could not be made
};

// Starts the task; NULL when it could not start, after printing why, with
// the reason in *result (may be NULL; MAPTOOLTASK_STARTED when it started).
// Takes over the Region and the ProgressBox in every case (freed and closed
// on failure).
MapToolTask *makeMapToolTask(AppBase *app, TiledMap *source, TiledMap *target, int kind, Region *region,
                             ProgressBox *progress, int *result = NULL);
// The worker's routine: frees the task at its end; 0.
uint32_t doMapToolTask(MapToolTask *task);
void freeMapToolTask(MapToolTask *task);
// Tasks whose worker has not yet ended.
int countMapToolTasks(void);

// Platform seam: runs doMapToolTask(task) on a new thread, its handle stored in
// task->thread and its id in *threadId before it can run: 0, or -1.
int startMapToolTaskThread(MapToolTask *task, uint32_t *threadId);
void closeMapToolTaskThread(void *thread);
