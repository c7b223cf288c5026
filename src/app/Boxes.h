// The modeless boxes of a map window: Go to location, window aspect ratio and
// transparencies. The dialogs themselves exist only in the Windows build
// (Boxes_win32.cpp); every decision they take (what a text parses to, which
// text is shown, which button is enabled, what is stored) is a function over
// plain values here, so the native tests reach it.
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"
#include "geodesy/LatLon.h"

struct AppBase;
struct MapView;
struct Window;

// ---- Shared by every box ----

// Colours of the edits that check what is typed (0x00BBGGRR).
enum : uint32_t {
  BOX_TEXT_GOOD = 0x000000u,       // black
  BOX_TEXT_BAD = 0x0000C0u,        // dark red: red 192
  BOX_BACKGROUND = 0xD0FFFFu,      // pale yellow: red 255, green 255, blue 208
};

// The trace line "MsgD <name> [<first> <second>]" of a dialog message into out
// (BOX_TRACE_SIZE bytes). Both parameters are printed whole (at least eight
// hex digits), whatever the width of the build's message parameters.
enum { BOX_TRACE_SIZE = 101 };
char *formatBoxTrace(char *out, uint32_t message, uint64_t first, uint64_t second);

// ---- Go to location ----

enum {
  GOTO_EMPTY = -1001,      // nothing typed
  GOTO_TOO_LONG = -1098,   // more than the edit can hand back
  GOTO_TEXT_SIZE = 260,    // the location text (UTF-8 bytes) with its NUL
  GOTO_EDIT_LIMIT = GOTO_TEXT_SIZE - 1,
};
// The location text's result: 0 and *out set, GOTO_EMPTY, GOTO_TOO_LONG, or
// the position reader's negative code. A text is never cut to fit: the edit
// takes whatever is typed or pasted, and a text longer than GOTO_EDIT_LIMIT
// bytes is refused whole.
int parseGotoLocation(const char *text, LatLon *out);
// The examples shown under the location edit. Each is a form the position
// reader accepts as it stands, and all of them name the same place.
enum { GOTO_EXAMPLE_COUNT = 3, GOTO_EXAMPLES_SIZE = 100 };
extern const char *const gotoExamples[GOTO_EXAMPLE_COUNT];
// The line shown: "e.g. " and the examples joined by " or ".
char *formatGotoExamples(char *out, int size);
// The two guidance lines for a parse result (never NULL; "" when none).
const char *getGotoPrompt(int rc);
const char *getGotoError(int rc);
// The three lines shown once a parse is done: good location, name given.
struct GotoGuidance {
  const char *line11, *line12, *line13;
};
GotoGuidance getGotoGuidance(int good, int named);
// 1 when the name text holds more than blanks.
int isGotoName(const char *text);

// ---- Window aspect ratio ----

// A value is a whole number up to RATI_MAX; the window can take a shape of at
// most RATI_MAX_SPREAD to 1 either way.
enum { RATI_MAX = 32767, RATI_MAX_SPREAD = 1000, RATI_TEXT_SIZE = 24 };
extern const char RATI_PROMPT[];
// An edit's value: the number (strict forms only), or NaN.
double readRatiValue(const char *text);
// A stored RatioX or RatioY: a whole number 1..RATI_MAX, else NaN.
double readRatiSetting(const char *text);
// 1 when v is a whole number from 1 to RATI_MAX.
int isRatiWhole(double v);
// The guidance line for the two entered values; entered is 0 while both
// edits are empty (the prompt then stays: no error before any input). *good
// is 1 when both are whole ratios (the values to store) of a shape the
// window can take.
const char *getRatiMessage(double x, double y, int entered, int *good);
// The edit's text: "" for NaN, every digit of a whole number, "%g" otherwise.
char *formatRatiValue(char *out, double v);
// The line of the current ratio (cx : cy) and the one the box opened with.
void formatRatiCurrent(char *out, int size, int cx, int cy, int ix, int iy);
// The ratio to apply, in lowest terms: 0, or -1 when either value is not a
// whole ratio or the shape is wider than RATI_MAX_SPREAD to 1 either way
// (nothing is applied then).
int getRatiApply(double x, double y, int *rx, int *ry);
struct RatiButtons {
  unsigned char apply, done, reset, save;
};
RatiButtons getRatiButtons(double x, double y, int cx, int cy, int ix, int iy);
// The canvas for a ratio rx : ry with about the area of width x height and no
// larger than maxWidth x maxHeight (0: no limit): width and height are k * rx
// and k * ry for the largest fitting k >= 1, so the canvas takes the exact
// ratio. 0, or -1 for a ratio that is not positive.
int fitRatiCanvas(int width, int height, int rx, int ry, int maxWidth, int maxHeight, int *newWidth, int *newHeight);

