#include "app/LoadBatch.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/MapWindow.h"
#include "app/notify.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/texts.h"
#include "imaging/Window.h"

// ---- Texts ----

namespace {

const char PRODUCT[] = "Orbelund";
const char TEMPLATE_NOW[] =
    "\n\nThis is now the current Orbelund template that will be used when marks are saved to a GPX file.";
const char NO_MESSAGE[] = "[no message returned]";

const char *messageOf(const LoadOutcome *outcome)
{
  return outcome->message && outcome->message->text[0] ? outcome->message->text : NO_MESSAGE;
}

// Appends to text (size bytes, n used) as much as fits: the new length.
int append(char *text, int size, int n, const char *format, ...) __attribute__((format(printf, 4, 5)));
int append(char *text, int size, int n, const char *format, ...)
{
  if (n < 0 || n >= size - 1) return n;
  va_list arguments;
  va_start(arguments, format);
  int k = vsnprintf(text + n, (size_t)(size - n), format, arguments);
  va_end(arguments);
  if (k < 0) {
    text[n] = 0;
    return n;
  }
  return n + k < size ? n + k : size - 1;
}

// Appends the first named of total items, one a line (in quotes with quote),
// each whole or not at all, as many as room (bytes, with the NUL) takes with
// room kept to say how many more; then how many more there are.
int appendNamed(char *text, int room, int n, const char *const *items, int named, int total, bool quote)
{
  const char *line = quote ? "\n'%s'" : "\n%s";
  char more[80];
  int shown = 0;
  for (; shown < named && shown < total; shown++) {
    snprintf(more, sizeof more, "\n... and %d more.", total - shown - 1);
    int need = 1 + (quote ? 2 : 0) + (int)strlen(items[shown]) + (shown + 1 < total ? (int)strlen(more) : 0);
    if (n + need >= room) break;
    n = append(text, room, n, line, items[shown]);
  }
  if (shown < total) n = append(text, room, n, "\n... and %d more.", total - shown);
  return n;
}

const char RELOAD_ONE[] =
    "The GPX file '%s' has already been loaded.\n\nDo you want to re-load it (this will reset changes and deletions "
    "made to any marks in it since it was last loaded)?";
const char RELOAD_MANY[] =
    "\n\nDo you want to re-load them all (this will reset changes and deletions made to any marks in them since they "
    "were last loaded)?\n\nChoose Yes to load them all again, or No to load none of them again.";

}  // namespace

int formatLoadOutcome(const LoadOutcome *outcome, char *text, int size)
{
  if (!text || size <= 0) return 0;
  text[0] = 0;
  int n = 0;
  switch (outcome ? outcome->kind : LOAD_NOTHING) {
  case LOAD_FAILED: n = snprintf(text, (size_t)size, "%s GPX file could not be loaded: %s.", PRODUCT, messageOf(outcome)); break;
  case LOAD_NO_RELOAD:
    n = snprintf(text, (size_t)size, "%s cannot safely reload the GPX file because there is an active dialog box.",
                 PRODUCT);
    break;
  case LOAD_DONE:
    if (outcome->isTemplate)
      n = snprintf(text, (size_t)size, "%s %s.%s", PRODUCT, messageOf(outcome), TEMPLATE_NOW);
    else if (!outcome->quiet)
      n = snprintf(text, (size_t)size, "%s %s.", PRODUCT, messageOf(outcome));
    break;
  default: break;
  }
  if (n < 0) n = 0;
  return n < size ? n : size - 1;
}

int formatReloadQuestion(const char *const *names, int named, int count, char *text, int size)
{
  if (!text || size <= 0) return 0;
  text[0] = 0;
  if (count <= 0 || !names || named <= 0) return 0;
  if (count == 1) return append(text, size, 0, RELOAD_ONE, names[0]);
  // The question comes last, whole: the names take what room is left.
  int room = size - (int)strlen(RELOAD_MANY);
  if (room < 1) return 0;
  int n = append(text, room, 0, "%d of these GPX files have already been loaded:", count);
  n = appendNamed(text, room, n, names, named, count, true);
  return append(text, size, n, "%s", RELOAD_MANY);
}

