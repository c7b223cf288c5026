#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;

bool closeTo(uint32_t a, uint32_t b, int tolerance)
{
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

uint32_t pelAt(const Canvas *c, int x, int y)
{
  const unsigned char *p = c->pels + ((size_t)y * c->width + x) * 4;
  return ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

struct DrawFixture {
  TestApp t;
  MapView *view = nullptr;
  explicit DrawFixture(const char *name) : t(name)
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (view) {
      addAppView(t.app, view);
      initMapView(view);
    }
  }
  ~DrawFixture()
  {
    if (view) onMapViewClose(view);
  }
};

TEST(MapViewDraw, ZoomBoxText)
{
  TestApp t("MapViewZoomText");
  ASSERT_NE(t.app, nullptr);
  std::string folder = apptest::programPath(t.folder, "Z3");
  testmaps::PatternMapLayout spec;
  spec.zoomLo = 1;
  spec.zoomHi = 3;
  spec.skipLevels = {2};
  ASSERT_EQ(testmaps::writePatternMap(orbtest::hostPath(folder), spec), 0);
  TiledMap *map = addAppMap(t.app, "OBMap", folder.c_str());
  ASSERT_NE(map, nullptr);
  struct Case {
    int zoom;
    const char *text;
  } cases[] = {{6, "Zoom 3+3"}, {3, "Zoom 3"}, {2, "Zoom @2"}, {1, "Zoom 1"}, {0, "Zoom 1-1"}};
  for (const Case &c : cases) {
    char text[64];
    formatMapViewZoom(text, sizeof text, map, c.zoom);
    EXPECT_STREQ(text, c.text) << c.zoom;
  }
  releaseAppMap(t.app, map);
}

TEST(MapViewDraw, BoxesAreClippedToTheCanvas)
{
  struct Case {
    int x, y, w, h;
    MapViewBox want;
  } cases[] = {
      {10, 10, 50, 20, {10, 10, 50, 20}},
      {-30, 0, 50, 20, {0, 0, 20, 20}},
      {600, 470, 100, 30, {600, 470, 40, 10}},
      {-100000, 0, 2000000, 13, {0, 0, 640, 13}},  // a caption far wider than the window
      {700, 10, 20, 20, {700, 10, 0, 20}},
  };
  for (const Case &c : cases) {
    MapViewBox b = clipMapViewBox(640, 480, c.x, c.y, c.w, c.h);
    EXPECT_EQ(b.x, c.want.x);
    EXPECT_EQ(b.y, c.want.y);
    EXPECT_EQ(b.width, c.want.width) << c.x << "," << c.w;
    EXPECT_EQ(b.height, c.want.height) << c.y << "," << c.h;
  }
  // The status box: (widest + 10) by n(L + 1) + 1 at the top left.
  MapViewBox s = getMapViewStatusBox(640, 480, 100, 3, 12);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.width, 110);
  EXPECT_EQ(s.y, 480 - 40 + 1);
  EXPECT_EQ(s.height, 39);  // its top row would lie above the canvas
  MapViewBox wide = getMapViewStatusBox(640, 480, 5000000, 2, 12);
  EXPECT_EQ(wide.width, 640);
}

