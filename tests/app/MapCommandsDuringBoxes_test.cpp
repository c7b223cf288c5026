// What happens while a question or warning is open. A real box runs other
// messages until it is answered: a queued close of its window, another
// window's command that drops a mark or changes the map. Every command that
// shows a box and then goes on must find out what is still there: a command
// whose window was closed meanwhile does nothing more, and a mark or map that
// went is not used. (The stand-in box calls a hook while it is "open".)
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/MapCommands.h"
#include "app/MapFileCommands.h"
#include "app/MapToolTask.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/folders.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/ProgressBox.h"
#include "imaging/Selector.h"
#include "imaging/Window.h"
#include "maps/MapDisk.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

#ifndef _WIN32
#include "app/notify.h"
#include "app/notifyStandIn.h"

namespace {

using apptest::TestApp;

bool waitForTasks()
{
  for (int i = 0; i < 3000 && countMapToolTasks() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return countMapToolTasks() == 0;
}

// A map window on a base map of its own (zooms 1 to 3, at zoom 2), with the
// GPX template in the program folder and a scratch folder "work".
struct BoxFixture {
  TestApp t;
  MapView *view = nullptr;
  HWND handle = nullptr;
  std::string scratch;
  explicit BoxFixture(const char *name) : t(name)
  {
    if (!t.app) return;
    apptest::installTemplate(t.folder);
    scratch = t.folder + "\\work";
    makeMapFolder(scratch.c_str());
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    apptest::showTestMap(t.app, view, t.folder + "\\maps\\Base", 1, 3);
    setMapViewLatLon(view, LatLon{10, 20}, 2);
    handle = getWindowHandle(view->window);
    setNotifyAnswer(NOTIFY_ANSWER_NO);
  }
  ~BoxFixture()
  {
    setNotifyHook(nullptr, nullptr);
    waitForTasks();
    setSelectorStandIn(NULL);
    setNotifyAnswer(NOTIFY_ANSWER_NO);
    if (view && isAppView(t.app, view)) onMapViewClose(view);
  }
  std::string work(const char *name) const { return scratch + "\\" + name; }
  void write(const char *name, const std::string &text) { orbtest::writeFile(orbtest::hostPath(work(name)), text); }
  void run(int command, const char *answer = NULL, intptr_t param = 0)
  {
    setSelectorStandIn(answer);
    runMapCommand(view, command, param);
    setSelectorStandIn(NULL);
  }
  bool open() { return isAppView(t.app, view); }
};

// While the box whose text holds `when` is open: something happens, and the
// box is then answered Yes.
struct Meanwhile {
  const char *when;
  std::function<void()> happen;
  int seen = 0;
  int shown = 0;  // boxes shown up to the end of this one
  static void hook(void *data, const char *text, unsigned)
  {
    Meanwhile *m = (Meanwhile *)data;
    if (!strstr(text, m->when)) return;
    m->seen++;
    setNotifyAnswer(NOTIFY_ANSWER_YES);
    m->happen();
    m->shown = countNotifications();
  }
};

// The window is closed as a queued close would close it (answering Yes if
// it asks about unsaved marks itself).
void closeWindow(BoxFixture &f)
{
  winclient(f.handle, MW_CLOSE, 0, 0);
  ASSERT_FALSE(f.open());
}

std::string gpxWith(const char *name)
{
  return std::string("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"10\" lon=\"20\"><name>") +
         name + "</name></wpt>\n</gpx>\n";
}

Waypt *addChangedWaypoint(BoxFixture &f)
{
  Waypt *w = castWaypt(addAppSprite(f.t.app, SPRITE_WAYPOINT));
  if (!w) return NULL;
  setWayptLatLon(w, LatLon{10, 20});
  w->properties->changed = w->properties->unsaved = 1;
  return w;
}

// One command per row: its set-up (which leaves the box to come), the box's
// text, and what must hold once the window was closed while it was open.
struct Row {
  const char *name;
  std::function<void(BoxFixture &)> setUp;
  std::function<void(BoxFixture &)> command;
  const char *box;
  std::function<void(BoxFixture &)> check;
};

TEST(MapCommandsDuringBoxes, TheWindowClosesWhileABoxIsOpen)
{
  const Row rows[] = {
      {"delete a changed waypoint",
       [](BoxFixture &f) { setAppSpriteActive(f.t.app, &addChangedWaypoint(f)->sprite, NULL); },
       [](BoxFixture &f) { f.run(281); }, "has been changed but not saved",
       [](BoxFixture &f) { EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1); }},
      {"delete all marks", [](BoxFixture &f) { addChangedWaypoint(f); }, [](BoxFixture &f) { f.run(MFC_DELETE_MARKS); },
       "delete all marks without saving",
       [](BoxFixture &f) { EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1); }},
      {"reload a loaded file",
       [](BoxFixture &f) {
         f.write("a.gpx", gpxWith("A"));
         GPX *gpx = NULL;
         String *message = NULL;
         ASSERT_EQ(0, addAppGPX(f.t.app, f.work("a.gpx").c_str(), &gpx, &message));
         freeString(message);
       },
       [](BoxFixture &f) {
         // A change that reading the file again would undo.
         Properties *p = getSpriteProperties(getAppSpriteLast(f.t.app));
         freeString(p->name);
         p->name = makeStringc("Renamed");
         f.run(MFC_LOAD_GPX, f.work("a.gpx").c_str());
       },
       "has already been loaded",
       [](BoxFixture &f) {
         EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1);
         // Not read again for a window that went.
         EXPECT_STREQ(getSpriteProperties(getAppSpriteLast(f.t.app))->name->text, "Renamed");
       }},
      {"the reader's message after a load", [](BoxFixture &f) { f.write("b.gpx", gpxWith("B")); },
       [](BoxFixture &f) { f.run(MFC_LOAD_GPX, f.work("b.gpx").c_str()); }, "Orbelund",
       [](BoxFixture &f) { EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1); }},
      {"copy a layer into a map with data",
       [](BoxFixture &f) { ASSERT_EQ(0, apptest::writeTestMap(f.work("full"), 2, 2)); },
       [](BoxFixture &f) { f.run(MFC_COPY_LAYER, f.work("full").c_str()); }, "already contains data",
       [](BoxFixture &f) { EXPECT_EQ(countMapToolTasks(), 0); }},
      {"write the view into a folder with data",
       [](BoxFixture &f) { ASSERT_EQ(0, apptest::writeTestMap(f.work("other"), 0, 0)); },
       [](BoxFixture &f) { f.run(MFC_VIEW_AS_MAP, f.work("other").c_str()); }, "already contains data",
       [](BoxFixture &f) { EXPECT_EQ(countMapToolTasks(), 0); }},
      {"delete a layer", [](BoxFixture &) {}, [](BoxFixture &f) { f.run(MFC_DELETE_LAYER); },
       "permanently delete the map data", [](BoxFixture &f) { EXPECT_EQ(countMapToolTasks(), 0); }},
      {"close the window with unsaved marks", [](BoxFixture &f) { addChangedWaypoint(f); },
       [](BoxFixture &f) { winclient(f.handle, MW_CLOSE, 0, 0); }, "Do you want to exit without saving",
       [](BoxFixture &) {}},
  };
  int n = 0;
  for (const Row &row : rows) {
    BoxFixture f(("DuringBoxesClose" + std::to_string(n++)).c_str());
    ASSERT_NE(f.view, nullptr);
    row.setUp(f);
    Meanwhile m{row.box, [&] { closeWindow(f); }};
    setNotifyHook(Meanwhile::hook, &m);
    row.command(f);
    setNotifyHook(nullptr, nullptr);
    ASSERT_TRUE(waitForTasks()) << row.name;
    EXPECT_EQ(m.seen, 1) << row.name;
    EXPECT_FALSE(f.open()) << row.name;
    EXPECT_EQ(countNotifications(), m.shown) << row.name << ": nothing more is said for a window that went";
    row.check(f);
  }
}

