/*
 * Converts between a 35 mm equivalent focal length and its diagonal, horizontal or vertical angle
 * of view. It maps a GPano camera dolly to a log10 view power and back. It zeroes, clamps, wraps
 * and compares stances and poses, and gives degree-valued inverse trigonometry. All the per-side
 * focal conversions go through frameSide, so a side of the 35 mm frame is its diagonal times a/s
 * (width) or 1/s (height). fastasind and fastatan2d read tables filled on their first call, and
 * fall back to the library near zero and for arguments that have no index.
 */
#include "photos/ViewGeometry.h"

#include <math.h>
#include <string.h>

#include "geodesy/GreatCircle.h"

static const double kDeg = 180.0 / VIEW_PI;
static const double kRad = VIEW_PI / 180.0;

// The half-diagonal, half-width and half-height factor of the frame for an aspect.
static double frameSide(double aspect, double *a)
{
  *a = aspect == 0 ? 1.5 : aspect;
  // With sides in the ratio a:1 the diagonal is sqrt(a*a+1) in the same units; the default 1.5
  // gives about 1.803.
  return sqrt(*a * *a + 1);
}

double getAOVFromFocal35(double focal)
{
  // A focal of zero or less is taken as the widest view, 180 degrees; the inverses below map 180
  // and above back to 0.
  if (focal <= 0) return 180;
  // Half the diagonal over the focal is the tangent of half the angle: a focal equal to
  // FRAME35_DIAGONAL gives 2*atan(0.5), about 53.13 degrees.
  return 2 * atan(FRAME35_DIAGONAL / (2 * focal)) * kDeg;
}

double getXAOVFromFocal35(double focal, double aspect)
{
  if (focal <= 0) return 180;
  double a, s = frameSide(aspect, &a);
  return 2 * atan((FRAME35_DIAGONAL * a / s) / (2 * focal)) * kDeg;
}

double getYAOVFromFocal35(double focal, double aspect)
{
  if (focal <= 0) return 180;
  double a, s = frameSide(aspect, &a);
  return 2 * atan((FRAME35_DIAGONAL / s) / (2 * focal)) * kDeg;
}

double getFocal35FromAOV(double angle)
{
  if (angle >= 180) return 0;
  return FRAME35_DIAGONAL / (2 * tan(angle * kRad / 2));
}

double getFocal35FromXAOV(double angle, double aspect)
{
  if (angle >= 180) return 0;
  double a, s = frameSide(aspect, &a);
  return (FRAME35_DIAGONAL * a / s) / (2 * tan(angle * kRad / 2));
}

double getFocal35FromYAOV(double angle, double aspect)
{
  if (angle >= 180) return 0;
  double a, s = frameSide(aspect, &a);
  return (FRAME35_DIAGONAL / s) / (2 * tan(angle * kRad / 2));
}

double getTangentDegrees(double angle)
{
  if (angle < 0 || angle >= 180) return 0;
  // Twice the tangent of the half angle, scaled by kDeg: 90 gives 2*1*57.3, about 114.6. Angles
  // below 0 or from 180 give 0.
  return 2 * tan(angle * kRad / 2) * kDeg;
}

double getTangentAOV(double t)
{
  if (t < 0) return 0;
  // Inverse of getTangentDegrees: t*pi/360 is half of t in radians, so 114.6 gives back 90.
  return 2 * atan(t * VIEW_PI / 360) * kDeg;
}

void splitDiagonalAOV(double width, double height, double diagonal, double *xangle, double *yangle)
{
  if (diagonal == 0) diagonal = 54;
  // The diagonal angle is shared out along the diagonal's direction, linearly rather than through
  // tangents: 3 by 2 with 54 gives about 44.9 and 30.0.
  double theta = atan2(height, width);
  if (xangle) *xangle = cos(theta) * diagonal;
  if (yangle) *yangle = sin(theta) * diagonal;
}

double getDollyPower(double d)
{
  if (d == 0 || fabs(d) > 1) return 0;
  // A negative dolly gives log10(1+d), so -0.9 gives -1; within 0.01 of -1 it is held at -2.
  if (d < 0) return 1 + d < 0.01 ? -2 : log10(1 + d);
  if (d == 1) return 2;
  // A positive dolly gives log10(1/(1-d)): 0.9 gives 1 and 0.99 gives 2, and more is capped at 2.
  double p = log10(1 / (1 - d));
  return p > 2 ? 2 : p;
}

double getPowerDolly(double p)
{
  if (p == 0) return 0;
  if (p < -2) return -0.99;
  if (p > 2) return 0.99;
  // Inverse of getDollyPower: power 1 gives 1-0.1 = 0.9, and power -1 gives 0.1-1 = -0.9.
  if (p >= 0) return 1 - pow(10, -p);
  return pow(10, p) - 1;  // also NaN for NaN
}

void zeroStance(Stance *stance)
{
  if (stance) memset(stance, 0, sizeof *stance);
}

void zeroPose(ViewPose *pose)
{
  if (pose) memset(pose, 0, sizeof *pose);
}

// NaN becomes the lower limit.
static double limit(double v, double lo, double hi)
{
  if (isnan(v) || v < lo) return lo;
  return v > hi ? hi : v;
}

