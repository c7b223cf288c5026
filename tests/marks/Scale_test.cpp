/*
 * Checks the scale bar's arithmetic and placement. getScaleBarPels picks a round ground length in
 * the chosen unit system and gives the bar's pel length for it. getScaleDrawOffsets limits a
 * stored offset to the canvas, and moveScale and zeroScalePosition change the stored offset and
 * its flags. drawScale paints the bar through a DrawContext, using the scale that
 * marktest::TestApp's app supplies.
 */
#include "marks/Scale.h"

#include <gtest/gtest.h>
#include <math.h>

#include "geodesy/GlobalPel.h"
#include "geodesy/Units.h"
#include "imaging/DrawContext.h"
#include "marktest.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

namespace {

// The bar covers a nice length (1, 2, 2.5 or 5 times a power of ten) of the
// first unit system, at least the ground the target length covers; its pels
// are target * nice / ground, rounded (worked out by hand for each row).
TEST(Scale, BarLengthsAndUnits)
{
  // These are metres per yard, statute mile and nautical mile, the reciprocals of the per-metre
  // factors, so each row can give its ground and bar lengths in its own unit.
  const double yard = 1 / 1.0936133, mile = 1 / 0.0006213711922, nm = 1 / 0.000539956803;
  struct Case {
    int32_t target;
    double metres;
    int unit;
    double value;
    int32_t pels;
  } cases[] = {
      {180, 1234, UNIT_METRIC, 2000, 292},        // 180 * 2000 / 1234 = 291.7
      {180, 1000, UNIT_METRIC, 1000, 180},
      {200, 30, UNIT_METRIC, 50, 333},            // 333.3
      {100, 2100, UNIT_METRIC, 2500, 119},        // 119.05
      {100, 4000, UNIT_METRIC, 5000, 125},
      {100, 7000, UNIT_METRIC, 10000, 143},       // 142.86
      {100, 0.3, UNIT_METRIC, 0.5, 167},          // 166.7
      {180, 800 * yard, UNIT_STATUTE, 1000 * yard, 225},   // rounded in yards up to 1000
      {180, 1001 * yard, UNIT_STATUTE, 1 * mile, 316},     // then in miles: 180 * 1760 / 1001 = 316.5
      {180, 3.2 * mile, UNIT_STATUTE, 5 * mile, 281},      // 281.25
      {180, 1.1 * nm, UNIT_NAUTICAL, 2 * nm, 327},         // 327.3
  };
  for (const Case &k : cases) {
    double v = 0;
    // v receives the round length the bar stands for, in metres; b is the bar's length in pels.
    int32_t b = getScaleBarPels(k.target, k.metres, k.unit, &v);
    // The tolerance is relative because the expected values run from 0.5 to 10000 metres.
    EXPECT_NEAR(v, k.value, 1e-6 * k.value) << k.metres;
    EXPECT_EQ(b, k.pels) << k.metres;
  }
  double v;
  // An unknown unit code prints a message and falls back to the target length in pels.
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(getScaleBarPels(100, 1234, 7, &v), 100); });
  EXPECT_EQ(out, "Scale unexpected unit: 7\n");
  // A zero or NaN ground length also returns the target unchanged.
  EXPECT_EQ(getScaleBarPels(100, 0, UNIT_METRIC, &v), 100);
  EXPECT_EQ(getScaleBarPels(100, NAN, UNIT_METRIC, &v), 100);
}

