/*
 * Tests the Still object, each one built by stillOf from a synthetic picture plus optional Exif
 * and XMP and then read back through getStillNumber and related getters. The tests cover how a
 * picture's shape and content choose its form and projection, and how Exif or a foreign XMP packet
 * fills in the pose. They check how setStillNumber wraps, clamps or rejects values, and how angles
 * of view and degrees per pixel are derived. They also cover checking by checkStillData and
 * holding through holdStill and freeStill, where a kqxmalloced comparison shows that refused
 * initialisation leaks nothing.
 */
#include "photos/Still.h"

#include <gtest/gtest.h>
#include <math.h>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "imaging/Image.h"
#include "imaging/ImageProcess.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/XMP.h"
#include "still_testing.h"
#include "support/testsupport.h"

namespace {

using phototest::makePicture;

// Makes an empty Still and initialises it from the given image, Exif and XMP. A failed
// initialisation is recorded by the EXPECT, but the Still is returned either way, so a test
// carries on with an uninitialised object. The parts are passed into initStillFromImage and are
// not freed by the callers.
Still *stillOf(Image *image, Exif *exif = NULL, XMP *xmp = NULL)
{
  Still *still = makeStill(NULL);
  EXPECT_EQ(initStillFromImage(still, image, exif, xmp), 0);
  return still;
}

TEST(Still, ProjectionFromShapeAndContent)
{
  // Each case pairs a label and a kind of synthetic content with a size, then gives the form and
  // projection expected. The 2:1 boundary is exact on one side: 1999 x 1000 (ratio 1.999) is still
  // form 2, while 2001 x 1000 (ratio 2.001) is form 3. A 5000 x 1000 strip is form 4 and
  // cylindrical even with sphere content, and flat content at 2:1 gets the default lens.
  struct {
    const char *what;
    phototest::Picture kind;
    uint32_t w, h;
    int form, proj;
  } cases[] = {
      {"2:1 sphere", phototest::PICTURE_SPHERE, 1000, 500, 2, PROJ_SPHERICAL},
      {"1999 x 1000 counts as 2:1", phototest::PICTURE_SPHERE, 1999, 1000, 2, PROJ_SPHERICAL},
      {"2001 x 1000 is wider than 2:1", phototest::PICTURE_SPHERE, 2001, 1000, 3, PROJ_SPHERICAL},
      {"3:1 partial sphere", phototest::PICTURE_SPHERE, 900, 300, 3, PROJ_SPHERICAL},
      {"wrapping, varied bottom row", phototest::PICTURE_CYLINDER, 1000, 500, 2, PROJ_CYLINDRICAL},
      {"5:1 strip never a sphere", phototest::PICTURE_SPHERE, 5000, 1000, 4, PROJ_CYLINDRICAL},
      {"2:1 that does not wrap", phototest::PICTURE_FLAT, 1000, 500, 2, PROJ_DEFAULT_LENS},
      {"4:3 picture", phototest::PICTURE_SPHERE, 400, 300, 1, PROJ_DEFAULT_LENS},
  };
  for (auto &c : cases) {
    Still *still = stillOf(makePicture(c.kind, c.w, c.h));
    EXPECT_EQ(getStillForm(still), c.form) << c.what;
    EXPECT_EQ(getStillProjection(still), c.proj) << c.what;
    // Only a spherical projection gets a known level pose (tilt and roll 0) and reports sphere and
    // horizontal wrap. Any other projection leaves tilt NaN, meaning unknown.
    if (c.proj == PROJ_SPHERICAL) {
      EXPECT_EQ(getStillNumber(still, STILL_TILT), 0) << c.what;
      EXPECT_EQ(getStillNumber(still, STILL_ROLL), 0) << c.what;
      EXPECT_TRUE(isStillSphere(still));
      EXPECT_TRUE(isStillXWrap(still));
    } else {
      EXPECT_TRUE(isnan(getStillNumber(still, STILL_TILT))) << c.what;
    }
    // Values filled in during initialisation do not count as changes.
    EXPECT_EQ(isStillChanged(still), 0);
    freeStill(still);
  }
  // A lens known from Exif makes a rectilinear picture of that lens.
  Exif *exif = makeExif(NULL, 400, 300, NULL);
  // 28 is a 35 mm-equivalent focal length, so the projection becomes the Exif lens rather than the
  // default one.
  setExifNumber(exif, MID_FOCAL35, 28);
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300), exif);
  EXPECT_EQ(getStillProjection(still), PROJ_EXIF_LENS);
  EXPECT_EQ(getStillFocal35(still), 28);
  double d, x, y;
  // The diagonal angle is the one for a 28 mm lens, and the x and y angles keep the picture's 4:3
  // side ratio.
  EXPECT_EQ(getStillRAVs(still, &d, &x, &y), 0);
  EXPECT_NEAR(d, getAOVFromFocal35(28), 1e-12);
  EXPECT_NEAR(x / y, 4.0 / 3, 1e-12);
  freeStill(still);
}

