/*
 * Tests of the map view's position, zoom limits, map slots and saved settings. Each test builds a
 * ViewFixture, which starts a TestApp from optional ini text, makes a view and adds it to the app
 * before initialising it; the standalone tests keep the same order. Maps are written into the
 * app's folder, opened with addAppMap and placed in slots 0 to 2 with setMapViewMap. The saving
 * tests write with saveMapView, then initialise a second view from the same settings and check
 * that both views share the TiledMap objects through their reference counts.
 */
#include "app/MapView.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "app/AppBase.h"
#include "apptest.h"
#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"

namespace {

using apptest::TestApp;
using apptest::TestAppOptions;

// A view of its own on the Globe (zooms 0 to 2), over the stand-in window.
struct ViewFixture {
  TestApp t;
  MapView *view = nullptr;
  // With init false the view is made and added but not initialised, so a test can call initMapView
  // itself and check its result.
  explicit ViewFixture(const char *name, const std::string &ini = "", bool init = true)
      : t(name, options(ini))
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (view) addAppView(t.app, view);
    if (view && init) initMapView(view);
  }
  static TestAppOptions options(const std::string &ini)
  {
    TestAppOptions o;
    o.ini = ini;
    return o;
  }
  // Writes a test map with data at zooms lo to hi into a folder under the app's folder and returns
  // that path; a failed write is only an EXPECT, so the test still gets the path.
  std::string map(const char *name, int lo, int hi)
  {
    std::string folder = apptest::programPath(t.folder, name);
    EXPECT_EQ(apptest::writeTestMap(folder, lo, hi), 0);
    return folder;
  }
  ~ViewFixture()
  {
    // Closing the view releases its map references: in the round trip below an overlay's refs drop
    // from 2 to 1.
    if (view) onMapViewClose(view);
  }
};