TEST(MapViewDraw, NoWindowOrNoMap)
{
  EXPECT_EQ(drawMapView(NULL), -2);
  TestApp t("MapViewDrawNoMap");
  ASSERT_NE(t.app, nullptr);
  MapView *v = makeMapView(t.app);
  ASSERT_NE(v, nullptr);
  addAppView(t.app, v);
  Canvas *c = v->window->canvas;
  fillCanvas(c, 0x123456);
  EXPECT_EQ(drawMapView(v), 0);
  EXPECT_EQ(pelAt(c, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(pelAt(c, c->width - 1, c->height - 1), 0xFFFFFFu);
  onMapViewClose(v);
}

// The map is drawn under the boxes: with every box off the bottom-right
// corner shows the map's own pel; with the zoom box on, white at 81 % of the
// status opacity over it.
TEST(MapViewDraw, DrawsTheMapAndTheBoxes)
{
  DrawFixture f("MapViewDrawBoxes");
  ASSERT_NE(f.view, nullptr);
  MapView *v = f.view;
  ASSERT_EQ(0, sizeWindow(v->window, WINDOW_SIZE_RESTORED, 640, 480));
  Canvas *c = v->window->canvas;
  // Put the corner pel (width - 2, 1) 200 pels into a tile column and 128
  // rows into a tile row at zoom 2, where the test Globe's tile is one plain
  // colour.
  int gx = 2 * 256 + 200 - (c->width - 2) + c->width / 2, gy = 1 * 256 + 128 - 1 + c->height / 2;
  LatLon centre;
  GXYToLatLon(&centre, gx, gy, 2);
  ASSERT_EQ(0, setMapViewLatLon(v, centre, 2));
  ASSERT_EQ(v->centreX - c->width / 2 + c->width - 2, 2 * 256 + 200);
  ASSERT_EQ(v->centreY - c->height / 2 + 1, 256 + 128);
  // Global row 384 lies in tile row 2 from the north (rows 256 to 511 of 1024).
  Image *tile = testmaps::makePatternImage(2, 2, 2, false);
  ASSERT_NE(tile, nullptr);
  const unsigned char *t = tile->pels + ((size_t)128 * 256 + 200) * 4;
  uint32_t map = ((uint32_t)t[1] << 16) | ((uint32_t)t[2] << 8) | t[3];
  freeImage(tile);

  v->renderTime = v->renderTimeMax = 0;
  f.t.app->flags[APP_SHOW_NONE] = 1;
  EXPECT_EQ(drawMapView(v), 0);
  EXPECT_GT(v->renderTime, 0.0);
  EXPECT_GE(v->renderTimeMax, v->renderTime);
  uint32_t bare = pelAt(c, c->width - 2, 1);
  EXPECT_TRUE(closeTo(bare, map, 10)) << std::hex << bare << " is not the map's " << map;

  f.t.app->flags[APP_SHOW_NONE] = 0;
  f.t.app->flags[APP_SHOW_ZOOM] = 1;
  f.t.app->flags[APP_SHOW_COPYRIGHT] = 0;
  v->opacityStatus = 100;
  EXPECT_EQ(drawMapView(v), 0);
  uint32_t boxed = pelAt(c, c->width - 2, 1), want = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int m = (bare >> shift) & 0xFF;
    want |= (uint32_t)(m + (255 - m) * 81 / 100) << shift;
  }
  EXPECT_TRUE(closeTo(boxed, want, 3)) << std::hex << boxed << " is not white at 81 % over " << bare << ": " << want;
  // Off again: the map shows as it was.
  f.t.app->flags[APP_SHOW_ZOOM] = 0;
  EXPECT_EQ(drawMapView(v), 0);
  EXPECT_EQ(pelAt(c, c->width - 2, 1), bare);
}

// Each draw of a view shows exactly what a new view of the same maps, place
// and marks shows at its first draw, whatever the view showed before: where
// the base map has no tile the canvas is white again, nothing of the last
// frame is left under maps drawn at part opacity, marks or boxes. The places
// follow each other so that every frame leaves other pels than the next
// one draws: the map's edge on either side of the window, all map, and the
// map magnified under marks and a scale bar.
TEST(MapViewDraw, EachDrawShowsWhatANewViewShows)
{
  DrawFixture f("MapViewDrawAgain");
  ASSERT_NE(f.view, nullptr);
  MapView *v = f.view;
  AppBase *app = f.t.app;
  ASSERT_EQ(0, sizeWindow(v->window, WINDOW_SIZE_RESTORED, 640, 480));
  // Tiles at zooms 2 and 3 over global pels 512 to 1535 of zoom 3 each way.
  testmaps::PatternMapLayout spec;
  spec.zoomLo = 2;
  spec.zoomHi = 3;
  spec.x0 = spec.y0 = 1;
  spec.x1 = spec.y1 = 2;
  std::string folder = apptest::programPath(f.t.folder, "Middle");
  ASSERT_EQ(testmaps::writePatternMap(orbtest::hostPath(folder), spec), 0);
  TiledMap *base = addAppMap(app, "OBMap", folder.c_str());
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(0, setMapViewMap(v, base, 0));
  app->flags[APP_SHOW_ZOOM] = 1;
  auto placeAt = [&](int zoom, int gx, int gy) {
    LatLon p;
    GXYToLatLon(&p, gx, gy, zoom);
    return setMapViewLatLon(v, p, zoom);
  };
  struct Case {
    const char *what;
    int zoom, gx, gy;        // the centre
    int baseOpacity;         // percent
    int overlayOpacity;      // 0: no overlay
    bool marks;
    bool showNone;           // no status, credit or zoom box
    int whiteX, whiteY;      // a pel outside the map, or -1
  } cases[] = {
      {"all map", 3, 1024, 1024, 100, 0, false, false, -1, -1},
      {"the map's east edge in the window", 3, 1500, 1100, 100, 0, false, false, 639, 240},
      {"the map's west edge in the window", 3, 400, 1000, 100, 0, false, false, 0, 240},
      {"all map again", 3, 1000, 1030, 100, 0, false, false, -1, -1},
      {"the map's east edge without boxes", 3, 1510, 1000, 100, 0, false, true, 639, 240},
      {"the base map at part opacity", 3, 1480, 560, 55, 0, false, false, -1, -1},
      {"an overlay over the base map's edge", 3, 420, 1490, 100, 70, false, false, -1, -1},
      {"marks and a scale over the magnified map", 5, 6000, 4000, 100, 0, true, false, 639, 300},
  };
  for (const Case &k : cases) {
    app->flags[APP_SHOW_NONE] = k.showNone;
    v->opacityMap[0] = (uint32_t)k.baseOpacity;
    if (k.overlayOpacity) {
      TiledMap *overlay = addAppMap(app, "OBMap", apptest::programPath(f.t.folder, "OBMaps\\Globe").c_str());
      ASSERT_NE(overlay, nullptr);
      ASSERT_EQ(0, setMapViewMap(v, overlay, 1));  // the view holds it from here
      v->opacityMap[1] = (uint32_t)k.overlayOpacity;
    } else if (v->maps[1]) {
      ASSERT_EQ(0, setMapViewMap(v, NULL, 1));
    }
    ASSERT_EQ(0, placeAt(k.zoom, k.gx, k.gy)) << k.what;
    if (k.marks) {
      DrawContext dc = getMapViewDrawContext(v);
      auto at = [&](int x, int y) {
        LatLon p;
        GXYToLatLon(&p, dc.left + x, dc.bottom + y, k.zoom);
        return p;
      };
      setWayptLatLon(castWaypt(addAppSprite(app, SPRITE_WAYPOINT)), at(600, 200));
      setAreaBounds(castArea(addAppSprite(app, SPRITE_AREA)), at(500, 100), at(630, 400));
      Track *track = castTrack(addAppSprite(app, SPRITE_TRACK));
      TrackSeg *seg = addTrackSeg(track);
      addTrackWaypt(track, seg, at(20, 20));
      addTrackWaypt(track, seg, at(620, 460));
    }
    ASSERT_EQ(drawMapView(v), 0) << k.what;
    Canvas *shown = v->window->canvas;
    if (k.whiteX >= 0) {
      EXPECT_EQ(pelAt(shown, k.whiteX, k.whiteY), 0xFFFFFFu) << k.what;
    }
    // A new view of the same maps and place, drawn once on a new canvas of
    // the same size (its window takes its own size when the copy shows it).
    MapView *fresh = makeMapView(app);
    ASSERT_NE(fresh, nullptr);
    addAppView(app, fresh);
    EXPECT_EQ(copyMapView(fresh, v), 0);
    Canvas *drawn = fresh->window->canvas;
    EXPECT_EQ(0, sizeWindow(fresh->window, WINDOW_SIZE_RESTORED, shown->width, shown->height));
    Canvas *want = fresh->window->canvas;
    EXPECT_NE(want, drawn) << "no new canvas";
    EXPECT_EQ(drawMapView(fresh), 0);
    bool comparable = want->width == shown->width && want->height == shown->height &&
                      fresh->centreX == v->centreX && fresh->centreY == v->centreY;
    EXPECT_TRUE(comparable) << k.what;
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; comparable && y < shown->height; y++)
      for (int x = 0; x < shown->width; x++) {
        size_t i = ((size_t)y * shown->width + x) * 4;
        if (memcmp(shown->pels + i, want->pels + i, 4) == 0) continue;
        if (!differ++) firstX = x, firstY = y;
      }
    EXPECT_EQ(differ, 0) << k.what << ": first at " << firstX << "," << firstY << std::hex << " shows "
                         << (firstX < 0 ? 0 : pelAt(shown, firstX, firstY)) << " where a new view shows "
                         << (firstX < 0 ? 0 : pelAt(want, firstX, firstY));
    onMapViewClose(fresh);
  }
}