void clampStance(Stance *s)
{
  if (!s) return;
  // Stance offsets are each held to -1..1, and a NaN offset becomes -1.
  s->heading = limit(s->heading, -1, 1);
  s->pitch = limit(s->pitch, -1, 1);
  s->roll = limit(s->roll, -1, 1);
  s->power = limit(s->power, -1, 1);
}

void clampPose(ViewPose *p)
{
  if (!p) return;
  p->heading = limit(p->heading, -180, 180);
  p->pitch = limit(p->pitch, -90, 90);
  p->roll = limit(p->roll, -180, 180);
  p->power = limit(p->power, -2, 2);
  p->factor = limit(p->factor, 0.1, 3);
}

void normalisePose(ViewPose *p)
{
  if (!p) return;
  // Heading and pitch go through wrapLongitude and foldLatitude only when they are out of range or
  // NaN; roll is moved by one turn at most.
  if (!(p->heading >= -180 && p->heading < 180)) p->heading = wrapLongitude(p->heading);
  if (!(p->pitch >= -90 && p->pitch <= 90)) p->pitch = foldLatitude(p->pitch);
  if (p->roll >= 180)
    p->roll -= 360;
  else if (p->roll < -180)
    p->roll += 360;
  p->power = limit(p->power, -2, 2);
  p->factor = limit(p->factor, 0.1, 3);
}

int isPoseEqual(const ViewPose *a, const ViewPose *b)
{
  if (!a || !b) return 0;
  // Exact floating comparison: a NaN in either pose makes them unequal.
  return a->heading == b->heading && a->pitch == b->pitch && a->roll == b->roll && a->power == b->power &&
         a->factor == b->factor;
}

double asind(double x)
{
  return asin(x) * kDeg;
}

double atan2d(double y, double x)
{
  return atan2(y, x) * kDeg;
}

double atanasind(double y)
{
  // In -1..1, y over sqrt(1-y*y) is the tangent of asin(y), so this is an arcsine in degrees with
  // the root taken in single precision.
  return atan2(y, (double)sqrtf((float)(1 - y * y))) * kDeg;
}

// The two tables are filled once, on first use. A function-local static makes
// the fill safe when two threads arrive at once: neither reads a half-filled
// table.
enum { ASIN_STEPS = 23332, ATAN_STEPS = 18776 };
static float asinTable[ASIN_STEPS + 1];
static float atanTable[ATAN_STEPS + 1];

static bool fillAsinTable()
{
  // Entry i holds asin(i/ASIN_STEPS) in degrees, so the table runs from 0 up to 90 for |x| from 0
  // to 1.
  for (int i = 0; i <= ASIN_STEPS; i++) asinTable[i] = (float)(asin((double)i / ASIN_STEPS) * kDeg);
  return true;
}

static bool fillAtanTable()
{
  for (int i = 0; i <= ATAN_STEPS; i++) atanTable[i] = (float)(atanf((float)i / ATAN_STEPS) * kDeg);
  return true;
}

double fastasind(double x)
{
  static const bool filled = fillAsinTable();
  (void)filled;
  if (isnan(x)) return x;
  // Outside -1..1 there is no arcsine; the nearest end of the domain keeps
  // every index inside the table.
  if (x > 1) x = 1;
  if (x < -1) x = -1;
  // The index is |x| scaled to the table. k of 0 means |x| is below 1/ASIN_STEPS, and the library
  // answers there.
  float a = fabsf((float)x) * ASIN_STEPS;
  int k = (int)a;
  if (k > ASIN_STEPS) k = ASIN_STEPS;
  if (k == 0) return asind(x);
  double t = asinTable[k];
  // Near +-1 the arcsine is steep: interpolate there only.
  if (k > 21692 && k < ASIN_STEPS) t += (asinTable[k + 1] - asinTable[k]) * (double)(a - k);
  // The table holds |x| only, so the sign of x is put back last.
  return signbit(x) ? -t : t;
}

double fastatan2d(double y, double x)
{
  static const bool filled = fillAtanTable();
  (void)filled;
  // A zero y gives 0 or 180 by the sign of x and then takes y's own sign, so y -0 with x -1 gives
  // -180.
  if (y == 0) {
    double t = signbit(x) ? 180 : 0;
    return signbit(y) ? -t : t;
  }
  if (x == 0) return y > 0 ? 90 : -90;
  // NaN and infinite arguments have no table index; the library knows them.
  if (!isfinite(x) || !isfinite(y)) return atan2d(y, x);
  float a = fabsf((float)y), b = fabsf((float)x);
  // Dividing the smaller magnitude by the larger keeps the ratio within 0..1, the range of the
  // table.
  float r = a > b ? b / a : a / b;
  // Arguments beyond single precision (both underflowing to 0, or both
  // overflowing) leave no ratio to look up; the library answers those.
  if (!(r >= 0 && r <= 1)) return atan2d(y, x);
  int k = (int)(r * ATAN_STEPS);
  // A ratio below 1/ATAN_STEPS has index 0 and is answered by the library.
  if (k == 0) return atan2d(y, x);
  double t = atanTable[k];
  // The entry is the angle of the ratio. When |y| > |x| that angle is measured from the y axis, so
  // it is taken from 90. Then x < 0 reflects it into 180 - t and y < 0 negates it: y 1, x -2 gives
  // r 0.5, t about 26.57, and then 153.43.
  if (fabs(y) > fabs(x)) t = 90 - t;
  if (x < 0) t = 180 - t;
  if (y < 0) t = -t;
  return t;
}
