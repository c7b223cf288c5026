#include <gtest/gtest.h>
#include <math.h>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"
#include "still_testing.h"
#include "support/testsupport.h"

namespace {

using phototest::makePicture;

Still *stillOf(Image *image, Exif *exif = NULL)
{
  Still *still = makeStill(NULL);
  EXPECT_EQ(initStillFromImage(still, image, exif, NULL), 0);
  return still;
}

// A sphere whose columns can be told apart: red holds the column / 16.
Still *markedSphere(uint32_t w, uint32_t h)
{
  Image *image = makePicture(phototest::PICTURE_SPHERE, w, h);
  Still *still = stillOf(image);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) image->pels[((uint64_t)y * w + x) * 4 + 1] = (uint8_t)(x / 16);
  dropImageCaches(image);
  return still;
}

TEST(StillOps, Unyaw)
{
  Still *still = markedSphere(3600, 1800);
  ASSERT_TRUE(isStillSphere(still));
  setStillNumber(still, STILL_BEARING, 350);
  setStillNumber(still, STILL_INIT_BEARING, 10);
  double yaw = 45.05;
  Still *turned;
  orbtest::captureOutput([&] { ASSERT_EQ(unyawStill(still, &yaw, &turned), 0); });
  ASSERT_NE(turned, still);
  EXPECT_NEAR(yaw, 0.05, 1e-9);
  EXPECT_NEAR(getStillNumber(turned, STILL_BEARING), 35, 1e-9);  // 395 - 360
  EXPECT_NEAR(getStillNumber(turned, STILL_INIT_BEARING), 55, 1e-9);
  EXPECT_TRUE(isStillSphere(turned));
  EXPECT_EQ(isStillChanged(turned), 1);
  // Column 2250 lands on the centre column 1800.
  EXPECT_EQ(turned->image->pels[1800 * 4 + 1], 2250 / 16);
  freeStill(turned);
  // The half turns at both ends stay inside the picture.
  for (double end : {180.0, -180.0}) {
    yaw = end;
    orbtest::captureOutput([&] { ASSERT_EQ(unyawStill(still, &yaw, &turned), 0) << end; });
    EXPECT_EQ(turned->image->pels[1800 * 4 + 1], 0) << end;  // column 0 to the centre
    EXPECT_NEAR(yaw, 0, 1e-9);
    freeStill(turned);
  }
  yaw = 0;
  EXPECT_EQ(unyawStill(still, &yaw, &turned), 0);
  EXPECT_EQ(turned, still);
  freeStill(turned);
  for (double bad : {181.0, -180.5, (double)NAN}) {
    yaw = bad;
    EXPECT_EQ(unyawStill(still, &yaw, &turned), -2) << bad;
    EXPECT_EQ(turned, nullptr);
  }
  freeStill(still);
  Still *flat = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300));
  yaw = 10;
  EXPECT_EQ(unyawStill(flat, &yaw, &turned), -2);
  freeStill(flat);
}

TEST(StillOps, FillSphere)
{
  Still *narrow = stillOf(makePicture(phototest::PICTURE_SPHERE, 98, 49));
  Still *out;
  std::string said = orbtest::captureOutput([&] { EXPECT_EQ(fillStillSphere(narrow, 0, &out), -2); });
  EXPECT_EQ(said, "fillStillSphere latitude out of range or image too narrow\n");
  freeStill(narrow);
  Still *flat = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 200));
  said = orbtest::captureOutput([&] { EXPECT_EQ(fillStillSphere(flat, 0, &out), -2); });
  EXPECT_EQ(said, "fillStillSphere can only be used on a spherical Still\n");
  freeStill(flat);

  Still *sphere = stillOf(makePicture(phototest::PICTURE_SPHERE, 2000, 1000));
  for (double pole : {-90.0, 90.0}) {
    ASSERT_EQ(fillStillSphere(sphere, pole, &out), 0);
    EXPECT_EQ(out, sphere);
    freeStill(out);
  }
  orbtest::captureOutput([&] { EXPECT_EQ(fillStillSphere(sphere, 91, &out), -2); });
  // Latitude -60 fills towards the nadir: start row 167, cap 38 rows, blend 129,
  // back zone 39, pole range 74.97 degrees, spread 208 columns.
  testMode = 1;
  said = orbtest::captureOutput([&] { ASSERT_EQ(fillStillSphere(sphere, -60, &out), 0); });
  testMode = 0;
  EXPECT_NE(said.find("actual polerange=74.97"), std::string::npos) << said;
  EXPECT_NE(said.find(" polespread=208 imgx=2000\n"), std::string::npos) << said;
  ASSERT_NE(out, sphere);
  Image *image = out->image;
  auto grey = [&](uint32_t x, uint32_t y) { return image->pels[((uint64_t)y * 2000 + x) * 4 + 1]; };
  auto alpha = [&](uint32_t x, uint32_t y) { return image->pels[((uint64_t)y * 2000 + x) * 4]; };
  // The start row was uniform, so the mean, the ring and the blend are its grey.
  int start = grey(0, 167);
  EXPECT_EQ(start, (int)(30 + 200.0 * 167 / 1000));
  for (uint32_t y : {0u, 37u, 38u, 100u, 166u, 167u}) EXPECT_EQ(grey(500, y), start) << y;
  EXPECT_EQ(alpha(500, 0), 0);
  EXPECT_EQ(grey(500, 300), (int)(30 + 200.0 * 300 / 1000));  // beyond the back zone: untouched
  EXPECT_EQ(isStillChanged(out), 1);
  freeStill(out);
  freeStill(sphere);
}

