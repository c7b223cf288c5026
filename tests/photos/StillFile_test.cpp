/*
 * Tests how a Still is written to a JPEG file and read back. The file's segments must come out in
 * a fixed order, and the Exif, JFIF density, bearing reference and XMP values must match what was
 * set. Segments a camera wrote are either kept or replaced, and refused or failed writes must
 * leave the old file whole. Each test builds a Still with stillOf, may swap in packed bytes or a
 * camera's Exif, writes through quietWrite, and then inspects the bytes with segmentKinds and
 * jfifDensity or reads them back through the Exif and XMP readers. The last test checks the
 * results with two external metadata tools.
 */
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <math.h>
#include <string.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "photo_testing.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"
#include "photos/XMP.h"
#include "still_testing.h"

namespace {

using phototest::makePicture;

// The kinds of the segments of JPEG bytes up to the scan, in order.
std::vector<int> segmentKinds(const std::string &bytes)
{
  // Walks the segments through a Meta over the bytes. The last kind pushed is always SEG_BAD or
  // SEG_SOS, because only those two end the loop.
  std::vector<int> kinds;
  Meta *meta = makeMeta(NULL, (const uint8_t *)bytes.data(), (int32_t)bytes.size());
  int32_t offset = 0;
  for (;;) {
    int32_t L;
    int kind = getMetaSegment(meta, offset, NULL, &L);
    kinds.push_back(kind);
    if (kind == SEG_BAD || kind == SEG_SOS) break;
    // SOI, EOI and RST are lone markers with no length field, so they take 2 bytes. Any other
    // segment takes L plus the 2 marker bytes.
    offset += kind == SEG_SOI || kind == SEG_EOI || kind == SEG_RST ? 2 : L + 2;
  }
  freeMeta(meta);
  return kinds;
}

// Drops every SEG_OTHER kind, so the expected lists name only the segments the writer arranges,
// however many table segments the encoder emits.
std::vector<int> withoutTables(const std::vector<int> &kinds)
{
  std::vector<int> v;
  for (int k : kinds)
    if (k != SEG_OTHER) v.push_back(k);
  return v;
}

// Uses EXPECT rather than ASSERT, so a failed init is reported but the Still is still returned to
// the caller.
Still *stillOf(Image *image, Exif *exif = NULL)
{
  Still *still = makeStill(NULL);
  EXPECT_EQ(initStillFromImage(still, image, exif, NULL), 0);
  return still;
}

// What the map window does for a saved view: position, elevation, 300 dpi.
void setAsSavedView(Still *still, double lat, double lon, double elevation)
{
  setStillNumber(still, STILL_LATITUDE, lat);
  setStillNumber(still, STILL_LONGITUDE, lon);
  setStillNumber(still, STILL_ELEVATION, elevation);
  // Resolution unit 2 is dots per inch, as the density cases below map it to JFIF unit 1.
  setExifNumber(still->exif, MID_RESOLUTION_UNIT, 2);
  setExifNumber(still->exif, MID_X_RESOLUTION, 300);
  setExifNumber(still->exif, MID_Y_RESOLUTION, 300);
}

// Discards whatever the writer prints and returns writeStillFile's result code, 0 on success and
// negative on refusal.
int quietWrite(Still *still, const std::string &path)
{
  int rc;
  orbtest::captureOutput([&] { rc = writeStillFile(still, path.c_str()); });
  return rc;
}

TEST(StillFile, SavedViewLayout)
{
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300));
  setAsSavedView(still, 47.25, 8.5, 2500.5);
  std::string path = orbtest::scratchDir("still_view") + "/view.jpg";
  ASSERT_EQ(quietWrite(still, path), 0);
  // A successful write clears the changed flag.
  EXPECT_EQ(isStillChanged(still), 0);
  std::string bytes = orbtest::readFile(path);
  // A flat picture gets no XMP segment; the nullptr check on readXMPFromFile below confirms it.
  std::vector<int> want = {SEG_SOI, SEG_JFIF, SEG_EXIF, SEG_SOS};
  EXPECT_EQ(withoutTables(segmentKinds(bytes)), want);
  // The encoder's bytes follow unchanged: the file is the packed JPEG with our Exif inserted.
  uint32_t n;
  const unsigned char *packed = getImageJPG(still->image, &n);
  // Only the bytes from offset 20 on are compared, so the head of the packed JPEG, where the JFIF
  // density can be rewritten, need not match.
  std::string tail((const char *)packed + 20, n - 20);
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  Exif *back = makeExifFromFile(NULL, path.c_str(), 400, 300);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(getExifNumber(back, MID_LATITUDE), 47.25);
  EXPECT_EQ(getExifNumber(back, MID_LONGITUDE), 8.5);
  EXPECT_EQ(getExifNumber(back, MID_ALTITUDE), 2500.5);
  EXPECT_EQ(getExifNumber(back, MID_X_RESOLUTION), 300);
  freeExif(back);
  EXPECT_EQ(readXMPFromFile(NULL, path.c_str()), nullptr);
  freeStill(still);
}

