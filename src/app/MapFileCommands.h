// The map window's file commands: loading marks from GPX files and saving
// them, deleting all marks, saving the view or an area as a picture, and
// starting the background map tasks (compress, copy or delete a layer; write
// an area or the view as a new map). Each runs on the user-interface thread
// of the view's window; a map task then runs on its own worker thread with
// a ProgressBox (see MapToolTask.h).
//
// The decisions (which name is a PNG, whether a loaded file needs the view
// moved, which folder may take a map) are portable functions below, so that
// the native tests reach them without any dialog.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct AppBase;
struct MapView;
struct Sprite;
struct TiledMap;

// The commands handled here (WM_COMMAND, low word of the first parameter).
enum {
  MFC_COMPRESS_LAYER = 121,
  MFC_COPY_LAYER = 122,
  MFC_AREA_AS_MAP = 124,
  MFC_VIEW_AS_MAP = 125,
  MFC_DELETE_LAYER = 126,
  MFC_LOAD_GPX = 146,
  MFC_SAVE_GPX = 147,
  MFC_DELETE_MARKS = 148,
  MFC_SAVE_AREA_GPX = 226,
  MFC_AREA_AS_IMAGE = 227,
  MFC_SAVE_ROUTE_GPX = 238,
  MFC_SAVE_SCALE_GPX = 258,
  MFC_SAVE_TRACK_GPX = 277,
  MFC_SAVE_WAYPT_GPX = 289,
  MFC_SAVE_VIEW = 973,
};

// 1 when the command is one of the above.
int isMapFileCommand(int command);
// Runs one of the commands above on the view; param is the command's second
// parameter (for 146 the key of a posted file name, or 0 to ask). Returns 0,
// or 1 when the command was not one of these.
int runMapFileCommand(MapView *view, int command, intptr_t param);

// ---- Portable decisions ----

// 1 when the file-name part's extension is "png" in any letter case; a dot in
// a folder name never counts.
int isPNGFileName(const char *path);
// 1 when the file-name part begins with "_" (a file loaded or saved without
// being remembered, and loaded without a message).
int isQuietFileName(const char *path);
// The folder of a remembered path: the text up to its last '\' (empty when it
// has none) into out (size bytes).
void getStartFolder(const char *remembered, char *out, int size);
// A picture's size in whole megabytes for the messages (four bytes a pel),
// formed in 64 bits.
int64_t getPictureMegabytes(int width, int height);

// Bounds in degrees.
struct MapFileBox {
  double north, east, south, west;
};
// 1 when the loaded file's bounds do not meet the view's inner rectangle (so
// the view moves to the file's centre), 0 when they do.
int needsGPXRecentre(MapFileBox file, MapFileBox inner);
// The inner rectangle of the view: the view's Region shrunk by 131 pels on
// every side, in degrees at the view's zoom. 0, or -1 without a Region.
enum { MFC_RECENTRE_INSET = 131 };
int getGPXInnerBox(MapView *view, MapFileBox *out);

// The target zoom of a layer task from zoom z: z - 1 for compress, z for
// copy; -1 when there is none (compressing zoom 0).
int getLayerTaskZoom(int command, int zoom);

// Where a chosen folder stands against the view's maps, compared as the
// program's map folders (letter case, '/' against '\' and a trailing
// separator do not matter). For MFC_TARGET_INSIDE, *slot (may be NULL) is the
// slot of the first of the view's maps whose folder holds it, else -1.
enum {
  MFC_TARGET_FREE = -1,
  MFC_TARGET_BASE = 0,     // the base map's own folder
  MFC_TARGET_OVERLAY = 1,  // the overlay map's folder
  MFC_TARGET_THIRD = 2,    // the third map's folder
  MFC_TARGET_INSIDE = 3,   // a folder inside one of the view's maps
};
int findMapTargetClash(const char *folder, TiledMap *const maps[3], int *slot = NULL);

// The mark a GPX save writes: NULL for 147 (all marks); the active Area or
// Image (226), Route (238), Scale (258), Track (277), or waypoint (289; a
// route or track point gives its Route or Track). NULL too when the active
// mark is not of the command's type.
Sprite *getGPXSaveMark(AppBase *app, int command);
