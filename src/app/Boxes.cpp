// The boxes' decisions over plain values; see Boxes.h.
#include "app/Boxes.h"

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/MapView.h"
#include "foundation/String.h"
#include "foundation/messages.h"
#include "foundation/numbers.h"
#include "foundation/scan.h"
#include "geodesy/Position.h"

// Looks up the message's name, then prints both parameters in hex padded to at least eight digits.
// A 32-bit parameter 0x1f shows as 0000001f, and a 64-bit pointer shows all its digits; a line
// longer than BOX_TRACE_SIZE is cut by snprintf.
char *formatBoxTrace(char *out, uint32_t message, uint64_t first, uint64_t second)
{
  char name[MESSAGE_NAME_SIZE];
  getMessageName(message, name);
  snprintf(out, BOX_TRACE_SIZE, "MsgD %s [%08" PRIx64 " %08" PRIx64 "]", name, first, second);
  return out;
}

// Each flag is set independently of the others. For example, a minimised owner with a hidden box
// gives BOX_RESTORE_OWNER | BOX_SHOW = 5. A visible box of a visible owner gives 0, leaving only
// the activation to raiseBox.
int planBoxRaise(BoxSight sight)
{
  int steps = 0;
  if (sight.ownerMinimised) steps |= BOX_RESTORE_OWNER;
  if (sight.boxMinimised) steps |= BOX_RESTORE_BOX;
  if (!sight.boxVisible) steps |= BOX_SHOW;
  return steps;
}

// ---- Go to location ----

int parseGotoLocation(const char *text, LatLon *out)
{
  // NULL counts as empty, and both checks come before any allocation. The length is counted in
  // bytes, so a 259-byte text is parsed and a 260-byte one is refused.
  if (!text || !text[0]) return GOTO_EMPTY;
  if (strlen(text) > GOTO_EDIT_LIMIT) return GOTO_TOO_LONG;
  String *s = makeStringc(text);
  if (!s) return POS_NO_MEMORY;
  LatLon p;
  int rc = LatLonFromString(s, &p);
  freeString(s);
  // *out is written only on success. A failed parse leaves the caller's previous location in
  // place, and the caller's good flag must be what says whether it is current.
  if (rc == 0) *out = p;
  return rc;
}

// Three or four words without a comma are read as a UTM reference, and
// minutes must follow their degrees directly: the degrees examples join them
// with ":", the degree sign anyone can type.
const char *const gotoExamples[GOTO_EXAMPLE_COUNT] = {
    "N43:30.5 W3:36",
    "43.50833 -3.6",
    "30T 451500 4817442",
};

char *formatGotoExamples(char *out, int size)
{
  // n counts the bytes snprintf wanted to write. The loop stops once n is negative or reaches
  // size, so out + n never points past the buffer, and a short buffer just ends the line early.
  // Full result: "e.g. N43:30.5 W3:36 or 43.50833 -3.6 or 30T 451500 4817442".
  int n = snprintf(out, (size_t)size, "e.g.");
  for (int i = 0; i < GOTO_EXAMPLE_COUNT && n >= 0 && n < size; i++)
    n += snprintf(out + n, (size_t)(size - n), "%s%s", i ? " or " : " ", gotoExamples[i]);
  return out;
}

const char *getGotoPrompt(int rc)
{
  // A refusal says which form the text was read as: a text meant as degrees
  // that was read as UTM shows why its message speaks of zones.
  switch (rc) {
  case GOTO_EMPTY: return "Please enter or modify Location coordinates";  // also the reader's own empty code
  case UTM_BAD_ZONE:
  case UTM_BAD_BAND:
  case UTM_BAD_EASTING:
  case UTM_EASTING_RANGE:
  case UTM_BAD_NORTHING:
  case UTM_NORTHING_RANGE:
  case UTM_BAND_MISMATCH: return "Read as UTM (zone, band, easting, northing):";
  case POS_LAT_FORMAT:
  case POS_LAT_RANGE:
  case POS_LAT_ONLY:
  case POS_LON_FORMAT:
  case POS_LON_RANGE: return "Read as degrees (latitude, then longitude):";
  // A good parse (0), GOTO_TOO_LONG, POS_TRAILING and POS_NO_MEMORY have no form line. For those,
  // only getGotoError's line, if any, speaks.
  default: return "";
  }
}

const char *getGotoError(int rc)
{
  // Codes without an entry, including 0 and GOTO_EMPTY, give "" so the error line is cleared.
  switch (rc) {
  case GOTO_TOO_LONG: return "Please shorten the text";
  case POS_TRAILING: return "Please remove the trailing characters";
  case UTM_BAND_MISMATCH: return "UTM northing does not match band character";
  case UTM_NORTHING_RANGE: return "UTM northing is out of range";
  case UTM_BAD_NORTHING: return "UTM northing is not a number";
  case UTM_EASTING_RANGE: return "UTM easting is out of range";
  case UTM_BAD_EASTING: return "UTM easting is not a number";
  case UTM_BAD_BAND: return "UTM band character is not valid";
  case UTM_BAD_ZONE: return "UTM zone is not 1 through 60";
  case POS_LON_RANGE: return "Longitude is out of range";
  case POS_LON_FORMAT: return "Longitude format is not valid";
  case POS_LAT_ONLY: return "Good latitude; please add a valid longitude";
  case POS_LAT_RANGE: return "Latitude is out of range";
  case POS_LAT_FORMAT: return "Latitude format is not valid";
  default: return "";
  }
}