// ---- A file or folder dialog ----

// While the dialog is open, the window is closed as Exit in another window
// closes it (Yes to its own question about unsaved marks); the dialog then
// returns the name given.
struct DialogCloses {
  BoxFixture *f;
  int shown = -1;  // boxes shown up to the close
  static void during(void *context)
  {
    DialogCloses *d = (DialogCloses *)context;
    if (d->shown >= 0) return;  // a second dialog of the same command
    setNotifyAnswer(NOTIFY_ANSWER_YES);
    closeWindow(*d->f);
    d->shown = countNotifications();
  }
};

int countMarks(AppBase *app)
{
  int n = 0;
  for (int c : app->counts) n += c;
  return n;
}

Sprite *makeActive(BoxFixture &f, int type)
{
  Sprite *mark = addAppSprite(f.t.app, type);
  if (!mark) return NULL;
  if (type == SPRITE_AREA) setAreaBounds(castArea(mark), LatLon{5, 15}, LatLon{15, 25});
  if (type == SPRITE_ROUTE) {
    addRouteWaypt(castRoute(mark), LatLon{10, 20});
    addRouteWaypt(castRoute(mark), LatLon{11, 21});
  }
  if (type == SPRITE_TRACK) addTrackWaypt(castTrack(mark), NULL, LatLon{10, 20});
  if (type == SPRITE_WAYPOINT) setWayptLatLon(castWaypt(mark), LatLon{10, 20});
  setAppSpriteActive(f.t.app, mark, NULL);
  return mark;
}