TEST(StillOps, FillPartialSphereTowardsTheZenith)
{
  // 301 x 100 pels: odd width, the lowest 120 degrees of the sphere. The fill
  // from the equator (start row 75) goes up, into a new picture 302 x 151.
  Still *part = stillOf(makePicture(phototest::PICTURE_SPHERE, 301, 100));
  ASSERT_TRUE(isStillPartSphere(part));
  Still *out;
  orbtest::captureOutput([&] { ASSERT_EQ(fillStillSphere(part, 0, &out), 0); });
  ASSERT_EQ(out->image->width, 302u);
  ASSERT_EQ(out->image->height, 151u);
  EXPECT_TRUE(isStillFullSphere(out));
  const uint8_t *top = out->image->pels + (uint64_t)150 * 302 * 4;
  EXPECT_EQ(top[0], 0);  // the cap is opaque
  // The added column is the mean of the first and last of its row.
  const uint8_t *row10 = out->image->pels + (uint64_t)10 * 302 * 4;
  EXPECT_EQ(row10[301 * 4 + 1], (row10[1] + row10[300 * 4 + 1] + 1) / 2);
  freeStill(out);
  freeStill(part);
}

TEST(StillOps, FillNearTheTopOfAShortSphere)
{
  // 400 x 100 pels (a quarter of the sphere's height): latitude -2 starts at
  // row 98 and fills towards the nadir; the back zone above the start row
  // would reach row 105 and must stop at the top row.
  Still *part = stillOf(makePicture(phototest::PICTURE_SPHERE, 400, 100));
  ASSERT_TRUE(isStillPartSphere(part));
  Still *out;
  orbtest::captureOutput([&] { ASSERT_EQ(fillStillSphere(part, -2, &out), 0); });
  EXPECT_EQ(out->image->height, 100u);
  freeStill(out);
  freeStill(part);
}

TEST(StillOps, SizeTransformAndPose)
{
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300));
  setStillNumber(still, STILL_LATITUDE, 12.5);
  setExifText(still->exif, MID_MAKE, "Maker");
  Still *out;
  EXPECT_EQ(sizeStill(still, 400, 300, &out, NULL), 0);
  EXPECT_EQ(out, still);
  freeStill(out);
  ASSERT_EQ(sizeStill(still, 200, 150, &out, NULL), 0);
  EXPECT_EQ(out->image->width, 200u);
  EXPECT_EQ(getStillNumber(out, STILL_LATITUDE), 12.5);
  String *make = getExifText(out->exif, MID_MAKE);
  EXPECT_STREQ(make ? make->text : "", "Maker");
  freeString(make);
  EXPECT_EQ(isStillChanged(out), 1);
  freeStill(out);
  EXPECT_EQ(sizeStill(still, 0, 10, &out, NULL), -2);
  EXPECT_EQ(sizeStill(NULL, 10, 10, &out, NULL), -2);

  EXPECT_EQ(transformStill(still, 0, 0, 0), 0);
  EXPECT_EQ(isStillChanged(still), 1);  // from the latitude set above
  EXPECT_EQ(transformStill(still, 90, 0, 0), 0);
  EXPECT_EQ(still->image->width, 300u);
  EXPECT_NEAR(getStillNumber(still, STILL_AOV_X), 32.4, 1e-9);  // angles follow the new shape
  EXPECT_EQ(transformStill(NULL, 90, 0, 0), -2);

  Stance stance = {20, -100, 10, 5};
  setStillNumber(still, STILL_BEARING, 350);
  EXPECT_EQ(updateSDFS(still, &stance), 1);  // tilt and roll unknown
  EXPECT_EQ(getStillNumber(still, STILL_INIT_BEARING), 10);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_TILT), -90);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_ROLL), 10);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_POWER), 2);
  setStillNumber(still, STILL_TILT, 0);
  setStillNumber(still, STILL_ROLL, 0);
  stance.power = NAN;
  EXPECT_EQ(updateSDFS(still, &stance), 0);
  EXPECT_EQ(getStillNumber(still, STILL_INIT_POWER), 0);
  EXPECT_EQ(updateSDFS(NULL, &stance), -2);
  freeStill(still);
}