TEST(MapView, SetLatLonFoldsWrapsAndClampsZoom)
{
  ViewFixture f("MapViewSetLatLon");
  ASSERT_NE(f.view, nullptr);
  // A base map with data at zooms 2 and 3 only.
  std::string folder = f.map("Z23", 2, 3);
  TiledMap *map = addAppMap(f.t.app, "OBMap", folder.c_str());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(setMapViewMap(f.view, map, 0), 0);
  // Latitude 89 comes back as 85.05112878 and longitude 190 wraps to -170, while -180 stays as
  // given. Zoom is clamped to 0..6 (7 and 25 give 6, -4 gives 0), even though this map holds data
  // at zooms 2 and 3 only.
  struct Case {
    double lat, lon;
    int zoom;
    double wantLat, wantLon;
    int wantZoom;
  } cases[] = {
      {89, 10, 3, 85.05112878, 10, 3},  {10, 190, 3, 10, -170, 3},  {0, -180, 3, 0, -180, 3},
      {0, 0, 6, 0, 0, 6},               {0, 0, 7, 0, 0, 6},        {0, 0, 25, 0, 0, 6},
      {0, 0, 1, 0, 0, 1},               {0, 0, 0, 0, 0, 0},        {0, 0, -4, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(setMapViewLatLon(f.view, LatLon{c.lat, c.lon}, c.zoom), 0);
    EXPECT_NEAR(f.view->lat, c.wantLat, 1e-9) << c.lat;
    EXPECT_NEAR(f.view->lon, c.wantLon, 1e-9) << c.lon;
    EXPECT_EQ(f.view->zoom, c.wantZoom) << c.zoom;
    // The stored centre in global pels must match the stored position at the stored zoom.
    int gx, gy;
    LatLonToGXY(LatLon{f.view->lat, f.view->lon}, f.view->zoom, &gx, &gy);
    EXPECT_EQ(f.view->centreX, gx);
    EXPECT_EQ(f.view->centreY, gy);
  }
}

TEST(MapView, SetLatLonRefusesNonFiniteAndKeepsTheView)
{
  ViewFixture f("MapViewNonFinite");
  ASSERT_NE(f.view, nullptr);
  ASSERT_EQ(setMapViewLatLon(f.view, LatLon{12.5, 45.25}, 2), 0);
  // The whole view is copied so its fields can be compared after each refused call, which returns
  // 1.
  MapView before = *f.view;
  const double bad[] = {NAN, INFINITY, -INFINITY};
  for (double x : bad) {
    EXPECT_EQ(setMapViewLatLon(f.view, LatLon{x, 1}, 1), 1);
    EXPECT_EQ(setMapViewLatLon(f.view, LatLon{1, x}, 1), 1);
    EXPECT_EQ(f.view->lat, before.lat);
    EXPECT_EQ(f.view->lon, before.lon);
    EXPECT_EQ(f.view->zoom, before.zoom);
    EXPECT_EQ(f.view->centreX, before.centreX);
  }
}

TEST(MapView, NoBaseMap)
{
  // Not initialised, so the view has no base map and every call below takes its no-map result.
  ViewFixture f("MapViewNoMap", "", false);
  ASSERT_NE(f.view, nullptr);
  EXPECT_EQ(setMapViewLatLon(f.view, LatLon{0, 0}, 1), -1);
  EXPECT_EQ(centreMapView(f.view), -2);
  EXPECT_EQ(getMapViewRegion(f.view), nullptr);
  String *title = getMapViewTitle(f.view);
  EXPECT_STREQ(title->text, "[no map]");
  freeString(title);
}

// The Globe's data is 256 << z pels square at zoom z; the stand-in canvas is
// set per case. The chosen zoom fits both ways.
TEST(MapView, CentreFitsWidthAndHeight)
{
  // The chosen zoom is the highest at which 256 << zoom fits both sides, and never below 0. For
  // 1200 x 600, zoom 1 gives 512 and fits, but zoom 2 gives 1024, over 600. For 600 x 200 even
  // zoom 0 (256) is too tall, and 0 is still chosen.
  struct Case {
    int width, height, zoom;
  } cases[] = {{640, 480, 0}, {1200, 600, 1}, {1100, 1100, 2}, {200, 200, 0}, {600, 200, 0}};
  ViewFixture f("MapViewCentre");
  ASSERT_NE(f.view, nullptr);
  for (const Case &c : cases) {
    ASSERT_EQ(sizeWindow(f.view->window, WINDOW_SIZE_RESTORED, c.width, c.height), 0);
    ASSERT_EQ(f.view->window->canvas->width, c.width);
    EXPECT_EQ(centreMapView(f.view), 0);
    EXPECT_EQ(f.view->zoom, c.zoom) << c.width << "x" << c.height;
    EXPECT_NEAR(f.view->lon, 0, 1.0);
  }
}

TEST(MapView, InitResultsAndSavedPositions)
{
  std::string globe;
  {
    ViewFixture f("MapViewInitNone", "", false);
    ASSERT_NE(f.view, nullptr);
    // With no saved settings the Globe becomes the base map.
    EXPECT_EQ(initMapView(f.view), APP_MAP_GLOBE_NONE_SAVED);
    globe = getTiledMapPath(f.view->maps[0]);
  }
  {
    ViewFixture f("MapViewInitBad", "[MapView]\r\nMapID=C:\\gone\r\nMapType=OBMap\r\n", false);
    ASSERT_NE(f.view, nullptr);
    // A saved MapID naming a missing folder still leaves a base map; the output is captured so the
    // run's log stays quiet.
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(initMapView(f.view), APP_MAP_GLOBE_SAVED_BAD); });
    EXPECT_NE(f.view->maps[0], nullptr);
  }
  {
    TestAppOptions o;
    // Without the Globe there is no map at all; the view is closed by hand because no fixture owns
    // it.
    o.globe = false;
    TestApp t("MapViewInitNoGlobe", o);
    ASSERT_NE(t.app, nullptr);
    MapView *v = makeMapView(t.app);
    ASSERT_NE(v, nullptr);
    addAppView(t.app, v);
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(initMapView(v), APP_MAP_NONE); });
    EXPECT_EQ(v->maps[0], nullptr);
    onMapViewClose(v);
  }
}

TEST(MapView, SavedPositionGoesThroughTheStrictScanner)
{
  struct Case {
    const char *zoom, *lat, *lon;
    bool restored;
  } cases[] = {
      {"2", "12.5", "-45.25", true}, {"2", "nan", "1", false},   {"2", "inf", "1", false},
      {"2", "12abc", "1", false},    {"2", "", "1", false},      {"x", "1", "1", false},
      {"2", "1", "0x10", false},     {"25", "12.5", "3", true},  {"2", "1e1", "2", true},
  };
  for (const Case &c : cases) {
    std::string ini = std::string("[MapView]\r\nViewZoom=") + c.zoom + "\r\nViewLat=" + c.lat + "\r\nViewLon=" + c.lon +
                      "\r\n";
    ViewFixture f("MapViewSavedPosition", ini);
    ASSERT_NE(f.view, nullptr);
    // A saved zoom above the Globe's highest zoom, 2, counts as restored when it comes back as 2,
    // so "25" restores at zoom 2. "1e1" is accepted, while "0x10", "12abc", an empty string, nan,
    // inf and "x" are refused.
    bool restored = fabs(f.view->lat - atof(c.lat)) < 1e-9 && fabs(f.view->lon - atof(c.lon)) < 1e-9 &&
                    f.view->zoom == (atoi(c.zoom) > 2 ? 2 : atoi(c.zoom));
    EXPECT_EQ(restored, c.restored) << c.zoom << " " << c.lat << " " << c.lon;
    EXPECT_TRUE(isfinite(f.view->lat) && isfinite(f.view->lon));
    // No usable position: the view stands where centring on the map puts it.
    if (!c.restored) {
      MapView shown = *f.view;
      ASSERT_EQ(centreMapView(f.view), 0);
      EXPECT_EQ(shown.zoom, f.view->zoom) << c.zoom << " " << c.lat << " " << c.lon;
      EXPECT_EQ(shown.centreX, f.view->centreX);
      EXPECT_EQ(shown.centreY, f.view->centreY);
    }
  }
}

