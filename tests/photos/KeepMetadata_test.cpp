// A photograph written with a position must come out with everything it went
// in with: the camera's Exif (maker notes included), the trailer behind the
// image, a foreign XMP packet's properties, and, when the picture is turned
// upright, its profile, IPTC and comments.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "photo_testing.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"
#include "photos/XMP.h"
#include "still_testing.h"

namespace {

// A little-endian TIFF block under construction; offsets count from its start.
struct Tiff {
  std::string b;
  void u16(uint32_t at, uint32_t v) { b[at] = (char)v, b[at + 1] = (char)(v >> 8); }
  void u32(uint32_t at, uint32_t v) { u16(at, v & 0xFFFF), u16(at + 2, v >> 16); }
  uint32_t append(const std::string &bytes)
  {
    if (b.size() % 2) b += '\0';
    uint32_t at = (uint32_t)b.size();
    b += bytes;
    return at;
  }
  // A directory of n entries; answers its offset. Entries are set with entry().
  uint32_t directory(int n)
  {
    uint32_t at = append(std::string(2 + 12 * n + 4, '\0'));
    u16(at, n);
    return at;
  }
  // Entry i of the directory at d: a value of up to four bytes in place, a
  // longer one appended and pointed at (from the block's start, as Canon does).
  void entry(uint32_t d, int i, int tag, int type, uint32_t count, const std::string &value)
  {
    uint32_t e = d + 2 + 12 * i;
    u16(e, tag);
    u16(e + 2, type);
    u32(e + 4, count);
    if (value.size() <= 4) {
      for (size_t k = 0; k < value.size(); k++) b[e + 8 + k] = value[k];
    } else {
      u32(e + 8, append(value));
    }
  }
};

std::string text(const std::string &s) { return s + std::string(1, '\0'); }

// A Canon-style block: IFD0, an Exif directory with a date and a maker note
// whose values are addressed from the start of the TIFF block. Laying the
// block out anew moves the maker note and breaks every one of its offsets.
std::string canonBlock()
{
  Tiff t;
  t.b = std::string("II*\0\x08\0\0\0", 8);
  uint32_t ifd0 = t.directory(4);
  t.entry(ifd0, 0, 0x010F, 2, 6, text("Canon"));
  t.entry(ifd0, 1, 0x0110, 2, 18, text("Canon EOS 5D Test"));
  t.entry(ifd0, 2, 0x0131, 2, 14, text("Camera 1.0.0"));
  uint32_t exif = t.directory(3);
  t.entry(ifd0, 3, 0x8769, 4, 1, std::string("\0\0\0\0", 4));
  t.u32(ifd0 + 2 + 12 * 3 + 8, exif);
  t.entry(exif, 0, 0x9000, 7, 4, "0230");
  t.entry(exif, 1, 0x9003, 2, 20, text("2024:05:17 10:11:12"));
  uint32_t note = t.directory(3);  // the maker note: an IFD of its own
  t.entry(note, 0, 0x0006, 2, 22, text("Canon EOS 5D Test X1"));
  t.entry(note, 1, 0x0007, 2, 16, text("Firmware 1.2.3"));
  t.entry(note, 2, 0x0009, 2, 32, text("Harbour Master") + std::string(17, '\0'));
  uint32_t noteEnd = (uint32_t)t.b.size();
  t.entry(exif, 2, 0x927C, 7, noteEnd - note, std::string("\0\0\0\0", 4));
  t.u32(exif + 2 + 12 * 2 + 8, note);
  return t.b;
}

// JPEG bytes with an Exif APP1 carrying the block right after the SOI and
// the JFIF segment, and the trailer behind the image.
std::string withExif(const std::string &jpeg, const std::string &tiff, const std::string &trailer)
{
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  size_t n = payload.size() + 2;
  std::string app1 = std::string("\xFF\xE1", 2) + (char)(n >> 8) + (char)(n & 0xFF) + payload;
  size_t jfif = 2 + 2 + (((unsigned char)jpeg[4] << 8) | (unsigned char)jpeg[5]);
  return jpeg.substr(0, jfif) + app1 + jpeg.substr(jfif) + trailer;
}

Still *loaded(const std::string &path)
{
  Still *still = makeStill(NULL);
  int rc;
  orbtest::captureOutput([&] { rc = loadStillFromFile(still, path.c_str(), 0, NULL); });
  EXPECT_EQ(rc, 0) << path;
  return still;
}

int written(Still *still, const std::string &path)
{
  int rc;
  orbtest::captureOutput([&] { rc = writeStillFile(still, path.c_str()); });
  return rc;
}

// What a user sets on a photograph: a place, and the camera's tilt unless
// told not to (then the Exif directory has nothing to change).
void setPosition(Still *still, bool tilt = true)
{
  setStillNumber(still, STILL_LATITUDE, 33.3);
  setStillNumber(still, STILL_LONGITUDE, -118.25);
  setStillNumber(still, STILL_ELEVATION, 12.5);
  setStillNumber(still, STILL_BEARING, 271.5);
  if (tilt) setStillNumber(still, STILL_TILT, -7.5);
}

// JPEG bytes of a 40 x 30 picture as our encoder writes them (JFIF, no Exif).
std::string plainJPEG()
{
  Image *image = phototest::makePicture(phototest::PICTURE_FLAT, 40, 30);
  uint32_t length = 0;
  const uint8_t *bytes = getImageJPG(image, &length);
  std::string jpeg = bytes ? std::string((const char *)bytes, length) : "";
  freeImage(image);
  return jpeg;
}

const char *const trailer = "TRAILER-of-the-camera:0123456789abcdef";

TEST(KeepMetadata, TheSourceBlockAndTrailerAreKeptAndTheTiltReadsBack)
{
  std::string dir = orbtest::scratchDir("keep_block");
  std::string tiff = canonBlock();
  std::string source = dir + "/canon.jpg";
  ASSERT_TRUE(orbtest::writeFile(source, withExif(plainJPEG(), tiff,
                                                  trailer)));
  Still *still = loaded(source);
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  std::string out = orbtest::readFile(dir + "/out.jpg");
  // Every byte of the camera's block is where it was: only directories we
  // changed are added behind it (and the header points at the new IFD0).
  size_t at = out.find(std::string("Exif\0\0", 6));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at + 6, 4), tiff.substr(0, 4));
  EXPECT_EQ(out.substr(at + 6 + 8, tiff.size() - 8), tiff.substr(8));
  EXPECT_EQ(out.substr(out.size() - strlen(trailer)), trailer);
  // Our values read back, the camera tilt among them, and the camera's own stay.
  Exif *back = makeExifFromFile(NULL, (dir + "/out.jpg").c_str(), 40, 30);
  ASSERT_NE(back, nullptr);
  EXPECT_DOUBLE_EQ(getExifNumber(back, MID_TILT), -7.5);
  EXPECT_NEAR(getExifNumber(back, MID_LATITUDE), 33.3, 1e-9);
  String *model = getExifText(back, MID_MODEL);
  EXPECT_STREQ(model ? model->text : "", "Canon EOS 5D Test");
  freeString(model);
  freeExif(back);

  // A second load and save keeps the tilt (it is not dropped as unknown).
  still = loaded(dir + "/out.jpg");
  EXPECT_DOUBLE_EQ(getStillNumber(still, STILL_TILT), -7.5);
  ASSERT_EQ(written(still, dir + "/again.jpg"), 0);
  freeStill(still);
  back = makeExifFromFile(NULL, (dir + "/again.jpg").c_str(), 40, 30);
  EXPECT_DOUBLE_EQ(getExifNumber(back, MID_TILT), -7.5);
  freeExif(back);
}

