/*
 * Keeps what one map window shows: up to three stacked maps, their opacities, and the view's
 * centre and zoom, persisted under one settings section. makeMapView builds the window with its
 * hit array. initMapView restores the saved maps and position, or falls back to the Globe map.
 * saveMapView writes them back, and freeMapView saves before giving everything up. Every map in a
 * slot is a reference from addAppMap, given back with releaseAppMap when replaced or freed; slots
 * change through setMapViewMap. setMapViewLatLon checks and normalises a position, then writes
 * latitude, longitude, zoom and the global-pel centre together.
 */
#include "app/MapView.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

namespace {

// Every key this view reads or writes lives under this one section.
const char SECTION[] = "MapView";

Persistent *settingsOf(MapView *view)
{
  return view && view->app ? view->app->settings : NULL;
}

Canvas *canvasOf(const MapView *view)
{
  return view && view->window ? view->window->canvas : NULL;
}

void setDefaultOpacities(MapView *view)
{
  view->opacityMap[0] = 100;
  view->opacityMap[1] = 50;
  view->opacityMap[2] = 50;
  view->opacityMarks = 100;
  // Base map fully opaque, overlays half, status boxes at 80 percent.
  view->opacityStatus = 80;
}

void saveKey(Persistent *settings, const char *key, const char *value)
{
  savePersistent(settings, SECTION, key, value);
}

void saveIntKey(Persistent *settings, const char *key, long long value)
{
  char text[24];
  // 24 characters hold any long long: up to 19 digits, a sign and the terminator.
  snprintf(text, sizeof text, "%lld", value);
  savePersistent(settings, SECTION, key, text);
}

// A percentage 0..100 from the settings, else the default.
int readOpacity(Persistent *settings, const char *key, int byDefault)
{
  char value[24] = "";
  int64_t n;
  if (getPersistent(settings, SECTION, key, value, sizeof value) <= 0) return byDefault;
  // readInteger is given the range 0..100; any nonzero result from it yields the default.
  return readInteger(value, 0, 100, &n) == 0 ? (int)n : byDefault;
}

// A finite decimal number from the settings: 0, or -1 (missing, junk, not finite).
int readDecimal(Persistent *settings, const char *key, double *out)
{
  char value[24] = "";
  if (getPersistent(settings, SECTION, key, value, sizeof value) <= 0) return -1;
  double d;
  // isfinite also rejects infinities or NaN that the scan might accept, so only real coordinates
  // reach the view.
  if (readNumber(value, SCAN_DECIMAL, &d) || !isfinite(d)) return -1;
  *out = d;
  return 0;
}

// Takes the map saved under the keys for a slot above 0 and puts it there.
void restoreSlot(MapView *view, int slot, const char *idKey, const char *typeKey)
{
  Persistent *settings = settingsOf(view);
  char path[PATH_SIZE] = "", type[31] = "";
  getPersistentPath(settings, SECTION, idKey, path, sizeof path);
  // No saved path leaves the slot empty, and nothing is loaded.
  if (!path[0]) return;
  getPersistent(settings, SECTION, typeKey, type, sizeof type);
  TiledMap *map = addAppMap(view->app, type, path);
  if (!map) {
    printf("Could not load map%d %s: %s\n", slot, type, path);
    return;
  }
  // An empty map is given back at once, so a slot never holds a map without data.
  if (!hasTiledMapData(map)) {
    printf("Map%d is empty: %s\n", slot, path);
    releaseAppMap(view->app, map);
    return;
  }
  // setMapViewMap refuses an overlay above an empty slot. The reference is then given back;
  // restoring slot 1 before slot 2 keeps that refusal from dropping slot 2.
  if (setMapViewMap(view, map, slot)) releaseAppMap(view->app, map);
}

// Takes a reference to the source's map in a slot and puts it into the same
// slot of the view; a refused map's reference is given back.
void copySlot(MapView *view, TiledMap *source, int slot)
{
  // The copy takes its own reference, so each view gives back only its own when freed.
  TiledMap *map = addAppMap(view->app, getTiledMapType(source), getTiledMapPath(source));
  if (map && setMapViewMap(view, map, slot)) releaseAppMap(view->app, map);
}

void replaceBaseMap(MapView *view, TiledMap *map)
{
  TiledMap *old = view->maps[0];
  // The old position is kept only if the new map has data there at the current zoom.
  int keep = old && hasTiledMapLatLon(map, view->zoom, LatLon{view->lat, view->lon});
  if (old && !keep && diag) printf("setMapViewMap switch away from current map ...\n");
  view->maps[0] = map;
  // The old map is given back only after the new one is in the slot.
  if (old) releaseAppMap(view->app, old);
  if (keep) {
    int zoom = view->zoom;
    int lo = getTiledMapMinZoom(map), hi = getTiledMapMaxZoom(map);
    if (zoom > hi) zoom = hi;
    // The zoom is clamped into the new map's data zooms; for example zoom 15 on a map with data at
    // 3..12 becomes 12.
    if (zoom < lo) zoom = lo;
    int rc = setMapViewLatLon(view, LatLon{view->lat, view->lon}, zoom);
    if (rc == 0) return;
    printf("setMVM setMapViewLatLon rc=%d centre 1\n", rc);
  }
  // Reached when the position was not kept or could not be set: the view is fitted to the map's
  // data instead.
  int rc = centreMapView(view);
  if (rc && diag) printf("setMapViewMap centreMapView %d rc=%d\n", keep ? 1 : 2, rc);
}

}  // namespace