// The unit and X and Y density of the JFIF segment right behind a file's SOI.
struct Density {
  // Each field is -1 when the bytes have no JFIF segment right behind SOI.
  int unit, x, y;
  bool operator==(const Density &o) const { return unit == o.unit && x == o.x && y == o.y; }
};

std::ostream &operator<<(std::ostream &out, const Density &d)
{
  return out << "unit " << d.unit << " " << d.x << "x" << d.y;
}

Density jfifDensity(const std::string &jpeg)
{
  auto u8 = [&](size_t at) { return (int)(unsigned char)jpeg[at]; };
  // Needs the APP0 marker at offset 2 and the "JFIF" identifier with its NUL at offset 6. Offset
  // 13 holds the unit, and the X and Y densities follow as big-endian 16-bit values at 14 and 16.
  if (jpeg.size() < 18 || jpeg.compare(2, 2, "\xFF\xE0") != 0 || jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0)
    return {-1, -1, -1};
  return {u8(13), u8(14) << 8 | u8(15), u8(16) << 8 | u8(17)};
}

TEST(StillFile, OurBlocksResolutionIsStatedInTheJFIFSegmentToo)
{
  std::string dir = orbtest::scratchDir("still_density");
  const struct {
    const char *name;
    double unit, x, y;
    Density jfif;  // as written
  } cases[] = {
      // The saved view: 300 dots per inch in both (JFIF's units are Exif's less one).
      {"the saved view", 2, 300, 300, {1, 300, 300}},
      {"per centimetre", 3, 118, 59, {2, 118, 59}},
      {"an aspect only", 1, 2, 1, {0, 2, 1}},
      {"largest density", 2, 65535, 1, {1, 65535, 1}},
      // What JFIF cannot hold leaves the encoder's segment (an aspect of 1:1) as it was.
      {"a fraction", 2, 300.5, 300, {0, 1, 1}},
      {"too large", 2, 65536, 300, {0, 1, 1}},
      {"a unit JFIF lacks", 4, 300, 300, {0, 1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 40, 30));
    uint32_t n;
    const unsigned char *packed = getImageJPG(still->image, &n);
    // The encoder's own segment says unit 0 with a 1:1 aspect, which is the value the
    // unrepresentable cases expect to survive.
    ASSERT_EQ(jfifDensity(std::string((const char *)packed, n)), (Density{0, 1, 1}));
    setExifNumber(still->exif, MID_RESOLUTION_UNIT, c.unit);
    setExifNumber(still->exif, MID_X_RESOLUTION, c.x);
    setExifNumber(still->exif, MID_Y_RESOLUTION, c.y);
    ASSERT_EQ(quietWrite(still, dir + "/out.jpg"), 0);
    freeStill(still);
    std::string out = orbtest::readFile(dir + "/out.jpg");
    // For example, Exif unit 3 with 118 by 59 becomes JFIF unit 2 with 118 by 59. Exif unit 4 maps
    // to nothing, so the segment stays {0, 1, 1}.
    EXPECT_EQ(jfifDensity(out), c.jfif);
    Exif *back = makeExifFromFile(NULL, (dir + "/out.jpg").c_str(), 40, 30);
    ASSERT_NE(back, nullptr);
    // The Exif keeps the asked-for unit and resolution even when the JFIF segment could not carry
    // them.
    EXPECT_EQ(getExifNumber(back, MID_RESOLUTION_UNIT), c.unit);
    EXPECT_EQ(getExifNumber(back, MID_X_RESOLUTION), c.x);
    freeExif(back);
  }
  // A camera's block is its own: the picture's JFIF segment stays as it was.
  std::string camera = orbtest::readFile(orbtest::fixture("photos/camera.jpg"));
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 32, 24),
                         makeExifFromFile(NULL, orbtest::fixture("photos/camera.jpg").c_str(), 32, 24));
  // The Exif came from the camera file, so its JFIF segment is left alone even though 300 dpi is
  // set.
  phototest::setPackedJPEG(still->image, camera);
  setExifNumber(still->exif, MID_RESOLUTION_UNIT, 2);
  setExifNumber(still->exif, MID_X_RESOLUTION, 300);
  setExifNumber(still->exif, MID_Y_RESOLUTION, 300);
  ASSERT_EQ(quietWrite(still, dir + "/camera.jpg"), 0);
  freeStill(still);
  EXPECT_EQ(jfifDensity(orbtest::readFile(dir + "/camera.jpg")), jfifDensity(camera));
}

