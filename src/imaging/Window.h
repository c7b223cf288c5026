// Window: one top-level map window: the platform window, its Canvas (always
// the client area's size), its Mouse, its place, size and show state kept in
// the settings section "Window", and the application's message callback.
// The module registers one window class, whose name also identifies a running
// copy of the program, and owns the window procedure every map window uses:
// it binds the record, makes and replaces the canvas, paints from it, tracks
// the mouse, follows the window state and saves the placement before it hands
// each message to the application's callback.
//
// Positions are canvas pels: x from the left, y from the bottom row.
// All of it runs on the user-interface thread.
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"

struct Canvas;
struct MapView;
struct Persistent;
struct Window;
struct WindowSystem;

// Window states.
enum {
  WINDOW_NORMAL = 0,
  WINDOW_MINIMISED = 1,
  WINDOW_MAXIMISED = 2,
  WINDOW_FULL_SCREEN = 3,  // maximised without caption, frame and menu bar
};

// Kinds of a size message (the platform's SIZE_ codes).
enum {
  WINDOW_SIZE_RESTORED = 0,
  WINDOW_SIZE_MINIMISED = 1,
  WINDOW_SIZE_MAXIMISED = 2,
};

// Message numbers the portable application code posts and sends.
enum {
  WINDOW_MSG_CLOSE = 0x0010,
  WINDOW_MSG_COPYDATA = 0x004A,
  WINDOW_MSG_COMMAND = 0x0111,
};

// Mouse buttons for mouseButton.
enum { MOUSE_LEFT = 0, MOUSE_MIDDLE = 1, MOUSE_RIGHT = 2 };

// The application's message callback, in the form of a window procedure.
typedef intptr_t (*WindowCallback)(HWND window, uint32_t message, uintptr_t first, intptr_t second);

struct Mouse {
  Window *owner;
  unsigned char tracking;  // the window asked to be told when the pointer leaves
  int32_t x, y;            // the pointer's last position
  int32_t pressX, pressY;  // where the last button went down
  int32_t lastX, lastY;    // the last position a move reported
  int32_t grabX, grabY;    // the application's (a dragged waypoint's grab offset)
  int32_t wheelTotal;      // signed wheel deltas (120 a notch) since last cleared
  unsigned char left, middle, right;  // the button is down
};

struct Window {
  MapView *owner;           // the view that made the window
  MapView *view;            // the view shown; NULL once the view was freed
  int32_t id;               // 1 for the first window made in this run, and so on
  int32_t state;            // a WINDOW_ state
  int32_t lastState;        // where leaving full screen returns to: 0..2
  unsigned char hideMenu;   // the menu bar is hidden
  unsigned char hideTitle;  // caption and sizing frame are hidden
  Canvas *canvas;           // the client area's drawing surface, owned
  Mouse *mouse;             // owned
  Persistent *settings;     // not owned
  int32_t screenWidth;      // the screen's size in pels, read at creation
  int32_t screenHeight;
  WindowCallback callback;  // the application's message procedure
  unsigned char placing;    // this module is changing the placement: size messages keep the state
  unsigned char placed;     // the placement was restored; only then is it saved
  WindowSystem *system;     // platform part: handle, cursor, class registration
};

// The class name: the lower-cased executable file name, "_" and eight hex
// digits of a hash of the lower-cased full path. Computed once and kept.
const char *getWindowClassName(void);
// Room for a class name and its NUL.
enum { WINDOW_CLASS_SIZE = 271 };
// The class name for an executable at path (at most 259 characters are
// used) into name (WINDOW_CLASS_SIZE bytes); returns name.
char *makeWindowClassName(const char *path, char *name);

// Makes the window for a view: NULL on any failure, nothing left allocated.
Window *makeWindow(MapView *view, Persistent *settings, WindowCallback callback, const char *title);
// Restores the placement from the settings and saves it back: 0; -1 for NULL.
int placeWindow(Window *window);
// Writes the section "Window" from the current placement.
void saveWindowData(Window *window);
// Applies state, hide menu and hide title to the platform window.
void showWindow(Window *window);
void showWindowMenu(Window *window, int show);
void showWindowTitle(Window *window, int show);
void setWindowState(Window *window, int state);
// Full screen on, or back to the last state: the new state (0 for a NULL
// window or one without a handle).
int toggleWindowState(Window *window);
// The caption becomes "Orbelund - text".
void setWindowTitle(Window *window, const char *text);
void invalidateWindow(Window *window);
void invalidateWindowView(Window *window);
// Resizes the window so that its client area becomes x by y pels: 0, or -1
// when that does not fit the screen, the window is not placed, or x or y is
// not positive.
int adjustWindowCanvas(Window *window, int x, int y);

HWND getWindowHandle(Window *window);
Window *getWindowFromHandle(HWND handle);
MapView *getWindowView(Window *window);
int getWindowState(Window *window);
int hasWindowMenu(Window *window);
int hasWindowTitle(Window *window);
void *getWindowCrosshair(Window *window);
int isWindowFullScreen(Window *window);
int isWindowMaximised(Window *window);

// Posts a message to the window's queue (0, or -1 when it could not), sends
// one and waits for its result, or destroys the platform window.
int postWindowMessage(Window *window, uint32_t message, uintptr_t first, intptr_t second);
intptr_t sendWindowMessage(Window *window, uint32_t message, uintptr_t first, intptr_t second);
void destroyWindow(Window *window);

Mouse *makeMouse(Window *window);
void freeMouse(Mouse *mouse);

// ---- The portable decisions, reached by the native tests ----

