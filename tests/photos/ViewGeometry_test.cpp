/*
 * Tests the free view-geometry functions. These are conversions between 35 mm-equivalent focal
 * length and diagonal, horizontal or vertical angle of view, a tangent-based degree measure, and
 * splitting a diagonal angle between the sides. They also cover the dolly-to-power mapping,
 * clamping and normalising of poses and stances, and the table-driven arcsine and arctangent
 * checked against the exact functions. Each is checked at worked values, at edge inputs such as
 * zero, negative, infinite and NaN, and by round trips through its inverse.
 */
#include "photos/ViewGeometry.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

// Values checked once by hand against the formulas (D = 43.26662 mm,
// s = sqrt(a*a + 1), angle = 2 atan(side / 2f)).
TEST(ViewGeometry, FocalAndAngleOfView)
{
  EXPECT_NEAR(getAOVFromFocal35(42.46), 54.0, 0.01);
  EXPECT_NEAR(getFocal35FromAOV(54), 42.46, 0.01);
  // 180 degrees and focal length 0 map to each other, and a negative focal length is treated like
  // 0.
  EXPECT_EQ(getFocal35FromAOV(180), 0);
  EXPECT_EQ(getAOVFromFocal35(0), 180);
  EXPECT_EQ(getAOVFromFocal35(-5), 180);
  // 36 mm frame width at 50 mm: 2 atan(18/50) = 39.60 degrees; height 24 mm: 26.99.
  EXPECT_NEAR(getXAOVFromFocal35(50, 1.5), 39.60, 0.01);
  // Aspect 0 gives the same result as 1.5, the 36 x 24 mm frame.
  EXPECT_DOUBLE_EQ(getXAOVFromFocal35(50, 0), getXAOVFromFocal35(50, 1.5));
  EXPECT_NEAR(getYAOVFromFocal35(50, 1.5), 26.99, 0.01);
  EXPECT_EQ(getXAOVFromFocal35(0, 1.5), 180);
  // An angle wider than 180 degrees gives focal length 0.
  EXPECT_EQ(getFocal35FromXAOV(200, 1.5), 0);
  // Each angle function and its inverse round-trip, for several aspects.
  const double aspects[] = {0, 1, 4.0 / 3, 2};
  for (double a : aspects)
    for (double f = 10; f < 400; f *= 1.7) {
      EXPECT_NEAR(getFocal35FromXAOV(getXAOVFromFocal35(f, a), a), f, 1e-9 * f);
      EXPECT_NEAR(getFocal35FromYAOV(getYAOVFromFocal35(f, a), a), f, 1e-9 * f);
      EXPECT_NEAR(getFocal35FromAOV(getAOVFromFocal35(f)), f, 1e-9 * f);
    }
}

TEST(ViewGeometry, TangentDegreesAndSplit)
{
  // 2 tan(45) = 2 radians-worth, times 180/pi.
  EXPECT_NEAR(getTangentDegrees(90), 2 * 180 / VIEW_PI, 1e-9);
  // Angles at or outside 0 and 180 give 0, and getTangentAOV gives 0 for a negative measure.
  EXPECT_EQ(getTangentDegrees(-1), 0);
  EXPECT_EQ(getTangentDegrees(180), 0);
  EXPECT_EQ(getTangentAOV(-1), 0);
  for (double angle = 1; angle < 180; angle += 17) EXPECT_NEAR(getTangentAOV(getTangentDegrees(angle)), angle, 1e-9);
  double x, y;
  // With 0 the diagonal is split as 54 degrees; the split follows the sides, 54 × 300/500 and 54 ×
  // 400/500.
  splitDiagonalAOV(300, 400, 0, &x, &y);
  EXPECT_NEAR(x, 32.4, 1e-9);
  EXPECT_NEAR(y, 43.2, 1e-9);
  // A 100-degree diagonal on 400 x 300 splits as 100 × 400/500 = 80 and 100 × 300/500 = 60.
  splitDiagonalAOV(400, 300, 100, &x, &y);
  EXPECT_NEAR(x, 80, 1e-9);
  EXPECT_NEAR(y, 60, 1e-9);
}

TEST(ViewGeometry, DollyAndPower)
{
  struct {
    double dolly, power;
  } cases[] = {{-0.995, -2}, {1, 2}, {1.5, 0}, {-1.5, 0}, {0, 0}, {0.9, 1}, {-0.9, -1}, {0.5, log10(2)}};
  for (auto c : cases) EXPECT_NEAR(getDollyPower(c.dolly), c.power, 1e-12) << c.dolly;
  EXPECT_NEAR(getDollyPower(0.99), 2, 1e-12);
  EXPECT_LE(getDollyPower(0.999), 2);
  EXPECT_EQ(getDollyPower(1), 2.0);
  // The inverse caps too: power 3 gives dolly 0.99, which is power 2.
  EXPECT_NEAR(getPowerDolly(1), 0.9, 1e-15);
  EXPECT_NEAR(getPowerDolly(-1), -0.9, 1e-15);
  EXPECT_EQ(getPowerDolly(3), 0.99);
  EXPECT_EQ(getPowerDolly(-3), -0.99);
  EXPECT_EQ(getPowerDolly(0), 0);
  for (double p = -1.9; p < 2; p += 0.3) EXPECT_NEAR(getDollyPower(getPowerDolly(p)), p, 1e-9) << p;
}