// Exif position, elevation, bearing and tilt are copied into the still's numbers unchanged,
// including negative longitude and elevation.
TEST(Still, InitialisationTakesExifAndMarksSoftware)
{
  Exif *exif = makeExif(NULL, 400, 300, NULL);
  setExifNumber(exif, MID_LATITUDE, 51.5);
  setExifNumber(exif, MID_LONGITUDE, -0.25);
  setExifNumber(exif, MID_ALTITUDE, -12.5);
  setExifNumber(exif, MID_BEARING, 123.45);
  setExifNumber(exif, MID_BEARING_TRUE, 1);
  setExifNumber(exif, MID_TILT, -5);
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300), exif);
  EXPECT_EQ(getStillNumber(still, STILL_LATITUDE), 51.5);
  EXPECT_EQ(getStillNumber(still, STILL_LONGITUDE), -0.25);
  EXPECT_EQ(getStillNumber(still, STILL_ELEVATION), -12.5);
  EXPECT_EQ(getStillNumber(still, STILL_BEARING), 123.45);
  EXPECT_EQ(getStillNumber(still, STILL_BEARING_TRUE), 1);
  EXPECT_EQ(getStillNumber(still, STILL_TILT), -5);
  EXPECT_TRUE(isnan(getStillNumber(still, STILL_ROLL)));  // Exif has no carrier for it
  EXPECT_TRUE(isnan(getStillNumber(still, STILL_INIT_BEARING)));
  // Initialisation writes the program's own name and version into the Exif software tag.
  String *software = getExifText(still->exif, MID_SOFTWARE);
  EXPECT_STREQ(software->text, "Orbelund 2.47");
  freeString(software);
  EXPECT_EQ(getExifNumber(still->exif, MID_ORIENTATION), 1);  // set when absent
  freeStill(still);
}

TEST(Still, Orientation)
{
  // Orientations 6 and 8 are quarter turns, so a 400 x 300 picture becomes 300 x 400. Orientations
  // 3 and 2 keep the size, and each of these is reset to 1 once applied. An orientation of 9 is
  // left in place with the picture untouched.
  struct {
    double orientation;
    uint32_t w, h;
    double after;
  } cases[] = {{6, 300, 400, 1}, {8, 300, 400, 1}, {3, 400, 300, 1}, {2, 400, 300, 1}, {1, 400, 300, 1}, {9, 400, 300, 9}};
  for (auto c : cases) {
    Exif *exif = makeExif(NULL, 400, 300, NULL);
    setExifNumber(exif, MID_ORIENTATION, c.orientation);
    Still *still;
    // captureOutput keeps anything printed during initialisation out of the test's output.
    orbtest::captureOutput([&] { still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300), exif); });
    EXPECT_EQ(still->image->width, c.w) << c.orientation;
    EXPECT_EQ(still->image->height, c.h) << c.orientation;
    EXPECT_EQ(getExifNumber(still->exif, MID_ORIENTATION), c.after) << c.orientation;
    freeStill(still);
  }
  // Orientation 3 turns the picture half round: the left edge (dark) ends on the right.
  Exif *exif = makeExif(NULL, 400, 300, NULL);
  setExifNumber(exif, MID_ORIENTATION, 3);
  Still *still;
  orbtest::captureOutput([&] { still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300), exif); });
  // pels[1] lies in the top-left pixel, which after the half turn holds what was the bright right
  // edge.
  EXPECT_GT(still->image->pels[1], 200);
  freeStill(still);
}

