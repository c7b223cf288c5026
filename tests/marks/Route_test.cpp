#include "marks/Route.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "app/AppBase.h"
#include "foundation/memory.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "marktest.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

namespace {

const double KM = 180 / (3.14159265358979323846 * EARTH_RADIUS_KM);

Route *makeTestRoute(AppBase *app, const std::vector<LatLon> &points)
{
  Route *r = makeRoute(app);
  Waypt *last = nullptr;
  for (const LatLon &p : points) last = insertRouteWaypt(r, last, p);
  r->properties->changed = r->properties->unsaved = 0;
  return r;
}

std::vector<int> spotCounts(Route *r)
{
  std::vector<int> counts;
  for (Waypt *w = r->firstPoint; w; w = w->next) {
    int n = 0;
    for (Spot *s = w->spots; s; s = s->next) n++;
    counts.push_back(n);
  }
  return counts;
}

TEST(Route, SpotsAreSharedByLength)
{
  struct Case {
    const char *what;
    std::vector<LatLon> points;
    std::vector<int> counts;
  } cases[] = {
      {"1 km and 3 km", {{0, 0}, {1 * KM, 0}, {4 * KM, 0}}, {51, 151, 0}},
      {"a very short leg", {{0, 0}, {1000 * KM, 0}, {1000 * KM + 0.001 * KM, 0}}, {201, 3, 0}},
      {"length 0", {{5, 5}, {5, 5}, {5, 5}}, {3, 3, 0}},
      {"one point", {{5, 5}}, {0}},
  };
  for (const Case &k : cases) {
    Route *r = makeTestRoute(nullptr, k.points);
    ASSERT_EQ(buildroutepaths(r), 0) << k.what;
    EXPECT_EQ(spotCounts(r), k.counts) << k.what;
    EXPECT_EQ(r->pathsValid, 1);
    Waypt *first = r->firstPoint;
    if (first->spots) {
      EXPECT_NEAR(first->spots->lat, first->properties->lat, 1e-9) << k.what;
      Spot *s = first->spots;
      while (s->next) s = s->next;
      EXPECT_NEAR(s->lat, first->next->properties->lat, 1e-9) << k.what;
      EXPECT_FALSE(isnan(s->lon)) << k.what;
    }
    freeRoute(r);
  }
  EXPECT_EQ(getRouteLegSpots(0, 0), 3);
  EXPECT_EQ(getRouteLegSpots(NAN, 10), 3);
  EXPECT_EQ(getRouteLegSpots(10, INFINITY), 3);
}

TEST(Route, Editing)
{
  Route *r = makeTestRoute(nullptr, {{0, 0}, {0, 2}});
  Waypt *a = r->firstPoint, *b = a->next;
  Waypt *mid = addRouteWaypt(r, LatLon{40, 40});  // two points: always the middle
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(a->next, mid);
  EXPECT_EQ(mid->next, b);
  EXPECT_EQ(r->properties->changed, 1);
  // Three points: into the leg with the nearest path point. The second leg
  // ends at (0, 2), about 57 km from (0.1, 1.5); the first leaves (0, 0)
  // north-eastward (its next path point is some 55 km out, near (0.35, 0.35),
  // 130 km away), so the new point goes after mid.
  Waypt *near = addRouteWaypt(r, LatLon{0.1, 1.5});
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(r->pointCount, 4);
  EXPECT_EQ(a->next, mid);
  EXPECT_EQ(mid->next, near);
  EXPECT_EQ(near->next, b);
  LatLon where;
  getWayptLatLon(&where, near);
  EXPECT_EQ(where.lat, 0.1);
  EXPECT_EQ(where.lon, 1.5);
  dropRouteWaypt(r, near);
  dropRouteWaypt(r, mid);
  EXPECT_EQ(r->pointCount, 2);
  EXPECT_EQ(a->next, b);
  dropRouteWaypt(r, a);  // two points: nothing happens
  EXPECT_EQ(r->pointCount, 2);
  EXPECT_EQ(r->firstPoint, a);
  Waypt stranger = {};
  Waypt *third = addRouteWaypt(r, LatLon{0, 1});
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(a->next, third);
  EXPECT_EQ(third->next, b);
  dropRouteWaypt(r, &stranger);
  EXPECT_EQ(r->pointCount, 3);
  r->properties->changed = r->properties->unsaved = 0;
  ASSERT_EQ(buildroutepaths(r), 0);
  moveRouteWaypt(r, third, LatLon{0, 1});  // its own position: nothing
  EXPECT_EQ(r->properties->changed, 0);
  EXPECT_EQ(r->pathsValid, 1);
  moveRouteWaypt(r, third, LatLon{1, 1});
  getWayptLatLon(&where, third);
  EXPECT_EQ(where.lat, 1);
  EXPECT_EQ(where.lon, 1);
  EXPECT_EQ(a->next, third);  // moved, not re-ordered
  EXPECT_EQ(r->properties->unsaved, 1);
  EXPECT_EQ(r->pathsValid, 0);
  EXPECT_EQ(third->spots, nullptr);
  EXPECT_EQ(getRouteWaypt(r, MARK_LAST_POINT), b);
  freeRoute(r);
}

TEST(Route, AThirdPointGoesIntoTheNearestLeg)
{
  Route *r = makeTestRoute(nullptr, {{0, 0}, {0, 10}, {10, 10}});
  Waypt *second = r->firstPoint->next;
  Waypt *w = addRouteWaypt(r, LatLon{5, 10.5});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(second->next, w);
  w = addRouteWaypt(r, LatLon{-0.5, 3});
  EXPECT_EQ(r->firstPoint->next, w);
  freeRoute(r);
}

TEST(Route, AFailedPathBuildLeavesTheRouteAndItsFlagsAlone)
{
  Route *r = makeTestRoute(nullptr, {{0, 0}, {0, 1}, {1, 1}});
  uint64_t held = kqxmalloced();
  setMemoryFailAfter(20);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(buildroutepaths(r), -1); });
  clearMemoryFailAfter();
  EXPECT_NE(out.find("Could not malloc for Spot"), std::string::npos);
  EXPECT_EQ(r->properties->changed, 0);
  EXPECT_EQ(r->properties->unsaved, 0);
  EXPECT_EQ(r->pathsValid, 0);
  EXPECT_EQ(kqxmalloced(), held);
  EXPECT_EQ(r->pointCount, 3);
  ASSERT_EQ(buildroutepaths(r), 0);
  freeRoute(r);
}

