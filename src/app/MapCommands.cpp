/*
 * Carries out the map window's menu and key commands for one MapView: runMapCommand switches on
 * the command number and hands most of them to small helpers in the anonymous namespace, which act
 * on the view and on the AppBase it shares with the app's other views and then ask the window to
 * redraw. Each case returns MAPCOMMAND_DONE when the command was taken; some, mostly those needing
 * a base map that is not loaded, return MAPCOMMAND_DEFAULT instead. Commands that open a chooser
 * or a question let other messages run meanwhile, so they take a MapCommandHold before waiting and
 * check it afterwards before touching the view or mark again. File and batch-load commands are
 * passed on to runMapFileCommand.
 */
#include "app/MapCommands.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/Boxes.h"
#include "app/MapFileCommands.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "app/PropertiesBox.h"
#include "app/notify.h"
#include "foundation/Log.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/desktop.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/Units.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageLoad.h"
#include "imaging/Selector.h"
#include "imaging/Window.h"
#include "maps/Elevations.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "maps/Web.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/GPXtext.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

// ---- After a wait for the user ----

MapCommandHold holdMapCommand(MapView *view, int keep, const Sprite *mark)
{
  // The hold records the app, the view, the base map then in slot 0 and the mark's serial number
  // (0 when no mark is given), so that the later check compares values rather than trusting
  // pointers kept across the wait.
  MapCommandHold hold = {view ? view->app : NULL, view, view ? view->maps[0] : NULL, keep, mark ? mark->serial : 0};
  return hold;
}

int isMapCommandHeld(const MapCommandHold *hold)
{
  // isAppView is asked before hold->view is read, since the view may have been freed while the
  // chooser or question let other messages run.
  if (!hold || !isAppView(hold->app, hold->view)) return 0;
  // With HOLD_BASE the base map must also still be the one seen when the hold was taken; any other
  // keep value asks only that the view still exists.
  return hold->keep != HOLD_BASE || hold->view->maps[0] == hold->base;
}

Sprite *getMapCommandMark(const MapCommandHold *hold)
{
  // The mark is found again by its serial number rather than kept as a pointer; a null hold or
  // serial 0 gives NULL.
  return hold && hold->serial ? findAppSprite(hold->app, hold->serial) : NULL;
}

// ---- Portable arithmetic ----

int canMapViewZoomIn(int zoom, int lo, int hi)
{
  (void)lo;
  // Zooming in stops at MAPVIEW_MAX_ZOOM and at three levels past the base map's highest zoom:
  // with hi 17, zoom 19 may step to 20 but zoom 20 may not step to 21.
  return zoom + 1 <= MAPVIEW_MAX_ZOOM && zoom + 1 <= hi + 3;
}

int canMapViewZoomOut(int zoom, int lo, int hi)
{
  (void)hi;
  // Zooming out may go two levels below the base map's lowest zoom but never below 0: with lo 5
  // the bound is 3, so zoom 4 may step to 3 and zoom 3 may not; with lo 1 the bound is 0.
  int bound = lo - 2 > 0 ? lo - 2 : 0;
  return zoom - 1 >= bound;
}

int findMapViewSlot(MapView *view, TiledMap *map)
{
  if (!view || !map) return -1;
  // The first slot holding map, or -1 when either pointer is null or the map is in no slot.
  for (int slot = 0; slot < MAPVIEW_SLOTS; slot++)
    if (view->maps[slot] == map) return slot;
  return -1;
}

MapBox insetMapBox(MapBox box)
{
  // Sizes are inclusive (E − W + 1) and worked out in 64 bits before dividing; a fifth is taken
  // from each side, leaving the middle three fifths: a box 1000 wide loses 200 on the west and 200
  // on the east.
  int dx = (int)(((int64_t)box.E - box.W + 1) / 5), dy = (int)(((int64_t)box.N - box.S + 1) / 5);
  box.W += dx;
  box.E -= dx;
  box.S += dy;
  box.N -= dy;
  return box;
}

MapBox fitMapBox(MapBox box, int pw, int ph)
{
  // A picture with no size, or a box with no extent, leaves the box as it is; otherwise the box is
  // trimmed on both sides to the picture's width-to-height ratio, staying centred.
  if (pw <= 0 || ph <= 0) return box;
  double bw = (double)box.E - box.W + 1, bh = (double)box.N - box.S + 1;
  if (bw <= 0 || bh <= 0) return box;
  double ri = (double)pw / ph, rb = bw / bh;
  if (diag) printf("AREAIMAGE ri=%g rb=%g\n", ri, rb);
  // A box wider than the picture keeps its height and is cut to width round(ri × bh): a 1000 × 500
  // box (rb 2) for a square picture (ri 1) becomes 500 wide, c = 250 off each side.
  if (rb > ri) {
    int c = (int)((bw - floor(ri * bw / rb + 0.5)) / 2);
    box.W += c;
    box.E -= c;
  } else if (rb < ri) {
    // A box taller than the picture keeps its width and is cut to height round(rb × bh / ri): a
    // 500 × 1000 box (rb 0.5) for a 2:1 picture becomes 250 high, c = 375 off each side. Equal
    // ratios change nothing.
    int c = (int)((bh - floor(rb * bh / ri + 0.5)) / 2);
    box.S += c;
    box.N -= c;
  }
  return box;
}

// The second point goes to the other half of the view from the press: with width 800, a press at x
// 600 gives x 200 and a press at x 100 gives x 600 (800 / 2 × 3 / 2); y is chosen the same way
// from the height.
void getRouteSecondPoint(int width, int height, int px, int py, int *x, int *y)
{
  *x = px > width / 2 ? width / 4 : width / 2 * 3 / 2;
  *y = py > height / 2 ? height / 4 : height / 2 * 3 / 2;
}

// ---- Helpers ----

