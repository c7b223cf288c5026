#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/MenuState.h"
#include "apptest.h"
#include "foundation/String.h"
#include "geodesy/Units.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "marks/Properties.h"
#include "marks/Area.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;

struct MenuFixture {
  TestApp t;
  MapView *view = nullptr;
  MenuState state;
  MenuFacts facts = {};
  MenuFixture(const char *name, bool withMap, const apptest::TestAppOptions &options = apptest::TestAppOptions())
      : t(name, options)
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    if (withMap) initMapView(view);
  }
  ~MenuFixture()
  {
    if (view) onMapViewClose(view);
  }
  void update(int menuBar = 1) { getMenuState(view, &facts, menuBar, &state); }
  int enabled(int id)
  {
    const MenuItemState *e = findMenuItemState(&state, id);
    return e ? e->enable : -9;
  }
  int checked(int id)
  {
    const MenuItemState *e = findMenuItemState(&state, id);
    return e ? e->check : -9;
  }
  std::string text(int id)
  {
    const MenuItemState *e = findMenuItemState(&state, id);
    return e ? e->text : "";
  }
};

TEST(MenuState, WithoutAMapOnlyOpenIsOffered)
{
  MenuFixture f("MenuStateNoMap", false);
  ASSERT_NE(f.view, nullptr);
  f.update();
  EXPECT_EQ(f.text(104), "Open map ...\tm");
  EXPECT_EQ(f.enabled(104), 1);
  // Adding an image, saving the view and going to a location need a map too.
  for (int id : {105, 106, 103, 222, 211, 214, 102, 146, 283, 234, 971, 130, 131, 134, 135, 121, 122, 126, 218, 973,
                 111})
    EXPECT_EQ(f.enabled(id), 0) << id;
  EXPECT_EQ(f.text(103), "Remove map");
}

// What acts on the map under the pointer or on the view's map is grey in
// the pop-up menus and the menu bar alike while there is no map, and
// offered once there is: the position copied would be of no map.
TEST(MenuState, MapItemsOfThePopUpsNeedAMap)
{
  MenuFixture bare("MenuStatePopUpNoMap", false), mapped("MenuStatePopUpMap", true);
  ASSERT_NE(bare.view, nullptr);
  ASSERT_NE(mapped.view, nullptr);
  for (int menuBar : {0, 1}) {
    bare.update(menuBar);
    mapped.update(menuBar);
    for (int id : {143, 125, 973, 142, 134, 135, 284, 235}) {
      EXPECT_EQ(bare.enabled(id), 0) << id << " menu bar " << menuBar;
      EXPECT_EQ(mapped.enabled(id), id == 142 ? 0 : 1) << id << " menu bar " << menuBar;  // 142: offline
    }
  }
}

TEST(MenuState, MapItemsFollowTheStackAndTheTransparencyBox)
{
  MenuFixture f("MenuStateMaps", true);
  ASSERT_NE(f.view, nullptr);
  ASSERT_NE(f.view->maps[0], nullptr);
  f.update();
  EXPECT_EQ(f.text(104), "Change base map ...\tm");
  EXPECT_EQ(f.enabled(105), 1);
  EXPECT_EQ(f.enabled(106), 0);
  EXPECT_EQ(f.enabled(103), 0);
  f.facts.transpaHere = 1;
  f.update();
  EXPECT_EQ(f.enabled(105), 0);
  EXPECT_EQ(f.enabled(114), 0);
  // Three maps (the same map object may fill every slot for this purpose).
  TiledMap *base = f.view->maps[0];
  f.view->maps[1] = f.view->maps[2] = base;
  f.update();
  EXPECT_EQ(f.text(105), "Change overlay map ...");
  EXPECT_EQ(f.text(106), "Change third map ...");
  EXPECT_EQ(f.text(103), "Remove third map");
  EXPECT_EQ(f.enabled(103), 0);
  EXPECT_EQ(f.enabled(105), 1);
  EXPECT_EQ(f.enabled(106), 1);
  f.view->maps[1] = f.view->maps[2] = NULL;
}

