// The order in which a view's maps and marks are drawn: the Background's
// three maps (base, overlay, third) with the fallback map behind the upper
// ones only, then images, then areas, scales and tracks, then routes, then
// waypoints, the active mark last within its own layer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "../../tools/testmaps.h"
#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/MapView.h"
#include "apptest.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/Window.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;

struct LayerFixture {
  TestApp t;
  MapView *view = nullptr;
  explicit LayerFixture(const char *name) : t(name)
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    // The canvas these tests work out their pels for.
    if (sizeWindow(view->window, WINDOW_SIZE_RESTORED, 640, 480)) ADD_FAILURE() << "no 640 x 480 canvas";
  }
  ~LayerFixture()
  {
    if (view) onMapViewClose(view);
  }
  Canvas *canvas() { return view->window->canvas; }
  // The position of a canvas pel (x from the left, y from the bottom).
  LatLon positionOf(int x, int y)
  {
    LatLon p;
    GXYToLatLon(&p, x + view->centreX - canvas()->width / 2, y + view->centreY - canvas()->height / 2, view->zoom);
    return p;
  }
  int draw()
  {
    DrawContext dc = getMapViewDrawContext(view);
    fillCanvas(dc.canvas, 0xFFFFFF);
    return drawAppSprites(t.app, &dc, view);
  }
  void *hitAt(int x, int y) { return canvas()->hits[(size_t)y * canvas()->width + x]; }
  uint32_t pelAt(int x, int y)
  {
    const unsigned char *p = canvas()->pels + ((size_t)y * canvas()->width + x) * 4;
    return ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
  }
};

// ---- Marks ----

// A mark of the type over the canvas centre (320, 240): areas and images
// around it, a track's and a route's line through it (their ends 70 pels
// away), a waypoint on it, a scale's bar across it.
Sprite *addMarkAtCentre(LayerFixture &f, int type)
{
  AppBase *app = f.t.app;
  Sprite *mark = addAppSprite(app, type);
  if (!mark) return NULL;
  switch (type) {
  case SPRITE_AREA:
  case SPRITE_IMAGE: setAreaBounds(castArea(mark), f.positionOf(280, 200), f.positionOf(360, 280)); break;
  case SPRITE_TRACK: {
    Track *track = castTrack(mark);
    TrackSeg *seg = addTrackSeg(track);
    addTrackWaypt(track, seg, f.positionOf(250, 240));
    addTrackWaypt(track, seg, f.positionOf(390, 240));
    break;
  }
  case SPRITE_ROUTE: {
    Route *route = castRoute(mark);
    Waypt *a = insertRouteWaypt(route, NULL, f.positionOf(250, 240));
    insertRouteWaypt(route, a, f.positionOf(390, 240));
    break;
  }
  case SPRITE_WAYPOINT: setWayptLatLon(castWaypt(mark), f.positionOf(320, 240)); break;
  case SPRITE_SCALE: {
    // The bar runs 11 pels above and right of the bar image's corner.
    Properties *p = getSpriteProperties(mark);
    p->offsetX = 300;
    p->offsetY = 229;
    break;
  }
  }
  return mark;
}

const char *nameOf(int type)
{
  return getSpriteTypeName(type);
}

// Which mark ends on top at the centre, whatever the order of the mark list:
// the mark made first comes first in the list.
TEST(MapViewLayers, MarksAreDrawnLayerByLayer)
{
  LayerFixture f("MapViewLayersMarks");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  ASSERT_EQ(0, setMapViewLatLon(f.view, LatLon{10, 20}, 5));  // scales are drawn from zoom 5
  ASSERT_EQ(0, dropAppSprite(app, getAppScale(app)));
  const struct {
    int first, second;
    int activeOne;  // 0 none, 1 the first, 2 the second
    int top;        // 1 the first, 2 the second
  } cases[] = {
      // A higher layer stays on top although it comes first in the list.
      {SPRITE_WAYPOINT, SPRITE_ROUTE, 0, 1},  {SPRITE_WAYPOINT, SPRITE_AREA, 0, 1},
      {SPRITE_WAYPOINT, SPRITE_TRACK, 0, 1},  {SPRITE_WAYPOINT, SPRITE_IMAGE, 0, 1},
      {SPRITE_ROUTE, SPRITE_TRACK, 0, 1},     {SPRITE_ROUTE, SPRITE_AREA, 0, 1},
      {SPRITE_ROUTE, SPRITE_SCALE, 0, 1},     {SPRITE_ROUTE, SPRITE_IMAGE, 0, 1},
      {SPRITE_AREA, SPRITE_IMAGE, 0, 1},      {SPRITE_TRACK, SPRITE_IMAGE, 0, 1},
      {SPRITE_SCALE, SPRITE_IMAGE, 0, 1},
      // Areas, scales and tracks share a layer: the list decides.
      {SPRITE_TRACK, SPRITE_AREA, 0, 2},      {SPRITE_AREA, SPRITE_TRACK, 0, 2},
      {SPRITE_AREA, SPRITE_SCALE, 0, 2},      {SPRITE_SCALE, SPRITE_TRACK, 0, 2},
      // The active mark is drawn last in its layer, never above a higher one.
      {SPRITE_AREA, SPRITE_AREA, 1, 1},       {SPRITE_AREA, SPRITE_AREA, 0, 2},
      {SPRITE_TRACK, SPRITE_AREA, 1, 1},      {SPRITE_WAYPOINT, SPRITE_WAYPOINT, 1, 1},
      {SPRITE_ROUTE, SPRITE_ROUTE, 1, 1},     {SPRITE_IMAGE, SPRITE_IMAGE, 1, 1},
      {SPRITE_ROUTE, SPRITE_AREA, 2, 1},      {SPRITE_WAYPOINT, SPRITE_ROUTE, 2, 1},
      {SPRITE_AREA, SPRITE_IMAGE, 2, 1},
  };
  for (const auto &c : cases) {
    Sprite *first = addMarkAtCentre(f, c.first);
    Sprite *second = addMarkAtCentre(f, c.second);
    ASSERT_TRUE(first && second) << nameOf(c.first) << ", " << nameOf(c.second);
    setAppSpriteActive(app, c.activeOne == 1 ? first : c.activeOne == 2 ? second : NULL, NULL);
    ASSERT_EQ(0, f.draw());
    std::string label = std::string(nameOf(c.first)) + " then " + nameOf(c.second) + ", active " +
                        std::to_string(c.activeOne);
    // Both drew at the centre: each is on top when drawn alone.
    void *top = f.hitAt(320, 240);
    EXPECT_EQ(top, c.top == 1 ? first : second) << label;
    EXPECT_TRUE(top == first || top == second) << label;
    dropAppSprite(app, first);
    dropAppSprite(app, second);
  }
}