TEST(Route, BearingsAndStatistics)
{
  Route *one = makeTestRoute(nullptr, {{0, 0}});
  EXPECT_TRUE(isnan(getRouteBearing(one, LatLon{1, 1})));
  Route *two = makeTestRoute(nullptr, {{0, 0}, {1, 0}});
  EXPECT_NEAR(getRouteBearing(two, LatLon{50, 50}), 0, 1e-9);
  Route *three = makeTestRoute(nullptr, {{0, 0}, {1, 0}, {1, 1}});
  EXPECT_NEAR(getRouteBearing(three, LatLon{1.01, 0.6}), 90, 0.1);
  EXPECT_NEAR(getRouteStat(three, ROUTE_STAT_CENTRELAT), 0.5, 1e-12);
  EXPECT_NEAR(getRouteStat(three, ROUTE_STAT_MAXLON), 1, 1e-12);
  EXPECT_EQ(getRouteStat(three, ROUTE_STAT_FIRSTLAT), 0);
  Route *none = makeRoute(nullptr);
  EXPECT_EQ(getRouteStat(none, ROUTE_STAT_LENGTH), 0);
  EXPECT_EQ(getRouteWaypt(none, MARK_FIRST_POINT), nullptr);
  std::string out = orbtest::captureOutput([&] {
    getRouteStat(three, 102);
    getRouteWaypt(three, 120);
  });
  EXPECT_EQ(out, "Unknown RouteStat requested: 102\nUnknown RouteWaypt requested: 120\n");
  freeRoute(none);
  freeRoute(three);
  freeRoute(two);
  freeRoute(one);
}

void moveBy(Route *r, Waypt *w, double dLat, double dLon)
{
  moveRouteWaypt(r, w, LatLon{w->properties->lat + dLat, w->properties->lon + dLon});
}

