#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator(void);
#endif

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/MapCommands.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"
#include "imaging/Selector.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"
#ifndef _WIN32
#include "app/notify.h"
#include "app/notifyStandIn.h"
#endif

namespace {

using apptest::TestApp;

TEST(MapCommands, ZoomLimits)
{
  struct Case {
    int zoom, lo, hi, in, out;
  } cases[] = {{20, 0, 19, 0, 1}, {5, 0, 2, 0, 1}, {4, 0, 2, 1, 1}, {0, 0, 2, 1, 0},
               {1, 3, 8, 1, 0},   {2, 3, 8, 1, 1}, {19, 18, 18, 1, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(canMapViewZoomIn(c.zoom, c.lo, c.hi), c.in) << c.zoom << " " << c.lo << " " << c.hi;
    EXPECT_EQ(canMapViewZoomOut(c.zoom, c.lo, c.hi), c.out) << c.zoom << " " << c.lo << " " << c.hi;
  }
}

TEST(MapCommands, BoxArithmetic)
{
  // The middle three fifths each way.
  MapBox b = insetMapBox(MapBox{499, 999, 0, 0});
  EXPECT_EQ(b.W, 200);
  EXPECT_EQ(b.E, 799);
  EXPECT_EQ(b.S, 100);
  EXPECT_EQ(b.N, 399);
  // A picture of 2:1 in a 600 by 300 box fills it; in a 600 by 600 box it is lowered and centred.
  struct Case {
    MapBox box;
    int pw, ph;
    int width, height;
  } cases[] = {{{299, 599, 0, 0}, 200, 100, 600, 300}, {{599, 599, 0, 0}, 200, 100, 600, 300},
               {{599, 599, 0, 0}, 100, 200, 300, 600}, {{99, 99, 0, 0}, 0, 100, 100, 100}};
  for (const Case &c : cases) {
    MapBox f = fitMapBox(c.box, c.pw, c.ph);
    EXPECT_EQ(f.E - f.W + 1, c.width);
    EXPECT_EQ(f.N - f.S + 1, c.height);
    EXPECT_EQ((f.E + f.W) / 2, (c.box.E + c.box.W) / 2);
  }
  int x, y;
  getRouteSecondPoint(640, 480, 500, 100, &x, &y);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 360);
  getRouteSecondPoint(640, 480, 100, 300, &x, &y);
  EXPECT_EQ(x, 480);
  EXPECT_EQ(y, 120);
}

#ifndef _WIN32
struct CommandFixture {
  TestApp t;
  MapView *view = nullptr;
  explicit CommandFixture(const char *name) : t(name)
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    setMapViewLatLon(view, LatLon{10, 20}, 2);
  }
  ~CommandFixture()
  {
    if (view) onMapViewClose(view);
  }
  int run(int command) { return runMapCommand(view, command, 0); }
};

TEST(MapCommands, DisplaySwitchesAndSettings)
{
  CommandFixture f("MapCommandsDisplay");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  struct Flag {
    int command, flag;
  } flags[] = {{320, APP_SHOW_NONE},       {321, APP_SHOW_AREA_STAT},   {322, APP_SHOW_CAPTIONS},
               {323, APP_SHOW_ELEVATIONS}, {324, APP_SHOW_IMAGE_STAT},  {325, APP_SHOW_LAT_LON},
               {326, APP_SHOW_LINKS},      {327, APP_SHOW_ROUTE_STAT},  {328, APP_SHOW_SCALE_STAT},
               {329, APP_SHOW_TRACK_STAT}, {330, APP_SHOW_WAYPOINT_STAT}, {331, APP_SHOW_ZOOM},
               {332, APP_SHOW_COPYRIGHT},  {933, APP_CROSS_HAIR}};
  for (const Flag &c : flags) {
    unsigned char before = app->flags[c.flag];
    f.run(c.command);
    if (c.command == 933)
      EXPECT_EQ(app->flags[c.flag], 1);
    else
      EXPECT_EQ(app->flags[c.flag], !before) << c.command;
  }
  struct Number {
    int command;
    uint32_t *field;
    uint32_t value;
  } numbers[] = {{371, &app->MarkSize, 16}, {375, &app->MarkSize, 0},    {373, &app->MarkSize, 8},
                 {382, &app->MarkStyle, 1}, {381, &app->MarkStyle, 0},   {951, &app->DegreesDec, 0},
                 {953, &app->DegreesDec, 2}, {957, &app->DegreesDec, 7}, {955, &app->DegreesDec, 5}};
  for (const Number &c : numbers) {
    f.run(c.command);
    EXPECT_EQ(*c.field, c.value) << c.command;
  }
  f.run(361);
  EXPECT_EQ(app->MarkWidth, 7);
  f.run(363);
  EXPECT_EQ(app->MarkWidth, 3);
  EXPECT_EQ(app->pendingView, f.view);
}