// Every command that goes on after its dialog, given an answer that would
// show a box, make a mark, write a file or remember the name if it went on
// for the closed window (and read its freed view on the way, which the
// sanitizer stops).
TEST(MapCommandsDuringBoxes, TheWindowClosesWhileAFileDialogIsOpen)
{
  struct DialogRow {
    int command;
    int activeType;      // made active first; 0 none
    const char *answer;  // in the scratch folder
    const char *written; // a file that must not be written, or NULL
  };
  const DialogRow rows[] = {
      {218, 0, "picture.png", NULL},         // the picture would be a new Image mark
      {104, 0, "empty", NULL},               // "... is empty.  Please try another."
      {105, 0, "empty", NULL},
      {106, 0, "empty", NULL},
      {310, 0, "empty", NULL},               // "Elevations data folder is now ..."
      {311, 0, "empty", NULL},
      {MFC_SAVE_VIEW, 0, "view.png", "view.png"},
      {MFC_AREA_AS_IMAGE, SPRITE_AREA, "area.png", "area.png"},
      {MFC_LOAD_GPX, 0, "a.gpx", NULL},      // loaded, with its message
      {MFC_SAVE_GPX, SPRITE_WAYPOINT, "all.gpx", "all.gpx"},
      {MFC_SAVE_AREA_GPX, SPRITE_AREA, "one.gpx", "one.gpx"},
      {MFC_SAVE_ROUTE_GPX, SPRITE_ROUTE, "one.gpx", "one.gpx"},
      {MFC_SAVE_SCALE_GPX, SPRITE_SCALE, "one.gpx", "one.gpx"},
      {MFC_SAVE_TRACK_GPX, SPRITE_TRACK, "one.gpx", "one.gpx"},
      {MFC_SAVE_WAYPT_GPX, SPRITE_WAYPOINT, "one.gpx", "one.gpx"},
      {MFC_COMPRESS_LAYER, 0, "full", NULL}, // "... already contains data."
      {MFC_COPY_LAYER, 0, "full", NULL},
      {MFC_AREA_AS_MAP, SPRITE_AREA, "full", NULL},
      {MFC_VIEW_AS_MAP, 0, "full", NULL},
  };
  int n = 0;
  for (const DialogRow &row : rows) {
    std::string label = "command " + std::to_string(row.command);
    BoxFixture f(("DuringDialogClose" + std::to_string(n++)).c_str());
    ASSERT_NE(f.view, nullptr) << label;
    AppBase *app = f.t.app;
    makeMapFolder(f.work("empty").c_str());
    ASSERT_EQ(0, apptest::writeTestMap(f.work("full"), 0, 3)) << label;
    f.write("a.gpx", gpxWith("A"));
    int rc = 0;
    Image *picture = makeImage(NULL, &rc, 1, 40, 30);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(IMAGE_OK, writeImageFile(picture, PACK_PNG, f.work("picture.png").c_str())) << label;
    freeImage(picture);
    // Three maps, so that every slot may be chosen.
    for (const char *extra : {"overlay", "third"}) {
      ASSERT_EQ(0, apptest::writeTestMap(f.work(extra), 1, 3));
      TiledMap *map = addAppMap(app, "OBMap", f.work(extra).c_str());
      ASSERT_NE(map, nullptr);
      ASSERT_EQ(0, setMapViewMap(f.view, map, f.view->maps[1] ? 2 : 1)) << label;
    }
    if (row.activeType) {
      ASSERT_NE(makeActive(f, row.activeType), nullptr) << label;
    }
    int marks = countMarks(app);
    DialogCloses d{&f};
    setSelectorStandInDuring(DialogCloses::during, &d);
    f.run(row.command, f.work(row.answer).c_str());
    setSelectorStandInDuring(NULL, NULL);
    EXPECT_TRUE(waitForTasks()) << label;
    ASSERT_GE(d.shown, 0) << label << ": no dialog";
    EXPECT_FALSE(f.open()) << label;
    EXPECT_EQ(countNotifications(), d.shown) << label << ": " << getLastNotification(NULL);
    EXPECT_EQ(countMarks(app), marks) << label;
    EXPECT_EQ(countMapToolTasks(), 0) << label;
    // Nor is the name remembered as the folder to start in next time.
    for (const char *key : {"ImageLoad", "ImageSave", "GPXLastLoad", "GPXLastSave"})
      EXPECT_EQ(f.t.get("AppBase", key), "") << label << " " << key;
    if (row.written) {
      EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(f.work(row.written)))) << label;
    }
  }
}

