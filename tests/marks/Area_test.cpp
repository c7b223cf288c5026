#include "marks/Area.h"

#include <gtest/gtest.h>
#include <math.h>

#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/DrawContext.h"
#include "maps/Region.h"
#include "marktest.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

namespace {

struct Px {
  int64_t n, e, s, w;
};

Px regionOf(const Area *a, int zoom)
{
  Region *r = getAreaRegion(a, zoom);
  Px p = {r->N, r->E, r->S, r->W};
  freeRegion(r);
  return p;
}

// An area with the given global pel bounds at a zoom.
Area *areaAt(int zoom, int n, int e, int s, int w)
{
  Area *a = makeArea(nullptr, SPRITE_AREA);
  Region r = {nullptr, zoom, n, e, s, w};
  EXPECT_GE(setAreaBoundsRegion(a, &r), 0);
  a->properties->changed = a->properties->unsaved = 0;
  return a;
}

TEST(Area, SettingBounds)
{
  Area *a = makeArea(nullptr, SPRITE_AREA);
  ASSERT_EQ(setAreaBounds(a, LatLon{0, 0}, LatLon{1, 1}), 0);
  EXPECT_EQ(a->properties->changed, 1);
  EXPECT_EQ(setAreaBounds(a, LatLon{10, 20}, LatLon{10, 30}), AREA_BOUNDS_BAD);
  EXPECT_EQ(a->north, 1);
  EXPECT_EQ(setAreaBounds(a, LatLon{10, 20}, LatLon{95, 30}), AREA_BOUNDS_FOLDED);
  EXPECT_EQ(a->north, 85);
  EXPECT_EQ(setAreaType(a, SPRITE_IMAGE), 0);
  EXPECT_EQ(a->sprite.defaultColour, (int32_t)IMAGE_COLOUR);
  EXPECT_EQ(setAreaType(a, SPRITE_ROUTE), -2);
  EXPECT_EQ(setAreaImageEffect(a, 5), -2);
  EXPECT_EQ(getAreaStat(a, AREA_STAT_CENTRELAT), 47.5);
  freeArea(a);
}

TEST(Area, DraggingEdges)
{
  const int z = 10;
  struct Case {
    const char *what;
    int ax, ay;  // aspect terms; fixed when both non-zero
    int mask, x, y;
    Px want;
  } cases[] = {
      {"free north below south", 0, 0, AREA_EDGE_NORTH, 0, 1000, {1113, 1300, 1100, 1000}},
      {"free east and south", 0, 0, AREA_EDGE_EAST | AREA_EDGE_SOUTH, 1500, 1050, {1200, 1500, 1050, 1000}},
      {"free west past east", 0, 0, AREA_EDGE_WEST, 1400, 0, {1200, 1300, 1100, 1287}},
      {"4:3 east to 400 wide", 4, 3, AREA_EDGE_EAST, 1399, 0, {1200, 1399, 901, 1000}},
      {"4:3 west", 4, 3, AREA_EDGE_WEST, 901, 0, {1100 + 300 - 1, 1300, 1100, 901}},
      {"4:3 north corner follows north", 4, 3, AREA_EDGE_NORTH | AREA_EDGE_EAST, 5000, 1399, {1399, 1000 + 400 - 1, 1100, 1000}},
      {"4:3 south", 4, 3, AREA_EDGE_SOUTH, 0, 901, {1200, 1300, 901, 1300 - 400 + 1}},
      {"4:3 tiny", 4, 3, AREA_EDGE_EAST, 0, 0, {1200, 1012, 1200 - 13 + 1, 1000}},
      {"huge aspect terms stay in 64 bits", 65535, 65535, AREA_EDGE_EAST, 1399, 0, {1200, 1399, 801, 1000}},
      {"aspect out of bounds: free", 0x10000, 3, AREA_EDGE_EAST, 1399, 0, {1200, 1399, 1100, 1000}},
  };
  for (const Case &k : cases) {
    Area *a = areaAt(z, 1200, 1300, 1100, 1000);
    a->properties->fixedAspect = k.ax && k.ay;
    a->properties->aspectX = k.ax;
    a->properties->aspectY = k.ay;
    EXPECT_GE(moveAreaBounds(a, k.mask, k.x, k.y, z), 0) << k.what;
    Px got = regionOf(a, z);
    EXPECT_EQ(got.n, k.want.n) << k.what;
    EXPECT_EQ(got.e, k.want.e) << k.what;
    EXPECT_EQ(got.s, k.want.s) << k.what;
    EXPECT_EQ(got.w, k.want.w) << k.what;
    freeArea(a);
  }
  Area *a = areaAt(z, 1200, 1300, 1100, 1000);
  a->properties->fixedAspect = 1;
  a->properties->aspectX = a->properties->aspectY = 1;
  EXPECT_EQ(moveAreaBounds(a, AREA_WHOLE, 0, 0, z), AREA_BOUNDS_BAD);
  freeArea(a);
}

TEST(Area, AspectAndMoves)
{
  const int z = 10;
  Area *a = areaAt(z, 1099, 1399, 1000, 1000);  // 400 x 100
  EXPECT_EQ(applyAA(a, z), 1);  // no aspect set
  a->properties->aspectX = a->properties->aspectY = 1;
  EXPECT_GE(applyAA(a, z), 0);
  Px p = regionOf(a, z);
  EXPECT_EQ(p.e - p.w + 1, 200);
  EXPECT_EQ(p.n - p.s + 1, 200);
  EXPECT_EQ(p.w, 1000);
  EXPECT_EQ(p.s, 1000);
  a->properties->aspectX = -4;
  EXPECT_EQ(applyAA(a, z), 1);  // out of bounds: as unset
  EXPECT_EQ(applyAA(nullptr, z), -1);
  EXPECT_GE(moveArea(a, -50, 5000000, z), 0);
  p = regionOf(a, z);
  EXPECT_EQ(p.w, 0);
  EXPECT_EQ(p.n, (256 << z) - 1);
  EXPECT_EQ(p.e - p.w + 1, 200);
  freeArea(a);
}

// The size counts both edge pels: an area from column 1000 to 1399 is 400
// pels wide. The status line, the details box and "Fixed aspect ratio" all
// take their figures from it.
TEST(Area, SizeInPelsCountsBothEdges)
{
  const int z = 10;
  struct Case {
    int n, e, s, w;
    int32_t width, height;
  } cases[] = {{1199, 1399, 1000, 1000, 400, 200}, {1012, 1012, 1000, 1000, 13, 13}, {5299, 2599, 2000, 2000, 600, 3300}};
  for (const Case &c : cases) {
    Area *a = areaAt(z, c.n, c.e, c.s, c.w);
    int32_t width = -1, height = -1;
    EXPECT_EQ(getAreaSize(a, &width, &height, z), 0);
    EXPECT_EQ(width, c.width) << c.e << " " << c.w;
    EXPECT_EQ(height, c.height) << c.n << " " << c.s;
    freeArea(a);
  }
  EXPECT_EQ(getAreaSize(nullptr, nullptr, nullptr, z), -1);
}

// A fixed aspect x:y is width:height. The pel area stays about the same and
// the south-west corner stays put. Worked by hand with q = y/x,
// m = (h/w)/q, new width = [sqrt(m)·w + 0.5], new height = [q·new width + 0.5]:
// 200 x 200 at 4:3 gives sqrt(4/3)·200 = 230.9 -> 231 wide and 173.25 -> 173
// high; at 3:4 the same figures the other way; a 300 x 400 upright area at
// 4:3 turns into 400 x 300; neither side goes below 13.
TEST(Area, AFixedAspectIsWidthToHeight)
{
  const int z = 10;
  struct Case {
    int width, height, ax, ay;
    int64_t wantWidth, wantHeight;
  } cases[] = {
      {400, 100, 1, 1, 200, 200}, {200, 200, 4, 3, 231, 173}, {200, 200, 3, 4, 173, 231},
      {300, 400, 4, 3, 400, 300}, {20, 20, 1, 16, 13, 208},
  };
  for (const Case &c : cases) {
    Area *a = areaAt(z, 1000 + c.height - 1, 1000 + c.width - 1, 1000, 1000);
    a->properties->aspectX = c.ax;
    a->properties->aspectY = c.ay;
    EXPECT_GE(applyAA(a, z), 0);
    Px p = regionOf(a, z);
    EXPECT_EQ(p.e - p.w + 1, c.wantWidth) << c.width << "x" << c.height << " at " << c.ax << ":" << c.ay;
    EXPECT_EQ(p.n - p.s + 1, c.wantHeight) << c.width << "x" << c.height << " at " << c.ax << ":" << c.ay;
    EXPECT_EQ(p.w, 1000);
    EXPECT_EQ(p.s, 1000);
    freeArea(a);
  }
}

TEST(Area, CropOfAPictureIsNeverEmptyNorOutside)
{
  struct Case {
    const char *what;
    int64_t sw, sh, left, bottom, width, height, vx0, vy0, vx1, vy1;
    AreaCrop want;
  } cases[] = {
      {"whole", 100, 50, 0, 0, 200, 100, 0, 0, 199, 99, {0, 0, 100, 50}},
      {"right half", 100, 50, -100, 0, 200, 100, 0, 0, 99, 99, {50, 0, 50, 50}},
      {"deep zoom: under one pel", 8, 8, -3000000, -3000000, 8000000, 8000000, 0, 0, 799, 599, {3, 3, 1, 1}},
      {"deep zoom at the far edge", 8, 8, -7999990, 0, 8000000, 8000000, 0, 0, 9, 599, {7, 0, 1, 1}},
      {"products beyond 32 bits", 20000, 20000, -2000000000, 0, 2100000000, 2100000000, 0, 0, 799, 599,
       {19047, 0, 1, 1}},
  };
  for (const Case &k : cases) {
    AreaCrop c = getAreaCrop(k.sw, k.sh, k.left, k.bottom, k.width, k.height, k.vx0, k.vy0, k.vx1, k.vy1);
    EXPECT_EQ(c.x, k.want.x) << k.what;
    EXPECT_EQ(c.y, k.want.y) << k.what;
    EXPECT_EQ(c.width, k.want.width) << k.what;
    EXPECT_EQ(c.height, k.want.height) << k.what;
    EXPECT_LE(c.x + c.width, k.sw) << k.what;
    EXPECT_LE(c.y + c.height, k.sh) << k.what;
  }
}

struct ImageDraw : ::testing::Test {
  marktest::TestApp t{"area-draw"};
  Canvas *canvas = nullptr;
  void SetUp() override
  {
    canvas = makeCanvas(nullptr, 200, 100);
    fillCanvas(canvas, 0xFFFFFF);
  }
  void TearDown() override { freeCanvas(canvas); }
  // An image mark over 1 x 1 degree at 0 N 0 E, its picture four coloured
  // quarters of 32 x 32 pels.
  Area *image()
  {
    Area *a = (Area *)addAppSprite(t.app, SPRITE_IMAGE);
    setAreaBounds(a, LatLon{0, 0}, LatLon{1, 1});
    a->properties->effect = 4;
    a->properties->picture = marktest::makePicture(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
      return x < 32 ? (y < 32 ? 0xFF0000 : 0x00FF00) : (y < 2 ? 0x0000FF : 0xFFFF00);
    });
    return a;
  }
};

