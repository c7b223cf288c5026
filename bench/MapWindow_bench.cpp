// One arrow-key pan step of a 1920 by 1080 map window, from the key message
// to the drawn canvas:
// - pan_frame_vs_warm_draw: against a warm draw of the same view: three maps
//   and the marks of a 10,000-point track. The key's own work (the new
//   centre and the redraw request) must cost little beside the draw it
//   leads to;
// - pan_frame_marks_vs_pan_frame: with a 100,000-point track, a
//   10,000-point route and 5,000 waypoints with icons on screen, against
//   the same pan of the same three maps without marks.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "../tools/testmaps.h"
#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Window.h"
#include "imaging/WindowStandIn.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"
#include "support/bench_support.h"

namespace {

struct PanSetup {
  Persistent *settings = nullptr;
  AppBase *app = nullptr;
  MapView *view = nullptr;
  HWND handle = nullptr;
  std::string folder;
};

enum PanMarks { PAN_TRACK, PAN_ALL_MARKS, PAN_NO_MARKS };

// Positions spread over the view: i-th of n on a lattice inside the margins,
// row after row and every other row backwards, so that consecutive points
// are neighbours as on a recorded or planned way.
LatLon spread(const DrawContext &dc, int i, int n, int cols)
{
  const int w = 1920, h = 1080;
  int rows = (n + cols - 1) / cols;
  int col = (i / cols) % 2 ? cols - 1 - i % cols : i % cols;
  LatLon p;
  GXYToLatLon(&p, dc.left + 20 + col * (w - 40) / cols, dc.bottom + 20 + (i / cols) * (h - 40) / rows, dc.zoom);
  return p;
}

PanSetup *makeSetup(PanMarks marks)
{
  PanSetup *s = new PanSetup;
  s->folder = std::string(ORB_BINARY_DIR) + "/bench-scratch/mapwindow";
  std::filesystem::create_directories(s->folder);
  testmaps::PatternMapLayout layout;
  layout.zoomLo = 0;
  layout.zoomHi = 4;
  for (const char *name : {"Base", "Over", "Third"}) {
    std::string map = s->folder + "/" + name;
    if (!std::filesystem::exists(map + "/cache.conf") && testmaps::writePatternMap(map, layout) != 0)
      fprintf(stderr, "could not write %s\n", map.c_str());
  }
  s->settings = makePersistent(NULL, s->folder.c_str(), "Orbelund");
  AppBaseSetup a = {};
  a.settings = s->settings;
  a.programFolder = s->folder.c_str();
  a.noViews = 1;
  s->app = makeAppBaseFrom(&a);
  setStandInCreateSize(1920, 1080);
  s->view = s->app ? makeMapView(s->app) : nullptr;
  if (!s->view) return s;
  addAppView(s->app, s->view);
  int slot = 0;
  for (const char *name : {"Base", "Over", "Third"}) {
    TiledMap *map = addAppMap(s->app, "OBMap", (s->folder + "/" + name).c_str());
    if (map) setMapViewMap(s->view, map, slot++);
  }
  setMapViewLatLon(s->view, LatLon{20, 10}, 4);
  if (marks == PAN_TRACK) {
    Track *track = castTrack(addAppSprite(s->app, SPRITE_TRACK));
    TrackSeg *segment = track ? addTrackSeg(track) : nullptr;
    for (int i = 0; segment && i < 10000; i++)
      addTrackWaypt(track, segment, LatLon{10 + 20.0 * i / 10000, 0 + 20.0 * ((i * 37) % 1000) / 1000});
  } else if (marks == PAN_ALL_MARKS) {
    // The marks of the marks benchmark, laid over this view.
    DrawContext dc = getMapViewDrawContext(s->view);
    std::string icons = std::string(ORB_SOURCE_DIR) + "/src/marks/icons";
    freeMarkers(s->app->icons);
    s->app->icons = makeMarkers(s->app, icons.c_str(), nullptr);
    for (int i = 0; i < 5000; i++) {
      Waypt *w = (Waypt *)addAppSprite(s->app, SPRITE_WAYPOINT);
      setWayptLatLon(w, spread(dc, i, 5000, 100));
      w->properties->iconName = makeStringc(i % 2 ? "pin" : "flag");
    }
    Track *t = (Track *)addAppSprite(s->app, SPRITE_TRACK);
    TrackSeg *seg = addTrackSeg(t);
    for (int i = 0; i < 100000; i++) addTrackWaypt(t, seg, spread(dc, i, 100000, 400));
    Route *route = (Route *)addAppSprite(s->app, SPRITE_ROUTE);
    Waypt *last = nullptr;
    for (int i = 0; i < 10000; i++) last = insertRouteWaypt(route, last, spread(dc, i, 10000, 100));
  }
  s->handle = getWindowHandle(s->view->window);
  drawAppMapViews(s->app, s->view);
  return s;
}

PanSetup *setup()
{
  static PanSetup *s = makeSetup(PAN_TRACK);
  return s;
}

// One pan step: right and left in turn, so the view stays over the same
// ground.
void panStep(PanSetup *s, int *key)
{
  winclient(s->handle, MW_KEYDOWN, (uintptr_t)*key, 0);
  int rc = drawAppMapViews(s->app, s->view);
  benchmark::DoNotOptimize(rc);
  *key = *key == MW_VK_RIGHT ? MW_VK_LEFT : MW_VK_RIGHT;
}

void panMarksOurs(benchmark::State &state)
{
  static PanSetup *s = makeSetup(PAN_ALL_MARKS);
  if (!s->view) {
    state.SkipWithError("no view");
    return;
  }
  int key = MW_VK_RIGHT;
  for (auto _ : state) panStep(s, &key);
  if (getenv("ORB_DUMP")) writeCanvasImage(s->view->window->canvas, 2, "/tmp/perf-pan.png");
}
BENCHMARK(panMarksOurs)->Name("pan_frame_marks_vs_pan_frame/ours")->Unit(benchmark::kMillisecond);

void panMarksReference(benchmark::State &state)
{
  static PanSetup *s = makeSetup(PAN_NO_MARKS);
  if (!s->view) {
    state.SkipWithError("no view");
    return;
  }
  int key = MW_VK_RIGHT;
  for (auto _ : state) panStep(s, &key);
}
BENCHMARK(panMarksReference)->Name("pan_frame_marks_vs_pan_frame/reference")->Unit(benchmark::kMillisecond);

void panOurs(benchmark::State &state)
{
  PanSetup *s = setup();
  if (!s->view) {
    state.SkipWithError("no view");
    return;
  }
  int key = MW_VK_RIGHT;
  for (auto _ : state) {
    // Right and left in turn: the view stays over the same ground.
    winclient(s->handle, MW_KEYDOWN, (uintptr_t)key, 0);
    int rc = drawAppMapViews(s->app, s->view);
    benchmark::DoNotOptimize(rc);
    key = key == MW_VK_RIGHT ? MW_VK_LEFT : MW_VK_RIGHT;
  }
}
BENCHMARK(panOurs)->Name("pan_frame_vs_warm_draw/ours")->Unit(benchmark::kMillisecond);

void panReference(benchmark::State &state)
{
  PanSetup *s = setup();
  if (!s->view) {
    state.SkipWithError("no view");
    return;
  }
  for (auto _ : state) {
    int rc = drawAppMapViews(s->app, s->view);
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(panReference)->Name("pan_frame_vs_warm_draw/reference")->Unit(benchmark::kMillisecond);

}  // namespace