TEST(MenuState, ZoomLimits)
{
  MenuFixture f("MenuStateZoom", true);
  ASSERT_NE(f.view, nullptr);
  int hi = getTiledMapMaxZoom(f.view->maps[0]);  // the test Globe: 0..2
  // The layer items: copying needs data at the zoom; compressing also a
  // lower layer to go into, which zoom 0 has not.
  struct Case {
    int zoom, in, out, compress, copy;
  } cases[] = {{0, 1, 0, 0, 1}, {1, 1, 1, 1, 1}, {hi + 2, 1, 1, 0, 0}, {hi + 3, 0, 1, 0, 0}};
  for (const Case &c : cases) {
    f.view->zoom = c.zoom;
    f.update();
    EXPECT_EQ(f.enabled(130), c.in) << c.zoom;
    EXPECT_EQ(f.enabled(134), c.in) << c.zoom;
    EXPECT_EQ(f.enabled(131), c.out) << c.zoom;
    EXPECT_EQ(f.enabled(135), c.out) << c.zoom;
    EXPECT_EQ(f.enabled(121), c.compress) << c.zoom;
    EXPECT_EQ(f.enabled(122), c.copy) << c.zoom;
  }
}

TEST(MenuState, DialogsGreyWhatTheyWouldBreak)
{
  MenuFixture f("MenuStateDialogs", true);
  ASSERT_NE(f.view, nullptr);
  f.view->zoom = 1;
  f.facts.progressAny = 1;
  f.update();
  for (int id : {121, 122, 124, 125, 126}) EXPECT_EQ(f.enabled(id), 0) << id;

  // A route's properties dialog open: properties, delete, reset and the
  // point removal that could free what the dialog edits are grey.
  f.facts = MenuFacts{};
  Route *route = castRoute(addAppSprite(f.t.app, SPRITE_ROUTE));
  ASSERT_NE(route, nullptr);
  addRouteWaypt(route, LatLon{1, 1});
  addRouteWaypt(route, LatLon{2, 2});
  Waypt *third = addRouteWaypt(route, LatLon{3, 3});
  setAppSpriteActive(f.t.app, &route->sprite, third);
  f.update(0);
  EXPECT_EQ(f.enabled(241), 1);
  EXPECT_EQ(f.enabled(236), 1);
  f.facts.propertiesOpen = 1;
  f.facts.anyDialog = 1;
  f.update(0);
  for (int id : {236, 231, 237, 241, 254, 255}) EXPECT_EQ(f.enabled(id), 0) << id;
  // The box open on one of the route's points is the route's own.
  f.facts.propertiesMark = &route->sprite;
  f.update(0);
  EXPECT_EQ(f.enabled(236), 1);
  for (int id : {231, 237, 241, 254, 255}) EXPECT_EQ(f.enabled(id), 0) << id;
  f.facts.propertiesMark = NULL;
  f.facts.propertiesOpen = 0;
  f.facts.statisticsOpen = 1;
  f.update(0);
  for (int id : {239, 231, 237}) EXPECT_EQ(f.enabled(id), 0) << id;
}

// The layer items follow the base map's layers at the view's zoom: with no
// layer there, there is nothing to compress, copy, delete or bound an area by;
// the only layer of a map cannot be deleted.
TEST(MenuState, LayerItemsFollowTheLayersOfTheBaseMap)
{
  struct At {
    int zoom;
    int compress, copy, remove, area;  // 121, 122, 126, 214
  };
  struct Case {
    int lo, hi;  // the map's layers
    std::vector<At> at;
  } cases[] = {
      {3, 3, {{3, 1, 1, 0, 1}, {1, 0, 0, 0, 0}}},
      {2, 4, {{3, 1, 1, 1, 1}, {2, 1, 1, 1, 1}, {6, 0, 0, 0, 0}}},
  };
  apptest::TestAppOptions noGlobe;
  noGlobe.globe = false;
  for (const Case &c : cases) {
    MenuFixture f("MenuStateLayers", false, noGlobe);
    ASSERT_NE(f.view, nullptr);
    // One tile at the lowest layer, the same ground below it.
    testmaps::PatternMapLayout layers;
    layers.zoomLo = c.lo;
    layers.zoomHi = c.hi;
    layers.x0 = layers.x1 = layers.y0 = layers.y1 = 1;
    std::string folder = f.t.folder + "\\Layers";
    ASSERT_EQ(testmaps::writePatternMap(orbtest::hostPath(folder), layers), 0);
    TiledMap *map = addAppMap(f.t.app, "OBMap", folder.c_str());
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(setMapViewMap(f.view, map, 0), 0);
    for (const At &a : c.at) {
      SCOPED_TRACE("layers " + std::to_string(c.lo) + "-" + std::to_string(c.hi) + " at zoom " +
                   std::to_string(a.zoom));
      f.view->zoom = a.zoom;
      f.update();
      EXPECT_EQ(f.enabled(121), a.compress);
      EXPECT_EQ(f.enabled(122), a.copy);
      EXPECT_EQ(f.enabled(126), a.remove);
      EXPECT_EQ(f.enabled(214), a.area);
    }
  }
}