TEST(Still, XMPPoseOnlyFromOtherToolkits)
{
  // The packet's toolkit is not ours, so its GPano pose and initial view are taken as the still's
  // values.
  const char *foreign =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Camera firmware\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:PoseHeadingDegrees=\"250\" "
      "GPano:PosePitchDegrees=\"2\" GPano:PoseRollDegrees=\"-1\" GPano:InitialViewHeadingDegrees=\"30\" "
      "GPano:InitialViewPitchDegrees=\"-10\" GPano:InitialViewRollDegrees=\"0\" GPano:InitialCameraDolly=\"0.9\"/>"
      "</rdf:RDF></x:xmpmeta>";
  XMP *xmp = makeXMPFromString(NULL, makeStringc(foreign), "t");
  Still *still = stillOf(makePicture(phototest::PICTURE_SPHERE, 1000, 500), NULL, xmp);
  EXPECT_EQ(getStillNumber(still, STILL_BEARING), 250);
  EXPECT_EQ(getStillNumber(still, STILL_BEARING_TRUE), 1);
  EXPECT_EQ(getStillNumber(still, STILL_TILT), 2);
  EXPECT_EQ(getStillNumber(still, STILL_ROLL), -1);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_BEARING), 30);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_TILT), -10);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_ROLL), 0);
  // An InitialCameraDolly of 0.9 becomes an initial power of 1, by the mapping tested in
  // ViewGeometry_test.
  EXPECT_NEAR(getStillNumber(still, STILL_INIT_POWER), 1, 1e-5);
  freeStill(still);
  // Our own packet: the pose is ours already (from Exif); the XMP's is not taken.
  xmp = makeXMPFromString(NULL, makeXMPSphereText(NULL, 1000, 500, 77, 3, 4, 1, 2, 3, 0), "t");
  still = stillOf(makePicture(phototest::PICTURE_SPHERE, 1000, 500), NULL, xmp);
  EXPECT_TRUE(isnan(getStillNumber(still, STILL_BEARING)));
  EXPECT_EQ(getStillNumber(still, STILL_BEARING_TRUE), 0);
  EXPECT_TRUE(isnan(getStillNumber(still, STILL_INIT_BEARING)));  // no bearing: no initial heading
  EXPECT_EQ(getStillNumber(still, STILL_INIT_TILT), 2);
  freeStill(still);
}