// exiftool's view of a file: "[group] tag" to value, without the groups that
// describe the file itself rather than its metadata.
std::map<std::string, std::string> tagsOf(const std::string &path)
{
  std::map<std::string, std::string> tags;
  std::istringstream lines(phototest::run("exiftool -a -G1 -s -n '" + path + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    size_t close = line.find(']'), colon = line.find(": ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string group = line.substr(1, close - 1);
    if (group == "ExifTool" || group == "System" || group == "File" || group == "Composite") continue;
    std::string tag = line.substr(close + 1, colon - close - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    tags[group + " " + tag] = line.substr(colon + 2);
  }
  return tags;
}

std::set<std::string> warningsOf(const std::string &path)
{
  std::set<std::string> set;
  std::istringstream lines(phototest::exiftoolWarnings(path));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) set.insert(line);
  return set;
}

// Every value of the source reads the same after the write (but the ones the
// program means to change), and no warning is new.
void expectKept(const std::string &before, const std::string &after, const std::set<std::string> &ours)
{
  auto was = tagsOf(before), now = tagsOf(after);
  ASSERT_GT(was.size(), 3u) << before;
  for (auto &kv : was) {
    if (ours.count(kv.first)) continue;
    auto found = now.find(kv.first);
    EXPECT_TRUE(found != now.end() && found->second == kv.second)
        << kv.first << ": was '" << kv.second << "', now '" << (found == now.end() ? "(absent)" : found->second)
        << "'";
  }
  auto old = warningsOf(before);
  for (const std::string &w : warningsOf(after)) EXPECT_TRUE(old.count(w)) << "new warning: " << w;
  std::string exiv2Before = phototest::exiv2Errors(before);
  EXPECT_EQ(phototest::exiv2Errors(after), exiv2Before);
}

TEST(KeepMetadata, ToolsReadEveryCameraValueAfterTheWrite)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_oracle");
  std::string source = dir + "/canon.jpg";
  ASSERT_TRUE(orbtest::writeFile(source, withExif(plainJPEG(),
                                                  canonBlock(), trailer)));
  ASSERT_EQ(phototest::exiftoolTag(source, "OwnerName"), "Harbour Master");  // the maker note is read
  Still *still = loaded(source);
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  // Software is the program's own entry; the version rises to one that defines the tilt.
  expectKept(source, dir + "/out.jpg", {"IFD0 Software", "ExifIFD ExifVersion"});
  std::string out = dir + "/out.jpg";
  EXPECT_EQ(phototest::exiftoolTag(out, "CanonFirmwareVersion"), "Firmware 1.2.3");
  EXPECT_EQ(phototest::exiftoolTag(out, "CameraElevationAngle"), "-7.5");
  EXPECT_EQ(phototest::exiv2Value(out, "Exif.GPSInfo.GPSLatitude"), "33/1 18/1 0/100");  // rounded with carry
  EXPECT_EQ(phototest::exiv2Value(out, "Exif.Canon.OwnerName"), "Harbour Master");

  // A Motorola-order camera block with its own XMP and ICC profile.
  still = loaded(orbtest::fixture("photos/camera.jpg"));
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/camera.jpg"), 0);
  freeStill(still);
  expectKept(orbtest::fixture("photos/camera.jpg"), dir + "/camera.jpg", {"IFD0 Software", "ExifIFD ExifVersion"});
}

TEST(KeepMetadata, AFileWithoutExifGetsOnlyOurEntries)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_none");
  ASSERT_TRUE(orbtest::writeFile(dir + "/plain.jpg", plainJPEG()));
  Still *still = loaded(dir + "/plain.jpg");
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  std::string out = dir + "/out.jpg";
  auto tags = tagsOf(out);
  EXPECT_EQ(tags["ExifIFD CameraElevationAngle"], "-7.5");
  EXPECT_EQ(tags["GPS GPSLatitude"], "33.3");
  // No invented 72 dpi: the resolution is the one the JFIF segment states
  // (a 1:1 aspect without a unit from our encoder).
  EXPECT_EQ(tags["IFD0 XResolution"], tags["JFIF XResolution"]);
  EXPECT_EQ(tags["IFD0 YResolution"], tags["JFIF YResolution"]);
  EXPECT_EQ(tags["IFD0 ResolutionUnit"], "1");
  EXPECT_EQ(tags.count("ExifIFD SceneCaptureType"), 0u);
  EXPECT_TRUE(warningsOf(out).empty()) << phototest::exiftoolWarnings(out);
}

TEST(KeepMetadata, ASphericalSaveKeepsTheForeignPacketsProperties)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_xmp");
  // A tilted panorama whose packet another tool wrote (its toolkit text ends
  // in a number), with properties of its own.
  Still *sphere = makeStill(NULL);
  ASSERT_EQ(initStillFromImage(sphere, phototest::makePicture(phototest::PICTURE_SPHERE, 64, 32), NULL, NULL), 0);
  ASSERT_EQ(written(sphere, dir + "/pano.jpg"), 0);
  freeStill(sphere);
  std::string source = dir + "/pano.jpg";
  phototest::run("exiftool -q -overwrite_original -XMP-x:XMPToolkit='SomeTool 12.57' -XMP-dc:Title=Harbour "
                 "-XMP-dc:Creator='Ann Lee' -XMP-dc:Description='Dawn over the quay' -XMP-dc:Rights='CC BY 4.0' "
                 "-XMP-dc:Subject=harbour -XMP-dc:Subject=dawn -XMP-xmpMM:DocumentID=xmp.did:0451 "
                 "-XMP-GPano:PoseHeadingDegrees=30 -XMP-GPano:PosePitchDegrees=5 '" + source + "'");
  ASSERT_EQ(phototest::exiftoolTag(source, "Title"), "Harbour");
  XMP *foreign = readXMPFromFile(NULL, source.c_str());
  EXPECT_TRUE(isnan(getXMPToolkitVersion(foreign)));
  freeXMP(foreign);
  Still *still = loaded(source);
  ASSERT_TRUE(isStillSphere(still));
  EXPECT_EQ(getStillNumber(still, STILL_BEARING), 30);  // the foreign packet's pose is read
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  std::string out = dir + "/out.jpg";
  // Ours: the toolkit, and the pose taken from the foreign packet (bearing
  // true, tilt) now also carried in Exif.
  expectKept(source, out, {"XMP-x XMPToolkit", "ExifIFD CameraElevationAngle", "GPS GPSImgDirectionRef"});
  EXPECT_EQ(phototest::exiftoolTag(out, "Subject"), "harbour, dawn");
  EXPECT_EQ(phototest::exiftoolTag(out, "XMPToolkit"), "Orbelund 2.47");
  EXPECT_EQ(phototest::exiv2Value(out, "Xmp.dc.title"), "lang=\"x-default\" Harbour");
  // Saved again, the properties stay once each.
  still = loaded(out);
  ASSERT_EQ(written(still, dir + "/again.jpg"), 0);
  freeStill(still);
  // Our own packet's pose is not read back from it: a sphere is level again.
  expectKept(out, dir + "/again.jpg", {"ExifIFD CameraElevationAngle", "XMP-GPano PosePitchDegrees"});
  std::string again = orbtest::readFile(dir + "/again.jpg");
  EXPECT_EQ(again.find("Harbour"), again.rfind("Harbour"));
  size_t first = again.find("PoseHeadingDegrees");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(again.find("PoseHeadingDegrees", again.find("PoseHeadingDegrees", first + 1) + 1), std::string::npos)
      << "one element, start and end tag";
}

TEST(KeepMetadata, TurningUprightKeepsProfileIPTCAndComment)
{
  REQUIRE_ORACLES();
  const std::string icc = "/usr/share/color/icc/sRGB.icc";
  if (!orbtest::fileExists(icc)) ORB_SKIP() << "icc-profiles-free is not installed";
  std::string dir = orbtest::scratchDir("keep_upright");
  Still *flat = makeStill(NULL);
  ASSERT_EQ(initStillFromImage(flat, phototest::makePicture(phototest::PICTURE_FLAT, 40, 30), NULL, NULL), 0);
  ASSERT_EQ(written(flat, dir + "/side.jpg"), 0);
  freeStill(flat);
  std::string source = dir + "/side.jpg";
  phototest::run("exiftool -q -overwrite_original -n -Orientation=6 '-ICC_Profile<=" + icc +
                 "' -IPTC:Keywords=quay -IPTC:City=Hobart -Comment='shot from the pier' '" + source + "'");
  ASSERT_EQ(phototest::exiftoolTag(source, "City"), "Hobart");
  Still *still = loaded(source);
  ASSERT_EQ(still->image->width, 30u);  // turned upright
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  std::string out = dir + "/out.jpg";
  expectKept(source, out,
             {"IFD0 Orientation", "ExifIFD ExifImageWidth", "ExifIFD ExifImageHeight"});
  EXPECT_EQ(phototest::exiftoolTag(out, "Comment"), "shot from the pier");  // exiftool files it under File
  EXPECT_EQ(phototest::exiftoolTag(out, "Keywords"), "quay");
  EXPECT_FALSE(phototest::exiftoolTag(out, "ProfileDescription").empty());
  EXPECT_EQ(phototest::exiftoolTag(out, "Orientation"), "1");
  EXPECT_EQ(phototest::exiftoolTag(out, "ExifImageWidth"), "30");
  EXPECT_EQ(phototest::exiftoolTag(out, "ExifImageHeight"), "40");
  EXPECT_EQ(phototest::exiftoolTag(out, "ImageWidth"), "30");
}


