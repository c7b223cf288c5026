// AppBase: the one application object. It owns the shared services (web
// agent, elevation source, marker folders, unit systems), the fallback Globe
// map, the list of map views, the marks and GPX files, the display settings
// and the redraw gate through which every view is redrawn.
//
// Maps: one folder is one TiledMap in the whole program. Every holder (a
// view's map slot, a map task, the AppBase's fallback Globe) holds one
// reference, taken with addAppMap and given back with releaseAppMap; the
// counting and the list of open maps are TiledMap's own (openTiledMap), so
// there is one reference mechanism, not two.
//
// Redraw gate, three states: idle (no pending view), pending (a view waits
// and one draw command is posted for it) and drawing (the drawing flag is
// set: nothing is posted). See setAppPendingView, postAppRedraw and
// drawAppMapViews.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "foundation/folders.h"
#include "geodesy/LatLon.h"

struct Elevations;
struct GPX;
struct Image;
struct MapView;
struct MarkLayer;
struct Markers;
struct Mutex;
struct Persistent;
struct Sprite;
struct String;
struct SysOrg;
struct TiledMap;
struct Units;
struct Waypt;
struct Web;

// Commands posted to a map window (WM_COMMAND, low word of the first
// parameter); the window procedure hands each to its handler.
enum {
  APP_CMD_REDRAW = 961,           // a change affects the view: make it pending
  APP_CMD_REDRAW_SETTINGS = 962,  // the same after a change of display settings
  APP_CMD_DRAW = 963,             // draw every view now (drawAppMapViews)
  APP_CMD_COMMAND_LINE = 966,     // second parameter: the key of a command line in the window's payloads
};

// Indexes of AppBase::counts.
enum { APP_COUNT_AREA = 0, APP_COUNT_IMAGE, APP_COUNT_ROUTE, APP_COUNT_SCALE, APP_COUNT_TRACK, APP_COUNT_WAYPOINT };

// The display flags of section "AppBase", in AppBase::flags.
enum {
  APP_CONSOLE = 0,
  APP_CONSOLE_DIAGNOSTICS,
  APP_CONSOLE_MESSAGES,
  APP_CROSS_HAIR,
  APP_SHOW_NONE,
  APP_SHOW_ZOOM,
  APP_SHOW_AREA_STAT,
  APP_SHOW_CAPTIONS,
  APP_SHOW_ELEVATIONS,
  APP_SHOW_IMAGE_STAT,
  APP_SHOW_LINKS,
  APP_SHOW_LAT_LON,
  APP_SHOW_ROUTE_STAT,
  APP_SHOW_SCALE_STAT,
  APP_SHOW_TRACK_STAT,
  APP_SHOW_WAYPOINT_STAT,
  APP_SHOW_COPYRIGHT,
  APP_FLAG_COUNT  // 17
};

// Result codes of initMapView that makeAppBase turns into warnings.
enum { APP_MAP_SAVED = 0, APP_MAP_GLOBE_NONE_SAVED = 1001, APP_MAP_GLOBE_SAVED_BAD = 1002, APP_MAP_NONE = 1003 };

struct AppBase {
  SysOrg *sysorg;                     // owner; NULL for the windowless test AppBase
  Persistent *settings;               // the SysOrg's settings record: every setting goes through it
  char programFolder[PATH_SIZE];      // where OBMaps\Globe, icons, elevation3 and the GPX template lie
  char productName[21];               // "Orbelund"
  char version[9];                    // "2.47"
  Web *web;
  Elevations *elevations;
  Markers *icons;                     // marker-icon folders (made and freed with the marks)
  TiledMap *fallbackMap;              // the Globe; one reference held by the AppBase
  unsigned char fallbackFailed;       // making the fallback failed once: never tried again

  // Redraw gate. Read and written on the user-interface thread only.
  MapView *pendingView;               // the view waiting for a redraw, or NULL
  MapView *postedView;                // a draw command was posted to it and not yet handled
  unsigned char drawing;              // drawAppMapViews runs, or its last draw failed
  uint32_t redrawPosts;               // draw commands posted by the timer (a diagnostic count)

  MapView *views;                     // newest first, linked through MapView::next
  Mutex *viewsLock;                   // "AppViews": the view list
  Mutex *mapsLock;                    // "AppMaps": map references; taken after "AppViews"

