#include "app/MapFileCommands.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/LoadBatch.h"
#include "app/MapCommands.h"
#include "app/MapToolTask.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "app/notify.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/texts.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/ProgressBox.h"
#include "imaging/Selector.h"
#include "imaging/Window.h"
#include "maps/Elevations.h"
#include "maps/MapDisk.h"
#include "maps/MapTask.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"

// ---- Portable decisions ----

int isMapFileCommand(int command)
{
  switch (command) {
  case MFC_COMPRESS_LAYER:
  case MFC_COPY_LAYER:
  case MFC_AREA_AS_MAP:
  case MFC_VIEW_AS_MAP:
  case MFC_DELETE_LAYER:
  case MFC_LOAD_GPX:
  case MFC_SAVE_GPX:
  case MFC_DELETE_MARKS:
  case MFC_SAVE_AREA_GPX:
  case MFC_AREA_AS_IMAGE:
  case MFC_SAVE_ROUTE_GPX:
  case MFC_SAVE_SCALE_GPX:
  case MFC_SAVE_TRACK_GPX:
  case MFC_SAVE_WAYPT_GPX:
  case MFC_SAVE_VIEW: return 1;
  default: return 0;
  }
}

int isPNGFileName(const char *path)
{
  if (!path) return 0;
  const char *ext = getfileext(path);
  return ext && isequal(ext, "png");
}

int isQuietFileName(const char *path)
{
  return path && getfilename(path)[0] == '_';
}

void getStartFolder(const char *remembered, char *out, int size)
{
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!remembered) return;
  kqxstrncpy(out, remembered, size);
  cutfilename(out);
}

namespace {

// The GPX save starts in the folder of the last file saved and offers that
// file's name: folder and name (SELECTOR_PATH_SIZE bytes each) from the
// remembered path, which is freed (NULL: none, both empty).
void getSaveStart(String *remembered, char *folder, char *name)
{
  const char *last = remembered ? remembered->text : NULL;
  getStartFolder(last, folder, SELECTOR_PATH_SIZE);
  kqxstrncpy(name, last ? getfilename(last) : "", SELECTOR_PATH_SIZE);
  freeString(remembered);
}

}  // namespace

int64_t getPictureMegabytes(int width, int height)
{
  if (width <= 0 || height <= 0) return 0;
  return (int64_t)width * height / 262144;
}

int needsGPXRecentre(MapFileBox file, MapFileBox inner)
{
  return file.east < inner.west || file.west > inner.east || file.north < inner.south || file.south > inner.north;
}

int getGPXInnerBox(MapView *view, MapFileBox *out)
{
  Region *r = view ? getMapViewRegion(view) : NULL;
  if (!r) return -1;
  LatLon sw, ne;
  GXYToLatLon(&sw, r->W + MFC_RECENTRE_INSET, r->S + MFC_RECENTRE_INSET, view->zoom);
  GXYToLatLon(&ne, r->E - MFC_RECENTRE_INSET, r->N - MFC_RECENTRE_INSET, view->zoom);
  freeRegion(r);
  out->south = sw.lat;
  out->west = sw.lon;
  out->north = ne.lat;
  out->east = ne.lon;
  return 0;
}

int getLayerTaskZoom(int command, int zoom)
{
  int t = command == MFC_COMPRESS_LAYER ? zoom - 1 : zoom;
  return t < 0 ? -1 : t;
}

int findMapTargetClash(const char *folder, TiledMap *const maps[3], int *slot)
{
  int local;
  if (!slot) slot = &local;
  *slot = -1;
  char key[PATH_SIZE], mapKey[PATH_SIZE];
  if (!folder || getMapFolderKey(folder, key, sizeof key) != 0) return MFC_TARGET_FREE;
  size_t n = strlen(key);
  int inside = -1;
  for (int i = 0; i < 3; i++) {
    if (!maps[i] || getMapFolderKey(getTiledMapPath(maps[i]), mapKey, sizeof mapKey) != 0) continue;
    if (strcmp(key, mapKey) == 0) return i;
    size_t m = strlen(mapKey);
    // A map written inside another map's folder would be read again as part
    // of that map (and a task would meet its own output).
    if (inside < 0 && m > 0 && m < n && strncmp(key, mapKey, m) == 0 &&
        (key[m] == '/' || key[m] == '\\' || mapKey[m - 1] == '/' || mapKey[m - 1] == '\\'))
      inside = i;
  }
  if (inside < 0) return MFC_TARGET_FREE;
  *slot = inside;
  return MFC_TARGET_INSIDE;
}

