#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator(void);
#endif

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/Boxes.h"
#include "app/MapCommands.h"
#include "app/MapFileCommands.h"
#include "app/MapToolTask.h"
#include "app/MapView.h"
#include "app/PropertiesBox.h"
#include "app/MapWindow.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/Persistent.h"
#include "foundation/folders.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/ProgressBox.h"
#include "imaging/Selector.h"
#include "maps/MapDisk.h"
#include "maps/TiledMap.h"
#include "maps/Region.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"
#include "app/MenuState.h"
#include "app/notify.h"
#include "foundation/SysOrg.h"
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "app/LoadBatch.h"
#else
#include "app/notifyStandIn.h"
#endif

namespace {

using apptest::TestApp;

TEST(MapFileCommands, FileNameDecisions)
{
  struct Case {
    const char *path;
    int png, quiet;
  } cases[] = {
      {"C:\\maps\\view.png", 1, 0},
      {"C:\\maps\\VIEW.PNG", 1, 0},
      {"view.Png", 1, 0},
      {"C:\\Orbelund 1.0\\view.jpg", 0, 0},
      {"C:\\folder.png\\view", 0, 0},   // the folder's dot is no extension
      {"C:\\folder.png\\view.jpeg", 0, 0},
      {"C:\\maps\\view.png.jpg", 0, 0},
      {"C:\\maps\\_quiet.png", 1, 1},
      {"C:\\_folder\\loud.gpx", 0, 0},  // only the file-name part counts
      {"_x.gpx", 0, 1},
      {"", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isPNGFileName(c.path), c.png) << c.path;
    EXPECT_EQ(isQuietFileName(c.path), c.quiet) << c.path;
  }
  EXPECT_EQ(isPNGFileName(NULL), 0);
  EXPECT_EQ(isQuietFileName(NULL), 0);

  char folder[SELECTOR_PATH_SIZE];
  struct Start {
    const char *remembered, *folder;
  } starts[] = {{"C:\\Orbelund 1.0\\gpx\\trip.gpx", "C:\\Orbelund 1.0\\gpx"}, {"trip.gpx", ""}, {NULL, ""}};
  for (const Start &s : starts) {
    getStartFolder(s.remembered, folder, sizeof folder);
    EXPECT_STREQ(folder, s.folder);
  }
}

TEST(MapFileCommands, PictureMegabytesDoNotOverflow)
{
  EXPECT_EQ(getPictureMegabytes(512, 512), 1);
  EXPECT_EQ(getPictureMegabytes(511, 512), 0);
  EXPECT_EQ(getPictureMegabytes(1920, 1080), 7);
  // 100,000 pels square is 40 GB: the figure must not wrap.
  EXPECT_EQ(getPictureMegabytes(100000, 100000), 38146);
  EXPECT_EQ(getPictureMegabytes(-1, 100), 0);
}

TEST(MapFileCommands, RecentreOnlyWhenTheFileMissesTheInnerRectangle)
{
  MapFileBox inner = {10, 20, -10, -20};
  struct Case {
    MapFileBox file;
    int recentre;
  } cases[] = {
      {{5, 5, 0, 0}, 0},        // inside
      {{30, 30, 0, 0}, 0},      // overlaps the north-east corner
      {{5, -21, 0, -30}, 1},    // wholly west
      {{5, 30, 0, 21}, 1},      // wholly east
      {{-11, 5, -20, 0}, 1},    // wholly south
      {{20, 5, 11, 0}, 1},      // wholly north
      {{10, 20, 10, 20}, 0},    // touching a corner counts as meeting
      {{50, 50, -50, -50}, 0},  // around it
  };
  for (const Case &c : cases)
    EXPECT_EQ(needsGPXRecentre(c.file, inner), c.recentre)
        << c.file.north << " " << c.file.east << " " << c.file.south << " " << c.file.west;
}

TEST(MapFileCommands, LayerTaskZooms)
{
  EXPECT_EQ(getLayerTaskZoom(MFC_COMPRESS_LAYER, 5), 4);
  EXPECT_EQ(getLayerTaskZoom(MFC_COPY_LAYER, 5), 5);
  EXPECT_EQ(getLayerTaskZoom(MFC_COMPRESS_LAYER, 0), -1);
  EXPECT_EQ(getLayerTaskZoom(MFC_COPY_LAYER, 0), 0);
}

// Folders are compared as map folders: a trailing separator or the other
// separator is the same folder; a folder inside a shown map is refused too.
TEST(MapFileCommands, TargetFolderClashes)
{
  TestApp t("MapFileClash");
  ASSERT_NE(t.app, nullptr);
  std::string base = t.folder + "\\base.map", over = t.folder + "\\over", third = t.folder + "\\third";
  ASSERT_EQ(apptest::writeTestMap(base, 0, 1), 0);
  ASSERT_EQ(apptest::writeTestMap(over, 0, 1), 0);
  ASSERT_EQ(apptest::writeTestMap(third, 0, 1), 0);
  TiledMap *maps[3] = {addAppMap(t.app, "OBMap", base.c_str()), addAppMap(t.app, "OBMap", over.c_str()),
                       addAppMap(t.app, "OBMap", third.c_str())};
  ASSERT_NE(maps[0], nullptr);
  ASSERT_NE(maps[1], nullptr);
  ASSERT_NE(maps[2], nullptr);
  struct Case {
    std::string folder;
    int clash, slot;  // the slot of the map that holds the folder
  } cases[] = {
      {base, MFC_TARGET_BASE, -1},
      {base + "\\", MFC_TARGET_BASE, -1},
      {over, MFC_TARGET_OVERLAY, -1},
      {third, MFC_TARGET_THIRD, -1},
      {base + "\\copy", MFC_TARGET_INSIDE, 0},
      {over + "\\a\\b", MFC_TARGET_INSIDE, 1},
      {third + "\\c", MFC_TARGET_INSIDE, 2},
      {base + "2", MFC_TARGET_FREE, -1},  // a sibling whose name starts the same
      {t.folder + "\\other", MFC_TARGET_FREE, -1},
      {t.folder, MFC_TARGET_FREE, -1},    // the folder that holds the maps
  };
  for (const Case &c : cases) {
    int slot = 7;
    EXPECT_EQ(findMapTargetClash(c.folder.c_str(), maps, &slot), c.clash) << c.folder;
    EXPECT_EQ(slot, c.slot) << c.folder;
  }
  TiledMap *none[3] = {NULL, NULL, NULL};
  EXPECT_EQ(findMapTargetClash(base.c_str(), none), MFC_TARGET_FREE);
  for (TiledMap *m : maps) releaseAppMap(t.app, m);
}

TEST(MapFileCommands, WhichMarkAGPXSaveWrites)
{
  TestApp t("MapFileSaveMark");
  ASSERT_NE(t.app, nullptr);
  AppBase *app = t.app;
  Sprite *route = addAppSprite(app, SPRITE_ROUTE);
  ASSERT_NE(route, nullptr);
  Waypt *a = addRouteWaypt(castRoute(route), LatLon{1, 2});
  addRouteWaypt(castRoute(route), LatLon{2, 3});
  Sprite *point = addAppSprite(app, SPRITE_WAYPOINT);
  ASSERT_NE(point, nullptr);

  setAppSpriteActive(app, route, a);
  EXPECT_EQ(getGPXSaveMark(app, MFC_SAVE_ROUTE_GPX), route);
  EXPECT_EQ(getGPXSaveMark(app, MFC_SAVE_WAYPT_GPX), route);  // a route point saves its route
  EXPECT_EQ(getGPXSaveMark(app, MFC_SAVE_TRACK_GPX), nullptr);
  EXPECT_EQ(getGPXSaveMark(app, MFC_SAVE_GPX), nullptr);      // all marks
  setAppSpriteActive(app, point, NULL);
  EXPECT_EQ(getGPXSaveMark(app, MFC_SAVE_WAYPT_GPX), point);
  EXPECT_EQ(getGPXSaveMark(app, MFC_SAVE_AREA_GPX), nullptr);
}

#ifndef _WIN32

std::string gpxText(const std::string &body)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
         body + "</gpx>\n";
}

std::string wpt(double lat, double lon, const char *name)
{
  char text[200];
  snprintf(text, sizeof text, "<wpt lat=\"%g\" lon=\"%g\"><name>%s</name></wpt>\n", lat, lon, name);
  return text;
}

