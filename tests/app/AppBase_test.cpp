#include "app/AppBase.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "app/MapView.h"
#include "app/MapWindow.h"
#include "app/MenuState.h"
#include "apptest.h"
#include "menutest.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "maps/Elevations.h"
#include "maps/TiledMap.h"
#include "marks/GPX.h"
#include "marks/Marker.h"
#ifdef _WIN32
#include "dialogtest.h"
#else
#include "app/notify.h"
#include "app/notifyStandIn.h"
#endif

namespace {

using apptest::TestApp;
using apptest::TestAppOptions;

TestAppOptions withIni(const std::string &ini, bool globe = true)
{
  TestAppOptions o;
  o.ini = ini;
  o.globe = globe;
  return o;
}

TEST(AppBaseSettings, DefaultsWithoutKeys)
{
  TestApp t("AppBaseDefaults");
  ASSERT_NE(t.app, nullptr);
  AppBase *app = t.app;
  const int on[] = {APP_SHOW_COPYRIGHT, APP_SHOW_ZOOM, APP_SHOW_AREA_STAT, APP_SHOW_IMAGE_STAT,
                    APP_SHOW_LINKS, APP_SHOW_LAT_LON, APP_SHOW_ROUTE_STAT, APP_SHOW_SCALE_STAT,
                    APP_SHOW_TRACK_STAT, APP_SHOW_WAYPOINT_STAT};
  const int off[] = {APP_CROSS_HAIR, APP_SHOW_NONE, APP_SHOW_CAPTIONS, APP_SHOW_ELEVATIONS};
  for (int f : on) EXPECT_EQ(app->flags[f], 1) << f;
  for (int f : off) EXPECT_EQ(app->flags[f], 0) << f;
  EXPECT_EQ(app->DegreesDec, 0u);
  EXPECT_EQ(app->MarkSize, 8u);
  EXPECT_EQ(app->MarkStyle, 0u);
  EXPECT_EQ(app->MarkWidth, 5);
  EXPECT_EQ(theAppBase, app);
}

struct NumberCase {
  const char *key, *value;
  int expected;
};

TEST(AppBaseSettings, NumbersOutsideTheirSetsFallBack)
{
  const NumberCase cases[] = {
      {"DegreesDec", "4", 0},  {"DegreesDec", "3", 0},   {"DegreesDec", "5", 5},  {"DegreesDec", "7", 7},
      {"DegreesDec", "8", 0},  {"DegreesDec", "2x", 0},  {"MarkWidth", "9", 5},   {"MarkWidth", "3", 3},
      {"MarkWidth", "7", 7},   {"MarkWidth", "2", 5},    {"MarkSize", "abc", 8},  {"MarkSize", "16", 16},
      {"MarkSize", "17", 8},   {"MarkSize", "-1", 8},    {"MarkSize", "0", 0},    {"MarkSize", " 12 ", 12},
      {"MarkStyle", "2", 2},   {"MarkStyle", "3", 0},    {"MarkStyle", "1.5", 0}, {"MarkSize", "0x10", 8},
  };
  for (const NumberCase &c : cases) {
    TestApp t("AppBaseNumbers", withIni(std::string("[AppBase]\r\n") + c.key + "=" + c.value + "\r\n", false));
    ASSERT_NE(t.app, nullptr);
    AppBase *app = t.app;
    int got = !strcmp(c.key, "DegreesDec") ? (int)app->DegreesDec
              : !strcmp(c.key, "MarkWidth") ? app->MarkWidth
              : !strcmp(c.key, "MarkSize")  ? (int)app->MarkSize
                                            : (int)app->MarkStyle;
    EXPECT_EQ(got, c.expected) << c.key << "=" << c.value;
  }
}

struct FlagCase {
  const char *key, *value;
  int flag, expected;
};

TEST(AppBaseSettings, FlagsReadOnlyOneAsOn)
{
  const FlagCase cases[] = {
      {"ShowZoom", "0", APP_SHOW_ZOOM, 0},        {"ShowZoom", "1", APP_SHOW_ZOOM, 1},
      {"ShowZoom", "", APP_SHOW_ZOOM, 1},         {"ShowZoom", "yes", APP_SHOW_ZOOM, 0},
      {"ShowZoom", "10", APP_SHOW_ZOOM, 0},       {"CrossHair", "1", APP_CROSS_HAIR, 1},
      {"CrossHair", "", APP_CROSS_HAIR, 0},       {"ShowNone", " 1 ", APP_SHOW_NONE, 1},
      {"ShowCopyright", "x", APP_SHOW_COPYRIGHT, 0},
  };
  for (const FlagCase &c : cases) {
    TestApp t("AppBaseFlags", withIni(std::string("[AppBase]\r\n") + c.key + "=" + c.value + "\r\n", false));
    ASSERT_NE(t.app, nullptr);
    EXPECT_EQ(t.app->flags[c.flag], c.expected) << c.key << "=" << c.value;
  }
}

TEST(AppBaseSettings, SavedAtFreeAndReadBack)
{
  TestApp t("AppBaseRoundTrip", withIni("", false));
  ASSERT_NE(t.app, nullptr);
  t.app->flags[APP_SHOW_ZOOM] = 0;
  t.app->flags[APP_CROSS_HAIR] = 1;
  t.app->DegreesDec = 6;
  t.app->MarkSize = 12;
  t.app->MarkWidth = 7;
  t.free();
  EXPECT_EQ(t.get("AppBase", "ShowZoom"), "0");
  EXPECT_EQ(t.get("AppBase", "CrossHair"), "1");
  EXPECT_EQ(t.get("AppBase", "ShowLatLon"), "1");
  EXPECT_EQ(t.get("AppBase", "DegreesDec"), "6");
  ASSERT_NE(t.remake(), nullptr);
  EXPECT_EQ(t.app->flags[APP_SHOW_ZOOM], 0);
  EXPECT_EQ(t.app->flags[APP_CROSS_HAIR], 1);
  EXPECT_EQ(t.app->DegreesDec, 6u);
  EXPECT_EQ(t.app->MarkSize, 12u);
  EXPECT_EQ(t.app->MarkWidth, 7);
}

TEST(AppBaseSettings, NewSettingsFileGetsTheProductKeys)
{
  TestApp t("AppBaseProductKeys", withIni("", false));
  EXPECT_FALSE(t.get("Orbelund", "WebHelp").empty());
  EXPECT_FALSE(t.get("Orbelund", "Author").empty());
}

// A making that fails part way must leave the user's settings as they were,
// not write the zeroed display settings of the half-made record.
TEST(AppBaseSettings, FailedMakingWritesNothing)
{
  const std::string ini = "[AppBase]\r\nShowZoom=0\r\nMarkSize=3\r\n";
  TestApp t("AppBaseFailedMake", withIni(ini, false));
  t.free();
  const std::string before = t.settingsText();
  AppBaseSetup setup = {};
  setup.settings = t.settings;
  setup.programFolder = t.folder.c_str();
  setup.noViews = 1;
  // Each allocation of the making refused in turn, until one runs through
  // without reaching the refusal: every making that fails writes nothing.
  int failures = 0;
  for (uint64_t n = 1; n < 100000; n++) {
    AppBase *app = nullptr;
    setMemoryFailAfter(n);
    orbtest::captureOutput([&] { app = makeAppBaseFrom(&setup); });
    bool reached = !memoryFailPending();
    clearMemoryFailAfter();
    if (!app) {
      failures++;
      EXPECT_EQ(t.settingsText(), before) << "allocation " << n;
      EXPECT_EQ(theAppBase, nullptr) << "allocation " << n;
      continue;
    }
    orbtest::captureOutput([&] { freeAppBase(app); });
    if (!reached) break;
    orbtest::writeFile(orbtest::hostPath(apptest::programPath(t.folder, "Orbelund.ini")), before);
  }
  EXPECT_GT(failures, 0);
}

// Settings that name files or folders and do not fit a path are refused with
// a line naming the key, and the default applies: a cut path names some
// other file, which must never be opened.
TEST(AppBaseSettings, PathsTooLongAreRefusedNeverCut)
{
  TestApp t("AppBaseLongPaths");
  ASSERT_NE(t.app, nullptr);
  std::string templ =
      orbtest::readFile(orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/marks/OrbelundTemplate.gpx"));
  ASSERT_TRUE(orbtest::writeFile(orbtest::hostPath(apptest::programPath(t.folder, "OrbelundTemplate.gpx")), templ));
  // The first 260 characters of the long value name a real template (where
  // the platform allows such a path): the cut path would be opened.
  std::string cut = apptest::programPath(t.folder, std::string(259 - t.folder.size(), 'c'));
  ASSERT_EQ(cut.size(), 260u);
#ifndef _WIN32
  ASSERT_TRUE(orbtest::writeFile(orbtest::hostPath(cut), templ));
#endif
  const std::string tooLong = cut + "\\more";
  t.free();
  const char *const appKeys[] = {"Elevations", "Icons", "GPXTemplate"};
  for (const char *key : appKeys) ASSERT_EQ(savePersistent(t.settings, "AppBase", key, tooLong.c_str()), 0);
  const char *const viewKeys[][2] = {{"MapID", "MapType"}, {"MapID2", "MapType2"}, {"MapID3", "MapType3"}};
  for (auto &k : viewKeys) {
    ASSERT_EQ(savePersistent(t.settings, "MapView", k[0], tooLong.c_str()), 0);
    ASSERT_EQ(savePersistent(t.settings, "MapView", k[1], "OBMap"), 0);
  }
  std::string out = orbtest::captureOutput([&] { t.remake(); });
  ASSERT_NE(t.app, nullptr);
  EXPECT_STREQ(t.app->elevations->userFolder, "");
  EXPECT_STREQ(t.app->icons->userFolder, "");
  GPX *used = nullptr;
  out += orbtest::captureOutput([&] { used = getAppGPXTemplate(t.app); });
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(std::string(getGPXsource(used)), apptest::programPath(t.folder, "OrbelundTemplate.gpx"));
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  out += orbtest::captureOutput([&] { EXPECT_EQ(initMapView(view), APP_MAP_GLOBE_SAVED_BAD); });
  EXPECT_EQ(view->maps[1], nullptr);
  EXPECT_EQ(out.find(cut.substr(t.folder.size())), std::string::npos) << "a cut path was used: " << out;
  for (const char *key : appKeys)
    EXPECT_NE(out.find(std::string("Setting [AppBase] ") + key + " refused"), std::string::npos) << key << out;
  for (auto &k : viewKeys)
    EXPECT_NE(out.find(std::string("Setting [MapView] ") + k[0] + " refused"), std::string::npos) << k[0] << out;
  orbtest::captureOutput([&] { onMapViewClose(view); });
}

// A program folder too long for its subfolders still starts: without the
// elevation and icon folders of its own, and never looking for them at the
// drive's root.
TEST(AppBaseSettings, AProgramFolderTooLongForItsFoldersStillStarts)
{
  TestApp t("AppBaseLongProgram", withIni("", false));
  t.free();
  struct Case {
    size_t length;
    bool elevations, icons;  // whether the program's own folder is there
  } cases[] = {{248, true, true}, {249, true, true}, {250, false, true}, {254, false, true}, {255, false, false},
               {260, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    std::string folder = t.folder + "\\" + std::string(c.length - t.folder.size() - 1, 'x');
    ASSERT_EQ(folder.size(), c.length);
    AppBaseSetup setup = {};
    setup.settings = t.settings;
    setup.programFolder = folder.c_str();
    setup.noViews = 1;
    AppBase *app = nullptr;
    orbtest::captureOutput([&] { app = makeAppBaseFrom(&setup); });
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->elevations->programFolder[0] != 0, c.elevations);
    EXPECT_EQ(app->icons->programFolder[0] != 0, c.icons);
    char folders[MARKER_FOLDERS][PATH_SIZE];
    int n = getMarkerFolders(app->icons, folders);
    for (int i = 0; i < n; i++) EXPECT_EQ(strncmp(folders[i], folder.c_str(), folder.size()), 0) << folders[i];
    orbtest::captureOutput([&] { freeAppBase(app); });
  }
}

TEST(AppBaseMaps, OneFolderIsOneMapAndCountsReturnToZero)
{
  TestApp t("AppBaseMaps");
  ASSERT_NE(t.app, nullptr);
  AppBase *app = t.app;
  TiledMap *globe = getAppFallbackMap(app);
  ASSERT_NE(globe, nullptr);
  EXPECT_EQ(globe->refs, 1);
  std::string path = apptest::programPath(t.folder, "OBMaps\\Globe");
  TiledMap *a = addAppMap(app, "OBMap", path.c_str());
  TiledMap *b = addAppMap(app, "obmap", (path + "\\").c_str());
  EXPECT_EQ(a, globe);
  EXPECT_EQ(b, globe);
  EXPECT_EQ(globe->refs, 3);
  releaseAppMap(app, a);
  releaseAppMap(app, b);
  EXPECT_EQ(globe->refs, 1);
  std::string out = orbtest::captureOutput([&] { t.free(); });
  EXPECT_NE(out.find("TiledMap being freed: " + path), std::string::npos) << out;
}

TEST(AppBaseMaps, ReleasingAMapNobodyHoldsIsIgnored)
{
  TestApp t("AppBaseStrayMap");
  ASSERT_NE(t.app, nullptr);
  std::string path = apptest::programPath(t.folder, "OBMaps\\Globe");
  TiledMap *stray = makeTiledMap(NULL, path.c_str(), "OBMap");
  ASSERT_NE(stray, nullptr);
  releaseAppMap(t.app, stray);
  EXPECT_EQ(stray->refs, 0);
  EXPECT_EQ(getAppFallbackMap(t.app)->refs, 1);
  freeTiledMap(stray);
}

TEST(AppBaseMaps, MissingGlobeIsTriedOnce)
{
  TestApp t("AppBaseNoGlobe", withIni("", false));
  ASSERT_NE(t.app, nullptr);
  EXPECT_EQ(getAppFallbackMap(t.app), nullptr);
  EXPECT_EQ(t.app->fallbackFailed, 1);
  // Now a Globe appears; the AppBase does not look again.
  ASSERT_EQ(apptest::writeTestMap(apptest::programPath(t.folder, "OBMaps\\Globe"), 0, 1), 0);
  EXPECT_EQ(getAppFallbackMap(t.app), nullptr);
}

// Views over the native Window stand-in.
struct Views {
  TestApp t;
  explicit Views(const char *name) : t(name) {}
  MapView *add()
  {
    MapView *v = makeMapView(t.app);
    if (v) {
      addAppView(t.app, v);
      initMapView(v);
    }
    return v;
  }
};

int takePosts(MapView *v, int command)
{
  return apptest::takeWindowPosts(v->window, command);
}

TEST(AppBaseRedraw, OnePostPerChangeWhateverTheTicks)
{
  Views s("AppBaseRedrawGate");
  AppBase *app = s.t.app;
  ASSERT_NE(app, nullptr);
  MapView *v = s.add();
  ASSERT_NE(v, nullptr);
  takePosts(v, APP_CMD_DRAW);

  struct Case {
    const char *what;
    int changes;     // setAppPendingView calls before the ticks
    int drawing;     // the drawing flag
    int ticks;
    int posts;       // expected draw commands
  } cases[] = {
      {"idle", 0, 0, 5, 0},
      {"one change, many ticks", 1, 0, 7, 1},
      {"three changes before a tick", 3, 0, 4, 1},
      {"drawing: nothing posted", 1, 1, 6, 0},
  };
  for (const Case &c : cases) {
    app->drawing = (unsigned char)c.drawing;
    for (int i = 0; i < c.changes; i++) setAppPendingView(app, v);
    for (int i = 0; i < c.ticks; i++) postAppRedraw();
    EXPECT_EQ(takePosts(v, APP_CMD_DRAW), c.posts) << c.what;
    // The draw answers every change so far.
    app->drawing = 0;
    drawAppMapViews(app, v);
    EXPECT_EQ(app->pendingView, nullptr) << c.what;
  }
  // After a draw a new change posts again.
  setAppPendingView(app, v);
  postAppRedraw();
  postAppRedraw();
  EXPECT_EQ(takePosts(v, APP_CMD_DRAW), 1);
  onMapViewClose(v);
}

TEST(AppBaseRedraw, RemovedViewIsNeverPosted)
{
  Views s("AppBaseRedrawRemoved");
  AppBase *app = s.t.app;
  ASSERT_NE(app, nullptr);
  MapView *a = s.add();
  MapView *b = s.add();
  ASSERT_TRUE(a && b);
  setAppPendingView(app, a);
  postAppRedraw();  // posted to a
  Window *wa = a->window;
  removeAppView(app, a);
  EXPECT_EQ(app->pendingView, nullptr);
  EXPECT_EQ(app->postedView, nullptr);
  destroyWindow(wa);
  // The next change goes to b at once: the lost post to a holds nothing up.
  setAppPendingView(app, b);
  postAppRedraw();
  EXPECT_EQ(takePosts(b, APP_CMD_DRAW), 1);
  onMapViewClose(b);
}

TEST(AppBaseRedraw, ViewWithoutCanvasIsSkippedNotRetried)
{
  Views s("AppBaseRedrawNoCanvas");
  AppBase *app = s.t.app;
  ASSERT_NE(app, nullptr);
  MapView *a = s.add();
  MapView *b = s.add();
  ASSERT_TRUE(a && b);
  Canvas *kept = a->window->canvas;
  a->window->canvas = nullptr;
  // b shows something no draw would leave, and has never been drawn.
  Canvas *other = b->window->canvas;
  fillCanvas(other, 0x123456);
  b->renderTime = 0;
  setAppPendingView(app, a);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(drawAppMapViews(app, a), -2); });
  EXPECT_NE(out.find("drawAppMapViews NULL view->window->canvas"), std::string::npos);
  EXPECT_EQ(app->pendingView, nullptr);
  EXPECT_EQ(app->drawing, 0);
  // b was drawn: its map replaced the fill, and its draw was timed.
  EXPECT_GT(b->renderTime, 0.0);
  int unchanged = 0;
  for (int i = 0; i < other->width * other->height; i++)
    if ((*(const uint32_t *)(other->pels + (size_t)i * 4) & 0xFFFFFFu) == 0x123456u) unchanged++;
  EXPECT_EQ(unchanged, 0);
  // Later changes still get their draw.
  setAppPendingView(app, b);
  postAppRedraw();
  EXPECT_EQ(takePosts(b, APP_CMD_DRAW), 1);
  a->window->canvas = kept;
  onMapViewClose(a);
  onMapViewClose(b);
}