TEST(MenuState, MarksAndSettings)
{
  MenuFixture f("MenuStateMarks", true);
  ASSERT_NE(f.view, nullptr);
  Waypt *w = castWaypt(addAppSprite(f.t.app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  setWayptLatLon(w, LatLon{1, 1});
  setAppSpriteActive(f.t.app, &w->sprite, NULL);
  f.update();
  // Saving is offered again once marks exist.
  EXPECT_EQ(f.enabled(147), 1);
  EXPECT_EQ(f.enabled(148), 1);
  EXPECT_EQ(f.enabled(155), 1);
  // A new mark has nothing to reset to.
  EXPECT_EQ(f.enabled(287), 0);
  w->properties->changed = 1;
  f.update();
  EXPECT_EQ(f.enabled(287), 0);  // not read from a file
  EXPECT_EQ(f.enabled(152), 0);  // only one waypoint
  f.facts.anyDialog = 1;
  f.update();
  EXPECT_EQ(f.enabled(148), 0);

  struct Case {
    int width, size, style;
    int checkW, checkS, checkY;
  } cases[] = {{7, 16, 0, 361, 371, 381}, {5, 12, 1, 362, 372, 382}, {3, 8, 2, 363, 373, 383}, {5, 4, 0, 362, 374, 381},
               {5, 0, 0, 362, 375, 381}};
  for (const Case &c : cases) {
    f.t.app->MarkWidth = c.width;
    f.t.app->MarkSize = (uint32_t)c.size;
    f.t.app->MarkStyle = (uint32_t)c.style;
    f.update();
    for (int id = 361; id <= 363; id++) EXPECT_EQ(f.checked(id), id == c.checkW) << id;
    for (int id = 371; id <= 375; id++) EXPECT_EQ(f.checked(id), id == c.checkS) << id;
    for (int id = 371; id <= 375; id++) EXPECT_EQ(f.enabled(id), c.style != 1) << id;
    for (int id = 381; id <= 383; id++) EXPECT_EQ(f.checked(id), id == c.checkY) << id;
  }
  // The menu bar alone gets the About text and the settings checks.
  f.update(0);
  EXPECT_EQ(f.checked(361), -9);
  f.update(1);
  EXPECT_EQ(f.text(991).rfind("&About Orbelund  2.47  [", 0), 0u) << f.text(991);
}

// Esc stands beside the item whose state the key leads to: full screen from
// a normal, maximised or minimised window, and out of full screen the state
// it was entered from.
TEST(MenuState, EscIsShownBesideWhatItDoes)
{
  MenuFixture f("MenuStateEsc", true);
  ASSERT_NE(f.view, nullptr);
  const struct {
    int state, last;
    const char *fullScreen, *maximize, *minimize, *restore;
  } cases[] = {
      {WINDOW_NORMAL, WINDOW_NORMAL, "&Full Screen \tEsc", "Maximize", "Minimize", "&Restore"},
      {WINDOW_MAXIMISED, WINDOW_NORMAL, "&Full Screen \tEsc", "Maximize", "Minimize", "&Restore"},
      {WINDOW_MINIMISED, WINDOW_NORMAL, "&Full Screen \tEsc", "Maximize", "Minimize", "&Restore"},
      {WINDOW_FULL_SCREEN, WINDOW_NORMAL, "&Full Screen", "Maximize", "Minimize", "&Restore \tEsc"},
      {WINDOW_FULL_SCREEN, WINDOW_MAXIMISED, "&Full Screen", "Maximize \tEsc", "Minimize", "&Restore"},
  };
  for (const auto &c : cases) {
    f.view->window->state = c.state;
    f.view->window->lastState = c.last;
    for (int bar : {1, 0}) {
      f.update(bar);
      SCOPED_TRACE(testing::Message() << "state " << c.state << " last " << c.last << " bar " << bar);
      EXPECT_EQ(f.text(901), c.fullScreen);
      EXPECT_EQ(f.text(902), c.maximize);
      EXPECT_EQ(f.text(903), c.minimize);
      EXPECT_EQ(f.text(904), c.restore);
    }
  }
  f.view->window->state = f.view->window->lastState = WINDOW_NORMAL;
}

TEST(MenuState, WindowStateItems)
{
  MenuFixture f("MenuStateWindow", true);
  ASSERT_NE(f.view, nullptr);
  f.update();
  ASSERT_EQ(getWindowState(f.view->window), WINDOW_NORMAL);
  EXPECT_EQ(f.enabled(904), 0);
  EXPECT_EQ(f.enabled(901), 1);
  EXPECT_EQ(f.enabled(113), 1);
  f.facts.ratiOpen = 1;
  f.update();
  EXPECT_EQ(f.enabled(113), 0);
}

// The unit items show the systems in display order (enabled ones first, in
// their ranks), each checked when enabled, whatever the settings file says.
TEST(MenuState, UnitItemsShowTheRankedSystems)
{
  const struct {
    const char *ini;
    const char *names[3];
    int checks[3];
  } cases[] = {
      {"Metric=\r\nStatute=1\r\nNautical=\r\n", {"&Statute (customary)", "&Metric", "&Nautical"}, {1, 0, 0}},
      {"Metric=2\r\nStatute=\r\nNautical=1\r\n", {"&Nautical", "&Metric", "&Statute (customary)"}, {1, 1, 0}},
      {"Metric=3\r\nStatute=2\r\nNautical=1\r\n", {"&Nautical", "&Statute (customary)", "&Metric"}, {1, 1, 1}},
      // Nothing enabled: the first system is switched on.
      {"Metric=0\r\nStatute=0\r\nNautical=0\r\n", {"&Metric", "&Statute (customary)", "&Nautical"}, {1, 0, 0}},
  };
  int n = 0;
  for (const auto &c : cases) {
    apptest::TestAppOptions o;
    o.ini = std::string("[AppBase]\r\n") + c.ini;
    MenuFixture f(("MenuStateUnits" + std::to_string(n++)).c_str(), true, o);
    ASSERT_NE(f.view, nullptr);
    f.update();
    for (int position = 1; position <= 3; position++) {
      EXPECT_EQ(f.text(940 + position), c.names[position - 1]) << c.ini;
      EXPECT_EQ(f.checked(940 + position), c.checks[position - 1]) << c.ini << position;
    }
    // A pop-up menu is not the menu bar: the unit items are left alone.
    f.update(0);
    EXPECT_EQ(f.checked(941), -9);
  }
}

// Each mark type's pop-up items: its properties, details and delete items are
// offered, its reset only for a mark read from a file and changed since, and
// the open dialogs grey what they would break. The items of other types are
// left alone.
TEST(MenuState, ItemsOfEachMarkType)
{
  struct Items {
    int type, props, details, del, reset, drag;  // drag 0: no such item
  };
  const Items all[] = {
      {SPRITE_AREA, 223, 225, 213, 224, 220},  {SPRITE_IMAGE, 223, 225, 213, 224, 220},
      {SPRITE_ROUTE, 236, 239, 231, 237, 233}, {SPRITE_SCALE, 252, 257, 251, 256, 0},
      {SPRITE_TRACK, 275, 278, 273, 276, 0},   {SPRITE_WAYPOINT, 286, 290, 281, 287, 285},
  };
  XMLitem *someElement = (XMLitem *)&all;  // only ever compared with NULL here
  for (const Items &k : all) {
    MenuFixture f("MenuStateTypes", true);
    ASSERT_NE(f.view, nullptr);
    AppBase *app = f.t.app;
    Sprite *mark = k.type == SPRITE_SCALE ? getAppScale(app) : addAppSprite(app, k.type);
    ASSERT_NE(mark, nullptr);
    Properties *p = getSpriteProperties(mark);
    ASSERT_NE(p, nullptr);
    setAppSpriteActive(app, mark, NULL);
    f.update(0);
    const char *name = getSpriteTypeName(k.type);
    EXPECT_EQ(f.enabled(k.props), 1) << name;
    EXPECT_EQ(f.enabled(k.details), 1) << name;
    EXPECT_EQ(f.enabled(k.del), 1) << name;
    EXPECT_EQ(f.enabled(k.reset), 0) << name;  // made here: nothing to reset to
    for (const Items &other : all) {
      if (other.props == k.props) continue;
      for (int id : {other.props, other.details, other.del, other.reset})
        EXPECT_EQ(f.enabled(id), -9) << name << " touches " << id;
    }
    EXPECT_EQ(f.enabled(201), 1) << name;  // the map's details stay as the map rules set them

    const struct {
      unsigned char changed;
      bool source;
      int reset;
    } resets[] = {{1, true, 1}, {1, false, 0}, {0, true, 0}};
    for (const auto &r : resets) {
      p->changed = r.changed;
      p->source = r.source ? someElement : NULL;
      f.update(0);
      EXPECT_EQ(f.enabled(k.reset), r.reset) << name << " changed " << (int)r.changed << " source " << r.source;
    }
    p->changed = 1;
    p->source = someElement;
    // A box open on another mark greys the item that would open a second;
    // one open on this mark leaves its item, which brings that box to the
    // front. Delete and reset stay grey either way.
    Sprite *other = addAppSprite(app, SPRITE_AREA);
    ASSERT_NE(other, nullptr);
    const struct {
      unsigned char MenuFacts::*open;
      const Sprite *MenuFacts::*about;
      int own, other;  // the box's item, the other box's item
    } boxes[] = {{&MenuFacts::propertiesOpen, &MenuFacts::propertiesMark, k.props, k.details},
                 {&MenuFacts::statisticsOpen, &MenuFacts::statisticsMark, k.details, k.props}};
    for (const auto &b : boxes) {
      for (const Sprite *about : {(const Sprite *)other, (const Sprite *)mark}) {
        const char *whose = about == mark ? " (its own box)" : " (another mark's box)";
        f.facts = MenuFacts{};
        f.facts.*b.open = f.facts.anyDialog = 1;
        f.facts.*b.about = about;
        f.update(0);
        EXPECT_EQ(f.enabled(b.own), about == mark) << name << " " << b.own << whose;
        EXPECT_EQ(f.enabled(k.del), 0) << name << whose;
        EXPECT_EQ(f.enabled(k.reset), 0) << name << whose;
        EXPECT_EQ(f.enabled(b.other), 1) << name << " " << b.other << whose;
      }
    }
    ASSERT_EQ(dropAppSprite(app, other), 0);
    f.facts = MenuFacts{};
    p->source = NULL;

    if (k.drag) {
      for (int on : {1, 0}) {
        setSpriteDraggable(mark, on);
        f.update(0);
        EXPECT_EQ(f.checked(k.drag), on) << name;
      }
    }
    // Stepping to the next or previous mark of the type needs a second one;
    // scales are not stepped through.
    f.update(0);
    if (k.type == SPRITE_SCALE) {
      EXPECT_EQ(f.enabled(152), -9);
      EXPECT_EQ(f.enabled(154), -9);
    } else {
      EXPECT_EQ(f.enabled(152), 0) << name;
      EXPECT_EQ(f.enabled(154), 0) << name;
      ASSERT_NE(addAppSprite(app, k.type), nullptr);
      setAppSpriteActive(app, mark, NULL);
      f.update(0);
      EXPECT_EQ(f.enabled(152), 1) << name;
      EXPECT_EQ(f.enabled(154), 1) << name;
    }
  }
}

TEST(MenuState, AreaRouteAndScaleItems)
{
  MenuFixture f("MenuStateMarkItems", true);
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  // Area: border, caption and fixed aspect follow the mark.
  Area *area = castArea(addAppSprite(app, SPRITE_AREA));
  ASSERT_NE(area, nullptr);
  setAppSpriteActive(app, &area->sprite, NULL);
  const struct {
    unsigned char noBorder, noCaption, fixed;
  } looks[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
  for (const auto &l : looks) {
    area->properties->noBorder = l.noBorder;
    area->properties->noCaption = l.noCaption;
    area->properties->fixedAspect = l.fixed;
    f.update(0);
    EXPECT_EQ(f.checked(217), !l.noBorder);
    EXPECT_EQ(f.checked(216), !l.noCaption);
    EXPECT_EQ(f.checked(215), l.fixed);
  }
  // Route: a point may be added on the line and removed while three remain.
  Route *route = castRoute(addAppSprite(app, SPRITE_ROUTE));
  ASSERT_NE(route, nullptr);
  Waypt *a = insertRouteWaypt(route, NULL, LatLon{1, 1});
  Waypt *b = insertRouteWaypt(route, a, LatLon{2, 2});
  ASSERT_TRUE(a && b);
  const struct {
    bool third, point;
    int add, remove;
  } routes[] = {{false, false, 1, 0}, {false, true, 0, 0}, {true, true, 0, 1}, {true, false, 1, 0}};
  for (const auto &r : routes) {
    if (r.third && route->pointCount < 3) {
      ASSERT_NE(insertRouteWaypt(route, b, LatLon{3, 3}), nullptr);
    }
    setAppSpriteActive(app, &route->sprite, r.point ? a : NULL);
    f.update(0);
    EXPECT_EQ(f.enabled(240), r.add) << route->pointCount << " points, point " << r.point;
    EXPECT_EQ(f.enabled(241), r.remove) << route->pointCount << " points, point " << r.point;
  }
  // Scale: "Zero scale position" only away from the zero position.
  Scale *scale = castScale(getAppScale(app));
  ASSERT_NE(scale, nullptr);
  setAppSpriteActive(app, &scale->sprite, NULL);
  f.update(0);
  EXPECT_EQ(f.enabled(259), 0);
  scale->properties->offsetY = 4;
  f.update(0);
  EXPECT_EQ(f.enabled(259), 1);
}

// The bare map: its details while no statistics box is open and a base map
// is shown, the nearest mark while any mark exists; no mark item is touched.
TEST(MenuState, BackgroundItems)
{
  MenuFixture f("MenuStateBackground", true);
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  ASSERT_EQ(dropAppSprite(app, getAppScale(app)), 0);
  setAppSpriteActive(app, NULL, NULL);
  f.update(0);
  EXPECT_EQ(f.enabled(201), 1);
  EXPECT_EQ(f.enabled(156), 0);
  for (int id : {223, 225, 213, 224, 236, 239, 231, 237, 240, 241, 252, 257, 251, 256, 259, 275, 278, 273, 276, 286,
                 290, 281, 287, 152, 154})
    EXPECT_EQ(f.enabled(id), -9) << id;
  ASSERT_NE(addAppSprite(app, SPRITE_WAYPOINT), nullptr);
  setAppSpriteActive(app, NULL, NULL);
  f.update(0);
  EXPECT_EQ(f.enabled(156), 1);
  f.facts.statisticsOpen = f.facts.anyDialog = 1;
  f.update(0);
  EXPECT_EQ(f.enabled(201), 0);
  // The open details box is the map's own: its item brings it to the front.
  f.facts.statisticsMark = getAppBackground(app);
  ASSERT_NE(f.facts.statisticsMark, nullptr);
  f.update(0);
  EXPECT_EQ(f.enabled(201), 1);
  // Without a base map there are no map details.
  MenuFixture bare("MenuStateBackgroundNoMap", false);
  ASSERT_NE(bare.view, nullptr);
  bare.update(0);
  EXPECT_EQ(bare.enabled(201), 0);
}

#ifdef _WIN32
std::string menuText(HMENU menu, int id)
{
  char text[MENU_TEXT_SIZE] = "";
  GetMenuStringA(menu, (UINT)id, text, sizeof text, MF_BYCOMMAND);
  return text;
}

// The labels as the program's real menus show them once the state is
// applied (Windows builds, run under Wine): the menu bar of a maximised
// window and of one in full screen, and the Background's pop-up menu.
TEST(MenuState, LabelsOfTheRealMenus)
{
  MenuFixture f("MenuStateRealMenus", true);
  ASSERT_NE(f.view, nullptr);
  HMENU bar = LoadMenuA(GetModuleHandleA(NULL), "menumain");
  ASSERT_NE(bar, nullptr);
  f.view->window->state = WINDOW_MAXIMISED;
  f.view->window->lastState = WINDOW_NORMAL;
  updateMapViewMenu(bar, f.view);
  EXPECT_EQ(menuText(bar, 901), "&Full Screen \tEsc");
  EXPECT_EQ(menuText(bar, 904), "&Restore");
  f.view->window->state = WINDOW_FULL_SCREEN;
  f.view->window->lastState = WINDOW_MAXIMISED;
  updateMapViewMenu(bar, f.view);
  EXPECT_EQ(menuText(bar, 901), "&Full Screen");
  EXPECT_EQ(menuText(bar, 902), "Maximize \tEsc");
  EXPECT_EQ(menuText(bar, 904), "&Restore");
  f.view->window->state = f.view->window->lastState = WINDOW_NORMAL;
  f.view->zoom = 0;
  updateMapViewMenu(bar, f.view);
  EXPECT_TRUE(GetMenuState(bar, 121, MF_BYCOMMAND) & MF_GRAYED);  // nothing below zoom 0
  EXPECT_FALSE(GetMenuState(bar, 122, MF_BYCOMMAND) & MF_GRAYED);
  DestroyMenu(bar);
  // The pop-up's items act where it was opened: no key shown acts elsewhere.
  HMENU back = LoadMenuA(GetModuleHandleA(NULL), "menuback");
  ASSERT_NE(back, nullptr);
  HMENU sub = GetSubMenu(back, 0);
  updateMapViewMenu(sub, f.view);
  EXPECT_EQ(menuText(sub, 134), "Zoom in here");
  EXPECT_EQ(menuText(sub, 135), "Zoom out here");
  EXPECT_EQ(menuText(sub, 235), "Add new route here");
  DestroyMenu(back);
}

// Every item of a menu with its number: (number, greyed), in order.
void collectItems(HMENU menu, std::vector<std::pair<int, bool>> *out)
{
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub) {
      collectItems(sub, out);
      continue;
    }
    UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == (UINT)-1) continue;  // a separator
    out->push_back({(int)id, (GetMenuState(menu, (UINT)i, MF_BYPOSITION) & MF_GRAYED) != 0});
  }
}