// A map window with the Globe, the shipped GPX template in its program
// folder, and optionally a base map of its own that tasks may change.
struct FileFixture {
  TestApp t;
  MapView *view = nullptr;
  std::string scratch;

  explicit FileFixture(const char *name, int mapLo = -1, int mapHi = -1) : t(name)
  {
    if (!t.app) return;
    apptest::installTemplate(t.folder);
    scratch = t.folder + "\\work";
    makeMapFolder(scratch.c_str());
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    if (mapLo >= 0) apptest::showTestMap(t.app, view, t.folder + "\\maps\\Base", mapLo, mapHi);
    setMapViewLatLon(view, LatLon{10, 20}, 2);
    setNotifyAnswer(NOTIFY_ANSWER_NO);
  }
  ~FileFixture()
  {
    waitTasks();
    setSelectorStandIn(NULL);
    setNotifyAnswer(NOTIFY_ANSWER_NO);
    if (view) onMapViewClose(view);
  }
  void run(int command, const std::string &answer, intptr_t param = 0)
  {
    setSelectorStandIn(answer.c_str());
    runMapCommand(view, command, param);
    setSelectorStandIn(NULL);
  }
  void runNoSelector(int command) { runMapCommand(view, command, 0); }
  std::string work(const char *name) const { return scratch + "\\" + name; }
  void write(const char *name, const std::string &text) { orbtest::writeFile(orbtest::hostPath(work(name)), text); }
  std::string read(const std::string &path) { return orbtest::readFile(orbtest::hostPath(path)); }
  static bool waitTasks()
  {
    for (int i = 0; i < 3000 && countMapToolTasks() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return countMapToolTasks() == 0;
  }
};

std::string lastBox()
{
  return getLastNotification(NULL);
}

TEST(MapFileCommands, LoadGPXRecentresOnlyWhenTheMarksLieOutside)
{
  FileFixture f("MapFileLoad");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  f.write("near.gpx", gpxText(wpt(11, 21, "near")));
  f.write("far.gpx", gpxText(wpt(-60, 170, "far")));
  int boxes = countNotifications();
  f.run(MFC_LOAD_GPX, f.work("near.gpx"));
  ASSERT_NE(app->gpxFirst, nullptr);
  EXPECT_NEAR(f.view->lat, 10, 1e-6);
  EXPECT_NEAR(f.view->lon, 20, 1e-6);
  EXPECT_EQ(countNotifications(), boxes + 1);  // the reader's message
  EXPECT_EQ(lastBox().rfind("Orbelund ", 0), 0u) << lastBox();
  EXPECT_EQ(f.t.get("AppBase", "GPXLastLoad"), f.work("near.gpx"));

  f.run(MFC_LOAD_GPX, f.work("far.gpx"));
  EXPECT_NEAR(f.view->lat, -60, 0.5);
  EXPECT_NEAR(f.view->lon, 170, 0.5);
  EXPECT_EQ(f.view->zoom, 2);
  EXPECT_EQ(app->pendingView, f.view);
}

TEST(MapFileCommands, LoadGPXAsksBeforeReloadingAndQuietNamesShowNothing)
{
  FileFixture f("MapFileReload");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  f.write("_quiet.gpx", gpxText(wpt(11, 21, "one")));
  int boxes = countNotifications();
  f.run(MFC_LOAD_GPX, f.work("_quiet.gpx"));
  ASSERT_NE(app->gpxFirst, nullptr);
  EXPECT_EQ(countNotifications(), boxes);  // loaded silently
  EXPECT_EQ(f.t.get("AppBase", "GPXLastLoad"), "");
  GPX *first = app->gpxFirst;
  int marks = app->counts[APP_COUNT_WAYPOINT];

  // The same file again, its name spelt in capitals: No keeps the first load.
  std::string upper = f.work("_QUIET.GPX");
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  f.run(MFC_LOAD_GPX, upper);
  EXPECT_NE(strstr(lastBox().c_str(), "has already been loaded"), nullptr) << lastBox();
  EXPECT_EQ(app->gpxFirst, first);
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], marks);
  // While a modeless dialog is open (it may show one of those marks) the
  // reload is refused, even with Yes as the answer.
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  SysOrg *sysorg = makeSysOrgIn(NULL, NULL, f.t.folder.c_str());
  ASSERT_NE(sysorg, nullptr);
  HWND dialog = (HWND)0x1234;
  ASSERT_EQ(addSysOrgDialog(sysorg, dialog, DIALOG_GOTO), 0);
  app->sysorg = sysorg;
  f.run(MFC_LOAD_GPX, f.work("_quiet.gpx"));
  EXPECT_EQ(lastBox(), "Orbelund cannot safely reload the GPX file because there is an active dialog box.");
  EXPECT_EQ(app->gpxFirst, first);
  app->sysorg = NULL;
  dropSysOrgDialog(sysorg, dialog);
  freeSysOrg(sysorg);
  // Yes drops it with its marks and loads it again.
  f.run(MFC_LOAD_GPX, f.work("_quiet.gpx"));
  ASSERT_NE(app->gpxFirst, nullptr);
  EXPECT_EQ(app->gpxFirst->next, nullptr);
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], marks);
}

TEST(MapFileCommands, LoadGPXErrors)
{
  FileFixture f("MapFileLoadBad");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  f.write("bad.gpx", "<gpx><wpt lat=\"1\"");
  f.run(MFC_LOAD_GPX, f.work("bad.gpx"));
  EXPECT_EQ(lastBox().rfind("Orbelund GPX file could not be loaded: ", 0), 0u) << lastBox();
  EXPECT_EQ(app->gpxFirst, nullptr);
  // Nothing chosen: nothing happens.
  int boxes = countNotifications();
  f.runNoSelector(MFC_LOAD_GPX);
  EXPECT_EQ(countNotifications(), boxes);
  // A key that this program did not post is no file name.
  runMapCommand(f.view, MFC_LOAD_GPX, 12345);
  EXPECT_EQ(countNotifications(), boxes);
  // A posted name is loaded without asking.
  f.write("posted.gpx", gpxText(wpt(11, 21, "p")));
  intptr_t key = addMapWindowPayload(makeStringc(f.work("posted.gpx").c_str()));
  runMapCommand(f.view, MFC_LOAD_GPX, key);
  EXPECT_NE(app->gpxFirst, nullptr);
  EXPECT_EQ(countMapWindowPayloads(), 0);
  // A posted name longer than a path may be is refused, never cut.
  std::string longName = f.scratch + "\\" + std::string(300, 'a') + ".gpx";
  key = addMapWindowPayload(makeStringc(longName.c_str()));
  runMapCommand(f.view, MFC_LOAD_GPX, key);
  EXPECT_NE(strstr(lastBox().c_str(), "longer than 260"), nullptr) << lastBox();
  EXPECT_EQ(countMapWindowPayloads(), 0);
}

TEST(MapFileCommands, SaveGPXRoundTripsAndClearsUnsaved)
{
  FileFixture f("MapFileSave");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  // The start-up Scale is a mark too: without it there are none.
  ASSERT_EQ(dropAppSprite(app, getAppScale(app)), 0);
  int boxes = countNotifications();
  f.run(MFC_SAVE_GPX, f.work("none.gpx"));
  EXPECT_EQ(countNotifications(), boxes + 1);
  EXPECT_EQ(lastBox(), "No marks are defined, so there is nothing to save.");
  EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(f.work("none.gpx"))));

  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
  ASSERT_NE(mark, nullptr);
  setWayptLatLon(castWaypt(mark), LatLon{47.5, 8.25});
  boxes = countNotifications();
  f.run(MFC_SAVE_GPX, f.work("saved.gpx"));
  EXPECT_EQ(countNotifications(), boxes) << lastBox();
  EXPECT_EQ(getSpriteProperties(mark)->unsaved, 0);
  EXPECT_EQ(f.t.get("AppBase", "GPXLastSave"), f.work("saved.gpx"));
  std::string text = f.read(f.work("saved.gpx"));
  EXPECT_NE(text.find("<wpt lat=\"47.5"), std::string::npos) << text;

  // Read back by a second load: one waypoint at the same place.
  setAppSpriteActive(app, NULL, NULL);
  f.run(MFC_DELETE_MARKS, "");
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 0);
  f.run(MFC_LOAD_GPX, f.work("saved.gpx"));
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 1);
  ASSERT_NE(app->gpxFirst, nullptr);
  EXPECT_NEAR(app->gpxFirst->centreLat, 47.5, 1e-6);
  EXPECT_NEAR(app->gpxFirst->centreLon, 8.25, 1e-6);
}