// The trailer fixture (tools/makephoto.cpp): a Motorola-order camera block
// whose Minolta maker note points, from the TIFF header, at a preview JPEG
// stored behind the image's end.
std::string trailerFixture() { return orbtest::readFile(orbtest::fixture("photos/trailer.jpg")); }

// The last picture in a file (the fixture's preview is stored behind the
// image, and every picture of the fixture starts with a JFIF segment).
std::string lastPicture(const std::string &jpeg)
{
  size_t at = jpeg.rfind("\xFF\xD8\xFF\xE0");
  return at == std::string::npos || at == 0 ? "" : jpeg.substr(at);
}

uint32_t bigU32(const std::string &b, size_t at)
{
  uint32_t v = 0;
  for (int k = 0; k < 4; k++) v = v << 8 | (unsigned char)b[at + k];
  return v;
}

// The bytes the maker note's preview start and length address in a file
// written from the fixture (the note's entries are kept byte for byte).
std::string notePreview(const std::string &file)
{
  size_t tiff = file.find(std::string("Exif\0\0MM", 8));
  size_t start = file.find(std::string("\0\x88\0\x04\0\0\0\x01", 8));
  size_t length = file.find(std::string("\0\x89\0\x04\0\0\0\x01", 8));
  if (tiff == std::string::npos || start == std::string::npos || length == std::string::npos) return "(no entries)";
  size_t at = tiff + 6 + bigU32(file, start + 8);
  uint32_t n = bigU32(file, length + 8);
  return at + n <= file.size() ? file.substr(at, n) : "(past the end)";
}

// The fixture's bytes with its preview offset set to where the preview now
// lies (segments were put between the Exif block and the preview).
std::string pointedAtPreview(std::string file)
{
  size_t tiff = file.find(std::string("Exif\0\0MM", 8)) + 6;
  size_t start = file.find(std::string("\0\x88\0\x04\0\0\0\x01", 8));
  uint32_t v = (uint32_t)(file.rfind("\xFF\xD8\xFF\xE0") - tiff);
  for (int k = 0; k < 4; k++) file[start + 8 + k] = (char)(v >> (24 - 8 * k));
  return file;
}

// A marker segment with its content.
std::string segment(int marker, const std::string &content)
{
  size_t n = content.size() + 2;
  return std::string(1, '\xFF') + (char)marker + (char)(n >> 8) + (char)(n & 0xFF) + content;
}

TEST(KeepMetadata, APreviewBehindTheImageIsFoundWhereverTheWriteMovesIt)
{
  std::string source = trailerFixture();
  std::string preview = lastPicture(source);
  ASSERT_GT(preview.size(), 100u);
  ASSERT_EQ(notePreview(source), preview);
  size_t jfif = 2 + 2 + (((unsigned char)source[4] << 8) | (unsigned char)source[5]);
  size_t app1 = source.find("\xFF\xE1");
  ASSERT_NE(app1, std::string::npos);
  size_t afterExif = app1 + 2 + (((unsigned char)source[app1 + 2] << 8) | (unsigned char)source[app1 + 3]);
  std::string xmp = std::string(XMP_APP1_ID, XMP_APP1_ID_LENGTH) +
                    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-"
                    "ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'/>"
                    "</rdf:RDF></x:xmpmeta>" + std::string(1500, ' ');
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"as the camera wrote it", source},
      // Our Exif goes right behind the JFIF segment: the header moves up,
      // the preview does not.
      {"a segment before the Exif",
       source.substr(0, jfif) + segment(0xED, std::string(700, 'p')) + source.substr(jfif)},
      {"a packet before the Exif", source.substr(0, jfif) + segment(0xE1, xmp) + source.substr(jfif)},
      // A second Exif segment is dropped: the preview comes closer.
      {"a second Exif segment",
       pointedAtPreview(source.substr(0, afterExif) +
                        segment(0xE1, std::string("Exif\0\0", 6) + std::string(3000, 'x')) + source.substr(afterExif))},
      {"a comment behind the Exif",
       pointedAtPreview(source.substr(0, afterExif) + segment(0xFE, "shot from the pier") + source.substr(afterExif))},
  };
  std::string dir = orbtest::scratchDir("keep_trailer");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(orbtest::writeFile(dir + "/in.jpg", c.bytes));
    ASSERT_EQ(notePreview(c.bytes), preview);
    Still *still = loaded(dir + "/in.jpg");
    setPosition(still);
    ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
    freeStill(still);
    std::string out = orbtest::readFile(dir + "/out.jpg");
    EXPECT_EQ(lastPicture(out), preview);
    EXPECT_EQ(notePreview(out), preview);
    // Written again, the block grows again and the preview moves with it.
    still = loaded(dir + "/out.jpg");
    setStillNumber(still, STILL_LATITUDE, -41.5);
    ASSERT_EQ(written(still, dir + "/again.jpg"), 0);
    freeStill(still);
    EXPECT_EQ(notePreview(orbtest::readFile(dir + "/again.jpg")), preview);
  }
}

TEST(KeepMetadata, ToolsReadTheTrailerPreviewAfterTheWrite)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_trailer_oracle");
  std::string source = orbtest::fixture("photos/trailer.jpg");
  std::string before = phototest::run("exiftool -b -PreviewImage '" + source + "'");
  ASSERT_EQ(before, lastPicture(trailerFixture()));
  std::string thumbnail = phototest::run("exiftool -b -ThumbnailImage '" + source + "'");
  ASSERT_GT(thumbnail.size(), 100u);
  Still *still = loaded(source);
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  std::string out = dir + "/out.jpg";
  // exiftool states the preview's start as a place in the file, which moves.
  expectKept(source, out, {"IFD0 Software", "ExifIFD ExifVersion", "Minolta PreviewImageStart"});
  EXPECT_EQ(phototest::run("exiftool -b -PreviewImage '" + out + "'"), before);
  EXPECT_EQ(phototest::run("exiftool -b -ThumbnailImage '" + out + "'"), thumbnail);
  EXPECT_EQ(phototest::exiftoolTag(out, "ColorMode"), "2");
  // exiftool finds a misplaced preview by itself; exiv2 states the offset as stored.
  std::string bytes = orbtest::readFile(out);
  size_t tiff = bytes.find(std::string("Exif\0\0", 6)) + 6;
  EXPECT_EQ(phototest::exiv2Value(out, "Exif.Minolta.ThumbnailOffset"),
            std::to_string(bytes.rfind("\xFF\xD8\xFF\xE0") - tiff));
}