namespace {

const char PRODUCT[] = "Orbelund";
const char VERSION[] = "2.47";
// Opened by openWebsite and named in its warning when it cannot be opened.
const char WEBSITE[] = "https://www.orbelund.org/";
// The first of the help pages, in the program folder.
const char HELP_PAGES[] = "Orbelund-doc\\index.html";
// The start of the link built by waypointSatellite.
const char WEBMAP[] = "https://www.google.com";

// NULL for a view with no window; every caller checks for it before reading the canvas size.
Canvas *canvasOf(MapView *view)
{
  return view->window ? view->window->canvas : NULL;
}

Mouse *mouseOf(MapView *view)
{
  return view->window ? view->window->mouse : NULL;
}

// The owner handle for warnings and choosers, NULL when the view has no window.
HWND handleOf(MapView *view)
{
  return view->window ? getWindowHandle(view->window) : NULL;
}

void redraw(MapView *view)
{
  // A view with no window is not redrawn.
  if (view->window) sendWindowMessage(view->window, WINDOW_MSG_COMMAND, MWC_REDRAW, 0);
}

void redrawSettings(MapView *view)
{
  // Used after a change of units, degree decimals or test mode, where a plain redraw is not what
  // is asked for.
  if (view->window) sendWindowMessage(view->window, WINDOW_MSG_COMMAND, MWC_REDRAW_SETTINGS, 0);
}

// The press position (where the pop-up menu was opened) and the pointer.
LatLon pressPosition(MapView *view)
{
  // Without a mouse the canvas pixel (0, 0) is used.
  Mouse *m = mouseOf(view);
  return getMapViewLatLonAt(view, m ? m->pressX : 0, m ? m->pressY : 0);
}

void setCentreAt(MapView *view, LatLon p, const char *label)
{
  // The zoom is kept as it is; a nonzero result is only printed under diag, and the view is not
  // put back.
  int rc = setMapViewLatLon(view, p, view->zoom);
  if (rc && diag) printf("%s rc=%d\n", label, rc);
}

Properties *propertiesOf(Sprite *mark)
{
  return mark ? getSpriteProperties(mark) : NULL;
}

void setChanged(Sprite *mark)
{
  Properties *p = propertiesOf(mark);
  // Marks the mark both changed and unsaved, so deleting it later asks first (askDelete); a mark
  // with no properties is left alone.
  if (p) p->changed = p->unsaved = 1;
}

Sprite *activeOf(AppBase *app, int type1, int type2 = -1)
{
  // NULL when nothing is active or the active mark's type is neither of the two asked; type2
  // defaults to -1 so that one type can be given alone.
  Sprite *mark = getAppSpriteActive(app);
  int type = getSpriteType(mark);
  return mark && (type == type1 || type == type2) ? mark : NULL;
}

// The statistics box of a mark; nothing without one.
// A box that could not be made because one of its type is open: that one
// comes to the front, so that asking again shows it.
void raiseOpenBox(AppBase *app, int type, const char *failed)
{
  printf("%s\n", failed);
  raiseBox(app, type);
}

void showStatistics(MapView *view, Sprite *mark, Waypt *point)
{
  if (!mark) return;
  if (!makeStatisticsBox(view->app, view, mark, point))
    raiseOpenBox(view->app, DIALOG_STATISTICS, "makeStatisticsBox failed");
}

// The properties box of a mark; nothing without one.
void showProperties(MapView *view, Sprite *mark)
{
  // The box is handed the slot that holds the Properties, not the Properties themselves; a mark
  // with no slot or an empty one shows nothing.
  Properties **slot = getPropertiesSlot(mark);
  if (!slot || !*slot) return;
  if (!makePropertiesBox(view->app, view, slot)) raiseOpenBox(view->app, DIALOG_PROPERTIES, "makePropertiesBox failed");
}

// ---- Maps ----

void chooseMap(MapView *view, int slot)
{
  AppBase *app = view->app;
  // The overlay (slot 1) needs a base map, and the third map (slot 2) needs an overlay too;
  // otherwise the command does nothing.
  if (slot >= 1 && !view->maps[0]) return;
  if (slot == 2 && !view->maps[1]) return;
  // The chooser starts in the folder of the current base map's path, or of the view's map ID when
  // there is no base map; with neither it starts from an empty path.
  char folder[PATH_SIZE] = "";
  if (view->maps[0]) {
    kqxstrncpy(folder, getTiledMapPath(view->maps[0]), sizeof folder);
    cutfilename(folder);
  } else {
    String *id = getMapViewMapID(view);
    if (id && id->text[0]) {
      kqxstrncpy(folder, id->text, sizeof folder);
      cutfilename(folder);
    }
    freeString(id);
  }
  // HOLD_BASE: a choice made after the view closed, or after its base map was changed by another
  // path, is dropped.
  MapCommandHold hold = holdMapCommand(view, HOLD_BASE);
  if (selectorOpen(handleOf(view), SEL_OBMAP, folder) != 0) {
    if (diag) printf("No OBMap folder selected\n");
    return;
  }
  if (!isMapCommandHeld(&hold)) return;
  if (diag) printf("ID_MAPLOAD Got new folder '%s'\n", folder);
  // Only a result of 1 is treated as empty; any other result goes on to the load.
  if (isdirempty(folder) == 1) {
    notifyWarning(handleOf(view), "The selected folder '%s' is empty.  Please try another.", folder);
    return;
  }
  TiledMap *map = addAppMap(app, "OBMap", folder);
  if (!map) {
    notifyWarning(handleOf(view),
                  "The selected map '%s' does not have valid format or cannot be read.  Please try another.", folder);
    return;
  }
  // The same map under another spelling of its folder is still the same map.
  static const char *const loaded[] = {"The selected map '%s' is already loaded as the base map",
                                       "The selected map '%s' is already loaded as overlay map",
                                       "The selected map '%s' is already loaded as the third map"};
  // addAppMap may give back a map that is already shown under another spelling of its folder; the
  // slot it is in picks the message, and the map just added is released again.
  int already = findMapViewSlot(view, map);
  if (already >= 0) {
    releaseAppMap(app, map);
    notifyWarning(handleOf(view), loaded[already], folder);
    return;
  }
  if (!hasTiledMapData(map)) {
    releaseAppMap(app, map);
    notifyWarning(handleOf(view), "The selected map '%s' does not have any data.  Please try another.", folder);
    return;
  }
  printf("Map is good, type=%s [%d]\n", getTiledMapType(map), slot);
  // On success the view keeps the map and is redrawn; on failure the map is released and the user
  // is told.
  int rc = setMapViewMap(view, map, slot);
  if (rc == 0) {
    redraw(view);
    return;
  }
  printf("setMapViewMap [%d] rc=%d\n", slot, rc);
  releaseAppMap(app, map);
  notifyWarning(handleOf(view), "The selected map '%s' could not be shown.  Perhaps try another.", folder);
}

void removeTopMap(MapView *view)
{
  // Drops the highest filled slot, the third map before the overlay; the base map is never dropped
  // here, only logged.
  int slot = view->maps[2] ? 2 : view->maps[1] ? 1 : 0;
  if (slot == 0) {
    printf("*** attempt to drop base map ignored\n");
    return;
  }
  int rc = setMapViewMap(view, NULL, slot);
  if (rc) printf(">> drop map[%d] rc=%d\n", slot, rc);
  redraw(view);
}

int zoomIn(MapView *view, int command)
{
  TiledMap *base = view->maps[0];
  // With no base map the command is left to default handling.
  if (!base) return MAPCOMMAND_DEFAULT;
  int z = view->zoom, next = z + 1;
  // At a zoom limit the command counts as done and nothing changes.
  if (!canMapViewZoomIn(z, getTiledMapMinZoom(base), getTiledMapMaxZoom(base))) return MAPCOMMAND_DONE;
  if (diagMsg) printf("new zoom in: %d [%d]\n", next, command);
  // old keeps the centre so that a refused zoom can be undone.
  LatLon old = {view->lat, view->lon}, p = old;
  // MWC_ZOOM_IN zooms about the centre; MWC_ZOOM_IN_POINTER uses the pointer now, and the third
  // command uses the press position where the menu was opened.
  if (command != MWC_ZOOM_IN) {
    Canvas *c = canvasOf(view);
    Mouse *m = mouseOf(view);
    if (!c || !m) return MAPCOMMAND_DONE;
    int px = command == MWC_ZOOM_IN_POINTER ? m->x : m->pressX, py = command == MWC_ZOOM_IN_POINTER ? m->y : m->pressY;
    int gx = 0, gy = 0;
    // The point is passed as an offset from the canvas middle; the helper gives the new centre in
    // global pixels, read back as latitude and longitude at the next zoom.
    getMapWindowZoomInCentre(px - c->width / 2, py - c->height / 2, view->centreX, view->centreY, &gx, &gy);
    GXYToLatLon(&p, gx, gy, next);
  }
  int rc = setMapViewLatLon(view, p, next);
  if (rc && diag) printf(command == MWC_ZOOM_IN ? "setMapViewLL4i rc=%d\n" : "setMapViewLL4i2 rc=%d\n", rc);
  // A positive result puts the old centre and zoom back; zero or a negative result keeps the new
  // setting.
  if (rc > 0) setMapViewLatLon(view, old, z);
  redraw(view);
  return MAPCOMMAND_DONE;
}

int zoomOut(MapView *view, int command)
{
  TiledMap *base = view->maps[0];
  if (!base) return MAPCOMMAND_DEFAULT;
  int z = view->zoom, next = z - 1;
  if (!canMapViewZoomOut(z, getTiledMapMinZoom(base), getTiledMapMaxZoom(base))) return MAPCOMMAND_DONE;
  if (diagMsg) printf("new zoom out: %d [%d]\n", next, command);
  LatLon p = {view->lat, view->lon};
  // As for zooming in: the plain command keeps the centre, the others use the pointer or the press
  // position.
  if (command != MWC_ZOOM_OUT) {
    Canvas *c = canvasOf(view);
    Mouse *m = mouseOf(view);
    if (!c || !m) return MAPCOMMAND_DONE;
    int px = command == MWC_ZOOM_OUT_POINTER ? m->x : m->pressX, py = command == MWC_ZOOM_OUT_POINTER ? m->y : m->pressY;
    int gx = 0, gy = 0;
    getMapWindowZoomOutCentre(px - c->width / 2, py - c->height / 2, view->centreX, view->centreY, &gx, &gy);
    GXYToLatLon(&p, gx, gy, next);
  }
  int rc = setMapViewLatLon(view, p, next);
  if (rc && diag) printf(command == MWC_ZOOM_OUT ? "setMapViewLL4o rc=%d\n" : "setMapViewLL4o2 rc=%d\n", rc);
  redraw(view);
  return MAPCOMMAND_DONE;
}

void chooseDataFolder(MapView *view, int command)
{
  AppBase *app = view->app;
  // Command 310 picks the elevations folder, 311 the icons folder; a missing elevations or icons
  // object, or no user folder, does nothing.
  int elevations = command == 310;
  char *user = elevations ? (app->elevations ? app->elevations->userFolder : NULL)
                          : (app->icons ? app->icons->userFolder : NULL);
  if (!user) return;
  if (diag) printf(elevations ? "Select Elevations data dir\n" : "Select Icons data dir\n");
  char folder[PATH_SIZE];
  kqxstrncpy(folder, user, sizeof folder);
  cutfilename(folder);
  // HOLD_VIEW: only the view has to survive the chooser; the base map may have changed.
  MapCommandHold hold = holdMapCommand(view, HOLD_VIEW);
  if (selectorOpen(handleOf(view), SEL_FOLDER, folder) != 0) {
    if (diag) printf(elevations ? "No elevations folder selected\n" : "No Icons folder selected\n");
    return;
  }
  if (!isMapCommandHeld(&hold)) return;
  if (diag) printf(elevations ? "New Elevations data dir: '%s'\n" : "New Icons data dir: '%s'\n", folder);
  // The elevations folder is overwritten in place with up to PATH_SIZE bytes, while the icons
  // folder goes through setMarkersUserFolder.
  if (elevations)
    kqxstrncpy(user, folder, PATH_SIZE);
  else
    setMarkersUserFolder(app->icons, folder);
  notifyWarning(handleOf(view), elevations ? "Elevations data folder is now '%s'." : "Icons data folder is now '%s'.",
                folder);
}

void switchFlag(MapView *view, int flag, const char *label)
{
  AppBase *app = view->app;
  // The flag lives in the app and is shared by all its views; only this view is redrawn now.
  app->flags[flag] = !app->flags[flag];
  if (diag) printf("%s=%d\n", label, app->flags[flag]);
  redraw(view);
}

void switchConsole(MapView *view, int command)
{
  AppBase *app = view->app;
  // The three app flags keep what the user asked for; the globals diag and diagMsg are the live
  // values, which stay on only while the console is shown.
  unsigned char *console = &app->flags[APP_CONSOLE], *cd = &app->flags[APP_CONSOLE_DIAGNOSTICS],
                *cm = &app->flags[APP_CONSOLE_MESSAGES];
  switch (command) {
  // Showing the console copies the kept wishes into the globals; hiding it first saves the globals
  // into the flags and then silences both.
  case 911:
    *console = !*console;
    if (app->sysorg) setSysOrgConsole(app->sysorg, *console);
    if (*console) {
      diag = *cd;
      diagMsg = *cm;
    } else {
      *cd = diag;
      *cm = diagMsg;
      diag = diagMsg = 0;
    }
    break;
  // Diagnostics run only with the console shown, and switching them off live also stops message
  // tracing.
  case 912:
    *cd = !*cd;
    diag = *cd && *console;
    if (!diag) diagMsg = 0;
    printf("Diag=%d\n", diag);
    break;
  // Message tracing needs diagnostics, so tracing that comes on live also turns diag on.
  case 913:
    *cm = !*cm;
    diagMsg = *cm && *console;
    if (diagMsg) diag = 1;
    printf("DiagMsg=%d\n", diagMsg);
    break;
  }
}

void switchLog(int command)
{
  // Command 916 switches the extra log, 917 the message log; the marker line is written before the
  // flag flips, so how reads "stop" when the log was on.
  unsigned char *flag = command == 916 ? &logExtra : &logMsg;
  const char *what = command == 916 ? "extras" : "messages";
  const char *how = *flag ? "stop" : "start";
  String *now = makeStringTime();
  if (now)
    wlog("----- log %s %s %s -----", what, how, now->text);
  else
    wlog("----- log %s %s -----", what, how);
  freeString(now);
  *flag = !*flag;
  printf(command == 916 ? "LogExtra=%d\n" : "LogMsg=%d\n", *flag);
}

void newView(MapView *view)
{
  // A new view needs a base map that has data.
  if (!view->maps[0] || !hasTiledMapData(view->maps[0])) return;
  printf("New view/window ...\n");
  MapView *copy = makeMapViewCopy(view->app, view);
  if (!copy) {
    notifyWarning(handleOf(view), "Could not create new view window, sorry");
    return;
  }
  // The copy is handed to the app, which keeps it with its other views.
  addAppView(view->app, copy);
  redraw(view);
}

void copyLocation(MapView *view)
{
  Mouse *m = mouseOf(view);
  // Uses the pointer's position, not the press; the elevation is added only when getElevation
  // returns 0, giving for example "12.34567 45.67890 120".
  LatLon p = getMapViewLatLonAt(view, m ? m->x : 0, m ? m->y : 0);
  double metres = 0;
  int rc = view->app->elevations ? getElevation(view->app->elevations, p, &metres) : -1;
  if (rc < 0 && diag) printf("getElevation rc=%d\n", rc);
  char text[100];
  if (rc == 0)
    snprintf(text, sizeof text, "%0.5f %0.5f %0.0f", p.lat, p.lon, metres);
  else
    snprintf(text, sizeof text, "%0.5f %0.5f", p.lat, p.lon);
  setcliptext(text);
}

void setWindowStateCommand(MapView *view, int command)
{
  // Commands 901 to 904 index this table in order: full screen, maximised, minimised, normal.
  static const int states[] = {WINDOW_FULL_SCREEN, WINDOW_MAXIMISED, WINDOW_MINIMISED, WINDOW_NORMAL};
  setWindowState(view->window, states[command - 901]);
}

// ---- Marks ----

int askDelete(MapView *view, Sprite *mark, const char *word)
{
  Properties *p = propertiesOf(mark);
  // A mark with no properties, or one with nothing unsaved, is deleted without asking.
  if (!p || !p->unsaved) return 1;
  int answer = notify(handleOf(view), NOTIFY_QUESTION,
                      "The %s has been changed but not saved.\nDo you want to delete it without saving the "
                      "changes?\n\nChoose Yes to delete it, or No to continue without deleting.",
                      word);
  // Any answer other than Yes keeps the mark.
  return answer == NOTIFY_ANSWER_YES;
}

void deleteMark(MapView *view, Sprite *mark, const char *word)
{
  AppBase *app = view->app;
  if (!mark) return;
  // The serial number is taken before the question, as the pointer may not be valid after it.
  uint32_t serial = mark->serial;
  if (!askDelete(view, mark, word)) return;
  // The question let other messages run: a window closed meanwhile (its view
  // freed) does nothing more. Another window may have deleted the mark and
  // made a new one in its memory: only the mark asked about is dropped, found
  // again by its serial number.
  if (!isAppView(app, view)) return;
  mark = findAppSprite(app, serial);
  if (!mark) return;
  int rc = dropAppSprite(app, mark);
  if (rc && diag) printf("Drop sprite rc=%d\n", rc);
  redraw(view);
}

void browseLink(MapView *view, Sprite *mark)
{
  Properties *p = propertiesOf(mark);
  // No link, or an empty one, does nothing.
  if (!p || !p->linkHref || !p->linkHref->text[0]) return;
  char message[200] = "";
  // A refused link and one the system could not open are both told.
  if (openLink(p->linkHref->text, message, sizeof message) != 0) notifyWarning(handleOf(view), "%s", message);
}

void resetMark(MapView *view, Sprite *mark)
{
  int rc = -1;
  // Areas and images share resetArea; any other type, or no mark, does nothing, and only a result
  // of 0 redraws.
  switch (getSpriteType(mark)) {
  case SPRITE_AREA:
  case SPRITE_IMAGE: rc = resetArea(castArea(mark)); break;
  case SPRITE_ROUTE: rc = resetRoute(castRoute(mark)); break;
  case SPRITE_SCALE: rc = resetScale(castScale(mark)); break;
  case SPRITE_TRACK: rc = resetTrack(castTrack(mark)); break;
  case SPRITE_WAYPOINT: rc = resetWaypt(castWaypt(mark)); break;
  default: return;
  }
  if (rc == 0) redraw(view);
}

void stepMark(MapView *view, int command)
{
  AppBase *app = view->app;
  Sprite *mark = getAppSpriteLast(app);
  // Stepping starts from the last mark and needs a next one on its ring; otherwise nothing
  // happens.
  if (!mark || !mark->ringNext) return;
  // Commands up to 152 step forward, 153 and 154 step back.
  Sprite *next = getAppSpriteNext(app, mark, command <= 152 ? 1 : -1);
  if (!next) return;
  // Landing on the same mark again is told as there being no other mark of its type.
  if (next == mark) {
    notifyWarning(handleOf(view), "No other %s was found.", getSpriteTypeName(getSpriteType(mark)));
    return;
  }
  setAppSpriteActive(app, next, NULL);
  // A scale becomes active but the view does not move to it.
  if (getSpriteType(next) != SPRITE_SCALE) {
    LatLon c;
    getAppSpriteCentre(&c, app, next);
    // A mark without a usable position must not send the view to a corner of the world.
    if (!isfinite(c.lat) || !isfinite(c.lon)) {
      notifyWarning(handleOf(view), "The %s has no position to go to.", getSpriteTypeName(getSpriteType(next)));
      return;
    }
    int gx = 0, gy = 0;
    LatLonToGXY(c, view->zoom, &gx, &gy);
    // Commands 151 and 153 shift the centre by the pointer's offset from the canvas middle, so the
    // mark lands under the pointer: on a canvas 800 wide with the pointer at x 600, the centre
    // moves 200 pixels left of the mark.
    if (command == 151 || command == 153) {
      Canvas *canvas = canvasOf(view);
      Mouse *m = mouseOf(view);
      if (canvas && m) {
        gx += canvas->width / 2 - m->x;
        gy += canvas->height / 2 - m->y;
      }
    }
    LatLon p;
    GXYToLatLon(&p, gx, gy, view->zoom);
    setCentreAt(view, p, "setMapViewLL-tab");
  }
  redraw(view);
}

void nearestMark(MapView *view, int command)
{
  AppBase *app = view->app;
  // Command 155 searches from the view centre, 156 from the press position.
  LatLon from = command == 155 ? LatLon{view->lat, view->lon} : pressPosition(view);
  Sprite *mark = findAppSpriteNearest(app, from, SPRITE_UNDETERMINED);
  if (!mark) {
    notifyWarning(handleOf(view), "No marks loaded.");
    return;
  }
  setAppSpriteActive(app, mark, NULL);
  LatLon c;
  getAppSpriteCentre(&c, app, mark);
  setCentreAt(view, c, "setMapViewLL-near");
  redraw(view);
}

// A Region of the view as a box, or 0 when it cannot be made.
int viewBox(MapView *view, MapBox *box)
{
  // The region's bounds are copied into the box and the region is freed here.
  Region *r = getMapViewRegion(view);
  if (!r) return 0;
  box->N = r->N;
  box->E = r->E;
  box->S = r->S;
  box->W = r->W;
  freeRegion(r);
  return 1;
}

int setAreaBox(Area *area, MapBox box, int zoom)
{
  // A new Region at the given zoom, freed once setAreaBoundsRegion has returned; AREA_NO_REGION
  // when it cannot be made.
  RegionBounds b = {zoom, box.N, box.E, box.S, box.W};
  Region *r = makeRegion(NULL, b);
  if (!r) return AREA_NO_REGION;
  int rc = setAreaBoundsRegion(area, r);
  freeRegion(r);
  return rc;
}

void newAreaInView(MapView *view)
{
  AppBase *app = view->app;
  if (diag) printf("New area [zoom=%d] ...\n", view->zoom);
  if (!view->maps[0]) return;
  MapBox box;
  if (!viewBox(view, &box)) {
    printf("AREANEW could not create view Region\n");
    return;
  }
  if (testMode) printf("AreaNew Region: Z=%d; N=%d E=%d S=%d W=%d\n", view->zoom, box.N, box.E, box.S, box.W);
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_AREA);
  Area *area = castArea(mark);
  if (!area) return;
  setSpriteDraggable(mark, 1);
  // The new area covers the middle three fifths of the view (insetMapBox).
  int rc = setAreaBox(area, insetMapBox(box), view->zoom);
  if (rc < 0) {
    // An area without bounds is not kept half-made.
    printf("Could not setAreaBoundsRegion for AREANEW\n");
    dropAppSprite(app, mark);
    redraw(view);
    return;
  }
  redraw(view);
}