// Window coordinates and sizes beyond this are no place on any screen: a
// saved Left or Top outside -limit..limit, or a Width or Depth above it, reads
// as not saved (0).
enum { WINDOW_COORDINATE_LIMIT = 32767 };

// The section "Window" as read, each number with the strict scanner: Left,
// Top, Width, Depth as saved within their ranges; State and StateLast within
// theirs; the two hide flags.
struct WindowKeys {
  int left, top, width, depth;
  int state;      // 0..3; anything else reads as 0
  int lastState;  // 0..2; anything else reads as 0, so that leaving full screen always leaves it
  unsigned char hideMenu, hideTitle;  // the value begins with '1'
};
WindowKeys readWindowKeys(Persistent *settings);
// Writes the keys with one replacement of the settings file; the hide flags
// only when fullScreen is 0. 0, or -1 when the save failed.
int saveWindowKeys(Persistent *settings, const WindowKeys *keys, int fullScreen);

// The normal (restored) rectangle, right and bottom inclusive.
struct WindowRect {
  int left, top, right, bottom;
};
// Where a window goes on a screen of the given size: the saved place (moved
// by 2% of the screen height for any window after the first of the run), or
// four fifths of the screen near the top-left corner when the saved size is
// too small or an edge is 0. A place that lies on none of the screens
// (rectangles in the same coordinates; NULL or 0 of them: the screen of the
// given size at 0, 0) is replaced by the place of a window never saved.
WindowRect placeWindowRect(const WindowKeys *keys, int screenWidth, int screenHeight, int laterWindow,
                           const WindowRect *screens = nullptr, int screenCount = 0);
// The state a size message of the kind gives a window in state current.
int windowStateForSize(int current, int kind);
// The state toggleWindowState goes to.
int toggledWindowState(int state, int lastState);

// Mouse events in canvas pels. Each returns 1 when pointer tracking must be
// started (the caller asks the platform for the leave notification).
int mouseMove(Mouse *mouse, int x, int y);
int mouseButton(Mouse *mouse, int button, int down, int x, int y);
void mouseWheel(Mouse *mouse, int x, int y, int delta);
void mouseLeave(Mouse *mouse);
// A platform client y (taken as signed 16 bits) as a canvas row.
int canvasRowOfClientY(int canvasHeight, int clientY);

// The parts of the size, create and destroy messages that are the same on
// every platform. sizeWindow: 0, or -1 when a new canvas could not be made
// (the old one stays). createWindowCanvas: 0, or -1 when the canvas could not
// be made (window creation must then fail). releaseWindow frees canvas,
// mouse and record and returns 1 when it was the last window open.
int sizeWindow(Window *window, int kind, int width, int height);
int createWindowCanvas(Window *window, int width, int height);
int releaseWindow(Window *window);
// Windows open now.
int countOpenWindows(void);

// ---- Keeping a map window's boxes above it ----

// One top-level window of the program, as the system lists them from the
// top of the window order down.
struct StackedWindow {
  int owner;              // the index of its owner in the list; -1 for none, or an owner not listed
  unsigned char visible;
  unsigned char topmost;  // kept above every window that is not
  unsigned char box;      // a dialog box: a box of the program, a notification, a file selector
  uint32_t used;          // when it was last activated, later ones larger; 0 when never seen so
};
// One step of putting boxes back on top: raise the window to the top of its
// band, or hide or show it where it is. A window that owns visible windows
// can only be raised on the screen while they are hidden (the system puts a
// window's own windows above it first), so they are hidden around its raise.
enum { RESTACK_RAISE = 0, RESTACK_HIDE = 1, RESTACK_SHOW = 2 };
struct RestackStep {
  int window;  // an index into the list
  int action;  // a RESTACK_ code
};
// The steps that put back above the window at index map, once the system
// has raised that window on the screen, the visible boxes it owns (itself or
// through the windows it owns) and every visible topmost box, which belongs
// above any window that is not. The boxes are raised in turn from the one
// used longest ago to the one used last, so that the box opened or used last
// ends on top whatever order the system lists them in by then; boxes never
// seen activated go first, from the lowest in the list to the highest, so
// that they keep the order they had. A box's steps go in whole or not at
// all. At most room steps go into out; their number, 0 for a map index that
// is not in the list.
int planWindowRestack(const StackedWindow *list, int n, int map, RestackStep *out, int room);

// ---- Platform seam (Window_win32.cpp, Window_posix.cpp) ----

// The executable's full path into out (size bytes): 0, or -1 when it does not fit.
int getWindowModulePath(char *out, int size);
// Registers the class and creates the platform window, whose creation calls
// createWindowCanvas: 0, or -1 after printing why (nothing left made). place
// is the normal rectangle the window is about to be placed at (its first
// canvas then has the placed size), or NULL for the platform's default.
int makeWindowSystem(Window *window, const char *title, const WindowRect *place);
void freeWindowSystem(Window *window);
void getWindowScreenSize(int *width, int *height);
// The rectangles of the screens (monitors) in desktop coordinates, right and
// bottom inclusive, at most room of them: their number, 0 when unknown.
enum { WINDOW_SCREENS_HELD = 16 };
int getWindowScreens(WindowRect *screens, int room);
int getWindowPlacement(Window *window, WindowRect *normal);
// Sets the normal rectangle and shows the window in the state: 0 or -1.
int setWindowPlacement(Window *window, const WindowRect *normal, int state);
// Caption, frame and menu bar as the flags say (full screen hides all), then
// shows the window in its state.
void showWindowSystem(Window *window, int showTitle, int showMenu);
void setWindowSystemTitle(Window *window, const char *caption);
void invalidateWindowSystem(Window *window);
void startMouseTracking(Window *window);
// Ends the message loop (the last window has gone).
void quitWindowLoop(void);