Sprite *getGPXSaveMark(AppBase *app, int command)
{
  if (!app || command == MFC_SAVE_GPX) return NULL;
  Sprite *mark = getAppSpriteActive(app);
  if (command == MFC_SAVE_WAYPT_GPX && app->activePoint) mark = &app->activePoint->sprite;
  if (!mark) return NULL;
  int type = getSpriteType(mark);
  switch (command) {
  case MFC_SAVE_AREA_GPX: return type == SPRITE_AREA || type == SPRITE_IMAGE ? mark : NULL;
  case MFC_SAVE_ROUTE_GPX: return type == SPRITE_ROUTE ? mark : NULL;
  case MFC_SAVE_SCALE_GPX: return type == SPRITE_SCALE ? mark : NULL;
  case MFC_SAVE_TRACK_GPX: return type == SPRITE_TRACK ? mark : NULL;
  // A point of a route or track is saved with the whole of its mark.
  case MFC_SAVE_WAYPT_GPX: return type == SPRITE_WAYPOINT ? getSpriteTop(mark) : NULL;
  default: return NULL;
  }
}

// ---- The commands ----

namespace {

HWND handleOf(MapView *view)
{
  return view->window ? getWindowHandle(view->window) : NULL;
}

void redraw(MapView *view)
{
  if (view->window) sendWindowMessage(view->window, WINDOW_MSG_COMMAND, MWC_REDRAW, 0);
}

SysOrg *sysorgOf(MapView *view)
{
  return view->app ? view->app->sysorg : NULL;
}

int anyDialogOpen(MapView *view)
{
  SysOrg *sysorg = sysorgOf(view);
  return sysorg && isSysOrgDialog(sysorg, DIALOG_ANY);
}

// Only Yes goes on; a box that could not be shown counts as No.
int askYes(MapView *view, const char *format, ...) __attribute__((format(printf, 2, 3)));
int askYes(MapView *view, const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  int answer = vnotify(handleOf(view), NOTIFY_QUESTION, format, arguments);
  va_end(arguments);
  return answer == NOTIFY_ANSWER_YES;
}

// The folder that holds the base map: where a new map is looked for.
void baseMapParent(MapView *view, char *folder)
{
  getStartFolder(getTiledMapPath(view->maps[0]), folder, SELECTOR_PATH_SIZE);
}

// ---- Loading marks (146) ----

// The file to load into out->path: the posted name, or one the user
// chooses. 0, or -1 when there is none (a refused name is out's failure).
int chooseGPXToLoad(MapView *view, intptr_t key, LoadOutcome *out)
{
  char *path = out->path;
  if (key) {
    // Only a name this program posted is taken: an unknown key is nothing.
    String *name = takeMapWindowPayload(key);
    if (!name) return -1;
    int fits = strlen(name->text) <= MAX_PATH_CHARS;
    if (fits) {
      kqxstrncpy(path, name->text, SELECTOR_PATH_SIZE);
    } else {
      out->kind = LOAD_FAILED;
      out->message = makeStringf("the file name is longer than %d characters", MAX_PATH_CHARS);
    }
    freeString(name);
    return fits ? 0 : -1;
  }
  AppBase *app = view->app;
  path[0] = 0;
  GPX *last = app->gpxLast;
  const char *lastName = last ? getGPXsource(last) : NULL;
  if (lastName && lastName[0] && !isQuietFileName(lastName)) {
    getStartFolder(lastName, path, SELECTOR_PATH_SIZE);
  } else {
    String *setting = getAppGPXLastLoad(app);
    getStartFolder(setting ? setting->text : NULL, path, SELECTOR_PATH_SIZE);
    freeString(setting);
  }
  MapCommandHold hold = holdMapCommand(view, HOLD_VIEW);
  if (selectorOpen(handleOf(view), SEL_GPX, path) != SELECTOR_CHOSEN) {
    if (diag) printf("No GPX file selected\n");
    return -1;
  }
  if (!isMapCommandHeld(&hold)) return -1;
  if (diag) printf("Selected file '%s'\n", path);
  return 0;
}

GPX *findLoadedGPX(AppBase *app, const char *path)
{
  for (GPX *g = app->gpxFirst; g; g = g->next) {
    const char *source = getGPXsource(g);
    if (source && isequal(source, path)) return g;
  }
  return NULL;
}

void recentreOnGPX(MapView *view, GPX *gpx)
{
  MapFileBox inner;
  if (getGPXInnerBox(view, &inner) != 0) return;
  MapFileBox file = {gpx->north, gpx->east, gpx->south, gpx->west};
  if (!needsGPXRecentre(file, inner)) return;
  int rc = setMapViewLatLon(view, LatLon{gpx->centreLat, gpx->centreLon}, view->zoom);
  if (rc && diag) printf("setMapViewLL2 rc=%d\n", rc);
}

// The loaded files that the names of a batch name: each once, as the batch
// holds each name once (names it finds equal find the same file).
struct LoadedFiles {
  AppBase *app;
  GPX **found;
  int room, count;
};

void findLoadedFile(void *data, const char *name)
{
  LoadedFiles *files = (LoadedFiles *)data;
  GPX *g = findLoadedGPX(files->app, name);
  if (g && files->count < files->room) files->found[files->count++] = g;
}

// Asks whether the file at path, loaded already, is loaded again: once for
// it and the files its batch holds after it that are loaded too, and the
// answer is kept for them. LOAD_RELOAD_ALL or LOAD_RELOAD_NONE.
int askReload(MapView *view, intptr_t key, const char *path)
{
  AppBase *app = view->app;
  int room = 0;
  for (GPX *g = app->gpxFirst; g; g = g->next) room++;
  LoadedFiles files = {app, (GPX **)kqxmalloc((size_t)room * sizeof(GPX *)), room, 0};
  // Without room to tell the others, this file alone is asked about, and
  // the answer is kept for no other.
  int listing = files.found != NULL;
  int listed = listing ? listLoadBatchNames(key, findLoadedFile, &files) : 0;
  const char *names[LOAD_RELOAD_NAMED] = {path};
  int named = 1, count = 1;
  for (int i = 0; i < files.count; i++) {
    const char *source = getGPXsource(files.found[i]);
    if (isequal(source, path)) continue;
    if (named < LOAD_RELOAD_NAMED) names[named++] = source;
    count++;
  }
  char question[NOTIFY_TEXT_SIZE];
  formatReloadQuestion(names, named, count, question, sizeof question);
  kqxfree(files.found);
  int answer = askYes(view, "%s", question) ? LOAD_RELOAD_ALL : LOAD_RELOAD_NONE;
  if (listing) setLoadBatchReload(key, answer, listed);
  return answer;
}

// Loads the file and says what came of it in out (LOAD_NOTHING when
// nothing was chosen, or the window went while a question was open).
void readGPXToLoad(MapView *view, intptr_t key, LoadOutcome *out)
{
  AppBase *app = view->app;
  if (chooseGPXToLoad(view, key, out) != 0) return;
  const char *path = out->path;
  GPX *loaded = findLoadedGPX(app, path);
  if (loaded) {
    if (anyDialogOpen(view)) {
      out->kind = LOAD_NO_RELOAD;
      return;
    }
    int reload = getLoadBatchReload(key);
    if (reload == LOAD_RELOAD_ASK) {
      reload = askReload(view, key, path);
      // The question let other messages run: the window may have been
      // closed (its view freed), and the file may be gone already.
      if (!isAppView(app, view)) return;
    }
    if (reload != LOAD_RELOAD_ALL) {
      out->kind = LOAD_KEPT;
      return;
    }
    loaded = findLoadedGPX(app, path);
    if (loaded) dropAppGPX(app, loaded);
    out->reloaded = 1;
  }
  out->quiet = isQuietFileName(path);
  GPX *gpx = NULL;
  out->rc = addAppGPX(app, path, &gpx, &out->message);
  if (out->rc < 0) {
    printf("ID_GPXLOAD addAppGPX rc=%d\n", out->rc);
    out->kind = LOAD_FAILED;
    return;
  }
  out->kind = LOAD_DONE;
  // Scales are marks too, though the reader's total leaves them out.
  out->marks = gpx ? gpx->total + gpx->scales : 0;
  out->isTemplate = gpx && gpx == app->gpxTemplate;
  if (gpx && gpx->total > 0 && view->maps[0]) recentreOnGPX(view, gpx);
  redraw(view);
}

void loadGPX(MapView *view, intptr_t key)
{
  AppBase *app = view->app;
  LoadOutcome outcome;
  memset(&outcome, 0, sizeof outcome);
  readGPXToLoad(view, key, &outcome);
  // A batch's loads are told together, once the last has ended.
  if (!endLoadBatchLoad(key, &outcome) && isAppView(app, view)) {
    char text[NOTIFY_TEXT_SIZE];
    if (formatLoadOutcome(&outcome, text, sizeof text) > 0) notify(handleOf(view), NOTIFY_WARNING, "%s", text);
  }
  freeString(outcome.message);
}

// ---- Saving marks (147, 226, 238, 258, 277, 289) ----

int countMarks(AppBase *app)
{
  int n = 0;
  for (int i = 0; i < 6; i++) n += app->counts[i];
  return n;
}

void saveGPX(MapView *view, int command)
{
  AppBase *app = view->app;
  printf("GPX save [%d] ...\n", command);
  Sprite *mark = NULL;
  if (command == MFC_SAVE_GPX) {
    if (countMarks(app) == 0) {
      notifyWarning(handleOf(view), "No marks are defined, so there is nothing to save.");
      return;
    }
  } else {
    mark = getGPXSaveMark(app, command);
    if (!mark) return;
  }
  GPX *templ = getAppGPXTemplate(app);
  if (!templ) {
    printf("getAppGPXTemplate -> NULL\n");
    notifyWarning(handleOf(view), "Orbelund GPX template is missing, so cannot save.");
    return;
  }
  char path[SELECTOR_PATH_SIZE], name[SELECTOR_PATH_SIZE];
  getSaveStart(getAppGPXLastSave(app), path, name);
  MapCommandHold hold = holdMapCommand(view, HOLD_VIEW, mark);
  const char *kind = mark ? getSpriteTypeName(getSpriteType(mark)) : NULL;
  if (selectorSave(handleOf(view), SEL_GPX, path, name[0] ? name : NULL) != SELECTOR_CHOSEN) {
    if (diag) printf("No file selected\n");
    return;
  }
  if (!isMapCommandHeld(&hold)) return;
  // The mark chosen is saved wherever the pointer went meanwhile, found by
  // its number: one deleted (and another made in its memory) is not.
  if (mark) {
    mark = getMapCommandMark(&hold);
    if (!mark) {
      notifyWarning(handleOf(view), "The %s was deleted while you chose the file, so nothing was saved.", kind);
      return;
    }
  }
  // The template may have been replaced meanwhile (a file loaded as one).
  templ = getAppGPXTemplate(app);
  if (!templ) {
    notifyWarning(handleOf(view), "Orbelund GPX template is missing, so cannot save.");
    return;
  }
  // The whole save goes through the atomic writer: a failure leaves any old
  // file whole and the unsaved flags as they were.
  int rc = saveGPXfile(app, templ, path, mark);
  if (rc != 0) {
    notifyWarning(handleOf(view), "Sorry, an error occurred while writing GPX data to '%s' (rc=%d).", path, rc);
    return;
  }
  printf("GPX file successfully saved: %s\n", path);
  if (!isQuietFileName(path)) saveAppGPXLastSave(app, path);
}

// ---- Deleting all marks (148) ----

void deleteMarks(MapView *view)
{
  AppBase *app = view->app;
  // The answer covers the marks there are now: a mark made or a file loaded
  // while the question is open (in another window) is not deleted with them.
  uint32_t counted = app->markSerial;
  int unsaved = getAppUnsaved(app);
  if (unsaved) {
    char head[200];
    formatAppUnsavedHead(unsaved, head, sizeof head);
    int answer = notify(handleOf(view), NOTIFY_QUESTION,
                        "%s\nDo you want to delete all marks without saving the changes?\n\nChoose Yes to delete all "
                        "marks, or No to continue without deleting.",
                        head);
    // The question let other messages run: a window closed meanwhile does nothing more.
    if (answer != NOTIFY_ANSWER_YES || !isAppView(app, view)) return;
  }
  int rc = dropAppMarksUpTo(app, counted);
  if (rc && diag) printf("dropAppMarks rc=%d\n", rc);
  redraw(view);
}

// ---- Saving a picture (227, 973) ----

struct PictureExtent {
  int left, bottom, width, height;
  LatLon centre;
};

int getPictureExtent(MapView *view, int command, PictureExtent *out)
{
  if (command == MFC_SAVE_VIEW) {
    Canvas *c = view->window ? view->window->canvas : NULL;
    if (!c) return -1;
    out->width = c->width;
    out->height = c->height;
    out->left = view->centreX - c->width / 2;
    out->bottom = view->centreY - c->height / 2;
    out->centre = LatLon{view->lat, view->lon};
    return 0;
  }
  Sprite *mark = getAppSpriteActive(view->app);
  int type = getSpriteType(mark);
  Area *area = type == SPRITE_AREA ? castArea(mark) : NULL;
  Region *r = area ? getAreaRegion(area, view->zoom) : NULL;
  if (!r) {
    printf("AreaSaveImage could not create Region\n");
    notifyWarning(NULL, "Sorry; could not create region to save.\n\nPlease start console and try again for more details.");
    return -1;
  }
  if (testMode) printf("AreaSaveImage Region: Z=%d; N=%d E=%d S=%d W=%d\n", r->zoom, r->N, r->E, r->S, r->W);
  out->left = r->W;
  out->bottom = r->S;
  int64_t w = (int64_t)r->E - r->W + 1, h = (int64_t)r->N - r->S + 1;
  freeRegion(r);
  if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return -1;
  out->width = (int)w;
  out->height = (int)h;
  out->centre = LatLon{getAreaStat(area, AREA_STAT_CENTRELAT), getAreaStat(area, AREA_STAT_CENTRELON)};
  return 0;
}

Image *drawPicture(MapView *view, const PictureExtent *e)
{
  long long mb = (long long)getPictureMegabytes(e->width, e->height);
  Canvas *canvas = makeCanvas(NULL, e->width, e->height);
  if (!canvas) {
    printf("SaveImage could not create Canvas %dx%d (%lldMB)\n", e->width, e->height, mb);
    notifyWarning(handleOf(view), "Sorry, could not create the requested  %dx%d  (%lldMB) image canvas (too large?).",
                  e->width, e->height, mb);
    return NULL;
  }
  DrawContext dc = {};
  dc.canvas = canvas;
  dc.left = e->left;
  dc.bottom = e->bottom;
  dc.zoom = view->zoom;
  int rc = drawAppSprites(view->app, &dc, view);
  Image *image = rc >= 0 ? makeImageFromCanvas(canvas) : NULL;
  freeCanvas(canvas);
  if (!image) {
    printf("SaveImage could not create Image %dx%d (%lldMB)\n", e->width, e->height, mb);
    notifyWarning(handleOf(view), "Sorry, could not create the requested  %dx%d  (%lldMB) Image (too large?).",
                  e->width, e->height, mb);
  }
  return image;
}

// Takes the Image in every case.
int writePictureJPEG(MapView *view, Image *image, LatLon centre, const char *path)
{
  Still *still = makeStill(view);
  if (!still) {
    freeImage(image);
    return -3;
  }
  int rc = initStillFromImage(still, image, NULL, NULL);
  if (rc != 0) {
    freeStill(still);
    return rc;
  }
  setStillNumber(still, STILL_LATITUDE, centre.lat);
  setStillNumber(still, STILL_LONGITUDE, centre.lon);
  Elevations *elevations = view->app->elevations;
  double metres = 0;
  int erc = elevations ? getElevation(elevations, centre, &metres) : -1;
  if (erc == 0)
    setStillNumber(still, STILL_ELEVATION, metres);
  else if (erc < 0 && diag)
    printf("getElevation rc=%d\n", erc);
  setExifNumber(still->exif, MID_RESOLUTION_UNIT, 2);
  setExifNumber(still->exif, MID_X_RESOLUTION, 300);
  setExifNumber(still->exif, MID_Y_RESOLUTION, 300);
  rc = writeStillFile(still, path);
  freeStill(still);
  return rc;
}

void savePicture(MapView *view, int command)
{
  if (diag) printf(command == MFC_SAVE_VIEW ? "Save view as image ...\n" : "Save area as image ...\n");
  if (!view->maps[0]) return;
  PictureExtent extent;
  if (getPictureExtent(view, command, &extent) != 0) return;
  Image *image = drawPicture(view, &extent);
  if (!image) return;
  // The picture save starts in the last picture's folder with no name: a
  // view is saved under a new name far more often than over the last one.
  char path[SELECTOR_PATH_SIZE];
  String *last = getAppImageSave(view->app);
  getStartFolder(last ? last->text : NULL, path, sizeof path);
  freeString(last);
  MapCommandHold hold = holdMapCommand(view, HOLD_VIEW);
  if (selectorSave(handleOf(view), SEL_IMAGE, path, NULL) != SELECTOR_CHOSEN) {
    if (diag) printf("No file selected for ImageSAVE\n");
    freeImage(image);
    return;
  }
  // The picture is already drawn; the Still is made with the view.
  if (!isMapCommandHeld(&hold)) {
    freeImage(image);
    return;
  }
  if (diag) printf("File selected for ImageSAVE: %s\n", path);
  int rc;
  if (isPNGFileName(path)) {
    rc = writeImageFile(image, PACK_PNG, path);
    freeImage(image);
  } else {
    rc = writePictureJPEG(view, image, extent.centre, path);
  }
  if (rc != 0) {
    const char *why = isPNGFileName(path) ? NULL : getStillWriteFault(rc);
    if (why)
      notifyWarning(handleOf(view), "Sorry, the image could not be saved to '%s': %s.", path, why);
    else
      notifyWarning(handleOf(view), "Sorry, an error occurred while saving image to '%s' (rc=%d).", path, rc);
    return;
  }
  printf("Image file saved: %s\n", path);
  saveAppImageSave(view->app, path);
  openMapCommandPath(path);
}

// ---- Map tasks (121, 122, 124, 125, 126) ----

// A refused start says why: another task, the box, a map, memory or the thread.
void startTask(MapView *view, TiledMap *target, int kind, Region *region, const char *title)
{
  TiledMap *source = view->maps[0];
  ProgressBox *box = makeProgressBox(view->app, view->window, title, 1);
  if (!box) {
    printf("makeProgressBox failed\n");
    freeRegion(region);
    SysOrg *sysorg = view->app->sysorg;
    if (isProgressBoxOpen() || (sysorg && isSysOrgDialog(sysorg, DIALOG_PROGRESS)))
      notifyWarning(handleOf(view), "Sorry, another map task is running, so this one cannot start.  Please wait for "
                                    "it to end (or cancel it) and then try again.");
    else
      notifyWarning(handleOf(view), "Sorry, the progress box could not be opened, so the map task cannot start.");
    return;
  }
  // makeMapToolTask takes the Region and the box in every case.
  int why = MAPTOOLTASK_STARTED;
  if (makeMapToolTask(view->app, source, target, kind, region, box, &why)) return;
  switch (why) {
  case MAPTOOLTASK_NO_SOURCE:
  case MAPTOOLTASK_NO_TARGET:
    notifyWarning(handleOf(view), "Sorry, the map '%s' could not be held for the map task, so it cannot start.",
                  getTiledMapName(why == MAPTOOLTASK_NO_SOURCE ? source : target));
    break;
  case MAPTOOLTASK_NO_MEMORY: notifyWarning(handleOf(view), "Sorry, there is not enough memory to start the map task."); break;
  default: notifyWarning(handleOf(view), "Sorry, could not start worker thread\n"); break;
  }
}

void layerTask(MapView *view, int command)
{
  AppBase *app = view->app;
  TiledMap *base = view->maps[0];
  if (!base) return;
  int z = view->zoom;
  if (!hasTiledMapZoom(base, z)) {
    printf("Map operation on an 'empty' map layer [zoom=%d]...\n", z);
    return;
  }
  int compress = command == MFC_COMPRESS_LAYER;
  int t = getLayerTaskZoom(command, z);
  if (t < 0) return;
  if (diag) printf("winclient layer write [compress=%d, zoom=%d->%d]...\n", compress, z, t);
  char folder[SELECTOR_PATH_SIZE];
  baseMapParent(view, folder);
  MapCommandHold hold = holdMapCommand(view, HOLD_BASE);
  if (selectorSave(handleOf(view), SEL_OBMAP, folder, NULL) != SELECTOR_CHOSEN) {
    if (diag) printf("No target folder selected\n");
    return;
  }
  // Nothing runs on a map the view let go meanwhile (nor for a closed window).
  if (!isMapCommandHeld(&hold)) return;
  // Checked before the folder is opened as a map: opening an empty folder
  // inside the source would write a new map into it.
  if (findMapTargetClash(folder, view->maps) == MFC_TARGET_INSIDE) {
    notifyWarning(handleOf(view), "The selected folder is inside a map that is open, so it would be unsafe to continue.  Please try again (re-select folder).");
    return;
  }
  TiledMap *target = addAppMap(app, "OBMap", folder);
  if (!target) {
    notifyWarning(handleOf(view), "Selected folder does not seem to be a valid map.  Please try again (re-select folder).");
    return;
  }
  if (hasTiledMapZoom(target, t)) {
    // One map is one object, whatever spelling named its folder.
    if (target == base) {
      notifyWarning(handleOf(view),
                    "Layer %d is in this map and it already has data in it, so it would be unsafe to continue.  "
                    "Please try again (re-select folder).",
                    t);
      releaseAppMap(app, target);
      return;
    }
    if (!askYes(view,
                "'%s' layer %d already contains data.  Please confirm that you want to continue.\n\nChoose Yes to "
                "continue, or No to cancel the operation.",
                folder, t) ||
        !isMapCommandHeld(&hold)) {
      // No, or the question let other messages run and the window was closed
      // or shows another map now: nothing runs on a map it let go.
      releaseAppMap(app, target);
      return;
    }
  } else if (target == base && !compress) {
    // Copying a layer onto itself has nothing to copy.
    releaseAppMap(app, target);
    return;
  }
  Region *bounds = getTiledMapBounds(base, z);
  if (bounds) {
    char title[101];
    snprintf(title, sizeof title, compress ? "Compress map layer %d" : "Copy map layer %d", z);
    startTask(view, target, compress ? MAPTASK_COMPRESS : MAPTASK_COPY_LEVEL, bounds, title);
  }
  releaseAppMap(app, target);
}

// The area that the user chose for 124, found again after a wait; NULL,
// told, when it was deleted meanwhile.
Area *findAreaAgain(MapView *view, const MapCommandHold *hold)
{
  Area *area = castArea(getMapCommandMark(hold));
  if (!area)
    notifyWarning(handleOf(view), "The area was deleted while you chose the folder, so it was not saved as a map.");
  return area;
}

void subsetTask(MapView *view, int command)
{
  AppBase *app = view->app;
  TiledMap *base = view->maps[0];
  if (!base) return;
  int area = command == MFC_AREA_AS_MAP;
  if (diag) printf(area ? "Write area as map ...\n" : "Write view as subset map ...\n");
  Sprite *mark = area ? getAppSpriteActive(app) : NULL;
  if (area && getSpriteType(mark) != SPRITE_AREA) return;
  char folder[SELECTOR_PATH_SIZE];
  baseMapParent(view, folder);
  // The area is kept by its number: the pointer may pass over other marks,
  // and the area may be deleted, while the folder is chosen.
  MapCommandHold hold = holdMapCommand(view, HOLD_BASE, mark);
  if (selectorSave(handleOf(view), SEL_OBMAP, folder, NULL) != SELECTOR_CHOSEN) {
    if (diag) printf("No folder selected\n");
    return;
  }
  if (!isMapCommandHeld(&hold) || (area && !findAreaAgain(view, &hold))) return;
  // A folder inside one of the maps is refused as that map's own folder.
  int inside = -1, clash = findMapTargetClash(folder, view->maps, &inside);
  if (clash == MFC_TARGET_INSIDE) clash = inside;
  if (clash == MFC_TARGET_BASE) {
    notifyWarning(handleOf(view), "%s please try again (re-select folder).",
                  area ? "Cannot write area onto the source map;" : "Cannot write subset map onto the source map;");
    return;
  }
  if (clash == MFC_TARGET_OVERLAY || clash == MFC_TARGET_THIRD) {
    notifyWarning(handleOf(view),
                  area ? "Cannot write area onto overlay map %d; please try again (re-select folder)."
                       : "Cannot write subset map onto overlay map %d; please try again (re-select folder).",
                  clash);
    return;
  }
  // A folder that does not exist holds nothing to ask about (it is then
  // refused as no map below).
  if (isdir(folder) && !isdirempty(folder) &&
      !askYes(view,
              "'%s' already contains data.  Please confirm that you want to continue.\n\nChoose Yes to continue, or "
              "No to cancel the operation.",
              folder))
    return;
  // The question let other messages run: the window may have been closed or
  // show another map now, and the area may be gone.
  if (!isMapCommandHeld(&hold)) return;
  Area *chosen = area ? findAreaAgain(view, &hold) : NULL;
  if (area && !chosen) return;
  TiledMap *target = addAppMap(app, "OBMap", folder);
  if (!target) {
    notifyWarning(handleOf(view), "Selected folder does not seem to be a valid map.  Please try again (re-select folder).");
    return;
  }
  // Another spelling of a shown map's folder is still that map.
  int slot = findMapViewSlot(view, target);
  if (slot >= 0) {
    releaseAppMap(app, target);
    if (slot == 0)
      notifyWarning(handleOf(view), "%s please try again (re-select folder).",
                    area ? "Cannot write area onto the source map;" : "Cannot write subset map onto the source map;");
    else
      notifyWarning(handleOf(view),
                    area ? "Cannot write area onto overlay map %d; please try again (re-select folder)."
                         : "Cannot write subset map onto overlay map %d; please try again (re-select folder).",
                    slot);
    return;
  }
  Region *region = NULL;
  if (area) {
    int zoom = getTiledMapMaxZoom(base);
    region = getAreaRegion(chosen, zoom);
    if (!region)
      notifyWarning(handleOf(view), "Sorry, the area has no region at zoom %d of the map, so it was not saved as a map.",
                    zoom);
  } else {
    region = getMapViewRegion(view);
    if (!region) printf("MAPSUBVIEW could not create view Region\n");
  }
  if (region) startTask(view, target, MAPTASK_COPY_ALL, region, area ? "Save Area as map" : "Save view as subset map");
  releaseAppMap(app, target);
}

// The question names the map whose layer goes, as the result names it: the
// command acts on the base map, whatever the view shows above it.
const char DELETE_LAYER_QUESTION[] =
    "This will permanently delete the map data for this layer (zoom=%d).  Please confirm that you want to "
    "continue.\n['%s'.]\n\nChoose Yes to continue, or No to cancel the deletion.";
// A map's name is its folder's last component: with the longest one, and the
// widest zoom, the question still fits its box.
static_assert(sizeof DELETE_LAYER_QUESTION + PATH_SIZE + 11 < NOTIFY_TEXT_SIZE, "the question fits its box");

void deleteLayer(MapView *view)
{
  AppBase *app = view->app;
  TiledMap *base = view->maps[0];
  if (!base) return;
  int z = view->zoom;
  if (!hasTiledMapZoom(base, z)) {
    notifyWarning(handleOf(view),
                  "The map has no data for this layer (zoom %d), so there is nothing to delete (you are viewing an "
                  "enlargement of a different layer).",
                  z);
    return;
  }
  if (diag) printf("Delete map layer [zoom=%d]...\n", z);
  if (getTiledMapMinZoom(base) == getTiledMapMaxZoom(base)) {
    notifyWarning(handleOf(view), "The map has only one layer (zoom %d), so the layer cannot be deleted.", z);
    return;
  }
  if (notify(handleOf(view), NOTIFY_QUESTION, DELETE_LAYER_QUESTION, z, getTiledMapName(base)) != NOTIFY_ANSWER_YES)
    return;
  // The question let other messages run: the window may have been closed or
  // show another map now.
  if (!isAppView(app, view) || view->maps[0] != base) return;
  Region *bounds = getTiledMapBounds(base, z);
  if (!bounds) return;
  char title[101];
  snprintf(title, sizeof title, "Delete map layer %d", z);
  startTask(view, base, MAPTASK_DELETE, bounds, title);
  // So did a warning that the task could not start.
  if (isAppView(app, view)) redraw(view);
}

}  // namespace

int runMapFileCommand(MapView *view, int command, intptr_t param)
{
  if (!view || !view->app || !isMapFileCommand(command)) return 1;
  switch (command) {
  case MFC_LOAD_GPX: loadGPX(view, param); break;
  case MFC_SAVE_GPX:
  case MFC_SAVE_AREA_GPX:
  case MFC_SAVE_ROUTE_GPX:
  case MFC_SAVE_SCALE_GPX:
  case MFC_SAVE_TRACK_GPX:
  case MFC_SAVE_WAYPT_GPX: saveGPX(view, command); break;
  case MFC_DELETE_MARKS: deleteMarks(view); break;
  case MFC_AREA_AS_IMAGE:
  case MFC_SAVE_VIEW: savePicture(view, command); break;
  case MFC_COMPRESS_LAYER:
  case MFC_COPY_LAYER: layerTask(view, command); break;
  case MFC_AREA_AS_MAP:
  case MFC_VIEW_AS_MAP: subsetTask(view, command); break;
  case MFC_DELETE_LAYER: deleteLayer(view); break;
  }
  return 0;
}
