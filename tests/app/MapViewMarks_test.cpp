// The view with marks on it: the status lines of the active mark and the
// mark under the mouse after a draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "apptest.h"
#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;

struct MarksFixture {
  TestApp t;
  AppBase *app = nullptr;
  MapView *view = nullptr;
  explicit MarksFixture(const char *name) : t(name)
  {
    app = t.app;
    if (!app) return;
    view = makeMapView(app);
    if (!view) return;
    addAppView(app, view);
    initMapView(view);
    sizeWindow(view->window, WINDOW_SIZE_RESTORED, 400, 300);
    setMapViewLatLon(view, LatLon{0, 0}, 2);
  }
  ~MarksFixture()
  {
    if (view) onMapViewClose(view);
  }
  void mouseAt(int x, int y)
  {
    Mouse *m = view->window->mouse;
    m->x = x;
    m->y = y;
    m->tracking = 1;
  }
  std::vector<std::string> lines()
  {
    String *l[16];
    int n = getMapViewStatusLines(view, l, 16);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
      out.push_back(l[i]->text);
      freeString(l[i]);
    }
    return out;
  }
  Waypt *waypoint(const char *name, LatLon p)
  {
    Waypt *w = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
    if (!w) return NULL;
    setWayptLatLon(w, p);
    if (name) w->properties->name = makeStringc(name);
    return w;
  }
};

