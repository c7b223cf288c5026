// The map window procedure: winclient turns every message of a map window
// into the program's behaviour (hover, drags, wheel, pop-up menus, keys,
// dropped files, a second start's command line, closing, the internal
// commands). Each message goes to one named handler; the decisions (key
// table, drag and zoom arithmetic, wheel sums, the ratio resize, the command
// line words, copy data) are portable functions the native tests reach.
// Everything here runs on the user-interface thread.
#pragma once
#include <stdint.h>

#include "app/handover.h"
#include "foundation/desktop.h"

struct AppBase;
struct MapView;
struct Mouse;
struct String;
struct Window;

// Platform message numbers winclient acts on.
enum {
  MW_CREATE = 0x0001,
  MW_SIZE = 0x0005,
  MW_PAINT = 0x000F,
  MW_CLOSE = 0x0010,
  MW_COPYDATA = 0x004A,
  MW_HELP = 0x0053,
  MW_KEYDOWN = 0x0100,
  MW_CHAR = 0x0102,
  MW_COMMAND = 0x0111,
  MW_INITMENUPOPUP = 0x0117,
  MW_MOUSEMOVE = 0x0200,
  MW_LBUTTONDOWN = 0x0201,
  MW_LBUTTONUP = 0x0202,
  MW_RBUTTONDOWN = 0x0204,
  MW_RBUTTONUP = 0x0205,
  MW_MBUTTONDOWN = 0x0207,
  MW_MBUTTONUP = 0x0208,
  MW_MOUSEWHEEL = 0x020A,
  MW_DROPFILES = 0x0233,
  MW_MOUSELEAVE = 0x02A3,
  MW_PRINT_LINE = 0x0400 + 43,
  MW_ABOUT = 0x0400 + 991,
};

// Virtual keys of the arrows.
enum { MW_VK_LEFT = 0x25, MW_VK_UP = 0x26, MW_VK_RIGHT = 0x27, MW_VK_DOWN = 0x28 };

// Window commands (WM_COMMAND, low word of the first parameter) this
// procedure sends or posts itself.
enum {
  MWC_GO_CENTRE = 102,
  MWC_MAP_BASE = 104,
  MWC_GOTO = 111,
  MWC_TRANSPA = 114,
  MWC_ZOOM_IN = 130,
  MWC_ZOOM_OUT = 131,
  MWC_ZOOM_IN_POINTER = 132,
  MWC_ZOOM_OUT_POINTER = 133,
  MWC_LOAD_GPX = 146,
  MWC_SAVE_GPX = 147,
  MWC_EXIT = 199,
  MWC_AREA_NEW = 222,
  MWC_ROUTE_NEW = 234,
  MWC_ROUTE_ADD_POINT = 240,
  MWC_WAYPT_NEW = 283,
  MWC_HIDE_STATUS = 320,
  MWC_RATIO = 906,
  MWC_SHOW_MESSAGES = 913,
  MWC_TEST = 921,
  MWC_REDRAW = 961,
  MWC_REDRAW_SETTINGS = 962,
  MWC_DRAW = 963,
  MWC_FIRST_SHOW = 964,
  MWC_COPYDATA_LINE = 965,
  MWC_COMMAND_LINE = 966,
  MWC_POPUP = 967,
  MWC_NEW_VIEW = 971,
  MWC_SAVE_VIEW = 973,
  MWC_HELP = 992,
  MWC_RATI_RESIZED = 93,  // told to an open RatiBox
};

// The result winclient gives a message it hands on to the platform.
enum { MW_DEFAULT = -77 };

// winclient, the callback every map window is made with.
intptr_t winclient(HWND handle, uint32_t message, uintptr_t first, intptr_t second);

// ---- Key table ----