TEST(AppBaseViews, ReferencesAcrossOpeningCopyingAndClosing)
{
  Views s("AppBaseViewRefs");
  AppBase *app = s.t.app;
  ASSERT_NE(app, nullptr);
  TiledMap *globe = getAppFallbackMap(app);
  ASSERT_NE(globe, nullptr);
  MapView *a = s.add();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->maps[0], globe);
  EXPECT_EQ(globe->refs, 2);
  MapView *b = makeMapViewCopy(app, a);
  ASSERT_NE(b, nullptr);
  addAppView(app, b);
  EXPECT_EQ(b->maps[0], globe);
  EXPECT_EQ(globe->refs, 3);
  EXPECT_FALSE(isAppOnlyView(app, a));
  onMapViewClose(a);
  EXPECT_TRUE(isAppOnlyView(app, b));
  EXPECT_EQ(globe->refs, 2);
  onMapViewClose(b);
  EXPECT_EQ(globe->refs, 1);
  EXPECT_EQ(app->views, nullptr);
}

TEST(AppBaseViews, CloseRequestsGoToEveryWindow)
{
  Views s("AppBaseCloseViews");
  MapView *a = s.add();
  MapView *b = s.add();
  ASSERT_TRUE(a && b);
  closeAppViews(s.t.app);
  for (MapView *v : {a, b}) {
    int closes = 0;
    apptest::takeWindowPosts(v->window, 0, &closes);
    EXPECT_EQ(closes, 1);
  }
  onMapViewClose(a);
  onMapViewClose(b);
}