TEST(MapFileCommands, AFailedGPXSaveLeavesTheOldFileAndTheFlags)
{
  FileFixture f("MapFileSaveFail");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
  ASSERT_NE(mark, nullptr);
  setWayptLatLon(castWaypt(mark), LatLon{1, 2});
  // Into a folder that does not exist.
  std::string path = f.work("missing\\x.gpx");
  f.run(MFC_SAVE_GPX, path);
  EXPECT_EQ(lastBox().rfind("Sorry, an error occurred while writing GPX data to '" + path + "' (rc=", 0), 0u)
      << lastBox();
  EXPECT_EQ(getSpriteProperties(mark)->unsaved, 1);
  EXPECT_EQ(f.t.get("AppBase", "GPXLastSave"), "");
  // Over the template's own file: refused, the template unchanged.
  std::string templPath = f.t.folder + "\\OrbelundTemplate.gpx";
  std::string before = f.read(templPath);
  f.run(MFC_SAVE_GPX, templPath);
  EXPECT_NE(strstr(lastBox().c_str(), "Sorry, an error occurred"), nullptr) << lastBox();
  EXPECT_EQ(f.read(templPath), before);
  // Without a template nothing is written.
  freeAppGPXTemplate(app);
  orbtest::writeFile(orbtest::hostPath(templPath), "not a template");
  savePersistent(f.t.settings, "AppBase", "GPXTemplate", NULL);
  f.run(MFC_SAVE_GPX, f.work("y.gpx"));
  EXPECT_EQ(lastBox(), "Orbelund GPX template is missing, so cannot save.");
  EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(f.work("y.gpx"))));
}

// Another spelling of the template's own file is still the template: saving
// there would replace it, and from the next start every save would be refused.
TEST(MapFileCommands, NoSpellingOfTheTemplatesFileIsSavedOver)
{
  FileFixture f("MapFileSaveTemplate");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
  ASSERT_NE(mark, nullptr);
  setWayptLatLon(castWaypt(mark), LatLon{1, 2});
  makeMapFolder((f.t.folder + "\\x").c_str());
  std::string templPath = f.t.folder + "\\OrbelundTemplate.gpx";
  std::string before = f.read(templPath);
  ASSERT_NE(before.find("<orbelund:template/>"), std::string::npos);
  const std::string spellings[] = {f.t.folder + "\\.\\OrbelundTemplate.gpx", f.t.folder + "\\x\\..\\OrbelundTemplate.gpx",
                                   f.t.folder + "\\\\OrbelundTemplate.gpx", f.t.folder + "/OrbelundTemplate.gpx"};
  for (const std::string &path : spellings) {
    f.run(MFC_SAVE_GPX, path);
    EXPECT_NE(strstr(lastBox().c_str(), "Sorry, an error occurred"), nullptr) << path << ": " << lastBox();
    EXPECT_EQ(f.read(templPath), before) << path;
    EXPECT_EQ(getSpriteProperties(mark)->unsaved, 1) << path;
  }
  // The template still serves after a fresh start.
  freeAppGPXTemplate(app);
  f.run(MFC_SAVE_GPX, f.work("after.gpx"));
  EXPECT_EQ(getSpriteProperties(mark)->unsaved, 0) << lastBox();
}

// While the file dialog of "save this mark" is open, another window deletes
// the mark and makes a new one that takes its memory and is active: the save
// must not write the new mark in its place.
struct SaveMeanwhile {
  AppBase *app;
  Sprite *chosen;
  bool reused = false;
};

void replaceChosen(void *context)
{
  SaveMeanwhile *m = (SaveMeanwhile *)context;
  uintptr_t old = (uintptr_t)m->chosen;
  dropAppSprite(m->app, m->chosen);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();  // the sanitizer holds freed memory back from reuse
#endif
  for (int i = 0; i < 5000 && !m->reused; i++) {
    Sprite *s = addAppSpriteUnsaved(m->app, SPRITE_WAYPOINT);
    if (!s) break;
    setWayptLatLon(castWaypt(s), LatLon{3, 4});
    setAppSpriteActive(m->app, s, NULL);
    m->reused = (uintptr_t)s == old;
  }
}

TEST(MapFileCommands, SavingOneMarkNeverSavesANewMarkMadeInItsPlace)
{
  FileFixture f("MapFileSaveMeanwhile");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  Sprite *mark = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
  ASSERT_NE(mark, nullptr);
  setWayptLatLon(castWaypt(mark), LatLon{1, 2});
  setAppSpriteActive(app, mark, NULL);
  SaveMeanwhile m{app, mark};
  setSelectorStandInDuring(replaceChosen, &m);
  f.run(MFC_SAVE_WAYPT_GPX, f.work("one.gpx"));
  setSelectorStandInDuring(NULL, NULL);
  EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(f.work("one.gpx"))));
  EXPECT_NE(getAppUnsaved(app), SPRITE_NONE);  // nothing was saved
  EXPECT_EQ(lastBox(), "The Waypoint was deleted while you chose the file, so nothing was saved.");
  if (!m.reused) GTEST_SKIP() << "no new mark took the deleted one's memory here";
}

// A mark of the type, named, with what its type needs to be written.
Sprite *namedMark(AppBase *app, int type, const char *name, double lat)
{
  Sprite *mark = addAppSpriteUnsaved(app, type);
  if (!mark) return NULL;
  Properties *p = getSpriteProperties(mark);
  freeString(p->name);
  p->name = makeStringc(name);
  switch (type) {
  case SPRITE_AREA: setAreaBounds(castArea(mark), LatLon{lat, 20}, LatLon{lat + 1, 21}); break;
  case SPRITE_ROUTE:
    addRouteWaypt(castRoute(mark), LatLon{lat, 20});
    addRouteWaypt(castRoute(mark), LatLon{lat + 1, 21});
    break;
  case SPRITE_TRACK: addTrackWaypt(castTrack(mark), NULL, LatLon{lat, 20}); break;
  case SPRITE_WAYPOINT: setWayptLatLon(castWaypt(mark), LatLon{lat, 20}); break;
  }
  return mark;
}

// While the file dialog is open, a redraw of any view makes the mark under
// the pointer active: the save still writes the mark chosen. A mark deleted
// meanwhile is not written, and the user hears why.
struct ChosenMeanwhile {
  AppBase *app;
  Sprite *chosen, *other;
  bool drop;
  static void happen(void *context)
  {
    ChosenMeanwhile *m = (ChosenMeanwhile *)context;
    if (m->drop) dropAppSprite(m->app, m->chosen);
    setAppSpriteActive(m->app, m->other, NULL);
  }
};

TEST(MapFileCommands, SavingOneMarkSavesTheMarkChosenWhateverIsActiveAfter)
{
  const struct {
    int command, type;
    const char *kind;
  } cases[] = {
      {MFC_SAVE_WAYPT_GPX, SPRITE_WAYPOINT, "Waypoint"}, {MFC_SAVE_AREA_GPX, SPRITE_AREA, "Area"},
      {MFC_SAVE_ROUTE_GPX, SPRITE_ROUTE, "Route"},       {MFC_SAVE_SCALE_GPX, SPRITE_SCALE, "Scale"},
      {MFC_SAVE_TRACK_GPX, SPRITE_TRACK, "Track"},
  };
  FileFixture f("MapFileSaveChosen");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  int n = 0;
  for (const auto &c : cases) {
    for (bool drop : {false, true}) {
      std::string label = std::string(c.kind) + (drop ? ", deleted" : ", another active");
      Sprite *chosen = namedMark(app, c.type, "Chosen", 10);
      Sprite *other = namedMark(app, c.type, "Other", 30);
      ASSERT_TRUE(chosen && other) << label;
      setAppSpriteActive(app, chosen, NULL);
      ChosenMeanwhile m{app, chosen, other, drop};
      std::string path = f.work(("one" + std::to_string(n++) + ".gpx").c_str());
      int boxes = countNotifications();
      setSelectorStandInDuring(ChosenMeanwhile::happen, &m);
      f.run(c.command, path);
      setSelectorStandInDuring(NULL, NULL);
      if (drop) {
        EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(path))) << label;
        EXPECT_EQ(countNotifications(), boxes + 1) << label;
        EXPECT_EQ(lastBox(), "The " + std::string(c.kind) + " was deleted while you chose the file, so nothing was saved.")
            << label;
      } else {
        EXPECT_EQ(countNotifications(), boxes) << label << ": " << lastBox();
        std::string text = f.read(path);
        EXPECT_NE(text.find("<name>Chosen</name>"), std::string::npos) << label << "\n" << text;
        EXPECT_EQ(text.find("Other"), std::string::npos) << label << "\n" << text;
        EXPECT_EQ(getSpriteProperties(chosen)->unsaved, 0) << label;
        EXPECT_EQ(getSpriteProperties(other)->unsaved, 1) << label;
        dropAppSprite(app, chosen);
      }
      dropAppSprite(app, other);
    }
  }
}

