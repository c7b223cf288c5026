// Loads queued together: the GPX files of one drop, one command line or one
// hand-over from a second start. They are loaded one after another, each
// load posted to the window (command 146) only once the one before it has
// ended, so that no load, nor the question it may ask, ever runs inside
// another box; and what became of them all, with the names refused before
// they were queued, is told in one box once the last has ended. A name the
// batch holds twice is loaded once for one request; a name loaded again
// (given again after its load ended) is one file of the box, told by how its
// last load ended. Everything here runs on the user-interface thread.
#pragma once
#include <stdint.h>

#include "app/handover.h"

struct LoadBatch;
struct String;
struct Window;

// ---- Queueing ----

// A batch for the window's loads; NULL without memory. With handover set, a
// hand-over batch of the window that is still running is given instead: a
// line handed over in pieces is one hand-over, told in one box.
LoadBatch *openLoadBatch(Window *window, int handover);
// Adds a file name to load (copied); a name that cannot be kept is counted
// as not queued. A name whose load the batch still has to run or runs now
// (letter case ignored, as loaded files are compared) is not added again:
// the batch loads each file once for one request, and a file it loaded
// itself is no file "loaded already". A name whose load has ended is added
// again and loaded in its turn (it may have failed, and the file been made
// since).
void addLoadBatchName(LoadBatch *batch, const char *name);
// Names refused before they were queued (handover.h), told with the results.
void countLoadBatchRefused(LoadBatch *batch, int reason, int n, const char *name);
// Starts the loads (a batch already running takes its new names in turn).
// A batch with nothing to load tells its refusals, if any, at once and is
// freed; the caller must not use it after this call.
void runLoadBatch(LoadBatch *batch);
// A closing window's batches go with it: their loads are not run.
void dropLoadBatches(Window *window);
// Batches still open (tests).
int countLoadBatches(void);

// ---- One load (command 146) ----

enum {
  LOAD_NOTHING = 0,  // nothing chosen, or the window went
  LOAD_DONE,         // the file and its marks are loaded (perhaps with errors noted)
  LOAD_FAILED,       // the file could not be loaded
  LOAD_NO_RELOAD,    // already loaded, and a dialog box is open: not loaded again
  LOAD_KEPT,         // already loaded, and the user chose to keep that load
};
struct LoadOutcome {
  int kind;          // LOAD_
  char path[261];    // the file
  String *message;   // the reader's message, or NULL (the caller frees it)
  int rc;            // the reader's result
  int32_t marks;     // marks found
  int isTemplate;    // the file became the GPX template
  int quiet;         // its file-name part begins with '_'
  int reloaded;      // it was loaded already, and that load was dropped for this one
};
// A load whose key belongs to a batch waits while the loads are held (it
// runs once they are let go): 1 then, and the command does nothing now; 0
// for a load to run now.
int parkLoadBatchLoad(intptr_t key);
// Ends a load: for a batch's load (1) the outcome is kept to be told with
// the others (in place of an earlier outcome of the same file), and the
// next load is posted or the results told; 0 for a load of its own, which
// the caller tells (formatLoadOutcome).
int endLoadBatchLoad(intptr_t key, const LoadOutcome *outcome);
// A box, a question or a file dialog lets other messages run until it is
// answered, and its answer acts on what it counted: a batch's load must not
// run inside it. The map window procedure holds the loads around every
// message it handles (a load that comes up while a handler waits, for any
// window, waits in turn), the modeless boxes hold them around every message
// they handle (their questions and choosers), and a box shown outside them
// holds them around itself. Held and let go in pairs, nested; when the last
// hold is let go the loads that waited are posted again.
void holdBatchLoads(void);
void releaseBatchLoads(void);

// Files of a batch that are loaded already are asked about once, all
// together: load them all again, or none. The answer covers the names
// queued when it was asked; a name queued later (a hand-over that comes in
// pieces) is asked about in its turn.
enum {
  LOAD_RELOAD_ASK = 0,  // ask (a load of its own always asks)
  LOAD_RELOAD_ALL,      // load again
  LOAD_RELOAD_NONE,     // keep the first load
};
// The answer that covers the load's file.
int getLoadBatchReload(intptr_t key);
// Calls each(data, name) for the names of the load's batch that are queued
// after it (nothing for a load of its own): their number.
int listLoadBatchNames(intptr_t key, void (*each)(void *data, const char *name), void *data);
// Keeps the answer for the load's batch, covering the load's file and the
// listed names after it.
void setLoadBatchReload(intptr_t key, int answer, int listed);

// ---- Texts ----

// The box of one load: its text into text (size bytes) and its length, or
// 0 when nothing is told (nothing loaded, the first load kept, or a quiet
// name loaded).
int formatLoadOutcome(const LoadOutcome *outcome, char *text, int size);

// The question for count files that are loaded already, the first named of
// them by name (names): one file is asked about as a load of its own is;
// more are named as far as the box has room. Into text (size bytes, at most
// NOTIFY_TEXT_SIZE): its length.
enum { LOAD_RELOAD_NAMED = 8 };  // more names than a box has room for
int formatReloadQuestion(const char *const *names, int named, int count, char *text, int size);

// A failure named: the reader's message or the reason, with the file's name.
enum { LOAD_BATCH_FAILURES_NAMED = 8, LOAD_BATCH_FAILURE_SIZE = 400 };
struct LoadBatchResults {
  int loaded, failed, withErrors, loud;  // loud: loaded files whose names are not quiet
  int reloaded, kept;                    // files loaded already: loaded again, or kept as they were
  int64_t marks;
  char templateFile[261];  // a file that became the GPX template, or empty
  char failures[LOAD_BATCH_FAILURES_NAMED][LOAD_BATCH_FAILURE_SIZE];  // why the first files failed
};
// Adds one outcome to the results.
void addLoadBatchOutcome(LoadBatchResults *results, const LoadOutcome *outcome);
// The one box of a batch: totals, the failures named (as many as fit), the
// refused names; into text (size bytes, at most NOTIFY_TEXT_SIZE), its
// length, or 0 when nothing is told (only quiet names, all loaded).
int formatLoadBatchResults(const LoadBatchResults *results, const HandoverTally *refused, char *text, int size);