// The first view gets the start's command line as a text the window takes
// back from its own table: a bare pointer in the message would be refused by
// the window (and the text lost, never freed).
TEST(AppBaseViews, FirstViewIsHandedTheCommandLineAsAPayload)
{
  TestApp t("AppBaseCommandLine");
  ASSERT_NE(t.app, nullptr);
  t.free();
  AppBaseSetup setup = {};
  setup.settings = t.settings;
  setup.programFolder = t.folder.c_str();
  setup.commandLine = "\"my track.gpx\" -test";
  t.app = makeAppBaseFrom(&setup);
  ASSERT_NE(t.app, nullptr);
  MapView *view = t.app->views;
  ASSERT_NE(view, nullptr);
  intptr_t key = 0;
  EXPECT_EQ(apptest::takeWindowPosts(view->window, APP_CMD_COMMAND_LINE, nullptr, &key), 1);
  String *line = takeMapWindowPayload(key);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->text, setup.commandLine);
  freeString(line);
  onMapViewClose(view);
}

// The start-up notices of a saved map that is gone send the user to the
// item that chooses a map, named as the menu bar shows it to that window:
// its pop-up as the resource writes it, its text as the menu state gives it
// (without its ellipsis and key).
TEST(AppBaseViews, TheNoticeOfAMissingMapNamesTheMenuItemAsItShows)
{
  std::string popup;
  for (const menutest::Item &item : menutest::readMenu(menutest::readResource(), "menumain"))
    if (item.id == 104) popup = item.popup;
  ASSERT_FALSE(popup.empty());
  const struct {
    bool globe;
    const char *scratch;  // a folder each: the closing view writes its settings
  } cases[] = {{false, "AppBaseNoMapNotice"}, {true, "AppBaseGlobeNotice"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scratch);
    TestApp t(c.scratch, withIni("[MapView]\r\nMapID=C:\\no such folder\\Atlas\r\nMapType=OBMap\r\n", c.globe));
    t.free();
    AppBaseSetup setup = {};
    setup.settings = t.settings;
    setup.programFolder = t.folder.c_str();
    std::vector<std::string> notices;
    {
#ifdef _WIN32
      // The last window closed before posted the quit message, which would
      // end the box at once, unseen.
      dialogtest::pump();
      dialogtest::AnsweredBoxes boxes;  // a timer answers each box, as a user would
      orbtest::captureOutput([&] { t.app = makeAppBaseFrom(&setup); });
      notices = boxes.texts();
#else
      int shown = countNotifications();
      orbtest::captureOutput([&] { t.app = makeAppBaseFrom(&setup); });
      if (countNotifications() == shown + 1) notices.push_back(getLastNotification(NULL));
#endif
    }
    ASSERT_NE(t.app, nullptr);
    MapView *view = t.app->views;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->maps[0] != nullptr, c.globe);
    MenuFacts facts = {};
    MenuState state;
    getMenuState(view, &facts, 1, &state);
    const MenuItemState *item = findMenuItemState(&state, 104);
    ASSERT_NE(item, nullptr);
    std::string shown = item->text;
    shown = shown.substr(0, shown.find(" ..."));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Please use '" + popup + " -> " + shown + "' to choose"), std::string::npos)
        << notices[0] << "\nthe item shows: " << item->text;
    onMapViewClose(view);
  }
}

}  // namespace