// A task that could not start (another holds the progress box) says so;
// the window closed while that warning was open is not asked to redraw.
TEST(MapCommandsDuringBoxes, TheWindowClosesWhileATaskCannotStart)
{
  BoxFixture f("DuringBoxesNoTask");
  ASSERT_NE(f.view, nullptr);
  ProgressBox *other = makeProgressBox(f.t.app, NULL, "other", 1);
  ASSERT_NE(other, nullptr);
  Meanwhile m{"another map task is running", [&] { closeWindow(f); }};
  setNotifyHook(Meanwhile::hook, &m);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  f.run(MFC_DELETE_LAYER);
  setNotifyHook(nullptr, nullptr);
  EXPECT_EQ(m.seen, 1);
  EXPECT_FALSE(f.open());
  EXPECT_EQ(countMapToolTasks(), 0);
  closeProgressBox(other);
}

// The map a task was asked about is replaced in the view while the question
// is open (and freed with it, or still held elsewhere): the task does not run
// on a map the view let go, nor on the one it shows now.
TEST(MapCommandsDuringBoxes, TheBaseMapChangesWhileATaskQuestionIsOpen)
{
  const struct {
    int command;
    const char *box, *target;
    int targetLo, targetHi;
  } cases[] = {
      {MFC_COPY_LAYER, "already contains data", "full", 2, 2},
      {MFC_DELETE_LAYER, "permanently delete the map data", "full", 2, 2},
      {MFC_VIEW_AS_MAP, "already contains data", "other", 0, 0},
  };
  int n = 0;
  for (const auto &c : cases) {
    for (bool held : {false, true}) {
      BoxFixture f(("DuringBoxesNewBase" + std::to_string(n++)).c_str());
      ASSERT_NE(f.view, nullptr);
      ASSERT_EQ(0, apptest::writeTestMap(f.work(c.target), c.targetLo, c.targetHi));
      ASSERT_EQ(0, apptest::writeTestMap(f.work("next"), 1, 3));
      TiledMap *old = f.view->maps[0];
      ASSERT_EQ(old->refs, 1);  // the view's alone: it goes with the view's reference
      TiledMap *kept = held ? addAppMap(f.t.app, "OBMap", getTiledMapPath(old)) : NULL;
      Meanwhile m{c.box, [&] {
                    TiledMap *next = addAppMap(f.t.app, "OBMap", f.work("next").c_str());
                    ASSERT_NE(next, nullptr);
                    ASSERT_EQ(0, setMapViewMap(f.view, next, 0));
                  }};
      setNotifyHook(Meanwhile::hook, &m);
      f.run(c.command, f.work(c.target).c_str());
      setNotifyHook(nullptr, nullptr);
      std::string label = std::to_string(c.command) + (held ? ", old map held" : ", old map freed");
      EXPECT_TRUE(waitForTasks());
      EXPECT_EQ(m.seen, 1) << label;
      EXPECT_EQ(countNotifications(), m.shown) << label << ": no task ran";
      EXPECT_TRUE(f.open());
      // Neither map was changed behind the user's back.
      TiledMap *target = addAppMap(f.t.app, "OBMap", f.work(c.target).c_str());
      ASSERT_NE(target, nullptr);
      for (int z = 0; z <= 3; z++)
        EXPECT_EQ(hasTiledMapZoom(target, z), z >= c.targetLo && z <= c.targetHi) << label << " zoom " << z;
      releaseAppMap(f.t.app, target);
      EXPECT_TRUE(hasTiledMapZoom(f.view->maps[0], 2)) << label;
      if (kept) releaseAppMap(f.t.app, kept);
    }
  }
}