// An item the menu bar holds twice ("Save view as map ..." under File and
// under Map) takes its state in both places, each time the state is
// applied to the same menu: without a map neither is offered, with one both
// are, and without one again neither.
TEST(MenuState, AnItemInTwoPlacesOfTheRealMenuTakesItsStateInBoth)
{
  MenuFixture bare("MenuStateTwiceNoMap", false), mapped("MenuStateTwiceMap", true);
  ASSERT_NE(bare.view, nullptr);
  ASSERT_NE(mapped.view, nullptr);
  HMENU bar = LoadMenuA(GetModuleHandleA(NULL), "menumain");
  ASSERT_NE(bar, nullptr);
  struct Case {
    MapView *view;
    bool greyed;
  } cases[] = {{bare.view, true}, {mapped.view, false}, {bare.view, true}};
  for (const Case &c : cases) {
    updateMapViewMenu(bar, c.view);
    std::vector<std::pair<int, bool>> items;
    collectItems(bar, &items);
    int seen = 0;
    for (const auto &item : items)
      if (item.first == 125) {
        seen++;
        EXPECT_EQ(item.second, c.greyed) << "occurrence " << seen << (c.greyed ? " without a map" : " with a map");
      }
    EXPECT_EQ(seen, 2);
  }
  DestroyMenu(bar);
}
#endif

}  // namespace