TEST(MapCommands, ConsoleSwitchesRestoreDiagnostics)
{
  CommandFixture f("MapCommandsConsole");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  unsigned char wasDiag = diag, wasMsg = diagMsg, wasTest = testMode;
  app->flags[APP_CONSOLE] = 0;
  app->flags[APP_CONSOLE_DIAGNOSTICS] = 0;
  diag = diagMsg = 0;
  f.run(912);  // with the console closed diag stays off
  EXPECT_EQ(diag, 0);
  EXPECT_EQ(app->flags[APP_CONSOLE_DIAGNOSTICS], 1);
  f.run(911);  // console on: diag follows the stored switch
  EXPECT_EQ(diag, 1);
  f.run(911);  // off: stored, and off
  EXPECT_EQ(diag, 0);
  EXPECT_EQ(app->flags[APP_CONSOLE_DIAGNOSTICS], 1);
  f.run(911);
  EXPECT_EQ(diag, 1);
  testMode = 0;
  diag = 0;
  f.run(921);
  EXPECT_EQ(testMode, 1);
  EXPECT_EQ(diag, 1);
  f.run(921);
  EXPECT_EQ(testMode, 0);
  EXPECT_EQ(diag, 1);
  diag = wasDiag;
  diagMsg = wasMsg;
  testMode = wasTest;
}

TEST(MapCommands, ZoomStopsAtTheMapsLimits)
{
  CommandFixture f("MapCommandsZoom");
  ASSERT_NE(f.view, nullptr);
  int hi = getTiledMapMaxZoom(f.view->maps[0]);
  setMapViewLatLon(f.view, LatLon{10, 20}, hi + 3);
  f.run(130);
  EXPECT_EQ(f.view->zoom, hi + 3);
  setMapViewLatLon(f.view, LatLon{10, 20}, 0);
  f.run(131);
  EXPECT_EQ(f.view->zoom, 0);
  f.run(130);
  EXPECT_EQ(f.view->zoom, 1);
  EXPECT_NEAR(f.view->lat, 10, 1);
}

// Maps are told apart as the map objects the AppBase hands out (one object
// per folder, whatever its spelling), not by comparing folder texts.
TEST(MapCommands, AMapAlreadyShownIsRefused)
{
  CommandFixture f("MapCommandsSameMap");
  ASSERT_NE(f.view, nullptr);
  TiledMap *base = f.view->maps[0];
  ASSERT_NE(base, nullptr);
  std::string path = getTiledMapPath(base);
  int shown = countNotifications();
  setSelectorStandIn(path.c_str());
  f.run(105);
  EXPECT_EQ(countNotifications(), shown + 1);
  EXPECT_NE(strstr(getLastNotification(NULL), "already loaded as the base map"), nullptr) << getLastNotification(NULL);
  EXPECT_EQ(f.view->maps[1], nullptr);
  // Nothing chosen: nothing happens.
  f.run(104);
  EXPECT_EQ(countNotifications(), shown + 1);
  EXPECT_EQ(f.view->maps[0], base);
}

TEST(MapCommands, RemoveMapTakesTheTopOne)
{
  CommandFixture f("MapCommandsRemove");
  ASSERT_NE(f.view, nullptr);
  std::string over = apptest::programPath(f.t.folder, "Over"), third = apptest::programPath(f.t.folder, "Third");
  ASSERT_EQ(apptest::writeTestMap(over, 0, 2), 0);
  ASSERT_EQ(apptest::writeTestMap(third, 0, 2), 0);
  setSelectorStandIn(over.c_str());
  f.run(105);
  ASSERT_NE(f.view->maps[1], nullptr);
  setSelectorStandIn(third.c_str());
  f.run(106);
  ASSERT_NE(f.view->maps[2], nullptr);
  // The overlay again as the base map: refused with the overlay's message.
  setSelectorStandIn(over.c_str());
  f.run(104);
  EXPECT_NE(strstr(getLastNotification(NULL), "already loaded as overlay map"), nullptr);
  f.run(103);
  EXPECT_EQ(f.view->maps[2], nullptr);
  EXPECT_NE(f.view->maps[1], nullptr);
  f.run(103);
  EXPECT_EQ(f.view->maps[1], nullptr);
  f.run(103);
  EXPECT_NE(f.view->maps[0], nullptr);
}