// Marks dropped while a question is open are not dropped again, nor used.
TEST(MapCommandsDuringBoxes, TheMarkGoesWhileABoxIsOpen)
{
  {
    BoxFixture f("DuringBoxesDropOne");
    ASSERT_NE(f.view, nullptr);
    Waypt *w = addChangedWaypoint(f);
    Waypt *other = addChangedWaypoint(f);
    ASSERT_TRUE(w && other);
    setAppSpriteActive(f.t.app, &w->sprite, NULL);
    Meanwhile m{"has been changed but not saved", [&] { ASSERT_EQ(0, dropAppSprite(f.t.app, &w->sprite)); }};
    setNotifyHook(Meanwhile::hook, &m);
    f.run(281);
    setNotifyHook(nullptr, nullptr);
    EXPECT_EQ(m.seen, 1);
    EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1);  // the other one stays
    EXPECT_TRUE(isAppSpriteListed(f.t.app, &other->sprite));
  }
  {
    BoxFixture f("DuringBoxesDropAll");
    ASSERT_NE(f.view, nullptr);
    Waypt *w = addChangedWaypoint(f);
    ASSERT_TRUE(w && addChangedWaypoint(f));
    Meanwhile m{"delete all marks without saving", [&] { ASSERT_EQ(0, dropAppSprite(f.t.app, &w->sprite)); }};
    setNotifyHook(Meanwhile::hook, &m);
    f.run(MFC_DELETE_MARKS);
    setNotifyHook(nullptr, nullptr);
    EXPECT_EQ(m.seen, 1);
    EXPECT_FALSE(hasAppMarks(f.t.app));
  }
  {
    // The area to write as a map goes while the folder question is open.
    BoxFixture f("DuringBoxesDropArea");
    ASSERT_NE(f.view, nullptr);
    ASSERT_EQ(0, apptest::writeTestMap(f.work("other"), 0, 0));
    Area *area = castArea(addAppSprite(f.t.app, SPRITE_AREA));
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(0, setAreaBounds(area, LatLon{0, 0}, LatLon{20, 30}));
    setAppSpriteActive(f.t.app, &area->sprite, NULL);
    Meanwhile m{"already contains data", [&] { ASSERT_EQ(0, dropAppSprite(f.t.app, &area->sprite)); }};
    setNotifyHook(Meanwhile::hook, &m);
    f.run(MFC_AREA_AS_MAP, f.work("other").c_str());
    setNotifyHook(nullptr, nullptr);
    EXPECT_EQ(m.seen, 1);
    EXPECT_TRUE(waitForTasks());
    EXPECT_EQ(f.t.app->counts[APP_COUNT_AREA], 0);
  }
  {
    // The file to load again is dropped while the question is open: loaded once.
    BoxFixture f("DuringBoxesDropFile");
    ASSERT_NE(f.view, nullptr);
    f.write("a.gpx", gpxWith("A"));
    GPX *gpx = NULL;
    String *message = NULL;
    ASSERT_EQ(0, addAppGPX(f.t.app, f.work("a.gpx").c_str(), &gpx, &message));
    freeString(message);
    Meanwhile m{"has already been loaded", [&] { dropAppGPX(f.t.app, f.t.app->gpxFirst); }};
    setNotifyHook(Meanwhile::hook, &m);
    f.run(MFC_LOAD_GPX, f.work("a.gpx").c_str());
    setNotifyHook(nullptr, nullptr);
    EXPECT_EQ(m.seen, 1);
    EXPECT_EQ(f.t.app->counts[APP_COUNT_WAYPOINT], 1);
    ASSERT_NE(f.t.app->gpxFirst, nullptr);
    EXPECT_EQ(f.t.app->gpxFirst, f.t.app->gpxLast);
  }
}

}  // namespace
#endif