// ---- Maps ----

const uint32_t BASE = 0xC00000, OVERLAY = 0x00A000, THIRD = 0x0000B0;

// A map of one colour at zoom 2, tile columns x0 to x1 (all rows), in PNG
// tiles so that its colour comes back exactly.
TiledMap *addSolidMap(LayerFixture &f, const char *name, uint32_t colour, int x0, int x1)
{
  std::string folder = apptest::programPath(f.t.folder, name);
  TiledMap *map = testmaps::openNewMap(orbtest::hostPath(folder), 64);
  if (!map) return NULL;
  int rc = testmaps::writeLevel(map, 2, x0, 0, x1, 3, [&](int, int, int) -> Image * {
    int mrc;
    Image *im = makeImage(NULL, &mrc, 1, 256, 256);
    uint32_t length;
    if (im && (fillImage(im, colour) || !getImagePNG(im, &length))) {
      freeImage(im);
      return NULL;
    }
    return im;
  });
  freeTiledMap(map);
  if (rc) return NULL;
  return addAppMap(f.t.app, "OBMap", folder.c_str());
}

bool closeTo(uint32_t a, uint32_t b, int tolerance)
{
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The test Globe's colour in the plain part of its tile (column, row from the
// north) at zoom 2: the pattern map's own colour rule, its JPEG allowing a
// few steps.
uint32_t globeColour(int column, int row)
{
  Image *im = testmaps::makePatternImage(2, column, row, false);
  const unsigned char *p = im->pels + ((size_t)128 * 256 + 200) * 4;
  uint32_t colour = ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
  freeImage(im);
  return colour;
}

// The base map shows the cleared canvas where it has no tile; an overlay or
// third map shows the fallback map where it has none; the slots are drawn
// base, overlay, third, each over the one before.
TEST(MapViewLayers, MapsAreDrawnBaseOverlayThird)
{
  LayerFixture f("MapViewLayersMaps");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  ASSERT_EQ(0, dropAppSprite(app, getAppScale(app)));
  // At zoom 2 centred on 0 N 0 E the canvas's left column is global x 192:
  // canvas x 264 lies in tile column 1 and x 520 in column 2, both 200 pels
  // into their tiles; the bottom row is global y 272, so y 368 is global y
  // 640, 128 rows into tile row 1 from the north: the pattern's colour is
  // plain there.
  const int west = 264, east = 520, y = 368;
  TiledMap *base = addSolidMap(f, "WestBase", BASE, 0, 1);
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(0, setMapViewMap(f.view, base, 0));
  ASSERT_EQ(0, setMapViewLatLon(f.view, LatLon{0, 0}, 2));
  ASSERT_EQ(f.view->centreX - f.canvas()->width / 2, 192);
  f.view->opacityMap[0] = f.view->opacityMap[1] = f.view->opacityMap[2] = 100;
  ASSERT_EQ(0, f.draw());
  EXPECT_EQ(f.pelAt(west, y), BASE);
  EXPECT_EQ(f.pelAt(east, y), 0xFFFFFFu) << std::hex << f.pelAt(east, y) << " where the base has no tile";

  TiledMap *overlay = addSolidMap(f, "EastOverlay", OVERLAY, 2, 3);
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(0, setMapViewMap(f.view, overlay, 1));
  ASSERT_EQ(0, f.draw());
  EXPECT_EQ(f.pelAt(east, y), OVERLAY);
  uint32_t fallback = globeColour(1, 1);
  EXPECT_TRUE(closeTo(f.pelAt(west, y), fallback, 8))
      << std::hex << f.pelAt(west, y) << " where the overlay has no tile, not the fallback map's " << fallback;

  // Three maps over each other, all opaque: the third is seen; at half
  // opacity the third is blended over the overlay, not under it.
  TiledMap *third = addSolidMap(f, "AllThird", THIRD, 0, 3);
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(0, setMapViewMap(f.view, third, 2));
  ASSERT_EQ(0, f.draw());
  EXPECT_EQ(f.pelAt(east, y), THIRD);
  EXPECT_EQ(f.pelAt(west, y), THIRD);
  f.view->opacityMap[2] = 50;
  ASSERT_EQ(0, f.draw());
  EXPECT_TRUE(closeTo(f.pelAt(east, y), 0x005058, 2)) << std::hex << f.pelAt(east, y);  // half 0x00A000, half 0x0000B0
}

}  // namespace