TEST(Scale, OffsetsDrawnAndStored)
{
  Scale *s = makeScale(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->properties->target, 15);
  EXPECT_EQ(s->properties->isScale, 1);
  EXPECT_EQ(s->properties->routeItem, 1);
  // Each row holds a stored offset, a canvas size and the expected draw offset. An offset past the
  // canvas width or height draws at 0,0, a negative one stops at -10, and one inside the canvas is
  // kept.
  struct Case {
    int32_t ox, oy, w, h, x, y;
  } cases[] = {{5000, 20, 800, 600, 0, 0}, {-30, 10, 800, 600, -10, 10}, {100, 700, 800, 600, 0, 0},
               {30, 40, 800, 600, 30, 40},  {-30, -40, 800, 600, -10, -10}};
  for (const Case &k : cases) {
    s->properties->offsetX = k.ox;
    s->properties->offsetY = k.oy;
    int32_t x, y;
    getScaleDrawOffsets(s, k.w, k.h, &x, &y);
    EXPECT_EQ(x, k.x) << k.ox << "," << k.oy;
    EXPECT_EQ(y, k.y) << k.ox << "," << k.oy;
  }
  // With the offset already zero, zeroScalePosition flags no change.
  s->properties->offsetX = s->properties->offsetY = 0;
  zeroScalePosition(s);
  EXPECT_EQ(s->properties->changed, 0);
  // moveScale adds its delta to the drag anchor, so 10 + 5 and 20 - 5 both give 15, and it marks
  // the scale unsaved.
  s->dragAnchorX = 10;
  s->dragAnchorY = 20;
  moveScale(s, 5, -5);
  EXPECT_EQ(s->properties->offsetX, 15);
  EXPECT_EQ(s->properties->offsetY, 15);
  EXPECT_EQ(s->properties->unsaved, 1);
  EXPECT_FALSE(isScalePositionZero(s));
  zeroScalePosition(s);
  EXPECT_TRUE(isScalePositionZero(s));
  freeScale(s);
}

// Pels of the canvas that are not white.
int drawnPels(const Canvas *c)
{
  // Counts every pel that differs from the white fill.
  int n = 0;
  for (int y = 0; y < c->height; y++)
    for (int x = 0; x < c->width; x++) n += marktest::canvasPel(c, x, y) != 0xFFFFFF;
  return n;
}

TEST(Scale, DrawnAboveZoomFourAndNeverMovedByASmallCanvas)
{
  marktest::TestApp t("scale-draw");
  Scale *s = (Scale *)getAppScale(t.app);
  ASSERT_NE(s, nullptr);
  Canvas *c = makeCanvas(nullptr, 300, 80);
  // On this canvas at latitude 45, zoom 4 leaves the canvas blank and zoom 5 shows the bar.
  for (int zoom : {4, 5}) {
    fillCanvas(c, 0xFFFFFF);
    DrawContext dc = {c, LonToGX(0, zoom), LatToGY(45, zoom), zoom};
    ASSERT_EQ(drawScale(s, &dc, nullptr), 0);
    if (zoom == 4)
      EXPECT_EQ(drawnPels(c), 0);
    else
      EXPECT_GT(drawnPels(c), 100);
  }
  s->properties->offsetX = 500;  // beyond this canvas: drawn at the corner
  s->properties->offsetY = 5;
  s->properties->target = 1000;  // from a file: bounded to 50 per cent
  fillCanvas(c, 0xFFFFFF);
  DrawContext dc = {c, LonToGX(0, 8), LatToGY(45, 8), 8};
  ASSERT_EQ(drawScale(s, &dc, nullptr), 0);
  // The bounded offset and target are used only for this draw; the stored properties stay as set
  // and are not flagged changed.
  EXPECT_EQ(s->properties->offsetX, 500);
  EXPECT_EQ(s->properties->offsetY, 5);
  EXPECT_EQ(s->properties->changed, 0);
  EXPECT_NE(marktest::canvasPel(c, 11, 11), 0xFFFFFFu);  // the bar's start
  int last = 0;
  for (int x = 0; x < 300; x++)
    if (marktest::canvasPel(c, x, 11) != 0xFFFFFF) last = x;
  EXPECT_LT(last, 11 + 150 * 5 / 2 + 3);  // no more than 2.5 x half the width
  freeCanvas(c);
  // A null scale is refused before anything is drawn.
  EXPECT_EQ(drawScale(nullptr, &dc, nullptr), MARK_DRAW_BADARG);
}

}  // namespace