// GPSImgDirectionRef of a Still's Exif as written: its text, or "none".
std::string bearingReference(const Still *still)
{
  ExifEntry *e = exif_content_get_entry(still->exif->data->ifd[EXIF_IFD_GPS], (ExifTag)0x10);
  // strnlen keeps the read inside the entry's size, since the text need not end in a NUL within
  // it.
  return e ? std::string((const char *)e->data, strnlen((const char *)e->data, e->size)) : "none";
}

TEST(StillFile, ABearingReferenceStandsOnlyBesideABearing)
{
  const struct {
    const char *name;
    const char *cameraReference;  // a reference the Exif held before, or NULL
    double earlierBearing;        // a bearing written before, or NaN
    double bearing, bearingTrue;
    const char *reference;
  } cases[] = {
      {"no bearing", NULL, NAN, NAN, 0, "none"},
      {"no bearing, true north asked", NULL, NAN, NAN, 1, "none"},
      {"a true bearing", NULL, NAN, 90, 1, "T"},
      {"a magnetic bearing", NULL, NAN, 90, 0, "M"},
      {"north itself", NULL, NAN, 0, 1, "T"},
      {"a bearing taken away", NULL, 90, NAN, 1, "none"},
      {"the camera's own reference without a bearing", "T", NAN, NAN, 0, "T"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 40, 30));
    // A camera's own reference is set through MID_BEARING_TRUE, where "T" stores 1 and anything
    // else stores 0.
    if (c.cameraReference) setExifNumber(still->exif, MID_BEARING_TRUE, strcmp(c.cameraReference, "T") == 0);
    if (!isnan(c.earlierBearing)) {
      setStillNumber(still, STILL_BEARING, c.earlierBearing);
      orbtest::captureOutput([&] { EXPECT_EQ(updateStillExif(still), 0); });
      // The earlier bearing must really have written a reference, so that the "taken away" case
      // proves it gets removed.
      ASSERT_NE(bearingReference(still), "none");
    }
    setStillNumber(still, STILL_BEARING, c.bearing);
    setStillNumber(still, STILL_BEARING_TRUE, c.bearingTrue);
    orbtest::captureOutput([&] { EXPECT_EQ(updateStillExif(still), 0); });
    EXPECT_EQ(bearingReference(still), c.reference);
    // The Exif bearing is missing exactly when the Still's bearing is NaN.
    EXPECT_EQ(isnan(getExifNumber(still->exif, MID_BEARING)), isnan(c.bearing));
    freeStill(still);
  }
}