TEST(MapViewDraw, EdgeMasksAndCursors)
{
  // Area from west 100 to east 300, south 50 to north 250; tolerance 6.
  struct Case {
    int x, y, mask, cursor;
  } cases[] = {
      {294, 244, 3, MAPVIEW_CURSOR_SIZENESW},  // 6 inside the east edge, 6 below the north edge
      {200, 150, 0, 0},
      {200, 52, 4, MAPVIEW_CURSOR_SIZENS},
      {100, 150, 8, MAPVIEW_CURSOR_SIZEWE},
      {104, 48, 12, MAPVIEW_CURSOR_SIZENESW},
      {300, 50, 6, MAPVIEW_CURSOR_SIZENWSE},
      {99, 251, 9, MAPVIEW_CURSOR_SIZENWSE},
      {293, 243, 0, 0},
  };
  for (const Case &c : cases) {
    int mask = getMapViewEdgeMask(c.x, c.y, 250, 300, 50, 100, 6);
    EXPECT_EQ(mask, c.mask) << c.x << "," << c.y;
    EXPECT_EQ(getMapViewCursorForMask(mask), c.cursor);
  }
}

// A mark dropped after the draw must not be handed out from the old hits.
TEST(MapViewDraw, DroppedMarksLeaveNoHits)
{
  DrawFixture f("MapViewStaleHits");
  ASSERT_NE(f.view, nullptr);
  ASSERT_EQ(drawMapView(f.view), 0);
  Canvas *c = f.view->window->canvas;
  ASSERT_NE(c->hits, nullptr);
  int owner = 0;
  c->hits[(size_t)20 * c->width + 30] = &owner;
  EXPECT_EQ(getMapViewHit(f.view, 30, 20), &owner);
  EXPECT_EQ(getMapViewHit(f.view, 31, 22), &owner);  // the rings around the pel
  EXPECT_EQ(getMapViewHit(f.view, -5, 20000), nullptr);
  invalidateAppHits(f.t.app);
  EXPECT_EQ(getMapViewHit(f.view, 30, 20), nullptr);
}

