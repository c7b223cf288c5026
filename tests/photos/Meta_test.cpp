/*
 * Tests the JPEG segment reader and metadata helpers in photos/Meta; each test wraps a byte buffer
 * with makeMeta, queries it, then releases it with freeMeta. SegmentKinds builds single markers
 * and APPn segments with the local helpers and checks the kind, start and length that
 * getMetaSegment reports, including truncated or malformed input that must give SEG_BAD.
 * OffsetsAndArguments walks a small SOI, JFIF, EOI image by offset and checks rejected offsets and
 * arguments. WriteFile and MetaIDNames cover writing the buffer to disk and the id name table.
 */
#include "photos/Meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
  std::vector<uint8_t> v;
  // The cast keeps only the low byte, so each value is expected to be in 0..255.
  for (int b : list) v.push_back((uint8_t)b);
  return v;
}

// FF E1, the length (counting itself), then the payload.
std::vector<uint8_t> segment(int marker, const std::string &payload, int extra = 0)
{
  // L counts the two length bytes but not the marker; for example, a 14-byte payload gives L = 16,
  // and the whole segment is 18 bytes.
  int L = (int)payload.size() + 2;
  // The length is stored big-endian: the high byte comes first, and the cast of L keeps the low
  // byte.
  std::vector<uint8_t> v = {0xFF, (uint8_t)marker, (uint8_t)(L >> 8), (uint8_t)L};
  v.insert(v.end(), payload.begin(), payload.end());
  // Padding zeros go after the payload and are not counted in L.
  v.insert(v.end(), (size_t)extra, 0);
  return v;
}

// The explicit length keeps the embedded NUL, which a plain char pointer constructor would drop.
const std::string xmpId(XMP_APP1_ID "\0", XMP_APP1_ID_LENGTH);

// what labels failure output; length is the expected reported length, checked only when kind is
// not SEG_BAD.
struct SegmentCase {
  const char *what;
  std::vector<uint8_t> data;
  int kind;
  int length;
};

TEST(Meta, SegmentKinds)
{
  // Bare markers report length 0, while other segments report their length field; for example,
  // JFIF reports 16 for its 14-byte payload. In "length beyond the data", a field of 9 promises 7
  // payload bytes but only 5 follow.
  const SegmentCase cases[] = {
      {"SOI", bytes({0xFF, 0xD8}), SEG_SOI, 0},
      {"SOS", bytes({0xFF, 0xDA, 0, 12}), SEG_SOS, 0},
      {"EOI", bytes({0xFF, 0xD9}), SEG_EOI, 0},
      {"RST0", bytes({0xFF, 0xD0}), SEG_RST, 0},
      {"RST7", bytes({0xFF, 0xD7}), SEG_RST, 0},
      {"JFIF", segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)), SEG_JFIF, 16},
      {"APP0 other", segment(0xE0, std::string("JFXX\0\1\1\0", 8)), SEG_OTHER, 10},
      {"short Exif", segment(0xE1, std::string("Exif\0", 5)), SEG_EXIF, 7},
      {"XMP", segment(0xE1, xmpId + "<x/>"), SEG_XMP, 35},
      {"APP1 other, short", segment(0xE1, "abcdefgh"), SEG_OTHER, 10},
      {"APP1 other", segment(0xE1, std::string(40, 'z')), SEG_OTHER, 42},
      {"ICC", segment(0xE2, std::string("ICC_PROFILE\0\1\1", 14)), SEG_ICC, 16},
      {"APP2 other", segment(0xE2, std::string(20, 'q')), SEG_OTHER, 22},
      {"DQT", segment(0xDB, std::string(65, 1)), SEG_OTHER, 67},
      {"not a marker", bytes({0x12, 0xD8}), SEG_BAD, 0},
      {"one byte", bytes({0xFF}), SEG_BAD, 0},
      {"APP1 at the end", bytes({0xFF, 0xE1}), SEG_BAD, 0},
      {"APP1 half a length", bytes({0xFF, 0xE1, 0}), SEG_BAD, 0},
      {"length beyond the data", bytes({0xFF, 0xE1, 0, 9, 'E', 'x', 'i', 'f', 0}), SEG_BAD, 0},
      {"length 0", bytes({0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0}), SEG_BAD, 0},
      {"length 1", bytes({0xFF, 0xDB, 0, 1, 0}), SEG_BAD, 0},
      {"length 2", bytes({0xFF, 0xDB, 0, 2}), SEG_OTHER, 2},
      // A signature that lies beyond the segment's own length does not count.
      {"Exif beyond its segment", bytes({0xFF, 0xE1, 0, 2, 'E', 'x', 'i', 'f', 0, 0}), SEG_OTHER, 2},
      {"XMP id beyond its segment", [] {
         // The segment declares only the first 10 id bytes (L = 12), and the rest trail after it,
         // so a match would require reading past the declared length.
         auto v = segment(0xE1, xmpId.substr(0, 10));
         v.insert(v.end(), xmpId.begin() + 10, xmpId.end());
         return v;
       }(),
       SEG_OTHER, 12},
  };
  for (const SegmentCase &c : cases) {
    // An exact-size heap copy lets the sanitizer see any read past the end.
    uint8_t *copy = new uint8_t[c.data.size() ? c.data.size() : 1];
    std::copy(c.data.begin(), c.data.end(), copy);
    Meta *meta = makeMeta(NULL, copy, (int32_t)c.data.size());
    ASSERT_NE(meta, nullptr);
    const uint8_t *start = NULL;
    // Preset values make a missing write show up as a mismatch.
    int32_t length = -5;
    EXPECT_EQ(getMetaSegment(meta, 0, &start, &length), c.kind) << c.what;
    // Outputs are left unchecked for SEG_BAD.
    if (c.kind != SEG_BAD) {
      // start points at the 0xFF marker itself, here offset 0 of the buffer.
      EXPECT_EQ(start, copy) << c.what;
      EXPECT_EQ(length, c.length) << c.what;
    }
    freeMeta(meta);
    // The buffer outlives meta until freeMeta has run.
    delete[] copy;
  }
}