bool startsWith(const std::string &s, const char *prefix)
{
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The top rows of a canvas, where the status box lies (the marks of the
// tests below are drawn lower down).
std::vector<unsigned char> statusRows(const Canvas *c)
{
  const int rows = 100;
  size_t row = (size_t)c->width * 4;
  const unsigned char *from = c->pels + (size_t)(c->height - rows) * row;
  return std::vector<unsigned char>(from, from + rows * row);
}

TEST(MapViewMarks, BackgroundShowsThePositionUnderTheMouse)
{
  MarksFixture f("MapViewMarksBackground");
  ASSERT_NE(f.view, nullptr);
  f.mouseAt(200, 150);
  std::vector<std::string> l = f.lines();
  ASSERT_GE(l.size(), 1u);
  EXPECT_TRUE(startsWith(l[0], "At: ")) << l[0];
  // Outside the window, or with no position format, there is nothing to say.
  f.view->window->mouse->tracking = 0;
  EXPECT_TRUE(f.lines().empty());
  f.mouseAt(200, 150);
  f.app->DegreesDec = 3;
  for (const std::string &s : f.lines()) EXPECT_FALSE(startsWith(s, "At: ")) << s;
}

TEST(MapViewMarks, WaypointLinesFollowTheirFlags)
{
  MarksFixture f("MapViewMarksWaypoint");
  ASSERT_NE(f.view, nullptr);
  Waypt *w = f.waypoint("Summit", LatLon{1, 2});
  ASSERT_NE(w, nullptr);
  w->properties->time = makeStringc("2026-12-14T10:30:00Z");
  setAppSpriteActive(f.app, &w->sprite, NULL);
  f.mouseAt(10, 10);
  std::vector<std::string> l = f.lines();
  ASSERT_GE(l.size(), 1u);
  EXPECT_EQ(l[0], "Waypoint: Summit");
  // With its statistics off, only the position under the mouse is told.
  f.app->flags[APP_SHOW_WAYPOINT_STAT] = 0;
  l = f.lines();
  ASSERT_GE(l.size(), 1u);
  EXPECT_TRUE(startsWith(l[0], "At: "));
  for (const std::string &s : l) EXPECT_FALSE(startsWith(s, "Waypoint")) << s;
}

TEST(MapViewMarks, AreaWithoutItsStatisticsShowsNothing)
{
  MarksFixture f("MapViewMarksArea");
  ASSERT_NE(f.view, nullptr);
  Area *area = castArea(addAppSprite(f.app, SPRITE_AREA));
  ASSERT_NE(area, nullptr);
  setAreaBounds(area, LatLon{-10, -20}, LatLon{10, 20});
  area->properties->name = makeStringc("Box");
  setAppSpriteActive(f.app, &area->sprite, NULL);
  f.mouseAt(200, 150);
  std::vector<std::string> l = f.lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "Area: Box");
  EXPECT_TRUE(startsWith(l[1], "Size: ")) << l[1];
  EXPECT_TRUE(startsWith(l[2], "SW: "));
  EXPECT_TRUE(startsWith(l[3], "NE: "));
  f.app->flags[APP_SHOW_AREA_STAT] = 0;
  EXPECT_TRUE(f.lines().empty());
}

TEST(MapViewMarks, RoutePointBearings)
{
  MarksFixture f("MapViewMarksRoute");
  ASSERT_NE(f.view, nullptr);
  Route *route = castRoute(addAppSprite(f.app, SPRITE_ROUTE));
  ASSERT_NE(route, nullptr);
  Waypt *p1 = insertRouteWaypt(route, NULL, LatLon{0, 0});
  Waypt *p2 = insertRouteWaypt(route, p1, LatLon{0, 1});
  Waypt *p3 = insertRouteWaypt(route, p2, LatLon{1, 1});
  ASSERT_TRUE(p1 && p2 && p3);
  struct Case {
    Waypt *point;
    const char *index, *bearing;
  } cases[] = {{p1, "Route waypoint 1: ", "Next bearing: "},
               {p2, "Route waypoint 2: ", "Segments angle: "},
               {p3, "Route waypoint 3: ", "Previous bearing: "}};
  for (const Case &c : cases) {
    setAppSpriteActive(f.app, &route->sprite, c.point);
    std::vector<std::string> l = f.lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_TRUE(startsWith(l[0], "Route: "));
    EXPECT_TRUE(startsWith(l[1], "Length: "));
    EXPECT_TRUE(startsWith(l[2], c.index)) << l[2];
    EXPECT_TRUE(startsWith(l[3], c.bearing)) << l[3];
    EXPECT_EQ(l[3].substr(l[3].size() - 2), "\xC2\xBA");  // the degree sign
  }
}

TEST(MapViewMarks, GPXTimeShowsABlankForT)
{
  MarksFixture f("MapViewMarksTime");
  ASSERT_NE(f.view, nullptr);
  Route *route = castRoute(addAppSprite(f.app, SPRITE_ROUTE));
  Waypt *p1 = addRouteWaypt(route, LatLon{0, 0});
  addRouteWaypt(route, LatLon{0, 1});
  struct Case {
    const char *time, *shown;
  } cases[] = {{"2026-12-14T10:30:00Z", "Time: 2026-12-14 10:30:00Z"}, {"2026-12-14T10:30Z", "Time: 2026-12-14T10:30Z"}};
  for (const Case &c : cases) {
    freeString(p1->properties->time);
    p1->properties->time = makeStringc(c.time);
    setAppSpriteActive(f.app, &route->sprite, p1);
    bool found = false;
    for (const std::string &s : f.lines()) found |= s == c.shown;
    EXPECT_TRUE(found) << c.time;
  }
}

// After a draw, the mark under the mouse becomes the active one; a dropped
// mark is never handed out from the canvas drawn before it went.
TEST(MapViewMarks, CursorFindsTheMarkAndForgetsDroppedOnes)
{
  MarksFixture f("MapViewMarksCursor");
  ASSERT_NE(f.view, nullptr);
  Canvas *c = f.view->window->canvas;
  Waypt *w = f.waypoint("Here", LatLon{0, 0});
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(drawAppMapViews(f.app, f.view), 0);
  // The view is centred on the waypoint.
  f.mouseAt(c->width / 2, c->height / 2);
  updateMapViewCursor(f.view);
  EXPECT_EQ(getAppSpriteActive(f.app), &w->sprite);
  EXPECT_EQ(getMapViewLastCursor(), MAPVIEW_CURSOR_CROSS);
  setSpriteDraggable(&w->sprite, 1);
  updateMapViewCursor(f.view);
  EXPECT_EQ(getMapViewLastCursor(), MAPVIEW_CURSOR_SIZEALL);

  ASSERT_EQ(dropAppSprite(f.app, &w->sprite), 0);
  updateMapViewCursor(f.view);  // the canvas still shows the waypoint's pels
  EXPECT_EQ(getAppSpriteActive(f.app), getAppBackground(f.app));
  EXPECT_EQ(getMapViewLastCursor(), MAPVIEW_CURSOR_ARROW);
}

// The status box of a draw names the mark under the pointer at that draw:
// arriving on a waypoint, moving to its neighbour a few pels away and
// leaving both, each after one draw, as the pointer's moves ask for them.
// What it must show is the status drawn with that mark made active by hand;
// another view, drawn in the same round, names the same mark.
TEST(MapViewMarks, StatusNamesTheMarkUnderThePointerAfterOneDraw)
{
  MarksFixture f("MapViewMarksStatusNow");
  ASSERT_NE(f.view, nullptr);
  Canvas *c = f.view->window->canvas;
  MapView *other = makeMapView(f.app);
  ASSERT_NE(other, nullptr);
  addAppView(f.app, other);
  initMapView(other);
  ASSERT_EQ(sizeWindow(other->window, WINDOW_SIZE_RESTORED, 400, 300), 0);
  // Canvas pel (x, y) as a position at the view's zoom.
  auto at = [&](int x, int y) {
    LatLon p;
    GXYToLatLon(&p, x + f.view->centreX - c->width / 2, y + f.view->centreY - c->height / 2, f.view->zoom);
    return p;
  };
  Waypt *oak = f.waypoint("Oak", at(150, 120));
  Waypt *sycamores = f.waypoint("Sycamores", at(172, 120));
  ASSERT_TRUE(oak && sycamores);
  Sprite *map = getAppBackground(f.app);
  const struct {
    const char *what;
    int x, y;
    Sprite *mark;
  } steps[] = {
      {"on the first waypoint", 150, 120, &oak->sprite},
      {"on its neighbour", 172, 120, &sycamores->sprite},
      {"back on the first", 150, 121, &oak->sprite},
      {"off both, on the map", 300, 60, map},
  };
  std::vector<unsigned char> before;
  for (const auto &s : steps) {
    f.mouseAt(s.x, s.y);
    ASSERT_EQ(drawAppMapViews(f.app, f.view), 0) << s.what;
    std::vector<unsigned char> drawn = statusRows(c), drawnOther = statusRows(other->window->canvas);
    setAppSpriteActive(f.app, s.mark, NULL);
    ASSERT_EQ(drawMapView(f.view), 0);
    ASSERT_EQ(drawMapView(other), 0);
    std::vector<unsigned char> named = statusRows(c);
    EXPECT_TRUE(named != before) << s.what << ": the status shows no change of mark";
    EXPECT_TRUE(drawn == named) << s.what;
    EXPECT_TRUE(drawnOther == statusRows(other->window->canvas)) << s.what << ", in the other view";
    before = named;
  }
  onMapViewClose(other);
}

// Moving from one point of a route to the next keeps the route active but
// not the point: the status names the point under the pointer after one draw.
TEST(MapViewMarks, StatusNamesTheRoutePointUnderThePointerAfterOneDraw)
{
  MarksFixture f("MapViewMarksStatusPoint");
  ASSERT_NE(f.view, nullptr);
  Canvas *c = f.view->window->canvas;
  auto at = [&](int x, int y) {
    LatLon p;
    GXYToLatLon(&p, x + f.view->centreX - c->width / 2, y + f.view->centreY - c->height / 2, f.view->zoom);
    return p;
  };
  Route *route = castRoute(addAppSprite(f.app, SPRITE_ROUTE));
  ASSERT_NE(route, nullptr);
  Waypt *ford = addRouteWaypt(route, at(150, 120));
  Waypt *weir = addRouteWaypt(route, at(180, 120));
  ASSERT_TRUE(ford && weir && ford->properties && weir->properties);
  ford->properties->name = makeStringc("Ford");
  weir->properties->name = makeStringc("Weir-and-sluice");
  const struct {
    const char *what;
    int x, y;
    Waypt *point;
  } steps[] = {
      {"on the first point", 150, 120, ford},
      {"on the next point", 180, 120, weir},
      {"back on the first", 151, 120, ford},
  };
  std::vector<unsigned char> before;
  for (const auto &s : steps) {
    f.mouseAt(s.x, s.y);
    ASSERT_EQ(drawAppMapViews(f.app, f.view), 0) << s.what;
    std::vector<unsigned char> drawn = statusRows(c);
    setAppSpriteActive(f.app, &route->sprite, s.point);
    ASSERT_EQ(drawMapView(f.view), 0);
    std::vector<unsigned char> named = statusRows(c);
    EXPECT_TRUE(named != before) << s.what << ": the status shows no change of point";
    EXPECT_TRUE(drawn == named) << s.what;
    before = named;
  }
}

TEST(MapViewMarks, RoutePointUnderTheMouseMakesItsRouteActive)
{
  MarksFixture f("MapViewMarksRouteHit");
  ASSERT_NE(f.view, nullptr);
  Canvas *c = f.view->window->canvas;
  Route *route = castRoute(addAppSprite(f.app, SPRITE_ROUTE));
  Waypt *p1 = addRouteWaypt(route, LatLon{0, 0});
  addRouteWaypt(route, LatLon{20, 40});
  ASSERT_EQ(drawAppMapViews(f.app, f.view), 0);
  f.mouseAt(c->width / 2 + 1, c->height / 2);
  updateMapViewCursor(f.view);
  EXPECT_EQ(getAppSpriteActive(f.app), &route->sprite);
  EXPECT_EQ(getAppWayptActive(f.app), p1);
  EXPECT_EQ(f.view->window->mouse->grabX, 1);
}

}  // namespace
