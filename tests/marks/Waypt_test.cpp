#include "marks/Waypt.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <atomic>
#include <string.h>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "marktest.h"
#include "marks/Marker.h"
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

// An icon the canvas would not show (refused, or a picture without pels)
// gives way to the drawn symbol: the point is never left unseen.
TEST_F(WayptDraw, AnIconThatCannotBeDrawnShowsTheSymbol)
{
  struct Case {
    const char *what;
    uint32_t width, height;
    int format, bytesPerPel;
  } cases[] = {{"no pels", 0, 0, 1, 4}, {"no rows", 9, 0, 1, 4}, {"three bytes a pel", 9, 20, 1, 3},
               {"another format", 9, 20, 2, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fillCanvas(canvas, 0xFFFFFF);
    memset(canvas->hits, 0, sizeof(void *) * canvas->width * canvas->height);
    t.app->MarkStyle = MARK_STYLE_MIXED;
    Waypt *w = point(nullptr);
    w->properties->colour = 0x0000FF;
    setAppSpriteActive(t.app, &w->sprite, nullptr);
    Marker *m = makeMarker(t.app, nullptr);
    ASSERT_NE(m, nullptr);
    freeImage(m->image);
    int rc = 0;
    m->image = makeImage(nullptr, &rc, 1, c.width, c.height);
    ASSERT_NE(m->image, nullptr);
    m->image->format = c.format;
    m->image->bytesPerPel = c.bytesPerPel;
    m->colour = 0x0000FF;
    w->properties->marker = m;
    EXPECT_EQ(drawWaypt(w, &dc, nullptr), 0);
    EXPECT_EQ(hit(px, py), w);
    int half = getWayptSymbolSide(getAppMarkSize(t.app), getAppMarkWidth(t.app)) / 2;
    bool blue = false;
    for (int y = py - half; y <= py + half; y++)
      for (int x = px - half; x <= px + half; x++) blue = blue || canvasPel(canvas, x, y) == 0x0000FFu;
    EXPECT_TRUE(blue);
    m->image->format = 1;
    m->image->bytesPerPel = 4;
    dropAppSprite(t.app, &w->sprite);
  }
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

// A list's points go down band by band over what lies under them; the result
// must be that of putting all of it first and then drawing each point whole
// in order (the active one last). The lists hold more colours than one
// drawing keeps symbols for and, in the longer one, more points than are
// held before drawing; some points lie off the canvas, one carries an icon.
TEST_F(WayptDraw, ListsDrawnOverBandsMatchOnePointAfterTheOther)
{
  Image *icon = marktest::makePicture(9, 20, [](uint32_t x, uint32_t y) { return (x * 20) << 16 | (y * 9) << 8 | 0x40; });
  ASSERT_TRUE(marktest::writePng(icon, marktest::join(t.iconsFolder(), "tall.png")));
  freeImage(icon);
  const int W = canvas->width, H = canvas->height;
  static int underOwner;
  struct Under {
    Canvas *canvas;
    std::vector<std::pair<int32_t, int32_t>> bands;
    static void put(void *context, int32_t bottom, int32_t top)
    {
      Under *u = (Under *)context;
      u->bands.push_back({bottom, top});
      for (int32_t y = bottom; y <= top; y++)
        for (int32_t x = 0; x < u->canvas->width; x++) {
          size_t i = (size_t)y * u->canvas->width + x;
          memcpy(u->canvas->pels + i * 4, "\x99\x66\x33\x00", 4);
          u->canvas->hits[i] = &underOwner;
        }
    }
  };
  uint32_t seed = 99;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFu;
  };
  for (int n : {60, 8300}) {
    Waypt *first = nullptr, *onTop = nullptr;
    std::vector<Waypt *> order;
    for (int i = 0; i < n; i++) {
      Waypt *w = makeWaypt(t.app, nullptr);
      LatLon p;
      GXYToLatLon(&p, dc.left - 30 + (int)(next() % (W + 60)), dc.bottom - 30 + (int)(next() % (H + 60)), dc.zoom);
      setWayptLatLon(w, p);
      if (n < 100) w->properties->colour = (uint32_t)(i * 0x050A0F) & 0xFFFFFF;
      else if (i % 3 == 0) w->properties->colour = 0x40FF8000;
      if (i == 7) w->properties->iconName = makeStringc("tall");
      w->next = first;
      first = w;
      if (i == n / 2) onTop = w;
    }
    for (Waypt *w = first; w; w = w->next)
      if (w != onTop) order.push_back(w);
    order.push_back(onTop);
    // One after the other over everything put first.
    Under whole = {canvas, {}};
    Under::put(&whole, 0, H - 1);
    for (Waypt *w : order) ASSERT_EQ(drawWaypt(w, &dc, nullptr), 0);
    std::vector<unsigned char> wantPels(canvas->pels, canvas->pels + W * H * 4);
    std::vector<void *> wantHits(canvas->hits, canvas->hits + W * H);
    fillCanvas(canvas, 0xFFFFFF);
    memset(canvas->hits, 0, sizeof(void *) * W * H);
    Under banded = {canvas, {}};
    WayptUnder under = {Under::put, &banded};
    ASSERT_EQ(drawWayptListOver(first, onTop, &dc, nullptr, &under), 0);
    EXPECT_EQ(memcmp(wantPels.data(), canvas->pels, wantPels.size()), 0) << n;
    EXPECT_TRUE(std::equal(wantHits.begin(), wantHits.end(), canvas->hits)) << n;
    ASSERT_FALSE(banded.bands.empty());
    EXPECT_EQ(banded.bands.front().first, 0);
    EXPECT_EQ(banded.bands.back().second, H - 1);
    for (size_t b = 1; b < banded.bands.size(); b++) EXPECT_EQ(banded.bands[b].first, banded.bands[b - 1].second + 1);
    // Without anything under, the list is the same points on the bare canvas.
    fillCanvas(canvas, 0xFFFFFF);
    memset(canvas->hits, 0, sizeof(void *) * W * H);
    ASSERT_EQ(drawWayptList(first, onTop, &dc, nullptr), 0);
    std::vector<unsigned char> listPels(canvas->pels, canvas->pels + W * H * 4);
    fillCanvas(canvas, 0xFFFFFF);
    memset(canvas->hits, 0, sizeof(void *) * W * H);
    for (Waypt *w : order) ASSERT_EQ(drawWaypt(w, &dc, nullptr), 0);
    EXPECT_EQ(memcmp(listPels.data(), canvas->pels, listPels.size()), 0) << n;
    freeWaypts(first);
    fillCanvas(canvas, 0xFFFFFF);
    memset(canvas->hits, 0, sizeof(void *) * W * H);
  }
}

}  // namespace
