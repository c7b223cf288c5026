// Dropping or reloading a GPX file while another is loaded, against loading
// it the first time:
// - gpx_reload_vs_first_load: with a file of 20,000 waypoints loaded, a
//   second file of 20,000 is dropped and loaded again (what the reload
//   command does), against loading that second file while it is not loaded;
// and the same at 5,000 and 100,000 waypoints a file, with the seconds per
// waypoint of each, which stay flat when the work grows linearly;
// - gpx_colours_reload_vs_first_load: a file of 20,000 waypoints that each
//   name the icon "pin" in a colour of their own, loaded with every icon
//   made (as the first draw makes them), dropped and loaded again, against
//   loading it the first time; with the memory still held after the drop,
//   which must be none: each coloured icon goes with its last mark.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "app/AppMarks.h"
#include "foundation/memory.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"

#include "app/AppBase.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "marks/GPX.h"
#include "support/bench_support.h"

namespace {

std::string benchFolder()
{
  std::string folder = std::string(ORB_BINARY_DIR) + "/benchdata/gpxreload";
  std::filesystem::create_directories(folder);
  return folder;
}

// A GPX 1.1 file of n waypoints, the i-th written by wpt(f, i).
template <typename Write>
std::string writeGPX(const std::string &name, int n, Write wpt)
{
  std::string path = benchFolder() + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return path;
  fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
             "xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
  for (int i = 0; i < n; i++) wpt(f, i);
  fprintf(f, "</gpx>\n");
  fclose(f);
  return path;
}

// A GPX file of n named waypoints spread over a few degrees.
std::string writeWaypoints(const std::string &name, int n, double lat0)
{
  return writeGPX(name, n, [lat0](FILE *f, int i) {
    fprintf(f, "<wpt lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele><name>P%d</name><sym>pin</sym></wpt>\n",
            lat0 + (i / 200) * 0.01, 5 + (i % 200) * 0.01, i % 900, i);
  });
}

// A GPX file of n waypoints that name the icon "pin", each in a colour of
// its own.
std::string writeColouredWaypoints(const std::string &name, int n)
{
  return writeGPX(name, n, [](FILE *f, int i) {
    fprintf(f,
            "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>C%d</name><extensions><orbelund:icon>pin</orbelund:icon>"
            "<orbelund:colour>%08X</orbelund:colour></extensions></wpt>\n",
            45 + (i / 200) * 0.01, 5 + (i % 200) * 0.01, i, (unsigned)(i * 0x0305u + 0x102030u) & 0xFFFFFFu);
  });
}

struct Reload {
  Persistent *settings = nullptr;
  AppBase *app = nullptr;
  GPX *other = nullptr, *file = nullptr;
  std::string otherPath, path;
};

// A record with settings and an application without views, both in folder.
Reload *makeReloadApp(const std::string &folder)
{
  Reload *r = new Reload;
  r->settings = makePersistent(nullptr, folder.c_str(), "Orbelund");
  AppBaseSetup a = {};
  a.settings = r->settings;
  a.programFolder = folder.c_str();
  a.noViews = 1;
  r->app = makeAppBaseFrom(&a);
  return r;
}

Reload *makeReload(int n)
{
  Reload *r = makeReloadApp(benchFolder());
  r->otherPath = writeWaypoints("other-" + std::to_string(n) + ".gpx", n, 40);
  r->path = writeWaypoints("file-" + std::to_string(n) + ".gpx", n, 45);
  String *message = nullptr;
  addAppGPX(r->app, r->otherPath.c_str(), &r->other, &message);
  freeString(message);
  return r;
}

void load(Reload *r)
{
  String *message = nullptr;
  int rc = addAppGPX(r->app, r->path.c_str(), &r->file, &message);
  if (rc < 0) printf("gpxreload: load rc=%d\n", rc);
  freeString(message);
}

void compareAt(int n, bool headline)
{
  Reload *r = makeReload(n);
  load(r);
  orbbench::Ratio ratio = orbbench::compareAlternating(
      orbbench::minRepetitions,
      [&] {
        return orbbench::timeSeconds([&] {
          dropAppGPX(r->app, r->file);
          load(r);
        });
      },
      [&] {
        dropAppGPX(r->app, r->file);  // not timed: the reference loads a file that is not loaded
        return orbbench::timeSeconds([&] { load(r); });
      });
  std::string name = "gpx_reload_vs_first_load";
  if (!headline) name += "_" + std::to_string(n / 1000) + "k";
  char extra[96];
  snprintf(extra, sizeof extra, " (%d + %d waypoints; %.2f us per waypoint)", n, n, ratio.ours / n * 1e6);
  orbbench::printRatio(name, ratio, extra);
  dropAppGPX(r->app, r->file);
  dropAppGPX(r->app, r->other);
}

// Makes every waypoint's icon, as the first draw of the marks does.
int makeIcons(AppBase *app)
{
  int made = 0;
  for (Sprite *s = app->markFirst; s; s = s->next)
    if (s->type == SPRITE_WAYPOINT && getPropertiesMarker(getSpriteProperties(s))) made++;
  return made;
}

void colouredReload()
{
  const int n = 20000;
  std::string folder = benchFolder();
  std::filesystem::create_directories(folder + "/icons");
  std::filesystem::copy_file(std::string(ORB_SOURCE_DIR) + "/src/marks/icons/pin.png", folder + "/icons/pin.png",
                             std::filesystem::copy_options::overwrite_existing);
  Reload *r = makeReloadApp(folder);
  r->path = writeColouredWaypoints("colours-20k.gpx", n);
  uint64_t before = kqxmalloced(), loaded = 0, held = 0;
  int icons = 0;
  auto loadWithIcons = [&] {
    load(r);
    icons = makeIcons(r->app);
    loaded = kqxmalloced() - before;
  };
  loadWithIcons();
  orbbench::Ratio ratio = orbbench::compareAlternating(
      orbbench::minRepetitions,
      [&] {
        return orbbench::timeSeconds([&] {
          dropAppGPX(r->app, r->file);
          held = kqxmalloced() - before;
          loadWithIcons();
        });
      },
      [&] {
        dropAppGPX(r->app, r->file);
        return orbbench::timeSeconds(loadWithIcons);
      });
  char extra[96];
  snprintf(extra, sizeof extra, " (%d waypoints, %d icons made)", n, icons);
  orbbench::printRatio("gpx_colours_reload_vs_first_load", ratio, extra);
  dropAppGPX(r->app, r->file);
  held = kqxmalloced() - before;
  char line[200];
  snprintf(line, sizeof line,
           "gpx_colours_held_after_drop: %.1f MB, %lld bytes (%.1f MB while loaded, %d waypoints of distinct "
           "colours)",
           held / 1048576.0, (long long)held, loaded / 1048576.0, n);
  orbbench::notes().push_back(line);
  freeAppBase(r->app);
  freePersistent(r->settings);
  delete r;
}

void reloadVsFirstLoad(benchmark::State &state)
{
  for (auto _ : state) {
    compareAt(20000, true);
    compareAt(5000, false);
    compareAt(100000, false);
  }
}
BENCHMARK(reloadVsFirstLoad)->Name("gpx_reload_vs_first_load")->Iterations(1)->Unit(benchmark::kMillisecond);

void colouredReloadVsFirstLoad(benchmark::State &state)
{
  for (auto _ : state) colouredReload();
}
BENCHMARK(colouredReloadVsFirstLoad)
    ->Name("gpx_colours_reload_vs_first_load")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
