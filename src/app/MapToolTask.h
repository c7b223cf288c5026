// MapToolTask: one run of a map tool (compress, copy or delete a layer, write
// an area or the view as a map) on a worker thread while the map windows stay
// usable. The worker runs the map task, asks every view to redraw, shows the
// result over its ProgressBox, gives back its map references and closes the
// box; it touches no marks, views or redraw state.
#pragma once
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

// Starts the task; NULL when it could not start, after printing why: no
// memory, no ProgressBox, a map reference that could not be taken, no thread.
// Takes over the Region and the ProgressBox in every case (freed and closed
// on failure).
MapToolTask *makeMapToolTask(AppBase *app, TiledMap *source, TiledMap *target, int kind, Region *region,
                             ProgressBox *progress);
// The worker's routine: frees the task at its end; 0.
uint32_t doMapToolTask(MapToolTask *task);
void freeMapToolTask(MapToolTask *task);
// Tasks whose worker has not yet ended.
int countMapToolTasks(void);

// Platform seam: runs doMapToolTask(task) on a new thread, its handle stored in
// task->thread and its id in *threadId before it can run: 0, or -1.
int startMapToolTaskThread(MapToolTask *task, uint32_t *threadId);
void closeMapToolTaskThread(void *thread);