// After an edit the paths keep the Spots of the legs it left alone; they must
// be exactly those of the same route built afresh.
TEST(Route, EditedPathsMatchAFreshBuild)
{
  // Legs of very different lengths, so that counts move when the length does.
  const std::vector<LatLon> start = {{0, 0}, {0, 0.01}, {0, 3}, {1, 3}, {1, 3.002}, {2, 8}, {2, 8.5}};
  struct Case {
    const char *what;
    std::function<void(Route *)> edit;
  } cases[] = {
      {"move first", [](Route *r) { moveBy(r, r->firstPoint, -1, 0); }},
      {"move middle", [](Route *r) { moveBy(r, r->firstPoint->next->next, 0.5, 2); }},
      {"move last", [](Route *r) {
         Waypt *w = r->firstPoint;
         while (w->next) w = w->next;
         moveBy(r, w, 30, 40);
       }},
      {"nudge (counts stay)", [](Route *r) { moveBy(r, r->firstPoint->next->next->next->next, 0, 0.001); }},
      {"move far", [](Route *r) { moveBy(r, r->firstPoint->next, -40, -100); }},
      {"insert front", [](Route *r) { insertRouteWaypt(r, nullptr, LatLon{-2, -2}); }},
      {"insert middle", [](Route *r) { insertRouteWaypt(r, r->firstPoint->next, LatLon{0.2, 1}); }},
      {"insert end", [](Route *r) {
         Waypt *w = r->firstPoint;
         while (w->next) w = w->next;
         insertRouteWaypt(r, w, LatLon{3, 9});
       }},
      {"drop first", [](Route *r) { dropRouteWaypt(r, r->firstPoint); }},
      {"drop middle", [](Route *r) { dropRouteWaypt(r, r->firstPoint->next->next->next); }},
      {"drop last", [](Route *r) {
         Waypt *w = r->firstPoint;
         while (w->next) w = w->next;
         dropRouteWaypt(r, w);
       }},
  };
  for (const Case &k : cases) {
    Route *r = makeTestRoute(nullptr, start);
    ASSERT_EQ(buildroutepaths(r), 0);
    for (int round = 0; round < 2; round++) {  // the second meets paths kept in part
      k.edit(r);
      EXPECT_EQ(r->pathsValid, 0) << k.what;
      ASSERT_EQ(buildroutepaths(r), 0) << k.what;
      std::vector<LatLon> now;
      for (Waypt *w = r->firstPoint; w; w = w->next) now.push_back(LatLon{w->properties->lat, w->properties->lon});
      Route *fresh = makeTestRoute(nullptr, now);
      ASSERT_EQ(buildroutepaths(fresh), 0);
      EXPECT_EQ(spotCounts(r), spotCounts(fresh)) << k.what << " " << round;
      EXPECT_EQ(getRouteStat(r, ROUTE_STAT_LENGTH), getRouteStat(fresh, ROUTE_STAT_LENGTH)) << k.what << " " << round;
      for (Waypt *w = r->firstPoint, *f = fresh->firstPoint; w && f; w = w->next, f = f->next)
        for (Spot *s = w->spots, *t = f->spots; s && t; s = s->next, t = t->next) {
          EXPECT_EQ(s->lat, t->lat) << k.what;
          EXPECT_EQ(s->lon, t->lon) << k.what;
          EXPECT_EQ(s->point, w) << k.what;
        }
      freeRoute(fresh);
    }
    freeRoute(r);
  }
}

TEST(Route, ReadingAndBuildingAreLinearInThePoints)
{
  // Appending points as the reader does; freeing every point's Spots on
  // each insert made this quadratic (minutes at this size).
  const int n = 200000;
  Route *r = makeRoute(nullptr);
  Waypt *last = nullptr;
  for (int i = 0; i < n; i++) last = insertRouteWaypt(r, last, LatLon{(i % 1000) * 0.001, i * 0.0001});
  EXPECT_EQ(r->pointCount, n);
  ASSERT_EQ(buildroutepaths(r), 0);
  EXPECT_EQ(spotCounts(r)[0], 3);
  freeRoute(r);
}

