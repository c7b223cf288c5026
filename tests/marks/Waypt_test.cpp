#include "marks/Waypt.h"

#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/DrawContext.h"
#include "marktest.h"
#include "marks/Properties.h"
#include "support/testsupport.h"

using marktest::canvasPel;
using marktest::imagePel;

namespace {

TEST(Waypt, SymbolSideAndSkipBounds)
{
  struct Side {
    int size, width, side;
  } sides[] = {{0, 5, 7}, {16, 7, 41}, {8, 5, 23}, {4, 3, 13}, {12, 3, 29}};
  for (const Side &k : sides) EXPECT_EQ(getWayptSymbolSide(k.size, k.width), k.side) << k.size << "," << k.width;
  struct Skip {
    int64_t x, y;
    int outside;
  } skips[] = {{-60, 10, 1}, {-40, 10, 0}, {-50, -50, 0}, {-51, 0, 1}, {150, 10, 0},
               {151, 10, 1}, {10, 131, 1}, {10, 130, 0}, {10, -51, 1}, {INT64_MAX / 2, 0, 1}};
  for (const Skip &k : skips) EXPECT_EQ(isWayptOutside(k.x, k.y, 100, 80), k.outside) << k.x << "," << k.y;
}

// The Mercator share a point keeps for drawing follows its latitude however
// the latitude changed: the pel is always LatToGY's.
TEST(Waypt, KeptMercatorFollowsTheLatitude)
{
  Waypt *w = makeWaypt(nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  struct Step {
    double lat;
    bool direct;  // written into the Properties rather than set
  } steps[] = {{0, false}, {0, false}, {51.5, false}, {-33.9, true}, {NAN, true}, {-33.9, true},
               {89.9, false}, {-90, true}, {120, true}, {1e-300, true}, {0, true}, {-85.05112878, false}};
  for (const Step &k : steps) {
    if (k.direct)
      w->properties->lat = k.lat;
    else
      setWayptLatLon(w, LatLon{k.lat, 10});
    for (int z = 0; z <= 22; z++) ASSERT_EQ(getWayptGY(w, z), LatToGY(k.lat, z)) << k.lat << " zoom " << z;
  }
  freeWaypt(w);
}

// Views drawn on several threads share the point's kept share: while the
// point is moved back and forth between two latitudes, every reader gets
// the pel of one of them, never one latitude's share taken for the other.
TEST(Waypt, KeptMercatorUnderManyThreads)
{
  ORB_REQUIRE_THREADS();
  Waypt *w = makeWaypt(nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  const double a = 10, b = 60;
  setWayptLatLon(w, LatLon{a, 0});
  const int z = 14, wantA = LatToGY(a, z), wantB = LatToGY(b, z);
  std::atomic<int> wrong(0);
  std::atomic<bool> stop(false);
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; t++)
    readers.emplace_back([&] {
      while (!stop.load()) {
        int gy = getWayptGY(w, z);
        if (gy != wantA && gy != wantB) wrong++;
      }
    });
  for (int i = 0; i < 200000; i++) setWayptLatLon(w, LatLon{i % 2 ? b : a, 0});
  stop = true;
  for (std::thread &t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  freeWaypt(w);
}

TEST(Waypt, PositionFlagsAndStatistics)
{
  Waypt *w = makeWaypt(nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  Properties *p = w->properties;
  setWayptLatLon(w, LatLon{10, 20});
  EXPECT_EQ(p->changed + p->unsaved, 0);
  setWayptLatLon(w, LatLon{10, 20});
  EXPECT_EQ(p->changed + p->unsaved, 0);
  EXPECT_EQ(getWayptStat(w, WAYPT_STAT_CENTRELAT), 10);
  setWayptLatLon(w, LatLon{11, 21});
  EXPECT_EQ(p->changed, 1);
  EXPECT_EQ(p->unsaved, 1);
  EXPECT_EQ(getWayptStat(w, WAYPT_STAT_CENTRELAT), 10);  // bounds of the first request
  EXPECT_EQ(getWayptStat(w, WAYPT_STAT_LAT), 11);
  EXPECT_EQ(getWayptStat(w, WAYPT_STAT_LON), 21);
  EXPECT_EQ(getWayptStat(w, WAYPT_STAT_MAXLON), 20);
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(getWayptStat(w, 101), 0); });
  EXPECT_EQ(out, "Unknown WayptStat requested: 101\n");
  freeWaypt(w);
}

struct WayptDraw : ::testing::Test {
  marktest::TestApp t{"waypt-draw"};
  Canvas *canvas = nullptr;
  DrawContext dc = {};
  int px = 50, py = 40;  // the point's canvas pel

  void SetUp() override
  {
    canvas = makeCanvas(nullptr, 100, 80);
    fillCanvas(canvas, 0xFFFFFF);
    addCanvasHitArray(canvas);
    dc = DrawContext{canvas, LonToGX(0, 10) - px, LatToGY(0, 10) - py, 10};
  }
  void TearDown() override { freeCanvas(canvas); }
  Waypt *point(const char *icon)
  {
    Waypt *w = (Waypt *)addAppSprite(t.app, SPRITE_WAYPOINT);
    setWayptLatLon(w, LatLon{0, 0});
    if (icon) w->properties->iconName = makeStringc(icon);
    return w;
  }
  void *hit(int x, int y) const { return canvas->hits[(size_t)y * canvas->width + x]; }
};

TEST_F(WayptDraw, StyleDecidesBetweenIconAndDrawnSymbol)
{
  Image *icon = marktest::makePicture(9, 20, [](uint32_t, uint32_t) { return 0x00C000u; });
  ASSERT_TRUE(marktest::writePng(icon, marktest::join(t.iconsFolder(), "tall.png")));
  freeImage(icon);
  struct Case {
    int style;
    const char *icon;
    bool iconDrawn;  // a pel 15 above the point belongs to it (an X reaches 11)
  } cases[] = {{0, nullptr, false}, {0, "tall", true},  {1, nullptr, true},
               {1, "tall", true},   {2, "tall", false}, {0, "missing", false}};
  for (const Case &k : cases) {
    fillCanvas(canvas, 0xFFFFFF);
    memset(canvas->hits, 0, sizeof(void *) * canvas->width * canvas->height);
    t.app->MarkStyle = k.style;
    Waypt *w = point(k.icon);
    EXPECT_EQ(drawWaypt(w, &dc, nullptr), 0);
    EXPECT_EQ(hit(px, py + 15) == w, k.iconDrawn) << k.style << " " << (k.icon ? k.icon : "-");
    EXPECT_EQ(hit(px, py + 1), w) << k.style;
    dropAppSprite(t.app, &w->sprite);
  }
}

TEST_F(WayptDraw, DrawingAnInactivePointLeavesItsMarkerPictureAlone)
{
  // Two colours in one icon: the lightened draw must keep both.
  Image *icon = marktest::makePicture(10, 10, [](uint32_t x, uint32_t) { return x < 5 ? 0xFF0000u : 0x0000FFu; });
  ASSERT_TRUE(marktest::writePng(icon, marktest::join(t.iconsFolder(), "two.png")));
  freeImage(icon);
  Waypt *w = point("two");
  Waypt *other = point(nullptr);
  setAppSpriteActive(t.app, &other->sprite, nullptr);
  ASSERT_EQ(drawWaypt(w, &dc, nullptr), 0);
  Marker *m = w->properties->marker;
  ASSERT_NE(m, nullptr);
  uint32_t colour = m->colour;
  EXPECT_EQ(imagePel(m->image, 0, 0), 0xFF0000u);
  EXPECT_EQ(imagePel(m->image, 9, 0), 0x0000FFu);
  EXPECT_EQ(m->colour, colour);
  // Drawn at x - 5 + 1 .. x + 5, bottom row y - 1: lightened red and blue.
  EXPECT_EQ(canvasPel(canvas, px - 3, py + 2), 0xFF3333u);
  EXPECT_EQ(canvasPel(canvas, px + 4, py + 2), 0x3333FFu);
  setAppSpriteActive(t.app, &w->sprite, nullptr);
  ASSERT_EQ(drawWaypt(w, &dc, nullptr), 0);
  EXPECT_EQ(canvasPel(canvas, px - 3, py + 2), 0xFF0000u);
}

TEST_F(WayptDraw, SymbolColoursAndOpacity)
{
  t.app->MarkStyle = MARK_STYLE_DRAWN;
  Waypt *w = point(nullptr);
  setAppSpriteActive(t.app, &w->sprite, nullptr);
  // Whether some pel of the symbol's square has this colour (within 3).
  auto shows = [&](uint32_t want) {
    int half = getWayptSymbolSide(8, 5) / 2;
    for (int y = py - half; y <= py + half; y++)
      for (int x = px - half; x <= px + half; x++) {
        uint32_t c = canvasPel(canvas, x, y);
        bool near = true;
        for (int s = 0; s < 24; s += 8) near = near && abs((int)(c >> s & 0xFF) - (int)(want >> s & 0xFF)) <= 3;
        if (near) return true;
      }
    return false;
  };
  ASSERT_EQ(drawWaypt(w, &dc, nullptr), 0);
  EXPECT_TRUE(shows(WAYPT_COLOUR));
  EXPECT_TRUE(shows(0x784300));  // its rim
  fillCanvas(canvas, 0xFFFFFF);
  w->properties->colour = 0x80FF0000;  // drawn at 49 per cent
  ASSERT_EQ(drawWaypt(w, &dc, nullptr), 0);
  uint32_t grey = 255 - 255 * 49 / 100;
  EXPECT_TRUE(shows(0xFF0000 | grey << 8 | grey));
  EXPECT_FALSE(shows(0xFF0000));
  EXPECT_EQ(drawWaypt(nullptr, &dc, nullptr), MARK_DRAW_BADARG);
  EXPECT_EQ(drawWaypt(w, nullptr, nullptr), MARK_DRAW_BADARG);
}

}  // namespace