TEST(MapView, SaveAndRestoreRoundTrip)
{
  ViewFixture f("MapViewRoundTrip");
  ASSERT_NE(f.view, nullptr);
  std::string overlay = f.map("Overlay", 0, 2);
  TiledMap *map = addAppMap(f.t.app, "OBMap", overlay.c_str());
  ASSERT_EQ(setMapViewMap(f.view, map, 1), 0);
  ASSERT_EQ(setMapViewLatLon(f.view, LatLon{51.5, -0.125}, 2), 0);
  f.view->opacityMap[1] = 35;
  f.view->opacityStatus = 60;
  // Lat and lon are written with six decimals, and slot 1's path goes under MapID2.
  saveMapView(f.view);
  EXPECT_EQ(f.t.get("MapView", "ViewLat"), "51.500000");
  EXPECT_EQ(f.t.get("MapView", "ViewLon"), "-0.125000");
  EXPECT_EQ(f.t.get("MapView", "MapID2"), overlay);

  MapView *v = makeMapView(f.t.app);
  ASSERT_NE(v, nullptr);
  addAppView(f.t.app, v);
  // The second view reuses the same TiledMap objects, so the overlay is referenced by both views.
  EXPECT_EQ(initMapView(v), APP_MAP_SAVED);
  EXPECT_EQ(v->maps[0], f.view->maps[0]);
  EXPECT_EQ(v->maps[1], map);
  EXPECT_EQ(map->refs, 2);
  EXPECT_NEAR(v->lat, 51.5, 1e-6);
  EXPECT_NEAR(v->lon, -0.125, 1e-6);
  EXPECT_EQ(v->zoom, 2);
  EXPECT_EQ(v->opacityMap[1], 35u);
  EXPECT_EQ(v->opacityStatus, 60);
  onMapViewClose(v);
  EXPECT_EQ(map->refs, 1);
}

TEST(MapView, OpacitiesOnlyWithASavedMap)
{
  // Opacities are read only together with a saved map; with none, the defaults 100 and 80 stand.
  ViewFixture f("MapViewOpacitiesNoMap", "[MapView]\r\nViewZoom=1\r\nViewLat=1\r\nViewLon=1\r\nOpacityMap0=20\r\n"
                                          "OpacityStatus=10\r\n");
  ASSERT_NE(f.view, nullptr);
  EXPECT_EQ(f.view->opacityMap[0], 100u);
  EXPECT_EQ(f.view->opacityStatus, 80);
}

TEST(MapView, ThirdMapWithoutOverlayIsRefusedAndReleased)
{
  TestApp t("MapViewThirdOnly");
  ASSERT_NE(t.app, nullptr);
  std::string third = apptest::programPath(t.folder, "Third");
  ASSERT_EQ(apptest::writeTestMap(third, 0, 1), 0);
  std::string ini = "[MapView]\r\nMapID3=" + third + "\r\nMapType3=OBMap\r\n";
  // The only saved map is for the third slot, with no overlay under it.
  orbtest::writeFile(orbtest::hostPath(apptest::programPath(t.folder, "Orbelund.ini")), ini);
  MapView *v = makeMapView(t.app);
  ASSERT_NE(v, nullptr);
  addAppView(t.app, v);
  std::string out = orbtest::captureOutput([&] { initMapView(v); });
  EXPECT_EQ(v->maps[2], nullptr);
  // The third map is opened, refused for want of an overlay, and freed, which the captured log
  // shows.
  EXPECT_NE(out.find("TiledMap being freed: " + third), std::string::npos) << out;
  onMapViewClose(v);
}