namespace {

// A failure as a line of the results: a sentence, so it ends with a period
// as a load of its own tells it (blanks and line ends after it dropped).
void keepFailure(char *line, size_t size, const char *why)
{
  size_t n = strlen(why);
  while (n > 0 && (why[n - 1] == ' ' || why[n - 1] == '\n' || why[n - 1] == '\r' || why[n - 1] == '\t')) n--;
  bool ends = n > 0 && (why[n - 1] == '.' || why[n - 1] == '?' || why[n - 1] == '!');
  // Room for the period and the NUL: a text too long loses its end, not its period.
  if (n > size - 2) {
    n = size - 2;
    ends = false;
  }
  memcpy(line, why, n);
  if (!ends) line[n++] = '.';
  line[n] = 0;
}

}  // namespace

void addLoadBatchOutcome(LoadBatchResults *results, const LoadOutcome *outcome)
{
  if (!results || !outcome) return;
  const char *why = NULL;
  char reload[sizeof results->failures[0]];
  switch (outcome->kind) {
  case LOAD_DONE:
    results->loaded++;
    results->marks += outcome->marks;
    if (outcome->rc > 0) results->withErrors++;
    if (!outcome->quiet) results->loud++;
    if (outcome->reloaded) results->reloaded++;
    if (outcome->isTemplate) kqxstrncpy(results->templateFile, outcome->path, sizeof results->templateFile);
    return;
  case LOAD_KEPT: results->kept++; return;
  case LOAD_FAILED: why = messageOf(outcome); break;
  case LOAD_NO_RELOAD:
    snprintf(reload, sizeof reload, "'%s' is loaded already and cannot safely be reloaded while a dialog box is open",
             outcome->path);
    why = reload;
    break;
  default: return;
  }
  if (results->failed < LOAD_BATCH_FAILURES_NAMED)
    keepFailure(results->failures[results->failed], sizeof results->failures[0], why);
  results->failed++;
}

int formatLoadBatchResults(const LoadBatchResults *results, const HandoverTally *refused, char *text, int size)
{
  if (!text || size <= 0) return 0;
  text[0] = 0;
  if (!results) return 0;
  char told[NOTIFY_TEXT_SIZE] = "";
  int toldLength = formatHandoverTally(refused, told, sizeof told);
  int tried = results->loaded + results->failed + results->kept;
  // Quiet names load without a word, as one by one; anything else is told.
  if (results->loud == 0 && results->failed == 0 && results->kept == 0 && !results->templateFile[0] &&
      toldLength == 0)
    return 0;
  // The refused names come last, whole: the failures take what room is left.
  int room = size - (toldLength > 0 ? toldLength + 2 : 0);
  if (room < 1) room = 1;
  int n = 0;
  if (tried > 0) {
    n = append(text, room, n, "%s loaded %d of %d GPX file%s", PRODUCT, results->loaded, tried, tried == 1 ? "" : "s");
    if (results->loaded > 0)
      n = append(text, room, n, " and found %lld mark%s", (long long)results->marks, results->marks == 1 ? "" : "s");
    n = append(text, room, n, ".");
    if (results->reloaded > 0)
      n = append(text, room, n, "\n%d of them %s loaded already and %s loaded again.", results->reloaded,
                 results->reloaded == 1 ? "was" : "were", results->reloaded == 1 ? "was" : "were");
    if (results->kept > 0)
      n = append(text, room, n, "\n%d GPX file%s loaded already and %s not loaded again.", results->kept,
                 results->kept == 1 ? " was" : "s were", results->kept == 1 ? "was" : "were");
    if (results->withErrors > 0)
      n = append(text, room, n, "\nIn %d of them some errors were noted, so some data may be missing.",
                 results->withErrors);
    if (results->templateFile[0])
      n = append(text, room, n, "\n\n'%s' is now the current %s template that will be used when marks are saved to a GPX file.",
                 results->templateFile, PRODUCT);
  }
  if (results->failed > 0) {
    n = append(text, room, n, "\n\n%d GPX file%s could not be loaded:", results->failed,
               results->failed == 1 ? "" : "s");
    const char *failures[LOAD_BATCH_FAILURES_NAMED];
    for (int i = 0; i < LOAD_BATCH_FAILURES_NAMED; i++) failures[i] = results->failures[i];
    n = appendNamed(text, room, n, failures, LOAD_BATCH_FAILURES_NAMED, results->failed, false);
  }
  if (toldLength > 0) n = append(text, size, n, n > 0 ? "\n\n%s" : "%s", told);
  return n;
}

// ---- Batches ----