TEST_F(ImageDraw, DeepZoomDrawsThePelUnderTheView)
{
  Area *a = image();
  a->properties->desc = makeStringc("A caption wider than nothing");
  int zoom = 22;  // the area is about 3 million pels wide
  int x0 = LonToGX(0, zoom), y0 = LatToGY(0, zoom);
  // The view shows a spot just inside the south-west quarter (red).
  DrawContext dc = {canvas, x0 + 1000, y0 + 1000, zoom};
  ASSERT_EQ(drawArea(a, &dc, nullptr), 0);
  EXPECT_EQ(marktest::canvasPel(canvas, 100, 50), 0xFF0000u);
  // Near the east edge: the south-east quarter (blue) and the caption band
  // below the area, only as wide as what is visible.
  int x1 = LonToGX(1, zoom);
  DrawContext east = {canvas, x1 - 100, y0 - 50, zoom};
  fillCanvas(canvas, 0xFFFFFF);
  ASSERT_EQ(drawArea(a, &east, nullptr), 0);
  EXPECT_EQ(marktest::canvasPel(canvas, 50, 80), 0x0000FFu);
  EXPECT_GT(a->captionHeight, 0);
  EXPECT_EQ(marktest::canvasPel(canvas, 150, 48 - a->captionHeight / 2), 0xFFFFFFu);  // east of the area: left alone
}