TEST(MapFileCommands, DeleteAllMarksAsksAboutUnsavedChanges)
{
  FileFixture f("MapFileDelete");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  ASSERT_NE(addAppSpriteUnsaved(app, SPRITE_WAYPOINT), nullptr);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  f.runNoSelector(MFC_DELETE_MARKS);
  EXPECT_EQ(lastBox().rfind("One Waypoint mark has been changed but not saved.\n", 0), 0u) << lastBox();
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 1);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  f.runNoSelector(MFC_DELETE_MARKS);
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 0);
  EXPECT_NE(getAppBackground(app), nullptr);
}

// Once every mark is saved nothing is at risk: deleting all marks and
// leaving go ahead without a question. Saving one mark saves only that one,
// so the question still names what is left.
TEST(MapFileCommands, AfterASaveNeitherDeletingAllNorLeavingAsks)
{
  enum { DELETE_ALL, CLOSE, SAVE_ONE };
  for (int action : {DELETE_ALL, CLOSE, SAVE_ONE}) {
    SCOPED_TRACE(action);
    FileFixture f("MapFileSavedThenLeave");
    ASSERT_NE(f.view, nullptr);
    AppBase *app = f.t.app;
    // A waypoint read from a file and moved since, and marks of every kind
    // a user makes: each is unsaved work.
    f.write("camp.gpx", gpxText(wpt(10.2, 20.2, "Camp")));
    f.run(MFC_LOAD_GPX, f.work("camp.gpx"));
    Waypt *camp = castWaypt(getAppSpriteLast(app));
    ASSERT_NE(camp, nullptr);
    ASSERT_NE(camp->properties->source, nullptr);
    setWayptLatLon(camp, LatLon{10.3, 20.3});
    ASSERT_EQ(getAppUnsaved(app), SPRITE_WAYPOINT);
    for (int command : {222, 234, 283}) f.runNoSelector(command);
    Sprite *scale = addAppSpriteUnsaved(app, SPRITE_SCALE);
    Track *track = castTrack(addAppSpriteUnsaved(app, SPRITE_TRACK));
    ASSERT_TRUE(scale && track);
    TrackSeg *seg = addTrackSeg(track);
    ASSERT_NE(seg, nullptr);
    addTrackWaypt(track, seg, LatLon{10, 20});
    addTrackWaypt(track, seg, LatLon{10.5, 20.5});
    ASSERT_EQ(app->counts[APP_COUNT_AREA] + app->counts[APP_COUNT_ROUTE] + app->counts[APP_COUNT_WAYPOINT], 4);
    ASSERT_EQ(getAppUnsaved(app), SPRITE_MULTIPLE);
    int boxes = countNotifications();
    if (action == SAVE_ONE) {
      Sprite *route = NULL;
      for (Sprite *s = app->markFirst; s; s = s->next)
        if (s->type == SPRITE_ROUTE) route = s;
      setAppSpriteActive(app, route, NULL);
      f.run(MFC_SAVE_ROUTE_GPX, f.work("route.gpx"));
      ASSERT_EQ(countNotifications(), boxes) << lastBox();
      // The waypoints, the area, the scale and the track are still unsaved.
      f.runNoSelector(MFC_DELETE_MARKS);
      EXPECT_EQ(countNotifications(), boxes + 1);
      EXPECT_EQ(lastBox().rfind("Multiple marks have been changed but not saved.\n", 0), 0u) << lastBox();
      EXPECT_EQ(app->counts[APP_COUNT_ROUTE], 1);  // No kept them
      continue;
    }
    f.run(MFC_SAVE_GPX, f.work("all.gpx"));
    ASSERT_EQ(countNotifications(), boxes) << lastBox();
    if (action == DELETE_ALL) {
      f.runNoSelector(MFC_DELETE_MARKS);
      EXPECT_EQ(countNotifications(), boxes) << lastBox();
      EXPECT_EQ(hasAppMarks(app), 0);
    } else {
      winclient(getWindowHandle(f.view->window), MW_CLOSE, 0, 0);
      EXPECT_EQ(countNotifications(), boxes) << lastBox();
      bool open = isAppView(app, f.view);
      EXPECT_FALSE(open);
      if (!open) f.view = nullptr;  // closed and freed
    }
  }
}

// exiftool's value of a tag, numerically; "" without exiftool or tag.
std::string exifValue(const std::string &path, const char *tag)
{
  std::string command = "exiftool -n -s3 -" + std::string(tag) + " '" + path + "' 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return "";
  char line[200] = "";
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(MapFileCommands, SaveViewAsPNGOrJPEGByTheNamesExtension)
{
  FileFixture f("MapFileView");
  ASSERT_NE(f.view, nullptr);
  // Capitals still mean PNG.
  std::string png = f.work("view.PNG");
  int boxes = countNotifications();
  f.run(MFC_SAVE_VIEW, png);
  EXPECT_EQ(countNotifications(), boxes) << lastBox();
  std::string pngBytes = f.read(png);
  ASSERT_GT(pngBytes.size(), 24u);
  EXPECT_EQ(pngBytes.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (uint32_t)(unsigned char)pngBytes[at] << 24 | (uint32_t)(unsigned char)pngBytes[at + 1] << 16 |
           (uint32_t)(unsigned char)pngBytes[at + 2] << 8 | (uint32_t)(unsigned char)pngBytes[at + 3];
  };
  Canvas *canvas = f.view->window->canvas;
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(be32(16), (uint32_t)canvas->width);  // the header's width and height
  EXPECT_EQ(be32(20), (uint32_t)canvas->height);
  EXPECT_EQ(f.t.get("AppBase", "ImageSave"), png);
  EXPECT_EQ(std::string(getMapCommandLastOpen()), png);

  std::string jpeg = f.work("view.jpeg");
  f.run(MFC_SAVE_VIEW, jpeg);
  EXPECT_EQ(countNotifications(), boxes) << lastBox();
  std::string bytes = f.read(jpeg);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ((unsigned char)bytes[0], 0xFF);
  EXPECT_EQ((unsigned char)bytes[1], 0xD8);
  std::string host = orbtest::hostPath(jpeg);
  if (exifValue(host, "ImageWidth").empty()) GTEST_SKIP() << "exiftool is not installed";
  EXPECT_NEAR(atof(exifValue(host, "GPSLatitude").c_str()), 10, 1e-4);
  EXPECT_NEAR(atof(exifValue(host, "GPSLongitude").c_str()), 20, 1e-4);
  // 300 dots per inch, said alike by the Exif block and the JFIF segment.
  for (const char *group : {"IFD0", "JFIF"}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(exifValue(host, (std::string(group) + ":XResolution").c_str()), "300");
    EXPECT_EQ(exifValue(host, (std::string(group) + ":YResolution").c_str()), "300");
  }
  EXPECT_EQ(exifValue(host, "IFD0:ResolutionUnit"), "2");  // inches in Exif's numbering
  EXPECT_EQ(exifValue(host, "JFIF:ResolutionUnit"), "1");  // and in JFIF's
  // The view has no bearing, so no reference for one either.
  EXPECT_EQ(exifValue(host, "GPSImgDirection"), "");
  EXPECT_EQ(exifValue(host, "GPSImgDirectionRef"), "");
  EXPECT_EQ(exifValue(host, "ImageWidth"), std::to_string(canvas->width));
  EXPECT_EQ(exifValue(host, "Software"), "Orbelund 2.47");
}

// A save offers the name of the last file it wrote, in the folder it was
// written to (the dialog shows it selected, so a typed name replaces it):
// the picture saves as the GPX saves. A first save offers no name.
TEST(MapFileCommands, SavesOfferTheLastNameSavedTo)
{
  FileFixture f("MapFileSaveNames");
  ASSERT_NE(f.view, nullptr);
  ASSERT_NE(addAppSpriteUnsaved(f.t.app, SPRITE_WAYPOINT), nullptr);
  // The GPX save offers the last file's name; a picture save starts with
  // none, in the last picture's folder.
  struct Case {
    int command;
    const char *first, *second;
    bool offersLast;
  } cases[] = {
      {MFC_SAVE_VIEW, "view one.png", "view 2.jpg", false},
      {MFC_SAVE_GPX, "marks.gpx", "more marks.gpx", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    f.run(c.command, f.work(c.first));
    EXPECT_STREQ(getSelectorStandInDefault(), "");
    f.run(c.command, f.work(c.second));
    EXPECT_STREQ(getSelectorStandInDefault(), c.offersLast ? c.first : "");
    f.run(c.command, f.work(c.first));
    EXPECT_STREQ(getSelectorStandInDefault(), c.offersLast ? c.second : "");
  }
}

TEST(MapFileCommands, SaveViewRefusesOtherExtensions)
{
  FileFixture f("MapFileViewBad");
  ASSERT_NE(f.view, nullptr);
  // An extension of the images filter that is neither PNG nor JPEG is kept
  // by the selector and refused by the writer (one outside the filter would
  // get ".jpg" added).
  std::string path = f.work("view.gif");
  f.run(MFC_SAVE_VIEW, path);
  EXPECT_EQ(lastBox(), "Sorry, an error occurred while saving image to '" + path + "' (rc=-25).");
  EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(path)));
  EXPECT_EQ(f.t.get("AppBase", "ImageSave"), "");
  // A PNG into a folder that does not exist fails with a message, not silently.
  std::string missing = f.work("none\\view.png");
  f.run(MFC_SAVE_VIEW, missing);
  EXPECT_EQ(lastBox().rfind("Sorry, an error occurred while saving image to '" + missing, 0), 0u) << lastBox();
}