TEST(KeepMetadata, ResizedTurnedAndFilledPanoramasKeepTheCameraBlock)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_derived");
  // The lower part of a sphere, 200 x 80 pels, from a camera with a maker note.
  Image *picture = phototest::makePicture(phototest::PICTURE_SPHERE, 200, 80);
  uint32_t length = 0;
  const uint8_t *bytes = getImageJPG(picture, &length);
  std::string jpeg = bytes ? std::string((const char *)bytes, length) : "";
  freeImage(picture);
  std::string source = dir + "/pano.jpg";
  ASSERT_TRUE(orbtest::writeFile(source, withExif(jpeg, canonBlock(), "")));
  phototest::run("exiftool -q -overwrite_original -ExifImageWidth=200 -ExifImageHeight=80 '" + source + "'");
  ASSERT_EQ(phototest::exiftoolTag(source, "OwnerName"), "Harbour Master");
  ASSERT_EQ(phototest::exiftoolTag(source, "ExifImageWidth"), "200");
  const struct {
    const char *name;
    int (*make)(Still *, Still **);
    uint32_t width, height;
  } cases[] = {
      {"resized", [](Still *s, Still **out) { return sizeStill(s, 100, 40, out, NULL); }, 100, 40},
      {"turned about the vertical",
       [](Still *s, Still **out) {
         double yaw = 90;
         return unyawStill(s, &yaw, out);
       },
       200, 80},
      {"filled to the zenith", [](Still *s, Still **out) { return fillStillSphere(s, 0, out); }, 200, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Still *still = loaded(source);
    ASSERT_TRUE(isStillSphere(still));
    setPosition(still);
    Still *out = NULL;
    int rc;
    orbtest::captureOutput([&] { rc = c.make(still, &out); });
    ASSERT_EQ(rc, 0);
    ASSERT_NE(out, still);
    ASSERT_EQ(out->image->width, c.width);
    ASSERT_EQ(out->image->height, c.height);
    std::string path = dir + "/" + c.name + ".jpg";
    EXPECT_EQ(written(out, path), 0);
    freeStill(out);
    freeStill(still);
    // The camera's values and maker note are all there, the pixel dimensions
    // are the new picture's, and the position we set is added.
    expectKept(source, path,
               {"IFD0 Software", "ExifIFD ExifVersion", "ExifIFD ExifImageWidth", "ExifIFD ExifImageHeight"});
    EXPECT_EQ(phototest::exiftoolTag(path, "ExifImageWidth"), std::to_string(c.width));
    EXPECT_EQ(phototest::exiftoolTag(path, "ExifImageHeight"), std::to_string(c.height));
    EXPECT_EQ(phototest::exiftoolTag(path, "CanonFirmwareVersion"), "Firmware 1.2.3");
    EXPECT_EQ(phototest::exiftoolTag(path, "GPSLatitude"), "33.3");
    EXPECT_EQ(phototest::exiv2Value(path, "Exif.Canon.OwnerName"), "Harbour Master");
  }
}

// A little-endian block whose strips (IFD0), thumbnail (IFD1) and maker-note
// preview point at the values given; the make names the camera.
std::string offsetBlock(const std::string &make, uint32_t strip[3], uint32_t thumbnail, uint32_t preview)
{
  Tiff t;
  t.b = std::string("II*\0\x08\0\0\0", 8);
  uint32_t ifd0 = t.directory(3);
  t.entry(ifd0, 0, 0x010F, 2, (uint32_t)make.size() + 1, text(make));
  std::string strips(12, '\0');
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 4; j++) strips[4 * k + j] = (char)(strip[k] >> (8 * j));
  t.entry(ifd0, 1, 0x0111, 4, 3, strips);
  uint32_t exif = t.directory(1);
  t.entry(ifd0, 2, 0x8769, 4, 1, std::string(4, '\0'));
  t.u32(ifd0 + 2 + 12 * 2 + 8, exif);
  uint32_t note = t.directory(2);
  t.entry(note, 0, 0x0088, 4, 1, std::string(4, '\0'));
  t.u32(note + 2 + 8, preview);
  t.entry(note, 1, 0x0089, 4, 1, "\x10\0\0\0");
  t.entry(exif, 0, 0x927C, 7, (uint32_t)t.b.size() - note, std::string(4, '\0'));
  t.u32(exif + 2 + 8, note);
  uint32_t ifd1 = t.directory(1);
  t.u32(ifd0 + 2 + 12 * 3, ifd1);
  t.entry(ifd1, 0, 0x0201, 4, 1, std::string(4, '\0'));
  t.u32(ifd1 + 2 + 8, thumbnail);
  return t.b;
}

uint32_t leU32(const std::string &b, size_t at)
{
  uint32_t v = 0;
  for (int k = 3; k >= 0; k--) v = v << 8 | (unsigned char)b[at + k];
  return v;
}

TEST(KeepMetadata, OnlyOffsetsIntoTheTrailerMove)
{
  const uint32_t from = 5000, to = 6000;
  const struct {
    const char *make;
    uint32_t strip[3], thumbnail, preview;
    int64_t delta;
    uint32_t movedStrip[3], movedThumbnail, movedPreview;
  } cases[] = {
      // The trailer's first byte moves, the byte before it and the end do not.
      {"KONICA MINOLTA", {4999, 5000, 5999}, 6000, 5500, 300, {4999, 5300, 6299}, 6000, 5800},
      {"Minolta Co., Ltd.", {100, 200, 300}, 5000, 5999, -4000, {100, 200, 300}, 1000, 1999},
      // Another make's note is not ours to read.
      {"Canon", {5000, 5001, 5002}, 5100, 5500, 10, {5010, 5011, 5012}, 5110, 5500},
      // A move below zero is not made.
      {"MINOLTA", {5000, 5000, 5000}, 5000, 5000, -5001, {5000, 5000, 5000}, 5000, 5000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.make);
    uint32_t strip[3] = {c.strip[0], c.strip[1], c.strip[2]};
    std::string b = offsetBlock(c.make, strip, c.thumbnail, c.preview);
    std::string was = b;
    moveExifTrailerOffsets((uint8_t *)&b[0], (uint32_t)b.size(), from, to, c.delta);
    uint32_t stripsAt = leU32(b, 8 + 2 + 12 + 8);
    for (int k = 0; k < 3; k++) EXPECT_EQ(leU32(b, stripsAt + 4 * k), c.movedStrip[k]) << k;
    uint32_t ifd1 = leU32(b, 8 + 2 + 36);
    EXPECT_EQ(leU32(b, ifd1 + 2 + 8), c.movedThumbnail);
    uint32_t exif = leU32(b, 8 + 2 + 24 + 8), note = leU32(b, exif + 2 + 8);
    EXPECT_EQ(leU32(b, note + 2 + 8), c.movedPreview);
    EXPECT_EQ(leU32(b, note + 2 + 12 + 8), 16u);  // a length is not an offset
    EXPECT_EQ(b.size(), was.size());
  }
}

TEST(KeepMetadata, ABrokenBlockIsNeverReadOrWrittenOutOfBounds)
{
  uint32_t strip[3] = {5000, 5001, 5002};
  std::string whole = offsetBlock("KONICA MINOLTA", strip, 5003, 5004);
  for (size_t n = 0; n <= whole.size(); n++) {
    // Each cut in a buffer of its own, so the sanitizer sees any step past it.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
    moveExifTrailerOffsets(cut.data(), (uint32_t)n, 5000, 6000, 77);
  }
  for (size_t at = 0; at + 4 <= whole.size(); at += 2) {
    std::vector<uint8_t> b(whole.begin(), whole.end());
    memset(&b[at], 0xFF, 4);  // a count or offset that leads anywhere
    moveExifTrailerOffsets(b.data(), (uint32_t)b.size(), 5000, 6000, 77);
  }
  EXPECT_EQ(moveExifTrailerOffsets(NULL, 100, 1, 2, 3), 0);
}

}  // namespace

namespace {

// A picture without Exif whose JFIF segment says what a case asks (or that
// has none).
std::string withJFIFDensity(int unit, int x, int y)
{
  std::string jpeg = plainJPEG();
  jpeg[13] = (char)unit;
  jpeg[14] = (char)(x >> 8), jpeg[15] = (char)x;
  jpeg[16] = (char)(y >> 8), jpeg[17] = (char)y;
  return jpeg;
}

std::string withoutJFIF(const std::string &jpeg)
{
  size_t jfifEnd = 4 + (((unsigned char)jpeg[4] << 8) | (unsigned char)jpeg[5]);
  return jpeg.substr(0, 2) + jpeg.substr(jfifEnd);
}

TEST(KeepMetadata, ABlockWeMakeStatesTheResolutionTheFileStates)
{
  const struct {
    const char *name;
    std::string bytes;
    double unit, x, y;  // Exif's: 1 none, 2 per inch, 3 per centimetre
  } cases[] = {
      {"72 per inch", withJFIFDensity(1, 72, 72), 2, 72, 72},
      {"per centimetre", withJFIFDensity(2, 118, 236), 3, 118, 236},
      {"an aspect only", withJFIFDensity(0, 1, 2), 1, 1, 2},
      // Nothing stated: the formats' own default of 72 per inch.
      {"no JFIF segment", withoutJFIF(plainJPEG()), 2, 72, 72},
      {"a density of 0", withJFIFDensity(1, 0, 72), 2, 72, 72},
      {"a unit JFIF does not have", withJFIFDensity(3, 300, 300), 2, 72, 72},
  };
  std::string dir = orbtest::scratchDir("keep_density");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(orbtest::writeFile(dir + "/in.jpg", c.bytes));
    Still *still = loaded(dir + "/in.jpg");
    setPosition(still);
    ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
    freeStill(still);
    Exif *back = makeExifFromFile(NULL, (dir + "/out.jpg").c_str(), 40, 30);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(getExifNumber(back, MID_RESOLUTION_UNIT), c.unit);
    EXPECT_EQ(getExifNumber(back, MID_X_RESOLUTION), c.x);
    EXPECT_EQ(getExifNumber(back, MID_Y_RESOLUTION), c.y);
    freeExif(back);
    // A JFIF segment, where there is one, says the same.
    std::string out = orbtest::readFile(dir + "/out.jpg");
    if (c.bytes.compare(2, 2, "\xFF\xE0") == 0) {
      EXPECT_EQ((unsigned char)out[13] + 1, c.unit);
      EXPECT_EQ((unsigned char)out[14] << 8 | (unsigned char)out[15], c.x);
      EXPECT_EQ((unsigned char)out[16] << 8 | (unsigned char)out[17], c.y);
    }
  }
}