// A mark the user makes is unsaved work from the start: leaving the program
// or deleting all marks asks before it is lost. The start-up Scale alone is
// no work of the user's.
TEST(MapCommands, NewMarksStartUnsaved)
{
  struct Case {
    int command, type;
  } cases[] = {{222, SPRITE_AREA},  {211, SPRITE_AREA},  {214, SPRITE_AREA},      {234, SPRITE_ROUTE},
               {235, SPRITE_ROUTE}, {254, SPRITE_SCALE}, {255, SPRITE_SCALE},     {283, SPRITE_WAYPOINT},
               {284, SPRITE_WAYPOINT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    CommandFixture f("MapCommandsNewMarks");
    ASSERT_NE(f.view, nullptr);
    AppBase *app = f.t.app;
    ASSERT_EQ(getAppUnsaved(app), SPRITE_NONE);  // the default Scale is no change
    int marks = app->markCount;
    f.run(c.command);
    Sprite *made = getAppSpriteLast(app);
    ASSERT_EQ(getSpriteType(made), c.type);
    EXPECT_EQ(app->markCount, c.type == SPRITE_SCALE ? marks : marks + 1);  // a new Scale replaces the default
    Properties *p = getSpriteProperties(made);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->unsaved, 1);
    EXPECT_EQ(p->changed, 1);
    EXPECT_EQ(getAppUnsaved(app), c.type);
    // Deleting all marks asks, and No keeps the mark.
    setNotifyAnswer(NOTIFY_ANSWER_NO);
    int shown = countNotifications();
    f.run(148);
    EXPECT_EQ(countNotifications(), shown + 1);
    EXPECT_EQ(getAppSpriteLast(app), made);
    // So does leaving: the last window stays open on No.
    EXPECT_EQ(onMapWindowClose(f.view, getWindowHandle(f.view->window), 0, 0), 0);
    EXPECT_EQ(countNotifications(), shown + 2);
    EXPECT_NE(strstr(getLastNotification(NULL), "has been changed but not saved"), nullptr) << getLastNotification(NULL);
    EXPECT_TRUE(isAppView(app, f.view));
  }
}

TEST(MapCommands, NewMarksTakeTheirPlace)
{
  CommandFixture f("MapCommandsNewPlaces");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  f.run(222);
  Area *area = castArea(getAppSpriteLast(app));
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(isSpriteDraggable(&area->sprite));
  int before = app->counts[APP_COUNT_ROUTE];
  f.run(234);
  EXPECT_EQ(app->counts[APP_COUNT_ROUTE], before + 1);
  Route *route = castRoute(getAppSpriteLast(app));
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->pointCount, 2);
  // Removing a point of a two-point route removes nothing but clears the active point.
  setAppSpriteActive(app, &route->sprite, route->firstPoint);
  f.run(241);
  EXPECT_EQ(route->pointCount, 2);
  EXPECT_EQ(getAppWayptActive(app), nullptr);
  f.run(283);
  Waypt *w = castWaypt(getAppSpriteLast(app));
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->properties->name, nullptr);
  EXPECT_STREQ(w->properties->name->text, "?");
  LatLon p;
  getWayptLatLon(&p, w);
  EXPECT_NEAR(p.lat, f.view->lat, 1e-9);
}

// A canvas too small for an area leaves no area without bounds behind.
TEST(MapCommands, AHalfMadeAreaIsDropped)
{
  CommandFixture f("MapCommandsHalfArea");
  ASSERT_NE(f.view, nullptr);
  ASSERT_EQ(sizeWindow(f.view->window, WINDOW_SIZE_RESTORED, 1, 1), 0);
  int before = f.t.app->counts[APP_COUNT_AREA];
  f.run(222);
  EXPECT_EQ(f.t.app->counts[APP_COUNT_AREA], before);
}