// The active Area's part of the maps as a picture (227) and as a map (124):
// the picture is the Area's Region at the view's zoom, the map holds the
// Area at the base map's highest zoom.
TEST(MapFileCommands, AnAreaSavedAsPictureAndAsMap)
{
  FileFixture f("MapFileArea", 1, 3);
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  // Without an active Area nothing is drawn or asked.
  int boxes = countNotifications();
  f.run(MFC_AREA_AS_IMAGE, f.work("none.png"));
  EXPECT_EQ(lastBox().rfind("Sorry; could not create region to save.", 0), 0u) << lastBox();
  EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(f.work("none.png"))));
  runMapCommand(f.view, 222, 0);  // a new area within the view
  Sprite *mark = getAppSpriteLast(app);
  ASSERT_EQ(getSpriteType(mark), SPRITE_AREA);
  setAppSpriteActive(app, mark, NULL);
  Region *r = getAreaRegion(castArea(mark), f.view->zoom);
  ASSERT_NE(r, nullptr);
  uint32_t w = (uint32_t)(r->E - r->W + 1), h = (uint32_t)(r->N - r->S + 1);
  freeRegion(r);
  boxes = countNotifications();
  std::string png = f.work("area.png");
  f.run(MFC_AREA_AS_IMAGE, png);
  EXPECT_EQ(countNotifications(), boxes) << lastBox();
  std::string bytes = f.read(png);
  ASSERT_GT(bytes.size(), 24u);
  auto be32 = [&](size_t at) {
    return (uint32_t)(unsigned char)bytes[at] << 24 | (uint32_t)(unsigned char)bytes[at + 1] << 16 |
           (uint32_t)(unsigned char)bytes[at + 2] << 8 | (uint32_t)(unsigned char)bytes[at + 3];
  };
  EXPECT_EQ(be32(16), w);
  EXPECT_EQ(be32(20), h);

  std::string target = f.work("areamap");
  makeMapFolder(target.c_str());
  f.run(MFC_AREA_AS_MAP, target);
  ASSERT_TRUE(FileFixture::waitTasks());
  TiledMap *copy = addAppMap(app, "OBMap", target.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(hasTiledMapZoom(copy, 3)) << lastBox();
  releaseAppMap(app, copy);
}

// The area chosen for "Save area as map" is found by its number after the
// folder dialog: the task runs on it though another area became active, and
// not at all, with a word, when it was deleted meanwhile.
TEST(MapFileCommands, AnAreaSavedAsMapIsTheAreaChosen)
{
  FileFixture f("MapFileAreaChosen", 1, 3);
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  for (bool drop : {false, true}) {
    std::string label = drop ? "deleted" : "another active";
    Sprite *chosen = namedMark(app, SPRITE_AREA, "Chosen", 10);
    Sprite *other = namedMark(app, SPRITE_AREA, "Other", -50);  // tiles of its own, far south
    ASSERT_TRUE(chosen && other);
    setAppSpriteActive(app, chosen, NULL);
    std::string target = f.work(drop ? "dropped" : "moved");
    makeMapFolder(target.c_str());
    ChosenMeanwhile m{app, chosen, other, drop};
    int boxes = countNotifications();
    setSelectorStandInDuring(ChosenMeanwhile::happen, &m);
    f.run(MFC_AREA_AS_MAP, target);
    setSelectorStandInDuring(NULL, NULL);
    ASSERT_TRUE(FileFixture::waitTasks());
    if (drop) {
      EXPECT_EQ(countNotifications(), boxes + 1) << label;
      EXPECT_EQ(lastBox(), "The area was deleted while you chose the folder, so it was not saved as a map.");
      EXPECT_EQ(isdirempty(target.c_str()), 1) << label << ": nothing written";
    } else {
      // Written at the map's highest zoom, around the chosen area only.
      TiledMap *copy = addAppMap(app, "OBMap", target.c_str());
      ASSERT_NE(copy, nullptr) << lastBox();
      Region *r = getTiledMapBounds(copy, 3);
      ASSERT_NE(r, nullptr) << lastBox();
      int gx = 0, gy = 0;
      LatLonToGXY(LatLon{10.5, 20.5}, 3, &gx, &gy);
      EXPECT_TRUE(gx >= r->W && gx <= r->E && gy >= r->S && gy <= r->N) << label;
      LatLonToGXY(LatLon{-49.5, 20.5}, 3, &gx, &gy);
      EXPECT_FALSE(gy >= r->S && gy <= r->N) << label << ": the other area was written";
      freeRegion(r);
      releaseAppMap(app, copy);
      dropAppSprite(app, chosen);
    }
    dropAppSprite(app, other);
  }
}

TEST(MapFileCommands, ViewAsMapIsRefusedOnTheViewsMapsOrInsideThem)
{
  FileFixture f("MapFileSubsetRefused", 1, 3);
  ASSERT_NE(f.view, nullptr);
  std::string base = getTiledMapPath(f.view->maps[0]);
  std::string over = f.t.folder + "\\maps\\Over", third = f.t.folder + "\\maps\\Third";
  for (int slot : {1, 2}) {
    const std::string &folder = slot == 1 ? over : third;
    ASSERT_EQ(apptest::writeTestMap(folder, 1, 3), 0);
    TiledMap *map = addAppMap(f.t.app, "OBMap", folder.c_str());
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(setMapViewMap(f.view, map, slot), 0);
  }
  const char *onBase = "Cannot write subset map onto the source map; please try again (re-select folder).";
  const char *onOver = "Cannot write subset map onto overlay map 1; please try again (re-select folder).";
  const char *onThird = "Cannot write subset map onto overlay map 2; please try again (re-select folder).";
  struct Case {
    std::string folder;
    const char *box;
  } cases[] = {
      {base, onBase},           {base + "\\", onBase},          {base + "\\inner", onBase},
      {over, onOver},           {over + "\\inner\\x", onOver}, {third, onThird},
      {third + "\\inner", onThird},
  };
  for (const Case &c : cases) {
    f.run(MFC_VIEW_AS_MAP, c.folder);
    EXPECT_EQ(lastBox(), c.box) << c.folder;
    EXPECT_EQ(countMapToolTasks(), 0);
  }
  // The same for an area written as a map.
  Sprite *area = addAppSprite(f.t.app, SPRITE_AREA);
  ASSERT_NE(area, nullptr);
  ASSERT_GE(setAreaBounds(castArea(area), LatLon{0, 0}, LatLon{10, 10}), 0);
  setAppSpriteActive(f.t.app, area, NULL);
  f.run(MFC_AREA_AS_MAP, third + "\\inner");
  EXPECT_EQ(lastBox(), "Cannot write area onto overlay map 2; please try again (re-select folder).");
  for (const std::string &folder : {base, over, third}) EXPECT_FALSE(isdir((folder + "\\inner").c_str())) << folder;
}