TEST(Still, SettingNumbers)
{
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 300, 400));
  // Each case gives a selector and value, then the number stored and the return code. Bearing -10
  // wraps to 350, while -400 and 360 both store 0. Tilt is held to ±90 and roll to ±180. Any
  // true-bearing flag other than 1, NaN included, stores 0. Latitude 100 stores 80 and longitude
  // 190 stores -170, elevation is held to -21000000, and initial power to 2.
  struct {
    int selector;
    double value, stored;
    int rc;
  } cases[] = {
      {STILL_BEARING, -10, 350, 0},      {STILL_BEARING, -400, 0, 0},     {STILL_BEARING, 360, 0, 0},
      {STILL_BEARING, 359.5, 359.5, 0},  {STILL_TILT, 95, 90, 0},         {STILL_TILT, -95, -90, 0},
      {STILL_ROLL, 200, 180, 0},         {STILL_BEARING_TRUE, 0.5, 0, 0}, {STILL_BEARING_TRUE, 1, 1, 0},
      {STILL_BEARING_TRUE, NAN, 0, 0},   {STILL_LATITUDE, 100, 80, 0},    {STILL_LONGITUDE, 190, -170, 0},
      {STILL_ELEVATION, -3e7, -21000000, 0}, {STILL_INIT_BEARING, -90, 270, 0}, {STILL_INIT_TILT, -100, -90, 0},
      {STILL_INIT_ROLL, -181, -180, 0},  {STILL_INIT_POWER, 3, 2, 0},
  };
  for (auto c : cases) {
    EXPECT_EQ(setStillNumber(still, c.selector, c.value), c.rc) << c.selector << " " << c.value;
    EXPECT_EQ(getStillNumber(still, c.selector), c.stored) << c.selector << " " << c.value;
  }
  // Any successful set marks the still as changed.
  EXPECT_EQ(isStillChanged(still), 1);
  // Infinity is refused with -7 and leaves the earlier 359.5 in place, while NaN is accepted and
  // clears the value.
  EXPECT_EQ(setStillNumber(still, STILL_BEARING, INFINITY), -7);
  EXPECT_EQ(getStillNumber(still, STILL_BEARING), 359.5);
  EXPECT_EQ(setStillNumber(still, STILL_BEARING, NAN), 0);
  EXPECT_TRUE(isnan(getStillNumber(still, STILL_BEARING)));
  // Size, angle and panorama numbers are derived and cannot be set, and selectors 21 and -1 are
  // unknown; all of these give -2.
  for (int selector : {(int)STILL_WIDTH, (int)STILL_HEIGHT, (int)STILL_AOV_X, (int)STILL_DPP, (int)STILL_FULL_PANO_X, 21, -1})
    EXPECT_EQ(setStillNumber(still, selector, 1), -2) << selector;
  // Angles of view of the default lens: 54 degrees split in the ratio of the sides.
  EXPECT_NEAR(getStillNumber(still, STILL_AOV_X), 32.4, 1e-9);
  // 54 degrees split along a 300 : 400 : 500 triangle: 54 × 300/500 = 32.4 and 54 × 400/500 =
  // 43.2.
  EXPECT_NEAR(getStillNumber(still, STILL_AOV_Y), 43.2, 1e-9);
  EXPECT_EQ(getStillNumber(still, STILL_AOV_D), 54);
  // Degrees per pixel is the mean of the two axes: 32.4/300 and 43.2/400 are both 0.108.
  EXPECT_NEAR(getStillNumber(still, STILL_DPP), (32.4 / 300 + 43.2 / 400) / 2, 1e-12);
  EXPECT_TRUE(isnan(getStillNumber(still, STILL_FULL_PANO_X)));
  // An unknown selector, or a NULL still below, reads as NaN rather than failing.
  EXPECT_TRUE(isnan(getStillNumber(still, 30)));
  EXPECT_EQ(getStillNumber(still, STILL_WIDTH), 300);
  freeStill(still);
  EXPECT_TRUE(isnan(getStillNumber(NULL, STILL_WIDTH)));
}

TEST(Still, PanoramaNumbersAndAngles)
{
  // A full 2:1 sphere is its own full panorama, with nothing cropped off the top, and spans 360 by
  // 180 degrees.
  Still *sphere = stillOf(makePicture(phototest::PICTURE_SPHERE, 2000, 1000));
  EXPECT_EQ(getStillNumber(sphere, STILL_FULL_PANO_X), 2000);
  EXPECT_EQ(getStillNumber(sphere, STILL_FULL_PANO_Y), 1000);
  EXPECT_EQ(getStillNumber(sphere, STILL_CROPPED_TOP), 0);
  EXPECT_EQ(getStillNumber(sphere, STILL_AOV_X), 360);
  EXPECT_EQ(getStillNumber(sphere, STILL_AOV_Y), 180);
  EXPECT_TRUE(isStillFullSphere(sphere));
  freeStill(sphere);
  Still *part = stillOf(makePicture(phototest::PICTURE_SPHERE, 900, 300));
  EXPECT_TRUE(isStillPartSphere(part));
  // Partial sphere 900 x 300 at 360/900 = 0.4 degrees per pixel gives 300 × 0.4 = 120 degrees
  // vertically.
  EXPECT_EQ(getStillNumber(part, STILL_AOV_Y), 120);
  freeStill(part);
  Still *cylinder = stillOf(makePicture(phototest::PICTURE_CYLINDER, 1000, 500));
  // A cylinder has no full-panorama size but still reports 180 degrees vertically.
  EXPECT_TRUE(isnan(getStillNumber(cylinder, STILL_FULL_PANO_X)));
  EXPECT_EQ(getStillNumber(cylinder, STILL_AOV_Y), 180);
  freeStill(cylinder);
}

