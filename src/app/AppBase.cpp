#include "app/AppBase.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "app/MapView.h"
#include "app/MapWindow.h"
#include "app/notify.h"
#include "foundation/Mutex.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "geodesy/Units.h"
#include "imaging/Window.h"
#include "maps/Elevations.h"
#include "maps/TiledMap.h"
#include "maps/Web.h"

AppBase *theAppBase = NULL;

namespace {

const char SECTION[] = "AppBase";
const char PRODUCT[] = "Orbelund";
const char VERSION[] = "2.47";

// The display flags with a key of their own; the three console flags are
// read by the console step and only saved here.
struct FlagKey {
  const char *key;
  int flag;
  unsigned char byDefault;
};
const FlagKey flagKeys[] = {
    {"Console", APP_CONSOLE, 0},
    {"ConsoleDiagnostics", APP_CONSOLE_DIAGNOSTICS, 0},
    {"ConsoleMessages", APP_CONSOLE_MESSAGES, 0},
    {"CrossHair", APP_CROSS_HAIR, 0},
    {"ShowNone", APP_SHOW_NONE, 0},
    {"ShowZoom", APP_SHOW_ZOOM, 1},
    {"ShowAreaStat", APP_SHOW_AREA_STAT, 1},
    {"ShowCaptions", APP_SHOW_CAPTIONS, 0},
    {"ShowElevations", APP_SHOW_ELEVATIONS, 0},
    {"ShowImageStat", APP_SHOW_IMAGE_STAT, 1},
    {"ShowLinks", APP_SHOW_LINKS, 1},
    {"ShowLatLon", APP_SHOW_LAT_LON, 1},
    {"ShowRouteStat", APP_SHOW_ROUTE_STAT, 1},
    {"ShowScaleStat", APP_SHOW_SCALE_STAT, 1},
    {"ShowTrackStat", APP_SHOW_TRACK_STAT, 1},
    {"ShowWaypointStat", APP_SHOW_WAYPOINT_STAT, 1},
    {"ShowCopyright", APP_SHOW_COPYRIGHT, 1},
};
const int FIRST_DISPLAY_FLAG = 3;  // flagKeys from here on are read by readAppSettings

// "1" (blanks around it allowed) is on; empty keeps the default; anything else is off.
int readFlag(Persistent *settings, const char *key, int byDefault)
{
  char value[24] = "";
  if (getPersistent(settings, SECTION, key, value, sizeof value) <= 0) return byDefault;
  const char *p = value;
  while (isBlank(*p)) p++;
  if (!*p) return byDefault;
  if (*p++ != '1') return 0;
  while (isBlank(*p)) p++;
  return *p == 0;
}

// A whole number within min..max, else the default (junk, blanks, out of range).
int64_t readNumberKey(Persistent *settings, const char *key, int64_t min, int64_t max, int64_t byDefault)
{
  char value[24] = "";
  int64_t number;
  if (getPersistent(settings, SECTION, key, value, sizeof value) <= 0) return byDefault;
  if (readInteger(value, min, max, &number)) return byDefault;
  return number;
}

void saveNumberKey(Persistent *settings, const char *key, long long value)
{
  char text[24];
  snprintf(text, sizeof text, "%lld", value);
  savePersistent(settings, SECTION, key, text);
}

int isDegreesDec(int64_t code)
{
  return code == 0 || code == 1 || code == 2 || code == 5 || code == 6 || code == 7;
}

// Step 5 of the making: the console and the diagnostic switches.
void setAppConsole(AppBase *app)
{
  int wanted;
  if (!diag) {
    wanted = readFlag(app->settings, "Console", 0);
    if (readFlag(app->settings, "ConsoleDiagnostics", 0)) diag = 1;
  } else {
    wanted = 1;
  }
  if (!diagMsg && readFlag(app->settings, "ConsoleMessages", 0)) diagMsg = 1;
  if (app->sysorg) setSysOrgConsole(app->sysorg, wanted);
  app->flags[APP_CONSOLE] = (unsigned char)wanted;
  app->flags[APP_CONSOLE_DIAGNOSTICS] = diag;
  app->flags[APP_CONSOLE_MESSAGES] = diagMsg;
}

void writeProductKeys(AppBase *app)
{
  if (isfile(app->settings->path)) return;
  savePersistent(app->settings, PRODUCT, "WebHelp", "https://orbelund.example.org/help");
  savePersistent(app->settings, PRODUCT, "Author", "The Orbelund developers");
}

int canDrawView(MapView *view, int report)
{
  if (!view->window) {
    if (report) printf("AppBase: drawAppMapViews NULL view->window\n");
    return 0;
  }
  if (!view->window->canvas) {
    if (report) printf("AppBase: drawAppMapViews NULL view->window->canvas\n");
    return 0;
  }
  return 1;
}

// The first view and its restored maps (the steps after the settings).
int makeAppFirstView(AppBase *app, const char *commandLine)
{
  MapView *view = makeMapView(app);
  if (!view) {
    printf("Could not create view window\n");
    return -1;
  }
  addAppView(app, view);
  int rc = initMapView(view);
  if (rc && diag) printf("AppBase initMapView rc=%d\n", rc);
  if (rc == APP_MAP_NONE)
    notifyWarning(NULL, "The saved map is not valid (perhaps it has been renamed?) and the default Globe map could not "
                  "be found.\n\n\nPlease use 'Map -> Open map' to choose a map to view");
  else if (rc == APP_MAP_GLOBE_SAVED_BAD)
    notifyWarning(NULL, "The saved map is not valid (perhaps it has been renamed?) so the default Globe map is "
                  "shown.\n\nPlease use 'Map -> Change base map' to choose a different map to view");
  if (view->maps[0]) {
    int drawn = drawMapView(view);
    if (drawn && diag) printf("Appbase drawMapView rc=%d\n", drawn);
  }
  // The window takes only texts entered in its table of payloads (anything
  // else in the message may come from another process); a failed post frees it.
  if (commandLine) postMapWindowString(view->window, APP_CMD_COMMAND_LINE, makeStringc(commandLine));
  return 0;
}

}  // namespace