TEST(MapViewDraw, CursorWhileDraggingAndOutside)
{
  DrawFixture f("MapViewCursor");
  ASSERT_NE(f.view, nullptr);
  Mouse *m = f.view->window->mouse;
  f.view->dragging = 1;
  updateMapViewCursor(f.view);
  EXPECT_EQ(getMapViewLastCursor(), MAPVIEW_CURSOR_HAND);
  f.view->dragging = 0;
  m->tracking = 0;
  setMapViewCursor(f.view, MAPVIEW_CURSOR_SIZENS);
  updateMapViewCursor(f.view);
  EXPECT_EQ(getMapViewLastCursor(), MAPVIEW_CURSOR_SIZENS);  // outside: left alone
}

// A second start's command line arrives as copy data; its file words are
// taken after the message returned, switches are passed over.
TEST(MapViewWindow, HandedOverCommandLine)
{
  DrawFixture f("MapViewCopyData");
  ASSERT_NE(f.view, nullptr);
  apptest::takeWindowPosts(f.view->window, 0);
  const char text[] = "\"C:\\data\\my track.gpx\" -diag D:\\b.gpx";
  MapViewCopyData other = {7, sizeof text, text};
  EXPECT_EQ(onMapViewCopyData(f.view, &other), 0);
  MapViewCopyData data = {MAPVIEW_COPYDATA_COMMAND_LINE, sizeof text, text};
  EXPECT_EQ(onMapViewCopyData(f.view, &data), 1);
  intptr_t param = 0;
  ASSERT_EQ(apptest::takeWindowPosts(f.view->window, 965, nullptr, &param), 1);
  unsigned char wasDiag = diag;
  diag = 1;
  std::string out = orbtest::captureOutput([&] { onMapViewCommand(f.view, 965, param); });
  diag = wasDiag;
  EXPECT_NE(out.find("Command line file: C:\\data\\my track.gpx\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Command line file: D:\\b.gpx\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("file: -diag"), std::string::npos) << out;
}

}  // namespace
