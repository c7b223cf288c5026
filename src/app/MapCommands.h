// The window commands of a map window that change maps, the view, the
// display settings and the marks. Each runs on the view it is given, on the
// user-interface thread; the window procedure hands every numbered command
// here that it does not handle itself.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "geodesy/LatLon.h"

struct AppBase;
struct MapView;
struct Sprite;
struct TiledMap;

// runMapCommand's result when the command gets the platform's default
// processing (a command it does not know, or one that needs a base map).
enum { MAPCOMMAND_DONE = 0, MAPCOMMAND_DEFAULT = 1 };
int runMapCommand(MapView *view, int command, intptr_t param);

// ---- After a wait for the user ----

// What a command works on, taken before it waits for the user (a file or
// folder dialog, the question after it, a box) and looked up again after
// the wait: a wait runs every other window's messages, which may close this
// window and free its view, show another map in it, or drop the mark.
enum { HOLD_VIEW = 0, HOLD_BASE = 1 };
struct MapCommandHold {
  AppBase *app;
  MapView *view;
  TiledMap *base;   // the view's base map when taken: compared, never used
  int keep;         // HOLD_BASE: the command needs that same base map after
  uint32_t serial;  // the mark's serial number; 0 for none
};
MapCommandHold holdMapCommand(MapView *view, int keep, const Sprite *mark = NULL);
// 1 while the view is one of the application's views and (HOLD_BASE) shows
// the same base map; on 0 the command ends quietly: its window is gone, or
// shows another map than the one the user chose for.
int isMapCommandHeld(const MapCommandHold *hold);
// The held mark found again by its serial number; NULL when it was dropped
// (a mark made meanwhile in its memory has another number).
Sprite *getMapCommandMark(const MapCommandHold *hold);

// The zoom limits of a view with a base map of data zooms lo..hi.
int canMapViewZoomIn(int zoom, int lo, int hi);
int canMapViewZoomOut(int zoom, int lo, int hi);

// The slot (0..2) a chosen map already fills in the view, or -1. Maps are
// compared as objects: two spellings of one folder are one map.
int findMapViewSlot(MapView *view, TiledMap *map);

// The inset of a Region by a fifth of its size on each side (commands 222
// and 218), in global pels; N >= S and E >= W hold before and after.
struct MapBox {
  int N, E, S, W;
};
MapBox insetMapBox(MapBox box);
// The box narrowed or lowered to a picture's aspect (pw by ph), centred.
MapBox fitMapBox(MapBox box, int pw, int ph);
// The second point of a new route from the press position (command 235):
// a quarter of the window in from the far side.
void getRouteSecondPoint(int width, int height, int px, int py, int *x, int *y);

// Platform seam (MapCommands_win32.cpp, MapCommands_posix.cpp): opens a
// folder or file with the shell ("open", shown normally): 0 or -1.
int openMapCommandPath(const char *path);
// The last path opened (native builds record it; tests).
const char *getMapCommandLastOpen(void);