// An AFCP trailer as some photo-management programs append it at offset at
// of a file: a header (signature, version, entry count, checksum), entries
// of a tag, a length and an offset from the file's start, the values, and an
// end record pointing back at the header.
std::string afcpTrailer(uint32_t at, bool bigEndian, const std::vector<std::pair<std::string, std::string>> &values)
{
  std::string sig = bigEndian ? "AXS!" : "AXS*";
  auto number = [&](uint32_t v, int size) {
    std::string b(size, '\0');
    for (int k = 0; k < size; k++) b[bigEndian ? size - 1 - k : k] = (char)(v >> (8 * k));
    return b;
  };
  std::string t = sig + number(0x0100, 2) + number((uint32_t)values.size(), 2) + number(0, 4);
  uint32_t value = at + 12 + 12 * (uint32_t)values.size();
  std::string data;
  for (const auto &v : values) {
    t += v.first + number((uint32_t)v.second.size(), 4) + number(value, 4);
    value += (uint32_t)v.second.size();
    data += v.second;
  }
  return t + data + sig + number(at, 4) + number(0, 4);
}

// The values of the AFCP trailer that ends a file, by tag, read through the
// offsets it holds; "(broken)" when they do not lead to a trailer.
std::map<std::string, std::string> afcpValues(const std::string &file)
{
  std::map<std::string, std::string> values;
  size_t n = file.size();
  if (n < 24) return {{"(broken)", "short"}};
  std::string sig = file.substr(n - 12, 4);
  bool big = sig == "AXS!";
  if (!big && sig != "AXS*") return {{"(broken)", "no end record"}};
  auto number = [&](size_t at, int size) {
    uint32_t v = 0;
    for (int k = 0; k < size; k++) v = v << 8 | (unsigned char)file[at + (big ? k : size - 1 - k)];
    return v;
  };
  size_t header = number(n - 8, 4);
  if (header + 12 > n || file.substr(header, 4) != sig) return {{"(broken)", "no header there"}};
  uint32_t count = number(header + 6, 2);
  for (uint32_t i = 0; i < count; i++) {
    size_t e = header + 12 + 12 * i;
    if (e + 12 > n) return {{"(broken)", "entries past the end"}};
    size_t size = number(e + 4, 4), at = number(e + 8, 4);
    values[file.substr(e, 4)] = at + size <= n ? file.substr(at, size) : "(past the end)";
  }
  return values;
}

TEST(KeepMetadata, AnAFCPTrailersOffsetsFollowItWhereverTheWriteMovesIt)
{
  std::string fixture = orbtest::readFile(orbtest::fixture("photos/afcp.jpg"));
  ASSERT_EQ(afcpValues(fixture).count("(broken)"), 0u);
  ASSERT_EQ(afcpValues(fixture)["TEXT"], "Catalogued by the archive, roll 12");
  std::string plain = plainJPEG();
  std::string camera = trailerFixture();  // a preview behind the image, addressed from the Exif block
  const std::vector<std::pair<std::string, std::string>> values = {
      {"IPTC", std::string("\x1C\x02\x5A\x00\x06Hobart", 11)}, {"TEXT", "roll 12"}, {"Nail", std::string(40, 'n')}};
  const struct {
    const char *name;
    std::string bytes;
    bool preview;
  } cases[] = {
      {"the fixture, big-endian", fixture, false},
      {"little-endian", plain + afcpTrailer((uint32_t)plain.size(), false, values), false},
      {"no entries", plain + afcpTrailer((uint32_t)plain.size(), true, {}), false},
      {"behind a camera's preview", camera + afcpTrailer((uint32_t)camera.size(), true, values), true},
  };
  std::string dir = orbtest::scratchDir("keep_afcp");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto before = afcpValues(c.bytes);
    ASSERT_EQ(before.count("(broken)"), 0u);
    ASSERT_TRUE(orbtest::writeFile(dir + "/in.jpg", c.bytes));
    Still *still = loaded(dir + "/in.jpg");
    setPosition(still);
    ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
    freeStill(still);
    std::string out = orbtest::readFile(dir + "/out.jpg");
    ASSERT_GT(out.size(), c.bytes.size());  // the Exif block grew: everything behind it moved
    EXPECT_EQ(afcpValues(out), before);
    if (c.preview) {
      EXPECT_EQ(notePreview(out), lastPicture(camera));
    }
    // Written again, it moves again.
    still = loaded(dir + "/out.jpg");
    setStillNumber(still, STILL_LATITUDE, -41.5);
    setStillNumber(still, STILL_BEARING, 12);
    ASSERT_EQ(written(still, dir + "/again.jpg"), 0);
    freeStill(still);
    EXPECT_EQ(afcpValues(orbtest::readFile(dir + "/again.jpg")), before);
  }
}

TEST(KeepMetadata, ABrokenAFCPTrailerIsCopiedAsItIs)
{
  std::string plain = plainJPEG();
  uint32_t at = (uint32_t)plain.size();
  std::string good = afcpTrailer(at, true, {{"TEXT", "roll 12"}});
  auto withNumber = [](std::string t, size_t p, uint32_t v) {
    for (int k = 0; k < 4; k++) t[p + k] = (char)(v >> (24 - 8 * k));
    return t;
  };
  size_t end = good.size() - 12;
  // A header among the picture's own segments, in a comment behind the JFIF
  // segment (a write moves it otherwise than the trailer).
  size_t jfifEnd = 4 + (((unsigned char)plain[4] << 8) | (unsigned char)plain[5]);
  std::string early = plain.substr(0, jfifEnd) + segment(0xFE, good.substr(0, 12)) + plain.substr(jfifEnd);
  const struct {
    const char *name;
    std::string picture, trailer;
  } cases[] = {
      {"the header past the end", plain, withNumber(good, end + 4, 0xFFFFFFF0u)},
      {"the header in the end record", plain, withNumber(good, end + 4, at + (uint32_t)end)},
      {"no header where it points", plain, withNumber(good, end + 4, at + 1)},
      {"the header among the segments", early, withNumber(good.substr(end), 4, (uint32_t)jfifEnd + 4)},
      {"other signatures", plain, "AXS*" + good.substr(4)},
      {"entries past the end record", plain, withNumber(good, 4, 0x0100FFFFu)},
      {"only an end record", plain, good.substr(end)},
  };
  std::string dir = orbtest::scratchDir("keep_afcp_broken");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(orbtest::writeFile(dir + "/in.jpg", c.picture + c.trailer));
    Still *still = loaded(dir + "/in.jpg");
    setPosition(still);
    ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
    freeStill(still);
    std::string out = orbtest::readFile(dir + "/out.jpg");
    ASSERT_GT(out.size(), c.picture.size() + c.trailer.size());
    EXPECT_EQ(out.substr(out.size() - c.trailer.size()), c.trailer);
  }
  // Values that lie outside the bytes the write moves (among the picture's
  // segments, past the end) keep their offsets; the trailer itself moves.
  std::string stray = afcpTrailer(at, true, {{"TEXT", "roll 12"}, {"Nail", "x"}});
  stray = withNumber(stray, 12 + 8, 2);
  stray = withNumber(stray, 24 + 8, at + (uint32_t)stray.size() + 50);
  ASSERT_TRUE(orbtest::writeFile(dir + "/in.jpg", plain + stray));
  Still *still = loaded(dir + "/in.jpg");
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  std::string out = orbtest::readFile(dir + "/out.jpg");
  EXPECT_EQ(out.substr(out.size() - stray.size() + 12, 24), stray.substr(12, 24));
  EXPECT_EQ(afcpValues(out).count("(broken)"), 0u);
  // Behind a whole trailer, an end record that points at the header among
  // the picture's segments belongs to no trailer: it is copied as it is, and
  // the trailer before it still follows the write.
  std::string whole = afcpTrailer((uint32_t)early.size(), true, {{"TEXT", "roll 12"}, {"Nail", "x"}});
  std::string record = withNumber(good.substr(end), 4, (uint32_t)jfifEnd + 4);
  auto before = afcpValues(early + whole);
  ASSERT_EQ(before["TEXT"], "roll 12");
  ASSERT_TRUE(orbtest::writeFile(dir + "/in.jpg", early + whole + record));
  still = loaded(dir + "/in.jpg");
  setPosition(still);
  ASSERT_EQ(written(still, dir + "/out.jpg"), 0);
  freeStill(still);
  out = orbtest::readFile(dir + "/out.jpg");
  ASSERT_GT(out.size(), early.size() + whole.size() + record.size());
  EXPECT_EQ(out.substr(out.size() - record.size()), record);
  EXPECT_EQ(afcpValues(out.substr(0, out.size() - record.size())), before);
}