// ---- Transparencies ----

enum { TRANSPA_SLIDERS = 5, TRANSPA_LABEL_SIZE = 16 };
// Scroll codes of a horizontal scroll bar.
enum {
  TRANSPA_LINE_LEFT = 0, TRANSPA_LINE_RIGHT = 1, TRANSPA_PAGE_LEFT = 2, TRANSPA_PAGE_RIGHT = 3,
  TRANSPA_THUMB_POSITION = 4, TRANSPA_THUMB_TRACK = 5, TRANSPA_LEFT = 6, TRANSPA_RIGHT = 7,
  TRANSPA_END_SCROLL = 8,
};
struct TranspaSlider {
  int bar, label, fallback;  // control numbers, the default opacity
};
extern const TranspaSlider transpaSliders[TRANSPA_SLIDERS];
// The slider index of a scroll bar's control number, or -1.
int findTranspaSlider(int bar);
// The view's opacity of a slider (0..100) and its setter (kept in 0..100).
int getTranspaOpacity(const MapView *view, int index);
void setTranspaOpacity(MapView *view, int index, int opacity);
void resetTranspaOpacities(MapView *view);
// The template for the view's maps: with a third, an overlay, or base only.
const char *getTranspaTemplate(const MapView *view);
// One scroll step on *opacity: 1 when it was a change code (the bar's new
// position is 100 - *opacity), 0 when the code changes nothing.
int scrollTranspa(int *opacity, int code, int thumb);
char *formatTranspaLabel(char *out, int opacity);

// ---- Bringing an open box to the front ----

// What the system says of an open box asked for again, and the steps that
// show it: a box belongs to its map window and is hidden with it while that
// window is minimised, so the window is restored first (its box serves it,
// and would act on a view nobody sees), then the box shown. The box is then
// activated, so that the next key reaches a box the user sees.
struct BoxSight {
  unsigned char ownerMinimised, boxMinimised, boxVisible;
};
enum { BOX_RESTORE_OWNER = 1, BOX_RESTORE_BOX = 2, BOX_SHOW = 4 };
// The BOX_ steps to take, in the order of their values.
int planBoxRaise(BoxSight sight);

// ---- The dialogs (Windows; natively they never open and return NULL) ----

struct GotoBox;
struct RatiBox;
struct TranspaBox;
struct StatisticsBox;
struct Sprite;
struct Waypt;
GotoBox *makeGotoBox(AppBase *app, MapView *view);
RatiBox *makeRatiBox(AppBase *app, Window *window);
TranspaBox *makeTranspaBox(AppBase *app, MapView *view);
// The details of a mark (a route's point under the pointer, or NULL).
StatisticsBox *makeStatisticsBox(AppBase *app, MapView *view, Sprite *mark, Waypt *point);
// The mark the open details box is about; NULL when none is open.
Sprite *getStatisticsBoxMark(AppBase *app);
// Brings the open box of a dialog type (DIALOG_ in SysOrg.h) to the front,
// where it takes the keys: asking for a box that is open shows that box.
// 1 when one was open; 0 when none is (natively always so: no dialogs).
int raiseBox(AppBase *app, int type);
// The type the last raiseBox was asked for, 0 before the first (tests).
int getLastRaisedBox(void);
// Sends the refresh a RatiBox wants after every resize of its window
// (nothing when no RatiBox is open).
void refreshRatiBox(AppBase *app);
// An open TranspaBox shows the opacities again, after they were changed
// elsewhere (the "+" and "-" keys); nothing when none is open.
void refreshTranspaBox(AppBase *app);
