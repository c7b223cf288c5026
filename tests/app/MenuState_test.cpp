#include <gtest/gtest.h>

#include <string>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/MenuState.h"
#include "apptest.h"
#include "foundation/String.h"
#include "geodesy/Units.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;

struct MenuFixture {
  TestApp t;
  MapView *view = nullptr;
  MenuState state;
  MenuFacts facts = {};
  MenuFixture(const char *name, bool withMap) : t(name)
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
  for (int id : {105, 106, 103, 222, 211, 214, 102, 146, 283, 234, 971, 130, 131, 134, 135, 121, 122, 126})
    EXPECT_EQ(f.enabled(id), 0) << id;
  EXPECT_EQ(f.text(103), "Remove map");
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
  struct Case {
    int zoom, in, out;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {hi + 2, 1, 1}, {hi + 3, 0, 1}};
  for (const Case &c : cases) {
    f.view->zoom = c.zoom;
    f.update();
    EXPECT_EQ(f.enabled(130), c.in) << c.zoom;
    EXPECT_EQ(f.enabled(134), c.in) << c.zoom;
    EXPECT_EQ(f.enabled(131), c.out) << c.zoom;
    EXPECT_EQ(f.enabled(135), c.out) << c.zoom;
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
  f.facts.propertiesOpen = 0;
  f.facts.statisticsOpen = 1;
  f.update(0);
  for (int id : {239, 231, 237}) EXPECT_EQ(f.enabled(id), 0) << id;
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

TEST(MenuState, WindowStateItems)
{
  MenuFixture f("MenuStateWindow", true);
  ASSERT_NE(f.view, nullptr);
  f.update();
  ASSERT_EQ(getWindowState(f.view->window), WINDOW_NORMAL);
  EXPECT_EQ(f.enabled(904), 0);
  EXPECT_EQ(f.enabled(901), 1);
  EXPECT_EQ(f.text(901), "&Full Screen \tEsc");
  EXPECT_EQ(f.text(904), "&Restore");
  EXPECT_EQ(f.enabled(113), 1);
  f.facts.ratiOpen = 1;
  f.update();
  EXPECT_EQ(f.enabled(113), 0);
}

TEST(MenuState, UnitItemsShowTheRankedSystems)
{
  MenuFixture f("MenuStateUnits", true);
  ASSERT_NE(f.view, nullptr);
  ASSERT_NE(f.t.app->units, nullptr);
  f.update();
  for (int position = 1; position <= 3; position++) {
    RankedUnit unit;
    ASSERT_NE(getRankedUnit(&unit, f.t.app->units, position), nullptr);
    EXPECT_EQ(f.text(940 + position), std::string("&") + unit.name);
    EXPECT_EQ(f.checked(940 + position), unit.rank > 0);
  }
}

}  // namespace