TEST(StillOps, LoadFromFile)
{
  // A panorama we wrote comes back with its position, pose and projection.
  std::string dir = orbtest::scratchDir("still_load");
  std::string path = dir + "/pano.jpg";
  Still *sphere = stillOf(makePicture(phototest::PICTURE_SPHERE, 800, 400));
  setStillNumber(sphere, STILL_LATITUDE, 64.25);
  setStillNumber(sphere, STILL_ELEVATION, 12.5);
  setStillNumber(sphere, STILL_BEARING, 30);
  orbtest::captureOutput([&] { ASSERT_EQ(writeStillFile(sphere, path.c_str()), 0); });
  freeStill(sphere);
  Still *loaded = makeStill(NULL);
  ASSERT_EQ(loadStillFromFile(loaded, path.c_str(), 1, NULL), 0);
  EXPECT_EQ(loaded->image->width, 800u);
  EXPECT_TRUE(isStillSphere(loaded));
  EXPECT_NE(loaded->xmp, nullptr);
  EXPECT_EQ(getStillNumber(loaded, STILL_LATITUDE), 64.25);
  EXPECT_EQ(getStillNumber(loaded, STILL_ELEVATION), 12.5);
  EXPECT_EQ(getStillNumber(loaded, STILL_BEARING), 30);
  std::string said = orbtest::captureOutput([&] { EXPECT_EQ(loadStillFromFile(loaded, path.c_str(), 1, NULL), -1); });
  EXPECT_EQ(said, "loadStillFromFile called after Still initialised\n");
  freeStill(loaded);
  Still *missing = makeStill(NULL);
  orbtest::captureOutput([&] { EXPECT_LT(loadStillFromFile(missing, (dir + "/none.jpg").c_str(), 1, NULL), 0); });
  EXPECT_EQ(missing->image, nullptr);
  freeStill(missing);
}

TEST(StillOps, AnglesOfAPel)
{
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300));
  setStillNumber(still, STILL_BEARING, 90);
  double az, el;
  EXPECT_EQ(getStillXYAngles(still, 200, 150, &az, &el), 1);
  EXPECT_NEAR(az, 90, 1e-9);
  EXPECT_NEAR(el, 0, 1e-9);
  EXPECT_EQ(getStillXYAngles(still, 400, 0, &az, &el), 1);
  EXPECT_NEAR(az, 90 + 43.2 / 2, 1e-9);
  EXPECT_NEAR(el, -32.4 / 2, 1e-9);
  std::string said = orbtest::captureOutput([&] { EXPECT_EQ(getStillXYAngles(still, 401, 0, &az, &el), -5); });
  EXPECT_EQ(said, "getStillXYAngles X=401 or Y=0 out of range\n");
  EXPECT_EQ(getStillXYAngles(still, 0, 0, NULL, &el), -2);
  freeStill(still);
  // The Exif lens: the centre looks along the bearing and tilt.
  Exif *exif = makeExif(NULL, 400, 300, NULL);
  setExifNumber(exif, MID_FOCAL35, 50);
  still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300), exif);
  setStillNumber(still, STILL_BEARING, 10);
  setStillNumber(still, STILL_TILT, 20);
  EXPECT_EQ(getStillXYAngles(still, 200, 150, &az, &el), 0);
  EXPECT_NEAR(az, 10, 1e-9);
  EXPECT_NEAR(el, 20, 1e-9);
  freeStill(still);
  // A partial sphere starts at the nadir.
  still = stillOf(makePicture(phototest::PICTURE_SPHERE, 900, 300));
  EXPECT_EQ(getStillXYAngles(still, 450, 0, &az, &el), 0);
  EXPECT_NEAR(az, 0, 1e-9);
  EXPECT_NEAR(el, -90, 1e-9);
  freeStill(still);
}

}  // namespace