TEST(MapFileCommands, ViewAsMapWritesANewMapOnAWorker)
{
  FileFixture f("MapFileSubset", 1, 3);
  ASSERT_NE(f.view, nullptr);
  std::string target = f.work("subset");
  makeMapFolder(target.c_str());
  f.run(MFC_VIEW_AS_MAP, target);
  ASSERT_TRUE(FileFixture::waitTasks());
  EXPECT_EQ(lastBox().find("error"), std::string::npos) << lastBox();
  TiledMap *copy = addAppMap(f.t.app, "OBMap", target.c_str());
  ASSERT_NE(copy, nullptr);
  for (int z = 1; z <= 3; z++) EXPECT_TRUE(hasTiledMapZoom(copy, z)) << z;
  releaseAppMap(f.t.app, copy);
  // The task's end asked the window for a redraw.
  EXPECT_GE(apptest::takeWindowPosts(f.view->window, MWC_REDRAW), 1);
}

TEST(MapFileCommands, ATaskDoesNotStartWhileAnotherHoldsTheProgressBox)
{
  FileFixture f("MapFileBusy", 1, 3);
  ASSERT_NE(f.view, nullptr);
  ProgressBox *other = makeProgressBox(f.t.app, f.view->window, "other", 1);
  ASSERT_NE(other, nullptr);
  std::string target = f.work("busy");
  makeMapFolder(target.c_str());
  f.run(MFC_VIEW_AS_MAP, target);
  EXPECT_EQ(lastBox(), "Sorry, another map task is running, so this one cannot start.  Please wait for it to end (or "
                       "cancel it) and then try again.");
  EXPECT_EQ(countMapToolTasks(), 0);
  closeProgressBox(other);
}

// A base map that the application does not list (so no reference to it can
// be taken for the task) is named in the refusal.
TEST(MapFileCommands, ATaskWhoseMapCannotBeHeldSaysWhich)
{
  FileFixture f("MapFileUnheld", 1, 3);
  ASSERT_NE(f.view, nullptr);
  TiledMap *listed = f.view->maps[0];
  TiledMap *unlisted = makeTiledMap(NULL, getTiledMapPath(listed), "OBMap");
  ASSERT_NE(unlisted, nullptr);
  f.view->maps[0] = unlisted;
  std::string target = f.work("unheld");
  makeMapFolder(target.c_str());
  f.run(MFC_VIEW_AS_MAP, target);
  EXPECT_EQ(lastBox(), "Sorry, the map 'Base' could not be held for the map task, so it cannot start.");
  EXPECT_EQ(countMapToolTasks(), 0);
  // Another task can start: the refused one left its box closed.
  ProgressBox *box = makeProgressBox(f.t.app, f.view->window, "next", 1);
  EXPECT_NE(box, nullptr);
  closeProgressBox(box);
  f.view->maps[0] = listed;
  freeTiledMap(unlisted);
}

TEST(MapFileCommands, LayerCommandsRefuseWhatCannotBeDone)
{
  FileFixture f("MapFileLayer", 1, 3);
  ASSERT_NE(f.view, nullptr);
  std::string base = getTiledMapPath(f.view->maps[0]);
  // Copying a layer onto itself: the same map at the same zoom.
  f.run(MFC_COPY_LAYER, base);
  EXPECT_EQ(lastBox(),
            "Layer 2 is in this map and it already has data in it, so it would be unsafe to continue.  Please try "
            "again (re-select folder).");
  EXPECT_EQ(countMapToolTasks(), 0);
  // Compressing zoom 1 into 0 of a map without zoom 0 works; a layer without
  // data is refused without asking for a folder.
  setMapViewLatLon(f.view, LatLon{10, 20}, 0);
  int boxes = countNotifications();
  f.run(MFC_COMPRESS_LAYER, f.work("never"));
  EXPECT_EQ(countNotifications(), boxes);
  EXPECT_FALSE(isdir(f.work("never").c_str()));
  // Deleting: a layer without data, then No, then Yes.
  f.runNoSelector(MFC_DELETE_LAYER);
  EXPECT_NE(strstr(lastBox().c_str(), "has no data for this layer (zoom 0)"), nullptr) << lastBox();
  setMapViewLatLon(f.view, LatLon{10, 20}, 3);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  f.runNoSelector(MFC_DELETE_LAYER);
  EXPECT_NE(strstr(lastBox().c_str(), "permanently delete the map data for this layer (zoom=3)"), nullptr);
  EXPECT_TRUE(hasTiledMapZoom(f.view->maps[0], 3));
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  f.runNoSelector(MFC_DELETE_LAYER);
  ASSERT_TRUE(FileFixture::waitTasks());
  EXPECT_FALSE(hasTiledMapZoom(f.view->maps[0], 3)) << lastBox();
}

// The layer deleted is the base map's, whatever the view shows above it:
// the question names that map, as the result will.
TEST(MapFileCommands, TheDeleteLayerQuestionNamesTheMapWhoseLayerGoes)
{
  FileFixture f("MapFileDeleteWhose");
  ASSERT_NE(f.view, nullptr);
  TiledMap *globe = f.view->maps[0];
  ASSERT_NE(globe, nullptr);
  std::string atlas = f.t.folder + "\\maps\\Atlas";
  ASSERT_EQ(apptest::writeTestMap(atlas, 0, 2), 0);
  TiledMap *over = addAppMap(f.t.app, "OBMap", atlas.c_str());
  ASSERT_NE(over, nullptr);
  ASSERT_EQ(setMapViewMap(f.view, over, 1), 0);
  setMapViewLatLon(f.view, LatLon{10, 20}, 1);
  int shown = countNotifications();
  f.runNoSelector(MFC_DELETE_LAYER);
  EXPECT_EQ(countNotifications(), shown + 1);
  EXPECT_EQ(lastBox(), "This will permanently delete the map data for this layer (zoom=1).  Please confirm that you "
                       "want to continue.\n['Globe'.]\n\nChoose Yes to continue, or No to cancel the deletion.");
  EXPECT_TRUE(hasTiledMapZoom(globe, 1));
  EXPECT_TRUE(hasTiledMapZoom(over, 1));
  EXPECT_EQ(countMapToolTasks(), 0);
}

TEST(MapFileCommands, DeletingTheOnlyLayerIsRefused)
{
  FileFixture f("MapFileOneLayer", 2, 2);
  ASSERT_NE(f.view, nullptr);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  f.runNoSelector(MFC_DELETE_LAYER);
  EXPECT_EQ(lastBox(), "The map has only one layer (zoom 2), so the layer cannot be deleted.");
  EXPECT_EQ(countMapToolTasks(), 0);
  EXPECT_TRUE(hasTiledMapZoom(f.view->maps[0], 2));
}

TEST(MapFileCommands, CompressAndCopyALayerIntoAnotherMap)
{
  FileFixture f("MapFileCompress", 1, 3);
  ASSERT_NE(f.view, nullptr);
  std::string target = f.work("target");
  makeMapFolder(target.c_str());
  setMapViewLatLon(f.view, LatLon{10, 20}, 3);
  f.run(MFC_COMPRESS_LAYER, target);
  ASSERT_TRUE(FileFixture::waitTasks());
  TiledMap *map = addAppMap(f.t.app, "OBMap", target.c_str());
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(hasTiledMapZoom(map, 2)) << lastBox();
  EXPECT_FALSE(hasTiledMapZoom(map, 3));
  releaseAppMap(f.t.app, map);
  // Copying zoom 2 into the same map asks first, since it has data there now.
  setMapViewLatLon(f.view, LatLon{10, 20}, 2);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  f.run(MFC_COPY_LAYER, target);
  EXPECT_NE(strstr(lastBox().c_str(), "layer 2 already contains data"), nullptr) << lastBox();
  EXPECT_EQ(countMapToolTasks(), 0);
}

#endif  // _WIN32