GotoGuidance getGotoGuidance(int good, int named)
{
  // A NULL line means the caller leaves that item untouched, so while the location is bad the
  // prompt and error written by the parse stay visible. line13 is always set.
  GotoGuidance g;
  if (good) {
    g.line11 = "Good coordinates: press Enter or click Done to go there;";
    g.line12 = named ? "the name will be used to create a Waypoint there"
                     : "specify a name to also create a Waypoint there";
    g.line13 = named ? "This name will be used to create a Waypoint when Done"
                     : "Add a name to create a Waypoint when Done";
  } else {
    g.line11 = NULL;  // left as the parse put it
    g.line12 = NULL;
    g.line13 = "(The name is only used if good coordinates)";
  }
  return g;
}

int isGotoName(const char *text)
{
  // isBlank decides what counts as a blank. NULL and "  " give 0, while "  a" gives 1.
  if (!text) return 0;
  for (; *text; text++)
    if (!isBlank(*text)) return 1;
  return 0;
}

// ---- Window aspect ratio ----

const char RATI_PROMPT[] = "Please enter new view aspect ratio values, as required";

double readRatiValue(const char *text)
{
  double v;
  // readNumber with SCAN_DECIMAL decides what is a number. Any failure gives NaN, which the later
  // checks report as "not a number". A value like 2.5 passes here and is refused by isRatiWhole.
  if (!text || readNumber(text, SCAN_DECIMAL, &v) != 0) return NAN;
  return v;
}

double readRatiSetting(const char *text)
{
  int64_t v;
  // readInteger with the range 1..RATI_MAX makes a stored value of 0 or 40000 come back as NaN.
  // The edit then shows empty, because formatRatiValue gives "".
  if (!text || readInteger(text, 1, RATI_MAX, &v) != 0) return NAN;
  return (double)v;
}

int isRatiWhole(double v)
{
  // NaN fails every comparison and so gives 0. For example, 4 gives 1, while 4.5, 0 and 32768 each
  // give 0.
  return v >= 1 && v <= RATI_MAX && v == floor(v);
}

// A shape the window can take: neither side more than RATI_MAX_SPREAD times
// the other (both already whole ratios).
static int isRatiShape(double x, double y)
{
  // Computed in double, so no product overflows. For example, 1000 : 1 passes (1000 <= 1000 * 1),
  // but 1001 : 1 fails.
  return x <= RATI_MAX_SPREAD * y && y <= RATI_MAX_SPREAD * x;
}

const char *getRatiMessage(double x, double y, int entered, int *good)
{
  *good = 0;
  // *good is cleared first, so every early return leaves it 0. Checks run X before Y and the shape
  // last, so only the first problem is shown.
  if (!entered) return RATI_PROMPT;
  if (isnan(x)) return "X value is not a number";
  if (!isRatiWhole(x)) return "X value must be a positive whole number up to 32767";
  if (isnan(y)) return "Y value is not a number";
  if (!isRatiWhole(y)) return "Y value must be a positive whole number up to 32767";
  if (!isRatiShape(x, y)) return "X : Y must lie between 1 : 1000 and 1000 : 1";
  *good = 1;
  return "X and Y values are both good";
}

char *formatRatiValue(char *out, double v)
{
  // Whole values below 1e15 use "%.0f", which shows every digit (at most 15 plus a sign, within
  // RATI_TEXT_SIZE). "%g" would turn 1234567 into "1.23457e+06". Other values such as 2.5 use
  // "%g".
  if (isnan(v)) out[0] = 0;
  else if (v == floor(v) && fabs(v) < 1e15) snprintf(out, RATI_TEXT_SIZE, "%.0f", v);
  else snprintf(out, RATI_TEXT_SIZE, "%g", v);
  return out;
}

void formatRatiCurrent(char *out, int size, int cx, int cy, int ix, int iy)
{
  // The bracket appears only when the ratio has moved from the one the box opened with. For
  // example, current 16 : 9 opened at 3 : 2 gives "Current aspect ratio is  16 : 9  [initial ratio
  // 3 : 2]".
  if (cx == ix && cy == iy) snprintf(out, size, "Current aspect ratio is  %d : %d\n", ix, iy);
  else snprintf(out, size, "Current aspect ratio is  %d : %d  [initial ratio %d : %d]\n", cx, cy, ix, iy);
}

int getRatiApply(double x, double y, int *rx, int *ry)
{
  // Uses the same checks as getRatiMessage, so only accepted values are applied. Both are divided
  // by getgcd(a, b) when it exceeds 1: 1920 : 1080 with a divisor of 120 becomes 16 : 9.
  if (!isRatiWhole(x) || !isRatiWhole(y) || !isRatiShape(x, y)) return -1;
  int a = (int)x, b = (int)y;
  int g = getgcd(a, b);
  if (g > 1) {
    a /= g;
    b /= g;
  }
  *rx = a;
  *ry = b;
  return 0;
}

