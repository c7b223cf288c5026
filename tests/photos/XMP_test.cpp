/*
 * Tests the XMP packet code. This covers building our photo-sphere packet with makeXMPSphereText,
 * parsing packets whose GPano values are attributes or elements into numbers and texts by MID_ id,
 * and reading the toolkit version. It also covers finding the packet in a JPEG by walking its
 * segment lengths, merging a foreign packet's other properties with ours, and refusing a packet
 * too long for one APP1 segment. The helpers build packet text and JPEG byte streams and write
 * them to scratch files, and one test checks the written file with external metadata tools.
 */
#include "photos/XMP.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/switches.h"
#include "photo_testing.h"
#include "photos/Meta.h"

namespace {

XMP *fromText(const std::string &text)
{
  // The length is passed explicitly, so the whole std::string becomes the packet text.
  return makeXMPFromString(NULL, makeString(NULL, text.c_str(), (int32_t)text.size()), "test");
}

std::string packet(const std::string &xmptk, const std::string &description)
{
  // Wraps a description in the xpacket instructions, an x:xmpmeta element with the given x:xmptk
  // toolkit, and rdf:RDF.
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"" +
         xmptk + "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + description +
         "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

const std::string gpanoNs = "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"";

std::string text(const XMP *xmp, int id)
{
  String *s = getXMPText(xmp, id);
  // A missing text comes back as "(null)", so tests can compare plain strings.
  std::string t = s ? s->text : "(null)";
  freeString(s);
  return t;
}

TEST(XMP, SphereTemplate)
{
  struct {
    int w, h, fullX, fullY, top;
  } cases[] = {{2001, 1000, 2002, 1001, 1}, {2000, 1000, 2000, 1000, 0}, {3000, 1000, 3000, 1500, 500}};
  for (auto c : cases) {
    // After the size come bearing 10.5, tilt 0 and roll 0; the NaN initial bearing drops the whole
    // initial-view block.
    XMP *xmp = makeXMPFromString(NULL, makeXMPSphereText(NULL, c.w, c.h, 10.5, 0, 0, NAN, 0, 0, 0), "t");
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(getXMPNumber(xmp, MID_FULL_PANO_X), c.fullX);
    EXPECT_EQ(getXMPNumber(xmp, MID_FULL_PANO_Y), c.fullY);
    EXPECT_EQ(getXMPNumber(xmp, MID_CROPPED_TOP), c.top);
    EXPECT_EQ(getXMPNumber(xmp, MID_CROPPED_LEFT), 0);
    EXPECT_EQ(getXMPNumber(xmp, MID_XMP_IMAGE_X), c.w);
    EXPECT_EQ(getXMPNumber(xmp, MID_XMP_IMAGE_Y), c.h);
    EXPECT_EQ(getXMPNumber(xmp, MID_BEARING), 10.5);
    EXPECT_EQ(text(xmp, MID_PROJECTION), "equirectangular");
    EXPECT_EQ(text(xmp, MID_USE_PANO_VIEWER), "True");
    EXPECT_TRUE(isnan(getXMPNumber(xmp, MID_INIT_BEARING)));  // one initial-view number unknown: no block
    // Our own toolkit string yields its version number.
    EXPECT_EQ(getXMPToolkitVersion(xmp), 2.47);
    freeXMP(xmp);
  }
  String *s = makeXMPSphereText(NULL, 200, 100, 1, 2, 3, 40, -5, 6, 1);
  std::string t = s->text;
  EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
  // The text is one line ending in a carriage return and line feed, so the only '\n' is the last
  // character.
  EXPECT_EQ(t.find('\n'), t.size() - 1);  // no line breaks inside
  // Every prefix used is declared.
  for (const char *ns : {"xmlns:x=", "xmlns:rdf=", "xmlns:GPano=", "xmlns:xmp="})
    EXPECT_NE(t.find(ns), std::string::npos) << ns;
  XMP *xmp = makeXMPFromString(NULL, s, "t");
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(getXMPNumber(xmp, MID_INIT_BEARING), 40);
  EXPECT_EQ(getXMPNumber(xmp, MID_INIT_TILT), -5);
  EXPECT_EQ(getXMPNumber(xmp, MID_INIT_ROLL), 6);
  // Power 1 is written as dolly 0.9 and read back as power 1.
  EXPECT_NEAR(getXMPNumber(xmp, MID_INIT_POWER), 1, 1e-5);  // dolly 0.9 back to power 1
  EXPECT_EQ(getXMPNumber(xmp, MID_TILT), 2);
  EXPECT_EQ(getXMPNumber(xmp, MID_ROLL), 3);
  EXPECT_TRUE(isnan(getXMPNumber(xmp, MID_APERTURE)));  // no GPano carrier
  freeXMP(xmp);
}

TEST(XMP, SphereTemplateText)
{
  // Arguments give bearing 12.5, tilt -3, roll 0, initial view 90, 10, 0 and power 1, which is
  // written as dolly 0.9. Width 2001 gives the 2002 x 1001 full panorama with top 1.
  String *s = makeXMPSphereText(NULL, 2001, 1000, 12.5, -3, 0, 90, 10, 0, 1);
  EXPECT_STREQ(s->text,
               "<?xpacket begin=\"\"id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Orbelund 2.47\">"
               " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "  <rdf:Description rdf:about=\"\"   xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\""
               " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
               "  <GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
               "  <GPano:UsePanoramaViewer>True</GPano:UsePanoramaViewer>"
               "  <GPano:CroppedAreaImageWidthPixels>2001</GPano:CroppedAreaImageWidthPixels>"
               "  <GPano:CroppedAreaImageHeightPixels>1000</GPano:CroppedAreaImageHeightPixels>"
               "  <GPano:FullPanoWidthPixels>2002</GPano:FullPanoWidthPixels>"
               "  <GPano:FullPanoHeightPixels>1001</GPano:FullPanoHeightPixels>"
               "  <GPano:CroppedAreaLeftPixels>0</GPano:CroppedAreaLeftPixels>"
               "  <GPano:CroppedAreaTopPixels>1</GPano:CroppedAreaTopPixels>"
               "  <GPano:PoseHeadingDegrees>12.5</GPano:PoseHeadingDegrees>"
               "  <GPano:PosePitchDegrees>-3</GPano:PosePitchDegrees>"
               "  <GPano:PoseRollDegrees>0</GPano:PoseRollDegrees>"
               "  <GPano:InitialViewHeadingDegrees>90</GPano:InitialViewHeadingDegrees>"
               "  <GPano:InitialViewPitchDegrees>10</GPano:InitialViewPitchDegrees>"
               "  <GPano:InitialViewRollDegrees>0</GPano:InitialViewRollDegrees>"
               "  <GPano:InitialCameraDolly>0.9</GPano:InitialCameraDolly>"
               "  <xmp:CreatorTool>Orbelund 2.47</xmp:CreatorTool>"
               " </rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>\r\n");
  freeString(s);
}

TEST(XMP, PropertiesAsAttributesOrElements)
{
  // The same values as attributes here and as child elements in e below. The dolly "abc" cannot be
  // read as a number.
  XMP *a = fromText(packet("x", "<rdf:Description rdf:about=\"\" " + gpanoNs +
                                    " GPano:ProjectionType=\"equirectangular\" GPano:PoseHeadingDegrees=\"12.5\""
                                    " GPano:InitialCameraDolly=\"abc\"/>"));
  XMP *e = fromText(packet("x", "<rdf:Description rdf:about=\"\" " + gpanoNs +
                                    "><GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
                                    "<GPano:PoseHeadingDegrees>12.5</GPano:PoseHeadingDegrees></rdf:Description>"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(e, nullptr);
  for (XMP *x : {a, e}) {
    EXPECT_EQ(text(x, MID_PROJECTION), "equirectangular");
    EXPECT_EQ(getXMPNumber(x, MID_BEARING), 12.5);
  }
  // An unreadable value gives neither a number nor a text.
  EXPECT_TRUE(isnan(getXMPNumber(a, MID_INIT_POWER)));
  EXPECT_EQ(text(a, MID_INIT_POWER), "(null)");
  std::string out = orbtest::captureOutput([&] { printXMPValues(e); });
  // printXMPValues prints only the known values that are present.
  EXPECT_EQ(out, "  Camera bearing: 12.5\n  Projection: equirectangular\n");
  freeXMP(a);
  freeXMP(e);
  // A description without the GPano namespace is passed over; the packet still reads.
  XMP *none = fromText(packet("x", "<rdf:Description rdf:about=\"\" GPano:PoseHeadingDegrees=\"3\"/>"
                                   "<rdf:Description " + gpanoNs + " GPano:PoseHeadingDegrees=\"4\"/>"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(getXMPNumber(none, MID_BEARING), 4);
  freeXMP(none);
  XMP *empty = fromText(packet("x", "<rdf:Description rdf:about=\"\"/>"));
  ASSERT_NE(empty, nullptr);
  // A description with no known values leaves description NULL, and printing then reports that
  // nothing was found.
  EXPECT_EQ(empty->description, nullptr);
  out = orbtest::captureOutput([&] { printXMPValues(empty); });
  EXPECT_EQ(out, "  [XMP non-NULL, but no known XMP values found]\n");
  freeXMP(empty);
  // Packets without the expected elements give no XMP.
  EXPECT_EQ(fromText("<a/>"), nullptr);
  EXPECT_EQ(fromText("<?xpacket begin=\"\"?>"), nullptr);
  EXPECT_EQ(fromText("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><b/></x:xmpmeta>"), nullptr);
  EXPECT_EQ(fromText("<x:xmpmeta><rdf:RDF>"), nullptr);
  // A NULL string gives no XMP.
  EXPECT_EQ(makeXMPFromString(NULL, NULL, "n"), nullptr);
}

TEST(XMP, ToolkitVersion)
{
  struct {
    const char *xmptk;
    double want;
  } cases[] = {{"Orbelund 2.47", 2.47}, {"orbelund", 0}, {"ORBELUND beta", 0}, {"Other 3", NAN}, {"SomeTool 12.57", NAN},
               {"Other toolkit", NAN}, {"", NAN}, {"XMP Core 5.5.0", NAN}};
  for (auto c : cases) {
    XMP *xmp = fromText(packet(c.xmptk, "<rdf:Description/>"));
    ASSERT_NE(xmp, nullptr) << c.xmptk;
    double v = getXMPToolkitVersion(xmp);
    if (isnan(c.want))
      EXPECT_TRUE(isnan(v)) << c.xmptk;
    else
      EXPECT_EQ(v, c.want) << c.xmptk;
    freeXMP(xmp);
  }
  EXPECT_TRUE(isnan(getXMPToolkitVersion(NULL)));
}

std::string app1(const std::string &payload)
{
  // The two-byte big-endian length counts itself plus the payload; for a 100-byte payload, L = 102
  // gives bytes 0x00 0x66.
  size_t L = payload.size() + 2;
  return std::string("\xFF\xE1", 2) + (char)(L >> 8) + (char)(L & 0xFF) + payload;
}

// The identifier that starts an XMP APP1 payload, with its terminating zero byte,
// XMP_APP1_ID_LENGTH bytes long (29 as checked in SegmentLimit).
const std::string xmpId(XMP_APP1_ID "\0", XMP_APP1_ID_LENGTH);
const std::string jfif("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
const std::string soi("\xFF\xD8", 2);
// Its length field 0x43 = 67 counts the two length bytes plus 65 table bytes.
const std::string dqt = std::string("\xFF\xDB\x00\x43", 4) + std::string(65, '\x01');
// A start-of-scan segment with two data bytes, then end-of-image.
const std::string tail("\xFF\xDA\x00\x02\x11\x22\xFF\xD9", 8);

XMP *readBytes(const std::string &bytes, const std::string &name = "a.jpg")
{
  // The name's extension matters: readXMPFromFile refuses ".jpe" but takes ".JPEG" below.
  std::string path = orbtest::scratchDir("xmp_read") + "/" + name;
  orbtest::writeFile(path, bytes);
  return readXMPFromFile(NULL, path.c_str());
}

TEST(XMP, FindingThePacketInAFile)
{
  std::string body = packet("Other 3", "<rdf:Description " + gpanoNs + " GPano:PoseHeadingDegrees=\"7\"/>");
  // An Exif APP1 segment lies before the XMP one and must be stepped over because its identifier
  // differs.
  std::string exif = app1(std::string("Exif\0\0MM\0*", 10));
  XMP *xmp = readBytes(soi + jfif + exif + app1(xmpId + body) + dqt + tail);
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(getXMPNumber(xmp, MID_BEARING), 7);
  freeXMP(xmp);
  // A table or a comment before the XMP does not end the search; the scan does.
  const std::string com("\xFF\xFE\x00\x04hi", 6);
  for (const std::string &front : {dqt, com, com + dqt}) {
    xmp = readBytes(soi + front + jfif + app1(xmpId + body) + tail);
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(getXMPNumber(xmp, MID_BEARING), 7);
    freeXMP(xmp);
  }
  // What follows a scan's start is the picture's data, whatever it looks like.
  EXPECT_EQ(readBytes(soi + jfif + dqt + std::string("\xFF\xDA", 2) + app1(xmpId + body) + tail), nullptr);
  // A trailing line feed is dropped; a carriage return before it stays.
  xmp = readBytes(soi + app1(xmpId + body + "\n") + tail, "b.JPEG");
  ASSERT_NE(xmp, nullptr);
  // The last kept character shows whether the trailing line feed was stripped.
  EXPECT_EQ(xmp->xml->source->text[strlen(xmp->xml->source->text) - 1], '>');
  freeXMP(xmp);
  xmp = readBytes(soi + app1(xmpId + body + "\r\n") + tail);
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(xmp->xml->source->text[strlen(xmp->xml->source->text) - 1], '\r');
  freeXMP(xmp);
  // Names and files that are no JPEG.
  EXPECT_EQ(readBytes(soi + app1(xmpId + body) + tail, "a.jpe"), nullptr);
  EXPECT_EQ(readBytes("GIF89a" + body), nullptr);
  EXPECT_EQ(readBytes(""), nullptr);
  EXPECT_EQ(readXMPFromFile(NULL, (orbtest::scratchDir("xmp_none") + "/missing.jpg").c_str()), nullptr);
  EXPECT_EQ(readXMPFromFile(NULL, NULL), nullptr);
}

TEST(XMP, SegmentsOfTheLargestLengthAreWalkedInAFile)
{
  // The file is read through a window of one whole segment: APPn segments of
  // the largest length, ending exactly where the next begins, are stepped over.
  std::string body = packet("x", "<rdf:Description " + gpanoNs + " GPano:PoseHeadingDegrees=\"9\"/>");
  // An APP4 segment with the largest length 0xFFFF: 2 length bytes plus 65533 filler bytes, 65537
  // bytes with the marker.
  std::string big = std::string("\xFF\xE4\xFF\xFF", 4) + std::string(65533, 'q');
  XMP *xmp = readBytes(soi + big + big + app1(xmpId + body) + dqt + tail);
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(getXMPNumber(xmp, MID_BEARING), 9);
  freeXMP(xmp);
  // One byte short of the file: the last segment is cut, and so is the walk.
  std::string cut = soi + big + app1(xmpId + body);
  // Dropping the last byte cuts the XMP segment, so no packet is returned.
  EXPECT_EQ(readBytes(cut.substr(0, cut.size() - 1)), nullptr);
}

TEST(XMP, OurPropertiesAreSetBesideTheSourcePacketsOwn)
{
  // A foreign packet: the photo-sphere values as attributes in one
  // description, a creator tool, a namespace declared on rdf:RDF, and a
  // second description of ours only.
  std::string source =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"SomeTool 12.57\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<rdf:Description rdf:about=\"\" " + gpanoNs + " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
      " GPano:PoseHeadingDegrees=\"30\" xmp:Rating=\"4\" xmp:CreatorTool=\"SomeTool\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour</rdf:li></rdf:Alt></dc:title>"
      "<GPano:ProjectionType>cylindrical</GPano:ProjectionType></rdf:Description>"
      "<rdf:Description rdf:about=\"\" " + gpanoNs + "><GPano:PosePitchDegrees>5</GPano:PosePitchDegrees>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  XMP *foreign = fromText(source);
  ASSERT_NE(foreign, nullptr);
  // Bearing 45 with NaN initial view gives a packet holding only our size and pose.
  String *ours = makeXMPSphereText(NULL, 64, 32, 45, 0, 0, NAN, NAN, NAN, NAN);
  // keepXMPProperties returns text that makeXMPFromString takes over, parsed again here to check
  // the merge.
  XMP *merged = makeXMPFromString(NULL, keepXMPProperties(foreign, ours), "merged");
  ASSERT_NE(merged, nullptr);
  std::string t = merged->xml->source->text;
  EXPECT_EQ(getXMPNumber(merged, MID_BEARING), 45);  // ours, in the first description
  EXPECT_EQ(text(merged, MID_PROJECTION), "equirectangular");
  EXPECT_NE(t.find("xmp:Rating=\"4\""), std::string::npos) << t;
  EXPECT_NE(t.find(">Harbour</rdf:li>"), std::string::npos) << t;
  EXPECT_NE(t.find("<rdf:RDF xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos) << t;
  // Each foreign GPano value and the foreign creator tool is gone, replaced by ours, while
  // unrelated properties and namespaces stay.
  for (const char *gone : {"\"30\"", "cylindrical", "SomeTool\"", ">5<"}) EXPECT_EQ(t.find(gone), std::string::npos) << gone;
  // Two descriptions: ours and what is left of the foreign first one (its
  // second held nothing but ours).
  size_t second = t.find("<rdf:Description", t.find("<rdf:Description") + 1);
  EXPECT_NE(second, std::string::npos);
  EXPECT_EQ(t.find("<rdf:Description", second + 1), std::string::npos) << t;
  freeXMP(merged);
  freeXMP(foreign);
  // Without a source packet ours stands alone.
  ours = makeXMPSphereText(NULL, 64, 32, 45, 0, 0, NAN, NAN, NAN, NAN);
  std::string alone = ours->text;
  // With no source, keepXMPProperties hands back our text unchanged.
  String *same = keepXMPProperties(NULL, ours);
  EXPECT_EQ(std::string(same->text), alone);
  freeString(same);
}

TEST(XMP, SegmentLengthsAreNotTrusted)
{
  std::string body = packet("x", "<rdf:Description " + gpanoNs + " GPano:PoseHeadingDegrees=\"7\"/>");
  std::string seg = app1(xmpId + body);
  struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"length beyond the file", soi + seg.substr(0, 2) + "\x7F\xFF" + seg.substr(4)},
      {"file ends inside the packet", soi + seg.substr(0, seg.size() - 10)},
      {"length 0", soi + std::string("\xFF\xE1\x00\x00", 4) + xmpId + body},
      {"length 1", soi + std::string("\xFF\xE1\x00\x01", 4) + xmpId + body},
      {"length below the identifier", soi + std::string("\xFF\xE1\x00\x10", 4) + xmpId + body},
      {"other segment of length 0", soi + std::string("\xFF\xE0\x00\x00", 4) + seg},
  };
  // Each bad length must give no XMP. A length past the file's end, or the file ending early, cuts
  // the walk. Lengths 0 and 1 are below the two bytes the field counts itself, and 0x10 is shorter
  // than the identifier.
  for (auto &c : cases) EXPECT_EQ(readBytes(c.bytes), nullptr) << c.what;
}

// A packet whose text is exactly n bytes long.
std::string packetOfLength(size_t n)
{
  std::string head = packet("x", "<rdf:Description/>");
  // n must be at least head.size(), since the padding count is unsigned.
  return head + std::string(n - head.size(), ' ');
}

TEST(XMP, SegmentLimit)
{
  std::string dir = orbtest::scratchDir("xmp_limit");
  // One APP1 segment holds at most 2 + 29 + 65504 = 65535 counted bytes; 65505 is one too many and
  // is refused with -4, writing nothing.
  for (size_t n : {65504u, 65505u}) {
    XMP *xmp = fromText(packetOfLength(n));
    ASSERT_NE(xmp, nullptr);
    std::string path = dir + "/p.jpg";
    File *file = makeFile(NULL, path.c_str(), FILE_CODE_CREATE);
    int rc = writeXMPMetaFile(xmp, file);
    freeFile(file);
    std::string bytes = orbtest::readFile(path);
    if (n == 65504) {
      EXPECT_EQ(rc, 0);
      // Marker and length take 4 bytes, then the 29-byte identifier, then the packet.
      ASSERT_EQ(bytes.size(), 4 + 29 + n);
      EXPECT_EQ((uint8_t)bytes[2] << 8 | (uint8_t)bytes[3], 65535);
      EXPECT_EQ(bytes.substr(4, 29), xmpId);
    } else {
      EXPECT_EQ(rc, -4);
      EXPECT_EQ(bytes.size(), 0u);
    }
    freeXMP(xmp);
  }
  // A NULL packet and file give -2.
  EXPECT_EQ(writeXMPMetaFile(NULL, NULL), -2);
}

TEST(XMP, ToolsReadWhatWeWrite)
{
  REQUIRE_ORACLES();
  std::string jpeg = orbtest::readFile(orbtest::fixture("photos/plain.jpg"));
  XMP *xmp = makeXMPFromString(NULL, makeXMPSphereText(NULL, 16, 8, 271.5, -3.25, 1.5, 90, 10, 0, 1), "t");
  ASSERT_NE(xmp, nullptr);
  std::string path = orbtest::scratchDir("xmp_oracle") + "/sphere.jpg";
  File *file = makeFile(NULL, path.c_str(), FILE_CODE_CREATE);
  // The XMP segment is spliced in after the fixture's first 20 bytes and the rest of the file
  // follows.
  ASSERT_EQ(writeFileData(file, jpeg.data(), 20), 0);
  ASSERT_EQ(writeXMPMetaFile(xmp, file), 0);
  ASSERT_EQ(writeFileData(file, jpeg.data() + 20, jpeg.size() - 20), 0);
  freeFile(file);
  freeXMP(xmp);
  // Both external tools must report no warnings or errors for the written file.
  EXPECT_EQ(phototest::exiftoolWarnings(path), "");
  EXPECT_EQ(phototest::exiv2Errors(path), "");
  struct {
    const char *tag, *value;
  } cases[] = {{"ProjectionType", "equirectangular"},
               {"UsePanoramaViewer", "True"},
               {"CroppedAreaImageWidthPixels", "16"},
               {"CroppedAreaImageHeightPixels", "8"},
               {"FullPanoWidthPixels", "16"},
               {"FullPanoHeightPixels", "8"},
               {"CroppedAreaLeftPixels", "0"},
               {"CroppedAreaTopPixels", "0"},
               {"PoseHeadingDegrees", "271.5"},
               {"PosePitchDegrees", "-3.25"},
               {"PoseRollDegrees", "1.5"},
               {"InitialViewHeadingDegrees", "90"},
               {"InitialViewPitchDegrees", "10"},
               {"InitialViewRollDegrees", "0"},
               {"InitialCameraDolly", "0.9"},
               {"CreatorTool", "Orbelund 2.47"}};
  for (auto c : cases) {
    EXPECT_EQ(phototest::exiftoolTag(path, c.tag), c.value) << c.tag;
    // CreatorTool lives in the xmp namespace and every other tag in GPano, which sets each key's
    // prefix for the second tool.
    std::string key = std::string(strcmp(c.tag, "CreatorTool") == 0 ? "Xmp.xmp." : "Xmp.GPano.") + c.tag;
    EXPECT_EQ(phototest::exiv2Value(path, key), c.value) << key;
  }
}

}  // namespace