MapView *makeMapView(AppBase *app)
{
  if (!app) return NULL;
  MapView *view = (MapView *)kqxmalloc(sizeof(MapView));
  if (!view) {
    printf("Could not malloc for MapView\n");
    return NULL;
  }
  memset(view, 0, sizeof(MapView));
  view->app = app;
  char title[33];
  // Product name and version, cut to 32 characters by the buffer.
  snprintf(title, sizeof title, "%s %s", app->productName, app->version);
  view->window = makeWindow(view, app->settings, handleMapViewMessage, title);
  if (!view->window) {
    printf("MapView could not create Window\n");
    kqxfree(view);
    return NULL;
  }
  int rc = addCanvasHitArray(view->window->canvas);
  if (rc < 0) {
    // The window already exists, so it is cut off from the view and destroyed before the view's
    // memory is freed.
    printf("MapView could not create hitarray for Window [%d]\n", rc);
    // No window lives on without its view.
    invalidateWindowView(view->window);
    destroyWindow(view->window);
    kqxfree(view);
    return NULL;
  }
  setDefaultOpacities(view);
  return view;
}

MapView *makeMapViewCopy(AppBase *app, MapView *source)
{
  MapView *view = makeMapView(app);
  if (!view) {
    printf("makeMapViewCopy could not create new MapView.\n");
    return NULL;
  }
  copyMapView(view, source);
  return view;
}

int copyMapView(MapView *view, MapView *source)
{
  if (!view || !source) return -2;
  // Position and base opacities are copied only when the source has a base map; otherwise the new
  // view keeps its defaults.
  if (source->maps[0]) {
    copySlot(view, source->maps[0], 0);
    view->lat = source->lat;
    view->lon = source->lon;
    view->zoom = source->zoom;
    view->centreX = source->centreX;
    view->centreY = source->centreY;
    view->opacityMap[0] = source->opacityMap[0];
    view->opacityMarks = source->opacityMarks;
    view->opacityStatus = source->opacityStatus;
  }
  // Only overlays with data are copied, from slot 1 up, so setMapViewMap finds the slot below
  // filled.
  for (int slot = 1; slot < MAPVIEW_SLOTS; slot++)
    if (source->maps[slot] && hasTiledMapData(source->maps[slot])) {
      copySlot(view, source->maps[slot], slot);
      view->opacityMap[slot] = source->opacityMap[slot];
    }
  if (view->window && source->window) {
    view->window->hideMenu = source->window->hideMenu;
    view->window->hideTitle = source->window->hideTitle;
    setWindowState(view->window, getWindowState(source->window));
  }
  // The copy is drawn at once; drawing's result is the copy's result.
  return drawMapView(view);
}

void freeMapView(MapView *view)
{
  if (!view) return;
  // Saved first, while the slots still hold maps whose paths and types are written.
  saveMapView(view);
  for (int slot = MAPVIEW_SLOTS - 1; slot >= 0; slot--)
    if (view->maps[slot]) {
      // Given back from the top slot down.
      releaseAppMap(view->app, view->maps[slot]);
      view->maps[slot] = NULL;
    }
  Persistent *settings = settingsOf(view);
  if (settings) {
    // These keys are written with a NULL value, as saveMapView does for empty slots.
    saveKey(settings, "MenuBar", NULL);
    saveKey(settings, "TitleBar", NULL);
  }
  // The window outlives the view, so it is detached before the memory is freed.
  if (view->window) invalidateWindowView(view->window);
  kqxfree(view);
}