RatiButtons getRatiButtons(double x, double y, int cx, int cy, int ix, int iy)
{
  // The defaults are apply 0, done 0, reset 1 and save 1. With valid values, comparison is in
  // lowest terms, so x 6, y 4 against current 3 : 2 and initial 3 : 2 gives done 1, apply 0, save
  // 1, reset 0. Apply and save never both end up enabled.
  RatiButtons b = {0, 0, 1, 1};
  int rx, ry;
  if (getRatiApply(x, y, &rx, &ry) == 0) {
    b.done = 1;
    if (rx != cx || ry != cy) {
      b.apply = 1;
      b.save = 0;
    }
    if (rx == ix && ry == iy) b.reset = 0;
  }
  return b;
}

int fitRatiCanvas(int width, int height, int rx, int ry, int maxWidth, int maxHeight, int *newWidth, int *newHeight)
{
  if (rx < 1 || ry < 1) return -1;
  // Sizes below 1 count as 1, so the area is at least 1. Example: 800 x 600 at 16 : 9 gives 480000
  // / 144 = 3333.3, sqrt 57.7, so k 57 and a canvas of 912 x 513. With maxWidth 800, k becomes 800
  // / 16 = 50, giving 800 x 450.
  double area = (double)(width > 1 ? width : 1) * (double)(height > 1 ? height : 1);
  int64_t k = (int64_t)floor(sqrt(area / ((double)rx * (double)ry)));
  if (maxWidth > 0 && k * rx > maxWidth) k = maxWidth / rx;
  if (maxHeight > 0 && k * ry > maxHeight) k = maxHeight / ry;
  if (k < 1) k = 1;
  // Products are computed in int64_t and capped at INT32_MAX before narrowing to int.
  int64_t w = k * rx, h = k * ry;
  *newWidth = (int)(w > INT32_MAX ? INT32_MAX : w);
  *newHeight = (int)(h > INT32_MAX ? INT32_MAX : h);
  return 0;
}

// ---- Transparencies ----

const TranspaSlider transpaSliders[TRANSPA_SLIDERS] = {
    {22, 23, 100}, {32, 33, 50}, {42, 43, 50}, {52, 53, 100}, {62, 63, 80},
};

int findTranspaSlider(int bar)
{
  // Linear search by control number. The index also selects the opacity slot in getTranspaOpacity
  // and setTranspaOpacity, so the table order must match their switch.
  for (int i = 0; i < TRANSPA_SLIDERS; i++)
    if (transpaSliders[i].bar == bar) return i;
  return -1;
}

int getTranspaOpacity(const MapView *view, int index)
{
  // Indices 0 to 2 are the per-map opacities, 3 the marks and 4 the status. Any other index reads
  // as 0.
  switch (index) {
  case 0: case 1: case 2: return (int)view->opacityMap[index];
  case 3: return view->opacityMarks;
  case 4: return view->opacityStatus;
  default: return 0;
  }
}

void setTranspaOpacity(MapView *view, int index, int opacity)
{
  // Clamped before the switch, so 105 is stored as 100 and -5 as 0. An unknown index changes
  // nothing.
  if (opacity < 0) opacity = 0;
  if (opacity > 100) opacity = 100;
  switch (index) {
  case 0: case 1: case 2: view->opacityMap[index] = (uint32_t)opacity; break;
  case 3: view->opacityMarks = opacity; break;
  case 4: view->opacityStatus = opacity; break;
  default: break;
  }
}

void resetTranspaOpacities(MapView *view)
{
  // Goes through the setter, so the table's fallback values get the same clamping.
  for (int i = 0; i < TRANSPA_SLIDERS; i++) setTranspaOpacity(view, i, transpaSliders[i].fallback);
}

const char *getTranspaTemplate(const MapView *view)
{
  // The third slot is tested first, so a view with maps[2] set gets the three-map template
  // whatever maps[1] holds.
  if (view->maps[2]) return "transpadlg3";
  if (view->maps[1]) return "transpadlg2";
  return "transpadlg1";
}

int scrollTranspa(int *opacity, int code, int thumb)
{
  // The bar runs reversed, at position 100 - opacity. LINE_LEFT therefore raises the opacity by
  // steppercent's step of 5. A tracked thumb at 30 gives opacity 70. Page, thumb-position, end and
  // other codes return 0 and leave *opacity alone.
  switch (code) {
  case TRANSPA_LINE_LEFT: steppercent(opacity, 5); return 1;
  case TRANSPA_LINE_RIGHT: steppercent(opacity, -5); return 1;
  case TRANSPA_THUMB_TRACK:
    if (thumb < 0) thumb = 0;
    if (thumb > 100) thumb = 100;
    *opacity = 100 - thumb;
    return 1;
  default: return 0;
  }
}

char *formatTranspaLabel(char *out, int opacity)
{
  // The label shows transparency rather than opacity: opacity 80 reads "20%".
  snprintf(out, TRANSPA_LABEL_SIZE, "%d%%", 100 - opacity);
  return out;
}