// Every JPEG of the fixtures (the photographs, and the grey, CMYK and
// progressive pictures of the codec tests), written with a position: every
// value it carried reads the same, and no tool finds a fault it did not find
// before.
TEST(KeepMetadata, EveryFixturePhotoIsWrittenWithoutANewFault)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_fixtures");
  std::vector<std::string> names;
  for (const char *folder : {"photos", "imaging"})
    for (const auto &entry : std::filesystem::directory_iterator(orbtest::fixture(folder)))
      if (entry.path().extension() == ".jpg")
        names.push_back(std::string(folder) + "/" + entry.path().filename().string());
  ASSERT_GE(names.size(), 8u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string source = orbtest::fixture(name), out = dir + "/" + name.substr(name.find('/') + 1);
    Still *still = loaded(source);
    setPosition(still);
    ASSERT_EQ(written(still, out), 0);
    freeStill(still);
    // Ours: the program's name, an Exif version that defines the tilt, and
    // a preview start stated as a place in the file, which moves.
    expectKept(source, out, {"IFD0 Software", "ExifIFD ExifVersion", "Minolta PreviewImageStart"});
    EXPECT_EQ(phototest::exiftoolTag(out, "GPSLatitude"), "33.3");
  }
}

}  // namespace

namespace {

// The camera fixture's bytes from the segment of marker m on (its first
// one), or "" when it has none before the scan.
size_t segmentAt(const std::string &jpeg, int marker)
{
  for (size_t p = 2; p + 4 <= jpeg.size() && (unsigned char)jpeg[p + 1] != 0xDA;) {
    if ((unsigned char)jpeg[p + 1] == marker) return p;
    p += 2 + (((unsigned char)jpeg[p + 2] << 8) | (unsigned char)jpeg[p + 3]);
  }
  return std::string::npos;
}

std::string comment() { return segment(0xFE, "shot from the pier"); }

// A panorama with a foreign packet (title and creator) and a comment in
// front of everything.
std::string sphereWithTitle(const std::string &dir)
{
  Still *sphere = makeStill(NULL);
  initStillFromImage(sphere, phototest::makePicture(phototest::PICTURE_SPHERE, 64, 32), NULL, NULL);
  written(sphere, dir + "/pano.jpg");
  freeStill(sphere);
  phototest::run("exiftool -q -overwrite_original -XMP-dc:Title=Harbour -XMP-dc:Creator='Ann Lee' '" + dir +
                 "/pano.jpg'");
  std::string pano = orbtest::readFile(dir + "/pano.jpg");
  return pano.substr(0, 2) + comment() + pano.substr(2);
}

TEST(KeepMetadata, MetadataIsFoundBehindCommentsAndTables)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_orders");
  std::string camera = orbtest::readFile(orbtest::fixture("photos/camera.jpg"));
  size_t exif = segmentAt(camera, 0xE1), dqt = segmentAt(camera, 0xDB), sof = segmentAt(camera, 0xC0);
  ASSERT_EQ(exif, 20u);  // behind the JFIF segment
  ASSERT_LT(dqt, sof);
  const struct {
    const char *name;
    std::string bytes;
    std::vector<std::string> tags;  // that must read the same after the write
  } cases[] = {
      {"a comment before the Exif", camera.substr(0, exif) + comment() + camera.substr(exif),
       {"Make", "Model", "DateTimeOriginal", "Title", "ProfileDescription"}},
      {"a comment before the JFIF", camera.substr(0, 2) + comment() + camera.substr(2),
       {"Make", "Model", "DateTimeOriginal", "Title"}},
      {"tables before the Exif",
       camera.substr(0, exif) + camera.substr(dqt, sof - dqt) + camera.substr(exif, dqt - exif) + camera.substr(sof),
       {"Make", "Model", "DateTimeOriginal", "Title"}},
      {"a comment before the packet of a sphere", sphereWithTitle(dir), {"Title", "Creator"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
    ASSERT_TRUE(orbtest::writeFile(in, c.bytes));
    for (const std::string &tag : c.tags) ASSERT_FALSE(phototest::exiftoolTag(in, tag).empty()) << tag;
    Still *still = loaded(in);
    setPosition(still);
    ASSERT_EQ(written(still, out), 0);
    freeStill(still);
    for (const std::string &tag : c.tags) EXPECT_EQ(phototest::exiftoolTag(out, tag), phototest::exiftoolTag(in, tag)) << tag;
    EXPECT_EQ(phototest::exiftoolTag(out, "GPSLatitude"), "33.3");
    EXPECT_EQ(phototest::exiv2Value(out, "Exif.Image.Make"), phototest::exiv2Value(in, "Exif.Image.Make"));
    expectKept(in, out,
               {"IFD0 Software", "ExifIFD ExifVersion", "XMP-x XMPToolkit", "ExifIFD CameraElevationAngle",
                "GPS GPSImgDirectionRef", "GPS GPSImgDirection", "XMP-GPano PoseHeadingDegrees",
                "XMP-GPano PosePitchDegrees"});
  }
}

}  // namespace

namespace {

void putLE32(std::string &b, size_t at, uint32_t v)
{
  for (int k = 0; k < 4; k++) b[at + k] = (char)(v >> (8 * k));
}

// An MPF segment (little-endian) indexing two pictures: the first from the
// file's start, the second at a start counted from the index's header.
std::string mpfSegment(uint32_t firstLength, uint32_t secondLength, uint32_t secondStart)
{
  Tiff t;
  t.b = std::string("II*\0\x08\0\0\0", 8);
  uint32_t d = t.directory(3);
  t.entry(d, 0, 0xB000, 7, 4, "0100");
  t.entry(d, 1, 0xB001, 4, 1, std::string("\x02\0\0\0", 4));
  std::string entries(32, '\0');  // each: flags and type, length, start, two dependent pictures
  putLE32(entries, 0, 0x20030000u);  // representative, baseline primary
  putLE32(entries, 4, firstLength);
  putLE32(entries, 16 + 4, secondLength);
  putLE32(entries, 16 + 8, secondStart);
  t.entry(d, 2, 0xB002, 7, 32, entries);
  return segment(0xE2, std::string("MPF\0", 4) + t.b);
}

// The first picture made of before, the index and after, and the second
// picture behind it.
std::string multiPicture(const std::string &before, const std::string &after, const std::string &second)
{
  size_t size = mpfSegment(0, 0, 0).size(), first = before.size() + size + after.size();
  uint32_t header = (uint32_t)before.size() + 8;
  return before + mpfSegment((uint32_t)first, (uint32_t)second.size(), (uint32_t)first - header) + after + second;
}

// The picture the index's second entry addresses in a file (the index's
// bytes are copied as they are: its layout is mpfSegment's).
std::string secondPicture(const std::string &file, uint32_t *firstLength)
{
  size_t at = file.find(std::string("MPF\0II*\0", 8));
  if (at == std::string::npos) return "(no index)";
  size_t header = at + 4, entries = header + 8 + 2 + 3 * 12 + 4;
  *firstLength = leU32(file, entries + 4);
  uint32_t start = leU32(file, entries + 16 + 8), length = leU32(file, entries + 16 + 4);
  return header + start + length <= file.size() ? file.substr(header + start, length) : "(past the end)";
}

TEST(KeepMetadata, ASecondPictureIsFoundWhereverTheIndexStands)
{
  REQUIRE_ORACLES();
  std::string camera = orbtest::readFile(orbtest::fixture("photos/camera.jpg"));
  std::string second = plainJPEG();
  size_t exif = segmentAt(camera, 0xE1), packet = camera.find(XMP_APP1_ID) - 4, icc = segmentAt(camera, 0xE2);
  ASSERT_LT(exif, packet);
  ASSERT_LT(packet, icc);
  const struct {
    const char *name;
    size_t at;  // where the index goes
  } cases[] = {
      {"before the Exif", exif},
      // The packet is written in front, the index stays behind the Exif.
      {"between the Exif and the packet", packet},
      {"behind the packet", icc},
  };
  std::string dir = orbtest::scratchDir("keep_mpf");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = multiPicture(camera.substr(0, c.at), camera.substr(c.at), second);
    uint32_t first = 0;
    ASSERT_EQ(secondPicture(bytes, &first), second);
    ASSERT_EQ(first, bytes.size() - second.size());
    std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
    ASSERT_TRUE(orbtest::writeFile(in, bytes));
    ASSERT_EQ(phototest::run("exiftool -b -MPImage2 '" + in + "'"), second);
    Still *still = loaded(in);
    setPosition(still);
    ASSERT_EQ(written(still, out), 0);
    freeStill(still);
    std::string written = orbtest::readFile(out);
    EXPECT_EQ(secondPicture(written, &first), second);
    EXPECT_EQ(first, written.size() - second.size());  // the first picture's own length follows too
    EXPECT_EQ(phototest::run("exiftool -b -MPImage2 '" + out + "'"), second);
    expectKept(in, out, {"IFD0 Software", "ExifIFD ExifVersion", "MPImage1 MPImageLength", "MPImage2 MPImageStart"});
  }
}

// A FotoStation record (a catalogue's trailer): its data, its tag, its
// length with the ten bytes behind the data, and the signature; big-endian.
std::string fotoStation(int tag, const std::string &data)
{
  std::string footer(10, '\0');
  footer[1] = (char)tag;
  uint32_t n = (uint32_t)data.size() + 10;
  for (int k = 0; k < 4; k++) footer[2 + k] = (char)(n >> (24 - 8 * k));
  return data + footer.substr(0, 6) + std::string("\xA1\xB2\xC3\xD4", 4);
}

TEST(KeepMetadata, AnAFCPTrailerBeforeAnotherFollowsTheWrite)
{
  REQUIRE_ORACLES();
  std::string plain = plainJPEG(), camera = trailerFixture();
  const std::vector<std::pair<std::string, std::string>> values = {
      {"IPTC", std::string("\x1C\x02\x5A\x00\x06Hobart", 11)}, {"TEXT", "roll 12"}};
  std::string catalogue = fotoStation(1, std::string("\x1C\x02\x19\x00\x04quay", 9));
  const struct {
    const char *name;
    std::string picture;
    bool bigEndian;
    std::string behind;  // the trailers behind the AFCP one
  } cases[] = {
      {"a catalogue's behind it", plain, true, catalogue},
      {"two records behind it, little-endian", plain, false, catalogue + fotoStation(1, "\x1C\x02\x19\x00\x03pier")},
      {"behind a camera's preview", camera, true, catalogue},
  };
  std::string dir = orbtest::scratchDir("keep_afcp_more");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.picture + afcpTrailer((uint32_t)c.picture.size(), c.bigEndian, values) + c.behind;
    auto before = afcpValues(bytes.substr(0, bytes.size() - c.behind.size()));
    ASSERT_EQ(before["TEXT"], "roll 12");
    std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
    ASSERT_TRUE(orbtest::writeFile(in, bytes));
    Still *still = loaded(in);
    setPosition(still);
    ASSERT_EQ(written(still, out), 0);
    freeStill(still);
    std::string after = orbtest::readFile(out);
    ASSERT_GT(after.size(), bytes.size());
    EXPECT_EQ(after.substr(after.size() - c.behind.size()), c.behind);
    EXPECT_EQ(afcpValues(after.substr(0, after.size() - c.behind.size())), before);
    expectKept(in, out, {"IFD0 Software", "ExifIFD ExifVersion", "Minolta PreviewImageStart"});
  }
}