namespace {

// What a file's last load came to: what its results line needs of the
// outcome (the name only where a text tells it, the reader's message only
// for a failure).
struct FileEnd {
  int ended;  // the file's load has ended at least once
  int kind, rc, quiet, reloaded, isTemplate;
  int32_t marks;
  String *path;
  String *message;
};

void clearFileEnd(FileEnd *end)
{
  freeString(end->path);
  freeString(end->message);
  memset(end, 0, sizeof *end);
}

void keepFileEnd(FileEnd *end, const LoadOutcome *outcome)
{
  clearFileEnd(end);
  end->ended = 1;
  end->kind = outcome->kind;
  end->rc = outcome->rc;
  end->quiet = outcome->quiet;
  end->reloaded = outcome->reloaded;
  end->isTemplate = outcome->isTemplate;
  end->marks = outcome->marks;
  // Without memory for a copy a failure is told without its reason.
  if (outcome->isTemplate || outcome->kind == LOAD_NO_RELOAD) end->path = makeStringc(outcome->path);
  if (outcome->kind == LOAD_FAILED && outcome->message) end->message = makeStringc(outcome->message->text);
}

void addFileEnd(LoadBatchResults *results, const FileEnd *end)
{
  LoadOutcome outcome;
  memset(&outcome, 0, sizeof outcome);
  outcome.kind = end->kind;
  outcome.rc = end->rc;
  outcome.quiet = end->quiet;
  outcome.reloaded = end->reloaded;
  outcome.isTemplate = end->isTemplate;
  outcome.marks = end->marks;
  if (end->path) kqxstrncpy(outcome.path, end->path->text, sizeof outcome.path);
  outcome.message = end->message;
  addLoadBatchOutcome(results, &outcome);
}

}  // namespace

struct LoadBatch {
  LoadBatch *next;
  Window *window;
  int handover;
  // Every name the batch holds, kept to the end so that a name given again
  // is known: those before first are posted, from first on they wait. A
  // name given again after its load ended is held again, at its new place.
  String **names;
  uint32_t *hashes;  // hashequal of each name
  // An open-addressed index of the names by hash (1 + the name's place,
  // 0 for a free slot), twice the room: a drop of many thousand files is
  // looked through in linear time.
  int *slots;
  int first, count, room;
  // A name given again is the same file: each place's file number, in the
  // order the files first came, and each file's last outcome. The results
  // are told from these, so that a file loaded twice is one file, told by
  // how it last ended.
  int *fileOf;
  FileEnd *ends;
  int files;
  intptr_t key;     // the load posted now; 0 before the first and after the last
  int running;      // its loads have started
  int parked;       // its load waits for a box to close
  int reload;       // LOAD_RELOAD_: the answer for its files loaded already
  int reloadCovers; // the names before this index are covered by the answer
  HandoverTally refused;
  char single[NOTIFY_TEXT_SIZE];  // the last load's own text: a batch of one file tells it as it is
};

namespace {

LoadBatch *batches;
int holds;  // holdBatchLoads not yet let go

void freeBatch(LoadBatch *batch)
{
  for (LoadBatch **p = &batches; *p; p = &(*p)->next)
    if (*p == batch) {
      *p = batch->next;
      break;
    }
  for (int i = 0; i < batch->count; i++) freeString(batch->names[i]);
  for (int i = 0; i < batch->files; i++) clearFileEnd(&batch->ends[i]);
  kqxfree(batch->names);
  kqxfree(batch->hashes);
  kqxfree(batch->slots);
  kqxfree(batch->fileOf);
  kqxfree(batch->ends);
  // The load posted now is not run: its name goes too.
  if (batch->key) freeString(takeMapWindowPayload(batch->key));
  kqxfree(batch);
}

LoadBatch *findBatch(intptr_t key)
{
  if (!key) return NULL;
  for (LoadBatch *b = batches; b; b = b->next)
    if (b->key == key) return b;
  return NULL;
}

void tellBatch(LoadBatch *batch)
{
  char text[NOTIFY_TEXT_SIZE];
  int n, ended = 0;
  LoadBatchResults results;
  memset(&results, 0, sizeof results);
  for (int i = 0; i < batch->files; i++) {
    if (!batch->ends[i].ended) continue;
    ended++;
    addFileEnd(&results, &batch->ends[i]);
  }
  if (ended == 1 && getHandoverRefused(&batch->refused) == 0) {
    kqxstrncpy(text, batch->single, sizeof text);
    n = (int)strlen(text);
  } else {
    n = formatLoadBatchResults(&results, &batch->refused, text, sizeof text);
  }
  Window *window = batch->window;
  // The box lets other messages run: the batch is gone before it shows.
  freeBatch(batch);
  if (n <= 0) return;
  // It may show once the window's handlers have returned (a load that could
  // not be posted again): it holds the loads itself.
  holdBatchLoads();
  notify(window ? getWindowHandle(window) : NULL, NOTIFY_WARNING, "%s", text);
  releaseBatchLoads();
}

// Posts the next load, or tells the results after the last.
void postNext(LoadBatch *batch)
{
  batch->key = 0;
  while (batch->first < batch->count) {
    const char *name = batch->names[batch->first++]->text;
    // The load takes a copy: the batch keeps the name to know it again.
    String *copy = makeStringc(name);
    intptr_t key = copy ? addMapWindowPayload(copy) : 0;
    if (key && postWindowMessage(batch->window, WINDOW_MSG_COMMAND, (uintptr_t)MWC_LOAD_GPX, key) == 0) {
      batch->key = key;
      return;
    }
    if (key) takeMapWindowPayload(key);
    countHandoverRefused(&batch->refused, HANDOVER_REFUSED_NOT_QUEUED, 1, name);
    freeString(copy);
  }
  tellBatch(batch);
}

}  // namespace

