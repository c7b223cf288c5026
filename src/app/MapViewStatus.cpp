// The status lines of a view: what the active mark and point are, in the
// user's position format and unit systems.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/numbers.h"
#include "foundation/switches.h"
#include "geodesy/GreatCircle.h"
#include "geodesy/Position.h"
#include "geodesy/Units.h"
#include "imaging/Window.h"
#include "maps/Elevations.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

// Appended after each bearing in degrees.
const char DEGREE[] = DEGREE_SIGN;

// Fills the caller's array. add takes ownership: it skips null and frees any string beyond max, so
// callers never check for room.
struct Lines {
  String **line;
  int n, max;
  void add(String *s)
  {
    if (!s) return;
    if (n >= max) {
      freeString(s);
      return;
    }
    line[n++] = s;
  }
  // If formatting fails, the line is dropped.
  void quantity(const char *label, const Units *units, double metres, int kind)
  {
    String *q = formatUnitsString(units, metres, kind);
    if (!q) return;
    add(makeStringf("%s: %s", label, q->text));
    freeString(q);
  }
  void position(const char *label, AppBase *app, LatLon p)
  {
    String *text = formatAppLatLon(app, p);
    if (!text) return;
    add(makeStringf("%s: %s", label, text->text));
    freeString(text);
  }
};

const char *nameOf(const String *name)
{
  return name ? name->text : "";
}

// The pointer counts as inside only while the mouse is tracked.
int isMouseInside(MapView *view)
{
  Mouse *mouse = view->window ? view->window->mouse : NULL;
  return mouse && mouse->tracking;
}

// "Icon: %s" when the mark has an icon name and markers are shown.
void iconLine(Lines &out, AppBase *app, const Properties *p)
{
  if (p && p->iconName && p->iconName->text[0] && app->MarkStyle != 2)
    out.add(makeStringf("Icon: %s", p->iconName->text));
}

// The index is 1-based, found by walking from firstPoint, and previous is the point before it.
// With only a next point it shows the next bearing, with only a previous one the previous bearing,
// and with both the angle between them; a lone point gets no bearing line.
void routePointLines(Lines &out, AppBase *app, Route *route, Waypt *point)
{
  int index = 1;
  Waypt *previous = NULL;
  for (Waypt *w = route->firstPoint; w && w != point; w = w->next, index++) previous = w;
  out.add(makeStringf("Route waypoint %d: %s", index, nameOf(getWayptName(point))));
  iconLine(out, app, point->properties);
  LatLon here, there;
  getWayptLatLon(&here, point);
  double next = NAN, back = NAN;
  if (point->next) next = getLatLonBearing(here, *getWayptLatLon(&there, point->next));
  if (previous) back = getLatLonBearing(*getWayptLatLon(&there, previous), here);
  char degrees[32];
  if (isnan(back) && !isnan(next)) {
    out.add(makeStringf("%s: %s %s%s", "Next bearing", getCompassPoint(next), fmtdouble(degrees, next, 1), DEGREE));
  } else if (isnan(next) && !isnan(back)) {
    out.add(makeStringf("%s: %s %s%s", "Previous bearing", getCompassPoint(back), fmtdouble(degrees, back, 1),
                        DEGREE));
  } else if (!isnan(next) && !isnan(back)) {
    // The back bearing is reversed to point away from the previous point: 270 gives 90, and 200
    // gives 380, folded to 20.
    double reversed = back + 180;
    if (reversed > 360) reversed -= 360;
    out.add(makeStringf("%s: %s%s", "Segments angle", fmtdouble(degrees, getBearingDifference(reversed, next), 1),
                        DEGREE));
  }
}

void pointLines(Lines &out, AppBase *app, Waypt *point)
{
  LatLon at;
  out.position("At", app, *getWayptLatLon(&at, point));
  Properties *p = point->properties;
  if (p && p->time && p->time->text[0]) {
    String *time = copyString(p->time);
    // A time longer than 18 characters with 'T' at index 10 gets a space there instead.
    if (time && time->length > 18 && time->text[10] == 'T') time->text[10] = ' ';
    if (time) out.add(makeStringf("Time: %s", time->text));
    freeString(time);
    // Speed is shown only when the point has a time.
    if (point->legSpeed > 0) out.quantity("Speed", app->units, point->legSpeed, QUANTITY_SPEED);
  }
  if (p && app->flags[APP_SHOW_ELEVATIONS] && !isnan(p->ele)) out.quantity("GPX elevation", app->units, p->ele,
                                                                            QUANTITY_ELEVATION);
}

}  // namespace