// The trailer fixture standing on its side: turned upright on load, it is
// encoded anew, and what followed its end follows the new one.
TEST(KeepMetadata, ATurnedPictureKeepsWhatFollowedItsEnd)
{
  REQUIRE_ORACLES();
  std::string camera = trailerFixture();
  size_t orientation = camera.find(std::string("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x01", 10));
  ASSERT_NE(orientation, std::string::npos);
  camera[orientation + 9] = 6;
  std::string preview = lastPicture(camera), second = plainJPEG();
  const std::vector<std::pair<std::string, std::string>> values = {
      {"IPTC", std::string("\x1C\x02\x5A\x00\x06Hobart", 11)}, {"TEXT", "roll 12"}};
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"a preview", camera},
      {"a preview and an AFCP trailer", camera + afcpTrailer((uint32_t)camera.size(), true, values)},
      {"a preview and a second picture", camera + second},
  };
  std::string dir = orbtest::scratchDir("keep_turned");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
    ASSERT_TRUE(orbtest::writeFile(in, c.bytes));
    Still *still = loaded(in);
    ASSERT_EQ(still->image->width, 32u);  // turned upright
    setPosition(still);
    ASSERT_EQ(written(still, out), 0);
    freeStill(still);
    std::string after = orbtest::readFile(out);
    EXPECT_EQ(notePreview(after), preview);
    EXPECT_EQ(phototest::run("exiftool -b -PreviewImage '" + out + "'"), preview);
    std::string tail = c.bytes.substr(camera.size());
    if (afcpValues(c.bytes).count("TEXT"))
      EXPECT_EQ(afcpValues(after), afcpValues(c.bytes));  // its offsets moved with it
    else
      EXPECT_TRUE(after.substr(after.size() - tail.size() - preview.size()) == preview + tail);
    expectKept(in, out,
               {"IFD0 Software", "ExifIFD ExifVersion", "IFD0 Orientation", "Minolta PreviewImageStart"});
  }
}

}  // namespace

namespace {

// A camera block with IFD0 only (no Exif directory), little-endian.
std::string ifd0OnlyBlock()
{
  Tiff t;
  t.b = std::string("II*\0\x08\0\0\0", 8);
  uint32_t ifd0 = t.directory(6);
  t.entry(ifd0, 0, 0x010F, 2, 6, text("Canon"));
  t.entry(ifd0, 1, 0x0110, 2, 12, text("PowerShot A"));
  t.entry(ifd0, 2, 0x011A, 5, 1, std::string("\x48\0\0\0\x01\0\0\0", 8));
  t.entry(ifd0, 3, 0x011B, 5, 1, std::string("\x48\0\0\0\x01\0\0\0", 8));
  t.entry(ifd0, 4, 0x0128, 3, 1, std::string("\x02\0", 2));
  t.entry(ifd0, 5, 0x0213, 3, 1, std::string("\x01\0", 2));
  return t.b;
}

TEST(KeepMetadata, ABlockThatGainsItsExifDirectoryGetsTheRequiredEntries)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_new_exif_ifd");
  std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
  ASSERT_TRUE(orbtest::writeFile(in, withExif(plainJPEG(), ifd0OnlyBlock(), "")));
  ASSERT_EQ(phototest::exiftoolTag(in, "Model"), "PowerShot A");
  ASSERT_EQ(phototest::exiftoolTag(in, "ExifVersion"), "");
  Still *still = loaded(in);
  setPosition(still);  // the tilt goes into the Exif directory
  ASSERT_EQ(written(still, out), 0);
  freeStill(still);
  EXPECT_EQ(phototest::exiftoolTag(out, "CameraElevationAngle"), "-7.5");
  EXPECT_EQ(phototest::exiftoolTag(out, "ExifImageWidth"), "40");
  EXPECT_EQ(phototest::exiftoolTag(out, "ExifImageHeight"), "30");
  EXPECT_EQ(phototest::exiftoolTag(out, "ColorSpace"), "65535");  // none was stated: uncalibrated
  EXPECT_EQ(phototest::exiftoolTag(out, "ComponentsConfiguration"), "1 2 3 0");
  EXPECT_EQ(phototest::exiftoolTag(out, "FlashpixVersion"), "0100");
  EXPECT_EQ(phototest::exiv2Value(out, "Exif.Photo.PixelXDimension"), "40");
  // No warning is new (the required entries are all there).
  expectKept(in, out, {"IFD0 Software"});
}

}  // namespace

