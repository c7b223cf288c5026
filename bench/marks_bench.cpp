// Marks against the work beside them:
// - marks_draw_vs_warm_map: 5,000 waypoints with icons, a 100,000-point track
//   and a 10,000-point route drawn into a 1920 x 1080 view, against a warm
//   draw of the map under the same view;
// - route_drag_vs_interpolate: moving one point of a 10,000-point route and
//   redrawing the route, against the great-circle interpolations its Spots
//   need;
// and the bytes the allocator holds per waypoint and per track point.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>

#include "../tools/testmaps.h"
#include "app/AppMarks.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "maps/MapDraw.h"
#include "maps/TiledMap.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Track.h"
#include "marks/Waypt.h"
#include "support/bench_support.h"

namespace {

const int VIEW_W = 1920, VIEW_H = 1080, ZOOM = 3;

struct Scene {
  AppBase *app = nullptr;
  TiledMap *map = nullptr;
  Canvas *canvas = nullptr;
  DrawContext dc = {};
  Route *route = nullptr;
};

// Positions spread over the view: i-th of n on a lattice, inside the margins,
// row after row and every other row backwards, so that consecutive points
// are neighbours as on a recorded or planned way.
LatLon spread(const DrawContext &dc, int i, int n, int cols)
{
  int rows = (n + cols - 1) / cols;
  int col = (i / cols) % 2 ? cols - 1 - i % cols : i % cols;
  int x = dc.left + 20 + col * (VIEW_W - 40) / cols, y = dc.bottom + 20 + (i / cols) * (VIEW_H - 40) / rows;
  LatLon p;
  GXYToLatLon(&p, x, y, dc.zoom);
  return p;
}

Scene &scene()
{
  static Scene s;
  if (s.app) return s;
  s.app = (AppBase *)kqxmalloc(sizeof(AppBase));
  memset(s.app, 0, sizeof *s.app);
  s.app->MarkSize = 8;
  s.app->MarkWidth = 5;
  std::string icons = std::string(ORB_SOURCE_DIR) + "/src/marks/icons";
  s.app->icons = makeMarkers(s.app, icons.c_str(), nullptr);
  addAppSprite(s.app, SPRITE_BACKGROUND);
  std::string folder = std::string(ORB_BINARY_DIR) + "/bench-marks-map";
  testmaps::PatternMapLayout layout;
  layout.zoomLo = layout.zoomHi = ZOOM;
  testmaps::writePatternMap(folder, layout);
  s.map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  s.canvas = makeCanvas(nullptr, VIEW_W, VIEW_H);
  addCanvasHitArray(s.canvas);
  int world = 256 << ZOOM;
  s.dc = DrawContext{s.canvas, (world - VIEW_W) / 2, (world - VIEW_H) / 2, ZOOM};
  drawTiledMap(s.map, nullptr, &s.dc, 1, 100);  // warm: every tile decoded
  for (int i = 0; i < 5000; i++) {
    Waypt *w = (Waypt *)addAppSprite(s.app, SPRITE_WAYPOINT);
    setWayptLatLon(w, spread(s.dc, i, 5000, 100));
    w->properties->iconName = makeStringc(i % 2 ? "pin" : "flag");
  }
  Track *t = (Track *)addAppSprite(s.app, SPRITE_TRACK);
  TrackSeg *seg = addTrackSeg(t);
  for (int i = 0; i < 100000; i++) addTrackWaypt(t, seg, spread(s.dc, i, 100000, 400));
  s.route = (Route *)addAppSprite(s.app, SPRITE_ROUTE);
  Waypt *last = nullptr;
  for (int i = 0; i < 10000; i++) last = insertRouteWaypt(s.route, last, spread(s.dc, i, 10000, 100));
  return s;
}

void drawMarks(Scene &s)
{
  for (Sprite *m = s.app->markFirst; m; m = m->next)
    if (m->type != SPRITE_BACKGROUND) drawAppSprite(s.app, m, &s.dc, nullptr);
}

void marksOurs(benchmark::State &state)
{
  Scene &s = scene();
  drawMarks(s);  // the icons are found and cached once
  for (auto _ : state) drawMarks(s);
}
BENCHMARK(marksOurs)->Name("marks_draw_vs_warm_map/ours")->Unit(benchmark::kMillisecond);

void marksReference(benchmark::State &state)
{
  Scene &s = scene();
  for (auto _ : state) benchmark::DoNotOptimize(drawTiledMap(s.map, nullptr, &s.dc, 1, 100));
}
BENCHMARK(marksReference)->Name("marks_draw_vs_warm_map/reference")->Unit(benchmark::kMillisecond);

int spotCount(Route *r)
{
  int n = 0;
  for (Waypt *w = r->firstPoint; w; w = w->next)
    for (Spot *p = w->spots; p; p = p->next) n++;
  return n;
}

void dragOurs(benchmark::State &state)
{
  Scene &s = scene();
  Waypt *p = s.route->firstPoint;
  for (int i = 0; i < 5000; i++) p = p->next;
  LatLon at = {p->properties->lat, p->properties->lon};
  int step = 0;
  for (auto _ : state) {
    LatLon to = {at.lat + (step++ & 1 ? 0.5 : 0), at.lon};
    moveRouteWaypt(s.route, p, to);
    drawRoute(s.route, &s.dc, nullptr);
  }
  state.counters["spots"] = spotCount(s.route);
}
BENCHMARK(dragOurs)->Name("route_drag_vs_interpolate/ours")->Unit(benchmark::kMillisecond);

void dragReference(benchmark::State &state)
{
  Scene &s = scene();
  if (!s.route->pathsValid) buildroutepaths(s.route);
  int spots = spotCount(s.route);
  Waypt *a = s.route->firstPoint;
  for (auto _ : state) {
    double sum = 0;
    Waypt *w = a;
    for (int i = 0; i < spots; i++) {
      if (!w->next) w = a;
      LatLon out;
      interpolateLatLon(LatLon{w->properties->lat, w->properties->lon},
                        LatLon{w->next->properties->lat, w->next->properties->lon}, (i % 7) / 6.0, &out);
      sum += out.lat;
      if (i % 3 == 2) w = w->next;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(dragReference)->Name("route_drag_vs_interpolate/reference")->Unit(benchmark::kMillisecond);

// Bytes held per mark, measured once when the program starts.
struct Footprint {
  Footprint()
  {
    uint64_t before = kqxmalloced();
    Waypt *first = nullptr;
    for (int i = 0; i < 100000; i++) {
      Waypt *w = makeWaypt(nullptr, nullptr);
      setWayptLatLon(w, LatLon{i * 1e-4, 1});
      w->next = first;
      first = w;
    }
    uint64_t waypts = kqxmalloced() - before;
    freeWaypts(first);
    before = kqxmalloced();
    Track *t = makeTrack(nullptr);
    TrackSeg *seg = addTrackSeg(t);
    for (int i = 0; i < 100000; i++) addTrackWaypt(t, seg, LatLon{i * 1e-4, 1});
    uint64_t points = kqxmalloced() - before;
    freeTrack(t);
    char line[160];
    snprintf(line, sizeof line, "bytes held per waypoint %.1f, per track point %.1f (100,000 of each)",
             waypts / 1e5, points / 1e5);
    orbbench::notes().push_back(line);
  }
} footprint;

}  // namespace
