// One arrow-key pan step of a 1920 by 1080 map window, from the key message
// to the drawn canvas, against a warm draw of the same view: three maps and
// the marks of a 10,000-point track. The key's own work (the new centre and
// the redraw request) must cost little beside the draw it leads to.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "../tools/testmaps.h"
#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "foundation/Persistent.h"
#include "imaging/Window.h"
#include "imaging/WindowStandIn.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "support/bench_support.h"

namespace {

struct PanSetup {
  Persistent *settings = nullptr;
  AppBase *app = nullptr;
  MapView *view = nullptr;
  HWND handle = nullptr;
  std::string folder;
};

PanSetup *setup()
{
  static PanSetup *s = nullptr;
  if (s) return s;
  s = new PanSetup;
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
  Track *track = castTrack(addAppSprite(s->app, SPRITE_TRACK));
  TrackSeg *segment = track ? addTrackSeg(track) : nullptr;
  for (int i = 0; segment && i < 10000; i++)
    addTrackWaypt(track, segment, LatLon{10 + 20.0 * i / 10000, 0 + 20.0 * ((i * 37) % 1000) / 1000});
  s->handle = getWindowHandle(s->view->window);
  drawAppMapViews(s->app, s->view);
  return s;
}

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