LoadBatch *openLoadBatch(Window *window, int handover)
{
  if (handover)
    for (LoadBatch *b = batches; b; b = b->next)
      if (b->window == window && b->handover && b->running) return b;
  LoadBatch *batch = (LoadBatch *)kqxmalloc(sizeof(LoadBatch));
  if (!batch) return NULL;
  memset(batch, 0, sizeof *batch);
  batch->window = window;
  batch->handover = handover;
  batch->next = batches;
  batches = batch;
  return batch;
}

namespace {

// The slot of the name (hash its hashequal): the one that holds it, or the
// free one where it would go.
int findNameSlot(const LoadBatch *batch, const char *name, uint32_t hash)
{
  uint32_t mask = (uint32_t)(2 * batch->room - 1);
  for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
    int i = batch->slots[at] - 1;
    if (i < 0 || (batch->hashes[i] == hash && isequal(batch->names[i]->text, name))) return (int)at;
  }
}

// 1 when the name's load is still to come or runs now: the same request
// again. A name whose load has ended is loaded again (it may have failed,
// and the file been made since). The index names a name's latest place.
int waitsForName(const LoadBatch *batch, const char *name, uint32_t hash)
{
  if (batch->room == 0) return 0;
  int at = batch->slots[findNameSlot(batch, name, hash)] - 1;
  return at >= batch->first || (at >= 0 && at == batch->first - 1 && batch->key != 0);
}

// Room for one more name: 0, or -1 without memory.
int makeNameRoom(LoadBatch *batch)
{
  if (batch->count < batch->room) return 0;
  int room = batch->room ? batch->room * 2 : 16;
  if (room >= INT32_MAX / 4) return -1;
  String **names = (String **)kqxmalloc((size_t)room * sizeof(String *));
  uint32_t *hashes = (uint32_t *)kqxmalloc((size_t)room * sizeof(uint32_t));
  int *slots = (int *)kqxmalloc((size_t)room * 2 * sizeof(int));
  int *fileOf = (int *)kqxmalloc((size_t)room * sizeof(int));
  // There are never more files than names.
  FileEnd *ends = (FileEnd *)kqxmalloc((size_t)room * sizeof(FileEnd));
  if (!names || !hashes || !slots || !fileOf || !ends) {
    kqxfree(names);
    kqxfree(hashes);
    kqxfree(slots);
    kqxfree(fileOf);
    kqxfree(ends);
    return -1;
  }
  if (batch->count) {
    memcpy(names, batch->names, (size_t)batch->count * sizeof(String *));
    memcpy(hashes, batch->hashes, (size_t)batch->count * sizeof(uint32_t));
    memcpy(fileOf, batch->fileOf, (size_t)batch->count * sizeof(int));
  }
  if (batch->files) memcpy(ends, batch->ends, (size_t)batch->files * sizeof(FileEnd));
  memset(ends + batch->files, 0, (size_t)(room - batch->files) * sizeof(FileEnd));
  kqxfree(batch->names);
  kqxfree(batch->hashes);
  kqxfree(batch->slots);
  kqxfree(batch->fileOf);
  kqxfree(batch->ends);
  batch->names = names;
  batch->hashes = hashes;
  batch->slots = slots;
  batch->fileOf = fileOf;
  batch->ends = ends;
  batch->room = room;
  memset(slots, 0, (size_t)room * 2 * sizeof(int));
  // A name held twice (given again after its load ended) is indexed at its
  // later place.
  for (int i = 0; i < batch->count; i++) slots[findNameSlot(batch, names[i]->text, hashes[i])] = i + 1;
  return 0;
}

}  // namespace