// The active mark's type picks its lines, if its stat flag is set. Caption and link lines follow
// for any mark with properties, then the lines of one point or of the pointer's position. It
// returns the count, and the caller frees each line.
int getMapViewStatusLines(MapView *view, String **lines, int max)
{
  if (!view || !view->app || !lines || max <= 0) return 0;
  AppBase *app = view->app;
  Lines out = {lines, 0, max};
  Sprite *active = getAppSpriteActive(app);
  Waypt *point = getAppWayptActive(app);
  Waypt *shown = NULL;          // the point of the "At" and time lines
  Properties *properties = NULL;
  int type = getSpriteType(active);
  const unsigned char *f = app->flags;

  if ((type == SPRITE_AREA && f[APP_SHOW_AREA_STAT]) || (type == SPRITE_IMAGE && f[APP_SHOW_IMAGE_STAT])) {
    Area *area = castArea(active);
    properties = area->properties;
    out.add(makeStringf("%s: %s", type == SPRITE_AREA ? "Area" : "Image", nameOf(getAreaName(area))));
    int32_t w, h;
    // The size is taken at the view's zoom; on failure it is reported and no line is added.
    if (getAreaSize(area, &w, &h, view->zoom) == 0)
      out.add(makeStringf("Size: %d x %d", (int)w, (int)h));
    else
      printf("drawMapView bad Area size\n");
    String *sw = formatAppLatLon(app, LatLon{getAreaStat(area, AREA_STAT_SOUTH), getAreaStat(area, AREA_STAT_WEST)});
    String *ne = formatAppLatLon(app, LatLon{getAreaStat(area, AREA_STAT_NORTH), getAreaStat(area, AREA_STAT_EAST)});
    // The corners are shown both or neither.
    if (sw && ne) {
      out.add(makeStringf("SW: %s", sw->text));
      out.add(makeStringf("NE: %s", ne->text));
    }
    freeString(sw);
    freeString(ne);
  } else if (type == SPRITE_ROUTE && f[APP_SHOW_ROUTE_STAT] && castRoute(active)->pointCount >= 2) {
    Route *route = castRoute(active);
    properties = route->properties;
    out.add(makeStringf("Route: %s", nameOf(getRouteName(route))));
    out.quantity("Length", app->units, getRouteStat(route, ROUTE_STAT_LENGTH), QUANTITY_DISTANCE);
    // If the active point is on this route, its lines are shown; otherwise the bearing nearest the
    // pointer is shown, with no line when it is NaN.
    if (point && point->sprite.parent == active) {
      routePointLines(out, app, route, point);
      shown = point;
    } else {
      double bearing = getRouteBearing(route, getMapViewLatLonMouse(view));
      char degrees[32];
      if (!isnan(bearing))
        out.add(makeStringf("%s: %s %s%s", route->pointCount > 2 ? "Segment bearing" : "Bearing",
                            getCompassPoint(bearing), fmtdouble(degrees, bearing, 1), DEGREE));
    }
  } else if (type == SPRITE_SCALE && f[APP_SHOW_SCALE_STAT]) {
    Scale *scale = castScale(active);
    properties = getSpriteProperties(active);
    out.add(makeStringf("Scale: %s", nameOf(getScaleName(scale))));
    if (properties) {
      out.add(makeStringf("Offset: %d, %d", (int)properties->offsetX, (int)properties->offsetY));
      out.add(makeStringf("Target width: %d%%", (int)properties->target));
    }
  } else if (type == SPRITE_TRACK && f[APP_SHOW_TRACK_STAT]) {
    Track *track = castTrack(active);
    properties = track->properties;
    out.add(makeStringf("Track: %s", nameOf(getTrackName(track))));
    out.quantity("Length", app->units, getTrackStat(track, TRACK_STAT_DISTANCE), QUANTITY_DISTANCE);
    // If no point is found, the pointer's position is shown instead, further below.
    shown = findTrackWaypt(track, getMapViewLatLonMouse(view));
  } else if (type == SPRITE_WAYPOINT && f[APP_SHOW_WAYPOINT_STAT]) {
    Waypt *w = castWaypt(active);
    properties = w->properties;
    out.add(makeStringf("Waypoint: %s", nameOf(getWayptName(w))));
    iconLine(out, app, properties);
  }

  if (properties) {
    if (f[APP_SHOW_CAPTIONS] && properties->desc && properties->desc->text[0])
      out.add(makeStringf("Caption: %s", properties->desc->text));
    if (f[APP_SHOW_LINKS] && properties->linkHref && properties->linkHref->text[0])
      out.add(makeStringf("Link: %s", properties->linkText && properties->linkText->text[0]
                                          ? properties->linkText->text
                                          : properties->linkHref->text));
  }
  // Areas, images and scales show their bounds or offsets instead of the pointer position.
  if (shown) {
    pointLines(out, app, shown);
  } else if (f[APP_SHOW_LAT_LON] && isMouseInside(view) && type != SPRITE_AREA && type != SPRITE_IMAGE &&
             type != SPRITE_SCALE) {
    LatLon at = getMapViewLatLonMouse(view);
    out.position("At", app, at);
    double metres = 0;
    // With no elevation data the result is -1, so no line is added. A positive result adds no line
    // either, and the failure is not printed.
    int rc = app->elevations ? getElevation(app->elevations, at, &metres) : -1;
    if (rc == 0)
      out.quantity("Elevation", app->units, metres, QUANTITY_ELEVATION);
    else if (rc < 0 && diag)
      printf("getElevation rc=%d\n", rc);
  }
  // With no lines but the transparency dialog open, a hint keeps the box visible so the slider has
  // an effect to show.
  if (out.n == 0 && app->sysorg && isSysOrgDialog(app->sysorg, DIALOG_TRANSPA))
    out.add(makeStringc("Adjust the 'Status' transparency slider to change background of this text "));
  return out.n;
}