// What a character does.
enum {
  MWK_NONE = 0,      // only recorded (diag prints it when unknown)
  MWK_POST,          // post the command
  MWK_SEND,          // send the command (it runs at once)
  MWK_FULL_SCREEN,   // toggleWindowState
  MWK_OPACITY_UP,    // the top map's opacity up a step of 5
  MWK_OPACITY_DOWN,  // down a step of 5
  MWK_PRINT_MEMORY,  // test mode: allocator total and screen size
  MWK_PRINT_TIME,    // test mode: time and a UTM test position
  MWK_UNKNOWN,       // a character without an action
};
struct MapWindowKey {
  int action;   // MWK_
  int command;  // for MWK_POST and MWK_SEND
};
// The action of character ch given the last character received, whether the
// Control key is down and test mode.
MapWindowKey getMapWindowKey(int ch, int lastKey, int controlDown, int test);
// The pan step of an arrow key in global pels (y grows northward): 1, or 0
// for any other key.
int getMapWindowArrowStep(int key, int *dx, int *dy);

// ---- Mouse arithmetic ----

// The wheel: the command a wheel message leads to (132, 133, or 961 for a
// part turn), clearing the total when it zooms.
int takeMapWindowWheel(Mouse *mouse);
// The view's new centre while the map is dragged: the map point under the
// pointer at the press stays under the pointer.
void getMapWindowPanCentre(int pressX, int pressY, int savedX, int savedY, int x, int y, int *gx, int *gy);
// Centres that keep a canvas point in place across a zoom step: d is the
// point minus the canvas's integer halves, (cx, cy) the centre before.
void getMapWindowZoomInCentre(int dx, int dy, int cx, int cy, int *gx, int *gy);
void getMapWindowZoomOutCentre(int dx, int dy, int cx, int cy, int *gx, int *gy);

// ---- Aspect ratio (command 906) ----

struct MapWindowRatio {
  int ratioX, ratioY;              // the high and low 16 bits of the command's data
  int canvasWidth, canvasHeight;   // W, H
  int frameWidth, frameHeight;     // window rectangle minus canvas
  int screenWidth, screenHeight;
  int left, top;                   // the window's place
};
struct MapWindowPlace {
  int left, top, width, height;  // the new outer rectangle
};
enum { MW_RATIO_OK = 0, MW_RATIO_SAME = 1, MW_RATIO_BAD = -1 };
// Ratios of 0 or more than RATI_MAX_SPREAD (Boxes.h) times apart, and sizes that are not
// positive, are refused (MW_RATIO_BAD); the canvas keeps its area, shrunk to
// fit the screen, at least one pel each way.
int getMapWindowRatioPlace(const MapWindowRatio *in, MapWindowPlace *out);

// ---- A window held by a box ----

// Whether the message is the user's own input to the window: a key (down,
// up or its character, with Alt or without), a press of a mouse button in
// the window or on its frame, the wheel, or the menu bar opened. While a
// message box or question holds the window (has disabled it), the window
// takes none of it, whatever made it the active window: the keys are the
// box's. The commands the program posts itself, a second start's hand-over
// and drops still come; modeless boxes leave the window enabled.
int isMapWindowUserInput(uint32_t message, uintptr_t first);

// ---- Payloads of posted commands ----

// A String posted in a command's second parameter travels as a key into a
// table of pending payloads, so that a message from another process (whose
// parameter is no key of ours) can never be taken for one. Keys are never 0.
intptr_t addMapWindowPayload(String *payload);
// The payload of the key, removed from the table; NULL for an unknown key.
String *takeMapWindowPayload(intptr_t key);
// Payloads waiting (for the tests). The table has no fixed room.
int countMapWindowPayloads(void);
// Frees every waiting payload (the last window has closed).
void freeMapWindowPayloads(void);
// Posts command with the String: 0, or -1 when it could not be posted (the
// String is then freed).
int postMapWindowString(Window *window, int command, String *payload);

// ---- Texts from outside ----