TEST_F(ImageDraw, PreSizedPictureAndNoBorderWhenFillingTheCanvas)
{
  Area *a = image();
  int zoom = 3;
  Region *r = getAreaRegion(a, zoom);
  ASSERT_NE(r, nullptr);
  int w = r->E - r->W + 1, h = r->N - r->S + 1;  // smaller than the 64 x 64 picture
  Canvas *exact = makeCanvas(nullptr, w, h);
  DrawContext dc = {exact, r->W, r->S, zoom};
  freeRegion(r);
  ASSERT_EQ(drawArea(a, &dc, nullptr), 0);
  ASSERT_NE(a->cachedPicture, nullptr);
  EXPECT_EQ((int)a->cachedPicture->width, w);
  // No border in a picture of the area alone: every pel is the picture's.
  EXPECT_EQ(marktest::canvasPel(exact, 0, 0) & 0xF0F0F0, 0xF00000u);  // red, after resampling
  freeCanvas(exact);
}

TEST_F(ImageDraw, AnAreaAnswersThePointerOnlyWithinItsBorder)
{
  ASSERT_EQ(addCanvasHitArray(canvas), 0);
  Area *a = (Area *)addAppSprite(t.app, SPRITE_AREA);
  int zoom = 3;
  Region r = {nullptr, zoom, 1060, 1100, 1030, 1050};
  ASSERT_GE(setAreaBoundsRegion(a, &r), 0);
  // The area covers canvas columns 50 to 100 and rows 30 to 60.
  DrawContext dc = {canvas, 1000, 1000, zoom};
  ASSERT_EQ(drawArea(a, &dc, nullptr), 0);
  struct Case {
    int x, y;
    bool area;
  } cases[] = {
      {75, 45, true},   // inside
      {50, 45, true},   // on the west edge
      {100, 60, true},  // the north-east corner
      {150, 80, false}, {10, 10, false}, {75, 95, false}, {199, 0, false},
  };
  for (const Case &k : cases) {
    int32_t x = k.x, y = k.y;
    void *hit = getCanvasHit(canvas, &x, &y);
    EXPECT_EQ(hit, k.area ? (void *)a : nullptr) << k.x << "," << k.y;
  }
}

}  // namespace
