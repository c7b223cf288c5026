#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator(void);
#endif

#include <math.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/Boxes.h"
#include "app/MapCommands.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/Selector.h"
#include "imaging/Window.h"
#include "maps/MapDisk.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/GPXtext.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"
#ifndef _WIN32
#include <stdio.h>

#include "app/notify.h"
#include "app/notifyStandIn.h"
#include "marks/gpxtest.h"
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

int failToOpen(const char *)
{
  return -1;
}

std::string linkOpened;
int recordOpen(const char *href)
{
  linkOpened = href;
  return 0;
}

// An allowed link the system cannot open is told, as a refused one is:
// the mark's link (282), the satellite view at a waypoint (288) and the
// program's website (993, Help > Website), which is opened in silence when
// a browser starts.
TEST(MapCommands, ALinkThatCannotBeOpenedIsTold)
{
  CommandFixture f("MapCommandsLinkFails");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  Waypt *w = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  setWayptLatLon(w, LatLon{43.5, -3.6});
  w->properties->linkHref = makeStringc("https://example.org/camp");
  setAppSpriteActive(app, &w->sprite, NULL);
  setLinkOpenerStandIn(failToOpen);
  struct Case {
    int command;
    const char *part;
  } cases[] = {{282, "https://example.org/camp"}, {288, "t=k"}, {993, "'https://www.orbelund.org/'"}};
  for (const Case &c : cases) {
    int shown = countNotifications();
    f.run(c.command);
    EXPECT_EQ(countNotifications(), shown + 1) << c.command;
    std::string box = getLastNotification(NULL);
    EXPECT_NE(box.find("could not be opened"), std::string::npos) << box;
    EXPECT_NE(box.find(c.part), std::string::npos) << box;
  }
  setLinkOpenerStandIn(recordOpen);
  int shown = countNotifications();
  linkOpened.clear();
  f.run(993);
  EXPECT_EQ(countNotifications(), shown);
  EXPECT_EQ(linkOpened, "https://www.orbelund.org/");
  setLinkOpenerStandIn(nullptr);
}

// "Help pages (local)" and F1 open the first help page beside the program
// with the shell, or say that it is missing and where it was looked for:
// the About box sends the user there.
TEST(MapCommands, HelpPagesOpenOrAreToldMissing)
{
  CommandFixture f("MapCommandsHelp");
  ASSERT_NE(f.view, nullptr);
  std::string page = apptest::programPath(f.t.folder, "Orbelund-doc\\index.html");
  int shown = countNotifications();
  f.run(992);
  ASSERT_EQ(countNotifications(), shown + 1);
  std::string box = getLastNotification(NULL);
  EXPECT_NE(box.find("missing"), std::string::npos) << box;
  EXPECT_NE(box.find("'" + page + "'"), std::string::npos) << box;
  std::filesystem::create_directories(orbtest::hostPath(apptest::programPath(f.t.folder, "Orbelund-doc")));
  ASSERT_TRUE(orbtest::writeFile(orbtest::hostPath(page), "<html></html>"));
  f.run(992);
  EXPECT_EQ(countNotifications(), shown + 1);  // opened, nothing to say
  EXPECT_EQ(page, getMapCommandLastOpen());
}