enum {
  MW_NAME_MAX = HANDOVER_NAME_MAX,      // longest file name taken
  MW_COPYDATA_ID = 101,                 // a second start's command line
  MW_COPYDATA_MAX = HANDOVER_LINE_MAX,  // longest command line taken at once
};
// The copy data of a second start: a new String of the text up to its first
// NUL or its length; NULL for another identifier, no data or empty data. A
// text over MW_COPYDATA_MAX bytes is never cut: the String holds the words
// that end within that many bytes, and *notTaken (may be NULL) the number
// of file names after them.
String *takeMapWindowCopyData(uintptr_t id, const void *bytes, uint32_t length, int *notTaken);
// The file words of a command line, in order: words starting with "-" are
// switches and skipped, an empty quoted word is skipped without ending the
// list. take gets each word with its problem (HANDOVER_WORD_, handover.h):
// a word with a problem must be refused. Returns the number of words taken.
int splitMapWindowCommandLine(const char *line, void (*take)(void *data, const char *word, int problem), void *data);

// ---- Handlers (one per message) ----

intptr_t onMapWindowCreate(MapView *view, HWND handle, uint32_t message, uintptr_t first, intptr_t second);
intptr_t onMapWindowSize(MapView *view, HWND handle, uintptr_t first, intptr_t second);
intptr_t onMapWindowClose(MapView *view, HWND handle, uintptr_t first, intptr_t second);
intptr_t onMapWindowCopyData(MapView *view, HWND handle, uintptr_t first, intptr_t second);
intptr_t onMapWindowKeyDown(MapView *view, int key);
intptr_t onMapWindowChar(MapView *view, int ch);
intptr_t onMapWindowCommand(MapView *view, HWND handle, uintptr_t first, intptr_t second);
intptr_t onMapWindowMouseMove(MapView *view, HWND handle, uintptr_t first, intptr_t second);
intptr_t onMapWindowLeftDown(MapView *view);
intptr_t onMapWindowLeftUp(MapView *view);
intptr_t onMapWindowRightDown(MapView *view);
intptr_t onMapWindowMiddleDown(MapView *view);
intptr_t onMapWindowWheel(MapView *view, HWND handle, uintptr_t first, intptr_t second);
intptr_t onMapWindowLeave(MapView *view);
intptr_t onMapWindowDropFiles(MapView *view, uintptr_t drop);
intptr_t onMapWindowAbout(MapView *view);
// Internal commands. A command line's files are loaded as one batch
// (LoadBatch.h); handover: a second start's line, whose pieces join one.
void onMapWindowCommandLine(MapView *view, intptr_t key, int handover);
void onMapWindowFirstShow(MapView *view);
void onMapWindowRatio(MapView *view, intptr_t ratio);
// The pop-up menu resource of the active mark's type, or NULL.
const char *getMapWindowPopupName(int type, int test);

// ---- Platform seam (MapWindow_win32.cpp, MapWindow_posix.cpp) ----

intptr_t passMapWindowMessage(HWND handle, uint32_t message, uintptr_t first, intptr_t second);
int isMapWindowControlDown(void);
// Queues the dropped files' loads as one batch (LoadBatch.h) and finishes
// the drop; the names that cannot be loaded (too long, not representable)
// are told in the batch's one box, with the loads' results.
void takeMapWindowDrop(MapView *view, uintptr_t drop);
// Shows the named pop-up menu at the pointer (command 967).
void showMapWindowPopup(MapView *view, const char *name);
// Window rectangle, move, icon and menu bar, About box, foreground.
int getMapWindowOuter(MapView *view, int *left, int *top, int *width, int *height);
void moveMapWindow(MapView *view, int left, int top, int width, int height);
void releaseMapWindowDecor(MapView *view);
void showMapWindowAbout(MapView *view);
void bringMapWindowForward(MapView *view);
// Applies the menu state to the window's own menu bar.
void updateMapWindowMenuBar(MapView *view);
// Tells an open RatiBox that the window was resized.
void postMapWindowRati(HWND rati);
// The last pop-up menu name asked for (native builds record it; tests).
const char *getMapWindowLastPopup(void);
// Native builds: whether the Control key reads as down.
void setMapWindowControlDown(int down);
// Whether the window is enabled: a message box or question that holds it
// disables it. Setting it does what such a box does to it (tests).
int isMapWindowEnabled(HWND handle);
void setMapWindowEnabled(HWND handle, int enabled);