namespace {

std::string rational(uint32_t n, uint32_t d)
{
  std::string b(8, '\0');
  putLE32(b, 0, n);
  putLE32(b, 4, d);
  return b;
}

std::string short16(int v) { return std::string(1, (char)(v & 0xFF)) + (char)(v >> 8); }

// A little-endian camera block whose APP1 segment takes `app1` bytes (its
// length field + 2): a full first directory, an Exif directory of 31
// entries with a Canon-style maker note (values addressed from the block's
// start) and a user comment that fills the rest.
std::string bigCameraBlock(size_t app1)
{
  auto build = [](size_t comment) {
    Tiff t;
    t.b = std::string("II*\0\x08\0\0\0", 8);
    uint32_t ifd0 = t.directory(12);
    int i = 0;
    t.entry(ifd0, i++, 0x010E, 2, 13, text("Harbour, dawn"));
    t.entry(ifd0, i++, 0x010F, 2, 6, text("Canon"));
    t.entry(ifd0, i++, 0x0110, 2, 18, text("Canon EOS 5D Test"));
    t.entry(ifd0, i++, 0x0112, 3, 1, short16(1));
    t.entry(ifd0, i++, 0x011A, 5, 1, rational(72, 1));
    t.entry(ifd0, i++, 0x011B, 5, 1, rational(72, 1));
    t.entry(ifd0, i++, 0x0128, 3, 1, short16(2));
    t.entry(ifd0, i++, 0x0131, 2, 14, text("Camera 1.0.0 "));
    t.entry(ifd0, i++, 0x0132, 2, 20, text("2024:05:17 10:11:12"));
    t.entry(ifd0, i++, 0x013B, 2, 8, text("Ann Lee"));
    t.entry(ifd0, i++, 0x0213, 3, 1, short16(1));
    uint32_t exif = t.directory(31);
    t.entry(ifd0, i++, 0x8769, 4, 1, std::string(4, '\0'));
    t.u32(ifd0 + 2 + 12 * 11 + 8, exif);
    int j = 0;
    t.entry(exif, j++, 0x829A, 5, 1, rational(1, 250));
    t.entry(exif, j++, 0x829D, 5, 1, rational(28, 10));
    t.entry(exif, j++, 0x8822, 3, 1, short16(2));
    t.entry(exif, j++, 0x8827, 3, 1, short16(200));
    t.entry(exif, j++, 0x9000, 7, 4, "0230");
    t.entry(exif, j++, 0x9003, 2, 20, text("2024:05:17 10:11:12"));
    t.entry(exif, j++, 0x9004, 2, 20, text("2024:05:17 10:11:12"));
    t.entry(exif, j++, 0x9101, 7, 4, std::string("\1\2\3\0", 4));
    t.entry(exif, j++, 0x9201, 10, 1, rational(8, 1));
    t.entry(exif, j++, 0x9202, 5, 1, rational(3, 1));
    t.entry(exif, j++, 0x9204, 10, 1, rational(0, 1));
    t.entry(exif, j++, 0x9205, 5, 1, rational(3, 1));
    t.entry(exif, j++, 0x9207, 3, 1, short16(5));
    t.entry(exif, j++, 0x9209, 3, 1, short16(16));
    t.entry(exif, j++, 0x920A, 5, 1, rational(50, 1));
    uint32_t note = t.directory(2);  // the maker note: an IFD of its own
    t.entry(note, 0, 0x0006, 2, 22, text("Canon EOS 5D Test X1"));
    t.entry(note, 1, 0x0009, 2, 32, text("Harbour Master") + std::string(17, '\0'));
    uint32_t noteEnd = (uint32_t)t.b.size();
    t.entry(exif, j++, 0x927C, 7, noteEnd - note, std::string(4, '\0'));
    t.u32(exif + 2 + 12 * (j - 1) + 8, note);
    t.entry(exif, j++, 0x9286, 7, (uint32_t)(8 + comment), std::string("ASCII\0\0\0", 8) + std::string(comment, ' '));
    t.entry(exif, j++, 0x9290, 2, 3, text("00"));
    t.entry(exif, j++, 0x9291, 2, 3, text("00"));
    t.entry(exif, j++, 0x9292, 2, 3, text("00"));
    t.entry(exif, j++, 0xA000, 7, 4, "0100");
    t.entry(exif, j++, 0xA001, 3, 1, short16(1));
    t.entry(exif, j++, 0xA002, 4, 1, std::string("\x28\0\0\0", 4));
    t.entry(exif, j++, 0xA003, 4, 1, std::string("\x1E\0\0\0", 4));
    t.entry(exif, j++, 0xA20E, 5, 1, rational(4000, 1));
    t.entry(exif, j++, 0xA20F, 5, 1, rational(4000, 1));
    t.entry(exif, j++, 0xA210, 3, 1, short16(2));
    t.entry(exif, j++, 0xA401, 3, 1, short16(0));
    t.entry(exif, j++, 0xA402, 3, 1, short16(0));
    t.entry(exif, j++, 0xA403, 3, 1, short16(0));
    t.entry(exif, j++, 0xA406, 3, 1, short16(0));
    return t.b;
  };
  size_t empty = 2 + 2 + 6 + build(0).size();
  return build(app1 - empty);
}

TEST(KeepMetadata, ABlockNearTheSegmentLimitTakesAPositionOrSaysWhyNot)
{
  REQUIRE_ORACLES();
  std::string dir = orbtest::scratchDir("keep_big_block");
  std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
  const struct {
    size_t app1;  // the source's APP1 segment
    bool tilt;    // a tilt changes the Exif directory too; a place alone leaves it as it was
  } cases[] = {
      {65050, true},
      {65050, false},
      {65250, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.app1) + (c.tilt ? " with a tilt" : " with a place only"));
    ASSERT_TRUE(orbtest::writeFile(in, withExif(plainJPEG(), bigCameraBlock(c.app1), "")));
    std::string bytes = orbtest::readFile(in);
    ASSERT_EQ(segmentAt(bytes, 0xE1), 20u);
    ASSERT_EQ(((unsigned char)bytes[22] << 8 | (unsigned char)bytes[23]) + 2, c.app1);
    ASSERT_EQ(phototest::exiftoolTag(in, "OwnerName"), "Harbour Master");
    Still *still = loaded(in);
    setPosition(still, c.tilt);
    ASSERT_EQ(written(still, out), 0);
    freeStill(still);
    EXPECT_EQ(phototest::exiftoolTag(out, "GPSLatitude"), "33.3");
    EXPECT_EQ(phototest::exiftoolTag(out, "GPSImgDirection"), "271.5");
    EXPECT_EQ(phototest::exiftoolTag(out, "CameraElevationAngle"), c.tilt ? "-7.5" : "");
    EXPECT_EQ(phototest::exiv2Value(out, "Exif.Canon.OwnerName"), "Harbour Master");
    expectKept(in, out, {"IFD0 Software", "ExifIFD ExifVersion"});
  }

  // One that cannot take it even so: the save is refused, says why, and the
  // file it would have replaced stays whole.
  ASSERT_TRUE(orbtest::writeFile(in, withExif(plainJPEG(), bigCameraBlock(65400), "")));
  Still *still = loaded(in);
  setPosition(still);
  std::string said;
  int rc;
  said = orbtest::captureOutput([&] { rc = writeStillFile(still, out.c_str()); });
  freeStill(still);
  EXPECT_EQ(rc, -4);
  EXPECT_NE(said.find("longer than one JPEG segment holds (65533 bytes), even laid out compactly"), std::string::npos)
      << said;
  EXPECT_EQ(phototest::exiftoolTag(out, "GPSLatitude"), "33.3");
  // What the save command tells the user.
  ASSERT_NE(getStillWriteFault(rc), nullptr);
  EXPECT_NE(std::string(getStillWriteFault(rc)).find("longer than one JPEG segment holds"), std::string::npos);
  EXPECT_EQ(getStillWriteFault(-13), nullptr);
}

}  // namespace