  // Marks and GPX files (kept by AppMarks.cpp).
  GPX *gpxFirst, *gpxLast;            // loaded GPX files in load order, through GPX::next
  GPX *gpxTemplate;                   // the loaded GPX template, or NULL
  int32_t markCount;                  // marks in the mark list, the Background included
  Sprite *markFirst, *markLast;       // all marks: the Background first, the active mark moved last
  Sprite *ring;                       // entry of the ring of all marks but the Background
  Sprite *activeMark;                 // the mark under the mouse after the last draw
  Waypt *activePoint;                 // the point under the mouse, its route or track active
  int32_t counts[6];                  // APP_COUNT_*
  uint32_t hitGeneration;             // raised by every mark drop: older hit arrays are void
  uint32_t markSerial;                // the last serial number handed to a mark (Sprite::serial) or a loaded file (GPX::joined)
  MarkLayer *markLayer;               // a clear canvas-sized layer kept for the next track or route draw

  Units *units;
  uint32_t MarkSize;                  // 0..16, default 8
  uint32_t MarkStyle;                 // 0..2, default 0
  int32_t MarkWidth;                  // 3..7, default 5
  uint32_t DegreesDec;                // 0, 1, 2, 5, 6 or 7 (formatAppLatLon)
  unsigned char flags[APP_FLAG_COUNT];
  unsigned char lastKey;              // for the map window's key handling
  unsigned char settingsRead;         // the section was read: only then is it saved
  unsigned char noViews;              // the windowless test AppBase
};

// The one AppBase; set by makeAppBase before anything can dispatch messages
// and cleared by freeAppBase. Only the timer hook postAppRedraw reads it.
extern AppBase *theAppBase;

// makeAppBase: the services, the marks, the fallback map, the display
// settings, then the first map window and view, restored, drawn once and
// given the command line (APP_CMD_COMMAND_LINE). NULL after printing why.
AppBase *makeAppBase(SysOrg *sysorg);

// What makeAppBase takes from the SysOrg, given directly. The windowless test
// AppBase (noViews set) makes no window and no view, so native tests of the
// AppBase, the marks and the GPX files can make one with a scratch settings
// file and a scratch program folder (see tests/app/apptest.h).
struct AppBaseSetup {
  SysOrg *sysorg;             // may be NULL: no console, no dialog queries
  Persistent *settings;       // required
  const char *programFolder;  // required
  const char *commandLine;    // posted to the first view, or NULL
  int noViews;                // 1: stop after the display settings (steps of the views skipped)
};
AppBase *makeAppBaseFrom(const AppBaseSetup *setup);

// Saves the section (only when it was read), drops the GPX files and marks,
// frees the services. The views are freed with their windows, before this.
void freeAppBase(AppBase *app);

// Maps. addAppMap: an open map with one more reference for the caller, or NULL
// (folder and type compared ignoring letter case; two spellings of one folder
// are one map). releaseAppMap gives one back; a map nobody holds is ignored.
TiledMap *addAppMap(AppBase *app, const char *type, const char *folder);
void releaseAppMap(AppBase *app, TiledMap *map);
// The Globe from "<program>\OBMaps\Globe"; NULL when it could not be made (not retried).
TiledMap *getAppFallbackMap(AppBase *app);
// The first open map held by the views whose folder is not the given one, or NULL.
TiledMap *findAppOtherMap(AppBase *app, const char *folder);

// Views. removeAppView unlinks the view (when listed), clears it as the
// pending view, and frees it in any case.
void addAppView(AppBase *app, MapView *view);
void removeAppView(AppBase *app, MapView *view);
void closeAppViews(AppBase *app);  // asks every view's window to close
int isAppOnlyView(AppBase *app, MapView *view);
int isAppView(AppBase *app, MapView *view);  // 1 when listed

// Redraw gate. setAppPendingView records a change (NULL ignored) and returns
// 0. postAppRedraw (the 27 ms timer hook) posts one APP_CMD_DRAW per change to
// the pending view when it is still listed and nothing is being drawn.
// drawAppMapViews clears the pending view, then draws the given view (NULL:
// the first listed), makes the mark under its pointer active (drawing the
// view again when that changed the active mark or point, so that its status
// box names the mark under the pointer now) and draws every other listed
// view; a view without a window or canvas is skipped. 0, -2 (no view at all,
// or the given one cannot be drawn), or the first failing draw's code, which
// leaves the drawing flag set until a draw succeeds (a resized window draws
// regardless).
int setAppPendingView(AppBase *app, MapView *view);
void postAppRedraw(void);
int drawAppMapViews(AppBase *app, MapView *first);