void saveMapView(MapView *view)
{
  Persistent *settings = settingsOf(view);
  if (!settings) return;
  char number[32];
  // Without a base map the base keys are left as they were.
  if (view->maps[0]) {
    if (testMode) printf("^^^ have map[0]\n");
    saveKey(settings, "MapID", getTiledMapPath(view->maps[0]));
    saveKey(settings, "MapType", getTiledMapType(view->maps[0]));
    saveIntKey(settings, "ViewZoom", view->zoom);
    snprintf(number, sizeof number, "%0.6f", view->lat);
    saveKey(settings, "ViewLat", number);
    snprintf(number, sizeof number, "%0.6f", view->lon);
    saveKey(settings, "ViewLon", number);
    saveIntKey(settings, "OpacityMap0", view->opacityMap[0]);
    saveIntKey(settings, "OpacityMarks", view->opacityMarks);
    saveIntKey(settings, "OpacityStatus", view->opacityStatus);
  }
  // Keys are numbered one above the slot for map and type, but by slot for opacity: slot 1 uses
  // MapID2, MapType2 and OpacityMap1.
  static const char *const keys[2][3] = {{"MapID2", "MapType2", "OpacityMap1"}, {"MapID3", "MapType3", "OpacityMap2"}};
  for (int slot = 1; slot < MAPVIEW_SLOTS; slot++) {
    const char *const *k = keys[slot - 1];
    TiledMap *map = view->maps[slot];
    if (map) {
      if (testMode) printf("^^^ have map[%d]\n", slot);
      if (testMode && slot == 1) printf("   map[1] opacity=%d\n", (int)view->opacityMap[1]);
      saveKey(settings, k[0], getTiledMapPath(map));
      saveKey(settings, k[1], getTiledMapType(map));
      saveIntKey(settings, k[2], view->opacityMap[slot]);
    } else {
      // An empty slot's keys are written with NULL, so an earlier overlay is not restored next
      // start.
      saveKey(settings, k[0], NULL);
      saveKey(settings, k[1], NULL);
      saveKey(settings, k[2], NULL);
    }
  }
}

int initMapView(MapView *view)
{
  if (!view || !view->app) return -2;
  AppBase *app = view->app;
  Persistent *settings = settingsOf(view);
  char path[PATH_SIZE] = "", type[31] = "";
  // A saved map whose path is too long is refused, never opened cut: the
  // Globe is shown with the warning for a saved map that is not valid.
  int refused = getPersistentPath(settings, SECTION, "MapID", path, sizeof path) == PERSISTENT_TOO_LONG;
  getPersistent(settings, SECTION, "MapType", type, sizeof type);
  // A refused path counts as named, so it is reported as a bad saved map rather than none saved.
  int named = refused || (path[0] && type[0]);
  int result = APP_MAP_SAVED;
  TiledMap *map = NULL;
  if (named && !refused) {
    map = addAppMap(app, type, path);
    if (!map) {
      printf("Error trying to load %s: %s\n", type, path);
    } else if (!hasTiledMapData(map)) {
      printf("Map is empty: %s\n", path);
      releaseAppMap(app, map);
      map = NULL;
    }
  }
  if (!map) {
    char globe[PATH_SIZE] = "";
    // If the path cannot be joined, the map stays NULL and the view reports APP_MAP_NONE.
    if (joinpath(globe, sizeof globe, app->programFolder, "OBMaps\\Globe") == 0) map = addAppMap(app, "OBMap", globe);
    if (!map) {
      printf("Error trying to load starter map %s: %s\n", "OBMap", globe);
      return APP_MAP_NONE;
    }
    if (!hasTiledMapData(map)) {
      printf("Starter map is empty: %s\n", globe);
      releaseAppMap(app, map);
      return APP_MAP_NONE;
    }
    result = named ? APP_MAP_GLOBE_SAVED_BAD : APP_MAP_GLOBE_NONE_SAVED;
  }
  // A saved position is read before the map is placed: placing a base map
  // centres the view on its data, which means decoding the tiles of the map's
  // edge files, and a saved position would replace that centre at once.
  char zoomText[24] = "";
  int64_t zoom;
  double lat, lon;
  getPersistent(settings, SECTION, "ViewZoom", zoomText, sizeof zoomText);
  // A position counts as saved only if zoom, latitude and longitude all read cleanly; the zoom
  // must fit in 32 bits.
  int saved = readInteger(zoomText, INT32_MIN, INT32_MAX, &zoom) == 0 && readDecimal(settings, "ViewLat", &lat) == 0 &&
              readDecimal(settings, "ViewLon", &lon) == 0;
  if (saved && !view->maps[0]) {
    // The map is stored directly, skipping the centring, because the saved position is set below.
    // The reference passes straight into the slot.
    view->maps[0] = map;
  } else if (setMapViewMap(view, map, 0)) {
    releaseAppMap(app, map);
  }
  // Needed here because the direct store above bypasses setMapViewMap, which would have set the
  // title.
  showMapViewTitle(view);
  restoreSlot(view, 1, "MapID2", "MapType2");
  restoreSlot(view, 2, "MapID3", "MapType3");

  // A saved position that is missing, junk or not finite means "none saved".
  if (saved && view->maps[0]) {
    int lo = getTiledMapMinZoom(view->maps[0]), hi = getTiledMapMaxZoom(view->maps[0]);
    if (zoom < lo) zoom = lo;
    // The saved zoom is clamped to the base map's data zooms; for example 18 on a map with data at
    // 2..14 becomes 14.
    if (zoom > hi) zoom = hi;
    setMapViewLatLon(view, LatLon{lat, lon}, (int)zoom);
    if (named) {
      // Saved opacities are read only when a map was named, so a Globe shown with nothing saved
      // keeps the defaults.
      view->opacityMap[0] = (uint32_t)readOpacity(settings, "OpacityMap0", 100);
      view->opacityMarks = readOpacity(settings, "OpacityMarks", 100);
      view->opacityMap[1] = (uint32_t)readOpacity(settings, "OpacityMap1", 50);
      view->opacityMap[2] = (uint32_t)readOpacity(settings, "OpacityMap2", 50);
      view->opacityStatus = readOpacity(settings, "OpacityStatus", 80);
    }
  }
  return result;
}