TEST(StillFile, BearingRounding)
{
  struct {
    double bearing;
    long long numerator;
  } cases[] = {{359.996, 0}, {359.99, 35999}, {0.004, 0}, {12.345, 1235}};
  for (auto c : cases) {
    Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 40, 30));
    setStillNumber(still, STILL_BEARING, c.bearing);
    orbtest::captureOutput([&] { EXPECT_EQ(updateStillExif(still), 0); });
    ExifEntry *e = exif_content_get_entry(still->exif->data->ifd[EXIF_IFD_GPS], (ExifTag)0x11);
    ASSERT_NE(e, nullptr);
    // libexif decodes the rational; each written value is checked to have denominator 100.
    ExifRational r = exif_get_rational(e->data, EXIF_BYTE_ORDER_MOTOROLA);
    EXPECT_EQ(r.numerator, c.numerator) << c.bearing;
    EXPECT_EQ(r.denominator, 100u) << c.bearing;
    freeStill(still);
  }
}

TEST(StillFile, ExistingSegments)
{
  // A camera file: JFIF, Exif, an XMP packet, an ICC profile, then the tables.
  std::string camera = orbtest::readFile(orbtest::fixture("photos/camera.jpg"));
  std::vector<int> cameraKinds = {SEG_SOI, SEG_JFIF, SEG_EXIF, SEG_XMP, SEG_ICC, SEG_SOS};
  ASSERT_EQ(withoutTables(segmentKinds(camera)), cameraKinds);
  std::string dir = orbtest::scratchDir("still_camera");
  // Ordinary picture: our Exif replaces the camera's; its XMP and ICC stay.
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 32, 24),
                         makeExifFromFile(NULL, orbtest::fixture("photos/camera.jpg").c_str(), 32, 24));
  phototest::setPackedJPEG(still->image, camera);
  setStillNumber(still, STILL_LATITUDE, -33.8568);
  setStillNumber(still, STILL_LONGITUDE, 151.2153);
  ASSERT_EQ(quietWrite(still, dir + "/a.jpg"), 0);
  std::string a = orbtest::readFile(dir + "/a.jpg");
  // The camera's layout survives unchanged, with only the Exif segment's contents replaced.
  std::vector<int> want = {SEG_SOI, SEG_JFIF, SEG_EXIF, SEG_XMP, SEG_ICC, SEG_SOS};
  EXPECT_EQ(withoutTables(segmentKinds(a)), want);
  size_t icc = camera.find("ICC_PROFILE");
  // Starting 4 bytes before "ICC_PROFILE" takes in the segment's marker and length, so 600 bytes
  // from there show the segment was copied byte for byte.
  EXPECT_NE(a.find(camera.substr(icc - 4, 600)), std::string::npos) << "the ICC segment must survive whole";
  Exif *back = makeExifFromFile(NULL, (dir + "/a.jpg").c_str(), 32, 24);
  String *make = getExifText(back, MID_MAKE);
  EXPECT_STREQ(make ? make->text : "", "OLYMPUS");  // the camera's values carried in our block
  freeString(make);
  // A tolerance of 1/360000 degree is a hundredth of an arcsecond, with a little slack for
  // rounding.
  EXPECT_NEAR(getExifNumber(back, MID_LATITUDE), -33.8568, 1.01 / 360000);
  freeExif(back);
  freeStill(still);

  // A panorama with an old Exif and XMP: exactly one of each comes out, ours, first.
  Still *sphere = stillOf(makePicture(phototest::PICTURE_SPHERE, 64, 32));
  ASSERT_TRUE(isStillSphere(sphere));
  phototest::setPackedJPEG(sphere->image, camera);
  setStillNumber(sphere, STILL_BEARING, 45);
  setStillNumber(sphere, STILL_TILT, NAN);
  // An upper-case .JPEG extension is accepted, while .jpe is refused below.
  ASSERT_EQ(quietWrite(sphere, dir + "/b.JPEG"), 0);
  std::string b = orbtest::readFile(dir + "/b.JPEG");
  EXPECT_EQ(withoutTables(segmentKinds(b)), want);
  // The camera's XMP packet contains this word, so its absence shows the old packet is gone rather
  // than merged.
  EXPECT_EQ(b.find("Harbour"), std::string::npos) << "the old XMP packet was dropped";
  EXPECT_NE(b.find("Orbelund 2.47</xmp:CreatorTool>"), std::string::npos);
  EXPECT_NE(b.find(camera.substr(icc - 4, 600)), std::string::npos);
  XMP *xmp = readXMPFromFile(NULL, (dir + "/b.JPEG").c_str());
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(getXMPNumber(xmp, MID_BEARING), 45);
  EXPECT_EQ(getXMPNumber(xmp, MID_TILT), 0);  // NaN tilt is written as 0 in XMP ...
  freeXMP(xmp);
  back = makeExifFromFile(NULL, (dir + "/b.JPEG").c_str(), 64, 32);
  EXPECT_TRUE(isnan(getExifNumber(back, MID_TILT)));  // ... and left out of Exif
  freeExif(back);
  freeStill(sphere);
}