// A mark was dropped: every hit array drawn before now is void (the cursor
// must never hand out a freed mark). Called by dropAppSprite.
void invalidateAppHits(AppBase *app);

// Settings of section "AppBase" (display flags and numbers): read with the
// defaults, junk and ranges of the settings table; saved as "1"/"0" and "%d".
void readAppSettings(AppBase *app);
void saveAppSettings(AppBase *app);

// ---- Marks and GPX files (AppMarks.cpp) ----

// The marks side of makeAppBase: the marker folders from "<program>\icons"
// and the Icons setting, the Background (draggable, listed, not in the ring)
// and the default Scale. 0, or -1 after printing why.
int makeAppMarks(AppBase *app);
// The marks side of freeAppBase: Icons saved (when the section was read),
// every GPX file dropped with its marks, then the ring, then the Background;
// the GPX template's name saved as GPXTemplate and the template freed; the
// marker folders freed.
void freeAppMarks(AppBase *app);

Sprite *addAppSprite(AppBase *app, int type);
int dropAppSprite(AppBase *app, Sprite *mark);
int addAppGPX(AppBase *app, const char *fileName, GPX **gpx, String **message);
void dropAppGPX(AppBase *app, GPX *gpx);
int dropAppMarks(AppBase *app);
// dropAppMarks for what was there when the serial number was the last one
// handed out (AppBase::markSerial): the marks up to it, and the loaded files
// read up to it that hold no mark after it. A question that lets other
// messages run answers for what it counted: a mark made or a file loaded
// meanwhile (with marks or none) stays.
// 0, or the first drop's failure.
int dropAppMarksUpTo(AppBase *app, uint32_t serial);
Sprite *getAppSpriteActive(AppBase *app);
Waypt *getAppWayptActive(AppBase *app);
void setAppSpriteActive(AppBase *app, Sprite *mark, Waypt *point);
Sprite *getAppBackground(AppBase *app);
Sprite *getAppSpriteLast(AppBase *app);
Sprite *getAppScale(AppBase *app);
int hasAppMarks(AppBase *app);
void getAppSpriteCentre(LatLon *out, AppBase *app, Sprite *mark);
Sprite *findAppSpriteNearest(AppBase *app, LatLon position, int type);
Sprite *getAppSpriteNext(AppBase *app, Sprite *mark, int direction);
int getAppUnsaved(AppBase *app);
// The first line of a question about unsaved marks, for getAppUnsaved's answer.
void formatAppUnsavedHead(int unsaved, char *head, size_t size);
void moveAppSpriteFirst(AppBase *app, Sprite *mark);
void moveAppSpriteLast(AppBase *app, Sprite *mark);
void printAppSprites(AppBase *app);

// ---- Display settings and formatting (AppBaseFormat.cpp) ----

// The position in the DegreesDec format; NULL for DegreesDec 3, 4 or above 7.
String *formatAppLatLon(AppBase *app, LatLon position);
String *formatAppDuration(AppBase *app, double seconds);

// Last files and folders of the file dialogs: a new String, or NULL when none.
String *getAppGPXLastLoad(AppBase *app);
String *getAppGPXLastSave(AppBase *app);
String *getAppIconLast(AppBase *app);
String *getAppImageLoad(AppBase *app);
String *getAppImageSave(AppBase *app);
// Write the key; NULL deletes it. 0, or the settings file's negative code.
int saveAppGPXLastLoad(AppBase *app, const char *text);
int saveAppGPXLastSave(AppBase *app, const char *text);
int saveAppIconLast(AppBase *app, const char *text);
int saveAppImageLoad(AppBase *app, const char *text);
int saveAppImageSave(AppBase *app, const char *text);

// The GPX template, loaded on first use; NULL when there is none.
GPX *getAppGPXTemplate(AppBase *app);

// The 16 custom colours of the colour dialog ("Colours": decimal numbers
// separated by blanks). Saving leaves out white and writes nothing when all
// 16 are white.
void getAppColours(AppBase *app, uint32_t colours[16]);
int saveAppColours(AppBase *app, const uint32_t colours[16]);