// Asking for a box whose type is open brings the open one to the front (its
// maker refuses a second). Natively no box opens, so every request here
// reaches the box of its own type.
TEST(MapCommands, AskingForAnOpenBoxRaisesIt)
{
  CommandFixture f("MapCommandsRaise");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  Waypt *w = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  setWayptLatLon(w, LatLon{10, 20});
  setAppSpriteActive(app, &w->sprite, NULL);
  const struct {
    int command, type;
  } cases[] = {{111, DIALOG_GOTO},       {114, DIALOG_TRANSPA},    {113, DIALOG_RATI},
               {290, DIALOG_STATISTICS}, {286, DIALOG_PROPERTIES}, {111, DIALOG_GOTO}};
  for (const auto &c : cases) {
    f.run(c.command);
    EXPECT_EQ(getLastRaisedBox(), c.type) << c.command;
  }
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
// "Fixed aspect ratio" takes the area's shape as width:height in lowest
// terms: a 400 x 300 pel area is 4:3, so its east edge dragged out to 800
// pels wide makes it 600 high (from its north edge down).
TEST(MapCommands, FixedAspectIsTheAreasWidthToHeight)
{
  CommandFixture f("MapCommandsFixAspect");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  const int z = f.view->zoom;
  struct Case {
    int width, height, ax, ay;
  } cases[] = {{400, 300, 4, 3}, {300, 400, 3, 4}, {600, 400, 3, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Area *area = castArea(addAppSprite(app, SPRITE_AREA));
    ASSERT_NE(area, nullptr);
    Region r = {nullptr, z, 999, 100 + c.width - 1, 999 - c.height + 1, 100};
    ASSERT_EQ(setAreaBoundsRegion(area, &r), 0);
    area->properties->changed = area->properties->unsaved = 0;
    setAppSpriteActive(app, &area->sprite, NULL);
    f.run(215);
    Properties *p = area->properties;
    EXPECT_EQ(p->fixedAspect, 1);
    EXPECT_EQ(p->aspectX, c.ax);
    EXPECT_EQ(p->aspectY, c.ay);
    EXPECT_EQ(p->unsaved, 1);
    if (c.ax == 4) {
      ASSERT_GE(moveAreaBounds(area, AREA_EDGE_EAST, 100 + 800 - 1, 0, z), 0);
      Region *now = getAreaRegion(area, z);
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(now->E - now->W + 1, 800);
      EXPECT_EQ(now->N - now->S + 1, 600);
      EXPECT_EQ(now->N, 999);
      freeRegion(now);
    }
    f.run(215);  // and off again
    EXPECT_EQ(p->fixedAspect, 0);
    dropAppSprite(app, &area->sprite);
  }
}

// "Add new area at layer bounds" covers the layer shown (the view's zoom);
// "Add new area at map bounds" the map's prime layer, the one holding the
// most data. A map of one tile at zoom 3 and four elsewhere at zoom 5 tells
// the two apart. Tile (x, y) of zoom z, rows counted from the north, covers
// columns 256x to 256x + 255 and rows 256·(2^z - y - 1) to 256·(2^z - y) - 1.
TEST(MapCommands, AreaAtLayerOrMapBoundsTakesItsOwnLayer)
{
  CommandFixture f("MapCommandsAreaBounds");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  std::string folder = f.t.folder + "\\Layers";
  testmaps::PatternMapLayout one, four;
  one.zoomLo = one.zoomHi = 3;
  one.x0 = one.x1 = 2;
  one.y0 = one.y1 = 1;
  four.zoomLo = four.zoomHi = 5;
  four.x0 = 20;
  four.x1 = 21;
  four.y0 = 8;
  four.y1 = 9;
  ASSERT_EQ(testmaps::writePatternMap(orbtest::hostPath(folder), one), 0);
  ASSERT_EQ(testmaps::writePatternMap(orbtest::hostPath(folder), four), 0);
  TiledMap *map = addAppMap(app, "OBMap", folder.c_str());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(setMapViewMap(f.view, map, 0), 0);
  ASSERT_EQ(setMapViewLatLon(f.view, LatLon{45, -80}, 3), 0);
  struct Case {
    int command, zoom;
    int n, e, s, w;
    const char *name;
  } cases[] = {
      {214, 3, 2048 - 256 - 1, 3 * 256 - 1, 2048 - 2 * 256, 2 * 256, "Layers_3"},
      {211, 5, 8192 - 8 * 256 - 1, 22 * 256 - 1, 8192 - 10 * 256, 20 * 256, "Layers_5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    int areas = app->counts[APP_COUNT_AREA];
    f.run(c.command);
    ASSERT_EQ(app->counts[APP_COUNT_AREA], areas + 1);
    Area *area = castArea(getAppSpriteLast(app));
    ASSERT_EQ(getSpriteType(&area->sprite), SPRITE_AREA);
    Region *r = getAreaRegion(area, c.zoom);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->N, c.n);
    EXPECT_EQ(r->E, c.e);
    EXPECT_EQ(r->S, c.s);
    EXPECT_EQ(r->W, c.w);
    freeRegion(r);
    ASSERT_NE(area->properties->name, nullptr);
    EXPECT_STREQ(area->properties->name->text, c.name);
  }
}

// ---- The Image mark command (218) ----

// A map window whose program folder holds the shipped GPX template, and a
// folder of pictures whose own name holds an underscore, a blank and a dot.
struct ImageFixture : CommandFixture {
  std::string pictures;
  explicit ImageFixture(const char *name) : CommandFixture(name)
  {
    apptest::installTemplate(t.folder);
    pictures = t.folder + "\\my_pictures 1.0";
    makeMapFolder(pictures.c_str());
    setNotifyAnswer(NOTIFY_ANSWER_NO);
    if (view && sizeWindow(view->window, WINDOW_SIZE_RESTORED, 640, 480) != 0) view = nullptr;
  }
  ~ImageFixture() { setSelectorStandIn(NULL); }
  // A PNG of w by h pels, its left half red and its right half blue.
  std::string picture(const char *name, int w, int h)
  {
    int rc = 0;
    Image *image = makeImage(NULL, &rc, 1, (uint32_t)w, (uint32_t)h);
    if (!image) return "";
    fillImage(image, 0x0000FF);
    fillImageRect(image, 0, 0, w / 2, h, 0xFF0000);
    std::string path = pictures + "\\" + name;
    rc = writeImageFile(image, PACK_PNG, path.c_str());
    freeImage(image);
    return rc == 0 ? path : "";
  }
  int choose(int command, const std::string &answer)
  {
    setSelectorStandIn(answer.c_str());
    int rc = run(command);
    setSelectorStandIn(NULL);
    return rc;
  }
  int images() const { return t.app->counts[APP_COUNT_IMAGE]; }
};

// A canvas of 640 by 480 pels: the middle three fifths are 384 by 288, and
// the picture's shape is fitted into them.
TEST(MapCommands, NewImageTakesThePictureShapeInTheMiddleOfTheView)
{
  ImageFixture f("MapCommandsNewImage");
  ASSERT_NE(f.view, nullptr);
  ASSERT_NE(f.view->maps[0], nullptr);
  ASSERT_EQ(f.view->window->canvas->width, 640);
  ASSERT_EQ(f.view->window->canvas->height, 480);
  AppBase *app = f.t.app;
  struct Case {
    const char *file;
    int pw, ph;
    int width, height;  // pels at the view's zoom
    int ax, ay;
    const char *name;
  } cases[] = {
      {"wide_picture.png", 300, 100, 384, 128, 3, 1, "wide picture.png"},   // lowered
      {"tall picture.png", 100, 300, 96, 288, 1, 3, "tall picture.png"},    // narrowed
      {"__4x3.PNG", 640, 480, 384, 288, 4, 3, "  4x3.PNG"},                 // the box's own shape
  };
  for (const Case &c : cases) {
    std::string path = f.picture(c.file, c.pw, c.ph);
    ASSERT_FALSE(path.empty()) << c.file;
    int before = f.images(), shown = countNotifications();
    EXPECT_EQ(f.choose(218, path), MAPCOMMAND_DONE);
    ASSERT_EQ(f.images(), before + 1) << c.file << ": " << getLastNotification(NULL);
    EXPECT_EQ(countNotifications(), shown);
    Sprite *mark = getAppSpriteLast(app);
    ASSERT_EQ(getSpriteType(mark), SPRITE_IMAGE);
    Area *area = castArea(mark);
    Properties *p = area->properties;
    ASSERT_NE(p->picture, nullptr);
    EXPECT_EQ((int)p->picture->width, c.pw);
    EXPECT_EQ((int)p->picture->height, c.ph);
    ASSERT_NE(p->name, nullptr);
    EXPECT_STREQ(p->name->text, c.name);
    EXPECT_EQ(p->fixedAspect, 1) << c.file;
    EXPECT_EQ(p->aspectX, c.ax) << c.file;
    EXPECT_EQ(p->aspectY, c.ay) << c.file;
    // Made by a command, so never lost without a question.
    EXPECT_EQ(p->unsaved, 1);
    EXPECT_TRUE(isSpriteDraggable(mark));
    Region *r = getAreaRegion(area, f.view->zoom), *v = getMapViewRegion(f.view);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(r->E - r->W + 1, c.width, 1) << c.file;
    EXPECT_NEAR(r->N - r->S + 1, c.height, 1) << c.file;
    EXPECT_NEAR(r->E + r->W, v->E + v->W, 2) << c.file;
    EXPECT_NEAR(r->N + r->S, v->N + v->S, 2) << c.file;
    freeRegion(r);
    freeRegion(v);
    EXPECT_EQ(f.t.get("AppBase", "ImageLoad"), path);
  }
}

TEST(MapCommands, NewImageRefusesWhatCannotBeLoaded)
{
  ImageFixture f("MapCommandsNewImageBad");
  ASSERT_NE(f.view, nullptr);
  std::string good = f.picture("good.png", 20, 10);
  ASSERT_FALSE(good.empty());
  std::string bytes = orbtest::readFile(orbtest::hostPath(good));
  std::string truncated = f.pictures + "\\cut.png", text = f.pictures + "\\notes.jpg";
  orbtest::writeFile(orbtest::hostPath(truncated), bytes.substr(0, bytes.size() / 2));
  orbtest::writeFile(orbtest::hostPath(text), "not a picture\n");
  savePersistent(f.t.settings, "AppBase", "ImageLoad", good.c_str());
  // Nothing chosen: no mark, no box, and the window's default processing.
  int shown = countNotifications();
  EXPECT_EQ(f.run(218), MAPCOMMAND_DEFAULT);
  EXPECT_EQ(f.images(), 0);
  EXPECT_EQ(countNotifications(), shown);
  for (const std::string &bad : {truncated, text, f.pictures + "\\missing.png"}) {
    EXPECT_EQ(f.choose(218, bad), MAPCOMMAND_DONE);
    EXPECT_EQ(f.images(), 0) << bad;
    EXPECT_EQ(getLastNotification(NULL), "Orbelund Image file could not be loaded: " + bad + ".");
    EXPECT_EQ(f.t.get("AppBase", "ImageLoad"), good) << bad;
  }
}

// Saved with every mark, the Image is a route of its four corners that other
// programs read, and it comes back whole when the file is loaded again.
TEST(MapCommands, NewImageIsSavedToGPXAndReadBack)
{
  ImageFixture f("MapCommandsNewImageGPX");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  std::string path = f.picture("harbour_view.png", 30, 20);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(f.choose(218, path), MAPCOMMAND_DONE);
  Area *made = castArea(getAppSpriteLast(app));
  ASSERT_EQ(getSpriteType(&made->sprite), SPRITE_IMAGE);
  double n = getAreaStat(made, AREA_STAT_NORTH), e = getAreaStat(made, AREA_STAT_EAST);
  double s = getAreaStat(made, AREA_STAT_SOUTH), w = getAreaStat(made, AREA_STAT_WEST);
  int zoom = f.view->zoom;
  Region *was = getAreaRegion(made, zoom);
  ASSERT_NE(was, nullptr);
  const int edges[4] = {was->N, was->E, was->S, was->W};
  freeRegion(was);

  std::string saved = f.pictures + "\\marks.gpx";
  f.choose(147, saved);
  ASSERT_TRUE(orbtest::fileExists(orbtest::hostPath(saved))) << getLastNotification(NULL);
  EXPECT_EQ(made->properties->unsaved, 0);
  std::string host = orbtest::hostPath(saved), schema = std::string(ORB_SOURCE_DIR) + "/tests/fixtures/marks/gpx11.xsd";
  if (gpxtest::haveTool("xmllint")) {
    EXPECT_EQ("", gpxtest::lint(host, schema));
  }
  if (gpxtest::haveTool("gpsbabel")) {
    // The route of the Image: its name and the corners south-west, north-west,
    // north-east, south-east and south-west again.
    int rc;
    std::string csv =
        gpxtest::runTool("gpsbabel -i gpx -f " + gpxtest::quoted(host) + " -x transform,wpt=rte,del -o unicsv,utc=0 -F - 2>&1", &rc);
    ASSERT_EQ(rc, 0) << csv;
    std::vector<std::pair<double, double>> corners;
    char line[512];
    std::string rest = csv.substr(csv.find('\n') + 1);
    for (size_t at = 0; at < rest.size();) {
      size_t end = rest.find('\n', at);
      std::string row = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? rest.size() : end + 1;
      int no;
      double lat, lon;
      snprintf(line, sizeof line, "%s", row.c_str());
      if (sscanf(line, "%d,%lf,%lf", &no, &lat, &lon) == 3) corners.push_back({lat, lon});
    }
    const std::pair<double, double> expected[] = {{s, w}, {n, w}, {n, e}, {s, e}, {s, w}};
    ASSERT_EQ(corners.size(), 5u) << csv;
    for (int i = 0; i < 5; i++) {
      EXPECT_NEAR(corners[i].first, expected[i].first, 1e-6) << i;
      EXPECT_NEAR(corners[i].second, expected[i].second, 1e-6) << i;
    }
  }

  setAppSpriteActive(app, NULL, NULL);
  f.run(148);
  ASSERT_EQ(f.images(), 0);
  f.choose(146, saved);
  ASSERT_EQ(f.images(), 1) << getLastNotification(NULL);
  Area *back = nullptr;
  for (Sprite *m = app->markFirst; m; m = m->next)
    if (getSpriteType(m) == SPRITE_IMAGE) back = castArea(m);
  ASSERT_NE(back, nullptr);
  Properties *p = back->properties;
  ASSERT_NE(p->name, nullptr);
  EXPECT_STREQ(p->name->text, "harbour view.png");
  ASSERT_NE(p->picture, nullptr);
  ASSERT_EQ(p->picture->width, 30u);
  ASSERT_EQ(p->picture->height, 20u);
  // The left half red, the right half blue (T R G B, bottom-up rows).
  const unsigned char *left = p->picture->pels + (5 * 30 + 2) * 4, *right = p->picture->pels + (5 * 30 + 27) * 4;
  EXPECT_EQ(left[1], 0xFF);
  EXPECT_EQ(left[3], 0x00);
  EXPECT_EQ(right[1], 0x00);
  EXPECT_EQ(right[3], 0xFF);
  EXPECT_EQ(p->fixedAspect, 1);
  EXPECT_EQ(p->aspectX, 3);
  EXPECT_EQ(p->aspectY, 2);
  // Reading shapes an area to its aspect at the finest zoom: the edges stay
  // within a pel of where they were at the view's zoom.
  Region *is = getAreaRegion(back, zoom);
  ASSERT_NE(is, nullptr);
  EXPECT_NEAR(is->N, edges[0], 1);
  EXPECT_NEAR(is->E, edges[1], 1);
  EXPECT_NEAR(is->S, edges[2], 1);
  EXPECT_NEAR(is->W, edges[3], 1);
  freeRegion(is);
}
#endif

}  // namespace
