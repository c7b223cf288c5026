/*
 * Works out which menu items are greyed, checked or renamed for one map view, as a list of item
 * changes that a platform layer then applies to its menus. getMenuFacts gathers the open dialogs
 * and the connection state. getMenuState empties the list and applies its rules in a fixed order.
 * The helpers enable, grey, check and rename find an item's entry by command number, or append
 * one, so a later rule overwrites an earlier rule's setting for the same item. findMenuItemState
 * then looks up one item's result, with NULL meaning the rules never touched it.
 */
#include "app/MenuState.h"

#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/Boxes.h"
#include "app/MapFileCommands.h"
#include "app/MapView.h"
#include "app/PropertiesBox.h"
#include "foundation/SysOrg.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/Units.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "maps/Web.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"

namespace {

// Searches the entries in order and appends a new one when the id is not found. The new entry
// starts with -1, -1 and an empty text, which means "leave alone", so it changes only the part the
// caller then sets. When all MENU_ITEMS_MAX entries are taken it returns NULL, and the callers
// then drop the change without any error.
MenuItemState *entry(MenuState *s, int id)
{
  for (int i = 0; i < s->count; i++)
    if (s->items[i].id == id) return &s->items[i];
  if (s->count == MENU_ITEMS_MAX) return NULL;
  MenuItemState *e = &s->items[s->count++];
  e->id = id;
  e->enable = -1;
  e->check = -1;
  e->text[0] = 0;
  return e;
}

void enable(MenuState *s, int id, int on)
{
  MenuItemState *e = entry(s, id);
  // Any nonzero value is stored as 1, so the entry holds only -1, 0 or 1.
  if (e) e->enable = on ? 1 : 0;
}

void grey(MenuState *s, int id)
{
  enable(s, id, 0);
}

void check(MenuState *s, int id, int on)
{
  MenuItemState *e = entry(s, id);
  if (e) e->check = on ? 1 : 0;
}

void rename(MenuState *s, int id, const char *text)
{
  MenuItemState *e = entry(s, id);
  // A text longer than MENU_TEXT_SIZE - 1 characters is cut short.
  if (e) kqxstrncpy(e->text, text, sizeof e->text);
}

void greyAll(MenuState *s, const int *ids, int n)
{
  for (int i = 0; i < n; i++) grey(s, ids[i]);
}

// Reads the per-type counter kept in the AppBase; a type with no counter, such as a scale, counts
// as 0.
int markCount(AppBase *app, int type)
{
  switch (type) {
  case SPRITE_AREA: return app->counts[APP_COUNT_AREA];
  case SPRITE_IMAGE: return app->counts[APP_COUNT_IMAGE];
  case SPRITE_ROUTE: return app->counts[APP_COUNT_ROUTE];
  case SPRITE_TRACK: return app->counts[APP_COUNT_TRACK];
  case SPRITE_WAYPOINT: return app->counts[APP_COUNT_WAYPOINT];
  default: return 0;
  }
}

void mapItems(MenuState *s, MapView *view, int transpa)
{
  // The count comes from the highest filled slot. If maps[0] and maps[1] are set it is 2, so item
  // 105 reads "Change overlay map ...", item 106 "Add third map ..." and item 103 "Remove overlay
  // map".
  int maps = view->maps[2] ? 3 : view->maps[1] ? 2 : view->maps[0] ? 1 : 0;
  rename(s, 104, maps ? "Change base map ...\tm" : "Open map ...\tm");
  enable(s, 104, 1);
  rename(s, 105, maps >= 2 ? "Change overlay map ..." : "Add overlay map ...");
  // With only a base map, the overlay item is greyed while a TranspaBox is open for this window.
  enable(s, 105, maps == 0 ? 0 : maps == 1 ? !transpa : 1);
  rename(s, 106, maps == 3 ? "Change third map ..." : "Add third map ...");
  enable(s, 106, maps <= 1 ? 0 : maps == 2 ? !transpa : 1);
  rename(s, 103, maps == 3 ? "Remove third map" : maps == 2 ? "Remove overlay map" : "Remove map");
  // The only map can't be removed here, and no map can be removed while a TranspaBox is open for
  // this window.
  enable(s, 103, maps <= 1 ? 0 : !transpa);
}

}  // namespace

const MenuItemState *findMenuItemState(const MenuState *state, int id)
{
  // A NULL state finds nothing, so it is treated the same as an item that no rule touched.
  for (int i = 0; state && i < state->count; i++)
    if (state->items[i].id == id) return &state->items[i];
  return NULL;
}