TEST(MapView, SlotRules)
{
  ViewFixture f("MapViewSlots");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  std::string o = f.map("O", 0, 1), p = f.map("P", 0, 1);
  TiledMap *m1 = addAppMap(app, "OBMap", o.c_str());
  TiledMap *m2 = addAppMap(app, "OBMap", p.c_str());
  // -2 is returned for a third map without an overlay, for emptying the overlay while a third map
  // stands on it, for emptying the base, and for slot 3, which does not exist.
  EXPECT_EQ(setMapViewMap(f.view, m2, 2), -2);  // no overlay yet
  EXPECT_EQ(setMapViewMap(f.view, m1, 1), 0);
  EXPECT_EQ(setMapViewMap(f.view, m2, 2), 0);
  EXPECT_EQ(setMapViewMap(f.view, NULL, 1), -2);  // the third map stands on it
  EXPECT_EQ(setMapViewMap(f.view, NULL, 0), -2);
  EXPECT_EQ(setMapViewMap(f.view, NULL, 3), -2);
  String *title = getMapViewTitle(f.view);
  // With all three slots filled, the title joins the three map names with "; ".
  EXPECT_EQ(countString(title, "; "), 2);
  freeString(title);
  EXPECT_EQ(setMapViewMap(f.view, NULL, 2), 0);
  // Emptying an already empty third slot is accepted again.
  EXPECT_EQ(setMapViewMap(f.view, NULL, 2), 0);
  EXPECT_EQ(setMapViewMap(f.view, NULL, 1), 0);
  EXPECT_EQ(f.view->maps[1], nullptr);
}

TEST(MapView, CopyGivesBackAReferenceItCannotPlace)
{
  ViewFixture f("MapViewCopyRefused");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  // An overlay without data is not copied, so the third map has no slot
  // below it in the copy.
  std::string empty = apptest::programPath(f.t.folder, "Empty");
  // The map folder is created and closed at once, so it holds no tiles.
  TiledMap *made = testmaps::openNewMap(orbtest::hostPath(empty), 64);
  ASSERT_NE(made, nullptr);
  freeTiledMap(made);
  std::string third = f.map("Third", 0, 1);
  TiledMap *e = addAppMap(app, "OBMap", empty.c_str());
  TiledMap *m = addAppMap(app, "OBMap", third.c_str());
  ASSERT_TRUE(e && m);
  ASSERT_FALSE(hasTiledMapData(e));
  ASSERT_EQ(setMapViewMap(f.view, e, 1), 0);
  ASSERT_EQ(setMapViewMap(f.view, m, 2), 0);
  EXPECT_EQ(m->refs, 1);
  MapView *copy = makeMapViewCopy(app, f.view);
  ASSERT_NE(copy, nullptr);
  addAppView(app, copy);
  EXPECT_EQ(copy->maps[1], nullptr);
  EXPECT_EQ(copy->maps[2], nullptr);
  // The copy leaves out the dataless overlay, so it cannot place the third map and gives its
  // reference back: refs stay at 1.
  EXPECT_EQ(m->refs, 1);
  onMapViewClose(copy);
}

TEST(MapView, RegionAndPositionUnderAPel)
{
  ViewFixture f("MapViewRegion");
  ASSERT_NE(f.view, nullptr);
  ASSERT_EQ(sizeWindow(f.view->window, WINDOW_SIZE_RESTORED, 640, 480), 0);
  ASSERT_EQ(setMapViewLatLon(f.view, LatLon{0, 0}, 3), 0);
  Region *r = getMapViewRegion(f.view);
  ASSERT_NE(r, nullptr);
  // The region is in global pels with inclusive edges: a width of 640 gives W = centreX - 320 and
  // E = W + 639.
  EXPECT_EQ(r->W, f.view->centreX - 320);
  EXPECT_EQ(r->E, r->W + 639);
  EXPECT_EQ(r->S, f.view->centreY - 240);
  EXPECT_EQ(r->N, r->S + 479);
  freeRegion(r);
  LatLon centre = getMapViewLatLonAt(f.view, 320, 240);
  EXPECT_NEAR(centre.lat, 0, 0.5);
  EXPECT_NEAR(centre.lon, 0, 0.5);
}

TEST(MapView, OpacityStepsTheTopMap)
{
  ViewFixture f("MapViewOpacityStep");
  ASSERT_NE(f.view, nullptr);
  // With only a base map, the step goes to slot 0: 100 - 5 gives 95.
  stepMapViewOpacity(f.view, -5);
  EXPECT_EQ(f.view->opacityMap[0], 95u);
  // 95 + 51 would pass 100, and the opacity stays at 95.
  stepMapViewOpacity(f.view, 51);
  EXPECT_EQ(f.view->opacityMap[0], 95u);
  std::string o = f.map("O", 0, 1);
  ASSERT_EQ(setMapViewMap(f.view, addAppMap(f.t.app, "OBMap", o.c_str()), 1), 0);
  stepMapViewOpacity(f.view, 5);
  // Once an overlay is set, steps go to it: it starts at 50 and goes to 55, while the base keeps
  // 95.
  EXPECT_EQ(f.view->opacityMap[1], 55u);
  EXPECT_EQ(f.view->opacityMap[0], 95u);
}

}  // namespace