int newAreaAtBounds(MapView *view, int command)
{
  AppBase *app = view->app;
  if (diag) printf("Set area to bounds ...\n");
  TiledMap *base = view->maps[0];
  if (!base) return MAPCOMMAND_DONE;
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_AREA);
  Area *area = castArea(mark);
  if (!area) return MAPCOMMAND_DONE;
  // Command 214 uses the view's zoom, 211 the base map's prime zoom; a negative zoom means the map
  // has no layer to take bounds from.
  int zoom = command == 214 ? view->zoom : getTiledMapPrimeZoom(base);
  // Each failure drops the half-made area; an empty map or a missing region returns
  // MAPCOMMAND_DEFAULT, while a refused bounds set returns MAPCOMMAND_DONE.
  if (zoom < 0) {
    printf("AREABOUNDS/LAYER empty map (!)\n");
    dropAppSprite(app, mark);
    return MAPCOMMAND_DEFAULT;
  }
  Region *r = getTiledMapBounds(base, zoom);
  if (!r) {
    printf("AREABOUNDS/LAYER could not get Region\n");
    dropAppSprite(app, mark);
    return MAPCOMMAND_DEFAULT;
  }
  int rc = setAreaBoundsRegion(area, r);
  freeRegion(r);
  if (rc < 0) {
    printf("Could not setAreaBoundsRegion [%d]\n", command);
    dropAppSprite(app, mark);
    return MAPCOMMAND_DONE;
  }
  Properties *p = propertiesOf(mark);
  // An area with no name is named after the map and zoom, for example "Alps_12".
  if (p && (!p->name || !p->name->text[0])) {
    freeString(p->name);
    p->name = makeStringf("%s_%d", getTiledMapName(base), zoom);
  }
  redraw(view);
  return MAPCOMMAND_DONE;
}