// A dragged route keeps what it can from draw to draw; what it then draws,
// pels and hits (which point or the route itself is under each pel), must be
// what the same route drawn afresh gives. The points of a row lie close
// enough for their symbols to overlap, the rows far enough apart for the
// legs between them to show; one point has its own colour, some lie off the
// canvas, and the route is drawn at a lower opacity too.
TEST(Route, ADraggedRouteDrawsAsTheSameRouteAfresh)
{
  marktest::TestApp app("route-drag");
  const int zoom = 12, W = 160, H = 100;
  Canvas *c = makeCanvas(nullptr, W, H);
  ASSERT_EQ(addCanvasHitArray(c), 0);
  DrawContext dc = {c, LonToGX(0, zoom), LatToGY(0, zoom), zoom};
  std::vector<LatLon> points;
  for (int i = 0; i < 60; i++) {
    int col = i % 12, row = i / 12;
    LatLon p;
    GXYToLatLon(&p, dc.left - 4 + (row % 2 ? 11 - col : col) * 15, dc.bottom + 8 + row * 26, zoom);
    points.push_back(p);
  }
  for (uint32_t colour : {MARK_DEFAULT_COLOUR, 0x80C03070u}) {
    Route *r = makeTestRoute(app.app, points);
    r->properties->colour = colour;
    r->firstPoint->next->next->properties->colour = 0x00FF00;
    Waypt *dragged = r->firstPoint;
    for (int i = 0; i < 30; i++) dragged = dragged->next;
    for (int step = 0; step < 4; step++) {
      moveRouteWaypt(r, dragged, LatLon{dragged->properties->lat + 0.003, dragged->properties->lon - 0.0003});
      fillCanvas(c, 0xFFFFFF);
      ASSERT_EQ(drawRoute(r, &dc, nullptr), 0);
      if (step) continue;
      // A draw that runs out of memory anywhere draws less, but hands the
      // kept layer back clear and holds nothing.
      uint64_t held = kqxmalloced();
      int failed = 0;
      for (uint64_t n = 1; n < 400; n++) {
        setMemoryFailAfter(n);
        orbtest::captureOutput([&] { drawRoute(r, &dc, nullptr); });
        bool reached = !memoryFailPending();
        clearMemoryFailAfter();
        if (!reached) break;
        failed++;
        const MarkLayer *layer = app.app->markLayer;
        if (!layer) continue;
        size_t cells = (size_t)layer->plane.width * layer->plane.height;
        ASSERT_EQ((size_t)std::count(layer->plane.cells, layer->plane.cells + cells, MARK_LAYER_CLEAR), cells)
            << "failing allocation " << n;
      }
      EXPECT_GT(failed, 5);
      EXPECT_LE(kqxmalloced(), held);
    }
    std::vector<LatLon> now;
    for (Waypt *w = r->firstPoint; w; w = w->next) now.push_back(LatLon{w->properties->lat, w->properties->lon});
    std::vector<unsigned char> dragPels(c->pels, c->pels + W * H * 4);
    // Hits as the index of the point, or -1 for the route's line.
    auto hitIndices = [&](Route *route) {
      std::vector<int> out;
      for (int p = 0; p < W * H; p++) {
        int index = c->hits[p] == route ? -1 : -2;
        int i = 0;
        for (Waypt *w = route->firstPoint; w; w = w->next, i++)
          if (c->hits[p] == w) index = i;
        out.push_back(c->hits[p] ? index : -3);
      }
      return out;
    };
    std::vector<int> dragHits = hitIndices(r);
    Route *fresh = makeTestRoute(app.app, now);
    fresh->properties->colour = colour;
    fresh->firstPoint->next->next->properties->colour = 0x00FF00;
    fillCanvas(c, 0xFFFFFF);
    ASSERT_EQ(drawRoute(fresh, &dc, nullptr), 0);
    EXPECT_EQ(memcmp(dragPels.data(), c->pels, dragPels.size()), 0) << std::hex << colour;
    EXPECT_EQ(dragHits, hitIndices(fresh)) << std::hex << colour;
    EXPECT_EQ(std::count(dragHits.begin(), dragHits.end(), -2), 0);
    EXPECT_GT(std::count(dragHits.begin(), dragHits.end(), -1), 0);
    EXPECT_GT(std::count(dragHits.begin(), dragHits.end(), 30), 0);
    freeRoute(fresh);
    freeRoute(r);
  }
  freeCanvas(c);
}

TEST(Route, AntimeridianLegsMeetTheWorldsEdges)
{
  marktest::TestApp app("route-draw");
  int zoom = 2;  // the world is 1024 pels wide
  Canvas *c = makeCanvas(nullptr, 1024, 64);
  fillCanvas(c, 0xFFFFFF);
  DrawContext dc = {c, 0, LatToGY(0, zoom) - 32, zoom};
  Route *r = makeTestRoute(app.app, {{0, 170}, {0, -170}});
  r->properties->colour = 0x0000FF;
  setAppSpriteActive(app.app, &r->sprite, nullptr);
  app.app->MarkStyle = MARK_STYLE_DRAWN;
  ASSERT_EQ(drawRoute(r, &dc, nullptr), 0);
  EXPECT_EQ(marktest::canvasPel(c, 512, 32), 0xFFFFFFu);  // nothing across the map
  EXPECT_EQ(marktest::canvasPel(c, 1021, 32), 0x0000FFu);
  EXPECT_EQ(marktest::canvasPel(c, 2, 32), 0x0000FFu);
  EXPECT_EQ(marktest::canvasPel(c, 1010, 32), 0x0000FFu);  // inside the leg, 175 E
  EXPECT_EQ(marktest::canvasPel(c, 960, 32), 0xFFFFFFu);  // west of its start
  EXPECT_EQ(drawRoute(nullptr, &dc, nullptr), MARK_DRAW_BADARG);
  Route *empty = makeRoute(app.app);
  EXPECT_EQ(drawRoute(empty, &dc, nullptr), 1);
  freeRoute(empty);
  freeRoute(r);
  freeCanvas(c);
}

}  // namespace