TEST(StillFile, BytesWithoutJFIFOrExif)
{
  std::string camera = orbtest::readFile(orbtest::fixture("photos/camera.jpg"));
  size_t dqt = camera.find("\xFF\xDB");
  // Keeps only the SOI and everything from the first quantization table on, so no JFIF, Exif, XMP
  // or ICC segment remains.
  std::string bare = camera.substr(0, 2) + camera.substr(dqt);  // FF D8 FF DB ...
  std::string dir = orbtest::scratchDir("still_bare");
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 32, 24));
  phototest::setPackedJPEG(still->image, bare);
  ASSERT_EQ(quietWrite(still, dir + "/a.jpg"), 0);
  std::string a = orbtest::readFile(dir + "/a.jpg");
  std::vector<int> want = {SEG_SOI, SEG_EXIF, SEG_SOS};
  // The writer inserts an Exif segment but adds no JFIF segment of its own.
  EXPECT_EQ(withoutTables(segmentKinds(a)), want);
  // Without an Exif record the bytes pass unchanged.
  freeExif(still->exif);
  still->exif = NULL;
  phototest::setPackedJPEG(still->image, camera);
  // With a NULL exif the writer copies the packed bytes out unchanged and never calls
  // updateStillExif, whose name would otherwise appear in the captured output.
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(writeStillFile(still, (dir + "/b.jpg").c_str()), 0); });
  EXPECT_EQ(out.find("updateStillExif"), std::string::npos);
  EXPECT_EQ(orbtest::readFile(dir + "/b.jpg"), camera);
  // updateStillExif returns 1 when the Still has no Exif record.
  EXPECT_EQ(updateStillExif(still), 1);
  freeStill(still);
}

TEST(StillFile, RefusalsLeaveTheOldFileWhole)
{
  std::string dir = orbtest::scratchDir("still_refuse");
  std::string target = dir + "/keep.jpg";
  orbtest::writeFile(target, "old contents");
  std::string camera = orbtest::readFile(orbtest::fixture("photos/camera.jpg"));
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 32, 24));
  // The .jpe extension is refused with -25, and a NULL path or Still with -2, all before any file
  // is touched.
  EXPECT_EQ(writeStillFile(still, (dir + "/a.jpe").c_str()), -25);
  EXPECT_EQ(writeStillFile(still, NULL), -2);
  EXPECT_EQ(writeStillFile(NULL, target.c_str()), -2);
  struct {
    const char *what;
    std::string bytes;
    int rc;
  } cases[] = {
      {"truncated before the scan", camera.substr(0, camera.find("\xFF\xC4") + 10), -1},
      {"no SOI", "\xFF\xE0" + camera.substr(2), -29},
      {"three bytes", camera.substr(0, 3), -29},
  };
  for (auto &c : cases) {
    phototest::setPackedJPEG(still->image, c.bytes);
    EXPECT_EQ(quietWrite(still, target), c.rc) << c.what;
    EXPECT_EQ(orbtest::readFile(target), "old contents") << c.what;
  }
  // A disk that fills up part way: the old file stays, no temporary file is left.
  phototest::setPackedJPEG(still->image, camera);
  // Lets only 1000 bytes reach the disk. Setting -1 afterwards lifts the limit so the next write
  // can succeed.
  setFileDiskRoom(1000);
  int rc = quietWrite(still, target);
  setFileDiskRoom(-1);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(orbtest::readFile(target), "old contents");
  ASSERT_EQ(quietWrite(still, target), 0);
  // FF D8 is the SOI marker, so the old text was replaced by a JPEG.
  EXPECT_EQ(orbtest::readFile(target).substr(0, 2), "\xFF\xD8");
  freeStill(still);
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Neither a partial temporary file nor any refused name was left behind; only the original
  // target remains.
  EXPECT_EQ(names, std::vector<std::string>{"keep.jpg"});
}