void readAppSettings(AppBase *app)
{
  if (!app || !app->settings) return;
  for (const FlagKey &f : flagKeys)
    if (&f - flagKeys >= FIRST_DISPLAY_FLAG)
      app->flags[f.flag] = (unsigned char)readFlag(app->settings, f.key, f.byDefault);
  int64_t degrees = readNumberKey(app->settings, "DegreesDec", 0, 7, 0);
  app->DegreesDec = isDegreesDec(degrees) ? (uint32_t)degrees : 0;
  app->MarkSize = (uint32_t)readNumberKey(app->settings, "MarkSize", 0, 16, 8);
  app->MarkStyle = (uint32_t)readNumberKey(app->settings, "MarkStyle", 0, 2, 0);
  app->MarkWidth = (int32_t)readNumberKey(app->settings, "MarkWidth", 3, 7, 5);
  app->settingsRead = 1;
}

void saveAppSettings(AppBase *app)
{
  if (!app || !app->settings || !app->settingsRead) return;
  for (const FlagKey &f : flagKeys) savePersistent(app->settings, SECTION, f.key, app->flags[f.flag] ? "1" : "0");
  if (app->units) saveUnits(app->units);
  if (app->elevations) savePersistent(app->settings, SECTION, "Elevations", app->elevations->userFolder);
  saveNumberKey(app->settings, "MarkSize", app->MarkSize);
  saveNumberKey(app->settings, "MarkStyle", app->MarkStyle);
  saveNumberKey(app->settings, "MarkWidth", app->MarkWidth);
  saveNumberKey(app->settings, "DegreesDec", app->DegreesDec);
}

AppBase *makeAppBase(SysOrg *sysorg)
{
  if (!sysorg) return NULL;
  AppBaseSetup setup = {};
  setup.sysorg = sysorg;
  setup.settings = sysorg->settings;
  setup.programFolder = sysorg->programFolder;
  setup.commandLine = sysorg->commandLine ? sysorg->commandLine->text : NULL;
  return makeAppBaseFrom(&setup);
}