// The name an Image mark takes from its picture file: the file-name part,
// extension included, with each "_" shown as a blank.
void setImageMarkName(Properties *p, const char *path)
{
  if (!p) return;
  // For example "my_photo.jpg" becomes "my photo.jpg"; if the name cannot be made the old one is
  // kept.
  String *name = makeStringc(getfilename(path));
  if (!name) return;
  for (char *c = name->text; *c; c++)
    if (*c == '_') *c = ' ';
  freeString(p->name);
  p->name = name;
}

// A new Image mark from a picture file, in the middle of the view with the
// picture's shape. Like every mark a command makes, it counts as unsaved.
int newImage(MapView *view)
{
  AppBase *app = view->app;
  if (!view->maps[0]) return MAPCOMMAND_DONE;
  // The chooser opens in the folder of the last picture loaded, if any.
  char path[SELECTOR_PATH_SIZE] = "";
  String *last = getAppImageLoad(app);
  if (last) {
    kqxstrncpy(path, last->text, sizeof path);
    cutfilename(path);
  }
  freeString(last);
  MapCommandHold hold = holdMapCommand(view, HOLD_BASE);
  // Only SELECTOR_CHOSEN goes on; anything else returns MAPCOMMAND_DEFAULT.
  if (selectorOpen(handleOf(view), SEL_IMAGE, path) != SELECTOR_CHOSEN) {
    if (diag) printf("No image file selected\n");
    return MAPCOMMAND_DEFAULT;
  }
  // The mark is made only now, for a window that is still there.
  if (!isMapCommandHeld(&hold)) return MAPCOMMAND_DONE;
  if (diag) printf("Selected image file '%s'\n", path);
  Image *picture = NULL;
  // The picture is freed on each exit until it is stored in the mark's properties.
  int rc = loadImageFromFile(&picture, path, 0, NULL);
  if (rc != IMAGE_OK || !picture) {
    printf("AREAIMAGE could not load image rc=%d: %s\n", rc, path);
    notifyWarning(handleOf(view), "Orbelund Image file could not be loaded: %s.", path);
    freeImage(picture);
    return MAPCOMMAND_DONE;
  }
  // Remembered only after a good load, so that the next chooser starts in that folder.
  saveAppImageLoad(app, path);
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_IMAGE);
  Area *area = castArea(mark);
  Properties *p = propertiesOf(mark);
  if (!area || !p) {
    printf("AREAIMAGE could not create Area\n");
    freeImage(picture);
    return MAPCOMMAND_DONE;
  }
  setSpriteDraggable(mark, 1);
  p->picture = picture;
  int pw = (int)picture->width, ph = (int)picture->height;
  MapBox box;
  if (!viewBox(view, &box)) {
    printf("AREAIMAGE could not create Region\n");
    dropAppSprite(app, mark);
    return MAPCOMMAND_DONE;
  }
  // The ratio is stored reduced: a 1600 × 1200 picture gives gcd 400 and an aspect of 4:3.
  int g = getgcd(pw, ph);
  if (g > 0) {
    p->fixedAspect = 1;
    p->aspectX = pw / g;
    p->aspectY = ph / g;
  }
  // The box is the view's middle three fifths, then trimmed to the picture's shape.
  rc = setAreaBox(area, fitMapBox(insetMapBox(box), pw, ph), view->zoom);
  if (rc < 0) {
    // A mark without bounds is not kept half-made.
    printf("Could not setAreaBoundsRegion for AREAIMAGE\n");
    dropAppSprite(app, mark);
    redraw(view);
    return MAPCOMMAND_DONE;
  }
  setImageMarkName(p, path);
  setPropertiesChanged(p);
  redraw(view);
  return MAPCOMMAND_DONE;
}