void addLoadBatchName(LoadBatch *batch, const char *name)
{
  if (!batch || !name) return;
  uint32_t hash = hashequal(name);
  if (waitsForName(batch, name, hash)) return;
  String *copy = makeStringc(name);
  if (!copy || makeNameRoom(batch) != 0) {
    countHandoverRefused(&batch->refused, HANDOVER_REFUSED_NOT_QUEUED, 1, name);
    freeString(copy);
    return;
  }
  int slot = findNameSlot(batch, name, hash);
  // A name held before (its load has ended) is that file again.
  int before = batch->slots[slot] - 1;
  batch->fileOf[batch->count] = before >= 0 ? batch->fileOf[before] : batch->files++;
  batch->hashes[batch->count] = hash;
  batch->names[batch->count] = copy;
  batch->slots[slot] = ++batch->count;
}

void countLoadBatchRefused(LoadBatch *batch, int reason, int n, const char *name)
{
  if (batch) countHandoverRefused(&batch->refused, reason, n, name);
}

void runLoadBatch(LoadBatch *batch)
{
  if (!batch || batch->running) return;
  batch->running = 1;
  postNext(batch);
}

void dropLoadBatches(Window *window)
{
  for (LoadBatch *b = batches, *next; b; b = next) {
    next = b->next;
    if (b->window == window) freeBatch(b);
  }
}

int countLoadBatches(void)
{
  int n = 0;
  for (LoadBatch *b = batches; b; b = b->next) n++;
  return n;
}

int parkLoadBatchLoad(intptr_t key)
{
  LoadBatch *batch = holds > 0 ? findBatch(key) : NULL;
  if (!batch) return 0;
  if (diag) printf("GPX load waits for an open box\n");
  batch->parked = 1;
  return 1;
}

int endLoadBatchLoad(intptr_t key, const LoadOutcome *outcome)
{
  LoadBatch *batch = findBatch(key);
  if (!batch) return 0;
  formatLoadOutcome(outcome, batch->single, sizeof batch->single);
  // The load posted now is the name just before first.
  keepFileEnd(&batch->ends[batch->fileOf[batch->first - 1]], outcome);
  postNext(batch);
  return 1;
}

int getLoadBatchReload(intptr_t key)
{
  LoadBatch *batch = findBatch(key);
  // The load posted now is the name just before first.
  if (!batch || batch->first - 1 >= batch->reloadCovers) return LOAD_RELOAD_ASK;
  return batch->reload;
}

int listLoadBatchNames(intptr_t key, void (*each)(void *data, const char *name), void *data)
{
  LoadBatch *batch = findBatch(key);
  if (!batch || !each) return 0;
  for (int i = batch->first; i < batch->count; i++) each(data, batch->names[i]->text);
  return batch->count - batch->first;
}

void setLoadBatchReload(intptr_t key, int answer, int listed)
{
  LoadBatch *batch = findBatch(key);
  if (!batch) return;
  batch->reload = answer;
  batch->reloadCovers = batch->first + listed;
}

void holdBatchLoads(void)
{
  holds++;
}

void releaseBatchLoads(void)
{
  if (holds > 0) holds--;
  if (holds > 0) return;
  // The loads that waited run now, each again as its own command; one that
  // cannot be posted again is told as not queued, with its batch's others.
  for (;;) {
    LoadBatch *b = batches;
    while (b && !b->parked) b = b->next;
    if (!b) return;
    b->parked = 0;
    if (postWindowMessage(b->window, WINDOW_MSG_COMMAND, (uintptr_t)MWC_LOAD_GPX, b->key) == 0) continue;
    String *name = takeMapWindowPayload(b->key);
    b->key = 0;
    countHandoverRefused(&b->refused, HANDOVER_REFUSED_NOT_QUEUED, 1, name ? name->text : NULL);
    freeString(name);
    postNext(b);
  }
}