void getMenuState(MapView *view, const MenuFacts *facts, int menuBar, MenuState *s)
{
  // The list is emptied before the early return, so missing input gives an empty list and leaves
  // every item as it is.
  s->count = 0;
  if (!view || !view->window || !view->app || !facts) return;
  AppBase *app = view->app;
  Window *window = view->window;
  TiledMap *base = view->maps[0];

  // Items 141 and 142 are greyed first and are enabled again further down only when there is a
  // base map and the connection is up.
  grey(s, 141);
  grey(s, 142);
  check(s, 320, app->flags[APP_SHOW_NONE]);
  check(s, 932, hasWindowMenu(window));
  check(s, 931, hasWindowTitle(window));
  mapItems(s, view, facts->transpaHere);

  // Adding an image, saving the view as a picture and going to a location
  // act on the base map too: without one they would do nothing; the
  // location copied from a pop-up menu would be a position of no map.
  static const int needBase[] = {222, 211, 214, 201, 102, 124, 125, 146, 283, 284, 234, 235, 971, 218, 973, 111, 143};
  static const int zooms[] = {130, 134, 131, 135, 121, 122, 126};
  if (!base) {
    greyAll(s, needBase, sizeof needBase / sizeof *needBase);
    greyAll(s, zooms, sizeof zooms / sizeof *zooms);
  } else {
    // The zoom items are not in this list; each one is decided on its own below.
    for (int id : needBase) enable(s, id, 1);
    int lo = getTiledMapMinZoom(base), hi = getTiledMapMaxZoom(base), z = view->zoom;
    // The zoom-in limit is the map's top zoom plus 3, but never more than 20; the zoom-out limit
    // is its lowest zoom minus 2, but never less than 0. For example, with lo 5, hi 16 and z 19:
    // hiLimit is 19, so 130 and 134 are greyed; loLimit is 3, so 131 and 135 stay enabled.
    int hiLimit = hi < 17 ? hi + 3 : 20, loLimit = lo > 2 ? lo - 2 : 0;
    enable(s, 130, z < hiLimit);
    enable(s, 134, z < hiLimit);
    enable(s, 131, z > loLimit);
    enable(s, 135, z > loLimit);
    if (facts->online) {
      enable(s, 141, 1);
      enable(s, 142, 1);
    }
    // Decides the layer tasks for the zoom now shown, and only when the base map holds that zoom.
    if (hasTiledMapZoom(base, z)) {
      // Zoom 0 has no lower layer to compress into.
      enable(s, 121, getLayerTaskZoom(MFC_COMPRESS_LAYER, z) >= 0);
      enable(s, 122, 1);
      enable(s, 126, lo != hi);
    } else {
      // Item 214 is also in needBase; greying it here overrides the enable set above.
      static const int noLayer[] = {121, 122, 126, 214};
      greyAll(s, noLayer, 4);
    }
  }

  int state = getWindowState(window);
  // Each window-state item is greyed while the window is already in that state. Items 932, 931 and
  // 901 are also greyed in full screen.
  enable(s, 932, state != WINDOW_FULL_SCREEN);
  enable(s, 931, state != WINDOW_FULL_SCREEN);
  enable(s, 901, state != WINDOW_FULL_SCREEN);
  enable(s, 902, state != WINDOW_MAXIMISED);
  enable(s, 903, state != WINDOW_MINIMISED);
  enable(s, 904, state != WINDOW_NORMAL);
  // Esc is shown beside the one state it leads to: full screen from any
  // other state, and out of full screen the state the window came from.
  int esc = toggledWindowState(state, window->lastState);
  static const struct {
    int id, state;
    const char *text;
  } states[] = {{901, WINDOW_FULL_SCREEN, "&Full Screen"},
                {902, WINDOW_MAXIMISED, "Maximize"},
                {903, WINDOW_MINIMISED, "Minimize"},
                {904, WINDOW_NORMAL, "&Restore"}};
  for (const auto &row : states) {
    char text[MENU_TEXT_SIZE];
    // Only the row whose state equals esc gets the tab and "Esc" added after its text.
    snprintf(text, sizeof text, "%s%s", row.text, row.state == esc ? " \tEsc" : "");
    rename(s, row.id, text);
  }

  // The rules in this block are applied only when the menu is the window's own menu bar.
  if (menuBar) {
    char about[MENU_TEXT_SIZE];
    snprintf(about, sizeof about, "&About %s  %s  [%d-bit]", "Orbelund", "2.47", (int)(sizeof(void *) * 8));
    rename(s, 991, about);
    check(s, 933, app->flags[APP_CROSS_HAIR]);
    check(s, 934, !app->flags[APP_CROSS_HAIR]);
    static const struct {
      int id, flag;
    } shows[] = {{332, APP_SHOW_COPYRIGHT}, {331, APP_SHOW_ZOOM},          {321, APP_SHOW_AREA_STAT},
                 {322, APP_SHOW_CAPTIONS},  {323, APP_SHOW_ELEVATIONS},    {324, APP_SHOW_IMAGE_STAT},
                 {326, APP_SHOW_LINKS},     {325, APP_SHOW_LAT_LON},       {327, APP_SHOW_ROUTE_STAT},
                 {328, APP_SHOW_SCALE_STAT}, {329, APP_SHOW_TRACK_STAT},   {330, APP_SHOW_WAYPOINT_STAT},
                 {911, APP_CONSOLE}};
    for (const auto &row : shows) check(s, row.id, app->flags[row.flag]);
    // Checks ranked positions 1 to 3, with no loop at all when there are no units. A position that
    // can't be read, or that has no name, leaves its item 940 + position alone.
    for (int position = 1; position <= 3 && app->units; position++) {
      RankedUnit unit;
      if (!getRankedUnit(&unit, app->units, position) || !unit.name) continue;
      char text[MENU_TEXT_SIZE];
      snprintf(text, sizeof text, "&%s", unit.name);
      rename(s, 940 + position, text);
      check(s, 940 + position, unit.rank > 0);
    }
    enable(s, 912, app->flags[APP_CONSOLE]);
    enable(s, 913, app->flags[APP_CONSOLE]);
    enable(s, 114, !facts->transpaHere);
    // Overrides the needBase enable: item 111 also needs no GoTo box to be open.
    enable(s, 111, base && !facts->gotoOpen);
    static const int formats[][2] = {{951, 0}, {952, 1}, {953, 2}, {955, 5}, {956, 6}, {957, 7}};
    // A DegreesDec value with no row, such as 3 or 4, leaves all six items unchecked.
    for (const auto &f : formats) check(s, f[0], app->DegreesDec == (uint32_t)f[1]);
    // The three width bands don't overlap, so exactly one width item is checked. For example, a
    // width of 5 checks only 362.
    check(s, 361, app->MarkWidth >= 6);
    check(s, 362, app->MarkWidth == 4 || app->MarkWidth == 5);
    check(s, 363, app->MarkWidth < 4);
    check(s, 381, app->MarkStyle == 0);
    check(s, 382, app->MarkStyle == 1);
    check(s, 383, app->MarkStyle == 2);
    uint32_t size = app->MarkSize;
    // The size bands cover every unsigned value once. For example, a size of 10 checks only 372,
    // and a size of 0 checks only 375.
    check(s, 371, size >= 13);
    check(s, 372, size >= 9 && size <= 12);
    check(s, 373, size >= 5 && size <= 8);
    check(s, 374, size >= 1 && size <= 4);
    check(s, 375, size == 0);
    // Mark style 1 greys all five size items.
    for (int id = 371; id <= 375; id++) enable(s, id, app->MarkStyle != 1);
    int marks = hasAppMarks(app);
    // Saving is offered again as soon as there are marks to save.
    enable(s, 147, marks);
    enable(s, 148, marks && !facts->anyDialog);
    enable(s, 155, marks);
    // Item 113 needs a normal window and no RatiBox open.
    enable(s, 113, !facts->ratiOpen && state == WINDOW_NORMAL);
  }

  // These switch items are checked in pop-up menus as well as in the menu bar.
  check(s, 921, testMode);
  check(s, 912, diag);
  check(s, 913, diagMsg);
  check(s, 916, logExtra);
  check(s, 917, logMsg);
  check(s, 908, isVista);

  // Comes after the base-map rules, so an open ProgressBox greys these tasks even where those
  // rules enabled them.
  if (facts->progressAny) {
    static const int tasks[] = {121, 124, 125, 122, 126};
    greyAll(s, tasks, 5);
  }

  if (facts->propertiesOpen) {
    // Removing a route point or replacing the default scale would free what
    // the open properties dialog edits.
    grey(s, 241);
    grey(s, 254);
    grey(s, 255);
  }

  // With no active mark the background's rules apply. With neither, the per-mark rules are
  // skipped.
  Sprite *mark = getAppSpriteActive(app);
  if (!mark) mark = getAppBackground(app);
  if (!mark) return;
  int type = getSpriteType(mark);
  Properties *p = getSpriteProperties(mark);
  // Each type's branch sets these command numbers so the shared rules after the switch can grey
  // the right items.
  int reset = -1;
  // Properties, details, delete and reset items of each type.
  int props = -1, details = -1, del = -1;
  switch (type) {
  case SPRITE_AREA:
  case SPRITE_IMAGE:
    reset = 224, props = 223, details = 225, del = 213;
    check(s, 220, isSpriteDraggable(mark));
    if (p) {
      check(s, 217, !p->noBorder);
      check(s, 216, !p->noCaption);
      check(s, 215, p->fixedAspect);
    }
    enable(s, 223, 1);
    enable(s, 225, 1);
    enable(s, 213, 1);
    break;
  case SPRITE_BACKGROUND:
    // Returns straight away, so none of the reset, count or open-dialog rules after the switch
    // apply to the background.
    enable(s, 201, base && (!facts->statisticsOpen || facts->statisticsMark == mark));
    enable(s, 156, hasAppMarks(app));
    return;
  case SPRITE_ROUTE: {
    reset = 237, props = 236, details = 239, del = 231;
    check(s, 233, isSpriteDraggable(mark));
    Route *route = castRoute(mark);
    // While a route point is active, item 241 (removing it) is enabled only when the route has at
    // least 3 points, so a removal leaves at least two.
    if (getAppWayptActive(app)) {
      grey(s, 240);
      enable(s, 241, route && route->pointCount >= 3);
    } else {
      enable(s, 240, 1);
      grey(s, 241);
    }
    enable(s, 236, 1);
    enable(s, 239, 1);
    enable(s, 231, 1);
    break;
  }
  case SPRITE_SCALE:
    reset = 256, props = 252, details = 257, del = 251;
    // Item 259 is enabled only when the scale's position is not zero.
    enable(s, 259, !isScalePositionZero(castScale(mark)));
    enable(s, 252, 1);
    enable(s, 257, 1);
    enable(s, 251, 1);
    break;
  case SPRITE_TRACK:
    reset = 276, props = 275, details = 278, del = 273;
    enable(s, 275, 1);
    enable(s, 278, 1);
    enable(s, 273, 1);
    break;
  case SPRITE_WAYPOINT:
    reset = 287, props = 286, details = 290, del = 281;
    check(s, 285, isSpriteDraggable(mark));
    enable(s, 286, 1);
    enable(s, 290, 1);
    enable(s, 281, 1);
    break;
  // Any other type gets no per-mark rules.
  default: return;
  }
  // Reset needs both a source to reset from and a change made since then.
  enable(s, reset, p && p->changed && p->source);
  if (type != SPRITE_SCALE) {
    // Items 152 and 154 need at least two marks of this type; a scale is left out of this rule.
    int many = markCount(app, type) > 1;
    enable(s, 152, many);
    enable(s, 154, many);
  }
  if (facts->propertiesOpen) {
    // Props stays enabled when the open box is about this very mark, so the item can bring that
    // box to the front.
    if (facts->propertiesMark != mark) grey(s, props);
    grey(s, del);
    grey(s, reset);
  }
  if (facts->propertiesOpen) grey(s, 241);
  if (facts->statisticsOpen) {
    // Same as for properties: details stays enabled for the mark the open box is about, while
    // delete and reset are greyed.
    if (facts->statisticsMark != mark) grey(s, details);
    grey(s, del);
    grey(s, reset);
  }
}