#ifdef _WIN32
// Under Wine the commands run on a real map window with the real dialogs:
// the selector answers with a prepared name (its test hook), and a timer of
// this thread answers every notification box the way a user would, keeping
// its text. A timer, not a thread: the boxes' modal loops and pumpUntil run
// it, so nothing ever waits on a thread that waits on this one (a helper
// thread reading a title here sends WM_GETTEXT to this thread, and hung for
// good when it did so while this thread was joining it).
struct BoxAnswerer {
  std::vector<std::string> texts;
  int yes = 0;
  UINT_PTR timer = 0;
  static BoxAnswerer *active;
  // A dialog to look at before answering a box whose text begins with
  // watchPrefix: the box is answered once the dialog's time text (control
  // 13) is final, or after a minute (a loaded machine has taken more than
  // three seconds to tick the box); what its controls showed then is
  // kept.
  HWND watch = NULL;
  std::string watchPrefix;
  // Called with a box's text at each tick; the box is answered once it
  // returns true (meanwhile the box's own loop runs the thread's messages).
  std::function<bool(const std::string &text)> beforeAnswer;
  DWORD watchSince = 0;
  std::string watchStatus, watchTime;
  int watchCancelEnabled = -1;

  BoxAnswerer()
  {
    active = this;
    timer = SetTimer(NULL, 0, 20, tick);
  }
  ~BoxAnswerer()
  {
    KillTimer(NULL, timer);
    active = nullptr;
  }
  static VOID CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
  {
    if (active) EnumWindows(visit, (LPARAM)active);
  }
  static BOOL CALLBACK visit(HWND window, LPARAM self)
  {
    char kind[50] = "";
    WCHAR title[100] = L"";
    GetClassNameA(window, kind, sizeof kind);
    // Reads the title without a message, so a busy thread cannot stall this one.
    InternalGetWindowText(window, title, 100);
    if (strcmp(kind, "#32770") || wcscmp(title, L"Orbelund notification") || !IsWindowVisible(window)) return TRUE;
    BoxAnswerer *a = (BoxAnswerer *)self;
    char text[NOTIFY_TEXT_SIZE] = "";
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    if (a->watch && !a->watchPrefix.empty() && std::string(text).rfind(a->watchPrefix, 0) == 0 && IsWindow(a->watch)) {
      char status[100] = "", time[100] = "";
      GetDlgItemTextA(a->watch, 11, status, sizeof status);
      GetDlgItemTextA(a->watch, 13, time, sizeof time);
      if (!a->watchSince) a->watchSince = GetTickCount();
      bool final = strncmp(time, "Elapsed time", 12) == 0 || strcmp(time, "(Operation cancelled.)") == 0;
      if (!final && GetTickCount() - a->watchSince < 60000) return TRUE;
      a->watchStatus = status;
      a->watchTime = time;
      a->watchCancelEnabled = IsWindowEnabled(GetDlgItem(a->watch, 91)) ? 1 : 0;
      a->watch = NULL;
    }
    if (a->beforeAnswer && !a->beforeAnswer(text)) return TRUE;
    a->texts.push_back(text);
    int button = GetDlgItem(window, IDYES) ? (a->yes ? IDYES : IDNO) : IDOK;
    SendMessageA(window, WM_COMMAND, button, 0);
    return TRUE;
  }
  std::string last() { return texts.empty() ? "" : texts.back(); }
  bool seen(const std::string &part)
  {
    for (const std::string &t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  bool said(const std::string &whole)
  {
    for (const std::string &t : texts)
      if (t == whole) return true;
    return false;
  }
  size_t count() { return texts.size(); }
};
BoxAnswerer *BoxAnswerer::active = nullptr;

// Runs the window's messages for a while, or until done() holds.
template <class Done>
bool pumpUntil(Done done, int milliseconds = 20000)
{
  DWORD end = GetTickCount() + (DWORD)milliseconds;
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (done()) return true;
    if ((int)(end - GetTickCount()) <= 0) return false;
    Sleep(10);
  }
}

struct WineFixture {
  TestApp t;
  SysOrg *sysorg = nullptr;
  MapView *view = nullptr;
  std::string scratch;
  BoxAnswerer boxes;

  WineFixture(const char *name, int mapLo, int mapHi) : t(name)
  {
    sysorg = makeSysOrgIn(NULL, NULL, t.folder.c_str());
    if (!t.app || !sysorg) return;
    t.app->sysorg = sysorg;
    std::string templ = orbtest::readFile(std::string(ORB_SOURCE_DIR) + "/src/marks/OrbelundTemplate.gpx");
    orbtest::writeFile(t.folder + "\\OrbelundTemplate.gpx", templ);
    scratch = t.folder + "\\work dir.1";
    makeMapFolder(scratch.c_str());
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    apptest::showTestMap(t.app, view, t.folder + "\\maps\\Base", mapLo, mapHi);
    setMapViewLatLon(view, LatLon{10, 20}, 2);
  }
  ~WineFixture()
  {
    pumpUntil([] { return countMapToolTasks() == 0; });
    setSelectorStandIn(NULL);
    if (view) onMapViewClose(view);
    pumpUntil([] { return false; }, 100);
    if (t.app) t.app->sysorg = NULL;
    freeSysOrg(sysorg);
  }
  void run(int command, const std::string &answer)
  {
    setSelectorStandIn(answer.c_str());
    runMapCommand(view, command, 0);
    setSelectorStandIn(NULL);
  }
  std::string work(const char *name) const { return scratch + "\\" + name; }
};

TEST(MapFileCommandsWindows, TheSelectorHookAnswersWithThePreparedName)
{
  char path[SELECTOR_PATH_SIZE] = "C:\\";
  setSelectorStandIn("C:\\Orbelund 1.0\\trip");
  EXPECT_EQ(selectorSave(NULL, SEL_GPX, path, NULL), SELECTOR_CHOSEN);
  EXPECT_STREQ(path, "C:\\Orbelund 1.0\\trip.gpx");  // the type's extension added
  setSelectorStandIn("C:\\maps\\New map");
  EXPECT_EQ(selectorSave(NULL, SEL_OBMAP, path, NULL), SELECTOR_CHOSEN);
  EXPECT_STREQ(path, "C:\\maps\\New map");
}

TEST(MapFileCommandsWindows, SaveViewAndGPXOnARealWindow)
{
  WineFixture f("MapFileWine", 1, 3);
  ASSERT_NE(f.view, nullptr);
  ASSERT_NE(f.view->maps[0], nullptr);
  std::string png = f.work("view.png"), jpeg = f.work("view.jpg");
  f.run(MFC_SAVE_VIEW, png);
  f.run(MFC_SAVE_VIEW, jpeg);
  EXPECT_EQ(f.boxes.count(), 0u) << f.boxes.last();
  std::string a = orbtest::readFile(png), b = orbtest::readFile(jpeg);
  ASSERT_GT(a.size(), 24u);
  EXPECT_EQ(a.substr(1, 3), "PNG");
  ASSERT_GT(b.size(), 2u);
  EXPECT_EQ(b.substr(0, 2), "\xFF\xD8");
  // The Exif segment with its GPS position follows at once.
  EXPECT_NE(b.find("Exif"), std::string::npos);
  EXPECT_NE(b.find("Orbelund 2.47"), std::string::npos);
  EXPECT_NE(b.find(std::string("\x88\x25\x00\x04", 4)), std::string::npos);  // the GPS directory's entry

  Sprite *mark = addAppSpriteUnsaved(f.t.app, SPRITE_WAYPOINT);
  ASSERT_NE(mark, nullptr);
  setWayptLatLon(castWaypt(mark), LatLon{47.5, 8.25});
  f.run(MFC_SAVE_GPX, f.work("marks.gpx"));
  EXPECT_EQ(f.boxes.count(), 0u) << f.boxes.last();
  EXPECT_EQ(getSpriteProperties(mark)->unsaved, 0);
  f.boxes.yes = 1;
  f.run(MFC_DELETE_MARKS, "");
  pumpUntil([&] { return f.t.app->counts[APP_COUNT_WAYPOINT] == 0; }, 2000);
  EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 0);
  f.run(MFC_LOAD_GPX, f.work("marks.gpx"));
  EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1);
  ASSERT_NE(f.t.app->gpxFirst, nullptr);
  EXPECT_NEAR(f.t.app->gpxFirst->centreLat, 47.5, 1e-6);
}

