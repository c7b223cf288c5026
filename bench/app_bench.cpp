// The application's own costs against the work they cannot avoid:
// - settings_save_window_vs_one_write: saving a window's placement keys (what
//   one move of the window saves) against one atomic write of the same
//   settings file;
// - redraw_3views_vs_warm_draw: the timer-driven redraw of three 1920 x 1080
//   views (change, tick, posted draw command, drawAppMapViews) against three
//   warm drawTiledMap calls of the same views.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "../tools/testmaps.h"
#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/File.h"
#include "foundation/Persistent.h"
#include "foundation/folders.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "imaging/WindowStandIn.h"
#include "maps/MapDraw.h"
#include "maps/TiledMap.h"
#include "support/bench_support.h"

namespace {

const int VIEW_W = 1920, VIEW_H = 1080;

std::string benchFolder(const char *name)
{
  std::string folder = std::string(ORB_BINARY_DIR) + "/benchdata/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

// A settings file as the program leaves it after a session.
Persistent *benchSettings(std::string *text)
{
  static std::string folder = benchFolder("appsettings");
  Persistent *settings = makePersistent(nullptr, folder.c_str(), "Orbelund");
  const char *sections[][2] = {{"Window", "Left"},      {"Window", "Top"},        {"Window", "Width"},
                               {"Window", "Depth"},     {"Window", "State"},      {"Window", "StateLast"},
                               {"Window", "HideMenu"},  {"Window", "HideTitle"},  {"MapView", "ViewZoom"},
                               {"MapView", "ViewLat"},  {"MapView", "ViewLon"},   {"AppBase", "ShowZoom"},
                               {"AppBase", "MarkSize"}, {"AppBase", "MarkWidth"}, {"Console", "ConLeft"}};
  for (auto &k : sections) savePersistent(settings, k[0], k[1], "123");
  // Read through the program's own file layer: the record's path is a
  // program path, which a plain fopen would not find on every build (the
  // reference would then write an empty file).
  File *file = makeFile(nullptr, settings->path, FILE_CODE_READ_EXISTING);
  char buffer[4096];
  uint64_t got = 0;
  if (file && readFileData(file, buffer, 0, sizeof buffer, &got) == 0) text->assign(buffer, (size_t)got);
  freeFile(file);
  if (text->empty()) printf("benchSettings: could not read %s\n", settings->path);
  return settings;
}

void saveWindowOurs(benchmark::State &state)
{
  std::string text;
  Persistent *settings = benchSettings(&text);
  WindowKeys keys = {100, 80, 1536, 864, 0, 0, 0, 0};
  for (auto _ : state) {
    keys.left ^= 1;
    saveWindowKeys(settings, &keys, 0);
  }
  freePersistent(settings);
}
BENCHMARK(saveWindowOurs)->Name("settings_save_window_vs_one_write/ours")->Unit(benchmark::kMicrosecond);

void saveWindowReference(benchmark::State &state)
{
  std::string text;
  Persistent *settings = benchSettings(&text);
  for (auto _ : state) putfile(settings->path, text.data(), (int64_t)text.size());
  freePersistent(settings);
}
BENCHMARK(saveWindowReference)->Name("settings_save_window_vs_one_write/reference")->Unit(benchmark::kMicrosecond);

// Three views of the Globe at zoom 3 (a 2048-pel world), each 1920 x 1080.
struct ThreeViews {
  std::string folder;
  Persistent *settings = nullptr;
  AppBase *app = nullptr;
  MapView *views[3] = {};
  ThreeViews()
  {
    folder = benchFolder("appviews");
    std::string globe = folder + "/OBMaps/Globe";
    if (!std::filesystem::exists(globe + "/made")) {
      testmaps::PatternMapLayout spec;
      spec.zoomHi = 3;
      testmaps::writePatternMap(globe, spec);
      testmaps::writeAll(globe + "/made", "");
    }
    settings = makePersistent(nullptr, folder.c_str(), "Orbelund");
    AppBaseSetup setup = {};
    setup.settings = settings;
    setup.programFolder = folder.c_str();
    setup.noViews = 1;
    app = makeAppBaseFrom(&setup);
    for (int i = 0; i < 3 && app; i++) {
      views[i] = makeMapView(app);
      addAppView(app, views[i]);
      initMapView(views[i]);
      sizeWindow(views[i]->window, WINDOW_SIZE_RESTORED, VIEW_W, VIEW_H);
      setMapViewLatLon(views[i], LatLon{10.0 * i, 20.0 * i}, 3);
    }
  }
  ~ThreeViews()
  {
    for (MapView *v : views) onMapViewClose(v);
    freeAppBase(app);
    freePersistent(settings);
  }
};

void redrawOurs(benchmark::State &state)
{
  ThreeViews s;
  drawAppMapViews(s.app, s.views[0]);  // warm
  for (auto _ : state) {
    setAppPendingView(s.app, s.views[1]);
    postAppRedraw();
    StandInPost post;
    while (takeStandInPost(s.views[1]->window, &post))
      if (post.message == WINDOW_MSG_COMMAND) onMapViewCommand(s.views[1], (int)(post.first & 0xFFFF), post.second);
  }
}
BENCHMARK(redrawOurs)->Name("redraw_3views_vs_warm_draw/ours")->Unit(benchmark::kMillisecond);

void redrawReference(benchmark::State &state)
{
  ThreeViews s;
  DrawContext dc[3];
  for (int i = 0; i < 3; i++) dc[i] = getMapViewDrawContext(s.views[i]);
  TiledMap *map = s.views[0]->maps[0];
  for (int i = 0; i < 3; i++) drawTiledMap(map, map, &dc[i], 0, 100);  // warm
  for (auto _ : state)
    for (int i = 0; i < 3; i++) drawTiledMap(map, map, &dc[i], 0, 100);
}
BENCHMARK(redrawReference)->Name("redraw_3views_vs_warm_draw/reference")->Unit(benchmark::kMillisecond);

}  // namespace