int setMapViewLatLon(MapView *view, LatLon position, int zoom)
{
  if (!view || !view->maps[0]) return -1;
  // Checked before any field changes, so a rejected position leaves the view as it was.
  if (!isfinite(position.lat) || !isfinite(position.lon)) return 1;
  double lat = foldMapLatitude(position.lat);
  double lon = wrapMapLongitude(position.lon);
  if (!isfinite(lat) || !isfinite(lon)) return 1;
  if (zoom < 0) zoom = 0;
  if (zoom > MAPVIEW_MAX_ZOOM) zoom = MAPVIEW_MAX_ZOOM;
  int lo = getTiledMapMinZoom(view->maps[0]), hi = getTiledMapMaxZoom(view->maps[0]);
  if (zoom < lo - 1) zoom = lo - 2;
  if (zoom > hi + 2) zoom = hi + 3;
  int gx, gy;
  // The centre's global pels are computed at the final zoom, and all five fields are written
  // together after every check.
  LatLonToGXY(LatLon{lat, lon}, zoom, &gx, &gy);
  view->lat = lat;
  view->lon = lon;
  view->zoom = zoom;
  view->centreX = gx;
  view->centreY = gy;
  return 0;
}

int centreMapView(MapView *view)
{
  Canvas *canvas = canvasOf(view);
  if (!canvas || !view->maps[0]) return -2;
  TiledMap *map = view->maps[0];
  int prime = getTiledMapPrimeZoom(map);
  // A negative prime-zoom code from the map is passed on unchanged.
  if (prime < 0) return prime;
  Region *r = getTiledMapBounds(map, prime);
  if (!r) return -4;
  LatLon centre;
  // Centre of the data bounds with the midpoint rounded up; the sums use long long to avoid int
  // overflow. For example W 10, E 13 gives (13 + 10 + 1) / 2 = 12.
  GXYToLatLon(&centre, (int)(((long long)r->E + r->W + 1) / 2), (int)(((long long)r->N + r->S + 1) / 2), prime);
  // Bounds are inclusive, so W 10 to E 13 is 4 pels wide.
  long long w = (long long)r->E - r->W + 1, h = (long long)r->N - r->S + 1;
  freeRegion(r);
  // The highest zoom with data at or below the prime zoom at which the whole
  // data fits the canvas both ways; when none does, the lowest data zoom.
  int lo = getTiledMapMinZoom(map);
  int chosen = lo;
  for (int z = prime; z >= lo; z--) {
    if (w <= canvas->width && h <= canvas->height && hasTiledMapZoom(map, z)) {
      chosen = z;
      break;
    }
    w = (w + 1) / 2;
    // Each lower zoom halves the extent, rounding up; for example 1001 pels at the prime zoom is
    // 501 one zoom below.
    h = (h + 1) / 2;
  }
  int rc = setMapViewLatLon(view, centre, chosen);
  if (rc && diag) printf("centreMapView setLatLon rc=%d\n", rc);
  return rc;
}