TEST(StillFile, MetaFollowsTheImageBytes)
{
  std::string dir = orbtest::scratchDir("still_meta");
  Still *still = stillOf(makePicture(phototest::PICTURE_FLAT, 64, 48));
  ASSERT_EQ(quietWrite(still, dir + "/a.jpg"), 0);
  // A write leaves a Meta attached to the Still.
  ASSERT_NE(still->meta, nullptr);
  // The picture changes: its packed bytes are dropped. The next write must not
  // use the Meta over the freed bytes (the sanitizer would see it).
  fillImageRect(still->image, 0, 0, 10, 10, 0x00FF0000);
  // Drawing on the image drops its packed bytes, so the Meta's old byte pointer no longer refers
  // to the image's bytes.
  ASSERT_EQ(still->image->jpegBytes, nullptr);
  ASSERT_EQ(quietWrite(still, dir + "/b.jpg"), 0);
  // The second write repacks the image and rebuilds the Meta over the new bytes.
  EXPECT_EQ(still->meta->bytes, still->image->jpegBytes);
  // The red square drawn before the second write must show up in its output.
  EXPECT_NE(orbtest::readFile(dir + "/a.jpg"), orbtest::readFile(dir + "/b.jpg"));
  freeStill(still);
}

TEST(StillFile, ToolsReadWhatWeWrite)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("still_oracle");
  // A normal picture, a 2:1 panorama, and a picture with a camera's segments.
  Still *view = stillOf(makePicture(phototest::PICTURE_FLAT, 400, 300));
  Still *sphere = stillOf(makePicture(phototest::PICTURE_SPHERE, 800, 400));
  Still *camera = stillOf(makePicture(phototest::PICTURE_FLAT, 32, 24),
                          makeExifFromFile(NULL, orbtest::fixture("photos/camera.jpg").c_str(), 32, 24));
  phototest::setPackedJPEG(camera->image, orbtest::readFile(orbtest::fixture("photos/camera.jpg")));
  struct {
    Still *still;
    const char *name;
    double lat, lon, elevation, bearing, tilt, bearingTrue;
  } cases[] = {{view, "view.jpg", -33.8568, 151.2153, 58.25, 271.5, -7.5, 1},
               {sphere, "sphere.jpg", 64.1466, -21.9426, 3010.123456, 12.25, NAN, 0},
               {camera, "camera.jpg", 0.5, -0.5, -3.5, 0, 89.5, 1}};
  for (auto &c : cases) {
    setAsSavedView(c.still, c.lat, c.lon, c.elevation);
    setStillNumber(c.still, STILL_BEARING, c.bearing);
    setStillNumber(c.still, STILL_BEARING_TRUE, c.bearingTrue);
    // Any nonzero bearingTrue means a true-north reference "T"; zero means magnetic, "M".
    const char *ref = c.bearingTrue ? "T" : "M";
    setStillNumber(c.still, STILL_TILT, c.tilt);
    std::string path = dir + "/" + c.name;
    ASSERT_EQ(quietWrite(c.still, path), 0) << c.name;
    EXPECT_EQ(phototest::exiftoolWarnings(path), "") << c.name;
    EXPECT_EQ(phototest::exiv2Errors(path), "") << c.name;
    EXPECT_NEAR(std::stod(phototest::exiftoolTag(path, "GPSLatitude")), c.lat, 1.01 / 360000) << c.name;
    EXPECT_NEAR(std::stod(phototest::exiftoolTag(path, "GPSLongitude")), c.lon, 1.01 / 360000) << c.name;
    // The tolerance of 1e-5 lets an elevation with six decimals, 3010.123456, pass.
    EXPECT_NEAR(std::stod(phototest::exiftoolTag(path, "GPSAltitude")), c.elevation, 1e-5) << c.name;
    // A negative elevation is written as altitude reference 1 with a positive altitude.
    EXPECT_EQ(phototest::exiftoolTag(path, "GPSAltitudeRef"), c.elevation < 0 ? "1" : "0") << c.name;
    EXPECT_EQ(phototest::exiftoolTag(path, "GPSLatitudeRef"), c.lat < 0 ? "S" : "N") << c.name;
    EXPECT_EQ(phototest::exiftoolTag(path, "GPSLongitudeRef"), c.lon < 0 ? "W" : "E") << c.name;
    // A tolerance of 0.005 matches the hundredths rounding of the bearing.
    EXPECT_NEAR(std::stod(phototest::exiftoolTag(path, "GPSImgDirection")), c.bearing, 0.005) << c.name;
    EXPECT_EQ(phototest::exiftoolTag(path, "GPSImgDirectionRef"), ref) << c.name;
    EXPECT_EQ(phototest::exiv2Value(path, "Exif.GPSInfo.GPSImgDirectionRef"), ref) << c.name;
    EXPECT_EQ(phototest::exiv2Value(path, "Exif.GPSInfo.GPSLatitudeRef"), c.lat < 0 ? "S" : "N") << c.name;
    EXPECT_FALSE(phototest::exiv2Value(path, "Exif.GPSInfo.GPSLongitude").empty()) << c.name;
    // A sphere, or a Still with no tilt, must have no camera elevation angle in its Exif.
    if (isnan(c.tilt) || isStillSphere(c.still)) {
      EXPECT_EQ(phototest::exiftoolTag(path, "CameraElevationAngle"), "") << c.name;
    } else {
      EXPECT_EQ(std::stod(phototest::exiftoolTag(path, "CameraElevationAngle")), c.tilt) << c.name;
      // This is a string comparison of the four-character Exif version.
      EXPECT_GE(phototest::exiftoolTag(path, "ExifVersion"), "0231") << c.name;  // defines the elevation angle
    }
  }
  std::string path = dir + "/sphere.jpg";
  struct {
    const char *tag, *value;
  } gpano[] = {{"ProjectionType", "equirectangular"}, {"UsePanoramaViewer", "True"},
               {"CroppedAreaImageWidthPixels", "800"}, {"CroppedAreaImageHeightPixels", "400"},
               {"FullPanoWidthPixels", "800"},       {"FullPanoHeightPixels", "400"},
               {"CroppedAreaLeftPixels", "0"},       {"CroppedAreaTopPixels", "0"},
               {"PoseHeadingDegrees", "12.25"},      {"PosePitchDegrees", "0"},
               {"PoseRollDegrees", "0"}};
  for (auto g : gpano) {
    EXPECT_EQ(phototest::exiftoolTag(path, g.tag), g.value) << g.tag;
    EXPECT_EQ(phototest::exiv2Value(path, std::string("Xmp.GPano.") + g.tag), g.value) << g.tag;
  }
  EXPECT_EQ(phototest::exiftoolTag(dir + "/camera.jpg", "Make"), "OLYMPUS");
  // A non-empty profile description shows the camera's ICC profile still parses after the rewrite.
  EXPECT_FALSE(phototest::exiftoolTag(dir + "/camera.jpg", "ProfileDescription").empty());  // the ICC profile
  freeStill(view);
  freeStill(sphere);
  freeStill(camera);
}

}  // namespace