TEST(Still, AnglesOfViewWithoutCaching)
{
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 300, 200));
  double d, x, y;
  // Return 1 marks the default-lens guess and 0 marks known angles; -1 is for a projection the
  // code does not handle.
  EXPECT_EQ(getStillAOVs(still, &d, &x, &y), 1);  // the default lens of 42.46 mm
  EXPECT_NEAR(d, 54, 0.01);
  EXPECT_NEAR(x, getXAOVFromFocal35(42.46, 1.5), 1e-12);
  EXPECT_NEAR(y, getYAOVFromFocal35(42.46, 1.5), 1e-12);
  // getStillAOVs leaves the cached degrees-per-pixel field at zero.
  EXPECT_EQ(still->dpp, 0);  // nothing cached
  double diagonal, w, h;
  getStillDiagonal(still, &diagonal, &w, &h);
  // The diagonal is sqrt(300² + 200²) ≈ 360.56 pixels, and the aspect is 300/200 = 1.5.
  EXPECT_EQ(diagonal, sqrt(300.0 * 300 + 200 * 200));
  EXPECT_EQ(getStillAspect(still), 1.5);
  freeStill(still);
  Still *sphere = stillOf(makePicture(phototest::PICTURE_SPHERE, 900, 300));
  EXPECT_EQ(getStillAOVs(sphere, &d, &x, &y), 0);
  EXPECT_EQ(x, 360);
  EXPECT_EQ(y, 120);
  // Forcing an unhandled projection makes getStillAOVs print a message and return -1.
  sphere->proj = 9;
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(getStillAOVs(sphere, &d, &x, &y), -1); });
  EXPECT_EQ(out, "getStillAOVs unexpected projection=9\n");
  freeStill(sphere);
}

TEST(Still, CheckingData)
{
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 40, 30));
  EXPECT_EQ(checkStillData(still), 0);
  struct {
    // A pointer-to-member table lets one loop break each field in turn. Restoring the kept value
    // after each case means only one field is ever bad at a time.
    double Still::*field;
    double bad;
  } cases[] = {{&Still::bear, 360}, {&Still::beartrue, 0.5}, {&Still::tilt, 91},
               {&Still::roll, -181}, {&Still::elevation, 2e9}};
  for (auto c : cases) {
    double keep = still->*c.field;
    still->*c.field = c.bad;
    EXPECT_EQ(checkStillData(still), -5) << c.bad;
    still->*c.field = keep;
  }
  // Latitude 91 is out of range, while the NaN restored afterwards (unknown) passes.
  still->latlon.lat = 91;
  EXPECT_EQ(checkStillData(still), -5);
  still->latlon.lat = NAN;
  EXPECT_EQ(checkStillData(NULL), -2);
  freeStill(still);
}

TEST(Still, HoldersAndFailedInitialisation)
{
  // Memory in use is recorded here so the end of the test can show that holders, refused
  // initialisation and the empty still leave nothing allocated.
  uint64_t before = kqxmalloced();
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 40, 30));
  // holdStill adds a holder and returns the same pointer, so the first freeStill only drops that
  // holder and the still stays readable.
  EXPECT_EQ(holdStill(still), still);
  freeStill(still);  // one holder left
  EXPECT_EQ(getStillNumber(still, STILL_WIDTH), 40);
  // A second initialisation is refused and frees what it was given.
  std::string out = orbtest::captureOutput([&] {
    // A still that has already been initialised refuses a second initialisation with -2, frees the
    // picture and Exif it was handed, and keeps its old width.
    EXPECT_EQ(initStillFromImage(still, makePicture(phototest::PICTURE_FLAT, 4, 4), makeExif(NULL, 4, 4, NULL), NULL),
              -2);
  });
  EXPECT_EQ(out, "initStillFromImage NULL still or image, or not first use\n");
  EXPECT_EQ(getStillNumber(still, STILL_WIDTH), 40);
  freeStill(still);
  Still *empty = makeStill(NULL);
  // A NULL image is refused the same way, leaving form 0, and getStillRAVs on such a still returns
  // -2 even with NULL outputs.
  orbtest::captureOutput([&] { EXPECT_EQ(initStillFromImage(empty, NULL, makeExif(NULL, 4, 4, NULL), NULL), -2); });
  EXPECT_EQ(getStillForm(empty), 0);
  EXPECT_EQ(getStillRAVs(empty, NULL, NULL, NULL), -2);
  freeStill(empty);
  EXPECT_EQ(kqxmalloced(), before);
}

}  // namespace