void fixAspect(MapView *view)
{
  // Switching the fixed aspect on takes the area's present size at the view's zoom as the ratio,
  // 300 × 200 giving 3:2; switching it off leaves the old ratio numbers in place.
  Sprite *mark = activeOf(view->app, SPRITE_AREA, SPRITE_IMAGE);
  Area *area = castArea(mark);
  Properties *p = propertiesOf(mark);
  if (!area || !p) return;
  p->fixedAspect = !p->fixedAspect;
  if (p->fixedAspect) {
    int32_t w = 0, h = 0;
    // A size that cannot be read returns before the mark is marked changed.
    if (getAreaSize(area, &w, &h, view->zoom) != 0) {
      printf("AreaFix bad sprite\n");
      return;
    }
    if (diag) printf("Area size: %d x %d\n", w, h);
    int g = getgcd(w, h);
    if (g > 0) {
      p->aspectX = w / g;
      p->aspectY = h / g;
    }
  }
  setChanged(mark);
  redraw(view);
}

int newRoute(MapView *view, int command)
{
  AppBase *app = view->app;
  if (!view->maps[0]) return MAPCOMMAND_DEFAULT;
  Canvas *c = canvasOf(view);
  if (!c) return MAPCOMMAND_DONE;
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_ROUTE);
  Route *route = castRoute(mark);
  if (!route) return MAPCOMMAND_DONE;
  setSpriteDraggable(mark, 1);
  // The points are in global pixels at the view's zoom: centreX and centreY are the view centre,
  // so its left edge is centreX − w / 2.
  int w = c->width, h = c->height, cx = view->centreX, cy = view->centreY;
  int x1, y1, x2, y2;
  // Command 234 lays a level line half the view wide through the centre: with width 800 it runs
  // from 200 left to 200 right of centre.
  if (command == 234) {
    x1 = cx - w / 2 / 2;
    x2 = cx + w / 2 / 2;
    y1 = y2 = cy;
  } else {
    Mouse *m = mouseOf(view);
    // Command 235 starts at the press position, given in canvas pixels and added to the view's
    // left and bottom edges, and ends on the opposite side (getRouteSecondPoint).
    int left = cx - w / 2, bottom = cy - h / 2, px = m ? m->pressX : 0, py = m ? m->pressY : 0, sx, sy;
    getRouteSecondPoint(w, h, px, py, &sx, &sy);
    x1 = left + px;
    y1 = bottom + py;
    x2 = left + sx;
    y2 = bottom + sy;
  }
  LatLon a, b;
  GXYToLatLon(&a, x1, y1, view->zoom);
  GXYToLatLon(&b, x2, y2, view->zoom);
  addRouteWaypt(route, a);
  addRouteWaypt(route, b);
  redraw(view);
  return MAPCOMMAND_DONE;
}