// While a box whose text holds question is open: a file handed over to the
// window as a second start hands its line over (sent, and answered at once),
// then the box's loop left to run the window's queue a while before the box
// is answered; the waypoints there were then, in inside.
struct HandOverDuring {
  HWND window;
  std::string file, question;
  AppBase *app;
  int ticks = 0, inside = -1;
  bool asked = false;
  HandOverDuring(HWND w, const std::string &f, const std::string &q, AppBase *a) : window(w), file(f), question(q), app(a) {}
  std::function<bool(const std::string &)> answer()
  {
    return [this](const std::string &text) {
      if (text.find(question) == std::string::npos) return true;
      asked = true;
      if (ticks++ == 0) {
        std::string line = "\"" + file + "\"";
        COPYDATASTRUCT data = {MW_COPYDATA_ID, (DWORD)line.size() + 1, (void *)line.c_str()};
        EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, (LPARAM)&data), 1);
        return false;
      }
      if (ticks < 25) return false;
      inside = app->counts[APP_COUNT_WAYPOINT];
      return true;
    };
  }
};

// With one unsaved waypoint, Delete all marks (sent to the window as the
// menu sends it) asks; a second start hands a file over while the real box
// is open: it is loaded once Yes is answered, and stays.
TEST(MapFileCommandsWindows, AFileHandedOverWhileAQuestionIsOpenWaitsForTheAnswer)
{
  WineFixture f("MapFileWineHandover", 1, 3);
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  HWND window = getWindowHandle(f.view->window);
  uint32_t unsaved = addAppSpriteUnsaved(app, SPRITE_WAYPOINT)->serial;
  std::string file = f.work("other.gpx");
  ASSERT_TRUE(orbtest::writeFile(file, "<gpx version=\"1.1\" creator=\"t\"><wpt lat=\"1\" lon=\"2\"/></gpx>\n"));
  HandOverDuring during(window, file, "delete all marks", app);
  f.boxes.yes = 1;
  f.boxes.beforeAnswer = during.answer();
  SendMessageA(window, WM_COMMAND, MFC_DELETE_MARKS, 0);
  EXPECT_TRUE(pumpUntil([&] { return app->gpxFirst && countLoadBatches() == 0; }));
  EXPECT_EQ(during.inside, 1) << "the file was loaded inside the question";
  EXPECT_EQ(findAppSprite(app, unsaved), nullptr);
  ASSERT_NE(app->gpxFirst, nullptr);
  EXPECT_EQ(std::string(getGPXsource(app->gpxFirst)), file);
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 1);
  EXPECT_TRUE(f.boxes.seen("successfully loaded the file")) << f.boxes.last();
}

// The questions of the modeless boxes (Go-to: a place outside the map; the
// properties box: select an icon again) let the window's messages run too:
// a file handed over meanwhile waits for the answer.
TEST(MapFileCommandsWindows, AFileHandedOverWhileABoxAsksWaitsForTheAnswer)
{
  for (int box : {DIALOG_GOTO, DIALOG_PROPERTIES}) {
    SCOPED_TRACE(box == DIALOG_GOTO ? "Go-to" : "Properties");
    WineFixture f(box == DIALOG_GOTO ? "MapFileWineGotoAsks" : "MapFileWinePropertiesAsks", 1, 3);
    ASSERT_NE(f.view, nullptr);
    AppBase *app = f.t.app;
    HWND window = getWindowHandle(f.view->window);
    Sprite *mark = addAppSprite(app, SPRITE_WAYPOINT);
    ASSERT_NE(mark, nullptr);
    setWayptLatLon(castWaypt(mark), LatLon{10, 20});
    std::string file = f.work("other.gpx"), notPicture = f.work("not a picture.png");
    ASSERT_TRUE(orbtest::writeFile(file, "<gpx version=\"1.1\" creator=\"t\"><wpt lat=\"1\" lon=\"2\"/></gpx>\n"));
    ASSERT_TRUE(orbtest::writeFile(notPicture, "text"));
    HandOverDuring during(window, file,
                          box == DIALOG_GOTO ? "outside the bounds of the map" : "Would you like to select again?", app);
    f.boxes.beforeAnswer = during.answer();
    if (box == DIALOG_GOTO) {
      ASSERT_NE(makeGotoBox(app, f.view), nullptr);
    } else {
      setAppSpriteActive(app, mark, NULL);
      runMapCommand(f.view, 286, 0);
    }
    Dialog *d = findSysOrgDialog(f.sysorg, box);
    ASSERT_NE(d, nullptr);
    HWND dialog = d->window;
    if (box == DIALOG_GOTO) {
      SetDlgItemTextA(dialog, 22, "89 10");  // north of what the map shows
      SendMessageA(dialog, WM_COMMAND, 91, 0);
    } else {
      setSelectorStandIn(notPicture.c_str());
      SendMessageA(dialog, WM_COMMAND, 42, 0);
      setSelectorStandIn(NULL);
    }
    EXPECT_TRUE(pumpUntil([&] { return app->gpxFirst && countLoadBatches() == 0; }));
    EXPECT_TRUE(during.asked) << "the question was not asked: " << f.boxes.last();
    EXPECT_EQ(during.inside, 1) << "the file was loaded inside the question";
    EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 2);
    EXPECT_TRUE(f.boxes.seen("successfully loaded the file")) << f.boxes.last();
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }
}

TEST(MapFileCommandsWindows, AMapTaskRunsOnAWorkerWithTheRealProgressBox)
{
  ORB_REQUIRE_THREADS();
  WineFixture f("MapFileWineTask", 1, 3);
  ASSERT_NE(f.view, nullptr);
  ASSERT_NE(f.view->maps[0], nullptr);
  std::string target = f.work("subset"), second = f.work("second");
  makeMapFolder(target.c_str());
  makeMapFolder(second.c_str());
  f.run(MFC_VIEW_AS_MAP, target);
  // The box stands until the task's end closes it on this thread, which
  // needs this thread's messages: until then the task is running.
  EXPECT_EQ(countMapToolTasks(), 1);
  Dialog *d = findSysOrgDialog(f.sysorg, DIALOG_PROGRESS);
  ASSERT_NE(d, nullptr);
  char title[100] = "";
  GetWindowTextA(d->window, title, sizeof title);
  EXPECT_STREQ(title, "Orbelund - Save view as subset map");
  // When the result is shown, the box has finished: the work is done.
  f.boxes.watch = d->window;
  f.boxes.watchPrefix = "Save view as subset map";
  MenuFacts facts = getMenuFacts(f.view);
  MenuState state;
  getMenuState(f.view, &facts, 1, &state);
  for (int id : {121, 122, 124, 125, 126}) {
    const MenuItemState *item = findMenuItemState(&state, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->enable, 0) << id;
  }
  // The map window stays usable: the box is modeless and commands still run.
  EXPECT_TRUE(IsWindowEnabled(getWindowHandle(f.view->window)));
  runMapCommand(f.view, 130, 0);
  EXPECT_EQ(f.view->zoom, 3);
  EXPECT_EQ(drawAppMapViews(f.t.app, f.view), 0);
  // A second task does not start, and the window refuses to close.
  f.run(MFC_VIEW_AS_MAP, second);
  // (The worker may show its result box meanwhile: it needs no message of
  // this thread for that, only for closing its ProgressBox.)
  EXPECT_TRUE(f.boxes.said("Sorry, another map task is running, so this one cannot start.  Please wait for it to end "
                            "(or cancel it) and then try again."));
  onMapWindowClose(f.view, getWindowHandle(f.view->window), 0, 0);
  EXPECT_TRUE(f.boxes.seen("cannot be closed"));
  EXPECT_TRUE(IsWindow(getWindowHandle(f.view->window)));
  ASSERT_TRUE(pumpUntil([] { return countMapToolTasks() == 0; }));
  EXPECT_EQ(findSysOrgDialog(f.sysorg, DIALOG_PROGRESS), nullptr);
  EXPECT_TRUE(f.boxes.said("Save view as subset map completed successfully.\n['Base' to 'subset'.]\n"))
      << f.boxes.last();
  EXPECT_EQ(f.boxes.watchStatus, "Operation complete.");
  EXPECT_EQ(f.boxes.watchTime.rfind("Elapsed time: ", 0), 0u) << f.boxes.watchTime;
  EXPECT_EQ(f.boxes.watchCancelEnabled, 0);
  TiledMap *copy = addAppMap(f.t.app, "OBMap", target.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(hasTiledMapZoom(copy, 2));
  releaseAppMap(f.t.app, copy);
}
#endif  // _WIN32

}  // namespace