AppBase *makeAppBaseFrom(const AppBaseSetup *setup)
{
  if (!setup || !setup->settings || !setup->programFolder) {
    printf("Bad arg to makeAppBase\n");
    return NULL;
  }
  AppBase *app = (AppBase *)kqxmalloc(sizeof(AppBase));
  if (!app) {
    printf("Could not malloc for AppBase\n");
    return NULL;
  }
  memset(app, 0, sizeof(AppBase));
  theAppBase = app;
  app->sysorg = setup->sysorg;
  app->settings = setup->settings;
  app->noViews = setup->noViews ? 1 : 0;
  if (strlen(setup->programFolder) >= sizeof app->programFolder) {
    printf("Program folder too long for AppBase: %s\n", setup->programFolder);
    freeAppBase(app);
    return NULL;
  }
  kqxstrncpy(app->programFolder, setup->programFolder, sizeof app->programFolder);
  kqxstrncpy(app->productName, PRODUCT, sizeof app->productName);
  kqxstrncpy(app->version, VERSION, sizeof app->version);

  app->viewsLock = makeMutex(app, "AppViews");
  if (!app->viewsLock) {
    printf("Error trying to make mutexviews for MapViews\n");
    freeAppBase(app);
    return NULL;
  }
  app->mapsLock = makeMutex(app, "AppMaps");
  if (!app->mapsLock) {
    printf("Error trying to make mutexmaps for TiledMaps\n");
    freeAppBase(app);
    return NULL;
  }
  app->web = makeWeb(app);
  if (!app->web) {
    printf("Error trying to make Web agent for AppBase\n");
    freeAppBase(app);
    return NULL;
  }
  writeProductKeys(app);
  setAppConsole(app);

  app->units = makeUnits(app, app->settings);
  if (!app->units) {
    printf("Could not make Units for AppBase\n");
    freeAppBase(app);
    return NULL;
  }
  // A program folder too long for "elevation3" has no elevation folder of
  // its own (joinpath leaves the path empty); the program runs without it.
  char folder[PATH_SIZE], user[PATH_SIZE] = "";
  if (joinpath(folder, sizeof folder, app->programFolder, "elevation3"))
    printf("Elevation folder too long for AppBase: the program's elevations are not used\n");
  getPersistentPath(app->settings, SECTION, "Elevations", user, sizeof user);
  app->elevations = makeElevations(app, folder, user);
  if (!app->elevations) {
    printf("Could not make Elevations for AppBase\n");
    freeAppBase(app);
    return NULL;
  }
  if (makeAppMarks(app)) {
    freeAppBase(app);
    return NULL;
  }
  TiledMap *globe = getAppFallbackMap(app);
  if (diag) printf(globe ? "Fallback map loaded OK\n" : "Fallback map could not be loaded\n");
  readAppSettings(app);

  if (!app->noViews && makeAppFirstView(app, setup->commandLine)) {
    freeAppBase(app);
    return NULL;
  }
  printf("makeAppBase initialised (%s %s)\n", app->productName, app->version);
  return app;
}

void freeAppBase(AppBase *app)
{
  if (!app) return;
  saveAppSettings(app);
  // A view whose window outlived the message loop still holds map
  // references: give them back so that every map is freed.
  while (app->views) removeAppView(app, app->views);
  freeAppMarks(app);
  if (app->fallbackMap) releaseAppMap(app, app->fallbackMap);
  app->fallbackMap = NULL;
  app->fallbackFailed = 0;
  // The list of open maps outlives a single map: its lock goes with the last.
  closeTiledMapList();
  freeElevations(app->elevations);
  freeUnits(app->units);
  freeWeb(app->web);
  freeMutex(app->mapsLock);
  freeMutex(app->viewsLock);
  if (theAppBase == app) theAppBase = NULL;
  kqxfree(app);
}

TiledMap *addAppMap(AppBase *app, const char *type, const char *folder)
{
  if (!app || !type || !type[0] || !folder || !folder[0]) return NULL;
  // The only map type; its name is compared ignoring letter case.
  const char *known = strcasecmp(type, "OBMap") == 0 ? "OBMap" : type;
  lockMutex(app->mapsLock);
  TiledMap *map = openTiledMap(app, folder, known);
  if (map && map->refs > 1 && diag) printf("addAppMap found existing map: %s\n", folder);
  unlockMutex(app->mapsLock);
  return map;
}

void releaseAppMap(AppBase *app, TiledMap *map)
{
  if (!app || !map) return;
  lockMutex(app->mapsLock);
  // Only maps handed out by addAppMap are counted; anything else is not ours.
  if (map->refs > 0) {
    if (map->refs == 1) printf("TiledMap being freed: %s\n", getTiledMapPath(map));
    releaseTiledMap(map);
  }
  unlockMutex(app->mapsLock);
}

TiledMap *getAppFallbackMap(AppBase *app)
{
  if (!app) return NULL;
  if (app->fallbackMap || app->fallbackFailed) return app->fallbackMap;
  char folder[PATH_SIZE];
  if (joinpath(folder, sizeof folder, app->programFolder, "OBMaps\\Globe") == 0)
    app->fallbackMap = addAppMap(app, "OBMap", folder);
  if (!app->fallbackMap) app->fallbackFailed = 1;
  return app->fallbackMap;
}