void addRoutePoint(MapView *view)
{
  AppBase *app = view->app;
  // The new point goes at the press position, becomes the active point, and both the route and the
  // point become draggable.
  Sprite *mark = activeOf(app, SPRITE_ROUTE);
  Route *route = castRoute(mark);
  if (!route) return;
  Waypt *point = addRouteWaypt(route, pressPosition(view));
  if (!point) {
    printf("Could not addRouteWaypt\n");
    return;
  }
  setAppSpriteActive(app, mark, point);
  setSpriteDraggable(mark, 1);
  setSpriteDraggable(&point->sprite, 1);
  redraw(view);
}

void removeRoutePoint(MapView *view)
{
  AppBase *app = view->app;
  Sprite *mark = activeOf(app, SPRITE_ROUTE);
  Route *route = castRoute(mark);
  if (!route) return;
  // The active point, if any, is dropped, and the route stays active with no point.
  Waypt *point = getAppWayptActive(app);
  if (point) dropRouteWaypt(route, point);
  setAppSpriteActive(app, mark, NULL);
  redraw(view);
}

void newScale(MapView *view, int command)
{
  AppBase *app = view->app;
  if (diag) printf("New scale [zoom=%d] ...\n", view->zoom);
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_SCALE);
  Scale *scale = castScale(mark);
  if (!scale) return;
  Mouse *m = mouseOf(view);
  // Command 255 sets the scale's offset to the press position; 254 keeps its default place. The
  // properties box opens at once either way.
  if (command == 255 && scale->properties && m) {
    scale->properties->offsetX = m->pressX;
    scale->properties->offsetY = m->pressY;
  }
  redraw(view);
  showProperties(view, mark);
}

void trim(MapView *view, int command)
{
  printf("Trim track %s...\n", command == 271 ? "after" : "before");
  Track *track = castTrack(activeOf(view->app, SPRITE_TRACK));
  if (!track) return;
  // The cut is made at the track point found from the press position: 271 trims after it, 272
  // before it.
  Waypt *point = findTrackWaypt(track, pressPosition(view));
  if (!point) return;
  int rc = trimTrack(track, point, command == 271 ? TRIM_AFTER : TRIM_BEFORE);
  if (rc && diag) printf("Trim track rc=%d\n", rc);
}

void newWaypoint(MapView *view, int command)
{
  AppBase *app = view->app;
  if (!view->maps[0]) return;
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
  Waypt *point = castWaypt(mark);
  if (!point) return;
  Properties *p = propertiesOf(mark);
  if (p) {
    // A new waypoint is named "?" with an empty icon name until the properties box, opened at the
    // end, is used.
    freeString(p->name);
    p->name = makeStringc("?");
    freeString(p->iconName);
    p->iconName = makeStringc("");
  }
  // Command 283 puts the point at the view centre and makes it draggable; 284 puts it at the press
  // position.
  if (command == 283) {
    setSpriteDraggable(mark, 1);
    setWayptLatLon(point, LatLon{view->lat, view->lon});
  } else {
    setWayptLatLon(point, pressPosition(view));
  }
  redraw(view);
  showProperties(view, mark);
}

void waypointSatellite(MapView *view)
{
  printf("PointSat ...\n");
  Waypt *point = castWaypt(activeOf(view->app, SPRITE_WAYPOINT));
  if (!point) return;
  LatLon p;
  // No position, or one that is not finite, opens nothing.
  if (!getWayptLatLon(&p, point) || !isfinite(p.lat) || !isfinite(p.lon)) return;
  char ll[64];
  snprintf(ll, sizeof ll, "%.6f,%.6f", p.lat, p.lon);
  char url[PATH_SIZE];
  // The same latitude and longitude pair is given twice, once as the centre and once as the place
  // marked, with the view's zoom.
  snprintf(url, sizeof url, "%s/maps?ll=%s&t=k&z=%d&q=loc:%s", WEBMAP, ll, view->zoom, ll);
  if (diag) printf("URL: %s\n", url);
  char message[200] = "";
  if (openLink(url, message, sizeof message) != 0) notifyWarning(handleOf(view), "%s", message);
}

// The help pages beside the program (command 992, F1). A page that is not
// there, or that the shell cannot open, is told with its path: the About box
// sends the user to F1.
void openHelpPages(MapView *view)
{
  char path[PATH_SIZE * 2];
  // The path is the program folder, a backslash and HELP_PAGES; the buffer is twice PATH_SIZE to
  // hold both.
  snprintf(path, sizeof path, "%s\\%s", view->app->programFolder, HELP_PAGES);
  if (!isfile(path)) {
    notifyWarning(handleOf(view), "The Orbelund help pages are not installed: '%s' is missing.", path);
    return;
  }
  if (openMapCommandPath(path) != 0)
    notifyWarning(handleOf(view), "The Orbelund help pages '%s' could not be opened.", path);
}

// The program's website (Help > Website) in the user's browser; one that
// cannot be started is told, as the help pages are.
void openWebsite(MapView *view)
{
  // No message buffer is passed, so only this fixed warning is shown on failure.
  if (openLink(WEBSITE, NULL, 0) != 0)
    notifyWarning(handleOf(view), "The Orbelund website '%s' could not be opened.", WEBSITE);
}

}  // namespace

// ---- Dispatch ----