int setMapViewMap(MapView *view, TiledMap *map, int slot)
{
  if (!view || slot < 0 || slot >= MAPVIEW_SLOTS) return -2;
  // Any map placed in the base slot is accepted, so this path always returns 0.
  if (map && slot == 0) {
    replaceBaseMap(view, map);
    showMapViewTitle(view);
    return 0;
  }
  if (map) {
    TiledMap *old = view->maps[slot];
    // An overlay goes only where one already is, or directly above a filled slot; slot - 1 is at
    // least 0 here because slot 0 took the branch above.
    if (!old && !view->maps[slot - 1]) return -2;
    view->maps[slot] = map;
    if (old) releaseAppMap(view->app, old);
  } else {
    // The base cannot be cleared, and slot 1 cannot be cleared while slot 2 is filled, which keeps
    // the stacking invariant.
    if (slot == 0) return -2;
    // Clearing an already empty slot counts as success.
    if (!view->maps[slot]) return 0;
    if (slot == 1 && view->maps[2]) return -2;
    TiledMap *old = view->maps[slot];
    view->maps[slot] = NULL;
    releaseAppMap(view->app, old);
  }
  showMapViewTitle(view);
  return 0;
}

String *getMapViewTitle(MapView *view)
{
  if (!view || !view->maps[0]) return makeStringc("[no map]");
  String *title = makeStringc(getTiledMapName(view->maps[0]));
  // Names are joined up to the first empty slot and stop if a concatenation returns NULL.
  for (int slot = 1; slot < MAPVIEW_SLOTS && title && view->maps[slot]; slot++) {
    title = concatString(title, "; ");
    if (title) title = concatString(title, getTiledMapName(view->maps[slot]));
  }
  return title;
}

void showMapViewTitle(MapView *view)
{
  if (!view || !view->window) return;
  String *title = getMapViewTitle(view);
  setWindowTitle(view->window, title ? title->text : NULL);
  freeString(title);
}

LatLon getMapViewLatLonAt(MapView *view, int x, int y)
{
  LatLon p = {0, 0};
  if (!view) return p;
  Canvas *canvas = canvasOf(view);
  int w = canvas ? canvas->width : 0, h = canvas ? canvas->height : 0;
  // Canvas pels become global pels by offsetting with the centre minus half the canvas. For
  // example width 800 and centreX 5000 put x 0 at 4600. Without a canvas both sizes are 0.
  GXYToLatLon(&p, x + view->centreX - w / 2, y + view->centreY - h / 2, view->zoom);
  return p;
}

LatLon getMapViewLatLonMouse(MapView *view)
{
  Mouse *mouse = view && view->window ? view->window->mouse : NULL;
  // Without a window or mouse, canvas pel (0, 0) is used.
  return getMapViewLatLonAt(view, mouse ? mouse->x : 0, mouse ? mouse->y : 0);
}

Region *getMapViewRegion(MapView *view)
{
  if (!view || !view->maps[0]) return NULL;
  Canvas *canvas = canvasOf(view);
  int w = canvas ? canvas->width : 0, h = canvas ? canvas->height : 0;
  RegionBounds b;
  b.zoom = view->zoom;
  // Same origin as the draw context. For example width 801 and centreX 1000 give W 600 and E 1400,
  // inclusive.
  b.W = view->centreX - w / 2;
  b.E = b.W + w - 1;
  b.S = view->centreY - h / 2;
  b.N = b.S + h - 1;
  return makeRegion(view, b);
}

String *getMapViewMapID(MapView *view)
{
  // Without a base map the path comes from the settings, or is empty.
  if (view && view->maps[0]) return makeStringc(getTiledMapPath(view->maps[0]));
  char path[PATH_SIZE] = "";
  Persistent *settings = settingsOf(view);
  if (settings) getPersistentPath(settings, SECTION, "MapID", path, sizeof path);
  return makeStringc(path);
}

void stepMapViewOpacity(MapView *view, int step)
{
  // Steps outside -50..50 are ignored, as is a view without a base map.
  if (!view || !view->maps[0] || step < -50 || step > 50) return;
  // The step applies to the topmost filled slot.
  int top = view->maps[2] ? 2 : view->maps[1] ? 1 : 0;
  int percent = (int)view->opacityMap[top];
  steppercent(&percent, step);
  view->opacityMap[top] = (uint32_t)percent;
}