TEST(MapCommands, DeleteAsksOnlyAboutUnsavedChanges)
{
  CommandFixture f("MapCommandsDelete");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  Waypt *w = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  w->properties->unsaved = 1;
  setAppSpriteActive(app, &w->sprite, NULL);
  int before = app->counts[APP_COUNT_WAYPOINT], shown = countNotifications();
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  f.run(281);
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], before);
  EXPECT_EQ(countNotifications(), shown + 1);
  w->properties->unsaved = 0;
  f.run(281);
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], before - 1);
  EXPECT_EQ(countNotifications(), shown + 1);
}

// While one window asks whether to delete a mark, another deletes the same
// mark and makes new ones, one of which may take the freed mark's memory:
// Yes in the first window must then delete nothing.
struct Meanwhile {
  AppBase *app;
  Sprite *asked;
  std::vector<uint32_t> made;
  bool reused = false;
};

void deleteAndRemake(void *context, const char *, unsigned)
{
  Meanwhile *m = (Meanwhile *)context;
  uintptr_t old = (uintptr_t)m->asked;
  dropAppSprite(m->app, m->asked);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer holds freed memory back from reuse; the program's own
  // allocator hands it out again at once.
  __sanitizer_purge_allocator();
#endif
  for (int i = 0; i < 5000 && !m->reused; i++) {
    Sprite *s = addAppSprite(m->app, SPRITE_WAYPOINT);
    if (!s) break;
    m->made.push_back(s->serial);
    m->reused = (uintptr_t)s == old;
  }
}

TEST(MapCommands, DeleteNeverTakesANewMarkMadeInTheOldOnesPlace)
{
  CommandFixture f("MapCommandsDeleteMeanwhile");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  f.run(283);  // unsaved, so deleting asks
  Sprite *asked = getAppSpriteLast(app);
  ASSERT_EQ(getSpriteType(asked), SPRITE_WAYPOINT);
  setAppSpriteActive(app, asked, NULL);
  Meanwhile m{app, asked, {}, false};
  setNotifyHook(deleteAndRemake, &m);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  f.run(281);
  setNotifyHook(NULL, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  int lost = 0;
  for (uint32_t serial : m.made) lost += findAppSprite(app, serial) == nullptr;
  EXPECT_EQ(lost, 0) << m.made.size() << " made meanwhile";
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], (int)m.made.size());
  if (!m.reused) GTEST_SKIP() << "no new mark took the deleted one's memory here";
}

TEST(MapCommands, SteppingAndNearest)
{
  CommandFixture f("MapCommandsStep");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  f.run(155);
  EXPECT_STREQ(getLastNotification(NULL), "No marks loaded.");
  Waypt *a = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
  ASSERT_NE(a, nullptr);
  setWayptLatLon(a, LatLon{30, 40});
  moveAppSpriteLast(app, &a->sprite);
  f.run(152);
  EXPECT_STREQ(getLastNotification(NULL), "No other Waypoint was found.");
  // A mark without a finite position: the view stays where it is.
  Waypt *b = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
  ASSERT_NE(b, nullptr);
  setWayptLatLon(b, LatLon{NAN, NAN});
  moveAppSpriteLast(app, &a->sprite);
  double lat = f.view->lat, lon = f.view->lon;
  f.run(152);
  EXPECT_EQ(f.view->lat, lat);
  EXPECT_EQ(f.view->lon, lon);
  EXPECT_NE(strstr(getLastNotification(NULL), "no position"), nullptr) << getLastNotification(NULL);
  f.run(155);
  EXPECT_EQ(getAppSpriteActive(app), &a->sprite);
  EXPECT_NEAR(f.view->lat, 30, 1e-6);
}

TEST(MapCommands, NewViewCopiesTheView)
{
  CommandFixture f("MapCommandsNewView");
  ASSERT_NE(f.view, nullptr);
  f.run(971);
  MapView *copy = f.t.app->views;
  ASSERT_NE(copy, f.view);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->maps[0], f.view->maps[0]);
  EXPECT_EQ(copy->zoom, f.view->zoom);
  onMapViewClose(copy);
}
#endif

}  // namespace