TEST(Meta, OffsetsAndArguments)
{
  std::vector<uint8_t> jpeg = bytes({0xFF, 0xD8});
  auto jfif = segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  jpeg.insert(jpeg.end(), jfif.begin(), jfif.end());
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  Meta *meta = makeMeta(NULL, jpeg.data(), (int32_t)jpeg.size());
  int32_t length;
  const uint8_t *start;
  EXPECT_EQ(getMetaSegment(meta, 0, &start, &length), SEG_SOI);
  EXPECT_EQ(getMetaSegment(meta, 2, &start, &length), SEG_JFIF);
  EXPECT_EQ(length, 16);
  // SOI takes 2 bytes and JFIF takes 2 marker bytes plus its length of 16, so EOI starts at 20.
  EXPECT_EQ(getMetaSegment(meta, 2 + 18, &start, &length), SEG_EOI);
  EXPECT_EQ(getMetaSegment(meta, (int32_t)jpeg.size(), &start, &length), SEG_BAD);
  // Only the final 0xFF is left here, which is too short for a marker.
  EXPECT_EQ(getMetaSegment(meta, (int32_t)jpeg.size() - 1, &start, &length), SEG_BAD);
  EXPECT_EQ(getMetaSegment(meta, -1, &start, &length), SEG_BAD);
  EXPECT_EQ(getMetaSegment(NULL, 0, &start, &length), SEG_BAD);
  // The same pointer comes back, so meta refers to the caller's bytes.
  EXPECT_EQ(getMetaBytes(meta), jpeg.data());
  EXPECT_EQ(getMetaLength(meta), (int32_t)jpeg.size());
  freeMeta(meta);
  freeMeta(NULL);
  EXPECT_EQ(makeMeta(NULL, NULL, 4), nullptr);
  EXPECT_EQ(makeMeta(NULL, jpeg.data(), -1), nullptr);
}

TEST(Meta, WriteFile)
{
  // The CR, LF and NUL bytes check that the write is byte-exact.
  std::string bytes("\xFF\xD8\r\n\x00\n\xFF\xD9", 8);
  Meta *meta = makeMeta(NULL, (const uint8_t *)bytes.data(), (int32_t)bytes.size());
  std::string dir = orbtest::scratchDir("meta_write");
  // The longer existing file checks that the old contents are replaced, with no leftover tail.
  orbtest::writeFile(dir + "/a.jpg", "an older and longer file");
  EXPECT_EQ(writeMetaFile(meta, (dir + "/a.jpg").c_str()), 0);
  EXPECT_EQ(orbtest::readFile(dir + "/a.jpg"), bytes);  // line ends untouched
  orbtest::captureOutput([&] { EXPECT_EQ(writeMetaFile(meta, (dir + "/missing/a.jpg").c_str()), -13); });
  EXPECT_EQ(writeMetaFile(NULL, (dir + "/b.jpg").c_str()), -2);
  freeMeta(meta);
}

TEST(Meta, MetaIDNames)
{
  struct {
    int id;
    const char *name;
  } cases[] = {{0, "Aperture"},          {16, "Focal length (35mm)"},
               {23, "GPS direction of image"}, {28, "Initial view power"},
               {51, "Original timestamp sub-second"}, {53, "White balance"}};
  for (auto c : cases) EXPECT_STREQ(getMetaIDName(c.id), c.name);
  // Every id below MID_COUNT must have a name.
  for (int id = 0; id < MID_COUNT; id++) EXPECT_NE(getMetaIDName(id), nullptr) << id;
  std::string out = orbtest::captureOutput([] { EXPECT_EQ(getMetaIDName(54), nullptr); });
  EXPECT_EQ(out, "getMetaIDName unknown MetaID: 54\n");
  out = orbtest::captureOutput([] { EXPECT_EQ(getMetaIDName(-1), nullptr); });
  EXPECT_EQ(out, "getMetaIDName unknown MetaID: -1\n");
}

}  // namespace