TiledMap *findAppOtherMap(AppBase *app, const char *folder)
{
  if (!app || !folder) return NULL;
  TiledMap *found = NULL;
  lockMutex(app->viewsLock);
  for (MapView *v = app->views; v && !found; v = v->next)
    for (int i = 0; i < MAPVIEW_SLOTS && !found; i++)
      if (v->maps[i] && strcasecmp(getTiledMapPath(v->maps[i]), folder) != 0) found = v->maps[i];
  unlockMutex(app->viewsLock);
  return found;
}

void addAppView(AppBase *app, MapView *view)
{
  if (!app || !view) return;
  lockMutex(app->viewsLock);
  view->next = app->views;
  app->views = view;
  unlockMutex(app->viewsLock);
}

void removeAppView(AppBase *app, MapView *view)
{
  if (!view) return;
  if (app) {
    lockMutex(app->viewsLock);
    for (MapView **p = &app->views; *p; p = &(*p)->next)
      if (*p == view) {
        *p = view->next;
        break;
      }
    unlockMutex(app->viewsLock);
    // A draw command posted to this view's window dies with it: let the
    // timer post the next change to a view that lives.
    if (app->pendingView == view) app->pendingView = NULL;
    if (app->postedView == view) app->postedView = NULL;
  }
  view->next = NULL;
  freeMapView(view);
}

void closeAppViews(AppBase *app)
{
  if (!app) return;
  lockMutex(app->viewsLock);
  for (MapView *v = app->views; v; v = v->next)
    if (v->window) postWindowMessage(v->window, WINDOW_MSG_CLOSE, 0, 0);
  unlockMutex(app->viewsLock);
}

int isAppOnlyView(AppBase *app, MapView *view)
{
  return app && view && app->views == view && !view->next;
}

int isAppView(AppBase *app, MapView *view)
{
  if (!app || !view) return 0;
  lockMutex(app->viewsLock);
  MapView *v = app->views;
  while (v && v != view) v = v->next;
  unlockMutex(app->viewsLock);
  return v != NULL;
}

int setAppPendingView(AppBase *app, MapView *view)
{
  if (app && view) app->pendingView = view;
  return 0;
}

void postAppRedraw(void)
{
  AppBase *app = theAppBase;
  if (!app || !app->pendingView || app->drawing || app->postedView) return;
  if (!isAppView(app, app->pendingView)) {
    app->pendingView = NULL;
    return;
  }
  MapView *view = app->pendingView;
  if (!view->window) return;
  if (postWindowMessage(view->window, WINDOW_MSG_COMMAND, APP_CMD_DRAW, 0) == 0) {
    app->postedView = view;
    app->redrawPosts++;
  }
}

// The hit test after a draw makes the mark under the pointer active. The
// view was drawn for the mark active before (the status box describes it,
// the marks are lit for it), so when another became active it is drawn again.
static int drawAfterHit(AppBase *app, MapView *view)
{
  Sprite *mark = getAppSpriteActive(app);
  Waypt *point = getAppWayptActive(app);
  updateMapViewCursor(view);
  if (getAppSpriteActive(app) == mark && getAppWayptActive(app) == point) return 0;
  return drawMapView(view);
}

int drawAppMapViews(AppBase *app, MapView *first)
{
  if (!app) return -2;
  // Whatever happens below, this draw answers every change made so far.
  app->pendingView = NULL;
  app->postedView = NULL;
  if (!first) first = app->views;
  if (!first) {
    printf("AppBase: drawAppMapViews NULL and no existing views\n");
    return -2;
  }
  int firstDrawable = canDrawView(first, 1);
  app->drawing = 1;
  lockMutex(app->viewsLock);
  lockMutex(app->mapsLock);
  int rc = firstDrawable ? drawMapView(first) : 0;
  // The other views are drawn once the active mark is settled.
  if (firstDrawable && !rc) rc = drawAfterHit(app, first);
  if (rc) {
    if (diag) printf("AppBase: drawAppMapViews 1 rc=%d\n", rc);
  } else {
    for (MapView *v = app->views; v; v = v->next) {
      if (v == first || !canDrawView(v, 0)) continue;
      rc = drawMapView(v);
      if (rc) {
        if (diag) printf("AppBase: drawAppMapViews 2 rc=%d\n", rc);
        break;
      }
    }
  }
  unlockMutex(app->mapsLock);
  unlockMutex(app->viewsLock);
  if (rc) return rc;
  app->drawing = 0;
  return firstDrawable ? 0 : -2;
}

void invalidateAppHits(AppBase *app)
{
  if (app) app->hitGeneration++;
}