TEST(ViewGeometry, Poses)
{
  // A NaN heading becomes -1, and pitch and roll are held to ±1; power 0.5 is already in range.
  Stance s = {NAN, 5, -5, 0.5};
  clampStance(&s);
  EXPECT_EQ(s.heading, -1);
  EXPECT_EQ(s.pitch, 1);
  EXPECT_EQ(s.roll, -1);
  EXPECT_EQ(s.power, 0.5);
  // Heading 200 becomes 180 and roll -300 becomes -180; NaN pitch becomes -90, power 5 is held to
  // 2 and factor 0 is raised to 0.1.
  ViewPose p = {200, NAN, -300, 5, 0};
  clampPose(&p);
  ViewPose want = {180, -90, -180, 2, 0.1};
  EXPECT_TRUE(isPoseEqual(&p, &want));
  ViewPose n = {NAN, 0, 0, 0, 1};
  EXPECT_FALSE(isPoseEqual(&n, &n));  // NaN equals nothing
  zeroPose(&n);
  ViewPose zero = {0, 0, 0, 0, 0};
  EXPECT_TRUE(isPoseEqual(&n, &zero));
  zeroStance(&s);
  // zeroStance sets all four members to 0.
  EXPECT_EQ(s.heading + s.pitch + s.roll + s.power, 0);
}

TEST(ViewGeometry, NormalisePose)
{
  // Unlike clampPose, normalisePose wraps angles. Heading 190 becomes -170, pitch 100 reflects to
  // 80, and roll 200 becomes -160. The third case shows that +180 for heading and roll comes out
  // as -180, while power and factor are held as in clampPose except factor 5 becomes 3.
  struct {
    ViewPose in, want;
  } cases[] = {
      {{190, 100, 200, 3, 5}, {-170, 80, -160, 2, 3}},
      {{-540, -95, -190, -3, 0}, {-180, -85, 170, -2, 0.1}},
      {{180, 90, 180, 0, 1}, {-180, 90, -180, 0, 1}},
      {{10, 20, 30, 1, 2}, {10, 20, 30, 1, 2}},
  };
  for (auto &c : cases) {
    ViewPose p = c.in;
    normalisePose(&p);
    EXPECT_TRUE(isPoseEqual(&p, &c.want)) << p.heading << " " << p.pitch << " " << p.roll << " " << p.power << " "
                                          << p.factor;
  }
  // A NULL pose is ignored.
  normalisePose(NULL);
}

TEST(FastTrigonometry, ArcsineTable)
{
  EXPECT_EQ(fastasind(1), 90);
  EXPECT_EQ(fastasind(-1), -90);
  // Between table entries the result is interpolated, so -0.5 is within a thousandth of -30.
  EXPECT_NEAR(fastasind(-0.5), -30, 1e-3);
  EXPECT_EQ(fastasind(0.00001), asind(0.00001));  // exact below the first entry
  EXPECT_EQ(fastasind(0), 0);
  // Outside the domain the table is never left; the ends answer.
  EXPECT_EQ(fastasind(1.5), 90);
  EXPECT_EQ(fastasind(-7), -90);
  // NaN passes through as NaN.
  EXPECT_TRUE(isnan(fastasind(NAN)));
  // Across the whole domain within the table's resolution (coarser near 1,
  // where interpolation takes over).
  double worst = 0;
  // The sweep compares 20001 points across [-1, 1] against asind.
  for (double x = -1; x <= 1; x += 0.0001) worst = fmax(worst, fabs(fastasind(x) - asind(x)));
  EXPECT_LT(worst, 0.05);
}

TEST(FastTrigonometry, ArctangentTable)
{
  struct {
    double y, x, want;
  } cases[] = {{1, 1, 45}, {1, -1, 135}, {-1, -1, -135}, {0, -5, 180}, {5, 0, 90}, {-5, 0, -90}, {0, 5, 0}};
  for (auto c : cases) EXPECT_NEAR(fastatan2d(c.y, c.x), c.want, 1e-4) << c.y << "," << c.x;
  // A negative zero y keeps its sign: it gives -180 on the negative x axis and a negative zero on
  // the positive one.
  EXPECT_EQ(fastatan2d(-0.0, -1), -180);
  EXPECT_TRUE(signbit(fastatan2d(-0.0, 1)));
  for (double a = -179.5; a < 180; a += 7.3) {
    double y = sin(a * VIEW_PI / 180) * 3, x = cos(a * VIEW_PI / 180) * 3;
    // Points on a circle of radius 3, every 7.3 degrees, are checked against atan2d to within 0.01
    // degrees.
    EXPECT_NEAR(fastatan2d(y, x), atan2d(y, x), 0.01) << a;
  }
  // Arguments with no single-precision ratio still get an answer, and no
  // table index is formed from them.
  EXPECT_NEAR(fastatan2d(1e-300, 1e-300), 45, 1e-9);
  EXPECT_NEAR(fastatan2d(1e300, 1e300), 45, 1e-9);
  EXPECT_NEAR(fastatan2d(INFINITY, 1), 90, 1e-9);
  EXPECT_TRUE(isnan(fastatan2d(NAN, 1)));
  // atanasind yields the arcsine in degrees: 0.5 gives 30.
  EXPECT_NEAR(atanasind(0.5), 30, 1e-5);
}

}  // namespace