int runMapCommand(MapView *view, int command, intptr_t param)
{
  // Without a view or app nothing is done and default handling is asked for.
  if (!view || !view->app) return MAPCOMMAND_DEFAULT;
  AppBase *app = view->app;
  Window *window = view->window;
  switch (command) {
  // Maps, views and display.
  case 102: {
    int rc = centreMapView(view);
    if (rc && diag) printf("centreMapView rc=%d\n", rc);
    redraw(view);
    return MAPCOMMAND_DONE;
  }
  case 103: removeTopMap(view); return MAPCOMMAND_DONE;
  case 104:
  case 105:
  // Command 104 chooses the base map (slot 0), 105 the overlay (slot 1), 106 the third map (slot
  // 2).
  case 106: chooseMap(view, command - 104); return MAPCOMMAND_DONE;
  case 111:
    printf("GotoBox ...\n");
    // The go-to box needs a base map.
    if (!view->maps[0]) return MAPCOMMAND_DEFAULT;
    if (!makeGotoBox(app, view)) raiseOpenBox(app, DIALOG_GOTO, "makeGotoBox failed");
    return MAPCOMMAND_DONE;
  case 113:
    if (!makeRatiBox(app, window)) raiseOpenBox(app, DIALOG_RATI, "makeRatiBox failed");
    return MAPCOMMAND_DONE;
  case 114:
    if (!makeTranspaBox(app, view)) raiseOpenBox(app, DIALOG_TRANSPA, "makeTranspaBox failed");
    return MAPCOMMAND_DONE;
  case 130:
  case 132:
  // The zoom helpers return MAPCOMMAND_DONE or MAPCOMMAND_DEFAULT themselves.
  case 134: return zoomIn(view, command);
  case 131:
  case 133:
  case 135: return zoomOut(view, command);
  case 141:
  case 142: {
    if (diag) printf("SatView ...\n");
    if (!view->maps[0]) return MAPCOMMAND_DEFAULT;
    // Command 141 looks from the centre, 142 from the press position; without the app's web helper
    // nothing opens.
    LatLon p = command == 141 ? LatLon{view->lat, view->lon} : pressPosition(view);
    if (app->web) browseWebMap(app->web, p, view->zoom, 0);
    return MAPCOMMAND_DONE;
  }
  case 143: copyLocation(view); return MAPCOMMAND_DONE;
  // Files, pictures and map tasks.
  case 121:
  case 122:
  case 124:
  case 125:
  case 126:
  case 146:
  case 147:
  case 148:
  case 226:
  case 227:
  case 238:
  case 258:
  case 277:
  case 289:
  // These commands, 146 among them (one load of a batch, keyed by param), are handed on with param
  // as received.
  case 973: runMapFileCommand(view, command, param); return MAPCOMMAND_DONE;
  case 199: closeAppViews(app); return MAPCOMMAND_DONE;
  case 310:
  case 311: chooseDataFolder(view, command); return MAPCOMMAND_DONE;
  case 320: switchFlag(view, APP_SHOW_NONE, "ShowNone"); return MAPCOMMAND_DONE;
  case 321: switchFlag(view, APP_SHOW_AREA_STAT, "ShowAreaStat"); return MAPCOMMAND_DONE;
  case 322: switchFlag(view, APP_SHOW_CAPTIONS, "ShowCaptions"); return MAPCOMMAND_DONE;
  case 323: switchFlag(view, APP_SHOW_ELEVATIONS, "ShowGPXElevations"); return MAPCOMMAND_DONE;
  case 324: switchFlag(view, APP_SHOW_IMAGE_STAT, "ShowImageStat"); return MAPCOMMAND_DONE;
  case 325: switchFlag(view, APP_SHOW_LAT_LON, "ShowLatLon"); return MAPCOMMAND_DONE;
  case 326: switchFlag(view, APP_SHOW_LINKS, "ShowLinks"); return MAPCOMMAND_DONE;
  case 327: switchFlag(view, APP_SHOW_ROUTE_STAT, "ShowRouteStat"); return MAPCOMMAND_DONE;
  case 328: switchFlag(view, APP_SHOW_SCALE_STAT, "ShowScaleStat"); return MAPCOMMAND_DONE;
  case 329: switchFlag(view, APP_SHOW_TRACK_STAT, "ShowTrackStat"); return MAPCOMMAND_DONE;
  case 330: switchFlag(view, APP_SHOW_WAYPOINT_STAT, "ShowWaypointStat"); return MAPCOMMAND_DONE;
  case 331: switchFlag(view, APP_SHOW_ZOOM, "ShowZoom"); return MAPCOMMAND_DONE;
  case 332: switchFlag(view, APP_SHOW_COPYRIGHT, "ShowCopy"); return MAPCOMMAND_DONE;
  case 361:
  case 362:
  case 363:
    // Line widths 7, 5 and 3 for commands 361 to 363.
    app->MarkWidth = 7 - 2 * (command - 361);
    redraw(view);
    return MAPCOMMAND_DONE;
  case 371:
  case 372:
  case 373:
  case 374:
  case 375:
    // Mark sizes 16, 12, 8, 4 and 0 for commands 371 to 375.
    app->MarkSize = (uint32_t)(16 - 4 * (command - 371));
    redraw(view);
    return MAPCOMMAND_DONE;
  case 381:
  case 382:
  case 383:
    // Mark styles 0 to 2 for commands 381 to 383.
    app->MarkStyle = (uint32_t)(command - 381);
    redraw(view);
    return MAPCOMMAND_DONE;
  case 901:
  case 902:
  case 903:
  case 904: setWindowStateCommand(view, command); return MAPCOMMAND_DONE;
  case 908:
    isVista = !isVista;
    printf("Vista=%d\n", isVista);
    return MAPCOMMAND_DONE;
  case 911:
  case 912:
  case 913: switchConsole(view, command); return MAPCOMMAND_DONE;
  case 914: {
    int left = 0, top = 0, w = 0, h = 0;
    // The window keeps its top-left corner and is given sizes 1300 and 999; nothing moves when its
    // outer frame cannot be read.
    if (getMapWindowOuter(view, &left, &top, &w, &h) == 0) moveMapWindow(view, left, top, 1300, 999);
    return MAPCOMMAND_DONE;
  }
  case 916:
  case 917: switchLog(command); return MAPCOMMAND_DONE;
  case 918: {
    char folder[PATH_SIZE] = "";
    // With no sysorg the folder stays empty and nothing is opened.
    if (app->sysorg) kqxstrncpy(folder, app->sysorg->dataFolder, sizeof folder);
    if (testMode) printf("Opening appdata: %s\n", folder);
    if (folder[0]) openMapCommandPath(folder);
    return MAPCOMMAND_DONE;
  }
  case 919: notifyWarning(handleOf(view), "ID_PING message successfully received by window's winproc."); return MAPCOMMAND_DONE;
  case 921:
    // Test mode turns diag on when it comes on, but never turns it off.
    testMode = !testMode;
    printf("Test=%d\n", testMode);
    if (testMode) diag = 1;
    redrawSettings(view);
    return MAPCOMMAND_DONE;
  case 922: printf("TestAction ...\n"); return MAPCOMMAND_DONE;
  case 931: showWindowTitle(window, !hasWindowTitle(window)); return MAPCOMMAND_DONE;
  case 932: showWindowMenu(window, !hasWindowMenu(window)); return MAPCOMMAND_DONE;
  case 933:
  case 934:
    // Command 933 shows the crosshair, 934 hides it; the cursor is updated at once.
    app->flags[APP_CROSS_HAIR] = command == 933;
    if (diag) printf("Crosshair=%d\n", app->flags[APP_CROSS_HAIR]);
    updateMapViewCursor(view);
    return MAPCOMMAND_DONE;
  case 941:
  case 942:
  case 943:
    // Commands 941 to 943 pass 1 to 3 to toggleRankedUnit.
    if (app->units) toggleRankedUnit(app->units, command - 940);
    redrawSettings(view);
    return MAPCOMMAND_DONE;
  case 951: app->DegreesDec = 0; redrawSettings(view); return MAPCOMMAND_DONE;
  case 952: app->DegreesDec = 1; redrawSettings(view); return MAPCOMMAND_DONE;
  case 953: app->DegreesDec = 2; redrawSettings(view); return MAPCOMMAND_DONE;
  case 955: app->DegreesDec = 5; redrawSettings(view); return MAPCOMMAND_DONE;
  case 956: app->DegreesDec = 6; redrawSettings(view); return MAPCOMMAND_DONE;
  case 957: app->DegreesDec = 7; redrawSettings(view); return MAPCOMMAND_DONE;
  case 971: newView(view); return MAPCOMMAND_DONE;
  case 991:
    // The About box is posted rather than shown here, so it opens after this command returns.
    if (window) postWindowMessage(window, MW_ABOUT, 0, 0);
    return MAPCOMMAND_DONE;
  case 992: openHelpPages(view); return MAPCOMMAND_DONE;
  case 993: openWebsite(view); return MAPCOMMAND_DONE;

  // Marks.
  case 151:
  case 152:
  case 153:
  // stepMark tells the direction and the pointer shift apart by the command number.
  case 154: stepMark(view, command); return MAPCOMMAND_DONE;
  case 155:
  case 156: nearestMark(view, command); return MAPCOMMAND_DONE;
  case 211:
  case 214: return newAreaAtBounds(view, command);
  case 212:
  case 221: {
    if (command == 221) printf("ID_AREANEGATIVE\n");
    Sprite *mark = activeOf(app, SPRITE_AREA, SPRITE_IMAGE);
    if (!mark) return MAPCOMMAND_DONE;
    // Command 212 sets effect 1, 221 effect 3; only a successful set marks the mark changed.
    int rc = setAreaImageEffect(castArea(mark), command == 212 ? 1 : 3);
    if (rc)
      printf("setAreaImageEffect rc=%d\n", rc);
    else
      setChanged(mark);
    redraw(view);
    return MAPCOMMAND_DONE;
  }
  case 213: {
    Sprite *mark = activeOf(app, SPRITE_AREA, SPRITE_IMAGE);
    // The word in the question follows the active mark's type.
    deleteMark(view, mark, getSpriteType(mark) == SPRITE_IMAGE ? "Image" : "Area");
    return MAPCOMMAND_DONE;
  }
  case 215: fixAspect(view); return MAPCOMMAND_DONE;
  case 216:
  case 217: {
    Sprite *mark = activeOf(app, SPRITE_IMAGE, SPRITE_AREA);
    Properties *p = propertiesOf(mark);
    if (!p) return MAPCOMMAND_DONE;
    // Command 216 switches the caption off or on, 217 the border.
    if (command == 216)
      p->noCaption = !p->noCaption;
    else
      p->noBorder = !p->noBorder;
    setChanged(mark);
    redraw(view);
    return MAPCOMMAND_DONE;
  }
  case 218: return newImage(view);
  case 219: browseLink(view, activeOf(app, SPRITE_AREA, SPRITE_IMAGE)); return MAPCOMMAND_DONE;
  case 220:
  case 233:
  case 285: {
    // Command 220 switches dragging of an area or image, 233 of a route, 285 of a waypoint.
    int type = command == 220 ? SPRITE_AREA : command == 233 ? SPRITE_ROUTE : SPRITE_WAYPOINT;
    Sprite *mark = activeOf(app, type, command == 220 ? SPRITE_IMAGE : -1);
    if (mark) setSpriteDraggable(mark, !isSpriteDraggable(mark));
    return MAPCOMMAND_DONE;
  }
  case 222: newAreaInView(view); return MAPCOMMAND_DONE;
  case 224: resetMark(view, activeOf(app, SPRITE_AREA, SPRITE_IMAGE)); return MAPCOMMAND_DONE;
  case 231:
    if (diag) printf("Dismiss route ...\n");
    deleteMark(view, activeOf(app, SPRITE_ROUTE), "Route");
    return MAPCOMMAND_DONE;
  case 232: browseLink(view, activeOf(app, SPRITE_ROUTE)); return MAPCOMMAND_DONE;
  case 234:
  case 235: return newRoute(view, command);
  case 237: printf("Reset route ...\n"); resetMark(view, activeOf(app, SPRITE_ROUTE)); return MAPCOMMAND_DONE;
  case 240: addRoutePoint(view); return MAPCOMMAND_DONE;
  case 241: removeRoutePoint(view); return MAPCOMMAND_DONE;
  case 251: deleteMark(view, activeOf(app, SPRITE_SCALE), "Scale"); return MAPCOMMAND_DONE;
  case 253: browseLink(view, activeOf(app, SPRITE_SCALE)); return MAPCOMMAND_DONE;
  case 254:
  case 255: newScale(view, command); return MAPCOMMAND_DONE;
  case 256: printf("Reset scale ...\n"); resetMark(view, activeOf(app, SPRITE_SCALE)); return MAPCOMMAND_DONE;
  case 259: {
    Scale *scale = castScale(activeOf(app, SPRITE_SCALE));
    if (!scale) return MAPCOMMAND_DONE;
    zeroScalePosition(scale);
    if (diag) printf("Scale reset\n");
    redraw(view);
    return MAPCOMMAND_DONE;
  }
  case 271:
  case 272: trim(view, command); return MAPCOMMAND_DONE;
  case 273:
    printf("Dismiss track ...\n");
    deleteMark(view, activeOf(app, SPRITE_TRACK), "Track");
    return MAPCOMMAND_DONE;
  case 274: browseLink(view, activeOf(app, SPRITE_TRACK)); return MAPCOMMAND_DONE;
  case 276: printf("Reset track ...\n"); resetMark(view, activeOf(app, SPRITE_TRACK)); return MAPCOMMAND_DONE;
  case 281: deleteMark(view, activeOf(app, SPRITE_WAYPOINT), "Waypoint"); return MAPCOMMAND_DONE;
  case 282: browseLink(view, activeOf(app, SPRITE_WAYPOINT)); return MAPCOMMAND_DONE;
  case 283:
  case 284: newWaypoint(view, command); return MAPCOMMAND_DONE;
  case 287:
    if (diag) printf("Reset point ...\n");
    resetMark(view, activeOf(app, SPRITE_WAYPOINT));
    return MAPCOMMAND_DONE;
  case 288: waypointSatellite(view); return MAPCOMMAND_DONE;
  // The properties of a mark; a route's are those of its active point, if any.
  case 223: showProperties(view, activeOf(app, SPRITE_AREA, SPRITE_IMAGE)); return MAPCOMMAND_DONE;
  case 236: {
    Sprite *route = activeOf(app, SPRITE_ROUTE);
    Waypt *point = getAppWayptActive(app);
    // The point's properties are shown only when that point belongs to this route (its top sprite
    // is the route); otherwise the route's own.
    showProperties(view, route && point && getSpriteTop(&point->sprite) == route ? &point->sprite : route);
    return MAPCOMMAND_DONE;
  }
  case 252: showProperties(view, activeOf(app, SPRITE_SCALE)); return MAPCOMMAND_DONE;
  case 275: showProperties(view, activeOf(app, SPRITE_TRACK)); return MAPCOMMAND_DONE;
  case 286: showProperties(view, activeOf(app, SPRITE_WAYPOINT)); return MAPCOMMAND_DONE;
  // The details of a mark; only a route's details name its active point.
  case 201: showStatistics(view, activeOf(app, SPRITE_BACKGROUND), NULL); return MAPCOMMAND_DONE;
  case 225: showStatistics(view, activeOf(app, SPRITE_AREA, SPRITE_IMAGE), NULL); return MAPCOMMAND_DONE;
  // A route's details name the app's active point, which may be NULL.
  case 239: showStatistics(view, activeOf(app, SPRITE_ROUTE), app->activePoint); return MAPCOMMAND_DONE;
  case 257: showStatistics(view, activeOf(app, SPRITE_SCALE), NULL); return MAPCOMMAND_DONE;
  case 278: showStatistics(view, activeOf(app, SPRITE_TRACK), NULL); return MAPCOMMAND_DONE;
  case 290: showStatistics(view, activeOf(app, SPRITE_WAYPOINT), NULL); return MAPCOMMAND_DONE;
  // Any command number not listed returns MAPCOMMAND_DONE.
  default: return MAPCOMMAND_DONE;
  }
}
