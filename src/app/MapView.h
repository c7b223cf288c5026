// MapView: what one map window shows: up to three stacked maps with their
// opacities, the opacities of the marks and of the status texts, and the
// centre and zoom. Each map window has exactly one view; the view points to
// its Window and the window's callback finds the view through it.
//
// Invariants: slot 1 is filled only while slot 0 is, slot 2 only while slot
// 1 is; each filled slot holds one map reference (addAppMap); the centre's
// global pels always belong to the stored latitude, longitude and zoom
// (setMapViewLatLon writes all five together).
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"
#include "geodesy/LatLon.h"
#include "imaging/DrawContext.h"

struct AppBase;
struct Font;
struct Region;
struct String;
struct TiledMap;
struct Window;

enum { MAPVIEW_SLOTS = 3, MAPVIEW_MAX_ZOOM = 20 };

struct MapView {
  AppBase *app;                     // owner
  MapView *next;                    // in the AppBase's view list
  Window *window;                   // the map window, with its Canvas and Mouse
  TiledMap *maps[MAPVIEW_SLOTS];    // 0 base, 1 overlay, 2 third map
  uint32_t opacityMap[MAPVIEW_SLOTS];  // percent: 100, 50, 50
  int32_t opacityMarks;             // percent: 100
  int32_t opacityStatus;            // percent: 80 (credit and zoom boxes 81 % of it)
  double lat, lon;                  // centre, degrees
  int32_t zoom;                     // 0..20
  int32_t centreX, centreY;         // global pels of the centre (y grows northward)
  unsigned char dragging;           // being panned with the mouse
  int32_t dragX, dragY;             // the centre's global pels when the drag began
  double renderTime, renderTimeMax; // seconds for maps and marks: last draw, longest
  uint32_t hitGeneration;           // the AppBase's hit generation at the last draw
};

// Views. makeMapView makes the window (title "Orbelund 2.47") with a hit
// array on its canvas and the default opacities; NULL after printing why.
MapView *makeMapView(AppBase *app);
MapView *makeMapViewCopy(AppBase *app, MapView *source);
int copyMapView(MapView *view, MapView *source);
void freeMapView(MapView *view);
void saveMapView(MapView *view);

// initMapView: 0 the saved base map shown; 1001 no map was saved, the Globe
// shown; 1002 the saved map was unusable, the Globe shown; 1003 the Globe is
// missing or empty, nothing shown; -2 for NULL.
int initMapView(MapView *view);

// Latitude folded over the poles into +-85.05112878, longitude wrapped into
// [-180, 180), zoom clamped to 0..20 and to [min - 2, max + 3] of the base
// map's data zooms. 0; 1 when a latitude or longitude that is not a finite
// number was given (the view is left unchanged); -1 no base map.
int setMapViewLatLon(MapView *view, LatLon position, int zoom);
// Fits the base map's data into the canvas: the highest zoom at or below the
// prime zoom at which both the data's width and height fit, else the lowest.
// setMapViewLatLon's result; -2 no window, canvas or base map; -4 no data
// bounds at the prime zoom; the base map's negative prime-zoom code.
int centreMapView(MapView *view);
// The caller passes a map it took a reference for; the view keeps it (also
// on refusal the caller still owns it). 0, or -2.
int setMapViewMap(MapView *view, TiledMap *map, int slot);
void showMapViewTitle(MapView *view);
// The window title text: "[no map]" or the maps' names joined by "; ".
String *getMapViewTitle(MapView *view);
LatLon getMapViewLatLonAt(MapView *view, int x, int y);
LatLon getMapViewLatLonMouse(MapView *view);
Region *getMapViewRegion(MapView *view);
String *getMapViewMapID(MapView *view);
void stepMapViewOpacity(MapView *view, int step);

// ---- Drawing and cursor (MapViewDraw.cpp) ----

// DrawContext of a view's canvas: left = centre x - width / 2, bottom =
// centre y - height / 2 (integer halves).
DrawContext getMapViewDrawContext(MapView *view);
int drawAppSprites(AppBase *app, const DrawContext *dc, MapView *view);
// 0; -2 no view, window or canvas; -3 the font could not be made; or the
// negative result of drawAppSprites.
int drawMapView(MapView *view);
void updateMapViewCursor(MapView *view);

// The zoom box text: "Zoom %d+%d" above the map's data, "Zoom %d-%d" below,
// "Zoom %d" at a zoom with data, "Zoom @%d" at one without. Into out (size).
void formatMapViewZoom(char *out, int size, TiledMap *map, int zoom);