MenuFacts getMenuFacts(MapView *view)
{
  // Every fact starts at zero, so a missing view, AppBase or SysOrg reads as "no dialogs and
  // offline".
  MenuFacts f = {};
  if (!view || !view->app) return f;
  AppBase *app = view->app;
  // Online is read before the SysOrg check, so it is set even when there is no SysOrg.
  f.online = app->web && isWebConnected(app->web) > 0;
  SysOrg *sysorg = app->sysorg;
  if (!sysorg) return f;
  f.anyDialog = isSysOrgDialog(sysorg, DIALOG_ANY) != 0;
  f.progressAny = isSysOrgDialog(sysorg, DIALOG_PROGRESS) != 0;
  // Counts only a TranspaBox for this window; the other dialog facts count a box open in any
  // window.
  f.transpaHere = view->window && isSysOrgDialogFor(sysorg, view->window, DIALOG_TRANSPA);
  f.gotoOpen = isSysOrgDialog(sysorg, DIALOG_GOTO) != 0;
  f.ratiOpen = isSysOrgDialog(sysorg, DIALOG_RATI) != 0;
  f.propertiesOpen = isSysOrgDialog(sysorg, DIALOG_PROPERTIES) != 0;
  f.statisticsOpen = isSysOrgDialog(sysorg, DIALOG_STATISTICS) != 0;
  f.propertiesMark = getPropertiesBoxMark(app);
  f.statisticsMark = getStatisticsBoxMark(app);
  return f;
}