// The status lines of the active mark and point, in order; a new String per
// line (the caller frees them). Returns the number of lines (at most max).
int getMapViewStatusLines(MapView *view, String **lines, int max);

// A box on the canvas: its bottom-left pel and size.
struct MapViewBox {
  int32_t x, y, width, height;
};
// The part of the box that lies on a canvas of the given size (width or
// height 0 when none does).
MapViewBox clipMapViewBox(int canvasWidth, int canvasHeight, int x, int y, int width, int height);
// The status box of lines lines (line = ascent + descent), widest pels wide:
// (widest + 10) by lines * (line + 1) + 1 at the top left, clipped.
MapViewBox getMapViewStatusBox(int canvasWidth, int canvasHeight, int widest, int lines, int line);

// Text boxes. Box geometry of n lines in a font of ascent a and descent d:
// a line is L + 1 pels (L = a + d); the status box is (widest + 10) by
// n(L + 1) + 1 at the top left. Each box is clipped to the canvas: the image
// made is never larger than the canvas. Each status line is replaced by its
// copy with en dashes (endashes), which the caller frees as the lines.
int drawMapViewStatusBox(MapView *view, Font *font, String **lines, int n);
// Credit boxes of the three maps and the zoom box, stacked from the bottom
// right; returns the y above the last box.
int drawMapViewCornerBoxes(MapView *view, Font *font);

// Edge mask of a draggable area under the pointer (canvas pels): 4 south or
// 1 north, plus 8 west or 2 east, within the tolerance of each edge; 0 inside.
int getMapViewEdgeMask(int x, int y, int north, int east, int south, int west, int tolerance);

// Cursors the view asks for.
enum {
  MAPVIEW_CURSOR_ARROW = 1,
  MAPVIEW_CURSOR_CROSS,
  MAPVIEW_CURSOR_HAND,
  MAPVIEW_CURSOR_SIZEALL,
  MAPVIEW_CURSOR_SIZENS,
  MAPVIEW_CURSOR_SIZEWE,
  MAPVIEW_CURSOR_SIZENESW,
  MAPVIEW_CURSOR_SIZENWSE,
  MAPVIEW_CURSOR_CROSSHAIR,  // the window's own cross-hair cursor
};
int getMapViewCursorForMask(int mask);  // MAPVIEW_CURSOR_* of an edge mask, 0 for none
// The mark recorded under canvas pel (x, y) (limited to the canvas) or near
// it, or NULL; NULL too when a mark was dropped since the view was drawn.
void *getMapViewHit(MapView *view, int x, int y);

// ---- The map window (MapViewWindow.cpp) ----

// The callback of the view's window: hands each message this window acts on
// to one of the handlers below and the rest to the platform's default.
intptr_t handleMapViewMessage(HWND window, uint32_t message, uintptr_t first, intptr_t second);
// A WM_COMMAND: the redraw commands and the command line.
void onMapViewCommand(MapView *view, int command, intptr_t param);
// The window asked to close: the view is removed (settings saved, maps
// given back) and the window destroyed.
void onMapViewClose(MapView *view);
// A second start hands its command line over in a copy-data message (the
// record laid out as the platform's): code 101, the text and its length.
enum { MAPVIEW_COPYDATA_COMMAND_LINE = 101 };
struct MapViewCopyData {
  uintptr_t code;
  uint32_t length;
  const void *bytes;
};
// Takes a command line handed over: 1 when it is queued (its files are
// loaded once the message has returned, through APP_CMD_COMMAND_LINE; a line
// without words is taken as it is), 0 when it could not be queued or the
// data is another's. The window answers the sender with it, and the sender
// tells the user of names not taken.
int onMapViewCopyData(MapView *view, const MapViewCopyData *data);
// The window's size changed (a Window size kind): restored or maximised
// windows are drawn at once, whatever the redraw gate says.
void onMapViewSize(MapView *view, int kind);

// ---- Platform seam (MapView_win32.cpp, MapView_posix.cpp) ----

// The platform's default handling of a window message (natively 0).
intptr_t passMapViewMessage(HWND window, uint32_t message, uintptr_t first, intptr_t second);
// Sets the mouse cursor (a MAPVIEW_CURSOR_ code) for the view's window.
void setMapViewCursor(MapView *view, int cursor);
// The last cursor the views asked for (0 before any), for the tests.
int getMapViewLastCursor(void);
